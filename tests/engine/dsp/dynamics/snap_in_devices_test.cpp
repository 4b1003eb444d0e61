// The devices snap their stepped controls themselves with the same rule the shell applies, so a device
// fed an unsnapped map sounds exactly like one fed the snapped values.
#include <gtest/gtest.h>

#include <string>

#include "engine/dsp/dynamics/classic_snap.h"
#include "tests/support/signals.h"

namespace vq::test {
namespace {

// Two calls with the same map must give the same samples, because a new device is prepared each
// time and the noise seeds are fixed, so a difference between two results comes from the
// parameters alone. The right channel is appended to the left, which lets one vector comparison
// cover both.
std::vector<float> render(std::string_view kind, const ParamMap& overrides) {
  auto d = prepared(kind, 48000.0f, overrides);
  Stereo s(noise({.frames = 6000, .amp = 0.9f, .seed = 21}),
           noise({.frames = 6000, .amp = 0.7f, .seed = 22}));
  // The left level drops to a tenth every other 1500 frames (0 to 1499 loud, 1500 to 2999 quiet,
  // and so on), so attack and release settings have level changes to act on.
  for (size_t i = 0; i < s.size(); ++i) s.l[i] *= (i / 1500) % 2 == 0 ? 1.0f : 0.1f;
  run(*d, s, {.block = 500});
  std::vector<float> both = s.l;
  both.insert(both.end(), s.r.begin(), s.r.end());
  return both;
}

TEST(ClassicSnapInDevices, UnsnappedStepsSoundLikeTheirSnappedValues) {
  struct Case {
    std::string_view kind, name;
    ParamMap base;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"fet", "ratio", {{"input_db", 24.0}}, {0.0, 3.0, 5.6, 5.7, 6.0, 9.9, 15.0, 15.6, 1000.0}},
      {"buscomp", "ratio", {{"threshold_db", -30.0}}, {1.0, 2.8, 2.9, 3.0, 6.3, 6.4, 50.0}},
      {"buscomp", "attack_ms", {{"threshold_db", -30.0}}, {0.05, 0.17, 0.18, 0.5, 2.0, 5.0, 20.0, 100.0}},
      {"buscomp",
       "release_s",
       {{"threshold_db", -30.0}, {"auto_release", 0.0}},
       {0.01, 0.17, 0.18, 0.45, 0.84, 0.86, 9.0}},
      {"fet", "all", {{"input_db", 24.0}}, {0.2, 0.7, 1.0}},
      {"opto", "limit", {{"peak_reduction", 0.8}}, {0.3, 0.9}},
      {"clipper", "delta", {{"input_db", 12.0}}, {0.1, 0.8}},
      {"buscomp", "auto_release", {{"threshold_db", -30.0}}, {0.2, 0.6}},
  };
  for (const Case& c : cases) {
    for (double v : c.values) {
      const double snapped = classic_param_snap(c.kind, c.name, v);
      SCOPED_TRACE(testing::Message() << c.kind << "/" << c.name << " " << v << " -> " << snapped);
      // Both maps start from the row's base and differ in one entry only.
      ParamMap raw = c.base, clean = c.base;
      raw[std::string(c.name)] = v;
      clean[std::string(c.name)] = snapped;
      // The comparison is exact, so a device that let the raw value leak into even one sample
      // would fail.
      EXPECT_EQ(render(c.kind, raw), render(c.kind, clean));
    }
  }
}

// Without this, a device that ignored the parameter would pass the equality test for nothing.
TEST(ClassicSnapInDevices, EveryStepSoundsDifferent) {
  // Guards the comparison above: distinct steps must give distinct output.
  EXPECT_NE(render("fet", {{"input_db", 24.0}, {"ratio", 4.0}}),
            render("fet", {{"input_db", 24.0}, {"ratio", 8.0}}));
  EXPECT_NE(render("buscomp", {{"threshold_db", -30.0}, {"attack_ms", 0.1}}),
            render("buscomp", {{"threshold_db", -30.0}, {"attack_ms", 0.3}}));
  EXPECT_NE(render("buscomp", {{"threshold_db", -30.0}, {"auto_release", 0.0}, {"release_s", 0.6}}),
            render("buscomp", {{"threshold_db", -30.0}, {"auto_release", 0.0}, {"release_s", 1.2}}));
}

// This is why the switch rows in the table above avoid 0.5: the raw map would render as off and
// the snapped one as on.
TEST(ClassicSnapInDevices, HalfwaySwitchIsOffInTheDeviceButOnOnceSnapped) {
  // The shell stores 0.5 as 1; a device reading 0.5 directly keeps the switch off.
  EXPECT_EQ(classic_param_snap("fet", "all", 0.5), 1.0);
  EXPECT_EQ(render("fet", {{"input_db", 24.0}, {"all", 0.5}}),
            render("fet", {{"input_db", 24.0}, {"all", 0.0}}));
  // Shows that the switch is audible here, so the equality above cannot hold merely because "all"
  // has no effect.
  EXPECT_NE(render("fet", {{"input_db", 24.0}, {"all", 0.5}}),
            render("fet", {{"input_db", 24.0}, {"all", 1.0}}));
}

}  // namespace
}  // namespace vq::test
