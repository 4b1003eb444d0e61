// Four-lane float arithmetic for the colour devices' block loops: lane-wise it rounds exactly like the
// scalar code (plain IEEE add, mul and div, no contraction), so a block kernel and the scalar function it
// mirrors give bit-identical values.
#pragma once

#include <cstdint>
#include <cstring>

namespace vq::lanes {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) { return F4{v, v, v, v}; }

inline F4 load(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

inline F4 as_float(I4 v) { return reinterpret_cast<F4>(v); }
inline I4 as_int(F4 v) { return reinterpret_cast<I4>(v); }

// Lane-wise mask ? a : b, the mask from a comparison (all bits set or none).
inline F4 select(I4 mask, F4 a, F4 b) { return as_float((as_int(a) & mask) | (as_int(b) & ~mask)); }
inline float select(bool mask, float a, float b) { return mask ? a : b; }

inline F4 abs(F4 v) { return as_float(as_int(v) & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }
// The magnitude of m with the sign of s.
inline F4 copysign(F4 m, F4 s) {
  const I4 sign = I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  return as_float((as_int(m) & ~sign) | (as_int(s) & sign));
}

// std::clamp(v, lo, hi) lane-wise: v < lo ? lo : (hi < v ? hi : v); NaN stays NaN.
inline F4 clamp(F4 v, float lo, float hi) {
  return select(v < splat(lo), splat(lo), select(splat(hi) < v, splat(hi), v));
}

}  // namespace vq::lanes
