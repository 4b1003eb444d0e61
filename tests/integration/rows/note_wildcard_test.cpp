// A host's note off or choke may name no key or no channel (-1): it ends every sounding note it matches,
// and only the note of its id when it names one.
// Every row with a note input plays the same notes twice, once released by the wildcard event and once by
// the note offs or chokes of the keys it matches, and must sound and report the same.
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

constexpr uint32_t kBlock = 256;
constexpr int kBlocksBefore = 24;
constexpr int kBlocksAfter = 160;

struct Key {
  int16_t channel, key;
};
// Played at the first block, channel by channel and key by key as the plug-in walks them, with the note
// ids 100, 101 ...
constexpr Key kPlayed[] = {{0, 60}, {3, 64}, {3, 67}, {9, 43}};

struct WildcardCase {
  const char* name;
  bool choke;
  Key address;               // -1 where the event names none
  int32_t note_id;           // -1 for none
  std::vector<Key> matched;  // in the order the plug-in ends them
};

const std::vector<WildcardCase>& cases() {
  static const std::vector<WildcardCase> c = {
      {"every key of every channel", false, {-1, -1}, -1, {{0, 60}, {3, 64}, {3, 67}, {9, 43}}},
      {"every key of one channel", false, {3, -1}, -1, {{3, 64}, {3, 67}}},
      {"one key of every channel", false, {-1, 60}, -1, {{0, 60}}},
      {"a choke of every key of every channel", true, {-1, -1}, -1, {{0, 60}, {3, 64}, {3, 67}, {9, 43}}},
      {"one note by its id alone", false, {-1, -1}, 102, {{3, 67}}},
      {"an id that no sounding note has", false, {-1, -1}, 7, {}},
  };
  return c;
}

struct Render {
  std::vector<float> audio;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> events;  // block-relative time and bytes
};

void fill(HostedPlugin& plugin, int block) {
  for (uint32_t port = 0; port < plugin.input_port_count(); ++port) {
    for (uint32_t ch = 0; ch < plugin.input_channels(port); ++ch) {
      auto buf = plugin.input(port, ch);
      for (uint32_t i = 0; i < kBlock; ++i) {
        const double t = (static_cast<double>(block) * kBlock + i) / 48000.0;
        buf[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * (port == 0 ? 196.0 : 110.0) * t + ch));
      }
    }
  }
}

// Plays the keys, then releases them with `release` at the start of a block, and renders on.
Render render(const RowCase& row, const InputEventList& release) {
  Render r;
  auto plugin = make_plugin(plugin_id_of(row));
  if (!plugin || !plugin->activate(48000.0, 1, kBlock)) {
    ADD_FAILURE() << "no active instance";
    return r;
  }
  OutputEventList out(4096);
  for (int b = 0; b < kBlocksBefore + kBlocksAfter; ++b) {
    InputEventList in;
    if (b == 0)
      for (size_t i = 0; i < std::size(kPlayed); ++i)
        in.note_on(0, kPlayed[i].key, 0.8, kPlayed[i].channel, static_cast<int32_t>(100 + i));
    if (b == kBlocksBefore) in = release;
    fill(*plugin, b);
    out.clear();
    EXPECT_NE(plugin->process(kBlock, in, nullptr, &out), CLAP_PROCESS_ERROR);
    for (uint32_t port = 0; port < plugin->output_port_count(); ++port)
      for (uint32_t ch = 0; ch < plugin->output_channels(port); ++ch) {
        const auto buf = plugin->output(port, ch);
        r.audio.insert(r.audio.end(), buf.begin(), buf.begin() + kBlock);
      }
    for (size_t i = 0; i < out.size(); ++i) {
      const HostEvent& e = out.at(i);
      std::vector<uint8_t> bytes;
      if (e.header.type == CLAP_EVENT_MIDI) {
        bytes.assign(e.midi.data, e.midi.data + 3);
      } else if (e.header.type <= CLAP_EVENT_NOTE_END) {
        bytes = {static_cast<uint8_t>(e.header.type), static_cast<uint8_t>(e.note.channel),
                 static_cast<uint8_t>(e.note.key)};
      } else {
        continue;
      }
      r.events.emplace_back(static_cast<uint32_t>(b) * kBlock + e.header.time, std::move(bytes));
    }
  }
  return r;
}

TEST_P(RowTest, AWildcardNoteOffEndsTheNotesItMatches) {
  const RowCase& row = GetParam();
  {
    auto probe = make_plugin(plugin_id_of(row));
    ASSERT_TRUE(probe);
    if (probe->note_ports(true).empty()) GTEST_SKIP() << "no note input";
  }
  const Render held = render(row, InputEventList());
  for (const WildcardCase& c : cases()) {
    SCOPED_TRACE(c.name);
    InputEventList wildcard, keys;
    if (c.choke) {
      wildcard.note_choke(0, c.address.key, c.address.channel, c.note_id);
      for (const Key& k : c.matched) keys.note_choke(0, k.key, k.channel);
    } else {
      wildcard.note_off(0, c.address.key, 0.0, c.address.channel, c.note_id);
      for (const Key& k : c.matched) keys.note_off(0, k.key, 0.0, k.channel);
    }
    const Render by_keys = render(row, keys);
    const Render by_wildcard = render(row, wildcard);
    ASSERT_EQ(by_wildcard.audio.size(), by_keys.audio.size());
    size_t first = by_keys.audio.size();
    for (size_t i = 0; i < by_keys.audio.size() && first == by_keys.audio.size(); ++i)
      if (!(by_wildcard.audio[i] == by_keys.audio[i])) first = i;
    EXPECT_EQ(first, by_keys.audio.size()) << "the output differs from sample " << first;
    EXPECT_EQ(by_wildcard.events, by_keys.events);
    // The rows that sound in the hermetic folders with nothing loaded, and end their notes at a note off:
    // on them, a wildcard that did nothing would show.
    const std::string_view id = row.id;
    if (c.matched.size() == std::size(kPlayed) &&
        (id == "yorl" || id == "moravel" || id == "synth" || id == "fenwyr")) {
      EXPECT_TRUE(by_keys.audio != held.audio || by_keys.events != held.events)
          << "releasing the notes changed nothing";
    }
  }
}

// A reset does not lift the host's keys, and a device may keep its held notes through one: the pitch
// corrector keeps its MIDI target, which the host's later note off naming no key must still end.
TEST(NoteWildcard, AfterAResetANoteOffNamingNoKeyStillEndsTheHeldNotes) {
  struct Heard {
    double held_hz, after_hz;
  };
  const auto play = [](bool wildcard) {
    Heard h{0.0, 0.0};
    auto plugin = make_plugin("org.velquor.tune");
    if (!plugin || !plugin->activate(48000.0, 1, kBlock)) {
      ADD_FAILURE() << "no active instance";
      return h;
    }
    uint32_t target = 0;
    for (const HostParamInfo& p : plugin->param_infos())
      if (p.name == "Midi Target") target = p.id;
    std::vector<float> held, after;
    for (int b = 0; b < 700; ++b) {
      InputEventList in;
      if (b == 0) in.param_value(0, target, 1.0);
      if (b == 5) in.note_on(0, 64, 0.8, 0, 3);  // E4 pulls the 392 Hz voice to 329.6 Hz
      if (b == 350) plugin->reset();
      if (b == 400) in.note_off(0, wildcard ? -1 : 64, 0.0, wildcard ? -1 : 0, wildcard ? -1 : 3);
      for (uint32_t ch = 0; ch < plugin->input_channels(0); ++ch) {
        auto buf = plugin->input(0, ch);
        for (uint32_t i = 0; i < kBlock; ++i)
          buf[i] =
              static_cast<float>(0.4 * std::sin(2.0 * M_PI * 392.0 * (b * double{kBlock} + i) / 48000.0));
      }
      plugin->process(kBlock, in);
      const auto out = plugin->output(0, 0);
      if (b >= 300 && b < 340) held.insert(held.end(), out.begin(), out.begin() + kBlock);
      if (b >= 650) after.insert(after.end(), out.begin(), out.begin() + kBlock);
    }
    h.held_hz = crossing_hz(held, 48000.0);
    h.after_hz = crossing_hz(after, 48000.0);
    return h;
  };
  const Heard by_key = play(false);
  const Heard by_wildcard = play(true);
  EXPECT_NEAR(by_key.held_hz, 329.6, 3.0) << "the held note is the target";
  EXPECT_NEAR(by_key.after_hz, 392.0, 3.0) << "released, the voice keeps its own pitch";
  EXPECT_NEAR(by_wildcard.after_hz, by_key.after_hz, 1.0);
}

}  // namespace
}  // namespace vq::rows_test
