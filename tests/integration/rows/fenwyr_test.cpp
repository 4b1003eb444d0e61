// The chord tool loaded from the built library through the project's host: chords on its note output
// from keys, their release, pass-through, control change 123, a parameter change handed over from the
// main thread, a new device, a reset or a deactivation under a held key, and the arpeggiator following the
// host's transport.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

struct Out {
  uint32_t time;
  uint8_t status, note, velocity;
  bool on() const { return (status & 0xF0) == 0x90 && velocity > 0; }
  bool off() const { return (status & 0xF0) == 0x80; }
};

std::vector<Out> midi_of(const OutputEventList& out) {
  std::vector<Out> v;
  for (size_t i = 0; i < out.size(); ++i) {
    const HostEvent& e = out.at(i);
    if (e.header.type != CLAP_EVENT_MIDI) continue;
    v.push_back({e.header.time, e.midi.data[0], e.midi.data[1], e.midi.data[2]});
  }
  return v;
}

std::vector<int> sorted_notes(const std::vector<Out>& v, bool on) {
  std::vector<int> n;
  for (const Out& o : v)
    if (on ? o.on() : o.off()) n.push_back(o.note);
  std::sort(n.begin(), n.end());
  return n;
}

// The default set-up is Deep House in A dorian: key C3 plays main 1, A minor 9 over an A bass.
void expect_a_minor_nine(const std::vector<int>& notes) {
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes.front() % 12, 9) << "the bass is the root";
  const std::set<int> tones = {9, 0, 4, 7, 11};
  std::set<int> heard;
  for (int n : notes) {
    EXPECT_TRUE(tones.count(n % 12)) << n;
    heard.insert(n % 12);
  }
  EXPECT_TRUE(heard.count(0)) << "the minor third sounds";
  EXPECT_EQ(std::set<int>(notes.begin(), notes.end()).size(), notes.size());
}

uint32_t param_id(HostedPlugin& plugin, const char* name) {
  for (const HostParamInfo& p : plugin.param_infos())
    if (p.name == name) return p.id;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

class FenwyrHost : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = make_plugin("org.velquor.fenwyr");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
  }
  void TearDown() override {
    if (plugin) plugin->deactivate();
  }
  std::vector<Out> run(const InputEventList& in, const Transport* transport = nullptr,
                       uint32_t frames = 512) {
    OutputEventList out;
    plugin->process(frames, in, transport, &out);
    return midi_of(out);
  }
  // The arpeggiator on, playing the whole chord on each step.
  void arp_on() {
    InputEventList set;
    set.param_value(0, param_id(*plugin, "Arp"), 5.0);
    run(set);
    plugin->run_main_thread_callbacks();
    run(InputEventList());
  }
  std::unique_ptr<HostedPlugin> plugin;
};

TEST_F(FenwyrHost, AKeyPlaysTheVoicedChordOfItsDegreeAndItsReleaseEndsThem) {
  InputEventList in;
  in.note_on(37, 48, 100.0 / 127.0);
  const std::vector<Out> struck = run(in);
  const std::vector<int> chord = sorted_notes(struck, true);
  expect_a_minor_nine(chord);
  for (const Out& o : struck) EXPECT_EQ(o.time, 37u);
  InputEventList up;
  up.note_off(5, 48);
  const std::vector<Out> released = run(up);
  EXPECT_EQ(sorted_notes(released, false), chord);
  EXPECT_TRUE(sorted_notes(released, true).empty());
}

// A state load while a key is down puts a new device in place: the chord the old one started ends at
// the next block's start, before anything the new one plays, so no note is left sounding downstream.
TEST_F(FenwyrHost, AStateLoadedUnderAHeldKeyEndsTheChordItStarted) {
  const auto saved = plugin->save_state();
  ASSERT_TRUE(saved.has_value());
  InputEventList in;
  in.note_on(0, 48, 0.8);
  const std::vector<int> chord = sorted_notes(run(in), true);
  expect_a_minor_nine(chord);
  ASSERT_TRUE(plugin->load_state(*saved));
  plugin->run_main_thread_callbacks();
  const std::vector<Out> next = run(InputEventList());
  EXPECT_EQ(sorted_notes(next, false), chord);
  for (const Out& o : next) EXPECT_EQ(o.time, 0u);
  InputEventList up;
  up.note_off(0, 48);
  const std::vector<Out> released = run(up);
  EXPECT_TRUE(sorted_notes(released, true).empty());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sorted_notes(run(InputEventList()), true).empty());
}

// The host's reset forgets the held key: the chord it started ends with the next block.
TEST_F(FenwyrHost, AResetEndsTheChordsSent) {
  InputEventList in;
  in.note_on(0, 48, 0.8);
  const std::vector<int> chord = sorted_notes(run(in), true);
  expect_a_minor_nine(chord);
  plugin->reset();
  EXPECT_EQ(sorted_notes(run(InputEventList()), false), chord);
  EXPECT_TRUE(run(InputEventList()).empty()) << "ended once";
}

// A deactivation leaves no block to end them in: the first block after the next activation does.
TEST_F(FenwyrHost, TheChordsSentBeforeADeactivationEndWhenItIsActiveAgain) {
  InputEventList in;
  in.note_on(0, 48, 0.8);
  const std::vector<int> chord = sorted_notes(run(in), true);
  expect_a_minor_nine(chord);
  plugin->deactivate();
  ASSERT_TRUE(plugin->activate(44100.0, 1, 512));
  const std::vector<Out> next = run(InputEventList());
  EXPECT_EQ(sorted_notes(next, false), chord);
  for (const Out& o : next) EXPECT_EQ(o.time, 0u);
  EXPECT_TRUE(run(InputEventList()).empty()) << "ended once";
  plugin->deactivate();
  ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
  EXPECT_TRUE(run(InputEventList()).empty()) << "nothing left to end";
}

// A host whose output queue is full refuses the chord's note-offs, at a release or at the ending a reset
// asks for: the keys still sound downstream, so their note-offs come at the next block's start.
TEST_F(FenwyrHost, NoteOffsTheHostRefusedComeInTheNextBlock) {
  enum class Ending { Release, Reset };
  for (const Ending ending : {Ending::Release, Ending::Reset}) {
    SCOPED_TRACE(ending == Ending::Release ? "release" : "reset");
    InputEventList in;
    in.note_on(0, 48, 0.8);
    const std::vector<int> chord = sorted_notes(run(in), true);
    expect_a_minor_nine(chord);

    InputEventList up;
    if (ending == Ending::Release) {
      up.note_off(3, 48);
    } else {
      plugin->reset();
    }
    OutputEventList full(2);
    plugin->process(512, up, nullptr, &full);
    ASSERT_GT(full.refused(), 0u) << "the host must refuse some";
    std::vector<int> ended = sorted_notes(midi_of(full), false);
    ASSERT_EQ(ended.size(), 2u);

    const std::vector<Out> next = run(InputEventList());
    for (const Out& o : next) EXPECT_EQ(o.time, 0u);
    const std::vector<int> rest = sorted_notes(next, false);
    ended.insert(ended.end(), rest.begin(), rest.end());
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, chord) << "each note ended once";
    EXPECT_TRUE(run(InputEventList()).empty()) << "nothing owed any more";
    if (ending == Ending::Release) continue;
    InputEventList key_up;
    key_up.note_off(0, 48);
    EXPECT_TRUE(sorted_notes(run(key_up), false).empty()) << "the reset forgot the key";
  }
}

TEST_F(FenwyrHost, OutsideNotesAndControlChange123) {
  InputEventList in;
  in.note_on(0, 30, 0.8);  // below the map: passed through (outside 1)
  in.note_on(1, 48, 0.8);
  const std::vector<Out> first = run(in);
  std::vector<int> expected = sorted_notes(first, true);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.front(), 30);
  expect_a_minor_nine(std::vector<int>(expected.begin() + 1, expected.end()));
  InputEventList cc;
  cc.midi(9, 0xB0, 123, 0);
  const std::vector<Out> stop = run(cc);
  ASSERT_FALSE(stop.empty());
  EXPECT_EQ(stop.back().status, 0xB0);
  EXPECT_EQ(sorted_notes(stop, false), expected);

  // "outside" 0 drops it: the change travels through the main thread to the running device.
  InputEventList set;
  set.param_value(0, param_id(*plugin, "Outside"), 0.0);
  run(set);
  plugin->run_main_thread_callbacks();
  run(InputEventList());
  InputEventList again;
  again.note_on(0, 30, 0.8);
  EXPECT_TRUE(run(again).empty());
}

TEST_F(FenwyrHost, TheArpeggiatorStepsOnTheSongGrid) {
  arp_on();

  // Playing at 120 BPM from beat 1.1: the first step is at beat 1.25, then every 6000 samples.
  Transport t;
  t.tempo = 120.0;
  t.playing = true;
  double beats = 1.1;
  std::vector<uint64_t> starts;
  uint64_t song = static_cast<uint64_t>(beats * 24000.0);
  for (int b = 0; b < 30; ++b) {
    t.beats = static_cast<double>(song) / 24000.0;
    InputEventList in;
    if (b == 0) in.note_on(0, 48, 0.8);
    for (const Out& o : run(in, &t))
      if (o.on() && (starts.empty() || starts.back() != song + o.time)) starts.push_back(song + o.time);
    song += 512;
  }
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts[0], 30000u);
  EXPECT_EQ(starts[1], 36000u);
}

// A host's count-in plays from a bar before the song's start: the arpeggiator steps at its own rate
// through it (it restarted on every block, a note each 512 frames), then on the song's grid from 0.
TEST_F(FenwyrHost, ACountInBeforeTheSongKeepsTheArpeggiatorsRate) {
  arp_on();

  Transport t;
  t.tempo = 120.0;
  t.playing = true;
  int64_t song = -96000;  // four beats at 120 BPM
  size_t counted_in = 0;
  std::vector<int64_t> after;
  for (int b = 0; b < 300; ++b) {
    t.beats = static_cast<double>(song) / 24000.0;
    InputEventList in;
    if (b == 0) in.note_on(0, 48, 0.8);
    int64_t last = INT64_MIN;
    for (const Out& o : run(in, &t)) {
      const int64_t at = song + static_cast<int64_t>(o.time);
      if (!o.on() || at == last) continue;
      last = at;
      if (at < 0) {
        ++counted_in;
      } else {
        after.push_back(at);
      }
    }
    song += 512;
  }
  EXPECT_LE(counted_in, 17u) << "a sixteenth is 6000 frames: 16 steps in the count-in";
  ASSERT_GE(after.size(), 3u);
  for (const int64_t at : after) EXPECT_EQ(at % 6000, 0) << at;
}

}  // namespace
}  // namespace vq::rows_test
