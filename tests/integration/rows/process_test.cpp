// Every row activated at the common rates and driven with odd block sizes, notes, automation, MIDI and
// changing transports, with the audio thread's heap use counted.
#include <cmath>

#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

// The block of one frame puts every event offset at 0, and the largest block fills the activated
// maximum exactly.
constexpr uint32_t kBlockSizes[] = {1, 7, 333, 1024, 1500};
constexpr uint32_t kMaxFrames = 1500;

// One transport per block, cycling through the shapes a host may send (null = no transport at all).
std::optional<Transport> transport_for(size_t block, double seconds) {
  // Fields a case leaves alone keep the defaults of Transport.
  Transport t;
  switch (block % 5) {
    case 0:
      t.tempo = 120.0;
      t.playing = true;
      // 120 BPM is two beats per second, so 0.5 s lies on beat 1; the 90 BPM case uses 90 / 60 =
      // 1.5 in the same way.
      t.beats = seconds * 2.0;
      t.seconds = seconds;
      return t;
    case 1:
      t.tempo = 90.0;
      t.numerator = 3;
      t.denominator = 4;
      t.playing = false;
      t.beats = seconds * 1.5;
      // Stopped, and with a position in beats only.
      t.seconds.reset();
      return t;
    case 2:
      t.tempo = 0.0;  // a host that sends nonsense: the plug-in must fall back, not divide by it
      t.numerator = 7;
      t.denominator = 8;
      t.playing = true;
      t.seconds = seconds;
      return t;
    case 3:
      return std::nullopt;
    default:
      t.tempo = 175.5;
      t.numerator = 6;
      t.denominator = 8;
      t.playing = true;
      t.recording = true;
      // A fixed position that ignores the running time, so the song position jumps when this block
      // comes round.
      t.beats = 1000.25;
      t.seconds = 341.9;
      return t;
  }
}

// Feeds one plug-in instance block after block and checks its output. Phase, block index and last
// sent values carry on across activations, so each rate meets the transports at a different point
// of their cycle. It only refers to the plug-in and the parameter list, which must outlive it.
struct Driver {
  HostedPlugin& plugin;
  const std::vector<HostParamInfo>& params;
  // Indexes into params. last_sent needs the same length before the first block, because block()
  // assigns to its elements without growing it.
  std::vector<size_t> automated;
  std::vector<double> last_sent;  // per automated parameter
  double phase = 0.0;
  size_t block_index = 0;
  OutputEventList out{16384};

  void fill_inputs(uint32_t frames) {
    // Recomputed on each call because the sample rate changes between activations; at 48000 Hz it
    // is about 0.0288 radians per frame.
    const double step = 2.0 * M_PI * 220.0 / plugin.sample_rate();
    for (uint32_t port = 0; port < plugin.input_port_count(); ++port) {
      for (uint32_t ch = 0; ch < plugin.input_channels(port); ++ch) {
        auto buf = plugin.input(port, ch);
        // The first port is louder than the others, and each channel is shifted by half a radian,
        // so left and right differ.
        for (uint32_t i = 0; i < frames; ++i)
          buf[i] = static_cast<float>((port == 0 ? 0.5 : 0.3) * std::sin(phase + step * i + ch * 0.5));
      }
    }
    // The next block starts where this one ended, without a jump in the sine; wrapping at a full
    // turn keeps the phase small.
    phase = std::fmod(phase + step * frames, 2.0 * M_PI);
  }

  // Runs one block and checks what can be checked about it; returns false after a fatal failure.
  void block(uint32_t frames, double seconds) {
    InputEventList events;
    // Needs at least one frame, since zero would wrap around to the largest uint32_t.
    const uint32_t last = frames - 1;
    // Even blocks start keys 60 and 67 as note events and key 64 as MIDI; odd blocks release the
    // same three. Each rate runs 12 blocks, so every activation begins with note-ons and ends with
    // releases.
    if (block_index % 2 == 0) {
      events.note_on(frames / 3, 60, 0.8);
      events.note_on(last, 67, 0.0);  // velocity 0 still sounds the note
      events.midi(frames / 2, 0x90, 64, 100);
    } else {
      events.note_off(0, 60);
      events.note_off(frames / 2, 67, 0.5);
      events.midi(last, 0x80, 64, 0);
    }
    // The remainder keeps the controller value within 7 bits: block 7 sends 119, block 8 sends 136
    // - 128 = 8.
    events.midi(frames / 4, 0xB0, 1, static_cast<uint8_t>(block_index * 17 % 128));  // mod wheel
    events.midi(frames / 4, 0xE0, 0, 0x50);                                          // pitch bend
    events.note_on(0, -1, 0.5);  // a wildcard key is not a note
    for (size_t k = 0; k < automated.size(); ++k) {
      const HostParamInfo& p = params[automated[k]];
      // Start, middle and last frame: 0, 3 and 6 in a block of 7. In a block of one frame all
      // three coincide.
      const uint32_t offsets[] = {0, frames / 2, last};
      for (size_t j = 0; j < 3; ++j) {
        // For the first parameter block 0 uses fractions 0.2, 0.5 and 0.8; block 1 uses 0.5, 0.8
        // and, wrapped from 1.1, 0.1.
        const double v = other_value(p, std::fmod(0.2 + 0.3 * static_cast<double>(block_index + j + k), 1.0));
        events.param_value(offsets[j], p.id, v);
        // Overwritten for each offset, so the value sent for the last frame remains, which the
        // test compares at the end.
        last_sent[k] = v;
      }
    }
    fill_inputs(frames);
    // Held in a local so that the pointer passed to process() stays valid during the call.
    const auto transport = transport_for(block_index, seconds);
    out.clear();
    const auto status = plugin.process(frames, events, transport ? &*transport : nullptr, &out);
    EXPECT_NE(status, CLAP_PROCESS_ERROR) << "block " << block_index << " of " << frames << " frames";
    for (uint32_t port = 0; port < plugin.output_port_count(); ++port) {
      for (uint32_t ch = 0; ch < plugin.output_channels(port); ++ch) {
        const auto buf = plugin.output(port, ch);
        for (uint32_t i = 0; i < frames; ++i) {
          if (!std::isfinite(buf[i])) {
            ADD_FAILURE() << "output " << port << "/" << ch << " frame " << i << " of block " << block_index
                          << " is " << buf[i] << " (NaN means never written)";
            // One report per channel and block is enough; without the break a bad block could log
            // a failure for each frame.
            break;
          }
        }
      }
    }
    // Starts anew for each block because event times count from the block's first frame. Equal
    // times are allowed.
    uint32_t previous = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      const auto& h = out.at(i).header;
      EXPECT_LT(h.time, frames) << "output event " << i << " lies beyond the block";
      EXPECT_GE(h.time, previous) << "output events out of time order";
      previous = h.time;
    }
    EXPECT_EQ(out.refused(), 0u);
    // Advanced last, so the events, the transport and the failure messages above all refer to the
    // same index.
    ++block_index;
  }
};

TEST_P(RowTest, ProcessesEveryRateAndBlockSizeWithoutAudioThreadHeapUse) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  const auto params = plugin->param_infos();
  Driver driver{*plugin, params, spread_indexes(params.size(), 5), {}};
  // Must happen before the first block, which writes last_sent[k] for each automated parameter.
  driver.last_sent.assign(driver.automated.size(), 0.0);

  // The same instance is activated again for each rate, so anything it keeps from the rate before
  // is exercised too.
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    ASSERT_TRUE(plugin->activate(rate, 1, kMaxFrames));
    // Note effects are exempt: the ports test expects them to have no audio ports extension at
    // all.
    if (row.kind != Kind::NoteEffect) {
      ASSERT_GE(plugin->output_port_count(), 1u);
    }
    if (row.kind == Kind::AudioEffect) {
      ASSERT_GE(plugin->input_port_count(), 1u);
    }
    double seconds = 0.0;
    for (int round = 0; round < 2; ++round) {
      for (uint32_t frames : kBlockSizes) {
        driver.block(frames, seconds);
        seconds += frames / rate;
      }
    }
    // Reset comes while the plug-in is still active, and the short block after it must process
    // normally.
    plugin->reset();
    driver.block(64, seconds);
    plugin->stop_processing();
    driver.block(333, seconds);  // starts processing again
    plugin->deactivate();
  }

  // Automation reached the instance: the last value of each automated parameter is its value now.
  for (size_t k = 0; k < driver.automated.size(); ++k) {
    const HostParamInfo& p = params[driver.automated[k]];
    const auto now = plugin->param_value(p.id);
    ASSERT_TRUE(now.has_value()) << p.name;
    if (snaps_values(row)) {
      EXPECT_GE(*now, p.min);
      EXPECT_LE(*now, p.max);
    } else {
      // Read after the last deactivate, so the automated values must also survive deactivation.
      EXPECT_EQ(*now, driver.last_sent[k]) << p.name;
    }
  }
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());

  // Stands last because the skip ends the test; the checks above count in either build.
  if (!alloc_counting_available())
    GTEST_SKIP()
        << "heap counting is compiled out under AddressSanitizer; audio-thread allocation check skipped";
  EXPECT_EQ(plugin->audio_heap_use().allocations, 0u) << plugin->audio_heap_use().bytes << " bytes";
  EXPECT_EQ(plugin->audio_heap_use().frees, 0u);
}

// Device replacements while running: a state load and a render-mode switch hand a new device to the
// audio thread, and the old one must go back to the main thread to be freed.
TEST_P(RowTest, ReplacesItsDeviceWhileActiveWithoutAudioThreadHeapUse) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  const auto params = plugin->param_infos();
  ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
  InputEventList notes;
  notes.note_on(0, 60, 0.9);
  // Only the first block carries the note-on and no release follows, so the key is still held when
  // the state is saved and loaded.
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(plugin->process(512, i == 0 ? notes : InputEventList()), CLAP_PROCESS_ERROR);

  // Taken before any parameter is changed, so the saved state holds the defaults.
  const auto saved = plugin->save_state();
  ASSERT_TRUE(saved.has_value());
  if (!params.empty()) {
    InputEventList change;
    // Moves the last parameter off its saved value, giving the load below something to undo.
    change.param_value(0, params.back().id, other_value(params.back(), 0.7));
    ASSERT_NE(plugin->process(512, change), CLAP_PROCESS_ERROR);
  }
  ASSERT_TRUE(plugin->load_state(*saved));
  for (int i = 0; i < 4; ++i) ASSERT_NE(plugin->process(512), CLAP_PROCESS_ERROR);
  if (!params.empty()) {
    EXPECT_EQ(plugin->param_value(params.back().id), params.back().def);
  }

  // An empty result means there is no render extension; a present one tells whether the mode was
  // accepted.
  const auto offline = plugin->set_render_mode(true);
  ASSERT_TRUE(offline.has_value()) << "no render extension";
  EXPECT_TRUE(*offline);
  // Asking for the mode already set must succeed as well.
  EXPECT_EQ(plugin->set_render_mode(true), std::optional<bool>(true));
  for (int i = 0; i < 4; ++i) ASSERT_NE(plugin->process(512), CLAP_PROCESS_ERROR);
  EXPECT_EQ(plugin->set_render_mode(false), std::optional<bool>(true));
  // Twenty blocks are 10240 frames, about 0.21 s, in which the last replaced device can be handed
  // back before deactivation.
  for (int i = 0; i < 20; ++i) ASSERT_NE(plugin->process(512), CLAP_PROCESS_ERROR);
  plugin->deactivate();
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());

  if (!alloc_counting_available())
    GTEST_SKIP()
        << "heap counting is compiled out under AddressSanitizer; audio-thread allocation check skipped";
  EXPECT_EQ(plugin->audio_heap_use().allocations, 0u);
  // An old device freed on the audio thread would show up in this count.
  EXPECT_EQ(plugin->audio_heap_use().frees, 0u);
}

TEST_P(RowTest, ActivationRefusesRatesThatAreNotPositive) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  // NaN needs its own case: it compares false with everything, so a plain test for rate <= 0 would
  // let it pass.
  for (double rate : {0.0, -44100.0, std::nan("")}) EXPECT_FALSE(plugin->activate(rate, 1, 512)) << rate;
  // The refusals must leave the same instance able to activate at a valid rate.
  EXPECT_TRUE(plugin->activate(44100.0, 1, 512));
  EXPECT_NE(plugin->process(512), CLAP_PROCESS_ERROR);
  plugin->deactivate();
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
}

TEST_P(RowTest, PortsLatencyAndTailMatchTheRowKind) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  const auto ins = plugin->audio_ports(true);
  const auto outs = plugin->audio_ports(false);
  switch (row.kind) {
    case Kind::NoteEffect:
      EXPECT_EQ(plugin->audio_ports_ext(), nullptr);
      ASSERT_EQ(plugin->note_ports(false).size(), 1u);
      EXPECT_EQ(plugin->note_ports(false)[0].name, "Chords");
      break;
    case Kind::Instrument:
      EXPECT_TRUE(ins.empty());
      ASSERT_EQ(outs.size(), 1u);
      // With no audio input there is no buffer to share for in-place processing.
      EXPECT_EQ(outs[0].in_place_pair, CLAP_INVALID_ID);
      EXPECT_TRUE(plugin->note_ports(false).empty());
      break;
    case Kind::AudioEffect:
      // Fatal on a mismatch, because the lines below index into the list.
      ASSERT_EQ(ins.size(), row.sidechain_input ? 2u : 1u);
      EXPECT_EQ(ins[0].name, "Input");
      EXPECT_NE(ins[0].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
      if (row.sidechain_input) {
        EXPECT_EQ(ins[1].name, std::string_view(row.id) == "vocoder" ? "Carrier" : "Sidechain");
        EXPECT_EQ(ins[1].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
      }
      ASSERT_EQ(outs.size(), 1u);
      // Names input port id 0 as the partner, so a host may use one buffer for the main input and
      // output.
      EXPECT_EQ(outs[0].in_place_pair, 0u);
      break;
  }
  for (const auto& port : ins) {
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_EQ(port.port_type, CLAP_PORT_STEREO);
  }
  for (const auto& port : outs) {
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_EQ(port.port_type, CLAP_PORT_STEREO);
    EXPECT_NE(port.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
  }
  const auto note_ins = plugin->note_ports(true);
  ASSERT_EQ(note_ins.size(), 1u);
  EXPECT_NE(note_ins[0].supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
  EXPECT_NE(note_ins[0].supported_dialects & CLAP_NOTE_DIALECT_CLAP, 0u);
  // The vocoder is an audio effect by kind, yet its note port is named "Notes", as for instruments
  // and note effects.
  const bool midi_named = row.kind == Kind::AudioEffect && std::string_view(row.id) != "vocoder";
  EXPECT_EQ(note_ins[0].name, midi_named ? "MIDI" : "Notes");

  ASSERT_TRUE(plugin->tail().has_value());
  // In CLAP a tail of INT32_MAX or more means infinite, so all rows but the note effects ask to be
  // kept processing.
  EXPECT_EQ(*plugin->tail(), row.kind == Kind::NoteEffect ? 0u : static_cast<uint32_t>(INT32_MAX));
  ASSERT_TRUE(plugin->activate(96000.0, 1, 1024));
  // Latency is queried only after activation, since it may depend on the sample rate.
  ASSERT_TRUE(plugin->latency().has_value());
  const uint32_t latency = *plugin->latency();
  EXPECT_LT(latency, 96000u * 10) << "latency of more than ten seconds";
  ASSERT_NE(plugin->process(1024), CLAP_PROCESS_ERROR);
  plugin->deactivate();
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
}

}  // namespace
}  // namespace vq::rows_test
