// Counts heap allocations made by the calling thread, so tests can check allocation-free paths.
// Under the sanitizers the shared counter is compiled out and every count reads 0.
#pragma once

#include <cstdint>

#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {

// Allocations made by this thread since construction.
class AllocationScope {
 public:
  uint64_t count() const { return probe_.allocations(); }

 private:
  AllocationProbe probe_;
};

}  // namespace vq::test
