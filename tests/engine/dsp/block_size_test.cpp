// Glides stepped once per so many frames count those frames across calls: a parameter's glide sounds
// the same whatever block size the host runs at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

struct Case {
  const char* kind;
  ParamMap before, after;  // `after` lands at a block start once the device has run a while
};

// A pulsing chord over noise, so every band and stage has something to shape.
Stereo pulsing(size_t frames) {
  Stereo s = stereo_noise({.frames = frames, .amp = 0.1, .seed = 7});
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double swell = 0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 3.0 * t);
    const double chord =
        std::sin(2.0 * 3.14159265358979 * 110.0 * t) + 0.7 * std::sin(2.0 * 3.14159265358979 * 277.0 * t);
    s.l[i] += static_cast<float>(0.4 * swell * chord);
    s.r[i] += static_cast<float>(0.35 * swell * chord);
  }
  return s;
}

Stereo render(const Case& c, std::span<const size_t> sizes) {
  constexpr size_t kWarm = 4096, kFrames = 24000;
  auto d = prepared(c.kind, 48000.0f, c.before);
  Stereo s = pulsing(kFrames);
  std::span<float> l(s.l), r(s.r);
  run(*d, l.first(kWarm), r.first(kWarm), {.block = 512});
  d->set_params(params_with(c.kind, c.after));
  run(*d, l.subspan(kWarm), r.subspan(kWarm), {.sizes = sizes});
  return s;
}

TEST(BlockSize, AGlideSoundsTheSameAtAnyHostBlockSize) {
  const Case cases[] = {
      {"tubeeq", {{"low_boost_db", 0.0}}, {{"low_boost_db", 12.0}, {"high_boost_db", 14.0}}},
      {"bassenh", {{"freq", 40.0}}, {{"freq", 250.0}}},
      {"saturator", {{"tone_hz", 20000.0}}, {{"tone_hz", 500.0}}},
      {"retro", {{"tone", -1.0}}, {{"tone", 1.0}}},
  };
  const size_t whole[] = {512}, single[] = {1}, small[] = {16}, uneven[] = {5, 61, 200, 3, 97};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Stereo want = render(c, whole);
    for (std::span<const size_t> sizes :
         {std::span<const size_t>(single), std::span<const size_t>(small), std::span<const size_t>(uneven)}) {
      SCOPED_TRACE("blocks of " + std::to_string(sizes[0]));
      const Stereo got = render(c, sizes);
      float worst = 0.0f;
      for (size_t i = 0; i < want.l.size(); ++i) {
        worst = std::max({worst, std::fabs(got.l[i] - want.l[i]), std::fabs(got.r[i] - want.r[i])});
      }
      EXPECT_LT(worst, 1e-6f);
    }
  }
}

}  // namespace
}  // namespace vq::test
