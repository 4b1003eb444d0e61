// Flush-to-zero and denormals-are-zero for the length of one call, restoring the caller's mode.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VQ_HAVE_MXCSR 1
#endif

namespace vq {

// The two words a guard loads into MXCSR, kept by a caller that runs the guard on every call (the
// shell's audio callback): the load takes its word from where an earlier call stored it rather than from
// a store just made, which the load could otherwise wait on behind every store still in flight.
struct FlushDenormalsWords {
  uint32_t host = 0;     // the caller's word the last time it lacked a bit
  uint32_t flushed = 0;  // that word with both bits
};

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
  // The same, loading the words from `words`, which are written only when the caller's word changes.
  explicit ScopedFlushDenormals(FlushDenormalsWords& words) {
#ifdef VQ_HAVE_MXCSR
    saved_ = _mm_getcsr();
    changed_ = (saved_ & (kFtz | kDaz)) != (kFtz | kDaz);
    if (changed_) {
      if (words.host != saved_) {
        words.host = saved_;
        words.flushed = saved_ | kFtz | kDaz;
      }
      restore_ = &words.host;
      asm volatile("ldmxcsr %0" : : "m"(words.flushed) : "memory");
    }
#else
    (void)words;
#endif
  }
  ~ScopedFlushDenormals() {
#ifdef VQ_HAVE_MXCSR
    if (!changed_) return;
    if (restore_) {
      asm volatile("ldmxcsr %0" : : "m"(*restore_) : "memory");
    } else {
      _mm_setcsr(saved_);
    }
#endif
  }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
  uint32_t saved_ = 0;
  bool changed_ = false;
  const uint32_t* restore_ = nullptr;  // the kept copy of saved_, when the words are given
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
