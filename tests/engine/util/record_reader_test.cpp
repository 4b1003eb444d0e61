// The record reader's strict rules, which let it take the place of a strict JSON reader: what an unknown
// key may hold, keys given twice at any depth, numbers as the DOM readers took them, and the three skips.
#include "engine/util/record_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/util/result.h"

namespace vq {
namespace {

// Reads {"a": number} with unknown keys skipped by the given rules; the error text, or "" when read.
std::string read_a(std::string_view text, bool strict) {
  try {
    RecordReader in(text, RecordRules{.array_form = false, .strict_unknown = strict});
    in.record("a test record", {"a"}, {0}, [&](size_t) { in.f64("f64"); });
    in.end_of_document();
    return "";
  } catch (const RecordError& e) {
    return e.message;
  }
}

TEST(RecordReader, StrictRulesRefuseWhatAStrictJsonReaderRefuses) {
  struct Case {
    const char* text;
    const char* strict_says;  // "" when the strict rules read it too
  };
  const Case cases[] = {
      {R"({"a":1,"x":{"y":[1,{"z":"w"}]}})", ""},
      {R"({"a":1,"x":1,"x":2})", "duplicate field `x` at line 1 column 13"},
      {R"({"a":1,"x":{"y":1,"y":2}})", "duplicate field `y` at line 1 column 18"},
      {R"({"a":1,"x":[{"y":1,"y":2}]})", "duplicate field `y` at line 1 column 19"},
      {"{\"a\":1,\"\xff\":1}", "invalid UTF-8 in a string"},
      {"{\"a\":1,\"x\":\"\xc3\"}", "invalid UTF-8 in a string"},
      {R"({"a":1,"x":1e999})", "number out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_a(c.text, false), "") << c.text << ": the loose rules skip any well-formed value";
    const std::string strict = read_a(c.text, true);
    if (*c.strict_says == '\0') {
      EXPECT_EQ(strict, "") << c.text;
    } else {
      EXPECT_EQ(strict.rfind(c.strict_says, 0), 0u) << c.text << ": " << strict;
    }
  }
  // A known key given twice is refused under either rules.
  EXPECT_NE(read_a(R"({"a":1,"a":2})", false), "");
}

TEST(RecordReader, DomNumbersGiveAnIntegerZeroNoSign) {
  for (const auto& [text, negative] :
       {std::pair{"-0", false}, {"0", false}, {"-0.0", true}, {"-0e3", true}}) {
    RecordReader in(text);
    const double v = in.dom_number("f64");
    EXPECT_EQ(v, 0.0) << text;
    EXPECT_EQ(std::signbit(v), negative) << text;
  }
  RecordReader in("-2.5");
  EXPECT_EQ(in.dom_number("f64"), -2.5);
}

TEST(RecordReader, DomNumbersTakeWhatTheDomTook) {
  // Below the double range rounds to zero, past it is refused, and a non-number names the type.
  for (const auto& [text, want] : {std::pair{"1e-400", 0.0}, {"-1e-400", -0.0}, {"4e-320", 4e-320}}) {
    RecordReader in(text);
    const double v = in.dom_number("f64");
    EXPECT_EQ(v, want) << text;
    EXPECT_EQ(std::signbit(v), std::signbit(want)) << text;
  }
  for (const auto& [text, says] :
       {std::pair{"1e400", "number out of range"}, {"\"1\"", "invalid type: a string, expected f64"}}) {
    RecordReader in(text);
    try {
      in.dom_number("f64");
      ADD_FAILURE() << text << " was taken";
    } catch (const RecordError& e) {
      EXPECT_EQ(e.message.rfind(says, 0), 0u) << e.message;
    }
  }
}

// Skips one value of `text` and answers the error, or "rest: ..." with what follows the value.
std::string skipped(std::string_view text, const std::string& how) {
  RecordReader in(text, 4);
  try {
    if (how == "strict")
      in.skip_strict();
    else if (how == "unique")
      in.skip_unique();
    else
      in.skip();
    in.ws();
    return "rest: " + std::string(text.substr(in.pos()));
  } catch (const RecordError& e) {
    return e.message;
  }
}

TEST(RecordReader, SkipsPlainStrictAndUnique) {
  const struct {
    std::string_view text;
    std::string plain, strict, unique;
  } cases[] = {
      {R"({"a": [1, -2.5e3, true, null, {"b": "c"}], "d": false} ,x)", "rest: ,x", "rest: ,x", "rest: ,x"},
      {R"([] ])", "rest: ]", "rest: ]", "rest: ]"},
      {R"("text" 1)", "rest: 1", "rest: 1", "rest: 1"},
      // Only the strict skips check texts, keys included, and the range of numbers.
      {"\"\xff\" ,", "rest: ,", "invalid UTF-8 in a string at line 1 column 3",
       "invalid UTF-8 in a string at line 1 column 3"},
      {"{\"\xc3\": 1}", "rest: ", "invalid UTF-8 in a string at line 1 column 4",
       "invalid UTF-8 in a string at line 1 column 4"},
      {"[1e400]", "rest: ", "number out of range at line 1 column 1",
       "number out of range at line 1 column 1"},
      {"[1, {\"k\": [2e999]}]", "rest: ", "number out of range at line 1 column 11",
       "number out of range at line 1 column 11"},
      // Only the unique skip refuses a key twice in one object, at any depth; one key in two objects is fine.
      {R"({"a": 1, "a": 2})", "rest: ", "rest: ", "duplicate field `a` at line 1 column 9"},
      {R"([{"k": 1}, {"k": 2, "k": 3}])", "rest: ", "rest: ", "duplicate field `k` at line 1 column 20"},
      {R"({"a": {"a": 1}})", "rest: ", "rest: ", "rest: "},
      // Malformed values are refused alike, at the same place.
      {"", "EOF while parsing a value at line 1 column 0", "EOF while parsing a value at line 1 column 0",
       "EOF while parsing a value at line 1 column 0"},
      {"[1 2]", "expected `]` at line 1 column 3", "expected `]` at line 1 column 3",
       "expected `]` at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 5", "expected `:` at line 1 column 5",
       "expected `:` at line 1 column 5"},
      {"[tru]", "expected value at line 1 column 1", "expected value at line 1 column 1",
       "expected value at line 1 column 1"},
      {"[[[[[1]]]]]", "recursion limit exceeded at line 1 column 4",
       "recursion limit exceeded at line 1 column 4", "recursion limit exceeded at line 1 column 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skipped(c.text, "plain"), c.plain) << c.text;
    EXPECT_EQ(skipped(c.text, "strict"), c.strict) << c.text;
    EXPECT_EQ(skipped(c.text, "unique"), c.unique) << c.text;
  }
}

TEST(ResultErrorOf, TheSentenceOfAFailureAndNoneForAValue) {
  EXPECT_EQ(error_of(Result<int>(3)), std::nullopt);
  EXPECT_EQ(error_of(Result<std::string>(fail("the kit has no pads"))), "the kit has no pads");
}

}  // namespace
}  // namespace vq
