// The "fenwyr_audition" command against a registered chord device, over a fake port.
#include "panels/commands/fenwyr_audition.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/fenwyr/audition.h"
#include "engine/fenwyr/fenwyr_device.h"
#include "engine/fenwyr/progressions.h"
#include "engine/fenwyr/theory.h"
#include "panels/commands/commands.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fenwyr/fenwyr_rig.h"

namespace vq {
namespace {

using Event = test::FakeStore::Event;

// A chord row instance whose panel context carries a Tap that a registered device owns.
struct FenwyrHarness : test::FenwyrDeviceRig {
  // Built anew for each command. The 3.0 is the time expect_error later looks for in the status.
  PanelContext ctx() { return PanelContext{h.store, h.services, tap, 3.0, h.fonts, h.probe}; }

  // Sends one command and returns what it queued. The tests run several commands on one harness
  // and count each answer from zero, so they rely on messages() handing over only what is new.
  std::vector<AuditionMsg> run(const Json& args) {
    PanelContext c = ctx();
    panel_command(c, "fenwyr_audition", args);  // served in place, never by the dispatcher
    return messages();
  }
};

// Gives the expected tones by way of the engine's own parser. A symbol that cannot be read fails
// the test here and yields empty tones, so the caller can go on.
ChordTones tones_of(const char* symbol) {
  const auto chord = parse_chord_symbol(symbol);
  EXPECT_TRUE(chord) << symbol;
  return chord ? chord_tones(*chord) : ChordTones{};
}

// Checks the whole status: text, error flag and time. The assert guards the dereferences after it
// but returns only from this helper, so the calling test continues.
void expect_error(const FenwyrHarness& f, const std::string& text) {
  ASSERT_TRUE(f.h.services.status) << text;
  EXPECT_EQ(f.h.services.status->text, text);
  EXPECT_TRUE(f.h.services.status->error);
  EXPECT_DOUBLE_EQ(f.h.services.status->time, 3.0);
}

TEST(FenwyrAudition, WithoutARunningDeviceNothingIsSent) {
  FenwyrHarness f;
  // Taken as a baseline, so that the test counts only the requests its own commands cause.
  const int requests = static_cast<int>(f.process_requests());
  auto stranger = Tap::make(0, 2);
  // No tap at all, and a tap no device has registered: both have to give the same answer.
  const std::shared_ptr<Tap> taps[] = {nullptr, stranger};
  for (const auto& tap : taps) {
    // Cleared so that the error found below comes from this round and not from the one before.
    f.h.services.status.reset();
    PanelContext ctx{f.h.store, f.h.services, tap, 3.0, f.h.fonts, f.h.probe};
    fenwyr_audition(ctx, Json{{"slot", 3}});
    expect_error(f, "Fenwyr is not running yet");
  }
  // The harness does have a registered device, so this shows that nothing was sent to it by
  // mistake either.
  EXPECT_EQ(f.device->queue->size_approx(), 0u);
  // Without a device the command ends before it asks the host to process, unlike the errors in
  // ChordAndKeyErrors.
  EXPECT_EQ(static_cast<int>(f.process_requests()), requests);
}

TEST(FenwyrAudition, StopWinsOverASlot) {
  FenwyrHarness f;
  const int requests = static_cast<int>(f.process_requests());
  // Both arguments are usable here, and the single message shows that the slot is dropped rather
  // than played after the stop.
  auto got = f.run(Json::parse(R"({"stop": true, "slot": 3})"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, AuditionMsg::StopAll);
  EXPECT_EQ(static_cast<int>(f.process_requests()), requests + 1);

  // Only a boolean true stops. False and the text "yes" are passed over, and the slot is played.
  for (const char* args : {R"({"stop": false, "slot": 3})", R"({"stop": "yes", "slot": 3})"}) {
    got = f.run(Json::parse(args));
    ASSERT_EQ(got.size(), 1u) << args;
    EXPECT_EQ(got[0].kind, AuditionMsg::SlotAudition) << args;
    EXPECT_EQ(got[0].slot, 3) << args;
  }
  EXPECT_FALSE(f.h.services.status);
}

TEST(FenwyrAudition, SlotRoundingClampingVelocityAndOn) {
  FenwyrHarness f;
  const struct {
    const char* args;
    // The slot is rounded to the nearest and held to 0 to 23: 2.5 gives 3, 2.49 gives 2, 40 gives
    // 23. The velocity drops its fraction and is held to 1 to 127: 64.9 gives 64 and 0 gives 1. A
    // velocity that is not a number falls back to 100.
    uint8_t slot, velocity;
    bool on;
  } cases[] = {
      {R"({"slot": 2.5})", 3, 100, true},
      {R"({"slot": 2.49})", 2, 100, true},
      {R"({"slot": 40})", 23, 100, true},
      {R"({"slot": -1})", 0, 100, true},
      {R"({"slot": -0.5})", 0, 100, true},
      {R"({"slot": 3, "on": false})", 3, 100, false},
      {R"({"slot": 3, "on": 1})", 3, 100, true},
      {R"({"slot": 3, "velocity": 0})", 3, 1, true},
      {R"({"slot": 3, "velocity": 200})", 3, 127, true},
      {R"({"slot": 3, "velocity": 64.9})", 3, 64, true},
      {R"({"slot": 3, "velocity": -5})", 3, 1, true},
      {R"({"slot": 3, "velocity": "loud"})", 3, 100, true},
      // The key is never read for a slot, so an unreadable one does not matter.
      {R"({"slot": 5, "key": "H minor"})", 5, 100, true},
  };
  for (const auto& c : cases) {
    const auto got = f.run(Json::parse(c.args));
    ASSERT_EQ(got.size(), 1u) << c.args;
    EXPECT_EQ(got[0].kind, AuditionMsg::SlotAudition) << c.args;
    EXPECT_EQ(got[0].slot, c.slot) << c.args;
    EXPECT_EQ(got[0].velocity, c.velocity) << c.args;
    EXPECT_EQ(got[0].on, c.on) << c.args;
  }
  // None of the cases has set a status, so the error checked below can only come from the slot
  // given as text.
  EXPECT_FALSE(f.h.services.status);
  // A "slot" of another kind is ignored: with nothing else given that asks for something to play.
  EXPECT_TRUE(f.run(Json::parse(R"({"slot": "3"})")).empty());
  expect_error(f, "give slot, chord, progression or chords");
}

TEST(FenwyrAudition, ChordOnAndOff) {
  FenwyrHarness f;
  auto got = f.run(Json::parse(R"({"chord": "Cmaj7", "velocity": 90})"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, AuditionMsg::ChordAudition);
  // Differs from the default of 100, so the argument must have been read.
  EXPECT_EQ(got[0].velocity, 90);
  EXPECT_TRUE(got[0].on);
  EXPECT_EQ(got[0].tones, tones_of("Cmaj7"));

  // Ending a chord is the same kind of message with "on" false, not a StopAll.
  got = f.run(Json::parse(R"({"chord": "Cmaj7", "on": false})"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].on);

  // A numeral is read in the device's key (A dorian by default) or in the "key" argument.
  got = f.run(Json::parse(R"({"chord": "iv"})"));
  ASSERT_EQ(got.size(), 1u);
  // The fourth degree of A dorian is D, and the small numeral makes the chord minor.
  EXPECT_EQ(got[0].tones, tones_of("Dm"));
  got = f.run(Json::parse(R"({"chord": "V7", "key": "Eb major"})"));
  ASSERT_EQ(got.size(), 1u);
  // The fifth degree of Eb is Bb, so the argument has replaced the device's key.
  EXPECT_EQ(got[0].tones, tones_of("Bb7"));
}

// The key comes from the live parameter values at the time of the command, for a single chord and
// for a list alike.
TEST(FenwyrAudition, WithoutAKeyArgumentTheDeviceParametersGiveTheKey) {
  FenwyrHarness f;
  f.h.set_live(f.h.index("key"), 2.0);    // D
  f.h.set_live(f.h.index("scale"), 0.0);  // major
  auto got = f.run(Json::parse(R"({"chord": "V7"})"));
  ASSERT_EQ(got.size(), 1u);
  // The fifth of D is A; in the default A dorian the same numeral would have its root on E.
  EXPECT_EQ(got[0].tones, tones_of("A7"));
  got = f.run(Json::parse(R"({"chords": ["ii", "IV"]})"));
  // Two steps between the StopAll and the StartProgression, so the chords stand at 1 and 2.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].tones, tones_of("Em"));
  EXPECT_EQ(got[2].tones, tones_of("G"));
}

TEST(FenwyrAudition, ChordAndKeyErrors) {
  FenwyrHarness f;
  const int requests = static_cast<int>(f.process_requests());
  // Cmaj7 needs no key to be read, yet an unreadable "key" still stops the command. The slot case
  // above differs in that it never looks at the key.
  EXPECT_TRUE(f.run(Json::parse(R"({"chord": "Cmaj7", "key": "H minor"})")).empty());
  expect_error(f, "'H minor' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")");
  EXPECT_TRUE(f.run(Json::parse(R"({"chord": "xyz"})")).empty());
  expect_error(f, "'xyz' does not start with a note name (A-G)");
  // Errors after the device was found still ask the host to process.
  EXPECT_EQ(static_cast<int>(f.process_requests()), requests + 2);

  // Nothing to play in any of them: an empty object, a list given as text, arguments that are no
  // object, and a chord that is not text. Each ends in the same error instead of an exception.
  for (const char* args : {R"({})", R"({"chords": "Am"})", R"([1, 2])", R"("Am")", R"({"chord": 5})"}) {
    f.h.services.status.reset();
    EXPECT_TRUE(f.run(Json::parse(args)).empty()) << args;
    expect_error(f, "give slot, chord, progression or chords");
  }
}

// The number 5 in the list is skipped and takes up no time: Dm7 starts at beat 4, not at beat 8.
// Compare ABadChordTextStopsTheWholeList, where a text that cannot be read is an error.
TEST(FenwyrAudition, ChordListQueuesStepsOfFourBeats) {
  FenwyrHarness f;
  const auto got = f.run(Json::parse(R"({"chords": ["Am", 5, "Dm7"], "velocity": 80})"));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, AuditionMsg::StopAll);
  EXPECT_EQ(got[1].kind, AuditionMsg::AddStep);
  EXPECT_EQ(got[2].kind, AuditionMsg::AddStep);
  EXPECT_EQ(got[3].kind, AuditionMsg::StartProgression);
  EXPECT_EQ(got[1].start, 0.0f);
  EXPECT_EQ(got[2].start, 4.0f);
  // Four beats less 0.05, so a chord is released shortly before the next one starts.
  EXPECT_EQ(got[1].length, 3.95f);
  EXPECT_EQ(got[2].length, 3.95f);
  EXPECT_EQ(got[1].velocity, 80);
  EXPECT_EQ(got[1].tones, tones_of("Am"));
  EXPECT_EQ(got[2].tones, tones_of("Dm7"));

  // An empty list is no error: it stops what plays and starts a progression without steps.
  const auto empty = f.run(Json::parse(R"({"chords": []})"));
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0].kind, AuditionMsg::StopAll);
  EXPECT_EQ(empty[1].kind, AuditionMsg::StartProgression);
  EXPECT_FALSE(f.h.services.status);
}

TEST(FenwyrAudition, AtMost32StepsAreSent) {
  FenwyrHarness f;
  Json list = Json::array();
  for (int i = 0; i < 40; ++i) list.push_back(i % 2 ? "G" : "C");
  const auto got = f.run(Json{{"chords", list}});
  // The 40 chords are cut to 32 steps, and the StopAll and StartProgression around them make 34.
  ASSERT_EQ(got.size(), 34u);
  EXPECT_EQ(got.front().kind, AuditionMsg::StopAll);
  EXPECT_EQ(got.back().kind, AuditionMsg::StartProgression);
  // The steps kept are the first 32, the last of them starting at beat 4 x 31 = 124.
  for (size_t i = 1; i <= 32; ++i) {
    EXPECT_EQ(got[i].kind, AuditionMsg::AddStep);
    EXPECT_EQ(got[i].start, 4.0f * static_cast<float>(i - 1));
  }
}

TEST(FenwyrAudition, ABadChordTextStopsTheWholeList) {
  FenwyrHarness f;
  const int requests = static_cast<int>(f.process_requests());
  // "Am" comes first and is readable, so an empty answer shows that the whole list is read before
  // anything is queued. Otherwise the device would be left with a stop and half a progression.
  EXPECT_TRUE(f.run(Json::parse(R"({"chords": ["Am", "xyz", "Dm"]})")).empty());
  expect_error(f, "'xyz' does not start with a note name (A-G)");
  EXPECT_EQ(static_cast<int>(f.process_requests()), requests + 1);
}

TEST(FenwyrAudition, ProgressionsByName) {
  FenwyrHarness f;
  EXPECT_TRUE(f.run(Json::parse(R"({"progression": "Polka Party"})")).empty());
  expect_error(f, "no progression 'Polka Party'");

  // An empty text plays the library's first progression; a part of a name finds it too.
  const struct {
    const char* args;
    const char* name;
  } cases[] = {{R"({"progression": ""})", "Deep Stab Loop"},
               {R"({"progression": "twelve bar BLUES"})", "Twelve-Bar Blues"},
               {R"({"progression": "glide"})", "Neo ii-V Glide"}};
  for (const auto& c : cases) {
    // Looked up in the library by its full name, so the expected steps follow the library's chords
    // and beats.
    const Progression* p = nullptr;
    for (const auto& q : progressions()) {
      if (q.name == c.name) p = &q;
    }
    // Ends the test if the library no longer has the name, before p is dereferenced.
    ASSERT_NE(p, nullptr);
    const auto got = f.run(Json::parse(c.args));
    // The match ignores case and takes a space for the hyphen of "Twelve-Bar".
    ASSERT_EQ(got.size(), p->chords.size() + 2) << c.args;
    // Summed in double and narrowed only for the comparison, since the starts are compared
    // exactly.
    double start = 0.0;
    for (size_t i = 0; i < p->chords.size(); ++i) {
      // The StopAll comes first, so chord i is message i + 1.
      const AuditionMsg& step = got[i + 1];
      EXPECT_EQ(step.kind, AuditionMsg::AddStep);
      EXPECT_EQ(step.start, static_cast<float>(start)) << c.args << " " << i;
      EXPECT_EQ(step.length, static_cast<float>(p->chords[i].beats - 0.05)) << c.args << " " << i;
      start += p->chords[i].beats;
    }
  }
}

TEST(FenwyrAudition, AProgressionTakesItsScaleInTheRelativeKey) {
  FenwyrHarness f;
  // Twelve-Bar Blues is major: asked in A minor it plays in C major, starting on C7.
  auto got = f.run(Json::parse(R"({"progression": "Twelve-Bar Blues", "key": "A minor"})"));
  // Twelve steps and the two messages around them. A minor and C major share their notes, which is
  // why the blues moves to C and not to A major.
  ASSERT_EQ(got.size(), 14u);
  EXPECT_EQ(got[1].tones, tones_of("C7"));
  // Message 5 is the fifth step, where the blues goes to its fourth degree.
  EXPECT_EQ(got[5].tones, tones_of("F7"));
  // Andalusian Cadence is minor: the device's A dorian keeps the tonic A.
  got = f.run(Json::parse(R"({"progression": "andalusian"})"));
  // Four steps and the two messages around them.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1].tones, tones_of("Am"));
  EXPECT_EQ(got[2].tones, tones_of("G"));
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// The command against a live chord device: a progression plays through its queue in the key asked for,
// chord after chord on the device's note output, and "stop" ends what sounds.
TEST(FenwyrAudition, AProgressionPlaysOnALiveDeviceInTheKeyAskedForAndStops) {
  // Unlike the tests above, which read the queue themselves, this one lets a real device consume
  // it and looks at the notes that come out.
  Fenwyr device;
  device.set_sample_rate(48000.0f, 1024);
  test::PortFrames h{"fenwyr"};
  // The device's own tap leads the command to this device's queue.
  PanelContext ctx{h.store, h.services, device.tap(), 3.0, h.fonts, h.probe};
  panel_command(ctx, "fenwyr_audition", Json{{"progression", "Axis of Pop"}, {"key", "A major"}});

  // Every EventList below writes into this storage, so it has to outlive them, and its contents
  // are good only until the next block.
  std::vector<BlockEvent> storage(1024);
  std::vector<std::set<int>> chords;  // pitch classes struck at each new onset time
  // No note can start at the largest value, so the first note-on always opens a new set and
  // chords.back() is valid.
  uint64_t now = 0, last_onset = UINT64_MAX;
  std::set<int> sounding;
  // Four bars at 120 BPM: 4 x 96000 samples.
  for (int b = 0; b < 760; ++b) {
    // A new list with a count of zero for each block. The 760 blocks of 512 are 389120 samples,
    // ten blocks more than the 384000 of four bars, so the last chord's note-offs are seen as
    // well.
    EventList out{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    device.process_events(512, ProcessContext{}, {}, false, out);
    for (uint32_t i = 0; i < out.count; ++i) {
      const BlockEvent& e = out.data[i];
      // A note-on with velocity above zero is an onset. Everything else is taken as an end, which
      // also covers MIDI's note-on with velocity zero.
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
        // Offsets count from the start of the block, so the samples already passed are added.
        // Notes with the same time belong to one chord.
        const uint64_t t = now + e.offset;
        if (t != last_onset) chords.emplace_back();
        last_onset = t;
        // Reduced to the pitch class, so the octave and voicing the device picks do not matter: 57
        // and 69 both give 9, an A.
        chords.back().insert(e.data1 % 12);
        // Kept as the full note number, because a note-off has to match the very note that was
        // struck.
        sounding.insert(e.data1);
      } else {
        sounding.erase(e.data1);
      }
    }
    now += 512;
  }
  // Asserted before the loop below indexes four chords.
  ASSERT_EQ(chords.size(), 4u);
  const std::vector<std::set<int>> expected = {{9, 1, 4}, {4, 8, 11}, {6, 9, 1}, {2, 6, 9}};  // A E F#m D
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(chords[i], expected[i]) << i;
  EXPECT_TRUE(sounding.empty()) << "every step ends by itself";

  // Started again and stopped in the middle of the first chord: everything ends.
  panel_command(ctx, "fenwyr_audition", Json{{"progression", "Axis of Pop"}, {"key", "A major"}});
  EventList first{storage.data(), 0, static_cast<uint32_t>(storage.size())};
  device.process_events(512, ProcessContext{}, {}, false, first);
  // Without a note struck here, the comparison of counts below would hold with zero on both sides.
  ASSERT_GT(first.count, 0u);
  panel_command(ctx, "fenwyr_audition", Json{{"stop", true}});
  EventList stop{storage.data(), 0, static_cast<uint32_t>(storage.size())};
  device.process_events(512, ProcessContext{}, {}, false, stop);
  uint32_t offs = 0;
  for (uint32_t i = 0; i < stop.count; ++i) offs += (stop.data[i].status & 0xF0) == 0x80;
  // One note-off for each event of the first block, which is taken to hold the first chord's
  // onsets and nothing else.
  EXPECT_EQ(offs, first.count);
  // The step the tap publishes is back at zero in the same block that handles the stop.
  EXPECT_EQ(device.tap()->slot(kTapProgressionStep), 0.0f);
}

}  // namespace
}  // namespace vq
