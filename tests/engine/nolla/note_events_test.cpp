// Notes from activations: the notes the training code derived from the golden activations, and the
// edges of following a key (the quiet run, the shortest note, the key range, joining, the time map).
#include "engine/nolla/note_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/nolla/golden.h"

namespace vq {
namespace {

using test::golden;
using test::golden_index;

TEST(NoteEvents, GoldenActivationsGiveTheTrainingCodesNotes) {
  NoteActivations a;
  a.notes = golden("note_notes.f32");
  a.onsets = golden("note_onsets.f32");
  a.frames = a.notes.size() / 88;
  ASSERT_EQ(a.frames, 157u);
  const NoteSettings s = note_settings_from(0.5, 128, 0, 21, 108);
  EXPECT_FLOAT_EQ(s.onset_threshold, 0.5f);
  EXPECT_FLOAT_EQ(s.frame_threshold, 0.3f);
  const std::vector<PanelNote> got = notes_from_activations(a, s);
  // [start s, end s, velocity, pitch], rounded to six places by the writer.
  const std::optional<Json> index = golden_index();
  ASSERT_TRUE(index && index->contains("note_derived"));
  const Json& want = (*index)["note_derived"]["notes"];
  ASSERT_TRUE(want.is_array());
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const Json& w = want[i];
    ASSERT_TRUE(w.is_array() && w.size() == 4) << i;
    EXPECT_NEAR(got[i].start, w[0].get<double>(), 2e-6) << i;
    EXPECT_NEAR(got[i].end, w[1].get<double>(), 2e-6) << i;
    EXPECT_NEAR(got[i].velocity, w[2].get<double>(), 1e-4) << i;
    EXPECT_EQ(got[i].pitch, w[3].get<int>()) << i;
  }
}

// A map of `frames` frames with keys held over frame ranges at 0.8, each with an onset peak at its start.
struct Held {
  size_t key;  // 0..87
  int64_t from, to;
};
NoteActivations map_of(size_t frames, std::initializer_list<Held> held) {
  NoteActivations a;
  a.frames = frames;
  a.notes.assign(frames * 88, 0.0f);
  a.onsets.assign(frames * 88, 0.0f);
  for (const Held& h : held) {
    for (int64_t t = h.from; t < h.to; ++t) a.notes[static_cast<size_t>(t) * 88 + h.key] = 0.8f;
    a.onsets[static_cast<size_t>(h.from) * 88 + h.key] = 0.9f;
  }
  return a;
}

NoteSettings plain() {
  NoteSettings s = note_settings_from(0.5, 128, 0, 21, 108);
  s.infer_onsets = false;
  s.sweep = false;
  return s;
}

TEST(NoteEvents, HeldKeyEndsTheFrameAfterItsLastLoudOne) {
  EXPECT_TRUE(notes_from_activations(map_of(2, {{39, 0, 2}}), plain()).empty());
  const auto notes =
      notes_from_activations(map_of(60, {{39, 10, 41}}), note_settings_from(0.5, 128, 0, 21, 108));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_DOUBLE_EQ(notes[0].start, 10 * 256 / 22050.0);
  EXPECT_DOUBLE_EQ(notes[0].end, 41 * 256 / 22050.0);
  EXPECT_EQ(notes[0].pitch, 60);
  EXPECT_FLOAT_EQ(notes[0].velocity, 0.8f);
}

TEST(NoteEvents, ShortestNoteRangeAndJoinAsSet) {
  // m = round(128 / 1000 * 86.13) = 11 frames: a note of 11 frames is dropped, 12 survive.
  EXPECT_TRUE(notes_from_activations(map_of(80, {{39, 10, 21}}), plain()).empty());
  EXPECT_EQ(notes_from_activations(map_of(80, {{39, 10, 22}}), plain()).size(), 1u);
  NoteSettings c = plain();
  c.lowest = c.highest = 60;
  const auto only_c = notes_from_activations(map_of(80, {{39, 10, 40}, {40, 10, 40}, {27, 10, 40}}), c);
  ASSERT_EQ(only_c.size(), 1u);
  EXPECT_EQ(only_c[0].pitch, 60);
  // Two notes of one pitch with a 9-frame gap (about 104.5 ms).
  const NoteActivations two = map_of(150, {{39, 10, 40}, {39, 49, 80}});
  NoteSettings join = plain();
  join.join_ms = 110.0f;
  const auto joined = notes_from_activations(two, join);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_DOUBLE_EQ(joined[0].end, 80 * 256 / 22050.0);
  join.join_ms = 100.0f;
  EXPECT_EQ(notes_from_activations(two, join).size(), 2u);
}

TEST(NoteEvents, FramesOfLaterWindowsMapWithTheWindowCorrection) {
  const auto notes = notes_from_activations(map_of(260, {{39, 172, 220}}), plain());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_DOUBLE_EQ(notes[0].start, 172 * 256 / 22050.0 - 0.010326077097505668);
}

TEST(NoteEvents, SweepFindsALoudKeyWithoutAnOnset) {
  NoteActivations a = map_of(80, {{39, 10, 40}});
  a.onsets.assign(a.onsets.size(), 0.0f);
  NoteSettings s = plain();
  EXPECT_TRUE(notes_from_activations(a, s).empty());
  s.sweep = true;
  const auto swept = notes_from_activations(a, s);
  ASSERT_EQ(swept.size(), 1u);
  EXPECT_EQ(swept[0].pitch, 60);
  EXPECT_NEAR(swept[0].start, 10 * 256 / 22050.0, 1e-9);
}

TEST(NoteEvents, SnapMovesNotesToTheGridOfTheTempo) {
  struct Case {
    double quantize, strength, bpm, take_start, start, end, want_start, want_end;
  };
  const Case cases[] = {
      // A sixteenth at 120 BPM is 0.125 s.
      {3, 100, 120, 0.0, 0.26, 0.49, 0.25, 0.5},
      {3, 50, 120, 0.0, 0.26, 0.49, 0.255, 0.495},
      // A quarter at 60 BPM is 1 s; the grid is in song time, the notes relative to the take.
      {1, 100, 60, 0.25, 0.8, 2.6, 0.75, 2.75},
      // Snapped onto one grid point: it keeps half a step (an eighth is 0.25 s).
      {2, 100, 120, 0.0, 0.24, 0.26, 0.25, 0.25 + 0.125},
      // Off: unchanged.
      {0, 100, 120, 0.0, 0.26, 0.49, 0.26, 0.49},
      // A start pulled before 0 is clamped.
      {1, 100, 120, 0.0, -0.1, 0.4, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    std::vector<PanelNote> notes = {{c.start, c.end, 0.5f, 60}};
    snap_notes(notes, c.quantize, c.strength, c.bpm, c.take_start);
    EXPECT_NEAR(notes[0].start, c.want_start, 1e-9) << c.quantize << " " << c.start;
    EXPECT_NEAR(notes[0].end, c.want_end, 1e-9) << c.quantize << " " << c.end;
  }
}

}  // namespace
}  // namespace vq
