// A single-precision tanh several times faster than the C library's, accurate to a few ulp: the colour
// devices evaluate it per oversampled sample.
#pragma once

#include <cmath>

namespace vq {

// Any thread; no allocation. NaN gives NaN, +-inf gives +-1.
inline float fast_tanh(float x) {
  const float ax = std::fabs(x);
  if (ax < 0.3f) {
    // Odd series to x^9: the next term is below 2e-8 relative here.
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
  }
  // From 9 on tanh rounds to 1 in single precision.
  if (ax >= 9.0f) return std::copysign(1.0f, x);
  const float e = std::exp(2.0f * ax);  // NaN stays NaN
  return std::copysign(1.0f - 2.0f / (e + 1.0f), x);
}

}  // namespace vq
