// The drum-kit player through the project's host with a kit the test writes: a hit sounds in the first
// offline block at the kit-bus level, unmapped notes stay silent, the audio thread neither allocates nor
// frees, and the saved state names the kit and renders the same again in a fresh instance.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/events.h"

namespace vq::rows_test {
namespace {

namespace fs = std::filesystem;

fs::path write_kit() {
  const fs::path folder = fs::path(scratch_dir()) / "host-kit";
  fs::create_directories(folder / "samples");
  const std::vector<std::vector<float>> snare{std::vector<float>(24000, 0.3f)};
  EXPECT_EQ(wav_write(folder / "samples" / "snare.wav", snare, 48000.0), std::nullopt);
  std::ofstream(folder / "kit.json")
      << R"({"id":"host-kit","name":"Host Kit","pads":[{"note":38,"name":"Snare",
    "layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/snare.wav"}}]}],"settings":{"vel_sens":0}}]})";
  return folder;
}

// The instance's saved state with its device state text replaced.
std::vector<uint8_t> with_device_state(HostedPlugin& plugin, const std::string& device_state) {
  const auto saved = plugin.save_state();
  EXPECT_TRUE(saved);
  auto doc = nlohmann::ordered_json::parse(std::string(saved->begin(), saved->end()));
  doc["state"] = device_state;
  const std::string text = doc.dump();
  return {text.begin(), text.end()};
}

std::vector<float> render(HostedPlugin& plugin, const std::vector<int16_t>& keys, uint32_t blocks) {
  std::vector<float> out;
  for (uint32_t b = 0; b < blocks; ++b) {
    InputEventList events;
    if (b == 0) {
      for (const int16_t key : keys) events.note_on(0, key, 1.0);
    }
    EXPECT_NE(plugin.process(256, events), CLAP_PROCESS_ERROR);
    for (uint32_t c = 0; c < plugin.output_channels(0); ++c) {
      const auto ch = plugin.output(0, c);
      out.insert(out.end(), ch.begin(), ch.end());
    }
  }
  return out;
}

std::unique_ptr<HostedPlugin> started(const std::vector<uint8_t>& state) {
  auto plugin = make_plugin("org.velquor.kottel");
  if (!plugin) return nullptr;
  EXPECT_TRUE(plugin->load_state(state));
  EXPECT_EQ(plugin->set_render_mode(true), std::optional<bool>(true));
  EXPECT_TRUE(plugin->activate(48000.0, 1, 256));
  EXPECT_TRUE(plugin->start_processing());
  return plugin;
}

TEST(KottelHost, AHitSoundsInTheFirstOfflineBlockAndTheSavedStateRendersTheSameAgain) {
  const fs::path kit = write_kit();
  auto seed = make_plugin("org.velquor.kottel");
  ASSERT_NE(seed, nullptr);
  const std::string device_state = R"({"kit":")" + kit.string() + R"(","kit_id":"host-kit"})";
  auto plugin = started(with_device_state(*seed, device_state));
  ASSERT_NE(plugin, nullptr);
  plugin->reset_audio_heap_use();
  const std::vector<float> first = render(*plugin, {38}, 100);  // past the 0.5 s snare
  // Left channel of the first block: the snare at 0.3 through the kit's default -3 dB, from frame 0.
  const float level = 0.3f * std::pow(10.0f, -3.0f / 20.0f);
  EXPECT_NEAR(first[0], level, 1e-4);
  EXPECT_NEAR(first[100], level, 1e-4);
  const std::vector<float> silent = render(*plugin, {37, 60}, 2);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }))
      << "unmapped notes";
  EXPECT_EQ(plugin->audio_heap_use().allocations, 0u);
  EXPECT_EQ(plugin->audio_heap_use().frees, 0u);

  const auto saved = plugin->save_state();
  ASSERT_TRUE(saved);
  const auto doc = nlohmann::json::parse(std::string(saved->begin(), saved->end()));
  ASSERT_TRUE(doc["state"].is_string());
  EXPECT_NE(doc["state"].get<std::string>().find(kit.string()), std::string::npos)
      << "the state names the kit";
  auto again = started(*saved);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(render(*again, {38}, 100), first)
      << "a fresh instance from the saved state renders bit-identically";
}

}  // namespace
}  // namespace vq::rows_test
