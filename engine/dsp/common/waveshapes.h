// The tanh approximations the devices saturate with. They agree with tanh to a few ulp but not with each
// other bit for bit, and each device's output was fixed with one, so every variant keeps its name:
// fast_tanh (fast_tanh.h, series below 0.3), tanh_rational (polynomial below 0.625) and tanh_series_exp
// (series below 0.0625), and tanh_rational_lanes for kernels built four and eight wide; then the named
// curves of particular devices.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/dsp/common/exp_log_lanes.h"
#include "engine/dsp/common/fast_tanh.h"
#include "engine/dsp/common/lanes.h"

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

// Any thread; no allocation. The cubic rational soft clip x (x^2 + 27) / (9 x^2 + 27), unbounded: on -3..3
// it rises to 1 at 3 with zero slope, so callers clamp to that range first. Odd. x^2 is rounded once and
// used twice (the rounding of rational_clip and Yorl's filter drive).
inline float cubic_soft_clip(float x) {
  const float x2 = x * x;
  return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}
// The same curve times `scale`, every product taken left to right (scale x first, 9 x before its second
// x): the rounding Yorl's distortion unit and shimmer feedback were fixed with. A scale of 1 leaves x exact.
inline float cubic_soft_clip_ltr(float x, float scale = 1.0f) {
  return scale * x * (x * x + 27.0f) / (9.0f * x * x + 27.0f);
}

// Any thread; no allocation. Yorl's output safety clip: the signal passes untouched up to 0.708 (about
// -3 dBFS) and above it eases into full scale along w (27 + w^2) / (27 + 9 w^2), w being the distance
// past the knee in units of the 0.292 left to 1; from w = 3 (|x| = 1.584) on it holds at 1. Odd; NaN
// passes as it is.
inline float soft_knee_clip(float x) {
  const float a = std::fabs(x);
  if (!(a > 0.708f)) return x;
  const float w = std::min((a - 0.708f) / 0.292f, 3.0f);
  const float y = 0.708f + cubic_soft_clip_ltr(w, 0.292f);
  return std::copysign(y, x);
}

// Any thread; no allocation. Moravel's saturator, the rational soft clip x (27 + x^2) / (27 + 9 x^2)
// bounded to -1..1: it reaches +-1 at |x| = 3 and stays there, past 4.97 without the division. Odd, so a
// symmetric wave keeps its symmetry through it.
inline float rational_clip(float x) {
  if (std::fabs(x) > 4.97f) return x > 0.0f ? 1.0f : -1.0f;
  const float y = cubic_soft_clip(x);
  return y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
}

// rational_clip in double precision, for a loop kept in doubles.
inline double rational_clip_wide(double x) {
  if (std::fabs(x) > 4.97) return x > 0.0 ? 1.0 : -1.0;
  const double x2 = x * x;
  const double y = x * (27.0 + x2) / (27.0 + 9.0 * x2);
  return y > 1.0 ? 1.0 : (y < -1.0 ? -1.0 : y);
}

// Lanes wider than 16 bytes pass by value only between these always-inlined functions and their
// always-inlined callers, so the calling convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_LANES_INLINE __attribute__((always_inline)) inline

// cubic_soft_clip in the lanes of any vector type with float arithmetic, lane for lane the same.
template <typename V>
VQ_LANES_INLINE V cubic_soft_clip_lanes(V x) {
  const V x2 = x * x;
  return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// rational_clip in four lanes, bit for bit.
inline lanes::F4 rational_clip_lanes(lanes::F4 x) {
  using lanes::select;
  using lanes::splat;
  const lanes::F4 y = cubic_soft_clip_lanes(x);
  const lanes::F4 bounded = select(y > splat(1.0f), splat(1.0f), select(y < splat(-1.0f), splat(-1.0f), y));
  const lanes::F4 sign = select(x > splat(0.0f), splat(1.0f), splat(-1.0f));
  return select(lanes::abs(x) > splat(4.97f), sign, bounded);
}

// tanh over W lanes: tanh_rational's polynomial below 0.625, above it 1 - 2/(e^2|x| + 1) with exp_lanes, so
// within a couple of ulp of the library's but not bit for bit tanh_rational. The sign is put back by its
// bit: tanh(0) is exactly 0 and tanh(+-inf) is +-1.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F tanh_rational_lanes(const typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  const I sign = (I)x & (int32_t)0x80000000;
  const F ax = (F)((I)x & 0x7FFFFFFF);
  const F z = ax * ax;
  const F small =
      ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -
       3.33332819422e-1f) *
          z * ax +
      ax;
  const F a = ax < 10.0f ? ax : F{} + 10.0f;
  const F large = 1.0f - 2.0f / (exp_lanes<W>(a + a) + 1.0f);
  const F r = ax < 0.625f ? small : large;
  return (F)((I)r | sign);
}

#undef VQ_LANES_INLINE
#pragma GCC diagnostic pop

}  // namespace vq
