// Peregal driven through the Device interface: transparency at rest, tape brake, reverse and rejoin,
// tempo-locked stutter, build and drop, MIDI control, reset and robustness.
#include "engine/dsp/rhythm/peregal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::run;

constexpr size_t kOddBlocks[] = {97, 256, 13, 511, 1};

std::unique_ptr<Device> prepared(float rate, const ParamMap& overrides = {}) {
  auto dev = make_peregal_device();
  dev->set_sample_rate(rate, 1024);
  ParamMap p = builtin_default_params("peregal");
  for (const auto& [k, v] : overrides) p[k] = v;
  dev->set_params(p);
  return dev;
}

void set(Device& dev, const ParamMap& overrides) {
  ParamMap p = builtin_default_params("peregal");
  for (const auto& [k, v] : overrides) p[k] = v;
  dev.set_params(p);
}

// Runs [from, to) of a stereo pair in place, in 256-sample blocks.
void run_range(Device& dev, std::vector<float>& l, std::vector<float>& r, size_t from, size_t to,
               const ProcessContext& ctx = {}) {
  for (size_t pos = from; pos < to; pos += 256) {
    const size_t n = std::min<size_t>(256, to - pos);
    dev.process(std::span<float>(l.data() + pos, n), std::span<float>(r.data() + pos, n), ctx);
  }
}

ProcessContext with_events(const std::vector<BlockEvent>& events) {
  ProcessContext ctx;
  ctx.events = events;
  return ctx;
}

TEST(Peregal, AtDefaultsTheOutputIsTheInputBitForBitWithNoLatency) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto dev = prepared(rate);
    EXPECT_EQ(dev->latency(), 0u);
    std::vector<float> l = test::noise({.frames = 40000, .seed = 3}),
                       r = test::noise({.frames = 40000, .seed = 4});
    const std::vector<float> in_l = l, in_r = r;
    run(*dev, l, r, {.sizes = kOddBlocks});
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], in_l[i]) << rate << " sample " << i;
      ASSERT_EQ(r[i], in_r[i]) << rate << " sample " << i;
    }
  }
}

TEST(Peregal, BrakeStopsTheTapeAndReleaseRejoinsTheLiveInput) {
  const float rate = 48000.0f;
  auto dev = prepared(rate);
  const size_t n = 96000;
  std::vector<float> l = test::sine({.rate = rate, .hz = 440.0, .frames = n}), r = l;
  const std::vector<float> in = l;
  run_range(*dev, l, r, 0, 24000);
  set(*dev, {{"speed", -1.0}});
  run_range(*dev, l, r, 24000, 48000);
  EXPECT_NEAR(dev->tap()->slot(0), 0.0f, 1e-3f);  // stopped
  EXPECT_LT(test::rms(l, 36000, 48000), 1e-4);    // and silent
  set(*dev, {{"speed", 0.0}});
  run_range(*dev, l, r, 48000, n);
  EXPECT_FLOAT_EQ(dev->tap()->slot(0), 1.0f);
  EXPECT_FLOAT_EQ(dev->tap()->slot(1), 0.0f);  // no lag once rejoined
  // Back to normal speed in 2/3 of the 350 ms spin-up time, then 25 ms of cross-fade: the live input
  // from there on.
  for (size_t i = 48000 + 12600; i < n; ++i) ASSERT_EQ(l[i], in[i]) << i;
}

// Seconds from releasing `speed` until the tape runs at normal speed again, in 48-sample steps.
double seconds_to_normal_speed(double speed, double spinup_ms) {
  const float rate = 48000.0f;
  auto dev = prepared(rate, {{"spinup_ms", spinup_ms}});
  std::vector<float> l(48000, 0.1f), r(48000, 0.1f);
  run_range(*dev, l, r, 0, 24000);
  set(*dev, {{"speed", speed}, {"spinup_ms", spinup_ms}});
  run_range(*dev, l, r, 0, 48000);
  set(*dev, {{"speed", 0.0}, {"spinup_ms", spinup_ms}});
  std::vector<float> b(48, 0.1f), br(48, 0.1f);
  for (int k = 1; k < 4000; ++k) {
    dev->process(b, br, {});
    if (dev->tap()->slot(0) >= 1.0f) return k * 48 / 48000.0;
  }
  return 1e9;
}

TEST(Peregal, SpinUpTakesTheSpinUpTimeFromAStopAndFromReverse) {
  // A brake let go climbs by 1.5 / spinup per second: spinup x 2/3 from a stop, never faster than the
  // speed's own 6 ms smoothing (which the shortest spin-up meets), and half of it from half speed.
  const double smoothing = 0.006 * std::log(1.0 / 0.003);
  for (double spinup : {30.0, 350.0, 1500.0}) {
    EXPECT_NEAR(seconds_to_normal_speed(-1.0, spinup), std::max(smoothing, spinup * 0.001 / 1.5), 0.002)
        << spinup;
  }
  EXPECT_NEAR(seconds_to_normal_speed(-0.5, 600.0), 0.5 * 0.6 / 1.5, 0.002);
  // From reverse the smoother first runs the speed down to the 0.003 dead band, then the rate climbs
  // from -0.006 by the same step.
  EXPECT_NEAR(seconds_to_normal_speed(1.0, 350.0), smoothing + 1.006 * 0.35 / 1.5, 0.004);
  EXPECT_NEAR(seconds_to_normal_speed(1.0, 1200.0), smoothing + 1.006 * 1.2 / 1.5, 0.004);
}

TEST(Peregal, HalfBrakeHalvesThePitch) {
  const float rate = 48000.0f;
  auto dev = prepared(rate);
  std::vector<float> l = test::sine({.rate = rate, .hz = 440.0, .frames = 48000}), r = l;
  run_range(*dev, l, r, 0, 4800);
  set(*dev, {{"speed", -0.5}});
  run_range(*dev, l, r, 4800, 48000);
  EXPECT_NEAR(dev->tap()->slot(0), 0.5f, 1e-3f);
  EXPECT_NEAR(test::zero_cross_hz(l, 12000, 48000, rate), 220.0, 0.5);
}

TEST(Peregal, PositiveSpeedPlaysBackwards) {
  const float rate = 48000.0f;
  struct Case {
    double speed;
    double tape_rate;
  };
  for (const Case& c : {Case{0.5, -1.0}, Case{1.0, -2.0}}) {
    auto dev = prepared(rate);
    const size_t n = 96000;
    std::vector<float> l(n), r(n);
    for (size_t i = 0; i < n; ++i) l[i] = r[i] = static_cast<float>(i) / static_cast<float>(n);
    run_range(*dev, l, r, 0, 48000);
    set(*dev, {{"speed", c.speed}});
    run_range(*dev, l, r, 48000, 60000);
    EXPECT_NEAR(dev->tap()->slot(0), c.tape_rate, 1e-3) << c.speed;
    // The output ramp runs down at |rate| times the input's slope.
    const double slope = (l[59000] - l[55000]) / 4000.0;
    EXPECT_NEAR(slope, c.tape_rate / n, 0.01 / n) << c.speed;
  }
}

TEST(Peregal, ReverseNeverReachesFurtherBackThanTheTape) {
  const float rate = 48000.0f;
  auto dev = prepared(rate, {{"speed", 1.0}});
  std::vector<float> l(12 * 48000, 0.25f), r = l;
  run_range(*dev, l, r, 0, l.size());
  const double limit = 0.9 * (524288.0 - 1.0) / rate;  // the tape ring holds 524288 samples at 48 kHz
  const float lag = dev->tap()->slot(1);
  EXPECT_LE(lag, limit + 1e-3);
  EXPECT_GT(lag, limit - 0.01);
}

struct StutterCase {
  double amount;
  double tempo;
  size_t slice;    // samples at 48 kHz
  float division;  // readout: 1 = quarter note .. 5 = 1/64
};

TEST(Peregal, StutterRepeatsATempoSyncedSlice) {
  const float rate = 48000.0f;
  const std::vector<StutterCase> cases = {{0.07, 120.0, 24000, 1},
                                          {0.342, 120.0, 12000, 2},
                                          {0.07, 90.0, 32000, 1},
                                          {0.9, 120.0, 1500, 5},
                                          {0.7, 150.0, 2400, 4}};
  for (const StutterCase& c : cases) {
    auto dev = prepared(rate);
    const size_t start = 48000;
    const size_t n = start + 4 * c.slice + 4096;
    std::vector<float> l = test::noise({.frames = n, .amp = 0.5, .seed = 11}),
                       r = test::noise({.frames = n, .amp = 0.5, .seed = 12});
    const std::vector<float> in = l;
    ProcessContext ctx;
    ctx.tempo = c.tempo;
    run_range(*dev, l, r, 0, start, ctx);
    set(*dev, {{"stutter", c.amount}});
    run_range(*dev, l, r, start, n, ctx);
    EXPECT_FLOAT_EQ(dev->tap()->slot(2), c.division) << c.amount;
    // Later slices repeat each other (away from the 3 ms edge fades, once the blend has settled; the
    // blend itself stops a few float steps short of 1).
    const size_t edge = 200;
    const size_t from = start + 2 * c.slice + edge, to = start + 3 * c.slice - edge;
    double worst = 0.0, content = 0.0;
    for (size_t k = from; k < to; ++k) {
      worst = std::max(worst, static_cast<double>(std::fabs(l[k] - l[k + c.slice])));
      // The slice is the input's last moment before the stutter began.
      content = std::max(content, static_cast<double>(std::fabs(l[k] - in[k - 3 * c.slice])));
    }
    EXPECT_LT(worst, 2e-5) << c.amount << " at " << c.tempo;
    EXPECT_LT(content, 2e-5) << c.amount << " at " << c.tempo;
  }
}

TEST(Peregal, LettingGoOfStutterFadesTheSliceOutWithoutAnOffset) {
  // A sine of whole periods per 48 samples averages to zero over any 48 samples, repeated or not:
  // what the release leaves in such an average is a held offset, heard as a thump.
  const float rate = 48000.0f;
  for (size_t release : {size_t{60000}, size_t{60111}, size_t{61234}, size_t{62500}}) {
    auto dev = prepared(rate);
    const size_t n = release + 4800;
    std::vector<float> l = test::sine({.rate = rate, .hz = 4000.0, .frames = n}), r = l;
    run_range(*dev, l, r, 0, 48000);
    set(*dev, {{"stutter", 0.5}});
    run_range(*dev, l, r, 48000, release);
    set(*dev, {{"stutter", 0.0}});
    run_range(*dev, l, r, release, n);
    double worst = 0.0;
    for (size_t i = release - 480; i + 48 <= n; ++i) {
      double sum = 0.0;
      for (size_t j = i; j < i + 48; ++j) sum += l[j];
      worst = std::max(worst, std::fabs(sum / 48.0));
    }
    EXPECT_LT(worst, 0.02) << "released at " << release;
  }
}

// Moves that used to click: a brake flicked to reverse (the rate jumps from about 1 to about 0 where the
// speed crosses zero, and the tape's level with it: a 0.42 step), and a stutter caught again while its
// fade-out runs (the new slice's fade-in under a blend still near 0.5: a 0.41 step). Measured against the
// input's own largest step.
TEST(Peregal, BrakeToReverseAndAStutterCaughtAgainDoNotClick) {
  const float rate = 48000.0f;
  struct Move {
    const char* what;
    double speed_before, speed_after;  // speed moves at the switch (stutter stays off), or
    size_t stutter_gap;                // stutter off, then on again this many samples later
    size_t rest = 0;                   // samples at speed 0 between the two speeds
    size_t turn = 0;                   // samples over which the speed is turned, 32 at a time
  } moves[] = {{"brake to reverse", -1.0, 1.0, 0},
               {"half brake to reverse", -0.5, 1.0, 0},
               {"brake to slow reverse", -1.0, 0.3, 0},
               {"stutter again after 0.5 ms", 0, 0, 24},
               {"stutter again after 2 ms", 0, 0, 96},
               {"stutter again after 5 ms", 0, 0, 240},
               // The tape spins up at speed 0 and begins its rejoin; a reverse cut it short.
               {"light brake, a rest, a slight reverse", -0.2, 0.05, 0, 864},
               {"brake, a rest, a slight reverse", -1.0, 0.02, 0, 1440},
               {"a brake turned slowly into reverse", -0.3, 0.3, 0, 0, 9600}};
  for (const Move& m : moves) {
    // The step depends on where in the sine's period the level falls: a few moments of the switch.
    for (size_t at : {48000, 48077, 48131, 48190}) {
      SCOPED_TRACE(testing::Message() << m.what << ", at " << at);
      auto dev = prepared(rate);
      const size_t n = 72000;
      std::vector<float> l = test::sine({.rate = rate, .hz = 220.0, .amp = 0.5, .frames = n}), r = l;
      double own = 0.0;
      for (size_t i = 1; i < n; ++i) own = std::max(own, static_cast<double>(std::fabs(l[i] - l[i - 1])));
      if (m.stutter_gap == 0) {
        set(*dev, {{"speed", m.speed_before}});
        run_range(*dev, l, r, 0, at);
        size_t from = at;
        if (m.rest > 0) {
          set(*dev, {{"speed", 0.0}});
          run_range(*dev, l, r, from, from + m.rest);
          from += m.rest;
        }
        for (size_t k = 0; k < m.turn; k += 32, from += 32) {
          const double f = static_cast<double>(k + 32) / static_cast<double>(m.turn);
          set(*dev, {{"speed", m.speed_before + (m.speed_after - m.speed_before) * f}});
          run_range(*dev, l, r, from, from + 32);
        }
        set(*dev, {{"speed", m.speed_after}});
        run_range(*dev, l, r, from, n);
      } else {
        run_range(*dev, l, r, 0, 33000);
        set(*dev, {{"stutter", 0.5}});
        run_range(*dev, l, r, 33000, at - m.stutter_gap);
        set(*dev, {{"stutter", 0.0}});
        run_range(*dev, l, r, at - m.stutter_gap, at);
        set(*dev, {{"stutter", 0.5}});
        run_range(*dev, l, r, at, n);
      }
      double worst = 0.0;
      for (size_t i = at - 2400; i < at + m.rest + m.turn + 4800; ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(l[i] - l[i - 1])));
      EXPECT_LT(worst, 3.0 * own);
    }
  }
}

// The ring was recorded only while the stutter was off: caught again within a slice of letting go, the
// slice repeated audio a ring length old (here, from before the device started: silence) for the part of
// it recorded while the stutter was on.
TEST(Peregal, AStutterCaughtAgainRepeatsTheMomentJustBefore) {
  const float rate = 48000.0f;
  for (size_t gap : {size_t{4800}, size_t{12000}}) {
    SCOPED_TRACE(testing::Message() << "let go for " << gap << " samples");
    auto dev = prepared(rate);
    const size_t on = 96000, catch_at = on + 48000 + gap, n = catch_at + 24000;
    std::vector<float> l = test::sine({.rate = rate, .hz = 220.0, .amp = 0.5, .frames = n}), r = l;
    const std::vector<float> in = l;
    run_range(*dev, l, r, 0, on);
    set(*dev, {{"stutter", 0.2}});  // a quarter note: 0.5 s at 120 BPM
    run_range(*dev, l, r, on, on + 48000);
    set(*dev, {{"stutter", 0.0}});
    run_range(*dev, l, r, on + 48000, catch_at);
    set(*dev, {{"stutter", 0.2}});
    run_range(*dev, l, r, catch_at, n);
    // The first half of the slice, past its fade-in: the moment 0.5 s before the catch, now replayed.
    const double played = test::rms(l, catch_at + 480, catch_at + 11520);
    const double wanted = test::rms(in, catch_at - 24000 + 480, catch_at - 24000 + 11520);
    EXPECT_NEAR(played, wanted, 0.05 * wanted);
  }
}

// Normalised correlation of a[from, to) with b[from - shift, to - shift).
double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to,
                   size_t shift) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (size_t i = from; i < to; ++i) {
    ab += static_cast<double>(a[i]) * b[i - shift];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i - shift]) * b[i - shift];
  }
  return ab / std::sqrt(aa * bb + 1e-30);
}

// Held for more than about 3 s, the ring stopped recording short of the slice it repeated: caught again
// soon after letting go, the part of the new slice from the end of that hold (here 40 to 80 % of it) was
// what the ring held a ring length earlier, older audio or silence from before the start.
TEST(Peregal, AStutterHeldLongAndCaughtAgainSoonRepeatsWhatWasJustPlayed) {
  struct Hold {
    float rate;
    double seconds, gap;  // held, then let go for `gap`
  } holds[] = {{48000.0f, 4.0, 0.15}, {48000.0f, 5.0, 0.1}, {44100.0f, 4.0, 0.1}, {96000.0f, 3.5, 0.3}};
  for (const Hold& h : holds) {
    SCOPED_TRACE(testing::Message() << h.rate << " Hz, held " << h.seconds << " s, let go " << h.gap << " s");
    auto dev = prepared(h.rate);
    const size_t on = static_cast<size_t>(h.rate), slice = static_cast<size_t>(h.rate / 2);  // 1/4 at 120
    const size_t release = on + static_cast<size_t>(h.seconds * h.rate);
    const size_t catch_at = release + static_cast<size_t>(h.gap * h.rate), n = catch_at + slice;
    std::vector<float> l = test::noise({.frames = n, .amp = 0.5, .seed = 31}),
                       r = test::noise({.frames = n, .amp = 0.5, .seed = 32});
    const std::vector<float> in_l = l, in_r = r;
    run_range(*dev, l, r, 0, on);
    set(*dev, {{"stutter", 0.07}});
    run_range(*dev, l, r, on, release);
    set(*dev, {{"stutter", 0.0}});
    run_range(*dev, l, r, release, catch_at);
    set(*dev, {{"stutter", 0.07}});
    run_range(*dev, l, r, catch_at, n);
    // The new slice, past its fade-in, against the input's last quarter note before the catch.
    const size_t from = catch_at + 960, to = n - 200;
    EXPECT_GT(correlation(l, in_l, from, to, slice), 0.999);
    EXPECT_GT(correlation(r, in_r, from, to, slice), 0.999);
  }
}

TEST(Peregal, StutterThresholdsAndHysteresis) {
  const float rate = 48000.0f;
  auto dev = prepared(rate, {{"stutter", 0.05}});
  std::vector<float> l = test::noise({.frames = 24000, .seed = 5}), r = l;
  const std::vector<float> in = l;
  run_range(*dev, l, r, 0, l.size());
  EXPECT_EQ(l, in);  // 0.05 does nothing
  EXPECT_FLOAT_EQ(dev->tap()->slot(2), 0.0f);
  std::vector<float> blk(256, 0.1f), blk_r(256, 0.1f);
  const std::vector<std::pair<double, bool>> steps = {{0.07, true},  {0.04, true},  {0.031, true},
                                                      {0.03, false}, {0.05, false}, {0.061, true}};
  for (const auto& [amount, on] : steps) {
    set(*dev, {{"stutter", amount}});
    dev->process(blk, blk_r, {});
    EXPECT_EQ(dev->tap()->slot(2) > 0.0f, on) << amount;
  }
}

TEST(Peregal, BuildReleasedPastHalfFiresTheDrop) {
  const float rate = 48000.0f;
  for (double peak : {0.6, 0.4}) {
    auto dev = prepared(rate);
    std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
    set(*dev, {{"build", peak}});
    run_range(*dev, l, r, 0, 24000);
    EXPECT_GT(dev->tap()->slot(4), 0.3f);                                             // smoothed build rose
    EXPECT_GT(dev->tap()->slot(11), 20.0f * std::pow(100.0f, std::pow(0.3f, 1.3f)));  // riser swept up
    set(*dev, {{"build", 0.0}});
    run_range(*dev, l, r, 24000, 24256);
    const bool fired = peak > 0.5;
    EXPECT_EQ(dev->tap()->slot(5) > 0.9f, fired) << peak;
    run_range(*dev, l, r, 24256, 48000);
    // The boom dominates the output after a drop; without one the riser's tails die away.
    EXPECT_EQ(test::rms(l, 24256, 36000) > 0.1, fired) << peak;
  }
}

TEST(Peregal, MidiControllersPlayTheGestures) {
  auto dev = prepared(48000.0f);
  std::vector<float> l(128, 0.0f), r(128, 0.0f);
  const auto tap = dev->tap();
  dev->process(l, r, with_events({{0, 0xE3, 0, 0, 3}}));  // bend fully down
  EXPECT_FLOAT_EQ(tap->slot(7), -1.0f);
  EXPECT_FLOAT_EQ(tap->slot(10), 1.0f);
  dev->process(l, r, with_events({{0, 0xB0, 1, 127, 3}, {3, 0xD5, 64, 0, 2}}));
  EXPECT_FLOAT_EQ(tap->slot(8), 1.0f);
  EXPECT_NEAR(tap->slot(9), 64.0f / 127.0f, 1e-6f);
  dev->process(l, r, with_events({{0, 0xA0, 60, 127, 3}}));  // polyphonic pressure takes data 2
  EXPECT_FLOAT_EQ(tap->slot(9), 1.0f);
  dev->process(l, r, with_events({{0, 0xB2, 121, 0, 3}}));
  EXPECT_FLOAT_EQ(tap->slot(7), 0.0f);
  EXPECT_FLOAT_EQ(tap->slot(8), 0.0f);
  EXPECT_FLOAT_EQ(tap->slot(9), 0.0f);
  // The activity light runs out after half a second.
  std::vector<float> big(24000, 0.0f), big_r(24000, 0.0f);
  dev->process(big, big_r, {});
  dev->process(big, big_r, {});
  EXPECT_FLOAT_EQ(tap->slot(10), 0.0f);
}

TEST(Peregal, MidiOffIgnoresControllersButShowsActivity) {
  auto dev = prepared(48000.0f, {{"midi", 0}});
  std::vector<float> l = test::noise({.frames = 256, .seed = 9}), r = l;
  const std::vector<float> in = l;
  dev->process(l, r, with_events({{0, 0xE0, 0, 0, 3}, {0, 0xB0, 1, 127, 3}, {0, 0xD0, 127, 0, 2}}));
  EXPECT_EQ(l, in);
  EXPECT_FLOAT_EQ(dev->tap()->slot(7), 0.0f);
  EXPECT_FLOAT_EQ(dev->tap()->slot(8), 0.0f);
  EXPECT_FLOAT_EQ(dev->tap()->slot(9), 0.0f);
  EXPECT_FLOAT_EQ(dev->tap()->slot(10), 1.0f);
}

TEST(Peregal, SetParamByIndexClampsAndRejectsUnknownIndices) {
  auto dev = prepared(48000.0f);
  std::vector<float> l(64, 0.0f), r(64, 0.0f);
  EXPECT_TRUE(dev->set_param(0, 5.0));
  EXPECT_TRUE(dev->set_param(1, 0.5));
  EXPECT_FALSE(dev->set_param(9, 1.0));
  dev->process(l, r, {});
  EXPECT_FLOAT_EQ(dev->tap()->slot(7), 1.0f);
  EXPECT_FLOAT_EQ(dev->tap()->slot(8), 0.5f);
}

TEST(Peregal, ResetTreatsOlderTapeAsSilenceWithoutAllocating) {
  const float rate = 48000.0f;
  auto dev = prepared(rate);
  std::vector<float> loud = test::noise({.frames = 96000, .seed = 21}), loud_r = loud;
  run_range(*dev, loud, loud_r, 0, loud.size());
  AllocationProbe probe;
  dev->reset();
  EXPECT_EQ(probe.allocations(), 0u);
  // Right after the reset play backwards: everything behind the reset point is silence.
  set(*dev, {{"speed", 1.0}});
  std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
  run_range(*dev, l, r, 0, l.size());
  EXPECT_EQ(test::rms(l, 0, l.size()), 0.0);
  EXPECT_EQ(test::rms(r, 0, r.size()), 0.0);
}

TEST(Peregal, ABuildAfterAResetWashesNothingFromBeforeIt) {
  // A long build fills the wash's echo ring; once the build is gone and the host resets, a new build
  // over silence must have nothing of the old wash to feed back.
  const float rate = 48000.0f;
  auto dev = prepared(rate, {{"build", 0.9}, {"wash", 1.0}, {"noise", 0.0}, {"drop", 0.0}});
  std::vector<float> tone = test::sine({.rate = rate, .hz = 1000.0, .amp = 0.5, .frames = 6 * 48000}),
                     tone_r = tone;
  run_range(*dev, tone, tone_r, 0, tone.size());
  set(*dev, {{"build", 0.0}, {"wash", 1.0}, {"noise", 0.0}, {"drop", 0.0}});
  std::vector<float> l(24000, 0.0f), r(24000, 0.0f);
  run_range(*dev, l, r, 0, l.size());
  dev->reset();
  std::vector<float> quiet(14400, 0.0f), quiet_r(14400, 0.0f);
  run_range(*dev, quiet, quiet_r, 0, quiet.size());
  set(*dev, {{"build", 0.3}, {"wash", 1.0}, {"noise", 0.0}, {"drop", 0.0}});
  std::vector<float> after(48000, 0.0f), after_r(48000, 0.0f);
  run_range(*dev, after, after_r, 0, after.size());
  EXPECT_EQ(test::rms(after, 0, after.size()), 0.0);
  EXPECT_EQ(test::rms(after_r, 0, after_r.size()), 0.0);
}

TEST(Peregal, ProcessDoesNotAllocate) {
  auto dev = prepared(48000.0f, {{"speed", -0.4}, {"stutter", 0.5}, {"build", 0.7}});
  std::vector<float> l = test::noise({.frames = 48000, .seed = 2}), r = l;
  AllocationProbe probe;
  run(*dev, l, r, {.sizes = kOddBlocks});
  EXPECT_EQ(probe.allocations(), 0u);
}

TEST(Peregal, FiniteOutputForHostileInputAndExtremeParameters) {
  const DeviceSpec* spec = builtin_spec("peregal");
  ASSERT_NE(spec, nullptr);
  ParamMap lo, hi;
  for (const ParamSpec& ps : spec->params) {
    lo[std::string(ps.name)] = ps.min;
    hi[std::string(ps.name)] = ps.max;
  }
  const size_t n = 48000;
  std::vector<float> with_nan = test::sine({.rate = 48000.0, .hz = 300.0, .frames = n});
  with_nan[1000] = std::nanf("");
  with_nan[2000] = -INFINITY;
  const std::vector<std::vector<float>> inputs = {std::vector<float>(n, 0.0f), std::vector<float>(n, 1.0f),
                                                  test::noise({.frames = n, .seed = 8}), with_nan};
  // 1 Hz: the lowest a host may ask for, where a drop's duck must still only decay.
  for (float rate : {44100.0f, 96000.0f, 1.0f}) {
    for (const ParamMap& m : {lo, hi}) {
      for (const auto& in : inputs) {
        auto dev = make_peregal_device();
        dev->set_sample_rate(rate, 1024);
        dev->set_params(m);
        std::vector<float> l = in, r = in;
        run(*dev, l, r, {.sizes = kOddBlocks});
        // Release the build to fire a drop too.
        ParamMap after = m;
        after["build"] = 0.0;
        dev->set_params(after);
        std::vector<float> l2 = in, r2 = in;
        run(*dev, l2, r2, {.sizes = kOddBlocks});
        EXPECT_TRUE(test::all_finite(l) && test::all_finite(r) && test::all_finite(l2) &&
                    test::all_finite(r2));
      }
    }
  }
}

TEST(Peregal, NewDeviceShape) {
  auto dev = peregal_new();
  EXPECT_EQ(dev->tape.left.size(), 524288u);
  EXPECT_EQ(dev->stutter.left.size(), 262144u);
  EXPECT_EQ(dev->echo.left.size(), 262144u);
  ASSERT_NE(dev->tap(), nullptr);
  EXPECT_EQ(dev->tap()->ring_count(), 2u);
  EXPECT_FLOAT_EQ(dev->tap()->meter_rate(), 120.0f);
  EXPECT_EQ(dev->meters[0].decimation, 400u);
  EXPECT_NEAR(dev->speed_factor, 1.0 - std::exp(-1.0 / 288.0), 1e-9);
  EXPECT_NEAR(dev->build_factor, 1.0 - std::exp(-1.0 / 1200.0), 1e-9);
  EXPECT_FLOAT_EQ(dev->drop, 0.7f);
  EXPECT_EQ(dev->noise_state, 2654435769u);
  dev->set_sample_rate(96000.0f, 512);
  EXPECT_EQ(dev->tape.left.size(), 1048576u);
  EXPECT_EQ(dev->meters[1].decimation, 800u);
}

}  // namespace
}  // namespace vq
