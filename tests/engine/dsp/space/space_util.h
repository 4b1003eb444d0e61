// Helpers for driving devices in blocks and measuring what comes out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"

namespace vq::test {

// Starts silent; size reads l alone, so both channels must keep the same length.
struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

// The caller owns it and run writes the position back, so successive runs with one Transport form
// a continuous timeline.
struct Transport {
  double tempo = 120.0;
  bool playing = false;
  uint64_t position = 0;  // advanced by every block while playing
};

// Runs the whole buffer through the device in place, in blocks of `block` frames.
inline void run(Device& d, Stereo& s, size_t block, Transport* transport = nullptr) {
  size_t i = 0;
  while (i < s.size()) {
    // The last block is cut to what remains; a block of 0 would loop forever.
    const size_t n = std::min(block, s.size() - i);
    ProcessContext ctx;
    if (transport != nullptr) {
      ctx.tempo = transport->tempo;
      ctx.playing = transport->playing;
      ctx.position = transport->position;
    }
    d.process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
    if (transport != nullptr && transport->playing) transport->position += n;
    i += n;
  }
}

inline Stereo sine(size_t n, double freq, double rate, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const float v =
        amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    s.l[i] = v;
    s.r[i] = v;
  }
  return s;
}

inline Stereo impulse(size_t n, size_t at, float amp = 1.0f) {
  Stereo s(n);
  // The index is unchecked, so at must be below n.
  s.l[at] = amp;
  s.r[at] = amp;
  return s;
}

// Deterministic white noise in [-amp, amp].
inline Stereo noise(size_t n, float amp, uint32_t seed = 12345) {
  Stereo s(n);
  uint32_t x = seed;
  const auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    // Keeps the top 24 bits and maps them to [-1, 1): 0 gives -1, 8388608 gives 0.
    return static_cast<float>(x >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  };
  for (size_t i = 0; i < n; ++i) {
    // Both channels draw in turn from one generator, so they get different samples.
    s.l[i] = amp * next();
    s.r[i] = amp * next();
  }
  return s;
}

inline double rms(std::span<const float> x) {
  double acc = 0.0;
  for (float v : x) acc += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(acc / static_cast<double>(x.size()));
}

// The floor keeps the logarithm finite: silence reads as -600 dB.
inline double db(double v) { return 20.0 * std::log10(std::max(v, 1e-30)); }

// Frequency from upward zero crossings, linearly interpolated, over the whole span.
inline double zero_cross_freq(std::span<const float> x, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      // The sign test above keeps the divisor from being zero. Samples -0.25 and 0.75 give -0.25 /
      // -1 = 0.25, a crossing a quarter of the way from i - 1 to i.
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // N crossings enclose N - 1 periods: three crossings spanning 96 samples at 48000 Hz give 2 *
  // 48000 / 96 = 1000 Hz. Fewer than two enclose none, hence the 0 above.
  return (crossings - 1) * rate / (last - first);
}

inline size_t argmax_abs(std::span<const float> x, size_t from, size_t to) {
  // The strict comparison keeps the earliest of equal peaks, and a silent range returns from
  // itself.
  size_t best = from;
  for (size_t i = from; i < to && i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  return best;
}

inline bool all_finite(const Stereo& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
  return true;
}

// The catalog defaults of a kind with some names replaced.
inline ParamMap params_with(std::string_view kind,
                            std::initializer_list<std::pair<const char*, double>> changes) {
  ParamMap m = builtin_default_params(kind);
  // A name missing from the defaults is added rather than refused, so a misspelt one leaves the
  // intended parameter at its default.
  for (const auto& [k, v] : changes) m[k] = v;
  return m;
}

}  // namespace vq::test
