// The kit's glides measured in time: a one-pole glide covers 1 - 1/e of a step in its time constant,
// the snapping glide lands on its target exactly, and the block form matches stepping.
#include "engine/dsp/common/smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vq {
namespace {

struct Timing {
  float tau;   // s
  float rate;  // Hz
  float steps_per_update;
};

TEST(Smoother, OnePoleGlideCoversOneMinusOneOverEInItsTimeConstant) {
  const Timing cases[] = {
      {0.02f, 48000.0f, 1.0f}, {0.005f, 44100.0f, 1.0f}, {0.06f, 96000.0f, 1.0f}, {0.03f, 48000.0f, 32.0f}};
  for (const Timing& c : cases) {
    OnePoleSmoother s;
    s.coeff = smoother_coefficient(c.tau, c.rate, c.steps_per_update);
    s.set(0.0f);
    s.set(1.0f);
    const int steps = static_cast<int>(std::lround(c.tau * c.rate / c.steps_per_update));
    for (int i = 0; i < steps; ++i) s.step();
    EXPECT_NEAR(s.value, 1.0f - std::exp(-1.0f), 2e-3f) << c.tau << " s at " << c.rate;
    // Five time constants leave less than 1 %.
    for (int i = 0; i < 4 * steps; ++i) s.step();
    EXPECT_GT(s.value, 0.99f);
    EXPECT_LT(s.value, 1.0f);
  }
}

TEST(Smoother, OnePoleGlideTakesItsFirstTargetAtOnce) {
  OnePoleSmoother s;
  s.set(-6.0f);
  EXPECT_EQ(s.value, -6.0f);
  s.set(0.0f);
  EXPECT_EQ(s.value, -6.0f);
  s.step();
  EXPECT_GT(s.value, -6.0f);
  s.snap();
  EXPECT_EQ(s.value, 0.0f);
}

// The snap is absolute: a step that starts within 1e-7 of the target lands on it, one further away
// moves by the glide's fraction.
TEST(Smoother, SnappingGlideLandsOnceWithinItsThreshold) {
  for (const float target : {0.25f, -0.125f, 1e-6f, 0.1f}) {
    SnappingSmoother near{target - 0.9e-7f, target, 0.01f};
    EXPECT_EQ(near.step(), target) << target;
    SnappingSmoother far{target - 4e-7f, target, 0.5f};
    EXPECT_NE(far.step(), target) << target;
    EXPECT_GT(far.value, target - 4e-7f) << target;
    // A fast glide closes in and lands exactly, then stays.
    SnappingSmoother fast{0.0f, target, 0.5f};
    for (int i = 0; i < 64 && fast.value != target; ++i) fast.step();
    EXPECT_EQ(fast.value, target) << target;
    EXPECT_EQ(fast.step(), target) << target;
  }
}

TEST(Smoother, OnePoleGlideNeverLandsButSnappingOneDoes) {
  OnePoleSmoother plain;
  plain.set(0.0f);
  plain.set(1e-3f);
  plain.coeff = 0.01f;
  SnappingSmoother snapping{0.0f, 1e-3f, 0.01f};
  for (int i = 0; i < 20000; ++i) {
    plain.step();
    snapping.step();
  }
  EXPECT_EQ(snapping.value, 1e-3f);
  // The plain glide stalls a few ulp short where its step rounds away.
  EXPECT_NE(plain.value, 1e-3f);
  EXPECT_NEAR(plain.value, 1e-3f, 1e-8f);
}

TEST(Smoother, BlockGlideGivesTheSteppedValues) {
  OnePoleSmoother a;
  a.coeff = 0.01f;
  a.set(0.5f);
  a.set(-0.25f);
  OnePoleSmoother b = a;
  std::vector<float> block(3000);
  glide_block(a, block.data(), block.size());
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], b.step()) << i;
  EXPECT_EQ(a.value, b.value);
  // A settled glide fills the block with its value.
  OnePoleSmoother settled;
  settled.set(0.75f);
  glide_block(settled, block.data(), 16);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0.75f);
}

}  // namespace
}  // namespace vq
