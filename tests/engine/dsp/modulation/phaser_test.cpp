// The phaser and the modulation LFO clock it shares.
#include "engine/dsp/modulation/phaser.h"

#include <gtest/gtest.h>

#include "engine/dsp/modulation/lfo.h"
#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<Device> phaser_at(float rate, const ParamMap& m) {
  auto d = make_phaser_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

TEST(Phaser, SweepsAtItsRateBetweenTheOctaveLimits) {
  auto d = phaser_at(48000.0f, builtin_default_params("phaser"));
  const size_t block = 64;
  Stereo s(block);
  double lowest = 1e9, highest = 0.0;
  int minima = 0;
  double prev2 = 0.0, prev1 = 0.0;
  uint64_t frames = 0;
  for (int b = 0; b < 48000 * 10 / static_cast<int>(block); ++b) {
    test::run(*d, s, {.block = block});
    frames += block;
    const double f = d->tap()->slot(2);
    // The corner frequency of the last frame follows the LFO's sine at 0.4 Hz, lowest at phase 0.
    const double phase = static_cast<double>(frames - 1) * 0.4 / 48000.0;
    const double want =
        800.0 * std::exp2(1.75 * std::sin(2.0 * std::numbers::pi * phase - std::numbers::pi / 2));
    ASSERT_NEAR(f, want, want * 1e-3) << "block " << b;
    EXPECT_FLOAT_EQ(d->tap()->slot(1), 0.4f);
    if (b >= 2 && prev1 < prev2 && prev1 < f) ++minima;
    prev2 = prev1;
    prev1 = f;
    lowest = std::min(lowest, f);
    highest = std::max(highest, f);
  }
  EXPECT_NEAR(lowest, 800.0 / std::exp2(1.75), 0.5);
  EXPECT_NEAR(highest, 800.0 * std::exp2(1.75), 2.0);
  EXPECT_EQ(minima, 3);  // at 2.5, 5 and 7.5 s (phase 0 at the start is the first sample)
}

TEST(Phaser, SyncedSweepFollowsTheSongPosition) {
  auto d = phaser_at(48000.0f, test::params_with("phaser", {{"sync", 1.0}}));
  ProcessContext tr = test::transport(true, 120.0, 48000 * 7 + 100);
  Stereo s(333);
  test::run(*d, s, {.block = 333, .transport = &tr});
  EXPECT_FLOAT_EQ(d->tap()->slot(1), 2.0f);  // one cycle per beat at 120 BPM
  const double end_phase = std::fmod(static_cast<double>(tr.position) * 2.0 / 48000.0, 1.0);
  EXPECT_NEAR(d->tap()->slot(0), end_phase, 1e-6);
}

TEST(Phaser, NotchesSitWhereTheChainTurnsByOddHalfCycles) {
  struct Case {
    double stages;
    bool notch;
  };
  // A first-order all-pass turns 90 degrees at its corner, so 2 and 6 stages cancel a tone there.
  for (const Case c : {Case{2, true}, Case{4, false}, Case{6, true}, Case{8, false}, Case{1.4, true}}) {
    auto d = phaser_at(
        48000.0f,
        test::params_with(
            "phaser",
            {{"stages", c.stages}, {"depth", 0.0}, {"feedback", 0.0}, {"center_hz", 1000.0}, {"mix", 0.5}}));
    Stereo s = test::stereo_sine({.rate = 48000.0, .hz = 1000.0, .amp = 0.5f, .frames = 24000});
    test::run(*d, s, {.block = 111});
    const double ratio = test::db(test::rms({s.l.data() + 12000, 12000}) / (0.5 / std::sqrt(2.0)));
    if (c.notch) {
      EXPECT_LT(ratio, -40.0) << c.stages;
    } else {
      EXPECT_NEAR(ratio, 0.0, 0.05) << c.stages;
    }
    EXPECT_NEAR(d->tap()->slot(2), 1000.0f, 1e-2f);  // depth 0: the corner stays at the centre
  }
}

TEST(Phaser, StageChangeCrossfadesLinearlyOverTenMilliseconds) {
  const ParamMap six = test::params_with(
      "phaser", {{"stages", 6.0}, {"depth", 0.0}, {"feedback", 0.0}, {"center_hz", 1000.0}, {"mix", 1.0}});
  auto d = phaser_at(48000.0f, six);
  Stereo warm = test::stereo_sine({.rate = 48000.0, .hz = 1000.0, .amp = 0.5f, .frames = 24000});
  test::run(*d, warm, {.block = 256});
  ParamMap eight = six;
  eight["stages"] = 8.0;
  d->set_params(eight);
  // Six stages turn a tone at the corner by 540 degrees (inverted), eight by 720 (upright).
  Stereo s = test::stereo_sine({.rate = 48000.0, .hz = 1000.0, .amp = 0.5f, .frames = 24000 + 960});
  Stereo tail(960);
  std::copy(s.l.begin() + 24000, s.l.end(), tail.l.begin());
  std::copy(s.r.begin() + 24000, s.r.end(), tail.r.begin());
  const Stereo in = tail;
  test::run(*d, tail, {.block = 100});
  for (size_t i = 0; i < tail.size(); ++i) {
    const float xf = std::max(0.0f, 1.0f - static_cast<float>(i + 1) / 480.0f);
    ASSERT_NEAR(tail.l[i], in.l[i] * (1.0f - 2.0f * xf), 2e-3f) << i;
  }
}

TEST(Phaser, MixZeroSpreadAndLimits) {
  auto dry = phaser_at(44100.0f, test::params_with("phaser", {{"mix", 0.0}, {"feedback", 0.9}}));
  Stereo in = test::stereo_noise({.frames = 10000, .amp = 1.0f});
  Stereo s = in;
  test::run(*dry, s, {.block = 77});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);

  auto mono = phaser_at(48000.0f, test::params_with("phaser", {{"spread", 0.0}}));
  Stereo m = test::stereo_noise({.frames = 10000, .amp = 0.5f});
  m.r = m.l;
  test::run(*mono, m, {.block = 500});
  EXPECT_EQ(m.l, m.r);
  auto wide = phaser_at(48000.0f, test::params_with("phaser", {{"spread", 180.0}}));
  Stereo w = test::stereo_noise({.frames = 10000, .amp = 0.5f});
  w.r = w.l;
  test::run(*wide, w, {.block = 500});
  EXPECT_NE(w.l, w.r);

  auto high = phaser_at(
      48000.0f, test::params_with("phaser", {{"center_hz", 4000.0}, {"depth", 1.0}, {"rate_hz", 1.0}}));
  float top = 0.0f;
  Stereo b(100);
  for (int i = 0; i < 480; ++i) {
    test::run(*high, b, {.block = 100});
    top = std::max(top, high->tap()->slot(2));
  }
  EXPECT_FLOAT_EQ(top, 21600.0f);

  high->process({}, {}, ProcessContext{});
  EXPECT_EQ(high->tap()->slot(2), 0.0f);
  EXPECT_FLOAT_EQ(high->tap()->slot(1), 1.0f);
}

TEST(ModLfo, FreeRunningKeepsPhaseAcrossRateChanges) {
  ModLfo lfo;
  ProcessContext ctx;
  LfoBlock a = mod_lfo_advance(lfo, ctx, 48000.0f, 2.0f, 0.0f, 12000);
  EXPECT_EQ(a.start, 0.0);
  EXPECT_NEAR(lfo.phase, 0.5, 1e-12);
  LfoBlock b = mod_lfo_advance(lfo, ctx, 48000.0f, 4.0f, 0.0f, 6000);
  EXPECT_NEAR(b.start, 0.5, 1e-12);  // no jump at the rate change
  EXPECT_NEAR(lfo.phase, 0.0, 1e-12);
  EXPECT_FLOAT_EQ(b.rate, 4.0f);
  // Many blocks at one rate land exactly where one long block would.
  ModLfo one, many;
  mod_lfo_advance(one, ctx, 44100.0f, 0.37f, 0.0f, 44100 * 60);
  for (int i = 0; i < 44100 * 60 / 441; ++i) mod_lfo_advance(many, ctx, 44100.0f, 0.37f, 0.0f, 441);
  EXPECT_NEAR(one.phase, many.phase, 1e-9);
}

TEST(ModLfo, SyncedFollowsTheSongOrRunsOnWhenStopped) {
  ModLfo lfo;
  ProcessContext ctx;
  ctx.tempo = 120.0;
  ctx.playing = true;
  ctx.position = 36000;  // 1.5 beats
  LfoBlock a = mod_lfo_advance(lfo, ctx, 48000.0f, 1.0f, 1.0f, 12000);
  EXPECT_NEAR(a.start, 0.5, 1e-12);
  EXPECT_NEAR(a.rate, 2.0f, 1e-6f);
  ctx.playing = false;
  LfoBlock b = mod_lfo_advance(lfo, ctx, 48000.0f, 1.0f, 1.0f, 12000);
  EXPECT_NEAR(b.start, 0.0, 1e-12);  // 1.5 + 0.5 beats, carried on from the last block
  ctx.tempo = 10.0;                  // counts as 20 BPM
  LfoBlock c = mod_lfo_advance(lfo, ctx, 48000.0f, 1.0f, 2.0f, 100);
  EXPECT_NEAR(c.increment, 20.0 / 60.0 / 48000.0 / 2.0, 1e-15);
  // Leaving sync for free running continues from the last phase.
  const double before = lfo.phase;
  LfoBlock d = mod_lfo_advance(lfo, ctx, 48000.0f, 3.0f, 0.0f, 100);
  EXPECT_NEAR(d.start, before, 1e-12);
  EXPECT_EQ(mod_wrap(-0.25), 0.75);
  EXPECT_EQ(mod_wrap(std::nan("")), 0.0);
  EXPECT_EQ(mod_wrap(-1e-20), 0.0);
}

// A host that sends a project's values at the first frame hears them as loaded ones once the device
// settles: no glide from the values it was built with, after an activation or a reset alike.
TEST(Phaser, ValuesSentAfterTheBuildPlayAsLoadedOnesOnceSettled) {
  const ParamMap cases[] = {
      {{"stages", 10.0}},     {{"depth", 1.0}},  {{"feedback", -0.9}},
      {{"center_hz", 100.0}}, {{"spread", 0.0}}, {{"mix", 0.0}},
  };
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(test::described(changes));
    EXPECT_EQ(test::first_unsettled_frame("phaser", changes, false), SIZE_MAX);
    EXPECT_EQ(test::first_unsettled_frame("phaser", changes, true), SIZE_MAX);
  }
}

}  // namespace
}  // namespace vq
