// The Moravel device on its own: its published values, voicing and priority, glide timing, smoothing,
// the envelopes, the decimators' delay, the echo's restart and its allocation-free block.
#include "engine/moravel/moravel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_values.h"
#include "engine/tap.h"
#include "tests/engine/framework/alloc_count.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

std::unique_ptr<Moravel> device(const ParamMap& changes = {}) {
  auto d = std::make_unique<Moravel>();
  d->set_sample_rate(48000.0f, 1024);
  ParamMap p = moravel_default_params();
  for (const auto& [k, v] : changes) p[k] = v;
  d->set_params(p);
  return d;
}

BlockEvent note_on(uint8_t key, uint32_t at = 0) { return BlockEvent{at, 0x90, key, 100, 3}; }
BlockEvent note_off(uint8_t key, uint32_t at = 0) { return BlockEvent{at, 0x80, key, 0, 3}; }

std::vector<float> play(Moravel& d, size_t n, std::vector<BlockEvent> events = {}) {
  std::vector<float> l(n, 7.0f), r(n, 7.0f);
  ProcessContext ctx;
  ctx.events = events;
  d.process(l, r, ctx);
  return l;
}

float slot(const Moravel& d, int k) { return d.tap()->slot(k); }

// The share of the window's power in one frequency.
double tone_share(const std::vector<float>& x, size_t from, size_t to, double f) {
  const double a = test::tone_amplitude(x, {48000.0, f, from, to});
  const double r = test::rms(x, from, to);
  return r > 0.0 ? a * a / 2.0 / (r * r) : 0.0;
}

TEST(MoravelDevice, AFreshDeviceIsIdleAndSilent) {
  Moravel fresh;  // no sample rate: 48 kHz without effect lines
  EXPECT_EQ(fresh.latency(), 24u);
  const std::vector<float> x = play(fresh, 256);
  for (float v : x) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(slot(fresh, 14), 1.0f);
  EXPECT_EQ(slot(fresh, 5), -1.0f);
  // Without effect lines the echo and spring pass the voice through.
  fresh.set_params({{"delay_on", 1}, {"spring_on", 1}});
  const std::vector<float> sound = play(fresh, 4800, {note_on(60)});
  double energy = 0.0;
  for (float v : sound) energy += v * v;
  EXPECT_GT(energy, 1.0);
}

TEST(MoravelDevice, DuoSplitsTheLastTwoKeysAndPriorityPicksOne) {
  auto duo = device({{"voicing", 1}});
  play(*duo, 64, {note_on(60), note_on(64, 10)});
  EXPECT_EQ(slot(*duo, 15), 2.0f);
  EXPECT_EQ(slot(*duo, 9), 60.0f);
  EXPECT_EQ(slot(*duo, 10), 64.0f);
  play(*duo, 64, {note_off(64)});
  EXPECT_EQ(slot(*duo, 15), 1.0f);
  EXPECT_EQ(slot(*duo, 9), 60.0f);
  EXPECT_EQ(slot(*duo, 10), 60.0f);

  auto low = device({{"priority", 1}});
  const struct {
    uint8_t key;
    float sounding;
  } presses[] = {{64, 64}, {60, 60}, {67, 60}};
  for (const auto& p : presses) {
    play(*low, 64, {note_on(p.key)});
    EXPECT_EQ(slot(*low, 9), p.sounding) << int(p.key);
  }
  // A note-on with velocity 0 releases.
  play(*low, 64, {BlockEvent{0, 0x90, 60, 0, 3}});
  EXPECT_EQ(slot(*low, 9), 64.0f);
}

TEST(MoravelDevice, SeventeenKeysForgetTheFirst) {
  auto d = device({{"priority", 1}});
  std::vector<BlockEvent> keys;
  for (uint8_t k = 0; k < 17; ++k) keys.push_back(note_on(static_cast<uint8_t>(40 + k), k));
  play(*d, 64, keys);
  EXPECT_EQ(slot(*d, 9), 41.0f);  // 40 was dropped: the lowest held is 41
}

TEST(MoravelDevice, LinearGlideLandsOnItsSample) {
  auto d = device({{"glide_ms", 100}, {"glide_curve", 0}});
  play(*d, 64, {note_on(60)});
  EXPECT_EQ(slot(*d, 9), 60.0f);  // the first note never glides
  play(*d, 1, {note_on(72)});     // sample 1 of the glide
  play(*d, 4798, {});
  EXPECT_LT(slot(*d, 9), 72.0f);
  EXPECT_NEAR(slot(*d, 9), 72.0f - 12.0f / 4800.0f, 1e-4f);
  play(*d, 1, {});
  EXPECT_EQ(slot(*d, 9), 72.0f);
  // After a reset the next note jumps again.
  d->reset();
  play(*d, 1, {note_on(48)});
  EXPECT_EQ(slot(*d, 9), 48.0f);
}

// A slow exponential glide's last steps fall under the floats' spacing: it stayed 4 to 40 cents short of
// the held note for as long as the note was held.
TEST(MoravelDevice, ASlowExponentialGlideLandsOnTheNote) {
  struct Case {
    float rate, glide_ms;
    uint8_t from, to;
  } cases[] = {{48000, 1000, 36, 72}, {48000, 2000, 84, 96}, {96000, 1000, 36, 72}, {48000, 1000, 72, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.glide_ms << " ms, " << int{c.from} << " to "
                                    << int{c.to});
    auto d = std::make_unique<Moravel>();
    d->set_sample_rate(c.rate, 1024);
    ParamMap p = moravel_default_params();
    p["glide_ms"] = c.glide_ms;
    d->set_params(p);
    play(*d, 64, {note_on(c.from)});
    play(*d, 64, {note_on(c.to)});
    const size_t settle = static_cast<size_t>(c.rate * c.glide_ms * 0.001 * 8);
    for (size_t done = 0; done < settle; done += 1024) play(*d, 1024);
    EXPECT_EQ(slot(*d, 9), static_cast<float>(c.to));
  }
}

// A slow exponential glide follows its curve all the way: in float its steps fell under the spacing of the
// pitch seconds before the end, so it stalled up to 90 cents off the curve and then jumped to the note.
TEST(MoravelDevice, ASlowExponentialGlideFollowsItsCurveOntoTheNote) {
  struct Case {
    float rate, glide_ms;
    uint8_t from, to;
  } cases[] = {{48000, 3000, 60, 72}, {48000, 5000, 60, 61},  {48000, 5000, 60, 72}, {96000, 4000, 60, 72},
               {96000, 5000, 60, 72}, {192000, 3000, 72, 60}, {192000, 5000, 60, 72}};
  constexpr size_t kBlock = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.glide_ms << " ms, " << int{c.from} << " to "
                                    << int{c.to});
    auto d = std::make_unique<Moravel>();
    d->set_sample_rate(c.rate, kBlock);
    ParamMap p = moravel_default_params();
    p["glide_ms"] = c.glide_ms;
    d->set_params(p);
    play(*d, 64, {note_on(c.from)});
    play(*d, kBlock, {note_on(c.to)});
    // 1 % of the distance is left after the glide time; the glide lands once within 0.0001 of the note.
    const double m = c.glide_ms * 0.001 * c.rate;
    const double way = static_cast<double>(c.from) - c.to;
    const auto left = [&](double n) { return way * std::exp(-4.60517 * n / m); };
    double worst = 0.0;
    size_t n = kBlock;
    for (; std::fabs(left(n)) > 0.0001; n += kBlock) {
      worst = std::max(worst, std::fabs(slot(*d, 9) - c.to - left(n)));
      play(*d, kBlock);
    }
    EXPECT_LT(worst * 100.0, 0.5) << "cents off the curve";
    play(*d, kBlock);
    EXPECT_EQ(slot(*d, 9), static_cast<float>(c.to));
  }
}

TEST(MoravelDevice, OnlyTheFirstSetParamsSnapsTheSmoothers) {
  auto d = device({{"cutoff", 200}, {"env_amount", 0}, {"keytrack", 0}, {"filter_velocity", 0}, {"age", 0}});
  play(*d, 256, {note_on(60)});
  EXPECT_NEAR(slot(*d, 4), 200.0f, 1.0f);
  ParamMap p = moravel_default_params();
  p["cutoff"] = 2000;
  p["env_amount"] = 0;
  p["keytrack"] = 0;
  p["filter_velocity"] = 0;
  p["age"] = 0;
  d->set_params(p);
  play(*d, 48, {});  // 1 ms: still on the way
  EXPECT_LT(slot(*d, 4), 1000.0f);
  play(*d, 960, {});  // 21 ms: two 3 ms stages within 2 %
  EXPECT_NEAR(slot(*d, 4), 2000.0f, 40.0f);
  play(*d, 960, {});
  EXPECT_NEAR(slot(*d, 4), 2000.0f, 2.0f);
}

// A value a host sends at the first frame, settled, plays the first note as the same value loaded with
// the device does: no smoothed value glides in from the one it was built with.
TEST(MoravelDevice, AValueSettledAtTheFirstFramePlaysAsALoadedOne) {
  const std::pair<const char*, double> cases[] = {
      {"level_db", -36.0},  {"mix_osc1", 0.0},  {"feedback", 1.0}, {"resonance", 1.0},
      {"env_amount", -1.0}, {"bass_comp", 1.0}, {"out_drive", 1.0}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    auto loaded = device({{name, value}});
    loaded->reset();
    auto sent = device();
    sent->reset();
    const std::optional<size_t> index = moravel_param_index(name);
    ASSERT_TRUE(index.has_value());
    ASSERT_TRUE(sent->set_param(*index, value));
    sent->settle();
    std::vector<float> a, b;
    for (size_t k = 0; k < 16; ++k) {
      const std::vector<BlockEvent> events = k == 0 ? std::vector{note_on(60)} : std::vector<BlockEvent>{};
      const std::vector<float> x = play(*loaded, 256, events), y = play(*sent, 256, events);
      a.insert(a.end(), x.begin(), x.end());
      b.insert(b.end(), y.begin(), y.end());
    }
    ASSERT_GT(test::rms(a, 0, a.size()), 1e-4f);
    EXPECT_EQ(a, b);
  }
}

TEST(MoravelEnvelope, AttackReachesThePeakOnTimeAndLoopsBack) {
  MoravelEnvelope e;
  e.configure(10.0f, 300.0f, 0.0f, 100.0f, true, 192000.0f);
  e.trigger();
  int n = 0;
  while (e.stage == MoravelEnvStage::Attack && n < 100000) {
    e.step();
    ++n;
  }
  EXPECT_NEAR(n, 1920, 2);
  // 40 dB in 300 ms, then the loop starts the attack again.
  int decay = 0;
  while (e.stage == MoravelEnvStage::Decay && decay < 1000000) {
    e.step();
    ++decay;
  }
  EXPECT_NEAR(decay, 57600, 60);
  EXPECT_EQ(e.stage, MoravelEnvStage::Attack);

  MoravelEnvelope full;
  full.configure(1.0f, 300.0f, 1.0f, 100.0f, false, 192000.0f);
  full.trigger();
  while (full.stage == MoravelEnvStage::Attack) full.step();
  full.step();
  EXPECT_EQ(full.stage, MoravelEnvStage::Sustain);
}

// A looping envelope with a high sustain or a long decay pulses for as long as the key is held: the
// decay's steps stopped moving the level just outside the band that ends it, so it looped once.
TEST(MoravelEnvelope, ALoopWithAHighSustainOrALongDecayGoesOnPulsing) {
  struct Case {
    float decay_ms, sustain, rate;
  } cases[] = {{500, 0.95f, 192000}, {1000, 0.9f, 192000}, {2000, 0.8f, 192000}, {1000, 0.9f, 384000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.decay_ms << " ms to " << c.sustain << " at " << c.rate);
    MoravelEnvelope e;
    e.configure(5.0f, c.decay_ms, c.sustain, 100.0f, true, c.rate);
    e.trigger();
    int attacks = 0;
    MoravelEnvStage was = MoravelEnvStage::Idle;
    const auto steps = static_cast<int>(c.rate * c.decay_ms * 0.001f * 40.0f);
    for (int i = 0; i < steps; ++i) {
      e.step();
      if (e.stage == MoravelEnvStage::Attack && was != MoravelEnvStage::Attack) ++attacks;
      was = e.stage;
    }
    EXPECT_GE(attacks, 3);
  }
}

// A decay ends within 1 % of the way to the sustain after its time, also where the floats' spacing stops
// the level short of that: it ended there, at 0 to 93 % of its time, and a looping envelope pulsed faster.
TEST(MoravelEnvelope, ALongDecayOrOneToAHighSustainTakesItsTime) {
  struct Case {
    float decay_ms, sustain, rate;
  } cases[] = {{1000, 0.9f, 192000}, {3000, 0.95f, 192000}, {10000, 0.8f, 192000}, {300, 0.99f, 384000},
               {3000, 0.9f, 384000}, {1000, 0.95f, 768000}, {10000, 0.9f, 768000}, {10000, 0.99f, 768000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.decay_ms << " ms to " << c.sustain << " at " << c.rate);
    MoravelEnvelope e;
    e.configure(0.25f, c.decay_ms, c.sustain, 100.0f, true, c.rate);
    e.trigger();
    while (e.stage == MoravelEnvStage::Attack) e.step();
    const double m = c.decay_ms * 0.001 * c.rate;
    long n = 0;
    float last = e.level;
    for (; e.stage == MoravelEnvStage::Decay && n < 2 * m; ++n) {
      last = e.level;
      e.step();
    }
    EXPECT_EQ(e.stage, MoravelEnvStage::Attack);
    EXPECT_NEAR(n / m, 1.0, 0.05);
    EXPECT_LE(std::fabs(last - c.sustain), (1.0f - c.sustain) * 0.011f);
  }
}

// Four steps at once go through the same levels and stages as four single steps, also where a stage
// ends among the four, a looping envelope turns back and a sustain comes to rest.
TEST(MoravelEnvelope, FourStepsAtOnceMatchFourSingleSteps) {
  struct Case {
    float attack, decay, sustain, release;
    bool loop;
    int held;  // sub-samples before the release
  };
  const Case cases[] = {
      {0.25f, 0.5f, 0.25f, 0.5f, false, 4001},  // stages of a few sub-samples each
      {1.0f, 320.0f, 0.25f, 220.0f, false, 150001}, {10.0f, 300.0f, 0.0f, 100.0f, true, 130003},  // loops
      {1.0f, 300.0f, 1.0f, 110.0f, false, 40002},  // the decay ends at once
      {5.0f, 50.0f, 0.6f, 1.0f, false, 90001},
  };
  for (const Case& c : cases) {
    MoravelEnvelope one, four;
    one.configure(c.attack, c.decay, c.sustain, c.release, c.loop, 192000.0f);
    four.configure(c.attack, c.decay, c.sustain, c.release, c.loop, 192000.0f);
    one.trigger();
    four.trigger();
    const int total = c.held + 200000;
    bool rested = false, released = false;
    for (int n = 0; n < total;) {
      if (!released && c.held < n + 4) {
        // The release lands between blocks of four for both.
        for (; n < c.held; ++n) {
          one.step();
          four.step();
        }
        one.release();
        four.release();
        released = true;
        continue;
      }
      const float before = four.level;
      float levels[4];
      four.step4(levels);
      for (int q = 0; q < 4; ++q) {
        one.step();
        ASSERT_EQ(levels[q], one.level) << "case attack " << c.attack << " at sub-sample " << n + q;
      }
      ASSERT_EQ(four.stage, one.stage) << "case attack " << c.attack << " at sub-sample " << n;
      // A sustain that the steps no longer move.
      rested = rested || (one.stage == MoravelEnvStage::Sustain && levels[3] == before);
      n += 4;
    }
    EXPECT_EQ(one.stage, MoravelEnvStage::Idle);
    if (!c.loop) {
      EXPECT_TRUE(rested) << "case attack " << c.attack;
    }
  }
}

TEST(MoravelDsp, AnImpulseComesOut24SamplesLater) {
  HalfBandDecimator a, b;
  moravel_dsp_init(a);
  moravel_dsp_init(b);
  std::vector<float> out;
  for (int i = 0; i < 64; ++i) {
    // The impulse is the newest of the first four sub-samples.
    float sub[4] = {0, 0, 0, 0};
    if (i == 0) sub[3] = 1.0f;
    const float h1 = a.push(sub[0], sub[1]);
    const float h2 = a.push(sub[2], sub[3]);
    out.push_back(b.push(h1, h2));
  }
  size_t peak = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
  }
  EXPECT_EQ(peak, 24u);
  // The passband is flat to within a few hundredths: DC passes at about unity.
  HalfBandDecimator dc;
  moravel_dsp_init(dc);
  float v = 0.0f;
  for (int i = 0; i < 64; ++i) v = dc.push(1.0f, 1.0f);
  EXPECT_NEAR(v, 1.0f, 0.02f);
  // The ladder's gain follows the tangent over the whole cutoff range.
  for (double x = 0.000001; x < 0.49 * 3.14159265358979; x += 0.01) {
    const double g = std::tan(x);
    EXPECT_NEAR(moravel_ladder_gain(x), g / (1.0 + g), 1e-7) << x;
  }
}

// Runs of any length give what pairs pushed one at a time give, bit for bit, and both follow the
// halfband's sum: half the second 16 pairs back plus each tap on the two firsts around the centre.
TEST(MoravelDsp, DecimatorRunsOfAnyLengthMatchThePairSum) {
  HalfBandDecimator by_run, by_pair;
  moravel_dsp_init(by_run);
  moravel_dsp_init(by_pair);
  std::vector<float> in;
  uint32_t x = 99u;
  for (int i = 0; i < 2 * 200; ++i) in.push_back(moravel_bipolar(x));
  std::vector<float> ran(200), pushed(200);
  size_t at = 0;
  for (uint32_t len : {1u, 3u, 4u, 7u, 64u, 13u, 8u, 64u, 36u}) {
    by_run.run(in.data() + 2 * at, len, ran.data() + at);
    at += len;
  }
  ASSERT_EQ(at, 200u);
  for (size_t j = 0; j < 200; ++j) pushed[j] = by_pair.push(in[2 * j], in[2 * j + 1]);
  for (size_t j = 0; j < 200; ++j) {
    ASSERT_EQ(ran[j], pushed[j]) << j;
    // h(k): the value pushed k values before the newest of pair j.
    const auto h = [&](int k) {
      const int i = static_cast<int>(2 * j + 1) - k;
      return i >= 0 ? static_cast<double>(in[static_cast<size_t>(i)]) : 0.0;
    };
    double want = 0.5 * h(32);
    for (int c = 0; c < 16; ++c)
      want += by_run.coeffs[static_cast<size_t>(c)] * (h(31 - 2 * c) + h(33 + 2 * c));
    EXPECT_NEAR(ran[j], want, 1e-6) << j;
  }
}

// Four sub-samples side by side give what the one-sample oscillator gives at each, bit for bit: every
// wave, a narrow width that the increment limits, and phases on either side of both edges' corrections.
TEST(MoravelDsp, FourPhasesSideBySideMatchOneByOne) {
  struct Case {
    int wave;
    float shape, width_mod, dt;
  };
  const Case cases[] = {{0, 0.5f, 0.0f, 0.01f}, {1, 0.5f, 0.0f, 0.013f}, {2, 0.5f, 0.0f, 0.02f},
                        {3, 0.1f, 0.0f, 0.03f}, {4, 0.9f, 0.2f, 0.2f},   {5, 0.0f, -0.3f, 0.45f},
                        {6, 0.2f, 0.0f, 0.05f}, {6, 0.5f, 0.0f, 0.004f}, {6, 1.0f, 0.0f, 0.3f}};
  for (const Case& c : cases) {
    const MoravelWaveWeights w = moravel_wave_weights(c.wave, c.shape, c.width_mod);
    const float inv = 1.0f / c.dt;
    const float pw = std::min(std::max(w.width, std::min(c.dt, 0.49f)), 1.0f - std::min(c.dt, 0.49f));
    // Start just before each edge (0, the pulse's width and the triangle's corner) and step across it.
    for (float start : {0.0f, 1.0f - 1.5f * c.dt, pw - 1.5f * c.dt, 0.5f - 1.5f * c.dt, 0.37f}) {
      float phase = moravel_frac(start);
      float one = phase;
      const lanes::F4 p = moravel_lanes::phases(phase, c.dt);
      const lanes::F4 v = moravel_lanes::osc_sample(w, p, c.dt, inv);
      for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(p[q], one) << c.wave << " at " << start;
        EXPECT_EQ(v[q], moravel_osc_sample(w, one, c.dt, inv)) << c.wave << " at " << start << " lane " << q;
        one = moravel_wrap(one + c.dt);
      }
      EXPECT_EQ(phase, one);
    }
  }
}

// Four steps at once from the byte tables land where four single steps land, from seeds that set each
// byte alone, every bit, and the synth's own seeds.
TEST(MoravelDsp, FourXorshiftStepsAtOnceMatchFourSingleSteps) {
  for (uint32_t seed :
       {1u, 0x80u, 0x8000u, 0x800000u, 0x80000000u, 0xffffffffu, 12648431u, 195911405u, 0xdeadbeefu}) {
    uint32_t one = seed;
    for (int step = 0; step < 4; ++step) xorshift_draw(one);
    EXPECT_EQ(moravel_xorshift4(seed), one) << seed;
  }
  // And along a run, as the unheard noise moves on.
  uint32_t four = 12648431u, one = four;
  for (int run = 0; run < 1000; ++run) {
    four = moravel_xorshift4(four);
    for (int step = 0; step < 4; ++step) xorshift_draw(one);
  }
  EXPECT_EQ(four, one);
}

// The tap shows each LFO where the last sample left it, whether a route hears it or not: LFO 1 a sine
// at 3 Hz and LFO 2 a smooth random at 7 Hz, after blocks of uneven length.
TEST(MoravelDevice, TheTapShowsTheLfosWithOrWithoutARoute) {
  const ParamMap lfos = {{"lfo1_shape", 4}, {"lfo1_rate", 3}, {"lfo2_shape", 6}, {"lfo2_rate", 7}};
  ParamMap routed = lfos;
  routed["mod2_src"] = 1;
  routed["mod2_dst"] = 3;
  routed["mod2_amount"] = 0.5;
  routed["mod3_src"] = 2;
  routed["mod3_dst"] = 4;
  routed["mod3_amount"] = 0.3;
  auto quiet = device(lfos);
  auto heard = device(routed);
  double phase = 0.0;
  for (size_t n : {333u, 512u, 1u, 4000u, 77u}) {
    play(*quiet, n, {note_on(60)});
    play(*heard, n, {note_on(60)});
    for (size_t i = 0; i < n; ++i) phase += 3.0 / 48000.0;
    phase -= std::floor(phase);
    EXPECT_NEAR(slot(*quiet, 11), std::sin(2.0 * 3.14159265358979 * phase), 1e-4) << n;
    EXPECT_EQ(slot(*quiet, 11), slot(*heard, 11)) << n;
    EXPECT_EQ(slot(*quiet, 12), slot(*heard, 12)) << n;
    EXPECT_GE(slot(*quiet, 12), -1.0f);
    EXPECT_LE(slot(*quiet, 12), 1.0f);
  }
}

// A host may report a tempo no song has; the passes take it as a float, where 1e300 is infinite. Synced
// LFOs on routes stay finite through it and run on once the song's tempo is back.
TEST(MoravelDevice, SyncedLfosStayFiniteThroughATempoNoSongHas) {
  for (const double absurd : {1e300, std::numeric_limits<double>::infinity(), -1e300, std::nan("")}) {
    SCOPED_TRACE(testing::Message() << "tempo " << absurd);
    auto d = device({{"lfo1_shape", 4},
                     {"lfo1_sync", 5},
                     {"lfo2_shape", 0},
                     {"lfo2_sync", 3},
                     {"mod2_src", 1},
                     {"mod2_dst", 1},
                     {"mod2_amount", 0.5},
                     {"mod3_src", 2},
                     {"mod3_dst", 3},
                     {"mod3_amount", 0.5}});
    ProcessContext ctx;
    std::vector<float> l(512), r(512);
    std::vector<BlockEvent> on = {note_on(60)};
    std::string fault;  // the first LFO value or sample out of its range
    float before = 0.0f;
    for (int b = 0; b < 16; ++b) {
      ctx.tempo = b >= 2 && b < 6 ? absurd : 120.0;
      ctx.events = b == 0 ? std::span<const BlockEvent>(on) : std::span<const BlockEvent>();
      before = slot(*d, 11);
      d->process(l, r, ctx);
      for (int k : {11, 12}) {
        if (fault.empty() && !(slot(*d, k) >= -1.0f && slot(*d, k) <= 1.0f))
          fault = "block " + std::to_string(b) + ", LFO " + std::to_string(k - 10) + ": " +
                  std::to_string(slot(*d, k));
      }
      for (size_t i = 0; i < l.size() && fault.empty(); ++i) {
        if (!std::isfinite(l[i])) fault = "block " + std::to_string(b) + ", sample " + std::to_string(i);
      }
    }
    EXPECT_EQ(fault, "");
    EXPECT_NE(slot(*d, 11), before) << "the first LFO stood still at 120 BPM";
  }
}

TEST(MoravelDevice, AnEchoSwitchedBackOnDoesNotReplayOldSound) {
  auto d = device({{"delay_on", 1},
                   {"delay_sync", 0},
                   {"delay_ms", 2000},
                   {"delay_feedback", 0},
                   {"delay_mix", 1},
                   {"age", 0},
                   {"osc2_wave", 0},
                   {"osc1_wave", 0}});
  // A low note fills the whole echo line, the echo is switched off while a high note plays on.
  play(*d, 144000, {note_on(48)});
  d->set_param(*moravel_param_index("delay_on"), 0);
  play(*d, 512, {note_off(48), note_on(84)});
  for (int b = 0; b < 18; ++b) play(*d, 512);  // blocks of a host: the echo notices it went quiet
  d->set_param(*moravel_param_index("delay_on"), 1);
  const std::vector<float> x = play(*d, 24000, {});
  // Two seconds back the line held the low note; now it holds nothing older than the switch.
  EXPECT_LT(tone_share(x, 0, 24000, 130.81), 0.01);
  EXPECT_GT(tone_share(x, 0, 24000, 1046.5), 0.05);
}

// At a rate far below audio (a host may ask for 1 Hz) the echo's glides would overshoot on every sample
// and run away to NaN; the echo stays finite.
TEST(MoravelDevice, TheEchoStaysFiniteAtRatesFarBelowAudio) {
  for (const float rate : {1.0f, 4.0f, 100.0f, 400.0f}) {
    auto d = std::make_unique<Moravel>();
    d->set_sample_rate(rate, 1024);
    ParamMap p = moravel_default_params();
    for (const auto& [k, v] :
         ParamMap{{"delay_on", 1}, {"delay_sync", 0}, {"delay_ms", 500}, {"delay_mix", 1}})
      p[k] = v;
    d->set_params(p);
    std::vector<float> x = play(*d, 256, {note_on(60)});
    for (int b = 0; b < 8; ++b) {
      const std::vector<float> more = play(*d, 256);
      x.insert(x.end(), more.begin(), more.end());
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(std::isfinite(x[i])) << rate << " Hz, sample " << i;
  }
}

// A cutoff that moves at every sub-sample (an LFO on it, the filter envelope) takes a coefficient set each:
// the AVX2 build of the sets gives the baseline build's samples.
TEST(MoravelDevice, AMovingCutoffSoundsTheSameInEitherBuild) {
  const auto render = [] {
    auto d = device({{"mod2_src", 2}, {"mod2_dst", 3}, {"mod2_amount", 0.8}, {"resonance", 0.7}});
    std::vector<float> out = play(*d, 700, {note_on(48), note_on(60, 5), note_on(64, 300)});
    for (int b = 0; b < 6; ++b) {
      const std::vector<float> more = play(*d, b % 2 == 0 ? 512 : 37);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  };
  const std::vector<float> wide = render();
  const Isa before = limit_isa(Isa::baseline);
  const std::vector<float> base = render();
  limit_isa(before);
  EXPECT_GT(test::rms(wide, 0, wide.size()), 1e-3);
  EXPECT_EQ(wide, base);
}

// A call works its settings out only after something they come from changed: a value (one, or all at
// once), the tempo, the wheel or the bend. Each is heard in the block after it; a pair of devices told
// nothing plays on alike.
TEST(MoravelDevice, EachChangeASettingComesFromIsHeardInTheNextBlock) {
  // The first LFO, synced to the tempo, on the pitch as far as the wheel (half up) lets it.
  static const ParamMap kPatch = {{"lfo1_sync", 6},     {"mod1_src", 1},   {"mod1_dst", 1},
                                  {"mod1_amount", 0.5}, {"mod1_wheel", 1}, {"modwheel", 0.5}};
  struct Change {
    const char* what;
    void (*apply)(Moravel& d, ProcessContext& ctx, std::vector<BlockEvent>& events);
  };
  const Change changes[] = {
      {"a value", [](Moravel& d, ProcessContext&,
                     std::vector<BlockEvent>&) { d.set_param(*moravel_param_index("cutoff"), 300.0); }},
      {"all values",
       [](Moravel& d, ProcessContext&, std::vector<BlockEvent>&) {
         ParamMap p = moravel_default_params();
         for (const auto& [k, v] : kPatch) p[k] = v;
         p["osc1_octave"] = 3;
         d.set_params(p);
       }},
      {"the tempo", [](Moravel&, ProcessContext& ctx, std::vector<BlockEvent>&) { ctx.tempo = 97.0; }},
      {"the wheel",
       [](Moravel&, ProcessContext&, std::vector<BlockEvent>& e) {
         e.push_back(BlockEvent{0, 0xB0, 1, 127, 3});
       }},
      {"the bend",
       [](Moravel&, ProcessContext&, std::vector<BlockEvent>& e) {
         e.push_back(BlockEvent{0, 0xE0, 0, 100, 3});
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    auto told = device(kPatch);
    auto untold = device(kPatch);
    std::vector<float> a, b;
    for (int block = 0; block < 40; ++block) {
      std::vector<BlockEvent> events;
      if (block == 0) events.push_back(note_on(57));
      ProcessContext ctx;
      ProcessContext same;
      std::vector<BlockEvent> told_events = events;
      if (block == 20) change.apply(*told, ctx, told_events);
      std::vector<float> l(256), r(256), l2(256), r2(256);
      ctx.events = told_events;
      told->process(l, r, ctx);
      same.events = events;
      untold->process(l2, r2, same);
      if (block < 20) {
        ASSERT_EQ(l, l2) << block;
      } else {
        a.insert(a.end(), l.begin(), l.end());
        b.insert(b.end(), l2.begin(), l2.end());
      }
    }
    EXPECT_NE(a, b);
  }
}

TEST(MoravelDevice, ABlockAllocatesNothing) {
  auto d = device({{"seq_on", 1},
                   {"delay_on", 1},
                   {"spring_on", 1},
                   {"voicing", 1},
                   {"mod2_src", 2},
                   {"mod2_dst", 3},
                   {"mod2_amount", 0.4}});
  std::vector<float> l(512), r(512);
  std::vector<BlockEvent> ev = {note_on(60), note_on(67, 100), BlockEvent{200, 0xE0, 0, 80, 3},
                                BlockEvent{300, 0xB0, 1, 90, 3}};
  ProcessContext ctx;
  ctx.events = ev;
  ctx.playing = true;
  test::AllocationScope scope;
  for (int i = 0; i < 50; ++i) {
    ctx.position = static_cast<uint64_t>(i) * 512;
    d->process(l, r, ctx);
    ctx.events = {};
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(slot(*d, 16), 1.0f);
}

TEST(MoravelDevice, TheProcessingLoadOfAPlayingVoiceReadsAboveASleepingOne) {
  // The two take turns in calls of mixed length, so that whatever else the machine does falls on both.
  auto sleeping = device();
  auto playing = device({{"delay_on", 1}, {"spring_on", 1}, {"voicing", 1}});
  std::vector<float> l(1024), r(1024);
  std::vector<BlockEvent> chord = {note_on(48), note_on(55), note_on(60)};
  uint32_t state = 0x2545f491u;
  EXPECT_EQ(slot(*playing, 0), 0.0f);
  for (uint64_t frames = 0; frames < 96000;) {
    const uint32_t n = 1 + xorshift_draw(state) % 1024;
    const std::span<float> left(l.data(), n), right(r.data(), n);
    ProcessContext ctx;
    if (frames == 0) ctx.events = chord;
    sleeping->process(left, right, {});
    playing->process(left, right, ctx);
    if (frames == 0) {
      EXPECT_GT(slot(*playing, 0), 0.0f);  // the first call is timed
    }
    frames += n;
  }
  EXPECT_EQ(slot(*sleeping, 14), 1.0f);
  EXPECT_EQ(slot(*playing, 14), 0.0f);
  EXPECT_GT(slot(*playing, 0), 4.0f * slot(*sleeping, 0));
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// Played from the start, stopped (the arpeggio runs on by itself) and started again between two steps:
// the first step after the start waits for the song's next step, as after any later stop.
TEST(MoravelDevice, AStartAfterTheFirstStopWaitsForTheNextStepOfTheSong) {
  auto d = device({{"arp_on", 1}, {"arp_rate", 4}});
  constexpr uint64_t kBlock = 512;
  const double step = 0.25 * 60.0 / 240.0 * 48000.0;  // sixteenths at 240 BPM: 3000 samples
  constexpr uint64_t kRestart = 64440;                // 1560 samples before a step
  const double next_step = std::ceil(static_cast<double>(kRestart) / step) * step;
  std::vector<float> l(kBlock), r(kBlock);
  std::vector<BlockEvent> chord = {note_on(60), note_on(64), note_on(67)};
  ProcessContext ctx;
  ctx.tempo = 240.0;
  ctx.events = chord;
  uint64_t position = 0;
  bool started_again = false;
  for (uint64_t at = 0; at < 48000 * 4; at += kBlock) {
    const bool stopped = at >= 144000 && at < 168000;
    if (at >= 168000 && !started_again) {
      position = kRestart;
      started_again = true;
    }
    ctx.playing = !stopped;
    ctx.position = position;
    const float shown = slot(*d, 5);  // the step on display
    d->process(l, r, ctx);
    ctx.events = {};
    if (started_again && position < kRestart + 4 * kBlock) {
      if (static_cast<double>(position + kBlock) > next_step) {
        EXPECT_EQ(slot(*d, 5), std::fmod(next_step / step, 16.0)) << "block at song sample " << position;
      } else {
        EXPECT_EQ(slot(*d, 5), shown) << "block at song sample " << position;
      }
    }
    if (!stopped) position += kBlock;
  }
}

// An arpeggio at full gate slides from each step to the next (70 ms, glide 0), at any tempo or swing:
// whether it did went by how its steps' times rounded (none at 120 BPM, all but four at 140).
TEST(MoravelDevice, AnArpeggioAtFullGateSlidesAtEveryTempo) {
  for (const auto& [tempo, swing] : {std::pair{120.0, 0.0}, {140.0, 0.0}, {128.0, 0.0}, {120.0, 0.33}}) {
    SCOPED_TRACE(testing::Message() << tempo << " BPM, swing " << swing);
    auto d = device({{"arp_on", 1}, {"arp_rate", 4}, {"arp_gate", 1}, {"arp_swing", swing}});
    std::vector<BlockEvent> chord = {note_on(60), note_on(64), note_on(67)};
    constexpr size_t kBlock = 16;
    std::vector<float> l(kBlock), r(kBlock);
    ProcessContext ctx;
    ctx.tempo = tempo;
    ctx.playing = true;
    const double step = 0.25 * 60.0 / tempo * 48000.0;
    std::vector<bool> slid(static_cast<size_t>(4.0 * 48000.0 / step) + 1, false);
    for (uint64_t at = 0; at + kBlock <= 4 * 48000; at += kBlock) {
      ctx.position = at;
      ctx.events = at == 0 ? std::span<const BlockEvent>(chord) : std::span<const BlockEvent>();
      d->process(l, r, ctx);
      const float pitch = slot(*d, 9);
      if (std::fabs(pitch - std::round(pitch)) > 0.01f)
        slid[static_cast<size_t>(static_cast<double>(at + kBlock - 1) / step)] = true;
    }
    EXPECT_FALSE(slid[0]);  // the first step has nothing to slide from
    const auto count = static_cast<size_t>(std::count(slid.begin() + 1, slid.end() - 1, true));
    EXPECT_EQ(count, slid.size() - 2);
  }
}

TEST(MoravelDevice, ASongPositionAtTheEndOfTimeKeepsTheClockInRange) {
  auto d = device({{"seq_on", 1}});
  std::vector<float> l(512), r(512);
  std::vector<BlockEvent> ev = {note_on(60)};
  ProcessContext ctx;
  ctx.playing = true;
  ctx.events = ev;
  for (const uint64_t position : {UINT64_MAX - 100, UINT64_MAX - 100 + 512, uint64_t{0}}) {
    ctx.position = position;
    d->process(l, r, ctx);
    ctx.events = {};
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(d->clock_running());
  }
}

}  // namespace
}  // namespace vq
