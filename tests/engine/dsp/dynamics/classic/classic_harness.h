// Fixtures of the classic dynamics and utility device tests: building and preparing each kind, running
// buffers in sub-blocks with a transport, generated signals, and a per-thread allocation counter.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/tap.h"

namespace vq::test {

struct Kind {
  std::string_view name;
  std::unique_ptr<Device> (*make)();
  uint32_t meters;   // meter rings in the Tap; kNoTap when the kind has none
  uint32_t latency;  // frames
};
constexpr uint32_t kNoTap = 0xffffffffu;

std::span<const Kind> classic_kinds();
const Kind& kind_named(std::string_view name);

ParamMap params_with(std::string_view kind, const ParamMap& overrides);
// A device of the kind at the rate with the catalog defaults overridden by `overrides`.
std::unique_ptr<Device> prepared(std::string_view kind, float rate, const ParamMap& overrides = {});

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  Stereo(std::vector<float> left, std::vector<float> right) : l(std::move(left)), r(std::move(right)) {}
  size_t size() const { return l.size(); }
};

// Runs the buffers through the device in place in sub-blocks of `block` frames; `base` supplies the
// transport (its position is the first frame's and advances per sub-block); `sidechain`, when given,
// is handed over sample-aligned with each sub-block.
void run(Device& d, Stereo& s, size_t block, const ProcessContext& base = {},
         const Stereo* sidechain = nullptr);

inline std::vector<float> sine(size_t n, float rate, float hz, float amp) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return v;
}

// A square wave of constant magnitude: its peak level never moves.
inline std::vector<float> square(size_t n, float rate, float hz, float amp) {
  std::vector<float> v(n);
  const double half = rate / hz / 2.0;
  for (size_t i = 0; i < n; ++i)
    v[i] = (static_cast<uint64_t>(static_cast<double>(i) / half) % 2 == 0) ? amp : -amp;
  return v;
}

inline std::vector<float> noise(size_t n, float amp, uint32_t seed = 12345) {
  std::vector<float> v(n);
  uint32_t x = seed;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = amp * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

inline float peak(std::span<const float> v) {
  float p = 0.0f;
  for (float x : v) p = std::max(p, std::fabs(x));
  return p;
}

inline double rms(std::span<const float> v) {
  double acc = 0.0;
  for (float x : v) acc += static_cast<double>(x) * x;
  return v.empty() ? 0.0 : std::sqrt(acc / static_cast<double>(v.size()));
}

inline double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }
inline float from_db(double d) { return static_cast<float>(std::pow(10.0, d / 20.0)); }

inline bool all_finite(const Stereo& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
  }
  return true;
}

// The newest `count` values of a Tap ring, oldest first.
inline std::vector<float> ring_newest(const Tap& tap, size_t ring, size_t count) {
  std::vector<float> out(count);
  tap.ring(ring).read_newest(out);
  return out;
}

}  // namespace vq::test
