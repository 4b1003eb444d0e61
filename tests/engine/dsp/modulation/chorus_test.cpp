// Chorus: delay limits, LFO, feedback and mix.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

// At 48 samples per millisecond, whole-millisecond delays land on whole indices: 5 ms is sample
// 240, 12 ms is sample 576.
constexpr float kRate = 48000.0f;

// Index of the largest magnitude at or after from. The strict comparison keeps the earliest of
// equal peaks, and a start above 0 lets callers skip the dry impulse.
size_t strongest_after(const std::vector<float>& v, size_t from) {
  size_t best = from;
  for (size_t i = from; i < v.size(); ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  return best;
}

TEST(Chorus, MixZeroIsBitExactAndMixOneAddsHalfTheDry) {
  // High feedback keeps the wet path busy, so a bit-exact output shows that none of it leaks
  // through at mix 0.
  auto d0 = prepared("chorus", kRate, {{"mix", 0}, {"feedback", 0.9}});
  Stereo in = Stereo(noise({.frames = 9600, .amp = 0.8f, .seed = 4}),
                     noise({.frames = 9600, .amp = 0.8f, .seed = 5}));
  Stereo s = in;
  run(*d0, s, {.block = 100});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);

  auto d1 = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 0}, {"delay_ms", 12}});
  Stereo imp(2000);
  imp.l[0] = imp.r[0] = 1.0f;
  // Blocks of 333 split the 2000 frames into six full ones and a last one of 2 frames, long after
  // the echo at 576.
  run(*d1, imp, {.block = 333});
  EXPECT_EQ(imp.l[0], 0.5f);
  EXPECT_NEAR(imp.l[576], 1.0f, 1e-3f) << "12 ms at 48 kHz";
  EXPECT_NEAR(imp.r[576], 1.0f, 1e-3f);
  EXPECT_EQ(d1->tap()->slot(1), 0.0f) << "the last block held only silence";
}

TEST(Chorus, RightLfoRunsAQuarterCycleAhead) {
  // One LFO cycle at 0.05 Hz lasts 960000 samples, so the sweep hardly moves before the echo: by
  // sample 576 the left delay has grown about half a sample, inside the tolerance of 1.
  auto d = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 3}, {"delay_ms", 12}, {"rate_hz", 0.05}});
  Stereo imp(4800);
  imp.l[0] = imp.r[0] = 1.0f;
  run(*d, imp, {.block = 4800});
  EXPECT_NEAR(static_cast<double>(strongest_after(imp.l, 100)), 576.0, 1.0);  // sin(0) = 0: the base delay
  EXPECT_NEAR(static_cast<double>(strongest_after(imp.r, 100)), 720.0, 1.0);  // sin(pi/2) = 1: plus the depth
}

TEST(Chorus, DelayIsHeldWithinHalfAMillisecondAndTheLine) {
  // A delay of 0 ms is raised to 0.5 ms, 24 samples; 200 ms would be 9600 samples but is held at
  // 4798, just under 100 ms.
  for (const auto& [delay_ms, at] : {std::pair{0.0, size_t{24}}, std::pair{200.0, size_t{4798}}}) {
    SCOPED_TRACE(delay_ms);
    auto d = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 0}, {"delay_ms", delay_ms}});
    Stereo imp(6000);
    imp.l[0] = imp.r[0] = 1.0f;
    run(*d, imp, {.block = 1000});
    EXPECT_EQ(strongest_after(imp.l, 1), at);
    EXPECT_NEAR(imp.l[at], 1.0f, 1e-3f);
  }
}

TEST(Chorus, FeedbackRepeatsTheEcho) {
  auto d = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 0}, {"delay_ms", 5}, {"feedback", 0.9}});
  Stereo imp(2000);
  imp.l[0] = imp.r[0] = 1.0f;
  run(*d, imp, {.block = 256});
  EXPECT_NEAR(imp.l[240], 1.0f, 1e-3f);
  // The first echo comes out at full level; each further trip through the line multiplies it by
  // 0.9, hence 0.9 and then 0.81.
  EXPECT_NEAR(imp.l[480], 0.9f, 1e-3f);
  EXPECT_NEAR(imp.l[720], 0.81f, 1e-3f);
}

TEST(Chorus, LfoPhaseIsContinuousAcrossBlocksAndReset) {
  auto d = prepared("chorus", kRate, {{"rate_hz", 0.8}});
  Stereo s = Stereo(noise({.frames = 30000, .amp = 0.1f, .seed = 6}),
                    noise({.frames = 30000, .amp = 0.1f, .seed = 7}));
  run(*d, s, {.block = 1000});
  d->reset();
  Stereo more(42000);
  run(*d, more, {.block = 999});
  // Reset keeps the LFO phase: all 72000 frames count, 1.2 cycles, so 0.2. A phase restarted by
  // the reset would read 0.7 after 42000 frames.
  EXPECT_NEAR(d->tap()->slot(0), std::fmod(72000.0 * 0.8 / 48000.0, 1.0), 1e-3);
}

// After the input stops, the feedback dies away to exact silence. It decayed into subnormal values and
// held them for good, at about three times the cost of a block.
TEST(Chorus, FeedbackDiesAwayToExactSilence) {
  for (const double feedback : {0.6, 0.75, 0.9}) {
    SCOPED_TRACE(feedback);
    auto d = prepared("chorus", kRate, {{"feedback", feedback}, {"mix", 1.0}});
    Stereo burst = Stereo(noise({.frames = 9600, .amp = 0.8f, .seed = 11}),
                          sine({.rate = kRate, .hz = 440.0f, .amp = 0.8f, .frames = 9600}));
    run(*d, burst, {.block = 512});
    // 20 s of silence; from 15 s on every sample out is exactly 0.
    Stereo quiet(static_cast<size_t>(20 * kRate));
    run(*d, quiet, {.block = 512});
    const size_t from = static_cast<size_t>(15 * kRate);
    size_t sounding = 0;
    // Compared with exact zero because a small threshold would let subnormal leftovers pass.
    for (size_t i = from; i < quiet.size(); ++i) sounding += (quiet.l[i] != 0.0f || quiet.r[i] != 0.0f);
    EXPECT_EQ(sounding, 0u);
    EXPECT_NE(quiet.l[0], 0.0f) << "the feedback rings on at first";
  }
}

TEST(Chorus, RateBelowTenHertzPassesThrough) {
  auto d = prepared("chorus", 5.0f);
  Stereo in =
      Stereo(noise({.frames = 50, .amp = 0.5f, .seed = 8}), noise({.frames = 50, .amp = 0.5f, .seed = 9}));
  Stereo s = in;
  run(*d, s, {.block = 7});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
}

}  // namespace
}  // namespace vq::test
