// The painters several effect panels share: the centre-zero bar, the knob card frame and the alpha helper.
#include "panels/fx/effect_painters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

TEST(BipolarMeter, BarFromTheCentre) {
  BipolarBar b = bipolar_bar(0, 100, 0);
  EXPECT_EQ(b.left, b.right);
  b = bipolar_bar(0, 100, 1.7f);
  EXPECT_FLOAT_EQ(b.left, 50);
  EXPECT_FLOAT_EQ(b.right, 99);
  EXPECT_FALSE(b.negative);
  b = bipolar_bar(0, 100, -0.5f);
  EXPECT_FLOAT_EQ(b.left, 25.5f);
  EXPECT_TRUE(b.negative);
  EXPECT_FALSE(bipolar_bar(0, 100, -0.0f).negative);
  b = bipolar_bar(0, 100, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(b.left, b.right);
  EXPECT_FALSE(b.negative);
}

TEST(PremulAlpha, ChannelsScaleToTheAlphaRoundedToTheNearest) {
  const struct {
    uint32_t colour, alpha, want;
  } cases[] = {
      {0xffffffffu, 255, 0xffffffffu}, {0xffffffffu, 128, 0x80808080u}, {0x12345678u, 0, 0x00000000u},
      {0x00010203u, 128, 0x80010102u},  // 1 * 128 / 255 = 0.502 rounds up, 3 * 128 / 255 = 1.506 to 2
      {0xff804020u, 64, 0x40201008u},   // the colour's own alpha is replaced
  };
  for (const auto& c : cases) EXPECT_EQ(premul_alpha(c.colour, c.alpha), c.want) << std::hex << c.colour;
}

TEST(KnobCardFrame, WideFrom780WithItsMarginKnobAndRow) {
  const struct {
    float width;
    float margin, knob, card_top, area_bottom;
    int count;
    float spacing, step, left, row_y;
  } cases[] = {
      // 12 margin, 44 knobs: the card is 44 + 42 tall; five knobs at most 62 past a knob apart.
      {900, 12, 44, 502, 494, 5, 62, 106, 185, 534},
      {780, 12, 44, 502, 494, 3, 60, 104, 234, 534},
      // Narrow: 8 margin, 30 knobs; a short row is spread no wider than the card allows.
      {779, 8, 30, 520, 512, 3, 60, 90, 254.5f, 545},
      {200, 8, 30, 520, 512, 5, 62, 36.8f, 8, 545},
  };
  test::FakeFrames h(test::catalog_store("chorus"));
  for (const auto& c : cases) {
    KnobCardFrame f{};
    h.frame(-10, -10, false, [&](PanelContext&) {
      Painter p(ImGui::GetWindowDrawList());
      f = knob_card_frame(p, ImVec2(0, 0), ImVec2(c.width, 600));
    });
    EXPECT_EQ(f.margin, c.margin) << c.width;
    EXPECT_EQ(f.knob, c.knob) << c.width;
    EXPECT_EQ(f.card_min.x, c.margin) << c.width;
    EXPECT_EQ(f.card_max.x, c.width - c.margin) << c.width;
    EXPECT_EQ(f.card_min.y, c.card_top) << c.width;
    EXPECT_EQ(f.card_max.y, 600 - c.margin) << c.width;
    EXPECT_EQ(f.area_min.y, c.margin) << c.width;
    EXPECT_EQ(f.area_max.y, c.area_bottom) << c.width;
    const KnobCardRow row = knob_card_row(f, ImVec2(0, 0), ImVec2(c.width, 600), c.count, c.spacing);
    EXPECT_FLOAT_EQ(row.step, c.step) << c.width;
    EXPECT_FLOAT_EQ(row.left, c.left) << c.width;
    EXPECT_FLOAT_EQ(row.y, c.row_y) << c.width;
  }
}

}  // namespace
}  // namespace vq
