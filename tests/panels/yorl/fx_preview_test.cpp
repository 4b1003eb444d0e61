// The effect pictures measured on the shapes they append: where the curves lie, how many echoes and
// strings appear, and which parameters leave a picture alone.
#include "panels/yorl/fxview/fx_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "engine/yorl/fx/tempo_units.h"
#include "engine/yorl/yorl_params.h"
#include "panels/yorl/fxview/fx_units.h"

namespace vq {
namespace {

const ImVec4 kRect{0, 0, 200, 100};  // fy = 1 - y / 100, fx = x / 200
constexpr uint32_t kAccent = 0xFF88CC44;

// The unit's defaults with some offsets replaced.
struct Values {
  size_t unit;
  std::map<size_t, float> over;
  float operator()(size_t i) const {
    const auto it = over.find(i);
    return it != over.end() ? it->second : YorlPreviewDefaults{unit}(i);
  }
};

FxShapes draw(size_t unit, const Values& v, bool small) {
  FxShapes shapes;
  yorl_fx_preview(shapes, unit, kRect, FxValueSource(v), kAccent, small);
  return shapes;
}

// The curve that the curve painter filled (the band's upper edge).
const FxShape* band(const FxShapes& shapes) {
  for (const FxShape& s : shapes)
    if (s.kind == FxShape::CurveFill) return &s;
  return nullptr;
}
float fy(ImVec2 p) { return 1.0f - p.y / 100.0f; }
int count(const FxShapes& shapes, FxShape::Kind kind) {
  int n = 0;
  for (const FxShape& s : shapes) n += s.kind == kind;
  return n;
}

TEST(YorlFxPreview, FlatEqSitsOnTheZeroLine) {
  const FxShapes shapes = draw(5, Values{5, {{3, 0}, {5, 0}, {8, 0}}}, false);
  const FxShape* b = band(shapes);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->points.size(), 221u);
  for (const ImVec2 p : b->points) EXPECT_NEAR(fy(p), 0.5f, 1e-5f);
  // A boost of the mid band lifts the curve at the mid frequency and leaves the ends near the line.
  const FxShapes boosted = draw(5, Values{5, {{3, 0}, {4, 1000}, {5, 12}, {8, 0}}}, false);
  const auto& pts = band(boosted)->points;
  const size_t at_1k = static_cast<size_t>(std::lround(yorl_fx_log_pos(1000) * 220));
  EXPECT_NEAR(fy(pts[at_1k]), 0.5f + 12.0f / 48.0f, 0.01f);
  EXPECT_NEAR(fy(pts.front()), 0.5f, 0.01f);
}

TEST(YorlFxPreview, GateDepthSetsTheClosedLevel) {
  // Pattern 0 (eighths): step 2 is closed. Depth 0 keeps every point at the top; depth 1 drops closed
  // steps to the floor. Small pictures still take 129 points.
  for (const auto& [depth, closed_fy] : {std::pair{0.0f, 0.92f}, std::pair{1.0f, 0.06f}}) {
    const FxShapes shapes = draw(13, Values{13, {{3, 0}, {4, depth}, {5, 0}}}, true);
    const auto& pts = band(shapes)->points;
    ASSERT_EQ(pts.size(), 129u);
    EXPECT_NEAR(fy(pts[12]), closed_fy, 1e-5f);  // fx 0.094: inside step 2
    EXPECT_NEAR(fy(pts[4]), 0.92f, 1e-5f);       // fx 0.031: middle of open step 1
  }
}

// What the gate or the pump plays on a steady input while a host at 120 BPM loops the first bar: the
// unit at 48 kHz in 480-frame blocks, the second pass.
std::vector<float> played_bar(size_t unit, const Values& v) {
  yfx::GateUnit gate;
  yfx::PumpUnit pump;
  yfx::FxUnit& fx = unit == 13 ? static_cast<yfx::FxUnit&>(gate) : static_cast<yfx::FxUnit&>(pump);
  fx.reset();
  std::vector<float> values;
  for (size_t i = 2; i < 2 + fx.value_count(); ++i) values.push_back(v(i));
  yfx::UnitContext ctx;
  ctx.transport.tempo = 120.0;
  ctx.transport.playing = true;
  std::vector<float> left(96000), right(96000);
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(left.begin(), left.end(), 1.0f);
    std::fill(right.begin(), right.end(), 1.0f);
    for (size_t o = 0; o < left.size(); o += 480) {
      ctx.transport.position = o;
      fx.process(values, std::span(left).subspan(o, 480), std::span(right).subspan(o, 480), ctx);
    }
  }
  return left;
}

TEST(YorlFxPreview, LevelPictureIsWhatTheUnitPlays) {
  // Every pump shape and two gate patterns, each at two rates (rate 7 = 1/4, 10 = 1/8, 13 = 1/16).
  struct Case {
    size_t unit;
    float rate, shape;
  };
  std::vector<Case> cases;
  for (const float rate : {7.0f, 10.0f})
    for (float shape = 0; shape <= 6; ++shape) cases.push_back({16, rate, shape});
  for (const float rate : {10.0f, 13.0f})
    for (const float pattern : {3.0f, 6.0f}) cases.push_back({13, rate, pattern});
  for (const Case& c : cases) {
    const Values v{c.unit, {{2, c.rate}, {3, c.shape}, {4, 1.0f}, {5, 0.5f}, {6, 1.0f}}};
    const std::vector<float> played = played_bar(c.unit, v);
    const FxShapes shapes = draw(c.unit, v, false);
    const auto& pts = band(shapes)->points;
    ASSERT_EQ(pts.size(), 221u);
    float worst = 0.0f;
    for (size_t j = 0; j < pts.size(); j += 5) {
      const float level = (fy(pts[j]) - 0.06f) / 0.86f;
      const double e = std::min(static_cast<double>(j) / 220.0, 0.9999);
      worst = std::max(worst, std::abs(level - played[static_cast<size_t>(e * 96000.0)]));
    }
    EXPECT_LT(worst, 0.03f) << "unit " << c.unit << " rate " << c.rate << " shape " << c.shape;
  }
}

TEST(YorlFxPreview, LevelPictureDucksOnTheBeatAndClosesLateInTheStep) {
  // Depth 1, smooth 0; 220 steps over the bar. The offbeat pump is down on each cycle's start and up
  // half a cycle later; the gate closes after 80 % of each of its steps.
  struct Case {
    size_t unit;
    float rate, shape;
    size_t point;
    float level;
  };
  const Case cases[] = {
      {16, 7, 4, 55, 0.0f},    // 1/4: beat 2
      {16, 7, 4, 82, 1.0f},    // half a beat later
      {16, 10, 4, 165, 0.0f},  // 1/8: beat 4
      {16, 10, 4, 69, 1.0f},   // half a cycle after beat 2
      {13, 10, 1, 20, 1.0f},   // sixteenths at 1/8: 73 % into step 1
      {13, 10, 1, 24, 0.0f},   // 87 %
      {13, 13, 1, 10, 1.0f},   // at 1/16: 73 %
      {13, 13, 1, 12, 0.0f},   // 87 %
  };
  for (const Case& c : cases) {
    const FxShapes shapes =
        draw(c.unit, Values{c.unit, {{2, c.rate}, {3, c.shape}, {4, 1.0f}, {5, 0.0f}, {6, 1.0f}}}, false);
    const float level = (fy(band(shapes)->points[c.point]) - 0.06f) / 0.86f;
    EXPECT_NEAR(level, c.level, 0.02f) << "unit " << c.unit << " rate " << c.rate << " point " << c.point;
  }
}

TEST(YorlFxPreview, DistortionWithoutMixIsTheDiagonal) {
  for (const float type : {0.0f, 4.0f, 5.0f, 8.0f}) {
    const FxShapes shapes = draw(0, Values{0, {{2, type}, {3, 30}, {5, 0}}}, true);
    ASSERT_EQ(shapes.size(), 1u);
    const auto& pts = shapes[0].points;
    EXPECT_NEAR(pts.front().x, 10.0f, 1e-4f);
    EXPECT_NEAR(fy(pts.front()), 0.05f, 1e-5f);
    EXPECT_NEAR(fy(pts.back()), 0.95f, 1e-5f);
    for (const ImVec2 p : pts) EXPECT_NEAR(fy(p), p.x / 200.0f, 1e-5f) << type;
  }
}

TEST(YorlFxPreview, DistortionStaircases) {
  // Bitcrush at 0 dB steps by 1/256, downsample by 1/24 and never coarser than 1/4.
  EXPECT_FLOAT_EQ(yorl_dist_shape(5, 0, 1.3f / 256.0f), 1.0f / 256.0f);
  EXPECT_FLOAT_EQ(yorl_dist_shape(8, 0, 0.01f), 0.5f / 24.0f);
  EXPECT_FLOAT_EQ(yorl_dist_shape(8, 200, 0.3f), 1.5f / 4.0f);
  EXPECT_FLOAT_EQ(yorl_dist_shape(2, 20, 0.5f), 1.0f);    // hard clip at 10x gain
  EXPECT_NEAR(yorl_dist_shape(4, 0, 1.5f), 0.5f, 1e-6f);  // folds back above 1
}

TEST(YorlFxPreview, DelayEchoes) {
  struct Case {
    float time_ms, sync, feedback;
    int rects;  // dry bar + echoes
    float first_fx;
  };
  const Case cases[] = {
      {2000, 0, 0.5f, 0, 2000.0f / 6000.0f + 0.02f},
      {300, 0, 0.0f, 2, 300.0f / 2100.0f + 0.02f},  // feedback 0: one echo only
      {300, 1, 0.5f, 1, 0},                         // 16 beats: the first echo is past the end
      {1, 0, 0.99f, 40, 1.0f / 600.0f + 0.02f},     // never more than 39 echoes
  };
  for (const Case& c : cases) {
    const FxShapes shapes =
        draw(7, Values{7, {{2, c.time_ms}, {3, c.sync}, {4, c.feedback}, {5, 0}, {8, 1}}}, true);
    if (c.rects) {
      EXPECT_EQ(count(shapes, FxShape::FilledRect), c.rects) << c.time_ms;
    }
    if (c.first_fx > 0) {
      ASSERT_GE(shapes.size(), 3u);
      const FxShape& echo = shapes[2];
      EXPECT_NEAR((echo.min.x + echo.max.x) / 2.0f / 200.0f, c.first_fx, 1e-4f) << c.time_ms;
    }
  }
}

TEST(YorlFxPreview, PhaserNotchAndFilterFloor) {
  // Stages 2: one notch at 1.6 times the centre.
  const FxShapes shapes = draw(3, Values{3, {{3, 1}, {4, 500}, {5, 0}, {6, 1}, {7, 2}}}, false);
  const auto& pts = band(shapes)->points;
  size_t lowest = 0;
  for (size_t j = 0; j < pts.size(); ++j)
    if (fy(pts[j]) < fy(pts[lowest])) lowest = j;
  EXPECT_NEAR(20.0 * std::pow(1000.0, lowest / 220.0), 800.0, 800.0 * 0.04);
  // A cutoff at or below 1 Hz is drawn as 1 Hz.
  const auto a = band(draw(1, Values{1, {{3, 0.25f}}}, true))->points;
  const auto b = band(draw(1, Values{1, {{3, 1.0f}}}, true))->points;
  for (size_t j = 0; j < a.size(); ++j) EXPECT_FLOAT_EQ(a[j].y, b[j].y);
}

TEST(YorlFxPreview, TapeStopGoesFlatAndOtherUnitsDrawNothing) {
  const FxShapes shapes = draw(14, Values{14, {{2, 1}}}, true);
  ASSERT_EQ(shapes.size(), 1u);
  for (const ImVec2 p : shapes[0].points)
    if (p.x / 200.0f > 1.0f / 1.4f + 0.03f) {
      EXPECT_NEAR(fy(p), 0.5f, 1e-5f);
    }
  FxShapes none;
  const Values v{0, {}};
  yorl_fx_preview(none, 17, kRect, FxValueSource(v), kAccent, true);
  EXPECT_TRUE(none.empty());
  const YorlPreviewValues empty{{}};
  EXPECT_EQ(empty(3), 0.0f);
}

TEST(YorlFxPreview, ResonatorAndShifterCounts) {
  EXPECT_EQ(count(draw(12, Values{12, {}}, true), FxShape::Polyline), 5);
  // Ring mode at 0 Hz draws each moved partial twice, on the input partial.
  const FxShapes ring = draw(11, Values{11, {{2, 0}, {3, 1}}}, true);
  EXPECT_EQ(count(ring, FxShape::Segment), 18);
  EXPECT_FLOAT_EQ(ring[1].points[0].x, ring[0].points[0].x);
}

TEST(YorlFxPreview, DefaultsSourceReadsTheTable) {
  const YorlPreviewDefaults d{7};
  EXPECT_EQ(d(0), static_cast<float>(yorl_param_table()[423].def));
  EXPECT_EQ(d(2), static_cast<float>(yorl_param_table()[425].def));
  EXPECT_EQ(d(40), 0.0f);  // past the unit's rows
}

}  // namespace
}  // namespace vq
