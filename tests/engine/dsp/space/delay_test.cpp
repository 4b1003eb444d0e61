// The echo: where repeats land, how time changes sound, routing, ducking, width and the repeat pattern.
#include <gtest/gtest.h>

#include "engine/dsp/space/echo.h"
#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<Device> delay_at(float rate, const ParamMap& m) {
  auto d = make_delay_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

struct LandingCase {
  const char* name;
  float rate;
  double tempo;
  double time_ms;
  double sync;
  double feel;
  double base_s;              // the delay the case asks for, in seconds
  std::vector<double> times;  // the first repeats as multiples of the base delay
  size_t block;
};

class DelayLanding : public ::testing::TestWithParam<LandingCase> {};

TEST_P(DelayLanding, RepeatsLandWhereTempoSyncAndFeelPutThem) {
  const LandingCase& c = GetParam();
  const ParamMap m = test::params_with("delay", {{"time_ms", c.time_ms},
                                                 {"sync", c.sync},
                                                 {"feel", c.feel},
                                                 {"feedback", 0.5},
                                                 {"mix", 1.0},
                                                 {"low_cut", 20.0},
                                                 {"high_cut", 20000.0}});
  auto d = delay_at(c.rate, m);
  const size_t at = 100;
  const double base = c.base_s * c.rate;
  const size_t n = at + static_cast<size_t>(base * (c.times.back() + 0.3));
  Stereo s = test::impulse(n, at);
  ProcessContext tr = test::transport(false, c.tempo, 0);
  test::run(*d, s, {.block = c.block, .transport = &tr});

  // The panel's pattern says the same thing as the device.
  const std::vector<EchoRepeat> pattern = echo_repeats(m, c.tempo, c.rate, c.base_s * (c.times.back() + 0.1));
  ASSERT_GE(pattern.size(), c.times.size());
  for (size_t k = 0; k < c.times.size(); ++k) {
    const double expected = at + c.times[k] * base;
    EXPECT_NEAR(pattern[k].time, c.times[k] * c.base_s, 1e-3 * c.base_s) << c.name << " repeat " << k;
    const auto lo = static_cast<size_t>(expected - 0.05 * base);
    const auto hi = static_cast<size_t>(expected + 0.05 * base);
    const size_t peak = test::argmax_abs(s.l, lo, hi);
    // Each pass through the loop filters may move the peak by a sample of group delay.
    EXPECT_NEAR(static_cast<double>(peak), expected, 1.0 + static_cast<double>(k))
        << c.name << " repeat " << k;
    EXPECT_GT(std::fabs(s.l[peak]), 0.5f * std::pow(0.5f, static_cast<float>(k)) * 0.6f)
        << c.name << " repeat " << k;
  }
  // Nothing before the first repeat: mix 1 is only the repeats.
  const size_t first = at + static_cast<size_t>(c.times[0] * base) - 3;
  for (size_t i = 0; i < first; ++i) ASSERT_EQ(s.l[i], 0.0f) << c.name << " at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayLanding,
    ::testing::Values(
        LandingCase{"free_100ms", 48000.0f, 120.0, 100.0, 0.0, 0.0, 0.1, {1, 2, 3, 4}, 512},
        LandingCase{"eighth_at_120_swing", 44100.0f, 120.0, 350.0, 0.5, 33.0, 0.25, {1.33, 2, 3.33, 4}, 37},
        LandingCase{
            "quarter_at_90_push", 96000.0f, 90.0, 350.0, 1.0, -33.0, 2.0 / 3.0, {0.67, 2, 2.67, 4}, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Delay, LongSyncedTimeIsHeldInsideTheLine) {
  auto d = delay_at(48000.0f, test::params_with("delay", {{"sync", 4.0}, {"mix", 1.0}}));
  Stereo s(256);
  ProcessContext tr = test::transport(false, 30.0, 0);
  test::run(*d, s, {.block = 256, .transport = &tr});
  const double len = std::floor(4.5 * 48000.0);
  EXPECT_NEAR(d->tap()->slot(0), (len - 2.0) / 1.5 / 48000.0, 1e-4);

  // A space echo with three heads holds the base delay below a third of the line.
  auto space =
      delay_at(48000.0f, test::params_with("delay", {{"time_ms", 2000.0}, {"style", 3.0}, {"heads", 6.0}}));
  test::run(*space, s, {.block = 256});
  EXPECT_NEAR(space->tap()->slot(0), (len - 2.0) / 3.0 / 48000.0, 1e-4);
  auto one_head =
      delay_at(48000.0f, test::params_with("delay", {{"time_ms", 2000.0}, {"style", 3.0}, {"heads", 0.0}}));
  test::run(*one_head, s, {.block = 256});
  EXPECT_NEAR(one_head->tap()->slot(0), 2.0, 1e-4);
}

// The device's repeats of an impulse at 0: each is the loudest sample of a run above the threshold.
std::vector<double> heard_repeats(const Stereo& s, float rate, size_t count) {
  std::vector<double> out;
  for (size_t i = 1; i < s.size() && out.size() < count;) {
    if (std::fabs(s.l[i]) < 0.05f) {
      ++i;
      continue;
    }
    const size_t peak = test::argmax_abs(s.l, i, std::min(i + 64, s.size()));
    out.push_back(static_cast<double>(peak) / rate);
    i = peak + static_cast<size_t>(0.05 * rate);
  }
  return out;
}

// A time longer than the line holds is shortened by the device, and the pattern shows the shortened one.
TEST(EchoRepeats, LongTimesAreWhereTheDeviceRepeats) {
  const struct {
    const char* name;
    float rate;
    double tempo, sync, time_ms, style, heads;
  } cases[] = {
      {"bar_at_75", 48000.0f, 75.0, 4.0, 350.0, 0.0, 6.0},
      {"bar_at_30_44k", 44100.0f, 30.0, 4.0, 350.0, 0.0, 6.0},
      {"space_three_heads_bar_at_120", 48000.0f, 120.0, 4.0, 350.0, 3.0, 6.0},
      {"space_three_heads_free_2000", 48000.0f, 120.0, 0.0, 2000.0, 3.0, 6.0},
      {"space_one_head_free_2000", 48000.0f, 120.0, 0.0, 2000.0, 3.0, 0.0},  // fits: as set
      {"free_2000", 48000.0f, 120.0, 0.0, 2000.0, 0.0, 6.0},                 // fits: as set
  };
  for (const auto& c : cases) {
    const ParamMap m = test::params_with("delay", {{"time_ms", c.time_ms},
                                                   {"sync", c.sync},
                                                   {"style", c.style},
                                                   {"heads", c.heads},
                                                   {"feedback", 0.5},
                                                   {"mix", 1.0},
                                                   {"low_cut", 20.0},
                                                   {"high_cut", 20000.0}});
    auto d = delay_at(c.rate, m);
    Stereo s = test::impulse(static_cast<size_t>(6.2 * c.rate), 0);
    ProcessContext tr = test::transport(false, c.tempo, 0);
    test::run(*d, s, {.block = 512, .transport = &tr});
    const std::vector<double> heard = heard_repeats(s, c.rate, 3);
    ASSERT_GE(heard.size(), 2u) << c.name;
    // As many repeats up to the last one heard, each where it is heard.
    const std::vector<EchoRepeat> pattern = echo_repeats(m, c.tempo, c.rate, heard.back() + 0.1);
    EXPECT_EQ(pattern.size(), heard.size()) << c.name;
    for (size_t k = 0; k < std::min(heard.size(), pattern.size()); ++k)
      EXPECT_NEAR(pattern[k].time, heard[k], 3.0 / c.rate) << c.name << " repeat " << k;
    EXPECT_NEAR(echo_played_time(c.sync > 0.0 ? 60.0 * c.sync / c.tempo : c.time_ms * 0.001,
                                 static_cast<uint32_t>(c.style), static_cast<uint32_t>(c.heads), c.rate),
                d->tap()->slot(0), 1e-6)
        << c.name;
  }
}

TEST(Delay, DigitalCrossfadesBigTimeChangesTapeGlides) {
  struct Case {
    double style;
    double to_ms;
    bool jumps;
  };
  for (const Case c : {Case{0, 500, true}, Case{0, 355, false}, Case{1, 500, false}, Case{4, 500, true}}) {
    auto d = delay_at(48000.0f, test::params_with("delay", {{"style", c.style}}));
    Stereo s(4800);
    test::run(*d, s, {.block = 480});
    EXPECT_NEAR(d->tap()->slot(0), 0.35, 1e-6);
    d->set_params(test::params_with("delay", {{"style", c.style}, {"time_ms", c.to_ms}}));
    Stereo t(2000);  // one time constant of the glide (rate / 24 samples)
    test::run(*d, t, {.block = 2000});
    const double expected =
        c.jumps ? c.to_ms * 0.001 : 0.35 + (c.to_ms * 0.001 - 0.35) * (1.0 - std::exp(-1.0));
    EXPECT_NEAR(d->tap()->slot(0), expected, 2e-4) << "style " << c.style << " to " << c.to_ms;
  }
}

TEST(Delay, PingPongAlternatesSidesExceptInSpaceEcho) {
  const double base = 0.05 * 48000.0;
  for (const double style : {0.0, 4.0}) {
    auto d = delay_at(
        48000.0f,
        test::params_with(
            "delay",
            {{"time_ms", 50.0}, {"style", style}, {"ping_pong", 1.0}, {"mix", 1.0}, {"feedback", 0.5}}));
    Stereo s = test::impulse(12000, 0);
    test::run(*d, s, {.block = 333});
    const auto at1 = static_cast<size_t>(base), at2 = static_cast<size_t>(2 * base);
    EXPECT_GT(std::fabs(s.l[at1]), 0.5f) << style;
    EXPECT_LT(std::fabs(s.r[test::argmax_abs(s.r, at1 - 50, at1 + 50)]), 1e-6f) << style;
    EXPECT_GT(std::fabs(s.r[test::argmax_abs(s.r, at2 - 5, at2 + 5)]), 0.1f) << style;
    EXPECT_LT(std::fabs(s.l[test::argmax_abs(s.l, at2 - 50, at2 + 50)]), 1e-6f) << style;
  }
  // Space echo ignores the flag: the first head is heard on both sides.
  auto space = delay_at(
      48000.0f,
      test::params_with(
          "delay", {{"time_ms", 50.0}, {"style", 3.0}, {"heads", 0.0}, {"ping_pong", 1.0}, {"mix", 1.0}}));
  Stereo s = test::impulse(4000, 0);
  test::run(*space, s, {.block = 512});
  EXPECT_NEAR(s.l[2400], 1.0f, 1e-6f);
  EXPECT_NEAR(s.r[2400], 1.0f, 1e-6f);
}

TEST(Delay, SpaceEchoHeadsSoundAtTheirMultiples) {
  auto d = delay_at(
      48000.0f,
      test::params_with(
          "delay", {{"time_ms", 20.0}, {"style", 3.0}, {"heads", 5.0}, {"feedback", 0.0}, {"mix", 1.0}}));
  Stereo s = test::impulse(4000, 10);
  test::run(*d, s, {.block = 100});
  const float g = 1.0f / std::sqrt(2.0f);
  EXPECT_NEAR(s.l[10 + 960], g, 1e-5f);
  EXPECT_NEAR(s.l[10 + 2880], g, 1e-5f);
  EXPECT_EQ(s.l[10 + 1920], 0.0f);  // head 2 is not in '1+3'
  const std::vector<EchoRepeat> p = echo_repeats(
      test::params_with("delay", {{"time_ms", 20.0}, {"style", 3.0}, {"heads", 5.0}, {"feedback", 0.5}}), 120,
      48000.0, 0.1);
  ASSERT_GE(p.size(), 3u);
  EXPECT_NEAR(p[0].time, 0.02, 1e-9);
  EXPECT_NEAR(p[1].time, 0.06, 1e-9);
  EXPECT_NEAR(p[2].time, 0.08, 1e-9);  // pass 1 of head 1: 1 x t + 3 x t
  EXPECT_NEAR(p[0].level_db, -3.0103f, 1e-3f);
  EXPECT_NEAR(p[2].level_db, -3.0103f - 6.0206f, 1e-3f);
}

TEST(Delay, MixZeroIsBitExactAndWidthZeroIsMono) {
  auto d = delay_at(
      44100.0f,
      test::params_with(
          "delay", {{"mix", 0.0}, {"feedback", 0.9}, {"wobble", 1.0}, {"saturation", 1.0}, {"style", 1.0}}));
  Stereo in = test::stereo_noise({.frames = 20000, .amp = 0.8f});
  Stereo s = in;
  test::run(*d, s, {.block = 129});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);

  auto w = delay_at(
      48000.0f,
      test::params_with("delay", {{"time_ms", 30.0}, {"width", 0.0}, {"mix", 1.0}, {"feedback", 0.6}}));
  Stereo imp(8000);
  imp.l[0] = 1.0f;  // left only
  test::run(*w, imp, {.block = 256});
  EXPECT_GT(test::rms(imp.l), 1e-3);
  for (size_t i = 0; i < imp.size(); ++i) ASSERT_EQ(imp.l[i], imp.r[i]) << i;
}

TEST(Delay, DuckPullsRepeatsDownWhileTheDryPlays) {
  auto d = delay_at(48000.0f, test::params_with("delay", {{"duck", 1.0}}));
  Stereo loud = test::stereo_sine({.rate = 48000.0, .hz = 1000.0, .amp = 0.1f, .frames = 48000});  // -20 dBFS
  test::run(*d, loud, {.block = 512});
  EXPECT_NEAR(d->tap()->slot(1), 24.0f, 0.2f);
  Stereo quiet(24000);
  test::run(*d, quiet, {.block = 512});  // 0.5 s of silence: releasing with 250 ms
  EXPECT_GT(d->tap()->slot(1), 2.0f);
  EXPECT_LT(d->tap()->slot(1), 12.0f);
  Stereo more(96000);
  test::run(*d, more, {.block = 512});
  EXPECT_LT(d->tap()->slot(1), 0.05f);

  auto soft = delay_at(48000.0f, test::params_with("delay", {{"duck", 1.0}}));
  Stereo under =
      test::stereo_sine({.rate = 48000.0, .hz = 1000.0, .amp = 0.005f, .frames = 48000});  // -46 dBFS peak
  test::run(*soft, under, {.block = 512});
  EXPECT_EQ(soft->tap()->slot(1), 0.0f);
}

TEST(Delay, ResetDropsRepeatsInFlightAndUnpreparedPassesThrough) {
  auto d =
      delay_at(48000.0f, test::params_with("delay", {{"time_ms", 100.0}, {"mix", 1.0}, {"feedback", 0.9}}));
  Stereo s = test::impulse(2000, 0);
  test::run(*d, s, {.block = 500});
  d->reset();
  Stereo after(48000);
  test::run(*d, after, {.block = 500});
  EXPECT_EQ(test::rms(after.l), 0.0);

  auto fresh = make_delay_device();
  fresh->set_params(builtin_default_params("delay"));
  Stereo in = test::stereo_noise({.frames = 1000, .amp = 0.5f});
  Stereo out = in;
  test::run(*fresh, out, {.block = 100});
  EXPECT_EQ(out.l, in.l);
}

// The stereo path's second lines sit unused under ping-pong and space echo: coming back after a quiet
// spell, the stereo path must not replay what they held. Played loud long enough to fill every line,
// then quiet on another path and back, the device sounds as the same run with a reset before the return.
TEST(Delay, TheStereoPathComingBackReplaysNoOldAudio) {
  struct Case {
    const char* name;
    ParamMap between, after;
  };
  const Case cases[] = {
      {"ping pong on and off", {{"ping_pong", 1.0}}, {{"ping_pong", 0.0}}},
      {"ping pong style and back to digital", {{"style", 4.0}}, {{"style", 0.0}}},
      {"space echo and back to tape", {{"style", 3.0}}, {{"style", 1.0}}},
      {"space echo and back to analog", {{"style", 3.0}}, {{"style", 2.0}}},
  };
  const ParamMap base = {{"time_ms", 100.0}, {"mix", 1.0}, {"feedback", 0.3}, {"feel", 20.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto switched_back = [&](bool reset) {
      ParamMap m = test::params_with("delay", base);
      auto d = delay_at(48000.0f, m);
      const auto play = [&](const ParamMap& changes, Stereo s) {
        for (const auto& [k, v] : changes) m[k] = v;
        d->set_params(m);
        test::run(*d, s, {.block = 256});
        s.l.insert(s.l.end(), s.r.begin(), s.r.end());
        return s.l;
      };
      play({}, test::stereo_sine({.rate = 48000.0, .hz = 220.0, .amp = 0.8f, .frames = 5 * 48000}));
      play(c.between, Stereo(6 * 48000));
      if (reset) d->reset();
      return play(c.after, Stereo(48000));
    };
    const auto kept = switched_back(false), fresh = switched_back(true);
    float worst = 0.0f;
    for (size_t i = 0; i < kept.size(); ++i) worst = std::max(worst, std::fabs(kept[i] - fresh[i]));
    EXPECT_LT(worst, 1e-6f);
  }
}

TEST(Delay, FeedbackFromOtherBuildersIsHeldInRange) {
  // A builder that hands over feedback 5 must not get a runaway loop.
  auto d = delay_at(
      48000.0f,
      test::params_with(
          "delay",
          {{"time_ms", 10.0}, {"feedback", 5.0}, {"mix", 1.0}, {"low_cut", 20.0}, {"high_cut", 20000.0}}));
  Stereo s = test::impulse(48000, 0);
  test::run(*d, s, {.block = 512});
  float tail = 0.0f;
  for (size_t i = 40000; i < 48000; ++i) tail = std::max(tail, std::fabs(s.l[i]));
  EXPECT_LT(tail, 1.0f);
  EXPECT_TRUE(test::all_finite(s));
}

TEST(EchoRepeats, PatternRulesAndPassLimit) {
  // Ping-pong flags: even passes left, odd passes right.
  const auto p =
      echo_repeats(test::params_with("delay", {{"ping_pong", 1.0}, {"time_ms", 100.0}}), 120, 48000.0, 1.0);
  ASSERT_GE(p.size(), 3u);
  EXPECT_TRUE(p[0].left && !p[0].right);
  EXPECT_TRUE(!p[1].left && p[1].right);
  EXPECT_NEAR(p[1].level_db, 20.0f * std::log10(0.35f), 1e-3f);
  // Every repeat within -70 dB: feedback 0.35 gives 8 passes (7 x -9.12 = -63.8 dB).
  const auto all = echo_repeats(ParamMap{}, 120, 48000.0, 100.0);
  EXPECT_EQ(all.size(), 8u);
  // No level fall and the shortest step, one sample: both branches stop after 256 passes.
  const auto space = echo_repeats(
      test::params_with("delay", {{"time_ms", 0.0}, {"style", 3.0}, {"feedback", 1.0}, {"heads", 6.0}}), 120,
      48000.0, 10.0);
  EXPECT_EQ(space.size(), 256u * 3u);
  const auto plain =
      echo_repeats(test::params_with("delay", {{"time_ms", 0.0}, {"feedback", 1.0}}), 120, 48000.0, 10.0);
  EXPECT_EQ(plain.size(), 256u);
}

// A host that sends a project's values at the first frame hears them as loaded ones once the device
// settles: no glide from the values it was built with, after an activation or a reset alike.
TEST(Delay, ValuesSentAfterTheBuildPlayAsLoadedOnesOnceSettled) {
  // Short times, so that the repeats the loop's glides shape fall inside the render.
  const ParamMap cases[] = {
      {{"mix", 1.0}},
      {{"time_ms", 40.0}},
      {{"feedback", 0.9}, {"time_ms", 20.0}},
      {{"feel", 50.0}, {"time_ms", 20.0}},
      {{"saturation", 1.0}, {"time_ms", 20.0}},
      {{"wobble", 1.0}, {"time_ms", 20.0}},
      {{"duck", 1.0}, {"time_ms", 20.0}},
      {{"width", 0.0}, {"time_ms", 20.0}},
      {{"style", 1.0}, {"time_ms", 20.0}},
  };
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(test::described(changes));
    EXPECT_EQ(test::first_unsettled_frame("delay", changes, false), SIZE_MAX);
    EXPECT_EQ(test::first_unsettled_frame("delay", changes, true), SIZE_MAX);
  }
}

}  // namespace
}  // namespace vq
