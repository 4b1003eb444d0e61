// The tanh approximations the devices saturate with. They agree with tanh to a few ulp but not with each
// other bit for bit, and each device's output was fixed with one, so every variant keeps its name:
// fast_tanh (fast_tanh.h, series below 0.3), tanh_rational (polynomial below 0.625) and tanh_series_exp
// (series below 0.0625), and tanh_rational_lanes for kernels built four and eight wide; and rational_clip,
// a soft clip that reaches full scale.
#pragma once

#include <cmath>
#include <cstdint>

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

// Lanes wider than 16 bytes pass by value only between these always-inlined functions and their
// always-inlined callers, so the calling convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_LANES_INLINE __attribute__((always_inline)) inline

// e^x for 0 <= x <= 20, lane-wise: x = n ln2 + r with |r| <= ln2/2 (ln2 in two parts), a degree-6
// polynomial for e^r and 2^n through the exponent bits. About one ulp.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F exp_lanes(const typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  constexpr float kShift = 8388608.0f;
  const F t = x * 1.44269504088896341f + kShift;  // round(x / ln2) in the low mantissa bits
  const F n = t - kShift;
  const F r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
  const F z = r * r;
  const F y =
      (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
        1.6666665459e-1f) *
           r +
       5.0000001201e-1f) *
          z +
      r + 1.0f;
  const I e = (((I)t & 0x7FFFFF) + 127) << 23;
  return y * (F)e;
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

// The rational soft clip x (27 + x^2) / (27 + 9 x^2), bounded to -1..1: it reaches +-1 at |x| = 3 and
// stays there, past 4.97 without the division. Odd, so a symmetric wave keeps its symmetry through it.
// Any thread; no allocation.
inline float rational_clip(float x) {
  if (std::fabs(x) > 4.97f) return x > 0.0f ? 1.0f : -1.0f;
  const float x2 = x * x;
  const float y = x * (27.0f + x2) / (27.0f + 9.0f * x2);
  return y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
}

}  // namespace vq
