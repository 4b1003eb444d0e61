// Thessel through the project's host: the track passes without stems, a StemSet in the state plays the
// sum of its stems from their song position on (also from files at another rate), mute and solo, and
// the state round-trips byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 480;

// Four stereo stems of 1 s at `rate` in a folder of their own; stem s is the constant (s + 1) / 10 on the
// left and half of it on the right, times `scale`.
std::vector<std::string> stem_files(const std::string& folder, double rate, float scale = 1.0f) {
  const std::filesystem::path dir = std::filesystem::path(scratch_dir()) / "stems" / folder;
  std::vector<std::string> files;
  const char* names[] = {"Vocals", "Drums", "Bass", "Other"};
  for (size_t s = 0; s < 4; ++s) {
    const auto path = dir / (std::string("Song - ") + names[s] + ".wav");
    const size_t n = static_cast<size_t>(rate);
    const std::vector<std::vector<float>> ch = {std::vector<float>(n, scale * 0.1f * (s + 1)),
                                                std::vector<float>(n, scale * 0.05f * (s + 1))};
    EXPECT_FALSE(wav_write(path, ch, rate).has_value());
    files.push_back(path.string());
  }
  return files;
}

std::string stem_set_text(const std::string& id, const std::vector<std::string>& files, uint64_t start,
                          double sr) {
  nlohmann::ordered_json o;
  o["id"] = id;
  o["name"] = "Song";
  o["files"] = files;
  o["start"] = start;
  o["sr"] = sr;
  o["frames"] = static_cast<uint64_t>(sr);
  o["source"] = "file";
  return o.dump();
}

// `callbacks`: the host serves the main-thread callbacks the plug-in asks for.
std::unique_ptr<HostedPlugin> thessel(const std::optional<std::string>& state,
                                      const std::vector<std::pair<const char*, double>>& values = {},
                                      bool callbacks = true) {
  HostedPluginOptions options;
  options.auto_main_thread_callbacks = callbacks;
  auto p = make_plugin("org.velquor.thessel", "velquor.clap", options);
  if (!p) return nullptr;
  if (state) {
    const auto saved = p->save_state();
    if (!saved) return nullptr;
    nlohmann::json doc = nlohmann::json::parse(saved->begin(), saved->end());
    doc["state"] = *state;
    const std::string text = doc.dump();
    if (!p->load_state(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) return nullptr;
  }
  InputEventList set;
  for (const auto& [name, v] : values) set.param_value(0, param_id_for_name(name), v);
  p->flush(set);
  // Offline, the device waits for its stems before the first block.
  if (!p->set_render_mode(true).value_or(false)) return nullptr;
  if (!p->activate(kRate, 1, kBlock)) return nullptr;
  return p;
}

// `blocks` blocks of the constant input 0.9 / -0.3 from song position 0; the left and right outputs.
std::pair<std::vector<float>, std::vector<float>> render(HostedPlugin& p, uint32_t blocks) {
  std::vector<float> l, r;
  for (uint32_t b = 0; b < blocks; ++b) {
    auto in_l = p.input(0, 0);
    auto in_r = p.input(0, 1);
    std::fill(in_l.begin(), in_l.end(), 0.9f);
    std::fill(in_r.begin(), in_r.end(), -0.3f);
    Transport t;
    t.playing = true;
    t.seconds = b * kBlock / kRate;
    EXPECT_NE(p.process(kBlock, InputEventList(), &t), CLAP_PROCESS_ERROR);
    l.insert(l.end(), p.output(0, 0).begin(), p.output(0, 0).begin() + kBlock);
    r.insert(r.end(), p.output(0, 1).begin(), p.output(0, 1).begin() + kBlock);
  }
  return {l, r};
}

TEST(ThesselRow, WithoutStateTheOutputIsTheInput) {
  auto p = thessel(std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->param_count(), 13u);
  EXPECT_EQ(p->latency().value_or(99), 0u);
  const auto [l, r] = render(*p, 20);
  for (size_t i = 0; i < l.size(); ++i) {
    ASSERT_EQ(l[i], 0.9f) << i;
    ASSERT_EQ(r[i], -0.3f) << i;
  }
}

TEST(ThesselRow, TheTrackPassesUntilTheStemsStartAndThenTheySumUp) {
  struct Case {
    double file_rate;
    uint64_t start;  // in samples at the files' rate
    double sr;
  };
  // 0.5 s into the song either way: 24,000 samples at 48 kHz.
  const Case cases[] = {{48000.0, 24000, 48000.0}, {44100.0, 22050, 44100.0}};
  for (const Case& c : cases) {
    const std::string id = "ths_k3vx9" + std::string(c.file_rate == 48000.0 ? "a" : "b");
    auto p = thessel(stem_set_text(id, stem_files(id, c.file_rate), c.start, c.sr));
    ASSERT_TRUE(p);
    const auto [l, r] = render(*p, 150);  // 1.5 s
    for (size_t i = 0; i < 24000; ++i) ASSERT_EQ(l[i], 0.9f) << c.file_rate << " " << i;
    EXPECT_NE(l[24000], 0.9f) << c.file_rate;
    for (size_t i = 24000 + 2400; i < 24000 + 45600; i += 97) {
      ASSERT_NEAR(l[i], 1.0f, 2e-3f) << c.file_rate << " " << i;
      ASSERT_NEAR(r[i], 0.5f, 2e-3f) << c.file_rate << " " << i;
    }
    // After the stems end the track passes again.
    for (size_t i = 72000 + 10; i < l.size(); ++i) ASSERT_EQ(l[i], 0.9f) << c.file_rate << " " << i;
  }
}

TEST(ThesselRow, MuteAndSoloChooseTheStems) {
  const std::string id = "ths_m2tes5";
  const std::string state = stem_set_text(id, stem_files(id, kRate), 0, kRate);
  struct Case {
    std::vector<std::pair<const char*, double>> values;
    float left;
  };
  const Case cases[] = {
      {{{"vocals_mute", 1.0}}, 0.9f},                     // 0.2 + 0.3 + 0.4
      {{{"drums_solo", 1.0}, {"bass_solo", 1.0}}, 0.5f},  // 0.2 + 0.3
      {{{"bass_solo", 1.0}, {"bass_mute", 1.0}}, 0.0f},   // mute wins
      {{{"other_db", -6.0}}, 0.6f + 0.4f * 0.501187f},
      {{{"play", 0.0}}, 0.9f},  // the track (0.9 too, so look at the right)
  };
  for (const Case& c : cases) {
    auto p = thessel(state, c.values);
    ASSERT_TRUE(p);
    const auto [l, r] = render(*p, 20);
    EXPECT_NEAR(l[4800], c.left, 2e-3f) << c.values[0].first;
    if (c.values[0].first == std::string("play"))
      EXPECT_EQ(r[4800], -0.3f);
    else
      EXPECT_NEAR(r[4800], c.left / 2.0f, 2e-3f) << c.values[0].first;
  }
}

TEST(ThesselRow, TheStateRoundTripsByteForByte) {
  const std::string id = "ths_rt2345";
  const std::string state = stem_set_text(id, stem_files(id, kRate), 4800, kRate);
  auto p = thessel(state);
  ASSERT_TRUE(p);
  const auto saved = p->save_state();
  ASSERT_TRUE(saved);
  const nlohmann::json doc = nlohmann::json::parse(saved->begin(), saved->end());
  EXPECT_EQ(doc["state"], state);
  auto q = make_plugin("org.velquor.thessel");
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->load_state(*saved));
  EXPECT_EQ(q->save_state(), saved);
}

// The device state the plug-in saves.
std::string device_state(HostedPlugin& p) {
  const auto saved = p.save_state();
  if (!saved) return "";
  const nlohmann::json doc = nlohmann::json::parse(saved->begin(), saved->end());
  return doc.value("state", "");
}

// A host that duplicates a track loads the same state, and so the same id, into a second instance:
// sharing the id's record, one track's Record armed both, its Clear silenced both, its split landed in
// the other, and other stems it loaded under that id switched what the first played. The copy takes an
// id of its own and plays the same stems; what it loads later leaves the first as it was.
TEST(ThesselRow, ADuplicatedTrackTakesAnIdOfItsOwn) {
  const std::string id = "ths_dup234";
  const std::vector<std::string> files = stem_files(id, kRate);
  const std::string state = stem_set_text(id, files, 0, kRate);
  auto first = thessel(state);
  ASSERT_TRUE(first);
  (void)render(*first, 5);
  auto copy = thessel(state);
  ASSERT_TRUE(copy);
  const auto [copy_l, copy_r] = render(*copy, 10);
  EXPECT_NEAR(copy_l[4500], 1.0f, 2e-3f);

  EXPECT_EQ(device_state(*first), state);
  const nlohmann::json own = nlohmann::json::parse(device_state(*copy));
  const std::string own_id = own.value("id", "");
  EXPECT_NE(own_id, id);
  EXPECT_EQ(own_id.size(), id.size());
  EXPECT_EQ(own_id.rfind("ths_", 0), 0u);
  EXPECT_EQ(own["files"], nlohmann::json(files));

  // The copy's state of before, with other stems under the first's id (an undo in the host).
  const std::string other = stem_set_text(id, stem_files("dup-other", kRate, 2.0f), 0, kRate);
  nlohmann::json doc = nlohmann::json::parse(copy->save_state().value_or(std::vector<uint8_t>{'{', '}'}));
  doc["state"] = other;
  const std::string text = doc.dump();
  ASSERT_TRUE(copy->load_state(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  copy->run_main_thread_callbacks();
  const auto [first_l, first_r] = render(*first, 10);
  const auto [other_l, other_r] = render(*copy, 10);
  EXPECT_NEAR(first_l[4500], 1.0f, 2e-3f);
  EXPECT_EQ(device_state(*first), state);
  EXPECT_NEAR(other_l[4500], 2.0f, 4e-3f);
  EXPECT_NE(nlohmann::json::parse(device_state(*copy)).value("id", ""), id);
}

// A host that never serves the main-thread callback it is asked for (Qtractor): the copy takes its own
// id at its activation, and plays its stems though the first's were still loading.
TEST(ThesselRow, ADuplicateTakesItsOwnIdWhereTheHostServesNoCallback) {
  const std::string id = "ths_nocb23";
  const std::string state = stem_set_text(id, stem_files(id, kRate), 0, kRate);
  auto first = thessel(state, {}, false);
  auto copy = thessel(state, {}, false);
  ASSERT_TRUE(first && copy);
  const auto [first_l, first_r] = render(*first, 10);
  const auto [copy_l, copy_r] = render(*copy, 10);
  EXPECT_NEAR(first_l[4500], 1.0f, 2e-3f);
  EXPECT_NEAR(copy_l[4500], 1.0f, 2e-3f);
  EXPECT_EQ(device_state(*first), state);
  EXPECT_NE(nlohmann::json::parse(device_state(*copy)).value("id", ""), id);
}

}  // namespace
}  // namespace vq::rows_test
