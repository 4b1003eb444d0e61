// The lane operations of AVX2 kernels that the vector extensions cannot spell, each its one instruction.
// Callable only from functions built for AVX2 (VQ_TARGET_AVX2).
#pragma once

#include <cstring>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"

#if VQ_DISPATCH_X86
#include <immintrin.h>

namespace vq::lanes {

// std::floor lane-wise (signed zeros, infinities and NaN as it gives them).
VQ_TARGET_AVX2 __attribute__((always_inline)) inline F8 floor(F8 v) { return _mm256_floor_ps(v); }

// Eight floats from memory without alignment. A 32-byte lane returned by load_as, which is built without
// AVX, is refused by clang even once inlined; this one is built for AVX2 as its callers are.
VQ_TARGET_AVX2 __attribute__((always_inline)) inline F8 load8(const void* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace vq::lanes
#endif
