// Multiband compressor (flat sum, crossover limits, per-band curves, sidechain bands) and transient
// shaper (level independence, steady sounds left alone, hit and tail shaping, the record functions other
// devices call).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "engine/dsp/dynamics/transient.h"
#include "tests/support/signals.h"

namespace vq::test {
namespace {

// Tests a three-band compressor and a transient shaper with signals that have a known level, band
// or envelope. Local generators make the shapes, and prepared() and run() build a device and
// process a buffer in place. Results are read from the Tap slots as decibel values or by comparing
// levels and samples before and after. Followers need time to settle, so steady-state checks look
// at the end of a long run, while onset checks read short blocks at the start. The last two tests
// call the shaper's record functions directly.
constexpr float kRate = 48000.0f;

Stereo steady(size_t n, float v) { return Stereo(std::vector<float>(n, v), std::vector<float>(n, v)); }

Stereo alternating(size_t n, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = (i % 2 == 0) ? amp : -amp;
  return s;
}

// The magnitude is amp at every frame and only the sign flips, so a follower of the magnitude sees
// a constant level from the first frame. At 100 Hz a period is 480 frames, 240 of each sign.
Stereo square(size_t n, float hz, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    s.l[i] = s.r[i] = std::fmod(hz * static_cast<double>(i) / kRate, 1.0) < 0.5 ? amp : -amp;
  }
  return s;
}

// Ratio 1 means no reduction at any level, which leaves the crossover filters as the thing under
// test.
const ParamMap kUnity = {{"low_ratio", 1}, {"mid_ratio", 1}, {"high_ratio", 1}};

TEST(Multiband, UnityBandsSumToAFlatAllPass) {
  for (float hz : {40.0f, 150.0f, 1000.0f, 3000.0f, 12000.0f}) {
    SCOPED_TRACE(hz);
    auto d = prepared("multiband", kRate, kUnity);
    Stereo s = Stereo(sine({.rate = kRate, .hz = hz, .amp = 0.5f, .frames = 48000}),
                      sine({.rate = kRate, .hz = hz, .amp = 0.25f, .frames = 48000}));
    run(*d, s, {.block = 300});
    // An all-pass may shift phase, so levels are compared, not samples. The last 24000 frames hold
    // whole periods of every tone in the list, for example 20 at 40 Hz, and the crossovers have
    // settled by then.
    EXPECT_NEAR(db(rms(std::span(s.l).last(24000)) / (0.5 / std::sqrt(2.0))), 0.0, 0.02);
    EXPECT_NEAR(db(rms(std::span(s.r).last(24000)) / (0.25 / std::sqrt(2.0))), 0.0, 0.02);
  }
}

TEST(Multiband, HighCrossoverIsKeptAtLeastOneAndAHalfTimesTheLow) {
  const auto output = [](double low, double high) {
    auto d = prepared("multiband", kRate, {{"low_freq", low}, {"high_freq", high}});
    Stereo s = Stereo(noise({.frames = 9600, .amp = 0.7f, .seed = 1}),
                      noise({.frames = 9600, .amp = 0.7f, .seed = 2}));
    run(*d, s, {.block = 256});
    return s.l;
  };
  // The least high crossover is 1.5 * 500 = 750 Hz, so a request for 600 must give exactly the
  // output of 750. 800 is above that bound and is used as it stands, so it must differ.
  EXPECT_EQ(output(500, 600), output(500, 750));
  EXPECT_NE(output(500, 800), output(500, 750));
}

struct BandCase {
  const char* band;
  bool nyquist;  // the signal: DC (low band only) or a half-rate tone (high band only)
  double level_db, threshold_db, ratio, gain_db, expected_db;
};

TEST(Multiband, EachBandFollowsItsOwnHardKneeCurve) {
  // Above the threshold the reduction is (level - threshold) * (1 - 1 / ratio). The first row is
  // 10 dB over at ratio 2, which gives 5; the second gives 10 * 3/4 = 7.5. Levels below the
  // threshold, or ratio 1, give 0.
  const BandCase cases[] = {
      {"low", false, -10, -20, 2, 0, 5.0}, {"low", false, -10, -20, 4, 6, 7.5},
      {"low", false, -25, -20, 4, 0, 0.0}, {"high", true, -6, -30, 2, 0, 12.0},
      {"high", true, -6, -30, 1, -6, 0.0}, {"high", true, -40, -30, 10, 3, 0.0},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.band << " level " << c.level_db << " ratio " << c.ratio);
    const std::string b = c.band;
    // Threshold, ratio and gain are set for the tested band alone. The others keep their defaults
    // and must show no reduction, since the signal has no content there.
    auto d = prepared("multiband", kRate,
                      {{b + "_threshold_db", c.threshold_db},
                       {b + "_ratio", c.ratio},
                       {b + "_gain_db", c.gain_db},
                       {"attack_ms", 0.5},
                       {"release_ms", 20}});
    const float amp = static_cast<float>(std::pow(10.0, c.level_db / 20.0));
    // Both signals have constant magnitude, so the detector can settle on the exact level without
    // ripple.
    Stereo s = c.nyquist ? alternating(48000, amp) : steady(48000, amp);
    run(*d, s, {.block = 512});
    // Slots 0 to 2 hold the reduction of the low, mid and high bands, and slots 3 to 5 their
    // detector levels in the same order.
    const int slot = c.nyquist ? 2 : 0;
    EXPECT_NEAR(d->tap()->slot(slot), c.expected_db, 0.01);
    EXPECT_NEAR(d->tap()->slot(slot + 3), c.level_db, 0.01) << "detector level read-out";
    // The magnitude is taken because the alternating signal ends on a negative sample. Band gain
    // and reduction add up in dB: the second row comes out at 6 - 7.5 = -1.5.
    EXPECT_NEAR(db(std::fabs(s.l.back()) / amp), c.gain_db - c.expected_db, 0.01);
    for (int other = 0; other < 3; ++other) {
      if (other != slot) {
        EXPECT_NEAR(d->tap()->slot(other), 0.0f, 1e-3f) << "band " << other;
      }
    }
  }
}

TEST(Multiband, SidechainBandsDriveTheMatchingOwnBands) {
  auto d = prepared("multiband", kRate,
                    {{"low_threshold_db", -30}, {"mid_threshold_db", -30}, {"high_threshold_db", -30}});
  const size_t n = 48000;
  // Amplitude 0.01 is a peak of -40 dB, below the -30 dB thresholds, so any reduction must come
  // from the sidechain.
  Stereo s = Stereo(noise({.frames = n, .amp = 0.01f, .seed = 3}),
                    noise({.frames = n, .amp = 0.01f, .seed = 4}));  // quiet own signal in every band
  const Stereo kick = Stereo(sine({.rate = kRate, .hz = 50.0f, .amp = 0.9f, .frames = n}),
                             sine({.rate = kRate, .hz = 50.0f, .amp = 0.9f, .frames = n}));
  run(*d, s, {.block = 480, .sidechain = &kick});
  EXPECT_GT(d->tap()->slot(0), 5.0f);
  EXPECT_LT(d->tap()->slot(1), 0.05f);
  EXPECT_LT(d->tap()->slot(2), 0.05f);
  Stereo e;
  // Detector levels belong to one block and must fall to the floor here instead of keeping the
  // kick's value.
  d->process(e.l, e.r, ProcessContext{});
  for (int k = 3; k < 6; ++k) EXPECT_EQ(d->tap()->slot(k), -180.0f) << "an empty block has no detector peak";
}

TEST(Transient, NeutralSettingsPassTheInputExactly) {
  auto d = prepared("transient", kRate);
  Stereo in = Stereo(noise({.frames = 24000, .amp = 0.9f, .seed = 5}),
                     sine({.rate = kRate, .hz = 90.0f, .amp = 0.9f, .frames = 24000}));
  Stereo s = in;
  run(*d, s, {.block = 77});
  // Equality is exact, so neutral settings must leave every sample's bits alone, also with blocks
  // of an uneven size.
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
}

TEST(Transient, SteadyLevelAndSilenceLeaveTheGainAtZero) {
  auto d = prepared("transient", kRate, {{"attack_db", 12}, {"sustain_db", 12}});
  Stereo quiet = steady(9600, 0.0f);
  run(*d, quiet, {.block = 480});
  EXPECT_EQ(d->tap()->slot(0), 0.0f) << "silence";
  // Coming after silence, the square starts as an onset and is boosted at first. Two seconds let
  // that fade before the read-out.
  Stereo s = square(96000, 100.0f, 0.5f);  // a constant magnitude: all followers meet
  run(*d, s, {.block = 480});
  EXPECT_NEAR(d->tap()->slot(0), 0.0f, 0.05f);
}

// Output over input level, in dB, of frames [from, to).
double gain_db(const Stereo& in, const Stereo& out, size_t from, size_t to) {
  // The input range must hold some signal, as its level is the divisor.
  const double i = rms(in.l, from, to) + rms(in.r, from, to), o = rms(out.l, from, to) + rms(out.r, from, to);
  return db(o / i);
}

Stereo saw(size_t n, double hz, float amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    // The phase is computed from i instead of being summed up, so rounding does not build up over
    // long signals.
    s.l[i] = s.r[i] =
        amp * static_cast<float>(2.0 * std::fmod(hz * static_cast<double>(i) / kRate, 1.0) - 1.0);
  }
  return s;
}

// Near-Gaussian noise (a sum of four uniform ones): its peaks stand well above its level.
std::vector<float> peaky_noise(size_t n, uint32_t seed) {
  std::vector<float> v(n, 0.0f);
  for (uint32_t k = 0; k < 4; ++k) {
    // Each call uses four seeds of its own: seed 3 takes 12 to 15 and seed 4 takes 16 to 19. That
    // keeps the left and right channels independent.
    const std::vector<float> u = noise({.frames = n, .amp = 0.15, .seed = seed * 4 + k});
    for (size_t i = 0; i < n; ++i) v[i] += u[i];
  }
  return v;
}

// Kicks (a falling sweep) or hats (a noise burst), one every `spacing` frames.
Stereo hits(bool kick, size_t count, size_t spacing) {
  Stereo s(count * spacing);
  const std::vector<float> grain = noise({.frames = s.size(), .amp = 0.5, .seed = 8});
  double phase = 0.0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i % spacing) / kRate;
    // The frequency changes from frame to frame, so the phase has to be accumulated. It starts
    // near 150 Hz at each hit and falls towards 50 Hz. The phase is not reset between hits, so
    // later kicks may start anywhere in the wave.
    phase += 2.0 * std::numbers::pi * (50.0 + 100.0 * std::exp(-t / 0.03)) / kRate;
    s.l[i] = s.r[i] = kick ? static_cast<float>(0.9 * std::sin(phase) * std::exp(-t / 0.15))
                           : grain[i] * static_cast<float>(std::exp(-t / 0.03));
  }
  return s;
}

TEST(Transient, SteadySoundsOfAnyShapeSettleToNoBoostOrCut) {
  const size_t n = 144000;  // 3 s; the level is read over the last second
  struct Case {
    const char* name;
    Stereo signal;
  };
  const Case signals[] = {
      {"30 Hz sine", stereo_sine({.rate = kRate, .hz = 30, .amp = 0.5, .frames = n})},
      {"100 Hz sine", stereo_sine({.rate = kRate, .hz = 100, .amp = 0.5, .frames = n})},
      {"1 kHz sine", stereo_sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = n})},
      {"5 kHz sine", stereo_sine({.rate = kRate, .hz = 5000, .amp = 0.5, .frames = n})},
      {"110 Hz saw", saw(n, 110.0, 0.5f)},
      {"noise", Stereo(peaky_noise(n, 3), peaky_noise(n, 4))},
  };
  // One setting per map, so each direction of each control is tested alone; the scope message
  // relies on this when it reads just the first entry.
  const ParamMap settings[] = {
      {{"attack_db", 12}}, {{"attack_db", -12}}, {{"sustain_db", 12}}, {{"sustain_db", -12}}};
  for (const Case& c : signals) {
    for (const ParamMap& m : settings) {
      SCOPED_TRACE(std::string(c.name) + ", " + m.begin()->first + " " + std::to_string(m.begin()->second));
      auto d = prepared("transient", kRate, m);
      Stereo s = c.signal;
      run(*d, s, {.block = 480});
      // Only the last second counts, where a 12 dB setting may move the level by no more than 0.5
      // dB.
      EXPECT_NEAR(gain_db(c.signal, s, n - 48000, n), 0.0, 0.5);
    }
  }
}

TEST(Transient, DrumHitsKeepTheirBoostAlsoInQuickSuccession) {
  struct Case {
    const char* name;
    bool kick;
    size_t spacing, hit;  // frames between hits; the hit whose first 10 ms are read
  };
  const Case cases[] = {
      {"a lone kick", true, 24000, 0},
      {"a lone hat", false, 24000, 0},
      {"kicks four a second", true, 12000, 5},
      {"hats eight a second", false, 6000, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stereo in = hits(c.kick, 8, c.spacing);
    for (const double attack : {12.0, -12.0}) {
      auto d = prepared("transient", kRate, {{"attack_db", attack}});
      Stereo s = in;
      run(*d, s, {.block = 480});
      // Hit 5 of the kicks starts at 5 * 12000 = frame 60000. Five earlier hits have then left
      // their tails in the followers, unlike hit 0, which starts from rest.
      const size_t at = c.hit * c.spacing;
      const double onset = gain_db(in, s, at, at + 480);
      if (attack > 0) {
        EXPECT_GT(onset, 8.0);
      } else {
        EXPECT_LT(onset, -6.0);  // the level of a cut front is carried by its least cut part
      }
    }
  }
}

TEST(Transient, AttackBoostsTheHitThenLetsGo) {
  auto d = prepared("transient", kRate, {{"attack_db", 12}});
  Stereo hit = square(48000, 100.0f, 0.5f);
  float most = -100.0f;
  // Slot 0 shows the state after the latest block, so blocks of 48 frames are needed to catch the
  // short rise.
  for (size_t b = 0; b < 480; b += 48) {  // the first 10 ms, one read-out per millisecond
    d->process(std::span(hit.l).subspan(b, 48), std::span(hit.r).subspan(b, 48), ProcessContext{});
    most = std::max(most, d->tap()->slot(0));
  }
  EXPECT_GT(most, 8.0f);
  EXPECT_LE(most, 12.0f);
  // 0.5 * 2.5 = 1.25, a boost of about 8 dB in the samples themselves, in line with the read-out.
  EXPECT_GT(peak(std::span(hit.l).first(480)), 0.5f * 2.5f) << "the onset itself is louder";
  // The other 47520 frames go in as one block. The read-out then stands for the end of that block,
  // when the boost is gone.
  d->process(std::span(hit.l).subspan(480), std::span(hit.r).subspan(480), ProcessContext{});
  EXPECT_NEAR(d->tap()->slot(0), 0.0f, 0.05f);
}

TEST(Transient, SustainCutsTheRingingTail) {
  auto d = prepared("transient", kRate, {{"sustain_db", -12}});
  const size_t hit = 240, n = 240 + 14400;  // 5 ms hit, 300 ms tail 30 dB down
  Stereo s = square(n, 100.0f, 0.03f);
  // Overwrites the first 240 frames of the quiet square at full scale, which puts the tail about
  // 30 dB below the hit.
  for (size_t i = 0; i < hit; ++i) s.l[i] = s.r[i] = (i % 2 == 0) ? 1.0f : -1.0f;
  const size_t at = hit + 7200;  // 150 ms into the tail
  // Stops at frame 7440 of 14640, because the read-out tells the gain where the processing ended.
  // The sustain cut must have reached its full 12 dB there.
  d->process(std::span(s.l).first(at), std::span(s.r).first(at), ProcessContext{});
  EXPECT_NEAR(d->tap()->slot(0), -12.0f, 0.3f);
}

TEST(Transient, RecordFunctionsServeEmbeddingDevices) {
  TransientShaper t = transient_new();
  ASSERT_EQ(t.tap()->ring_count(), 3u);
  transient_prepare(t, kRate);
  t.set_params({{"attack_db", 9}, {"sustain_db", -9}});
  auto d = prepared("transient", kRate, {{"attack_db", 9}, {"sustain_db", -9}});
  Stereo a = square(9600, 50.0f, 0.4f), b = a;
  transient_process(t, a.l, a.r);
  // The same block length as the direct call, so both paths do the same work and must agree bit
  // for bit.
  run(*d, b, {.block = 9600});
  EXPECT_EQ(a.l, b.l);
  // Meter 2 passes the gain at the end of each period rather than its peak.
  EXPECT_EQ(ring_newest(*t.tap(), 2, 1)[0], t.tap()->slot(0));
  // Clears what the first signal left in the followers. With both settings at 0 the shaper must
  // then pass its input exactly.
  transient_reset(t);
  t.set_params({});  // missing names give 0
  Stereo in = Stereo(noise({.frames = 4800, .amp = 0.5f, .seed = 6}),
                     noise({.frames = 4800, .amp = 0.5f, .seed = 7}));
  Stereo c = in;
  transient_process(t, c.l, c.r);
  EXPECT_EQ(c.l, in.l);
}

// Frames of silence the shaper did not see land it where it would have been had it run them: the next
// hit plays alike, after a short gap (frame by frame) and a long one (closed form).
TEST(Transient, ARestLeavesItWhereSilenceWould) {
  for (const uint64_t gap : {1u, 64u, 65u, 300u, 2400u, 24000u, 240000u}) {
    SCOPED_TRACE(gap);
    TransientShaper rested = transient_new(), ran = transient_new();
    // Both shapers get the same rate, settings and hit, so they hold equal state before the gap.
    for (TransientShaper* t : {&rested, &ran}) {
      transient_prepare(*t, kRate);
      t->set_params({{"attack_db", 12}, {"sustain_db", 9}});
      Stereo hit = square(4800, 50.0f, 0.4f);
      transient_process(*t, hit.l, hit.r);
    }
    // One shaper skips the gap and the other processes that many zeros; the second hit then
    // reveals any difference in the state they reached.
    transient_rest(rested, gap);
    Stereo quiet(gap);
    transient_process(ran, quiet.l, quiet.r);
    Stereo a = square(2400, 70.0f, 0.3f), b = a;
    transient_process(rested, a.l, a.r);
    transient_process(ran, b.l, b.r);
    float apart = 0.0f;
    for (size_t i = 0; i < a.l.size(); ++i) apart = std::max(apart, std::fabs(a.l[i] - b.l[i]));
    // The closed form may differ slightly from running each frame, so a small gap is allowed:
    // 0.003 is 1% of the 0.3 input.
    EXPECT_LT(apart, 0.003f);
  }
}

}  // namespace
}  // namespace vq::test
