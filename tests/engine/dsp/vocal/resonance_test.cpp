// The resonance suppressor: latency, how much it cuts a ringing tone, focus, delta and stereo modes.
#include "engine/dsp/vocal/resonance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<Device> resonance_at(float rate, const ParamMap& m) {
  auto d = make_resonance_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

// Output level of a steady tone against its input, in dB, over the last half second.
double tone_change_db(Device& d, double freq, float rate, size_t seconds = 2) {
  const size_t n = static_cast<size_t>(rate) * seconds;
  const Stereo in = test::stereo_sine({.rate = rate, .hz = freq, .amp = 0.5f, .frames = n});
  Stereo s = in;
  test::run(d, s, {.block = 441});
  const size_t tail = static_cast<size_t>(rate / 2);
  return test::db(test::rms({s.l.data() + n - tail, tail}) / test::rms({in.l.data() + n - tail, tail}));
}

TEST(Resonance, LatencyIsOneFrameMeasuredOnASignal) {
  struct Case {
    float rate;
    uint32_t frame;
  };
  for (const Case c :
       {Case{44100, 1024}, Case{48000, 1024}, Case{60000, 1024}, Case{88200, 2048}, Case{96000, 2048}}) {
    auto d = resonance_at(c.rate, test::params_with("resonance", {{"mix", 0.0}}));
    EXPECT_EQ(d->latency(), c.frame) << c.rate;
    EXPECT_EQ(d->tap()->slot(2), static_cast<float>(c.frame));
    EXPECT_EQ(d->tap()->slot(1), 0.5f * c.rate);
    const Stereo in = test::stereo_noise({.frames = c.frame * 6, .amp = 0.7f});
    Stereo s = in;
    test::run(*d, s, {.block = 173});
    // Before the first full frame only transform rounding comes out.
    for (size_t i = 0; i < c.frame; ++i) ASSERT_LT(std::fabs(s.l[i]), 1e-5f) << c.rate << " " << i;
    float worst = 0.0f;
    for (size_t i = c.frame; i < s.size(); ++i) {
      worst = std::max(worst, std::fabs(s.l[i] - in.l[i - c.frame]));
      worst = std::max(worst, std::fabs(s.r[i] - in.r[i - c.frame]));
    }
    EXPECT_LT(worst, 2e-5f) << c.rate;
  }
  EXPECT_EQ(make_resonance_device()->latency(), 1024u);
}

TEST(Resonance, CutsARingingToneByAboutItsDepth) {
  for (const float rate : {48000.0f, 96000.0f}) {
    auto d = resonance_at(rate, builtin_default_params("resonance"));
    const double change = tone_change_db(*d, 3000.0, rate);
    EXPECT_LT(change, -0.8 * 6.0) << rate;
    EXPECT_GT(change, -6.1) << rate;
    EXPECT_GE(d->tap()->slot(0), 0.9f * 6.0f);
    EXPECT_LE(d->tap()->slot(0), 6.0f + 1e-4f);
    EXPECT_EQ(d->tap()->slot(3), 1.0f);
  }
  // A depth beyond the range counts as 30 dB.
  auto deep = resonance_at(48000.0f, test::params_with("resonance", {{"depth_db", 40.0}}));
  tone_change_db(*deep, 3000.0, 48000.0f);
  EXPECT_GE(deep->tap()->slot(0), 27.0f);
  EXPECT_LE(deep->tap()->slot(0), 30.0f + 1e-4f);
  auto none = resonance_at(48000.0f, test::params_with("resonance", {{"depth_db", 0.0}}));
  EXPECT_NEAR(tone_change_db(*none, 3000.0, 48000.0f), 0.0, 0.01);
  EXPECT_EQ(none->tap()->slot(0), 0.0f);
}

TEST(Resonance, FocusRangeEdgesFadeOverAThirdOfAnOctave) {
  struct Case {
    double high_hz;
    double low_cut_db, high_cut_db;  // accepted change of the 3 kHz tone
  };
  // Weight 0.5 at the tone's bin: about half the depth (the bin below, further inside, spreads a little
  // more).
  const double sixth = 3000.0 / std::exp2(1.0 / 6.0);
  for (const Case c : {Case{2000.0, -0.05, 0.05}, Case{sixth, -3.8, -2.4}, Case{5000.0, -6.1, -4.8}}) {
    auto d = resonance_at(48000.0f, test::params_with("resonance", {{"high_hz", c.high_hz}}));
    const double change = tone_change_db(*d, 3000.0, 48000.0f);
    EXPECT_GT(change, c.low_cut_db) << c.high_hz;
    EXPECT_LT(change, c.high_cut_db) << c.high_hz;
  }
  // Swapped limits act as the ordered pair.
  auto a = resonance_at(48000.0f, test::params_with("resonance", {{"low_hz", 1000.0}, {"high_hz", 5000.0}}));
  auto b = resonance_at(48000.0f, test::params_with("resonance", {{"low_hz", 5000.0}, {"high_hz", 1000.0}}));
  Stereo x = test::stereo_sine({.rate = 48000.0, .hz = 3000.0, .amp = 0.5f, .frames = 48000});
  Stereo y = x;
  test::run(*a, x, {.block = 512});
  test::run(*b, y, {.block = 512});
  EXPECT_EQ(x.l, y.l);
}

TEST(Resonance, DeltaPlaysWhatIsRemoved) {
  // A tone outside the focus is never cut: delta gives (nearly) nothing.
  auto d = resonance_at(48000.0f, test::params_with("resonance", {{"delta", 1.0}, {"high_hz", 2000.0}}));
  EXPECT_LT(tone_change_db(*d, 3000.0, 48000.0f), -60.0);
  // Delta with mix 0 is silence.
  auto z = resonance_at(48000.0f, test::params_with("resonance", {{"delta", 1.0}, {"mix", 0.0}}));
  Stereo s = test::stereo_noise({.frames = 20000, .amp = 0.9f});
  test::run(*z, s, {.block = 500});
  EXPECT_LT(test::rms(s.l), 1e-9);
  // Removed plus kept is the input: delta at mix 1 of a cut tone is about 1 - 10^(-6/20) of it.
  auto cut = resonance_at(48000.0f, test::params_with("resonance", {{"delta", 1.0}}));
  EXPECT_NEAR(tone_change_db(*cut, 3000.0, 48000.0f), test::db(1.0 - std::pow(10.0, -6.0 / 20.0)), 1.0);
}

TEST(Resonance, MidOnlyAndSideOnlyLeaveTheOtherChannelAlone) {
  struct Case {
    double mode;
    bool side_untouched;
  };
  for (const Case c : {Case{2.0, true}, Case{3.0, false}}) {
    auto d = resonance_at(48000.0f, test::params_with("resonance", {{"stereo", c.mode}}));
    const size_t n = 48000;
    Stereo in(n);
    const Stereo ring = test::stereo_sine({.rate = 48000.0, .hz = 3000.0, .amp = 0.4f, .frames = n});
    const Stereo other = test::stereo_sine({.rate = 48000.0, .hz = 5000.0, .amp = 0.3f, .frames = n});
    for (size_t i = 0; i < n; ++i) {  // the 3 kHz tone in mid and side alike
      in.l[i] = ring.l[i] + other.l[i];
      in.r[i] = other.l[i];
    }
    Stereo s = in;
    test::run(*d, s, {.block = 256});
    float side_err = 0.0f, mid_err = 0.0f;
    for (size_t i = n / 2; i < n; ++i) {
      const size_t j = i - 1024;
      side_err = std::max(side_err, std::fabs((s.l[i] - s.r[i]) - (in.l[j] - in.r[j])));
      mid_err = std::max(mid_err, std::fabs((s.l[i] + s.r[i]) - (in.l[j] + in.r[j])));
    }
    if (c.side_untouched) {
      EXPECT_LT(side_err, 1e-4f);
      EXPECT_GT(mid_err, 0.05f);
    } else {
      EXPECT_LT(mid_err, 1e-4f);
      EXPECT_GT(side_err, 0.05f);
    }
  }
}

TEST(Resonance, RecoversFromOneBadSample) {
  for (const float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
    auto d = resonance_at(48000.0f, builtin_default_params("resonance"));
    Stereo s = test::stereo_sine({.rate = 48000.0, .hz = 3000.0, .amp = 0.5f, .frames = 48000 * 6});
    s.l[48000] = bad;
    s.r[48001] = bad;
    const Stereo in = s;
    test::run(*d, s, {.block = 512});
    for (size_t i = 48000 * 5; i < s.size(); ++i)
      ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << i;
    if (!std::isfinite(bad)) {
      EXPECT_TRUE(test::all_finite(s));
    }
    EXPECT_GE(d->tap()->slot(0), 5.4f) << bad;
    const double change =
        test::db(test::rms({s.l.data() + 48000 * 5, 48000}) / test::rms({in.l.data() + 48000 * 5, 48000}));
    EXPECT_LT(change, -4.8) << bad;
  }
}

// The panel's input and output rings hold every frame's mid, across frame boundaries and odd blocks, a
// bad input sample as the silence it plays as.
TEST(Resonance, InputAndOutputRingsHoldEveryFramesMid) {
  auto d = resonance_at(48000.0f, builtin_default_params("resonance"));
  const size_t n = 1024 * 3 + 300;
  Stereo s = test::stereo_noise({.frames = n, .amp = 0.5f});
  s.l[2000] = std::numeric_limits<float>::infinity();
  s.r[2000] = 0.25f;
  const Stereo in = s;
  test::run(*d, s, {.block = 37});
  TapRing& in_ring = d->tap()->ring(0);
  TapRing& out_ring = d->tap()->ring(1);
  ASSERT_EQ(in_ring.pos.load(), n);
  ASSERT_EQ(out_ring.pos.load(), n);
  const size_t k = std::min<size_t>(n, std::min(in_ring.len, out_ring.len));
  std::vector<float> ins(k), outs(k);
  in_ring.read_newest(ins);
  out_ring.read_newest(outs);
  for (size_t j = 0; j < k; ++j) {
    const size_t i = n - k + j;
    const float l = std::isfinite(in.l[i]) ? in.l[i] : 0.0f;
    ASSERT_EQ(ins[j], (l + in.r[i]) * 0.5f) << i;
    ASSERT_EQ(outs[j], (s.l[i] + s.r[i]) * 0.5f) << i;
  }
}

TEST(Resonance, ResetSilencesForOneFrameAndPublishesBands) {
  auto d = resonance_at(48000.0f, builtin_default_params("resonance"));
  Stereo s = test::stereo_sine({.rate = 48000.0, .hz = 3000.0, .amp = 0.5f, .frames = 24000});
  test::run(*d, s, {.block = 300});
  const uint64_t frames = d->tap()->ring(2).pos.load() / 128;
  EXPECT_EQ(frames, (24000 - 256) / 256 + 1);
  // The band around 3 kHz carries the cut, the lowest band none.
  std::vector<float> bands(128);
  d->tap()->ring(2).read_newest(bands);
  const int b3k = static_cast<int>(std::lround(127.0 * std::log(3000.0 / 20.0) / std::log(24000.0 / 20.0)));
  EXPECT_GE(bands[static_cast<size_t>(b3k)], 5.4f);
  EXPECT_EQ(bands[0], 0.0f);
  d->reset();
  Stereo t = test::stereo_sine({.rate = 48000.0, .hz = 3000.0, .amp = 0.5f, .frames = 2048});
  test::run(*d, t, {.block = 100});
  // Cuts on the first, partly filled frames pre-ring a little just before the tone arrives.
  for (size_t i = 0; i < 768; ++i) ASSERT_LT(std::fabs(t.l[i]), 1e-3f) << i;
  EXPECT_GT(test::rms({t.l.data() + 1024, 1024}), 0.1);
}

}  // namespace
}  // namespace vq
