// Stereo imager (width, bass mono, read-outs), chorus (delay limits, LFO, feedback, mix) and amp
// (silence, drive, model choice, cabinet, tone stack, level, Tap).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/dsp/dynamics/harness.h"

namespace vq::test {
namespace {

// Drives three devices with signals whose result can be worked out by hand: sines, seeded noise,
// single impulses and silence. The tests build a device through prepared(), run a buffer through
// it in place and then check the samples or the device's Tap. Because run() overwrites its buffer,
// tests that compare with the input keep a copy first. Several read-outs describe the latest
// block, so their expected values depend on the block size given to run().
constexpr float kRate = 48000.0f;

std::vector<float> negated(std::vector<float> v) {
  for (float& x : v) x = -x;
  return v;
}

TEST(Imager, WidthZeroFoldsToTheMid) {
  auto d = prepared("imager", kRate, {{"width", 0}, {"output_db", -6}});
  Stereo in = stereo(noise(48000, 0.5f, 1), sine(48000, kRate, 300.0f, 0.5f));
  Stereo s = in;
  run(*d, s, 129);
  // A trim of -6 dB is a factor of about 0.501, applied here to the mean of both channels.
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(s.l[i], s.r[i]);
    ASSERT_NEAR(s.l[i], (in.l[i] + in.r[i]) * 0.5f * g, 1e-6f);
  }
  // Slot 0 reads 1 for identical channels and -1 for opposite ones.
  EXPECT_NEAR(d->tap()->slot(0), 1.0f, 1e-5f);
}

TEST(Imager, UnityWidthPassesWithTheTrimOnly) {
  auto d = prepared("imager", kRate, {{"output_db", 6}});
  Stereo in = stereo(noise(9600, 0.5f, 2), noise(9600, 0.5f, 3));
  Stereo s = in;
  run(*d, s, 64);
  const float g = std::pow(10.0f, 6.0f / 20.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_NEAR(s.l[i], in.l[i] * g, 1e-6f);
    ASSERT_NEAR(s.r[i], in.r[i] * g, 1e-6f);
  }
}

TEST(Imager, DoubleWidthOfPureSideIsAntiCorrelated) {
  auto d = prepared("imager", kRate, {{"width", 2}});
  const std::vector<float> x = sine(48000, kRate, 500.0f, 0.3f);
  // With right as the negative of left the mid is zero and the side equals x, so width 2 simply
  // doubles the signal.
  Stereo s = stereo(x, negated(x));
  run(*d, s, 500);
  EXPECT_NEAR(s.l[1000], 2.0f * x[1000], 1e-6f);
  EXPECT_NEAR(d->tap()->slot(0), -1.0f, 1e-5f);
  // The slots hold the peaks of the last block. 48000 frames divide into 96 whole blocks of 500,
  // so that block is exactly the last 500 frames.
  EXPECT_FLOAT_EQ(d->tap()->slot(2), peak(std::span(s.l).last(500)));
  EXPECT_FLOAT_EQ(d->tap()->slot(3), peak(std::span(s.r).last(500)));
  const std::vector<float> r0 = ring_newest(*d->tap(), 0, 500), r1 = ring_newest(*d->tap(), 1, 500);
  EXPECT_EQ(r0, std::vector<float>(s.l.end() - 500, s.l.end()));
  EXPECT_EQ(r1, std::vector<float>(s.r.end() - 500, s.r.end()));
}

TEST(Imager, BassMonoSwitchesOnAt20HzAndRemovesOnlyLowSide) {
  // The input is pure side, so whatever the bass mono filter takes away shows directly as lost
  // level.
  const auto out = [](double mono_below, float hz) {
    auto d = prepared("imager", kRate, {{"mono_below", mono_below}});
    const std::vector<float> x = sine(96000, kRate, hz, 0.5f);
    Stereo s = stereo(x, negated(x));
    run(*d, s, 256);
    return s;
  };
  EXPECT_EQ(out(19, 100.0f).l, out(0, 100.0f).l) << "19 Hz is off";
  EXPECT_NE(out(20, 100.0f).l, out(0, 100.0f).l);
  const Stereo low = out(200, 30.0f), high = out(200, 3000.0f);
  // The reference 0.5 / sqrt(2) is the RMS of a 0.5 sine. The first of the two seconds is left out
  // so that the filter has settled.
  EXPECT_LT(db(rms(std::span(low.l).last(48000)) / (0.5 / std::sqrt(2.0))), -20.0);
  EXPECT_NEAR(db(rms(std::span(high.l).last(48000)) / (0.5 / std::sqrt(2.0))), 0.0, 0.05);
}

TEST(Imager, ReadoutsForSilenceAndMono) {
  auto d = prepared("imager", kRate);
  Stereo quiet(4800);
  run(*d, quiet, 480);
  // With no energy the ratio behind this value would be 0 / 0, so silence must give a plain 0.
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), -120.0f);
  const std::vector<float> x = sine(96000, kRate, 1000.0f, 0.5f);
  Stereo mono = stereo(x, x);
  run(*d, mono, 480);
  // No side at all: the ratio is the 1e-12 floor over the mid power 0.125.
  EXPECT_NEAR(d->tap()->slot(1), 10.0f * std::log10(1e-12f / 0.125f), 0.05f);
  EXPECT_NEAR(d->tap()->slot(0), 1.0f, 1e-5f);
}

// Returns the index of the largest magnitude at or after `from`; ties keep the earlier one.
// Callers start past frame 0 to skip the dry impulse. If `from` is at or past the end, it is
// returned unchanged.
size_t strongest_after(const std::vector<float>& v, size_t from) {
  size_t best = from;
  for (size_t i = from; i < v.size(); ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  return best;
}

TEST(Chorus, MixZeroIsBitExactAndMixOneAddsHalfTheDry) {
  // High feedback keeps the delay path busy, which shows that nothing of it leaks out at mix 0.
  auto d0 = prepared("chorus", kRate, {{"mix", 0}, {"feedback", 0.9}});
  Stereo in = stereo(noise(9600, 0.8f, 4), noise(9600, 0.8f, 5));
  Stereo s = in;
  run(*d0, s, 100);
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);

  auto d1 = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 0}, {"delay_ms", 12}});
  Stereo imp(2000);
  imp.l[0] = imp.r[0] = 1.0f;
  run(*d1, imp, 333);
  // The dry impulse comes out at half height and the echo at full height, 0.012 * 48000 = 576
  // frames later.
  EXPECT_EQ(imp.l[0], 0.5f);
  EXPECT_NEAR(imp.l[576], 1.0f, 1e-3f) << "12 ms at 48 kHz";
  EXPECT_NEAR(imp.r[576], 1.0f, 1e-3f);
  // Blocks of 333 leave frames 1998 and 1999 for the last one, well past the echo.
  EXPECT_EQ(d1->tap()->slot(1), 0.0f) << "the last block held only silence";
}

TEST(Chorus, RightLfoRunsAQuarterCycleAhead) {
  // At 0.05 Hz a cycle lasts 960000 frames, so the LFO hardly moves before the echoes arrive. The
  // right one is due at 12 + 3 = 15 ms, or 720 frames.
  auto d = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 3}, {"delay_ms", 12}, {"rate_hz", 0.05}});
  Stereo imp(4800);
  imp.l[0] = imp.r[0] = 1.0f;
  run(*d, imp, 4800);
  EXPECT_NEAR(static_cast<double>(strongest_after(imp.l, 100)), 576.0, 1.0);  // sin(0) = 0: the base delay
  EXPECT_NEAR(static_cast<double>(strongest_after(imp.r, 100)), 720.0, 1.0);  // sin(pi/2) = 1: plus the depth
}

TEST(Chorus, DelayIsHeldWithinHalfAMillisecondAndTheLine) {
  // A request of 0 ms is raised to 24 frames (0.5 ms), and 200 ms is cut to 4798 frames, just
  // under 100 ms.
  for (const auto& [delay_ms, at] : {std::pair{0.0, size_t{24}}, std::pair{200.0, size_t{4798}}}) {
    SCOPED_TRACE(delay_ms);
    auto d = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 0}, {"delay_ms", delay_ms}});
    Stereo imp(6000);
    imp.l[0] = imp.r[0] = 1.0f;
    run(*d, imp, 1000);
    EXPECT_EQ(strongest_after(imp.l, 1), at);
    EXPECT_NEAR(imp.l[at], 1.0f, 1e-3f);
  }
}

TEST(Chorus, FeedbackRepeatsTheEcho) {
  auto d = prepared("chorus", kRate, {{"mix", 1}, {"depth_ms", 0}, {"delay_ms", 5}, {"feedback", 0.9}});
  Stereo imp(2000);
  imp.l[0] = imp.r[0] = 1.0f;
  run(*d, imp, 256);
  // 5 ms is 240 frames. Each pass through the loop multiplies by 0.9, giving 1, 0.9 and 0.81 at
  // multiples of 240.
  EXPECT_NEAR(imp.l[240], 1.0f, 1e-3f);
  EXPECT_NEAR(imp.l[480], 0.9f, 1e-3f);
  EXPECT_NEAR(imp.l[720], 0.81f, 1e-3f);
}

TEST(Chorus, LfoPhaseIsContinuousAcrossBlocksAndReset) {
  auto d = prepared("chorus", kRate, {{"rate_hz", 0.8}});
  Stereo s = stereo(noise(30000, 0.1f, 6), noise(30000, 0.1f, 7));
  run(*d, s, 1000);
  d->reset();
  Stereo more(42000);
  run(*d, more, 999);
  // The reset must not restart the LFO: 30000 + 42000 frames make 1.2 cycles, so the phase is 0.2.
  // Counting from the reset alone would give 0.7.
  EXPECT_NEAR(d->tap()->slot(0), std::fmod(72000.0 * 0.8 / 48000.0, 1.0), 1e-3);
}

TEST(Chorus, RateBelowTenHertzPassesThrough) {
  auto d = prepared("chorus", 5.0f);
  Stereo in = stereo(noise(50, 0.5f, 8), noise(50, 0.5f, 9));
  Stereo s = in;
  run(*d, s, 7);
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
}

TEST(Amp, SilenceStaysExactlySilent) {
  for (int model : {0, 1, 2}) {
    // 48 dB multiplies by about 251, so even a tiny offset produced from zero input would fail the
    // exact comparison.
    auto d = prepared("amp", kRate, {{"model", model}, {"gain_db", 48}});
    Stereo s(4800);
    run(*d, s, 300);
    EXPECT_EQ(peak(s.l), 0.0f);
    EXPECT_EQ(peak(s.r), 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d->tap()->slot(k), 0.0f);
  }
}

TEST(Amp, DrivePeakIsTheLevelIntoTheFirstStage) {
  auto d = prepared("amp", kRate, {{"model", 0}, {"gain_db", 48}});
  // The right channel is half as loud, so the read-outs must follow the louder one. A 750 Hz
  // period is 64 frames, which puts a sample right on the peak in every block.
  Stereo s = stereo(sine(48000, kRate, 750.0f, 0.01f), sine(48000, kRate, 750.0f, 0.005f));
  run(*d, s, 480);
  // 48 dB of drive after the +2 dB bell at 750 Hz.
  EXPECT_NEAR(db(d->tap()->slot(1) / 0.01), 50.0, 0.1);
  EXPECT_NEAR(d->tap()->slot(0), 0.01f, 1e-5f);
  EXPECT_FLOAT_EQ(d->tap()->slot(2),
                  std::max(peak(std::span(s.l).last(480)), peak(std::span(s.r).last(480))));
}

TEST(Amp, ModelIsRoundedAndLimited) {
  const auto out = [](double model) {
    auto d = prepared("amp", kRate, {{"model", model}});
    Stereo s = stereo(sine(4800, kRate, 220.0f, 0.3f), noise(4800, 0.3f, 10));
    run(*d, s, 256);
    return s.l;
  };
  // Values outside 0 to 2 are held at the nearest end, and 1.5 rounds up to 2. The two
  // inequalities at the end prove that the models differ, without which the equalities would say
  // nothing.
  EXPECT_EQ(out(7), out(2));
  EXPECT_EQ(out(-3), out(0));
  EXPECT_EQ(out(0.4), out(0));
  EXPECT_EQ(out(1.5), out(2));
  EXPECT_NE(out(0), out(1));
  EXPECT_NE(out(1), out(2));
}

// Small signals keep the stages nearly linear, so the filters show in the output level.
double level_at(const ParamMap& p, float hz) {
  auto d = prepared("amp", kRate, p);
  Stereo s = stereo(sine(48000, kRate, hz, 1e-4f), sine(48000, kRate, hz, 1e-4f));
  run(*d, s, 512);
  // Measures the second half of the run, after the filters have settled. Callers subtract two such
  // levels, so gain common to both cancels out.
  return db(rms(std::span(s.l).last(24000)));
}

TEST(Amp, CabinetAndToneStackShapeTheSpectrum) {
  const ParamMap clean = {{"model", 0}, {"gain_db", 0}, {"cab", 0}};
  ParamMap cab = clean;
  cab["cab"] = 1;
  EXPECT_LT(level_at(cab, 10000.0f) - level_at(clean, 10000.0f), -12.0) << "the speaker rolls off the top";
  ParamMap bass = clean;
  bass["bass"] = 12;
  EXPECT_GT(level_at(bass, 60.0f) - level_at(clean, 60.0f), 9.0);
  // The bass boost must leave 5 kHz alone, so a plain rise in overall gain would fail here.
  EXPECT_NEAR(level_at(bass, 5000.0f) - level_at(clean, 5000.0f), 0.0, 0.3);
  ParamMap presence = clean;
  presence["presence"] = -12;
  EXPECT_LT(level_at(presence, 4200.0f) - level_at(clean, 4200.0f), -10.0);
}

TEST(Amp, LevelScalesTheOutputAndTheRingCarriesTheMono) {
  const auto out = [](double level_db) {
    auto d = prepared("amp", kRate, {{"level_db", level_db}});
    Stereo s = stereo(sine(4800, kRate, 110.0f, 0.5f), sine(4800, kRate, 165.0f, 0.5f));
    run(*d, s, 480);
    // The device is destroyed when the lambda returns; the shared Tap in the pair keeps its rings
    // readable afterwards.
    return std::pair{s, d->tap()};
  };
  const auto [a, tap_a] = out(0);
  const auto [b, tap_b] = out(-12);
  const float g = std::pow(10.0f, -12.0f / 20.0f);
  // Plain scaling by about 0.251 holds only if the level acts after the nonlinear stages.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b.l[i], a.l[i] * g, 1e-6f);
  const std::vector<float> ring = ring_newest(*tap_a, 0, a.size());
  // The channels carry different tones, so a ring fed from one side alone would not match.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(ring[i], (a.l[i] + a.r[i]) * 0.5f);
}

}  // namespace
}  // namespace vq::test
