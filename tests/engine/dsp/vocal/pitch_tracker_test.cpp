// The pitch detector on its own: set-up per rate, voicing rules, period accuracy and jump handling.
#include "engine/dsp/vocal/pitch_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/signals.h"

namespace vq {
namespace {

// Pushes synthetic tones and silence through a PitchTracker one sample at a time and checks the
// voicing and period it reports. A tracker comes from prepared and goes through feed, which
// records its state after each completed analysis as an Analysis. The tracker keeps its state
// between calls, so a second feed on it continues the same stream. Periods count decimated
// samples, so they are multiplied by the decimation before being compared with the input rate.
struct Analysis {
  size_t sample;
  bool voiced;
  float period;
  float clarity;
};

// A true return from the push marks a finished analysis, and only then are the tracker's fields
// copied. The offset is added to the index so that positions stay continuous when a stream is fed
// in several parts.
std::vector<Analysis> feed(PitchTracker& t, const std::vector<float>& x, size_t offset = 0) {
  std::vector<Analysis> out;
  for (size_t i = 0; i < x.size(); ++i) {
    if (pitch_tracker_push(t, x[i])) out.push_back({offset + i, t.voiced, t.period, t.clarity});
  }
  return out;
}

// The range has to follow the rate: setting the rate leaves the lag bounds alone, and the range
// turns Hz into lags at the decimated rate.
PitchTracker prepared(float rate) {
  PitchTracker t = pitch_tracker_new();
  pitch_tracker_set_sample_rate(t, rate);
  pitch_tracker_set_range(t, 60.0f, 1200.0f);
  return t;
}

TEST(PitchTracker, NewTrackerIsAPassThroughPlaceholder) {
  const PitchTracker t = pitch_tracker_new();
  EXPECT_EQ(t.ring.size(), 2048u);
  EXPECT_EQ(t.frame.size(), 528u);
  EXPECT_EQ(t.nsdf.size(), 268u);
  // Decimation 4 to 12000 Hz means a new tracker assumes 48000 Hz input, where lags 10 to 200 span
  // 1200 down to 60 Hz.
  EXPECT_EQ(t.decimation, 4u);
  EXPECT_EQ(t.lag_min, 10u);
  EXPECT_EQ(t.lag_max, 200u);
  EXPECT_FLOAT_EQ(t.decimated_rate, 12000.0f);
  EXPECT_FLOAT_EQ(t.anti_alias.b0, 1.0f);
  EXPECT_FLOAT_EQ(t.low_cut.a1, 0.0f);
  EXPECT_FLOAT_EQ(t.dither, 1e-15f);
}

TEST(PitchTracker, DecimationPerRate) {
  struct Case {
    float rate;
    uint64_t d;
    float r;
  };
  // The decimation brings the common rates close to 12 kHz, such as 96000 / 8, while 8000 Hz is
  // already below that and stays undivided.
  for (const Case& c :
       {Case{44100, 4, 11025}, Case{48000, 4, 12000}, Case{96000, 8, 12000}, Case{8000, 1, 8000}}) {
    PitchTracker t = pitch_tracker_new();
    pitch_tracker_set_sample_rate(t, c.rate);
    EXPECT_EQ(t.decimation, c.d) << c.rate;
    EXPECT_FLOAT_EQ(t.decimated_rate, c.r) << c.rate;
    // Lag bounds stay the owner's business.
    EXPECT_EQ(t.lag_min, 10u);
    EXPECT_EQ(t.lag_max, 200u);
  }
}

TEST(PitchTracker, RangeGivesLagBounds) {
  PitchTracker t = prepared(48000.0f);
  struct Case {
    float lo, hi;
    uint64_t lag_min, lag_max;
  };
  // At 12000 Hz the shortest lag rounds down and the longest rounds up, so the range is fully
  // covered: 12000 / 440 = 27.3 gives 27 and 12000 / 90 = 133.3 gives 134. The last case would
  // give 1 and 600 and shows the limits of 3 and 258.
  for (const Case& c : {Case{60, 440, 27, 200}, Case{90, 720, 16, 134}, Case{140, 1200, 10, 86},
                        Case{60, 1200, 10, 200}, Case{20, 8000, 3, 258}}) {
    pitch_tracker_set_range(t, c.lo, c.hi);
    EXPECT_EQ(t.lag_min, c.lag_min) << c.lo;
    EXPECT_EQ(t.lag_max, c.lag_max) << c.lo;
  }
}

TEST(PitchTracker, SustainedToneVoicesAtTheThirdPassingAnalysis) {
  PitchTracker t = prepared(48000.0f);
  const auto analyses = feed(t, test::sine({.rate = 48000.0, .hz = 220.0, .frames = 24000}));
  // The list's size stands for "not found" in both indices.
  size_t first_pass = analyses.size(), voiced_at = analyses.size();
  for (size_t k = 0; k < analyses.size(); ++k) {
    // The period is already set while the tracker is still unvoiced, so a nonzero period marks the
    // first analysis that passed.
    if (first_pass == analyses.size() && analyses[k].period > 0.0f) first_pass = k;
    if (analyses[k].voiced) {
      voiced_at = k;
      break;
    }
  }
  ASSERT_LT(voiced_at, analyses.size());
  EXPECT_EQ(voiced_at, first_pass + 2);
  // Unvoiced analyses come every 4 ms: the third is 8 ms after the first.
  EXPECT_EQ(analyses[voiced_at].sample - analyses[first_pass].sample, 384u);
  // 220 Hz is 218.2 input samples, or about 54.5 decimated ones.
  EXPECT_NEAR(t.decimation * analyses.back().period, 48000.0 / 220.0, 0.3);
  EXPECT_GT(analyses.back().clarity, 0.95f);
  // Voiced analyses come every 2 ms.
  EXPECT_EQ(analyses[analyses.size() - 1].sample - analyses[analyses.size() - 2].sample, 96u);
}

TEST(PitchTracker, PeriodAccuracyAcrossRatesAndPitches) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    // At 1000 Hz the period is only about 12 decimated samples, where 5 cents is roughly 0.035 of
    // a sample, so whole-sample lags would fail here.
    for (double hz : {82.0, 147.0, 330.0, 660.0, 1000.0}) {
      PitchTracker t = prepared(rate);
      feed(t, test::sine({.rate = rate, .hz = hz, .frames = static_cast<size_t>(0.3 * rate)}));
      ASSERT_TRUE(t.voiced) << rate << " " << hz;
      const double got = rate / (t.decimation * t.period);
      EXPECT_NEAR(test::cents(got, hz), 0.0, 5.0) << rate << " " << hz;
    }
  }
}

TEST(PitchTracker, SilenceNeverGivesAPeriodAndEndsVoicing) {
  PitchTracker t = prepared(48000.0f);
  for (const Analysis& a : feed(t, std::vector<float>(24000, 0.0f))) {
    EXPECT_EQ(a.period, 0.0f);
    EXPECT_FALSE(a.voiced);
  }
  feed(t, test::sine({.rate = 48000.0, .hz = 220.0, .frames = 9600}));
  ASSERT_TRUE(t.voiced);
  // 40 dB down counts as silence against the recent maximum.
  const auto quiet = feed(t, test::sine({.rate = 48000.0, .hz = 220.0, .amp = 0.005, .frames = 4800}));
  // The first analyses still see the loud tone in their window; find the first failing one.
  size_t k = 0;
  while (k < quiet.size() && quiet[k].clarity > 0.0f) ++k;
  // Both the first failing analysis and the one after it are read below.
  ASSERT_LT(k + 1, quiet.size());
  EXPECT_LE(k, 4u);
  EXPECT_TRUE(quiet[k].voiced);
  EXPECT_GT(quiet[k].period, 0.0f);  // the first failure keeps the period
  // One failure is tolerated; the second in a row ends voicing and clears the period.
  EXPECT_FALSE(quiet[k + 1].voiced);
  EXPECT_EQ(quiet[k + 1].period, 0.0f);
  for (size_t j = k + 1; j < quiet.size(); ++j) EXPECT_EQ(quiet[j].period, 0.0f);
}

TEST(PitchTracker, FifthDownIsConfirmedOnlyByTheThirdAgreeingAnalysis) {
  PitchTracker t = prepared(48000.0f);
  feed(t, test::sine({.rate = 48000.0, .hz = 220.0, .frames = 9600}));
  ASSERT_TRUE(t.voiced);
  const float old_period = t.period;
  // Continue in phase at two thirds of the frequency.
  std::vector<float> low(9600);
  // The phase the first tone has reached after 9600 samples, so the waveform has no jump that
  // could itself disturb the detector.
  const double phase0 = 2.0 * std::numbers::pi * 220.0 * 9600 / 48000.0;
  for (size_t i = 0; i < low.size(); ++i) {
    low[i] = static_cast<float>(0.5 * std::sin(phase0 + 2.0 * std::numbers::pi * 146.6667 * i / 48000.0));
  }
  const auto after = feed(t, low, 9600);
  size_t changed = after.size();
  for (size_t k = 0; k < after.size(); ++k) {
    // The true change is a factor of 1.5, so a 20 % threshold separates it clearly from jitter
    // around the old period.
    if (std::fabs(after[k].period / old_period - 1.0f) > 0.2f) {
      changed = k;
      break;
    }
  }
  ASSERT_LT(changed, after.size());
  EXPECT_GE(changed, 2u);  // at least two analyses keep the old period
  EXPECT_TRUE(after[changed].voiced);
  EXPECT_NEAR(t.decimation * after.back().period, 48000.0 / 146.6667, 1.0);
}

// A 440 Hz tone also repeats after the 220 Hz period, so the held lag still matches. A jump to the
// new pitch would halve the period from about 54.5 to 27.3, far outside the tolerance.
TEST(PitchTracker, OctaveUpKeepsTheHeldPeriod) {
  PitchTracker t = prepared(48000.0f);
  feed(t, test::sine({.rate = 48000.0, .hz = 220.0, .frames = 9600}));
  ASSERT_TRUE(t.voiced);
  const float old_period = t.period;
  feed(t, test::sine({.rate = 48000.0, .hz = 440.0, .frames = 9600}));
  EXPECT_TRUE(t.voiced);
  EXPECT_NEAR(t.period, old_period, 0.5f);
}

TEST(PitchTracker, ClearKeepsSetUp) {
  // At 96000 Hz the decimation is 8 instead of a new tracker's 4, so a clear that restored the
  // defaults would show.
  PitchTracker t = prepared(96000.0f);
  feed(t, test::sine({.rate = 96000.0, .hz = 220.0, .frames = 19200}));
  ASSERT_TRUE(t.voiced);
  const BiquadCoeffs aa = t.anti_alias;
  pitch_tracker_clear(t);
  EXPECT_FALSE(t.voiced);
  EXPECT_EQ(t.period, 0.0f);
  EXPECT_EQ(t.write_count, 0u);
  EXPECT_EQ(t.decimation, 8u);
  EXPECT_EQ(t.lag_max, 200u);
  EXPECT_EQ(t.anti_alias.b0, aa.b0);
  // Clearing wipes the filter's memory but leaves its coefficients.
  EXPECT_EQ(t.anti_alias.s1, 0.0f);
}

}  // namespace
}  // namespace vq
