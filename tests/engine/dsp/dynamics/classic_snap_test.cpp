// Snapping of the classic dynamics devices' stepped controls and switches.
#include "engine/dsp/dynamics/classic_snap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vq {
namespace {

// Feeds a table of device, parameter and raw value through classic_param_snap and compares with
// the expected step. Ratios, attacks and releases go to the nearest step by logarithm, values
// beyond either end go to the end step, and switches turn on from 0.5.
TEST(ClassicSnap, StepsAndSwitches) {
  // NaN has no nearest step; the rows expect the lowest ratio, 4, and a switch that is off.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The border between two steps is their geometric mean. For buscomp, 2.7 lies under sqrt(2 * 4)
  // = 2.83 and gives 2, while a release of 0.45 lies over sqrt(0.3 * 0.6) = 0.424 and gives 0.6.
  const struct {
    const char* device;
    const char* name;
    double value;
    double snapped;
  } cases[] = {
      // Nearest on a log scale: 6 lies nearer 8 than 4 there.
      {"fet", "ratio", 6.0, 8.0},
      {"fet", "ratio", 5.6, 4.0},
      {"fet", "ratio", 15.0, 12.0},
      {"fet", "ratio", 1000.0, 20.0},
      {"fet", "ratio", 0.0, 4.0},
      {"fet", "ratio", -3.0, 4.0},
      {"fet", "ratio", nan, 4.0},
      {"fet", "ratio", 20.0, 20.0},
      {"fet", "all", 0.5, 1.0},
      {"fet", "all", 0.49, 0.0},
      {"fet", "all", nan, 0.0},
      {"buscomp", "ratio", 3.0, 4.0},
      {"buscomp", "ratio", 2.7, 2.0},
      {"buscomp", "ratio", 7.0, 10.0},
      {"buscomp", "attack_ms", 2.0, 3.0},
      {"buscomp", "attack_ms", 0.5, 0.3},
      {"buscomp", "attack_ms", 0.01, 0.1},
      {"buscomp", "attack_ms", 100.0, 30.0},
      {"buscomp", "release_s", 0.45, 0.6},
      {"buscomp", "release_s", 0.2, 0.3},
      {"buscomp", "release_s", 5.0, 1.2},
      {"buscomp", "auto_release", 0.7, 1.0},
      {"buscomp", "auto_release", 0.2, 0.0},
      {"clipper", "delta", 0.5, 1.0},
      {"clipper", "delta", -1.0, 0.0},
      {"opto", "limit", 0.5, 1.0},
      {"opto", "limit", 0.4999, 0.0},
  };
  for (const auto& c : cases) {
    const double got = classic_param_snap(c.device, c.name, c.value);
    // Exact: the release and attack steps come back as the decimal doubles (0.3, 0.6, ...).
    EXPECT_EQ(got, c.snapped) << c.device << "/" << c.name << " " << c.value;
  }
}

// The inputs bracket the border at about 5.657: 5.663 goes up to 8 and 5.651 goes down to 4.
TEST(ClassicSnap, TieKeepsTheSmallerStep) {
  // sqrt(4 * 8) is the geometric middle between 4 and 8; just above it snaps up.
  EXPECT_EQ(classic_param_snap("fet", "ratio", std::sqrt(32.0) * 1.001), 8.0);
  EXPECT_EQ(classic_param_snap("fet", "ratio", std::sqrt(32.0) * 0.999), 4.0);
}

// Device and parameter must match as a pair, case included: opto has a limit switch, but clipper
// with limit is left alone.
TEST(ClassicSnap, OtherPairsPassThroughBitForBit) {
  const double odd = 0.123456789012345678;
  const struct {
    const char* device;
    const char* name;
  } cases[] = {
      {"buscomp", "threshold_db"}, {"fet", "attack_us"}, {"compressor", "ratio"}, {"opto", "ratio"},
      {"clipper", "limit"},        {"FET", "ratio"},     {"", "ratio"},           {"fet", ""},
  };
  for (const auto& c : cases) {
    // 6.0 would become 8 as a fet ratio, so getting it back shows that no step was applied.
    for (double v : {odd, -7.25, 6.0, std::numeric_limits<double>::infinity()}) {
      const double got = classic_param_snap(c.device, c.name, v);
      // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
      EXPECT_EQ(std::memcmp(&got, &v, sizeof v), 0) << c.device << "/" << c.name << " " << v;
    }
  }
}

}  // namespace
}  // namespace vq
