// The kit's level conversions and tanh variants against the library's exact functions: each variant
// within its stated accuracy, with the edge values the devices rely on; the named device curves' shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"

namespace vq {
namespace {

using FloatFn = float (*)(float);

struct Variant {
  const char* name;
  FloatFn fn;
  double max_relative;
};

TEST(Levels, EveryDbToGainVariantAgreesWithTheExactPower) {
  const Variant variants[] = {
      {"pow", db_to_gain_pow, 1e-6}, {"exp", db_to_gain_exp, 4e-6}, {"exp2", db_to_gain_exp2, 4e-6}};
  for (const Variant& v : variants) {
    for (float db = -120.0f; db <= 24.0f; db += 0.37f) {
      const double exact = std::pow(10.0, static_cast<double>(db) / 20.0);
      EXPECT_NEAR(v.fn(db) / exact, 1.0, v.max_relative) << v.name << " at " << db << " dB";
    }
    EXPECT_NEAR(v.fn(-6.0205999f), 0.5f, 1e-6f) << v.name;
    EXPECT_NEAR(v.fn(0.0f), 1.0f, 1e-7f) << v.name;
  }
  EXPECT_DOUBLE_EQ(db_to_gain(20.0), 10.0);
}

// The power test must open on exactly the powers the root test opens on, right at the boundary too.
TEST(Levels, RootTestBoundarySplitsThePowersAsTheRootDoes) {
  for (float db = -300.0f; db <= 300.0f; db += 0.731f) {
    const float t = std::pow(10.0f, db / 20.0f);
    const float b = root_test_boundary(t);
    if (t < 1e-18f || t > 1e18f) {
      EXPECT_TRUE(std::isnan(b)) << db << " dB";
      continue;
    }
    ASSERT_FALSE(std::isnan(b)) << db << " dB";
    float p = b;
    for (int k = 0; k < 4; ++k) p = std::nextafter(p, 0.0f);
    for (int k = 0; k < 8; ++k, p = std::nextafter(p, INFINITY)) {
      EXPECT_EQ(std::sqrt(p) > t, p > b) << db << " dB, power " << p;
    }
    for (float f : {0.25f, 0.999f, 1.001f, 4.0f}) EXPECT_EQ(std::sqrt(b * f) > t, b * f > b) << db << " dB";
  }
  EXPECT_TRUE(std::isnan(root_test_boundary(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(root_test_boundary(0.0f)));
  EXPECT_TRUE(std::isnan(root_test_boundary(std::numeric_limits<float>::infinity())));
}

TEST(Levels, GainToDbVariantsReadSilenceAsMinus180) {
  for (FloatFn fn : {gain_to_db_floored, gain_to_db_clamped}) {
    for (float g : {1e-4f, 0.5f, 1.0f, 2.0f, 31.6f}) EXPECT_NEAR(fn(g), 20.0 * std::log10(g), 1e-4) << g;
    EXPECT_NEAR(fn(0.0f), -180.0f, 1e-3f);
    EXPECT_NEAR(fn(-1.0f), -180.0f, 1e-3f);
  }
  EXPECT_EQ(gain_to_db_floored(1e-9f), -180.0f);
  EXPECT_EQ(gain_to_db_floored(0.0f), -180.0f);
}

TEST(Levels, SampleCleanersKeepOrdinarySamplesAndZeroTheRest) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    float in, tiny, finite, bounded;
  };
  const Case cases[] = {{0.5f, 0.5f, 0.5f, 0.5f},       {-1e-19f, -1e-19f, -1e-19f, -1e-19f},
                        {9e-21f, 0.0f, 9e-21f, 9e-21f}, {-1e-30f, 0.0f, -1e-30f, -1e-30f},
                        {1e-40f, 0.0f, 1e-40f, 1e-40f}, {3e38f, 3e38f, 3e38f, 3e38f},
                        {kMax, kMax, kMax, 0.0f},       {kInf, kInf, 0.0f, 0.0f},
                        {-kInf, -kInf, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(flush_tiny(c.in), c.tiny) << c.in;
    EXPECT_EQ(finite_or_zero(c.in), c.finite) << c.in;
    EXPECT_EQ(bounded_or_zero(c.in), c.bounded) << c.in;
  }
  EXPECT_EQ(finite_or_zero(kNaN), 0.0f);
  EXPECT_EQ(bounded_or_zero(kNaN), 0.0f);
  EXPECT_TRUE(std::isnan(flush_tiny(kNaN)));
}

TEST(Waveshapes, EveryTanhVariantStaysWithinAFewUlpOfTanh) {
  const FloatFn variants[] = {fast_tanh, tanh_rational, tanh_series_exp};
  for (FloatFn fn : variants) {
    for (float x = -12.0f; x <= 12.0f; x += 0.00731f) {
      const double exact = std::tanh(static_cast<double>(x));
      EXPECT_NEAR(fn(x), exact, 4.0 * std::numeric_limits<float>::epsilon() * std::fabs(exact) + 1e-30)
          << "at " << x;
      EXPECT_EQ(fn(-x), -fn(x)) << "not odd at " << x;
    }
    EXPECT_EQ(fn(0.0f), 0.0f);
    EXPECT_EQ(fn(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(fn(-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE(std::isnan(fn(std::numeric_limits<float>::quiet_NaN())));
  }
}

// The safety clip: untouched to the knee, a smooth rise that never goes over full scale, held there
// from 1.584 on, odd, and a NaN left for the shell to clean.
TEST(Waveshapes, SoftKneeClipPassesBelowTheKneeAndEasesIntoFullScale) {
  for (float x : {0.0f, 0.1f, -0.5f, 0.708f, -0.708f}) EXPECT_EQ(soft_knee_clip(x), x) << x;
  for (float x : {1.584f, 2.0f, 100.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(soft_knee_clip(x), 1.0f) << x;
    EXPECT_EQ(soft_knee_clip(-x), -1.0f) << x;
  }
  float last = soft_knee_clip(0.708f);
  for (float x = 0.709f; x < 1.58f; x += 0.001f) {
    const float y = soft_knee_clip(x);
    // Its slope is 1 at the knee and 0 where it meets full scale, so in floats it touches both.
    EXPECT_GE(y, last) << "falling at " << x;
    EXPECT_LE(y, std::min(x, 1.0f)) << x;
    if (x > 0.75f && x < 1.5f) {
      EXPECT_GT(y, last) << "not rising at " << x;
      EXPECT_LT(y, std::min(x, 1.0f)) << "not easing at " << x;
    }
    EXPECT_LT(y - last, 0.0011f) << "a step at " << x;  // slope at most 1: no corner at the knee
    EXPECT_EQ(soft_knee_clip(-x), -y) << x;
    last = y;
  }
  EXPECT_TRUE(std::isnan(soft_knee_clip(std::numeric_limits<float>::quiet_NaN())));
}

// Moravel's saturator: odd, never falling, full scale from |x| = 3 on (also past the
// cut at 4.97 that skips the division), slope 1 at zero, and NaN stays NaN.
TEST(Waveshapes, RationalClipRisesToFullScaleAtThree) {
  float last = -1.0f;
  for (float x = -8.0f; x <= 8.0f; x += 0.00377f) {
    const float y = rational_clip(x);
    EXPECT_EQ(rational_clip(-x), -y) << "not odd at " << x;
    EXPECT_GE(y, last - 1e-6f) << "falls at " << x;  // rounding wobbles on the flat top only
    EXPECT_LE(std::fabs(y), 1.0f) << x;
    // (x - 3)^3 / (27 + 9 x^2) above 1: full scale at 3, to within rounding right there.
    if (std::fabs(x) >= 3.0f) {
      EXPECT_GE(std::fabs(y), 1.0f - 1e-6f) << x;
    }
    last = y;
  }
  EXPECT_LT(rational_clip(2.9f), 1.0f);
  EXPECT_EQ(rational_clip(4.96f), 1.0f);
  EXPECT_EQ(rational_clip(1e30f), 1.0f);
  EXPECT_NEAR(rational_clip(0.01f), 0.01f, 1e-6f);
  EXPECT_NEAR(rational_clip(1.0f), 28.0f / 36.0f, 1e-7f);
  EXPECT_EQ(rational_clip(0.0f), 0.0f);
  EXPECT_TRUE(std::isnan(rational_clip(std::numeric_limits<float>::quiet_NaN())));
}

// Eight-lane vectors are only handed to the always-inlined lane functions.
#pragma GCC diagnostic ignored "-Wpsabi"

TEST(Waveshapes, LaneTanhStaysNearTanhAndEveryWidthAgrees) {
  using F4 = lanes::Wide<4>::F;
  using F8 = lanes::Wide<8>::F;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float x = -12.0f; x <= 12.0f; x += 0.00931f) {
    const F4 four = tanh_rational_lanes<4>(F4{x, -x, 0.5f * x, 3.0f * x});
    const F8 eight = tanh_rational_lanes<8>(F8{x, -x, 0.5f * x, 3.0f * x, 0.0f, kInf, -kInf, x});
    const float inputs[4] = {x, -x, 0.5f * x, 3.0f * x};
    for (int k = 0; k < 4; ++k) {
      const double exact = std::tanh(static_cast<double>(inputs[k]));
      EXPECT_NEAR(four[k], exact, 4.0 * std::numeric_limits<float>::epsilon() * std::fabs(exact) + 1e-30)
          << "at " << inputs[k];
      EXPECT_EQ(std::memcmp(&four[k], &eight[k], sizeof(float)), 0) << "widths differ at " << inputs[k];
    }
    EXPECT_EQ(eight[4], 0.0f);
    EXPECT_EQ(eight[5], 1.0f);
    EXPECT_EQ(eight[6], -1.0f);
  }
}

}  // namespace
}  // namespace vq
