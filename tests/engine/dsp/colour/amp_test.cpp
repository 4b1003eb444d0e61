// Amp: silence, drive, model choice, cabinet, tone stack, level and Tap.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

TEST(Amp, SilenceStaysExactlySilent) {
  for (int model : {0, 1, 2}) {
    auto d = prepared("amp", kRate, {{"model", model}, {"gain_db", 48}});
    Stereo s(4800);
    run(*d, s, {.block = 300});
    EXPECT_EQ(peak(s.l), 0.0f);
    EXPECT_EQ(peak(s.r), 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d->tap()->slot(k), 0.0f);
  }
}

// A cabinet or a second stage switched off and back on over silence starts from rest: its filters stood
// still holding what played when it went off, and rang it out when it came back (-12 dBFS from silence).
TEST(Amp, ASectionSwitchedBackOnRingsNothingOld) {
  for (const auto& [row, off, on] : {std::tuple{"cab", 0.0, 1.0}, std::tuple{"model", 0.0, 1.0}}) {
    SCOPED_TRACE(row);
    auto d = prepared("amp", kRate, {{row, on}, {"gain_db", 24}});
    Stereo loud = stereo_sine({.rate = kRate, .hz = 110, .amp = 0.5, .frames = 48000});
    run(*d, loud, {.block = 480});
    d->set_params(params_with("amp", {{row, off}, {"gain_db", 24}}));
    Stereo quiet(48000);
    run(*d, quiet, {.block = 480});
    d->set_params(params_with("amp", {{row, on}, {"gain_db", 24}}));
    Stereo after(24000);
    run(*d, after, {.block = 480});
    EXPECT_LT(peak(after.l), 1e-6f);
  }
}

// Over a playing tone, a cabinet switched off and back on plays on as one never switched off: standing
// still it came back ringing what played when it went off, and cleared it stepped under the tone (a
// click four times that of the switch before).
TEST(Amp, ACabinetBackOnOverAToneIsOneThatNeverWentOff) {
  const auto play = [](bool switched) {
    auto d = prepared("amp", kRate, {{"cab", 1}, {"gain_db", 24}});
    Stereo s = stereo_sine({.rate = kRate, .hz = 110, .amp = 0.25, .frames = 72000});
    run(*d, s, {.block = 480}, [&](size_t end) {
      if (!switched) return;
      if (end == 24000) d->set_params(params_with("amp", {{"cab", 0}, {"gain_db", 24}}));
      if (end == 48000) d->set_params(params_with("amp", {{"cab", 1}, {"gain_db", 24}}));
    });
    return std::vector<float>(s.l.begin() + 48000, s.l.end());
  };
  EXPECT_EQ(play(true), play(false));
}

TEST(Amp, DrivePeakIsTheLevelIntoTheFirstStage) {
  auto d = prepared("amp", kRate, {{"model", 0}, {"gain_db", 48}});
  Stereo s = Stereo(sine({.rate = kRate, .hz = 750.0f, .amp = 0.01f, .frames = 48000}),
                    sine({.rate = kRate, .hz = 750.0f, .amp = 0.005f, .frames = 48000}));
  run(*d, s, {.block = 480});
  // 48 dB of drive after the +2 dB bell at 750 Hz.
  EXPECT_NEAR(db(d->tap()->slot(1) / 0.01), 50.0, 0.1);
  EXPECT_NEAR(d->tap()->slot(0), 0.01f, 1e-5f);
  EXPECT_FLOAT_EQ(d->tap()->slot(2),
                  std::max(peak(std::span(s.l).last(480)), peak(std::span(s.r).last(480))));
}

TEST(Amp, ModelIsRoundedAndLimited) {
  const auto out = [](double model) {
    auto d = prepared("amp", kRate, {{"model", model}});
    Stereo s = Stereo(sine({.rate = kRate, .hz = 220.0f, .amp = 0.3f, .frames = 4800}),
                      noise({.frames = 4800, .amp = 0.3f, .seed = 10}));
    run(*d, s, {.block = 256});
    return s.l;
  };
  EXPECT_EQ(out(7), out(2));
  EXPECT_EQ(out(-3), out(0));
  EXPECT_EQ(out(0.4), out(0));
  EXPECT_EQ(out(1.5), out(2));
  EXPECT_NE(out(0), out(1));
  EXPECT_NE(out(1), out(2));
}

// Small signals keep the stages nearly linear, so the filters show in the output level.
double level_at(const ParamMap& p, float hz) {
  auto d = prepared("amp", kRate, p);
  Stereo s = Stereo(sine({.rate = kRate, .hz = hz, .amp = 1e-4f, .frames = 48000}),
                    sine({.rate = kRate, .hz = hz, .amp = 1e-4f, .frames = 48000}));
  run(*d, s, {.block = 512});
  return db(rms(std::span(s.l).last(24000)));
}

TEST(Amp, CabinetAndToneStackShapeTheSpectrum) {
  const ParamMap clean = {{"model", 0}, {"gain_db", 0}, {"cab", 0}};
  ParamMap cab = clean;
  cab["cab"] = 1;
  EXPECT_LT(level_at(cab, 10000.0f) - level_at(clean, 10000.0f), -12.0) << "the speaker rolls off the top";
  ParamMap bass = clean;
  bass["bass"] = 12;
  EXPECT_GT(level_at(bass, 60.0f) - level_at(clean, 60.0f), 9.0);
  EXPECT_NEAR(level_at(bass, 5000.0f) - level_at(clean, 5000.0f), 0.0, 0.3);
  ParamMap presence = clean;
  presence["presence"] = -12;
  EXPECT_LT(level_at(presence, 4200.0f) - level_at(clean, 4200.0f), -10.0);
}

TEST(Amp, LevelScalesTheOutputAndTheRingCarriesTheMono) {
  const auto out = [](double level_db) {
    auto d = prepared("amp", kRate, {{"level_db", level_db}});
    Stereo s = Stereo(sine({.rate = kRate, .hz = 110.0f, .amp = 0.5f, .frames = 4800}),
                      sine({.rate = kRate, .hz = 165.0f, .amp = 0.5f, .frames = 4800}));
    run(*d, s, {.block = 480});
    return std::pair{s, d->tap()};
  };
  const auto [a, tap_a] = out(0);
  const auto [b, tap_b] = out(-12);
  const float g = std::pow(10.0f, -12.0f / 20.0f);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b.l[i], a.l[i] * g, 1e-6f);
  const std::vector<float> ring = ring_newest(*tap_a, 0, a.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(ring[i], (a.l[i] + a.r[i]) * 0.5f);
}

}  // namespace
}  // namespace vq::test
