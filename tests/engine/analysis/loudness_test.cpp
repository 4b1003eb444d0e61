// Loudness, loudness range and true peak on synthesised EBU-style test signals.
#include "engine/analysis/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

constexpr double kPi = std::numbers::pi;

struct Segment {
  double dbfs;  // sine peak level
  double seconds;
};

// A phase-continuous 1 kHz sine stepping through the segments' levels.
std::vector<float> sine_sequence(const std::vector<Segment>& segments, double rate, double freq = 1000.0) {
  std::vector<float> out;
  size_t n = 0;
  for (const Segment& s : segments) {
    const double amp = std::pow(10.0, s.dbfs / 20.0);
    const size_t len = static_cast<size_t>(std::llround(s.seconds * rate));
    for (size_t i = 0; i < len; ++i, ++n)
      out.push_back(static_cast<float>(amp * std::sin(2 * kPi * freq * n / rate)));
  }
  return out;
}

double kweight_db(const KWeighting& k, double rate, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
  std::complex<double> h = 1.0;
  for (const Biquad& b : k) {
    h *= (double(b.b0) + double(b.b1) * z1 + double(b.b2) * z1 * z1) /
         (1.0 + double(b.a1) * z1 + double(b.a2) * z1 * z1);
  }
  return 20.0 * std::log10(std::abs(h));
}

TEST(KWeighting, PublishedCoefficientsAt48k) {
  const KWeighting k = k_weighting_filter(48000.0f);
  EXPECT_FLOAT_EQ(k[0].b0, 1.53512485958697f);
  EXPECT_FLOAT_EQ(k[0].b1, -2.69169618940638f);
  EXPECT_FLOAT_EQ(k[0].b2, 1.19839281085285f);
  EXPECT_FLOAT_EQ(k[0].a1, -1.69065929318241f);
  EXPECT_FLOAT_EQ(k[0].a2, 0.73248077421585f);
  EXPECT_FLOAT_EQ(k[1].b0, 1.0f);
  EXPECT_FLOAT_EQ(k[1].b1, -2.0f);
  EXPECT_FLOAT_EQ(k[1].b2, 1.0f);
  EXPECT_FLOAT_EQ(k[1].a1, -1.99004745483398f);
  EXPECT_FLOAT_EQ(k[1].a2, 0.99007225036621f);
  for (const Biquad& b : k) {
    EXPECT_EQ(b.s1, 0.0f);
    EXPECT_EQ(b.s2, 0.0f);
  }
}

// Other rates are designed from the same prototype: their response follows the 48 kHz one.
TEST(KWeighting, OtherRatesMatchThe48kResponse) {
  const KWeighting ref = k_weighting_filter(48000.0f);
  for (float rate : {44100.0f, 88200.0f, 96000.0f, 192000.0f, 32000.0f}) {
    const KWeighting k = k_weighting_filter(rate);
    for (double f : {38.0, 100.0, 500.0, 1000.0, 1682.0, 3000.0, 6000.0, 10000.0}) {
      EXPECT_NEAR(kweight_db(k, rate, f), kweight_db(ref, 48000, f), 0.012) << rate << " Hz at " << f;
    }
    // Deep in the high-pass skirt the 32-bit coefficients limit the match.
    EXPECT_NEAR(kweight_db(k, rate, 20), kweight_db(ref, 48000, 20), 0.05) << rate;
  }
  // The shelf's plateau and the high-pass corner region, as the weighting curve is known.
  EXPECT_NEAR(kweight_db(ref, 48000, 10000), 4.0 + 20 * std::log10(1.005), 0.1);
  EXPECT_LT(kweight_db(ref, 48000, 20), -10.0);
}

TEST(KWeighting, ChannelIsFilteredFromZeroState) {
  EXPECT_TRUE(k_weight_channel({}, 48000).empty());
  std::vector<float> impulse(64, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<float> y = k_weight_channel(impulse, 48000);
  ASSERT_EQ(y.size(), impulse.size());
  KWeighting k = k_weighting_filter(48000);
  for (size_t i = 0; i < impulse.size(); ++i) EXPECT_EQ(y[i], k[1].process(k[0].process(impulse[i]))) << i;
  EXPECT_NEAR(y[0], 1.53512485958697f, 1e-6f);
}

struct LoudCase {
  const char* name;
  std::vector<Segment> segments;
  double integrated;  // LUFS
};

class Ebu3341 : public ::testing::TestWithParam<float> {};

TEST_P(Ebu3341, IntegratedLoudness) {
  const float rate = GetParam();
  const std::vector<LoudCase> cases = {
      {"full scale", {{0.0, 20}}, 0.0},
      {"case 1", {{-23.0, 20}}, -23.0},
      {"case 2", {{-33.0, 20}}, -33.0},
      {"case 3", {{-36.0, 10}, {-23.0, 60}, {-36.0, 10}}, -23.0},
      {"case 4", {{-72.0, 10}, {-36.0, 10}, {-23.0, 60}, {-36.0, 10}, {-72.0, 10}}, -23.0},
      {"case 5", {{-26.0, 20}, {-20.0, 20.1}, {-26.0, 20}}, -23.0},
  };
  for (const LoudCase& c : cases) {
    const std::vector<float> x = sine_sequence(c.segments, rate);
    const LoudnessStats st = analyze_profile(x, x, rate);
    EXPECT_NEAR(st.integrated_lufs, c.integrated, 0.1) << c.name;
    EXPECT_GE(st.short_term_max_lufs, st.integrated_lufs) << c.name;
  }
  // One channel only carries half the power.
  const std::vector<float> x = sine_sequence({{-23.0, 20}}, rate);
  const std::vector<float> silent(x.size(), 0.0f);
  EXPECT_NEAR(analyze_profile(x, silent, rate).integrated_lufs, -23.0 - 3.01, 0.1);
  // Case 5's loudest 3 s lie inside its -20 dBFS part.
  const std::vector<float> c5 = sine_sequence({{-26.0, 20}, {-20.0, 20.1}, {-26.0, 20}}, rate);
  EXPECT_NEAR(analyze_profile(c5, c5, rate).short_term_max_lufs, -20.0, 0.1);
}

TEST_P(Ebu3341, LoudnessRange) {
  const float rate = GetParam();
  const std::vector<std::pair<std::vector<Segment>, double>> cases = {
      {{{-20, 20}, {-30, 20}}, 10.0},
      {{{-20, 20}, {-15, 20}}, 5.0},
      {{{-40, 20}, {-20, 20}}, 20.0},
      {{{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15.0},
      {{{-23, 30}}, 0.0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<float> x = sine_sequence(cases[i].first, rate);
    EXPECT_NEAR(analyze_profile(x, x, rate).loudness_range_lu, cases[i].second, 1.0) << "case " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, Ebu3341, ::testing::Values(44100.0f, 48000.0f));

TEST(AnalyzeProfile, ShortSignalsAreUngated) {
  const float rate = 48000;
  const LoudnessStats empty = analyze_profile({}, {}, rate);
  EXPECT_DOUBLE_EQ(empty.integrated_lufs, -120.691);
  EXPECT_DOUBLE_EQ(empty.short_term_max_lufs, -120.691);
  EXPECT_EQ(empty.loudness_range_lu, 0.0);

  // 300 ms: one value over the whole signal, without gating.
  const std::vector<float> x = sine_sequence({{-23, 0.3}}, rate);
  const LoudnessStats st = analyze_profile(x, x, rate);
  EXPECT_NEAR(st.integrated_lufs, -23.0, 0.15);
  EXPECT_EQ(st.short_term_max_lufs, st.integrated_lufs);
  EXPECT_EQ(st.loudness_range_lu, 0.0);
  // Gating would have dropped the quiet half; the ungated value is the power mean.
  const std::vector<float> y = sine_sequence({{-20, 0.15}, {-60, 0.15}}, rate);
  EXPECT_NEAR(analyze_profile(y, y, rate).integrated_lufs, -20.0 - 3.01, 0.2);
}

TEST(AnalyzeProfile, SilenceAndMidLengthSignals) {
  const float rate = 44100;
  const std::vector<float> silence(44100, 0.0f);
  const LoudnessStats s = analyze_profile(silence, silence, rate);
  EXPECT_EQ(s.integrated_lufs, -120.0);
  EXPECT_EQ(s.short_term_max_lufs, -120.0);
  EXPECT_EQ(s.loudness_range_lu, 0.0);

  // Between 0.4 and 3 s: no short-term window, so the maximum is the integrated value.
  const std::vector<float> x = sine_sequence({{-18, 2.5}}, rate);
  const LoudnessStats m = analyze_profile(x, x, rate);
  EXPECT_NEAR(m.integrated_lufs, -18.0, 0.1);
  EXPECT_EQ(m.short_term_max_lufs, m.integrated_lufs);
  EXPECT_EQ(m.loudness_range_lu, 0.0);
}

TEST(AnalyzeProfile, RangeOfExactlyTwoWindows) {
  // 4 s at 48 kHz: two short-term windows (0-3 s and 1-4 s); the range is their difference.
  const float rate = 48000;
  const std::vector<float> x = sine_sequence({{-30, 1}, {-20, 3}}, rate);
  const LoudnessStats st = analyze_profile(x, x, rate);
  const double p30 = std::pow(10.0, -3.0), p20 = std::pow(10.0, -2.0);
  const double first = 10 * std::log10((p30 + 2 * p20) / 3), second = -20.0;
  EXPECT_NEAR(st.loudness_range_lu, second - first, 0.1);
  EXPECT_NEAR(st.short_term_max_lufs, -20.0, 0.1);
}

// The measurement written out plainly: every block and window power kept, the gates applied to the
// full lists and the percentiles read from the sorted short-term values.
LoudnessStats reference_profile(const std::vector<float>& x, double rate) {
  KWeighting k = k_weighting_filter(static_cast<float>(rate));
  std::vector<double> power(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double y = k[1].process(k[0].process(x[i]));
    power[i] = 2.0 * y * y;  // the same signal on both channels
  }
  const auto mean_power = [&](size_t from, size_t len) {
    double s = 0.0;
    for (size_t i = from; i < from + len; ++i) s += power[i];
    return s / static_cast<double>(len);
  };
  const auto lufs = [](double z) { return z > 1e-12 ? 10.0 * std::log10(z) - 0.691 : -120.691; };
  const size_t B = static_cast<size_t>(0.4 * rate), H = B / 4, W = static_cast<size_t>(3 * rate);
  const size_t S = static_cast<size_t>(rate);
  std::vector<double> blocks;
  for (size_t at = 0; at + B <= x.size(); at += H) {
    const double z = mean_power(at, B);
    if (lufs(z) > -70.0) blocks.push_back(z);
  }
  double all = 0.0;
  for (double z : blocks) all += z;
  const double gate = lufs(all / static_cast<double>(blocks.size())) - 10.0;
  double kept = 0.0;
  size_t count = 0;
  for (double z : blocks)
    if (lufs(z) > gate) kept += z, ++count;
  LoudnessStats st;
  st.integrated_lufs = lufs(kept / static_cast<double>(count));
  std::vector<double> windows;
  st.short_term_max_lufs = st.integrated_lufs;
  for (size_t at = 0; at + W <= x.size(); at += S) {
    const double s = lufs(mean_power(at, W));
    st.short_term_max_lufs = std::max(st.short_term_max_lufs, s);
    if (s > -70.0 && s > st.integrated_lufs - 20.0) windows.push_back(s);
  }
  std::sort(windows.begin(), windows.end());
  const double last = static_cast<double>(windows.size() - 1);
  st.loudness_range_lu = windows[std::llround(0.95 * last)] - windows[std::llround(0.10 * last)];
  return st;
}

TEST(AnalyzeProfile, MatchesThePlainMeasurementWithinAHundredthOfALoudnessUnit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> level(-45.0, -6.0), length(0.2, 4.0);
  for (const float rate : {44100.0f, 48000.0f, 22050.0f}) {
    for (int song = 0; song < 3; ++song) {
      // A song of random level steps, with a quiet passage and a pause that the gates must drop.
      std::vector<Segment> segments;
      for (int k = 0; k < 24; ++k) segments.push_back({level(rng), length(rng)});
      segments.push_back({-90.0, 5.0});
      segments.push_back({-55.0, 6.0});
      for (int k = 0; k < 8; ++k) segments.push_back({level(rng), length(rng)});
      const std::vector<float> x = sine_sequence(segments, rate, 997.0);
      const LoudnessStats want = reference_profile(x, rate);
      const LoudnessStats got = analyze_profile(x, x, rate);
      SCOPED_TRACE(testing::Message() << "rate " << rate << ", song " << song);
      EXPECT_NEAR(got.integrated_lufs, want.integrated_lufs, 0.01);
      EXPECT_NEAR(got.loudness_range_lu, want.loudness_range_lu, 0.01);
      EXPECT_NEAR(got.short_term_max_lufs, want.short_term_max_lufs, 1e-9);
    }
  }
}

TEST(AnalyzeProfile, MemoryStaysFixedWhateverTheLength) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out under AddressSanitizer";
  const float rate = 48000;
  const std::vector<float> x = sine_sequence({{-20, 60}, {-30, 60}, {-14, 60}}, rate);
  AllocCounts used;
  {
    alloc_counter_reset();
    ScopedAllocCounting count(true);
    (void)analyze_profile(x, x, rate);
    used = alloc_counter_totals();
  }
  // Three minutes of audio; a list of every frame's running power alone would be 69 MB.
  EXPECT_LT(used.bytes, 1u << 20) << "bytes for three minutes of audio";
}

TEST(AnalyzeProfile, ShorterRightChannelCountsAsSilence) {
  const float rate = 48000;
  const std::vector<float> x = sine_sequence({{-23, 10}}, rate);
  const std::vector<float> half(x.begin(), x.begin() + x.size() / 2);
  const LoudnessStats st = analyze_profile(x, half, rate);
  EXPECT_LT(st.integrated_lufs, -23.0);
  EXPECT_GT(st.integrated_lufs, -26.1);
}

TEST(TruePeak, ShortAndEdgeSamples) {
  EXPECT_EQ(true_peak(std::vector<float>{1.0f, 1.0f, 1.0f}), 0.0f);
  std::vector<float> x(16, 0.0f);
  x[0] = 1.0f;
  EXPECT_LT(true_peak(x), 0.1f);  // only the interpolation ripple of the edge sample
  EXPECT_GT(true_peak(x), 0.0f);
  x[0] = 0.0f;
  x.back() = 1.0f;
  EXPECT_LT(true_peak(x), 0.1f);
  x.back() = 0.0f;
  x[5] = -0.8f;
  EXPECT_NEAR(true_peak(x), 0.8f, 0.05f);
  x[7] = NAN;
  EXPECT_FALSE(std::isnan(true_peak(x)));
  EXPECT_GE(true_peak(x), 0.8f);
}

TEST(TruePeak, InterSamplePeaksExceedTheSamples) {
  // Sines whose crests fall half-way between two samples; the cubic recovers most of the hidden
  // level, the more the lower the frequency.
  struct Case {
    double rate, period, amp;  // period in samples
    double tolerance;          // of the estimate against the true amplitude, relative
  };
  for (const Case& c : {Case{48000, 4, 1.0, 0.12}, Case{44100, 4, 0.5, 0.12}, Case{48000, 8, 1.0, 0.02},
                        Case{44100, 20, 0.8, 0.002}, Case{48000, 48, 1.0, 0.001}}) {
    std::vector<float> x(2000);
    float sample_peak = 0.0f;
    for (size_t n = 0; n < x.size(); ++n) {
      x[n] = static_cast<float>(c.amp * std::sin(2 * kPi * (n - 0.5) / c.period + kPi / 2));
      sample_peak = std::max(sample_peak, std::fabs(x[n]));
    }
    const float tp = true_peak(x);
    EXPECT_GT(tp, sample_peak + 1e-4) << c.period;
    EXPECT_LE(tp, c.amp * 1.0001) << c.period;
    EXPECT_NEAR(tp, c.amp, c.amp * c.tolerance) << c.period;
  }
  // Crests on or near the samples: the estimate never reads below the samples themselves.
  std::vector<float> y(4410);
  for (size_t n = 0; n < y.size(); ++n)
    y[n] = static_cast<float>(0.9 * std::sin(2 * kPi * 997 * n / 44100.0 + 0.3));
  EXPECT_NEAR(true_peak(y), 0.9f, 0.9f * 0.001f);
}

}  // namespace
}  // namespace vq
