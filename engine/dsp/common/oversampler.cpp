// Zero-stuffing interpolation and decimation through six cascaded cookbook low-pass sections.
#include "engine/dsp/common/oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"

namespace vq {
namespace {

// 2 * Q of the six Butterworth stages, highest Q first: Q_i = 1 / (2 cos((2k - 1) pi / 24)), k = 7 - i.
constexpr std::array<float, 6> kTwoQ = {7.6612973f, 2.6131258f, 1.6426795f,
                                        1.2604723f, 1.0823922f, 1.0086290f};

// Keeps the filter states out of the denormal range when the input falls silent.
constexpr float kAntiDenormal = 1e-20f;

}  // namespace

void oversampler_prepare(Oversampler& os, float rate, uint64_t wanted_factor) {
  const uint64_t factor = wanted_factor == 0 ? 1 : std::min<uint64_t>(wanted_factor, 4);
  if (factor == os.factor && rate == os.rate) return;
  os.factor = factor;
  os.rate = rate;
  const float fs = static_cast<float>(factor) * rate;
  const float hi = 0.49f * fs;
  if (!(hi >= 10.0f)) {
    // Outside the design's domain: bypass rather than run filters built from a meaningless rate.
    os.factor = 1;
    for (auto* bank : {&os.up, &os.down}) {
      for (Biquad& b : *bank) b = Biquad{};
    }
    return;
  }
  const float fc = std::clamp(std::min(0.45f * rate, 22000.0f), 10.0f, hi);
  const float w0 = 2.0f * std::numbers::pi_v<float> * fc / fs;
  const float s = std::sin(w0);
  const float c = std::cos(w0);
  for (size_t i = 0; i < kTwoQ.size(); ++i) {
    const float alpha = s / kTwoQ[i];
    const float a0 = 1.0f + alpha;
    Biquad st;
    st.b0 = (1.0f - c) / 2.0f / a0;
    st.b1 = (1.0f - c) / a0;
    st.b2 = (1.0f - c) / 2.0f / a0;
    st.a1 = -2.0f * c / a0;
    st.a2 = (1.0f - alpha) / a0;
    os.up[i] = st;
    os.down[i] = st;
  }
}

float oversampler_filter(Oversampler& os, float x, uint64_t sub) {
  if (os.factor < 2) return x;
  float v = (sub == 0 ? x * static_cast<float>(os.factor) : 0.0f) + kAntiDenormal;
  for (Biquad& b : os.up) v = b.process(v);
  return v;
}

float oversampler_down(Oversampler& os, float v) {
  if (os.factor < 2) return v;
  v += kAntiDenormal;
  for (Biquad& b : os.down) v = b.process(v);
  return v;
}

namespace {

// Eight lanes pass by value only between always-inlined functions (the warning stays off to the end of
// the file, where the templates are instantiated).
#pragma GCC diagnostic ignored "-Wpsabi"

using F8 = lanes::Wide<8>::F;
using I8 = lanes::Wide<8>::I;

// Eight sections' coefficients and states, one section of one channel per lane.
struct Lanes8 {
  F8 b0, b1, b2, a1, a2, s1, s2;
};

// Lanes (left, right) of sections k0 .. k0 + 3 of a bank, or of two sections of each of two banks.
[[gnu::always_inline]] inline Lanes8 gather(const Biquad* const (&l)[4], const Biquad* const (&r)[4]) {
  Lanes8 g;
  for (int k = 0; k < 4; ++k) {
    g.b0[2 * k] = l[k]->b0, g.b0[2 * k + 1] = r[k]->b0;
    g.b1[2 * k] = l[k]->b1, g.b1[2 * k + 1] = r[k]->b1;
    g.b2[2 * k] = l[k]->b2, g.b2[2 * k + 1] = r[k]->b2;
    g.a1[2 * k] = l[k]->a1, g.a1[2 * k + 1] = r[k]->a1;
    g.a2[2 * k] = l[k]->a2, g.a2[2 * k + 1] = r[k]->a2;
    g.s1[2 * k] = l[k]->s1, g.s1[2 * k + 1] = r[k]->s1;
    g.s2[2 * k] = l[k]->s2, g.s2[2 * k + 1] = r[k]->s2;
  }
  return g;
}

[[gnu::always_inline]] inline void scatter(const Lanes8& g, Biquad* const (&l)[4], Biquad* const (&r)[4]) {
  for (int k = 0; k < 4; ++k) {
    l[k]->s1 = g.s1[2 * k], r[k]->s1 = g.s1[2 * k + 1];
    l[k]->s2 = g.s2[2 * k], r[k]->s2 = g.s2[2 * k + 1];
  }
}

// Biquad::process lane-wise; lanes outside `valid` keep their states.
template <bool Masked>
[[gnu::always_inline]] inline F8 section_step(Lanes8& g, F8 x, I8 valid) {
  const F8 y = g.b0 * x + g.s1;
  const F8 n1 = g.b1 * x - g.a1 * y + g.s2;
  const F8 n2 = g.b2 * x - g.a2 * y;
  if constexpr (Masked) {
    g.s1 = reinterpret_cast<F8>((reinterpret_cast<I8>(n1) & valid) | (reinterpret_cast<I8>(g.s1) & ~valid));
    g.s2 = reinterpret_cast<F8>((reinterpret_cast<I8>(n2) & valid) | (reinterpret_cast<I8>(g.s2) & ~valid));
  } else {
    g.s1 = n1;
    g.s2 = n2;
  }
  return y;
}

// The twelve sections of each channel as a wavefront: at step t section k of a bank works on that bank's
// sample t - k, so each step's sections take their inputs from the step before. Lanes: u = interpolation
// sections 0-3, m = interpolation 4-5 and decimation 4-5, d = decimation 0-3.
[[gnu::always_inline]] inline void block_body(Oversampler& left, Oversampler& right, const float* up_in,
                                              size_t up_frames, float* up_out, const float* down_in,
                                              size_t down_count, float* down_out) {
  const uint64_t factor = left.factor;
  const float gain = static_cast<float>(factor);
  const Biquad* const ul[4] = {&left.up[0], &left.up[1], &left.up[2], &left.up[3]};
  const Biquad* const ur[4] = {&right.up[0], &right.up[1], &right.up[2], &right.up[3]};
  const Biquad* const ml[4] = {&left.up[4], &left.up[5], &left.down[4], &left.down[5]};
  const Biquad* const mr[4] = {&right.up[4], &right.up[5], &right.down[4], &right.down[5]};
  const Biquad* const dl[4] = {&left.down[0], &left.down[1], &left.down[2], &left.down[3]};
  const Biquad* const dr[4] = {&right.down[0], &right.down[1], &right.down[2], &right.down[3]};
  Lanes8 u = gather(ul, ur), m = gather(ml, mr), d = gather(dl, dr);
  F8 fu = {}, fm = {}, fd = {};

  const int32_t nu = static_cast<int32_t>(up_frames * factor);
  const int32_t nd = static_cast<int32_t>(down_count);
  const I8 lag_u = {0, 0, 1, 1, 2, 2, 3, 3};
  const I8 lag_m = {4, 4, 5, 5, 4, 4, 5, 5};
  const I8 end_u = I8{} + nu;
  const I8 end_m = {nu, nu, nu, nu, nd, nd, nd, nd};
  const I8 end_d = I8{} + nd;
  uint64_t sub = 0;  // of the next interpolation input
  const float* x = up_in;

  auto step = [&]<bool Masked>(int32_t t) {
    float xl = kAntiDenormal, xr = kAntiDenormal, vl = 0.0f, vr = 0.0f;
    if (!Masked || t < nu) {
      if (sub == 0) {
        xl = x[0] * gain + kAntiDenormal;
        xr = x[1] * gain + kAntiDenormal;
        x += 2;
      }
      sub = sub + 1 == factor ? 0 : sub + 1;
    }
    if (!Masked || t < nd) {
      vl = down_in[2 * t] + kAntiDenormal;
      vr = down_in[2 * t + 1] + kAntiDenormal;
    }
    const F8 in_u = __builtin_shufflevector(F8{xl, xr}, fu, 0, 1, 8, 9, 10, 11, 12, 13);
    const F8 in_d = __builtin_shufflevector(F8{vl, vr}, fd, 0, 1, 8, 9, 10, 11, 12, 13);
    const F8 half = __builtin_shufflevector(fu, fm, 6, 7, 8, 9, 6, 7, 12, 13);
    const F8 in_m = __builtin_shufflevector(half, fd, 0, 1, 2, 3, 14, 15, 6, 7);
    I8 vu = {}, vm = {}, vd = {};
    if constexpr (Masked) {
      const I8 at_u = t - lag_u, at_m = t - lag_m;
      vu = (at_u >= 0) & (at_u < end_u);
      vm = (at_m >= 0) & (at_m < end_m);
      vd = (at_u >= 0) & (at_u < end_d);
    }
    fu = section_step<Masked>(u, in_u, vu);
    fm = section_step<Masked>(m, in_m, vm);
    fd = section_step<Masked>(d, in_d, vd);
    const int32_t out = t - 5;
    if (!Masked || (out >= 0 && out < nu)) {
      up_out[2 * out] = fm[2];
      up_out[2 * out + 1] = fm[3];
    }
    if (!Masked || (out >= 0 && out < nd)) {
      down_out[2 * out] = fm[6];
      down_out[2 * out + 1] = fm[7];
    }
  };

  const int32_t both = std::min(nu, nd);
  const int32_t steps = std::max(nu, nd) + 5;
  int32_t t = 0;
  for (; t < std::min(5, steps); ++t) step.template operator()<true>(t);
  for (; t < both; ++t) step.template operator()<false>(t);
  for (; t < steps; ++t) step.template operator()<true>(t);

  Biquad* const wul[4] = {&left.up[0], &left.up[1], &left.up[2], &left.up[3]};
  Biquad* const wur[4] = {&right.up[0], &right.up[1], &right.up[2], &right.up[3]};
  Biquad* const wml[4] = {&left.up[4], &left.up[5], &left.down[4], &left.down[5]};
  Biquad* const wmr[4] = {&right.up[4], &right.up[5], &right.down[4], &right.down[5]};
  Biquad* const wdl[4] = {&left.down[0], &left.down[1], &left.down[2], &left.down[3]};
  Biquad* const wdr[4] = {&right.down[0], &right.down[1], &right.down[2], &right.down[3]};
  scatter(u, wul, wur);
  scatter(m, wml, wmr);
  scatter(d, wdl, wdr);
}

void block_plain(Oversampler& left, Oversampler& right, const float* up_in, size_t up_frames, float* up_out,
                 const float* down_in, size_t down_count, float* down_out) {
  block_body(left, right, up_in, up_frames, up_out, down_in, down_count, down_out);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void block_avx2(Oversampler& left, Oversampler& right, const float* up_in, size_t up_frames,
                               float* up_out, const float* down_in, size_t down_count, float* down_out) {
  block_body(left, right, up_in, up_frames, up_out, down_in, down_count, down_out);
}
#endif

}  // namespace

void oversampler_block(Oversampler& left, Oversampler& right, const float* up_in, size_t up_frames,
                       float* up_out, const float* down_in, size_t down_count, float* down_out) {
  if (left.factor < 2 || right.factor != left.factor) {
    for (size_t i = 0; i < up_frames; ++i) {
      for (uint64_t j = 0; j < left.factor; ++j) {
        const size_t at = 2 * (i * left.factor + j);
        up_out[at] = oversampler_filter(left, up_in[2 * i], j);
        up_out[at + 1] = oversampler_filter(right, up_in[2 * i + 1], j);
      }
    }
    for (size_t i = 0; i < down_count; ++i) {
      down_out[2 * i] = oversampler_down(left, down_in[2 * i]);
      down_out[2 * i + 1] = oversampler_down(right, down_in[2 * i + 1]);
    }
    return;
  }
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    block_avx2(left, right, up_in, up_frames, up_out, down_in, down_count, down_out);
    return;
  }
#endif
  block_plain(left, right, up_in, up_frames, up_out, down_in, down_count, down_out);
}

}  // namespace vq
