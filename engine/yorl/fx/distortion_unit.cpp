// The distortion's curves, filter designs and its two per-frame paths (single band at the base rate, and
// the full path with bands, oversampling and the latency-aligned rings).
#include "engine/yorl/fx/distortion_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"

namespace vq::yfx {
namespace {

// Drives the signal through a chosen curve and mixes the result with the dry input. process
// settles the oversampling factor, clears states that sat unused, redesigns filters whose settings
// moved and then picks one of two versions of run: a short one for a single band at the base rate,
// or a full one with band split, oversampling and delay rings. Both work on the same channel
// states and envelopes, so the clearing must come after the factor is known and before run.
// Quality rounds to the factor: 0 gives 1x, 1 gives 2x, 2 or more gives 4x.
uint32_t factor_of(float quality) {
  // Halves away from zero; NaN and negatives read as 0.
  const float q = quality > 0.0f ? std::round(quality) : 0.0f;
  return q >= 2.0f ? 4 : q >= 1.0f ? 2 : 1;
}

// Types 5 and 8 do not come here; run samples and holds them instead. r scales the curves that
// level off, rf the two that fold (4 and 7). Type 4 is a triangle of period 4: x = 1.5 gives a =
// 2.5 and folds back to 0.5, and the added 4 brings negative remainders into range.
inline float curve(uint32_t type, float x, float r, float rf) {
  switch (type) {
    case 0:
      return tanh_rational(x) * r;
    case 1:
      return (x >= 0.0f ? 1.0f - std::exp(-x) : (1.0f - std::exp(0.7f * x)) / -0.7f) * r;
    case 2:
      return std::clamp(x, -1.0f, 1.0f) * r;
    case 3: {
      const float s = tanh_rational(3.0f * x);
      const float sg = s > 0.0f ? 1.0f : s < 0.0f ? -1.0f : s;  // NaN stays NaN
      return sg * std::pow(std::fabs(s), 0.6f) * r;
    }
    case 4: {
      float a = std::fmod(x + 1.0f, 4.0f);
      if (a < 0.0f) a += 4.0f;
      return (a < 2.0f ? a - 1.0f : 3.0f - a) * rf;
    }
    case 6: {
      if (x > 0.0f) return (1.0f - std::exp(-1.6f * x)) * r;
      const float c = std::clamp(0.5f * x, -3.0f, 3.0f);
      return 1.2f * cubic_soft_clip_ltr(c) * r;
    }
    case 7:
      return std::sin(x * std::numbers::pi_v<float> / 2.0f) * rf;
    default: {
      const float c = std::clamp(x + 0.5f, -3.0f, 3.0f);
      return (cubic_soft_clip_ltr(c) - 0.46581197f) * 1.2f * r;
    }
  }
}

}  // namespace

DistortionUnit::DistortionUnit() = default;

void DistortionUnit::prepare(float rate) {
  rate_ = rate;
  // No setting is expected at -1, so the next process call designs the filters again for the new
  // rate.
  tone_hz_ = pre_hz_ = low_hz_ = high_hz_ = -1.0f;
  reset();
}

void DistortionUnit::reset() {
  for (Channel& c : ch_) {
    for (FirOversampler& o : c.os) o.clear();
    c.pre.reset();
    c.tone.reset();
    for (Biquad& b : c.xover) b.reset();
    c.dry.fill(0.0f);
    c.lows.fill(0.0f);
    c.held_out.fill(0.0f);
    c.dc = 0.0f;
    c.held.fill(0.0f);
  }
  w_ = 0;
  env_in_ = env_out_ = 0.0f;
  hold_ = 0.0f;
  // Everything was just cleared, so all groups count as kept and the next call has nothing to
  // clear again.
  kept_ = ~0u;
}

namespace {

// State groups, by the paths that run them.
constexpr uint32_t kKeepPre = 1, kKeepXover = 2, kKeepOsLow = 4, kKeepOsUpper = 8, kKeepRings = 16,
                   kKeepHeldRing = 32, kKeepHeldLow = 64, kKeepHeldUpper = 128;

}  // namespace

// Reads factor_, so it must run after that is set. Going from a plain curve at 1x to 2x, with pre
// and bands off, takes runs from 0 to 16 + 4 = 20: the rings and the low oversampler are cleared,
// which would otherwise replay old audio. The tone filter and DC state have no group because both
// paths run them on every frame.
void DistortionUnit::clear_left_states(uint32_t type, float pre_hz, bool bands) {
  const bool full = bands || factor_ > 1;
  const bool held = type == 5 || type == 8;
  uint32_t runs = 0;
  if (pre_hz > 25.0f) runs |= kKeepPre;
  if (full) runs |= kKeepRings | (held ? kKeepHeldRing : kKeepOsLow);
  if (full && bands) runs |= kKeepXover | (held ? 0 : kKeepOsUpper);
  if (held) runs |= kKeepHeldLow | (full && bands ? kKeepHeldUpper : 0);
  const uint32_t stale = runs & ~kept_;
  kept_ = runs;
  if (stale == 0) return;
  for (Channel& c : ch_) {
    if (stale & kKeepPre) c.pre.reset();
    if (stale & kKeepXover)
      for (Biquad& b : c.xover) b.reset();
    if (stale & kKeepOsLow) c.os[0].clear();
    if (stale & kKeepOsUpper) {
      c.os[1].clear();
      c.os[2].clear();
    }
    if (stale & kKeepRings) {
      c.dry.fill(0.0f);
      c.lows.fill(0.0f);
    }
    if (stale & kKeepHeldRing) c.held_out.fill(0.0f);
    if (stale & kKeepHeldLow) c.held[0] = 0.0f;
    if (stale & kKeepHeldUpper) c.held[1] = c.held[2] = 0.0f;
  }
}

// Sets the factor ahead of process, so latency() already answers for the new quality.
void DistortionUnit::set_params(std::span<const float> values) {
  factor_ = values.size() >= 7 ? factor_of(values[6]) : 1;
}

// The 63-tap pair delays by 31 + 31 samples at twice the rate, which is 31 at the base rate. At 4x
// the 33-tap pair adds 16 + 16 at four times the rate, which is 8 more. run delays the dry signal
// by this number, so it must match the filters and stay below kRing.
uint32_t DistortionUnit::latency() const { return factor_ == 2 ? 31 : factor_ == 4 ? 39 : 0; }

void DistortionUnit::readout(std::span<float, 8> out) const {
  out[0] = env_in_;
  out[1] = env_out_;
}

void DistortionUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                             const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const uint32_t type = value_index(v[0], 9);
  const float drive = v[1], tone = v[2], mix = v[3], pre = v[4], dynamics = v[5];
  factor_ = factor_of(v[6]);
  if (tone != tone_hz_ || pre != pre_hz_) {
    tone_hz_ = tone;
    pre_hz_ = pre;
    for (Channel& c : ch_) {
      butter_lowpass(c.tone, rate_, tone);
      butter_highpass(c.pre, rate_, pre);
    }
  }
  const bool bands = v[7] > 0.5f;
  const size_t n = std::min(left.size(), right.size());
  clear_left_states(type, pre, bands);
  if (bands || factor_ > 1) {
    // Keeps the upper split at least 1.5 times the lower: 200 and 250 Hz become 200 and 300.
    const float fl = v[8], fh = std::max(v[9], 1.5f * v[8]);
    if (fl != low_hz_ || fh != high_hz_) {
      low_hz_ = fl;
      high_hz_ = fh;
      const float top = 0.45f * rate_;
      const float l = std::clamp(fl, 10.0f, top), h = std::clamp(fh, 10.0f, top);
      for (Channel& c : ch_) {
        // Coefficients only: the sections keep their states across a change of split.
        for (int k = 0; k < 2; ++k) {
          butter_lowpass(c.xover[k], rate_, l);
          butter_highpass(c.xover[2 + k], rate_, l);
          butter_lowpass(c.xover[4 + k], rate_, h);
          butter_highpass(c.xover[6 + k], rate_, h);
        }
      }
    }
    const float d[3] = {bands ? std::clamp(drive + v[10], 0.0f, 48.0f) : drive,
                        bands ? std::clamp(drive, 0.0f, 48.0f) : drive,
                        bands ? std::clamp(drive + v[11], 0.0f, 48.0f) : drive};
    for (int b = 0; b < 3; ++b) {
      gain_[b] = db_to_gain_pow(d[b]);
      // Half of the drive in dB is taken back: 24 dB is a gain of 15.8 and a scale of 0.25, which
      // the folding curves raise to 0.35. The step count for type 5 falls from 4096 at 0 dB to
      // about 5.7 at 36 dB.
      scale_[b] = 1.0f / std::sqrt(gain_[b]);
      fold_scale_[b] = std::max(scale_[b], 0.35f);
      levels_[b] = std::exp2(12.0f - 9.5f * d[b] / 36.0f);
    }
    // The short path leaves these factors alone, so an unchanged factor clears nothing here;
    // clear_left_states covers that return.
    for (Channel& c : ch_)
      for (FirOversampler& o : c.os) o.set_factor(factor_);
    run<true>(type, drive, mix, pre, dynamics, bands, left.first(n), right.first(n));
  } else {
    gain_[0] = db_to_gain_pow(drive);
    scale_[0] = 1.0f / std::sqrt(gain_[0]);
    fold_scale_[0] = std::max(scale_[0], 0.35f);
    levels_[0] = std::exp2(12.0f - 9.5f * drive / 36.0f);
    run<false>(type, drive, mix, pre, dynamics, false, left.first(n), right.first(n));
  }
}

template <bool Full>
void DistortionUnit::run(uint32_t type, float drive, float mix, float pre_hz, float dynamics, bool bands,
                         std::span<float> left, std::span<float> right) {
  const size_t n = left.size();
  const size_t delay = Full ? latency() : 0;
  const float k_env = 1.0f - std::exp(-1.0f / (0.02f * rate_));
  const float k_dc = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 12.0f / rate_);
  const float span = type == 8 ? 60.0f : 24.0f;
  const float hold_len = 1.0f + (drive / 36.0f) * span * rate_ / 48000.0f;
  const bool held_type = type == 5 || type == 8;
  const bool pre_on = pre_hz > 25.0f;
  const int band_count = Full && bands ? 3 : 1;
  float* io[2] = {left.data(), right.data()};
  for (size_t i = 0; i < n; ++i) {
    hold_ += 1.0f;
    const bool take = hold_ >= hold_len;
    // Subtracting instead of zeroing keeps the fraction: a length of 2.5 alternates holds of 3 and
    // 2 frames.
    if (take) hold_ -= hold_len;
    float wet[2], dry[2];
    for (int c = 0; c < 2; ++c) {
      Channel& C = ch_[c];
      const float x = io[c][i];
      const float p = pre_on ? C.pre.process(x) : x;
      // What the pre high-pass removed goes around the curve, tone filter and DC blocker and is
      // added back clean.
      float u = pre_on ? x - p : 0.0f;
      float band[3] = {p, 0.0f, 0.0f};
      if (Full && bands) {
        band[0] = C.xover[1].process(C.xover[0].process(p));
        const float rest = C.xover[3].process(C.xover[2].process(p));
        band[1] = C.xover[5].process(C.xover[4].process(rest));
        band[2] = C.xover[7].process(C.xover[6].process(rest));
      }
      float h = 0.0f;
      if (held_type) {
        if (take) {
          for (int b = 0; b < band_count; ++b)
            C.held[b] = type == 5 ? std::round(band[b] * levels_[b]) / levels_[b] : band[b];
        }
        for (int b = 0; b < band_count; ++b) h += C.held[b];
      } else {
        for (int b = 0; b < band_count; ++b) {
          const float g = gain_[b], r = scale_[b], rf = fold_scale_[b];
          if constexpr (Full) {
            h += C.os[b].run(band[b], [&](float s) { return curve(type, g * s, r, rf); });
          } else {
            h += curve(type, g * band[b], r, rf);
          }
        }
      }
      if constexpr (Full) {
        // The rings are written before they are read, so a delay of 0 (bands at 1x) returns the
        // current sample. With w_ = 5 and a delay of 39, back is 30.
        const size_t back = (w_ + kRing - delay) & (kRing - 1);
        C.lows[w_] = u;
        u = C.lows[back];
        if (held_type) {
          // Held types skip the oversamplers, so this ring gives them the delay that latency()
          // reports.
          C.held_out[w_] = h;
          h = C.held_out[back];
        }
        C.dry[w_] = x;
        dry[c] = C.dry[back];
      } else {
        dry[c] = x;
      }
      const float y = C.tone.process(h);
      C.dc += (y - C.dc) * k_dc;
      wet[c] = u + (y - C.dc);
    }
    if constexpr (Full) w_ = (w_ + 1) & (kRing - 1);
    env_in_ += (std::max(std::fabs(dry[0]), std::fabs(dry[1])) - env_in_) * k_env;
    env_out_ += (std::max(std::fabs(wet[0]), std::fabs(wet[1])) - env_out_) * k_env;
    if (dynamics > 0.0f) {
      // Both channels share one gain, which keeps their balance. With envelopes of 0.1 in and 0.4
      // out, dynamics 0.5 gives 0.25^0.5 = 0.5. env_out_ is measured before this gain, so the gain
      // does not feed back into itself.
      const float g = std::pow(std::clamp(env_in_ / std::max(env_out_, 0.00001f), 0.05f, 8.0f), dynamics);
      wet[0] *= g;
      wet[1] *= g;
    }
    io[0][i] = dry[0] + (wet[0] - dry[0]) * mix;
    io[1][i] = dry[1] + (wet[1] - dry[1]) * mix;
  }
}

}  // namespace vq::yfx
