// Replaces the C and C++ heap functions of an executable with counting forwarders to glibc, so that a
// host can prove that a plug-in's audio thread neither allocates nor frees. Compiled out under
// AddressSanitizer and ThreadSanitizer, which own the heap functions themselves.
#include "tools/alloc_counter/alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// One set of totals serves all threads. Relaxed order is enough because each counter stands alone
// and no other data is published through it.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_frees{0};
std::atomic<uint64_t> g_bytes{0};
std::atomic<uint64_t> g_largest{0};
// Plain thread-local bool in the executable: local-exec TLS, so reading it never allocates.
thread_local bool t_counting = false;

}  // namespace

namespace vq {

// The previous mark is returned so that scopes can nest: a pausing guard inside a counting one
// puts back true when it ends, not a fixed false.
bool alloc_counter_set_counting(bool on) {
  const bool previous = t_counting;
  t_counting = on;
  return previous;
}

// Four separate loads, not one snapshot: if a marked thread is allocating meanwhile, its call may
// already be in the count but not yet in the bytes.
AllocCounts alloc_counter_totals() {
  return {g_allocations.load(std::memory_order_relaxed), g_frees.load(std::memory_order_relaxed),
          g_bytes.load(std::memory_order_relaxed), g_largest.load(std::memory_order_relaxed)};
}

// Don't reset while an AllocationProbe is alive: it subtracts its starting totals, so a start of 5
// against a new total of 0 would wrap to a huge unsigned number.
void alloc_counter_reset() {
  g_allocations.store(0, std::memory_order_relaxed);
  g_frees.store(0, std::memory_order_relaxed);
  g_bytes.store(0, std::memory_order_relaxed);
  g_largest.store(0, std::memory_order_relaxed);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool alloc_counter_installed() { return false; }
#else
bool alloc_counter_installed() { return true; }
#endif

}  // namespace vq

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

extern "C" {
// glibc's own entry points. The replacements below must forward to these, since calling malloc
// from malloc would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);
}

namespace {

// Runs before the forwarded call, so a request that then fails is counted too. Unmarked threads
// stop at the thread-local test and never touch the shared atomics.
inline void note_alloc(size_t size) {
  if (t_counting) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    uint64_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least size.
    // With size 64 and seen 32, if another thread stores 128 first, the exchange fails, seen
    // becomes 128 and the 64 is dropped.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
}

// The mark belongs to the freeing thread, so a block allocated elsewhere still counts here and
// frees can exceed allocations.
inline void note_free(void* p) {
  if (t_counting && p != nullptr) g_frees.fetch_add(1, std::memory_order_relaxed);
}

// Clearing the lowest set bit leaves zero only for a single bit: 8 & 7 is 0, but 12 & 11 is 8.
inline bool is_power_of_two(size_t x) { return x != 0 && (x & (x - 1)) == 0; }

void* counted_aligned(size_t alignment, size_t size) {
  note_alloc(size);
  return __libc_memalign(alignment, size);
}

// Each turn of the loop counts again, so a request that succeeds after one handler call adds two
// allocations. Size 0 is raised to 1 for glibc because operator new must return a non-null
// pointer, yet it is counted as 0 bytes.
void* new_or_throw(size_t size) {
  for (;;) {
    note_alloc(size);
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* aligned_new_or_throw(size_t size, std::align_val_t alignment) {
  for (;;) {
    note_alloc(size);
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// Keeps the replacements visible even in a build that hides symbols by default, so calls from
// loaded shared libraries can bind to them.
#define VQ_EXPORT __attribute__((visibility("default")))

extern "C" {

VQ_EXPORT void* malloc(size_t size) {
  note_alloc(size);
  return __libc_malloc(size);
}

VQ_EXPORT void free(void* p) {
  note_free(p);
  __libc_free(p);
}

VQ_EXPORT void* calloc(size_t count, size_t size) {
  note_alloc(count * size);
  return __libc_calloc(count, size);
}

VQ_EXPORT void* realloc(void* p, size_t size) {
  // A realloc both gives up the old block and takes a new one, whatever glibc does in place.
  if (p != nullptr) note_free(p);
  // realloc(p, 0) counts as a free alone, while realloc(nullptr, 0) counts as an allocation of 0
  // bytes.
  if (size != 0 || p == nullptr) note_alloc(size);
  return __libc_realloc(p, size);
}

VQ_EXPORT void* reallocarray(void* p, size_t count, size_t size) {
  size_t total = 0;
  // Checked before anything is counted or passed on, so on overflow the old block stays valid and
  // the totals unchanged.
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, total);
}

VQ_EXPORT void* memalign(size_t alignment, size_t size) { return counted_aligned(alignment, size); }

VQ_EXPORT void* aligned_alloc(size_t alignment, size_t size) { return counted_aligned(alignment, size); }

VQ_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
  // With 8-byte pointers, 16 passes, 4 fails the multiple test and 24 fails the power-of-two test.
  // Errors are returned as codes, and the caller's pointer is written only on success.
  if (!is_power_of_two(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* p = counted_aligned(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

VQ_EXPORT void* valloc(size_t size) {
  note_alloc(size);
  return __libc_valloc(size);
}

// Counts the size asked for, not the whole pages that pvalloc rounds it up to.
VQ_EXPORT void* pvalloc(size_t size) {
  note_alloc(size);
  return __libc_pvalloc(size);
}

}  // extern "C"

VQ_EXPORT void* operator new(size_t size) { return new_or_throw(size); }
VQ_EXPORT void* operator new[](size_t size) { return new_or_throw(size); }
VQ_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept {
  note_alloc(size);
  return __libc_malloc(size == 0 ? 1 : size);
}
VQ_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  note_alloc(size);
  return __libc_malloc(size == 0 ? 1 : size);
}
VQ_EXPORT void* operator new(size_t size, std::align_val_t al) { return aligned_new_or_throw(size, al); }
VQ_EXPORT void* operator new[](size_t size, std::align_val_t al) { return aligned_new_or_throw(size, al); }
VQ_EXPORT void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return counted_aligned(static_cast<size_t>(al), size == 0 ? 1 : size);
}
VQ_EXPORT void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return counted_aligned(static_cast<size_t>(al), size == 0 ? 1 : size);
}

// Every delete form goes through the free above, which counts it once. Aligned blocks need no path
// of their own, because glibc's free also takes memalign blocks.
VQ_EXPORT void operator delete(void* p) noexcept { free(p); }
VQ_EXPORT void operator delete[](void* p) noexcept { free(p); }
VQ_EXPORT void operator delete(void* p, size_t) noexcept { free(p); }
VQ_EXPORT void operator delete[](void* p, size_t) noexcept { free(p); }
VQ_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
VQ_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
VQ_EXPORT void operator delete(void* p, std::align_val_t) noexcept { free(p); }
VQ_EXPORT void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
VQ_EXPORT void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
VQ_EXPORT void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
VQ_EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
VQ_EXPORT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

#endif  // !__SANITIZE_ADDRESS__
