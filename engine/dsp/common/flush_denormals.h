// Flush-to-zero and denormals-are-zero for the length of one call, restoring the caller's mode.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VQ_HAVE_MXCSR 1
#endif

namespace vq {

// Audio thread; no allocation. Sets FTZ (bit 15) and DAZ (bit 6) of MXCSR and puts the old word back,
// also when the scope is left by unwinding.
class ScopedFlushDenormals {
 public:
  static constexpr uint32_t kFtz = 0x8000;
  static constexpr uint32_t kDaz = 0x0040;

  // Reading and writing MXCSR stall the pipeline, so a host that already runs with both bits set pays one
  // read, and the word is read once: the scope puts back what it changed, nothing else changes it.
  ScopedFlushDenormals() {
#ifdef VQ_HAVE_MXCSR
    saved_ = _mm_getcsr();
    changed_ = (saved_ & (kFtz | kDaz)) != (kFtz | kDaz);
    if (changed_) _mm_setcsr(saved_ | kFtz | kDaz);
#endif
  }
  ~ScopedFlushDenormals() {
#ifdef VQ_HAVE_MXCSR
    if (changed_) _mm_setcsr(saved_);
#endif
  }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
  uint32_t saved_ = 0;
  bool changed_ = false;
};

// The present floating-point control word (0 where there is none); for checks.
inline uint32_t fp_control_word() {
#ifdef VQ_HAVE_MXCSR
  return _mm_getcsr();
#else
  return 0;
#endif
}

}  // namespace vq
