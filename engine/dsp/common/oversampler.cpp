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

// Lanes of `saved` where `lanes` is set, of `v` elsewhere.
[[gnu::always_inline]] inline F8 put_back(F8 v, F8 saved, I8 lanes) {
  return reinterpret_cast<F8>((reinterpret_cast<I8>(saved) & lanes) | (reinterpret_cast<I8>(v) & ~lanes));
}

// The twelve sections of each channel as a wavefront: at step t section k of the interpolation works on
// its sample t - k and section k of the decimation on sample t - lag - k, so each step's sections take
// their inputs from the step before. Lanes: u = interpolation sections 0-3, m = interpolation 4-5 and
// decimation 4-5, d = decimation 0-3.
[[gnu::always_inline]] inline void run_body(Oversampler& left, Oversampler& right, const float* in,
                                            float* out, size_t frames, float* work, OversampledShape shape,
                                            void* context) {
  const uint64_t factor = left.factor;
  const float gain = static_cast<float>(factor);
  Biquad* const ul[4] = {&left.up[0], &left.up[1], &left.up[2], &left.up[3]};
  Biquad* const ur[4] = {&right.up[0], &right.up[1], &right.up[2], &right.up[3]};
  Biquad* const ml[4] = {&left.up[4], &left.up[5], &left.down[4], &left.down[5]};
  Biquad* const mr[4] = {&right.up[4], &right.up[5], &right.down[4], &right.down[5]};
  Biquad* const dl[4] = {&left.down[0], &left.down[1], &left.down[2], &left.down[3]};
  Biquad* const dr[4] = {&right.down[0], &right.down[1], &right.down[2], &right.down[3]};
  Lanes8 u = gather(ul, ur), m = gather(ml, mr), d = gather(dl, dr);
  F8 fu = {}, fm = {}, fd = {};

  const int32_t n = static_cast<int32_t>(frames * factor);
  const int32_t piece = static_cast<int32_t>(kOversampledPiece * factor);
  // The decimation takes sample j at step j + lag, once the piece holding it is interpolated and shaped.
  const int32_t lag = piece + 5;
  const I8 lag_u = {0, 0, 1, 1, 2, 2, 3, 3};
  const I8 lag_m = {4, 4, 5, 5, lag + 4, lag + 4, lag + 5, lag + 5};
  const I8 lag_d = lag_u + lag;
  uint64_t sub = 0, out_sub = 0;  // of the next interpolation input and decimation output
  const float* x = in;
  float* o = out;
  int32_t shaped = 0, shape_end = std::min(piece, n);

  // Masked: some lanes' samples lie outside the run, checked lane by lane. Otherwise the interpolation
  // (Up) and the decimation (Down) each work on samples of the run, or idle on zeros and have their
  // states put back.
  auto step = [&]<bool Masked, bool Up, bool Down>(int32_t t) {
    float xl = kAntiDenormal, xr = kAntiDenormal, vl = 0.0f, vr = 0.0f;
    const int32_t j = t - lag;
    if (Masked ? t < n : Up) {
      if (sub == 0) {
        xl = x[0] * gain + kAntiDenormal;
        xr = x[1] * gain + kAntiDenormal;
        x += 2;
      }
      sub = sub + 1 == factor ? 0 : sub + 1;
    }
    if (Masked ? j >= 0 && j < n : Down) {
      vl = work[2 * j] + kAntiDenormal;
      vr = work[2 * j + 1] + kAntiDenormal;
    }
    const F8 in_u = __builtin_shufflevector(F8{xl, xr}, fu, 0, 1, 8, 9, 10, 11, 12, 13);
    const F8 in_d = __builtin_shufflevector(F8{vl, vr}, fd, 0, 1, 8, 9, 10, 11, 12, 13);
    const F8 half = __builtin_shufflevector(fu, fm, 6, 7, 8, 9, 6, 7, 12, 13);
    const F8 in_m = __builtin_shufflevector(half, fd, 0, 1, 2, 3, 14, 15, 6, 7);
    I8 vu = {}, vm = {}, vd = {};
    if constexpr (Masked) {
      const I8 at_u = t - lag_u, at_m = t - lag_m, at_d = t - lag_d;
      vu = (at_u >= 0) & (at_u < n);
      vm = (at_m >= 0) & (at_m < n);
      vd = (at_d >= 0) & (at_d < n);
    }
    fu = section_step<Masked>(u, in_u, vu);
    fm = section_step<Masked>(m, in_m, vm);
    fd = section_step<Masked>(d, in_d, vd);
    const int32_t up_at = t - 5, down_at = j - 5;
    if (Masked ? up_at >= 0 && up_at < n : Up) {
      work[2 * up_at] = fm[2];
      work[2 * up_at + 1] = fm[3];
      if (up_at + 1 == shape_end) {
        shape(context, static_cast<size_t>(shaped) / factor, work + 2 * shaped,
              static_cast<size_t>(shape_end - shaped) / factor);
        shaped = shape_end;
        shape_end = std::min(shaped + piece, n);
      }
    }
    if (Masked ? down_at >= 0 && down_at < n : Down) {
      if (out_sub == 0) {
        o[0] = fm[6];
        o[1] = fm[7];
        o += 2;
      }
      out_sub = out_sub + 1 == factor ? 0 : out_sub + 1;
    }
  };

  // Stretches between the steps where a chain starts, fills, drains or stops. The decimation idles
  // before step lag and the interpolation from step n + 5 on; their states are put back afterwards.
  const int32_t steps = n + lag + 5;
  int32_t marks[] = {5, n, n + 5, lag, lag + 5, n + lag, steps};
  std::sort(std::begin(marks), std::end(marks));
  const I8 down_lanes = {0, 0, 0, 0, -1, -1, -1, -1};
  const F8 down_s1 = d.s1, down_s2 = d.s2, down_m1 = m.s1, down_m2 = m.s2;
  F8 up_s1 = u.s1, up_s2 = u.s2, up_m1 = m.s1, up_m2 = m.s2;
  int32_t t = 0;
  for (const int32_t mark : marks) {
    if (mark <= t) continue;
    if (t == lag) {
      d.s1 = down_s1;
      d.s2 = down_s2;
      m.s1 = put_back(m.s1, down_m1, down_lanes);
      m.s2 = put_back(m.s2, down_m2, down_lanes);
    }
    if (t == n + 5) {
      up_s1 = u.s1, up_s2 = u.s2, up_m1 = m.s1, up_m2 = m.s2;
    }
    const int32_t j = t - lag;
    const bool up_partial = t < 5 || (t >= n && t < n + 5);
    const bool down_partial = (j >= 0 && j < 5) || (j >= n && j < n + 5);
    if (up_partial || down_partial) {
      for (; t < mark; ++t) step.template operator()<true, true, true>(t);
    } else if (t < n && j >= 0) {
      for (; t < mark; ++t) step.template operator()<false, true, true>(t);
    } else if (t < n) {
      for (; t < mark; ++t) step.template operator()<false, true, false>(t);
    } else if (j >= 0) {
      for (; t < mark; ++t) step.template operator()<false, false, true>(t);
    } else {
      t = mark;  // both idle: no section has a sample of the run
    }
  }
  u.s1 = up_s1;
  u.s2 = up_s2;
  m.s1 = put_back(up_m1, m.s1, down_lanes);
  m.s2 = put_back(up_m2, m.s2, down_lanes);
  scatter(u, ul, ur);
  scatter(m, ml, mr);
  scatter(d, dl, dr);
}

void run_plain(Oversampler& left, Oversampler& right, const float* in, float* out, size_t frames, float* work,
               OversampledShape shape, void* context) {
  run_body(left, right, in, out, frames, work, shape, context);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void run_avx2(Oversampler& left, Oversampler& right, const float* in, float* out,
                             size_t frames, float* work, OversampledShape shape, void* context) {
  run_body(left, right, in, out, frames, work, shape, context);
}
#endif

}  // namespace

void oversampler_run(Oversampler& left, Oversampler& right, const float* in, float* out, size_t frames,
                     float* work, OversampledShape shape, void* context) {
  if (frames == 0) return;
  if (left.factor < 2 || right.factor != left.factor) {
    // Pass-through filters: one sub-sample per frame.
    std::copy_n(in, 2 * frames, work);
    shape(context, 0, work, frames);
    std::copy_n(work, 2 * frames, out);
    return;
  }
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    run_avx2(left, right, in, out, frames, work, shape, context);
    return;
  }
#endif
  run_plain(left, right, in, out, frames, work, shape, context);
}

}  // namespace vq
