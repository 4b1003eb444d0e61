// A fixed-capacity, wait-free single-producer single-consumer ring, and its two ends. Capacity is exact:
// a ring of 8 holds 8 entries; a push onto a full ring fails and leaves the value with the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace vq {

template <typename T>
class SpscRing {
 public:
  // Allocates every slot up front. Main thread. Each push counts `bell` (when given) up after the value is
  // in place, so that a consumer of several rings learns from one word whether any of them got something;
  // the bell outlives every push.
  explicit SpscRing(size_t capacity, std::atomic<uint64_t>* bell = nullptr)
      : capacity_(capacity),
        mask_(capacity > 0 && (capacity & (capacity - 1)) == 0 ? capacity - 1 : 0),
        slots_(new T[capacity > 0 ? capacity : 1]),
        bell_(bell) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t capacity() const { return capacity_; }

  // Producer only. Moves from `value` on success; on failure `value` is untouched. Wait-free, no allocation.
  bool try_push(T&& value) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_cache_ >= capacity_) {
      head_cache_ = head_.load(std::memory_order_acquire);
      if (tail - head_cache_ >= capacity_) return false;
    }
    slots_[slot_of(tail)] = std::move(value);
    tail_.store(tail + 1, std::memory_order_release);
    if (bell_) bell_->fetch_add(1, std::memory_order_release);
    return true;
  }
  bool try_push(const T& value) {
    T copy = value;
    return try_push(std::move(copy));
  }

  // Consumer only. Wait-free, no allocation (a moved-from slot keeps no resources for owning pointers).
  bool try_pop(T& out) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_cache_) {
      tail_cache_ = tail_.load(std::memory_order_acquire);
      if (head == tail_cache_) return false;
    }
    out = std::move(slots_[slot_of(head)]);
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  std::optional<T> try_pop() {
    T out{};
    if (!try_pop(out)) return std::nullopt;
    return std::optional<T>(std::move(out));
  }

  // Consumer only: true when a pop would fail now; the same one look a failing pop takes, without the pop.
  bool empty() {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head != tail_cache_) return false;
    tail_cache_ = tail_.load(std::memory_order_acquire);
    return head == tail_cache_;
  }

  // Producer side: true when a push would fail now.
  bool full() const {
    return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) >= capacity_;
  }
  // Producer side: entries pushed so far. Consumer side: entries popped so far, the count the next pop's
  // entry was pushed at.
  uint64_t pushed() const { return tail_.load(std::memory_order_relaxed); }
  uint64_t popped() const { return head_.load(std::memory_order_relaxed); }
  // Either side: a snapshot of the number of entries.
  size_t size() const {
    return static_cast<size_t>(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
  }

 private:
  // Every ring the shell makes has a power-of-two capacity, which needs no division.
  size_t slot_of(uint64_t counter) const {
    return mask_ != 0 ? static_cast<size_t>(counter & mask_) : static_cast<size_t>(counter % capacity_);
  }

  static constexpr size_t kLine = 64;
  const size_t capacity_;
  const size_t mask_;  // capacity - 1 for a power of two above 1, else 0
  std::unique_ptr<T[]> slots_;
  std::atomic<uint64_t>* const bell_;
  alignas(kLine) std::atomic<uint64_t> head_{0};  // written by the consumer
  uint64_t tail_cache_ = 0;                       // consumer's view of tail
  alignas(kLine) std::atomic<uint64_t> tail_{0};  // written by the producer
  uint64_t head_cache_ = 0;                       // producer's view of head
};

// The producing end. The ring (and whatever it still holds) is destroyed when its last end goes.
template <typename T>
class RingSender {
 public:
  RingSender() = default;
  explicit RingSender(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
  explicit operator bool() const { return ring_ != nullptr; }
  bool try_push(T&& value) { return ring_ && ring_->try_push(std::move(value)); }
  bool try_push(const T& value) { return ring_ && ring_->try_push(value); }
  bool full() const { return !ring_ || ring_->full(); }
  uint64_t pushed() const { return ring_ ? ring_->pushed() : 0; }
  void reset() { ring_.reset(); }

 private:
  std::shared_ptr<SpscRing<T>> ring_;
};

template <typename T>
class RingReceiver {
 public:
  RingReceiver() = default;
  explicit RingReceiver(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
  explicit operator bool() const { return ring_ != nullptr; }
  bool try_pop(T& out) { return ring_ && ring_->try_pop(out); }
  bool empty() { return !ring_ || ring_->empty(); }
  size_t size() const { return ring_ ? ring_->size() : 0; }
  uint64_t popped() const { return ring_ ? ring_->popped() : 0; }
  void reset() { ring_.reset(); }

 private:
  std::shared_ptr<SpscRing<T>> ring_;
};

// A new ring of exactly `capacity` entries and its two ends, counting `bell` up after each push when
// given. Main thread; allocates.
template <typename T>
std::pair<RingSender<T>, RingReceiver<T>> make_spsc_ring(size_t capacity,
                                                         std::atomic<uint64_t>* bell = nullptr) {
  auto ring = std::make_shared<SpscRing<T>>(capacity, bell);
  return {RingSender<T>(ring), RingReceiver<T>(ring)};
}

}  // namespace vq
