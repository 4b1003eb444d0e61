// Cutting a recording: the three modes, the length and loudness test, ranking and the sung pitch.
#include "engine/wexl/cut_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vq {
namespace {

constexpr float kRate = 48000.0f;

// A tone of `hz` at `level` over [from, to) seconds, written into `x` (grown as needed), with 5 ms
// ramps so that only its edges are transients.
void add_tone(std::vector<float>& x, double from, double to, double hz, float level, float rate = kRate) {
  const size_t a = static_cast<size_t>(from * rate);
  const size_t b = static_cast<size_t>(to * rate);
  if (x.size() < b) x.resize(b, 0.0f);
  const double ramp = 0.005 * rate;
  for (size_t i = a; i < b; ++i) {
    const double k = static_cast<double>(i - a);
    const double env = std::min({1.0, k / ramp, static_cast<double>(b - i) / ramp});
    x[i] += level * static_cast<float>(env * std::sin(2.0 * std::numbers::pi * hz * k / rate));
  }
}

std::vector<float> noise(size_t n, float level, uint32_t seed = 1) {
  std::vector<float> x(n);
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return x;
}

CutMode grid(double cell, double bpm) { return CutMode{CutKind::grid, cell, bpm}; }

TEST(CutRecording, NothingLongAndLoudEnoughGivesNoSlices) {
  const std::vector<float> empty;
  const std::vector<float> silent(1500, 0.0f);
  const std::vector<float> brief = noise(static_cast<size_t>(0.05 * kRate), 0.5f);  // under 60 ms
  for (const CutMode& how : {CutMode{CutKind::notes}, CutMode{CutKind::transients}, grid(0.5, 120.0)}) {
    EXPECT_TRUE(cut_recording(empty, kRate, how, 16).empty());
    EXPECT_TRUE(cut_recording(silent, kRate, how, 16).empty());
    EXPECT_TRUE(cut_recording(brief, kRate, how, 16).empty());
  }
}

TEST(CutRecording, GridCellsFollowTempoAndTheirLimits) {
  struct Case {
    double cell, bpm;
    double seconds;
    std::vector<double> ends;
  };
  const Case cases[] = {
      {0.5, 120.0, 1.0, {0.25, 0.5, 0.75, 1.0}},    // 12,000-sample cells
      {0.5, 120.0, 0.79, {0.25, 0.5, 0.75}},        // a last 40 ms cell is dropped
      {0.5, 120.0, 0.82, {0.25, 0.5, 0.75, 0.82}},  // a last 70 ms cell stays, shorter
      {0.01, 10.0, 0.5, {0.1875, 0.375, 0.5}},      // 1/16 beat at 20 bpm at the least
      {0.0625, 120.0, 0.5, {}},                     // 31.25 ms cells are too short
      {1e15, 120.0, 1.0, {1.0}},                    // one cell of it all (its step's cast overflowed)
      {1e308, 120.0, 1.0, {1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cell << " beats at " << c.bpm << " bpm over " << c.seconds << " s");
    const std::vector<float> x = noise(static_cast<size_t>(std::lround(c.seconds * kRate)), 0.5f);
    const std::vector<Slice> got = cut_recording(x, kRate, grid(c.cell, c.bpm), 48);
    ASSERT_EQ(got.size(), c.ends.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].e, c.ends[i], 1e-9);
      const double cell_start = i == 0 ? 0.0 : c.ends[i - 1];
      EXPECT_NEAR(got[i].s, cell_start, 0.002 + 1e-9);  // moved to a rising zero crossing at most 2 ms
      EXPECT_FALSE(got[i].pitch.has_value());           // noise has no pitch
    }
  }
}

TEST(CutRecording, RankingKeepsTheLoudestInTimeOrderAndTheEarlierOnATie) {
  // Four grid cells of 0.25 s with the given levels.
  const auto cells = [](std::vector<float> levels) {
    std::vector<float> x;
    for (size_t c = 0; c < levels.size(); ++c) {
      const std::vector<float> part = noise(12000, levels[c], 7);  // the same noise: equal shapes score alike
      x.insert(x.end(), part.begin(), part.end());
    }
    return x;
  };
  const struct {
    std::vector<float> levels;
    uint64_t most;
    std::vector<double> ends;
  } cases[] = {
      {{0.2f, 1.0f, 0.5f, 0.9f}, 2, {0.5, 1.0}},
      {{0.5f, 0.5f, 0.5f}, 2, {0.25, 0.5}},  // equal scores: the earlier cells win
      {{0.2f, 1.0f, 0.5f}, 0, {0.5}},        // 0 counts as 1
      {{0.2f, 1.0f, 0.5f}, 3, {0.25, 0.5, 0.75}},
      {{1.0f, 0.005f, 1.0f}, 16, {0.25, 0.75}},  // at most 1 % of the peak is too quiet
  };
  for (const auto& c : cases) {
    const std::vector<Slice> got = cut_recording(cells(c.levels), kRate, grid(0.5, 120.0), c.most);
    ASSERT_EQ(got.size(), c.ends.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i].e, c.ends[i], 1e-9);
  }
}

TEST(CutRecording, StartsMoveToTheNearestRisingZeroCrossing) {
  // A 300 Hz sine whose rising crossings fall every 160 samples from sample 0 on; cells of 12,000
  // samples start on one (x[i-1] <= 0 < x[i]) only where the phase says so.
  std::vector<float> x(48000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(2.0f * std::numbers::pi_v<float> * 300.0f * (i + 37.0f) / kRate);
  const std::vector<Slice> got = cut_recording(x, kRate, grid(0.5, 120.0), 48);
  ASSERT_EQ(got.size(), 4u);
  for (const Slice& s : got) {
    const size_t i = static_cast<size_t>(std::lround(s.s * kRate));
    if (i == 0) continue;  // nothing before the first sample
    EXPECT_LE(x[i - 1], 0.0f);
    EXPECT_GT(x[i], 0.0f);
    EXPECT_LE(std::fabs(s.s * kRate - std::round(s.e * kRate) + 12000.0), 96.0);
  }
}

TEST(CutRecording, SungNotesBecomeSlicesWithTheirPitch) {
  // Four held notes (A3, B3, C#4, D4) with short gaps.
  std::vector<float> x;
  const double notes[] = {57, 59, 61, 62};
  for (int k = 0; k < 4; ++k) {
    const double hz = 440.0 * std::pow(2.0, (notes[k] - 69.0) / 12.0);
    add_tone(x, 0.1 + 0.5 * k, 0.5 + 0.5 * k, hz, 0.6f);
  }
  x.resize(static_cast<size_t>(2.2 * kRate), 0.0f);
  const std::vector<Slice> got = cut_recording(x, kRate, CutMode{CutKind::notes}, 16);
  ASSERT_EQ(got.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(got[k].s, 0.1 + 0.5 * k, 0.04);
    EXPECT_GT(got[k].e, 0.45 + 0.5 * k);
    ASSERT_TRUE(got[k].pitch.has_value());
    EXPECT_NEAR(*got[k].pitch, notes[k], 0.1);
    if (k > 0) {
      EXPECT_GE(got[k].s, got[k - 1].e);  // note cuts never overlap
    }
  }
}

TEST(CutRecording, NoteCutsStartAtTheSungAttackAtEveryRate) {
  // A rising melody, one note every half second, each 0.4 s long: the higher the note, the further
  // ahead of its attack a pitch frame reads it, and the end of the note before gives an onset too.
  const double notes[] = {57, 60, 64, 67, 72, 76};
  for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    std::vector<float> x;
    for (int k = 0; k < 6; ++k) {
      const double hz = 440.0 * std::pow(2.0, (notes[k] - 69.0) / 12.0);
      add_tone(x, 0.1 + 0.5 * k, 0.5 + 0.5 * k, hz, 0.4f, rate);
    }
    x.resize(static_cast<size_t>(3.2 * rate), 0.0f);
    const std::vector<Slice> got = cut_recording(x, rate, CutMode{CutKind::notes}, 16);
    ASSERT_EQ(got.size(), 6u);
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      const double attack = 0.1 + 0.5 * k;
      EXPECT_GE(got[k].s, attack - 0.003);
      EXPECT_LE(got[k].s, attack + 0.015);  // the onset itself is found up to 14 ms late at 22.05 kHz
      ASSERT_TRUE(got[k].pitch.has_value());
      EXPECT_NEAR(*got[k].pitch, notes[k], 0.1);
    }
  }
}

TEST(CutRecording, FewerThanThreeNotesCutsByTransients) {
  std::vector<float> x;
  add_tone(x, 0.1, 0.5, 220.0, 0.6f);
  add_tone(x, 0.7, 1.1, 330.0, 0.6f);
  x.resize(static_cast<size_t>(1.4 * kRate), 0.0f);
  const std::vector<Slice> by_notes = cut_recording(x, kRate, CutMode{CutKind::notes}, 16);
  EXPECT_FALSE(by_notes.empty());
  EXPECT_EQ(by_notes, cut_recording(x, kRate, CutMode{CutKind::transients}, 16));
}

TEST(CutRecording, TransientsCutAtEachHit) {
  // Three decaying noise hits.
  std::vector<float> x(static_cast<size_t>(1.6 * kRate), 0.0f);
  const double hits[] = {0.2, 0.7, 1.2};
  for (double at : hits) {
    const std::vector<float> burst =
        noise(static_cast<size_t>(0.3 * kRate), 0.8f, static_cast<uint32_t>(at * 100));
    for (size_t i = 0; i < burst.size(); ++i)
      x[static_cast<size_t>(at * kRate) + i] += burst[i] * std::exp(-static_cast<float>(i) / (0.05f * kRate));
  }
  const std::vector<Slice> got = cut_recording(x, kRate, CutMode{CutKind::transients}, 16);
  ASSERT_EQ(got.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[k].s, hits[k], 0.01);
    EXPECT_LT(got[k].e, k + 1 < 3 ? hits[k + 1] + 1e-9 : 1.6);
  }
}

TEST(TrackPitch, ASineReadsItsFrequency) {
  std::vector<float> x;
  add_tone(x, 0.0, 0.5, 440.0, 0.5f);
  const std::vector<float> track = track_pitch(x, kRate);
  ASSERT_GT(track.size(), 20u);
  for (size_t k = 2; k + 10 < track.size(); ++k) EXPECT_NEAR(track[k], 440.0f, 1.0f) << k;
  EXPECT_TRUE(track_pitch(std::vector<float>(4096, 0.0f), kRate) == std::vector<float>(9, 0.0f));
}

}  // namespace
}  // namespace vq
