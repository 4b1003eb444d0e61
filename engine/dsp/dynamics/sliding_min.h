// Minimum over the newest `window` values of a stream, by a monotonic queue: O(1) amortised per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq {

class SlidingMin {
 public:
  // Main thread; allocates. Forgets every value.
  void resize(size_t window) {
    window_ = window;
    value_.assign(window, 0.0f);
    index_.assign(window, 0);
    clear();
  }
  // Any thread; no allocation. Forgets every value.
  void clear() {
    head_ = 0;
    count_ = 0;
    time_ = 0;
  }
  size_t window() const { return window_; }

  // Any thread; no allocation. Adds v and returns the smallest of the newest min(window, pushed) values.
  // With a window of 0 it returns v.
  float push(float v) {
    if (window_ == 0) return v;
    // Values that left the window can only sit at the front: the queue is ordered by age.
    while (count_ > 0 && index_[head_] + window_ <= time_) {
      head_ = head_ + 1 == window_ ? 0 : head_ + 1;
      --count_;
    }
    // An older value that is not smaller than v can never be the minimum again.
    while (count_ > 0 && value_[wrap(head_ + count_ - 1)] >= v) --count_;
    const size_t slot = wrap(head_ + count_);
    value_[slot] = v;
    index_[slot] = time_;
    ++count_;
    ++time_;
    return value_[head_];
  }

 private:
  size_t wrap(size_t i) const { return i >= window_ ? i - window_ : i; }

  std::vector<float> value_;
  std::vector<uint64_t> index_;
  size_t window_ = 0;
  size_t head_ = 0;
  size_t count_ = 0;  // at most window_: after expiry at most window_ - 1 entries remain before a push
  uint64_t time_ = 0;
};

}  // namespace vq
