// The vector lanes the devices' block loops compute in (GCC vector extensions), and four-lane float
// helpers: lane-wise they round exactly like the scalar code (plain IEEE add, mul and div, no
// contraction), so a block kernel and the scalar function it mirrors give bit-identical values.
// Lanes wider than 16 bytes are passed by value only between always-inlined functions, so the calling
// convention of 32-byte vectors without AVX never applies.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vq::lanes {

// 32-byte lanes pass by value only between always-inlined functions (see above).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using F2 = float __attribute__((vector_size(8)));  // left and right side by side
using I2 = int32_t __attribute__((vector_size(8)));
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using D2 = double __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using I64x4 = int64_t __attribute__((vector_size(32)));  // the mask of a D4 comparison
// Raw words for moving 16-bit samples between lanes.
using I16x4 = int16_t __attribute__((vector_size(8)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U64x2 = uint64_t __attribute__((vector_size(16)));

// W lanes of 32 bits, for kernels built both four and eight wide.
template <int W>
struct Wide {
  typedef float F __attribute__((vector_size(4 * W)));
  typedef int32_t I __attribute__((vector_size(4 * W)));
  typedef uint32_t U __attribute__((vector_size(4 * W)));
};

inline F4 splat(float v) { return F4{v, v, v, v}; }

inline F4 load(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

// Any lane type from or to memory without alignment, e.g. a pair of floats or four 16-bit samples;
// inlined into its caller. AVX2 kernels load 32-byte lanes with load8 (lanes_avx2.h).
template <class V>
[[gnu::always_inline]] inline V load_as(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
[[gnu::always_inline]] inline void store_as(void* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Four rows of four lanes as four columns: cols[j][i] = rows[i][j]. Shuffles only, so it moves bits.
[[gnu::always_inline]] inline void transpose4(const F4 (&rows)[4], F4 (&cols)[4]) {
  const F4 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
  const F4 t1 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
  const F4 t2 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
  const F4 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
  cols[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
  cols[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  cols[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  cols[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

inline F4 as_float(I4 v) { return reinterpret_cast<F4>(v); }
inline I4 as_int(F4 v) { return reinterpret_cast<I4>(v); }
inline F2 as_float(I2 v) { return reinterpret_cast<F2>(v); }
inline I2 as_int(F2 v) { return reinterpret_cast<I2>(v); }

// Lane-wise mask ? a : b, the mask from a comparison (all bits set or none).
inline F4 select(I4 mask, F4 a, F4 b) { return as_float((as_int(a) & mask) | (as_int(b) & ~mask)); }
inline F2 select(I2 mask, F2 a, F2 b) { return as_float((as_int(a) & mask) | (as_int(b) & ~mask)); }
inline float select(bool mask, float a, float b) { return mask ? a : b; }
// Whether any lane of a comparison's mask holds.
[[gnu::always_inline]] inline bool any_lane(I4 mask) {
#if defined(__SSE__)
  return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
#else
  const I4 half = mask | __builtin_shufflevector(mask, mask, 2, 3, 0, 1);
  return (half[0] | half[1]) != 0;
#endif
}
[[gnu::always_inline]] inline bool any_lane(const I8& mask) {
  return any_lane(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) |
                  __builtin_shufflevector(mask, mask, 4, 5, 6, 7));
}

// a > b ? a : b lane-wise, the processor's max: b where either is NaN or both are zero.
inline F4 max(F4 a, F4 b) { return a > b ? a : b; }

// Four 16-bit samples widened exactly to floats: the low or the high half of x.
inline F4 widen_low(I16x8 x) {
  return __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1, 2, 3), I4), F4);
}
inline F4 widen_high(I16x8 x) {
  return __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(x, x, 4, 5, 6, 7), I4), F4);
}

inline F4 abs(F4 v) { return as_float(as_int(v) & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }
inline F2 abs(F2 v) { return as_float(as_int(v) & I2{0x7fffffff, 0x7fffffff}); }

// The largest |x[i]| of a run and `from`, the same value as the scalar `if (|x| > p) p = |x|` from p =
// `from` (NaNs passed over), four lanes at a time so that a peak meter does not cost a frame a step.
inline float abs_peak(const float* x, size_t n, float from = 0.0f) {
  F4 m0 = splat(from), m1 = m0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    m0 = max(abs(load(x + i)), m0);
    m1 = max(abs(load(x + i + 4)), m1);
  }
  if (i + 4 <= n) {
    m0 = max(abs(load(x + i)), m0);
    i += 4;
  }
  m0 = max(m1, m0);
  float p = from;
  for (int k = 0; k < 4; ++k) p = m0[k] > p ? m0[k] : p;
  for (; i < n; ++i) {
    const float a = std::fabs(x[i]);
    if (a > p) p = a;
  }
  return p;
}
// The magnitude of m with the sign of s.
inline F4 copysign(F4 m, F4 s) {
  const I4 sign = I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  return as_float((as_int(m) & ~sign) | (as_int(s) & sign));
}

// std::clamp(v, lo, hi) lane-wise: v < lo ? lo : (hi < v ? hi : v); NaN stays NaN.
inline F4 clamp(F4 v, float lo, float hi) {
  return select(v < splat(lo), splat(lo), select(splat(hi) < v, splat(hi), v));
}

// Eight rows of eight lanes turned into eight columns: r[i][j] becomes r[j][i]. Inlined into its caller,
// so it takes that caller's instruction set.
[[gnu::always_inline]] inline void transpose8(F8 (&r)[8]) {
  F8 a[8], b[8];
  for (int p = 0; p < 8; p += 2) {
    a[p] = __builtin_shufflevector(r[p], r[p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    a[p + 1] = __builtin_shufflevector(r[p], r[p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int h = 0; h < 8; h += 4) {
    b[h] = __builtin_shufflevector(a[h], a[h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    b[h + 1] = __builtin_shufflevector(a[h], a[h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    b[h + 2] = __builtin_shufflevector(a[h + 1], a[h + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    b[h + 3] = __builtin_shufflevector(a[h + 1], a[h + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = __builtin_shufflevector(b[k], b[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[k + 4] = __builtin_shufflevector(b[k], b[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

#pragma GCC diagnostic pop

}  // namespace vq::lanes
