// The vocal rider: where it rides a steady tone, the gate, the trim and its published levels.
#include <gtest/gtest.h>

#include "engine/dsp/vocal/vocal_rider.h"
#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

// Drives the vocal rider with steady tones, silence and noise and checks the gain it applies and
// the values it publishes. A device from rider_at gets its rate and then its parameters, test::run
// processes a signal in place, and the tap is read afterwards. Slot 0 holds the ride in dB, slot 1
// is 1 while the rider holds under the gate, and slot 2 is the input level in dB. State carries
// over between runs on one device, which the settling and gap tests rely on.
std::unique_ptr<Device> rider_at(float rate, const ParamMap& m) {
  auto d = make_rider_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

// A 1 kHz sine whose RMS sits at `rms_db` dBFS.
Stereo tone(size_t n, float rate, double rms_db) {
  // A sine's peak is sqrt(2) times its RMS, so -28 dBFS gives an amplitude of about 0.056.
  return test::stereo_sine({.rate = rate,
                            .hz = 1000.0,
                            .amp = static_cast<float>(std::pow(10.0, rms_db / 20.0) * std::sqrt(2.0)),
                            .frames = n});
}

TEST(Rider, RidesASteadyToneToTheWantedGain) {
  struct Case {
    float rate;
    double level_db;  // input RMS
    double range_db;
    double ride_db;  // where it settles
  };
  // The rider aims at -18 dB and is limited by the range: -21 dB needs +3, -30 dB needs +12 and
  // fits in 18, while -28 dB needs +10 and stops at 6.
  for (const Case c : {Case{48000, -28, 6, 6}, Case{44100, -8, 6, -6}, Case{96000, -21, 6, 3},
                       Case{48000, -30, 18, 12}, Case{48000, -28, 0, 0}}) {
    auto d = rider_at(c.rate, test::params_with("rider", {{"range_db", c.range_db}}));
    // Three seconds are twelve of the default 250 ms time constants, enough to come within 0.05
    // dB.
    Stereo s = tone(static_cast<size_t>(c.rate * 3), c.rate, c.level_db);
    test::run(*d, s, {.block = 257});
    EXPECT_NEAR(d->tap()->slot(0), c.ride_db, 0.05) << c.level_db;
    EXPECT_EQ(d->tap()->slot(1), 0.0f);
    EXPECT_NEAR(d->tap()->slot(2), c.level_db, 0.05);
    const size_t tail = static_cast<size_t>(c.rate / 2);
    const double out_db = test::db(test::rms({s.l.data() + s.size() - tail, tail}));
    EXPECT_NEAR(out_db, c.level_db + c.ride_db, 0.1) << c.level_db;
  }
}

TEST(Rider, SettlesWithTheSpeedTimeConstant) {
  // Levels settle within about 0.2 s; from there the ride closes on +6 dB with a 250 ms time constant.
  auto d = rider_at(48000.0f, builtin_default_params("rider"));
  Stereo a = tone(9600, 48000.0f, -28.0);
  test::run(*d, a, {.block = 480});
  const float r0 = d->tap()->slot(0);
  // At least 2 dB must remain, or the next check would pass with hardly any movement.
  ASSERT_LT(r0, 4.0f);
  // 12000 samples are 250 ms, one time constant, so the remaining distance shrinks to 37 %: from 3
  // dB the ride would reach about 4.9 dB. The first part ends on a whole cycle, so the tone
  // continues without a jump.
  Stereo b = tone(12000, 48000.0f, -28.0);
  test::run(*d, b, {.block = 480});
  const float expected = 6.0f + (r0 - 6.0f) * static_cast<float>(std::exp(-1.0));
  EXPECT_NEAR(d->tap()->slot(0), expected, 0.15f);
}

TEST(Rider, LeavesSignalsUnderTheGateAlone) {
  auto d = rider_at(48000.0f, builtin_default_params("rider"));
  const Stereo in = tone(48000, 48000.0f, -60.0);
  Stereo s = in;
  test::run(*d, s, {.block = 100});
  // Exact equality needs a gain of exactly 1 and no delay.
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), 1.0f);

  // Silence from the start: holding, -140 dB, no ride.
  auto q = rider_at(48000.0f, ParamMap{});
  Stereo z(1000);
  test::run(*q, z, {.block = 1000});
  EXPECT_EQ(q->tap()->slot(1), 1.0f);
  EXPECT_NEAR(q->tap()->slot(2), -140.0f, 1e-3f);
  EXPECT_EQ(q->tap()->slot(0), 0.0f);
}

TEST(Rider, BoostFallsBackInGapsCutHolds) {
  auto up = rider_at(48000.0f, builtin_default_params("rider"));
  Stereo a = tone(144000, 48000.0f, -28.0);
  test::run(*up, a, {.block = 512});
  ASSERT_NEAR(up->tap()->slot(0), 6.0f, 0.05f);
  Stereo gap(14400);  // 300 ms
  test::run(*up, gap, {.block = 512});
  // At the 250 ms speed alone about 1.8 dB would remain after 300 ms, so the boost falls back
  // faster than it rides.
  EXPECT_LT(up->tap()->slot(0), 0.2f);
  EXPECT_EQ(up->tap()->slot(1), 1.0f);

  // A cut stays in place even through a full second of silence.
  auto down = rider_at(48000.0f, builtin_default_params("rider"));
  Stereo b = tone(144000, 48000.0f, -8.0);
  test::run(*down, b, {.block = 512});
  ASSERT_NEAR(down->tap()->slot(0), -6.0f, 0.05f);
  Stereo quiet(48000);
  test::run(*down, quiet, {.block = 512});
  EXPECT_NEAR(down->tap()->slot(0), -6.0f, 0.5f);
}

TEST(Rider, OutputTrimGlidesByAFixedFactor) {
  // A zero range pins the ride at 0 dB, leaving the trim as the only gain.
  auto d = rider_at(48000.0f, test::params_with("rider", {{"range_db", 0.0}}));
  const Stereo in = test::stereo_noise({.frames = 5000, .amp = 0.5f});
  d->set_params(test::params_with("rider", {{"range_db", 0.0}, {"output_db", 20.0 * std::log10(2.0)}}));
  Stereo s = in;
  test::run(*d, s, {.block = 333});
  for (size_t i = 0; i < s.size(); i += 97) {
    // The gain starts at 1 and closes 0.2 % of the distance to 2 per sample: 1.002 on the first
    // sample, about 1.5 at index 346.
    const double g = 2.0 - std::pow(0.998, static_cast<double>(i + 1));
    ASSERT_NEAR(s.l[i], in.l[i] * g, 1e-4) << i;
  }
}

TEST(Rider, MetersAdvanceOncePerPeriod) {
  // The period is the rate divided by 120, rounded to whole samples: 44100 / 120 = 367.5 becomes
  // 368, so the true meter rate there is 119.8.
  for (const auto& [rate, period] :
       {std::pair{44100.0f, 368u}, std::pair{48000.0f, 400u}, std::pair{96000.0f, 800u}}) {
    auto d = rider_at(rate, builtin_default_params("rider"));
    // The five extra samples must not complete an eleventh period.
    Stereo s = tone(period * 10 + 5, rate, -20.0);
    test::run(*d, s, {.block = 111});
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(d->tap()->ring(r).pos.load(), 10u) << rate;
    EXPECT_NEAR(d->tap()->meter_rate(), rate / static_cast<float>(period), 1e-3f);
  }
  // The factory's rider already publishes at 120 per second at 48000 Hz.
  auto fresh = make_rider_device();
  EXPECT_FLOAT_EQ(fresh->tap()->meter_rate(), 120.0f);
}

}  // namespace
}  // namespace vq
