// A single-precision tanh several times faster than the C library's, accurate to a few ulp: the colour
// devices evaluate it per oversampled sample. The block form gives the scalar form's values exactly, so
// a block kernel and a panel drawing the same curve agree to the bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/libm_blocks.h"

namespace vq {
namespace tanh_detail {

// Odd series of tanh to x^9, used below 0.3 where the next term is below 2e-8 relative.
inline constexpr float kS3 = -1.0f / 3.0f, kS5 = 2.0f / 15.0f, kS7 = -17.0f / 315.0f, kS9 = 62.0f / 2835.0f;

}  // namespace tanh_detail

// Any thread; no allocation. NaN gives NaN, +-inf gives +-1.
inline float fast_tanh(float x) {
  using namespace tanh_detail;
  const float ax = std::fabs(x);
  if (ax < 0.3f) {
    const float x2 = x * x;
    return x * (1.0f + x2 * (kS3 + x2 * (kS5 + x2 * (kS7 + x2 * kS9))));
  }
  // From 9 on tanh rounds to 1 in single precision.
  if (ax >= 9.0f) return std::copysign(1.0f, x);
  const float e = std::exp(2.0f * ax);  // NaN stays NaN
  return std::copysign(1.0f - 2.0f / (e + 1.0f), x);
}

inline constexpr size_t kTanhBlockMax = 1024;

// In place over `count` values, a multiple of four and at most kTanhBlockMax; each becomes fast_tanh of it.
// The exponentials run in a pass of their own (in lanes where the processor allows), so that library calls
// do not interrupt the four-lane work.
// `scratch` holds `count` values. Any thread; no allocation.
inline void fast_tanh_block(float* v, float* scratch, size_t count) {
  using namespace tanh_detail;
  using lanes::F4;
  for (size_t j = 0; j < count; j += 4) {
    const F4 ax = lanes::abs(lanes::load(v + j));
    lanes::store(scratch + j, 2.0f * lanes::select(ax > 9.0f, lanes::splat(9.0f), ax));
  }
  if (libm_blocks_in_lanes()) {
    exp_block(scratch, count);
  } else {
    // Only the values between the series and the saturated ends (and NaN) need the exponential; their
    // positions are gathered without branches, so a signal around 0.3 costs no mispredictions.
    uint16_t wanted[kTanhBlockMax];
    size_t count_wanted = 0;
    for (size_t j = 0; j < count; ++j) {
      const float a = std::fabs(v[j]);
      wanted[count_wanted] = static_cast<uint16_t>(j);
      count_wanted += !(a < 0.3f) && !(a >= 9.0f);
    }
    for (size_t q = 0; q < count_wanted; ++q) scratch[wanted[q]] = std::exp(scratch[wanted[q]]);
  }
  for (size_t j = 0; j < count; j += 4) {
    const F4 x = lanes::load(v + j);
    const F4 e = lanes::load(scratch + j);
    const F4 ax = lanes::abs(x);
    const F4 x2 = x * x;
    const F4 series = x * (1.0f + x2 * (kS3 + x2 * (kS5 + x2 * (kS7 + x2 * kS9))));
    const F4 wide = lanes::copysign(1.0f - 2.0f / (e + 1.0f), x);
    const F4 one = lanes::copysign(lanes::splat(1.0f), x);
    lanes::store(v + j, lanes::select(ax < 0.3f, series, lanes::select(ax >= 9.0f, one, wide)));
  }
}

}  // namespace vq
