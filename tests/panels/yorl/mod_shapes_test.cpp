// The MOD page's geometry and value rules measured directly: the envelope's segments, the LFO graph's
// values, the destination picker's columns and the depth a knob menu's slider sends.
#include <gtest/gtest.h>

#include <array>

#include "panels/yorl/modview/mod_page.h"

namespace vq {
namespace {

// A 456-wide rect gives the plot L = 14, W = 428, Q = 107; the plot runs from y 12 to 88 (H = 76).
const ImVec4 kEnvRect{0, 0, 456, 100};

TEST(YorlEnvShape, SegmentsAndLevels) {
  // attack, hold, decay, sustain, release, and the three curves.
  const std::array<float, 8> flat_hold{0, 0, 1, 0.5f, 1, 0, 0, 0};
  const EnvShape a = yorl_env_shape(kEnvRect, flat_hold);
  ASSERT_EQ(a.points.size(), 77u);
  EXPECT_FLOAT_EQ(a.q, 107.0f);
  EXPECT_NEAR(a.attack_end - 14.0f, 0.02f * 107.0f, 1e-4f);  // attack 0 keeps its minimum width
  EXPECT_FLOAT_EQ(a.hold_end, a.attack_end);                 // hold 0 has no width at all
  EXPECT_NEAR(a.sustain_end - a.decay_end, 0.14f * 428.0f, 1e-3f);
  EXPECT_NEAR(a.points[24].y, 12.0f, 1e-4f);                 // the attack ends on level 1
  EXPECT_NEAR(a.points[50].y, 50.0f, 1e-4f);                 // the decay ends on the sustain (0.5)
  EXPECT_NEAR(a.points[76].y, 88.0f, 1e-4f);                 // the release ends on level 0
  EXPECT_NEAR(a.points[12].y, 88.0f - 0.5f * 76.0f, 1e-3f);  // a straight attack is halfway at half time

  // A tiny hold still jumps to its minimum width; every time at its maximum overshoots by 0.04 W.
  const std::array<float, 8> longest{10000, 5000, 15000, 1, 15000, 0, 0, 0};
  const EnvShape b = yorl_env_shape(kEnvRect, longest);
  EXPECT_NEAR(b.release_end - 14.0f, 4.16f * 107.0f, 1e-2f);
  const std::array<float, 8> tiny_hold{0, 0.001f, 1, 1, 1, 0, 0, 0};
  const EnvShape c = yorl_env_shape(kEnvRect, tiny_hold);
  EXPECT_GE(c.hold_end - c.attack_end, 0.02f * 107.0f * 0.6f - 1e-4f);

  // Curves bend the attack: a positive curve rises fast first, a negative one slowly.
  const std::array<float, 8> fast{0, 0, 1, 1, 1, 1, 0, 0}, slow{0, 0, 1, 1, 1, -1, 0, 0},
      straight{0, 0, 1, 1, 1, 0.0005f, 0, 0};
  EXPECT_LT(yorl_env_shape(kEnvRect, fast).points[12].y, 50.0f - 10.0f);
  EXPECT_GT(yorl_env_shape(kEnvRect, slow).points[12].y, 50.0f + 10.0f);
  EXPECT_NEAR(yorl_env_shape(kEnvRect, straight).points[12].y, 50.0f, 1e-3f);
}

TEST(YorlLfoGraph, ShapesAndSteps) {
  std::array<float, 16> steps{};
  steps[0] = 1.0f;
  steps[1] = -1.0f;
  EXPECT_NEAR(yorl_lfo_graph_value(0, 8, 0, steps, 0.0f), 0.0f, 1e-6f);   // sine starts on the middle line
  EXPECT_NEAR(yorl_lfo_graph_value(2, 8, 0, steps, 0.0f), -1.0f, 1e-6f);  // saw up starts at the bottom
  // Two hard steps make a square wave; with smooth 1 they glide in straight lines, step 2 back to step 1.
  EXPECT_FLOAT_EQ(yorl_lfo_graph_value(7, 2, 0, steps, 0.3f), 1.0f);
  EXPECT_FLOAT_EQ(yorl_lfo_graph_value(7, 2, 0, steps, 0.7f), -1.0f);
  EXPECT_NEAR(yorl_lfo_graph_value(7, 2, 1, steps, 0.25f), 0.0f, 1e-5f);
  EXPECT_NEAR(yorl_lfo_graph_value(7, 2, 1, steps, 0.75f), 0.0f, 1e-5f);
  // The random shapes show the fixed preview levels.
  EXPECT_NEAR(yorl_lfo_graph_value(5, 8, 0, steps, 0.01f), -1.0f, 1e-6f);
  EXPECT_NEAR(yorl_lfo_graph_value(5, 8, 0, steps, 0.13f), 0.522f, 1e-3f);
}

TEST(YorlDestinationPicker, ColumnsAndPlacement) {
  struct Case {
    float width;
    int columns;
    float column_width;
  };
  for (const Case c : {Case{150, 1, 150}, Case{392, 2, 190}, Case{588, 3, 188}}) {
    const PickerLayout lay = yorl_picker_layout(std::vector<size_t>{3}, c.width);
    EXPECT_EQ(lay.columns, c.columns) << c.width;
    EXPECT_FLOAT_EQ(lay.column_width, c.column_width) << c.width;
  }
  // Groups of 5, 2 and 9 rows in two columns: heights 146, 80 and 234 against a target of 274.
  const PickerLayout lay = yorl_picker_layout(std::vector<size_t>{5, 2, 9}, 392);
  ASSERT_EQ(lay.place.size(), 3u);
  EXPECT_EQ(lay.place[0], (std::pair<int, float>{0, 0}));
  EXPECT_EQ(lay.place[1], (std::pair<int, float>{0, 146}));
  EXPECT_EQ(lay.place[2], (std::pair<int, float>{1, 0}));
  EXPECT_FLOAT_EQ(lay.height, 234.0f);
}

TEST(YorlKnobModMenu, SliderNeverRemovesAConnection) {
  struct Case {
    double depth, before, sent;
  };
  for (const Case c : {Case{0.4, 0.3, 0.4}, Case{0.004, 0.3, 0.005}, Case{-0.002, 0.3, -0.005},
                       Case{0.0, -0.2, -0.005}, Case{0.0, 0.2, 0.005}, Case{-0.005, 0.1, -0.005}}) {
    EXPECT_DOUBLE_EQ(yorl_mod_chip_depth(c.depth, c.before), c.sent) << c.depth << " from " << c.before;
  }
}

}  // namespace
}  // namespace vq
