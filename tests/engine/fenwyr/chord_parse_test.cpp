// Chord symbols and Roman numerals: degrees, roots, basses, quality texts and error sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fenwyr/theory.h"

namespace vq {
namespace {

using Degrees = std::vector<std::pair<int, int>>;

// Flattens the parsed degrees into plain pairs, so that a whole chord can be compared with a table
// row in one check. Vector equality also compares order and length, so a repeated or misplaced
// degree fails as surely as a wrong one.
Degrees degrees_of(const Chord& chord) {
  Degrees out;
  for (const ChordDegree& d : chord.degrees) out.emplace_back(d.degree, d.alteration);
  return out;
}

// The first number is a letter index counted from C, not a semitone, so E is 2, A is 5 and B is 6.
// The second is the accidental: F# is {3, 1} and Bb is {6, -1}.
constexpr SpelledNote kC{0, 0};
constexpr SpelledNote kE{2, 0};

// A row holds no root, because each text in the table is rooted on C and the loop checks that root
// once for all rows.
struct SymbolCase {
  const char* text;
  Degrees degrees;
};

// Checks which degrees a quality text stands for, with many spellings of the same chord sharing
// one expected list, so that synonyms can't drift apart.
TEST(ChordSymbol, DegreesOfQualities) {
  const Degrees triad{{1, 0}, {3, 0}, {5, 0}};
  // An alteration is counted in semitones from the major scale's degree. A plain {7, 0} is
  // therefore the major seventh, and the seventh of "C7" is {7, -1}.
  const Degrees maj7{{1, 0}, {3, 0}, {5, 0}, {7, 0}};
  const Degrees dim{{1, 0}, {3, -1}, {5, -1}};
  // The diminished seventh lies two semitones below the major one, 11 - 2 = 9 above the root,
  // which sets this list apart from the half-diminished one with its -1.
  const Degrees dim7{{1, 0}, {3, -1}, {5, -1}, {7, -2}};
  const Degrees half_dim{{1, 0}, {3, -1}, {5, -1}, {7, -1}};
  const Degrees minor_major7{{1, 0}, {3, -1}, {5, 0}, {7, 0}};
  const Degrees aug{{1, 0}, {3, 0}, {5, 1}};
  // A bare 9 brings the minor seventh with it, while "add9" in the next list adds the ninth alone.
  const Degrees nine{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}};
  const Degrees add9{{1, 0}, {3, 0}, {5, 0}, {9, 0}};
  const Degrees b9s11{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}, {11, 1}};
  const SymbolCase cases[] = {
      {"C", triad},
      {"Cm", {{1, 0}, {3, -1}, {5, 0}}},
      {"c7", {{1, 0}, {3, 0}, {5, 0}, {7, -1}}},
      {"Cmaj7", maj7},
      {"CM7", maj7},
      {"C\u03947", maj7},
      {"C^7", maj7},
      {"C\u0394", triad},
      {"Cmaj", triad},
      {"CM", triad},
      {"CmM", minor_major7},
      {"CmMaj", minor_major7},
      {"Cmmaj7", minor_major7},
      {"Cdim", dim},
      {"Co", dim},
      {"C\u00B0", dim},
      {"Cdim7", dim7},
      {"Co7", dim7},
      {"C\u00B07", dim7},
      {"C\u00F8", half_dim},
      {"C\u00F87", half_dim},
      {"Cm7b5", half_dim},
      {"Cm7-5", half_dim},
      {"Cmi7\u266D5", half_dim},
      {"C+", aug},
      {"Caug", aug},
      {"C7#5", {{1, 0}, {3, 0}, {5, 1}, {7, -1}}},
      {"C+7", {{1, 0}, {3, 0}, {5, 1}, {7, -1}}},
      {"C+maj7", {{1, 0}, {3, 0}, {5, 1}, {7, 0}}},
      {"Cdimmaj7", {{1, 0}, {3, -1}, {5, -1}, {7, 0}}},
      {"Cmin7", {{1, 0}, {3, -1}, {5, 0}, {7, -1}}},
      {"C-7", {{1, 0}, {3, -1}, {5, 0}, {7, -1}}},
      {"C\u22127", {{1, 0}, {3, -1}, {5, 0}, {7, -1}}},
      {"Cdom7", {{1, 0}, {3, 0}, {5, 0}, {7, -1}}},
      {"C6", {{1, 0}, {3, 0}, {5, 0}, {6, 0}}},
      {"C9", nine},
      {"C11", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}, {11, 0}}},
      {"C13", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}, {13, 0}}},
      {"Cm13", {{1, 0}, {3, -1}, {5, 0}, {7, -1}, {9, 0}, {11, 0}, {13, 0}}},
      {"C13sus4", {{1, 0}, {4, 0}, {5, 0}, {7, -1}, {9, 0}, {13, 0}}},
      {"C11sus4", {{1, 0}, {4, 0}, {5, 0}, {7, -1}, {9, 0}}},
      {"Cmaj9", {{1, 0}, {3, 0}, {5, 0}, {7, 0}, {9, 0}}},
      {"C7maj9", {{1, 0}, {3, 0}, {5, 0}, {7, 0}, {9, 0}}},
      {"C13maj9", {{1, 0}, {3, 0}, {5, 0}, {7, 0}, {9, 0}, {13, 0}}},
      {"C6/9", {{1, 0}, {3, 0}, {5, 0}, {6, 0}, {9, 0}}},
      {"C69", {{1, 0}, {3, 0}, {5, 0}, {6, 0}, {9, 0}}},
      {"C5", {{1, 0}, {5, 0}}},
      {"C5no3", {{1, 0}, {5, 0}}},
      {"C5add9", {{1, 0}, {5, 0}, {9, 0}}},
      {"C5add2", {{1, 0}, {5, 0}, {9, 0}}},
      {"C5add11", {{1, 0}, {5, 0}, {11, 0}}},
      {"C2", {{1, 0}, {2, 0}, {5, 0}}},
      {"C4", {{1, 0}, {4, 0}, {5, 0}}},
      {"Csus", {{1, 0}, {4, 0}, {5, 0}}},
      {"Csus2sus4", {{1, 0}, {4, 0}, {5, 0}}},
      {"C7sus2", {{1, 0}, {2, 0}, {5, 0}, {7, -1}}},
      {"Cadd2", add9},
      {"Cadd9", add9},
      {"Cadd4", {{1, 0}, {3, 0}, {5, 0}, {11, 0}}},
      {"Cadd#11", {{1, 0}, {3, 0}, {5, 0}, {11, 1}}},
      {"Caddb9", {{1, 0}, {3, 0}, {5, 0}, {9, -1}}},
      {"Cadd6", {{1, 0}, {3, 0}, {5, 0}, {6, 0}}},
      {"Cadd13", {{1, 0}, {3, 0}, {5, 0}, {6, 0}}},
      {"C7add6", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {13, 0}}},
      {"C7b913", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}, {13, 0}}},
      {"Csus13", {{1, 0}, {4, 0}, {5, 0}, {6, 0}}},
      {"Cm(add9)", {{1, 0}, {3, -1}, {5, 0}, {9, 0}}},
      {"C7alt", {{1, 0}, {3, 0}, {7, -1}, {9, -1}, {9, 1}, {13, -1}}},
      {"Calt", {{1, 0}, {3, 0}, {7, -1}, {9, -1}, {9, 1}, {13, -1}}},
      {"Cmaj7alt", {{1, 0}, {3, 0}, {7, 0}, {9, -1}, {9, 1}, {13, -1}}},
      {"C11#11", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}, {11, 1}}},
      {"C9b9", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}}},
      {"C13b13", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 0}, {13, -1}}},
      {"C7(b9, #11)", b9s11},
      {"C7b9#11", b9s11},
      {"C7-9+11", b9s11},
      {"C7b9b9", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}}},
      {"C7#9", {{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, 1}}},
      {"C7no3", {{1, 0}, {5, 0}, {7, -1}}},
      {"C7omit3", {{1, 0}, {5, 0}, {7, -1}}},
      {"Cno3", {{1, 0}, {5, 0}}},
      {"C(omit3)", {{1, 0}, {5, 0}}},
      {"C7no5", {{1, 0}, {3, 0}, {7, -1}}},
      {"Cm7omit5", {{1, 0}, {3, -1}, {7, -1}}},
      {"C7no5b5", {{1, 0}, {3, 0}, {5, -1}, {7, -1}}},
      {"C7sus9", {{1, 0}, {4, 0}, {5, 0}, {7, -1}, {9, 0}}},
      // A later "7" keeps the seventh already set.
      {"Cmaj7b5 7", {{1, 0}, {3, 0}, {5, -1}, {7, 0}}},
      {"C13no3", {{1, 0}, {5, 0}, {7, -1}, {9, 0}, {13, 0}}},
  };
  for (const SymbolCase& c : cases) {
    const Result<Chord> chord = parse_chord_symbol(c.text);
    // Stops the test at the first unreadable text, since the next lines dereference the result;
    // the error sentence is streamed only on failure.
    ASSERT_TRUE(chord.ok()) << c.text << ": " << chord.error();
    EXPECT_EQ(degrees_of(*chord), c.degrees) << c.text;
    // Holds for "c7" too, so a lower-case letter names the root without making the chord minor.
    EXPECT_EQ(chord->root, kC) << c.text;
  }
}

// Checks how a symbol is split into root, quality text and slash bass. The quality keeps the
// spelling that was typed, so "maj7" and "M7" stay different texts though the test above gives
// them equal degrees.
TEST(ChordSymbol, RootsBassesAndQualityTexts) {
  struct Case {
    const char* text;
    SpelledNote root;
    const char* quality;
    // An empty optional means that no bass was written, which differs from a bass equal to some
    // chord tone.
    std::optional<SpelledNote> bass;
  };
  // Accidentals bind to the root before the quality is read: "Cb5" is C flat with the quality "5",
  // not C with a lowered fifth, and "C#b" cancels out to a plain C. In "C6/9" the slash belongs to
  // the quality, which is stored as "69"; only a second slash, as in "C6/9/E", starts a bass.
  // Spaces around the symbol and the bass are dropped, but those inside the quality stay.
  const Case cases[] = {
      {"Cmaj7", kC, "maj7", std::nullopt},
      {"CM7", kC, "M7", std::nullopt},
      {"C\u03947", kC, "\u03947", std::nullopt},
      {"C^7", kC, "^7", std::nullopt},
      {"  F#m7b5 / E ", {3, 1}, "m7b5", kE},
      {"C/E", kC, "", kE},
      {"C/e", kC, "", kE},
      {"C6/9", kC, "69", std::nullopt},
      {"C6/9/E", kC, "69", kE},
      {"C7 (b9)", kC, "7 (b9)", std::nullopt},
      {"Bb7", {6, -1}, "7", std::nullopt},
      {"B\u266D7", {6, -1}, "7", std::nullopt},
      {"F\u266F", {3, 1}, "", std::nullopt},
      {"b7", {6, 0}, "7", std::nullopt},
      {"Cb5", {0, -1}, "5", std::nullopt},
      {"C##", {0, 2}, "", std::nullopt},
      {"C#b", {0, 0}, "", std::nullopt},
      {"Ebbm", {2, -2}, "m", std::nullopt},
      {"C/Bb", kC, "", SpelledNote{6, -1}},
  };
  for (const Case& c : cases) {
    const Result<Chord> chord = parse_chord_symbol(c.text);
    ASSERT_TRUE(chord.ok()) << c.text << ": " << chord.error();
    EXPECT_EQ(chord->root, c.root) << c.text;
    EXPECT_EQ(chord->quality, c.quality) << c.text;
    // An empty optional equals only another empty one, so a bass invented for "C6/9" would fail
    // here.
    EXPECT_EQ(chord->bass, c.bass) << c.text;
  }
}

// Pins the complete wording of each error. The symbol is quoted without its outer spaces, and the
// unread part is quoted from the point where reading stopped.
TEST(ChordSymbol, ErrorSentences) {
  // "CMaj7" shows where reading stops: the capital M is taken as a quality by itself, so "aj7" is
  // left over. "C###" fails at the third sharp because a root takes two at most. "C79" is refused
  // as one number instead of being split into 7 and 9.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty chord symbol"},
      {"   ", "empty chord symbol"},
      {"H7", "'H7' does not start with a note name (A-G)"},
      {"  xyz ", "'xyz' does not start with a note name (A-G)"},
      {"C5add7", "can't read 'add7' in 'C5add7'"},
      {"C###", "can't read '#' in 'C###'"},
      {"C/9", "can't read '/9' in 'C/9'"},
      {"Cmaj7/", "can't read '/' in 'Cmaj7/'"},
      {"C/Ebb7", "can't read the bass note 'Ebb7'"},
      {"C/ Gx ", "can't read the bass note 'Gx'"},
      {"C8", "can't read '8' in 'C8'"},
      {"C79", "can't read '79' in 'C79'"},
      {"C0", "can't read '0' in 'C0'"},
      {"C135", "can't read '135' in 'C135'"},
      {"Cmaj7xyz", "can't read 'xyz' in 'Cmaj7xyz'"},
      {"CMaj7", "can't read 'aj7' in 'CMaj7'"},
      {"C7b9q#11", "can't read 'q#11' in 'C7b9q#11'"},
  };
  for (const auto& [text, error] : cases) {
    const Result<Chord> chord = parse_chord_symbol(text);
    ASSERT_FALSE(chord.ok()) << text;
    EXPECT_EQ(chord.error(), error) << text;
  }
}

// Calls the quality parser directly, without a root or bass around it.
TEST(ChordQuality, DegreesAreSortedAndUnique) {
  // Adds and alterations arrive out of order; the list comes back sorted without repeats.
  const auto degrees = parse_chord_quality("7add9b9add9#11add#11");
  ASSERT_TRUE(degrees.ok()) << degrees.error();
  // The parser returns a bare list of degrees and not a Chord, so the pairs are built here instead
  // of through degrees_of.
  std::vector<std::pair<int, int>> got;
  for (const ChordDegree& d : *degrees) got.emplace_back(d.degree, d.alteration);
  // Both ninths are present, the lowered one first, so equal degrees are ordered by alteration.
  // The repeated add9 and #11 each appear once, giving seven entries. Compare "C9b9" above, where
  // only the lowered ninth is left.
  EXPECT_EQ(got, (Degrees{{1, 0}, {3, 0}, {5, 0}, {7, -1}, {9, -1}, {9, 0}, {11, 1}}));
}

// Holds the key's tonic beside the expected root, because the same numeral names different notes
// in different keys. The bass defaults to none, so rows without a slash can leave it out.
struct RomanCase {
  const char* text;
  SpelledNote tonic;
  SpelledNote root;
  const char* quality;
  Degrees degrees;
  std::optional<SpelledNote> bass = std::nullopt;
};

// Checks that a numeral becomes an absolute root in the given key and that its case picks the
// third.
TEST(RomanChord, NumeralsInAKey) {
  constexpr SpelledNote kA{5, 0};
  // A tonic with a sharp tests the spelling as well as the pitch: "ii" must come out as G#, {4,
  // 1}, and not as A flat.
  constexpr SpelledNote kFs{3, 1};
  const Degrees major{{1, 0}, {3, 0}, {5, 0}};
  const Degrees minor{{1, 0}, {3, -1}, {5, 0}};
  // Degrees are counted on the major scale of the tonic, even for tunes in minor: over A, "III" is
  // C# and "bIII" is C. A lower-case numeral puts an "m" in the quality unless the suffix settles
  // the third itself, as "o", "sus4" and "5" do. After a slash comes a bass, so "V/V" is G over G
  // and not a secondary dominant, and a lone "b" there is the note B.
  const RomanCase cases[] = {
      {"ii7", kC, {1, 0}, "m7", {{1, 0}, {3, -1}, {5, 0}, {7, -1}}},
      {"V7", kC, {4, 0}, "7", {{1, 0}, {3, 0}, {5, 0}, {7, -1}}},
      {"IV", kC, {3, 0}, "", major},
      {"bVII", kC, {6, -1}, "", major},
      {"\u266DVII", kC, {6, -1}, "", major},
      {"#iv\u00F87", kC, {3, 1}, "\u00F87", {{1, 0}, {3, -1}, {5, -1}, {7, -1}}},
      {"vii\u00B07", kC, {6, 0}, "\u00B07", {{1, 0}, {3, -1}, {5, -1}, {7, -2}}},
      {"viio", kC, {6, 0}, "o", {{1, 0}, {3, -1}, {5, -1}}},
      {"imaj7", kC, kC, "mMaj7", {{1, 0}, {3, -1}, {5, 0}, {7, 0}}},
      {"iii", kC, kE, "m", minor},
      {"vi9", kC, {5, 0}, "m9", {{1, 0}, {3, -1}, {5, 0}, {7, -1}, {9, 0}}},
      {"iisus4", kC, {1, 0}, "sus4", {{1, 0}, {4, 0}, {5, 0}}},
      {"i5", kC, kC, "5", {{1, 0}, {5, 0}}},
      {"i", kA, kA, "m", minor},
      {"III", kA, {0, 1}, "", major},
      {"bIII", kA, kC, "", major},
      {"bVI", kA, {3, 0}, "", major},
      {"bVII", kA, {4, 0}, "", major},
      {"iv", kA, {1, 0}, "m", minor},
      {"ii", kFs, {4, 1}, "m", minor},
      {"bbVII", kC, {6, -2}, "", major},
      {"#I", {6, 1}, {6, 2}, "", major},
      {"I6/9", kC, kC, "6/9", {{1, 0}, {3, 0}, {5, 0}, {6, 0}, {9, 0}}},
      {"I/3", kC, kC, "", major, kE},
      {"I/b3", kC, kC, "", major, SpelledNote{2, -1}},
      {"I/+5", kC, kC, "", major, SpelledNote{4, 0}},
      {"I/V", kC, kC, "", major, SpelledNote{4, 0}},
      {"I/bvii", kC, kC, "", major, SpelledNote{6, -1}},
      {"I/E", kC, kC, "", major, kE},
      {"I/ b ", kC, kC, "", major, SpelledNote{6, 0}},
      {"V/V", kC, {4, 0}, "", major, SpelledNote{4, 0}},
  };
  for (const RomanCase& c : cases) {
    const Result<Chord> chord = parse_roman_chord(c.text, c.tonic);
    ASSERT_TRUE(chord.ok()) << c.text << ": " << chord.error();
    EXPECT_EQ(chord->root, c.root) << c.text;
    // Unlike the chord-symbol reader, this one keeps the slash of "I6/9" in the quality text.
    EXPECT_EQ(chord->quality, c.quality) << c.text;
    EXPECT_EQ(degrees_of(*chord), c.degrees) << c.text;
    EXPECT_EQ(chord->bass, c.bass) << c.text;
  }
}

// The bass is quoted with its slash and any inner space, so "V/ 8 " reports '/ 8' with just the
// trailing space gone. "I6/9/E" fails here although the symbol "C6/9/E" is accepted above: a
// numeral takes no bass after 6/9.
TEST(RomanChord, ErrorSentences) {
  const std::pair<const char*, const char*> cases[] = {
      {"V/H", "can't read the bass '/H' in 'V/H'"},
      {"V/ 8 ", "can't read the bass '/ 8' in 'V/ 8'"},
      {"I/0", "can't read the bass '/0' in 'I/0'"},
      {"I/", "can't read the bass '/' in 'I/'"},
      {"x", "'x' is not a Roman numeral chord"},
      {"  Q7 ", "'Q7' is not a Roman numeral chord"},
      {"Iv", "can't read 'v' in 'Iv'"},
      {"Vi", "can't read 'i' in 'Vi'"},
      {"I6/9/E", "can't read '/E' in 'I6/9/E'"},
      {"ii8", "can't read '8' in 'ii8'"},
  };
  for (const auto& [text, error] : cases) {
    const Result<Chord> chord = parse_roman_chord(text, kC);
    ASSERT_FALSE(chord.ok()) << text;
    EXPECT_EQ(chord.error(), error) << text;
  }
}

// Tests the first stage of numeral reading on its own: accidentals, degree and case are taken off
// the front, and the remaining text is handed back unjudged.
TEST(RomanHead, CaseDecidesQualityAndMixedCaseFallsThrough) {
  const auto vi = parse_roman_head("vi7");
  ASSERT_TRUE(vi);
  EXPECT_EQ(vi->degree, 6);
  EXPECT_TRUE(vi->minor);
  EXPECT_EQ(vi->rest, "7");
  // "Vi" is not VI in either case: the single V is read and "i" is left over.
  const auto mixed = parse_roman_head("Vi");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->degree, 5);
  EXPECT_FALSE(mixed->minor);
  EXPECT_EQ(mixed->rest, "i");
  // Sharps and flats are summed in any order, and the flat sign counts like the letter b: -1 - 1 +
  // 1 - 1 - 1 = -3.
  const auto flats = parse_roman_head("bb#b\u266DIII");
  ASSERT_TRUE(flats);
  EXPECT_EQ(flats->accidentals, -3);
  EXPECT_EQ(flats->degree, 3);
  // An accidental without a numeral behind it yields no head at all, not a head with degree zero.
  EXPECT_FALSE(parse_roman_head("b"));
  EXPECT_FALSE(parse_roman_head(""));
}

// The order of the two readings matters, because some texts make sense as both. The numeral is
// tried only when the chord symbol can't be read.
TEST(ParseChordAny, SymbolFirstThenNumeral) {
  const Key c_major{0, kC};
  const Key a_minor{1, {5, 0}};
  // As a symbol this would be the note B followed by an unreadable "VII", so the numeral reading
  // takes over and gives B flat with an empty quality.
  const auto bvii = parse_chord_any("bVII", c_major);
  ASSERT_TRUE(bvii.ok()) << bvii.error();
  EXPECT_EQ(bvii->root, (SpelledNote{6, -1}));
  EXPECT_EQ(bvii->quality, "");

  // Readable as a symbol, so it is a B7 chord and never the lowered seventh degree of the key.
  const auto b7 = parse_chord_any("b7", c_major);
  ASSERT_TRUE(b7.ok());
  EXPECT_EQ(b7->root, (SpelledNote{6, 0}));
  EXPECT_EQ(degrees_of(*b7), (Degrees{{1, 0}, {3, 0}, {5, 0}, {7, -1}}));

  // A symbol names an absolute root, so changing the key must leave it at A.
  for (const Key& key : {c_major, a_minor}) {
    const auto am = parse_chord_any("Am", key);
    ASSERT_TRUE(am.ok());
    EXPECT_EQ(am->root, (SpelledNote{5, 0}));
  }
  // No note name starts with "i", so the key decides: the fourth degree above A is D.
  const auto iv = parse_chord_any("iv", a_minor);
  ASSERT_TRUE(iv.ok());
  EXPECT_EQ(iv->root, (SpelledNote{1, 0}));

  const auto bad = parse_chord_any("xyz", c_major);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "'xyz' does not start with a note name (A-G)");
  // Both fail: the chord-symbol reading's sentence is the one reported.
  const auto vi = parse_chord_any("Vi", c_major);
  ASSERT_FALSE(vi.ok());
  EXPECT_EQ(vi.error(), "'Vi' does not start with a note name (A-G)");
}

}  // namespace
}  // namespace vq
