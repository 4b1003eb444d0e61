// The window through which a device shows its panel what it does: meter histories, audio rings and
// scalar slots. Written by the audio thread, read by the editor, shared by reference count, lock-free.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vq {

struct TapRing {
  explicit TapRing(uint32_t length);  // length: a power of two, at least 2

  std::unique_ptr<std::atomic<float>[]> samples;
  uint32_t len = 2;
  std::atomic<uint64_t> pos{0};  // count of all values ever written

  // Copies the newest out.size() values, oldest first; the front is zero-filled when fewer exist.
  // Returns the value count the copy was taken at. Any thread; no allocation.
  uint64_t read_newest(std::span<float> out) const;
};

// The decimating state of one level meter; owned by the device.
struct Meter {
  uint32_t decimation = 400;
  uint32_t count = 0;
  float held = 0.0f;
  float reset = 0.0f;  // -inf: the meter holds the last value instead of the window's peak
  bool take_max = true;

  void hold_last_value() { reset = -std::numeric_limits<float>::infinity(); }
};

class Tap {
 public:
  static constexpr int kSlots = 48;
  static constexpr uint32_t kMeterPoints = 1024;
  static constexpr uint32_t kAudioRing = 8192;

  // m meter rings of 1024 points followed by b audio rings of 8192 samples, and the m meter states.
  // Main thread; allocates (all of the Tap's memory is allocated here).
  static std::pair<std::vector<Meter>, std::shared_ptr<Tap>> with_meters(uint32_t meters,
                                                                         uint32_t audio_rings);
  // n rings of max(2, next power of two >= capacity) samples, no meters. Main thread; allocates.
  static std::shared_ptr<Tap> make(uint32_t rings, uint32_t capacity);

  explicit Tap(std::vector<uint32_t> ring_lengths);

  size_t ring_count() const { return rings_.size(); }
  TapRing& ring(size_t k) { return *rings_[k]; }
  const TapRing& ring(size_t k) const { return *rings_[k]; }

  void set_slot(int k, float v) { slots_[k].store(v, std::memory_order_relaxed); }
  float slot(int k) const { return slots_[k].load(std::memory_order_relaxed); }
  // A counter written after a group of values: the release store publishes them, the acquire load sees them.
  void set_slot_release(int k, float v) { slots_[k].store(v, std::memory_order_release); }
  float slot_acquire(int k) const { return slots_[k].load(std::memory_order_acquire); }
  // Takes the slot's value and leaves `v` in its place, in one step. Any thread.
  float exchange_slot(int k, float v) { return slots_[k].exchange(v, std::memory_order_relaxed); }
  // Adds `delta` by compare and swap (several writers), never below `floor`; answers the new value.
  float add_slot(int k, float delta, float floor = -std::numeric_limits<float>::infinity()) {
    float old = slots_[k].load(std::memory_order_relaxed);
    float next = std::max(old + delta, floor);
    while (!slots_[k].compare_exchange_weak(old, next, std::memory_order_relaxed))
      next = std::max(old + delta, floor);
    return next;
  }

  void set_meter_rate(float r) { meter_rate_.store(r, std::memory_order_relaxed); }
  float meter_rate() const { return meter_rate_.load(std::memory_order_relaxed); }
  void set_sample_rate(float r) { sample_rate_.store(r, std::memory_order_relaxed); }
  float sample_rate() const { return sample_rate_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::unique_ptr<TapRing>> rings_;
  std::atomic<float> slots_[kSlots] = {};
  std::atomic<float> meter_rate_{0.0f};
  std::atomic<float> sample_rate_{48000.0f};
};

// Stores the value at pos & (len - 1), then pos + 1; the sample is stored before the position.
// Writer thread (the device's audio thread); no allocation.
inline void tap_ring_push(TapRing& ring, float value) {
  const uint64_t p = ring.pos.load(std::memory_order_relaxed);
  ring.samples[p & (ring.len - 1)].store(value, std::memory_order_relaxed);
  ring.pos.store(p + 1, std::memory_order_release);
}
// The same for a run of values, in order, with one store of the position after them.
inline void tap_ring_push_block(TapRing& ring, std::span<const float> values) {
  const uint64_t p = ring.pos.load(std::memory_order_relaxed);
  const uint64_t mask = ring.len - 1;
  std::atomic<float>* samples = ring.samples.get();  // once: the stores below could alias the pointer
  const size_t n = values.size();
  const uint64_t at = p & mask;
  if (at + n <= ring.len) {
    // No wrap, as for a meter table that divides the ring: the stores without the index mask.
    std::atomic<float>* out = samples + at;
    for (size_t i = 0; i < n; ++i) out[i].store(values[i], std::memory_order_relaxed);
  } else {
    for (size_t i = 0; i < n; ++i) samples[(p + i) & mask].store(values[i], std::memory_order_relaxed);
  }
  ring.pos.store(p + n, std::memory_order_release);
}

// The mids ((l + r) / 2) of a run of frames, in order, into a ring, and the same values into `also` when
// it is given, with one store of each position after them. Writer thread; no allocation.
[[gnu::always_inline]] inline void tap_ring_push_mid(TapRing& ring, const float* left, const float* right,
                                                     size_t n, TapRing* also = nullptr) {
  const uint64_t p = ring.pos.load(std::memory_order_relaxed);
  const uint64_t mask = ring.len - 1;
  std::atomic<float>* samples = ring.samples.get();  // once: the stores below could alias the pointer
  if (also == nullptr) {
    for (size_t i = 0; i < n; ++i)
      samples[(p + i) & mask].store((left[i] + right[i]) * 0.5f, std::memory_order_relaxed);
  } else {
    const uint64_t q = also->pos.load(std::memory_order_relaxed);
    const uint64_t mask_also = also->len - 1;
    std::atomic<float>* more = also->samples.get();
    for (size_t i = 0; i < n; ++i) {
      const float v = (left[i] + right[i]) * 0.5f;
      samples[(p + i) & mask].store(v, std::memory_order_relaxed);
      more[(q + i) & mask_also].store(v, std::memory_order_relaxed);
    }
    also->pos.store(q + n, std::memory_order_release);
  }
  ring.pos.store(p + n, std::memory_order_release);
}

// Feeds one value to a meter; every `decimation` values one point goes into its ring. Inline: devices
// feed meters once per sample, and a call there keeps the meter's fields out of registers.
// Audio thread; no allocation.
inline void meter_push(Meter& meter, TapRing& ring, float value) {
  const bool last_value = meter.reset == -std::numeric_limits<float>::infinity();
  if (last_value) {
    meter.held = value;
  } else if (meter.take_max ? value > meter.held : value < meter.held) {
    meter.held = value;  // comparisons with NaN are false, so NaN never replaces held
  }
  if (++meter.count >= meter.decimation) {
    tap_ring_push(ring, meter.held);
    if (!last_value) meter.held = meter.reset;
    meter.count = 0;
  }
}
// The same over a run of values, in order. Audio thread; no allocation.
void meter_push_block(Meter& meter, TapRing& ring, std::span<const float> values);

// Samples per meter point at a rate: max(1, round(rate / 120)), about 120 points a second. Any thread.
uint32_t meter_decimation(float sample_rate);

// From a device's set_sample_rate: decimation max(1, round(rate / 120)) for every meter, and the rates;
// answers the decimation. Main thread, before the device processes; no allocation.
uint32_t meters_set_rate(std::span<Meter> meters, Tap& tap, float sample_rate);

// Which calls publish the read-outs a panel shows in numbers, at the meters' rate (about 120 a second)
// rather than at every call: due frames lie every_ apart, the first at the first frame after a rate or a
// restart, and a call that holds one publishes. Audio thread; no allocation.
class ReadoutClock {
 public:
  void set_every(uint32_t frames) {
    every_ = frames > 0 ? frames : 1;
    left_ = 0;
  }
  void restart() { left_ = 0; }
  bool due(size_t n) {
    if (n > left_) {
      // The next due frame is every_ after the last one in this call, wherever in the call it fell.
      const size_t past = n - left_;
      left_ = static_cast<uint32_t>((every_ - past % every_) % every_);
      return true;
    }
    left_ -= static_cast<uint32_t>(n);
    return false;
  }

 private:
  uint32_t every_ = 400;
  uint32_t left_ = 0;  // frames before the next due one (0: the next call's first frame is due)
};

}  // namespace vq
