// The auto-wah's level follower and cut-off law.
#include "engine/yorl/fx/wah_unit.h"

#include <algorithm>
#include <cmath>

namespace vq::yfx {

void WahUnit::prepare(float rate) {
  rate_ = rate;
  multimode_filter_prepare(filter_, rate);
}

void WahUnit::reset() {
  multimode_filter_reset(filter_);
  env_ = 0.0f;
}

void WahUnit::readout(std::span<float, 8> out) const {
  out[0] = cutoff_;
  out[1] = env_;
}

void WahUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                      const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t n = left.size();
  const size_t both = std::min(n, right.size());
  float peak = 0.0f;
  // A NaN sample fails the comparison and is ignored.
  for (size_t i = 0; i < both; ++i) {
    const float a = std::max(std::fabs(left[i]), std::fabs(right[i]));
    if (a > peak) peak = a;
  }
  const float t = static_cast<float>(n) * 1000.0f / rate_;
  float c;
  if (peak > env_) {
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
  env_ += (peak - env_) * (1.0f - c);
  const float level = std::sqrt(std::min((v[2] * 14.0f + 0.5f) * env_, 1.0f));
  const float octaves = v[1] * (v[4] > 0.5f ? 1.0f - level : level);
  if (!(octaves == sweep_octaves_)) {  // a level held at the top or the floor keeps its sweep
    sweep_octaves_ = octaves;
    sweep_ = std::exp2(octaves);
  }
  cutoff_ = v[0] * sweep_;
  FilterSettings s;
  s.type = v[5] > 0.5f ? kFilterLp12 : kFilterBp;
  s.cutoff = cutoff_;
  s.resonance = v[3];
  s.mix = v[7];
  multimode_filter_process(filter_, s, left, right.first(both));
}

}  // namespace vq::yfx
