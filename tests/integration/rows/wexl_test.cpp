// Wexl through the project's host: a slice list in the state maps pads to its cuts, each of which plays
// for its own length once the recording has been decoded off the audio thread, without allocating; a pad
// that picks the cut the keys play moves the `slice` value the host and the state keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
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

// The recording decodes on a thread of its own; the engine takes it at a block after that. Until then
// a note sounds nothing: probes with `key` until one does, then lets the probe's cut end.
bool sounds_once_decoded(HostedPlugin& p, int16_t key) {
  bool sounded = false;
  for (int tries = 0; tries < 250 && !sounded; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    InputEventList probe;
    probe.note_on(0, key, 1.0);
    if (p.process(kBlock, probe) == CLAP_PROCESS_ERROR) return false;
    for (float x : p.output(0, 0).first(kBlock)) sounded |= std::fabs(x) > 1e-6f;
  }
  for (int b = 0; b < 100; ++b) (void)p.process(kBlock);
  return sounded;
}

// A state of four cuts over a recording that holds 0.1 × (k + 1) under cut k, so a cut is told by its
// level; with `slice` 2 and the compressor off.
std::unique_ptr<HostedPlugin> four_level_cuts(const std::vector<uint8_t>* saved = nullptr) {
  const auto wav = std::filesystem::path(scratch_dir()) / "wexl-row-levels.wav";
  std::vector<std::vector<float>> ch = {std::vector<float>(48000)};
  for (size_t i = 0; i < ch[0].size(); ++i) ch[0][i] = 0.1f * static_cast<float>(i / 12000 + 1);
  EXPECT_FALSE(wav_write(wav, ch, 48000).has_value());
  auto p = make_plugin("org.velquor.wexl");
  if (!p) return nullptr;
  if (saved) {
    EXPECT_TRUE(p->load_state(*saved));
    return p;
  }
  nlohmann::ordered_json list = {{"source", wav.string()}, {"from", "levels"}, {"how", "grid"}};
  for (int k = 0; k < 4; ++k) list["slices"].push_back({{"s", 0.25 * k + 0.02}, {"e", 0.25 * k + 0.22}});
  const auto state = p->save_state();
  if (!state) return nullptr;
  nlohmann::json doc = nlohmann::json::parse(state->begin(), state->end());
  doc["state"] = list.dump();
  const std::string text = doc.dump();
  EXPECT_TRUE(p->load_state(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  InputEventList set;
  set.param_value(0, param_id_for_name("slice"), 2.0);
  set.param_value(0, param_id_for_name("comp"), 0.0);
  p->flush(set);
  return p;
}

// The cut a note plays, told by its level through the -3 dB output; the note is let go and rings out.
long cut_heard(HostedPlugin& p, int16_t key, OutputEventList* out = nullptr) {
  float peak = 0.0f;
  for (uint32_t b = 0; b < 30; ++b) {
    InputEventList ev;
    if (b == 0) ev.note_on(0, key, 1.0);
    if (b == 4) ev.note_off(0, key);
    EXPECT_NE(p.process(kBlock, ev, nullptr, b == 0 ? out : nullptr), CLAP_PROCESS_ERROR);
    if (b < 1 || b > 3) continue;
    for (float x : p.output(0, 0).first(kBlock)) peak = std::max(peak, std::fabs(x));
  }
  return std::lround(peak / (0.1 * std::pow(10.0, -3.0 / 20.0))) - 1;
}

// The cut the keys play once the state is saved and opened again in a new instance.
long cut_heard_after_reopening(HostedPlugin& p) {
  const auto saved = p.save_state();
  EXPECT_TRUE(saved);
  if (!saved) return -1;
  auto reloaded = four_level_cuts(&*saved);
  EXPECT_TRUE(reloaded);
  if (!reloaded || !reloaded->activate(kRate, 1, kBlock)) return -1;
  EXPECT_TRUE(sounds_once_decoded(*reloaded, 60)) << "the recording never arrived";
  return cut_heard(*reloaded, 60);
}

// In split mode a pad struck from the keyboard picks the cut the keys play. That pick is the `slice`
// value: the host hears of it, the saved project keeps it, and writing `slice` (a panel's click on a pad)
// picks that cut again even when the value was the one before the pad.
TEST(WexlRow, APadsPickIsTheSliceValueTheHostTheStateAndThePanelShare) {
  auto p = four_level_cuts();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->activate(kRate, 1, kBlock));
  ASSERT_TRUE(sounds_once_decoded(*p, 60)) << "the recording never arrived";
  const uint32_t slice = param_id_for_name("slice");
  EXPECT_EQ(cut_heard(*p, 60), 2);

  OutputEventList out;
  EXPECT_EQ(cut_heard(*p, 36, &out), 0);  // C2: pad 1
  bool told = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const HostEvent& e = out.at(i);
    told |= e.header.type == CLAP_EVENT_PARAM_VALUE && e.param_value.param_id == slice &&
            e.param_value.value == 0.0;
  }
  EXPECT_TRUE(told) << "the host hears of the pick";
  EXPECT_EQ(p->param_value(slice), 0.0);
  EXPECT_EQ(cut_heard(*p, 60), 0);

  InputEventList click;
  click.param_value(0, slice, 2.0);
  ASSERT_NE(p->process(kBlock, click), CLAP_PROCESS_ERROR);
  EXPECT_EQ(cut_heard(*p, 60), 2);

  EXPECT_EQ(cut_heard(*p, 37), 1);
  EXPECT_EQ(cut_heard_after_reopening(*p), 1);
}

// A pad's pick and the host's own `slice` later in the same call: the host's value is the one that
// plays, so it is the one the host reads back and the project keeps. The pick stayed the value while the
// keys played the host's cut, and the reopened project played another.
TEST(WexlRow, TheHostsLaterSliceInTheCallOfAPickIsTheValueKept) {
  auto p = four_level_cuts();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->activate(kRate, 1, kBlock));
  ASSERT_TRUE(sounds_once_decoded(*p, 60)) << "the recording never arrived";
  const uint32_t slice = param_id_for_name("slice");
  InputEventList ev;
  ev.note_on(100, 36, 1.0);  // pad 1 picks cut 0
  ev.param_value(300, slice, 1.0);
  ev.note_off(400, 36);
  ASSERT_NE(p->process(kBlock, ev), CLAP_PROCESS_ERROR);
  for (int b = 0; b < 40; ++b) ASSERT_NE(p->process(kBlock), CLAP_PROCESS_ERROR);
  EXPECT_EQ(p->param_value(slice), 1.0);
  EXPECT_EQ(cut_heard(*p, 60), 1);
  EXPECT_EQ(cut_heard_after_reopening(*p), 1);
}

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
  ASSERT_TRUE(sounds_once_decoded(*p, 36)) << "the recording never arrived";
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
