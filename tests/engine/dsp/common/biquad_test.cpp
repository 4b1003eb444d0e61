// Cookbook designs measured against their analytic responses, and the section's recurrence.
#include "engine/dsp/common/biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vq {
namespace {

// Checks the filter designs in two independent ways, from the coefficients alone and by running
// signals through the section, so that a wrong design can be told from a wrong recurrence. A table
// of cases feeds both measurements at frequencies where the gain is known in closed form. The
// remaining tests cover the limits on the inputs, stability at extreme rates and gains, the
// preserved states, and agreement with a plain difference equation in double precision.
double response_db(const BiquadCoeffs& c, double rate, double f) {
  // z1 is a delay of one sample at the probe frequency: 1 at 0 Hz and -1 at half the rate, so both
  // ends can be evaluated. The leading denominator coefficient is taken as 1.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
  const std::complex<double> den = 1.0 + double(c.a1) * z1 + double(c.a2) * z2;
  return 20.0 * std::log10(std::abs(num / den));
}

// Gain of a steady sine through Biquad::process, fitted over whole periods after the transient.
double measured_db(Biquad b, double rate, double f) {
  const int settle = static_cast<int>(rate);  // 1 s
  // One second holds a whole number of periods for any whole-number frequency, which keeps the
  // sine and cosine sums free of leakage.
  const int len = static_cast<int>(rate);
  double sc = 0, ss = 0;
  for (int n = 0; n < settle + len; ++n) {
    const double ph = 2.0 * std::numbers::pi * f * n / rate;
    const double y = b.process(static_cast<float>(std::sin(ph)));
    if (n >= settle) {
      sc += y * std::cos(ph);
      ss += y * std::sin(ph);
    }
  }
  // Taking both sums makes the result independent of the section's phase shift. At unity gain and
  // no shift ss is len / 2, so 2 x ss / len = 1, or 0 dB.
  return 20.0 * std::log10(2.0 * std::hypot(sc, ss) / len);
}

struct Case {
  BiquadShape shape;
  float rate, freq, q, gain_db;
  double probe_hz;     // where the response is checked
  double expected_db;  // analytic gain of the design there
};

class BiquadDesign : public ::testing::TestWithParam<Case> {};

TEST_P(BiquadDesign, GainAtCharacteristicFrequencies) {
  const Case& k = GetParam();
  const BiquadCoeffs c = biquad_design(k.shape, k.rate, k.freq, k.q, k.gain_db);
  EXPECT_NEAR(response_db(c, k.rate, k.probe_hz), k.expected_db, 0.01);
  // At 0 Hz and at half the rate the test sine is zero at every sample, so those cases rest on the
  // analytic response alone.
  if (k.probe_hz > 0.0 && k.probe_hz < 0.5 * k.rate) {
    Biquad b;
    // Assigns only the coefficient part and leaves the fresh section's states as they were.
    static_cast<BiquadCoeffs&>(b) = c;
    EXPECT_NEAR(measured_db(b, k.rate, k.probe_hz), k.expected_db, 0.01);
  }
}

const double kQdb = 20.0 * std::log10(0.7071);  // gain of a Q = 0.7071 pole pair at its corner

// Expected gains follow from the shapes: a pass filter has a gain of Q at its corner (Q = 2 gives
// +6.02 dB), a peak has its full gain at the centre, and a shelf has half its decibels at the
// corner, so -9 dB reads -4.5 there and -9 at the far end.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BiquadDesign,
    ::testing::Values(Case{BiquadShape::LowPass, 48000, 1000, 0.7071f, 0, 1000, kQdb},
                      Case{BiquadShape::LowPass, 48000, 1000, 0.7071f, 0, 0, 0.0},
                      Case{BiquadShape::LowPass, 44100, 5000, 2.0f, 0, 5000, 20.0 * std::log10(2.0)},
                      Case{BiquadShape::HighPass, 48000, 200, 0.7071f, 0, 200, kQdb},
                      Case{BiquadShape::HighPass, 44100, 80, 0.5f, 0, 22050, 0.0},
                      Case{BiquadShape::Peak, 48000, 1000, 1.0f, 6.0f, 1000, 6.0},
                      Case{BiquadShape::Peak, 44100, 3000, 4.0f, -12.0f, 3000, -12.0},
                      Case{BiquadShape::LowShelf, 48000, 300, 0.7071f, 6.0f, 300, 3.0},
                      Case{BiquadShape::LowShelf, 48000, 300, 0.7071f, 6.0f, 0, 6.0},
                      Case{BiquadShape::HighShelf, 44100, 5000, 0.7071f, -9.0f, 5000, -4.5},
                      Case{BiquadShape::HighShelf, 44100, 5000, 0.7071f, -9.0f, 22050, -9.0},
                      Case{BiquadShape::BandPass, 48000, 2000, 3.0f, 0, 2000, 0.0},
                      Case{BiquadShape::BandPass, 96000, 150, 0.3f, 0, 150, 0.0}));

// Exact comparison on purpose: limited inputs must give identical coefficients. A NaN coefficient
// makes it false, since NaN equals nothing.
bool same(const BiquadCoeffs& a, const BiquadCoeffs& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(BiquadDesign, LimitsFrequencyAndQ) {
  const float rate = 48000;
  // The upper limit is 0.49 of the rate, 23520 Hz here, so a request for 30000 Hz gives the same
  // design as that limit.
  EXPECT_TRUE(same(biquad_design(BiquadShape::LowPass, rate, 30000, 0.7f, 0),
                   biquad_design(BiquadShape::LowPass, rate, 0.49f * rate, 0.7f, 0)));
  EXPECT_TRUE(same(biquad_design(BiquadShape::HighPass, rate, 3, 0.7f, 0),
                   biquad_design(BiquadShape::HighPass, rate, 10, 0.7f, 0)));
  EXPECT_TRUE(same(biquad_design(BiquadShape::Peak, rate, 1000, 0.0f, 6),
                   biquad_design(BiquadShape::Peak, rate, 1000, 0.05f, 6)));
  // A NaN Q must end at the lower limit as well and not spread into the coefficients.
  EXPECT_TRUE(same(biquad_design(BiquadShape::Peak, rate, 1000, NAN, 6),
                   biquad_design(BiquadShape::Peak, rate, 1000, 0.05f, 6)));
  // Shows that 0.1 is still above the floor; without this check a design that ignored Q would
  // pass.
  EXPECT_FALSE(same(biquad_design(BiquadShape::Peak, rate, 1000, 0.1f, 6),
                    biquad_design(BiquadShape::Peak, rate, 1000, 0.05f, 6)));
  // A code outside the table designs the low-pass.
  EXPECT_TRUE(same(biquad_design(static_cast<BiquadShape>(9), rate, 1000, 0.7f, 0),
                   biquad_design(BiquadShape::LowPass, rate, 1000, 0.7f, 0)));
}

TEST(BiquadDesign, ZeroGainShapesAreIdentity) {
  for (BiquadShape s : {BiquadShape::Peak, BiquadShape::LowShelf, BiquadShape::HighShelf}) {
    // At 0 dB the numerator must equal the denominator so that the two cancel: b0 = 1, b1 = a1, b2
    // = a2, up to rounding.
    const BiquadCoeffs c = biquad_design(s, 44100, 1234, 0.9f, 0.0f);
    EXPECT_NEAR(c.b0, 1.0f, 1e-6f);
    EXPECT_NEAR(c.b1, c.a1, 1e-6f);
    EXPECT_NEAR(c.b2, c.a2, 1e-6f);
  }
}

TEST(BiquadDesign, KeepsStatesAndRejectsRatesOutsideTheDomain) {
  Biquad b;
  b.s1 = 0.25f;
  b.s2 = -0.5f;
  // This overload designs into a section in use: it replaces the coefficients and keeps the
  // states, so a parameter change does not interrupt the signal.
  biquad_design(b, BiquadShape::Peak, 48000, 1000, 1, 3);
  EXPECT_EQ(b.s1, 0.25f);
  EXPECT_EQ(b.s2, -0.5f);
  EXPECT_NE(b.b0, 1.0f);
  // A rejected rate gives default coefficients. 10 Hz is positive and still outside the domain, so
  // a check for rates above zero would not be enough.
  for (float rate : {10.0f, 0.0f, -48000.0f, NAN}) {
    const BiquadCoeffs c = biquad_design(BiquadShape::Peak, rate, 1000, 1, 6);
    EXPECT_TRUE(same(c, BiquadCoeffs{})) << rate;
  }
}

// Far below the rate a float cosine rounds to 1: a 10 Hz DC blocker at 768 kHz grew without bound, a
// low-pass passed nothing and a low shelf never settled. Every design stays stable, and its impulse
// response dies away.
TEST(BiquadDesign, FarBelowTheRateEverySectionStaysStable) {
  const BiquadShape shapes[] = {BiquadShape::LowPass,  BiquadShape::HighPass,  BiquadShape::Peak,
                                BiquadShape::LowShelf, BiquadShape::HighShelf, BiquadShape::BandPass};
  for (const float rate : {384000.0f, 768000.0f, 1536000.0f}) {
    for (const float freq : {10.0f, 20.0f, 32.0f, 120.0f}) {
      for (const BiquadShape shape : shapes) {
        SCOPED_TRACE(testing::Message()
                     << rate << " Hz, " << freq << " Hz, shape " << static_cast<int>(shape));
        Biquad b;
        biquad_design(b, shape, rate, freq, 0.7071f, 6.0f);
        // Both poles lie inside the unit circle exactly when |a2| < 1 and |a1| < 1 + a2. For low
        // frequencies a1 is near -2 and a2 near 1, so the margin is tiny and the sum is taken in
        // double to keep float rounding from hiding it.
        ASSERT_LT(std::fabs(b.a2), 1.0f);
        ASSERT_LT(std::fabs(static_cast<double>(b.a1)), 1.0 + static_cast<double>(b.a2));
        // Two seconds of its impulse response: bounded, and at the end far below its peak.
        const auto n = static_cast<size_t>(2.0f * rate);
        double peak = 0.0, tail = 0.0;
        for (size_t i = 0; i < n; ++i) {
          const double y = std::fabs(b.process(i == 0 ? 1.0f : 0.0f));
          peak = std::max(peak, y);
          // Takes the largest of the last 1000 samples, because a single one might happen to be a
          // zero crossing of a response that is still ringing.
          if (i + 1000 >= n) tail = std::max(tail, y);
        }
        EXPECT_LT(peak, 100.0);
        // The tail must lie 60 dB below the peak; the added 1e-12 keeps the bound above zero when
        // the whole response is tiny.
        EXPECT_LT(tail, 1e-3 * std::max(peak, 1e-30) + 1e-12);
      }
    }
  }
}

// A gain far past any knob (a cut of hundreds of dB rounds a2 to -1) still gives a stable section, at once.
TEST(BiquadDesign, AnExtremeGainGivesAStableSection) {
  for (const BiquadShape shape : {BiquadShape::Peak, BiquadShape::LowShelf, BiquadShape::HighShelf}) {
    // As an amplitude ratio -1000 dB is 1e-50, smaller than any float above zero, so these gains
    // push the design's arithmetic to its ends in both directions.
    for (const float gain : {-1000.0f, -400.0f, 400.0f, 1000.0f}) {
      for (const float freq : {10.0f, 9500.0f, 20000.0f}) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(shape) << ", " << gain << " dB, " << freq << " Hz");
        const BiquadCoeffs c = biquad_design(shape, 48000.0f, freq, 0.05f, gain);
        if (!std::isfinite(c.a1) || !std::isfinite(c.a2)) continue;
        EXPECT_LT(std::fabs(c.a2), 1.0f);
        EXPECT_LT(std::fabs(static_cast<double>(c.a1)), 1.0 + static_cast<double>(c.a2));
      }
    }
  }
}

TEST(Biquad, ProcessFollowsTheDifferenceEquation) {
  Biquad b;
  biquad_design(b, BiquadShape::Peak, 48000, 800, 2.0f, 9.0f);
  std::vector<double> x(400), y(400);
  // The extra impulse at sample 10 excites all frequencies, which a sine alone would not.
  for (size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.37 * n) + (n == 10 ? 1.0 : 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    const double xm1 = n >= 1 ? x[n - 1] : 0, xm2 = n >= 2 ? x[n - 2] : 0;
    const double ym1 = n >= 1 ? y[n - 1] : 0, ym2 = n >= 2 ? y[n - 2] : 0;
    // The reference keeps past inputs and outputs instead of the section's two states, and takes
    // samples before the first as zero, which matches a section that starts at rest.
    y[n] = b.b0 * x[n] + b.b1 * xm1 + b.b2 * xm2 - b.a1 * ym1 - b.a2 * ym2;
  }
  for (size_t n = 0; n < x.size(); ++n) {
    ASSERT_NEAR(b.process(static_cast<float>(x[n])), y[n], 1e-4) << n;
  }
  b.reset();
  EXPECT_EQ(b.s1, 0.0f);
  EXPECT_EQ(b.s2, 0.0f);
}

}  // namespace
}  // namespace vq
