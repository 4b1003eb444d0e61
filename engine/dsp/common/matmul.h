// The shared single-precision matrix product of the networks (stem splitter, note detector).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq {

// C (m x n) = A (m x k) x B (k x n), row-major with row strides; C is overwritten. Each output sums its
// k products in order. Any thread; no allocation.
void matmul(uint32_t m, uint32_t n, uint32_t k, const float* a, size_t lda, const float* b, size_t ldb,
            float* c, size_t ldc);

}  // namespace vq
