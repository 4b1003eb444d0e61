// The stereo all-pass phaser.
#include "engine/dsp/modulation/phaser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 8> kRows = {
    "stages", "rate_hz", "sync", "depth", "feedback", "center_hz", "spread", "mix",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Both channels' stage states in one vector (lane 0 left, lane 1 right, lanes 2 and 3 unused).
using lanes::F4;
using lanes::I4;

inline F4 flush4(F4 v) {
  const I4 bits = std::bit_cast<I4>(v);
  const I4 keep = std::bit_cast<F4>(bits & 0x7fffffff) >= 1e-20f;
  return std::bit_cast<F4>(bits & keep);
}

// The sweep needs a cosine, a power of two and a tangent per channel and sample. These short series,
// accurate to about 1e-7 over the ranges used, run on four frames at a time.

// cos(y) for |y| <= pi.
inline F4 cos_pi_range(F4 y) {
  const F4 y2 = y * y;
  F4 p = y2 * (-1.0f / 6402373705728000.0f) + 1.0f / 20922789888000.0f;
  p = p * y2 - 1.0f / 87178291200.0f;
  p = p * y2 + 1.0f / 479001600.0f;
  p = p * y2 - 1.0f / 3628800.0f;
  p = p * y2 + 1.0f / 40320.0f;
  p = p * y2 - 1.0f / 720.0f;
  p = p * y2 + 1.0f / 24.0f;
  p = p * y2 - 0.5f;
  return p * y2 + 1.0f;
}

// tan(z) for |z| <= pi/4.
inline F4 tan_quarter(F4 z) {
  const F4 z2 = z * z;
  const F4 sn =
      z *
      (1.0f + z2 * (-1.0f / 6.0f + z2 * (1.0f / 120.0f + z2 * (-1.0f / 5040.0f + z2 * (1.0f / 362880.0f)))));
  const F4 cs =
      1.0f + z2 * (-0.5f + z2 * (1.0f / 24.0f +
                                 z2 * (-1.0f / 720.0f + z2 * (1.0f / 40320.0f + z2 * (-1.0f / 3628800.0f)))));
  return sn / cs;
}

inline F4 clamp4(F4 x, float lo, float hi) {
  x = x < lo ? F4{} + lo : x;
  return x > hi ? F4{} + hi : x;
}

// 2^x for |x| up to 126, to about 1e-7 relative; exact at 0.
inline F4 exp2_fast(F4 x) {
  x = clamp4(x, -126.0f, 126.0f);
  const I4 biased = __builtin_convertvector(x + 127.5f, I4);  // nearest integer + 127, by truncation
  const F4 f = (x - (__builtin_convertvector(biased, F4) - 127.0f)) * std::numbers::ln2_v<float>;
  const F4 p =
      1.0f +
      f * (1.0f + f * (0.5f + f * (1.0f / 6.0f +
                                   f * (1.0f / 24.0f +
                                        f * (1.0f / 120.0f + f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));
  return p * std::bit_cast<F4>(biased << 23);
}

}  // namespace

Phaser::Phaser() : BoundDevice(2, 0) {
  bound = ParamBinding("phaser", kRows, ParamPolicy::AsGiven);
  // A new stage count cross-fades from the count before it, so two moves within one block must arrive as
  // the block's last value only.
  bound.decline(row("stages"));
}

void Phaser::clear_state() {
  crossfade_ = 0.0f;
  lfo_ = ModLfo{};
  stages_ = {};
  memory_ = {};
  for (OnePoleSmoother* s : {&depth_, &feedback_, &centre_, &spread_, &mix_}) s->snap();
}

void Phaser::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  if (!(rate > 0.0f)) return;
  sample_rate_ = rate;
  const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * rate)));
  for (OnePoleSmoother* s : {&depth_, &feedback_, &centre_, &spread_, &mix_}) s->coeff = c;
  prepare_meters(rate);
  clear_state();
}

void Phaser::apply_params() {
  const ParamBinding& p = bound;
  const int64_t r = round_saturate<int64_t>(static_cast<float>(p[row("stages")]));
  const auto count = static_cast<uint32_t>(std::clamp<int64_t>(r, 2, kStages));
  if (count != count_) {
    previous_count_ = count_;
    count_ = count;
    crossfade_ = 1.0f;
  }
  rate_ = static_cast<float>(p[row("rate_hz")]);
  sync_ = static_cast<float>(p[row("sync")]);
  depth_.set(static_cast<float>(p[row("depth")]));
  // Other devices build phasers with their own values; a loop gain of 1 or more would run away.
  const double fb = p[row("feedback")];
  feedback_.set(static_cast<float>(fb >= -0.9 ? std::min(fb, 0.9) : -0.9));
  centre_.set(static_cast<float>(p[row("center_hz")]));
  spread_.set(static_cast<float>(p[row("spread")] / 360.0));
  mix_.set(static_cast<float>(p[row("mix")]));
}

void Phaser::reset() { clear_state(); }

void Phaser::settle() {
  for (OnePoleSmoother* s : {&depth_, &feedback_, &centre_, &spread_, &mix_}) s->snap();
  // The new count is tapped alone from the first frame, as a count loaded before the reset is.
  crossfade_ = 0.0f;
  previous_count_ = count_;
}

void Phaser::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const LfoBlock lfo = mod_lfo_advance(lfo_, ctx, sample_rate_, rate_, sync_, n);
  const float sr = sample_rate_;
  const float step = 1.0f / (0.01f * sr);
  const float upper = 0.45f * sr;
  const float pi_over_sr = std::numbers::pi_v<float> / sr;
  const size_t new_tap = count_ - 1;
  const size_t old_tap = previous_count_ - 1;

  OnePoleSmoother depth = depth_, feedback = feedback_, centre = centre_, spread = spread_, mix = mix_;
  F4 x1[kStages], y1[kStages];
  for (size_t j = 0; j < kStages; ++j) {
    x1[j] = F4{stages_[j].x1[0], stages_[j].x1[1], 0.0f, 0.0f};
    y1[j] = F4{stages_[j].y1[0], stages_[j].y1[1], 0.0f, 0.0f};
  }
  float mem[2] = {memory_[0], memory_[1]};
  float xf = crossfade_;
  float last_f = 0.0f;
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);

  // In chunks: first the smoothers and phases in order, then every corner coefficient of the chunk in
  // one branch-free loop the compiler can vectorise, then the all-pass chains in order.
  constexpr size_t kChunk = 64;
  float ph[2][kChunk], wv[kChunk], cv[kChunk], fbv[kChunk], mxv[kChunk], xfv[kChunk], av[2][kChunk];
  for (size_t base = 0; base < n; base += kChunk) {
    const size_t m = std::min(kChunk, n - base);
    for (size_t k = 0; k < m; ++k) {
      xf = std::max(0.0f, xf - step);
      xfv[k] = xf;
      wv[k] = 2.5f * depth.step();
      fbv[k] = feedback.step();
      cv[k] = centre.step();
      const float sp = spread.step();
      mxv[k] = mix.step();
      const auto p = static_cast<float>(lfo.start + static_cast<double>(base + k) * lfo.increment);
      ph[0][k] = mod_frac(p);
      ph[1][k] = mod_frac(p + sp);
    }
    for (size_t k = m; k % 4 != 0; ++k) {  // pad to whole vectors with harmless values
      ph[0][k] = ph[1][k] = 0.0f;
      wv[k] = 0.0f;
      cv[k] = 1000.0f;
    }
    const F4 two_pi = F4{} + 2.0f * std::numbers::pi_v<float>;
    for (int ch = 0; ch < 2; ++ch) {
      for (size_t k = 0; k < m; k += 4) {
        F4 x, w, c;
        std::memcpy(&x, &ph[ch][k], sizeof x);
        std::memcpy(&w, &wv[k], sizeof w);
        std::memcpy(&c, &cv[k], sizeof c);
        // sin(2 pi x - pi / 2) = cos(2 pi (x - 0.5)).
        const F4 l = cos_pi_range(two_pi * (x - 0.5f));
        const F4 f = clamp4(c * exp2_fast(l * w), 20.0f, upper);
        // With k = tan(pi f / rate): (k - 1) / (k + 1) = tan(pi f / rate - pi / 4).
        const F4 a = tan_quarter(f * pi_over_sr - 0.25f * std::numbers::pi_v<float>);
        std::memcpy(&av[ch][k], &a, sizeof a);
        std::memcpy(&ph[ch][k], &f, sizeof f);  // the phase is spent; keep the corner for the readout
      }
    }
    last_f = ph[0][m - 1];
    for (size_t k = 0; k < m; ++k) {
      const size_t i = base + k;
      const float in[2] = {bounded_or_zero(left[i]), bounded_or_zero(right[i])};
      // The two channels' chains run side by side; every stage runs whatever the tap. Grouped so
      // that only one multiply and one add lie on the path through the chain.
      const F4 a = {av[0][k], av[1][k], 0.0f, 0.0f};
      F4 u = {in[0] + fbv[k] * mem[0], in[1] + fbv[k] * mem[1], 0.0f, 0.0f};
      for (size_t j = 0; j < kStages; ++j) {
        const F4 y = a * u + (x1[j] - a * y1[j]);
        x1[j] = flush4(u);
        y1[j] = flush4(y);
        u = y;
      }
      float out[2];
      for (int ch = 0; ch < 2; ++ch) {
        const float wet = y1[new_tap][ch] * (1.0f - xfv[k]) + y1[old_tap][ch] * xfv[k];
        mem[ch] = flush_tiny(wet);
        out[ch] = wet * mxv[k] + in[ch] * (1.0f - mxv[k]);
      }
      left[i] = out[0];
      right[i] = out[1];
      meter_push(meters[0], in_ring, std::max(std::fabs(in[0]), std::fabs(in[1])));
      meter_push(meters[1], out_ring, std::max(std::fabs(out[0]), std::fabs(out[1])));
    }
  }

  depth_ = depth;
  feedback_ = feedback;
  centre_ = centre;
  spread_ = spread;
  mix_ = mix;
  for (size_t j = 0; j < kStages; ++j) {
    stages_[j].x1[0] = x1[j][0];
    stages_[j].x1[1] = x1[j][1];
    stages_[j].y1[0] = y1[j][0];
    stages_[j].y1[1] = y1[j][1];
  }
  memory_[0] = mem[0];
  memory_[1] = mem[1];
  crossfade_ = xf;
  tap_shared->set_slot(0, static_cast<float>(lfo_.phase));
  tap_shared->set_slot(1, lfo.rate);
  tap_shared->set_slot(2, n > 0 ? last_f : 0.0f);
}

std::unique_ptr<Device> make_phaser_device() { return std::make_unique<Phaser>(); }

}  // namespace vq
