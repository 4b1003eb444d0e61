// The Wexl slice list: its exact text, reading it back, and what a broken text is refused for.
#include "engine/wexl/slice_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vq {
namespace {

// The tests build slice lists by hand, turn them into text with write_slice_list and read them
// back with slice_list_parse, comparing whole lists or exact strings. Parsing is strict: it gives
// either a list or one sentence about the first fault. slice_list_read takes optional stored text
// instead and turns any failure it is tested with into an empty list, so its caller sees no error.
// A change to member order, number format or error wording therefore shows up here as a failed
// string comparison.
Slice plain(double s, double e) {
  Slice x;
  x.s = s;
  x.e = e;
  return x;
}

// Members at their default are left out of the text, while the start and end are written even for
// a plain slice.
TEST(SliceList, PlainSliceIsWrittenWithStartAndEndOnlyAndReadsBackEqual) {
  SliceList list;
  list.source = "/rec/take.wav";
  list.from = "take";
  list.how = "notes";
  list.slices = {plain(0.25, 1.5)};
  const std::string text = write_slice_list(list);
  EXPECT_EQ(text, R"({"source":"/rec/take.wav","from":"take","how":"notes","slices":[{"s":0.25,"e":1.5}]})");
  const Result<SliceList> back = slice_list_parse(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);
}

TEST(SliceList, EveryMemberIsWrittenInItsOrderAndReadsBackEqual) {
  SliceList list;
  list.from = "Audio";
  list.how = "grid";
  Slice full = plain(2.0, 3.125);
  full.pitch = 60.5f;
  full.gain_db = -6.5f;
  // This float has to appear as 0.1 in the text; widened to double first, it would print as
  // 0.10000000149011612.
  full.tune = 0.1f;
  full.rev = true;
  full.name = "ah \"oh\"\n";
  list.slices = {full, plain(3.125, 4.0)};
  const std::string text = write_slice_list(list);
  EXPECT_EQ(text,
            R"({"source":null,"from":"Audio","how":"grid","slices":[)"
            R"({"s":2.0,"e":3.125,"pitch":60.5,"gain_db":-6.5,"tune":0.1,"rev":true,"name":"ah \"oh\"\n"},)"
            R"({"s":3.125,"e":4.0}]})");
  const Result<SliceList> back = slice_list_parse(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);
  // A null source reads back as no source at all, which differs from an empty text.
  EXPECT_FALSE(back->source.has_value());
}

TEST(SliceList, NumbersRoundTripExactly) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> seconds(0.0, 600.0);
  std::uniform_real_distribution<float> small(-48.0f, 48.0f);
  SliceList list;
  for (int i = 0; i < 500; ++i) {
    // The two draws are independent, so an end may lie before its start; the parser must accept
    // such a slice and leave its order alone.
    Slice x = plain(seconds(rng), seconds(rng));
    x.pitch = small(rng);
    x.gain_db = small(rng);
    x.tune = small(rng);
    list.slices.push_back(x);
  }
  list.slices.push_back(plain(1e-300, 1e300));
  Slice tiny = plain(0.1, 0.2);
  // The smallest subnormal, the largest finite and the smallest normal float are where short or
  // rounded digits would first lose the value.
  tiny.pitch = std::numeric_limits<float>::denorm_min();
  tiny.gain_db = std::numeric_limits<float>::max();
  tiny.tune = -std::numeric_limits<float>::min();
  list.slices.push_back(tiny);
  const Result<SliceList> back = slice_list_parse(write_slice_list(list));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);
}

// JSON has no form for infinity or NaN, so null stands in and the original value is lost: an
// infinite start returns as NaN, an unknown pitch as no pitch, and gain and tune as 0.
TEST(SliceList, NonFiniteValuesAreWrittenAsNullAndTheTextStaysReadable) {
  SliceList list;
  Slice odd = plain(std::numeric_limits<double>::infinity(), 1.0);
  odd.pitch = std::numeric_limits<float>::quiet_NaN();
  odd.gain_db = std::numeric_limits<float>::quiet_NaN();  // not a number counts as not 0
  odd.tune = -std::numeric_limits<float>::infinity();
  list.slices = {odd};
  const std::string text = write_slice_list(list);
  EXPECT_EQ(text, R"({"source":null,"from":"","how":"","slices":[)"
                  R"({"s":null,"e":1.0,"pitch":null,"gain_db":null,"tune":null}]})");
  const Result<SliceList> back = slice_list_parse(text);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->slices.size(), 1u);
  // The members are checked one by one because NaN is unequal to itself, so comparing whole lists
  // would fail.
  const Slice& x = back->slices[0];
  EXPECT_TRUE(std::isnan(x.s));
  EXPECT_EQ(x.e, 1.0);
  EXPECT_FALSE(x.pitch.has_value());
  EXPECT_EQ(x.gain_db, 0.0f);
  EXPECT_EQ(x.tune, 0.0f);
}

TEST(SliceList, MissingMembersTakeTheirDefaults) {
  // The cases also show that members may come in any order, that a null pitch equals a missing
  // one, and that a UTF-8 byte order mark before the text is skipped.
  const struct {
    const char* text;
    SliceList want;
  } cases[] = {
      {"{}", {}},
      {R"({"source":null,"slices":[]})", {}},
      {R"({"slices":[{"s":1,"e":2,"pitch":null}]})", {std::nullopt, "", "", {plain(1, 2)}}},
      {R"({"how":"transients","slices":[{"e":2,"s":1}]})", {std::nullopt, "", "transients", {plain(1, 2)}}},
      {R"({"from":"x","source":"/a.wav"})", {"/a.wav", "x", "", {}}},
      {"\xEF\xBB\xBF {}", {}},
  };
  for (const auto& c : cases) {
    const Result<SliceList> got = slice_list_parse(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(SliceList, NumbersOfEveryJsonFormAreAccepted) {
  // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer, so reading whole numbers
  // through that type would spoil it. As a double it rounds to 2^64, as does the literal it is
  // compared with.
  const Result<SliceList> got = slice_list_parse(
      R"({"slices":[{"s":0,"e":18446744073709551615,"pitch":-3,"gain_db":2e0,"tune":-1.5E-1}]})");
  ASSERT_TRUE(got) << got.error();
  const Slice& x = got->slices.at(0);
  EXPECT_EQ(x.s, 0.0);
  EXPECT_EQ(x.e, 18446744073709551615.0);
  EXPECT_EQ(x.pitch, -3.0f);
  EXPECT_EQ(x.gain_db, 2.0f);
  EXPECT_EQ(x.tune, -0.15f);
}

TEST(SliceList, ForeignMembersAreSkippedAndDroppedOnTheNextWrite) {
  // The foreign "extra" holds its own "slices" and "how" of wrong types, and "meta" a wrong "rev".
  // Skipping must pass over such nested values whole, or they would be taken for the list's own
  // members.
  const char* text =
      R"({"version":3,"extra":{"slices":[1,{"s":"no"}],"how":5},"source":"/r.wav","from":"r","how":"notes",)"
      R"("slices":[{"s":0.5,"color":[1,2,{"e":"x"}],"e":0.75,"meta":{"rev":"no"},"rev":false}],"tail":null})";
  const Result<SliceList> got = slice_list_parse(text);
  ASSERT_TRUE(got) << got.error();
  const SliceList want{"/r.wav", "r", "notes", {plain(0.5, 0.75)}};
  EXPECT_EQ(*got, want);
  // The "rev" given as false is gone as well, because it equals the default.
  EXPECT_EQ(write_slice_list(*got),
            R"({"source":"/r.wav","from":"r","how":"notes","slices":[{"s":0.5,"e":0.75}]})");
}

TEST(SliceList, BrokenTextsAreRefusedWithASentenceNamingTheFault) {
  // Slices are counted from 0, so "slice 1" is the second one. The text that breaks off after a
  // repeated "from" is reported as a duplicate, not as a syntax fault: the repeat is noticed as
  // soon as the key is read, before the missing rest matters.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"slices":[{"s":0.5}]})", "slice 0: missing member 'e'"},
      {R"({"slices":[{"s":0,"e":1},{"e":3}]})", "slice 1: missing member 's'"},
      {R"({"slices":[{"s":0,"e":1,"s":2}]})", "slice 0: member 's' is given twice"},
      {R"({"from":"a","from":"b"})", "slice list: member 'from' is given twice"},
      {R"({"from":"a","from")", "slice list: member 'from' is given twice"},
      {R"({"source":5})", "slice list: 'source' is a number, not a text or null"},
      {R"({"from":null})", "slice list: 'from' is null, not a text"},
      {R"({"how":["notes"]})", "slice list: 'how' is an array, not a text"},
      {R"({"slices":{}})", "slice list: 'slices' is an object, not an array of slices"},
      {R"({"slices":[3]})", "slice 0 is a number, not an object"},
      {R"({"slices":[[]]})", "slice 0 is an array, not an object"},
      {R"({"slices":[{"s":"0","e":1}]})", "slice 0: 's' is a text, not a number"},
      {R"({"slices":[{"s":0,"e":1,"pitch":true}]})", "slice 0: 'pitch' is true or false, not a number"},
      {R"({"slices":[{"s":0,"e":1,"rev":1}]})", "slice 0: 'rev' is a number, not true or false"},
      {R"({"slices":[{"s":0,"e":1,"name":null}]})", "slice 0: 'name' is null, not a text"},
      {R"({"slices":[{"s":0,"e":1,"tune":{}}]})", "slice 0: 'tune' is an object, not a number"},
      {"[]", "the slice list is an array, not an object"},
      {"\"x\"", "the slice list is a text, not an object"},
  };
  for (const auto& c : cases) {
    const Result<SliceList> got = slice_list_parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.says) << c.text;
  }
}

TEST(SliceList, SyntaxFaultsSayWhereTheTextBreaks) {
  // Bad UTF-8 and the number 1e400, too large for a double, appear both in known members and in
  // foreign ones, so skipped values have to be valid too. Other cases are text after the closing
  // brace and a byte order mark with only two of its three bytes.
  for (const char* text :
       {"", "{", R"({"slices":[{"s":1,"e":2}])", R"({} {})", "{\"from\":\"\xff\"}", "{\"x\":[\"\xff\"]}",
        R"({"x":{"y":1e400}})", R"({"slices":[{"s":1e400,"e":2}]})", "\xEF\xBB{}"}) {
    const Result<SliceList> got = slice_list_parse(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().rfind("the slice list is not JSON: ", 0), 0u) << got.error();
    // Each text is a single line, so the line number is fixed, while the column is left open.
    EXPECT_NE(got.error().find(" at line 1 column "), std::string::npos) << got.error();
  }
}

TEST(SliceList, UnreadableOrAbsentStateReadsAsTheEmptyList) {
  const SliceList empty;
  EXPECT_EQ(slice_list_read(std::nullopt), empty);
  EXPECT_EQ(slice_list_read(std::string()), empty);
  // One slice without its end empties the whole list, the readable source included; nothing is
  // kept in part.
  EXPECT_EQ(slice_list_read(std::string(R"({"source":"/a.wav","slices":[{"s":1}]})")), empty);
  const SliceList one{"/a.wav", "a", "grid", {plain(0, 1)}};
  EXPECT_EQ(slice_list_read(write_slice_list(one)), one);
}

}  // namespace
}  // namespace vq
