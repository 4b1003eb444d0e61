// The basic synth: pitch, voice allocation and stealing, envelope stages and the events it reads.
#include <gtest/gtest.h>

#include "engine/dsp/instruments/basic_synth.h"
#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<BasicSynth> synth_at(float rate, const ParamMap& m) {
  auto d = std::make_unique<BasicSynth>();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

BlockEvent ev(uint32_t offset, uint8_t status, uint8_t d1, uint8_t d2) {
  return BlockEvent{offset, status, d1, d2, 3};
}

// One block with events; the buffers start as garbage to show that the synth overwrites them.
Stereo play(Device& d, size_t n, std::vector<BlockEvent> events) {
  Stereo s(n);
  std::fill(s.l.begin(), s.l.end(), 7.0f);
  std::fill(s.r.begin(), s.r.end(), 7.0f);
  ProcessContext ctx;
  ctx.events = events;
  d.process(s.l, s.r, ctx);
  return s;
}

int sounding(const Device& d) { return static_cast<int>(d.tap()->slot(0)); }

TEST(BasicSynth, PlaysA4At440Hz) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto d = synth_at(rate, test::params_with("synth", {{"wave", 2.0}, {"cutoff", 18000.0}}));
    Stereo s = play(*d, static_cast<size_t>(rate), {ev(0, 0x90, 69, 127)});
    const std::span<const float> steady(s.l.data() + static_cast<size_t>(rate) / 4,
                                        static_cast<size_t>(rate) / 2);
    EXPECT_NEAR(test::zero_cross_hz(steady, rate), 440.0, 0.05) << rate;
    EXPECT_EQ(s.l, s.r);
    // Full velocity at the sustain level 0.7 and -12 dB: a sine of 0.7 x 0.2512 peak.
    const std::span<const float> held(s.l.data() + static_cast<size_t>(rate) / 2,
                                      static_cast<size_t>(rate) / 2);
    EXPECT_NEAR(test::rms(held) * std::sqrt(2.0), 0.7 * std::pow(10.0, -12.0 / 20.0), 0.01) << rate;
  }
}

TEST(BasicSynth, SeventeenthNoteStealsTheOldestVoice) {
  auto d = synth_at(48000.0f, builtin_default_params("synth"));
  std::vector<BlockEvent> on;
  for (uint8_t k = 0; k < 16; ++k) on.push_back(ev(k * 10u, 0x90, static_cast<uint8_t>(40 + k), 100));
  play(*d, 512, on);
  EXPECT_EQ(sounding(*d), 16);
  // Release the first note: it still counts as busy and is the oldest, so it is the one taken.
  play(*d, 64, {ev(0, 0x80, 40, 0), ev(10, 0x90, 90, 100)});
  EXPECT_EQ(sounding(*d), 16);
  const auto& v = d->voices();
  EXPECT_EQ(v[0].note, 90);
  EXPECT_EQ(v[0].stage, EnvStage::Attack);
  // The next steal takes the next oldest (index 1, note 41), not a later one.
  play(*d, 64, {ev(0, 0x90, 91, 100)});
  EXPECT_EQ(v[1].note, 91);
  for (int k = 2; k < 16; ++k) EXPECT_EQ(v[static_cast<size_t>(k)].note, 40 + k);
}

TEST(BasicSynth, GoesIdleAfterReleaseOnSchedule) {
  auto d = synth_at(48000.0f, builtin_default_params("synth"));  // release 250 ms: tau 36.2 ms
  play(*d, 24000, {ev(0, 0x90, 60, 127)});
  EXPECT_EQ(sounding(*d), 1);
  EXPECT_NEAR(d->tap()->slot(1), 0.7f, 0.002f);
  play(*d, 64, {ev(0, 0x80, 60, 0)});
  // From 0.7 to 1e-4 takes ln(7000) time constants: about 320 ms.
  const double tau = 0.250 / 6.9 * 48000.0;
  const auto idle_at = static_cast<size_t>(std::log(0.7 / 1e-4) * tau);
  play(*d, idle_at - 64 - 480, {});
  EXPECT_EQ(sounding(*d), 1);
  play(*d, 960, {});
  EXPECT_EQ(sounding(*d), 0);
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
  Stereo c = play(*d, 512, {});
  EXPECT_EQ(test::rms(c.l), 0.0);
}

TEST(BasicSynth, EventsAtOffsetsAndTheirKinds) {
  auto d = synth_at(48000.0f, test::params_with("synth", {{"attack_ms", 0.5}}));
  // Silence before the note's offset, sound from it.
  Stereo s = play(*d, 1000, {ev(500, 0x90, 60, 127)});
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(s.l[i], 0.0f) << i;
  EXPECT_NE(s.l[520], 0.0f);
  // Velocity 0 is a note off; two notes of one number both release.
  play(*d, 64, {ev(0, 0x90, 60, 100)});
  EXPECT_EQ(sounding(*d), 2);
  play(*d, 64, {ev(0, 0x90, 60, 0)});
  for (const SynthVoice& v : d->voices()) {
    if (v.note == 60) {
      EXPECT_TRUE(v.stage == EnvStage::Release || v.stage == EnvStage::Idle);
    }
  }
  // CC 64 does nothing; CC 120 releases every voice without cutting it.
  auto e = synth_at(48000.0f, builtin_default_params("synth"));
  play(*e, 4800, {ev(0, 0x90, 50, 100), ev(0, 0x90, 55, 100), ev(100, 0xB0, 64, 127)});
  EXPECT_EQ(e->voices()[0].stage, EnvStage::Decay);
  Stereo r = play(*e, 64, {ev(0, 0xB3, 120, 0)});
  EXPECT_EQ(e->voices()[0].stage, EnvStage::Release);
  EXPECT_EQ(sounding(*e), 2);
  EXPECT_NE(r.l[63], 0.0f);
  // An offset past the end acts at the end.
  auto f = synth_at(48000.0f, builtin_default_params("synth"));
  Stereo late = play(*f, 100, {ev(5000, 0x90, 60, 100)});
  EXPECT_EQ(test::rms(late.l), 0.0);
  EXPECT_EQ(sounding(*f), 1);
}

TEST(BasicSynth, PitchBendMovesEveryVoiceTwoSemitones) {
  struct Case {
    uint8_t lsb, msb;
    double semitones;
  };
  for (const Case c : {Case{0, 0, -2.0}, Case{0, 64, 0.0}, Case{127, 127, 8191.0 * 2.0 / 8192.0}}) {
    auto d = synth_at(48000.0f, test::params_with("synth", {{"wave", 2.0}, {"cutoff", 18000.0}}));
    Stereo s = play(*d, 48000, {ev(0, 0xE0, c.lsb, c.msb), ev(0, 0x90, 69, 127)});
    const std::span<const float> steady(s.l.data() + 12000, 24000);
    EXPECT_NEAR(test::zero_cross_hz(steady, 48000.0), 440.0 * std::exp2(c.semitones / 12.0), 0.05)
        << c.semitones;
  }
}

TEST(BasicSynth, WavesAndTheLowPass) {
  // wave 2.4 rounds to the sine, 3 and above to the triangle: compare harmonic content.
  const auto third_harmonic = [](double wave) {
    auto d = synth_at(48000.0f, test::params_with("synth", {{"wave", wave}, {"cutoff", 18000.0}}));
    Stereo s = play(*d, 48000, {ev(0, 0x90, 57, 127)});  // 220 Hz
    double re = 0.0, im = 0.0;
    for (size_t i = 24000; i < 48000; ++i) {
      const double ph = 2.0 * std::numbers::pi * 660.0 * static_cast<double>(i) / 48000.0;
      re += s.l[i] * std::cos(ph);
      im += s.l[i] * std::sin(ph);
    }
    return std::hypot(re, im) / 12000.0;
  };
  EXPECT_LT(third_harmonic(2.4), 1e-4);
  EXPECT_GT(third_harmonic(3.0), 1e-3);
  EXPECT_NEAR(third_harmonic(3.0), third_harmonic(200.0), 1e-9);
  // The cutoff clamp: 0.49 x rate at most.
  const BiquadCoeffs top = synth_lowpass_coefficients(30000.0f, 0.8f, 44100.0f);
  const BiquadCoeffs at = synth_lowpass_coefficients(0.49f * 44100.0f, 0.8f, 44100.0f);
  EXPECT_EQ(top.b0, at.b0);
  EXPECT_EQ(top.a1, at.a1);
}

// A chord held at the first settings for half a second, then the second settings arrive at a block edge
// and 300 ms more play, in blocks of 256 as a host plays them; the peak of those 300 ms.
struct AfterChange {
  std::unique_ptr<BasicSynth> synth;
  float peak = 0.0f;
};
AfterChange play_change(const ParamMap& first, const ParamMap& second) {
  AfterChange out{synth_at(48000.0f, first)};
  BasicSynth& d = *out.synth;
  play(d, 256, {ev(0, 0x90, 48, 100), ev(0, 0x90, 55, 100), ev(0, 0x90, 64, 100)});
  for (int b = 1; b < 94; ++b) play(d, 256, {});
  d.set_params(second);
  for (int b = 0; b < 56; ++b) out.peak = std::max(out.peak, test::peak(play(d, 256, {}).l));
  return out;
}

// A jump of cutoff or resonance under held notes must not ring the filter far past what either setting
// gives held still, and once settled the voices run the new setting's own design.
TEST(BasicSynth, AFilterJumpUnderHeldNotesStaysNearItsHeldLevels) {
  struct Case {
    double cutoff_a, q_a, cutoff_b, q_b;
  };
  for (const Case c : {Case{6000, 0.8, 60, 0.8}, Case{18000, 0.8, 60, 0.8}, Case{6000, 0.8, 200, 0.8},
                       Case{2000, 0.8, 60, 0.8}, Case{60, 0.8, 18000, 0.8}, Case{400, 0.3, 400, 8.0},
                       Case{300, 8.0, 3000, 0.3}, Case{12000, 8.0, 90, 8.0}, Case{12000, 0.3, 90, 3.0}}) {
    const ParamMap a = test::params_with("synth", {{"cutoff", c.cutoff_a}, {"resonance", c.q_a}});
    const ParamMap b = test::params_with("synth", {{"cutoff", c.cutoff_b}, {"resonance", c.q_b}});
    const float held = std::max(play_change(a, a).peak, play_change(b, b).peak);
    const AfterChange jumped = play_change(a, b);
    EXPECT_LT(jumped.peak, 1.25f * held)
        << c.cutoff_a << " Q " << c.q_a << " -> " << c.cutoff_b << " Q " << c.q_b;
    const BiquadCoeffs want =
        synth_lowpass_coefficients(static_cast<float>(c.cutoff_b), static_cast<float>(c.q_b), 48000.0f);
    for (const SynthVoice& v : jumped.synth->voices()) {
      if (v.stage == EnvStage::Idle) continue;
      EXPECT_EQ(v.filter.b0, want.b0) << c.cutoff_b;
      EXPECT_EQ(v.filter.a1, want.a1) << c.cutoff_b;
      EXPECT_EQ(v.filter.a2, want.a2) << c.cutoff_b;
    }
  }
}

// With no voice sounding nothing rings through the filters, so a new cutoff holds from the next note on:
// a host that sends its values with the first notes hears them from the first sample.
TEST(BasicSynth, ACutoffSetWhileSilentHoldsAtOnce) {
  auto d = synth_at(48000.0f, builtin_default_params("synth"));
  play(*d, 256, {ev(0, 0x90, 60, 100), ev(100, 0x80, 60, 0)});
  play(*d, 48000, {});
  ASSERT_EQ(sounding(*d), 0);
  d->set_params(test::params_with("synth", {{"cutoff", 80.0}, {"resonance", 5.0}}));
  play(*d, 16, {ev(0, 0x90, 60, 100)});
  const BiquadCoeffs want = synth_lowpass_coefficients(80.0f, 5.0f, 48000.0f);
  EXPECT_EQ(d->voices()[0].filter.b0, want.b0);
  EXPECT_EQ(d->voices()[0].filter.a1, want.a1);
  EXPECT_EQ(d->voices()[0].filter.a2, want.a2);
}

// At 8 kHz the top keys lie above the rate itself: the oscillator steps more than a turn per sample and
// must still stay a wave of its own size.
TEST(BasicSynth, ANoteAboveTheRateStaysWithinItsLevel) {
  for (const double wave : {0.0, 1.0, 2.0, 3.0}) {
    auto d = synth_at(8000.0f, test::params_with("synth", {{"wave", wave}, {"cutoff", 18000.0}}));
    Stereo s = play(*d, 8000, {ev(0, 0xE0, 127, 127), ev(0, 0x90, 127, 127)});
    float peak = 0.0f;
    for (const float x : s.l) peak = std::max(peak, std::fabs(x));
    EXPECT_LT(peak, 2.0f) << wave;
    EXPECT_GT(peak, 0.0f) << wave;
  }
}

}  // namespace
}  // namespace vq
