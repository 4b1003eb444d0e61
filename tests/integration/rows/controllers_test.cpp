// A reset of all controllers (controller 121, which hosts send at a stop or a start) played through the
// project's host: each synth's bend comes back to the centre, and Yorl lets go of what its pedal holds.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

// Plays key 57 from the first block, with `events` added to the blocks they name; the left channel.
std::vector<float> play(const char* row, const std::vector<std::pair<int, std::vector<uint8_t>>>& events,
                        int blocks, bool key_up_early = false) {
  std::vector<float> out;
  auto plugin = make_plugin(std::string(kIdPrefix) + row);
  if (!plugin || !plugin->activate(kRate, 1, kBlock)) return out;
  for (int b = 0; b < blocks; ++b) {
    InputEventList in;
    for (const auto& [at, bytes] : events)
      if (at == b) in.midi(0, bytes[0], bytes[1], bytes[2]);
    if (b == 0) in.note_on(1, 57, 0.8);
    if (key_up_early && b == 4) in.note_off(0, 57);
    EXPECT_NE(plugin->process(kBlock, in), CLAP_PROCESS_ERROR);
    const auto left = plugin->output(0, 0);
    out.insert(out.end(), left.begin(), left.end());
    plugin->run_main_thread_callbacks();
  }
  return out;
}

// The fundamental from the first autocorrelation peak within 0.9 of the highest between 100 and 1000 Hz,
// refined by a parabola: zero crossings miscount on Moravel's rich default patch.
double hz(const std::vector<float>& x, double from_s, double to_s) {
  const auto from = static_cast<size_t>(from_s * kRate), to = static_cast<size_t>(to_s * kRate);
  const std::span<const float> w = std::span<const float>(x).subspan(from, to - from);
  const int lo = static_cast<int>(kRate / 1000), hi = static_cast<int>(kRate / 100);
  std::vector<double> r(static_cast<size_t>(hi) + 2, 0.0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag)
    for (size_t i = 0; i + static_cast<size_t>(lag) < w.size(); ++i) r[lag] += w[i] * w[i + lag];
  double top = 0.0;
  for (int lag = lo; lag <= hi; ++lag) top = std::max(top, r[lag]);
  for (int lag = lo; lag <= hi; ++lag) {
    if (r[lag] < 0.9 * top || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
    const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
    return kRate / (lag + 0.5 * (a - c) / (a - 2.0 * b + c));
  }
  return 0.0;
}

TEST(ResetAllControllers, BringsEachSynthsBendBackToTheCentre) {
  const std::vector<std::pair<int, std::vector<uint8_t>>> bent_then_reset = {{1, {0xE0, 127, 127}},
                                                                             {70, {0xB0, 121, 0}}};
  for (const char* row : {"yorl", "moravel", "synth"}) {
    SCOPED_TRACE(row);
    const auto plain = play(row, {}, 140);
    const auto reset = play(row, bent_then_reset, 140);
    const double centre = hz(plain, 1.0, 1.45);
    ASSERT_GT(centre, 200.0);
    EXPECT_NEAR(hz(reset, 0.3, 0.7), centre * std::exp2(2.0 / 12.0), centre * 0.005) << "the bend took";
    EXPECT_NEAR(hz(reset, 1.0, 1.45), centre, centre * 0.002);
  }
}

TEST(ResetAllControllers, LetsGoOfTheNotesYorlsPedalHolds) {
  double sum = 0.0;
  const auto held = play("yorl", {{0, {0xB0, 64, 127}}}, 140, true);
  const auto reset = play("yorl", {{0, {0xB0, 64, 127}}, {20, {0xB0, 121, 0}}}, 140, true);
  for (size_t i = held.size() - 24000; i < held.size(); ++i) sum += held[i] * held[i];
  EXPECT_GT(sum, 1.0) << "the pedal holds the note";
  for (size_t i = reset.size() - 24000; i < reset.size(); ++i) EXPECT_EQ(reset[i], 0.0f) << i;
}

}  // namespace
}  // namespace vq::rows_test
