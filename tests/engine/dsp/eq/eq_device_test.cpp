// The EQ device driven through the Device interface: measured band responses, click-free changes,
// dynamic bands, placement, listening, auto gain and the Tap.
// Index of sections:
// [SECTION] Helpers
// [SECTION] Pass-through and the Tap
// [SECTION] Band responses
// [SECTION] Fades, glides and clicks
// [SECTION] Dynamic bands and the gain scale
// [SECTION] Auto gain
// [SECTION] Placement and listening
// [SECTION] Block sizes and stability
// [SECTION] Trapezoidal sections
// [SECTION] Reset
#include "engine/dsp/eq/eq_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>

#include "engine/catalog.h"
#include "engine/dsp/eq/eq_design.h"
#include "engine/tap.h"
#include "tests/engine/dsp/eq/band_setting.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

// [SECTION] Helpers

using test::gain_db_at;
using test::max_step;
using test::run;
using test::set_band;
using test::sine;

ParamMap defaults() { return builtin_default_params("eq"); }

std::unique_ptr<Device> eq_at(double rate, const ParamMap& m) {
  auto d = make_eq_device();
  d->set_sample_rate(static_cast<float>(rate), 1024);
  d->set_params(m);
  return d;
}

// [SECTION] Pass-through and the Tap

TEST(EqDevice, AllBandsOffPassesAudioBitExactly) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (size_t block : {1u, 7u, 16u, 333u, 1024u}) {
      auto d = eq_at(rate, defaults());
      std::vector<float> l = test::noise({.frames = 5000, .amp = 0.3f, .seed = 1}),
                         r = test::noise({.frames = 5000, .amp = 0.3f, .seed = 2});
      const std::vector<float> l0 = l, r0 = r;
      run(*d, l, r, {.block = block});
      EXPECT_EQ(l, l0) << rate << " " << block;
      EXPECT_EQ(r, r0) << rate << " " << block;
      EXPECT_EQ(d->latency(), 0u);
    }
  }
}

TEST(EqDevice, TapShapeAndRings) {
  auto d = make_eq_device();
  d->set_sample_rate(44100.0f, 512);
  auto tap = d->tap();
  ASSERT_EQ(tap->ring_count(), 2u);
  EXPECT_EQ(tap->ring(0).len, 8192u);
  EXPECT_EQ(tap->sample_rate(), 44100.0f);
  EXPECT_EQ(tap->meter_rate(), 0.0f);
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 1000.0, -12.0);
  d->set_params(m);
  std::vector<float> l(10, 0.5f), r(10, 0.1f);
  std::vector<float> empty;
  d->process(std::span<float>(empty), std::span<float>(empty), ProcessContext{});
  EXPECT_EQ(tap->ring(0).pos.load(), 0u);
  run(*d, l, r, {.block = 10});
  EXPECT_EQ(tap->ring(0).pos.load(), 10u);
  EXPECT_EQ(tap->ring(1).pos.load(), 10u);
  float in[10], out[10];
  tap->ring(0).read_newest(in);
  tap->ring(1).read_newest(out);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(in[i], 0.3f);
    EXPECT_FLOAT_EQ(out[i], (l[i] + r[i]) * 0.5f);
  }
}

// [SECTION] Band responses

// Each band type measured through the device with sines against the response the panel draws.
TEST(EqDevice, BandResponsesMatchTheCurveAtCentreAndEdges) {
  struct Case {
    uint8_t type;
    double freq, gain, q, slope;
    uint8_t place;
  };
  const Case cases[] = {
      {kEqBell, 1000.0, 6.0, 1.0, 12.0, kEqStereo},     {kEqBell, 120.0, -12.0, 4.0, 12.0, kEqStereo},
      {kEqLowShelf, 250.0, 9.0, 0.7, 12.0, kEqStereo},  {kEqHighShelf, 6000.0, -8.0, 0.9, 12.0, kEqStereo},
      {kEqLowCut, 300.0, 0.0, 0.7071, 24.0, kEqStereo}, {kEqHighCut, 3000.0, 0.0, 2.0, 18.0, kEqStereo},
      {kEqNotch, 2000.0, 0.0, 4.0, 12.0, kEqStereo},    {kEqBandPass, 700.0, 0.0, 2.0, 12.0, kEqStereo},
      {kEqTilt, 1500.0, 8.0, 0.5, 12.0, kEqStereo},     {kEqBell, 2000.0, 10.0, 2.0, 12.0, kEqMid},
  };
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (const Case& c : cases) {
      ParamMap m = defaults();
      set_band(m, 5, c.type, c.freq, c.gain, c.q, c.slope, c.place);
      EqBand b = eq_band_from_params(m, 4);
      EqCascade cascade;
      eq_cascade_design(cascade, b, rate, eq_type_gainless(b.type) ? 0.0 : b.gain);
      for (double f : {c.freq / 3.0, c.freq, c.freq * 3.0}) {
        if (f >= 0.45 * rate) continue;
        const double expected = eq_curve_db_at(cascade, std::tan(std::numbers::pi * f / rate));
        if (expected < -60.0) continue;
        auto d = eq_at(rate, m);
        const size_t n = static_cast<size_t>(rate * 0.8);
        std::vector<float> l = sine({.rate = rate, .hz = f, .frames = n}),
                           r = sine({.rate = rate, .hz = f, .frames = n});
        const std::vector<float> in = l;
        run(*d, l, r, {.block = 509});
        const size_t span = static_cast<size_t>(rate * 0.4);
        EXPECT_NEAR(gain_db_at(in, l, f, rate, span), expected, 0.02)
            << "type " << int(c.type) << " f " << f << " rate " << rate;
        EXPECT_NEAR(gain_db_at(in, r, f, rate, span), expected, 0.02);
      }
    }
  }
}

// [SECTION] Fades, glides and clicks

TEST(EqDevice, TurningABandOnFadesInOverSixMilliseconds) {
  const double rate = 48000.0;
  auto d = eq_at(rate, defaults());
  std::vector<float> l = sine({.rate = rate, .hz = 1000.0, .frames = 4800}), r = l;
  std::vector<float> warm_l(l.begin(), l.begin() + 2400), warm_r = warm_l;
  run(*d, warm_l, warm_r, {.block = 256});  // flat
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 1000.0, 6.0);
  d->set_params(m);
  std::vector<float> rest_l(l.begin() + 2400, l.end()), rest_r = rest_l;
  const std::vector<float> dry = rest_l;
  run(*d, rest_l, rest_r, {.block = 256});
  // The first output sample has barely moved from the dry signal.
  EXPECT_NEAR(rest_l[0], dry[0], 0.01f);
  // After the fade the sine is 6 dB louder.
  std::vector<float> tail_dry(dry.begin() + 1200, dry.end()), tail(rest_l.begin() + 1200, rest_l.end());
  EXPECT_NEAR(gain_db_at(tail_dry, tail, 1000.0, rate, 1200), 6.0, 0.05);
  // No step: the largest sample-to-sample change stays below what the boosted sine itself makes.
  const float sine_step = static_cast<float>(0.5 * 2.0 * 2.0 * std::numbers::pi * 1000.0 / rate);
  EXPECT_LT(max_step(rest_l), sine_step * 1.05f);
}

// Changes on a loud resonant band while a sine plays, checked for clicks: the largest sample-to-sample
// change may exceed the steady sine's own only by the small per-sub-block glide steps. An abrupt change
// (reset to the new settings) is the control that shows the measure does catch a click.
TEST(EqDevice, ChangesWhilePlayingAreClickFree) {
  const double rate = 48000.0;
  struct Change {
    const char* what;
    void (*apply)(ParamMap&);
    bool control;  // an abrupt version of this change is a click
  };
  const Change changes[] = {
      {"freq glide", [](ParamMap& m) { m["b1_freq"] = 600.0; }, true},
      {"gain glide", [](ParamMap& m) { m["b1_gain"] = 0.0; }, true},
      {"q glide", [](ParamMap& m) { m["b1_q"] = 1.0; }, true},
      {"type change", [](ParamMap& m) { m["b1_type"] = kEqHighShelf; }, false},
      {"placement change", [](ParamMap& m) { m["b1_place"] = kEqSide; }, false},
      {"switch off", [](ParamMap& m) { m["b1_on"] = 0.0; }, true},
      {"bypass", [](ParamMap& m) { m["b1_bypass"] = 1.0; }, true},
      {"scale to zero", [](ParamMap& m) { m["scale"] = 0.0; }, true},
      {"output trim", [](ParamMap& m) { m["output_db"] = -24.0; }, true},
  };
  for (const Change& c : changes) {
    for (bool abrupt : {false, true}) {
      if (abrupt && !c.control) continue;
      ParamMap m = defaults();
      set_band(m, 1, kEqBell, 150.0, 18.0, 4.0);
      auto d = eq_at(rate, m);
      // Left and right differ so that mid/side placements change the signal too; the change lands on a
      // peak of the sine.
      std::vector<float> l = sine({.rate = rate, .hz = 150.0, .amp = 0.1, .frames = 24000}),
                         r = sine({.rate = rate, .hz = 150.0, .amp = 0.05, .frames = 24000});
      std::vector<float> a_l(l.begin(), l.begin() + 12080), a_r(r.begin(), r.begin() + 12080);
      run(*d, a_l, a_r, {.block = 128});
      const float steady = max_step(a_l, 6000);
      c.apply(m);
      d->set_params(m);
      if (abrupt) d->reset();
      std::vector<float> b_l(l.begin() + 12080, l.end()), b_r(r.begin() + 12080, r.end());
      run(*d, b_l, b_r, {.block = 128});
      std::vector<float> joined = a_l;
      joined.insert(joined.end(), b_l.begin(), b_l.end());
      if (abrupt) {
        EXPECT_GT(max_step(joined, 6000), steady * 3.0f) << c.what << " (abrupt)";
      } else {
        EXPECT_LT(max_step(joined, 6000), steady * 3.0f) << c.what;
      }
    }
  }
}

TEST(EqDevice, FrequencyGlideLandsOnTheTarget) {
  const double rate = 48000.0;
  ParamMap m = defaults();
  set_band(m, 2, kEqBell, 1000.0, 9.0, 2.0);
  auto d = eq_at(rate, m);
  std::vector<float> l(4800, 0.0f), r = l;
  run(*d, l, r, {.block = 64});
  m["b2_freq"] = 2000.0;
  d->set_params(m);
  std::vector<float> in = sine({.rate = rate, .hz = 2000.0, .frames = 24000}), out_l = in, out_r = in;
  run(*d, out_l, out_r, {.block = 64});
  // 12 ms time constant: long settled after 0.25 s; the response is the one designed at 2 kHz.
  EXPECT_NEAR(gain_db_at(in, out_l, 2000.0, rate, 12000), 9.0, 0.02);
}

// [SECTION] Dynamic bands and the gain scale

struct DynamicCase {
  double range, expected;
};

TEST(EqDevice, DynamicBellSettlesOnItsStaticCurve) {
  const double rate = 48000.0;
  for (DynamicCase c : {DynamicCase{-6.0, -6.0}, DynamicCase{-3.0, -3.0}, DynamicCase{6.0, 6.0}}) {
    ParamMap m = defaults();
    set_band(m, 1, kEqBell, 1000.0, 0.0, 1.0);
    m["b1_dyn_thresh"] = -30.0;
    m["b1_dyn_range"] = c.range;
    auto d = eq_at(rate, m);
    // Peak 12 dB above the threshold.
    const double amp = std::pow(10.0, -18.0 / 20.0);
    std::vector<float> in = sine(
                           {.rate = rate, .hz = 1000.0, .amp = amp, .frames = static_cast<size_t>(rate * 2)}),
                       l = in, r = in;
    run(*d, l, r, {.block = 512});
    EXPECT_NEAR(d->tap()->slot(0), c.expected, 0.3) << c.range;
    // The band's output level follows: the dynamic gain is applied at the band frequency.
    EXPECT_NEAR(gain_db_at(in, l, 1000.0, rate, 4800), c.expected, 0.35) << c.range;
  }
}

// A band turned dynamic after playing static listens at its own frequency, as one dynamic from the start:
// moved while static (dynamic at 100 Hz, static while it moves to 5 kHz, dynamic again), or never dynamic
// before, under a 5 kHz tone above the threshold and one below it with a loud 100 Hz beside it.
TEST(EqDevice, ABandTurnedDynamicLaterListensAtItsFrequency) {
  const double rate = 48000.0;
  struct Case {
    double first_freq, tone_db;
  };
  for (Case c : {Case{100.0, -10.0}, Case{5000.0, -10.0}, Case{5000.0, -50.0}}) {
    const size_t frames = static_cast<size_t>(rate * 3);
    std::vector<float> in =
        sine({.rate = rate, .hz = 5000.0, .amp = std::pow(10.0, c.tone_db / 20.0), .frames = frames});
    if (c.tone_db < -30.0) {
      const std::vector<float> low = sine({.rate = rate, .hz = 100.0, .amp = 0.5, .frames = frames});
      for (size_t i = 0; i < frames; ++i) in[i] += low[i];
    }
    auto band = [&](double freq, double range) {
      ParamMap m = defaults();
      set_band(m, 1, kEqBell, freq, 0.0, 1.0);
      m["b1_dyn_thresh"] = -30.0;
      m["b1_dyn_range"] = range;
      return m;
    };
    // The reference is dynamic at 5 kHz throughout; the other starts elsewhere or static.
    auto reference = eq_at(rate, band(5000.0, -12.0));
    auto later = eq_at(rate, band(c.first_freq, c.first_freq == 5000.0 ? 0.0 : -12.0));
    std::vector<float> l = in, r = in, l2 = in, r2 = in;
    double lowest_ref = 0.0, lowest_later = 0.0;
    for (size_t pos = 0, k = 0; pos < frames; pos += 256, ++k) {
      if (k == 40) later->set_params(band(5000.0, 0.0));
      if (k == 200) later->set_params(band(5000.0, -12.0));
      const size_t n = std::min<size_t>(256, frames - pos);
      reference->process(std::span<float>(l.data() + pos, n), std::span<float>(r.data() + pos, n), {});
      later->process(std::span<float>(l2.data() + pos, n), std::span<float>(r2.data() + pos, n), {});
      if (k >= 200) {
        lowest_ref = std::min<double>(lowest_ref, reference->tap()->slot(0));
        lowest_later = std::min<double>(lowest_later, later->tap()->slot(0));
      }
    }
    EXPECT_NEAR(later->tap()->slot(0), reference->tap()->slot(0), 0.3) << c.first_freq << " " << c.tone_db;
    EXPECT_NEAR(lowest_later, lowest_ref, 0.5) << c.first_freq << " " << c.tone_db;
  }
}

// A low, narrow band turned dynamic under a tone at its frequency acts as soon as the same band switched
// on at that moment does (a wait for its detector to ring in kept a 30 Hz band idle for most of a second).
TEST(EqDevice, ABandTurnedDynamicActsAsSoonAsOneSwitchedOn) {
  const double rate = 48000.0;
  for (const auto& [freq, q] : {std::pair{30.0, 12.0}, std::pair{60.0, 2.0}, std::pair{1000.0, 1.0}}) {
    const size_t frames = static_cast<size_t>(rate * 2);
    const std::vector<float> in = sine({.rate = rate, .hz = freq, .amp = 0.5, .frames = frames});
    auto band = [&](double on, double range) {
      ParamMap m = defaults();
      set_band(m, 1, kEqBell, freq, 0.0, q);
      m["b1_on"] = on;
      m["b1_dyn_thresh"] = -30.0;
      m["b1_dyn_range"] = range;
      return m;
    };
    auto turned = eq_at(rate, band(1.0, 0.0)), switched = eq_at(rate, band(0.0, -12.0));
    std::vector<float> l = in, r = in, l2 = in, r2 = in;
    size_t turned_acts = 0, switched_acts = 0;
    for (size_t pos = 0, k = 0; pos < frames; pos += 256, ++k) {
      if (k == 100) {
        turned->set_params(band(1.0, -12.0));
        switched->set_params(band(1.0, -12.0));
      }
      const size_t n = std::min<size_t>(256, frames - pos);
      turned->process(std::span<float>(l.data() + pos, n), std::span<float>(r.data() + pos, n), {});
      switched->process(std::span<float>(l2.data() + pos, n), std::span<float>(r2.data() + pos, n), {});
      if (turned_acts == 0 && turned->tap()->slot(0) < -3.0f) turned_acts = k;
      if (switched_acts == 0 && switched->tap()->slot(0) < -3.0f) switched_acts = k;
    }
    ASSERT_GE(switched_acts, 100u) << freq;
    EXPECT_GE(turned_acts, 100u) << freq;
    EXPECT_LE(turned_acts, switched_acts + 1) << freq;
  }
}

TEST(EqDevice, StaticBandReportsZeroDynamicGain) {
  ParamMap m = defaults();
  set_band(m, 3, kEqBell, 1000.0, 6.0);
  auto d = eq_at(48000.0, m);
  std::vector<float> l = sine({.rate = 48000.0, .hz = 1000.0, .frames = 4800}), r = l;
  run(*d, l, r, {.block = 100});
  EXPECT_EQ(d->tap()->slot(2), 0.0f);
}

TEST(EqDevice, ScaleZeroFlattensGainsButKeepsCuts) {
  const double rate = 48000.0;
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 1000.0, 12.0);
  set_band(m, 2, kEqHighShelf, 3000.0, -9.0);
  m["scale"] = 0.0;
  {
    auto d = eq_at(rate, m);
    std::vector<float> l = test::noise({.frames = 4000, .amp = 0.3f, .seed = 3}),
                       r = test::noise({.frames = 4000, .amp = 0.3f, .seed = 4});
    const std::vector<float> l0 = l, r0 = r;
    run(*d, l, r, {.block = 77});
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
  }
  set_band(m, 3, kEqLowCut, 200.0, 0.0, 0.7071067811865476, 24.0);
  auto d = eq_at(rate, m);
  std::vector<float> in = sine({.rate = rate, .hz = 50.0, .frames = 24000}), l = in, r = in;
  run(*d, l, r, {.block = 77});
  EXPECT_LT(gain_db_at(in, l, 50.0, rate, 9600), -40.0);
}

// [SECTION] Auto gain

TEST(EqDevice, AutoGainCancelsTheMeanPowerChange) {
  struct Case {
    uint8_t type;
    double freq, gain;
    uint8_t place;
    double expected;
  };
  const Case cases[] = {
      {kEqBell, 1000.0, 6.0, kEqStereo, -1.65},
      {kEqBell, 1000.0, 6.0, kEqLeft, -0.90},
      {kEqBell, 1000.0, -12.0, kEqStereo, 1.64},
      {kEqHighShelf, 100.0, 30.0, kEqStereo, -18.0},
  };
  for (const Case& c : cases) {
    ParamMap m = defaults();
    m["auto_gain"] = 1.0;
    set_band(m, 1, c.type, c.freq, c.gain, 1.0, 12.0, c.place);
    auto d = eq_at(48000.0, m);
    EXPECT_NEAR(d->tap()->slot(24), c.expected, 0.02) << int(c.type) << " " << c.gain;
  }
  // Off: no compensation.
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 1000.0, 6.0);
  EXPECT_EQ(eq_at(48000.0, m)->tap()->slot(24), 0.0f);
}

TEST(EqDevice, AutoGainScalesTheOutput) {
  const double rate = 48000.0;
  ParamMap m = defaults();
  m["auto_gain"] = 1.0;
  m["output_db"] = 3.0;
  set_band(m, 1, kEqBell, 1000.0, 6.0);
  auto d = eq_at(rate, m);
  std::vector<float> in = sine({.rate = rate, .hz = 8000.0, .frames = 9600}), l = in,
                     r = in;  // far from the bell
  run(*d, l, r, {.block = 96});
  const double bell_at_8k = [&] {
    EqCascade c;
    eq_cascade_design(c, eq_band_from_params(m, 0), rate, 6.0);
    return eq_curve_db_at(c, std::tan(std::numbers::pi * 8000.0 / rate));
  }();
  EXPECT_NEAR(gain_db_at(in, l, 8000.0, rate, 4800), 3.0 + d->tap()->slot(24) + bell_at_8k, 0.02);
}

// [SECTION] Placement and listening

TEST(EqDevice, PlacementKeepsTheOtherChannelOrComponent) {
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 800.0, 12.0, 1.0, 12.0, kEqLeft);
  auto d = eq_at(48000.0, m);
  std::vector<float> l = test::noise({.frames = 6000, .amp = 0.3f, .seed = 5}),
                     r = test::noise({.frames = 6000, .amp = 0.3f, .seed = 6});
  const std::vector<float> l0 = l, r0 = r;
  run(*d, l, r, {.block = 100});
  EXPECT_EQ(r, r0);
  EXPECT_NE(l, l0);

  set_band(m, 1, kEqBell, 800.0, 12.0, 1.0, 12.0, kEqMid);
  auto mid = eq_at(48000.0, m);
  l = l0;
  r = r0;
  run(*mid, l, r, {.block = 100});
  double changed = 0.0;
  for (size_t i = 0; i < l.size(); ++i) {
    EXPECT_NEAR(l[i] - r[i], l0[i] - r0[i], 1e-6f) << i;
    changed = std::max(changed, static_cast<double>(std::fabs(l[i] + r[i] - l0[i] - r0[i])));
  }
  EXPECT_GT(changed, 0.05);
}

TEST(EqDevice, ListeningPlaysTheBandRegionOfTheDryInput) {
  const double rate = 48000.0;
  ParamMap m = defaults();
  set_band(m, 3, kEqBell, 1000.0, -20.0, 1.0);
  m["solo_band"] = 3.0;
  for (double f : {1000.0, 100.0}) {
    auto d = eq_at(rate, m);
    std::vector<float> in = sine({.rate = rate, .hz = f, .frames = 9600}), l = in, r = in;
    run(*d, l, r, {.block = 64});
    // At 1 kHz the listen band-pass passes the dry input at unity even though the band cuts 20 dB there.
    const double g = gain_db_at(in, l, f, rate, 4800);
    if (f == 1000.0) {
      EXPECT_NEAR(g, 0.0, 0.02);
    } else {
      EXPECT_LT(g, -18.0);
    }
  }
  // Ending the listen fades back to the EQ output (the -20 dB cut) within 6 ms.
  auto d = eq_at(rate, m);
  std::vector<float> in = sine({.rate = rate, .hz = 1000.0, .frames = 19200}), l = in, r = in;
  std::vector<float> a_l(l.begin(), l.begin() + 9600), a_r = a_l;
  run(*d, a_l, a_r, {.block = 64});
  m["solo_band"] = 0.0;
  d->set_params(m);
  std::vector<float> b_l(l.begin() + 9600, l.end()), b_r = b_l;
  const std::vector<float> b_in = b_l;
  run(*d, b_l, b_r, {.block = 64});
  std::vector<float> tail_in(b_in.begin() + 600, b_in.end()), tail(b_l.begin() + 600, b_l.end());
  EXPECT_NEAR(gain_db_at(tail_in, tail, 1000.0, rate, 4800), -20.0, 0.05);
  EXPECT_LT(max_step(b_l), 0.5f * 2.0f * std::numbers::pi_v<float> * 1000.0f / 48000.0f * 1.05f);
}

TEST(EqDevice, ListeningOnALeftBandSilencesTheRight) {
  ParamMap m = defaults();
  set_band(m, 2, kEqBell, 1000.0, 6.0, 1.0, 12.0, kEqLeft);
  m["solo_band"] = 2.0;
  auto d = eq_at(48000.0, m);
  std::vector<float> l = sine({.rate = 48000.0, .hz = 1000.0, .frames = 4800}), r = l;
  run(*d, l, r, {.block = 64});
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], 0.0f) << i;
  EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.4f);
}

// A band at the top of the range is designed at 0.49 of the rate at 48 kHz and below, where the listen
// section's states are some thirty times the signal: a new design of the listened band, while listening
// or while fading out of it, must not play them as a burst.
TEST(EqDevice, ListeningStaysAtTheInputLevelWhenTheListenedBandLeavesTheTopOfTheRange) {
  struct Case {
    const char* what;
    double type;
    double solo_after;
    double freq_after;
    double type_after;
  };
  const Case cases[] = {
      {"listening ends as the tilt turns into a wide bell at 10 Hz", kEqTilt, 0.0, 10.0, kEqBell},
      {"listening on while the low cut moves to 1 kHz", kEqLowCut, 5.0, 1000.0, kEqLowCut},
      {"listening on while the high cut moves to 100 Hz", kEqHighCut, 5.0, 100.0, kEqHighCut},
  };
  for (double rate : {22050.0, 44100.0, 48000.0}) {
    for (const Case& c : cases) {
      ParamMap m = defaults();
      set_band(m, 5, c.type, 30000.0, 0.0, 0.7071);
      m["solo_band"] = 5.0;
      auto d = eq_at(rate, m);
      test::Stereo before = test::stereo_noise({.frames = 4800, .amp = 0.5f, .seed = 3});
      run(*d, before, {.block = 64});
      m["solo_band"] = c.solo_after;
      m["b5_freq"] = c.freq_after;
      m["b5_type"] = c.type_after;
      m["b5_q"] = 0.05;
      d->set_params(m);
      test::Stereo after = test::stereo_noise({.frames = 4800, .amp = 0.5f, .seed = 4});
      run(*d, after, {.block = 64});
      float peak = 0.0f;
      for (size_t i = 0; i < after.l.size(); ++i)
        peak = std::max({peak, std::fabs(after.l[i]), std::fabs(after.r[i])});
      // The listen section peaks at unity and the EQ output here is near the input: nothing reaches twice
      // the input's peak of 0.5.
      EXPECT_LT(peak, 1.0f) << c.what << " at " << rate;
    }
  }
}

// [SECTION] Block sizes and stability

TEST(EqDevice, ShortBlocksMatchLongBlocksAtRest) {
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 500.0, 6.0);
  set_band(m, 2, kEqLowCut, 60.0, 0.0, 0.7071, 48.0);
  set_band(m, 3, kEqHighShelf, 9000.0, -4.0, 0.7, 12.0, kEqSide);
  auto a = eq_at(48000.0, m);
  auto b = eq_at(48000.0, m);
  std::vector<float> l1 = test::noise({.frames = 3000, .amp = 0.3f, .seed = 7}),
                     r1 = test::noise({.frames = 3000, .amp = 0.3f, .seed = 8}), l2 = l1, r2 = r1;
  run(*a, l1, r1, {.block = 16});
  run(*b, l2, r2, {.block = 16 * 7});
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
  // Blocks that do not fall on 16-frame borders still give finite, similar output.
  auto c = eq_at(48000.0, m);
  std::vector<float> l3 = test::noise({.frames = 3000, .amp = 0.3f, .seed = 7}),
                     r3 = test::noise({.frames = 3000, .amp = 0.3f, .seed = 8});
  run(*c, l3, r3, {.block = 5});
  for (size_t i = 0; i < l3.size(); ++i) {
    ASSERT_TRUE(std::isfinite(l3[i]));
    EXPECT_NEAR(l3[i], l1[i], 1e-5f);
  }
}

// A change that moves nothing, arriving while sixteen bells rest together, leaves the sound bit for bit
// as it was: the states the resting run keeps are the ones the bands carry on with.
TEST(EqDevice, AChangeThatMovesNothingKeepsTheRestingStates) {
  ParamMap m = defaults();
  for (int b = 1; b <= 16; ++b)
    set_band(m, b, kEqBell, 40.0 * std::pow(2.0, 0.6 * (b - 1)), b % 2 ? -3.0 : 3.0);
  const std::vector<size_t> sizes = {32, 512, 7, 128};
  for (size_t block : sizes) {
    SCOPED_TRACE(block);
    auto kept = eq_at(48000.0, m);
    auto touched = eq_at(48000.0, m);
    std::vector<float> l1 = test::noise({.frames = 6000, .amp = 0.3f, .seed = 31}),
                       r1 = test::noise({.frames = 6000, .amp = 0.3f, .seed = 32}), l2 = l1, r2 = r1;
    const ParamSpec* gain = nullptr;
    size_t index = 0;
    for (const ParamSpec& p : builtin_spec("eq")->params) {
      if (p.name == "b5_gain") gain = &p;
      if (gain == nullptr) ++index;
    }
    ASSERT_NE(gain, nullptr);
    run(*kept, l1, r1, {.block = block});
    run(*touched, l2, r2, {.block = block}, [&](size_t end) {
      // After the bands have settled, the same values again: once single, once the whole map.
      if (end / block == 3000 / block) {
        ASSERT_TRUE(touched->set_param(index, m["b5_gain"]));
      }
      if (end / block == 4500 / block) touched->set_params(m);
    });
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
  }
}

TEST(EqDevice, AllTwentyFourBandsStayFiniteOnNoise) {
  ParamMap m = defaults();
  for (int n = 1; n <= 24; ++n) {
    set_band(m, n, static_cast<uint8_t>(n % 8), 40.0 * std::pow(1.3, n), (n % 5) * 3.0 - 6.0,
             0.5 + 0.3 * (n % 4), 6.0 * (1 + n % 16), static_cast<uint8_t>(n % 5));
    m["b" + std::to_string(n) + "_dyn_range"] = (n % 3) * 4.0 - 4.0;
  }
  for (double rate : {44100.0, 96000.0}) {
    auto d = eq_at(rate, m);
    std::vector<float> l = test::noise({.frames = 20000, .amp = 0.9f, .seed = 9}),
                       r = test::noise({.frames = 20000, .amp = 0.9f, .seed = 10});
    run(*d, l, r, {.block = 333});
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
      ASSERT_LT(std::fabs(l[i]), 100.0f);
    }
  }
}

// [SECTION] Trapezoidal sections

// Stereo bands at full fade played as plain trapezoidal sections would, sample by sample: every
// 16-frame sub-block the settings and the gain scale glide towards their targets and the sections are
// designed anew. No dynamics, no trim, no listening.
class TrapezoidalBands {
 public:
  TrapezoidalBands(const ParamMap& m, size_t count, double rate) : rate_(rate), bands_(count) {
    retarget(m);
    for (Band& b : bands_) b.run = b.target;
    scale_ = scale_target_;
  }
  void retarget(const ParamMap& m) {
    for (size_t i = 0; i < bands_.size(); ++i) bands_[i].target = eq_band_from_params(m, i);
    scale_target_ = m.contains("scale") ? m.at("scale") : 1.0;
  }
  // n frames, a whole number of sub-blocks.
  void process(float* l, float* r, size_t n) {
    const double c = std::exp(-16.0 / (0.012 * rate_));
    for (size_t at = 0; at < n; at += 16) {
      const double ds = scale_ - scale_target_;
      scale_ =
          std::fabs(ds) >= 0.0001 ? scale_target_ + ds * std::exp(-16.0 / (0.02 * rate_)) : scale_target_;
      for (Band& b : bands_) {
        b.run.freq = glide_log(b.run.freq, b.target.freq, c);
        b.run.q = glide_log(b.run.q, b.target.q, c);
        const double dg = b.run.gain - b.target.gain;
        b.run.gain = std::fabs(dg) < 0.001 ? b.target.gain : b.target.gain + dg * c;
        b.count = eq_biquad_design(b.run, rate_, b.run.gain * scale_, b.sections);
      }
      for (size_t j = at; j < at + 16; ++j) {
        double x[2] = {l[j], r[j]};
        for (Band& b : bands_) {
          for (size_t k = 0; k < b.count; ++k) {
            for (int ch = 0; ch < 2; ++ch)
              x[ch] = eq_section_tick(b.sections[k], x[ch], b.s[k][ch][0], b.s[k][ch][1]);
          }
        }
        l[j] = static_cast<float>(x[0]);
        r[j] = static_cast<float>(x[1]);
      }
    }
  }

 private:
  struct Band {
    EqBand run, target;
    EqSections sections{};
    size_t count = 0;
    double s[kEqMaxSections][2][2] = {};
  };
  static double glide_log(double run, double target, double c) {
    const double ratio = run / target;
    return run == target || std::fabs(std::log(ratio)) < 1e-4 ? target : target * std::pow(ratio, c);
  }
  double rate_;
  std::vector<Band> bands_;
  double scale_target_ = 1.0;
  double scale_ = 1.0;
};

// Bands at rest run in another form of the same filters and hand their states over whenever one starts or
// stops moving: that must neither click nor drift from the trapezoidal sound, whichever of them moves, and
// when the gain scale moves them all.
TEST(EqDevice, BandsAtRestAndGlidingPlayTheTrapezoidalSections) {
  struct Edit {
    size_t at;
    std::function<void(ParamMap&)> change;
  };
  struct Case {
    const char* name;
    std::function<void(ParamMap&)> setup;
    size_t bands;
    std::vector<Edit> edits;
  };
  const std::vector<Case> cases = {
      {"bells, one of them flat",
       [](ParamMap& m) {
         set_band(m, 1, kEqBell, 40.0, 9.0, 6.0);
         set_band(m, 2, kEqBell, 1200.0, -6.0, 2.0);
         set_band(m, 3, kEqBell, 5000.0, 0.0, 1.0);
         set_band(m, 4, kEqNotch, 9000.0, 0.0, 4.0);
       },
       4,
       {{8192, [](ParamMap& m) { m["b2_gain"] = 4.0; }},
        {12288, [](ParamMap& m) { m["b3_gain"] = 6.0; }},
        {16384, [](ParamMap& m) { m["b1_freq"] = 55.0; }},
        {20480, [](ParamMap& m) { m["b3_gain"] = 0.0; }},
        {24576, [](ParamMap& m) { m["scale"] = 0.6; }}}},
      {"cuts of several slopes, a resonant one among them, beside a bell",
       [](ParamMap& m) {
         set_band(m, 1, kEqLowCut, 30.0, 0.0, 0.7071067811865476, 48.0);
         set_band(m, 2, kEqBell, 400.0, 5.0, 1.0);
         set_band(m, 3, kEqHighCut, 9000.0, 0.0, 2.0, 96.0);
         set_band(m, 4, kEqLowCut, 60.0, 0.0, 0.7071067811865476, 18.0);
         set_band(m, 5, kEqHighCut, 15000.0, 0.0, 0.7071067811865476, 24.0);
       },
       5,
       {{8192, [](ParamMap& m) { m["b1_freq"] = 45.0; }},
        {16384,
         [](ParamMap& m) {
           m["b3_q"] = 1.0;
           m["b2_gain"] = -2.0;
         }}}},
      {"shelves, tilt and band-pass beside a low narrow loud bell",
       [](ParamMap& m) {
         set_band(m, 1, kEqLowShelf, 120.0, 6.0, 0.7);
         set_band(m, 2, kEqBell, 10.0, 30.0, 40.0);
         set_band(m, 3, kEqTilt, 800.0, -4.0, 0.7);
         set_band(m, 4, kEqBell, 3000.0, -3.0, 1.5);
         set_band(m, 5, kEqHighShelf, 7000.0, 3.0, 0.7);
         set_band(m, 6, kEqBandPass, 500.0, 0.0, 0.5);
       },
       6,
       {{8192, [](ParamMap& m) { m["b1_gain"] = -3.0; }},
        {16384,
         [](ParamMap& m) {
           m["b4_freq"] = 2000.0;
           m["b2_q"] = 20.0;
         }}}},
  };
  constexpr size_t kFrames = 32768, kBlock = 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamMap m = defaults();
    c.setup(m);
    auto d = eq_at(48000.0, m);
    TrapezoidalBands want(m, c.bands, 48000.0);
    std::vector<float> l = test::noise({.frames = kFrames, .amp = 0.2f, .seed = 21}),
                       r = test::noise({.frames = kFrames, .amp = 0.2f, .seed = 22});
    for (size_t i = 0; i < kFrames; ++i) {
      l[i] += 0.3f *
              static_cast<float>(std::sin(2.0 * std::numbers::pi * 50.0 * static_cast<double>(i) / 48000.0));
      if ((i / 6000) % 3 == 2) l[i] = r[i] = 0.0f;  // silences the bands ring out into
    }
    std::vector<float> wl = l, wr = r;
    size_t next = 0;
    for (size_t at = 0; at < kFrames; at += kBlock) {
      bool changed = false;
      while (next < c.edits.size() && c.edits[next].at == at) {
        c.edits[next++].change(m);
        changed = true;
      }
      if (changed) {
        d->set_params(m);
        want.retarget(m);
      }
      d->process(std::span(l).subspan(at, kBlock), std::span(r).subspan(at, kBlock), ProcessContext{});
      want.process(wl.data() + at, wr.data() + at, kBlock);
    }
    double peak = 0.0;
    for (size_t i = 0; i < kFrames; ++i)
      peak = std::max({peak, std::fabs(double{wl[i]}), std::fabs(double{wr[i]})});
    ASSERT_GT(peak, 0.1);
    // 1e-6 of full scale, or of the peak where the bands lift it above full scale.
    const double bound = 1e-6 * std::max(1.0, peak);
    for (size_t i = 0; i < kFrames; ++i) {
      ASSERT_NEAR(l[i], wl[i], bound) << "left at " << i;
      ASSERT_NEAR(r[i], wr[i], bound) << "right at " << i;
    }
  }
}

// [SECTION] Reset

TEST(EqDevice, ResetAppliesTargetsAtOnce) {
  ParamMap flat = defaults();
  ParamMap boosted = defaults();
  set_band(boosted, 1, kEqBell, 1000.0, 6.0);
  set_band(boosted, 2, kEqLowCut, 100.0, 0.0, 0.7071, 36.0);
  const std::vector<float> in = test::noise({.frames = 2000, .amp = 0.3f, .seed = 11});

  // A device that glides: running flat, then given the boost.
  auto gliding = eq_at(48000.0, flat);
  std::vector<float> warm_l = test::noise({.frames = 500, .amp = 0.3f, .seed = 12}), warm_r = warm_l;
  run(*gliding, warm_l, warm_r, {.block = 64});
  gliding->set_params(boosted);
  auto reset_one = eq_at(48000.0, flat);
  run(*reset_one, warm_l, warm_r, {.block = 64});
  reset_one->set_params(boosted);
  reset_one->reset();
  // A fresh device takes its first parameters at once with cleared states: reset must match it exactly.
  auto fresh = eq_at(48000.0, boosted);

  std::vector<float> gl = in, gr = in, rl = in, rr = in, fl = in, fr = in;
  run(*gliding, gl, gr, {.block = 64});
  run(*reset_one, rl, rr, {.block = 64});
  run(*fresh, fl, fr, {.block = 64});
  EXPECT_EQ(rl, fl);
  EXPECT_EQ(rr, fr);
  EXPECT_NE(gl, fl);
}

// Values a host sends after the build (then settled) play as values loaded before it: the output gain
// glided in (19 dB loud in the first 10 ms at -24 dB), the listening crossfade and the bands' glides and
// fades ran on.
TEST(EqDevice, SentValuesSettledPlayAsLoadedOnes) {
  ParamMap base;
  set_band(base, 1, kEqBell, 1000.0, 6.0);
  set_band(base, 2, kEqLowCut, 100.0, 0.0, 0.7071, 36.0);
  ParamMap moved;  // band 1 glides, band 2 changes its type, band 3 comes in
  moved["b1_freq"] = 3000.0;
  moved["b1_gain"] = -9.0;
  moved["b1_q"] = 4.0;
  moved["b2_type"] = kEqHighShelf;
  set_band(moved, 3, kEqLowShelf, 200.0, 8.0);
  const ParamMap cases[] = {
      {{"output_db", -24.0}},
      {{"scale", 2.0}},
      {{"solo_band", 1.0}},
      moved,
      {{"b1_on", 0.0}, {"solo_band", 2.0}},
  };
  const test::Stereo in = test::stereo_noise({.frames = 4800, .amp = 0.3});
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(changes.begin()->first);
    test::Stereo loaded, sent;
    ASSERT_TRUE(test::loaded_and_sent("eq", base, changes, in, loaded, sent));
    EXPECT_EQ(sent.l, loaded.l);
    EXPECT_EQ(sent.r, loaded.r);
  }
}

// Settling with nothing to glide changes nothing: the bands keep their states, also those a run of
// bands at rest holds.
TEST(EqDevice, SettlingWithNothingMovingKeepsTheStates) {
  ParamMap m = defaults();
  set_band(m, 1, kEqBell, 1000.0, 6.0);
  set_band(m, 2, kEqLowShelf, 150.0, -4.0);
  set_band(m, 3, kEqHighCut, 8000.0, 0.0, 0.7071, 24.0);
  auto plain = eq_at(48000.0, m);
  auto settled = eq_at(48000.0, m);
  test::Stereo warm = test::stereo_noise({.frames = 9600, .amp = 0.3, .seed = 5});
  test::Stereo warm2 = warm;
  run(*plain, warm, {.block = 64});
  run(*settled, warm2, {.block = 64});
  settled->settle();
  test::Stereo a = test::stereo_noise({.frames = 2000, .amp = 0.3, .seed = 6}), b = a;
  run(*plain, a, {.block = 64});
  run(*settled, b, {.block = 64});
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
}

}  // namespace
}  // namespace vq
