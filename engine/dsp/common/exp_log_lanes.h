// Exponentials, logarithms and a sine over W lanes, for block loops that would otherwise call the library
// per sample: e^x on [0, 20] (exp_lanes), e^x over the whole single-precision range (exp_full_lanes),
// log2 of positive values (log2_lanes) and sin x for phases of a few turns (sin_lanes). Each is within a
// couple of ulp of the library's, not bit for bit.
#pragma once

#include <cstdint>
#include <numbers>

#include "engine/dsp/common/lanes.h"

namespace vq {

// Lanes wider than 16 bytes pass by value only between these always-inlined functions and their
// always-inlined callers, so the calling convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_LANES_INLINE __attribute__((always_inline)) inline

namespace exp_detail {

// e^r for |r| <= ln2/2: a degree-6 polynomial.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F exp_reduced(const typename lanes::Wide<W>::F& r) {
  const typename lanes::Wide<W>::F z = r * r;
  return (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
           1.6666665459e-1f) *
              r +
          5.0000001201e-1f) *
             z +
         r + 1.0f;
}

}  // namespace exp_detail

// e^x for 0 <= x <= 20, lane-wise: x = n ln2 + r with |r| <= ln2/2 (ln2 in two parts), the polynomial for
// e^r and 2^n through the exponent bits. About one ulp.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F exp_lanes(const typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  constexpr float kShift = 8388608.0f;
  const F t = x * 1.44269504088896341f + kShift;  // round(x / ln2) in the low mantissa bits
  const F n = t - kShift;
  const F r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
  const I e = (((I)t & 0x7FFFFF) + 127) << 23;
  return exp_detail::exp_reduced<W>(r) * (F)e;
}

// e^x for any x: exp_lanes' reduction with a shift that also holds negative n. Below -87.3 (where the
// result would leave the normal range) it gives 0, above 88 (near the largest float) +inf; NaN stays
// NaN. About one ulp.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F exp_full_lanes(const typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  constexpr float kShift = 12582912.0f;  // 1.5 * 2^23: round(x / ln2) + 2^22 in the low mantissa bits
  constexpr float kLow = -87.3f, kHigh = 88.0f;
  const F c = x < kLow ? F{} + kLow : (x > kHigh ? F{} + kHigh : x);
  const F t = c * 1.44269504088896341f + kShift;
  const F n = t - kShift;
  const F r = (c - n * 0.693359375f) - n * -2.12194440e-4f;
  const I e = (((I)t - 0x4B400000) + 127) << 23;
  const F y = exp_detail::exp_reduced<W>(r) * (F)e;
  const F inf = F{} + __builtin_inff();
  return x < kLow ? F{} : (x > kHigh ? inf : (x == x ? y : x));
}

// log2 of x for positive normal x, lane-wise: x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m from the
// odd series of atanh in s = (m - 1) / (m + 1) to s^9 (|s| <= 0.172, so the rest is below 1e-9), within a
// couple of ulp of the library's. +inf gives +inf and NaN stays NaN; zero, negative and subnormal inputs
// are outside its domain.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F log2_lanes(const typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  const I bits = (I)x;
  const I e = (bits - 0x3F3504F3) >> 23;  // 0x3F3504F3 is sqrt(1/2)
  const F m = (F)(bits - (e << 23));
  const F s = (m - 1.0f) / (m + 1.0f);
  const F z = s * s;
  const F ln_m = s * (2.0f + z * (0.666666667f + z * (0.4f + z * (0.285714286f + z * 0.222222222f))));
  const F y = __builtin_convertvector(e, F) + ln_m * 1.44269504088896341f;
  return x < __builtin_inff() ? y : x;
}

// sin x lane-wise, for phases such as 0 <= x < 2 pi (and good well beyond): x = k pi + r with |r| <= pi/2
// (pi in two parts), the odd Taylor polynomial of r to r^13 (the rest is below 1e-9), the sign of k's
// parity.
template <int W>
VQ_LANES_INLINE typename lanes::Wide<W>::F sin_lanes(const typename lanes::Wide<W>::F& x) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  constexpr float kShift = 12582912.0f;  // 1.5 * 2^23: round(x / pi) in the low mantissa bits
  const F t = x * std::numbers::inv_pi_v<float> + kShift;
  const F k = t - kShift;
  const F r = (x - k * 3.14159274f) - k * -8.74227766e-8f;
  const F z = r * r;
  const F p =
      ((((((1.0f / 6227020800.0f) * z - 1.0f / 39916800.0f) * z + 1.0f / 362880.0f) * z - 1.0f / 5040.0f) *
            z +
        1.0f / 120.0f) *
           z -
       1.0f / 6.0f) *
          z * r +
      r;
  return (F)((I)p ^ (((I)t & 1) << 31));
}

#undef VQ_LANES_INLINE
#pragma GCC diagnostic pop

}  // namespace vq
