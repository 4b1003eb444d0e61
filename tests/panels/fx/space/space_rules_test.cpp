// The rules the space panels draw from, without a window: value texts, the delay's span and repeat
// colours, the reverb's decay model and time axis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/device.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/modulation/chorus_panel.h"
#include "panels/fx/modulation/mod_helpers.h"
#include "panels/fx/space/space_panels.h"
#include "panels/fx/utility/imager_panel.h"

namespace vq {
namespace {

TEST(SpaceTexts, KnobAndLabelTexts) {
  const struct {
    std::string got, want;
  } cases[] = {
      {feedback_value_text(0.35), "35 % \xC2\xB7 7 rep."},
      {feedback_value_text(0.0), "0 % \xC2\xB7 1 rep."},
      {feedback_value_text(0.95), "95 % \xC2\xB7 99 rep."},  // 135 passes, shown as the most
      {feel_value_text(33), "+33 %"},
      {feel_value_text(-0.4), "straight"},
      {feel_value_text(-20), "-20 %"},
      {width_value_text(1.004), "as is"},
      {width_value_text(0.0), "mono"},
      {width_value_text(1.5), "150 %"},
      {mod_rate_text(0.4), "0.40 Hz"},
      {mod_rate_text(2.5), "2.5 Hz"},
      {feedback_text(0.35), "+35 %"},
      {feedback_text(-0.5), "-50 %"},
      {delay_ms_text(120), "120 ms"},
      {delay_ms_text(12.5), "12.5 ms"},
      {delay_ms_text(2.5), "2.50 ms"},
      {degrees_text(90), "90\xC2\xB0"},
      {smooth_text(2), "2.0 ms"},
      {reverb_width_text(0.004), "mono"},
      {reverb_width_text(0.5), "50 %"},
      {reverb_early_text(0.01), "tail only"},
      {reverb_early_text(0.99), "early only"},
      {reverb_early_text(0.5), "50 %"},
      {reverb_rate_text(0.6), "0.60 Hz"},
      {phaser_curve_label(1000), "1.00 kHz"},
      {flanger_curve_label(5e-5f), "0"},
      {flanger_curve_label(-1.25f), "-1.2 ms"},
      {tremolo_curve_label(0.25f), "25 %"},
      {mono_below_text(19.9), "off"},
      {mono_below_text(400), "400 Hz"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DelayRules, SpanCoversTheRepeatsInWholeBars) {
  // Defaults at 120 BPM: 9.12 dB per pass, 7 passes to -60 dB, 2.66 s needed: two bars.
  DelaySpan s = delay_span(0.35, 0, 0, 0.35, 0.5);
  EXPECT_EQ(s.repeats_shown, 7);
  EXPECT_EQ(s.bars, 2);
  EXPECT_DOUBLE_EQ(s.span_s, 4.0);
  // No feedback: one repeat, and at least three delay times are shown.
  s = delay_span(0.0, 0, 0, 0.35, 0.5);
  EXPECT_EQ(s.repeats_shown, 1);
  EXPECT_EQ(s.bars, 1);
  // The space echo shows three times as far; long delays are held at 16 bars.
  EXPECT_EQ(delay_span(0.35, 3, 0, 0.35, 0.5).bars, 4);
  EXPECT_EQ(delay_span(0.95, 0, 0, 2.0, 0.5).bars, 16);
  // Feel stretches by its percentage: 3.04 s become 4.56 s.
  EXPECT_EQ(delay_span(0.35, 0, 0, 0.4, 0.5).bars, 2);
  EXPECT_EQ(delay_span(0.35, 0, -50, 0.4, 0.5).bars, 3);
}

TEST(DelayRules, RepeatsDarkenAsTheLoopFiltersNarrowThem) {
  constexpr uint32_t accent = 0xffc8b34f;
  // Digital with wide filters: the first pass is unfiltered and keeps the light colour.
  const uint32_t first = delay_repeat_colour(accent, 0, 0.35, 150, 7000, 0);
  const int light[3] = {132, 202, 216};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<int>((first >> (8 * i)) & 0xff), light[i], 1) << i;
  EXPECT_EQ(first >> 24, 0xffu);
  // Tight filters: later passes move toward the dark colour, channel by channel.
  uint32_t before = delay_repeat_colour(accent, 3, 0.35, 800, 2000, 0);
  for (uint32_t pass = 1; pass < 8; ++pass) {
    const uint32_t c = delay_repeat_colour(accent, 3, 0.35, 800, 2000, pass);
    EXPECT_LE(c & 0xff, before & 0xff) << pass;  // red falls toward 90
    before = c;
  }
  EXPECT_NE(before, first);
}

TEST(ReverbRules, DecayModelMatchesTheDevicesLoops) {
  ParamMap plate;  // every name missing: the model's own fallbacks are the plate defaults but algo 0
  plate["algo"] = 1;
  EXPECT_NEAR(reverb_decay_at(plate, 48000, 250), 1.80f, 0.01f);
  EXPECT_NEAR(reverb_decay_at(plate, 48000, 6000), 1.38f, 0.01f);
  // Classic ignores decay_s.
  ParamMap classic = {{"algo", 0}, {"size", 0.6}, {"damping", 0.4}, {"decay_s", 9}};
  EXPECT_NEAR(reverb_decay_at(classic, 48000, 250), 1.52f, 0.01f);
  EXPECT_NEAR(reverb_decay_at(classic, 48000, 6000), 1.06f, 0.01f);
  // Without damping the highs last as long as the lows.
  ParamMap undamped = {{"algo", 2}, {"damping", 0.0005}, {"decay_s", 3}};
  EXPECT_FLOAT_EQ(reverb_decay_at(undamped, 48000, 250), reverb_decay_at(undamped, 48000, 6000));
  EXPECT_NEAR(reverb_decay_at(undamped, 48000, 250), 3.0f, 0.01f);
}

TEST(ReverbRules, AlgorithmFiguresAndTimeAxis) {
  const float mean[5] = {22.0f, 51.225f, 14.125f, 23.45f, 127.2f};
  const float onset[5] = {52.9f, 93.4f, 27.2f, 44.6f, 182.6f};
  for (int a = 1; a <= 5; ++a) {
    EXPECT_NEAR(reverb_figures(a).mean_loop_ms, mean[a - 1], 1e-3) << a;
    EXPECT_NEAR(reverb_figures(a).onset_base_ms, onset[a - 1], 1e-3) << a;
  }
  EXPECT_EQ(reverb_figures(1).early_level, 0.0f);
  EXPECT_EQ(reverb_figures(5).tap_ms[7], 293.0f);
  ReverbAxis x = reverb_axis(1.8f, 0.02f);  // 2.09 s needed
  EXPECT_EQ(x.T, 2.5f);
  EXPECT_EQ(x.step, 0.5f);
  x = reverb_axis(100.0f, 0.5f);  // 115.5 s: past the list
  EXPECT_EQ(x.T, 120.0f);
  EXPECT_EQ(x.step, 20.0f);
  EXPECT_EQ(reverb_axis(0.3f, 0.0f).step, 0.1f);
}

TEST(ReverbRules, EnvelopeRisesAfterThePreDelayAndFallsSixtyDecibels) {
  const ImVec2 p0(100, 50), p1(500, 350);  // 400 wide over 4 s, 300 tall over 60 dB
  const std::vector<ImVec2> pts = reverb_envelope_points(p0, p1, 4.0f, 0.5f, 0.1f, -3.0f, 2.0f);
  ASSERT_EQ(pts.size(), 91u);
  EXPECT_FLOAT_EQ(pts[0].x, 150);
  EXPECT_FLOAT_EQ(pts[0].y, 350);
  EXPECT_FLOAT_EQ(pts[10].x, 160);
  EXPECT_FLOAT_EQ(pts[10].y, 65);        // the -3 dB peak at pd + onset
  EXPECT_FLOAT_EQ(pts[50].y, 65 + 150);  // half way down the fall: -33 dB
  EXPECT_FLOAT_EQ(pts[90].x, 360);
  EXPECT_FLOAT_EQ(pts[90].y, 350);  // -63 dB held at the bottom
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_GE(pts[i].x, pts[i - 1].x);
}

}  // namespace
}  // namespace vq
