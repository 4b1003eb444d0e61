// The chord device on its own: key map, chords and their release, strum, accent, latch, pass-through,
// control changes, the arpeggiator clock (free and synced), auditions and the progression player, and
// the full-queue rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "engine/fenwyr/fenwyr_device.h"
#include "engine/util/saturate.h"

namespace vq {
namespace {

struct Midi {
  uint64_t time;  // device samples
  uint8_t status, note, velocity;
  bool on() const { return (status & 0xF0) == 0x90 && velocity > 0; }
  bool off() const { return (status & 0xF0) == 0x80; }
};

// Drives one device in blocks and keeps its output with absolute times.
struct Rig {
  Fenwyr dev;
  std::vector<BlockEvent> storage = std::vector<BlockEvent>(4096);
  uint64_t now = 0;
  std::vector<Midi> out;
  double tempo = 120.0;
  bool playing = false;
  uint64_t position = 0;  // song position of the next block, advanced while playing
  int64_t beat_shift = 0;

  explicit Rig(const ParamMap& params = {}, const char* state = nullptr) {
    if (state != nullptr) dev.load_state(std::string(state));
    dev.set_sample_rate(48000.0f, 1024);
    dev.set_params(params);
  }
  void block(uint32_t n, std::vector<BlockEvent> in = {}) {
    EventList list{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    ProcessContext ctx;
    ctx.tempo = tempo;
    ctx.playing = playing;
    ctx.position = position;
    ctx.beat_shift = beat_shift;
    dev.process_events(n, ctx, in, false, list);
    for (uint32_t i = 0; i < list.count; ++i) {
      const BlockEvent& e = list.data[i];
      out.push_back({now + e.offset, e.status, e.data1, e.data2});
    }
    now += n;
    if (playing) position += n;
  }
  void run(uint64_t frames, uint32_t size = 512) {
    while (frames > 0) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames, size));
      block(n);
      frames -= n;
    }
  }
  std::vector<Midi> take() {
    std::vector<Midi> o;
    o.swap(out);
    return o;
  }
  float tap(int slot) const { return dev.tap()->slot(slot); }
  void push(const AuditionMsg& m) { audition_push(*dev.shared(), m); }
};

BlockEvent on(uint32_t offset, uint8_t note, uint8_t velocity = 100, uint8_t channel = 0) {
  return {offset, static_cast<uint8_t>(0x90 | channel), note, velocity, 3};
}
BlockEvent off(uint32_t offset, uint8_t note, uint8_t channel = 0) {
  return {offset, static_cast<uint8_t>(0x80 | channel), note, 0, 3};
}

std::vector<int> notes_on(const std::vector<Midi>& events) {
  std::vector<int> v;
  for (const Midi& m : events)
    if (m.on()) v.push_back(m.note);
  std::sort(v.begin(), v.end());
  return v;
}
std::vector<int> notes_off(const std::vector<Midi>& events) {
  std::vector<int> v;
  for (const Midi& m : events)
    if (m.off()) v.push_back(m.note);
  std::sort(v.begin(), v.end());
  return v;
}

// The notes the rows and voicing give for slot k, voiced from nothing.
std::vector<int> expected_chord(const ParamMap& params, const FenwyrState& state, size_t k) {
  const ChordRows rows = fenwyr_chords_from_params(&params, state);
  VoicingSettings s = rows.voicing;
  s.voicing = rows.rows[k].style;
  const Voicing v = voice_chord(chord_tones(rows.rows[k].chord), s, nullptr, 0);
  std::array<uint8_t, 12> notes{};
  const uint8_t n = voicing_notes(v, notes);
  return {notes.begin(), notes.begin() + n};
}

FenwyrState deep_house() { return fenwyr_state_from_json(fenwyr_default_state_json()); }

TEST(FenwyrDevice, ANewDeviceHoldsTheDefaultSet) {
  Rig rig;
  EXPECT_EQ(rig.dev.latency(), 0u);
  EXPECT_EQ(rig.dev.state().set, "deep-house");
  rig.block(64);
  EXPECT_EQ(rig.tap(kTapLastChord), 0.0f);
  // 500 Hz is raised to 1000.
  rig.dev.set_sample_rate(500.0f, 64);
  EXPECT_FLOAT_EQ(rig.dev.tap()->sample_rate(), 1000.0f);
  // Another message type is declined.
  struct Other : Message {};
  EXPECT_FALSE(rig.dev.handle_message(Other{}));
}

TEST(FenwyrDevice, AKeyPlaysItsVoicedChordAndItsReleaseEndsExactlyThose) {
  Rig rig;
  rig.block(256, {on(10, 48)});
  const std::vector<Midi> struck = rig.take();
  const std::vector<int> chord = notes_on(struck);
  EXPECT_EQ(chord, expected_chord({}, deep_house(), 0));
  ASSERT_GE(chord.size(), 4u);
  for (const Midi& m : struck) EXPECT_EQ(m.time, 10u);  // struck together, in this frame
  // Main 1 of Deep House in A dorian is A minor 9, the bass an A.
  const std::set<int> am9 = {9, 0, 4, 7, 11};
  for (int n : chord) EXPECT_TRUE(am9.count(n % 12)) << n;
  EXPECT_EQ(chord.front() % 12, 9);
  EXPECT_EQ(rig.tap(kTapLastChord), 1.0f);
  EXPECT_EQ(rig.tap(kTapChordsLow), 1.0f);

  rig.block(256, {off(3, 48)});
  const std::vector<Midi> released = rig.take();
  EXPECT_EQ(notes_off(released), chord);
  EXPECT_TRUE(notes_on(released).empty());
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rig.tap(kTapSounding + k), 0.0f);
}

TEST(FenwyrDevice, KeyboardAndPadMaps) {
  struct Case {
    float layout;
    int note;
    int slot;  // -1: outside
  };
  const Case cases[] = {
      {0, 48, 0},  {0, 59, 6},  {0, 60, 7},  {0, 71, 13}, {0, 49, 14}, {0, 58, 18},
      {0, 61, 19}, {0, 70, 23}, {0, 47, -1}, {0, 72, -1}, {1, 36, 0},  {1, 42, 6},
      {1, 43, 14}, {1, 47, 18}, {1, 48, 7},  {1, 51, 10}, {1, 35, -1}, {1, 52, -1},
  };
  for (const Case& tc : cases) {
    Rig rig({{"layout", tc.layout}});
    rig.block(64, {on(0, static_cast<uint8_t>(tc.note))});
    const std::vector<Midi> out = rig.take();
    SCOPED_TRACE(testing::Message() << "layout " << tc.layout << " note " << tc.note);
    if (tc.slot < 0) {
      // Passed through as itself (outside 1).
      EXPECT_EQ(notes_on(out), std::vector<int>{tc.note});
      EXPECT_EQ(rig.tap(kTapLastChord), 0.0f);
    } else {
      EXPECT_EQ(rig.tap(kTapLastChord), static_cast<float>(tc.slot + 1));
      EXPECT_EQ(notes_on(out), expected_chord({{"layout", tc.layout}}, deep_house(), tc.slot));
    }
  }
}

TEST(FenwyrDevice, NotesOutsideTheMapFollowOutside) {
  const ParamMap c_major = {{"key", 0}, {"scale", 0}};
  struct Case {
    float outside;
    std::vector<int> played;
  };
  const Case cases[] = {{0, {}}, {1, {73}}, {2, {72}}};  // C#5 in C major snaps down to C
  for (const Case& tc : cases) {
    ParamMap p = c_major;
    p["outside"] = tc.outside;
    Rig rig(p);
    rig.block(64, {on(0, 73)});
    EXPECT_EQ(notes_on(rig.take()), tc.played) << "outside " << tc.outside;
  }
  // Scale lock only: every key snaps, no chords.
  ParamMap lock = c_major;
  lock["mode"] = 1;
  Rig rig(lock);
  rig.block(64, {on(0, 49), on(1, 48)});
  EXPECT_EQ(notes_on(rig.take()), (std::vector<int>{48, 48}));
  // A channel-16 note is itself, even on a mapped key.
  Rig pads({{"layout", 1}});
  pads.block(64, {on(0, 36, 90, 15)});
  EXPECT_EQ(notes_on(pads.take()), std::vector<int>{36});
}

TEST(FenwyrDevice, ControlChange123EndsEverySoundingNoteThenPassesOn) {
  Rig rig;
  rig.block(64, {on(0, 48), on(0, 52)});
  const std::vector<int> sounding = notes_on(rig.take());
  std::set<int> distinct(sounding.begin(), sounding.end());
  rig.block(64, {{5, 0xB0, 123, 0, 3}});
  const std::vector<Midi> out = rig.take();
  ASSERT_EQ(out.size(), distinct.size() + 1);
  EXPECT_EQ(out.back().status, 0xB0);
  EXPECT_EQ(out.back().note, 123);
  std::vector<int> ended;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    EXPECT_TRUE(out[i].off());
    ended.push_back(out[i].note);
  }
  EXPECT_TRUE(std::is_sorted(ended.begin(), ended.end()));
  EXPECT_EQ(std::set<int>(ended.begin(), ended.end()), distinct);
  // Nothing is left to end: a release sends nothing.
  rig.block(64, {off(0, 48)});
  EXPECT_TRUE(rig.take().empty());
}

TEST(FenwyrDevice, SharedNotesOfTwoSourcesEndWithTheLastHolder) {
  Rig rig;
  rig.block(64, {on(0, 48)});
  const std::vector<int> a = notes_on(rig.take());
  rig.push(AuditionMsg::slot_audition(0, 100, true));  // the same chord from a second source
  rig.block(64);
  const std::vector<Midi> restruck = rig.take();
  // Each shared note is struck again: a note-off, then its note-on, at the same frame.
  EXPECT_EQ(notes_on(restruck), a);
  EXPECT_EQ(notes_off(restruck), a);
  rig.block(64, {off(0, 48)});
  EXPECT_TRUE(rig.take().empty()) << "the audition still holds every note";
  rig.push(AuditionMsg::slot_audition(0, 100, false));
  rig.block(64);
  EXPECT_EQ(notes_off(rig.take()), a);
}

// A channel-16 key is held once, as a MIDI key is: struck twice, one note-off ends it (as a host's
// overlapping notes or its one-off-per-key wildcard release send), while a chord sharing it keeps it.
TEST(FenwyrDevice, AChannel16KeyStruckTwiceEndsWithItsOneNoteOff) {
  Rig rig;
  rig.block(64, {on(0, 84, 100, 15)});
  rig.block(64, {on(0, 84, 90, 15)});
  const std::vector<Midi> restruck = rig.take();
  EXPECT_EQ(notes_on(restruck), (std::vector<int>{84, 84}));
  EXPECT_EQ(notes_off(restruck), std::vector<int>{84}) << "the restrike ends the first";
  rig.block(64, {off(0, 84, 15)});
  EXPECT_EQ(notes_off(rig.take()), std::vector<int>{84});
  EXPECT_EQ(rig.tap(kTapSounding + 84 / 16), 0.0f) << "nothing counted as sounding";

  // Shared with a chord: the chord's release ends it, not the plain key's restrike.
  rig.block(64, {on(0, 48)});
  const std::vector<int> chord = notes_on(rig.take());
  ASSERT_FALSE(chord.empty());
  const auto shared = static_cast<uint8_t>(chord.front());
  rig.block(64, {on(0, shared, 100, 15), on(1, shared, 100, 15), off(2, shared, 15)});
  EXPECT_EQ(notes_off(rig.take()), (std::vector<int>{shared, shared})) << "two restrikes, the chord holds it";
  rig.block(64, {off(0, 48)});
  EXPECT_EQ(notes_off(rig.take()), chord);
}

TEST(FenwyrDevice, StrumOffsetsAndAccentVelocities) {
  // Four voices without a bass: main 1 (A minor 9, stab voicing) sounds four notes.
  const ParamMap four = {{"bass", 0}, {"voices", 4}, {"strum_ms", 10}};
  struct Case {
    ParamMap extra;
    std::vector<uint64_t> offsets;  // by ascending note
  };
  const Case cases[] = {
      {{{"strum_dir", 0}}, {0, 480, 960, 1440}},
      {{{"strum_dir", 1}}, {1440, 960, 480, 0}},
      {{{"strum_dir", 0}, {"bass", 1}}, {0, 0, 480, 960, 1440}},
  };
  for (const Case& tc : cases) {
    ParamMap p = four;
    for (const auto& [k, v] : tc.extra) p[k] = v;
    Rig rig(p);
    rig.block(2048, {on(0, 48)});
    std::vector<Midi> ons;
    for (const Midi& m : rig.take())
      if (m.on()) ons.push_back(m);
    std::sort(ons.begin(), ons.end(), [](const Midi& x, const Midi& y) { return x.note < y.note; });
    std::vector<uint64_t> got;
    for (const Midi& m : ons) got.push_back(m.time);
    EXPECT_EQ(got, tc.offsets) << "strum_dir " << p["strum_dir"] << " bass " << p["bass"];
  }
  // Accent 1: inner voices at 0.8, the top at 1.18 (clamped).
  Rig accent({{"bass", 0}, {"voices", 4}, {"accent", 1}});
  accent.block(64, {on(0, 48, 100)});
  std::vector<Midi> ons = accent.take();
  std::sort(ons.begin(), ons.end(), [](const Midi& x, const Midi& y) { return x.note < y.note; });
  ASSERT_EQ(ons.size(), 4u);
  EXPECT_EQ(ons[0].velocity, 80);
  EXPECT_EQ(ons[1].velocity, 80);
  EXPECT_EQ(ons[2].velocity, 80);
  EXPECT_EQ(ons[3].velocity, 118);
  Rig loud({{"bass", 0}, {"voices", 4}, {"accent", 1}, {"velocity", 120}});
  loud.block(64, {on(0, 48, 10)});
  std::vector<Midi> l = loud.take();
  EXPECT_EQ(std::max_element(l.begin(), l.end(), [](auto& x, auto& y) { return x.velocity < y.velocity; })
                ->velocity,
            127);
}

TEST(FenwyrDevice, AReleaseDuringAStrumCancelsTheNotesNotYetStarted) {
  Rig rig({{"bass", 0}, {"voices", 4}, {"strum_ms", 100}});  // 4800 samples between voices
  rig.block(240, {on(0, 48)});                               // 5 ms
  const std::vector<int> started = notes_on(rig.take());
  ASSERT_EQ(started.size(), 1u);
  rig.block(64, {off(0, 48)});
  rig.run(48000);
  const std::vector<Midi> after = rig.take();
  EXPECT_EQ(notes_off(after), started);
  EXPECT_TRUE(notes_on(after).empty());
}

// The voices of a strum start in blocks that bring no events: the sounding masks read after every block
// hold exactly the notes started and not ended so far.
TEST(FenwyrDevice, SoundingMasksFollowNotesStartedAndEndedInBlocksWithoutEvents) {
  Rig rig({{"bass", 0}, {"voices", 4}, {"strum_ms", 10}});  // 480 samples between voices
  std::array<int, 128> held{};
  size_t most = 0;
  auto check = [&](int block) {
    for (const Midi& m : rig.take()) held[m.note] += m.on() ? 1 : m.off() ? -1 : 0;
    size_t count = 0;
    for (int k = 0; k < 8; ++k) {
      uint32_t mask = 0;
      for (int bit = 0; bit < 16; ++bit) {
        if (held[static_cast<size_t>(16 * k + bit)] > 0) {
          mask |= 1u << bit;
          ++count;
        }
      }
      ASSERT_EQ(rig.tap(kTapSounding + k), static_cast<float>(mask)) << "block " << block << " group " << k;
    }
    most = std::max(most, count);
  };
  rig.block(32, {on(0, 48)});
  check(0);
  for (int b = 1; b < 60; ++b) {  // past the last voice at 1440
    rig.block(32);
    check(b);
  }
  EXPECT_EQ(most, 4u);
  rig.block(32, {off(0, 48)});
  check(60);
  rig.block(32);
  check(61);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rig.tap(kTapSounding + k), 0.0f);
}

TEST(FenwyrDevice, LatchHoldsChordsUntilTheNextOrUntilItIsSwitchedOff) {
  Rig rig({{"latch", 1}});
  rig.block(64, {on(0, 48)});
  const std::vector<int> first = notes_on(rig.take());
  rig.block(64, {off(0, 48)});
  EXPECT_TRUE(rig.take().empty());  // still sounding
  rig.block(64, {on(0, 50)});       // the next chord ends it
  std::vector<Midi> out = rig.take();
  for (int n : first)
    EXPECT_TRUE(std::count_if(out.begin(), out.end(), [&](const Midi& m) { return m.off() && m.note == n; }));
  rig.block(64, {off(0, 50)});
  EXPECT_TRUE(rig.take().empty());
  rig.dev.set_params({{"latch", 0}});  // switching latch off ends the held chord at the next block
  rig.block(64);
  EXPECT_FALSE(notes_off(rig.take()).empty());
  // A single pass-through note is released normally under latch.
  Rig single({{"latch", 1}});
  single.block(64, {on(0, 30)});
  single.block(64, {off(0, 30)});
  EXPECT_EQ(notes_off(single.take()), std::vector<int>{30});
}

// One main chord of exactly C E G: a custom "C" on main 1, close, three voices, no bass.
const char* kCTriad = R"({"set":"pop","tonic":"C","custom":["C"]})";
ParamMap c_triad(ParamMap extra) {
  ParamMap p = {{"key", 0}, {"scale", 0}, {"voicing", 1}, {"voices", 3}, {"bass", 0}, {"complexity", 2}};
  for (const auto& [k, v] : extra) p[k] = v;
  return p;
}

TEST(FenwyrDevice, ArpeggiatorPatternsOnAFreeClock) {
  struct Case {
    float arp;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {1, {60, 64, 67, 72, 76, 79, 60}},
      {2, {79, 76, 72, 67, 64, 60, 79}},
      {3, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60}},
  };
  for (const Case& tc : cases) {
    Rig rig(c_triad({{"arp", tc.arp}, {"arp_octaves", 2}}), kCTriad);
    rig.block(512, {on(100, 48)});
    rig.run(6000 * (tc.notes.size() - 1) + 10);
    std::vector<Midi> ons;
    for (const Midi& m : rig.take())
      if (m.on()) ons.push_back(m);
    ASSERT_EQ(ons.size(), tc.notes.size()) << "arp " << tc.arp;
    for (size_t i = 0; i < ons.size(); ++i) {
      EXPECT_EQ(ons[i].note, tc.notes[i]) << "arp " << tc.arp << " step " << i;
      EXPECT_EQ(ons[i].time, 100 + 6000 * i) << "arp " << tc.arp << " step " << i;  // 1/16 at 120 BPM
    }
  }
  // The gate: 0.6 of 6000 samples.
  Rig rig(c_triad({{"arp", 1}}), kCTriad);
  rig.block(512, {on(0, 48)});
  rig.run(7000);
  const std::vector<Midi> out = rig.take();
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(out[0].on());
  EXPECT_TRUE(out[1].off());
  EXPECT_EQ(out[1].time - out[0].time, 3600u);
  // Releasing the last key stops it; the sounding note ends at its own note-off.
  rig.block(64, {off(0, 48)});
  rig.run(30000);
  const std::vector<Midi> after = rig.take();
  EXPECT_TRUE(notes_on(after).empty());
  EXPECT_LE(notes_off(after).size(), 1u);
}

TEST(FenwyrDevice, SyncedArpeggiatorStartsOnTheNextGridStep) {
  // 120 BPM at 48 kHz: a beat is 24000 samples, a 1/16 step 6000.
  struct Case {
    uint64_t chord_at;  // song samples
    uint64_t first;     // first step, song samples
  };
  const Case cases[] = {{26400, 30000}, {24000, 24000}};  // beat 1.1 → 1.25; beat 1.0 at once
  for (const Case& tc : cases) {
    Rig rig(c_triad({{"arp", 1}}), kCTriad);
    rig.playing = true;
    rig.position = tc.chord_at - 100;
    const uint64_t device_start = rig.now;
    rig.block(512, {on(100, 48)});
    rig.run(12000);
    std::vector<Midi> ons;
    for (const Midi& m : rig.take())
      if (m.on()) ons.push_back(m);
    ASSERT_GE(ons.size(), 2u);
    const uint64_t song_of_first = ons[0].time - device_start + (tc.chord_at - 100);
    EXPECT_EQ(song_of_first, tc.first) << "chord at " << tc.chord_at;
    EXPECT_EQ(ons[1].time - ons[0].time, 6000u);
  }
}

TEST(FenwyrDevice, SyncedArpeggiatorFollowsALoopBackAndAJumpForward) {
  Rig rig(c_triad({{"arp", 1}}), kCTriad);
  rig.playing = true;
  rig.position = 0;
  rig.block(512, {on(0, 48)});
  rig.run(48000 - 512);  // two beats: steps at 0, 6000, ... 42000
  rig.take();
  // The host loops back to the song start: the next step is on the grid of the new position.
  rig.position = 0;
  rig.run(12000);
  std::vector<Midi> ons;
  for (const Midi& m : rig.take())
    if (m.on()) ons.push_back(m);
  ASSERT_EQ(ons.size(), 2u) << "a loop back must not silence the arpeggio";
  EXPECT_EQ(ons[0].time, 48000u);  // song 0
  EXPECT_EQ(ons[1].time, 54000u);
  // A jump forward by a bar does not fire the missed steps in one block.
  rig.position += 96000;
  rig.block(512);
  EXPECT_LE(notes_on(rig.take()).size(), 1u);
}

// A host rounds its song position to whole samples, a sample either way of where the last block led:
// no jump, so the arpeggio neither drops a step nor starts one twice.
TEST(FenwyrDevice, SyncedArpeggiatorTakesASampleOfRoundingForNoJump) {
  Rig rig(c_triad({{"arp", 1}}), kCTriad);
  rig.playing = true;
  constexpr uint64_t kSong = 8 * 48000;
  constexpr int64_t kWobble[] = {0, 1, -1, 1, 0, -1, -1, 1};
  uint64_t song = 0;
  for (size_t i = 0; song < kSong; ++i, song += 500) {
    rig.position = static_cast<uint64_t>(static_cast<int64_t>(song) + kWobble[i % std::size(kWobble)]);
    rig.block(500, i == 0 ? std::vector<BlockEvent>{on(0, 48)} : std::vector<BlockEvent>{});
  }
  std::vector<uint64_t> ons;
  for (const Midi& m : rig.take())
    if (m.on()) ons.push_back(m.time);
  // 1/16 steps of 6000 samples from the chord at song 0, each within the sample the host rounded.
  ASSERT_EQ(ons.size(), kSong / 6000);
  for (size_t i = 0; i < ons.size(); ++i) {
    const auto off_grid = static_cast<int64_t>(ons[i]) - static_cast<int64_t>(6000 * i);
    EXPECT_LE(std::abs(off_grid), 1) << "step " << i;
  }
}

// A host that tells its song by seconds and by beats steps its tempo at beat 5.125, between two steps
// and inside a block: from the next block the steps lie on its beats at the new tempo, none played early
// where the old tempo put it, late, or twice.
TEST(FenwyrDevice, SyncedArpeggiatorPlacesItsStepsOnTheBeatsOfANewTempo) {
  struct Case {
    double rate;
    double tempo;  // from 120 BPM
  };
  constexpr uint64_t kAt = 123000;  // beat 5.125 at 120 BPM
  constexpr uint64_t kSong = 320000;
  for (const Case c : {Case{0.25, 60.0}, Case{0.25, 200.0}, Case{1.0, 60.0}, Case{1.0, 200.0}}) {
    const auto beats = [&](uint64_t x) {
      const double before = static_cast<double>(std::min(x, kAt)) / 24000.0;
      return x <= kAt ? before : before + static_cast<double>(x - kAt) * c.tempo / 60.0 / 48000.0;
    };
    Rig rig(c_triad({{"arp", 1}, {"arp_rate", c.rate}}), kCTriad);
    rig.playing = true;
    for (uint64_t x = 0; x < kSong; x += 512) {
      rig.position = x;
      rig.tempo = x >= kAt ? c.tempo : 120.0;
      rig.beat_shift = std::llround(beats(x) * 60.0 / rig.tempo * 48000.0 - static_cast<double>(x));
      rig.block(512, x == 0 ? std::vector<BlockEvent>{on(0, 48)} : std::vector<BlockEvent>{});
    }
    std::vector<uint64_t> ons;
    for (const Midi& m : rig.take())
      if (m.on()) ons.push_back(m.time);
    // Step i from the chord at song 0 lies on beat i × rate, within a sample.
    EXPECT_EQ(ons.size(), static_cast<size_t>(std::ceil(beats(kSong) / c.rate))) << c.rate << " " << c.tempo;
    for (size_t i = 0; i < ons.size(); ++i) {
      const double sample = (beats(ons[i] + 1) - beats(ons[i])) / c.rate;
      EXPECT_LE(std::fabs(beats(ons[i]) / c.rate - static_cast<double>(i)), sample)
          << c.rate << " " << c.tempo << " step " << i << " at " << ons[i];
    }
  }
}

// Without a tempo map a tempo change moves the grid under the clock. After a rise its next steps lie in
// the past and must not all fire at once; after a fall the next must not lie far ahead.
TEST(FenwyrDevice, ArpeggiatorFollowsATempoChangeFromTheNextStep) {
  struct Case {
    double tempo;
    uint64_t step;  // a 1/16 at that tempo, in samples
  };
  for (const bool synced : {true, false}) {
    for (const Case c : {Case{240.0, 3000}, Case{60.0, 12000}}) {
      Rig rig(c_triad({{"arp", 1}}), kCTriad);
      rig.playing = synced;
      rig.block(512, {on(0, 48)});
      rig.run(480000 - 512);  // ten seconds at 120 BPM: eighty beats
      rig.take();
      const uint64_t changed = rig.now;
      rig.tempo = c.tempo;
      rig.run(10 * c.step);
      std::vector<uint64_t> ons;
      for (const Midi& m : rig.take())
        if (m.on()) ons.push_back(m.time);
      ASSERT_GE(ons.size(), 8u) << synced << " " << c.tempo;
      EXPECT_LE(ons[0] - changed, c.step) << synced << " " << c.tempo;
      for (size_t i = 2; i < ons.size(); ++i)
        EXPECT_EQ(ons[i] - ons[i - 1], c.step) << synced << " " << c.tempo;
    }
  }
}

// A host may send for a while a tempo no song has, playing (its seconds and beats on a 120 BPM grid, the
// beat shift as the shell works it out) or stopped. The arpeggio, the repeated chord and the rhythm
// pattern go on at a few steps a block at the most, none within a millisecond of the last, and once the
// song's tempo is back the synced clock plays the steps it would have played without that stretch.
TEST(FenwyrDevice, AnArpeggioThroughATempoNoSongHasStaysAFewStepsABlock) {
  struct Run {
    size_t most = 0;          // note-ons in the busiest block of the odd stretch
    std::vector<Midi> after;  // from a second after it
  };
  const auto run = [](double odd, bool playing, float arp) {
    Rig rig(c_triad({{"arp", arp}, {"arp_rate", 0.0625}, {"arp_pattern", 3}}), kCTriad);
    rig.playing = playing;
    Run r;
    for (int b = 0; b < 200; ++b) {
      const uint64_t x = static_cast<uint64_t>(b) * 512;
      rig.tempo = b >= 20 && b < 40 ? odd : 120.0;
      rig.position = x;
      rig.beat_shift =
          round_saturate<int64_t>(static_cast<double>(x) / 24000.0 * 60.0 / rig.tempo * 48000.0 - x);
      rig.block(512, b == 0 ? std::vector<BlockEvent>{on(0, 48)} : std::vector<BlockEvent>{});
      const std::vector<Midi> got = rig.take();
      if (b >= 20 && b < 40) r.most = std::max(r.most, notes_on(got).size());
      if (b >= 140) r.after.insert(r.after.end(), got.begin(), got.end());
    }
    return r;
  };
  const auto times = [](const std::vector<Midi>& events) {
    std::vector<std::pair<uint64_t, int>> v;
    for (const Midi& m : events) v.emplace_back(m.time, m.on() ? m.note : -m.note);
    return v;
  };
  for (const bool playing : {true, false}) {
    for (const float arp : {1.0f, 5.0f, 6.0f}) {  // up, the chord on every step, eighths
      const Run reference = run(120.0, playing, arp);
      ASSERT_FALSE(notes_on(reference.after).empty());
      for (const double odd : {1e300, 3.5e38, 1e39, 1e-300, 1e-30}) {
        const Run r = run(odd, playing, arp);
        // 1/16 beat at 3750 BPM is 48 samples: 11 steps in a block, each at most the triad.
        EXPECT_LE(r.most, 3u * 11u) << odd << " " << playing << " " << arp;
        if (playing) {
          EXPECT_EQ(times(r.after), times(reference.after)) << odd << " " << arp;
        }
      }
    }
  }
}

TEST(FenwyrDevice, RhythmPatternOffbeat) {
  Rig rig(c_triad({{"arp", 6}, {"arp_pattern", 5}}), kCTriad);  // offbeat: 0.5, 1.5, 2.5, 3.5
  rig.block(512, {on(0, 48)});
  rig.run(96000);  // one bar
  std::map<uint64_t, std::vector<Midi>> by_time;
  for (const Midi& m : rig.take()) by_time[m.time].push_back(m);
  std::vector<uint64_t> starts;
  for (const auto& [t, ms] : by_time)
    if (std::any_of(ms.begin(), ms.end(), [](const Midi& m) { return m.on(); })) starts.push_back(t);
  EXPECT_EQ(starts, (std::vector<uint64_t>{12000, 36000, 60000, 84000}));
  // Each hit sounds 0.3 beats: 7200 samples; velocity 100 and 90.
  EXPECT_EQ(by_time.count(12000 + 7200), 1u);
  EXPECT_EQ(by_time[12000][0].velocity, 100);
  EXPECT_EQ(by_time[36000][0].velocity, 90);
}

TEST(FenwyrDevice, SlotAuditionsAndTheProgressionPlayer) {
  Rig rig;
  rig.push(AuditionMsg::slot_audition(3, 100, true));
  rig.block(64);
  const std::vector<Midi> on4 = rig.take();
  EXPECT_EQ(notes_on(on4), expected_chord({}, deep_house(), 3));
  EXPECT_EQ(on4.front().time, 0u);
  EXPECT_EQ(rig.tap(kTapLastChord), 4.0f);
  rig.push(AuditionMsg::slot_audition(3, 100, false));
  rig.block(64);
  EXPECT_EQ(notes_off(rig.take()), notes_on(on4));

  // Three steps of 1.95 beats every 2 beats at 120 BPM and 48 kHz.
  const ChordTones c = chord_tones(*parse_chord_symbol("C"));
  for (float start : {0.0f, 2.0f, 4.0f}) rig.push(AuditionMsg::add_step(90, start, 1.95f, c));
  rig.push(AuditionMsg::start_progression());
  const uint64_t origin = rig.now;
  std::vector<float> shown;
  for (int b = 0; b < 300; ++b) {
    rig.block(512);
    if (shown.empty() || shown.back() != rig.tap(kTapProgressionStep))
      shown.push_back(rig.tap(kTapProgressionStep));
  }
  EXPECT_EQ(shown, (std::vector<float>{1, 2, 3, 0}));
  std::vector<uint64_t> starts, ends;
  for (const Midi& m : rig.take()) {
    const uint64_t t = m.time - origin;
    if (m.on() && (starts.empty() || starts.back() != t)) starts.push_back(t);
    if (m.off() && (ends.empty() || ends.back() != t)) ends.push_back(t);
  }
  EXPECT_EQ(starts, (std::vector<uint64_t>{0, 48000, 96000}));
  EXPECT_EQ(ends, (std::vector<uint64_t>{46800, 94800, 142800}));
  EXPECT_EQ(rig.tap(kTapAuditionRoot), 1.0f);  // C
}

TEST(FenwyrDevice, StopAllEndsALatchedAudition) {
  Rig rig({{"latch", 1}});
  rig.push(AuditionMsg::slot_audition(0, 100, true));
  rig.block(64);
  const std::vector<int> chord = notes_on(rig.take());
  rig.push(AuditionMsg::slot_audition(0, 100, false));
  rig.block(64);
  EXPECT_TRUE(rig.take().empty());
  rig.push(AuditionMsg::stop_all());
  rig.block(64);
  EXPECT_EQ(notes_off(rig.take()), chord);
}

TEST(FenwyrDevice, AChordAuditionJoinsTheArpeggiatorPool) {
  Rig rig(c_triad({{"arp", 5}}), kCTriad);
  rig.push(AuditionMsg::chord_audition(100, chord_tones(*parse_chord_symbol("F")), true));
  rig.block(1);
  EXPECT_TRUE(notes_on(rig.take()).size() >= 3u);  // the first step fires at the chord's own frame
  EXPECT_EQ(rig.tap(kTapAuditionRoot), 6.0f);
}

// Every note sounds once as a plain channel-16 note, so a wrong note-off shows at once; then the
// scheduled-note queue is filled with late notes (long strums, humanised so even the bass waits).
void crowd(Rig& rig) {
  rig.dev.set_params({{"strum_ms", 250}, {"humanize_ms", 30}, {"voices", 6}, {"complexity", 4}, {"bass", 1}});
  std::vector<BlockEvent> plain;
  for (int n = 0; n < 128; ++n) plain.push_back(on(0, static_cast<uint8_t>(n), 100, 15));
  rig.block(1, plain);
  const ChordTones c = chord_tones(*parse_chord_symbol("C13"));
  for (int j = 0; j < 32; ++j) rig.push(AuditionMsg::add_step(100, 0.0f, 8.0f, c));
  rig.push(AuditionMsg::start_progression());
  for (uint8_t k = 0; k < 24; ++k) rig.push(AuditionMsg::slot_audition(k, 100, true));
  rig.block(1);
  std::vector<BlockEvent> keys;
  for (uint8_t n = 48; n < 72; ++n) keys.push_back(on(0, n));
  rig.block(1, keys);
  rig.take();
}

TEST(FenwyrDevice, ANoteDroppedAtAFullQueueIsNeverEnded) {
  Rig rig;
  crowd(rig);
  const uint32_t dropped = rig.dev.dropped();
  ASSERT_GT(dropped, 0u) << "the fixture must overflow the queue";
  // A chord struck now finds no room: its late notes never start, so its release must end nothing.
  rig.push(AuditionMsg::chord_audition(100, chord_tones(*parse_chord_symbol("Dm11")), true));
  rig.block(1);
  EXPECT_GT(rig.dev.dropped(), dropped);
  rig.take();
  rig.push(AuditionMsg::chord_audition(100, ChordTones{}, false));
  rig.block(1);
  EXPECT_TRUE(notes_off(rig.take()).empty()) << "a note it never started was ended";
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rig.tap(kTapSounding + k), 65535.0f) << k;
}

TEST(FenwyrDevice, AnArpeggioStepAtAFullQueueSkipsItsNote) {
  Rig rig;
  crowd(rig);
  const uint32_t dropped = rig.dev.dropped();
  rig.dev.set_params({{"arp", 1}, {"voices", 6}});
  rig.push(AuditionMsg::chord_audition(100, chord_tones(*parse_chord_symbol("G")), true));
  rig.block(1);
  // No room for its note-off: the step's note is not started, so nothing is left hanging.
  EXPECT_TRUE(notes_on(rig.take()).empty());
  EXPECT_GT(rig.dev.dropped(), dropped);
}

// Plays the output into a synth that holds a key from its note-on to its note-off: no key may be struck
// again while it sounds, and none may be left sounding. Returns the note-ons heard.
size_t expect_every_note_ended(const std::vector<Midi>& events) {
  std::array<bool, 128> held{};
  size_t ons = 0;
  for (const Midi& m : events) {
    if (m.on()) {
      EXPECT_FALSE(held[m.note]) << "key " << int(m.note) << " struck again while it sounds at " << m.time;
      held[m.note] = true;
      ++ons;
    } else if (m.off()) {
      held[m.note] = false;
    }
  }
  for (int k = 0; k < 128; ++k) EXPECT_FALSE(held[static_cast<size_t>(k)]) << "key " << k << " left hanging";
  return ons;
}

// A flood of keys in one block fills the output list: the notes past it are dropped, but every chord note
// that went out still gets its note-off, and the device plays on normally afterwards.
TEST(FenwyrDevice, AFloodThatFillsTheOutputLeavesNoNoteHanging) {
  enum class Release { NextBlock, LaterInTheBlock, RightAfterEachKey };
  const std::map<Release, const char*> cases = {{Release::NextBlock, "released in the next block"},
                                                {Release::LaterInTheBlock, "released later in the block"},
                                                {Release::RightAfterEachKey, "each released as struck"}};
  for (const auto& [release, name] : cases) {
    SCOPED_TRACE(name);
    Rig rig;
    std::vector<BlockEvent> flood;
    for (uint32_t i = 0; i < 700; ++i) {
      const auto key = static_cast<uint8_t>(40 + (i * 7) % 41);  // the chord keys and plain ones around
      const uint32_t at = i * 512 / 700;
      flood.push_back(on(at, key));
      if (release == Release::RightAfterEachKey) flood.push_back(off(at, key));
    }
    if (release == Release::LaterInTheBlock)
      for (uint8_t key = 40; key <= 80; ++key) flood.push_back(off(700, key));
    rig.block(1024, flood);
    ASSERT_GT(rig.dev.dropped(), 0u) << "the flood must fill the output list";
    std::vector<BlockEvent> ups;
    for (uint8_t key = 40; key <= 80; ++key) ups.push_back(off(0, key));
    rig.block(1024, ups);
    rig.run(4096);
    EXPECT_GT(expect_every_note_ended(rig.take()), 1000u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(rig.tap(kTapSounding + k), 0.0f) << k;

    // Afterwards a key plays a whole chord and its release ends exactly those notes.
    const uint32_t dropped = rig.dev.dropped();
    rig.block(256, {on(10, 48)});
    const std::vector<int> struck = notes_on(rig.take());
    EXPECT_GE(struck.size(), 4u);
    rig.block(256, {off(0, 48)});
    EXPECT_EQ(notes_off(rig.take()), struck);
    EXPECT_EQ(rig.dev.dropped(), dropped);
  }
}

TEST(FenwyrDevice, ResetForgetsEverythingWithoutNoteOffs) {
  Rig rig;
  rig.block(64, {on(0, 48)});
  rig.take();
  rig.dev.reset();
  rig.block(64, {off(0, 48)});
  EXPECT_TRUE(rig.take().empty());
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rig.tap(kTapSounding + k), 0.0f);
}

}  // namespace
}  // namespace vq
