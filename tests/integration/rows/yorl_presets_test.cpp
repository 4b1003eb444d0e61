// Every Yorl factory preset played through the project's host: its parameters sent as events, its tables
// in the device state, one short note in its register. Each must sound, stay finite and within one, and
// keep the shape its block promises (pads swell, plucks and drums die away).
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/util/json.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tests/integration/rows/yorl_preset_list.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Drums and hits at C4 as they are tuned; basses two octaves down, leads one up.
int register_note(const PresetToPlay& p) {
  if (p.category == "drums") return 60;
  for (std::string_view low : {"Bass", "Sub", "808", "Reese", "Foghorn", "Stepper", "Roller", "Wub"})
    if (contains(p.name, low)) return 36;
  if (p.category == "bass") return 36;
  if (p.category == "lead" || contains(p.name, "Lead")) return 72;
  return 60;
}

std::vector<uint8_t> with_device_state(const std::vector<uint8_t>& saved, const std::string& device_state) {
  Json doc = Json::parse(saved.begin(), saved.end());
  doc["state"] = device_state;
  const std::string text = doc.dump();
  return {text.begin(), text.end()};
}

double rms(std::span<const float> x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

struct Played {
  std::vector<float> left, right;
  std::string failure;  // empty when the host took the preset
};

constexpr double kLead = 0.05;  // silence first: a table choice reaches the device a block later
constexpr double kHold = 1.0;
constexpr double kAfter = 0.2;

Played play(const PresetToPlay& p) {
  Played out;
  auto plugin = make_plugin("org.velquor.yorl");
  if (!plugin) {
    out.failure = "no plug-in";
    return out;
  }
  if (!p.problem.empty()) {
    out.failure = p.problem;
    return out;
  }
  if (p.device_state) {
    const auto base = plugin->save_state();
    if (!base || !plugin->load_state(with_device_state(*base, *p.device_state))) {
      out.failure = "the state with its tables did not load";
      return out;
    }
  }
  std::vector<uint32_t> known;
  for (const HostParamInfo& info : plugin->param_infos()) known.push_back(info.id);
  InputEventList events;
  for (const auto& [name, value] : p.settings) {
    const uint32_t id = param_id_for_name(name);
    if (std::find(known.begin(), known.end(), id) == known.end()) {
      out.failure = "no parameter " + name;
      return out;
    }
    events.param_value(0, id, value);
  }
  if (!plugin->activate(kRate, 1, kBlock)) {
    out.failure = "did not activate";
    return out;
  }
  const int key = register_note(p);
  auto render = [&](double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    for (size_t done = 0; done < frames;) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - done));
      if (plugin->process(n, events) == CLAP_PROCESS_ERROR) {
        out.failure = "process failed";
        return;
      }
      events.clear();
      const auto l = plugin->output(0, 0);
      const auto r = plugin->output(0, 1);
      out.left.insert(out.left.end(), l.begin(), l.begin() + n);
      out.right.insert(out.right.end(), r.begin(), r.begin() + n);
      done += n;
      plugin->run_main_thread_callbacks();
    }
  };
  render(kLead);
  events.note_on(0, static_cast<int16_t>(key), 0.8);
  render(kHold);
  events.note_off(0, static_cast<int16_t>(key));
  render(kAfter);
  return out;
}

// Loudness of both channels over [from, from + length) seconds after the note started.
double level_at(const Played& s, double from, double length) {
  const auto start = static_cast<size_t>((kLead + from) * kRate);
  const auto n = static_cast<size_t>(length * kRate);
  return std::hypot(rms(std::span<const float>(s.left).subspan(start, n)),
                    rms(std::span<const float>(s.right).subspan(start, n)));
}

// The loudest 50 ms window while the note is held.
double loudest(const Played& s) {
  double best = 0.0;
  for (double t = 0.0; t + 0.05 <= kHold; t += 0.025) best = std::max(best, level_at(s, t, 0.05));
  return best;
}

// One case per block, so the host's test runner spreads the 332 renders over its workers.
class YorlPresets : public ::testing::TestWithParam<const char*> {};

TEST_P(YorlPresets, EveryFactoryPresetSoundsThroughTheHost) {
  const std::string_view category = GetParam();
  size_t seen = 0;
  for (const PresetToPlay& p : yorl_presets_to_play()) {
    if (p.category != category) continue;
    ++seen;
    const Played s = play(p);
    ASSERT_TRUE(s.failure.empty()) << p.name << ": " << s.failure;
    float peak = 0.0f;
    bool finite = true;
    for (size_t i = 0; i < s.left.size(); ++i) {
      finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
      peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
    }
    EXPECT_TRUE(finite) << p.name;
    EXPECT_LE(peak, 1.0f) << p.name;
    const double top = loudest(s);
    EXPECT_GT(top, 1e-3) << p.name << " is silent";

    if (category == "pad" || category == "drone") {
      // The first 20 ms sit well below the body of the sound.
      EXPECT_LT(level_at(s, 0.0, 0.02), 0.25 * top) << p.name << " does not swell";
    } else if (category == "pluck" || category == "drums") {
      // By the end of a held second the note has died away (effects' tails allowed).
      EXPECT_LT(level_at(s, kHold - 0.1, 0.1), 0.3 * top) << p.name << " does not decay";
    }
  }
  EXPECT_GT(seen, 0u) << "no preset in block " << category;
}

// The 23 blocks' words.
INSTANTIATE_TEST_SUITE_P(Blocks, YorlPresets,
                         ::testing::Values("bass", "lead", "supersaw", "pluck", "keys", "pad", "strings",
                                           "brass", "bell", "arp", "vocal", "fx", "texture", "drums", "huge",
                                           "funk", "house", "electro", "dubstep", "dnb", "drone", "edm",
                                           "synthwave"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace vq::rows_test
