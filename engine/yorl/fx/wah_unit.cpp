// The auto-wah's level follower and cut-off law.
#include "engine/yorl/fx/wah_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq::yfx {

void WahUnit::prepare(float rate) {
  rate_ = rate;
  multimode_filter_prepare(filter_, rate);
}

void WahUnit::reset() {
  multimode_filter_reset(filter_);
  env_ = 0.0f;
  peak_ = 0.0f;
  fill_ = 0;
  primed_ = false;
}

void WahUnit::readout(std::span<float, 8> out) const {
  out[0] = cutoff_;
  out[1] = env_;
}

// The follower steps every kStep frames, counted across calls, and each step's level sets the sweep the
// next step glides to: stepped per call, the level and the sweep followed the host's block size and every
// split at an event (at blocks of one frame another sound). The glide reaches each call's end where one
// over the whole step would be, so the filter's own per-call glide draws the same line.
void WahUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                      const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t both = std::min(left.size(), right.size());
  if (!primed_) {
    sweep_from_ = sweep_to_ = sweep_at(v);
    primed_ = true;
  }
  for (size_t i = 0; i < both;) {
    const size_t k = std::min(kStep - fill_, both - i);
    // A NaN sample fails the comparison and is ignored.
    float peak = peak_;
    for (size_t j = i; j < i + k; ++j) {
      const float a = std::max(std::fabs(left[j]), std::fabs(right[j]));
      if (a > peak) peak = a;
    }
    peak_ = peak;
    fill_ += k;
    // The step's glide is a line in the filter's warped coefficient, which the filter itself glides along
    // a line over each call: a line in Hz bent differently for a step in one call and in many (up to
    // 0.075 apart at 8 kHz in calls of one frame).
    const float u = static_cast<float>(fill_) / static_cast<float>(kStep);
    if (u >= 1.0f) {
      cutoff_ = v[0] * sweep_to_;
    } else {
      const float from = warp(v[0] * sweep_from_), to = warp(v[0] * sweep_to_);
      cutoff_ = unwarp(from + (to - from) * u);
    }
    FilterSettings s;
    s.type = v[5] > 0.5f ? kFilterLp12 : kFilterBp;
    s.cutoff = cutoff_;
    s.resonance = v[3];
    s.mix = v[7];
    multimode_filter_process(filter_, s, left.subspan(i, k), right.subspan(i, k));
    if (fill_ == kStep) {
      follow(v);
      fill_ = 0;
      peak_ = 0.0f;
    }
    i += k;
  }
}

float WahUnit::warp(float hz) const {
  const float fc = hz > 16.0f ? std::min(hz, 0.46f * rate_) : 16.0f;  // as the filter limits it
  return std::tan(std::numbers::pi_v<float> * fc / rate_);
}

float WahUnit::unwarp(float g) const { return std::atan(g) * rate_ / std::numbers::pi_v<float>; }

void WahUnit::follow(std::span<const float> v) {
  const float t = static_cast<float>(kStep) * 1000.0f / rate_;
  float c;
  if (peak_ > env_) {
    const float e = -t / 3.0f;
    if (!(e == attack_exponent_)) {
      attack_exponent_ = e;
      attack_ = std::exp(e);
    }
    c = attack_;
  } else {
    const float e = -t / std::max(v[6], 5.0f);
    if (!(e == release_exponent_)) {
      release_exponent_ = e;
      release_ = std::exp(e);
    }
    c = release_;
  }
  env_ += (peak_ - env_) * (1.0f - c);
  sweep_from_ = sweep_to_;
  sweep_to_ = sweep_at(v);
}

float WahUnit::sweep_at(std::span<const float> v) {
  const float level = std::sqrt(std::min((v[2] * 14.0f + 0.5f) * env_, 1.0f));
  const float octaves = v[1] * (v[4] > 0.5f ? 1.0f - level : level);
  if (!(octaves == sweep_octaves_)) {  // a level held at the top or the floor keeps its sweep
    sweep_octaves_ = octaves;
    sweep_ = std::exp2(octaves);
  }
  return sweep_;
}

}  // namespace vq::yfx
