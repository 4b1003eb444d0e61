// The tremolo through the Device interface: sweep rate and depth, auto-pan, sync, mix and shapes.
#include "engine/dsp/modulation/tremolo.h"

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

class TremoloRates : public ::testing::TestWithParam<RateBlock> {};

// Indices of the local minima of a slowly moving gain curve that lie below `below`.
std::vector<size_t> dips(const std::vector<float>& g, float below) {
  std::vector<size_t> out;
  for (size_t i = 1; i + 1 < g.size(); ++i) {
    if (g[i] < below && g[i] <= g[i - 1] && g[i] < g[i + 1]) out.push_back(i);
  }
  return out;
}

TEST_P(TremoloRates, DefaultsDipToFortyPercentFourTimesASecondTogether) {
  const auto [rate, block] = GetParam();
  auto d = make_tremolo_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(builtin_default_params("tremolo"));
  const size_t n = static_cast<size_t>(2.0f * rate);
  Stereo s(n, 1.0f);
  test::run(*d, s, {.block = block});
  EXPECT_EQ(s.l, s.r);
  const std::vector<size_t> m = dips(s.l, 0.5f);
  ASSERT_EQ(m.size(), 8u);  // 4 Hz for 2 s; the first dip is at phase 0, the start
  const double period = rate / 4.0;
  for (size_t k = 1; k < m.size(); ++k) {
    // The 2 ms gain smoothing lags the wave by about its time constant.
    EXPECT_NEAR(static_cast<double>(m[k]), k * period + 0.002 * rate, 0.002 * rate) << k;
    EXPECT_NEAR(s.l[m[k]], 0.4f, 0.01f);
  }
  float top = 0.0f;
  for (float v : s.l) top = std::max(top, v);
  EXPECT_NEAR(top, 1.0f, 1e-3f);
  EXPECT_NEAR(d->tap()->slot(1), 4.0f, 1e-4f);
}

TEST_P(TremoloRates, PhaseOneEightyPansRightAgainstLeft) {
  const auto [rate, block] = GetParam();
  auto d = make_tremolo_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(test::params_with("tremolo", {{"phase", 180.0}, {"depth", 1.0}}));
  Stereo s(static_cast<size_t>(rate), 1.0f);
  test::run(*d, s, {.block = block});
  for (size_t i : dips(s.l, 0.2f)) EXPECT_GT(s.r[i], 0.97f) << i;
  EXPECT_EQ(dips(s.l, 0.2f).size(), 4u);
}

TEST_P(TremoloRates, MixZeroIsBitExact) {
  const auto [rate, block] = GetParam();
  auto d = make_tremolo_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(test::params_with("tremolo", {{"mix", 0.0}, {"depth", 1.0}, {"shape", 2.0}}));
  Stereo s = test::stereo_noise({.frames = 5000, .seed = 21});
  const Stereo in = s;
  test::run(*d, s, {.block = block});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
}

INSTANTIATE_TEST_SUITE_P(Rates, TremoloRates,
                         ::testing::Values(RateBlock{44100.0f, 37}, RateBlock{48000.0f, 511},
                                           RateBlock{96000.0f, 1023}));

TEST(Tremolo, SyncLocksTheCycleToTheSongBeats) {
  struct Case {
    double tempo;
    double sync;
    float hz;
  };
  for (const Case c : {Case{120.0, 1.0, 2.0f}, Case{10.0, 1.0, 1.0f / 3.0f}, Case{120.0, 0.25, 8.0f}}) {
    auto d = make_tremolo_device();
    d->set_sample_rate(48000.0f, 1024);
    d->set_params(test::params_with("tremolo", {{"sync", c.sync}, {"depth", 1.0}, {"smooth_ms", 0.0}}));
    ProcessContext ctx;
    ctx.tempo = c.tempo;
    ctx.playing = true;
    ctx.position = 48000 * 3;  // three seconds into the song
    Stereo s(48000 * 7, 1.0f);
    test::run(*d, s, {.block = 480, .context = ctx});
    EXPECT_NEAR(d->tap()->slot(1), c.hz, 1e-4f) << c.tempo;
    const std::vector<size_t> m = dips(s.l, 0.1f);
    ASSERT_GE(m.size(), 3u) << c.tempo;  // the first dip is shaped by the gain's start at 1
    EXPECT_NEAR(static_cast<double>(m[2] - m[1]), 48000.0 / c.hz, 4.0) << c.tempo;
    // Phase 0 falls on the beat grid: song samples of each dip are a whole number of cycles.
    const double cycles = (48000.0 * 3 + static_cast<double>(m[1])) * c.hz / 48000.0;
    EXPECT_NEAR(cycles - std::round(cycles), 0.0, 0.01) << c.tempo;
  }
}

TEST(Tremolo, StoppedTransportKeepsCyclingAtTheTempo) {
  auto d = make_tremolo_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(test::params_with("tremolo", {{"sync", 0.5}, {"depth", 1.0}}));
  ProcessContext ctx;  // not playing
  Stereo s(48000, 1.0f);
  test::run(*d, s, {.block = 512, .context = ctx});
  EXPECT_EQ(dips(s.l, 0.1f).size(), 4u);  // 4 cycles per second at 120 BPM, 1/8 note
}

TEST(Tremolo, ShapesRoundToTheNearestChoice) {
  auto render = [](double shape) {
    auto d = make_tremolo_device();
    d->set_sample_rate(48000.0f, 1024);
    d->set_params(test::params_with("tremolo", {{"shape", shape}, {"depth", 1.0}}));
    Stereo s(12000, 1.0f);
    test::run(*d, s, {.block = 500});
    return s.l;
  };
  EXPECT_EQ(render(2.6), render(3.0));
  EXPECT_EQ(render(-1.0), render(0.0));
  EXPECT_EQ(render(7.0), render(3.0));
  EXPECT_NE(render(1.0), render(0.0));
  // The square at depth 1 switches between full level and silence.
  const std::vector<float> sq = render(2.0);
  EXPECT_NEAR(sq[5000], 1.0f, 1e-3f);   // first half of the cycle
  EXPECT_NEAR(sq[11000], 0.0f, 1e-3f);  // second half
}

TEST(Tremolo, EmptyBlockOnlyRewritesTheSlots) {
  auto d = make_tremolo_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(test::params_with("tremolo", {{"depth", 1.0}}));
  Stereo s(1000, 1.0f);
  test::run(*d, s, {.block = 1000});
  const float g = d->tap()->slot(2);
  d->tap()->set_slot(2, -1.0f);
  d->process({}, {}, {});
  EXPECT_EQ(d->tap()->slot(2), g);
  EXPECT_NEAR(d->tap()->slot(1), 4.0f, 1e-5f);
}

// A host that sends a project's values at the first frame hears them as loaded ones once the device
// settles: no glide from the values it was built with, after an activation or a reset alike.
TEST(Tremolo, ValuesSentAfterTheBuildPlayAsLoadedOnesOnceSettled) {
  const ParamMap cases[] = {
      {{"depth", 1.0}},
      {{"phase", 180.0}},
      {{"mix", 0.0}},
  };
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(test::described(changes));
    EXPECT_EQ(test::first_unsettled_frame("tremolo", changes, false), SIZE_MAX);
    EXPECT_EQ(test::first_unsettled_frame("tremolo", changes, true), SIZE_MAX);
  }
}

}  // namespace
}  // namespace vq
