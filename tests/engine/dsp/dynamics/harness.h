// Shared fixtures of the dynamics device tests: building and preparing each kind, running buffers in
// sub-blocks, generated signals, and an allocation counter for the audio-thread paths.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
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
  uint32_t meters;  // meter rings in the Tap
  uint32_t audio_rings;
};

// Every kind of this family with its Tap shape.
std::span<const Kind> dynamics_kinds();
const Kind& kind_named(std::string_view name);

// A device of the kind, at the rate, with the catalog defaults overridden by `overrides`.
std::unique_ptr<Device> prepared(std::string_view kind, float rate, const ParamMap& overrides = {});
ParamMap params_with(std::string_view kind, const ParamMap& overrides);

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

// Runs the buffers through the device in place, in sub-blocks of `block` frames (the last may be short).
// `sidechain`, when given, is handed over sample-aligned with each sub-block.
void run(Device& d, Stereo& s, size_t block, const Stereo* sidechain = nullptr);

inline std::vector<float> sine(size_t n, float rate, float hz, float amp, float phase = 0.0f) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = amp *
           static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
  }
  return v;
}

// Uniform noise in [-amp, amp] from a fixed seed.
inline std::vector<float> noise(size_t n, float amp, uint32_t seed = 12345) {
  std::vector<float> v(n);
  uint32_t x = seed;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = amp * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

inline Stereo stereo(std::vector<float> l, std::vector<float> r) {
  Stereo s;
  s.l = std::move(l);
  s.r = std::move(r);
  return s;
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

// The newest `count` values of a Tap ring, oldest first.
inline std::vector<float> ring_newest(const Tap& tap, size_t ring, size_t count) {
  std::vector<float> out(count);
  tap.ring(ring).read_newest(out);
  return out;
}

}  // namespace vq::test
