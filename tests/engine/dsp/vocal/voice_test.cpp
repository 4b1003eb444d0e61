// The voice shifter through the Device interface: latency per detector range, the engine map it builds,
// the shift, the drive and the output trim.
#include "engine/dsp/vocal/voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "engine/catalog.h"
#include "engine/dsp/vocal/tune.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<Device> voice_at(float rate, const ParamMap& p) {
  auto d = make_voice_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(p);
  return d;
}

TEST(VoiceShifter, LatencyFollowsTheRangeAndAlignsTheDryPath) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (int range = 0; range < 4; ++range) {
      auto d = voice_at(rate, test::params_with("voice", {{"mode", 1}, {"voice", range}, {"mix", 0}}));
      const auto expected = static_cast<uint32_t>(
          std::lround(kTuneVoiceRanges[static_cast<size_t>(range)].lookahead_ms * 0.001 * rate));
      ASSERT_EQ(d->latency(), expected) << rate << " range " << range;
      Stereo s(4 * expected + 500);
      s.l[11] = s.r[11] = 1.0f;
      test::run(*d, s, {.block = 253});
      EXPECT_EQ(test::argmax_abs(s.l), 11u + expected) << rate << " range " << range;
      EXPECT_NEAR(s.l[11 + expected], 1.0f, 1e-6f);
      EXPECT_EQ(test::argmax_abs(s.r), 11u + expected);
    }
    EXPECT_EQ(voice_at(rate, test::params_with("voice", {{"mode", 0}}))->latency(), 0u);
  }
}

TEST(VoiceShifter, AHalfMixDoubleIsTimeAlignedWithTheShiftedVoice) {
  // With no shift the engine's voice and the delayed dry copy coincide, so a 0.5 mix keeps the level.
  const float rate = 48000.0f;
  auto wet = voice_at(rate, test::params_with("voice", {{"mode", 1}}));
  auto half = voice_at(rate, test::params_with("voice", {{"mode", 1}, {"mix", 0.5}}));
  Stereo a = test::voiced({.rate = rate, .hz = 220.0, .amp = 0.4f, .frames = 48000}), b = a;
  test::run(*wet, a, {.block = 480});
  test::run(*half, b, {.block = 480});
  const float ra = test::rms(a.l, 24000, 48000), rb = test::rms(b.l, 24000, 48000);
  ASSERT_GT(ra, 0.1f);
  EXPECT_NEAR(rb / ra, 1.0f, 0.1f);
}

// The fundamental's frequency from zero crossings of the second half of a (mostly sinusoidal) output.
double output_hz(const std::vector<float>& x, double rate) {
  int crossings = 0;
  double first = -1.0, last = 0.0;
  for (size_t i = x.size() / 2 + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 10 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double shifted_hz(double pitch) {
  const float rate = 48000.0f;
  auto d = voice_at(rate, test::params_with("voice", {{"pitch", pitch}}));
  Stereo s = test::voiced({.rate = rate, .hz = 220.0, .amp = 0.4f, .frames = 48000});
  test::run(*d, s, {.block = 331});
  return output_hz(s.l, rate);
}

TEST(VoiceShifter, PitchMovesTheVoiceBySemitones) {
  for (double pitch : {-5.0, 5.0, 7.0, 12.0}) {
    const double want = 220.0 * std::exp2(pitch / 12.0);
    EXPECT_NEAR(shifted_hz(pitch), want, want * 0.03) << pitch;
  }
}

// The repetition rate of the second half of an output: the shortest lag whose normalised autocorrelation
// comes within 10 % of the best one. A downward shift keeps a sine's energy near its own frequency
// (formants stay), so zero crossings would read a harmonic; the period is what moves.
double fundamental_hz(const std::vector<float>& x, double rate) {
  const size_t begin = x.size() / 2, len = x.size() / 4;
  std::vector<double> r;
  for (size_t lag = 40; lag <= 1200; ++lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = begin; i < begin + len; ++i) {
      xy += double(x[i]) * x[i + lag];
      xx += double(x[i]) * x[i];
      yy += double(x[i + lag]) * x[i + lag];
    }
    r.push_back(xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0);
  }
  const double best = *std::max_element(r.begin(), r.end());
  for (size_t k = 1; k + 1 < r.size(); ++k) {
    if (r[k] >= 0.9 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1]) return rate / static_cast<double>(k + 40);
  }
  return 0.0;
}

TEST(VoiceShifter, ShiftsDownMoveThePeriod) {
  const float rate = 48000.0f;
  for (double pitch : {-12.0, -7.0}) {
    auto d = voice_at(rate, test::params_with("voice", {{"pitch", pitch}}));
    Stereo s = test::voiced({.rate = rate, .hz = 220.0, .amp = 0.4f, .frames = 48000});
    test::run(*d, s, {.block = 331});
    const double want = 220.0 * std::exp2(pitch / 12.0);
    EXPECT_NEAR(fundamental_hz(s.l, rate), want, want * 0.03) << pitch;
  }
}

TEST(VoiceShifter, EngineValuesCarryQuantizeAndRobotSettings) {
  auto v = voice_new();
  voice_set_params(
      *v, test::params_with("voice",
                            {{"quantize", 1}, {"pitch", 0.5}, {"key", 4}, {"scale", 20}, {"not_a_name", 3}}));
  // The engine rows the shifter never writes stay at the engine's defaults.
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("reference_hz")], 440.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("vib_rate_hz")], 5.5);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("range_high")], 108.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("detune")], -50.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("amount")], 1.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("speed_ms")], 12.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("transpose")], 0.5);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("key")], 4.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("scale")], 12.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("mix")], 1.0);

  voice_set_params(
      *v,
      test::params_with("voice", {{"robot", 1}, {"robot_note", 9}, {"scale", 1}, {"key", 7}, {"pitch", 3}}));
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("scale")], 13.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("follow_project")], 0.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("key")], 4.0);  // robot leaves the key alone
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("hard_tune")], 1.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("vibrato")], 0.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("detune")], -300.0);
  for (size_t k = 0; k < 12; ++k) {
    EXPECT_DOUBLE_EQ(v->engine_values[tune_row("note_c") + k], k == 9 ? 1.0 : 0.0) << k;
  }

  // The project key sticks until a later map brings another.
  ParamMap p = test::params_with("voice", {{"_pkey", 5}, {"_pscale", 1}});
  voice_set_params(*v, p);
  voice_set_params(*v, builtin_default_params("voice"));
  EXPECT_DOUBLE_EQ(v->engine_values[kTuneProjectKey], 5.0);
  EXPECT_DOUBLE_EQ(v->engine_values[kTuneProjectScale], 1.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("detune")], 0.0);
  EXPECT_DOUBLE_EQ(v->engine_values[tune_row("amount")], 0.0);
}

TEST(VoiceShifter, DriveAndOutputTrimShapeTheShiftedVoice) {
  const float rate = 48000.0f;
  auto render = [&](const ParamMap& p) {
    auto d = voice_at(rate, p);
    Stereo s = test::stereo_sine({.rate = rate, .hz = 200.0, .amp = 1.0f, .frames = 24000});
    test::run(*d, s, {.block = 480});
    return s;
  };
  const Stereo clean = render(builtin_default_params("voice"));
  const Stereo quiet = render(test::params_with("voice", {{"output_db", -24}}));
  EXPECT_NEAR(test::rms(quiet.l, 12000, 24000) / test::rms(clean.l, 12000, 24000),
              std::pow(10.0f, -24.0f / 20.0f), 1e-3f);

  const Stereo driven = render(test::params_with("voice", {{"drive_db", 30}}));
  float peak = 0.0f;
  for (size_t i = 12000; i < 24000; ++i) peak = std::max(peak, std::fabs(driven.l[i]));
  EXPECT_NEAR(peak, 0.25f / std::tanh(0.25f * std::pow(10.0f, 1.5f)), 0.03f);
}

// A value a host sends at the first frame, settled, plays from the first sample as the same value loaded
// with the device: the drive, the mix and the output trim do not glide in from the values it was built with.
TEST(VoiceShifter, AValueSettledAtTheFirstFramePlaysAsALoadedOne) {
  const std::pair<std::string_view, double> cases[] = {
      {"drive_db", 24.0}, {"mix", 0.0}, {"mix", 0.5}, {"output_db", -24.0}, {"output_db", 12.0}};
  // A shifted voice, so that the wet path differs from the dry one.
  const ParamMap base = {{"pitch", 7.0}};
  const Stereo in = test::voiced({.rate = 48000.0f, .hz = 200.0, .amp = 0.4f, .frames = 4800});
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
    Stereo loaded, sent;
    ASSERT_TRUE(test::loaded_and_sent("voice", base, {{std::string(name), value}}, in, loaded, sent));
    ASSERT_GT(test::rms(loaded.l, 2400, 4800), 1e-3f);
    EXPECT_EQ(sent.l, loaded.l);
    EXPECT_EQ(sent.r, loaded.r);
  }
}

}  // namespace
}  // namespace vq
