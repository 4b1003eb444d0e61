// Wexl through the project's host: a slice list in the state maps pads to its cuts, each of which plays
// for its own length once the recording has been decoded off the audio thread, without allocating.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

TEST(WexlRow, PadsPlayTheCutsOfTheStateForTheirLength) {
  const auto wav = std::filesystem::path(scratch_dir()) / "wexl-row-loop.wav";
  const std::vector<std::vector<float>> ch = {std::vector<float>(48000, 0.25f)};
  ASSERT_FALSE(wav_write(wav, ch, 48000).has_value());
  nlohmann::ordered_json list = {{"source", wav.string()},
                                 {"from", "loop"},
                                 {"how", "transients"},
                                 {"slices", {{{"s", 0.1}, {"e", 0.2}}, {{"s", 0.3}, {"e", 0.6}}}}};
  auto p = make_plugin("org.velquor.wexl");
  ASSERT_TRUE(p);
  const auto saved = p->save_state();
  ASSERT_TRUE(saved);
  nlohmann::json doc = nlohmann::json::parse(saved->begin(), saved->end());
  doc["state"] = list.dump();
  const std::string text = doc.dump();
  ASSERT_TRUE(p->load_state(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  InputEventList set;
  set.param_value(0, param_id_for_name("play"), 1.0);  // oneshot: every cut to its end
  set.param_value(0, param_id_for_name("comp"), 0.0);
  p->flush(set);
  ASSERT_TRUE(p->activate(kRate, 1, kBlock));
  // The recording decodes on a thread of its own; the engine takes it at a block after that. Until
  // then a pad sounds nothing: probe until one does, then let the probe's cut end.
  bool sounded = false;
  for (int tries = 0; tries < 250 && !sounded; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    InputEventList probe;
    probe.note_on(0, 36, 1.0);
    ASSERT_NE(p->process(kBlock, probe), CLAP_PROCESS_ERROR);
    for (float x : p->output(0, 0).first(kBlock)) sounded |= std::fabs(x) > 1e-6f;
  }
  ASSERT_TRUE(sounded) << "the recording never arrived";
  for (int b = 0; b < 100; ++b) ASSERT_NE(p->process(kBlock), CLAP_PROCESS_ERROR);
  p->reset_audio_heap_use();

  struct Case {
    int16_t key;
    long frames;  // how long it sounds; 0 silent
  };
  for (const Case c : {Case{36, 4800}, Case{37, 14400}, Case{38, 0}}) {
    long first = -1, last = -1;
    for (uint32_t b = 0; b < 48; ++b) {
      InputEventList ev;
      if (b == 0) ev.note_on(0, c.key, 1.0);
      if (b == 1) ev.note_off(0, c.key);
      ASSERT_NE(p->process(kBlock, ev), CLAP_PROCESS_ERROR);
      const auto l = p->output(0, 0);
      for (uint32_t i = 0; i < kBlock; ++i) {
        if (std::fabs(l[i]) > 1e-6f) {
          if (first < 0) first = b * kBlock + i;
          last = b * kBlock + i;
        }
      }
    }
    if (c.frames == 0) {
      EXPECT_EQ(first, -1) << c.key;
    } else {
      ASSERT_GE(first, 0) << c.key;
      EXPECT_NEAR(last - first + 1, c.frames, 3) << c.key;
    }
  }
  EXPECT_EQ(p->audio_heap_use().allocations, 0u);
}

}  // namespace
}  // namespace vq::rows_test
