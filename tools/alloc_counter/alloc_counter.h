// Counts heap allocations and frees made by a thread while it is marked as "in audio process".
// The heap functions are replaced only in executables that link alloc_counter.cpp; everything here is
// declared weak, so code that is linked without it (a benchmark, say) sees the counter as absent.
#pragma once

#include <cstdint>

namespace vq {

struct AllocCounts {
  uint64_t allocations = 0;  // malloc, calloc, realloc, aligned forms, operator new (all forms)
  uint64_t frees = 0;    // free, realloc of a live block, operator delete (all forms); null is not counted
  uint64_t bytes = 0;    // bytes asked for by the counted allocations
  uint64_t largest = 0;  // the largest single counted request, in bytes
};

// True when this executable's heap functions count (false under AddressSanitizer). Any thread.
[[gnu::weak]] bool alloc_counter_installed();
// Marks or unmarks the calling thread; answers the previous mark. Any thread; never allocates.
[[gnu::weak]] bool alloc_counter_set_counting(bool on);
// Totals over every thread since the last reset. Any thread; never allocates.
[[gnu::weak]] AllocCounts alloc_counter_totals();
[[gnu::weak]] void alloc_counter_reset();

// True when the counter is linked in and really counts.
inline bool alloc_counting_available() {
  return &alloc_counter_installed != nullptr && alloc_counter_installed();
}

// Marks the calling thread for the lifetime of the guard (or pauses counting with `on` false).
class ScopedAllocCounting {
 public:
  explicit ScopedAllocCounting(bool on = true) {
    if (&alloc_counter_set_counting != nullptr) {
      previous_ = alloc_counter_set_counting(on);
      linked_ = true;
    }
  }
  ~ScopedAllocCounting() {
    if (linked_) alloc_counter_set_counting(previous_);
  }
  ScopedAllocCounting(const ScopedAllocCounting&) = delete;
  ScopedAllocCounting& operator=(const ScopedAllocCounting&) = delete;

 private:
  bool previous_ = false;
  bool linked_ = false;
};

inline AllocCounts alloc_counts_now() {
  return &alloc_counter_totals != nullptr ? alloc_counter_totals() : AllocCounts{};
}

// Counts what the calling thread allocates and frees during its lifetime (tests).
class AllocationProbe {
 public:
  AllocationProbe() : start_(alloc_counts_now()) {}
  uint64_t allocations() const { return alloc_counts_now().allocations - start_.allocations; }
  uint64_t frees() const { return alloc_counts_now().frees - start_.frees; }

 private:
  ScopedAllocCounting counting_;
  AllocCounts start_;
};

}  // namespace vq
