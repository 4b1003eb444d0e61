// FET compressor: the static curve with its knee per ratio button and the "all" curve, the unity
// small-signal path, colour that grows with the reduction, gliding maps and the Tap slots.
#include "engine/dsp/dynamics/fet.h"

#include <gtest/gtest.h>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

// Steady level (a square wave, so the peak never moves) `over_db` above the fixed -10 dBFS threshold.
float steady_reduction(float rate, double over_db, const ParamMap& overrides) {
  ParamMap p = overrides;
  p["input_db"] = 0.0;
  auto d = prepared("fet", rate, p);
  const float amp = from_db(over_db - 10.0);
  const size_t n = static_cast<size_t>(rate * 0.3f);
  Stereo s(square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = n}),
           square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = n}));
  run(*d, s, {.block = 480});
  return d->tap()->slot(0);
}

TEST(FetCompressor, StaticCurveFollowsTheRatioButtonsAndTheirKnees) {
  struct Case {
    double ratio, all, over_db, expect_db;
  };
  const Case cases[] = {
      {4, 0, 0.0, 0.5625},                           // middle of the 6 dB knee
      {4, 0, 10.0, 7.5},                             // above the knee: slope 0.75
      {4, 0, -10.0, 0.0},                            // below the knee
      {4, 0, -3.0, 0.0},                             // exactly at the knee's lower edge
      {8, 0, 1.0, 0.984375},                         // 4 dB knee: 0.875 * 3^2 / 8
      {12, 0, 10.0, 9.1666667}, {20, 0, 10.0, 9.5},  // 2 dB knee
      {6, 0, 10.0, 8.75},                            // 6 snaps to 8
      {5.6, 0, 10.0, 7.5},                           // 5.6 snaps to 4
      {4, 1, 10.0, 12.34},                           // all buttons: 9.75 + 0.37 * 7
      {4, 0.5, 10.0, 7.5},                           // 0.5 counts as off
      {20, 1, 0.0, 2.4},                             // all buttons in the first knee: 0.75 * 8^2 / 20
  };
  for (float rate : {48000.0f, 96000.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "ratio " << c.ratio << " all " << c.all << " over " << c.over_db << " at " << rate);
      EXPECT_NEAR(steady_reduction(rate, c.over_db, {{"ratio", c.ratio}, {"all", c.all}}), c.expect_db, 0.01);
    }
  }
}

TEST(FetCompressor, QuietSignalsPassAtTheInputAndOutputGains) {
  const float rate = 48000.0f;
  for (const auto& [in_db, out_db] : {std::pair{6.0, -6.0}, {0.0, 3.0}, {12.0, -20.0}}) {
    SCOPED_TRACE(testing::Message() << in_db << " dB in, " << out_db << " dB out");
    auto d = prepared("fet", rate, {{"input_db", in_db}, {"output_db", out_db}});
    const std::vector<float> x = sine({.rate = rate, .hz = 1000.0f, .amp = 0.003f, .frames = 24000});
    Stereo s(x, x);
    run(*d, s, {.block = 256});
    const float g = from_db(in_db + out_db);
    float worst = 0.0f;
    for (size_t i = 4800; i < x.size(); ++i) worst = std::max(worst, std::fabs(s.l[i] - x[i] * g));
    EXPECT_LT(worst, 0.01f * 0.003f * g);  // the 5 Hz blocker's phase shift at 1 kHz is about 0.5 %
    EXPECT_EQ(d->tap()->slot(0), 0.0f);
  }
}

TEST(FetCompressor, ColourGrowsWithTheReduction) {
  const float rate = 48000.0f;
  auto second_harmonic_ratio = [&](double input_db, float* reduction) {
    auto d = prepared("fet", rate, {{"input_db", input_db}, {"output_db", -input_db}});
    const std::vector<float> x = sine({.rate = rate, .hz = 1000.0f, .amp = 0.25f, .frames = 48000});
    Stereo s(x, x);
    run(*d, s, {.block = 512});
    *reduction = d->tap()->slot(0);
    const std::span<const float> tail = std::span<const float>(s.l).subspan(24000);
    return tone_amplitude(tail, {.rate = rate, .hz = 2000.0}) /
           tone_amplitude(tail, {.rate = rate, .hz = 1000.0});
  };
  float light_gr = 0.0f, heavy_gr = 0.0f;
  const double light = second_harmonic_ratio(-12.0, &light_gr);
  const double heavy = second_harmonic_ratio(30.0, &heavy_gr);
  EXPECT_EQ(light_gr, 0.0f);
  EXPECT_GT(heavy_gr, 20.0f);
  EXPECT_GT(db(heavy) - db(light), 12.0) << "light " << db(light) << " dB, heavy " << db(heavy) << " dB";
}

TEST(FetCompressor, TapSlotsReportReductionColourAndAllAmount) {
  const float rate = 48000.0f;
  auto d = prepared("fet", rate, {{"input_db", 0.0}, {"all", 1.0}});
  Stereo s(square({.rate = rate, .hz = 50.0f, .amp = 1.0f, .frames = 14400}),
           square({.rate = rate, .hz = 50.0f, .amp = 1.0f, .frames = 14400}));
  run(*d, s, {.block = 512});
  Tap& tap = *d->tap();
  const float G = tap.slot(0);
  EXPECT_NEAR(G, 12.34f, 0.01f);
  // Drive min(0.12 + 0.035 G, 0.9) + 0.5 with the all buttons in, mapped onto 0..1.
  EXPECT_NEAR(tap.slot(1), (std::min(0.12f + 0.035f * G, 0.9f) + 0.5f - 0.12f) / 1.28f, 1e-5f);
  EXPECT_EQ(tap.slot(2), 1.0f);
  // Meter 0 is the peak after the input gain, meter 2 the reduction.
  EXPECT_FLOAT_EQ(ring_newest(tap, 0, 1)[0], 1.0f);
  EXPECT_NEAR(ring_newest(tap, 2, 1)[0], 12.34f, 0.01f);

  // An empty block publishes colour 0 and leaves everything else alone.
  const uint64_t meter_pos = tap.ring(0).pos.load();
  d->process({}, {}, ProcessContext{});
  EXPECT_EQ(tap.slot(1), 0.0f);
  EXPECT_EQ(tap.slot(0), G);
  EXPECT_EQ(tap.slot(2), 1.0f);
  EXPECT_EQ(tap.ring(0).pos.load(), meter_pos);
}

TEST(FetCompressor, FirstMapJumpsLaterMapsGlide) {
  const float rate = 48000.0f;
  auto d = prepared("fet", rate, {{"input_db", 36.0}});
  Tap& tap = *d->tap();
  const float amp = 0.001f;
  Stereo s(square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = 400}),
           square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = 400}));
  run(*d, s, {.block = 400});
  EXPECT_NEAR(ring_newest(tap, 0, 1)[0], amp * from_db(36.0), 1e-5f);

  d->set_params(params_with("fet", {{"input_db", 0.0}}));
  Stereo t(square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = 400}),
           square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = 400}));
  run(*d, t, {.block = 400});
  const float gliding = ring_newest(tap, 0, 1)[0];  // the window's largest: its first sample
  EXPECT_GT(gliding, 0.9f * amp * from_db(36.0));
  Stereo u(square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = 9600}),
           square({.rate = rate, .hz = 50.0f, .amp = amp, .frames = 9600}));
  run(*d, u, {.block = 400});
  EXPECT_NEAR(ring_newest(tap, 0, 1)[0], amp, 0.01f * amp);  // 200 ms is ten glide time constants
}

TEST(FetCompressor, ResetClearsTheReduction) {
  const float rate = 48000.0f;
  auto d = prepared("fet", rate, {{"input_db", 30.0}});
  Stereo loud(square({.rate = rate, .hz = 50.0f, .amp = 0.5f, .frames = 4800}),
              square({.rate = rate, .hz = 50.0f, .amp = 0.5f, .frames = 4800}));
  run(*d, loud, {.block = 480});
  ASSERT_GT(d->tap()->slot(0), 10.0f);
  Stereo one(1);
  run(*d, one, {.block = 1});
  EXPECT_GT(d->tap()->slot(0), 10.0f);  // one quiet sample only starts the release
  d->reset();
  Stereo silent(1);
  run(*d, silent, {.block = 1});
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
}

}  // namespace
}  // namespace vq::test
