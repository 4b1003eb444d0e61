// The one run-time choice between a kernel's baseline x86-64 build and its AVX2 build. Both builds do
// the same operations in the same order (no fused multiply-add unless a kernel asks for it), so they
// give the same samples; the wider one is only faster.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
// Kernels compile an AVX2 build next to the baseline one only where this is 1.
#define VQ_DISPATCH_X86 1
#define VQ_TARGET_AVX2 __attribute__((target("avx2")))
#define VQ_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#else
#define VQ_DISPATCH_X86 0
#define VQ_TARGET_AVX2
#define VQ_TARGET_AVX2_FMA
#endif

namespace vq {

// Ordered: each level includes the ones before it.
enum class Isa : uint8_t { baseline = 0, avx2 = 1, avx2_fma = 2 };

namespace dispatch_detail {
inline constexpr uint8_t kUnknown = 0xff;
// What the kernels may use; kUnknown until the first question.
inline constinit std::atomic<uint8_t> g_isa{kUnknown};
Isa probe();
}  // namespace dispatch_detail

// The widest instruction set this processor runs. Any thread, also during static initialisation; no
// allocation.
Isa detected_isa();

// The widest instruction set the kernels may use now: the detected one, unless limit_isa narrowed it.
// Any thread; no allocation; one relaxed load once known.
inline Isa active_isa() {
  const uint8_t v = dispatch_detail::g_isa.load(std::memory_order_relaxed);
  if (v != dispatch_detail::kUnknown) [[likely]]
    return static_cast<Isa>(v);
  return dispatch_detail::probe();
}
inline bool use_avx2() { return active_isa() >= Isa::avx2; }
inline bool use_avx2_fma() { return active_isa() >= Isa::avx2_fma; }

// Lets the kernels use at most `isa` (never more than the processor has), so that tests and benchmarks
// can run the baseline path on any machine; returns the level in force before. Not while audio runs.
Isa limit_isa(Isa isa);

// limit_isa for a scope; the previous level comes back at its end.
class ScopedIsaLimit {
 public:
  explicit ScopedIsaLimit(Isa isa) : previous_(limit_isa(isa)) {}
  ~ScopedIsaLimit() {
    dispatch_detail::g_isa.store(static_cast<uint8_t>(previous_), std::memory_order_relaxed);
  }
  ScopedIsaLimit(const ScopedIsaLimit&) = delete;
  ScopedIsaLimit& operator=(const ScopedIsaLimit&) = delete;

 private:
  Isa previous_;
};

}  // namespace vq
