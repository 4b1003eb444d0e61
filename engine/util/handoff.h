// One immutable object handed to the audio thread through a plain atomic pointer. The publishing side
// owns every object it has published; a replaced one is let go of only after the audio thread has said
// that it no longer reads anything published before the replacement.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vq {

template <class T>
class Handoff {
 public:
  static_assert(std::atomic<const T*>::is_always_lock_free);
  static_assert(std::atomic<uint64_t>::is_always_lock_free);

  // What the audio thread read: the object (or null) and the epoch it was read at.
  struct Read {
    const T* object = nullptr;
    uint64_t epoch = 0;
  };

  // Any thread but the audio thread; may allocate, and lets go of the acknowledged retired objects.
  void publish(std::shared_ptr<const T> next) {
    std::vector<Retired> freed;
    {
      std::lock_guard lock(mutex_);
      if (next.get() == current_.get()) return;
      const uint64_t epoch = epoch_.load(std::memory_order_relaxed) + 1;
      if (current_) retired_.push_back({std::move(current_), epoch});
      current_ = std::move(next);
      pointer_.store(current_.get(), std::memory_order_release);
      // After the pointer: a reader that sees this epoch reads this object or a later one.
      epoch_.store(epoch, std::memory_order_release);
      take_acknowledged(freed);
    }
    // `freed` goes out of scope here, outside the lock.
  }

  // Any thread but the audio thread; lets go of what the audio thread acknowledged.
  void collect() {
    std::vector<Retired> freed;
    std::lock_guard lock(mutex_);
    take_acknowledged(freed);
  }

  // Any thread but the audio thread: the object published last.
  std::shared_ptr<const T> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Any thread but the audio thread: replaced objects still waiting for the audio thread.
  size_t retired_count() const {
    std::lock_guard lock(mutex_);
    return retired_.size();
  }

  // Audio thread; no lock, no allocation. The epoch is read first, so it never runs ahead of the object.
  Read read() const {
    const uint64_t epoch = epoch_.load(std::memory_order_acquire);
    return {pointer_.load(std::memory_order_acquire), epoch};
  }

  // Audio thread; no lock, no allocation. Nothing read at an epoch before `epoch` is used any more.
  void acknowledge(uint64_t epoch) { acknowledged_.store(epoch, std::memory_order_release); }

 private:
  struct Retired {
    std::shared_ptr<const T> object;
    uint64_t replaced_at = 0;  // the epoch of the publication that replaced it
  };

  // Moves the retired objects no reader can still hold into `out`. Lock held.
  void take_acknowledged(std::vector<Retired>& out) {
    const uint64_t seen = acknowledged_.load(std::memory_order_acquire);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (it->replaced_at <= seen) {
        out.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }

  mutable std::mutex mutex_;  // between publishers only; the audio thread never takes it
  std::shared_ptr<const T> current_;
  std::vector<Retired> retired_;
  std::atomic<const T*> pointer_{nullptr};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> acknowledged_{0};
};

}  // namespace vq
