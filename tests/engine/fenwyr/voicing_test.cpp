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

// A bass note under a slash chord plays the slash note, so the root stays in the chord whatever the
// style; without a slash the bass plays the root and a four-tone chord may leave it out.
TEST(Voicing, ASlashChordOverABassKeepsItsRoot) {
  struct Case {
    const char* chord;
    VoicingSettings s;
    int root;
    bool root_in_chord;
  };
  const Case cases[] = {
      {"Fmaj7/G", settings(kClose, 4, 1), 5, true}, {"Cmaj7/E", settings(kClose, 4, 1), 0, true},
      {"Gadd9/D", settings(kClose, 4, 2), 7, true}, {"Cmaj7/D", settings(kSpread, 4, 1), 0, true},
      {"Cmaj7/E", settings(kShell, 4, 1), 0, true}, {"Fmaj7/G", settings(kClose, 4, 1, 1), 5, true},
      {"Fmaj7", settings(kClose, 4, 1), 5, false},  {"Cmaj7", settings(kClose, 4, 1), 0, false},
  };
  for (const Case& tc : cases) {
    const Voicing v = voice_chord(tones_of(tc.chord), tc.s, nullptr, 0);
    const std::vector<int> ic = classes(v, tc.root);
    EXPECT_EQ(std::find(ic.begin(), ic.end(), 0) != ic.end(), tc.root_in_chord)
        << tc.chord << " voicing " << int(tc.s.voicing) << " rootless " << int(tc.s.rootless);
  }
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

namespace vq {
namespace {

// The memo answers exactly what the search does, whether the chord is new, repeated, or was pushed out.
TEST(VoicingMemo, AlwaysGivesTheSearchsVoicing) {
  const char* symbols[] = {"C", "Am7", "Dm9", "G13", "Fmaj7#11", "E7b9", "Bbsus4", "C/E", "F#m7b5", "Ab6"};
  std::vector<ChordTones> tones;
  for (const char* s : symbols) tones.push_back(chord_tones(*parse_chord_symbol(s)));
  VoicingMemo memo;
  Voicing direct_prev, memo_prev;
  uint32_t rng = 12345;
  for (int i = 0; i < 6000; ++i) {
    rng = rng * 1664525u + 1013904223u;
    VoicingSettings s;
    s.voicing = static_cast<uint8_t>((rng >> 8) % 7);
    s.voices = static_cast<uint8_t>(2 + (rng >> 12) % 5);
    s.lead = static_cast<uint8_t>((rng >> 16) & 1u);
    s.bass = static_cast<uint8_t>((rng >> 18) % 3);
    s.top = static_cast<uint8_t>(std::array<uint8_t, 4>{0, 1, 3, 9}[(rng >> 20) % 4]);
    // Few settings and chords, so that most calls repeat an earlier key and some are pushed out.
    if (i % 3 != 0) s = VoicingSettings{};
    const ChordTones& t = tones[(rng >> 24) % (i < 3000 ? 4 : tones.size())];
    const Voicing want = voice_chord(t, s, direct_prev.notes.data(), direct_prev.count);
    const Voicing got = memo.voice(t, s, memo_prev);
    ASSERT_EQ(got.count, want.count) << i;
    ASSERT_EQ(got.bass, want.bass) << i;
    ASSERT_EQ(got.notes, want.notes) << i;
    direct_prev = want;
    memo_prev = got;
    if (i % 500 == 0) direct_prev = memo_prev = Voicing{};
  }
}

}  // namespace
}  // namespace vq
