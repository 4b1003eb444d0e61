// Stereo imager: width, bass mono and read-outs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

std::vector<float> negated(std::vector<float> v) {
  for (float& x : v) x = -x;
  return v;
}

TEST(Imager, WidthZeroFoldsToTheMid) {
  auto d = prepared("imager", kRate, {{"width", 0}, {"output_db", -6}});
  Stereo in = Stereo(noise({.frames = 48000, .amp = 0.5f, .seed = 1}),
                     sine({.rate = kRate, .hz = 300.0f, .amp = 0.5f, .frames = 48000}));
  Stereo s = in;
  run(*d, s, {.block = 129});
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(s.l[i], s.r[i]);
    ASSERT_NEAR(s.l[i], (in.l[i] + in.r[i]) * 0.5f * g, 1e-6f);
  }
  EXPECT_NEAR(d->tap()->slot(0), 1.0f, 1e-5f);
}

TEST(Imager, UnityWidthPassesWithTheTrimOnly) {
  auto d = prepared("imager", kRate, {{"output_db", 6}});
  Stereo in = Stereo(noise({.frames = 9600, .amp = 0.5f, .seed = 2}),
                     noise({.frames = 9600, .amp = 0.5f, .seed = 3}));
  Stereo s = in;
  run(*d, s, {.block = 64});
  const float g = std::pow(10.0f, 6.0f / 20.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_NEAR(s.l[i], in.l[i] * g, 1e-6f);
    ASSERT_NEAR(s.r[i], in.r[i] * g, 1e-6f);
  }
}

TEST(Imager, DoubleWidthOfPureSideIsAntiCorrelated) {
  auto d = prepared("imager", kRate, {{"width", 2}});
  const std::vector<float> x = sine({.rate = kRate, .hz = 500.0f, .amp = 0.3f, .frames = 48000});
  Stereo s = Stereo(x, negated(x));
  run(*d, s, {.block = 500});
  EXPECT_NEAR(s.l[1000], 2.0f * x[1000], 1e-6f);
  EXPECT_NEAR(d->tap()->slot(0), -1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(d->tap()->slot(2), peak(std::span(s.l).last(500)));
  EXPECT_FLOAT_EQ(d->tap()->slot(3), peak(std::span(s.r).last(500)));
  const std::vector<float> r0 = ring_newest(*d->tap(), 0, 500), r1 = ring_newest(*d->tap(), 1, 500);
  EXPECT_EQ(r0, std::vector<float>(s.l.end() - 500, s.l.end()));
  EXPECT_EQ(r1, std::vector<float>(s.r.end() - 500, s.r.end()));
}

TEST(Imager, BassMonoSwitchesOnAt20HzAndRemovesOnlyLowSide) {
  const auto out = [](double mono_below, float hz) {
    auto d = prepared("imager", kRate, {{"mono_below", mono_below}});
    const std::vector<float> x = sine({.rate = kRate, .hz = hz, .amp = 0.5f, .frames = 96000});
    Stereo s = Stereo(x, negated(x));
    run(*d, s, {.block = 256});
    return s;
  };
  EXPECT_EQ(out(19, 100.0f).l, out(0, 100.0f).l) << "19 Hz is off";
  EXPECT_NE(out(20, 100.0f).l, out(0, 100.0f).l);
  const Stereo low = out(200, 30.0f), high = out(200, 3000.0f);
  EXPECT_LT(db(rms(std::span(low.l).last(48000)) / (0.5 / std::sqrt(2.0))), -20.0);
  EXPECT_NEAR(db(rms(std::span(high.l).last(48000)) / (0.5 / std::sqrt(2.0))), 0.0, 0.05);
}

// Bass mono switched back on plays as one switched on for the first time. The side high-pass stood still
// while off and came back with its old states: a step of 0.33 on a 60 Hz side against 0.02 at a first
// switch-on.
TEST(Imager, BassMonoSwitchedBackOnStartsFromRest) {
  const auto side = [](size_t from, size_t frames) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(from + i) / kRate;
      x[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 60.0 * t) +
                                0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    }
    return Stereo(x, negated(x));
  };
  for (const size_t off_for : {256, 4800, 48000}) {
    SCOPED_TRACE(off_for);
    auto d = prepared("imager", kRate, {{"mono_below", 150}});
    Stereo on = side(0, 24000 + 37);  // stops with the filter's states far from rest
    run(*d, on, {.block = 256});
    d->set_params(params_with("imager", {{"mono_below", 0}}));
    Stereo off = side(on.size(), off_for);
    run(*d, off, {.block = 256});
    d->set_params(params_with("imager", {{"mono_below", 150}}));
    const size_t at = on.size() + off_for;
    Stereo back = side(at, 4800);
    run(*d, back, {.block = 256});

    auto first = prepared("imager", kRate, {{"mono_below", 150}});
    Stereo fresh = side(at, 4800);
    run(*first, fresh, {.block = 256});
    EXPECT_EQ(back.l, fresh.l);
    EXPECT_EQ(back.r, fresh.r);
  }
}

TEST(Imager, ReadoutsForSilenceAndMono) {
  auto d = prepared("imager", kRate);
  Stereo quiet(4800);
  run(*d, quiet, {.block = 480});
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), -120.0f);
  const std::vector<float> x = sine({.rate = kRate, .hz = 1000.0f, .amp = 0.5f, .frames = 96000});
  Stereo mono = Stereo(x, x);
  run(*d, mono, {.block = 480});
  // No side at all: the ratio is the 1e-12 floor over the mid power 0.125.
  EXPECT_NEAR(d->tap()->slot(1), 10.0f * std::log10(1e-12f / 0.125f), 0.05f);
  EXPECT_NEAR(d->tap()->slot(0), 1.0f, 1e-5f);
}

// The read-outs follow the signal at every block size, one frame up to a whole second's worth: they read
// a wide anti-phase passage, then turn with a second of mono; each block's peaks are that block's.
TEST(Imager, ReadoutsFollowTheSignalAtEveryBlockSize) {
  const std::vector<float> x = sine({.rate = kRate, .hz = 700.0f, .amp = 0.4f, .frames = 24000});
  for (size_t block : {1, 7, 32, 129, 480, 1024, 48000}) {
    SCOPED_TRACE(block);
    auto d = prepared("imager", kRate);
    std::vector<float> half = negated(x);
    for (float& v : half) v *= 0.5f;
    Stereo wide = Stereo(x, half);  // side three times the mid: 9.54 dB
    run(*d, wide, {.block = block});
    EXPECT_NEAR(d->tap()->slot(0), -1.0f, 1e-3f);
    EXPECT_NEAR(d->tap()->slot(1), 10.0f * std::log10(9.0f), 0.05f);
    const std::vector<float> y = sine({.rate = kRate, .hz = 700.0f, .amp = 0.4f, .frames = 48000});
    Stereo mono = Stereo(y, y);
    run(*d, mono, {.block = block});
    EXPECT_GT(d->tap()->slot(0), 0.99f);
    EXPECT_LT(d->tap()->slot(1), -25.0f) << "the wide passage has died away in the averages";
    const size_t last = (mono.size() - 1) % block + 1;
    EXPECT_FLOAT_EQ(d->tap()->slot(2), peak(std::span(mono.l).last(last)));
  }
}

}  // namespace
}  // namespace vq::test
