// The lanes replay glibc's expf and sinf for the arguments where those take their main path (|x| < 88 for
// the exponential, |x| < 120 for the sine); a group of four with any other value (or NaN) goes to the
// library as a whole.
#include "engine/dsp/common/libm_blocks.h"

#include <cmath>
#include <cstdint>

#include "engine/dsp/common/dispatch.h"

#if VQ_DISPATCH_X86
#include <immintrin.h>
#endif

namespace vq {

namespace {

void exp_each(float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) v[i] = std::exp(v[i]);
}

void sin_each(float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(v[i]);
}

#if VQ_DISPATCH_X86

// 2^(i/32) for i < 32 as doubles, each less i << 47 so that adding k << 47 gives 2^(k/32) for any k.
alignas(32) constexpr uint64_t kExp2Table[32] = {
    0x3ff0000000000000ull, 0x3fefd9b0d3158574ull, 0x3fefb5586cf9890full, 0x3fef9301d0125b51ull,
    0x3fef72b83c7d517bull, 0x3fef54873168b9aaull, 0x3fef387a6e756238ull, 0x3fef1e9df51fdee1ull,
    0x3fef06fe0a31b715ull, 0x3feef1a7373aa9cbull, 0x3feedea64c123422ull, 0x3feece086061892dull,
    0x3feebfdad5362a27ull, 0x3feeb42b569d4f82ull, 0x3feeab07dd485429ull, 0x3feea47eb03a5585ull,
    0x3feea09e667f3bcdull, 0x3fee9f75e8ec5f74ull, 0x3feea11473eb0187ull, 0x3feea589994cce13ull,
    0x3feeace5422aa0dbull, 0x3feeb737b0cdc5e5ull, 0x3feec49182a3f090ull, 0x3feed503b23e255dull,
    0x3feee89f995ad3adull, 0x3feeff76f2fb5e47ull, 0x3fef199bdd85529cull, 0x3fef3720dcef9069ull,
    0x3fef5818dcfba487ull, 0x3fef7c97337b9b5full, 0x3fefa4afa2a490daull, 0x3fefd0765b6e4540ull,
};

// Whether any of the four is outside (-limit, limit) or NaN.
VQ_TARGET_AVX2_FMA inline bool any_outside(__m128 x, float limit) {
  const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  return _mm_movemask_ps(_mm_cmp_ps(ax, _mm_set1_ps(limit), _CMP_NLT_UQ)) != 0;
}

// e^x = 2^(k/32) * 2^(r/32) with x * 32 / ln 2 = k + r, |r| <= 1/2; a cubic in r for 2^(r/32).
VQ_TARGET_AVX2_FMA void exp_lanes_fma(float* v, size_t n) {
  const __m256d inv_ln2_n = _mm256_set1_pd(0x1.71547652b82fep+0 * 32.0);
  const __m256d shift = _mm256_set1_pd(0x1.8p+52);
  const __m256d c0 = _mm256_set1_pd(0x1.c6af84b912394p-5 / 32768.0);
  const __m256d c1 = _mm256_set1_pd(0x1.ebfce50fac4f3p-3 / 1024.0);
  const __m256d c2 = _mm256_set1_pd(0x1.62e42ff0c52d6p-1 / 32.0);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256i low = _mm256_set1_epi64x(31);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 xf = _mm_loadu_ps(v + i);
    if (any_outside(xf, 88.0f)) {
      exp_each(v + i, 4);
      continue;
    }
    const __m256d z = _mm256_mul_pd(inv_ln2_n, _mm256_cvtps_pd(xf));
    const __m256d shifted = _mm256_add_pd(z, shift);
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256d r = _mm256_sub_pd(z, _mm256_sub_pd(shifted, shift));
    // Four loads: a gather is slower on the processors this runs on.
    alignas(32) uint64_t at[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_and_si256(k, low));
    const __m256i t =
        _mm256_set_epi64x(static_cast<int64_t>(kExp2Table[at[3]]), static_cast<int64_t>(kExp2Table[at[2]]),
                          static_cast<int64_t>(kExp2Table[at[1]]), static_cast<int64_t>(kExp2Table[at[0]]));
    const __m256d s = _mm256_castsi256_pd(_mm256_add_epi64(t, _mm256_slli_epi64(k, 47)));
    const __m256d hi = _mm256_fmadd_pd(c0, r, c1);
    const __m256d lo = _mm256_fmadd_pd(c2, r, one);
    const __m256d y = _mm256_mul_pd(_mm256_fmadd_pd(hi, _mm256_mul_pd(r, r), lo), s);
    _mm_storeu_ps(v + i, _mm256_cvtpd_ps(y));
  }
  exp_each(v + i, n - i);
}

// sin x with x = n pi/2 + r: the sine polynomial of +-r for even n, the cosine one (negated for n = 2, 3
// mod 4) for odd n; arguments below 2^-12 are their own sine.
VQ_TARGET_AVX2_FMA void sin_lanes_fma(float* v, size_t n) {
  const __m256d half_pi_inv = _mm256_set1_pd(0x1.45F306DC9C883p+23);  // 2 / pi * 2^24
  const __m256d half_pi = _mm256_set1_pd(0x1.921FB54442D18p0);
  const __m256d s1 = _mm256_set1_pd(-0x1.555545995a603p-3), s2 = _mm256_set1_pd(0x1.1107605230bc4p-7),
                s3 = _mm256_set1_pd(-0x1.994eb3774cf24p-13);
  const __m256d c0 = _mm256_set1_pd(0x1p0), c1 = _mm256_set1_pd(-0x1.ffffffd0c621cp-2),
                c2 = _mm256_set1_pd(0x1.55553e1068f19p-5), c3 = _mm256_set1_pd(-0x1.6c087e89a359dp-10),
                c4 = _mm256_set1_pd(0x1.99343027bf8c3p-16);
  const __m128 sign = _mm_set1_ps(-0.0f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 xf = _mm_loadu_ps(v + i);
    if (any_outside(xf, 120.0f)) {
      sin_each(v + i, 4);
      continue;
    }
    __m256d x = _mm256_cvtps_pd(xf);
    // The quadrant: round(x * 2 / pi) through the top bits of a truncated 2^24-scaled product.
    const __m128i q = _mm_srai_epi32(
        _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(x, half_pi_inv)), _mm_set1_epi32(0x800000)), 24);
    x = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(q), half_pi, x);
    const __m256d x2 = _mm256_mul_pd(x, x);
    // Quadrants 1 and 2 take -r in the sine polynomial; 2 and 3 negate the cosine one.
    const __m128i q1 = _mm_and_si128(q, _mm_set1_epi32(1));
    const __m128i q2 = _mm_and_si128(q, _mm_set1_epi32(2));
    const __m128i flip_r = _mm_cmpeq_epi32(_mm_xor_si128(_mm_srli_epi32(q2, 1), q1), _mm_set1_epi32(1));
    const __m256d xs = _mm256_xor_pd(
        x, _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(flip_r)), _mm256_set1_pd(-0.0)));
    // Neighbouring arguments mostly share a quadrant: a group needs both polynomials only across an edge.
    const __m128i odd = _mm_cmpeq_epi32(q1, _mm_set1_epi32(1));
    const int odd_lanes = _mm_movemask_ps(_mm_castsi128_ps(odd));
    __m256d r_sin = _mm256_setzero_pd(), r_cos = _mm256_setzero_pd();
    if (odd_lanes != 0xF) {
      const __m256d x3 = _mm256_mul_pd(xs, x2);
      const __m256d sin_tail = _mm256_fmadd_pd(x2, s3, s2);
      const __m256d sin_head = _mm256_fmadd_pd(x3, s1, xs);
      r_sin = _mm256_fmadd_pd(_mm256_mul_pd(x3, x2), sin_tail, sin_head);
    }
    if (odd_lanes != 0) {
      const __m256d x4 = _mm256_mul_pd(x2, x2);
      const __m256d cos_tail = _mm256_fmadd_pd(x2, c4, c3);
      const __m256d cos_head = _mm256_fmadd_pd(x4, c2, _mm256_fmadd_pd(x2, c1, c0));
      r_cos = _mm256_fmadd_pd(_mm256_mul_pd(x4, x2), cos_tail, cos_head);
      r_cos = _mm256_xor_pd(
          r_cos,
          _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(q2, _mm_set1_epi32(2)))),
                        _mm256_set1_pd(-0.0)));
    }
    __m128 y =
        _mm256_cvtpd_ps(_mm256_blendv_pd(r_sin, r_cos, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(odd))));
    const __m128 tiny = _mm_cmplt_ps(_mm_andnot_ps(sign, xf), _mm_set1_ps(0x1p-12f));
    y = _mm_blendv_ps(y, xf, tiny);
    _mm_storeu_ps(v + i, y);
  }
  sin_each(v + i, n - i);
}

#endif

}  // namespace

bool libm_blocks_in_lanes() {
#if VQ_DISPATCH_X86
  return use_avx2_fma();
#else
  return false;
#endif
}

void exp_block(float* v, size_t n) {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) {
    exp_lanes_fma(v, n);
    return;
  }
#endif
  exp_each(v, n);
}

void sin_block(float* v, size_t n) {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) {
    sin_lanes_fma(v, n);
    return;
  }
#endif
  sin_each(v, n);
}

}  // namespace vq
