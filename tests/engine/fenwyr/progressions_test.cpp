// The progressions library: the embedded rows, the line parser's errors and reading chords in a key.
#include "engine/fenwyr/progressions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace vq {
namespace {

// The result refers into the list passed in, so that list must outlive it and must not be empty,
// since a failed search falls back to the first row. With equal names the first one wins.
const Progression& by_name(const std::vector<Progression>& list, std::string_view name) {
  for (const auto& p : list) {
    if (p.name == name) return p;
  }
  // This records the failure without leaving the function, which still has to return a reference.
  ADD_FAILURE() << "no progression " << name;
  return list.front();
}

// Beats are collected in chord order, so one comparison checks both the number of chords and the
// length of each.
std::vector<double> lengths(const Progression& p) {
  std::vector<double> out;
  for (const auto& c : p.chords) out.push_back(c.beats);
  return out;
}

TEST(Progressions, EmbeddedRowsParseInTheirOrder) {
  const auto parsed = progressions_library(kProgressionsText);
  // Everything below dereferences the result, so a parse error has to stop the test here, with its
  // message shown.
  ASSERT_TRUE(parsed) << parsed.error();
  // Position counts as well as spelling: entry i is compared with parsed row i, so a row added,
  // moved or renamed in the embedded text needs the same change in this list.
  const std::vector<std::string> names = {
      "Deep Stab Loop",
      "Dorian Lift",
      "Warehouse Walk",
      "Late Night Drift",
      "Piano House Anthem",
      "Chicago Organ",
      "Soulful House",
      "Rave Piano",
      "Nine to Eleven",
      "Two-Step Shuffle",
      "Organ Garage",
      "Speed Garage Bounce",
      "Late Bus Home",
      "Sweet Vocal Garage",
      "Moody R&B",
      "Slow Jam",
      "Velvet ii-V",
      "Nineties R&B",
      "After Hours",
      "Bedroom Soul",
      "Neo-Soul Turnaround",
      "Sunday Neo",
      "Passing Diminished",
      "Minor Neo Groove",
      "Slash Soul",
      "Backdoor Neo",
      "Neo ii-V Glide",
      "Gospel One-Four-Five",
      "Seven-Three-Six",
      "Church Turnaround",
      "Shout Changes",
      "Minor Gospel",
      "Amen Plagal",
      "Sunday Walk-Up",
      "Axis of Pop",
      "Sensitive Pop",
      "Doo-Wop",
      "Canon",
      "Pop Punk Drive",
      "Sus Lift",
      "Borrowed Four",
      "Royal Road",
      "Chorus Lift",
      "Minor Pop",
      "Anthem Pulse",
      "Piano Ballad",
      "Heartbreak",
      "Hopeful Ballad",
      "Sad Minor Line",
      "Wedding Song",
      "Minor Plagal",
      "Line Cliché",
      "Mixolydian Rock",
      "Power Ballad",
      "Aeolian Rock",
      "Stadium Climb",
      "Twelve-Bar Blues",
      "Garage Riff",
      "Major Third Drop",
      "Indie Maj7",
      "Lydian Float",
      "Bedroom Indie",
      "Indie Anthem",
      "Sus Shimmer",
      "Phrygian Trap",
      "Trap Lament",
      "Harmonic Menace",
      "Cold Bells",
      "Melodic Trap",
      "Diminished Creep",
      "Drill Shadows",
      "Sliding Drill",
      "Drill Strings",
      "Night Drill",
      "Eerie Drill",
      "Lo-fi ii-V-I",
      "Lazy Sunday",
      "Rainy Window",
      "Tape Memory",
      "Study Loop",
      "Minor Lo-fi",
      "Major ii-V-I",
      "Minor ii-V-i",
      "Turnaround",
      "Rhythm Bridge",
      "Tritone Sub",
      "Falling Leaves Cycle",
      "Ragtime Circle",
      "Backdoor ii-V",
      "Modal Vamp",
      "Circle of Fifths",
      "Bossa Romance",
      "Minor Bossa",
      "Bolero",
      "Afro Love",
      "Lagos Night",
      "Highlife Bounce",
      "Afro Swing",
      "Sunset Afro",
      "Log Drum Keys",
      "Private School",
      "Jazzy Piano",
      "Deep Amapiano",
      "Sunday Amapiano",
      "Festival Anthem",
      "Drop Lift",
      "Big Room Major",
      "Trance Gate",
      "Trance Breakdown",
      "Pluck Bed",
      "Future Bass Bloom",
      "Supersaw Swell",
      "Kawaii Changes",
      "Emotional Drop",
      "Epic Rise",
      "Victory Cadence",
      "Andalusian Cadence",
      "Neapolitan Doom",
      "Picardy Ending",
      "Chromatic Mediant",
      "Suspense Pulse",
      "Suspended Rise",
      "Country Three",
      "Back Porch",
      "Country Heartache",
      "Nashville Lift",
      "Honky-Tonk",
      "One-Chord Funk",
      "Dorian Funk",
      "Dominant Vamp",
      "Disco Funk",
      "Slap Groove",
      "Night Drive",
      "Neon Sunset",
      "Retro Chase",
      "Arcade Hero",
      "Outrun Dream",
      "Lydian Drift",
      "Still Water",
      "Glacier",
      "Quartal Haze",
      "Morning Light",
      "Phrygian Night",
      "Detroit Strings",
      "Golden Hour Changes",
      "Tokyo Night",
  };
  // Equal sizes are asserted first because the loop indexes both lists with the same i.
  ASSERT_EQ(parsed->size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ((*parsed)[i].name, names[i]);

  const Progression& deep = by_name(*parsed, "Deep Stab Loop");
  EXPECT_EQ(deep.genre, "house");
  EXPECT_EQ(deep.moods, (std::vector<std::string>{"dark", "hypnotic"}));
  // Scale and tonic are held apart: the row's "A dorian" becomes scale 4 and letter 5 with no
  // accidental, counting letters from C = 0.
  EXPECT_EQ(deep.key.scale, 4u);
  EXPECT_EQ(deep.key.tonic, (SpelledNote{5, 0}));
  // A progression stores its rhythm as an index into RHYTHM_NAMES, so the id is looked up there
  // for the comparison.
  EXPECT_EQ(RHYTHM_NAMES[deep.rhythm].id, "stab");
  EXPECT_EQ(deep.about, "Two minor 9 stabs trading places: the deep house engine.");
  ASSERT_EQ(deep.chords.size(), 4u);
  // Chords stay as Roman numeral text after parsing. They become real chords only when
  // progression_chords is given the row.
  EXPECT_EQ(deep.chords[1].text, "iv9");

  const Progression& glide = by_name(*parsed, "Neo ii-V Glide");
  // A numeral without a suffix lasts 4 beats. This row reads ii9:2 V13:2 Imaj9 ii9:2 V13:2 Imaj9:2
  // #i°7:2, so only the third chord gets the default.
  EXPECT_EQ(lengths(glide), (std::vector<double>{2, 2, 4, 2, 2, 2, 2}));
  EXPECT_EQ(glide.chords.back().text, "#i°7");
  EXPECT_EQ(glide.key.tonic, (SpelledNote{2, -1}));
  EXPECT_EQ(glide.key.scale, 0u);
  EXPECT_EQ(by_name(*parsed, "Seven-Three-Six").key.tonic, (SpelledNote{5, -1}));
  EXPECT_EQ(by_name(*parsed, "Andalusian Cadence").key.scale, 1u);
  EXPECT_EQ(by_name(*parsed, "Golden Hour Changes").genre, "city pop");
  EXPECT_EQ(lengths(by_name(*parsed, "Twelve-Bar Blues")), std::vector<double>(12, 4.0));
  EXPECT_EQ(lengths(by_name(*parsed, "Golden Hour Changes")), (std::vector<double>{4, 4, 4, 2, 2}));
}

TEST(Progressions, SharedListIsTheEmbeddedOne) {
  const auto& first = progressions();
  // Equal addresses show that later calls return the same list and do not parse the text again
  // into a new one.
  EXPECT_EQ(&first, &progressions());
  ASSERT_EQ(first.size(), 146u);
  EXPECT_EQ(first.front().name, "Deep Stab Loop");
}

TEST(Progressions, ReadsRowsCommentsAndLineEndings) {
  // Six lines hold three rows. They mix CRLF and LF endings, an indented comment, a blank line,
  // fields with and without padding, an empty mood column and a last line with no line end.
  const std::string text =
      "# header\r\n"
      "\r\n"
      "   # ---- indented comment\r\n"
      "  One | R&B | Warm  SMOOTH | F# dorian | Deep stab | I:2.5 ii:2 V | as Written  \r\n"
      "Two|pop|happy|Bb|Two-step|IV:4 I|x\n"
      "Three | pop | | C | whole | I | last line without an end";
  const auto parsed = progressions_library(text);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 3u);
  const Progression& one = (*parsed)[0];
  EXPECT_EQ(one.name, "One");
  // Genre and moods are lowered to small letters, while the name and the about text keep their
  // case, as "One" and "as Written" show.
  EXPECT_EQ(one.genre, "r&b");
  EXPECT_EQ(one.moods, (std::vector<std::string>{"warm", "smooth"}));
  EXPECT_EQ(one.key.scale, 4u);
  EXPECT_EQ(one.key.tonic, (SpelledNote{3, 1}));
  EXPECT_EQ(RHYTHM_NAMES[one.rhythm].id, "stab");  // found by its label
  // Lengths may be fractional, and the V without a suffix takes the default of 4.
  EXPECT_EQ(lengths(one), (std::vector<double>{2.5, 2, 4}));
  EXPECT_EQ(one.chords[0].text, "I");
  EXPECT_EQ(one.about, "as Written");
  EXPECT_EQ(RHYTHM_NAMES[(*parsed)[1].rhythm].id, "garage");
  // An empty mood column gives an empty list, not a list holding one empty string.
  EXPECT_TRUE((*parsed)[2].moods.empty());
  // Empty text counts as success with no rows, not as an error.
  EXPECT_TRUE(progressions_library("")->empty());
}

TEST(Progressions, BadLinesFailWithTheirLineNumber) {
  const std::string row_ok = "Fine | pop | happy | C major | half | I IV | ok\n";
  // Ten comment and blank lines plus one good row put the tested line at 12. That number comes out
  // right only if skipped lines are counted too; counting rows alone would give 2.
  std::string eleven;
  for (int i = 0; i < 10; ++i) eleven += (i % 2 == 0) ? "# comment\n" : "\n";
  eleven += row_ok;  // line 11
  const struct {
    std::string line;
    // Only the part after the line prefix is listed. The prefix is the same for each case and is
    // added in the comparison below.
    std::string error;
  } cases[] = {
      {"Six | pop | happy | C | half | I", "6 fields, expected 7"},
      {"Eight | pop | happy | C | half | I | about | more", "8 fields, expected 7"},
      {"Waltz | pop | happy | C | waltz | I | x", "unknown rhythm 'waltz'"},
      {"Bad key | pop | happy | H minor | half | I | x",
       "'H minor' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
      {"Bad length | pop | happy | C | half | I I:x | x", "bad length in 'I:x'"},
      {"Empty length | pop | happy | C | half | I: | x", "bad length in 'I:'"},
      {"Not a numeral | pop | happy | C | half | I x | x", "'x' is not a Roman numeral chord"},
      {"Symbol | pop | happy | C | half | Am | x", "'Am' is not a Roman numeral chord"},
  };
  for (const auto& c : cases) {
    // The bad line sits between two good rows, so the case also shows that one bad row fails the
    // whole text and is not just dropped.
    const auto parsed = progressions_library(eleven + c.line + "\n" + row_ok);
    ASSERT_FALSE(parsed) << c.line;
    EXPECT_EQ(parsed.error(), "progressions.txt line 12: " + c.error) << c.line;
  }
  // The length comes after the last colon; what stays before it must still read as a numeral.
  const auto twice = progressions_library("Twice | pop | happy | C | half | I:2:2 | x");
  ASSERT_FALSE(twice);
  // The expected message is taken from the numeral parser itself, so this check holds even if its
  // wording for "I:2" changes. It also shows that the library passes the parser's error on behind
  // its own line prefix.
  const auto reader = parse_roman_chord("I:2", SpelledNote{0, 0});
  ASSERT_FALSE(reader);
  EXPECT_EQ(twice.error(), "progressions.txt line 1: " + reader.error());
}

TEST(Progressions, RhythmsByIdOrLabel) {
  // Looking up each id and label must return the entry's own index, so no name may also match an
  // earlier entry. Rows store this index, which is why the tests below pin some of the numbers.
  for (size_t i = 0; i < RHYTHM_NAMES.size(); ++i) {
    EXPECT_EQ(rhythm_by_name(RHYTHM_NAMES[i].id), i) << RHYTHM_NAMES[i].id;
    EXPECT_EQ(rhythm_by_name(RHYTHM_NAMES[i].label), i) << RHYTHM_NAMES[i].label;
  }
  // Outer spaces and case are ignored, and the next check shows that a space may stand for a
  // hyphen.
  EXPECT_EQ(rhythm_by_name(" STAB "), 6u);
  EXPECT_EQ(rhythm_by_name("two step"), 7u);
  EXPECT_EQ(rhythm_by_name("Afro 3-3-2"), 11u);
  // An unknown or empty name must give no result, not index 0, which is a valid rhythm.
  EXPECT_FALSE(rhythm_by_name("waltz"));
  EXPECT_FALSE(rhythm_by_name(""));
}

TEST(Progressions, TwelveBarBluesInAMajor) {
  const Progression& blues = by_name(progressions(), "Twelve-Bar Blues");
  // Scale 0 is major and letter 5 is A.
  const Key a_major{0, SpelledNote{5, 0}};
  const auto chords = progression_chords(blues, a_major);
  ASSERT_EQ(chords.size(), 12u);
  const int roots[] = {9, 9, 9, 9, 2, 2, 9, 9, 4, 2, 9, 4};  // A A A A D D A A E D A E
  for (size_t i = 0; i < chords.size(); ++i) {
    // Pitch classes count semitones from C, so A is 9, D is 2 and E is 4. They ignore spelling,
    // which is why the fifth chord's root is also checked by letter after the loop.
    EXPECT_EQ(chords[i].chord.root.pitch_class(), roots[i]) << i;
    EXPECT_EQ(chords[i].chord.quality, "7") << i;
    EXPECT_FALSE(chords[i].chord.bass) << i;
    EXPECT_DOUBLE_EQ(chords[i].beats, 4.0);
  }
  // IV lies three letters above A: 5 + 3 = 8, which wraps round seven letters to 1, the letter D.
  // Both D and C double-sharp have pitch class 2, so the loop above could not tell them apart.
  EXPECT_EQ(chords[4].chord.root, (SpelledNote{1, 0}));  // D, not C double-sharp
}

// Only the tonic of the given key counts. The C key passed here has the major scale, yet the row
// still starts on Cm, because the numerals themselves carry the quality. Flats are measured from
// the major scale: bVII is Bb in C and G in A.
TEST(Progressions, ChordsFollowTheGivenTonicElseTheirOwn) {
  const Progression& cadence = by_name(progressions(), "Andalusian Cadence");
  const auto own = progression_chords(cadence, std::nullopt);                // A minor: Am G F E
  const auto in_c = progression_chords(cadence, Key{0, SpelledNote{0, 0}});  // Cm Bb Ab G
  ASSERT_EQ(own.size(), 4u);
  ASSERT_EQ(in_c.size(), 4u);
  const SpelledNote own_roots[] = {{5, 0}, {4, 0}, {3, 0}, {2, 0}};
  const SpelledNote c_roots[] = {{0, 0}, {6, -1}, {5, -1}, {4, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(own[i].chord.root, own_roots[i]) << i;
    EXPECT_EQ(in_c[i].chord.root, c_roots[i]) << i;
  }
  EXPECT_EQ(own[0].chord.quality, "m");

  // A text that is not a numeral plays a C major triad.
  Progression odd = cadence;
  odd.chords = {{"Am", 2.0}};
  // The copy still has the row's A minor key, so getting C shows that the fallback triad is fixed
  // and does not follow the tonic. The chord's length of 2 beats is kept.
  const auto fallback = progression_chords(odd, std::nullopt);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].chord, *parse_chord_symbol("C"));
  EXPECT_DOUBLE_EQ(fallback[0].beats, 2.0);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

TEST(Progressions, TheLongStandingRowsReadExactlyAsWritten) {
  // Neighbouring literals join into one string and commas separate the rows, so the space at the
  // end of a split piece is part of the expected text.
  const char* rows[] = {
      "Deep Stab Loop | house | dark hypnotic | A dorian | stab | i9 iv9 i9 iv9 | Two minor 9 stabs trading "
      "places: "
      "the deep house engine.",
      "Neo ii-V Glide | neo-soul | smooth warm romantic | Eb major | neo | ii9:2 V13:2 Imaj9 ii9:2 V13:2 "
      "Imaj9:2 "
      "#i°7:2 | ii-V-I in ninths and thirteenths, with a passing diminished walking the bass back up to the "
      "ii.",
      "Seven-Three-Six | gospel | uplifting | Ab major | half | viiø7:2 III7#9:2 vi9:2 II9:2 ii9 V13 | The "
      "classic "
      "run of secondary dominants down the circle.",
      "Twelve-Bar Blues | rock | happy | A major | quarters | I7 I7 I7 I7 IV7 IV7 I7 I7 V7 IV7 I7 V7 | The "
      "twelve "
      "bars that started it all.",
      "Andalusian Cadence | cinematic | dark romantic | A minor | whole | i bVII bVI V | Down the minor "
      "tetrachord "
      "to the major V.",
      "Golden Hour Changes | city pop | nostalgic romantic | E major | half | IVmaj7 III7 vi7 v7:2 I7:2 | "
      "IVmaj7-III7-vi: the glossy turnaround.",
  };
  for (const char* row : rows) {
    // The added newline pins the end of the row: extra words after the about text would make the
    // search fail.
    EXPECT_NE(kProgressionsText.find(std::string(row) + "\n"), std::string_view::npos) << row;
  }
}

TEST(Progressions, GenresRhythmsAndLengths) {
  const auto& list = progressions();
  // Each pair is a run of neighbouring rows, in library order: rows 0 to 8 are house, 9 to 13
  // garage, and so on. A new row must go inside its genre's run and raise that count.
  const std::vector<std::pair<std::string, size_t>> genres = {
      {"house", 9},    {"garage", 5},    {"r&b", 6},         {"neo-soul", 7},  {"gospel", 7},
      {"pop", 11},     {"ballad", 7},    {"rock", 7},        {"indie", 5},     {"trap", 6},
      {"drill", 5},    {"lo-fi", 6},     {"jazz", 10},       {"latin", 3},     {"afrobeats", 5},
      {"amapiano", 5}, {"edm", 6},       {"future bass", 4}, {"cinematic", 8}, {"country", 5},
      {"funk", 5},     {"synthwave", 5}, {"ambient", 5},     {"techno", 2},    {"city pop", 2}};
  size_t at = 0;
  for (const auto& [genre, count] : genres) {
    for (size_t i = 0; i < count; ++i, ++at) {
      // This keeps the index in range if the counts add up to more than the list holds.
      ASSERT_LT(at, list.size());
      EXPECT_EQ(list[at].genre, genre) << list[at].name;
    }
  }
  // The counts must also use up the list, so rows left over after the last genre fail here. They
  // add up to 146.
  EXPECT_EQ(at, list.size());
  // One flag per rhythm, set while walking the rows, so the last loop can name each rhythm that no
  // progression uses.
  std::vector<bool> used(RHYTHM_NAMES.size(), false);
  const std::vector<std::string> moods = {"happy",  "sad",       "dark",     "dreamy",
                                          "tense",  "uplifting", "romantic", "nostalgic",
                                          "smooth", "warm",      "euphoric", "hypnotic"};
  for (const Progression& p : list) {
    used[p.rhythm] = true;
    EXPECT_FALSE(p.moods.empty()) << p.name;
    for (const std::string& m : p.moods)
      EXPECT_NE(std::find(moods.begin(), moods.end(), m), moods.end()) << p.name;
    // This is a rule for the library's own rows. The parser takes other lengths too, such as 2.5.
    // Comparing doubles exactly is fine here, as 2 and 4 have exact binary values.
    for (const ProgressionChord& c : p.chords) EXPECT_TRUE(c.beats == 2.0 || c.beats == 4.0) << p.name;
    EXPECT_GE(p.chords.size(), 2u) << p.name;
    EXPECT_LE(p.chords.size(), 12u) << p.name;
  }
  for (size_t i = 0; i < used.size(); ++i) EXPECT_TRUE(used[i]) << RHYTHM_NAMES[i].id;
}

TEST(Progressions, AxisOfPopInAMajorAndTheFilter) {
  const auto& list = progressions();
  const Progression& axis = by_name(list, "Axis of Pop");
  const auto chords = progression_chords(axis, parse_key("A major").value());
  std::vector<std::string> symbols;
  for (const TimedChord& c : chords) {
    symbols.push_back(chord_symbol(c.chord));
    EXPECT_EQ(c.beats, 4.0);
  }
  EXPECT_EQ(symbols, (std::vector<std::string>{"A", "E", "F#m", "D"}));

  size_t rnb = 0, lofi = 0;
  for (const Progression& p : list) {
    // Each match adds 1 to the count. "rnb" has to find the genre written "r&b", and "Lo-Fi" has
    // to match whatever its case; both totals equal the genre counts in the test above.
    rnb += progression_matches(p, std::string("rnb"), std::nullopt);
    lofi += progression_matches(p, std::string("Lo-Fi"), std::nullopt);
  }
  EXPECT_EQ(rnb, 6u);
  EXPECT_EQ(lofi, 6u);
  EXPECT_TRUE(progression_matches(by_name(list, "Velvet ii-V"), std::nullopt, std::string("ii-v")));
  EXPECT_FALSE(progression_matches(by_name(list, "Canon"), std::string("jazz"), std::nullopt));
  // An empty genre filters nothing out. The words "ground BASS" are not in the name "Canon", so
  // the text search must look beyond the name, again ignoring case.
  EXPECT_TRUE(progression_matches(by_name(list, "Canon"), std::string(""), std::string("ground BASS")));
  EXPECT_EQ(join_spaced(by_name(list, "Deep Stab Loop").chords), "i9 iv9 i9 iv9");
}

}  // namespace
}  // namespace vq
