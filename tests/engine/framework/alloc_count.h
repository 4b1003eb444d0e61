// Counts heap allocations made by the calling thread, so tests can check allocation-free paths.
#pragma once

#include <cstdint>

namespace vq::test {

uint64_t thread_allocations();

// Allocations made by this thread since construction.
class AllocationScope {
 public:
  AllocationScope() : start_(thread_allocations()) {}
  uint64_t count() const { return thread_allocations() - start_; }

 private:
  uint64_t start_;
};

}  // namespace vq::test
