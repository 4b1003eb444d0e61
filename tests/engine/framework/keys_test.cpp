// Note and scale name parsing.
#include "engine/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

// One parser input with its answer; nullopt means the text must be rejected. The number is a
// semitone above C for notes and a scale index for scales.
struct Case {
  std::string text;
  std::optional<int> expected;
};

// Letter case is free, so "bb" is B flat, 10, while a lone "b" is 11. Accidentals are accepted
// just where they land on 1, 3, 6, 8 or 10: "E#" and "Cb" are refused although they would sound as
// F and B.
const Case kNotes[] = {
    {"", std::nullopt},
    {"   ", std::nullopt},
    {" f# ", 6},
    {"Db", 1},
    {"E#", std::nullopt},
    {"H", std::nullopt},
    {"C4", std::nullopt},
    {"bb", 10},
    {"BB", 10},
    {"bB", 10},
    {"b", 11},
    {"Cb", std::nullopt},
    {"Fb", std::nullopt},
    {"B#", std::nullopt},
    {"C##", std::nullopt},
    {"Ebb", std::nullopt},
    {"c", 0},
    {"D", 2},
    {"e", 4},
    {"F", 5},
    {"g", 7},
    {"A", 9},
    {"C#", 1},
    {"d#", 3},
    {"eb", 3},
    {"Gb", 6},
    {"G#", 8},
    {"ab", 8},
    {"a#", 10},
    {"C\u266F", std::nullopt},  // the sharp sign is not a spelling
    {"B\u266D", std::nullopt},
    {"sharp", std::nullopt},
    {"\u00A0A\u3000", 9},
    {"\tG\n", 7},
    {"\u0085D\u2029", 2},
    {"\u2028E\u205F", 4},
    {"\u200BC", std::nullopt},  // zero-width space is not white space
    {"\xFF", std::nullopt},
    {"A\xC2", std::nullopt},
    {"\xC2\xA0", std::nullopt},  // a lone no-break space
    {"\u0131", std::nullopt},    // dotless i upper-cases to I, still not a note
    {"\u00C9", std::nullopt},
    {"a b", std::nullopt},
};

// Several spellings share an index, from 0 to 13. Words may be joined by one space, hyphen or
// underscore, so a doubled space fails. Unicode white space is trimmed at the ends but does not
// join words.
const Case kScales[] = {
    {"", std::nullopt},
    {" \t", std::nullopt},
    {"Ionian", 0},
    {"major", 0},
    {"Aeolian", 1},
    {"natural minor", 1},
    {"Natural-Minor", 1},
    {"chromatic", 2},
    {"DORIAN", 3},
    {"phrygian", 4},
    {"Lydian", 5},
    {"mixolydian", 6},
    {"locrian", 7},
    {"pentatonic", 8},
    {"major pentatonic", 8},
    {"pentatonic_major", 8},
    {"pentatonic-minor", 9},
    {"minor_pentatonic", 9},
    {"Minor Blues", 10},
    {"blues", 10},
    {"Harmonic Minor", 11},
    {"harmonic-minor", 11},
    {"  HARMONIC_MINOR  ", 11},
    {"melodic minor", 12},
    {"CUSTOM", 13},
    {"major blues", std::nullopt},
    {"harmonic  minor", std::nullopt},
    {"minor pentatonic scale", std::nullopt},
    {"m\u0130nor", std::nullopt},  // capital I with dot above is not an ASCII I
    {"minor\u00A0", 1},
    {"minor\u00A0blues", std::nullopt},  // only the ASCII space joins words
    {"harmonic\tminor", std::nullopt},
    {"a very long text that is longer than any scale name", std::nullopt},
    {"\xE2\x80", std::nullopt},
};

TEST(Keys, ParseNoteName) {
  for (const Case& c : kNotes) EXPECT_EQ(parse_note_name(c.text), c.expected) << "'" << c.text << "'";
}

TEST(Keys, ParseScaleName) {
  for (const Case& c : kScales) EXPECT_EQ(parse_scale_name(c.text), c.expected) << "'" << c.text << "'";
}

TEST(Keys, SurroundingWhiteSpaceNeverChangesTheAnswer) {
  // Pads mix ASCII and Unicode white space, on both sides and on one side alone, so trimming at
  // each end is tested separately.
  const std::string pads[][2] = {
      {" ", " "}, {"\u2003\t", "\r\n\u00A0"}, {"\u3000", ""}, {"", "\u1680\u202F"}};
  for (const auto& pad : pads) {
    for (const Case& c : kNotes) {
      // The reference is the parser's answer for the bare text, so rejected inputs must stay
      // rejected. "A" with a stray \xC2 byte must not become valid when the bytes of a pad follow
      // it.
      EXPECT_EQ(parse_note_name(pad[0] + c.text + pad[1]), parse_note_name(c.text)) << "'" << c.text << "'";
    }
    for (const Case& c : kScales) {
      EXPECT_EQ(parse_scale_name(pad[0] + c.text + pad[1]), parse_scale_name(c.text)) << "'" << c.text << "'";
    }
  }
}

}  // namespace
}  // namespace vq
