// Signal helpers shared by the EQ and colour device tests: sines, block-wise processing and single-frequency
// measurement.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/device.h"

namespace vq::test {

inline std::vector<float> sine(size_t n, double freq, double rate, double amp = 0.5) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  }
  return v;
}

// Runs the device over both buffers in blocks of `block` frames (the last one shorter).
inline void run(Device& d, std::vector<float>& l, std::vector<float>& r, size_t block, bool playing = false) {
  ProcessContext ctx;
  ctx.playing = playing;
  for (size_t at = 0; at < l.size(); at += block) {
    const size_t m = std::min(block, l.size() - at);
    d.process(std::span<float>(l.data() + at, m), std::span<float>(r.data() + at, m), ctx);
  }
}

// Complex amplitude of the component at `freq` over [from, to): Hann-windowed correlation with a complex
// sine, so leakage from other components and from the window edges stays far below 0.01 dB.
inline std::complex<double> component(const std::vector<float>& x, double freq, double rate, size_t from,
                                      size_t to) {
  std::complex<double> acc = 0.0;
  double wsum = 0.0;
  const double len = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i - from) + 0.5) / len);
    acc += w * static_cast<double>(x[i]) * std::complex<double>(std::cos(ph), -std::sin(ph));
    wsum += w;
  }
  return acc * (2.0 / wsum);
}

// Gain in dB of out over in at `freq`, measured over the last `span` samples.
inline double gain_db_at(const std::vector<float>& in, const std::vector<float>& out, double freq,
                         double rate, size_t span) {
  const size_t to = in.size();
  const size_t from = to - span;
  return 20.0 * std::log10(std::abs(component(out, freq, rate, from, to)) /
                           std::abs(component(in, freq, rate, from, to)));
}

inline float max_step(const std::vector<float>& x, size_t from = 1) {
  float m = 0.0f;
  for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i) m = std::max(m, std::fabs(x[i] - x[i - 1]));
  return m;
}

}  // namespace vq::test
