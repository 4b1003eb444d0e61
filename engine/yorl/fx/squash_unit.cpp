// The squash's Linkwitz-Riley split at 120 Hz and 2500 Hz and its per-band level law.
#include "engine/yorl/fx/squash_unit.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/common/levels.h"

namespace vq::yfx {

void MultibandSquash::squash_prepare(float rate) {
  rate_ = rate;
  const float hi = std::min(0.49f * rate, 2500.0f), lo = std::min(0.49f * rate, 120.0f);
  for (auto& s : sections_) {
    for (int k = 0; k < 2; ++k) {
      butter_lowpass(s[k], rate, lo);
      butter_highpass(s[2 + k], rate, lo);
      butter_lowpass(s[4 + k], rate, hi);
      butter_highpass(s[6 + k], rate, hi);
    }
  }
}

void MultibandSquash::reset() {
  for (auto& s : sections_)
    for (Biquad& b : s) b.reset();
  level_db_.fill(-90.0f);
}

float MultibandSquash::law_db(float level) {
  const float up = std::min(1.0f, std::max(0.0f, (level + 80.0f) / 20.0f)) *
                   std::min(18.0f, 0.6f * std::max(0.0f, -34.0f - level));
  const float down = -0.75f * std::max(0.0f, level + 16.0f);
  return up + down;
}

void MultibandSquash::readout(std::span<float, 8> out) const {
  for (int b = 0; b < 3; ++b) {
    out[b] = level_db_[b];
    out[3 + b] = law_db(level_db_[b]) * amount_;
  }
}

void MultibandSquash::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                              const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  amount_ = v[0];
  squash_process(v[0], v[1], v[2], db_to_gain_pow(v[3]), v[4], left, right);
}

void MultibandSquash::squash_process(float amount, float attack_ms, float release_ms, float makeup, float mix,
                                     std::span<float> left, std::span<float> right) {
  const size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  static constexpr float kTime[3] = {3.0f, 1.0f, 0.4f};
  float ka[3], kr[3];
  for (int b = 0; b < 3; ++b) {
    ka[b] = std::exp(-1.0f / (std::max(kTime[b] * attack_ms, 0.01f) * 0.001f * rate_));
    kr[b] = std::exp(-1.0f / (std::max(kTime[b] * release_ms, 0.01f) * 0.001f * rate_));
  }
  auto& sl = sections_[0];
  auto& sr = sections_[1];
  float L[3] = {level_db_[0], level_db_[1], level_db_[2]};
  for (size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    float bl[3], br[3];
    bl[0] = sl[1].process(sl[0].process(xl));
    const float rl = sl[3].process(sl[2].process(xl));
    bl[1] = sl[5].process(sl[4].process(rl));
    bl[2] = sl[7].process(sl[6].process(rl));
    br[0] = sr[1].process(sr[0].process(xr));
    const float rr = sr[3].process(sr[2].process(xr));
    br[1] = sr[5].process(sr[4].process(rr));
    br[2] = sr[7].process(sr[6].process(rr));
    float wl = 0.0f, wr = 0.0f;
    for (int b = 0; b < 3; ++b) {
      const float e = gain_to_db_clamped(std::max(std::fabs(bl[b]), std::fabs(br[b])));
      const float k = e > L[b] ? ka[b] : kr[b];
      L[b] = e + (L[b] - e) * k;
      const float g = db_to_gain_exp(amount * law_db(L[b]));
      wl += g * bl[b];
      wr += g * br[b];
    }
    left[i] = xl + (wl * makeup - xl) * mix;
    right[i] = xr + (wr * makeup - xr) * mix;
  }
  level_db_ = {L[0], L[1], L[2]};
}

}  // namespace vq::yfx
