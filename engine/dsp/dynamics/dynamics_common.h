// Small pieces shared by the dynamics, imaging and amp devices: level and time conversions and the
// sidechain usability rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "engine/catalog.h"
#include "engine/device.h"

namespace vq::dyn {

// Any thread; no allocation. 10^(dB/20), through exp (much cheaper than pow on the audio path).
inline float db_to_gain(float db) { return std::exp(db * 0.115129255f); }
// Any thread; no allocation. Silence (and anything at or below 1e-9) reads exactly -180 dB. Through log2,
// which costs half of log10.
inline float gain_to_db(float g) {
  if (g <= 1e-9f) return -180.0f;
  return 6.0205999f * std::log2(g);  // 20 log10(2) per octave
}

// Any thread; no allocation. tanh within a few ulps, exactly odd, about three times cheaper than std::tanh.
inline float tanh_fast(float x) {
  const float a = std::fabs(x);
  float t;
  if (a < 0.0625f) {
    const float a2 = a * a;  // series to x^7; the next term is below 1e-12 here
    t = a * (1.0f - a2 * (1.0f / 3.0f - a2 * (2.0f / 15.0f - a2 * (17.0f / 315.0f))));
  } else {
    const float e = std::exp(-2.0f * a);
    t = (1.0f - e) / (1.0f + e);
  }
  return std::copysign(t, x);
}
// Any thread; no allocation. One-pole coefficient of a time constant in seconds.
inline float time_coeff(double seconds, double rate) {
  return static_cast<float>(std::exp(-1.0 / (seconds * rate)));
}
// Any thread; no allocation. A switch is on when its single-precision value is above 0.5.
inline bool switch_on(double v) { return static_cast<float>(v) > 0.5f; }

// The sidechain counts only when both channels are there and each covers the whole block.
inline bool sidechain_usable(const ProcessContext& ctx, size_t n) {
  return !ctx.sidechain_left.empty() && !ctx.sidechain_right.empty() && ctx.sidechain_left.size() >= n &&
         ctx.sidechain_right.size() >= n;
}

}  // namespace vq::dyn
