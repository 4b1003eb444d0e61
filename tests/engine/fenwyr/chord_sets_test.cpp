// The chord-set library, its parser and lookups, the chord rows and the performance set-up.
#include "engine/fenwyr/chord_sets.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/fenwyr/performance.h"

namespace vq {
namespace {

// Checks the built-in sets as a whole, then spot-checks a few by position, so reordering the
// library breaks this test too.
TEST(ChordSets, EmbeddedLibrary) {
  const std::vector<ChordSet>& sets = chord_sets();
  // Must stop the test on a wrong count, because fixed positions up to 24 are read below.
  ASSERT_EQ(sets.size(), 31u);
  EXPECT_EQ(sets.front().name, "Deep House");
  EXPECT_EQ(sets.back().name, "City Pop");
  EXPECT_EQ(sets[3].name, "R&B");
  EXPECT_EQ(sets[3].genre, "r&b");
  size_t with_rich = 0;
  for (const ChordSet& s : sets) {
    EXPECT_EQ(s.main.size(), 7u) << s.name;
    EXPECT_EQ(s.colour.size(), 5u) << s.name;
    // Adds 1 for a set that brings its own rich row and 0 otherwise.
    with_rich += !s.rich.empty();
    // Seven rich chords come back even for sets whose rich row is empty, so callers can rely on
    // the size.
    const SetChords c = set_chords_in_key(s, std::nullopt);
    EXPECT_EQ(c.rich.size(), 7u) << s.name;
  }
  EXPECT_EQ(with_rich, 1u);
  EXPECT_FALSE(find_chord_set("rock")->rich.empty());
  EXPECT_EQ(key_name(sets[24].key), "D harmonic minor");
  EXPECT_EQ(sets[0].style->name, "stab");
  EXPECT_EQ(sets[0].moods, (std::vector<std::string>{"dark", "dreamy", "hypnotic"}));
}

// Each case has one mistake and must give the exact sentence, with the line where it was found.
TEST(ChordSets, ParserErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"# a\n\n\n\n@ A | b | c | C major | piano\n", "sets.txt line 5: a set header has 6 fields"},
      {"main: I\n", "sets.txt line 1: chords before a set header"},
      {"@ A | b | c | C major | piano | x\nmain I IV V\n",
       "sets.txt line 2: expected main:, colour: or rich:"},
      {"@ A | b | c | C major | piano | x\nbass: I\n", "sets.txt line 2: unknown line 'bass'"},
      {"@ A | b | c | H major | piano | x\n",
       "sets.txt line 1: 'H major' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
      {"@ Name | b | c | C major | piano | x\nmain: I ii iii IV V vi\ncolour: I I I I I\n",
       "set 'Name' needs 7 main and 5 colour chords"},
  };
  for (const Case& tc : cases) {
    const auto parsed = sets_library(tc.text);
    ASSERT_FALSE(parsed) << tc.text;
    EXPECT_EQ(parsed.error(), tc.error);
  }
  // The numeral reader's message comes before the row name is looked at.
  const auto xyz = sets_library("@ A | b | c | C major | piano | x\nbass: XYZ\n");
  ASSERT_FALSE(xyz);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the sentence is left open.
  EXPECT_EQ(xyz.error().rfind("sets.txt line 2: ", 0), 0u);
  EXPECT_EQ(xyz.error().find("unknown line"), std::string::npos);

  // One input covers the lenient side of the parser: CRLF line ends, the other spelling of colour,
  // mixed-case moods with a double space, and a second main row.
  const auto ok = sets_library(
      "@ A | Pop | Happy  SAD | C major | nothing | x\r\nmain: I ii iii IV V vi !bVII\r\ncolor: I I I I I\r\n"
      "main: I ii iii IV V vi vii\n");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].style->name, "piano");  // an unknown producer voicing
  EXPECT_EQ((*ok)[0].main.back(), "vii");    // a later row replaces the earlier
  EXPECT_EQ((*ok)[0].colour.size(), 5u);     // "color:" is "colour:"
  EXPECT_EQ((*ok)[0].moods, (std::vector<std::string>{"happy", "sad"}));
  EXPECT_EQ(parse_chord_row({"!bVII"}, (*ok)[0].key)[0].root.letter, 6);  // marks dropped: Bb
}

// Lookup ignores case, spaces and hyphens. A text with nothing left to compare, such as "!!", acts
// like an empty one and gives the first set, whereas an unknown word gives null.
TEST(ChordSets, FindByNameOrGenre) {
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"", "Deep House"},
      {"!!", "Deep House"},
      {"deep house", "Deep House"},
      {"Deep-House", "Deep House"},
      {"DEEP HOUSE", "Deep House"},
      {"garage", "UK Garage"},
      {"neo soul", "Neo-Soul"},
      {"rnb", "R&B"},
      {"lofi", "Lo-fi"},
  };
  for (const Case& tc : cases) {
    const ChordSet* s = find_chord_set(tc.text);
    // Ends the test before the null pointer would be dereferenced on the next line.
    ASSERT_NE(s, nullptr) << tc.text;
    EXPECT_EQ(s->name, tc.name) << tc.text;
  }
  EXPECT_EQ(find_chord_set("polka"), nullptr);
}

TEST(ChordSets, ChordsInAKeyAndTheBrowserFilter) {
  const ChordSet& deep = *find_chord_set("deep-house");
  // Moves the set to another key: its first chord now stands on F, the new tonic.
  const SetChords in_f = set_chords_in_key(deep, parse_key("F minor").value());
  EXPECT_EQ(chord_symbol(in_f.main[0]), "Fm9");
  // An unreadable entry still fills its place with a plain triad, so the row keeps its length and
  // later chords keep their positions.
  EXPECT_EQ(parse_chord_row({"XYZ"}, deep.key)[0].degrees.size(), 3u);  // unreadable: C major

  struct Case {
    std::optional<std::string> mood, query;
    bool passes;
  };
  // A mood must match as a whole word, apart from case and outer spaces, so "dar" fails. The query
  // may combine words that don't stand together in the set's name, and an empty mood or query
  // filters nothing.
  const Case cases[] = {
      {"Dark ", std::nullopt, true},       {"dar", std::nullopt, false},
      {std::nullopt, "dorian stab", true}, {"", "", true},
      {std::nullopt, "techno", false},     {"dark", "warehouse", true},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(chord_set_matches(deep, tc.mood, tc.query), tc.passes)
        << tc.mood.value_or("-") << " / " << tc.query.value_or("-");
  }
}

// Checks the rows built with no parameters, then how each voicing parameter overrides the style of
// the chosen set.
TEST(ChordRows, DefaultsAndVoicingParameters) {
  const ChordRows rows = fenwyr_chords_from_params(nullptr, {});
  ASSERT_EQ(rows.rows.size(), 24u);
  EXPECT_EQ(rows.set->name, "Deep House");
  EXPECT_EQ(key_name(rows.key), "A dorian");
  const char* labels[] = {"main", "rich", "colour", "rich colour"};
  // The groups hold 7, 7, 5 and 5 chords, so they start at 0, 7, 14 and 19. Numbers restart at 1
  // in each group, which makes row 23 the fifth of the last.
  const size_t starts[] = {0, 7, 14, 19};
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(rows.rows[starts[g]].label, labels[g]);
    EXPECT_EQ(rows.rows[starts[g]].number, 1u);
  }
  EXPECT_EQ(rows.rows[23].number, 5u);
  EXPECT_EQ(rows.voicing.register_note, 67);  // the stab style
  EXPECT_EQ(rows.voicing.voicing, kClose);

  struct Case {
    ParamMap params;
    uint8_t voices, bass, top, register_note, range_lo, range_hi, rootless, voicing;
  };
  // "piano": voices 4, register 64, range 52..84, bass 1, close, with its root.
  const FenwyrState piano{std::nullopt, "classic house", {}};
  // Register 60 is 4 below the style's 64, so the range moves along, from 52..84 to 48..80;
  // register 30 is ignored. A range of 70..72 is widened to an octave, 70..82, and the register is
  // lifted from 64 to 70 to stay inside. Voices 9 and bass 5 come down to 6 and 2.
  const Case cases[] = {
      {{}, 4, 1, 0, 64, 52, 84, 0, kClose},
      {{{"voices", 2}, {"bass", -1}, {"top", 12}}, 4, 1, 9, 64, 52, 84, 0, kClose},
      {{{"voices", 9}, {"bass", 5}}, 6, 2, 0, 64, 52, 84, 0, kClose},
      {{{"register", 60}}, 4, 1, 0, 60, 48, 80, 0, kClose},
      {{{"register", 30}}, 4, 1, 0, 64, 52, 84, 0, kClose},
      {{{"range_lo", 70}, {"range_hi", 72}}, 4, 1, 0, 70, 70, 82, 0, kClose},
      {{{"voicing", 4}}, 4, 1, 0, 64, 52, 84, 0, kDrop2},
  };
  for (const Case& tc : cases) {
    const ChordRows r = fenwyr_chords_from_params(&tc.params, piano);
    // Prints the parameters with any failure, since the rows have no names.
    SCOPED_TRACE(testing::PrintToString(tc.params));
    EXPECT_EQ(r.voicing.voices, tc.voices);
    EXPECT_EQ(r.voicing.bass, tc.bass);
    EXPECT_EQ(r.voicing.top, tc.top);
    EXPECT_EQ(r.voicing.register_note, tc.register_note);
    EXPECT_EQ(r.voicing.range_lo, tc.range_lo);
    EXPECT_EQ(r.voicing.range_hi, tc.range_hi);
    EXPECT_EQ(r.voicing.rootless, tc.rootless);
    EXPECT_EQ(r.voicing.voicing, tc.voicing);
  }
  // Close, open, spread, drop3 and quartal turn rootless off; drop2 and shell keep the set's.
  const FenwyrState stab{std::nullopt, "deep-house", {}};
  // Voicing 0 leaves the choice to the set, and its result of 1 shows that this set is rootless by
  // itself.
  for (auto [voicing, rootless] : {std::pair{1.0, 0}, {3.0, 0}, {4.0, 1}, {6.0, 1}, {7.0, 0}, {0.0, 1}}) {
    const ParamMap p = {{"voicing", voicing}};
    EXPECT_EQ(fenwyr_chords_from_params(&p, stab).voicing.rootless, rootless) << voicing;
  }
}

TEST(ChordRows, CustomChordsAndRichStyles) {
  FenwyrState s{std::nullopt, "classic house", {}};
  // Custom entries cover only the main and colour chords: 0 to 6 are main and 7 to 11 colour, so
  // entry 7 lands in row 14. Rich rows follow from their main chord, and an empty entry keeps the
  // set's own.
  s.custom = {"Dm7",  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              "bVII", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "G7"};
  const ParamMap c_major = {{"key", 0}, {"scale", 0}};
  const ChordRows rows = fenwyr_chords_from_params(&c_major, s);
  EXPECT_EQ(chord_symbol(rows.rows[0].chord), "Dm7");
  EXPECT_EQ(chord_symbol(rows.rows[7].chord), "Dm9");  // rich 1: its enrichment
  EXPECT_EQ(chord_symbol(rows.rows[14].chord), "Bb");  // colour 1
  // The same set without custom chords serves as the baseline for the untouched rows.
  const ChordRows plain = fenwyr_chords_from_params(&c_major, {std::nullopt, "classic house", {}});
  for (size_t i = 15; i < 19; ++i)
    EXPECT_EQ(rows.rows[i].chord, plain.rows[i].chord) << "the 13th entry is ignored";
  // Text that can't be read falls back to the set's chord instead of failing or leaving a gap.
  s.custom = {"not a chord"};
  EXPECT_EQ(fenwyr_chords_from_params(&c_major, s).rows[0].chord, plain.rows[0].chord);

  // A rich chord that sounds like its main one is voiced with the alternative style (close → open).
  const ParamMap triads = {{"complexity", 0}, {"voicing", 1}};
  const ChordRows t = fenwyr_chords_from_params(&triads, {std::nullopt, "classic house", {}});
  // Row 7 + i is the rich partner of main row i, so the two styles are compared pair by pair.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(t.rows[i].style, kClose);
    EXPECT_EQ(t.rows[7 + i].style, kOpen) << i;
  }
}

TEST(PerformanceSetup, ClampsAndDefaults) {
  const PerformanceSetup none = fenwyr_performance_from_params(nullptr, {});
  EXPECT_EQ(none.base_note, 48);
  EXPECT_EQ(none.outside, 1);
  EXPECT_DOUBLE_EQ(none.arp_rate, 0.25);
  EXPECT_DOUBLE_EQ(none.arp_gate, 0.6);
  EXPECT_EQ(none.arp_pattern, 6u);
  EXPECT_EQ(none.arp, 0);
  EXPECT_FALSE(none.latch || none.pads || none.scale_lock_only);
  // Pitch classes count from C = 0, so 9 is A, the tonic of the default set's A dorian.
  EXPECT_EQ(none.tonic, 9);
  // One bit per pitch class: A, B, C, D, E, F# and G. Bit 6, the F#, is what tells dorian from
  // natural minor.
  EXPECT_EQ(none.scale_mask, (1u << 9) | (1u << 11) | 1u | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 7));

  // Values out of range are pulled to the nearest limit: 0 octaves to 1, velocity 200 to 127,
  // pattern 25 to 19 and rate 4 to 2. Direction 1.6 rounds to 2. The switches turn on above one
  // half, so layout 0.5 stays off and latch 0.51 is on.
  const ParamMap odd = {{"arp_octaves", 0},  {"velocity", 200}, {"strum_dir", 1.6}, {"layout", 0.5},
                        {"arp_pattern", 25}, {"arp_rate", 4},   {"accent", 0.33},   {"latch", 0.51}};
  const PerformanceSetup s = fenwyr_performance_from_params(&odd, {});
  EXPECT_EQ(s.arp_octaves, 1);
  EXPECT_EQ(s.velocity, 127);
  EXPECT_EQ(s.strum_dir, 2);
  EXPECT_FALSE(s.pads);
  EXPECT_EQ(s.arp_pattern, 19u);
  EXPECT_DOUBLE_EQ(s.arp_rate, 2.0);
  EXPECT_FLOAT_EQ(s.accent, 0.33f);
  EXPECT_TRUE(s.latch);
}

}  // namespace
}  // namespace vq
