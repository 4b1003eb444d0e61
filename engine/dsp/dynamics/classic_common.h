// Small pieces shared by the classic dynamics devices (fet, opto, buscomp, clipper): glide values,
// glide values, the nearest-step rule, level and time conversions.
#pragma once

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/catalog.h"
#include "engine/device.h"

namespace vq::classic {

// A value that glides towards its target by a fixed fraction per sample.
struct Smoothed {
  float value = 0.0f;
  float target = 0.0f;
  float coeff = 0.001f;

  // Audio thread; no allocation.
  void step() {
    const float d = target - value;
    if (std::fabs(d) < 1e-7f) {
      value = target;
    } else {
      value += d * coeff;
    }
  }
  void jump() { value = target; }
};

// Any thread; no allocation. 10^(dB/20) through exp2, which is several times cheaper than powf.
inline float db_to_gain(float db) { return std::exp2(db * 0.16609640474436813f); }
// Any thread; no allocation. 20 log10(max(g, 1e-9)) through log2: silence reads -180 dB.
inline float gain_to_db(float g) { return 6.0205999132796239f * std::log2(std::max(g, 1e-9f)); }

// Any thread; no allocation. Single-precision tanh as accurate as libm's (about 1.5e-7 relative) but
// without its expm1 path: an odd polynomial below 0.625, the exponential form above.
inline float tanh_f(float x) {
  const float a = std::fabs(x);
  if (a < 0.625f) {
    const float z = x * x;
    return ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) *
                z -
            3.33332819422e-1f) *
               z * x +
           x;
  }
  if (a >= 9.0f) return std::copysign(1.0f, x);  // NaN falls through and stays NaN
  const float e = std::exp(2.0f * a);
  return std::copysign(1.0f - 2.0f / (e + 1.0f), x);
}
// Any thread; no allocation. One-pole coefficient of a time constant in seconds.
inline float time_coeff(double seconds, double rate) {
  return static_cast<float>(std::exp(-1.0 / (seconds * rate)));
}
// Any thread; no allocation. The per-sample glide fraction of a smoother with time constant `seconds`.
inline float glide_coeff(double seconds, double rate) {
  return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}
// Any thread; no allocation. Like std::clamp, but NaN gives the lower bound.
inline double clamp_num(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
// Any thread; no allocation. A switch is on when its single-precision value is above 0.5.
inline bool switch_on(double v) { return static_cast<float>(v) > 0.5f; }

// Index of the nearest step on a log scale in single precision; ties keep the earlier step. Values at
// or below 1e-6 (and NaN) take the first step. Any thread; no allocation.
template <size_t N>
size_t snap_index(const float (&steps)[N], double value) {
  float v = static_cast<float>(value);
  if (!(v >= 1e-6f)) v = 1e-6f;
  size_t best = 0;
  float best_d = std::fabs(std::log(v / steps[0]));
  for (size_t i = 1; i < N; ++i) {
    const float d = std::fabs(std::log(v / steps[i]));
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace vq::classic
