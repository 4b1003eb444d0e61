// The rules the modulation panels draw from, without a window: the LFO curves and view geometry, the
// chorus scale and caption.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "panels/fx/modulation/chorus_panel.h"
#include "panels/fx/modulation/mod_helpers.h"

namespace vq {
namespace {

TEST(LfoRules, CurvesFollowTheDevicesWaveforms) {
  const PhaserCurveData ph{800, 0.7f, 0.25f};
  EXPECT_NEAR(phaser_sweep_curve(ph, 0, 0), 800 * std::exp2(-1.75f), 1e-3);
  EXPECT_NEAR(phaser_sweep_curve(ph, 0.5f, 0), 800 * std::exp2(1.75f), 1e-2);
  EXPECT_NEAR(phaser_sweep_curve(ph, 0.25f, 1), 800 * std::exp2(1.75f), 1e-2);  // right a quarter ahead
  const FlangerCurveData tz{2.5f, 0.8f, 0, true}, plain{0.3f, 1.0f, 0, false};
  EXPECT_FLOAT_EQ(flanger_delay_curve(tz, 0, 0), -2.0f);
  EXPECT_FLOAT_EQ(flanger_delay_curve(tz, 0.5f, 0), 2.0f);
  for (float x = 0; x < 2; x += 0.01f) EXPECT_GE(flanger_delay_curve(plain, x, 0), 0.02f);
  const struct {
    uint64_t shape;
    float x, want;
  } trem[] = {{0, 0, 0.4f},    {0, 0.5f, 1}, {1, 0.5f, 1},    {2, 0.2f, 1},
              {2, 0.7f, 0.4f}, {3, 0, 1},    {3, 0.5f, 0.7f}, {9, 0.5f, 1}};
  for (const auto& t : trem) {
    const TremoloCurveData d{t.shape, 1.0f, 0.6f, 0};
    EXPECT_NEAR(tremolo_gain_curve(d, t.x, 0), t.want, 1e-5) << t.shape << " " << t.x;
  }
  // Half mix keeps half the dry level.
  EXPECT_NEAR(tremolo_gain_curve({2, 0.5f, 1.0f, 0}, 0.7f, 0), 0.5f, 1e-6);
}

TEST(LfoRules, LabelsSkipCrowdedValuesAndMarkersWrapThePhase) {
  const float grid[3] = {100, 1000, 10000};
  // 30 points tall: 1000 lands within 13 points of 100 and is left out; 10000 is far enough.
  PlotRect plot{ImVec2(48, 32), ImVec2(400, 62)};
  EXPECT_EQ(lfo_label_mask(plot, 50, 16000, true, grid), 0b101u);
  plot.max.y = 132;
  EXPECT_EQ(lfo_label_mask(plot, 50, 16000, true, grid), 0b111u);
  // Values at or below 0 in a log view land on the bottom edge.
  EXPECT_FLOAT_EQ(lfo_value_y(plot, 50, 16000, true, 0), 132);
  EXPECT_FLOAT_EQ(lfo_value_y(plot, 50, 16000, true, 16000), 32);
  const PhaseMark a = lfo_phase_mark(plot, 0.25f), b = lfo_phase_mark(plot, -0.25f);
  EXPECT_FLOAT_EQ(a.x, 48 + 352.0f / 8);
  EXPECT_FLOAT_EQ(b.phase, 0.75f);
  EXPECT_FLOAT_EQ(b.x, 48 + 352.0f * 0.375f);
}

TEST(ChorusRules, ScaleAndCaption) {
  ChorusScale s = chorus_scale(3, 12);
  EXPECT_EQ(s.step, 1);
  EXPECT_EQ(s.lo, 7);
  EXPECT_EQ(s.hi, 17);
  s = chorus_scale(10, 1);  // the curve is cut at 0.5 ms and the scale starts at 0
  EXPECT_EQ(s.lo, 0);
  EXPECT_EQ(s.step, 5);
  EXPECT_EQ(chorus_scale(0.5f, 5).step, 0.5f);
  EXPECT_EQ(chorus_hint(0.8, 3, 0),
            "1.25 s per cycle   \xC2\xB1"
            "26 cents");
  EXPECT_EQ(chorus_hint(0.8, 0, 0.01),
            "1.25 s per cycle   \xC2\xB1"
            "0 cents");
  EXPECT_EQ(chorus_hint(0.001, 0, 0.02),
            "100.00 s per cycle   \xC2\xB1"
            "0 cents   feedback on");
  std::vector<ImVec2> pts;
  chorus_delay_curve(100, ImVec4(0, 0, 200, 100), chorus_scale(10, 1), 1, 10, 2, 0, pts);
  ASSERT_EQ(pts.size(), 101u);
  for (const ImVec2& q : pts) EXPECT_LE(q.y, 100 - 100 * 0.5f / 15 + 1e-3);  // never below 0.5 ms
}

}  // namespace
}  // namespace vq
