// Signals and block runners for the modulation-device tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"

namespace vq::test {

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0, float v = 0.0f) : l(n, v), r(n, v) {}
  size_t size() const { return l.size(); }
};

inline Stereo noise(size_t n, uint32_t seed, float amp = 1.0f) {
  Stereo s(n);
  uint32_t x = seed ? seed : 1;
  for (size_t i = 0; i < n; ++i) {
    for (float* out : {&s.l[i], &s.r[i]}) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      *out = amp * static_cast<float>(x * (2.0 / 4294967296.0) - 1.0);
    }
  }
  return s;
}

// Runs the buffer through the device in place, in blocks of `block` frames; `each` sees every block's
// context before it runs and the device after it ran.
template <typename Each>
void run(Device& d, Stereo& s, size_t block, ProcessContext ctx, Each&& each) {
  for (size_t i = 0; i < s.size(); i += block) {
    const size_t n = std::min(block, s.size() - i);
    d.process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
    if (ctx.playing) ctx.position += n;
    each(i + n);
  }
}
inline void run(Device& d, Stereo& s, size_t block, ProcessContext ctx = {}) {
  run(d, s, block, ctx, [](size_t) {});
}

inline ParamMap params(std::string_view kind, std::initializer_list<std::pair<const char*, double>> over) {
  ParamMap p = builtin_default_params(kind);
  for (const auto& [k, v] : over) p[k] = v;
  return p;
}

inline size_t peak_index(const std::vector<float>& x) {
  size_t best = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  }
  return best;
}

inline bool all_finite(const Stereo& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
  }
  return true;
}

// Every catalog row at its minimum, then every row at its maximum, then each row alone at an extreme.
inline std::vector<ParamMap> extremes(std::string_view kind) {
  const DeviceSpec* spec = builtin_spec(kind);
  std::vector<ParamMap> out;
  ParamMap lo, hi;
  for (const ParamSpec& p : spec->params) {
    lo[std::string(p.name)] = p.min;
    hi[std::string(p.name)] = p.max;
  }
  out.push_back(lo);
  out.push_back(hi);
  for (const ParamSpec& p : spec->params) {
    for (double v : {p.min, p.max}) {
      ParamMap m = builtin_default_params(kind);
      m[std::string(p.name)] = v;
      out.push_back(m);
    }
  }
  return out;
}

}  // namespace vq::test
