// Transient detection on click trains, and closing pitch runs into sung notes.
#include "engine/analysis/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace vq {
namespace {

std::vector<float> clicks(size_t length, const std::vector<size_t>& at, float level = 0.9f) {
  std::vector<float> x(length, 0.0f);
  for (size_t p : at) x[p] = level;
  return x;
}

// Each click must be found in the 32-sample block that holds it.
void expect_onsets_at(const std::vector<uint64_t>& got, const std::vector<size_t>& clicks_at) {
  ASSERT_EQ(got.size(), clicks_at.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(got[i], clicks_at[i]) << "click " << i;
    EXPECT_GT(got[i] + 32, clicks_at[i]) << "click " << i;
  }
}

TEST(HannSpectrogram, ClickTrainAtTheRightSamples) {
  for (float rate : {44100.0f, 48000.0f}) {
    std::vector<size_t> at;
    // Every 0.3 s, shifted so the clicks land at every offset inside a 32-sample block.
    for (size_t k = 0; k < 12; ++k) at.push_back(5000 + k * static_cast<size_t>(0.3 * rate) + k * 7);
    const std::vector<float> x = clicks(at.back() + 20000, at);
    expect_onsets_at(hann_spectrogram(x, rate), at);
  }
}

TEST(HannSpectrogram, ClicksOverAQuietToneBed) {
  const float rate = 44100;
  const std::vector<size_t> at = {10000, 23011, 40007, 61000};
  std::vector<float> x = clicks(80000, at, 0.8f);
  for (size_t n = 0; n < x.size(); ++n)
    x[n] += 0.01f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * n / rate);
  expect_onsets_at(hann_spectrogram(x, rate), at);
}

TEST(HannSpectrogram, NothingToFind) {
  EXPECT_TRUE(hann_spectrogram(std::vector<float>(48000, 0.0f), 48000).empty());
  EXPECT_TRUE(hann_spectrogram({}, 48000).empty());
  // 1791 samples hold only three frames.
  EXPECT_TRUE(hann_spectrogram(clicks(1791, {1200}), 48000).empty());
  EXPECT_EQ(hann_spectrogram(clicks(1792 + 2048, {1200}), 48000).size(), 1u);
}

TEST(HannSpectrogram, MinimumGapBetweenOnsets) {
  // At 44.1 kHz the gap is 10 frames (2560 samples).
  const float rate = 44100;
  struct Case {
    size_t spacing;
    size_t expected;
  };
  for (Case c : {Case{1500, 1}, Case{2000, 1}, Case{3500, 2}, Case{6000, 2}}) {
    const std::vector<size_t> at = {8000, 8000 + c.spacing};
    EXPECT_EQ(hann_spectrogram(clicks(30000, at), rate).size(), c.expected) << c.spacing;
  }
}

TEST(HannSpectrogram, OnsetNearTheStartRefinesFromSampleOne) {
  const std::vector<size_t> at = {900};
  const std::vector<uint64_t> got = hann_spectrogram(clicks(20000, at), 48000);
  expect_onsets_at(got, at);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ((got[0] - 1) % 32, 0u);  // blocks counted from sample 1
}

TEST(HannSpectrogram, ConcurrentCallsAgree) {
  const std::vector<size_t> at = {7000, 21000, 36000, 52000};
  const std::vector<float> x = clicks(70000, at);
  const std::vector<uint64_t> expected = hann_spectrogram(x, 48000);
  std::vector<std::vector<uint64_t>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&x, &r] { r = hann_spectrogram(x, 48000); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
  expect_onsets_at(expected, at);
}

// rate 1000 and hop 100 give a smoothing half-width of 0 (the smoothed pitch is the pitch itself).
const PitchRunContext kNoSmoothing{3, 100, 1000.0f};

TEST(PickOnsets, MedianNoteAndCents) {
  struct Case {
    std::vector<float> pitches;
    int32_t note;
    float pitch, cents;
  };
  for (const Case& c : {Case{{62.0f, 60.0f, 64.0f, 61.0f, 63.0f}, 62, 62.0f, 0.0f},
                        Case{std::vector<float>(20, 60.25f), 60, 60.25f, 25.0f},
                        Case{std::vector<float>(20, 60.5f), 61, 60.5f, -50.0f},
                        Case{std::vector<float>(20, -60.5f), -61, -60.5f, 50.0f},
                        Case{{60.0f, 61.0f, 62.0f, 63.0f}, 62, 62.0f, 0.0f}}) {  // upper median
    std::vector<SungNote> out;
    pick_onsets(kNoSmoothing, PitchRun{40, c.pitches}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].note, c.note);
    EXPECT_FLOAT_EQ(out[0].pitch, c.pitch);
    EXPECT_NEAR(out[0].cents, c.cents, 1e-3);
    EXPECT_EQ(out[0].first_frame, 40u);
    EXPECT_EQ(out[0].end_frame, 40u + c.pitches.size());
    EXPECT_EQ(out[0].start, 4000u);
    EXPECT_EQ(out[0].end, (40u + c.pitches.size()) * 100u);
  }
}

TEST(PickOnsets, SteadyPitchHasNoDriftOrWobble) {
  std::vector<SungNote> out;
  pick_onsets(PitchRunContext{3, 480, 48000.0f}, PitchRun{0, std::vector<float>(40, 60.25f)}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].drift_cents, 0.0f, 1e-3f);
  EXPECT_NEAR(out[0].wobble_cents, 0.0f, 1e-3f);
}

TEST(PickOnsets, TrimmedEndsAffectMedianAndDriftButNotWobble) {
  // 60 frames: 8 trimmed at each end for the median and the drift.
  std::vector<float> p(60, 60.0f);
  for (size_t i = 0; i < 8; ++i) {
    p[i] = 72.0f;
    p[59 - i] = 48.0f;
  }
  p[8] = 62.0f;  // first frame inside the trim: counts for the drift
  p[30] = 61.0f;
  std::vector<SungNote> out;
  pick_onsets(kNoSmoothing, PitchRun{0, p}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].note, 60);
  EXPECT_NEAR(out[0].drift_cents, 200.0f, 1e-3f);
  EXPECT_NEAR(out[0].wobble_cents, 0.0f, 1e-3f);  // no smoothing: raw and smooth agree

  // With smoothing (about 0.18 s: 9 frames each side at 48 kHz, hop 480) an alternating pitch wobbles
  // by half a semitone around its smoothed line.
  std::vector<float> alt(60);
  for (size_t i = 0; i < alt.size(); ++i) alt[i] = i % 2 ? 61.0f : 60.0f;
  out.clear();
  pick_onsets(PitchRunContext{3, 480, 48000.0f}, PitchRun{0, alt}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].wobble_cents, 50.0f, 3.0f);
  EXPECT_LT(out[0].drift_cents, 10.0f);
}

TEST(PickOnsets, ShortOrMissingRunsAppendNothing) {
  std::vector<SungNote> out;
  pick_onsets(kNoSmoothing, std::nullopt, out);
  pick_onsets(kNoSmoothing, PitchRun{0, {60.0f, 60.0f}}, out);
  pick_onsets(PitchRunContext{0, 100, 1000.0f}, PitchRun{0, {}}, out);
  EXPECT_TRUE(out.empty());
  pick_onsets(kNoSmoothing, PitchRun{0, {60.0f, 60.0f, 60.0f}}, out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(PickOnsets, NotANumberPitchesDoNotBreakTheNote) {
  std::vector<SungNote> out;
  pick_onsets(kNoSmoothing, PitchRun{0, std::vector<float>(6, NAN)}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].note, 0);
  EXPECT_EQ(out[0].drift_cents, 0.0f);
  out.clear();
  pick_onsets(kNoSmoothing, PitchRun{0, {60.0f, NAN, 60.0f, 60.0f, 60.0f}}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].note, 60);
}

}  // namespace
}  // namespace vq
