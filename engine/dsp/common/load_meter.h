// The share of real time a device's process calls take, smoothed for a display.
#pragma once

#include <chrono>
#include <cstdint>

namespace vq {

// A display needs a reading every few milliseconds, not two clock readings in every call: only a call
// that holds one of a grid of frames kStride apart is timed. A call is then timed with a chance in
// proportion to its length, so over mixed block sizes the readings average to the time the calls take
// over the time they last, as if every call were timed. Each grid frame moves the smoothed reading 5 %
// of the way to the timed call's share, so a call longer than the stride counts for each it holds.
// Audio thread; no allocation.
class LoadMeter {
 public:
  static constexpr uint32_t kStride = 1024;  // frames between timed calls, about 21 ms at 48 kHz

  using Clock = std::chrono::steady_clock;

  // How many grid frames a call of n frames holds; 0 leaves it untimed. The first frame is on the grid,
  // so the first call that renders anything is timed.
  uint32_t marks(uint32_t n) {
    if (n <= until_) {
      until_ -= n;
      return 0;
    }
    const uint32_t past = n - 1 - until_;  // frames of the call after its first grid frame
    until_ = kStride - 1 - past % kStride;
    return 1 + past / kStride;
  }

  // A timed call of n frames at `rate` took `seconds` and held `marks` grid frames. Returns the reading.
  float take(double seconds, uint32_t n, float rate, uint32_t marks) {
    const auto load = static_cast<float>(seconds / (static_cast<double>(n) / static_cast<double>(rate)));
    for (uint32_t k = 0; k < marks; ++k) value_ += (load - value_) * 0.05f;
    return value_;
  }

  // The smoothed share of real time (1: the calls take as long as they last).
  float value() const { return value_; }

 private:
  uint32_t until_ = 0;  // frames before the next grid frame
  float value_ = 0.0f;
};

// Times one process call for a LoadMeter: reads the clock only when the call holds a grid frame.
// Audio thread; no allocation.
class LoadTiming {
 public:
  LoadTiming(LoadMeter& meter, uint32_t n) : meter_(meter), n_(n), marks_(meter.marks(n)) {
    if (marks_ > 0) started_ = LoadMeter::Clock::now();
  }
  // Whether this call was timed; when it was, the meter takes it and the new reading is in `reading`.
  bool finish(float rate, float& reading) {
    if (marks_ == 0) return false;
    const double seconds = std::chrono::duration<double>(LoadMeter::Clock::now() - started_).count();
    reading = meter_.take(seconds, n_, rate, marks_);
    return true;
  }

 private:
  LoadMeter& meter_;
  uint32_t n_;
  uint32_t marks_;
  LoadMeter::Clock::time_point started_{};
};

}  // namespace vq
