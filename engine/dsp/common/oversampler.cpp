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

// The four sections of each channel given, lanes (left, right) for each in turn: each section's seven
// fields in two overlapping loads of four, turned into one vector per field.
[[gnu::always_inline]] inline Lanes8 gather(Biquad* const (&l)[4], Biquad* const (&r)[4]) {
  static_assert(sizeof(Biquad) == 7 * sizeof(float), "b0, b1, b2, a1, a2, s1, s2 back to back");
  using lanes::F4;

  F4 first[2][4], second[2][4];  // lanes 0-3 and 4-7
  for (int h = 0; h < 2; ++h) {
    const Biquad* const b[4] = {l[2 * h], r[2 * h], l[2 * h + 1], r[2 * h + 1]};
    F4 lo[4], hi[4];
    for (int i = 0; i < 4; ++i) {
      const auto* f = reinterpret_cast<const unsigned char*>(b[i]);
      std::memcpy(&lo[i], f, sizeof(F4));
      std::memcpy(&hi[i], f + 3 * sizeof(float), sizeof(F4));
    }
    // Four sections' rows (b0, b1, b2, a1) or (a1, a2, s1, s2) as four columns.
    lanes::transpose4(lo, first[h]);
    lanes::transpose4(hi, second[h]);
  }
  auto join = [](F4 a, F4 b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); };
  Lanes8 g;
  g.b0 = join(first[0][0], first[1][0]);
  g.b1 = join(first[0][1], first[1][1]);
  g.b2 = join(first[0][2], first[1][2]);
  g.a1 = join(first[0][3], first[1][3]);
  g.a2 = join(second[0][1], second[1][1]);
  g.s1 = join(second[0][2], second[1][2]);
  g.s2 = join(second[0][3], second[1][3]);
  return g;
}

[[gnu::always_inline]] inline void scatter(const Lanes8& g, Biquad* const (&l)[4], Biquad* const (&r)[4]) {
  for (int k = 0; k < 4; ++k) {
    l[k]->s1 = g.s1[2 * k], r[k]->s1 = g.s1[2 * k + 1];
    l[k]->s2 = g.s2[2 * k], r[k]->s2 = g.s2[2 * k + 1];
  }
}

// Biquad::process lane-wise; lanes outside `valid` keep their states. Fused, the first state adds its
// input terms before the output's, so that only one multiply-add waits on the output.
template <bool Masked, bool Fused>
[[gnu::always_inline]] inline F8 section_step(Lanes8& g, F8 x, I8 valid) {
  const F8 y = g.b0 * x + g.s1;
  const F8 n1 = Fused ? (g.b1 * x + g.s2) - g.a1 * y : g.b1 * x - g.a1 * y + g.s2;
  const F8 n2 = g.b2 * x - g.a2 * y;
  if constexpr (Masked) {
    // A lane-wise choice, one blend where the target has it.
    g.s1 = valid ? n1 : g.s1;
    g.s2 = valid ? n2 : g.s2;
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
// their inputs from the step before. Group g holds sections 2g and 2g + 1 of both chains, lanes
// (up left, up right, down left, down right) for each, and passes its upper half to the next group.
// A quad per step holds the step's two inputs, then its two outputs.
template <bool Fused>
[[gnu::always_inline]] inline void run_body(Oversampler& left, Oversampler& right, const float* in,
                                            float* out, size_t frames, float* scratch, OversampledShape shape,
                                            void* context) {
  const uint64_t factor = left.factor;
  const float gain = static_cast<float>(factor);
  Biquad *l[3][4], *r[3][4];
  for (size_t g = 0; g < 3; ++g) {
    l[g][0] = &left.up[2 * g], l[g][1] = &left.down[2 * g];
    l[g][2] = &left.up[2 * g + 1], l[g][3] = &left.down[2 * g + 1];
    r[g][0] = &right.up[2 * g], r[g][1] = &right.down[2 * g];
    r[g][2] = &right.up[2 * g + 1], r[g][3] = &right.down[2 * g + 1];
  }
  Lanes8 s[3] = {gather(l[0], r[0]), gather(l[1], r[1]), gather(l[2], r[2])};
  F8 f[3] = {};

  const int32_t n = static_cast<int32_t>(frames * factor);
  const int32_t piece = static_cast<int32_t>(kOversampledPiece * factor);
  // The decimation takes sample j at step j + lag, once the piece holding it is interpolated and shaped.
  const int32_t lag = piece + 5;
  const int32_t steps = n + lag + 5;
  float* quad = scratch;                   // 4 per step, and 4 read past the last
  float* pairs = scratch + 4 * steps + 4;  // the interpolated samples, shaped in place
  // The interpolation's inputs (the frames on the first sub-samples, zeros between, each with the bias);
  // the decimation's come as the pieces are shaped.
  for (int32_t t = 0; t < steps + 1; ++t) {
    const float v = t < n ? kAntiDenormal : 0.0f;
    quad[4 * t] = quad[4 * t + 1] = v;
    quad[4 * t + 2] = quad[4 * t + 3] = 0.0f;
  }
  for (size_t i = 0; i < frames; ++i) {
    quad[4 * factor * i] = in[2 * i] * gain + kAntiDenormal;
    quad[4 * factor * i + 1] = in[2 * i + 1] * gain + kAntiDenormal;
  }
  int32_t shaped = 0, shape_end = std::min(piece, n);

  I8 lags[3];
  for (int32_t g = 0; g < 3; ++g) {
    const int32_t k = 2 * g;
    lags[g] = I8{k, k, k + lag, k + lag, k + 1, k + 1, k + 1 + lag, k + 1 + lag};
  }
  // Masked: some lanes' samples lie outside the run, checked lane by lane. Otherwise every lane steps; a
  // chain that idles (the decimation before step lag, the interpolation from step n + 5 on) has its
  // states put back.
  auto step = [&]<bool Masked>(int32_t t) {
    F8 q;
    std::memcpy(&q, quad + 4 * t, sizeof q);
    const F8 in0 = __builtin_shufflevector(q, f[0], 0, 1, 2, 3, 8, 9, 10, 11);
    const F8 in1 = __builtin_shufflevector(f[0], f[1], 4, 5, 6, 7, 8, 9, 10, 11);
    const F8 in2 = __builtin_shufflevector(f[1], f[2], 4, 5, 6, 7, 8, 9, 10, 11);
    I8 v[3] = {};
    if constexpr (Masked) {
      for (int g = 0; g < 3; ++g) {
        const I8 at = t - lags[g];
        v[g] = (at >= 0) & (at < n);
      }
    }
    f[0] = section_step<Masked, Fused>(s[0], in0, v[0]);
    f[1] = section_step<Masked, Fused>(s[1], in1, v[1]);
    f[2] = section_step<Masked, Fused>(s[2], in2, v[2]);
    const lanes::F4 done = __builtin_shufflevector(f[2], f[2], 4, 5, 6, 7);
    std::memcpy(quad + 4 * t, &done, sizeof done);
  };
  // Once a piece's last sample has left the interpolation (at step shape_end + 4): shaped, and on to the
  // decimation's inputs. Outside the step loops, so that the states stay in registers there.
  auto shape_piece = [&] {
    for (int32_t j = shaped; j < shape_end; ++j) {
      pairs[2 * j] = quad[4 * (j + 5)];
      pairs[2 * j + 1] = quad[4 * (j + 5) + 1];
    }
    shape(context, static_cast<size_t>(shaped) / factor, pairs + 2 * shaped,
          static_cast<size_t>(shape_end - shaped) / factor);
    for (int32_t j = shaped; j < shape_end; ++j) {
      quad[4 * (j + lag) + 2] = pairs[2 * j] + kAntiDenormal;
      quad[4 * (j + lag) + 3] = pairs[2 * j + 1] + kAntiDenormal;
    }
    shaped = shape_end;
    shape_end = std::min(shaped + piece, n);
  };

  // Stretches between the steps where a chain starts, fills, drains or stops.
  int32_t marks[] = {5, n, n + 5, lag, lag + 5, n + lag, steps};
  std::sort(std::begin(marks), std::end(marks));
  const I8 down_lanes = {0, 0, -1, -1, 0, 0, -1, -1};
  F8 down1[3], down2[3], up1[3], up2[3];  // the idle chains' states
  for (int g = 0; g < 3; ++g) down1[g] = up1[g] = s[g].s1, down2[g] = up2[g] = s[g].s2;
  int32_t t = 0;
  for (const int32_t mark : marks) {
    if (mark <= t) continue;
    if (t == lag) {
      for (int g = 0; g < 3; ++g) {
        s[g].s1 = put_back(s[g].s1, down1[g], down_lanes);
        s[g].s2 = put_back(s[g].s2, down2[g], down_lanes);
      }
    }
    if (t == n + 5) {
      for (int g = 0; g < 3; ++g) up1[g] = s[g].s1, up2[g] = s[g].s2;
    }
    const int32_t j = t - lag;
    const bool partial = t < 5 || (t >= n && t < n + 5) || (j >= 0 && j < 5) || (j >= n && j < n + 5);
    if (!partial && t >= n && j < 0) {
      t = mark;  // both idle: no section has a sample of the run
      continue;
    }
    while (t < mark) {
      const int32_t due = shaped < n ? shape_end + 5 : steps;
      const int32_t to = std::min(mark, due);
      if (partial) {
        for (; t < to; ++t) step.template operator()<true>(t);
      } else {
        for (; t < to; ++t) step.template operator()<false>(t);
      }
      if (t == due) shape_piece();
    }
  }
  for (int g = 0; g < 3; ++g) {
    s[g].s1 = put_back(up1[g], s[g].s1, down_lanes);
    s[g].s2 = put_back(up2[g], s[g].s2, down_lanes);
    scatter(s[g], l[g], r[g]);
  }
  for (size_t i = 0; i < frames; ++i) {
    const size_t at = 4 * (i * factor + static_cast<size_t>(lag) + 5);
    out[2 * i] = quad[at + 2];
    out[2 * i + 1] = quad[at + 3];
  }
}

void run_plain(Oversampler& left, Oversampler& right, const float* in, float* out, size_t frames, float* work,
               OversampledShape shape, void* context) {
  run_body<false>(left, right, in, out, frames, work, shape, context);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void run_avx2(Oversampler& left, Oversampler& right, const float* in, float* out,
                             size_t frames, float* work, OversampledShape shape, void* context) {
  run_body<false>(left, right, in, out, frames, work, shape, context);
}

// Contracted: the multiply-adds fuse.
VQ_TARGET_AVX2_FMA void run_fma(Oversampler& left, Oversampler& right, const float* in, float* out,
                                size_t frames, float* work, OversampledShape shape, void* context) {
  run_body<true>(left, right, in, out, frames, work, shape, context);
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

void oversampler_run_fused(Oversampler& left, Oversampler& right, const float* in, float* out, size_t frames,
                           float* work, OversampledShape shape, void* context) {
#if VQ_DISPATCH_X86
  if (frames > 0 && left.factor >= 2 && right.factor == left.factor && use_avx2_fma()) {
    run_fma(left, right, in, out, frames, work, shape, context);
    return;
  }
#endif
  oversampler_run(left, right, in, out, frames, work, shape, context);
}

}  // namespace vq
