// The saturator through the Device interface: curve selection and crossfade, the parallel mix, static
// behaviour on steady sines, glides and the Tap.
#include "engine/dsp/colour/saturator/saturator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/catalog.h"
#include "engine/dsp/colour/saturator/saturation.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::gain_db_at;
using test::max_step;
using test::run;
using test::sine;

ParamMap defaults() { return builtin_default_params("saturator"); }

std::unique_ptr<Saturator> saturator_at(float rate, const ParamMap& m) {
  auto d = std::make_unique<Saturator>();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

TEST(Saturator, DefaultsStayFiniteAtEveryRateAndBlockSize) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (size_t block : {1u, 31u, 32u, 517u}) {
      auto d = make_saturator_device();
      d->set_sample_rate(rate, 1024);
      d->set_params(defaults());
      std::mt19937 gen(3);
      std::uniform_real_distribution<float> u(-1.0f, 1.0f);
      std::vector<float> l(4000), r(4000);
      for (size_t i = 0; i < l.size(); ++i) l[i] = u(gen), r[i] = u(gen);
      run(*d, l, r, {.block = block});
      for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
      EXPECT_EQ(d->latency(), 0u);
      ASSERT_EQ(d->tap()->ring_count(), 1u);
      EXPECT_EQ(d->tap()->sample_rate(), rate);
    }
  }
}

TEST(Saturator, ModeIsRoundedAndLimited) {
  const std::pair<double, uint8_t> cases[] = {{4.4, 4}, {4.6, 5}, {-3.0, 0}, {8.5, 8}, {100.0, 8}};
  for (auto [mode, curve] : cases) {
    ParamMap m = defaults();
    m["mode"] = mode;
    EXPECT_EQ(saturator_at(48000.0f, m)->curve(), curve) << mode;
  }
  ParamMap missing = defaults();
  missing.erase("mode");
  EXPECT_EQ(saturator_at(48000.0f, missing)->curve(), 0);
}

TEST(Saturator, OversampleSwitchesTheFactor) {
  ParamMap m = defaults();
  auto d = saturator_at(48000.0f, m);
  EXPECT_EQ(d->factor(), 2u);
  m["oversample"] = 1.0;
  d->set_params(m);
  EXPECT_EQ(d->factor(), 4u);
}

// With mix 0 only the oversampling filters (and, on curves 4..8, the DC blocker) shape the signal: the
// output cannot depend on the curve or the drive, and it is the input at unity gain.
TEST(Saturator, MixZeroPassesTheDryPathOnly) {
  const float rate = 48000.0f;
  const std::vector<float> in = sine({.rate = rate, .hz = 1000.0, .amp = 0.8, .frames = 24000});
  auto dry_path = [&](double mode, double drive_db, double oversample) {
    ParamMap m = defaults();
    m["mix"] = 0.0;
    m["mode"] = mode;
    m["drive_db"] = drive_db;
    m["oversample"] = oversample;
    m["punish"] = 1.0;
    auto d = saturator_at(rate, m);
    std::vector<float> l = in, r = in;
    run(*d, l, r, {.block = 100});
    return l;
  };
  for (double os : {0.0, 1.0}) {
    const std::vector<float> soft = dry_path(0, 36, os);
    EXPECT_EQ(soft, dry_path(3, 0, os)) << os;
    EXPECT_EQ(soft, dry_path(2, 12, os)) << os;
    const std::vector<float> blocked = dry_path(4, 36, os);
    EXPECT_EQ(blocked, dry_path(8, 3, os)) << os;
    EXPECT_NEAR(gain_db_at(in, soft, 1000.0, rate, 9600), 0.0, 0.01) << os;
    EXPECT_NEAR(gain_db_at(in, blocked, 1000.0, rate, 9600), 0.0, 0.01) << os;
  }
}

TEST(Saturator, LinearRegionOfHardClipIsUnityWithoutAutoGain) {
  const float rate = 48000.0f;
  ParamMap m = defaults();
  m["mode"] = 2;
  m["drive_db"] = 0.0;
  m["auto_gain"] = 0.0;
  auto d = saturator_at(rate, m);
  const std::vector<float> in = sine({.rate = rate, .hz = 440.0, .amp = 0.5, .frames = 24000});
  std::vector<float> l = in, r = in;
  run(*d, l, r, {.block = 256});
  EXPECT_NEAR(gain_db_at(in, l, 440.0, rate, 9600), 0.0, 0.01);
}

TEST(Saturator, DrivenHardClipHoldsItsCeiling) {
  const float rate = 48000.0f;
  ParamMap m = defaults();
  m["mode"] = 2;
  m["drive_db"] = 24.0;
  m["auto_gain"] = 0.0;
  auto d = saturator_at(rate, m);
  std::vector<float> l = sine({.rate = rate, .hz = 200.0, .amp = 0.5, .frames = 24000}), r = l;
  run(*d, l, r, {.block = 256});
  // The curve's ceiling is 1, then the make-up 1/sqrt(drive) = -12 dB; the anti-alias filters ring a
  // little on the square edges.
  const float ceiling = 1.0f / std::sqrt(std::pow(10.0f, 24.0f / 20.0f));
  float peak = 0.0f;
  for (size_t i = 12000; i < l.size(); ++i) peak = std::max(peak, std::fabs(l[i]));
  EXPECT_GT(peak, ceiling * 0.95f);
  EXPECT_LT(peak, ceiling * 1.2f);
  // Drive peak: the level into the curve is 0.5 x 15.85.
  EXPECT_NEAR(d->tap()->slot(2), 0.5f * std::pow(10.0f, 24.0f / 20.0f), 0.3f);
}

TEST(Saturator, PunishAddsEighteenDecibelsAndAutoGainTakesHalfBack) {
  ParamMap m = defaults();
  m["punish"] = 1.0;
  m["drive_db"] = 36.0;
  m["auto_gain"] = 0.0;
  auto d = saturator_at(48000.0f, m);
  std::vector<float> empty;
  d->process(std::span<float>(empty), std::span<float>(empty), ProcessContext{});
  EXPECT_NEAR(d->tap()->slot(3), 20.0f * std::log10(1.0f / std::sqrt(std::pow(10.0f, 54.0f / 20.0f))), 1e-3f);
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
  EXPECT_EQ(d->tap()->slot(2), 0.0f);
  // With auto gain on the published gain is the curve's measured make-up.
  m["auto_gain"] = 1.0;
  m["punish"] = 0.0;
  m["drive_db"] = 12.0;
  auto e = saturator_at(48000.0f, m);
  e->process(std::span<float>(empty), std::span<float>(empty), ProcessContext{});
  EXPECT_NEAR(e->tap()->slot(3),
              20.0f * std::log10(saturator_auto_gain(4, std::pow(10.0f, 12.0f / 20.0f), true)), 1e-4f);
}

// A curve change while a 100 Hz sine plays: the largest second difference of the left output over the
// 100 ms after it, against the largest of the steady parts before and after. The voicing sections and
// the DC blocker swapped at once, from cleared states, stand out there by hundreds of times.
TEST(Saturator, CurveChangesWithOtherVoicingDoNotClick) {
  const struct Case {
    double from, to, oversample;
  } cases[] = {{4, 0, 0}, {0, 6, 0}, {6, 0, 0}, {5, 0, 0}, {5, 6, 0},
               {6, 5, 0}, {8, 0, 0}, {1, 6, 0}, {4, 0, 1}, {0, 6, 1}};
  for (const Case& c : cases) {
    ParamMap m = defaults();
    m["drive_db"] = 12.0;
    m["mode"] = c.from;
    m["oversample"] = c.oversample;
    auto d = saturator_at(48000.0f, m);
    const size_t at = 24128, frames = 48000;  // near a crest of the sine
    std::vector<float> l = sine({.hz = 100.0, .amp = 0.5, .frames = frames}), r = l;
    m["mode"] = c.to;
    run(*d, l, r, {.block = 64}, [&](size_t end) {
      if (end == at) d->set_params(m);
    });
    const float steady = std::max(test::max_second_difference(l, at - 8000, at),
                                  test::max_second_difference(l, frames - 8000, frames));
    EXPECT_LT(test::max_second_difference(l, at, at + 4800), 10.0f * steady)
        << "mode " << c.from << " -> " << c.to << " oversample " << c.oversample;
  }
}

// A second curve change while the first one's fade plays waits for its end: restarted from the partly
// mixed output, the fade clicked (hundreds of times the steady second difference). Changes within one
// block count as their last, and one back to where the fade started ends it.
TEST(Saturator, ASecondCurveChangeWithinAFadeWaitsForItsEnd) {
  const struct Case {
    double from, first, second;
    size_t gap;  // frames between the two changes
  } cases[] = {{0, 4, 0, 64}, {0, 4, 5, 64}, {0, 4, 5, 384}, {4, 0, 6, 128}, {0, 4, 5, 0}, {0, 4, 0, 0}};
  for (const Case& c : cases) {
    ParamMap m = defaults();
    m["drive_db"] = 12.0;
    m["mode"] = c.from;
    auto d = saturator_at(48000.0f, m);
    const size_t at = 24128, frames = 48000;  // near a crest of the sine
    std::vector<float> l = sine({.hz = 100.0, .amp = 0.5, .frames = frames}), r = l;
    run(*d, l, r, {.block = 64}, [&](size_t end) {
      if (end == at) {
        m["mode"] = c.first;
        d->set_params(m);
      }
      if (end == at + c.gap) {
        m["mode"] = c.second;
        d->set_params(m);
      }
    });
    const float steady = std::max(test::max_second_difference(l, at - 8000, at),
                                  test::max_second_difference(l, frames - 8000, frames));
    EXPECT_LT(test::max_second_difference(l, at, at + 4800), 10.0f * steady)
        << c.from << " -> " << c.first << " -> " << c.second << " " << c.gap << " frames apart";
    EXPECT_EQ(d->curve(), static_cast<uint8_t>(c.second));
  }
}

// A new oversampling factor while a 100 Hz sine plays: the path at the old factor plays on beside the new
// one and the output fades across. Switched at once, the new path came in from cleared filters at its own
// delay (over a thousand times the steady second difference); faded in from its first frame, its cleared
// filters still rang through a 3 kHz low cut (379 times). With the voicing and the tone sections in, and
// with a curve change on the same event.
// The DC blocker adds no noise of its own: far below the rate its float states' rounding came out as
// low-frequency noise that a nudge of one input sample by 1e-6 changed for good (-37 dB under the tone at
// 192 kHz, -61 dB at 48 kHz); the nudge's trace now dies away with the filter's own decay.
TEST(Saturator, TheDcBlockerAddsNoNoiseOfItsOwn) {
  for (const float rate : {48000.0f, 192000.0f}) {
    ParamMap m = defaults();
    m["mode"] = 4.0;
    m["drive_db"] = 12.0;
    const auto played = [&](float nudge) {
      auto d = saturator_at(rate, m);
      std::vector<float> l = sine(
                             {.rate = rate, .hz = 100.0, .amp = 0.5, .frames = static_cast<size_t>(rate)}),
                         r = l;
      l[100] += nudge;
      r[100] += nudge;
      run(*d, l, r, {.block = 256});
      return l;
    };
    const std::vector<float> a = played(0.0f), b = played(1e-6f);
    float apart = 0.0f;
    for (size_t i = a.size() / 2; i < a.size(); ++i) apart = std::max(apart, std::fabs(a[i] - b[i]));
    EXPECT_LT(apart, 1e-6f) << rate;
  }
}

TEST(Saturator, OversamplingChangesDoNotClick) {
  const struct Case {
    double mode, from, to;
    ParamMap extra;
    double to_mode;
  } cases[] = {
      {4, 0, 1, {}, 4},
      {4, 1, 0, {}, 4},
      {6, 0, 1, {{"tone_hz", 3000.0}, {"low_cut_hz", 60.0}, {"tilt_db", -6.0}, {"mix", 0.6}}, 6},
      {5, 1, 0, {{"tone_hz", 800.0}, {"low_cut_hz", 200.0}, {"tilt_db", 4.0}}, 5},
      {4, 0, 1, {}, 0},
      {1, 1, 0, {{"tone_hz", 5000.0}, {"low_cut_hz", 500.0}, {"mix", 0.3}}, 1},
      {0, 0, 1, {{"drive_db", 0.0}, {"low_cut_hz", 3000.0}}, 0},
  };
  for (const Case& c : cases) {
    ParamMap m = defaults();
    m["drive_db"] = 12.0;
    m["mode"] = c.mode;
    m["oversample"] = c.from;
    for (const auto& [k, v] : c.extra) m[k] = v;
    auto d = saturator_at(48000.0f, m);
    m["oversample"] = c.to;
    m["mode"] = c.to_mode;
    EXPECT_LT(test::click_ratio(*d, m), 10.0) << "mode " << c.mode << " -> " << c.to_mode << ", oversample "
                                              << c.from << " -> " << c.to << " " << test::described(c.extra);
    EXPECT_EQ(d->factor(), c.to > 0.5 ? 4u : 2u);
    EXPECT_EQ(d->curve(), static_cast<uint8_t>(c.to_mode));
  }
}

// A second oversampling change, or a curve change, while a fade plays waits for its end; one back to the
// factor the fade started from before any frame of it went out ends it.
TEST(Saturator, AChangeWithinAnOversamplingFadeWaitsForItsEnd) {
  const struct Case {
    ParamMap first, second;
    size_t gap;  // frames between the two changes
  } cases[] = {
      {{{"oversample", 1.0}}, {{"oversample", 0.0}}, 128},
      {{{"oversample", 1.0}}, {{"oversample", 0.0}}, 0},
      {{{"oversample", 1.0}}, {{"oversample", 1.0}, {"mode", 0.0}}, 64},
      {{{"mode", 0.0}}, {{"mode", 0.0}, {"oversample", 1.0}}, 128},
      {{{"oversample", 1.0}}, {{"oversample", 1.0}, {"low_cut_hz", 2000.0}}, 64},
  };
  for (const Case& c : cases) {
    ParamMap m = defaults();
    m["drive_db"] = 12.0;
    m["mode"] = 4.0;
    auto d = saturator_at(48000.0f, m);
    const size_t at = 24128, frames = 48000;  // near a crest of the sine
    std::vector<float> l = sine({.hz = 100.0, .amp = 0.5, .frames = frames}), r = l;
    run(*d, l, r, {.block = 64}, [&](size_t end) {
      for (const auto& [when, changes] : {std::pair{at, &c.first}, std::pair{at + c.gap, &c.second}}) {
        if (end != when) continue;
        for (const auto& [k, v] : *changes) m[k] = v;
        d->set_params(m);
      }
    });
    const float steady = std::max(test::max_second_difference(l, at - 8000, at),
                                  test::max_second_difference(l, frames - 8000, frames));
    EXPECT_LT(test::max_second_difference(l, at, at + 4800), 10.0f * steady)
        << test::described(c.first) << "then " << test::described(c.second) << c.gap << " frames later";
    EXPECT_EQ(d->factor(), m["oversample"] > 0.5 ? 4u : 2u);
    EXPECT_EQ(d->curve(), static_cast<uint8_t>(m["mode"]));
  }
}

TEST(Saturator, CurveChangeCrossfadesOverTwelveMilliseconds) {
  ParamMap m = defaults();
  auto d = saturator_at(48000.0f, m);
  EXPECT_EQ(d->crossfade(), 0.0f);  // the first parameters never crossfade
  m["mode"] = 0.0;
  d->set_params(m);
  EXPECT_EQ(d->crossfade(), 1.0f);
  std::vector<float> l = sine({.rate = 48000.0, .hz = 300.0, .amp = 0.5, .frames = 288}), r = l;
  run(*d, l, r, {.block = 64});
  EXPECT_NEAR(d->crossfade(), 0.5f, 0.01f);
  std::vector<float> l2 = sine({.rate = 48000.0, .hz = 300.0, .amp = 0.5, .frames = 300}), r2 = l2;
  run(*d, l2, r2, {.block = 64});
  EXPECT_EQ(d->crossfade(), 0.0f);
}

// Changes within one curve family (all with the DC blocker) glide or crossfade without a jump. Moving
// between curves with and without the DC blocker, or switching the low cut in, steps by the DC the
// asymmetric curves make, so those are not part of this check.
TEST(Saturator, ParameterChangesGlideWithoutClicks) {
  const float rate = 48000.0f;
  struct Change {
    const char* name;
    double value;
  };
  const Change changes[] = {{"drive_db", 12.0},  {"mode", 7.0},    {"mix", 0.0},         {"output_db", -12.0},
                            {"tone_hz", 2000.0}, {"tilt_db", 6.0}, {"low_cut_hz", 800.0}};
  for (const Change& c : changes) {
    ParamMap m = defaults();
    m["drive_db"] = 6.0;  // auto gain on, so the level stays about the same while the drive moves
    m["low_cut_hz"] = 100.0;
    auto d = saturator_at(rate, m);
    std::vector<float> in = sine({.rate = rate, .hz = 200.0, .amp = 0.4, .frames = 19200}), l = in, r = in;
    std::vector<float> a(l.begin(), l.begin() + 9600), ar = a;
    run(*d, a, ar, {.block = 128});
    const float steady = max_step(a, 4800);
    m[c.name] = c.value;
    d->set_params(m);
    std::vector<float> b(l.begin() + 9600, l.end()), br = b;
    run(*d, b, br, {.block = 128});
    // Saturated waveforms have steeper edges than the sine, so the bound is the larger of the steady
    // steps before and (once settled) after the change; a click would jump well past both.
    const float settled = max_step(b, 4800);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_LT(max_step(a, 4800), std::max(steady, settled) * 1.5f) << c.name;
  }
}

// The low cut and the tone low pass are left out at their end stops (20 Hz, 19.9 kHz and up), where they
// are not identities: a 20.5 Hz high pass turns a 100 Hz sine by 17 degrees. A glide across the edge
// fades between the two; small moves leave out the steps of the glide itself, and `used` plays first, then
// `from` for a second, so that a section comes back after use (the tilt shelves, left out near 0 dB, came
// back on the states of 6 dB).
TEST(Saturator, SectionsSwitchInAndOutWithoutAClick) {
  struct Move {
    double mode, drive_db;
    const char* name;
    double used, from, to;
  };
  const Move moves[] = {
      {4, 12, "low_cut_hz", 20, 20, 1000},    {4, 12, "low_cut_hz", 1000, 1000, 20},
      {0, 0, "low_cut_hz", 20, 20, 22},       {0, 0, "low_cut_hz", 22, 22, 20},
      {0, 0, "tone_hz", 20000, 20000, 19500}, {0, 0, "tone_hz", 19500, 19500, 20000},
      {0, 0, "tilt_db", 6, 0, 0.1},           {6, 6, "low_cut_hz", 200, 20, 22},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(std::string(move.name) + " " + std::to_string(move.from) + " -> " + std::to_string(move.to) +
                 ", mode " + std::to_string(move.mode));
    ParamMap m = defaults();
    m["mode"] = move.mode;
    m["drive_db"] = move.drive_db;
    m[move.name] = move.used;
    auto d = saturator_at(48000.0f, m);
    std::vector<float> l = sine({.rate = 48000.0, .hz = 100.0, .amp = 0.5, .frames = 48000}), r = l;
    run(*d, l, r, {.block = 256});
    m[move.name] = move.from;
    d->set_params(m);
    run(*d, l, r, {.block = 256});
    m[move.name] = move.to;
    EXPECT_LT(test::click_ratio(*d, m), 6.0);
  }
}

TEST(Saturator, ResetClearsStatesAndEndsTheCrossfade) {
  ParamMap m = defaults();
  auto d = saturator_at(48000.0f, m);
  std::vector<float> l = sine({.rate = 48000.0, .hz = 300.0, .amp = 0.9, .frames = 1000}), r = l;
  run(*d, l, r, {.block = 64});
  m["mode"] = 1.0;
  d->set_params(m);
  d->reset();
  EXPECT_EQ(d->crossfade(), 0.0f);
  std::vector<float> z(256, 0.0f), zr = z;
  run(*d, z, zr, {.block = 64});
  for (float v : z) EXPECT_LT(std::fabs(v), 1e-6f);
}

TEST(Saturator, TapRingCarriesTheMonoOutput) {
  auto d = saturator_at(48000.0f, defaults());
  std::vector<float> l = sine({.rate = 48000.0, .hz = 500.0, .amp = 0.5, .frames = 64}), r(64, 0.1f);
  run(*d, l, r, {.block = 64});
  float ring[64];
  d->tap()->ring(0).read_newest(ring);
  for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(ring[i], (l[i] + r[i]) * 0.5f);
  EXPECT_NEAR(d->tap()->slot(0), 0.5f, 0.01f);
}

// Values a host sends after the build (then settled) play as values loaded before it: the drive, the
// output and the low cut glided in (15 dB off in the first 20 ms at a 1 kHz low cut), a new curve
// cross-faded from the built one.
TEST(Saturator, SentValuesSettledPlayAsLoadedOnes) {
  const ParamMap cases[] = {
      {{"low_cut_hz", 1000.0}},
      {{"drive_db", 36.0}},
      {{"punish", 1.0}, {"auto_gain", 0.0}},
      {{"tilt_db", 6.0}, {"tone_hz", 500.0}},
      {{"mix", 0.3}, {"output_db", -24.0}},
      {{"mode", 5.0}},
      {{"mode", 6.0}, {"oversample", 1.0}},
  };
  const test::Stereo in = test::stereo_noise({.frames = 4800, .amp = 0.3});
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(changes.begin()->first);
    test::Stereo loaded, sent;
    ASSERT_TRUE(test::loaded_and_sent("saturator", {}, changes, in, loaded, sent));
    EXPECT_EQ(sent.l, loaded.l);
    EXPECT_EQ(sent.r, loaded.r);
  }
}

// The largest second difference of a 110 Hz sine's output (left or right) over the 60 ms after `at`, with
// `first` sent at `at` and `second` `gap` frames later (either may be empty).
float two_moves_peak(const ParamMap& start, const ParamMap& first, const ParamMap& second, size_t gap) {
  ParamMap m = start;
  auto d = saturator_at(48000.0f, m);
  const size_t at = 24000, frames = 36000;
  std::vector<float> l = sine({.hz = 110.0, .amp = 0.25, .frames = frames});
  std::vector<float> r = sine({.hz = 110.0, .amp = 0.25, .frames = frames, .phase = 0.3});
  run(*d, l, r, {.block = 16}, [&](size_t end) {
    for (const auto& [moves, when] : {std::pair{&first, at}, std::pair{&second, at + gap}}) {
      if (end != when || moves->empty()) continue;
      for (const auto& [k, v] : *moves) m[k] = v;
      d->set_params(m);
    }
  });
  return std::max(test::max_second_difference(l, at, at + 2880),
                  test::max_second_difference(r, at, at + 2880));
}

// Two moves a few milliseconds apart, each of which fades on its own (a curve change, a low cut or tone
// low pass switching in or out), click no more than either alone: a section
// switching while another's fade ran cut that fade short, and the curve fade's end brought the voicing
// of the path a switch left back on states from before it (hundreds to thousands of times the steady
// second difference).
TEST(Saturator, MovesFadingAtOnceClickNoMoreThanEachAlone) {
  const struct Case {
    ParamMap start, first, second;
    size_t gap;
  } cases[] = {
      {{{"mode", 0}}, {{"mode", 6}}, {{"low_cut_hz", 1000}}, 384},
      {{{"mode", 0}}, {{"mode", 6}}, {{"low_cut_hz", 1000}}, 240},
      {{{"mode", 0}}, {{"mode", 5}}, {{"tone_hz", 5000}}, 384},
      {{{"mode", 0}}, {{"low_cut_hz", 40}}, {{"tone_hz", 15000}}, 192},
      {{{"mode", 0}}, {{"low_cut_hz", 1000}}, {{"tone_hz", 500}}, 192},
  };
  for (const Case& c : cases) {
    ParamMap start = defaults();
    start["auto_gain"] = 1.0;
    for (const auto& [k, v] : c.start) start[k] = v;
    SCOPED_TRACE(test::described(c.first) + " then " + test::described(c.second) + ", " +
                 std::to_string(c.gap) + " frames apart");
    const float alone =
        std::max(two_moves_peak(start, c.first, {}, 0), two_moves_peak(start, {}, c.second, c.gap));
    EXPECT_LT(two_moves_peak(start, c.first, c.second, c.gap), 1.5f * alone);
  }
}

}  // namespace
}  // namespace vq
