// Chord voicing: tone choice, shapes, range, voice leading, the bass, and the producer styles.
#include "engine/fenwyr/voicing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq {
namespace {

ChordTones tones_of(const char* text) {
  Result<Chord> c = parse_chord_symbol(text);
  EXPECT_TRUE(c) << text;
  return c ? chord_tones(*c) : ChordTones{};
}

std::vector<int> chord_notes(const Voicing& v) { return {v.notes.begin(), v.notes.begin() + v.count}; }

// Pitch classes above the root of the voiced chord notes, as a set.
std::vector<int> classes(const Voicing& v, int root) {
  std::vector<int> out;
  for (uint8_t i = 0; i < v.count; ++i) {
    const int ic = ((v.notes[i] - root) % 12 + 12) % 12;
    if (std::find(out.begin(), out.end(), ic) == out.end()) out.push_back(ic);
  }
  std::sort(out.begin(), out.end());
  return out;
}

VoicingSettings settings(uint8_t voicing, uint8_t voices, uint8_t bass, uint8_t rootless = 0) {
  VoicingSettings s;
  s.voicing = voicing;
  s.voices = voices;
  s.bass = bass;
  s.rootless = rootless;
  s.lead = 0;
  return s;
}

TEST(Voicing, WorkedExampleCMajorClose) {
  const Voicing v = voice_chord(tones_of("C"), settings(kClose, 4, 1), nullptr, 0);
  EXPECT_EQ(chord_notes(v), (std::vector<int>{60, 64, 67}));
  EXPECT_EQ(v.bass, 48);
}

TEST(Voicing, ToneChoice) {
  struct Case {
    const char* chord;
    VoicingSettings s;
    std::vector<int> classes;  // above the root
  };
  const Case cases[] = {
      {"C5", settings(kClose, 6, 0), {0, 7}},  // a power chord stays root and fifth
      {"C5", settings(kSpread, 2, 1), {0, 7}},
      {"C11", settings(kClose, 6, 0), {0, 2, 5, 7, 10}},  // 3 and 11 together: the third goes
      {"C9", settings(kClose, 4, 0), {0, 2, 4, 10}},      // the root in place of the fifth
      {"C9", settings(kClose, 4, 0, 1), {2, 4, 7, 10}},   // rootless: the fifth fills in
      {"C9", settings(kClose, 4, 1), {2, 4, 7, 10}},      // over a bass likewise
      {"Cm11", settings(kShell, 4, 0), {3, 5, 10}},       // shell: third, seventh, one tension
      {"C7", settings(kShell, 4, 0), {4, 7, 10}},         // the fifth comes before the root
  };
  for (const Case& tc : cases) {
    const Voicing v = voice_chord(tones_of(tc.chord), tc.s, nullptr, 0);
    EXPECT_EQ(classes(v, 0), tc.classes) << tc.chord << " voicing " << int(tc.s.voicing);
  }
}

TEST(Voicing, ShapesAndRange) {
  struct Case {
    const char* chord;
    VoicingSettings s;
    std::vector<int> notes;
  };
  VoicingSettings open = settings(kOpen, 3, 0);
  VoicingSettings spread = settings(kSpread, 3, 0);
  VoicingSettings narrow = settings(kClose, 3, 0);
  narrow.range_lo = 60;
  narrow.range_hi = 62;  // acts as 56..66
  narrow.register_note = 61;
  const Case cases[] = {
      {"C", open, {55, 64, 67, 72}},
      {"C", spread, {55, 64, 67, 72}},
      {"F", narrow, {57, 60, 65}},  // below 60, inside the widened range
  };
  for (const Case& tc : cases) {
    const Voicing v = voice_chord(tones_of(tc.chord), tc.s, nullptr, 0);
    EXPECT_EQ(chord_notes(v), tc.notes) << tc.chord << " voicing " << int(tc.s.voicing);
  }
  // Drop 2 and drop 3 change nothing on three notes.
  for (uint8_t style : {kDrop2, kDrop3}) {
    EXPECT_EQ(chord_notes(voice_chord(tones_of("C"), settings(style, 3, 0), nullptr, 0)),
              chord_notes(voice_chord(tones_of("C"), settings(kClose, 3, 0), nullptr, 0)));
  }
  // Drop 2 of a close seventh chord moves the second-highest note down an octave.
  const Voicing drop = voice_chord(tones_of("Cmaj7"), settings(kDrop2, 4, 0), nullptr, 0);
  ASSERT_EQ(drop.count, 4);
  EXPECT_GE(drop.notes[3] - drop.notes[0], 12);
}

TEST(Voicing, TopToneAndVoiceLeading) {
  VoicingSettings s = settings(kClose, 4, 0);
  s.top = 1;
  const Voicing root_on_top = voice_chord(tones_of("C"), s, nullptr, 0);
  EXPECT_EQ(root_on_top.notes[root_on_top.count - 1] % 12, 0);
  s.top = 9;  // a triad has no tension: every shape pays, the rest decides
  EXPECT_EQ(chord_notes(voice_chord(tones_of("C"), s, nullptr, 0)),
            chord_notes(voice_chord(tones_of("C"), settings(kClose, 4, 0), nullptr, 0)));

  // With leading, F follows C4 E4 G4 to the nearest inversion (C F A); without, it centres itself.
  VoicingSettings lead = settings(kClose, 3, 0);
  lead.lead = 1;
  const uint8_t prev[] = {60, 64, 67};
  EXPECT_EQ(chord_notes(voice_chord(tones_of("F"), lead, prev, 3)), (std::vector<int>{60, 65, 69}));
  const uint8_t prev_two[] = {60, 67};  // another size: the nearest-note distance
  EXPECT_EQ(chord_notes(voice_chord(tones_of("F"), lead, prev_two, 2)), (std::vector<int>{60, 65, 69}));
  EXPECT_EQ(chord_notes(voice_chord(tones_of("F"), settings(kClose, 3, 0), prev, 3)),
            chord_notes(voice_chord(tones_of("F"), settings(kClose, 3, 0), nullptr, 0)));
}

TEST(Voicing, BassAndSlash) {
  const Voicing over_e = voice_chord(tones_of("C/E"), settings(kClose, 3, 1), nullptr, 0);
  EXPECT_EQ(over_e.bass % 12, 4);
  EXPECT_LT(over_e.bass, over_e.notes[0]);
  const Voicing two_down = voice_chord(tones_of("C"), settings(kClose, 3, 2), nullptr, 0);
  EXPECT_EQ(two_down.bass, 36);
  // No bass note, but a slash chord: its bass joins the chord notes underneath.
  const Voicing slash = voice_chord(tones_of("C/Bb"), settings(kClose, 3, 0), nullptr, 0);
  EXPECT_EQ(slash.bass, 0);
  EXPECT_EQ(slash.notes[0] % 12, 10);

  Voicing v;
  v.bass = 36;
  v.count = 3;
  v.notes = {48, 52, 55};
  std::array<uint8_t, 12> out{};
  ASSERT_EQ(voicing_notes(v, out), 4);
  EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), (std::vector<int>{36, 48, 52, 55}));
  v.bass = 48;
  EXPECT_EQ(voicing_notes(v, out), 3);
}

TEST(Voicing, StylesByName) {
  EXPECT_EQ(voicing_style("stab").register_note, 67);
  EXPECT_EQ(voicing_style("quartal").voicing, kQuartal);
  EXPECT_EQ(voicing_style("Stab").name, "piano");  // case-sensitive
  EXPECT_EQ(voicing_style("nothing").name, "piano");
  // Quartal stacking is greedy by the interval cost: from Bb the fourth to Eb, then F (a second is
  // cheaper than the seventh to C), then the fifth to C; this shape sits nearest the register.
  const Voicing q = voice_chord(tones_of("Cm11"), settings(kQuartal, 4, 0), nullptr, 0);
  EXPECT_EQ(chord_notes(q), (std::vector<int>{58, 63, 65, 72}));
}

}  // namespace
}  // namespace vq
