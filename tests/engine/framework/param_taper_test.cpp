// The shared taper of knobs and MIDI controllers: which ranges are logarithmic, the ends, the middle,
// holding to the range and the round trip.
#include "engine/param_taper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

struct TaperCase {
  ParamSpec row;
  double middle;  // the value at position 0.5
};

TEST(ParamTaper, LogScaleForPositiveFrequencyTimeQAndRatioRangesOnly) {
  const TaperCase cases[] = {
      {{"freq", "Hz", "", 20, 20000, 1000}, 632.4555320336759},  // geometric mean
      {{"q", "Q", "", 0.5, 8, 1}, 2.0},
      {{"attack_ms", "ms", "", 0.1, 1000, 10}, 10.0},
      {{"ratio", ":1", "", 1, 16, 4}, 4.0},
      {{"offset_hz", "Hz", "", 0, 400, 0}, 200.0},  // a zero minimum stays linear
      {{"gain_db", "dB", "", -24, 24, 0}, 0.0},
      {{"mix", "", "", 0, 1, 1}, 0.5},
      {{"decay_s", "s", "", 0.1, 100, 1.8}, 50.05},  // seconds are not on the log list
  };
  for (const TaperCase& c : cases) {
    SCOPED_TRACE(std::string(c.row.name));
    EXPECT_NEAR(param_taper_value(c.row, 0.5), c.middle, 1e-9 * std::max(1.0, std::fabs(c.middle)));
    EXPECT_DOUBLE_EQ(param_taper_value(c.row, 0.0), c.row.min);
    EXPECT_NEAR(param_taper_value(c.row, 1.0), c.row.max, 1e-9 * std::fabs(c.row.max));
    EXPECT_DOUBLE_EQ(param_taper_value(c.row, -0.3), c.row.min) << "positions are held to 0..1";
    EXPECT_NEAR(param_taper_value(c.row, 1.4), c.row.max, 1e-9 * std::fabs(c.row.max));
    EXPECT_NEAR(param_taper_position(c.row, c.middle), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(param_taper_position(c.row, c.row.max + 1e6), 1.0) << "values are held to the range";
    for (double t = 0.0; t <= 1.0; t += 0.125)
      EXPECT_NEAR(param_taper_position(c.row, param_taper_value(c.row, t)), t, 1e-12);
  }
}

TEST(ParamTaper, NanPassesThroughAndAnEmptyLogRangeSitsAtZero) {
  const ParamSpec hz{"freq", "Hz", "", 20, 20000, 1000};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(param_taper_value(hz, nan)));
  EXPECT_TRUE(std::isnan(param_taper_position(hz, nan)));
  const ParamSpec fixed{"freq", "Hz", "", 440, 440, 440};
  EXPECT_EQ(param_taper_position(fixed, 440), 0.0);
  EXPECT_EQ(param_taper_value(fixed, 0.7), 440);
}

}  // namespace
}  // namespace vq
