#include "panels/fx/yorl_filter_response.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vq {
namespace {

YorlFilterParams filter(int type, float cutoff, float resonance, float morph = 0.0f, float mix = 1.0f) {
  YorlFilterParams p;
  p.type = type;
  p.cutoff_hz = cutoff;
  p.resonance = resonance;
  p.morph = morph;
  p.mix = mix;
  return p;
}

double db(double power) { return 10.0 * std::log10(power); }

TEST(YorlFilterResponse, DryMixIsFlatForEveryType) {
  for (int type = 0; type <= 11; ++type)
    for (float f : {20.0f, 1000.0f, 15000.0f})
      EXPECT_NEAR(yorl_filter_response_db(filter(type, 1000.0f, 0.7f, 0.5f, 0.0f), f), 0.0f, 1e-6f) << type;
}

TEST(YorlFilterResponse, TwoPoleShapesAtAndAwayFromCutoff) {
  // Butterworth two-poles sit 3 dB down at cutoff; the peak of a resonant band is 2Q.
  EXPECT_NEAR(yorl_filter_response_db(filter(0, 1000.0f, 0.0f), 1000.0f), db(0.707 * 0.707), 1e-3);
  EXPECT_NEAR(yorl_filter_response_db(filter(2, 1000.0f, 0.0f), 1000.0f), db(0.707 * 0.707), 1e-3);
  EXPECT_NEAR(yorl_filter_response_db(filter(6, 1000.0f, 1.0f), 1000.0f),
              20.0 * std::log10(2.0 * 40.0 * 0.707), 1e-3);
  EXPECT_NEAR(yorl_filter_response_db(filter(4, 1000.0f, 0.3f), 1000.0f), 0.0, 1e-4);
  EXPECT_LT(yorl_filter_response_db(filter(5, 1000.0f, 0.3f), 1000.0f), -150.0f);
  // An octave apart well above cutoff: 12 dB for two poles, 24 for four.
  const float lp12 = yorl_filter_response_db(filter(0, 100.0f, 0.0f), 2000.0f) -
                     yorl_filter_response_db(filter(0, 100.0f, 0.0f), 1000.0f);
  const float lp24 = yorl_filter_response_db(filter(1, 100.0f, 0.0f), 2000.0f) -
                     yorl_filter_response_db(filter(1, 100.0f, 0.0f), 1000.0f);
  EXPECT_NEAR(lp12, -12.0f, 0.3f);
  EXPECT_NEAR(lp24, -24.0f, 0.6f);
  const float hp24 = yorl_filter_response_db(filter(3, 8000.0f, 0.0f), 200.0f) -
                     yorl_filter_response_db(filter(3, 8000.0f, 0.0f), 400.0f);
  EXPECT_NEAR(hp24, -24.0f, 0.6f);
}

TEST(YorlFilterResponse, LadderWithoutFeedbackIsFourPolesAtCutoff) {
  // Four one-poles, each 1/sqrt(1 + Ω²) in amplitude: a quarter at cutoff.
  EXPECT_NEAR(yorl_filter_response_db(filter(7, 2000.0f, 0.0f), 2000.0f), 20.0 * std::log10(0.25), 1e-3);
  // Feedback raises a resonant peak near cutoff.
  EXPECT_GT(yorl_filter_response_db(filter(7, 2000.0f, 0.9f), 1900.0f),
            yorl_filter_response_db(filter(7, 2000.0f, 0.0f), 1900.0f));
}

TEST(YorlFilterResponse, CombPeaksAtItsHarmonicsAndDipsBetween) {
  // 480 Hz is a loop of exactly 100 samples at 48 kHz.
  const double g = 0.985;
  EXPECT_NEAR(yorl_filter_response_db(filter(8, 480.0f, 1.0f), 480.0f),
              db((1 - g / 2) * (1 - g / 2) / ((1 - g) * (1 - g))), 0.01);
  EXPECT_NEAR(yorl_filter_response_db(filter(8, 480.0f, 1.0f), 240.0f),
              db((1 - g / 2) * (1 - g / 2) / ((1 + g) * (1 + g))), 0.01);
  EXPECT_NEAR(yorl_filter_response_db(filter(8, 480.0f, 0.0f), 700.0f), 0.0f, 1e-5f);
}

TEST(YorlFilterResponse, FormantVowelPeaksMoveWithMorphAndCutoff) {
  // Vowel "a" has its first formant near 730 Hz; "i" near 270 Hz.
  const auto a = filter(9, 1000.0f, 0.5f, 0.0f);
  EXPECT_GT(yorl_filter_response_db(a, 730.0f), yorl_filter_response_db(a, 270.0f) + 6.0f);
  const auto i = filter(9, 1000.0f, 0.5f, 0.5f);
  EXPECT_GT(yorl_filter_response_db(i, 270.0f), yorl_filter_response_db(i, 730.0f) + 6.0f);
  // Doubling the cutoff scales every formant up an octave.
  EXPECT_NEAR(yorl_filter_response_db(filter(9, 2000.0f, 0.5f), 1460.0f), yorl_filter_response_db(a, 730.0f),
              0.5f);
  // Indices past the last type draw as the formant.
  EXPECT_EQ(yorl_filter_response_db(filter(14, 1000.0f, 0.5f), 900.0f), yorl_filter_response_db(a, 900.0f));
}

TEST(YorlFilterResponse, FrequencyAndCutoffAreClampedToTheirRanges) {
  EXPECT_EQ(yorl_filter_response_db(filter(0, 1000.0f, 0.2f), 30000.0f),
            yorl_filter_response_db(filter(0, 1000.0f, 0.2f), 23952.0f));
  EXPECT_EQ(yorl_filter_response_db(filter(2, 3.0f, 0.2f), 50.0f),
            yorl_filter_response_db(filter(2, 16.0f, 0.2f), 50.0f));
  EXPECT_EQ(yorl_filter_response_db(filter(4, 1000.0f, 3.0f), 900.0f),
            yorl_filter_response_db(filter(4, 1000.0f, 1.0f), 900.0f));
}

}  // namespace
}  // namespace vq
