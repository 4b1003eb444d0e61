// The take's JSON form: the exact text written, and what the reader accepts, defaults and refuses.
#include "engine/nolla/take.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

// Takes Take values through their JSON text and back, and checks stored text against exact
// strings. take_write gives text or nothing, take_parse gives a take or an error that says what
// was wrong, and take_read gives a default take where take_parse would refuse. take_to_json gives
// the same form as a Json value. Writing can lose information, since non-finite numbers and
// malformed bytes are replaced, so several tests compare with an adjusted take and not with the
// one they wrote.
TEST(Take, WritesCompactKeysInOrderAndReadsBackEqual) {
  Take t;
  t.kind = "capture";
  t.wav = "/takes/take_abc123.wav";
  t.name = "Take at bar 3";
  t.start = 4.0;
  t.bpm = 120.0;
  t.num = 7;
  t.den = 8;
  t.len_s = 2.5;
  t.notes = {{0.5, 1.25, 60, 100}};
  const auto text = take_write(t);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"kind":"capture","wav":"/takes/take_abc123.wav","name":"Take at bar 3","start":4.0,"bpm":120.0,)"
      R"("num":7,"den":8,"len_s":2.5,"notes":[[0.5,1.25,60,100]]})");
  const Result<Take> back = take_parse(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, t);
}

// A take with no kind and no notes has no text. A single note is enough to write every member
// except an unset wav, which is left out, while an empty name is still written.
TEST(Take, EmptyTakeWritesNothingAndOneNoteWritesTheWholeObject) {
  Take t;
  EXPECT_FALSE(take_write(t).has_value());
  t.notes = {{0.0, 0.5, 64, 90}};
  const auto text = take_write(t);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"kind":"","name":"","start":0.0,"bpm":120.0,"num":4,"den":4,"len_s":0.0,"notes":[[0.0,0.5,64,90]]})");
}

// JSON has no form for NaN or infinity, so they go out as null, and the reader gives a null number
// its default: 120 for bpm, 0 for a start.
TEST(Take, ValuesThatAreNotFiniteAreWrittenAsNullAndReadAsTheirDefaults) {
  Take t;
  t.kind = "file";
  t.start = std::numeric_limits<double>::quiet_NaN();
  t.bpm = std::numeric_limits<double>::infinity();
  t.notes = {{std::numeric_limits<double>::quiet_NaN(), 1.0, 60, 100}, {0.25, 0.5, 62, 80}};
  const auto text = take_write(t);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("start":null)"), std::string::npos);
  const Take back = take_read(text);
  // The whole take survives: the bad values take their defaults, the good note is intact.
  EXPECT_EQ(back.kind, "file");
  EXPECT_EQ(back.start, 0.0);
  EXPECT_EQ(back.bpm, 120.0);
  ASSERT_EQ(back.notes.size(), 2u);
  EXPECT_EQ(back.notes[0].start, 0.0);
  EXPECT_EQ(back.notes[1], (TakeNote{0.25, 0.5, 62, 80}));
}

// One text for the reader. The expected take is compared only when ok is true, so refused rows
// leave it empty.
struct ReadCase {
  const char* text;
  bool ok;
  Take expect;
};

// Starts from a default take, so a row names only the members its text sets. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture.
Take with(void (*edit)(Take&)) {
  Take t;
  edit(t);
  return t;
}

TEST(Take, ReaderAcceptsDefaultsAndRefusesAsTheFormSays) {
  // An array is read by position: kind, wav, name, start, bpm, num, den, len_s, notes. It may stop
  // early and the rest keep their defaults, but a tenth entry is refused. Whole numbers are
  // accepted for times, as in "start": 3, yet num must be written without a fraction, so 3.0 is
  // refused.
  const ReadCase cases[] = {
      {R"({"bpm": 90})", true, with([](Take& t) { t.bpm = 90.0; })},
      {R"({"start": 3})", true, with([](Take& t) { t.start = 3.0; })},
      {R"({"wav": null})", true, Take{}},
      {R"({"other": [1, 2], "name": "x"})", true, with([](Take& t) { t.name = "x"; })},
      {R"(["file", null, "n", 1.5])", true, with([](Take& t) {
         t.kind = "file";
         t.name = "n";
         t.start = 1.5;
       })},
      {R"({"notes": [[0.5, 1.25, 60, 100]]})", true, with([](Take& t) {
         t.notes = {{0.5, 1.25, 60, 100}};
       })},
      {"  {}  ", true, Take{}},
      {R"({"num": 3.0})", false, {}},
      {R"({"num": 256})", false, {}},
      {R"({"den": -1})", false, {}},
      {R"({"notes": [[0.5, 1.25, 60]]})", false, {}},
      {R"({"notes": [[0.5, 1.25, 60, 300]]})", false, {}},
      {R"({"notes": [[0.5, 1.25, 60, 100, 1]]})", false, {}},
      {R"({"notes": [], "notes": []})", false, {}},
      {R"({"kind": 3})", false, {}},
      {R"(["a","b","c",0,120,4,4,0,[],1])", false, {}},
      {R"({"kind": "file"} x)", false, {}},
      {"42", false, {}},
      {"", false, {}},
  };
  for (const ReadCase& c : cases) {
    const Result<Take> t = take_parse(c.text);
    ASSERT_EQ(t.ok(), c.ok) << c.text << (t.ok() ? "" : " : " + t.error());
    if (t) {
      EXPECT_EQ(*t, c.expect) << c.text;
    } else {
      // A sentence of the tree's own: lower case first, no final full stop.
      ASSERT_FALSE(t.error().empty());
      EXPECT_TRUE(t.error().front() < 'A' || t.error().front() > 'Z') << t.error();
      EXPECT_NE(t.error().back(), '.') << t.error();
      // The same text through take_read must give a default take, with nothing kept from the
      // members read before the fault.
      EXPECT_EQ(take_read(std::string(c.text)), Take{}) << c.text;
    }
  }
  EXPECT_EQ(take_read(std::nullopt), Take{});
}

TEST(TakeToJson, IsTheNollaSetStateAndReadsBack) {
  Take t;
  t.kind = "file";
  t.name = "Hum";
  t.start = std::numeric_limits<double>::quiet_NaN();
  t.notes = {{0.5, 1.0, 64, 90}};
  const Json j = take_to_json(t);
  EXPECT_FALSE(j.contains("wav"));
  EXPECT_TRUE(j["start"].is_null());
  EXPECT_EQ(j["notes"], Json::parse("[[0.5, 1.0, 64, 90]]"));
  Take back = *take_parse(j.dump());
  EXPECT_EQ(back.start, 0.0);  // null reads as the default
  back.start = t.start;
  EXPECT_EQ(back.notes, t.notes);
  EXPECT_EQ(back.name, t.name);
  t.wav = "/a.wav";
  EXPECT_EQ(take_to_json(t)["wav"], "/a.wav");
}

// Covers the number forms that are easy to change by accident: 1e+15 with its plus sign, 1e-05
// with two exponent digits, -0.0 with its sign, and null for NaN. The control character is written
// as an escape, the malformed byte as U+FFFD.
const char* const kStoredTake =
    "{\"kind\":\"capture\",\"wav\":\"/takes/a\\u0001\xef\xbf\xbd.wav\",\"name\":\"Take \\\"3\\\"\",\"start"
    "\":1e+15,\"bpm\":1e+16,\"num\":7,\"den\":8,\"len_s\":0.0001,\"notes\":[[1e-05,123456789.125,60,100],["
    "-0.0,null,0,255],[1e+21,1e-300,1,2]]}";
const char* const kArrayTake = "[\"file\",null,\"n\",1.5,90,3,4,2.5,[[0,1,60,100]]]";
// What kArrayTake becomes once saved: an object with named members, no wav because it was null,
// and times with a decimal point, so 90 turns into 90.0.
const char* const kArrayTakeSaved =
    "{\"kind\":\"file\",\"name\":\"n\",\"start\":1.5,\"bpm\":90.0,\"num\":3,\"den\":4,\"len_s\":2.5,\"note"
    "s\":[[0.0,1.0,60,100]]}";

// The times keep the JSON library's own number form (0.0001, 1e+16) that takes were always saved in.
TEST(Take, StoredTakesLoadAndSaveByteForByte) {
  Take t;
  t.kind = "capture";
  t.wav = "/takes/a\x01\xff.wav";
  t.name = "Take \"3\"";
  t.start = 1e15;
  t.bpm = 1e16;
  t.num = 7;
  t.den = 8;
  t.len_s = 0.0001;
  t.notes = {{1e-5, 123456789.125, 60, 100}, {-0.0, std::nan(""), 0, 255}, {1e21, 1e-300, 1, 2}};
  EXPECT_EQ(take_write(t), kStoredTake);
  const Result<Take> back = take_parse(kStoredTake);
  ASSERT_TRUE(back) << back.error();
  // The round trip differs in two places: the byte FF comes back as the three bytes of U+FFFD, and
  // the NaN end comes back as 0.0. The sign of -0.0 is checked only by the text above, since -0.0
  // and 0.0 compare equal.
  Take expected = t;
  expected.wav = "/takes/a\x01\xef\xbf\xbd.wav";
  expected.notes[1].end = 0.0;
  EXPECT_EQ(*back, expected);
  const Result<Take> array = take_parse(kArrayTake);
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(take_write(*array), kArrayTakeSaved);
  // Once in object form the text must be stable: loading and saving it again changes nothing.
  const Result<Take> saved = take_parse(kArrayTakeSaved);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(take_write(*saved), kArrayTakeSaved);
}

TEST(Take, RefusalsSayWhere) {
  // The column is the number of characters on that line before the value: {"bpm": and its space
  // make 8, and the single space before 3.5 on the second line makes 1. For a duplicate member it
  // points at the second key, not at its value.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"bpm\": \"fast\"}", "the take's bpm must be a number, got a string at line 1 column 8"},
      {"{\"num\":\n 3.5}", "the take's num must be a whole number, got 3.5 at line 2 column 1"},
      {"{\"den\": 300}", "the take's den must be 0 to 255, got 300 at line 1 column 8"},
      {"{\"notes\": [[0, 1, 60]]}",
       "the take's every note must be an array of start, end, pitch and velocity"},
      {"{\"kind\": \"a\", \"kind\": \"b\"}", "duplicate field `kind` at line 1 column 14"},
      {"42", "a take must be an object, got a number at line 1 column 0"},
  };
  for (const auto& c : cases) {
    const Result<Take> t = take_parse(c.text);
    ASSERT_FALSE(t) << c.text;
    // Finding the text at position 0 means the message begins with it, so more may follow, such as
    // a position after the sentence about notes.
    EXPECT_EQ(t.error().find(c.error), 0u) << c.text << " -> " << t.error();
  }
}

// The notices and the status line count notes in words: one note is not "1 notes".
TEST(Take, NoteCountsReadAsWords) {
  // Zero takes the plural; only a count of exactly one drops the s.
  EXPECT_EQ(take_note_count(0), "0 notes");
  EXPECT_EQ(take_note_count(1), "1 note");
  EXPECT_EQ(take_note_count(12), "12 notes");
}

}  // namespace
}  // namespace vq
