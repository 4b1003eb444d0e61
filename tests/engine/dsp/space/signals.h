// Small signal and block-running helpers for the reverb tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/device.h"

namespace vq::test {

// A two-channel buffer whose size is read from l alone, so l and r must stay equally long.
// space_util.h defines the same name in this namespace, so a source file can include only one of
// the two.
struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

inline std::vector<float> noise(size_t n, float amp, uint32_t seed) {
  std::vector<float> out(n);
  uint32_t s = seed * 2654435761u + 1;
  for (float& v : out) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and map to [-amp, amp): 0 gives -amp, 8388608 gives 0.
    v = amp * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

inline Stereo stereo_noise(size_t n, float amp, uint32_t seed) {
  Stereo s;
  s.l = noise(n, amp, seed);
  // The shifted seed starts another sequence, so the channels differ.
  s.r = noise(n, amp, seed + 17);
  return s;
}

// Runs the whole signal through the device in blocks of `block` frames (the last one shorter).
inline void run(Device& d, Stereo& s, size_t block, double tempo = 120.0) {
  ProcessContext ctx;
  ctx.tempo = tempo;
  // A block of 0 would never advance i. The one context serves every block, so its position stays
  // put.
  for (size_t i = 0; i < s.size(); i += block) {
    const size_t n = std::min(block, s.size() - i);
    d.process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
  }
}

inline double rms(std::span<const float> x) {
  double e = 0.0;
  for (float v : x) e += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(e / static_cast<double>(x.size()));
}

inline bool all_finite(const Stereo& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
  }
  return true;
}

}  // namespace vq::test
