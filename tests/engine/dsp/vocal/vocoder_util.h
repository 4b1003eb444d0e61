// Signals for the vocoder and voice-shifter tests, on top of the modulation tests' block runners.
#pragma once

#include <cmath>

#include "tests/engine/dsp/modulation/modfx_util.h"

namespace vq::test {

// A voice-like tone: a fundamental with two harmonics.
inline Stereo tone(size_t n, double hz, double rate, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const double p = 2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate;
    const float v =
        amp * static_cast<float>(0.7 * std::sin(p) + 0.2 * std::sin(2 * p) + 0.1 * std::sin(3 * p));
    s.l[i] = s.r[i] = v;
  }
  return s;
}

inline Stereo sine(size_t n, double hz, double rate, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    s.l[i] = s.r[i] =
        amp * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate));
  }
  return s;
}

inline float rms(const std::vector<float>& x, size_t from, size_t to) {
  double acc = 0.0;
  for (size_t i = from; i < to; ++i) acc += static_cast<double>(x[i]) * x[i];
  return to > from ? static_cast<float>(std::sqrt(acc / static_cast<double>(to - from))) : 0.0f;
}

}  // namespace vq::test
