// Replaces the global allocation functions of this test binary with counting ones.
#include "tests/engine/framework/alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
// Grows by one per request on the calling thread and is not reset here, so a stretch of code is
// measured by subtracting two readings. Being thread_local, it needs no lock.
thread_local uint64_t g_allocations = 0;

void* counted_alloc(std::size_t size) {
  ++g_allocations;
  // malloc may answer a zero-byte request with null, which would be taken for a failure here, so
  // size 0 asks for 1 byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace vq::test {
uint64_t thread_allocations() { return g_allocations; }
}  // namespace vq::test

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
// Counts on its own instead of calling counted_alloc, whose bad_alloc would end the program inside
// a noexcept function; a failure comes back as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
