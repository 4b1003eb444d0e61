// Keys and scales, the key of the parameters, relative keys, chord tones, the name folds and the texts.
#include <gtest/gtest.h>

#include <string>

#include "engine/fenwyr/theory.h"

namespace vq {
namespace {

// The casts are required: brace initialisation rejects narrowing an int parameter to uint8_t or
// int8_t. A positive alteration counts sharps and a negative one flats, so note(E, -1) is Eb and
// note(C, 2) is C##.
constexpr SpelledNote note(int letter, int alteration) {
  return {static_cast<uint8_t>(letter), static_cast<int8_t>(alteration)};
}
// Letters count scale steps from C, not semitones and not the alphabet, so A is 5 while its pitch
// class is 9.
constexpr int C = 0, D = 1, E = 2, F = 3, G = 4, A = 5, B = 6;

// Must match the end of the unknown-scale error character for character. The order is also the
// scale numbering used in the tables below: major is 0, minor 1, dorian 4, blues 10, locrian 11.
constexpr const char* kScaleList =
    "major, minor, harmonic minor, melodic minor, dorian, phrygian, lydian, mixolydian, major pentatonic, "
    "minor pentatonic, blues, locrian";

TEST(ParseKey, TextsToKeys) {
  struct Case {
    const char* text;
    Key key;
  };
  // Case is ignored, so "AM" is A minor just like "Am", and a bare note means major. Accidentals
  // directly after the letter go to the tonic first: "Bbm" is Bb plus "m", and "Cbb" is C with two
  // flats. The sharp sign U+266F, the no-break space and the ideographic space are accepted as
  // well.
  const Case cases[] = {
      {"Am", {1, note(A, 0)}},
      {"A-", {1, note(A, 0)}},
      {"AM", {1, note(A, 0)}},
      {"A min", {1, note(A, 0)}},
      {"A", {0, note(A, 0)}},
      {"a dorian", {4, note(A, 0)}},
      {"F#  Mixolydian", {7, note(F, 1)}},
      {"Eb harmonic_minor", {2, note(E, -1)}},
      {"Bbm", {1, note(B, -1)}},
      {"Cbb", {0, note(C, -2)}},
      {"  D\u266F locrian\t", {11, note(D, 1)}},
      {"G aeolian", {1, note(G, 0)}},
      {"E ionian", {0, note(E, 0)}},
      {"C pentatonic", {8, note(C, 0)}},
      {"C minor pent", {9, note(C, 0)}},
      {"C natural minor", {1, note(C, 0)}},
      {"C BLUES", {10, note(C, 0)}},
      {"C melodic", {3, note(C, 0)}},
      {"C\u00A0lydian\u3000", {6, note(C, 0)}},
  };
  for (const Case& c : cases) {
    const Result<Key> key = parse_key(c.text);
    // A fatal assertion, so that the key is not dereferenced when parsing failed.
    ASSERT_TRUE(key.ok()) << c.text << ": " << key.error();
    EXPECT_EQ(*key, c.key) << c.text;
  }
}

TEST(ParseKey, ErrorSentences) {
  // Two different sentences: without a leading note the whole trimmed text is quoted, but after a
  // valid note only the scale part is. In "E b" the space keeps the b from being a flat, so it is
  // looked up as a scale. Only the ends are trimmed; the double space inside "minor  pentatonic"
  // stays in the message and also makes the lookup fail.
  const std::pair<const char*, std::string> cases[] = {
      {"", "'' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
      {"   ", "'' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
      {" H minor ", "'H minor' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
      {"E b", std::string("unknown scale 'b'. Scales: ") + kScaleList},
      {"C  Super Locrian ", std::string("unknown scale 'Super Locrian'. Scales: ") + kScaleList},
      {"C minor  pentatonic", std::string("unknown scale 'minor  pentatonic'. Scales: ") + kScaleList},
  };
  for (const auto& [text, error] : cases) {
    const Result<Key> key = parse_key(text);
    ASSERT_FALSE(key.ok()) << text;
    EXPECT_EQ(key.error(), error) << text;
  }
}

TEST(ParseScale, Words) {
  // An empty word yields 0 (major), which is different from nullopt for an unknown word. An
  // underscore stands for a space, but a hyphen does not, and words must match in full: "dorian
  // b2" is not accepted as dorian.
  const std::pair<const char*, std::optional<unsigned>> cases[] = {
      {"Harmonic_Minor", 2u},
      {"pentatonic", 8u},
      {"minor  pentatonic", std::nullopt},
      {"M", 1u},
      {"", 0u},
      {" Major ", 0u},
      {"major pent", 8u},
      {"minor_pentatonic", 9u},
      {"phrygian", 5u},
      {"minor-pentatonic", std::nullopt},
      {"dorian b2", std::nullopt},
      {"maj7", std::nullopt},
  };
  for (const auto& [text, index] : cases) EXPECT_EQ(parse_scale(text), index) << text;
}

TEST(ArgKey, AbsentBlankWrongTypeKeyOrError) {
  EXPECT_FALSE(arg_key(Json::object()).key);
  EXPECT_FALSE(arg_key(Json::object()).error);
  // A blank string, a number, a null and even arguments that are not an object all count as "no
  // key given", not as an error. Only text that is present and cannot be parsed sets the error.
  for (const Json& args : {Json{{"key", "  "}}, Json{{"key", 5}}, Json{{"key", nullptr}}, Json::array()}) {
    const ArgKey a = arg_key(args);
    EXPECT_FALSE(a.key) << args.dump();
    EXPECT_FALSE(a.error) << args.dump();
  }
  const ArgKey fs = arg_key(Json{{"key", "F# dorian"}});
  ASSERT_TRUE(fs.key);
  EXPECT_FALSE(fs.error);
  EXPECT_EQ(*fs.key, (Key{4, note(F, 1)}));
  const ArgKey bad = arg_key(Json{{"key", "H"}});
  EXPECT_FALSE(bad.key);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(*bad.error, "'H' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")");
}

TEST(KeyFromParams, DefaultsAndSpellingTable) {
  EXPECT_EQ(key_from_params({}, {}), (Key{4, note(A, 0)}));  // A dorian
  struct Case {
    double key;
    double scale;
    SpelledNote tonic;
  };
  // The same pitch class is spelled by the family of the scale: 6 is Gb in major but F# in minor
  // and blues, and 8 is G# in minor pentatonic. Some do not change: 10 is Bb in both major
  // pentatonic and minor.
  const Case cases[] = {
      {6, 0, note(G, -1)},  {6, 1, note(F, 1)},  {1, 0, note(D, -1)}, {1, 1, note(C, 1)},
      {10, 1, note(B, -1)}, {8, 1, note(G, 1)},  {0, 0, note(C, 0)},  {11, 0, note(B, 0)},
      {3, 0, note(E, -1)},  {3, 4, note(E, -1)}, {5, 1, note(F, 0)},  {2, 1, note(D, 0)},
      {10, 8, note(B, -1)}, {8, 9, note(G, 1)},  {6, 10, note(F, 1)}, {5, 11, note(F, 0)},
  };
  for (const Case& c : cases) {
    const Key k = key_from_params({{"key", c.key}, {"scale", c.scale}}, {});
    EXPECT_EQ(k.tonic, c.tonic) << c.key << " " << c.scale;
    EXPECT_EQ(k.scale, static_cast<unsigned>(c.scale));
  }
}

TEST(KeyFromParams, RoundingAndClamping) {
  // Values are rounded to the nearest integer and held to 0..11, without wrapping: 40 gives 11,
  // not 4, and -7 gives 0. Halves go up, so 2.5 becomes 3. Only the pitch class is compared, since
  // spelling is covered above.
  const std::pair<double, int> keys[] = {{11.6, 11}, {-0.4, 0}, {-7.0, 0}, {2.5, 3}, {1.49, 1}, {40.0, 11}};
  for (const auto& [value, pc] : keys) {
    EXPECT_EQ(key_from_params({{"key", value}, {"scale", 0}}, {}).tonic.pitch_class(), pc) << value;
  }
  EXPECT_EQ(key_from_params({{"scale", 11.6}}, {}).scale, 11u);
  EXPECT_EQ(key_from_params({{"scale", -3}}, {}).scale, 0u);
  // Tells rounding halves up from rounding halves to even, which would give 0 here.
  EXPECT_EQ(key_from_params({{"scale", 0.5}}, {}).scale, 1u);
}

TEST(KeyFromParams, StateTonicSpellsWhenItFits) {
  const auto with_tonic = [](const char* tonic) {
    FenwyrState s;
    s.tonic = tonic;
    return s;
  };
  // Key 1 in major is spelled Db by default, so a C# result shows that the state's tonic was used.
  // That happens only if the text is a lone note of the same pitch class: "C#m" has extra text and
  // "D" is pitch class 2, so both fall back to Db. "B##" fits because 11 + 2 wraps to 1.
  const ParamMap db_major{{"key", 1}, {"scale", 0}};
  EXPECT_EQ(key_from_params(db_major, with_tonic("C#")).tonic, note(C, 1));
  EXPECT_EQ(key_from_params(db_major, with_tonic("C# ")).tonic, note(C, 1));
  EXPECT_EQ(key_from_params(db_major, with_tonic("C#m")).tonic, note(D, -1));
  EXPECT_EQ(key_from_params(db_major, with_tonic("D")).tonic, note(D, -1));
  EXPECT_EQ(key_from_params(db_major, with_tonic("")).tonic, note(D, -1));
  EXPECT_EQ(key_from_params(db_major, with_tonic("B##")).tonic, note(B, 2));
  // The default state text's tonic "A" matches the default key.
  EXPECT_EQ(key_from_params({}, with_tonic("A")), (Key{4, note(A, 0)}));
  EXPECT_EQ(key_from_params({{"key", 8}, {"scale", 0}}, with_tonic("g#")).tonic, note(G, 1));
}

TEST(RelativeKey, MovesAcrossTheThirdAndRespells) {
  struct Case {
    Key from;
    int scale;
    Key to;
  };
  // The tonic moves only when the scale changes between the major and minor families: down three
  // semitones to minor, up three to major. After a move the note is spelled afresh: D# is 3, 3 + 3
  // = 6, and 6 in major is Gb. Within a family, as from major to mixolydian or from minor to
  // blues, the tonic stays.
  const Case cases[] = {
      {{0, note(C, 0)}, 1, {1, note(A, 0)}},   // C major -> A minor
      {{1, note(A, 0)}, 0, {0, note(C, 0)}},   // A minor -> C major
      {{0, note(E, -1)}, 1, {1, note(C, 0)}},  // Eb major -> C minor
      {{1, note(G, 0)}, 0, {0, note(B, -1)}},  // G minor -> Bb major
      {{1, note(D, 1)}, 0, {0, note(G, -1)}},  // D# minor -> Gb major
      {{1, note(A, 1)}, 0, {0, note(D, -1)}},  // A# minor -> Db major
      {{1, note(F, 1)}, 0, {0, note(A, 0)}},   // F# minor -> A major
      {{0, note(C, 0)}, 4, {4, note(A, 0)}},   // to dorian
      {{0, note(C, 0)}, 9, {9, note(A, 0)}},   // to minor pentatonic
      {{0, note(A, 0)}, 1, {1, note(F, 1)}},   // A major -> F# minor
      {{0, note(C, 0)}, 7, {7, note(C, 0)}},
      {{0, note(C, 0)}, 8, {8, note(C, 0)}},
      {{1, note(A, 0)}, 2, {2, note(A, 0)}},
      {{1, note(A, 0)}, 4, {4, note(A, 0)}},
      {{1, note(A, 0)}, 10, {10, note(A, 0)}},
      {{0, note(B, 2)}, 6, {6, note(B, 2)}},    // no move: spelling kept as written
      {{6, note(F, 0)}, 11, {11, note(D, 0)}},  // lydian counts as major, locrian as minor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_key_for_scale(c.scale, c.from), c.to) << key_name(c.from) << " -> " << c.scale;
  }
}

TEST(ChordTones, FromParsedChords) {
  const auto tones = [](const char* text) {
    const Result<Chord> chord = parse_chord_symbol(text);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a lambda that returns one.
    EXPECT_TRUE(chord.ok()) << text;
    return chord_tones(*chord);
  };
  const ChordTones ce = tones("C/E");
  EXPECT_EQ(ce.slash, 1);
  EXPECT_EQ(ce.root_pc, 0);
  EXPECT_EQ(ce.bass_pc, 4);
  // A bass equal to the root does not count as a slash chord. Without a slash, bass_pc repeats the
  // root, as the Bb case shows with 10 for both.
  const ChordTones cc = tones("C/C");
  EXPECT_EQ(cc.slash, 0);
  EXPECT_EQ(cc.bass_pc, 0);
  const ChordTones plain = tones("Bb");
  EXPECT_EQ(plain.slash, 0);
  EXPECT_EQ(plain.root_pc, 10);
  EXPECT_EQ(plain.bass_pc, 10);

  const ChordTones alt = tones("G7b9#11b13");
  EXPECT_EQ(alt.root_pc, 7);
  ASSERT_EQ(alt.count, 7);
  // Offsets are semitones above the root and are not folded into one octave: the flat ninth is 14
  // - 1 = 13, the sharp eleventh 17 + 1 = 18, the flat thirteenth 21 - 1 = 20. The seventh has
  // alteration -1 because alterations are measured from the major scale, 11 - 1 = 10. Whole arrays
  // are compared, so the unused eighth slot must be zero.
  const std::array<uint8_t, 8> offsets{0, 4, 7, 10, 13, 18, 20, 0};
  const std::array<uint8_t, 8> degrees{1, 3, 5, 7, 9, 11, 13, 0};
  const std::array<int8_t, 8> alterations{0, 0, 0, -1, -1, 1, -1, 0};
  EXPECT_EQ(alt.offsets, offsets);
  EXPECT_EQ(alt.degrees, degrees);
  EXPECT_EQ(alt.alterations, alterations);

  const ChordTones thirteen = tones("Cm13");
  const std::array<uint8_t, 8> offsets13{0, 3, 7, 10, 14, 17, 21, 0};
  EXPECT_EQ(thirteen.offsets, offsets13);
}

TEST(ChordTones, KeepsTheFirstEightDegreesAndClampsOffsets) {
  Chord chord;
  chord.root = note(D, 0);
  // Nine degrees are pushed, one more than the result can hold, so the ninth must be dropped.
  for (uint8_t d = 1; d <= 9; ++d) chord.degrees.push_back({d, 0});
  chord.degrees[0].alteration = -1;  // an offset below zero is clamped
  chord.degrees[7].alteration = 20;  // degree 8: 12 + 0 + 20 is clamped to 30
  const ChordTones t = chord_tones(chord);
  EXPECT_EQ(t.count, 8);
  EXPECT_EQ(t.offsets[0], 0);
  // Clamping affects the offset only: 0 - 1 becomes 0, while the alteration still reports -1.
  EXPECT_EQ(t.alterations[0], -1);
  EXPECT_EQ(t.offsets[7], 30);
  EXPECT_EQ(t.degrees[7], 8);
  EXPECT_EQ(t.root_pc, 2);
}

TEST(ChordTones, NumeralChordInAKey) {
  // The part after the slash is a bass degree counted from the key's tonic, not from the chord's
  // root: b7 above A is G (7), whereas above E it would be D (2).
  const auto chord = parse_chord_any("V7/b7", Key{1, note(A, 0)});
  ASSERT_TRUE(chord.ok()) << chord.error();
  const ChordTones t = chord_tones(*chord);
  EXPECT_EQ(t.root_pc, 4);  // E
  EXPECT_EQ(t.bass_pc, 7);  // G
  EXPECT_EQ(t.slash, 1);
  EXPECT_EQ(t.count, 4);
}

TEST(Folds, FoldName) {
  // Letters are lowercased beyond ASCII too, and digits are kept. Any run of other characters
  // becomes one hyphen, with none at either end, so text made only of punctuation folds to an
  // empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"Deep House", "deep-house"},
      {"R&B", "r-b"},
      {" Neo-Soul ", "neo-soul"},
      {"UK Garage!", "uk-garage"},
      {"?!.,", ""},
      {"--Lo--Fi--", "lo-fi"},
      {"Café Ñoño", "café-ñoño"},
      {"ΑΒΓ 2", "αβγ-2"},
      {"C\u266F major", "c-major"},
      {"", ""},
      {"lofi_90s", "lofi-90s"},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(fenwyr::fold_name(text), folded) << text;
}

TEST(Folds, GenreKey) {
  // Unlike fold_name, words are joined by single spaces, and known variants share one key: "rnb",
  // "r b" and "R_B" all become "r&b", and "lofi" becomes "lo fi".
  const std::pair<const char*, const char*> cases[] = {
      {"R&B", "r&b"},
      {"r b", "r&b"},
      {"rnb", "r&b"},
      {"R_B", "r&b"},
      {"R & B", "r&b"},
      {"Lo-Fi", "lo fi"},
      {"lofi", "lo fi"},
      {"neo-soul", "neo soul"},
      {"Future  Bass", "future bass"},
      {"  Deep\tHouse ", "deep house"},
      {"", ""},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(fenwyr::genre_key(text), folded) << text;
}

TEST(Texts, NotesOctavesKeysAndSymbols) {
  EXPECT_EQ(note_text(note(B, -1)), "Bb");
  EXPECT_EQ(note_text(note(C, 2)), "C##");
  EXPECT_EQ(note_text(note(F, 0)), "F");
  EXPECT_EQ(note_text(note(D, -2)), "Dbb");

  EXPECT_EQ(note_name_with_octave(60, note(C, 0)), "C4");
  EXPECT_EQ(note_name_with_octave(21, note(A, 0)), "A0");
  EXPECT_EQ(note_name_with_octave(0, note(C, 0)), "C-1");
  // The octave follows the written letter, not the sounding pitch. Pitch 60 as B# is a raised 59,
  // hence B#3, and 59 as Cb is a lowered 60, hence Cb4.
  EXPECT_EQ(note_name_with_octave(60, note(B, 1)), "B#3");
  EXPECT_EQ(note_name_with_octave(59, note(C, -1)), "Cb4");
  EXPECT_EQ(note_name_with_octave(11, note(C, -1)), "Cb0");
  EXPECT_EQ(note_name_with_octave(127, note(G, 0)), "G9");

  EXPECT_EQ(key_name(Key{1, note(A, 0)}), "A minor");
  EXPECT_EQ(key_name(Key{4, note(F, 1)}), "F# dorian");
  EXPECT_EQ(key_name(Key{2, note(E, -1)}), "Eb harmonic minor");

  // The degree list is empty, yet the symbol is complete: it is built from the quality text, the
  // root and the bass.
  Chord half_dim{"m7b5", {}, note(F, 1), note(E, 0)};
  EXPECT_EQ(chord_symbol(half_dim), "F#m7b5/E");
  const std::pair<const char*, const char*> round_trips[] = {
      {"C\u03947", "C\u03947"}, {"B\u266Dm", "Bbm"}, {" C6/9 / e ", "C69/E"}, {"c7", "C7"}};
  for (const auto& [typed, shown] : round_trips) {
    const Result<Chord> chord = parse_chord_symbol(typed);
    ASSERT_TRUE(chord.ok()) << typed;
    EXPECT_EQ(chord_symbol(*chord), shown) << typed;
  }
  const auto ii7 = parse_roman_chord("ii7", note(C, 0));
  ASSERT_TRUE(ii7.ok());
  EXPECT_EQ(chord_symbol(*ii7), "Dm7");
}

// A quality that starts with an accidental must not run into the root: the symbol reads back as the
// chord it names.
TEST(Texts, ChordSymbolKeepsALeadingAccidentalOfTheQualityApart) {
  struct Case {
    Chord chord;
    const char* shown;
  };
  // Without the space, "F #9" would read back as root F# with quality "9", and "Cb b9#11" as root
  // Cbb. G## needs no space, since its root already has the two accidentals the reader takes. The
  // flat sign U+266D needs the space too, but stays as written in the quality.
  const Case cases[] = {
      {{"#9", {}, note(F, 0), std::nullopt}, "F #9"},
      {{"b9#11", {}, note(C, -1), note(E, 0)}, "Cb b9#11/E"},
      {{"b9", {}, note(C, 1), std::nullopt}, "C# b9"},
      {{"\u266D9", {}, note(D, 0), std::nullopt}, "D \u266D9"},
      {{"#9", {}, note(G, 2), std::nullopt}, "G###9"},  // the root reader stops after two
      {{"m7b5", {}, note(B, -1), std::nullopt}, "Bbm7b5"},
  };
  for (const Case& c : cases) {
    const std::string shown = chord_symbol(c.chord);
    EXPECT_EQ(shown, c.shown);
    const Result<Chord> back = parse_chord_symbol(shown);
    ASSERT_TRUE(back.ok()) << shown << ": " << back.error();
    // Fields are compared one by one because the chords in the table have no degrees, while
    // parsing the symbol may fill them in.
    EXPECT_EQ(back->root, c.chord.root) << shown;
    EXPECT_EQ(back->bass, c.chord.bass) << shown;
    EXPECT_EQ(back->quality, c.chord.quality) << shown;
  }
  const Result<Chord> numeral = parse_roman_chord("I#9", note(F, 0));
  ASSERT_TRUE(numeral.ok()) << numeral.error();
  const Result<Chord> shown = parse_chord_symbol(chord_symbol(*numeral));
  ASSERT_TRUE(shown.ok()) << shown.error();
  // Both chords come from a parser here, so the whole value can be compared, degrees included.
  EXPECT_EQ(*shown, *numeral);
}

TEST(Tables, SpellingTablesMatchTheirPitchClasses) {
  for (int pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(SHARP_NOTES[pc].pitch_class(), pc);
    EXPECT_EQ(FLAT_NOTES[pc].pitch_class(), pc);
    // The sharp table may hold naturals and sharps but no flats, and the flat table the reverse.
    // Their index is the pitch class itself.
    EXPECT_GE(SHARP_NOTES[pc].alteration, 0);
    EXPECT_LE(FLAT_NOTES[pc].alteration, 0);
  }
  // Pitch classes wrap in both directions: 0 - 1 gives 11, and 11 + 2 gives 1.
  EXPECT_EQ(note(C, -1).pitch_class(), 11);
  EXPECT_EQ(note(B, 2).pitch_class(), 1);
}

}  // namespace
}  // namespace vq
