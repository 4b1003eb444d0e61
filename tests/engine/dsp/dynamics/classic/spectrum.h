// Single-bin DFT magnitudes for the harmonic measurements of the colour stages.
#pragma once

#include <cmath>
#include <numbers>
#include <span>

namespace vq::test {

// Amplitude of the component at `hz` (a whole number of cycles over the span works best).
inline double tone_amplitude(std::span<const float> x, double rate, double hz) {
  double re = 0.0, im = 0.0;
  const double w = 2.0 * std::numbers::pi * hz / rate;
  for (size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<double>(i));
    im -= x[i] * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

}  // namespace vq::test
