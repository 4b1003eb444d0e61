// The flanger through the Device interface: latency, comb, through-zero cancellation, sweep, feedback.
#include "engine/dsp/modulation/flanger.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

struct RateBlock {
  float rate;
  size_t block;
};

class FlangerRates : public ::testing::TestWithParam<RateBlock> {};

TEST_P(FlangerRates, ThroughZeroLatencyIsTheMeasuredDelayOfTheDryPath) {
  const auto [rate, block] = GetParam();
  auto d = make_flanger_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(test::params_with("flanger", {{"through_zero", 1.0}, {"mix", 0.0}, {"feedback", 0.0}}));
  const uint32_t expected = static_cast<uint32_t>(std::lround(0.01 * rate));
  EXPECT_EQ(d->latency(), expected);
  Stereo s(expected * 3);
  s.l[7] = s.r[7] = 1.0f;
  test::run(*d, s, {.block = block});
  EXPECT_EQ(test::argmax_abs(s.l), 7u + expected);
  EXPECT_NEAR(s.l[7 + expected], 1.0f, 1e-3f);
  EXPECT_EQ(test::argmax_abs(s.r), 7u + expected);

  d->set_params(test::params_with("flanger", {{"through_zero", 0.0}}));
  EXPECT_EQ(d->latency(), 0u);
}

TEST_P(FlangerRates, MixZeroWithoutThroughZeroIsBitExact) {
  const auto [rate, block] = GetParam();
  auto d = make_flanger_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(test::params_with("flanger", {{"mix", 0.0}, {"feedback", 0.9}, {"depth", 1.0}}));
  Stereo s = test::stereo_noise({.frames = 4000, .seed = 11});
  const Stereo in = s;
  test::run(*d, s, {.block = block});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
}

TEST_P(FlangerRates, FixedCombAtDelayWhenDepthIsZero) {
  const auto [rate, block] = GetParam();
  auto d = make_flanger_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(test::params_with("flanger", {{"depth", 0.0}, {"feedback", 0.0}, {"delay_ms", 2.0}}));
  Stereo s(2000);
  s.l[3] = s.r[3] = 1.0f;
  test::run(*d, s, {.block = block});
  const size_t lag = static_cast<size_t>(std::lround(0.002 * rate));
  EXPECT_NEAR(s.l[3], 0.5f, 1e-6f);                           // dry half
  EXPECT_NEAR(s.l[3 + lag] + s.l[3 + lag + 1], 0.5f, 1e-3f);  // wet half, interpolated
  float rest = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i != 3 && i != 3 + lag && i != 3 + lag + 1) rest = std::max(rest, std::fabs(s.l[i]));
  }
  EXPECT_LT(rest, 1e-3f);
}

TEST_P(FlangerRates, ThroughZeroCancelsCompletelyAtTheCrossing) {
  const auto [rate, block] = GetParam();
  auto d = make_flanger_device();
  d->set_sample_rate(rate, 1024);
  // Depth 0 holds the wet delay at the 10 ms reference: the inverted wet cancels the delayed dry.
  d->set_params(
      test::params_with("flanger", {{"through_zero", 1.0}, {"depth", 0.0}, {"feedback", 0.0}, {"mix", 0.5}}));
  Stereo s = test::stereo_noise({.frames = 6000, .amp = 0.8f, .seed = 5});
  test::run(*d, s, {.block = block});
  float peak = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) peak = std::max({peak, std::fabs(s.l[i]), std::fabs(s.r[i])});
  EXPECT_LT(peak, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Rates, FlangerRates,
                         ::testing::Values(RateBlock{44100.0f, 37}, RateBlock{48000.0f, 511},
                                           RateBlock{96000.0f, 129}));

TEST(Flanger, DefaultSweepRunsBetweenDelayAndItsFloorEveryFourSeconds) {
  auto d = make_flanger_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(builtin_default_params("flanger"));
  Stereo s(48000 * 9);
  float lo = 1e9f, hi = -1e9f;
  std::vector<size_t> highs;
  float prev = 0.0f, prev2 = 0.0f;
  test::run(*d, s, {.block = 48, .context = {}}, [&](size_t end) {
    const float ms = d->tap()->slot(2);
    lo = std::min(lo, ms);
    hi = std::max(hi, ms);
    if (end > 96 && prev > prev2 && prev >= ms) highs.push_back(end - 48);
    prev2 = prev;
    prev = ms;
  });
  EXPECT_NEAR(lo, 0.5f, 0.01f);
  EXPECT_NEAR(hi, 2.5f, 0.01f);
  ASSERT_GE(highs.size(), 2u);
  EXPECT_NEAR(static_cast<double>(highs[1] - highs[0]), 4.0 * 48000.0, 96.0);
  EXPECT_NEAR(d->tap()->slot(1), 0.25f, 1e-6f);
}

// A deep sweep's shortest delay, under one sample, reads between the sample coming in and the one
// before it: nothing 30 ms old comes back. It read the line's oldest slot, a ghost of the input from
// 30 ms before at -28 dB (-6 dB through zero) once a sweep.
TEST(Flanger, TheShortestDelayOfADeepSweepBringsNothingOldBack) {
  struct Case {
    const char* what;
    double delay_ms, through_zero;
    size_t at;  // where the sweep's shortest delay falls, a line's length after the impulse
  };
  constexpr size_t kLine = 1444;  // 30 ms and 4 samples at 48 kHz
  for (const Case& c : {Case{"normal", 10.0, 0.0, 96000}, Case{"through zero", 10.0, 1.0, 192000}}) {
    SCOPED_TRACE(c.what);
    auto d = make_flanger_device();
    d->set_sample_rate(48000.0f, 512);
    d->set_params(test::params_with("flanger", {{"delay_ms", c.delay_ms},
                                                {"rate_hz", 0.25},
                                                {"sync", 0.0},
                                                {"depth", 1.0},
                                                {"feedback", 0.0},
                                                {"through_zero", c.through_zero},
                                                {"spread", 0.0},
                                                {"mix", 1.0}}));
    Stereo s(c.at + 4000);
    s.l[c.at - kLine] = s.r[c.at - kLine] = 1.0f;
    test::run(*d, s, {.block = 256});
    float ghost = 0.0f;
    for (size_t i = c.at - 10; i < c.at + 10; ++i) ghost = std::max(ghost, std::fabs(s.l[i]));
    EXPECT_LT(ghost, 1e-6f);
  }
}

TEST(Flanger, SpreadRunsTheRightSweepAQuarterCycleAhead) {
  // A constant input through a long fixed line shows each channel's delay as the time its step arrives.
  auto d = make_flanger_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(test::params_with("flanger", {{"spread", 90.0},
                                              {"rate_hz", 0.02},
                                              {"feedback", 0.0},
                                              {"mix", 1.0},
                                              {"delay_ms", 10.0},
                                              {"depth", 0.5}}));
  // At LFO phase 0 the left triangle is at -1 (longest delay, 10 ms); the right one, a quarter ahead, at 0
  // (7.5 ms).
  Stereo s(2000);
  for (size_t i = 0; i < s.size(); ++i) s.l[i] = s.r[i] = 1.0f;
  test::run(*d, s, {.block = 2000});
  auto arrival = [](const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] > 0.5f) return i;
    }
    return x.size();
  };
  EXPECT_NEAR(static_cast<double>(arrival(s.l)), 480.0, 3.0);
  EXPECT_NEAR(static_cast<double>(arrival(s.r)), 360.0, 3.0);
}

TEST(Flanger, FeedbackOutsideItsRangeIsHeldStable) {
  auto d = make_flanger_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(test::params_with("flanger", {{"feedback", 5.0}, {"depth", 0.0}, {"delay_ms", 0.5}}));
  Stereo s(48000);
  s.l[0] = s.r[0] = 1.0f;
  test::run(*d, s, {.block = 256});
  ASSERT_TRUE(test::all_finite(s));
  float tail = 0.0f;
  for (size_t i = 24000; i < s.size(); ++i) tail = std::max(tail, std::fabs(s.l[i]));
  EXPECT_LT(tail, 1e-6f);
}

TEST(Flanger, BeforePreparationAudioPassesAndNothingIsPublished) {
  auto f = flanger_new();
  f->set_params(builtin_default_params("flanger"));
  Stereo s = test::stereo_noise({.frames = 300, .seed = 9});
  const Stereo in = s;
  f->tap()->set_slot(1, -7.0f);
  test::run(*f, s, {.block = 300});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(f->tap()->slot(1), -7.0f);
}

TEST(Flanger, EmptyBlockWritesTheSlotsAndZeroesTheDelay) {
  auto d = make_flanger_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(builtin_default_params("flanger"));
  Stereo s(100);
  test::run(*d, s, {.block = 100});
  EXPECT_GT(d->tap()->slot(2), 0.0f);
  d->process({}, {}, {});
  EXPECT_EQ(d->tap()->slot(2), 0.0f);
  EXPECT_NEAR(d->tap()->slot(1), 0.25f, 1e-6f);
}

// A host that sends a project's values at the first frame hears them as loaded ones once the device
// settles: no glide from the values it was built with, after an activation or a reset alike.
TEST(Flanger, ValuesSentAfterTheBuildPlayAsLoadedOnesOnceSettled) {
  const ParamMap cases[] = {
      {{"delay_ms", 0.1}}, {{"through_zero", 1.0}}, {{"feedback", -0.95}},
      {{"depth", 0.0}},    {{"spread", 180.0}},     {{"mix", 1.0}},
  };
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(test::described(changes));
    EXPECT_EQ(test::first_unsettled_frame("flanger", changes, false), SIZE_MAX);
    EXPECT_EQ(test::first_unsettled_frame("flanger", changes, true), SIZE_MAX);
  }
}

}  // namespace
}  // namespace vq
