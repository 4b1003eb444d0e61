// The nine saturation curves and the auto make-up gain.
#include "engine/dsp/colour/saturator/saturation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/dsp/common/fast_tanh.h"

namespace vq {
namespace {

// Pins the saturation curves, the fast tanh and the automatic make-up gain as plain functions of
// their arguments, with no device or stream state involved. A table of reference points fixes each
// curve's middle range, then further tests cover zero, far limits, float overflow, symmetry,
// plateaus and out-of-range mode numbers. The last tests check that the gain undoes half the drive
// when matching is off, and stays bounded and follows the measured level when it is on.
struct CurveRow {
  uint8_t mode;
  std::array<float, 5> expected;  // at -3, -0.5, 0.25, 1, 4
};

// Reference values evaluated in double precision from the curve definitions.
constexpr std::array<float, 5> kInputs = {-3.0f, -0.5f, 0.25f, 1.0f, 4.0f};
// Columns follow kInputs, so both arrays must change together. Row 2 shows the pattern: -3 clips
// to -1, -0.5 and 0.25 pass unchanged, and 4 clips to 1.
constexpr CurveRow kCurveTable[] = {
    {0, {-0.9950548f, -0.4621172f, 0.2449187f, 0.7615942f, 0.9993293f}},
    {1, {-1.253634f, -0.4218742f, 0.2211992f, 0.6321206f, 0.9816844f}},
    {2, {-1.0f, -0.5f, 0.25f, 1.0f, 1.0f}},
    {3, {-1.0f, -0.9419586f, 0.7615972f, 0.9970299f, 1.0f}},
    {4, {-1.401233f, -0.5340051f, 0.2286079f, 0.6233061f, 0.7740034f}},
    {5, {-0.9304362f, -0.4584814f, 0.2498829f, 0.7828583f, 1.034826f}},
    {6, {-0.994291f, -0.4494414f, 0.2493371f, 0.7778881f, 0.999423f}},
    {7, {-0.5530463f, -0.3296835f, 0.2497565f, 0.8408964f, 0.9990258f}},
    {8, {-0.575f, -0.487389f, 0.2487282f, 0.4248633f, 0.425f}},
};

TEST(SaturationCurve, TableOfInputsPerCurve) {
  for (const CurveRow& row : kCurveTable) {
    for (size_t i = 0; i < kInputs.size(); ++i) {
      // The tolerance is absolute, so small outputs are held less tightly than large ones in
      // relative terms. The int cast makes the mode print as a number, since a uint8_t streams as
      // a character.
      EXPECT_NEAR(saturation_curve(row.mode, kInputs[i]), row.expected[i], 2e-6f)
          << "mode " << int(row.mode) << " x " << kInputs[i];
    }
  }
}

// A curve that missed zero would turn silence into a constant offset. Mode 8 shifts its input by
// 0.15, so it has to take 0.075 off its output again; rounding there is why the bound is not exact
// equality.
TEST(SaturationCurve, ZeroMapsToZero) {
  for (uint8_t mode = 0; mode <= 8; ++mode) {
    EXPECT_LE(std::fabs(saturation_curve(mode, 0.0f)), 1e-7f) << "mode " << int(mode);
  }
}

struct Limits {
  uint8_t mode;
  float high, low;
};

TEST(SaturationCurve, LimitsFarBeyondTheKnee) {
  constexpr Limits kLimits[] = {
      {0, 1.0f, -1.0f}, {1, 1.0f, -1.428571f},      {2, 1.0f, -1.0f},
      {3, 1.0f, -1.0f}, {4, 0.774406f, -1.411059f}, {5, 1.05f, -0.95f},
      {6, 1.0f, -1.0f}, {7, 1.0f, -0.555556f},      {8, 0.425f, -0.575f},
  };
  for (const Limits& l : kLimits) {
    for (float x : {1e3f, 1e5f, 1e6f}) {
      EXPECT_NEAR(saturation_curve(l.mode, x), l.high, 1e-4f) << "mode " << int(l.mode) << " x " << x;
      EXPECT_NEAR(saturation_curve(l.mode, -x), l.low, 1e-4f) << "mode " << int(l.mode) << " x " << -x;
    }
  }
}

// At 4e4 the shifted input is about 80000, just past the overflow, and at 3e38 even doubling the
// input overflows. For mode 5 the square of 1e20 is already infinite, and infinity over infinity
// would give NaN.
TEST(SaturationCurve, KneeCurvesStaySaturatedWhereThePowerWouldOverflow) {
  // |2x + 0.15|^8 overflows a float above about 6.5e4; the curve must not fall back towards -0.075.
  for (float x : {4e4f, 1e5f, 1e6f, 1e20f, 3e38f}) {
    EXPECT_NEAR(saturation_curve(8, x), 0.425f, 1e-6f) << x;
    EXPECT_NEAR(saturation_curve(8, -x), -0.575f, 1e-6f) << x;
    EXPECT_NEAR(saturation_curve(7, x), 1.0f, 1e-6f) << x;
    EXPECT_NEAR(saturation_curve(5, x), 1.05f, 1e-6f) << x;
    EXPECT_NEAR(saturation_curve(5, -x), -0.95f, 1e-6f) << x;
  }
  // Either side of the switch to the large-input form the values agree.
  EXPECT_NEAR(saturation_curve(8, 4999.9f), saturation_curve(8, 5000.1f), 1e-6f);
}

TEST(SaturationCurve, FiniteForEveryInputUpToAMillion) {
  for (uint8_t mode = 0; mode <= 8; ++mode) {
    // Geometric steps cover nine decades in about forty points.
    for (float x = 1e-3f; x <= 1e6f; x *= 1.7f) {
      EXPECT_TRUE(std::isfinite(saturation_curve(mode, x))) << "mode " << int(mode) << " x " << x;
      EXPECT_TRUE(std::isfinite(saturation_curve(mode, -x))) << "mode " << int(mode) << " x " << -x;
    }
  }
}

TEST(SaturationCurve, SymmetricCurvesAreOdd) {
  for (uint8_t mode : {0, 2, 3}) {
    for (float x : {0.01f, 0.3f, 0.9f, 2.5f, 40.0f}) {
      EXPECT_EQ(saturation_curve(mode, -x), -saturation_curve(mode, x)) << "mode " << int(mode) << " x " << x;
    }
  }
}

// Averaging the outputs for x and -x cancels the odd part. At x = 2 the remainder should be 0.05 *
// 4 / 5 = 0.04.
TEST(SaturationCurve, ConsoleEvenPartIsTheSmallSquareTerm) {
  for (float x : {0.1f, 0.7f, 2.0f, 10.0f}) {
    const float even = 0.5f * (saturation_curve(5, x) + saturation_curve(5, -x));
    EXPECT_NEAR(even, 0.05f * x * x / (x * x + 1.0f), 1e-6f) << x;
  }
}

TEST(SaturationCurve, AsymmetricCurvesAreNotOdd) {
  for (uint8_t mode : {1, 4, 6, 7, 8}) {
    EXPECT_GT(std::fabs(saturation_curve(mode, 2.0f) + saturation_curve(mode, -2.0f)), 1e-3f) << int(mode);
  }
}

// Exact equality demands a flat plateau from 12 outwards; a curve still creeping towards its limit
// could fail.
TEST(SaturationCurve, TubeAndTapeHoldTheirValueBeyondTwelve) {
  for (uint8_t mode : {4, 6}) {
    EXPECT_EQ(saturation_curve(mode, 50.0f), saturation_curve(mode, 12.0f));
    EXPECT_EQ(saturation_curve(mode, -50.0f), saturation_curve(mode, -12.0f));
  }
}

TEST(SaturationCurve, ModesAboveEightAreTransistor) {
  for (uint8_t mode : {9, 42, 255}) {
    for (float x : {-2.0f, -0.1f, 0.3f, 5.0f}) EXPECT_EQ(saturation_curve(mode, x), saturation_curve(8, x));
  }
}

TEST(FastTanh, AgreesWithTheLibraryToAFewUlp) {
  for (float x = -12.0f; x <= 12.0f; x += 0.00173f) {
    const double exact = std::tanh(static_cast<double>(x));
    // Four float epsilons relative to the exact value; the 1e-30 floor keeps the tolerance above
    // zero where the exact value is zero.
    EXPECT_NEAR(fast_tanh(x), exact, 4.0 * std::max(std::fabs(exact), 1e-30) * 1.2e-7) << x;
  }
  // The tolerance shrinks with the value, so returning 0 for 1e-30 would fail.
  for (float x : {1e-30f, 1e-8f, 0.2999f, 0.3f, 0.30001f}) {
    EXPECT_NEAR(fast_tanh(x), std::tanh(static_cast<double>(x)), std::tanh(static_cast<double>(x)) * 4e-7)
        << x;
    EXPECT_EQ(fast_tanh(-x), -fast_tanh(x));
  }
  EXPECT_EQ(fast_tanh(0.0f), 0.0f);
  EXPECT_EQ(fast_tanh(INFINITY), 1.0f);
  EXPECT_EQ(fast_tanh(-INFINITY), -1.0f);
  EXPECT_EQ(fast_tanh(40.0f), 1.0f);
  EXPECT_TRUE(std::isnan(fast_tanh(NAN)));
}

// The gain is 1 / sqrt(drive): 63.0957 is 36 dB and gives -18 dB, or 0.125893. The 54 dB case
// gives 0.0447, below the 0.05 floor that applies with matching on, so that floor must not be
// applied here.
TEST(SaturatorAutoGain, OffTakesBackHalfTheDrive) {
  EXPECT_FLOAT_EQ(saturator_auto_gain(0, 1.0f, false), 1.0f);
  EXPECT_NEAR(saturator_auto_gain(4, 63.0957f, false), 0.125893f, 1e-5f);
  EXPECT_NEAR(saturator_auto_gain(4, 501.187f, false), 0.0446684f, 1e-5f);
}

TEST(SaturatorAutoGain, OnStaysInRangeAndMatchesLevel) {
  for (uint8_t mode = 0; mode <= 9; ++mode) {
    for (float drive : {0.01f, 0.5f, 1.0f, 2.0f, 63.0957f, 501.187f, 1e5f}) {
      const float g = saturator_auto_gain(mode, drive, true);
      EXPECT_GE(g, 0.05f) << int(mode) << " " << drive;
      EXPECT_LE(g, 4.0f) << int(mode) << " " << drive;
    }
  }
  // tanh compresses even a 0.25 sine a little, so soft at drive 1 needs slightly more than unity.
  const float soft = saturator_auto_gain(0, 1.0f, true);
  EXPECT_GT(soft, 1.0f);
  EXPECT_LT(soft, 1.02f);
  // Hard clip is linear below 1: with both test sines under the clip point the gain is 1.
  EXPECT_NEAR(saturator_auto_gain(2, 1.0f, true), 1.0f, 1e-5f);
  // Driven into the clip the output level stops growing, so the make-up falls as the drive rises.
  EXPECT_LT(saturator_auto_gain(2, 10.0f, true), saturator_auto_gain(2, 4.0f, true));
  EXPECT_LT(saturator_auto_gain(2, 100.0f, true), saturator_auto_gain(2, 10.0f, true));
}

}  // namespace
}  // namespace vq
