// The amp panel: its layout and value rules, what its controls write, and what it keeps between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/fx/fx_panels.h"
#include "panels/fx/single_effect.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fx/dispatch_rig.h"

namespace vq {
namespace {

using test::one_shot;
using test::PanelRig;

TEST(AmpPanel, ToneBandsWithAndWithoutTheCabinet) {
  const std::vector<CurveBand> stack = {
      {130, 0.707f, 3, 1.5f}, {650, 0.7f, 2, -2}, {3200, 0.707f, 4, 3}, {4200, 0.9f, 2, -4}};
  const std::vector<CurveBand> cabinet = {{85, 0.9f, 1, 0},   {115, 1.2f, 2, 3},  {420, 1.0f, 2, -3.5f},
                                          {2700, 1.3f, 2, 4}, {5200, 0.8f, 0, 0}, {6000, 0.6f, 0, 0}};
  for (const bool cab : {false, true}) {
    std::vector<CurveBand> want = stack;
    if (cab) want.insert(want.end(), cabinet.begin(), cabinet.end());
    const std::vector<CurveBand> got = amp_tone_bands(1.5f, -2, 3, -4, cab);
    ASSERT_EQ(got.size(), want.size()) << cab;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].freq_hz, want[i].freq_hz) << i;
      EXPECT_EQ(got[i].q, want[i].q) << i;
      EXPECT_EQ(got[i].type, want[i].type) << i;
      EXPECT_EQ(got[i].gain_db, want[i].gain_db) << i;
    }
  }
}

TEST(AmpPanel, CardRowsSwitchesToWideAtExactly780) {
  test::FakeFrames h(test::catalog_store("amp"));
  const struct {
    float width;
    int rows;
    bool wide;
    float knob, row_h, rows_top, graph_bottom, inset;
  } cases[] = {
      {780, 1, true, 44, 78, 388 - 86, 388 - 86 - 8, 12},
      {779, 1, false, 30, 64, 392 - 72, 392 - 72 - 8, 8},
      {900, 2, true, 44, 85, 388 - 178, 388 - 178 - 8, 12},
  };
  for (const auto& c : cases) {
    CardRows r;
    h.frame(0, 0, false, [&](PanelContext&) {
      Painter p(ImGui::GetWindowDrawList());
      r = card_rows(p, ImVec2(0, 0), ImVec2(c.width, 400), c.rows);
    });
    EXPECT_EQ(r.wide, c.wide) << c.width;
    EXPECT_EQ(r.knob, c.knob) << c.width;
    EXPECT_EQ(r.row_height, c.row_h) << c.width;
    EXPECT_FLOAT_EQ(r.rows_min.x, c.inset);
    EXPECT_FLOAT_EQ(r.rows_max.x, c.width - c.inset);
    EXPECT_FLOAT_EQ(r.rows_max.y, 400 - c.inset);
    EXPECT_FLOAT_EQ(r.rows_min.y, c.rows_top) << c.width;
    EXPECT_FLOAT_EQ(r.graph_min.x, c.inset);
    EXPECT_FLOAT_EQ(r.graph_min.y, c.inset);
    EXPECT_FLOAT_EQ(r.graph_max.x, c.width - c.inset);
    EXPECT_FLOAT_EQ(r.graph_max.y, c.graph_bottom) << c.width;
  }
}

TEST(AmpPanel, HistoryPointsSpreadAcrossTheRectangleAndClamp) {
  const FreqGraph g{10, 20, 110, 120, 30, 16000};
  const std::vector<float> v = {-84, -6, 40, -200};
  const std::vector<ImVec2> pts = history_points(v, g, -84, -6);
  ASSERT_EQ(pts.size(), 4u);
  const float xs[4] = {22.5f, 47.5f, 72.5f, 97.5f};
  const float ys[4] = {120, 20, 20, 122};  // above the range: the top; far below: 2 % under the bottom
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(pts[i].x, xs[i]) << i;
    EXPECT_FLOAT_EQ(pts[i].y, ys[i]) << i;
  }
  EXPECT_TRUE(history_points({}, g, -84, -6).empty());
}

TEST(AmpPanel, StageRangesByModel) {
  const struct {
    int stage, model;
    float drive, range;
  } cases[] = {
      {0, 0, 0.4f, 0.4f}, {0, 2, 5.0f, 3.0f},                      // the drive itself, at most 3
      {1, 0, 0.4f, 0.4f}, {1, 1, 0.4f, 1.0f}, {1, 2, 0.4f, 2.4f},  // times 1, 2.5, 6
      {1, 2, 0.8f, 3.0f}, {1, 1, 7.0f, 2.5f},                      // the drive counted at most 1
      {2, 2, 0.0f, 2.5f}, {2, 2, 9.0f, 2.5f},                      // CLIP is fixed
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(amp_stage_range(c.stage, c.model, c.drive), c.range) << c.stage << " " << c.model;
  EXPECT_EQ(amp_model(-3), 0);
  EXPECT_EQ(amp_model(1.4), 1);
  EXPECT_EQ(amp_model(1.5), 2);
  EXPECT_EQ(amp_model(7), 2);
  EXPECT_FLOAT_EQ(amp_stage_curve(0, 0), 0.0f);
  EXPECT_NEAR(amp_stage_curve(1, 0), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(amp_stage_curve(2, 1), std::tanh(1.0f));
}

TEST(AmpPanel, ResponsesAreClampedBeforePlotting) {
  // 0 dB line at 100, 200 tall: 24 dB is 80 points.
  EXPECT_FLOAT_EQ(amp_response_y(0, 100, 200), 100);
  EXPECT_FLOAT_EQ(amp_response_y(24, 100, 200), 20);
  EXPECT_FLOAT_EQ(amp_response_y(-24, 100, 200), 180);
  EXPECT_FLOAT_EQ(amp_response_y(-200, 100, 200), amp_response_y(-60, 100, 200));
  EXPECT_FLOAT_EQ(amp_response_y(45, 100, 200), amp_response_y(30, 100, 200));
}

TEST(AmpPanel, ReadoutsAndHints) {
  const AmpReadouts none = amp_readouts(nullptr);
  EXPECT_EQ(none.in_db, -140.0f);
  EXPECT_EQ(none.out_db, -140.0f);
  EXPECT_EQ(none.drive, 0.0f);
  EXPECT_EQ(amp_level_hint(none.in_db, none.out_db), "in -140 dB   out -140 dB");

  const auto tap = Tap::make(1, 64);
  tap->set_slot(0, 0.1f);
  tap->set_slot(1, 2.5f);
  tap->set_slot(2, 0.0f);  // silence reads at the 1e-7 floor
  const AmpReadouts r = amp_readouts(tap.get());
  EXPECT_NEAR(r.in_db, -20.0f, 1e-4);
  EXPECT_EQ(r.drive, 2.5f);
  EXPECT_NEAR(r.out_db, -140.0f, 1e-4);
  EXPECT_EQ(amp_level_hint(-20.4f, -3.6f), "in -20 dB   out -4 dB");

  EXPECT_EQ(amp_gain_hint(24), "x16 into V1");
  EXPECT_EQ(amp_gain_hint(0), "x1 into V1");
  EXPECT_EQ(amp_gain_hint(48), "x251 into V1");
}

TEST(AmpPanel, DriveFollowsUpAtOnceAndDecaysEightPercentPerFrame) {
  PanelRig rig("amp");
  rig.state.memory.amp_drive = 1.0f;
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 0.92f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 0.92f * 0.92f);

  rig.tap = Tap::make(1, 8192);
  rig.tap->set_slot(1, 1.7f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 1.7f);
  rig.tap->set_slot(1, 0.2f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 1.7f + (0.2f - 1.7f) * 0.08f);
}

TEST(AmpPanel, LiveSpectrumOnlyWithATap) {
  PanelRig rig("amp");
  rig.frame(-10, -10, false);
  EXPECT_TRUE(rig.state.memory.spectra[0].curve.empty());

  rig.tap = Tap::make(1, 8192);
  for (int i = 0; i < 8192; ++i)
    tap_ring_push(rig.tap->ring(0), 0.5f * std::sin(0.05f * static_cast<float>(i)));
  rig.frame(-10, -10, false);
  // 900 wide: G is 876, the stage area min(0.36 * 876, G height), T the rest less 8; one point per 2 px.
  const float gh = 600 - 12 - 86 - 8 - 12;
  const float sw = std::min(0.36f * 876, gh);
  const float tw = 876 - sw - 8;
  EXPECT_EQ(rig.state.memory.spectra[0].curve.size(), static_cast<size_t>(std::floor(tw / 2)));
  EXPECT_TRUE(rig.state.memory.spectra[1].curve.empty());  // the amp analyses one ring
}

TEST(AmpPanel, KnobsFollowTheWideAndNarrowLayouts) {
  const char* names[6] = {"gain_db", "bass", "mid", "treble", "presence", "level_db"};
  for (const float width : {780.0f, 779.0f}) {
    PanelRig rig("amp");
    // Two frames: the knob list starts anew when the frame number moves on, and each rig counts from 1.
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const bool wide = width >= 780;
    const float g = wide ? 12 : 8, d = wide ? 44 : 30;
    const float w0 = g, w1 = width - g, wy0 = 600 - g - (34 + d + 8);
    const float start = wide ? w0 + 254 : w0 + 12 - 8 + 224 + 12;  // narrow: past the selector and toggle
    const float span = w1 - start, c = std::min(span / 6, 62 + d), centre = start + span / 2;
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 6u) << width;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(knobs[i].name, names[i]);
      EXPECT_FLOAT_EQ(knobs[i].size, d) << width;
      EXPECT_NEAR(knobs[i].cx, centre - 3 * c + (i + 0.5f) * c, 1e-3) << width << " " << i;
      EXPECT_FLOAT_EQ(knobs[i].cy, wy0 + 8 + d / 2 + 2) << width;
    }
  }
}

TEST(AmpPanel, ModelChoiceIsAOneShotWrite) {
  PanelRig rig("amp");
  rig.set("model", 1);
  // Wide at 900: the rows card spans x 12..888 from y 502; yc = 532; the choice covers x 24..254 in thirds.
  const float y = 534, third = 230.0f / 3.0f;
  rig.click(24 + 1.5f * third, y);  // "Crunch", the present model: nothing written
  EXPECT_TRUE(rig.events_of("model").empty());
  rig.click(24 + 2.5f * third, y);  // "High Gain"
  EXPECT_EQ(rig.events_of("model"), one_shot(2));
  EXPECT_EQ(rig.h.live("model"), 2.0);
  EXPECT_FALSE(rig.h.store.open_gestures.contains("model"));
}

TEST(AmpPanel, NarrowModelChoiceSitsInTheControlRow) {
  PanelRig rig("amp");
  rig.set("model", 0);
  // 700 x 600, narrow: the rows card from y 520, its row centre at 520 + 8 + 15; the choice from x 20, 170
  // wide, left of the knobs and out of the tone graph.
  rig.click(20 + 170.0f * 2.5f / 3.0f, 543, 700, 600);  // "High"
  EXPECT_EQ(rig.events_of("model"), one_shot(2));
}

// ---- halftime ----
}  // namespace
}  // namespace vq
