// The progressions library: the embedded rows, the line parser's errors and reading chords in a key.
#include "engine/fenwyr/progressions.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace vq {
namespace {

const Progression& by_name(const std::vector<Progression>& list, std::string_view name) {
  for (const auto& p : list) {
    if (p.name == name) return p;
  }
  ADD_FAILURE() << "no progression " << name;
  return list.front();
}

std::vector<double> lengths(const Progression& p) {
  std::vector<double> out;
  for (const auto& c : p.chords) out.push_back(c.beats);
  return out;
}

TEST(Progressions, EmbeddedRowsParseInTheirOrder) {
  const auto parsed = progressions_library(kProgressionsText);
  ASSERT_TRUE(parsed) << parsed.error();
  const std::vector<std::string> names = {"Deep Stab Loop",   "Neo ii-V Glide",     "Seven-Three-Six",
                                          "Twelve-Bar Blues", "Andalusian Cadence", "Golden Hour Changes"};
  ASSERT_EQ(parsed->size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ((*parsed)[i].name, names[i]);

  const Progression& deep = by_name(*parsed, "Deep Stab Loop");
  EXPECT_EQ(deep.genre, "house");
  EXPECT_EQ(deep.moods, (std::vector<std::string>{"dark", "hypnotic"}));
  EXPECT_EQ(deep.key.scale, 4u);
  EXPECT_EQ(deep.key.tonic, (SpelledNote{5, 0}));
  EXPECT_EQ(RHYTHM_NAMES[deep.rhythm].id, "stab");
  EXPECT_EQ(deep.about, "Two minor 9 stabs trading places: the deep house engine.");
  ASSERT_EQ(deep.chords.size(), 4u);
  EXPECT_EQ(deep.chords[1].text, "iv9");

  const Progression& glide = by_name(*parsed, "Neo ii-V Glide");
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
  EXPECT_EQ(&first, &progressions());
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first.front().name, "Deep Stab Loop");
}

TEST(Progressions, ReadsRowsCommentsAndLineEndings) {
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
  EXPECT_EQ(one.genre, "r&b");
  EXPECT_EQ(one.moods, (std::vector<std::string>{"warm", "smooth"}));
  EXPECT_EQ(one.key.scale, 4u);
  EXPECT_EQ(one.key.tonic, (SpelledNote{3, 1}));
  EXPECT_EQ(RHYTHM_NAMES[one.rhythm].id, "stab");  // found by its label
  EXPECT_EQ(lengths(one), (std::vector<double>{2.5, 2, 4}));
  EXPECT_EQ(one.chords[0].text, "I");
  EXPECT_EQ(one.about, "as Written");
  EXPECT_EQ(RHYTHM_NAMES[(*parsed)[1].rhythm].id, "garage");
  EXPECT_TRUE((*parsed)[2].moods.empty());
  EXPECT_TRUE(progressions_library("")->empty());
}

TEST(Progressions, BadLinesFailWithTheirLineNumber) {
  const std::string row_ok = "Fine | pop | happy | C major | half | I IV | ok\n";
  std::string eleven;
  for (int i = 0; i < 10; ++i) eleven += (i % 2 == 0) ? "# comment\n" : "\n";
  eleven += row_ok;  // line 11
  const struct {
    std::string line;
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
    const auto parsed = progressions_library(eleven + c.line + "\n" + row_ok);
    ASSERT_FALSE(parsed) << c.line;
    EXPECT_EQ(parsed.error(), "progressions.txt line 12: " + c.error) << c.line;
  }
  // The length comes after the last colon; what stays before it must still read as a numeral.
  const auto twice = progressions_library("Twice | pop | happy | C | half | I:2:2 | x");
  ASSERT_FALSE(twice);
  const auto reader = parse_roman_chord("I:2", SpelledNote{0, 0});
  ASSERT_FALSE(reader);
  EXPECT_EQ(twice.error(), "progressions.txt line 1: " + reader.error());
}

TEST(Progressions, RhythmsByIdOrLabel) {
  for (size_t i = 0; i < RHYTHM_NAMES.size(); ++i) {
    EXPECT_EQ(rhythm_by_name(RHYTHM_NAMES[i].id), i) << RHYTHM_NAMES[i].id;
    EXPECT_EQ(rhythm_by_name(RHYTHM_NAMES[i].label), i) << RHYTHM_NAMES[i].label;
  }
  EXPECT_EQ(rhythm_by_name(" STAB "), 6u);
  EXPECT_EQ(rhythm_by_name("two step"), 7u);
  EXPECT_EQ(rhythm_by_name("Afro 3-3-2"), 11u);
  EXPECT_FALSE(rhythm_by_name("waltz"));
  EXPECT_FALSE(rhythm_by_name(""));
}

TEST(Progressions, TwelveBarBluesInAMajor) {
  const Progression& blues = by_name(progressions(), "Twelve-Bar Blues");
  const Key a_major{0, SpelledNote{5, 0}};
  const auto chords = progression_chords(blues, a_major);
  ASSERT_EQ(chords.size(), 12u);
  const int roots[] = {9, 9, 9, 9, 2, 2, 9, 9, 4, 2, 9, 4};  // A A A A D D A A E D A E
  for (size_t i = 0; i < chords.size(); ++i) {
    EXPECT_EQ(chords[i].chord.root.pitch_class(), roots[i]) << i;
    EXPECT_EQ(chords[i].chord.quality, "7") << i;
    EXPECT_FALSE(chords[i].chord.bass) << i;
    EXPECT_DOUBLE_EQ(chords[i].beats, 4.0);
  }
  EXPECT_EQ(chords[4].chord.root, (SpelledNote{1, 0}));  // D, not C double-sharp
}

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
  const auto fallback = progression_chords(odd, std::nullopt);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].chord, *parse_chord_symbol("C"));
  EXPECT_DOUBLE_EQ(fallback[0].beats, 2.0);
}

}  // namespace
}  // namespace vq
