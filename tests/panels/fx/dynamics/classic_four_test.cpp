// The opto, FET, bus compressor and clipper panels: their readouts, the stepped choices they select and
// write, their layouts at the width where they turn wide, and the clipper's curve and ceiling drag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/dynamics/buscomp_panel.h"
#include "panels/fx/dynamics/clipper_panel.h"
#include "panels/fx/dynamics/fet_panel.h"
#include "panels/fx/dynamics/opto_panel.h"

namespace vq {
namespace {

// ---- opto ----

TEST(OptoPanel, CellMemoryAndHoldingNote) {
  // Each expected text is 1 s plus 4 s times the fill: a fill of 0.5 gives 1 + 4 * 0.5 = 3.0 s.
  // The fill is held to 0..1, so 1.7 counts as 1, and negatives, NaN and memory up to at least
  // 0.01 count as empty.
  const struct {
    float memory, fill;
    const char* release;
  } cases[] = {
      {0.0f, 0.0f, "release 1.0 s"},   {0.01f, 0.0f, "release 1.0 s"}, {-0.5f, 0.0f, "release 1.0 s"},
      {0.005f, 0.0f, "release 1.0 s"}, {0.5f, 0.5f, "release 3.0 s"},  {1.0f, 1.0f, "release 5.0 s"},
      {1.7f, 1.0f, "release 5.0 s"},   {NAN, 0.0f, "release 1.0 s"},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(opto_memory_fill(c.memory), c.fill) << c.memory;
    EXPECT_EQ(opto_release_text(c.memory), c.release) << c.memory;
  }

  // Without a Tap: nothing held, a 1 s release, no note.
  const OptoReadouts none = opto_readouts(nullptr);
  EXPECT_EQ(none.gr_db, 0.0f);
  EXPECT_EQ(none.memory, 0.0f);
  EXPECT_EQ(none.release_s, 1.0f);
  char text[96];
  EXPECT_TRUE(opto_holding_note(nullptr, none, text).empty());

  // Slot 0 decides whether the note shows at all, slot 3 supplies the held dB and slot 2 the
  // release seconds. 3.25 is exact in binary, so this tie pins the rounding to 3.2, not 3.3.
  auto [meters, tap] = Tap::with_meters(3, 0);
  tap->set_slot(0, 0.3f);
  tap->set_slot(2, 2.44f);
  tap->set_slot(3, 3.25f);
  EXPECT_TRUE(opto_holding_note(tap.get(), opto_readouts(tap.get()), text).empty());  // strictly above 0.3
  tap->set_slot(0, 0.31f);
  EXPECT_EQ(opto_holding_note(tap.get(), opto_readouts(tap.get()), text),
            "HOLDING 3.2 dB \xC2\xB7 LETS GO OVER 2.4 s");
}

// ---- FET ----

TEST(FetPanel, RatioChoiceColourAndAttackText) {
  // The change from choice 0 to 1 lies between sqrt(32), about 5.66, and 6. Ratios of 0 and 100
  // land on the first and last ratio steps. The second argument overrides the ratio with choice 4,
  // but 0.5 is not yet enough.
  const struct {
    double ratio, all;
    size_t choice;
  } choices[] = {
      {4, 0, 0}, {6, 0, 1},   {16, 0, 3}, {12, 0, 2},  {std::sqrt(32.0), 0, 0},
      {0, 0, 0}, {100, 0, 3}, {6, 1, 4},  {6, 0.5, 1},
  };
  for (const auto& c : choices)
    EXPECT_EQ(fet_ratio_choice(c.ratio, c.all), c.choice) << c.ratio << " " << c.all;

  // A tiny amount draws no fill, and amounts above 1 are held at a full one.
  EXPECT_EQ(fet_colour_fill(0.01f), 0.0f);
  EXPECT_EQ(fet_colour_fill(0.4f), 0.4f);
  EXPECT_EQ(fet_colour_fill(3.0f), 1.0f);
  EXPECT_EQ(fet_colour_fill_colour(0.0f), 0xff45a5e3u);  // the accent
  EXPECT_EQ(fet_colour_fill_colour(1.0f), 0xff4a6ae0u);  // the GR colour
  // Halfway between the two colours above, channel by channel with halves rounded up: red (227 +
  // 224) / 2 = 225.5 gives 226, green (165 + 106) / 2 = 135.5 gives 136, blue (69 + 74) / 2 = 71.5
  // gives 72.
  EXPECT_EQ(fet_colour_fill_colour(0.5f), rgb_word(226, 136, 72));
  // A word starts exactly at its bound: 0.149 is still clean and 0.15 is warm. Amounts outside
  // 0..1 take the end words, and NaN reads as clean.
  const struct {
    float amount;
    const char* word;
  } words[] = {{-1, "clean"},     {0, "clean"},       {0.149f, "clean"}, {0.15f, "warm"}, {0.449f, "warm"},
               {0.45f, "gritty"}, {0.75f, "crushed"}, {1.5f, "crushed"}, {NAN, "clean"}};
  for (const auto& w : words) EXPECT_EQ(fet_colour_word(w.amount), w.word) << w.amount;

  EXPECT_EQ(fet_attack_text(200.0), "200 \xC2\xB5s");
  EXPECT_EQ(fet_attack_text(200.4), "200 \xC2\xB5s");
  EXPECT_EQ(fet_attack_text(20.6), "21 \xC2\xB5s");
}

// ---- bus compressor ----

TEST(BuscompPanel, StepChoices) {
  // Values between the panel's steps must still select one: 6 stays on choice 1 while 6.4 already
  // moves to 2.
  EXPECT_EQ(buscomp_ratio_choice(3), 1u);
  EXPECT_EQ(buscomp_ratio_choice(6), 1u);
  EXPECT_EQ(buscomp_ratio_choice(6.4), 2u);
  EXPECT_EQ(buscomp_attack_choice(2), 3u);
  EXPECT_EQ(buscomp_attack_choice(5), 3u);
  EXPECT_EQ(buscomp_attack_choice(15), 4u);
  EXPECT_EQ(buscomp_attack_choice(0.2), 1u);
  // The second argument replaces the time's own choice with 4, so 0.9 gives 3 without it and 4
  // with it.
  EXPECT_EQ(buscomp_release_choice(0.45, 0), 2u);
  EXPECT_EQ(buscomp_release_choice(0.9, 0), 3u);
  EXPECT_EQ(buscomp_release_choice(0.9, 1), 4u);
  EXPECT_EQ(buscomp_release_choice(0.1, 0.5), 0u);  // on strictly above 0.5
}

// One pixel of width switches every size together, so both sides of the limit are checked against
// the same relations between the rectangles.
TEST(BuscompPanel, LayoutTurnsWideAt780) {
  const struct {
    float width;
    bool wide;
    float margin, base, segment, widths[3], gap;
  } cases[] = {{779, false, 8, 30, 26, {78, 156, 144}, 10}, {780, true, 12, 44, 34, {102, 204, 184}, 16}};
  for (const auto& c : cases) {
    const BuscompLayout l = buscomp_layout(ImVec2(0, 0), ImVec2(c.width, 500));
    EXPECT_EQ(l.wide, c.wide);
    EXPECT_EQ(l.segment, c.segment);
    // The strip is the knob size plus 42 px: 72 px narrow and 86 px wide.
    EXPECT_FLOAT_EQ(l.strip_max.y - l.strip_min.y, 42 + c.base);
    EXPECT_FLOAT_EQ(l.strip_max.y, 500 - c.margin);
    // The 38 px are the 22 px key row with an 8 px gap above and below it.
    EXPECT_FLOAT_EQ(l.upper_max.y, l.strip_min.y - 38);  // room for the key row
    EXPECT_FLOAT_EQ(l.key_min.y, l.strip_min.y - 30);
    EXPECT_FLOAT_EQ(l.key_max.y, l.strip_min.y - 8);
    EXPECT_FLOAT_EQ(l.selector_min[0].x, c.margin + 10);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(l.selector_max[i].x - l.selector_min[i].x, c.widths[i]) << c.width << " " << i;
      EXPECT_FLOAT_EQ(l.selector_max[i].y - l.selector_min[i].y, 22);
    }
    EXPECT_FLOAT_EQ(l.selector_min[1].x, l.selector_max[0].x + c.gap);
    EXPECT_FLOAT_EQ(l.selector_min[2].x, l.selector_max[1].x + c.gap);
  }
}

TEST(BuscompPanel, ThresholdLineFollowsTheStripScale) {
  // A graph 221 px tall: a 200 px plot under the 21 px header, 0.27 dB per px.
  const ImVec2 g0(0, 100), g1(300, 321);
  EXPECT_FLOAT_EQ(buscomp_threshold_y(-48, g0, g1), 321);
  EXPECT_FLOAT_EQ(buscomp_threshold_y(6, g0, g1), 121);
  EXPECT_NEAR(buscomp_threshold_y(-10, g0, g1), 321 - 38.0f / 54 * 200, 1e-4);
  EXPECT_NEAR(buscomp_threshold_drag(-10, -10, false, g0, g1), -7.3, 1e-9);
  EXPECT_NEAR(buscomp_threshold_drag(-10, -10, true, g0, g1), -9.325, 1e-9);
  EXPECT_NEAR(buscomp_threshold_drag(-10, 10, false, g0, g1), -12.7, 1e-9);
  EXPECT_EQ(buscomp_threshold_drag(-10, 10, false, ImVec2(0, 100), ImVec2(300, 121)), -10);  // no plot
}

// ---- clipper ----

TEST(ClipperPanel, CurveFromHardToSoft) {
  // About 0.501 in amplitude. The inputs include the ceiling itself, where the hard curve has its
  // corner.
  const float c = std::pow(10.0f, -6.0f / 20.0f);
  for (const float x : {0.0f, 0.2f, 0.5f, c, 0.9f, 1.5f, 2.0f}) {
    EXPECT_EQ(clipper_curve(x, c, 0.0f), std::min(x, c)) << x;                // hard: a corner at the ceiling
    EXPECT_EQ(clipper_curve(x, c, -1.0f), std::min(x, c)) << x;               // the shape is clamped
    EXPECT_NEAR(clipper_curve(x, c, 1.0f), c * std::tanh(x / c), 1e-6) << x;  // soft: bends from 0
    EXPECT_LE(clipper_curve(x, c, 0.6f), c) << x;
  }
  // Defaults: ceiling -1 dB, shape 0.3: the knee starts at about 0.6239 and the curve is linear below.
  const float d = std::pow(10.0f, -1.0f / 20.0f);
  EXPECT_NEAR(d, 0.8913f, 1e-4);
  // The knee starts at ceiling * (1 - shape) = 0.8913 * 0.7. An input of 0.62 is just below it and
  // must come back bit for bit, while 0.7 is already bent.
  EXPECT_EQ(clipper_curve(0.62f, d, 0.3f), 0.62f);
  EXPECT_LT(clipper_curve(0.7f, d, 0.3f), 0.7f);
  EXPECT_NEAR(clipper_curve(2.0f, d, 0.3f), d, 1e-3);
  EXPECT_TRUE(std::isfinite(clipper_curve(1.0f, d, 1e-9f)));  // a knee under 1e-6 clips hard

  std::array<ImVec2, 161> pts;
  // The 161 points split inputs 0..2 into 160 steps of 1/80, and the height also stands for 0..2.
  // Point 40 is input 0.5: x = 10 + 40 = 50, and y = 220 - 0.5 / 2 * 200 = 170, since y grows
  // downwards.
  clipper_curve_points(10, 20, 160, 200, d, 0.3f, pts);
  EXPECT_FLOAT_EQ(pts[0].x, 10);
  EXPECT_FLOAT_EQ(pts[0].y, 220);
  EXPECT_FLOAT_EQ(pts[160].x, 170);
  EXPECT_NEAR(pts[160].y, 220 - clipper_curve(2.0f, d, 0.3f) / 2 * 200, 1e-4);
  EXPECT_FLOAT_EQ(pts[40].x, 50);  // x = 0.5
  EXPECT_FLOAT_EQ(pts[40].y, 170);
}

TEST(ClipperPanel, CachedCurveFollowsItsKey) {
  const float c = std::pow(10.0f, -1.0f / 20.0f);
  std::array<ImVec2, 161> small, large;
  clipper_curve_points(0, 0, 100, 100, c, 0.3f, small);
  clipper_curve_points(10, 10, 300, 200, c, 0.3f, large);
  std::vector<ImVec2> out;
  // Exact comparison is intended: a cached curve must equal a freshly computed one. The size check
  // comes first so that the loop stays within both.
  const auto same = [](const std::vector<ImVec2>& got, const std::array<ImVec2, 161>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i].x != want[i].x || got[i].y != want[i].y) return false;
    return true;
  };
  // Two panels of different sizes on one thread alternate keys; each frame still gets its own curve.
  for (int frame = 0; frame < 3; ++frame) {
    // Both calls share the same name and shape, so only the rectangle tells the two curves apart.
    clipper_cached_curve("plugin", 0, 0, 100, 100, c, 0.3f, out);
    EXPECT_TRUE(same(out, small)) << frame;
    clipper_cached_curve("plugin", 10, 10, 300, 200, c, 0.3f, out);
    EXPECT_TRUE(same(out, large)) << frame;
  }
  // A new shape is a new curve.
  clipper_cached_curve("plugin", 0, 0, 100, 100, c, 1.0f, out);
  // Here the name and rectangle match the earlier calls, so a key without the shape would return
  // the old curve.
  EXPECT_FALSE(same(out, small));
}

// These helpers are checked without drawing a frame: plain values go in, and texts, levels or dB
// come out.
TEST(ClipperPanel, TextsLevelAndCeilingDrag) {
  const struct {
    double v;
    const char* text;
  } shapes[] = {{0.0, "hard"}, {0.01, "hard"}, {0.02, "2 %"}, {0.3, "30 %"}, {0.98, "98 %"}, {0.99, "soft"}};
  for (const auto& s : shapes) EXPECT_EQ(clipper_shape_text(s.v), s.text) << s.v;

  char text[40];
  // The latency is a fixed 48 samples, so only the milliseconds depend on the rate: 48 / 44100 is
  // 1.088 ms, shown as 1.1.
  EXPECT_EQ(clipper_latency_text(48000, text), "1.0 ms \xC2\xB7 48 smp");
  EXPECT_EQ(clipper_latency_text(44100, text), "1.1 ms \xC2\xB7 48 smp");
  EXPECT_EQ(clipper_latency_text(96000, text), "0.5 ms \xC2\xB7 48 smp");

  EXPECT_EQ(clipper_level_follow(0.2f, 0.5f), 0.5f);         // instant rise
  EXPECT_FLOAT_EQ(clipper_level_follow(0.5f, 0.0f), 0.44f);  // falls 12 % of the way
  float l = 1.0f;
  int frames = 0;
  // The limit of 1000 makes a level that stops falling fail the count below instead of hanging the
  // test.
  while (l > 0.003f && frames < 1000) {
    l = clipper_level_follow(l, 0.0f);
    ++frames;
  }
  EXPECT_EQ(frames, 46);  // 0.88^46 < 0.003 < 0.88^45

  // On a plot 160 px tall the line follows the pointer: 40 px is 0.5 in amplitude, 0.125 with Shift.
  const double start = -6.0, lin = std::pow(10.0, start / 20.0);
  // Compared in amplitude because the drag is linear there, not in dB: the plot covers 0..2, so 40
  // of 160 px is 40 / 160 * 2 = 0.5.
  EXPECT_NEAR(std::pow(10.0, clipper_ceiling_drag(start, -40, false, 160) / 20.0), lin + 0.5, 1e-12);
  EXPECT_NEAR(std::pow(10.0, clipper_ceiling_drag(start, 40, true, 160) / 20.0), lin - 0.125, 1e-12);
  // 4000 px down would take the amplitude far below zero, where the logarithm is undefined; it
  // stops at 0.063.
  EXPECT_NEAR(clipper_ceiling_drag(start, 4000, false, 160), 20.0 * std::log10(0.063), 1e-12);  // -24.01
  EXPECT_EQ(clipper_ceiling_drag(start, 0, false, 0), start);  // no plot: no 0 * inf
}

// The box is as wide as the smaller of the height and 0.45 of the width, and the strip starts 8 px
// to its right. The plot sits 8 px inside the box at the sides and bottom and 24 px below its top,
// so the box is square here but the plot is 184 by 168.
TEST(ClipperPanel, ViewIsSquareWhileThereIsRoom) {
  const ClipperView v = clipper_view(ImVec2(100, 50), ImVec2(700, 250));
  EXPECT_FLOAT_EQ(v.box_max.x - v.box_min.x, 200);  // the height: 0.45 of the width is 270
  EXPECT_FLOAT_EQ(v.strip_min.x, 308);
  EXPECT_FLOAT_EQ(v.strip_max.x, 700);
  EXPECT_FLOAT_EQ(v.plot_min.x, 108);
  EXPECT_FLOAT_EQ(v.plot_min.y, 74);
  EXPECT_FLOAT_EQ(v.plot_max.x, 292);
  EXPECT_FLOAT_EQ(v.plot_max.y, 242);
  // Here the width decides: 0.45 * 200 = 90, well under the height of 300.
  const ClipperView thin = clipper_view(ImVec2(0, 0), ImVec2(200, 300));
  EXPECT_FLOAT_EQ(thin.box_max.x, 90);
}

}  // namespace
}  // namespace vq
