// The painters several effect panels share: the centre-zero bar and the alpha helper.
#include "panels/fx/effect_painters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vq
