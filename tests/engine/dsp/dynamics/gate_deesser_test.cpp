// Gate (threshold, hold, release, range, sidechain) and de-esser (split-band reduction, cap, rings).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

Stereo steady(size_t n, float v) { return Stereo(std::vector<float>(n, v), std::vector<float>(n, v)); }

TEST(Gate, LevelExactlyAtThresholdOpens) {
  for (const auto& [level, opens] : {std::pair{1.0f, true}, std::pair{0.9999f, false}}) {
    auto d = prepared("gate", kRate, {{"threshold_db", 0}, {"range_db", -40}, {"hold_ms", 0}});
    Stereo quiet = steady(48000, 0.0f);
    run(*d, quiet, {.block = 512});
    ASSERT_GT(d->tap()->slot(0), 39.0f) << "closed after a second of silence";
    Stereo s = steady(4800, level);
    run(*d, s, {.block = 512});
    if (opens) {
      EXPECT_NEAR(d->tap()->slot(0), 0.0f, 1e-3f);
    } else {
      EXPECT_GT(d->tap()->slot(0), 39.0f);
    }
  }
}

TEST(Gate, HoldKeepsItFullyOpenThenReleaseCloses) {
  for (const auto& [hold_ms, hold_samples] : {std::pair{10.0, size_t{480}}, std::pair{0.0, size_t{0}}}) {
    SCOPED_TRACE(hold_ms);
    auto d = prepared("gate", kRate,
                      {{"threshold_db", -20}, {"range_db", -40}, {"hold_ms", hold_ms}, {"release_ms", 100}});
    const size_t burst = 100, n = 48000;
    Stereo s = steady(n, 0.001f);  // -60 dB bed below the threshold
    for (size_t i = 0; i < burst; ++i) s.l[i] = s.r[i] = 0.5f;
    run(*d, s, {.block = 97});
    for (size_t q = 0; q < hold_samples; ++q) ASSERT_EQ(s.l[burst + q], 0.001f) << "held sample " << q;
    EXPECT_LT(s.l[burst + hold_samples], 0.001f) << "closing starts right after the hold";
    // One release time constant (4800 samples) after closing began: 1/e of the way from open to closed.
    const double expected = 0.01 + (1.0 - 0.01) * std::exp(-1.0);
    EXPECT_NEAR(s.l[burst + hold_samples + 4799] / 0.001, expected, 0.002);
  }
}

TEST(Gate, RangeZeroPassesAudioUnchangedWhileMetersRun) {
  auto d = prepared("gate", kRate, {{"range_db", 0}});
  Stereo in = Stereo(noise({.frames = 9600, .amp = 0.001f, .seed = 1}),
                     noise({.frames = 9600, .amp = 0.3f, .seed = 2}));
  Stereo s = in;
  run(*d, s, {.block = 123});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
  EXPECT_EQ(ring_newest(*d->tap(), 0, 1)[0],
            std::max(peak(std::span(in.l).last(400)), peak(std::span(in.r).last(400))));
}

TEST(Gate, SidechainKeyOpensAndClosesASilentInput) {
  auto d =
      prepared("gate", kRate, {{"threshold_db", -30}, {"range_db", -60}, {"hold_ms", 0}, {"release_ms", 20}});
  Stereo s = steady(9600, 0.0f);
  const Stereo loud = steady(9600, 0.5f);
  run(*d, s, {.block = 480, .sidechain = &loud});
  EXPECT_NEAR(d->tap()->slot(0), 0.0f, 1e-4f);
  EXPECT_EQ(d->tap()->slot(1), 1.0f);
  EXPECT_EQ(ring_newest(*d->tap(), 2, 1)[0], 0.5f);
  const Stereo silent = steady(48000, 0.0f);
  Stereo later = steady(48000, 0.0f);
  run(*d, later, {.block = 480, .sidechain = &silent});
  EXPECT_NEAR(d->tap()->slot(0), 60.0f, 0.1f);
  run(*d, s, {.block = 480});
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
  EXPECT_EQ(ring_newest(*d->tap(), 2, 1)[0], 0.0f) << "no sidechain: meter 2 reads 0";
}

// Slot 2 is the gate's own state: open while the key is at or above the threshold and through the hold,
// closed from the first sample of the release on, and closed before any block.
TEST(Gate, StateSlotIsOpenWhileKeyedOrHoldingAndClosedOtherwise) {
  auto d = prepared("gate", kRate, {{"threshold_db", -20}, {"range_db", 0}, {"hold_ms", 10}});
  EXPECT_EQ(d->tap()->slot(2), 0.0f) << "before the first block";
  const struct {
    float level;
    size_t frames;
    float state;
  } steps[] = {
      {0.5f, 480, 1.0f},    // above the threshold
      {0.0f, 240, 1.0f},    // inside the 480-sample hold
      {0.0f, 2640, 1.0f},   // past it by 2400, the indicator's own hold
      {0.0f, 1, 0.0f},      // then closing, even with a range of 0 dB and nothing attenuated
      {0.05f, 4800, 0.0f},  // -26 dB stays below the threshold
      {0.2f, 1, 1.0f},      // one sample above it opens again
  };
  for (const auto& step : steps) {
    Stereo s = steady(step.frames, step.level);
    run(*d, s, {.block = 4800});
    EXPECT_EQ(d->tap()->slot(2), step.state) << step.level << " for " << step.frames;
  }
}

// Without hold a wave's quiet parts close the gate for a moment on every cycle while its gain hardly
// moves: the indicator stays open through them. It read closed in a third of the blocks of a 110 Hz tone.
TEST(Gate, TheOpenIndicatorStaysLitThroughAWavesQuietParts) {
  for (const size_t block : {32, 256, 800}) {
    auto d = prepared("gate", kRate, {{"threshold_db", -30}, {"hold_ms", 0}, {"release_ms", 120}});
    Stereo s = test::stereo_sine({.rate = kRate, .hz = 110, .amp = 0.063, .frames = 96000});
    int closed = 0;
    for (size_t at = 0; at < s.size(); at += block) {
      const size_t n = std::min(block, s.size() - at);
      Stereo part = steady(n, 0.0f);
      std::copy_n(s.l.begin() + static_cast<std::ptrdiff_t>(at), n, part.l.begin());
      std::copy_n(s.r.begin() + static_cast<std::ptrdiff_t>(at), n, part.r.begin());
      run(*d, part, {.block = block});
      if (at > 4800 && d->tap()->slot(2) == 0.0f) ++closed;
    }
    EXPECT_EQ(closed, 0) << "blocks of " << block;
  }
}

TEST(Gate, SilenceFromTheStartClosesTowardsTheRange) {
  auto d = prepared("gate", kRate);  // range -40 dB
  float last = d->tap()->slot(0);
  EXPECT_EQ(last, 0.0f);
  for (int b = 0; b < 100; ++b) {
    Stereo s = steady(960, 0.0f);
    run(*d, s, {.block = 960});
    ASSERT_GE(d->tap()->slot(0), last);
    last = d->tap()->slot(0);
  }
  EXPECT_NEAR(last, 40.0f, 0.01f);
}

// A tone at half the sample rate passes both high-pass sections at unity gain and the low-pass not at all,
// so the detector sees exactly its amplitude and the whole tone is the attenuated part.
Stereo nyquist(size_t n, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = (i % 2 == 0) ? amp : -amp;
  return s;
}

TEST(Deesser, ReductionIsTheExcessOverThresholdUpToTheAmount) {
  for (const auto& [over_db, expected] : {std::pair{6.0, 6.0}, std::pair{12.0, 8.0}, std::pair{-3.0, 0.0}}) {
    SCOPED_TRACE(over_db);
    auto d = prepared("deesser", kRate, {{"threshold_db", -30}, {"amount_db", 8}});
    const float amp = static_cast<float>(std::pow(10.0, (-30.0 + over_db) / 20.0));
    Stereo s = nyquist(48000, amp);
    run(*d, s, {.block = 256});
    EXPECT_NEAR(d->tap()->slot(0), expected, 0.01);
    EXPECT_NEAR(d->tap()->slot(1), -30.0 + over_db, 0.01);
    EXPECT_NEAR(db(peak(std::span(s.l).last(100)) / amp), -expected, 0.01);
  }
}

TEST(Deesser, LowBandPassesUntouchedWhileTheTopIsReduced) {
  auto d = prepared("deesser", kRate, {{"threshold_db", -40}, {"amount_db", 12}});
  const size_t n = 48000;
  Stereo s = nyquist(n, 0.1f);
  const std::vector<float> low = sine({.rate = kRate, .hz = 100.0f, .amp = 0.3f, .frames = n});
  for (size_t i = 0; i < n; ++i) {
    s.l[i] += low[i];
    s.r[i] += low[i];
  }
  run(*d, s, {.block = 500});
  ASSERT_NEAR(d->tap()->slot(0), 12.0f, 0.01f);
  // 100 Hz content of the last 0.5 s (50 whole periods), by correlation with the tone.
  double si = 0.0, co = 0.0;
  for (size_t i = n / 2; i < n; ++i) {
    const double ph = 2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / kRate;
    si += s.l[i] * std::sin(ph);
    co += s.l[i] * std::cos(ph);
  }
  const double amp = 2.0 * std::hypot(si, co) / static_cast<double>(n / 2);
  EXPECT_NEAR(db(amp / 0.3), 0.0, 0.1);
}

TEST(Deesser, AmountZeroLeavesTheSignalAsItIs) {
  auto d = prepared("deesser", kRate, {{"amount_db", 0}, {"threshold_db", -60}});
  Stereo in = Stereo(noise({.frames = 9600, .amp = 0.8f, .seed = 3}),
                     noise({.frames = 9600, .amp = 0.8f, .seed = 4}));
  Stereo s = in;
  run(*d, s, {.block = 64});
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_NEAR(s.l[i], in.l[i], 1e-6f);
    ASSERT_NEAR(s.r[i], in.r[i], 1e-6f);
  }
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
}

TEST(Deesser, SilenceReadsMinus180AndReductionDecays) {
  auto d = prepared("deesser", kRate);
  Stereo s = nyquist(9600, 0.5f);
  run(*d, s, {.block = 256});
  ASSERT_GT(d->tap()->slot(0), 7.9f);
  Stereo quiet = steady(96000, 0.0f);
  run(*d, quiet, {.block = 256});
  EXPECT_LT(d->tap()->slot(0), 0.01f);
  EXPECT_LT(d->tap()->slot(1), -170.0f);
  d->reset();
  Stereo none = steady(256, 0.0f);
  run(*d, none, {.block = 256});
  EXPECT_EQ(d->tap()->slot(1), -180.0f);
}

TEST(Deesser, AudioRingsCarryInputAndOutputMonoEverySample) {
  auto d = prepared("deesser", kRate, {{"threshold_db", -50}});
  Stereo in = Stereo(noise({.frames = 1000, .amp = 0.5f, .seed = 5}),
                     noise({.frames = 1000, .amp = 0.5f, .seed = 6}));
  Stereo s = in;
  run(*d, s, {.block = 333});
  std::shared_ptr<Tap> tap = d->tap();
  EXPECT_EQ(tap->ring(2).pos.load(), 1000u);
  EXPECT_EQ(tap->ring(3).pos.load(), 1000u);
  const std::vector<float> ri = ring_newest(*tap, 2, 1000), ro = ring_newest(*tap, 3, 1000);
  for (size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(ri[i], (in.l[i] + in.r[i]) * 0.5f);
    ASSERT_EQ(ro[i], (s.l[i] + s.r[i]) * 0.5f);
  }
}

}  // namespace
}  // namespace vq::test
