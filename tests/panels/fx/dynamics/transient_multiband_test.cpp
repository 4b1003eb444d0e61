// The transient shaper and multiband panels: their layouts at the width where they turn wide, the model
// hit, the band and crossover maths, and their readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panels/fx/dynamics/multiband_panel.h"
#include "panels/fx/dynamics/transient_panel.h"

namespace vq {
namespace {

// ---- transient ----

TEST(TransientPanel, LayoutTurnsWideAt780) {
  const struct {
    float width;
    bool wide;
    float margin, base, hit_width;
  } cases[] = {
      {779, false, 8, 30, 0.42f * 763},
      {780, true, 12, 44, 0.42f * 756},
      {300, false, 8, 30, 150},  // the hit graph keeps 150 px
  };
  for (const auto& c : cases) {
    const TransientLayout l = transient_layout(ImVec2(0, 0), ImVec2(c.width, 500));
    EXPECT_EQ(l.wide, c.wide) << c.width;
    EXPECT_EQ(l.base, c.base) << c.width;
    EXPECT_FLOAT_EQ(l.strip_min.x, c.margin);
    EXPECT_FLOAT_EQ(l.strip_max.y, 500 - c.margin);
    EXPECT_FLOAT_EQ(l.strip_max.y - l.strip_min.y, 42 + c.base) << c.width;
    EXPECT_FLOAT_EQ(l.hit_max.x - l.hit_min.x, c.hit_width) << c.width;
    EXPECT_FLOAT_EQ(l.hit_max.y, l.strip_min.y - 8);
    EXPECT_FLOAT_EQ(l.level_min.x, l.hit_max.x + 8);
    EXPECT_FLOAT_EQ(l.level_max.x, c.width - c.margin);
  }
}

TEST(TransientPanel, ModelHitFollowsTheTwoSettings) {
  const ImVec2 h0(10, 10), h1(410, 310);
  std::vector<ImVec2> in, out;
  // A = (410 - 12) - 22 = 376, so floor(376 / 1.5) + 1 points from x = 22 to x = 398.
  transient_hit_curves(h0, h1, 0, 0, in, out);
  ASSERT_EQ(in.size(), 251u);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_FLOAT_EQ(in.front().x, 22);
  EXPECT_FLOAT_EQ(in.back().x, 398);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].x, in[i].x);
    EXPECT_EQ(out[i].y, in[i].y) << i;  // nothing applied: the curves coincide
  }

  // A boosted attack scales the graph down so the boosted peak stays inside (top at y0 + 28).
  EXPECT_NEAR(transient_hit_normaliser(12), 3.567, 0.001);
  EXPECT_NEAR(transient_hit_normaliser(-6), 0.896, 1e-12);
  const std::vector<ImVec2> flat_in = in;
  transient_hit_curves(h0, h1, 12, 0, in, out);
  float top = 1e9f;
  for (const ImVec2& p : out) top = std::min(top, p.y);
  EXPECT_GT(top, 10 + 28.0f);
  for (size_t i = 1; i < in.size(); ++i) EXPECT_GT(in[i].y, flat_in[i].y) << i;  // the input sits lower

  // A cut sustain pulls the tail below the input from 30 ms, fully (-12 dB) from 80 ms.
  transient_hit_curves(h0, h1, 0, -12, in, out);
  const float yb = 310 - 18;
  for (size_t i = 1; i < in.size(); ++i) {
    const double k = static_cast<double>(i) / 250.0, t = 0.3 * k * k;
    if (t <= 0.03) {
      EXPECT_EQ(out[i].y, in[i].y) << t;
    } else if (t >= 0.08) {
      EXPECT_NEAR((yb - out[i].y) / (yb - in[i].y), std::pow(10.0, -12.0 / 20.0), 1e-4) << t;
    } else {
      EXPECT_GT(out[i].y, in[i].y) << t;
    }
  }
  // No room: no curves.
  transient_hit_curves(ImVec2(0, 0), ImVec2(24, 100), 0, 0, in, out);
  EXPECT_TRUE(in.empty());
  EXPECT_TRUE(out.empty());
}

TEST(TransientPanel, GainBandTextAndKnobSpacing) {
  const TransientBand small = transient_gain_band(0, 100);  // (100 - 21) * 0.26 < 40
  EXPECT_FLOAT_EQ(small.top, 21);
  EXPECT_FLOAT_EQ(small.bottom, 61);
  EXPECT_FLOAT_EQ(small.zero, 41);
  EXPECT_FLOAT_EQ(small.per_db, 16.0f / 12.0f);  // +-12 dB lie 4 px inside the band
  EXPECT_FLOAT_EQ(transient_gain_band(0, 1000).bottom, 21 + 110);
  EXPECT_FLOAT_EQ(transient_gain_band(0, 321).bottom, 21 + 78);

  EXPECT_EQ(transient_gain_text(0.04f), "GAIN 0.0 dB");
  EXPECT_EQ(transient_gain_text(-0.04f), "GAIN 0.0 dB");
  EXPECT_EQ(transient_gain_text(-3.0f), "GAIN -3.0 dB");
  EXPECT_EQ(transient_gain_text(4.25f), "GAIN +4.2 dB");

  // Wide: the knobs sit 90 + 44 apart at most; narrow and small: half the width.
  EXPECT_FLOAT_EQ(transient_knob_offset(transient_layout(ImVec2(0, 0), ImVec2(1040, 640))), 67);
  EXPECT_FLOAT_EQ(transient_knob_offset(transient_layout(ImVec2(0, 0), ImVec2(216, 400))), 50);
}

// ---- multiband ----

TEST(MultibandPanel, LayoutTurnsWideAt780) {
  const MultibandLayout wide = multiband_layout(ImVec2(0, 0), ImVec2(780, 500));
  EXPECT_TRUE(wide.wide);
  EXPECT_EQ(wide.knob, 44);
  EXPECT_EQ(wide.rows, 1);
  EXPECT_FLOAT_EQ(wide.section_max.y - wide.section_min.y, 86);
  EXPECT_FLOAT_EQ(wide.graph_max.y, 488 - 86 - 8);
  const float w = 780 - 24;
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(wide.strip_min[k].x, 12 + 0.27f * k * w);
    EXPECT_FLOAT_EQ(wide.strip_max[k].x, 12 + 0.27f * (k + 1) * w);
    EXPECT_FLOAT_EQ(wide.strip_min[k].y, 488 - 86 + 8);
  }
  // Two cells of min((A1 - A0) / 2, 62 + 44) centred in 0.82 w .. w.
  const float a0 = 12 + 0.82f * w, a1 = 768, cell = (a1 - a0) / 2;
  EXPECT_FLOAT_EQ(wide.shared_x[0], (a0 + a1) / 2 - cell / 2);
  EXPECT_FLOAT_EQ(wide.shared_x[1], (a0 + a1) / 2 + cell / 2);
  // With more room the cells stop growing at 62 + 44.
  const MultibandLayout wider = multiband_layout(ImVec2(0, 0), ImVec2(2000, 500));
  EXPECT_FLOAT_EQ(wider.shared_x[1] - wider.shared_x[0], 106);
  EXPECT_FLOAT_EQ(wide.shared_y, 488 - 86 + 8 + 5 + 22);

  const MultibandLayout narrow = multiband_layout(ImVec2(0, 0), ImVec2(779, 500));
  EXPECT_FALSE(narrow.wide);
  EXPECT_EQ(narrow.knob, 30);
  EXPECT_EQ(narrow.row, 71);
  EXPECT_FLOAT_EQ(narrow.section_max.y - narrow.section_min.y, 150);
  const float top = 492 - 150 + 8, mid = 8 + (779 - 16) / 2.0f;
  EXPECT_FLOAT_EQ(narrow.strip_min[0].x, 8);
  EXPECT_FLOAT_EQ(narrow.strip_max[0].x, mid);
  EXPECT_FLOAT_EQ(narrow.strip_min[1].x, mid);
  EXPECT_FLOAT_EQ(narrow.strip_max[1].x, 771);
  EXPECT_FLOAT_EQ(narrow.strip_min[2].y, top + 71);  // the high band starts the second row
  EXPECT_FLOAT_EQ(narrow.strip_max[2].x, mid);
  EXPECT_FLOAT_EQ(narrow.shared_y, top + 71 + 5 + 15);
}

TEST(MultibandPanel, BandAndCrossoverMaths) {
  EXPECT_EQ(multiband_high_split(150, 3000), 3000);
  EXPECT_EQ(multiband_high_split(500, 600), 750);
  EXPECT_EQ(multiband_high_split(NAN, 2500), 2500);

  EXPECT_FLOAT_EQ(multiband_freq_x(16, 10, 600), 10);
  EXPECT_NEAR(multiband_freq_x(24000, 10, 600), 610, 1e-3);
  EXPECT_FLOAT_EQ(multiband_freq_x(0.5, 10, 600), multiband_freq_x(1, 10, 600));  // below 1 Hz: 1 Hz
  EXPECT_LT(multiband_freq_x(1, 10, 600), 10);

  const struct {
    float width;
    size_t points;
  } counts[] = {{100, 64}, {127, 64}, {500, 250}, {1280, 640}, {3000, 640}};
  for (const auto& c : counts) EXPECT_EQ(multiband_spectrum_points(c.width), c.points) << c.width;

  // 0 dB at gy0 + 30, -60 dB at gy1 - 16 (graph 10..310, H = 300).
  EXPECT_FLOAT_EQ(multiband_level_y(0, 310, 300), 40);
  EXPECT_FLOAT_EQ(multiband_level_y(-60, 310, 300), 294);
  EXPECT_FLOAT_EQ(multiband_level_y(-90, 310, 300), 294);
  EXPECT_FLOAT_EQ(multiband_level_y(-30, 310, 300), 167);

  // A threshold drag follows the scale; Shift moves it a quarter as far.
  EXPECT_DOUBLE_EQ(multiband_threshold_drag(-20, -25.4f, false, 300), -20 + 25.4f * 60.0 / 254);
  EXPECT_DOUBLE_EQ(multiband_threshold_drag(-20, -25.4f, true, 300), -20 + 25.4f * 0.25f * 60.0 / 254);
  // A graph too small for the scale (or for the axis) leaves the value where the drag started.
  EXPECT_EQ(multiband_threshold_drag(-20, -25, false, 46), -20);
  EXPECT_EQ(multiband_crossover_drag(150, 30, 10, 0), 150);

  // A crossover drag keeps the frequency under the pointer: no movement keeps it, the full width
  // multiplies it by 1500.
  EXPECT_NEAR(multiband_crossover_drag(150, 0, 10, 600), 150, 1e-3);
  EXPECT_NEAR(multiband_crossover_drag(150, 600, 10, 600), 225000, 0.1);
  EXPECT_NEAR(multiband_crossover_drag(3000, -600 * std::log(2.0f) / std::log(1500.0f), 10, 600), 1500, 1e-2);

  EXPECT_EQ(multiband_reduction_text(0.04f), "0.0 dB");
  EXPECT_EQ(multiband_reduction_text(0.05f), "-0.1 dB");
  EXPECT_EQ(multiband_reduction_text(3.21f), "-3.2 dB");
  EXPECT_EQ(multiband_reduction_text(NAN), "0.0 dB");
}

}  // namespace
}  // namespace vq
