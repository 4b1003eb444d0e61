// Reverb device: dry path and latency, decay time against decay_s, pre-delay, algorithm switching,
// wet filters, ducking, reset and robustness at several rates and block sizes.
#include "engine/dsp/space/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "engine/catalog.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/space/reverb_networks.h"
#include "tests/support/signals.h"

namespace vq::test {
namespace {

using Overrides = std::initializer_list<std::pair<const char*, double>>;

ParamMap reverb_params(Overrides overrides) {
  ParamMap p = builtin_default_params("reverb");
  for (const auto& [k, v] : overrides) p[k] = v;
  return p;
}

std::unique_ptr<Reverb> prepared(float rate, Overrides overrides) {
  auto r = reverb_new();
  r->set_sample_rate(rate, 1024);
  r->set_params(reverb_params(overrides));
  return r;
}

// Reverberation time in the band around `band_hz` (two band-pass sections) from the Schroeder energy
// decay curve, fitted between -5 and -35 dB.
double measure_rt60(const Stereo& ir, float rate, float band_hz) {
  Biquad bl[2], br[2];
  biquad_design(bl[0], BiquadShape::BandPass, rate, band_hz, 1.4f, 0.0f);
  bl[1] = br[0] = br[1] = bl[0];
  const size_t n = ir.size();
  std::vector<double> energy(n);
  for (size_t i = 0; i < n; ++i) {
    const double l = bl[1].process(bl[0].process(ir.l[i]));
    const double r = br[1].process(br[0].process(ir.r[i]));
    energy[i] = l * l + r * r;
  }
  std::vector<double> edc(n + 1, 0.0);
  for (size_t i = n; i-- > 0;) edc[i] = edc[i + 1] + energy[i];
  if (edc[0] <= 0.0) return 0.0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const double db = 10.0 * std::log10(std::max(edc[i] / edc[0], 1e-30));
    if (db > -5.0) continue;
    if (db < -35.0) break;
    const double t = static_cast<double>(i) / rate;
    sx += t;
    sy += db;
    sxx += t * t;
    sxy += t * db;
    ++count;
  }
  if (count < 2) return 0.0;
  const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
  return -60.0 / slope;
}

// Impulse response of a delay-network algorithm with the tail alone and the modulation still.
Stereo tail_ir(int algo, double decay_s, double damping, float rate) {
  auto r = prepared(rate, {{"algo", algo},
                           {"decay_s", decay_s},
                           {"damping", damping},
                           {"mod_depth", 0.0},
                           {"early", 0.0},
                           {"predelay_ms", 0.0},
                           {"low_cut", 20.0},
                           {"mix", 1.0}});
  Stereo s(static_cast<size_t>(rate * (decay_s * 0.9 + 0.3)));
  s.l[0] = 1.0f;
  s.r[0] = 1.0f;
  run(*r, s, {.block = 512});
  return s;
}

TEST(Reverb, FactoryDeviceHasTwoMetersAndNoLatency) {
  std::unique_ptr<Device> d = make_reverb_device();
  std::shared_ptr<Tap> tap = d->tap();
  ASSERT_NE(tap, nullptr);
  ASSERT_EQ(tap->ring_count(), 2u);
  EXPECT_EQ(tap->ring(0).len, Tap::kMeterPoints);
  EXPECT_EQ(tap->ring(1).len, Tap::kMeterPoints);
  EXPECT_EQ(tap->sample_rate(), 48000.0f);
  d->set_sample_rate(44100.0f, 1024);
  EXPECT_EQ(tap->sample_rate(), 44100.0f);
  EXPECT_FLOAT_EQ(tap->meter_rate(), 44100.0f / 368.0f);
  EXPECT_EQ(d->latency(), 0u);
  EXPECT_EQ(d->tap(), tap);
}

// The dry path is undelayed and the wet path has at least one sample of pre-delay, so an impulse
// comes out at its own position scaled by 1 - mix, with nothing before it.
TEST(Reverb, ImpulseShowsZeroLatencyOnEveryAlgorithm) {
  for (int algo = 0; algo < 6; ++algo) {
    for (double mix : {0.5, 1.0}) {
      SCOPED_TRACE("algo " + std::to_string(algo) + " mix " + std::to_string(mix));
      auto r = prepared(48000.0f, {{"algo", algo}, {"mix", mix}, {"predelay_ms", 0.0}});
      EXPECT_EQ(r->latency(), 0u);
      Stereo s(2000);
      s.l[700] = 1.0f;
      s.r[700] = 1.0f;
      run(*r, s, {.block = 257});
      for (size_t i = 0; i < 700; ++i) ASSERT_EQ(s.l[i], 0.0f) << i;
      EXPECT_FLOAT_EQ(s.l[700], static_cast<float>(1.0 - mix));
      EXPECT_FLOAT_EQ(s.r[700], static_cast<float>(1.0 - mix));
    }
  }
}

class ReverbMixZero : public ::testing::TestWithParam<std::tuple<int, float, size_t>> {};

TEST_P(ReverbMixZero, ReturnsTheInputBitForBit) {
  const auto& [algo, rate, block] = GetParam();
  auto r = prepared(rate, {{"algo", algo}, {"mix", 0.0}, {"size", 1.0}, {"duck", 1.0}, {"high_cut", 5000.0}});
  Stereo in = stereo_noise({.frames = static_cast<size_t>(rate * 0.3f), .amp = 0.9f, .seed = 5});
  Stereo s = in;
  run(*r, s, {.block = block});
  EXPECT_EQ(std::memcmp(s.l.data(), in.l.data(), in.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(s.r.data(), in.r.data(), in.size() * sizeof(float)), 0);
}

INSTANTIATE_TEST_SUITE_P(AlgosRatesBlocks, ReverbMixZero,
                         ::testing::Combine(::testing::Range(0, 6),
                                            ::testing::Values(44100.0f, 48000.0f, 96000.0f),
                                            ::testing::Values(size_t{1}, size_t{333}, size_t{1024})));

// With damping off the line gains make every loop fall 60 dB in decay_s; the feedback matrix is
// lossless and the diffusers are all-pass. Measured in the 500 Hz band, where the linear interpolation
// of the line reads costs nothing noticeable.
TEST(Reverb, DecayTimeFollowsDecaySeconds) {
  struct Case {
    int algo;
    double decay_s;
    float rate;
  };
  const Case cases[] = {{1, 0.8, 48000.0f}, {1, 2.5, 48000.0f}, {2, 2.5, 48000.0f}, {3, 0.8, 44100.0f},
                        {4, 1.5, 48000.0f}, {5, 3.0, 48000.0f}, {5, 1.5, 96000.0f}, {2, 6.0, 44100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("algo " + std::to_string(c.algo) + " decay " + std::to_string(c.decay_s) + " rate " +
                 std::to_string(c.rate));
    const double rt60 = measure_rt60(tail_ir(c.algo, c.decay_s, 0.0, c.rate), c.rate, 500.0f);
    EXPECT_NEAR(rt60, c.decay_s, 0.06 * c.decay_s);
  }
}

// Damping 1 leaves the lows at decay_s and makes the highs die several times faster.
TEST(Reverb, DampingShortensTheHighsOnly) {
  for (int algo : {1, 3, 5}) {
    SCOPED_TRACE(algo);
    const float rate = 48000.0f;
    const Stereo ir = tail_ir(algo, 4.0, 1.0, rate);
    EXPECT_NEAR(measure_rt60(ir, rate, 250.0f), 4.0, 0.1 * 4.0);
    const double damped_highs = measure_rt60(ir, rate, 8000.0f);
    EXPECT_LT(damped_highs, 0.35 * 4.0);
    const Stereo flat = tail_ir(algo, 4.0, 0.0, rate);
    EXPECT_LT(damped_highs, 0.75 * measure_rt60(flat, rate, 8000.0f));
  }
}

TEST(Reverb, DecayReadoutFollowsTheAlgorithm) {
  struct Case {
    int algo;
    double decay_s, size;
    float expected;
  };
  for (const Case& c : {Case{1, 3.0, 0.6, 3.0f}, Case{4, 0.01, 0.6, 0.05f}, Case{5, 100.0, 1.0, 100.0f}}) {
    auto r = prepared(48000.0f, {{"algo", c.algo}, {"decay_s", c.decay_s}, {"size", c.size}});
    Stereo s(64);
    run(*r, s, {.block = 64});
    EXPECT_FLOAT_EQ(r->tap()->slot(3), c.expected);
    EXPECT_FLOAT_EQ(r->tap()->slot(2), static_cast<float>(c.algo));
  }
  // Classic: the estimate ignores decay_s and grows with size.
  float last = 0.0f;
  for (double size : {0.0, 0.5, 1.0}) {
    auto r = prepared(48000.0f, {{"algo", 0}, {"decay_s", 50.0}, {"size", size}, {"damping", 0.5}});
    Stereo s(64);
    run(*r, s, {.block = 64});
    const float est = r->tap()->slot(3);
    EXPECT_GT(est, last);
    EXPECT_LT(est, 20.0f);
    last = est;
  }
}

// First sample at which the wet output leaves zero.
size_t wet_onset(const Stereo& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.l[i] != 0.0f || s.r[i] != 0.0f) return i;
  }
  return s.size();
}

TEST(Reverb, PreDelayPutsTheGapBeforeTheWetSignal) {
  struct Case {
    int algo;
    double predelay_ms, sync, tempo;
    double expected_s;
  };
  const Case cases[] = {
      {1, 100.0, 0.0, 120.0, 0.100},  {3, 40.0, 0.0, 120.0, 0.040},
      {2, 400.0, 0.25, 120.0, 0.125},  // synced: predelay_ms is ignored
      {0, 50.0, 0.0, 120.0, 0.050},   {0, 300.0, 0.5, 60.0, 0.500},
      {4, 0.0, 1.0, 30.0, 1.54},  // 2 s of beats held at 0.7 x 2.2 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("algo " + std::to_string(c.algo) + " expected " + std::to_string(c.expected_s));
    const float rate = 48000.0f;
    auto r = prepared(
        rate, {{"algo", c.algo}, {"predelay_ms", c.predelay_ms}, {"predelay_sync", c.sync}, {"mix", 1.0}});
    Stereo s(static_cast<size_t>(rate * (c.expected_s + 0.2)));
    s.l[0] = s.r[0] = 1.0f;
    run(*r, s, {.block = 480, .context = transport(false, c.tempo)});
    const double onset = static_cast<double>(wet_onset(s)) / rate;
    EXPECT_GE(onset, c.expected_s - 2.0 / rate);
    EXPECT_LT(onset, c.expected_s + 0.08);
  }
}

TEST(Reverb, MapWithoutAlgoSelectsClassic) {
  auto r = reverb_new();
  r->set_sample_rate(48000.0f, 1024);
  r->set_params(ParamMap{{"mix", 1.0}});
  Stereo s(128);
  run(*r, s, {.block = 128});
  EXPECT_EQ(r->tap()->slot(2), 0.0f);
}

TEST(Reverb, ProcessBeforePreparationLeavesAudioAlone) {
  auto r = reverb_new();
  r->set_params(reverb_params({{"mix", 1.0}}));
  Stereo in = stereo_noise({.frames = 600, .amp = 0.5f, .seed = 3});
  Stereo s = in;
  run(*r, s, {.block = 200});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
  EXPECT_EQ(r->tap()->slot(2), 0.0f) << "no readouts before preparation";
}

TEST(Reverb, AlgorithmChangeSwitchesAtOnceBeforeTheFirstBlockAndFadesAfter) {
  auto r = prepared(48000.0f, {{"algo", 1}, {"mix", 1.0}});
  r->set_params(reverb_params({{"algo", 3}, {"mix", 1.0}}));
  Stereo s = stereo_noise({.frames = 480, .amp = 0.5f, .seed = 1});
  run(*r, s, {.block = 480});
  EXPECT_EQ(r->tap()->slot(2), 3.0f);

  Stereo warm = stereo_noise({.frames = 48000, .amp = 0.5f, .seed = 2});
  run(*r, warm, {.block = 480});
  r->set_params(reverb_params({{"algo", 2}, {"mix", 1.0}}));
  Stereo a = stereo_noise({.frames = 480, .amp = 0.5f, .seed = 4});  // 10 ms: still fading out
  run(*r, a, {.block = 480});
  EXPECT_EQ(r->tap()->slot(2), 3.0f);
  Stereo b = stereo_noise({.frames = 480, .amp = 0.5f, .seed = 5});  // 20 ms: switched and fading in
  run(*r, b, {.block = 480});
  EXPECT_EQ(r->tap()->slot(2), 2.0f);
  // Around 15 ms the fade reaches 0: the wet output passes through silence.
  float least = 1.0f;
  for (size_t i = 200; i < 280; ++i) least = std::min(least, std::fabs(b.l[i]) + std::fabs(b.r[i]));
  EXPECT_LT(least, 0.02f);
}

// Switching from a delay-network algorithm to classic must not replay the raw input kept in the
// pre-delay lines through the classic network's scaled feed.
TEST(Reverb, SwitchToClassicDoesNotBurst) {
  const float rate = 48000.0f;
  auto switched = prepared(rate, {{"algo", 2}, {"mix", 1.0}, {"predelay_ms", 20.0}});
  Stereo warm = stereo_noise({.frames = static_cast<size_t>(rate), .amp = 0.5f, .seed = 7});
  run(*switched, warm, {.block = 512});
  switched->set_params(reverb_params({{"algo", 0}, {"mix", 1.0}, {"predelay_ms", 20.0}}));
  Stereo after = stereo_noise({.frames = static_cast<size_t>(rate * 0.6f), .amp = 0.5f, .seed = 8});
  Stereo fresh_in = after;
  run(*switched, after, {.block = 512});

  auto fresh = prepared(rate, {{"algo", 0}, {"mix", 1.0}, {"predelay_ms", 20.0}});
  run(*fresh, fresh_in, {.block = 512});
  // Compare a window after the 30 ms crossfade.
  const size_t from = static_cast<size_t>(rate * 0.1f), to = after.size();
  const double switched_rms = rms(std::span<const float>(after.l).subspan(from, to - from));
  const double fresh_rms = rms(std::span<const float>(fresh_in.l).subspan(from, to - from));
  ASSERT_GT(fresh_rms, 0.0);
  EXPECT_LT(switched_rms, 2.0 * fresh_rms);
  EXPECT_GT(switched_rms, 0.5 * fresh_rms);
}

// An embedding owner may pass values beyond the parameter ranges; the classic combs must still decay.
TEST(Reverb, ClassicStaysStableWithOutOfRangeSizeAndDamping) {
  const float rate = 48000.0f;
  for (auto [size, damping] : {std::pair{4.0, -2.0}, std::pair{50.0, 3.0}, std::pair{-5.0, 10.0}}) {
    SCOPED_TRACE(std::to_string(size) + " / " + std::to_string(damping));
    auto r = prepared(rate, {{"algo", 0}, {"size", size}, {"damping", damping}, {"mix", 1.0}});
    Stereo s(static_cast<size_t>(rate * 8.0f));
    const std::vector<float> burst =
        noise({.frames = static_cast<size_t>(rate * 0.2f), .amp = 0.5f, .seed = 9});
    std::copy(burst.begin(), burst.end(), s.l.begin());
    std::copy(burst.begin(), burst.end(), s.r.begin());
    run(*r, s, {.block = 512});
    ASSERT_TRUE(all_finite(s));
    const size_t w = static_cast<size_t>(rate * 0.2f);
    const double early_rms = rms(std::span<const float>(s.l).subspan(w, w));
    const double late_rms = rms(std::span<const float>(s.l).subspan(s.size() - w, w));
    EXPECT_LT(late_rms, early_rms * 1e-2);
  }
}

TEST(Reverb, HighCutLeavesThePathFromNineteenThousandNineHundredNinety) {
  const auto render = [](double high_cut) {
    auto r = prepared(48000.0f, {{"algo", 2}, {"high_cut", high_cut}, {"mix", 1.0}});
    Stereo s = stereo_noise({.frames = 24000, .amp = 0.5f, .seed = 11});
    run(*r, s, {.block = 500});
    return s;
  };
  const Stereo off_a = render(20000.0), off_b = render(19990.0), on = render(19000.0), low = render(1000.0);
  EXPECT_EQ(off_a.l, off_b.l);
  EXPECT_NE(off_a.l, on.l);
  // A 1 kHz low-pass takes most of the energy of a white-noise tail.
  EXPECT_LT(rms(low.l), 0.6 * rms(off_a.l));
}

// Moving the high cut off its end stop (or back onto it) while a tone plays brings the filter in (or
// takes it out) without a burst: a 220 Hz tone's tail holds almost nothing above 4 kHz, and a filter
// coming in with cleared states rang there at -24 dB re the input.
TEST(Reverb, HighCutComingInOrGoingOutDoesNotBurst) {
  struct Case {
    double algo, from, to;
  };
  const Case cases[] = {
      {2, 20000, 19980}, {2, 20000, 2000}, {2, 2000, 20000}, {0, 20000, 8000}, {5, 1000, 20000}};
  const float rate = 48000.0f;
  const size_t at = 48128;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.algo) + ": " + std::to_string(c.from) + " -> " + std::to_string(c.to));
    auto r = prepared(rate, {{"algo", c.algo}, {"high_cut", c.from}, {"mix", 0.5}});
    Stereo s = stereo_sine({.rate = rate, .hz = 220.0, .amp = 0.5, .frames = at + 9600});
    run(*r, s, {.block = 512}, [&](size_t end) {
      if (end == at) r->set_params(reverb_params({{"algo", c.algo}, {"high_cut", c.to}, {"mix", 0.5}}));
    });
    Biquad hp[2][2];
    biquad_design(hp[0][0], BiquadShape::HighPass, rate, 4000.0f, 0.707f, 0.0f);
    hp[0][1] = hp[1][0] = hp[1][1] = hp[0][0];
    float highs = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
      const float l = hp[0][1].process(hp[0][0].process(s.l[i]));
      const float rr = hp[1][1].process(hp[1][0].process(s.r[i]));
      if (i >= at) highs = std::max({highs, std::fabs(l), std::fabs(rr)});
    }
    EXPECT_LT(highs, 1e-3f);  // -54 dB re the input
  }
}

TEST(Reverb, PlateHasNoReflectionsSoEarlyOneSilencesIt) {
  auto plate = prepared(48000.0f, {{"algo", 1}, {"early", 1.0}, {"mix", 1.0}});
  Stereo s = stereo_noise({.frames = 9600, .amp = 0.5f, .seed = 12});
  run(*plate, s, {.block = 480});
  EXPECT_EQ(rms(s.l), 0.0);
  auto hall = prepared(48000.0f, {{"algo", 2}, {"early", 1.0}, {"mix", 1.0}});
  Stereo h = stereo_noise({.frames = 9600, .amp = 0.5f, .seed = 12});
  run(*hall, h, {.block = 480});
  EXPECT_GT(rms(h.l), 1e-3);
}

TEST(Reverb, DuckPullsTheWetDownByUpToTwentyFourDecibels) {
  const float rate = 48000.0f;
  const auto render = [&](double duck, Stereo& s) {
    auto r = prepared(rate, {{"algo", 3}, {"duck", duck}, {"mix", 1.0}});
    run(*r, s, {.block = 480});
    return r;
  };
  // A -20 dBFS tone is above the -25 dBFS full-reduction point.
  Stereo tone(static_cast<size_t>(rate * 1.0f));
  for (size_t i = 0; i < tone.size(); ++i)
    tone.l[i] = tone.r[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
  Stereo ducked = tone, open = tone;
  auto r = render(1.0, ducked);
  render(0.0, open);
  EXPECT_NEAR(r->tap()->slot(0), 24.0f, 0.3f);
  const size_t from = static_cast<size_t>(rate * 0.5f), len = static_cast<size_t>(rate * 0.4f);
  const double ratio_db = 20.0 * std::log10(rms(std::span<const float>(ducked.l).subspan(from, len)) /
                                            rms(std::span<const float>(open.l).subspan(from, len)));
  EXPECT_NEAR(ratio_db, -24.0, 1.0);
  // After the input stops the reduction releases (250 ms time constant).
  Stereo quiet(static_cast<size_t>(rate * 1.5f));
  run(*r, quiet, {.block = 480});
  EXPECT_LT(r->tap()->slot(0), 1.0f);
}

TEST(Reverb, ResetSilencesTheTailAtOnce) {
  for (int algo = 0; algo < 6; ++algo) {
    SCOPED_TRACE(algo);
    auto r = prepared(48000.0f, {{"algo", algo}, {"mix", 1.0}, {"decay_s", 20.0}});
    Stereo s = stereo_noise({.frames = 24000, .amp = 0.5f, .seed = 13});
    run(*r, s, {.block = 512});
    r->reset();
    Stereo quiet(4800);
    run(*r, quiet, {.block = 512});
    EXPECT_EQ(rms(quiet.l) + rms(quiet.r), 0.0);
  }
}

TEST(Reverb, MetersWatchInputAndWet) {
  auto r = prepared(48000.0f, {{"algo", 2}, {"mix", 1.0}});
  Stereo s(4800);
  for (size_t i = 0; i < s.size(); ++i) s.l[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
  run(*r, s, {.block = 480});
  std::shared_ptr<Tap> tap = r->tap();
  // 4800 samples at a decimation of 400: 12 meter points each.
  EXPECT_EQ(tap->ring(0).pos.load(), 12u);
  EXPECT_EQ(tap->ring(1).pos.load(), 12u);
  float in[1], wet[1];
  tap->ring(0).read_newest(in);
  tap->ring(1).read_newest(wet);
  EXPECT_NEAR(in[0], 0.25f, 0.001f);
  EXPECT_GT(wet[0], 0.0f);
  EXPECT_GE(tap->slot(1), 0.0f);
  EXPECT_LE(tap->slot(1), 1.0f);
}

class ReverbRobust : public ::testing::TestWithParam<std::tuple<int, float, size_t>> {};

TEST_P(ReverbRobust, StaysFiniteOnHostileInputAndExtremeParameters) {
  const auto& [algo, rate, block] = GetParam();
  const DeviceSpec* spec = builtin_spec("reverb");
  ASSERT_NE(spec, nullptr);
  for (int corner = 0; corner < 2; ++corner) {
    ParamMap p;
    for (const ParamSpec& row : spec->params) p[std::string(row.name)] = corner == 0 ? row.min : row.max;
    p["algo"] = algo;
    auto r = reverb_new();
    r->set_sample_rate(rate, 1024);
    r->set_params(p);
    const size_t n = static_cast<size_t>(rate * 0.25f);
    Stereo silence(n), dc(n), loud = stereo_noise({.frames = n, .amp = 1.0f, .seed = 21}),
                              nan_hit = stereo_noise({.frames = n, .amp = 0.5f, .seed = 22});
    std::fill(dc.l.begin(), dc.l.end(), 1.0f);
    std::fill(dc.r.begin(), dc.r.end(), -1.0f);
    nan_hit.l[n / 3] = std::numeric_limits<float>::quiet_NaN();
    nan_hit.r[n / 2] = std::numeric_limits<float>::infinity();
    run(*r, silence, {.block = block});
    for (float v : silence.l) ASSERT_EQ(v, 0.0f);
    for (Stereo* s : {&dc, &loud, &nan_hit}) {
      run(*r, *s, {.block = block});
      ASSERT_TRUE(all_finite(*s)) << "corner " << corner;
    }
    Stereo after(n);
    run(*r, after, {.block = block});
    ASSERT_TRUE(all_finite(after));
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(r->tap()->slot(k)));
  }
}

// At a rate far below audio (a host may ask for 100 Hz) the lines' room leaves no length for the longest
// delays; the tails still die away instead of running away to the float limit.
TEST(Reverb, AtRatesFarBelowAudioTheTailStaysBounded) {
  for (int algo = 0; algo < 6; ++algo) {
    for (const float rate : {1.0f, 100.0f, 300.0f, 500.0f, 760.0f}) {
      auto r = prepared(rate, {{"algo", algo}});
      const auto frames = static_cast<size_t>(std::max(rate, 64.0f));
      Stereo hit = stereo_noise({.frames = frames, .amp = 0.5f, .seed = 5}), tail(20 * frames);
      run(*r, hit, {.block = 64});
      run(*r, tail, {.block = 64});
      float peak = 0.0f;
      for (const Stereo* s : {&hit, &tail}) {
        ASSERT_TRUE(all_finite(*s)) << algo << " at " << rate;
        for (size_t i = 0; i < s->l.size(); ++i)
          peak = std::max({peak, std::fabs(s->l[i]), std::fabs(s->r[i])});
      }
      EXPECT_LT(peak, 4.0f) << algo << " at " << rate;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AlgosRatesBlocks, ReverbRobust,
                         ::testing::Combine(::testing::Range(0, 6),
                                            ::testing::Values(44100.0f, 48000.0f, 96000.0f),
                                            ::testing::Values(size_t{37}, size_t{1024})));

// The line targets are kept from block to block while their inputs stay; a change of any of them must
// bring fresh targets in the next block, equal to computing them anew.
TEST(Reverb, KeptLineTargetsFollowEveryValueTheyComeFrom) {
  auto r = reverb_new();
  r->set_sample_rate(48000.0f, 1024);
  ParamMap p = builtin_default_params("reverb");
  std::vector<float> l(256, 0.1f), rr(256, -0.1f);
  const std::pair<const char*, double> steps[] = {{"decay_s", 6.0}, {"size", 0.2},    {"damping", 0.9},
                                                  {"algo", 3.0},    {"decay_s", 0.7}, {"algo", 5.0}};
  for (const auto& [name, value] : steps) {
    SCOPED_TRACE(name);
    const reverb_detail::LineTargets before = reverb_detail::fdn_targets(*r);
    p[name] = value;
    r->set_params(p);
    // Enough blocks for an algorithm switch's crossfade to finish.
    for (int b = 0; b < 40; ++b) r->process(l, rr, ProcessContext{});
    const reverb_detail::LineTargets now = reverb_detail::fdn_targets(*r);
    EXPECT_TRUE(now.gain != before.gain || now.delay != before.delay || now.damp != before.damp);
    EXPECT_EQ(r->targets_memo.gain, now.gain);
    EXPECT_EQ(r->targets_memo.delay, now.delay);
    EXPECT_EQ(r->targets_memo.damp, now.damp);
  }
}

// A host that sends a project's values at the first frame hears them as loaded ones once the device
// settles: no glide from the values it was built with, after an activation or a reset alike.
TEST(Reverb, ValuesSentAfterTheBuildPlayAsLoadedOnesOnceSettled) {
  const ParamMap cases[] = {
      {{"mix", 1.0}},
      {{"algo", 0.0}},
      {{"algo", 5.0}},
      {{"size", 1.0}},
      {{"predelay_ms", 200.0}},
      {{"width", 0.0}},
      {{"algo", 2.0}, {"early", 0.0}},
      {{"mod_depth", 1.0}},
      {{"duck", 1.0}},
  };
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(described(changes));
    EXPECT_EQ(first_unsettled_frame("reverb", changes, false), SIZE_MAX);
    EXPECT_EQ(first_unsettled_frame("reverb", changes, true), SIZE_MAX);
  }
}

}  // namespace
}  // namespace vq::test
