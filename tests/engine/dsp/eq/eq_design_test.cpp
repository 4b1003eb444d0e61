// EQ section design and the magnitude response; the response is checked against sines run through the
// sections themselves.
#include "engine/dsp/eq/eq_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vq {
namespace {

// Maps a frequency to the tangent form that eq_curve_db_at() takes and that the sections keep in
// g; 12000 Hz at a rate of 48000 gives tan(pi/4) = 1. Keep f below half the rate, where the
// tangent runs off to infinity and then turns negative.
double t_of(double f, double rate) { return std::tan(std::numbers::pi * f / rate); }

// Gain is not set here, because eq_cascade_design() takes it as an argument of its own.
EqBand band(uint8_t type, double freq, double q = 1.0, double slope = 12.0) {
  EqBand b;
  b.type = type;
  b.freq = freq;
  b.q = q;
  b.slope = slope;
  return b;
}

EqCascade design(const EqBand& b, double rate, double gain) {
  EqCascade c;
  eq_cascade_design(c, b, rate, gain);
  return c;
}

// Steady-state gain in dB of the cascade for a sine, by running the sections sample by sample.
double measured_db(const EqCascade& c, double f, double rate) {
  // Two state values per section, starting from zero and kept across samples.
  double s[kEqMaxSections][2] = {};
  // The first second is run but not measured, so that the start-up transient has died away.
  const size_t settle = static_cast<size_t>(rate);  // 1 s
  const size_t span = static_cast<size_t>(rate / 2);
  double in_re = 0, in_im = 0, out_re = 0, out_im = 0;
  for (size_t i = 0; i < settle + span; ++i) {
    const double ph = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
    double y = std::sin(ph);
    const double x = y;
    // The sections run in series: each one's output is the next one's input.
    for (size_t k = 0; k < c.count; ++k) y = eq_section_tick(c.sections[k], y, s[k][0], s[k][1]);
    if (i >= settle) {
      // A Hann window fades the measured span in and out, because a sine need not fit it in whole
      // cycles: 37.5 Hz makes 18.75 cycles in half a second, and the cut edges would otherwise
      // distort the sums.
      const double w =
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i - settle) + 0.5) / span);
      // Correlating with both cosine and sine makes the magnitude independent of the phase shift
      // through the filter. Input and output get the same treatment, so the window's scale cancels
      // in the ratio.
      in_re += w * x * std::cos(ph);
      in_im += w * x * std::sin(ph);
      out_re += w * y * std::cos(ph);
      out_im += w * y * std::sin(ph);
    }
  }
  // These are squared magnitudes, hence 10 and not 20 times the logarithm.
  return 10.0 * std::log10((out_re * out_re + out_im * out_im) / (in_re * in_re + in_im * in_im));
}

TEST(EqDesign, BellPeaksAtItsGainAndIsFlatFarAway) {
  const EqCascade c = design(band(kEqBell, 1000.0), 48000.0, 6.0);
  ASSERT_EQ(c.count, 1u);
  EXPECT_NEAR(eq_curve_db_at(c, t_of(1000.0, 48000.0)), 6.0, 1e-9);
  EXPECT_NEAR(eq_curve_db_at(c, t_of(10.0, 48000.0)), 0.0, 0.01);
}

TEST(EqDesign, ZeroGainIsFlatForGainTypes) {
  for (uint8_t type : {kEqBell, kEqLowShelf, kEqHighShelf, kEqTilt}) {
    const EqCascade c = design(band(type, 700.0, 2.0), 48000.0, 0.0);
    const EqSection& s = c.sections[0];
    // Exact equality is required of the coefficients; only the computed curve below gets a
    // rounding allowance.
    EXPECT_EQ(s.m0, 1.0) << int(type);
    EXPECT_EQ(s.m1, 0.0) << int(type);
    EXPECT_EQ(s.m2, 0.0) << int(type);
    for (double f : {20.0, 700.0, 15000.0}) EXPECT_NEAR(eq_curve_db_at(c, t_of(f, 48000.0)), 0.0, 1e-12);
  }
}

// The design applies limits of its own, wider than those of eq_band_add: gain to 60 dB either way,
// q from 0.05, and frequency from 5 Hz to 0.49 of the rate (23520 at 48000). The upper one matters
// because the command accepts 30000 Hz, which is above half of a 48000 rate and would give a
// negative tangent.
TEST(EqDesign, GainAndFrequencyAreLimited) {
  EXPECT_NEAR(eq_curve_db_at(design(band(kEqBell, 1000.0), 48000.0, 80.0), t_of(1000.0, 48000.0)), 60.0,
              1e-9);
  EXPECT_NEAR(eq_curve_db_at(design(band(kEqBell, 1000.0), 48000.0, -80.0), t_of(1000.0, 48000.0)), -60.0,
              1e-9);
  const EqCascade high = design(band(kEqBell, 30000.0), 48000.0, 6.0);
  EXPECT_DOUBLE_EQ(high.sections[0].g, t_of(23520.0, 48000.0));
  const EqCascade low = design(band(kEqBell, 2.0), 48000.0, 6.0);
  EXPECT_DOUBLE_EQ(low.sections[0].g, t_of(5.0, 48000.0));
  const EqCascade wide = design(band(kEqBell, 1000.0, 0.001), 48000.0, 0.0);
  // For a bell k is 1/q, so a q of 0.001 raised to 0.05 gives 20.
  EXPECT_DOUBLE_EQ(wide.sections[0].k, 1.0 / 0.05);
}

TEST(EqDesign, ShelvesAndTiltReachTheirGainsAtTheEnds) {
  const double rate = 48000.0;
  const EqCascade ls = design(band(kEqLowShelf, 1000.0, 0.7071067811865476), rate, 12.0);
  EXPECT_NEAR(eq_curve_db_at(ls, t_of(10.0, rate)), 12.0, 0.01);
  EXPECT_NEAR(eq_curve_db_at(ls, t_of(20000.0, rate)), 0.0, 0.05);
  const EqCascade hs = design(band(kEqHighShelf, 1000.0, 0.7071067811865476), rate, 12.0);
  EXPECT_NEAR(eq_curve_db_at(hs, t_of(10.0, rate)), 0.0, 0.01);
  EXPECT_NEAR(eq_curve_db_at(hs, t_of(23000.0, rate)), 12.0, 0.05);
  // Tilt splits its gain around the centre: 12 dB means -6 at the bottom, +6 at the top and 0 at
  // the corner frequency.
  const EqCascade tilt = design(band(kEqTilt, 1000.0, 0.5), rate, 12.0);
  EXPECT_NEAR(eq_curve_db_at(tilt, t_of(5.0, rate)), -6.0, 0.05);
  EXPECT_NEAR(eq_curve_db_at(tilt, t_of(23900.0, rate)), 6.0, 0.1);
  EXPECT_NEAR(eq_curve_db_at(tilt, t_of(1000.0, rate)), 0.0, 1e-9);
}

// Each section gives 12 dB/oct, except that an odd multiple of 6 puts a single one-pole section
// first. So 18 is 6 + 12 in two sections, while 36 is three full ones.
TEST(EqDesign, CutSectionCountsPerSlope) {
  const std::pair<double, size_t> slopes[] = {{6, 1},  {12, 1}, {18, 2}, {24, 2},
                                              {36, 3}, {48, 4}, {72, 6}, {96, 8}};
  for (uint8_t type : {kEqLowCut, kEqHighCut}) {
    for (auto [slope, count] : slopes) {
      const EqCascade c = design(band(type, 500.0, 0.7071067811865476, slope), 48000.0, 0.0);
      EXPECT_EQ(c.count, count) << slope;
      const bool odd = static_cast<int>(slope / 6) % 2 == 1;
      EXPECT_EQ(c.sections[0].one_pole, odd) << slope;
      for (size_t i = 1; i < c.count; ++i) EXPECT_FALSE(c.sections[i].one_pole);
    }
  }
}

TEST(EqDesign, ButterworthCutDampingAndResonance) {
  const EqCascade c = design(band(kEqLowCut, 500.0, 0.7071067811865476, 24.0), 48000.0, 0.0);
  ASSERT_EQ(c.count, 2u);
  // Fourth-order Butterworth damping: 2 sin(pi/8) and 2 sin(3 pi/8). Together they put the corner
  // at half power, which is -3.0103 dB.
  EXPECT_NEAR(c.sections[0].k, 0.7653668647301796, 1e-12);
  EXPECT_NEAR(c.sections[1].k, 1.8477590650225735, 1e-12);
  EXPECT_NEAR(eq_curve_db_at(c, t_of(500.0, 48000.0)), -3.0103, 0.001);
  const EqCascade resonant = design(band(kEqLowCut, 500.0, 2.0, 24.0), 48000.0, 0.0);
  // Only the first section takes up the resonance, scaled by 0.7071/q: 0.76537 * 0.7071 / 2 =
  // 0.2706. The other keeps its Butterworth value.
  EXPECT_NEAR(resonant.sections[0].k, 0.2705980500730985, 1e-12);
  EXPECT_NEAR(resonant.sections[1].k, 1.8477590650225735, 1e-12);
  // A lone one-pole has no damping to set, so a q of 1.0 still leaves the corner at -3 dB.
  const EqCascade six = design(band(kEqLowCut, 500.0, 1.0, 6.0), 48000.0, 0.0);
  EXPECT_NEAR(eq_curve_db_at(six, t_of(500.0, 48000.0)), -3.0103, 0.001);
  const EqCascade hc = design(band(kEqHighCut, 500.0, 0.7071067811865476, 96.0), 48000.0, 0.0);
  EXPECT_NEAR(eq_curve_db_at(hc, t_of(500.0, 48000.0)), -3.0103, 0.001);
  // 96 dB/oct: one octave above the corner is far down.
  EXPECT_LT(eq_curve_db_at(hc, t_of(1000.0, 48000.0)), -90.0);
}

TEST(EqDesign, NotchIsFlooredAtItsFrequency) {
  const EqCascade c = design(band(kEqNotch, 1000.0, 4.0), 48000.0, 0.0);
  // The response is zero here and its logarithm would be minus infinity, so the curve stops at
  // -300 dB. A cascade without sections reads as flat, 0 dB.
  EXPECT_EQ(eq_curve_db_at(c, t_of(1000.0, 48000.0)), -300.0);
  EXPECT_EQ(eq_curve_db_at(EqCascade{}, 0.3), 0.0);
}

TEST(EqDesign, BandPassPeaksAtUnityAndIgnoresGain) {
  const EqCascade a = design(band(kEqBandPass, 2000.0, 3.0), 48000.0, 0.0);
  const EqCascade b = design(band(kEqBandPass, 2000.0, 3.0), 48000.0, 18.0);
  EXPECT_NEAR(eq_curve_db_at(a, t_of(2000.0, 48000.0)), 0.0, 1e-9);
  // Exact equality, since gain must not enter the band-pass coefficients at all.
  EXPECT_EQ(eq_curve_db_at(a, t_of(700.0, 48000.0)), eq_curve_db_at(b, t_of(700.0, 48000.0)));
}

// The response formula against the sections themselves, at the corner and at the edges of each type.
TEST(EqDesign, ResponseMatchesTheSectionsRunOnSines) {
  struct Case {
    uint8_t type;
    double freq, q, slope, gain;
  };
  // Corners must stay below 5512 Hz: the loop also measures at four times the corner, which has to
  // remain under 22050 Hz at the lower rate. The 5000 Hz shelf already reaches 20000.
  const Case cases[] = {
      {kEqBell, 1000.0, 1.0, 12.0, 9.0},      {kEqBell, 150.0, 6.0, 12.0, -15.0},
      {kEqLowShelf, 300.0, 0.7, 12.0, 8.0},   {kEqHighShelf, 5000.0, 1.2, 12.0, -6.0},
      {kEqLowCut, 200.0, 0.7071, 18.0, 0.0},  {kEqLowCut, 200.0, 3.0, 48.0, 0.0},
      {kEqHighCut, 4000.0, 0.7071, 6.0, 0.0}, {kEqHighCut, 4000.0, 1.5, 36.0, 0.0},
      {kEqNotch, 800.0, 4.0, 12.0, 0.0},      {kEqBandPass, 2500.0, 2.0, 12.0, 0.0},
      {kEqTilt, 1000.0, 0.5, 12.0, 10.0},
  };
  for (double rate : {44100.0, 96000.0}) {
    for (const Case& c : cases) {
      const EqCascade cascade = design(band(c.type, c.freq, c.q, c.slope), rate, c.gain);
      for (double f : {c.freq * 0.25, c.freq, c.freq * 4.0}) {
        const double expected = eq_curve_db_at(cascade, t_of(f, rate));
        // Skips, for example, the notch at its centre and the 48 dB/oct low cut at 50 Hz, which is
        // two octaves down and so near -96 dB.
        if (expected < -80.0) continue;  // below the measurement's floor
        EXPECT_NEAR(measured_db(cascade, f, rate), expected, 0.02)
            << "type " << int(c.type) << " f " << f << " rate " << rate;
      }
    }
  }
}

}  // namespace
}  // namespace vq
