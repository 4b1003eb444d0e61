// The matrix product both networks run their layers through: tiles of 6 rows by 16 columns over
// panels of B that stay in the second-level cache, built once for baseline x86-64 and once for AVX2/FMA.
#include "engine/dsp/common/matmul.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"

namespace vq {

namespace {

using V8 = lanes::F8;

// A multiple of the 16-column tile, so only the last panel of B can leave a narrower tail. With
// 256 rows of 256 floats, a full panel holds 256 KiB.
constexpr uint32_t kPanelCols = 256;  // a panel of B (kKBlock x kPanelCols) stays in the second-level cache
constexpr uint32_t kKBlock = 256;

// C[R rows][16 columns] += A[R][k0..k1) x B[k0..k1)[16 columns].
template <int R>
__attribute__((always_inline)) inline void tile16(const float* a, size_t lda, const float* b, size_t ldb,
                                                  float* c, size_t ldc, uint32_t kn) {
  // The sums stay in locals for the whole k loop, so C is loaded and stored once per tile. Six
  // rows take 12 vectors, which with b0, b1 and av makes 15 of the 16 AVX registers.
  V8 acc[R][2];
  // Starts from what C already holds, since earlier k blocks left partial sums there. memcpy
  // allows rows at any alignment.
  for (int r = 0; r < R; ++r) {
    std::memcpy(&acc[r][0], c + r * ldc, sizeof(V8));
    std::memcpy(&acc[r][1], c + r * ldc + 8, sizeof(V8));
  }
  for (uint32_t q = 0; q < kn; ++q) {
    V8 b0, b1;
    std::memcpy(&b0, b + q * ldb, sizeof(V8));
    std::memcpy(&b1, b + q * ldb + 8, sizeof(V8));
    for (int r = 0; r < R; ++r) {
      const float s = a[r * lda + q];
      const V8 av = {s, s, s, s, s, s, s, s};
      acc[r][0] += av * b0;
      acc[r][1] += av * b1;
    }
  }
  for (int r = 0; r < R; ++r) {
    std::memcpy(c + r * ldc, &acc[r][0], sizeof(V8));
    std::memcpy(c + r * ldc + 8, &acc[r][1], sizeof(V8));
  }
}

// The last 1 to 15 columns, in scalar code: a full vector would read and write past the columns
// asked for. The products are added in the same q order as in tile16.
template <int R>
__attribute__((always_inline)) inline void tile_tail(const float* a, size_t lda, const float* b, size_t ldb,
                                                     float* c, size_t ldc, uint32_t kn, uint32_t cols) {
  for (int r = 0; r < R; ++r) {
    for (uint32_t q = 0; q < kn; ++q) {
      const float s = a[r * lda + q];
      const float* brow = b + q * ldb;
      float* crow = c + r * ldc;
      for (uint32_t x = 0; x < cols; ++x) crow[x] += s * brow[x];
    }
  }
}

// R rows across one panel: 40 columns run as tiles at 0 and 16, then a tail of 8 at 32.
template <int R>
__attribute__((always_inline)) inline void row_block(const float* a, size_t lda, const float* b, size_t ldb,
                                                     float* c, size_t ldc, uint32_t kn, uint32_t cols) {
  uint32_t x = 0;
  for (; x + 16 <= cols; x += 16) tile16<R>(a, lda, b + x, ldb, c + x, ldc, kn);
  if (x < cols) tile_tail<R>(a, lda, b + x, ldb, c + x, ldc, kn, cols - x);
}

// Inlined into each wrapper so that the whole loop nest is compiled for that wrapper's instruction
// set.
__attribute__((always_inline)) inline void matmul_body(uint32_t m, uint32_t n, uint32_t k, const float* a,
                                                       size_t lda, const float* b, size_t ldb, float* c,
                                                       size_t ldc) {
  // The tiles only add, so C must start at zero; with k = 0 it stays zero. C must not overlap A or
  // B, which are read afterwards.
  for (uint32_t i = 0; i < m; ++i) std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
  for (uint32_t x0 = 0; x0 < n; x0 += kPanelCols) {
    const uint32_t cols = std::min(kPanelCols, n - x0);
    // Ascending blocks keep each output's products in order: k = 600 runs as 256, 256 and 88.
    for (uint32_t k0 = 0; k0 < k; k0 += kKBlock) {
      const uint32_t kn = std::min(kKBlock, k - k0);
      const float* bp = b + k0 * ldb + x0;
      uint32_t i = 0;
      for (; i + 6 <= m; i += 6)
        row_block<6>(a + i * lda + k0, lda, bp, ldb, c + i * ldc + x0, ldc, kn, cols);
      const float* ai = a + i * lda + k0;
      float* ci = c + i * ldc + x0;
      // The row count is a template argument, so each remainder needs its own call: m = 20 leaves
      // 2 rows at i = 18.
      switch (m - i) {
        case 5:
          row_block<5>(ai, lda, bp, ldb, ci, ldc, kn, cols);
          break;
        case 4:
          row_block<4>(ai, lda, bp, ldb, ci, ldc, kn, cols);
          break;
        case 3:
          row_block<3>(ai, lda, bp, ldb, ci, ldc, kn, cols);
          break;
        case 2:
          row_block<2>(ai, lda, bp, ldb, ci, ldc, kn, cols);
          break;
        case 1:
          row_block<1>(ai, lda, bp, ldb, ci, ldc, kn, cols);
          break;
        default:
          break;
      }
    }
  }
}

void matmul_baseline(uint32_t m, uint32_t n, uint32_t k, const float* a, size_t lda, const float* b,
                     size_t ldb, float* c, size_t ldc) {
  matmul_body(m, n, k, a, lda, b, ldb, c, ldc);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2_FMA void matmul_avx2(uint32_t m, uint32_t n, uint32_t k, const float* a, size_t lda,
                                    const float* b, size_t ldb, float* c, size_t ldc) {
  matmul_body(m, n, k, a, lda, b, ldb, c, ldc);
}
#endif

}  // namespace

void matmul(uint32_t m, uint32_t n, uint32_t k, const float* a, size_t lda, const float* b, size_t ldb,
            float* c, size_t ldc) {
#if VQ_DISPATCH_X86
  // Checked before the call because AVX2 instructions fault on a processor without them.
  if (use_avx2_fma()) return matmul_avx2(m, n, k, a, lda, b, ldb, c, ldc);
#endif
  matmul_baseline(m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace vq
