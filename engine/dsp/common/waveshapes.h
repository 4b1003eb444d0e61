// The tanh approximations the devices saturate with. They agree with tanh to a few ulp but not with each
// other bit for bit, and each device's output was fixed with one, so every variant keeps its name:
// fast_tanh (fast_tanh.h, series below 0.3), tanh_rational (polynomial below 0.625) and tanh_series_exp
// (series below 0.0625).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/dsp/common/fast_tanh.h"

namespace vq {

// Any thread; no allocation. Single-precision tanh as accurate as libm's (about 1.5e-7 relative) but
// without its expm1 path: an odd polynomial below 0.625, the exponential form above.
inline float tanh_rational(float x) {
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

// Any thread; no allocation. tanh within a few ulps, exactly odd, about three times cheaper than std::tanh.
inline float tanh_series_exp(float x) {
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

}  // namespace vq
