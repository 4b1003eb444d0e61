// The colour panels' rules without a window: faded colours, layouts, value texts, the retro pictures'
// point lists, the tube EQ's sections and range, the grab handle's drag, the bass enhancer's harmonic
// model and the saturator's harmonics, zones and pill colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "panels/fx/colour/colour_panels.h"

namespace vq {
namespace {

uint32_t rgba(int r, int g, int b, int a = 255) {
  return rgb_word(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                  static_cast<uint8_t>(a));
}

TEST(ColourPanels, FadingRoundsEveryChannelAlphaIncluded) {
  const struct {
    uint32_t colour, k, want;
  } cases[] = {
      {0xff45a5e3, 25, rgba(22, 16, 7, 25)},
      {0xff45a5e3, 140, rgba(125, 91, 38, 140)},
      {0xff45a5e3, 204, rgba(182, 132, 55, 204)},
      {0xffc8b34f, 25, rgba(8, 18, 20, 25)},
      {0xffc8b34f, 140, rgba(43, 98, 110, 140)},
      {0xffc08ad9, 255, 0xffc08ad9},
      {0xffc08ad9, 0, 0},
      {0x80404040, 128, rgba(32, 32, 32, 64)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fade_color(c.colour, c.k), c.want) << std::hex << c.colour << " " << c.k;
}

TEST(ColourPanels, ToggleThePillColours) {
  const uint32_t accent = rgba(224, 69, 64);
  const PillColours on = toggle_pill_colours(true, false, accent);
  EXPECT_EQ(on.fill, rgba(97, 53, 55));
  EXPECT_EQ(on.border, rgba(149, 49, 46));
  EXPECT_EQ(on.text, rgba(235, 134, 131));
  EXPECT_EQ(toggle_pill_colours(true, true, accent).fill, on.fill);  // hovering keeps the on look
  const PillColours off = toggle_pill_colours(false, false, accent);
  EXPECT_EQ(off.fill, rgba(42, 46, 51));
  EXPECT_EQ(off.border, rgba(10, 11, 12));
  EXPECT_EQ(off.text, rgba(154, 160, 169));
  const PillColours hover = toggle_pill_colours(false, true, accent);
  EXPECT_EQ(hover.fill, rgba(54, 59, 66));
  EXPECT_EQ(hover.text, rgba(217, 220, 225));
}

// ---- retro ----

TEST(RetroPanel, LayoutSwitchesAt780) {
  const RetroLayout narrow = retro_layout(ImVec2(0, 0), ImVec2(779, 500));
  const RetroLayout wide = retro_layout(ImVec2(0, 0), ImVec2(780, 500));
  EXPECT_FALSE(narrow.wide);
  EXPECT_TRUE(wide.wide);
  EXPECT_EQ(narrow.k0, 30);
  EXPECT_EQ(wide.k0, 44);
  EXPECT_EQ(narrow.margin, 8);
  EXPECT_EQ(wide.margin, 12);
  EXPECT_FLOAT_EQ(narrow.bottom - narrow.strip_top, 72);
  EXPECT_FLOAT_EQ(wide.bottom - wide.strip_top, 86);
  EXPECT_FLOAT_EQ(wide.column_width, (780 - 24 - 30) / 6.0f);
  EXPECT_FLOAT_EQ(wide.column_x(5), 12 + 5 * (wide.column_width + 6));
  EXPECT_FLOAT_EQ(wide.column_bottom, wide.strip_top - 8);
  EXPECT_FLOAT_EQ(wide.column_knob, 44);  // 0.42 c is 50.8
  // A small panel gets column knobs of 0.42 c.
  const RetroLayout small = retro_layout(ImVec2(0, 0), ImVec2(300, 300));
  EXPECT_FLOAT_EQ(small.column_knob, 0.42f * (300 - 16 - 30) / 6.0f);
  EXPECT_FLOAT_EQ(small.well_top(), 8 + 24);
  EXPECT_FLOAT_EQ(small.well_bottom(), small.column_bottom - small.column_knob - 40);
}

TEST(RetroPanel, NoiseIndexAndValueTexts) {
  const struct {
    double v;
    int index;
  } cases[] = {{-1, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.4, 0}, {0.5, 1}, {2.5, 3}, {3.6, 3},
               {7, 3}};
  for (const auto& c : cases) EXPECT_EQ(retro_noise_index(c.v), c.index) << c.v;
  EXPECT_EQ(retro_tone_text(-0.02), "flat");
  EXPECT_EQ(retro_tone_text(0.02), "flat");
  EXPECT_EQ(retro_tone_text(-0.03), "dark 3");
  EXPECT_EQ(retro_tone_text(0.5), "thin 50");
  EXPECT_EQ(retro_bits_text(10), "10 bit");
}

RetroPicture well(int column, float e, float vw = 300, float vh = 80) {
  RetroPicture in;
  in.column = column;
  in.e = e;
  in.active = e > 0.001f;
  in.vx0 = 10;
  in.vy0 = 20;
  in.vx1 = 10 + vw;
  in.vy1 = 20 + vh;
  in.wobble_rate = 0.6f;
  in.bits = 10;
  in.rate_hz = 12000;
  return in;
}

TEST(RetroPictures, NoiseTraceIsTheSameEveryTimeAndHumHasItsCycles) {
  std::vector<ImVec2> a, b;
  for (int type = 0; type < 4; ++type) {
    RetroPicture in = well(0, 0.8f);
    in.noise_type = type;
    retro_noise_points(in, a);
    retro_noise_points(in, b);
    ASSERT_EQ(a.size(), 300u) << type;
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].x, b[k].x);
      EXPECT_EQ(a[k].y, b[k].y);
    }
    // Inside the well: the amplitude is at most 0.45 of its height.
    for (const ImVec2& p : a) EXPECT_LE(std::fabs(p.y - 60.0f), 0.45f * 80.0f + 1e-3f) << type;
  }
  // Hum repeats every 1/3 of the well at 50 Hz and every 1/3.6 at 60 Hz.
  const struct {
    int type;
    float vw;
    size_t period;
  } hums[] = {{2, 300, 100}, {3, 360, 100}};
  for (const auto& h : hums) {
    RetroPicture in = well(0, 1, h.vw);
    in.noise_type = h.type;
    retro_noise_points(in, a);
    for (size_t k = 0; k + h.period < a.size(); ++k) EXPECT_NEAR(a[k].y, a[k + h.period].y, 1e-3) << k;
    EXPECT_GT(std::fabs(a[h.period / 4].y - 60.0f), 1.0f);  // not a flat line
  }
  // Clicks appear in the crackle, none in the hiss.
  RetroPicture crackle = well(0, 1);
  retro_noise_points(crackle, a);
  int big = 0;
  for (const ImVec2& p : a) big += std::fabs(p.y - 60.0f) > 0.2f * 36.0f;
  EXPECT_GT(big, 0);
}

TEST(RetroPictures, HashCoversEveryInput) {
  const RetroPicture base = well(0, 0.5f);
  const uint64_t h = retro_picture_hash(base);
  EXPECT_EQ(retro_picture_hash(base), h);
  RetroPicture bits = base;
  bits.bits = 11;  // the noise trace does not use it, but its key does
  EXPECT_NE(retro_picture_hash(bits), h);
  RetroPicture moved = base;
  moved.vy0 += 1;
  EXPECT_NE(retro_picture_hash(moved), h);
  RetroPicture column = base;
  column.column = 1;
  EXPECT_NE(retro_picture_hash(column), h);
}

TEST(RetroPictures, DistortWithoutAmountIsTheDiagonal) {
  std::vector<ImVec2> pts;
  retro_distort_points(well(2, 0), pts);
  ASSERT_EQ(pts.size(), 61u);
  for (const ImVec2& p : pts) {
    const float x = (p.x - 160.0f) / (0.45f * 300.0f);
    EXPECT_NEAR(p.y, 60.0f - 0.42f * 80.0f * x, 1e-3);
  }
  retro_distort_points(well(2, 1), pts);
  // Fully driven the curve flattens at the ends: the last point is well inside the diagonal's reach.
  EXPECT_GT(pts.back().y, 60.0f - 0.42f * 80.0f * 0.8f);
}

TEST(RetroPictures, DigitalHoldsAndSteps) {
  std::vector<ImVec2> pts;
  RetroPicture slow = well(3, 1);
  slow.rate_hz = 1000;  // a hold of 48 samples starts at every zero crossing
  retro_digital_points(slow, pts);
  ASSERT_EQ(pts.size(), 301u);
  for (const ImVec2& p : pts) EXPECT_NEAR(p.y, 60.0f, 1e-3);

  RetroPicture fast = well(3, 1, 192);
  fast.rate_hz = 48000;  // a hold of one sample: a step at every whole sample position
  fast.bits = 16;
  retro_digital_points(fast, pts);
  ASSERT_EQ(pts.size(), 193u);
  for (size_t k = 0; k + 1 < pts.size(); k += 2) EXPECT_EQ(pts[k].y, pts[k + 1].y) << k;
  int steps = 0;
  for (size_t k = 1; k < pts.size(); ++k) steps += pts[k].y != pts[k - 1].y;
  EXPECT_GE(steps, 90);
  EXPECT_LE(steps, 96);
}

TEST(RetroPictures, MagneticResponse) {
  std::vector<ImVec2> pts;
  retro_magnetic_points(well(5, 0), pts);
  ASSERT_EQ(pts.size(), 301u);
  // Without amount only the 20 kHz low-pass bends the line, at the top end.
  for (size_t k = 0; k < 200; ++k) EXPECT_NEAR(pts[k].y, 60.0f, 0.05f) << k;
  EXPECT_GT(pts.back().y, 61.0f);
  // At full amount the head bump lifts 85 Hz by 4 dB: 4 / 12 of 0.45 of the height.
  retro_magnetic_points(well(5, 1), pts);
  const size_t k85 = static_cast<size_t>(std::round(300.0 * std::log(85.0 / 20.0) / std::log(1000.0)));
  EXPECT_NEAR(pts[k85].y, 60.0f - 4.0f / 12.0f * 0.45f * 80.0f, 0.3f);
}

TEST(RetroPictures, ComputedWobbleIsFlatWithoutAmount) {
  std::vector<ImVec2> pts;
  retro_wobble_points(well(1, 0), pts);
  ASSERT_EQ(pts.size(), 4u * 300 + 1);
  EXPECT_FLOAT_EQ(pts.back().x, 310.0f);
  for (const ImVec2& p : pts) EXPECT_FLOAT_EQ(p.y, 60.0f);
  retro_wobble_points(well(1, 1), pts);
  float lo = 1e9f, hi = -1e9f;
  for (const ImVec2& p : pts) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
  EXPECT_GT(hi - lo, 10.0f);
  EXPECT_LE(hi - lo, 0.9f * 80.0f + 1e-3f);
}

// ---- tube EQ ----

TEST(TubeEqPanel, RangeFollowsTheLargestGain) {
  const struct {
    float lb, la, hb, ha, range;
  } cases[] = {{0, 0, 0, 0, 6},   {4.5f, 0, 0, 0, 6},   {4.6f, 0, 0, 0, 12},
               {0, 10, 0, 0, 12}, {0, 0, 10.1f, 0, 18}, {0, 0, 0, 12, 18}};
  for (const auto& c : cases) {
    TubeEqSettings s;
    s.low_boost = c.lb;
    s.low_atten = c.la;
    s.high_boost = c.hb;
    s.high_atten = c.ha;
    EXPECT_EQ(tubeeq_range(s), c.range) << c.lb << " " << c.la << " " << c.hb << " " << c.ha;
  }
  EXPECT_EQ(tubeeq_switch(-2, 3), 0);
  EXPECT_EQ(tubeeq_switch(2.5, 3), 3);
  EXPECT_EQ(tubeeq_switch(9, 6), 6);
  EXPECT_EQ(tubeeq_switch(1.4, 2), 1);
}

TEST(TubeEqPanel, SectionsAndTheirResponse) {
  TubeEqSettings flat;
  const TubeEqSections none = tubeeq_sections(flat, 48000);
  for (const float f : {20.0f, 200.0f, 2000.0f, 20000.0f})
    EXPECT_NEAR(tubeeq_response_db(none, 0xF, f, 48000), 0, 1e-4);

  TubeEqSettings s;
  s.lf = 100;
  s.low_boost = 6;
  s.hf = 5000;
  s.high_boost = 5;
  s.high_bw = 0;
  const TubeEqSections k = tubeeq_sections(s, 48000);
  // The boost shelf (at 160 Hz) gives its whole gain far below; the bell its gain at its centre.
  EXPECT_NEAR(tubeeq_response_db(k, 0x1, 15, 48000), 6, 0.05);
  EXPECT_NEAR(tubeeq_response_db(k, 0x4, 5000, 48000), 5, 0.01);
  // The low group leaves the top alone, the high group the bottom.
  EXPECT_NEAR(tubeeq_response_db(k, 0x3, 15000, 48000), 0, 0.05);
  EXPECT_NEAR(tubeeq_response_db(k, 0xC, 20, 48000), 0, 0.05);
  // The cut shelf counts 0.6 of its value.
  TubeEqSettings cut;
  cut.lf = 30;
  cut.low_atten = 10;
  EXPECT_NEAR(tubeeq_response_db(tubeeq_sections(cut, 48000), 0xF, 10, 48000), -6, 0.1);
  // Above the sample rate's limit the response is read at 0.49 x rate.
  EXPECT_EQ(tubeeq_response_db(k, 0xF, 30000, 44100), tubeeq_response_db(k, 0xF, 0.49f * 44100, 44100));
}

TEST(TubeEqPanel, LowLegendText) {
  const struct {
    float boost, cut;
    const char* text;
  } cases[] = {{1, 1, "LOW: BOOST + CUT = DEEP AND TIGHT"},
               {1, 0.5f, "LOW: SHELF BOOST"},
               {0.5f, 3, "LOW: SHELF CUT"},
               {0.5f, 0.5f, ""}};
  for (const auto& c : cases) {
    TubeEqSettings s;
    s.low_boost = c.boost;
    s.low_atten = c.cut;
    EXPECT_EQ(tubeeq_low_text(s), c.text);
  }
}

TEST(CurveGrab, LabelTakesItsSignFromTheHandle) {
  EXPECT_EQ(grab_label_text("BOOST", 0.04f, 1), "BOOST 0");
  EXPECT_EQ(grab_label_text("CUT", -0.04f, -1), "CUT 0");
  EXPECT_EQ(grab_label_text("BOOST", 3, 1), "BOOST +3.0");
  EXPECT_EQ(grab_label_text("CUT", 2, -1),
            "CUT \xE2\x88\x92"
            "2.0");
  EXPECT_EQ(grab_label_text("BOOST", 0.06f, 1), "BOOST +0.1");
}

TEST(CurveGrab, DragFollowsThePointerAlongTheCurve) {
  const float scale = 20;
  // The low cut moves the curve 0.6 dB per dB: 0.6 x scale points down is one dB more cut.
  EXPECT_DOUBLE_EQ(grab_drag_value("tubeeq", "low_atten_db", 2, 0.6f * scale, 0.6f, scale, -1, false), 3.0);
  // Up by 2 dB of boost; with Shift a quarter of that, snapped to 0.1 dB.
  EXPECT_DOUBLE_EQ(grab_drag_value("tubeeq", "low_boost_db", 3, -2 * scale, 1, scale, 1, false), 5.0);
  EXPECT_DOUBLE_EQ(grab_drag_value("tubeeq", "low_boost_db", 3, -2 * scale, 1, scale, 1, true), 3.5);
  // Past the ends the value pins at 0 and 12 dB.
  EXPECT_DOUBLE_EQ(grab_drag_value("tubeeq", "high_boost_db", 6, -40 * scale, 1, scale, 1, false), 12.0);
  EXPECT_DOUBLE_EQ(grab_drag_value("tubeeq", "high_atten_db", 6, -40 * scale, 1, scale, -1, false), 0.0);
  // A plot with no room for its dB scale leaves the value alone rather than writing an endless one.
  EXPECT_DOUBLE_EQ(grab_drag_value("tubeeq", "low_boost_db", 3, -5, 1, 0, 1, false), 3.0);
  // A name outside the row snaps to 0.01 and is not clamped.
  EXPECT_NEAR(grab_drag_value("tubeeq", "nothing", 0, -40.123f * scale, 1, scale, 1, false), 40.12, 1e-9);
}

// ---- bass enhancer ----

TEST(BassenhPanel, HarmonicModel) {
  const auto d = bassenh_harmonics(100, 0.5f, 0, 48000);
  const float want[4][2] = {{55, -6}, {110, -15.2f}, {165, -16.1f}, {220, -22.3f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(d[i].x, want[i][0], 1e-3) << i;
    EXPECT_NEAR(d[i].y, want[i][1], 0.06) << i;
  }
  const auto low = bassenh_harmonics(40, 0.5f, -3, 48000);
  EXPECT_FLOAT_EQ(low[0].x, 25);  // 0.55 x 40 is raised to 25
  EXPECT_FLOAT_EQ(low[0].y, -9);
  EXPECT_FLOAT_EQ(low[1].x, 50);
  EXPECT_FLOAT_EQ(low[3].x, 100);
  const auto none = bassenh_harmonics(100, 0, 0, 48000);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(none[i].y, -120) << i;
}

TEST(BassenhPanel, LayoutAndCrossoverDrag) {
  const BassenhLayout narrow = bassenh_layout(ImVec2(0, 0), ImVec2(779, 400));
  const BassenhLayout wide = bassenh_layout(ImVec2(0, 0), ImVec2(780, 400));
  EXPECT_EQ(narrow.margin, 8);
  EXPECT_EQ(narrow.knob, 30);
  EXPECT_EQ(wide.margin, 12);
  EXPECT_EQ(wide.knob, 44);
  EXPECT_FLOAT_EQ(wide.card_min.y, 400 - 12 - 86);
  EXPECT_FLOAT_EQ(wide.gx1, 780 - 12 - 48);
  EXPECT_FLOAT_EQ(wide.column_min.x, 780 - 12 - 40);
  EXPECT_FLOAT_EQ(wide.x_of(20), wide.gx0);
  EXPECT_NEAR(wide.x_of(2000), wide.gx1, 1e-3);
  EXPECT_NEAR(wide.x_of(150), wide.gx0 + 0.43753064f * wide.pw, 1e-3);

  BassenhLayout l = wide;
  l.gx0 = 0;
  l.pw = 500;
  EXPECT_DOUBLE_EQ(bassenh_drag_freq("bassenh", 100, 1, l), 101);    // 100.9 Hz, 1 Hz steps from 100
  EXPECT_DOUBLE_EQ(bassenh_drag_freq("bassenh", 100, -1, l), 99.1);  // 0.1 Hz steps below
  EXPECT_DOUBLE_EQ(bassenh_drag_freq("bassenh", 100, 400, l), 250);
  EXPECT_DOUBLE_EQ(bassenh_drag_freq("bassenh", 100, -400, l), 40);

  BassenhLayout flat = wide;
  flat.pw = 0;  // no plot: the drag keeps its start
  EXPECT_DOUBLE_EQ(bassenh_drag_freq("bassenh", 120, 5, flat), 120);

  EXPECT_FLOAT_EQ(bassenh_meter_follow(-90, -6), -6);
  EXPECT_FLOAT_EQ(bassenh_meter_follow(-6, -90), -6 + (-90 + 6) * 0.08f);
}

// ---- saturator ----

TEST(SaturatorPanel, ModeAndZones) {
  EXPECT_EQ(saturator_mode(4.6), 5);
  EXPECT_EQ(saturator_mode(2), 2);
  EXPECT_EQ(saturator_mode(-1), 0);
  EXPECT_EQ(saturator_mode(12), 8);
  const struct {
    float level;
    int zone;
  } cases[] = {{-140, -1}, {-24, -1},  {-23.9f, 0}, {-12.1f, 0}, {-12, 1},
               {0, 2},     {11.9f, 2}, {12, 3},     {24, 3},     {40, 3}};
  for (const auto& c : cases) EXPECT_EQ(saturator_zone(c.level), c.zone) << c.level;
  EXPECT_FLOAT_EQ(saturator_follow(0.1f, 0.5f, 0.08f), 0.5f);
  EXPECT_FLOAT_EQ(saturator_follow(0.5f, 0.1f, 0.08f), 0.5f + (0.1f - 0.5f) * 0.08f);
}

TEST(SaturatorPanel, HarmonicsOfASineThroughTheCurve) {
  // A symmetric curve adds no even harmonics; the fundamental is the reference.
  const SaturatorCurve soft = saturator_curve_of(0, 24, false, false, 1, 0);
  const auto h = saturator_harmonics(soft, 0.5f);
  EXPECT_EQ(h[0], 0.0f);
  for (const int k : {2, 4, 6, 8, 10}) EXPECT_LT(h[k] / h[1], 1e-4f) << k;
  EXPECT_GT(h[3] / h[1], 0.05f);
  EXPECT_GT(saturator_thd(h), 5.0f);
  // An asymmetric curve does add them.
  const auto tube = saturator_harmonics(saturator_curve_of(4, 24, false, false, 1, 0), 0.5f);
  EXPECT_GT(tube[2] / tube[1], 0.01f);
  // A dry mix is a straight line: no distortion at all.
  const SaturatorCurve dry = saturator_curve_of(3, 36, true, true, 0, 0);
  EXPECT_NEAR(saturator_thd(saturator_harmonics(dry, 0.5f)), 0.0f, 0.05f);
  EXPECT_NEAR(saturator_harmonics(dry, 0.5f)[1], 0.5f, 1e-4);
  // Punish adds 18 dB of drive; output scales the curve.
  EXPECT_NEAR(saturator_curve_of(0, 6, true, false, 1, 0).drive, std::pow(10.0f, 24.0f / 20.0f), 1e-3);
  EXPECT_NEAR(saturator_curve_of(2, 0, false, false, 0, -6)(0.5f), 0.5f * std::pow(10.0f, -0.3f), 1e-6);
}

TEST(SaturatorPanel, LayoutSwitchesAt780) {
  const SaturatorLayout narrow = saturator_layout(ImVec2(0, 0), ImVec2(779, 500));
  const SaturatorLayout wide = saturator_layout(ImVec2(0, 0), ImVec2(780, 500));
  EXPECT_EQ(narrow.k, 30);
  EXPECT_EQ(narrow.pad, 8);
  EXPECT_EQ(wide.k, 44);
  EXPECT_EQ(wide.pad, 12);
  EXPECT_FLOAT_EQ(wide.strip_top, 488 - 86);
  EXPECT_FLOAT_EQ(wide.y0, 12 + 34);
  EXPECT_FLOAT_EQ(wide.y1, wide.strip_top - 8);
  EXPECT_FLOAT_EQ(wide.curve_right, 12 + std::min(wide.gh, 0.42f * 756));
  EXPECT_FLOAT_EQ(wide.sine_max().y, wide.y0 + wide.gh / 2 - 4);
  EXPECT_FLOAT_EQ(wide.harm_min().y, wide.y0 + wide.gh / 2 + 4);
  EXPECT_FLOAT_EQ(wide.drive_min().x, wide.curve_right + 8);
  EXPECT_FLOAT_EQ(wide.drive_max().x, wide.curve_right + 58);
}

}  // namespace
}  // namespace vq
