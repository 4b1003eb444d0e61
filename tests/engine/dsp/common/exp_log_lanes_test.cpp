// The kit's lane exponentials, logarithm and sine against the library's in double precision: within their
// stated accuracy over the ranges the devices use, with the edge values they rely on.
#include "engine/dsp/common/exp_log_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vq {
namespace {

using F4 = lanes::Wide<4>::F;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kUlp = std::numeric_limits<float>::epsilon();

TEST(ExpLogLanes, ExpFullStaysNearExpAcrossTheRange) {
  for (float x = -87.0f; x <= 88.0f; x += 0.0173f) {
    const F4 y = exp_full_lanes<4>(F4{x, -x, 0.001f * x, x + 0.5f});
    const float in[4] = {x, -x, 0.001f * x, x + 0.5f};
    for (int k = 0; k < 4; ++k) {
      if (!(std::fabs(in[k]) <= 87.0f)) continue;
      const double exact = std::exp(static_cast<double>(in[k]));
      EXPECT_NEAR(y[k], exact, 3.0 * kUlp * exact) << "at " << in[k];
    }
  }
}

TEST(ExpLogLanes, ExpFullEdges) {
  const F4 y = exp_full_lanes<4>(F4{0.0f, -100.0f, 100.0f, -kInf});
  EXPECT_EQ(y[0], 1.0f);
  EXPECT_EQ(y[1], 0.0f);
  EXPECT_EQ(y[2], kInf);
  EXPECT_EQ(y[3], 0.0f);
  EXPECT_TRUE(std::isnan(exp_full_lanes<4>(F4{} + std::numeric_limits<float>::quiet_NaN())[0]));
}

// The lane form of e^x on [0, 20] gives the same values as before it shared its polynomial.
TEST(ExpLogLanes, ExpOnItsRangeMatchesExpFull) {
  for (float x = 0.0f; x <= 20.0f; x += 0.0071f) {
    const F4 a = exp_lanes<4>(F4{x, 0.5f * x, 0.25f * x, 0.0f});
    const F4 b = exp_full_lanes<4>(F4{x, 0.5f * x, 0.25f * x, 0.0f});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], b[k]) << "at " << x;
  }
}

TEST(ExpLogLanes, Log2StaysNearLog2FromTinyToHuge) {
  // Every octave from 2^-126 to 2^127, and steps inside one octave around the reduction's split.
  for (int e = -126; e <= 127; ++e) {
    for (float m = 1.0f; m < 2.0f; m += 0.0137f) {
      const float x = std::ldexp(m, e);
      const F4 y = log2_lanes<4>(F4{x, x, x, x});
      const double exact = std::log2(static_cast<double>(x));
      // Absolute near 1 (where log2 is near 0), relative elsewhere: what a level in dB needs.
      EXPECT_NEAR(y[0], exact, 3.0 * kUlp * std::max(std::fabs(exact), 1.0)) << "at " << x;
    }
  }
  EXPECT_EQ(log2_lanes<4>(F4{} + 1.0f)[0], 0.0f);
  EXPECT_EQ(log2_lanes<4>(F4{} + 8.0f)[0], 3.0f);
  EXPECT_EQ(log2_lanes<4>(F4{} + kInf)[0], kInf);
  EXPECT_TRUE(std::isnan(log2_lanes<4>(F4{} + std::numeric_limits<float>::quiet_NaN())[0]));
}

// Phases of up to two turns either way, as the wobble's wow and flutter feed it: absolute error of a few ulp
// of 1, the sign right on both sides of each multiple of pi, and 0 at 0.
TEST(ExpLogLanes, SinStaysNearSinOverSeveralTurns) {
  constexpr float kPi = std::numbers::pi_v<float>;
  for (float x = -4.0f * kPi; x <= 4.0f * kPi; x += 0.00113f) {
    const float in[4] = {x, std::nextafter(kPi, 0.0f), std::nextafter(kPi, 4.0f), 0.5f * x};
    const F4 y = sin_lanes<4>(F4{in[0], in[1], in[2], in[3]});
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(y[k], std::sin(static_cast<double>(in[k])), 3.0 * kUlp) << "at " << in[k];
    }
  }
  EXPECT_GT(sin_lanes<4>(F4{} + std::nextafter(kPi, 0.0f))[0], 0.0f);
  EXPECT_LT(sin_lanes<4>(F4{} + std::nextafter(kPi, 4.0f))[0], 0.0f);
  EXPECT_EQ(sin_lanes<4>(F4{})[0], 0.0f);
}

}  // namespace
}  // namespace vq
