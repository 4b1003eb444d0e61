// Test signals and measurements shared by the vocal and performance-effect tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/device.h"

namespace vq::test {

// Generates repeatable sines and noise, runs a device over them in place, and measures pitch,
// level and finiteness of the result. The functions keep no state between calls, so equal
// arguments give equal signals.
constexpr double kTestPi = 3.14159265358979323846;

inline std::vector<float> sine(double hz, double rate, size_t n, double amp = 0.5, double phase = 0.0) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(amp * std::sin(2.0 * kTestPi * hz * i / rate + phase));
  return v;
}

// Deterministic white noise in [-amp, amp).
inline std::vector<float> noise(size_t n, uint32_t seed, double amp = 1.0) {
  std::vector<float> v(n);
  // A zero state would stay zero through the shifts and xors below, so seed 0 is replaced by 1.
  uint32_t s = seed ? seed : 1;
  for (size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v[i] = static_cast<float>(amp * (s * (1.0 / 4294967296.0) * 2.0 - 1.0));
  }
  return v;
}

// Runs the device over both channels in place, in blocks of the given sizes (cycled).
inline void run_blocks(Device& dev, std::vector<float>& left, std::vector<float>& right,
                       std::span<const size_t> sizes, ProcessContext ctx = {}) {
  // The right channel must be at least as long as the left, and the sizes need a nonzero entry or
  // the loop never ends. For 400 samples, sizes 97 and 256 give blocks of 97, 256 and 47. The same
  // context, events included, goes with each block.
  size_t pos = 0, k = 0;
  while (pos < left.size()) {
    const size_t n = std::min(sizes[k++ % sizes.size()], left.size() - pos);
    dev.process(std::span<float>(left.data() + pos, n), std::span<float>(right.data() + pos, n), ctx);
    pos += n;
  }
}

// Frequency from interpolated upward zero crossings of x[from, to).
inline double zero_cross_hz(const std::vector<float>& x, size_t from, size_t to, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      // Linear interpolation between the two samples: -0.25 followed by 0.75 crosses a quarter of
      // a sample after i - 1.
      const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // N crossings enclose N - 1 periods.
  return (crossings - 1) * rate / (last - first);
}

inline double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  // An empty range counts as silence.
  return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

inline bool all_finite(const std::vector<float>& x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace vq::test
