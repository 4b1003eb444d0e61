// The tube EQ and the bass enhancer through the Device interface: measured responses on sines, the
// harmonic stages on steady signals, glides and the Tap.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/catalog.h"
#include "engine/dsp/colour/bass_enhancer.h"
#include "engine/dsp/colour/tube_eq.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::component;
using test::gain_db_at;
using test::max_step;
using test::run;
using test::sine;

// Readies a tube EQ or bass enhancer and judges it by the samples it returns and by the levels on
// its Tap. Each test starts from a map of built-in defaults with a few values changed, sets the
// rate before the parameters, and only then sends audio. Audio is processed in place, so a test
// that compares levels keeps an untouched copy of its input. Response tests compare one sine
// before and after the device once the start has died away; the others check peaks, single
// harmonics, step sizes or exact equality between two renders.
std::unique_ptr<Device> device(std::unique_ptr<Device> d, float rate, const ParamMap& m) {
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

// Only the gains and the drive are zeroed; the frequency and width choices keep their defaults, so
// a test that depends on one of them must set it. A test then raises a single gain and can put the
// whole measured change down to it.
ParamMap flat_tube() {
  ParamMap m = builtin_default_params("tubeeq");
  m["low_boost_db"] = 0.0;
  m["low_atten_db"] = 0.0;
  m["high_boost_db"] = 0.0;
  m["high_atten_db"] = 0.0;
  m["drive"] = 0.0;
  return m;
}

// Renders 1.5 s and leaves the first 0.5 s out of the measurement, which at 48 kHz is 24000 of
// 72000 frames, so that the filters' transient does not count. Both channels carry the same sine,
// and the left one is measured.
double tube_gain_db(const ParamMap& m, double f, float rate = 48000.0f) {
  auto d = device(make_tubeeq_device(), rate, m);
  const size_t n = static_cast<size_t>(rate * 1.5);
  std::vector<float> in = sine({.rate = rate, .hz = f, .amp = 0.1, .frames = n}), l = in, r = in;
  run(*d, l, r, {.block = 256});
  return gain_db_at(in, l, f, rate, static_cast<size_t>(rate * 0.5));
}

TEST(TubeEq, DefaultsStayFiniteAtEveryRateAndBlockSize) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (size_t block : {1u, 31u, 500u}) {
      auto d = device(make_tubeeq_device(), rate, builtin_default_params("tubeeq"));
      // The fixed seed gives every rate and block size the same noise, so a failure can be
      // repeated and differs from its neighbours only in those two settings.
      std::mt19937 gen(1);
      std::uniform_real_distribution<float> u(-1.0f, 1.0f);
      std::vector<float> l(5000), r(5000);
      for (size_t i = 0; i < l.size(); ++i) l[i] = u(gen), r[i] = u(gen);
      run(*d, l, r, {.block = block});
      for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
      EXPECT_EQ(d->latency(), 0u);
      EXPECT_EQ(d->tap()->ring_count(), 2u);
    }
  }
}

TEST(TubeEq, FlatSettingsLeaveOnlyTheDcBlocker) {
  const ParamMap m = flat_tube();
  // The lowest probe lies six times above the 10 Hz corner. The tolerance is tight enough to tell
  // slopes apart: a one-pole high pass would already lose 0.12 dB at 60 Hz.
  for (double f : {60.0, 1000.0, 12000.0}) EXPECT_NEAR(tube_gain_db(m, f), 0.0, 0.02) << f;
  // DC falls away through the 10 Hz high pass (to below -50 dB: single-precision coefficients of a
  // 10 Hz section leave a small DC leak).
  auto d = device(make_tubeeq_device(), 48000.0f, m);
  std::vector<float> l(48000, 0.5f), r = l;
  run(*d, l, r, {.block = 256});
  // Looks at the last sample of one second of constant 0.5. The bound is 0.0015, a factor of 0.003
  // or about -50.5 dB.
  EXPECT_LT(std::fabs(l.back()), 0.5f * 0.003f);
}

TEST(TubeEq, LowFrequencyChoiceIsRoundedBeforeTheLookup) {
  // The boost shelf sits at 1.6 x the chosen frequency and reaches half its gain there.
  const std::pair<double, double> cases[] = {
      {0.0, 20.0}, {1.4, 30.0}, {2.0, 60.0}, {2.5, 100.0}, {7.0, 100.0}};
  // 1.4 rounds down to entry 1 and 2.5 rounds up to entry 3, where truncation would have picked
  // entry 2 and 60 Hz. 7.0 lies beyond the choices and still gives 100 Hz.
  for (auto [choice, hz] : cases) {
    ParamMap m = flat_tube();
    m["low_freq"] = choice;
    m["low_boost_db"] = 12.0;
    // For the choice 1.4 the probe is 1.6 x 30 = 48 Hz, where half of the 12 dB boost is due. A
    // wrong entry moves the shelf's midpoint away from the probe.
    EXPECT_NEAR(tube_gain_db(m, 1.6 * hz), 6.0, 0.35) << choice;
  }
}

TEST(TubeEq, HighBellWidthRunsFromSharpToBroad) {
  ParamMap m = flat_tube();
  m["high_freq"] = 4.0;  // 10 kHz
  m["high_boost_db"] = 12.0;
  // The width must not alter the height of the bell: at its centre both extremes give the full 12
  // dB.
  for (double width : {0.0, 1.0}) {
    m["high_bw"] = width;
    EXPECT_NEAR(tube_gain_db(m, 10000.0), 12.0, 0.05) << width;
  }
  m["high_bw"] = 0.0;
  // One octave below the centre the two widths part: the sharp bell has nearly gone, while the
  // broad one keeps over 5 of its 12 dB. This also fixes the direction of the control, 0 for sharp
  // and 1 for broad.
  const double sharp = tube_gain_db(m, 5000.0);
  m["high_bw"] = 1.0;
  const double broad = tube_gain_db(m, 5000.0);
  EXPECT_LT(sharp, 1.5);
  EXPECT_GT(broad, 5.0);
}

TEST(TubeEq, LowAttenuationAloneCutsAboutSixDecibels) {
  ParamMap m = flat_tube();
  m["low_atten_db"] = 10.0;
  // The setting is not the measured cut: 10 on the control gives about 6 dB at 40 Hz.
  EXPECT_NEAR(tube_gain_db(m, 40.0), -6.0, 0.5);
  EXPECT_NEAR(tube_gain_db(m, 8000.0), 0.0, 0.1);
}

TEST(TubeEq, HighCutShelfAtItsFrequencyChoice) {
  ParamMap m = flat_tube();
  m["high_atten_freq"] = 0.0;  // 5 kHz
  m["high_atten_db"] = 12.0;
  // A shelf has half its decibels at its corner, so 12 dB of cut reads -6 at 5 kHz and comes close
  // to full depth only well above it.
  EXPECT_NEAR(tube_gain_db(m, 5000.0), -6.0, 0.35);
  EXPECT_LT(tube_gain_db(m, 18000.0), -10.0);
  EXPECT_NEAR(tube_gain_db(m, 200.0), 0.0, 0.1);
}

TEST(TubeEq, HarmonicsGrowWithLevelThenStop) {
  ParamMap m = flat_tube();
  m["drive"] = 1.0;
  // h = 0.22 t^2 - 0.05 t^3 with t limited to +-1.5: the largest |h| is at the negative peak.
  const std::pair<double, float> cases[] = {{0.5, 0.22f * 0.25f + 0.05f * 0.125f},
                                            {1.0, 0.27f},
                                            {3.0, 0.22f * 2.25f + 0.05f * 3.375f},
                                            {6.0, 0.22f * 2.25f + 0.05f * 3.375f}};
  // At amplitude 1 the trough t = -1 gives 0.22 + 0.05 = 0.27, against 0.17 at the crest.
  // Amplitudes 3 and 6 both stop at t = -1.5 and give 0.495 + 0.169 = 0.664, so their equal peaks
  // show the limit at work.
  for (auto [amp, peak] : cases) {
    auto d = device(make_tubeeq_device(), 48000.0f, m);
    std::vector<float> l = sine({.rate = 48000.0, .hz = 100.0, .amp = amp, .frames = 4800}), r = l;
    run(*d, l, r, {.block = 4800});
    EXPECT_NEAR(d->tap()->slot(0), peak, peak * 0.01f) << amp;
  }
  // The harmonics are there: a second harmonic at 0.11 of a unit sine (0.22 x 1/2).
  auto d = device(make_tubeeq_device(), 48000.0f, m);
  std::vector<float> l = sine({.rate = 48000.0, .hz = 500.0, .amp = 1.0, .frames = 48000}), r = l;
  run(*d, l, r, {.block = 512});
  // The cubic term of a 500 Hz sine falls on 500 and 1500 Hz, so what is found at 1000 Hz comes
  // from the square term alone.
  EXPECT_NEAR(std::abs(component(l, 1000.0, 48000.0, 24000, 48000)), 0.11, 0.005);
}

TEST(TubeEq, EqualiserChangesGlide) {
  ParamMap m = flat_tube();
  auto d = device(make_tubeeq_device(), 48000.0f, m);
  std::vector<float> in = sine({.rate = 48000.0, .hz = 80.0, .amp = 0.2, .frames = 19200}), l = in, r = in;
  // One continuous sine is cut at frame 9600 and the parameters change between the two halves, so
  // any jump at the seam is the device's own.
  std::vector<float> a(l.begin(), l.begin() + 9600), ar = a;
  run(*d, a, ar, {.block = 64});
  const float steady = max_step(a, 4800);
  m["low_boost_db"] = 12.0;
  m["low_freq"] = 3.0;
  d->set_params(m);
  std::vector<float> b(l.begin() + 9600, l.end()), br = b;
  run(*d, b, br, {.block = 64});
  const float settled = max_step(b, 4800);  // the boosted sine
  EXPECT_GT(settled, steady * 3.0f);
  // Joining the halves again brings the step across the change into the measurement. A click would
  // exceed the largest step of both settled sines; a glide stays within 10 % of the larger one.
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_LT(max_step(a, 4800), std::max(steady, settled) * 1.1f);
}

ParamMap bass_params(double freq, double harmonics, double bass_db) {
  ParamMap m = builtin_default_params("bassenh");
  m["freq"] = freq;
  m["harmonics"] = harmonics;
  m["bass_db"] = bass_db;
  return m;
}

TEST(BassEnhancer, WithoutHarmonicsTheSplitSumsFlat) {
  for (float rate : {44100.0f, 96000.0f}) {
    // The probes lie below, at and above the 100 Hz crossover. Only the level is compared, so the
    // split may turn the phase as long as its bands add up to unity gain.
    for (double f : {30.0, 100.0, 180.0, 1000.0, 8000.0}) {
      auto d = device(make_bassenh_device(), rate, bass_params(100.0, 0.0, 0.0));
      const size_t n = static_cast<size_t>(rate);
      std::vector<float> in = sine({.rate = rate, .hz = f, .amp = 0.3, .frames = n}), l = in, r = in;
      run(*d, l, r, {.block = 300});
      EXPECT_NEAR(gain_db_at(in, l, f, rate, n / 2), 0.0, 0.02) << f << " " << rate;
    }
  }
}

TEST(BassEnhancer, CrossoverIsLimited) {
  auto run_with = [](double freq) {
    auto d = device(make_bassenh_device(), 48000.0f, bass_params(freq, 1.0, -6.0));
    std::vector<float> l = sine({.rate = 48000.0, .hz = 60.0, .amp = 0.5, .frames = 9600}), r = l;
    run(*d, l, r, {.block = 128});
    return l;
  };
  // Exact equality is fair here because a limited frequency must lead to the very same render. The
  // last check shows that the crossover matters at all; a device that ignored it would pass the
  // first two.
  EXPECT_EQ(run_with(500.0), run_with(400.0));
  EXPECT_EQ(run_with(10.0), run_with(20.0));
  EXPECT_NE(run_with(100.0), run_with(400.0));
}

TEST(BassEnhancer, SilenceMakesNoHarmonics) {
  auto d = device(make_bassenh_device(), 48000.0f, bass_params(100.0, 1.0, 0.0));
  std::vector<float> l(48000, 0.0f), r = l;
  run(*d, l, r, {.block = 512});
  for (float v : l) ASSERT_LT(std::fabs(v), 1e-15f);
  // The envelope in slot 0 may keep a small residue, so its bound is far looser than that for the
  // output and slot 1.
  EXPECT_LT(d->tap()->slot(0), 1e-5f);
  EXPECT_LT(d->tap()->slot(1), 1e-15f);
}

TEST(BassEnhancer, EnvelopeFollowsALowSine) {
  auto d = device(make_bassenh_device(), 48000.0f, bass_params(100.0, 0.5, 0.0));
  std::vector<float> l = sine({.rate = 48000.0, .hz = 20.0, .amp = 0.4, .frames = 96000}), r = l;
  ProcessContext ctx;
  d->process(std::span<float>(l.data(), 48000), std::span<float>(r.data(), 48000), ctx);
  float most = 0.0f;
  // A 20 Hz period is 2400 frames, so blocks of 100 give 24 readings per period and the largest
  // falls close to the crest. The first second went through beforehand to let the envelope settle.
  for (size_t at = 48000; at < l.size(); at += 100) {
    d->process(std::span<float>(l.data() + at, 100), std::span<float>(r.data() + at, 100), ctx);
    most = std::max(most, d->tap()->slot(0));
  }
  // The low band of a 20 Hz sine is the sine itself (1/(1 + 0.2^4) in amplitude).
  EXPECT_NEAR(most, 0.4f, 0.004f);
}

TEST(BassEnhancer, LowBandIsReplacedByItsHarmonics) {
  const float rate = 48000.0f;
  // Measures the fundamental alone; harmonics lie at other frequencies and do not raise this
  // figure.
  auto fundamental_db = [&](double f, double xover, double harmonics, double bass_db) {
    std::vector<float> in = sine({.rate = rate, .hz = f, .amp = 0.5, .frames = 96000}), l = in, r = in;
    auto d = device(make_bassenh_device(), rate, bass_params(xover, harmonics, bass_db));
    run(*d, l, r, {.block = 256});
    return gain_db_at(in, l, f, rate, 48000);
  };
  // Far below the crossover the low band is all there is of the fundamental: 24 dB down, and the
  // generator adds no fundamental of its own.
  EXPECT_NEAR(fundamental_db(30.0, 150.0, 0.0, -24.0), -24.0, 0.6);
  EXPECT_NEAR(fundamental_db(30.0, 150.0, 1.0, -24.0), -24.0, 0.6);

  const double f = 50.0;
  std::vector<float> in = sine({.rate = rate, .hz = f, .amp = 0.5, .frames = 96000});
  // The plain device is the control: same crossover and input but no harmonics, so a third
  // harmonic in the other render must come from the generator and not from the split.
  auto plain = device(make_bassenh_device(), rate, bass_params(120.0, 0.0, 0.0));
  auto enhanced = device(make_bassenh_device(), rate, bass_params(120.0, 1.0, -24.0));
  std::vector<float> pl = in, pr = in, el = in, er = in;
  run(*plain, pl, pr, {.block = 256});
  run(*enhanced, el, er, {.block = 256});
  // Third and fourth harmonics appear (inside the band-limited 120 Hz .. 720 Hz region).
  EXPECT_GT(std::abs(component(el, 3 * f, rate, 48000, 96000)), 0.05);
  EXPECT_GT(std::abs(component(el, 4 * f, rate, 48000, 96000)), 0.02);
  EXPECT_LT(std::abs(component(pl, 3 * f, rate, 48000, 96000)), 1e-4);
  EXPECT_GT(enhanced->tap()->slot(1), 0.1f);
  float ring[256];
  enhanced->tap()->ring(2).read_newest(ring);
  float harm_peak = 0.0f;
  for (float v : ring) harm_peak = std::max(harm_peak, std::fabs(v));
  EXPECT_GT(harm_peak, 0.05f);
}

TEST(BassEnhancer, DefaultsStayFiniteAtEveryRateAndBlockSize) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    // A block of 1 puts each sample through a call of its own, so state has to carry over between
    // calls correctly.
    for (size_t block : {1u, 33u, 700u}) {
      auto d = device(make_bassenh_device(), rate, builtin_default_params("bassenh"));
      std::mt19937 gen(2);
      std::uniform_real_distribution<float> u(-1.0f, 1.0f);
      std::vector<float> l(5000), r(5000);
      for (size_t i = 0; i < l.size(); ++i) l[i] = u(gen), r[i] = u(gen);
      run(*d, l, r, {.block = block});
      for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
      EXPECT_EQ(d->tap()->ring_count(), 3u);
      EXPECT_EQ(d->latency(), 0u);
    }
  }
}

// Values a host sends after the build (then settled) play as values loaded before it: the crossover and
// the equaliser's shelves glided in from the built ones, by up to 2.7 dB in the first 10 ms.
TEST(TubeBass, SentValuesSettledPlayAsLoadedOnes) {
  struct Case {
    const char* kind;
    ParamMap changes;
  };
  const Case cases[] = {
      {"bassenh", {{"freq", 250.0}}},
      {"bassenh", {{"harmonics", 1.0}, {"bass_db", -12.0}, {"output_db", -12.0}}},
      {"tubeeq", {{"low_boost_db", 12.0}}},
      {"tubeeq", {{"low_atten_db", 12.0}, {"high_freq", 0.0}, {"high_boost_db", 10.0}}},
      {"tubeeq", {{"high_bw", 1.0}, {"high_atten_freq", 0.0}, {"high_atten_db", 10.0}}},
      {"tubeeq", {{"drive", 1.0}, {"output_db", -12.0}}},
  };
  // Noise reaches all frequencies at once, so a filter that settled on slightly different values
  // would show up in the samples whichever parameter was sent.
  const test::Stereo in = test::stereo_noise({.frames = 4800, .amp = 0.3});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.changes.begin()->first);
    test::Stereo loaded, sent;
    // Stops here if the helper fails, since the comparisons below mean something only when both
    // renders were made.
    ASSERT_TRUE(test::loaded_and_sent(c.kind, {}, c.changes, in, loaded, sent));
    EXPECT_EQ(sent.l, loaded.l);
    EXPECT_EQ(sent.r, loaded.r);
  }
}

}  // namespace
}  // namespace vq
