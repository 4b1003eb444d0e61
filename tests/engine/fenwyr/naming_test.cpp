// Chord naming, written notes, pitch classes, complexity and enrichment in a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fenwyr/theory.h"

namespace vq {
namespace {

using Degrees = std::vector<std::pair<int, int>>;

// The pairs pass through in the order given, repeats included, because some cases feed name_chord
// unsorted or doubled degrees such as 5, 1, 1 and expect it to tidy them.
std::vector<ChordDegree> to_degrees(const Degrees& d) {
  std::vector<ChordDegree> out;
  // Brace initialisation rejects narrowing from int, hence the casts. The alteration needs a
  // signed type: a diminished seventh is written {7, -2}.
  for (auto [degree, alteration] : d)
    out.push_back({static_cast<uint8_t>(degree), static_cast<int8_t>(alteration)});
  return out;
}

// The quality text is left empty, so a name found in a result must have been worked out from
// degrees rather than carried over from here.
Chord on_c(const Degrees& d) { return Chord{"", to_degrees(d), {0, 0}, std::nullopt}; }

// A text that does not parse marks the test failed but yields a default Chord, so the caller goes
// on without dereferencing an error. An ASSERT cannot be used here, as it returns without a value
// and so needs a void function.
Chord symbol(const char* text) {
  Result<Chord> c = parse_chord_symbol(text);
  EXPECT_TRUE(c) << text;
  return c ? *c : Chord{};
}

Key key(const char* text) {
  Result<Key> k = parse_key(text);
  EXPECT_TRUE(k) << text;
  return k ? *k : Key{};
}

TEST(ChordNaming, CanonicalNames) {
  struct Case {
    Degrees degrees;
    const char* name;
  };
  // Alterations count semitones from the major-scale degree: {7, 0} is the major seventh, {7, -1}
  // the minor and {7, -2} the diminished one. A missing fifth is named only in some chords: root
  // and minor third give "mno5", yet root and major third give an empty name and adding {7, -1}
  // gives plain "7".
  const Case cases[] = {
      {{{1, 0}, {3, 0}, {5, 0}}, ""},
      {{{1, 0}, {3, -1}, {5, 0}}, "m"},
      {{{1, 0}, {5, 0}}, "5"},
      {{{5, 0}, {1, 0}, {1, 0}}, "5"},
      {{{1, 0}, {3, -1}, {5, -1}}, "°"},
      {{{1, 0}, {3, -1}, {5, -1}, {7, -2}}, "°7"},
      {{{1, 0}, {3, -1}, {5, -1}, {7, -2}, {9, 0}}, "°7add9"},
      {{{1, 0}, {3, -1}, {5, -1}, {7, -1}}, "m7b5"},
      {{{1, 0}, {3, -1}, {5, -1}, {7, -1}, {9, 0}}, "m9b5"},
      {{{1, 0}, {3, -1}, {5, -1}, {7, -1}, {11, 0}}, "m11b5"},
      {{{1, 0}, {3, 0}, {5, 1}}, "+"},
      {{{1, 0}, {3, 0}, {5, 1}, {7, -1}}, "7#5"},
      {{{1, 0}, {3, 0}, {5, -1}, {7, -1}}, "7b5"},
      {{{1, 0}, {3, 0}, {5, -1}}, "b5"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, 0}}, "maj7"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, 0}, {9, 0}}, "maj9"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, 0}, {9, 0}, {13, 0}}, "maj13"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, 0}, {11, 1}}, "maj7#11"},
      {{{1, 0}, {3, -1}, {5, 0}, {7, 0}}, "mMaj7"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}}, "7"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}}, "9"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}, {11, 0}}, "9add11"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {11, 0}}, "7add11"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}, {13, 0}}, "13"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}}, "7b9"},
      {{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}, {9, 1}, {13, -1}}, "7alt"},
      {{{1, 0}, {3, 0}, {7, -1}, {9, -1}, {9, 1}, {13, -1}}, "7alt"},
      {{{1, 0}, {3, -1}, {5, 0}, {7, -1}, {9, 0}, {11, 0}}, "m11"},
      {{{1, 0}, {3, -1}, {5, 0}, {7, -1}, {9, -1}}, "m7b9"},
      {{{1, 0}, {3, 0}, {5, 0}, {6, 0}}, "6"},
      {{{1, 0}, {3, 0}, {5, 0}, {6, 0}, {9, 0}}, "6/9"},
      {{{1, 0}, {3, -1}, {5, 0}, {6, 0}}, "m6"},
      {{{1, 0}, {3, 0}, {5, 0}, {9, 0}}, "add9"},
      {{{1, 0}, {3, -1}, {5, 0}, {9, 0}}, "madd9"},
      {{{1, 0}, {2, 0}, {5, 0}}, "sus2"},
      {{{1, 0}, {4, 0}, {5, 0}, {7, -1}}, "7sus4"},
      {{{1, 0}, {4, 0}, {5, 0}, {7, -1}, {9, 0}}, "9sus4"},
      {{{1, 0}, {4, 0}, {5, 0}, {7, -1}, {9, 0}, {13, 0}}, "13sus4"},
      {{{1, 0}, {3, -1}}, "mno5"},
      {{{1, 0}, {3, 0}, {9, 0}}, "add9no5"},
      {{{1, 0}, {3, 0}}, ""},
      {{{1, 0}, {3, 0}, {7, -1}}, "7"},
      {{}, ""},
  };
  for (const Case& tc : cases) {
    // The base chord has no degrees of its own, so the name can depend only on the second
    // argument.
    const Chord named = name_chord(on_c({}), to_degrees(tc.degrees));
    EXPECT_EQ(named.quality, tc.name) << ::testing::PrintToString(tc.degrees);
  }
  // The degrees come back sorted without repeats, root and bass from the given chord.
  Chord base = on_c({});
  // Letters count from C = 0, so {2, 0} is E natural.
  base.bass = SpelledNote{2, 0};
  const Chord named = name_chord(base, to_degrees({{5, 0}, {1, 0}, {3, 0}, {1, 0}}));
  EXPECT_EQ(named.degrees, to_degrees({{1, 0}, {3, 0}, {5, 0}}));
  EXPECT_EQ(named.bass, base.bass);
}

TEST(ChordNaming, WrittenNotesAndPitchClasses) {
  auto texts = [](const Chord& c) {
    std::vector<std::string> out;
    for (const SpelledNote& n : chord_note_spellings(c)) out.push_back(note_text(n));
    return out;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(texts(symbol("C7")), (Texts{"C", "E", "G", "Bb"}));
  EXPECT_EQ(texts(symbol("Dbmaj7")), (Texts{"Db", "F", "Ab", "C"}));
  EXPECT_EQ(texts(symbol("B°7")), (Texts{"B", "D", "F", "Ab"}));
  // The ninth above C# is D#, and raising it once more gives D##. It sounds as E, but the letter
  // stays that of the ninth. The chord lists no degree 1, so no root is added to the output.
  Chord sharp9{"", to_degrees({{9, 1}}), {0, 1}, std::nullopt};
  EXPECT_EQ(texts(sharp9), (Texts{"D##"}));

  using Pcs = std::vector<uint8_t>;
  // The bass leads and is not repeated later: C/E gives 4, 0, 7 rather than 4, 0, 4, 7. When the
  // bass equals the root, as in C/C, the list is that of the plain triad.
  EXPECT_EQ(chord_pitch_classes(symbol("C/E")), (Pcs{4, 0, 7}));
  EXPECT_EQ(chord_pitch_classes(symbol("C/C")), (Pcs{0, 4, 7}));
  EXPECT_EQ(chord_pitch_classes(symbol("C7")), (Pcs{0, 4, 7, 10}));
}

TEST(ChordComplexity, ReducesAndEnrichesInTheKey) {
  struct Case {
    const char* key;
    const char* chord;
    unsigned complexity;
    const char* symbol;  // as chord_symbol writes it
  };
  // Level 0 strips to the triad, sus or power chord and keeps a slash bass; level 1 cuts C13 back
  // to C7. Levels 3 and 4 add tones taken from the key: on G in C major the seventh is F, giving
  // G7, while on C it is B, giving Cmaj7. In C minor the ninth of G7 is Ab, hence b9, and level 4
  // adds Eb as b13. Cdim7 and C+ come through level 4 unchanged.
  const Case cases[] = {
      {"C major", "C7", 0, "C"},
      {"C major", "Cm7b5", 0, "C°"},
      {"C major", "Cdim7", 0, "C°"},
      {"C major", "C7sus4", 0, "Csus4"},
      {"C major", "Csus4", 0, "Csus4"},
      {"C major", "C5", 0, "C5"},
      {"C major", "C9/E", 0, "C/E"},
      {"C major", "C13", 1, "C7"},
      {"C major", "C6", 1, "C6"},
      {"C major", "C7", 1, "C7"},
      {"C major", "C7", 2, "C7"},
      {"C major", "C", 3, "Cmaj7"},
      {"C major", "Dm", 3, "Dm7"},
      {"C major", "G", 3, "G7"},
      {"C major", "Bdim", 3, "Bm7b5"},
      {"C major", "E7", 3, "E9"},
      {"C major", "A7", 3, "A9"},
      {"C major", "C6", 3, "C6/9"},
      {"C major", "Csus4", 3, "Cmaj7sus4"},
      {"C major", "C", 4, "Cmaj9"},
      {"C major", "Dm", 4, "Dm9"},
      {"C major", "G", 4, "G9"},
      {"C major", "Csus4", 4, "Cmaj9sus4"},
      {"C major", "C5", 3, "C"},
      {"C major", "D5", 3, "Dm"},
      {"A minor", "C5", 3, "C"},
      {"C major", "Cdim7", 4, "Cdim7"},
      {"C major", "C+", 4, "C+"},
      {"C minor", "G7", 3, "G7b9"},
      {"C minor", "G7", 4, "G7b9b13"},
      {"C major", "Dm7", 4, "Dm11"},
  };
  for (const Case& tc : cases) {
    const Chord out = chord_at_complexity(symbol(tc.chord), key(tc.key), tc.complexity);
    EXPECT_EQ(chord_symbol(out), tc.symbol) << tc.chord << " in " << tc.key << " at " << tc.complexity;
  }
  // The power chord is completed whatever the level.
  EXPECT_EQ(chord_symbol(enrich_chord(symbol("D5"), key("C major"), 2)), "Dm");
  // Dm11 holds the ninth and the eleventh.
  EXPECT_EQ(enrich_chord(symbol("Dm7"), key("C major"), 2).degrees,
            to_degrees({{1, 0}, {3, -1}, {5, 0}, {7, -1}, {9, 0}, {11, 0}}));
}

}  // namespace
}  // namespace vq
