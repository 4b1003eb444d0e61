// Tone analysis: the gated loudness, the test performance, the cabinet decision and the output level a
// capture of known gain gets, through every way a capture plays (at its rate, resampled, not at all).
#include "engine/gravik/excite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gravik/nam.h"

namespace vq::gravik {
namespace {

// A one-tap Linear capture: it multiplies by `gain`.
Capture gain_capture(float gain, double rate = 48000.0, const char* gear_type = "amp",
                     const char* architecture = "Linear") {
  const std::string text = std::string(R"({"architecture":")") + architecture +
                           R"(","config":{"receptive_field":1,"bias":false},"sample_rate":)" +
                           std::to_string(rate) + R"(,"metadata":{"name":"Probe","gear_type":")" + gear_type +
                           R"("},"weights":[)" + std::to_string(gain) + "]}";
  Result<Capture> c = nam_capture_from_text(text, "probe.nam");
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return c.ok() ? *c : Capture{};
}

TEST(GravikGatedLoudness, ReferenceSignals) {
  std::vector<float> square(1024);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 7) % 2 == 0 ? 1.0f : -1.0f;
  EXPECT_NEAR(gated_loudness_db(square), 0.0f, 1e-5f);
  EXPECT_NEAR(gated_loudness_db(std::vector<float>(1024, 0.1f)), -20.0f, 1e-4f);
  EXPECT_EQ(gated_loudness_db({}), -120.0f);
  const GatedLoudness silent = gated_loudness(std::vector<float>(5000, 0.0f));
  EXPECT_EQ(silent.db, -200.0f);
  EXPECT_EQ(silent.above, 0u);
  // A quiet tail under -30 dB of the loud part is gated out: the mean is that of the loud blocks alone.
  std::vector<float> loud_then_quiet(40 * 1024, 0.5f);
  std::fill(loud_then_quiet.begin() + 20 * 1024, loud_then_quiet.end(), 0.001f);
  const GatedLoudness g = gated_loudness(loud_then_quiet);
  EXPECT_EQ(g.above, 20u);
  EXPECT_NEAR(g.db, 20.0f * std::log10(0.5f), 1e-4f);
}

TEST(GravikExcite, PerformanceLengthAndLevel) {
  for (const auto& [instrument, frames] : {std::pair<uint8_t, size_t>{0, 708480}, {1, 457920}}) {
    const std::vector<float> s = excite_signal(instrument);
    EXPECT_EQ(s.size(), frames + 64) << int{instrument};
    EXPECT_NEAR(gated_loudness_db(s), -24.0f, 0.01f) << int{instrument};
    float peak = 0.0f;
    for (const float v : s) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.1f) << "plucked notes stand well above the gated mean";
    EXPECT_LT(peak, 1.0f);
    // The phrases start at 0 and fade to silence before each 40 ms gap.
    EXPECT_NE(s[10], 0.0f);
    EXPECT_LT(std::fabs(s[frames + 63]), 1e-3f);
  }
}

TEST(GravikToneAnalysis, CabinetDecisionFollowsTheGearType) {
  const std::vector<float> generic = starting_rig(0, "clean").cab_db;
  const std::vector<float> flat(kGridPoints, 0.0f);
  struct Case {
    const char* gear_type;
    CabChoice choice;
    bool cabinet;
  };
  const Case cases[] = {
      {"Full_Rig", CabChoice::automatic, false}, {"Full_Rig", CabChoice::add, true},
      {"Amp Head", CabChoice::automatic, true},  {"2x12 cab", CabChoice::automatic, false},
      {"studio", CabChoice::automatic, false},   {"amp", CabChoice::none, false},
  };
  for (const Case& c : cases) {
    const Rig rig = tone_analysis(gain_capture(0.5f, 48000.0, c.gear_type), 0, c.choice);
    EXPECT_EQ(rig.cab_db, c.cabinet ? generic : flat) << c.gear_type;
    EXPECT_EQ(rig.name, "Probe");
    EXPECT_EQ(rig.voicing, "linear");
    EXPECT_EQ(rig.gain_db, 0.0);
    EXPECT_EQ(rig.tight_hz, 15.0);
    EXPECT_TRUE(rig.nam.has_value());
    EXPECT_FALSE(rig.chain.cab.has_value());
  }
}

// With no cabinet the rig is the capture's gain and near-flat filters, so the level that brings the
// -24 dB performance to -20 dB is 4 dB less the capture's gain, clamped to +-36 dB.
TEST(GravikToneAnalysis, LevelBringsThePerformanceToMinus20Db) {
  struct Case {
    const char* what;
    Capture capture;
    uint8_t instrument;
    double level_db;
  };
  const Case cases[] = {
      {"half gain", gain_capture(0.5f), 0, 4.0 + 6.0206},
      {"bass, double gain", gain_capture(2.0f), 1, 4.0 - 6.0206},
      {"resampled from 44.1 kHz", gain_capture(0.5f, 44100.0), 0, 4.0 + 6.0206},
      {"far too quiet", gain_capture(1e-3f), 0, 36.0},
      {"far too loud", gain_capture(1e3f), 0, -36.0},
      {"silent: refused at load, the amp step alone", gain_capture(0.0f), 0, 4.0},
      {"does not load: the amp step alone", gain_capture(0.5f, 48000.0, "amp", "ConvNet"), 0, 4.0},
  };
  for (const Case& c : cases) {
    const Rig rig = tone_analysis(c.capture, c.instrument, CabChoice::none);
    EXPECT_NEAR(rig.level_db, c.level_db, 0.05) << c.what;
    EXPECT_EQ(rig.instrument, c.instrument) << c.what;
  }
}

}  // namespace
}  // namespace vq::gravik
