/*
 * Checks the ports and tail that plug-in rows report to the host through the CLAP extensions. Each
 * table row gets its own instance with the real device, without activation, and is queried by
 * count and then by index, including the first index past the end. The audio test covers names,
 * flags and in-place pairs; the note test covers dialects and the one row here that has a note
 * output.
 */
#include <gtest/gtest.h>

#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

// The value CLAP reserves for no id; as an in_place_pair it says that the port shares its buffer
// with no other.
constexpr clap_id kInvalid = 4294967295u;

TEST(Ports, AudioPortsByRow) {
  struct Case {
    const char* row;
    std::vector<std::string> inputs;
    uint32_t outputs;
    // Id of the input port whose buffer the output may reuse: 0 is the main input, and the synth,
    // which has no inputs, has no pair.
    clap_id output_pair;
  };
  const Case cases[] = {
      {"compressor", {"Input", "Sidechain"}, 1, 0},
      {"vocoder", {"Input", "Carrier"}, 1, 0},
      {"eq", {"Input"}, 1, 0},
      {"clipper", {"Input"}, 1, 0},
      {"synth", {}, 1, kInvalid},
  };
  for (const auto& c : cases) {
    TestInstance t(c.row, false);
    const auto* ports = t.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(ports->count(t.plugin, true), c.inputs.size()) << c.row;
    for (uint32_t i = 0; i < c.inputs.size(); ++i) {
      clap_audio_port_info_t info{};
      ASSERT_TRUE(ports->get(t.plugin, i, true, &info));
      EXPECT_EQ(info.name, c.inputs[i]) << c.row;
      EXPECT_EQ(info.id, i);
      EXPECT_EQ(info.channel_count, 2u);
      EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
      // Just the first input is main and paired with the output; a sidechain or carrier carries no
      // flags and no pair.
      EXPECT_EQ(info.flags, i == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u);
      EXPECT_EQ(info.in_place_pair, i == 0 ? 0u : kInvalid);
    }
    clap_audio_port_info_t info{};
    // The count is itself the first invalid index: 2 for the compressor, 0 for the synth.
    EXPECT_FALSE(ports->get(t.plugin, static_cast<uint32_t>(c.inputs.size()), true, &info));
    // Index 0 exists here, so it is the null info that has to be refused.
    EXPECT_FALSE(ports->get(t.plugin, 0, false, nullptr));
    ASSERT_EQ(ports->count(t.plugin, false), c.outputs);
    ASSERT_TRUE(ports->get(t.plugin, 0, false, &info));
    EXPECT_STREQ(info.name, "Output");
    EXPECT_EQ(info.in_place_pair, c.output_pair);
    // INT32_MAX, which CLAP hosts read as an infinite tail.
    EXPECT_EQ(t.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(t.plugin), 2147483647u);
  }
}

TEST(Ports, NotePortsAndTail) {
  struct Case {
    const char* row;
    const char* input;
    bool output;
  };
  const Case cases[] = {{"compressor", "MIDI", false},
                        {"vocoder", "Notes", false},
                        {"synth", "Notes", false},
                        {"fenwyr", "Notes", true}};
  for (const auto& c : cases) {
    TestInstance t(c.row, false);
    const auto* notes = t.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ(notes->count(t.plugin, true), 1u);
    clap_note_port_info_t info{};
    ASSERT_TRUE(notes->get(t.plugin, 0, true, &info));
    EXPECT_STREQ(info.name, c.input);
    EXPECT_EQ(info.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI});
    EXPECT_EQ(info.preferred_dialect, uint32_t{CLAP_NOTE_DIALECT_CLAP});
    EXPECT_FALSE(notes->get(t.plugin, 1, true, &info));
    EXPECT_EQ(notes->count(t.plugin, false), c.output ? 1u : 0u);
    // Without a note output the call must return false; info is then left unread, as the checks on
    // it run only for a row with an output.
    EXPECT_EQ(notes->get(t.plugin, 0, false, &info), c.output);
    if (c.output) {
      EXPECT_STREQ(info.name, "Chords");
      // Input ports take both dialects, but the chord output offers MIDI alone.
      EXPECT_EQ(info.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_MIDI});
      EXPECT_EQ(t.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(t.plugin), 0u);
    }
  }
}

}  // namespace
}  // namespace vq::test
