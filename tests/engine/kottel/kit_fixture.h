// Small drum kits written by the tests: constant-level samples (so a hit's level names its layer and
// round robin), a kit.json beside them, and a device built the way the plug-in builds one.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/kottel/kottel_device.h"
#include "tests/support/temp_env.h"

namespace vq::kottel_test {

// A mono sample of `frames` frames at `level` (the first and last frames too, so reads are flat).
inline void write_level(const std::filesystem::path& path, float level, size_t frames,
                        double rate = 48000.0) {
  std::filesystem::create_directories(path.parent_path());
  const std::vector<std::vector<float>> ch{std::vector<float>(frames, level)};
  ASSERT_EQ(wav_write(path, ch, rate), std::nullopt);
}

// A mono sine of `frames` frames at `level` peak.
inline void write_tone(const std::filesystem::path& path, double hz, float level, size_t frames,
                       double rate = 48000.0) {
  std::filesystem::create_directories(path.parent_path());
  std::vector<std::vector<float>> ch{std::vector<float>(frames)};
  for (size_t i = 0; i < frames; ++i)
    ch[0][i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  ASSERT_EQ(wav_write(path, ch, rate), std::nullopt);
}

// Kick on 36: layers 1-63 (round robins at 0.10, 0.11, 0.12) and 64-127 (0.20, 0.21, 0.22), mics
// "close" and "room" (room at a quarter of close). Snare on 38: one sample 0.3, close only. Open hat on
// 46 and closed hat on 42 in choke group 1, each 0.4 for a second. Every pad has vel_sens 0.
inline void write_test_kit(const std::filesystem::path& folder, const std::string& extra_top = "") {
  const size_t n = 24000;  // 0.5 s
  for (int layer = 0; layer < 2; ++layer) {
    for (int rr = 0; rr < 3; ++rr) {
      const float level = 0.1f * static_cast<float>(layer + 1) + 0.01f * static_cast<float>(rr);
      const std::string stem = "kick_l" + std::to_string(layer) + "_r" + std::to_string(rr);
      write_level(folder / "samples" / (stem + "_close.wav"), level, n);
      write_level(folder / "samples" / (stem + "_room.wav"), level * 0.25f, n);
    }
  }
  write_level(folder / "samples" / "snare.wav", 0.3f, n);
  write_level(folder / "samples" / "hat.wav", 0.4f, 48000);
  const auto rr = [](int layer, int r) {
    const std::string stem = "samples/kick_l" + std::to_string(layer) + "_r" + std::to_string(r);
    return R"({"files":{"close":")" + stem + R"(_close.wav","room":")" + stem + R"(_room.wav"}})";
  };
  std::string json = R"({"id":"test-kit","name":"Test Kit","category":"acoustic","mics":["close","room"],)" +
                     extra_top + R"("pads":[{"note":36,"name":"Kick","layers":[)";
  for (int layer = 0; layer < 2; ++layer) {
    json += std::string(layer ? "," : "") + R"({"vel":[)" + (layer ? "64,127" : "1,63") + R"(],"rr":[)" +
            rr(layer, 0) + "," + rr(layer, 1) + "," + rr(layer, 2) + "]}";
  }
  json += R"(],"settings":{"vel_sens":0}},)";
  json +=
      R"({"note":38,"name":"Snare","layers":[{"vel":[1,127],"rr":[{"files":{"close":"samples/snare.wav"}}]}],"settings":{"vel_sens":0}},)";
  json +=
      R"({"note":42,"name":"Closed Hat","choke":1,"layers":[{"vel":[1,127],"rr":[{"files":{"close":"samples/hat.wav"}}]}],"settings":{"vel_sens":0}},)";
  json +=
      R"({"note":46,"name":"Open Hat","choke":1,"layers":[{"vel":[1,127],"rr":[{"files":{"close":"samples/hat.wav"}}]}],"settings":{"vel_sens":0}}]})";
  test::write_file(folder / "kit.json", json);
}

// A device built in the plug-in's order, offline so that the kit is in place when this returns.
inline std::unique_ptr<Device> make_kottel(const std::optional<std::string>& state,
                                           const ParamMap& params = {}, float rate = 48000.0f) {
  std::unique_ptr<Device> d = kottel_new();
  d->set_sample_rate(rate, 1024);
  d->load_state(state);
  ParamMap p = builtin_default_params("kottel");
  for (const auto& [k, v] : params) p[k] = v;
  d->set_params(p);
  d->set_offline(true);
  return d;
}

inline std::string state_for(const std::filesystem::path& folder, const std::string& rest = "") {
  return R"({"kit":")" + folder.string() + R"(","kit_id":"test-kit")" + rest + "}";
}

// One block with the given events; returns the left and right outputs.
struct Block {
  std::vector<float> l, r;
};
inline Block run(Device& d, uint32_t frames, std::vector<BlockEvent> events = {}) {
  Block b{std::vector<float>(frames), std::vector<float>(frames)};
  ProcessContext ctx;
  ctx.events = events;
  d.process(b.l, b.r, ctx);
  return b;
}

inline BlockEvent note_on(uint32_t at, uint8_t note, uint8_t vel) {
  return BlockEvent{at, 0x90, note, vel, 3};
}
inline BlockEvent note_off(uint32_t at, uint8_t note) { return BlockEvent{at, 0x80, note, 0, 3}; }

inline float db(double v) { return static_cast<float>(std::pow(10.0, v / 20.0)); }

}  // namespace vq::kottel_test
