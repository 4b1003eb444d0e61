// The C library's single-precision exponential and sine over blocks, with the same bits as std::exp and
// std::sin give one value at a time. Where the processor has AVX2 and fused multiply-adds, four values at a
// time run the library's own steps in double lanes (its reduction, table and polynomials, fused where it
// fuses them), so a device can take its transcendental calls out of a per-sample loop without moving a
// sample; elsewhere each value goes through the library.
#pragma once

#include <cstddef>

namespace vq {

// Whether the blocks run in lanes here (otherwise they cost what the library calls cost). Any thread.
bool libm_blocks_in_lanes();
// v[i] = std::exp(v[i]) for i < n, in place. Any thread; no allocation.
void exp_block(float* v, size_t n);
// v[i] = std::sin(v[i]) for i < n, in place. Any thread; no allocation.
void sin_block(float* v, size_t n);

}  // namespace vq
