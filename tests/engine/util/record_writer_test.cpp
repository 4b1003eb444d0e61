// The record writer: separators and indentation of both layouts, texts as the JSON library writes
// them, and the number forms.
#include "engine/util/record_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "engine/util/json.h"

namespace vq {
namespace {

// Pins the exact bytes RecordWriter produces by comparing str() with literal strings and, for
// texts and doubles, with what Json dumps for the same value. Two writers of different layout are
// driven through one shared call sequence, so a difference in their output can come only from the
// layout. Output gathers in a writer over its calls, which is why looped cases start with a fresh
// one.
void nested(RecordWriter& w) {
  w.begin_record();
  w.key("a");
  w.integer(1);
  w.key("list");
  w.begin_list();
  w.text("x");
  // Closed with nothing written in between, so it stays {} on one line even when indented, and the
  // next item still gets its comma.
  w.begin_record();
  w.end_record();
  w.begin_list();
  w.end_list();
  w.end_list();
  w.key("empty");
  w.begin_record();
  w.end_record();
  w.end_record();
}

TEST(RecordWriter, PlacesSeparatorsInBothLayouts) {
  RecordWriter compact;
  nested(compact);
  EXPECT_EQ(compact.str(), R"({"a":1,"list":["x",{},[]],"empty":{}})");
  RecordWriter indented(RecordWriter::Layout::indented);
  nested(indented);
  EXPECT_EQ(indented.str(),
            "{\n  \"a\": 1,\n  \"list\": [\n    \"x\",\n    {},\n    []\n  ],\n  \"empty\": {}\n}");
  EXPECT_EQ(Json::parse(indented.str()), Json::parse(compact.str()));
}

// Every single byte, and sequences the UTF-8 rules refuse, quoted as the JSON library's writer does
// with its replacement of malformed text.
TEST(RecordWriter, QuotesTextsAsTheJsonLibrary) {
  // The literal is split after \xff because a hex escape swallows the hex digits that follow it,
  // here the b.
  std::vector<std::string> texts = {"",
                                    "plain",
                                    "caf\xc3\xa9",
                                    "\xf0\x9f\x8e\xb8",
                                    "a\xff"
                                    "b",
                                    "\xc3",
                                    "\xe2\x82",
                                    "\xed\xa0\x80",
                                    "\xc0\xaf",
                                    "x\xe2\x82y",
                                    "\xf4\x90\x80\x80"};
  // The count-and-char constructor keeps byte 0 as a one-byte text; from a C string it would come
  // out empty.
  for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
  for (const std::string& t : texts) {
    RecordWriter w;
    w.text(t);
    // The replace handler is needed because dump() throws on malformed UTF-8 by default.
    EXPECT_EQ(w.str(), Json(t).dump(-1, ' ', false, Json::error_handler_t::replace)) << t;
    RecordWriter bytes(RecordWriter::Layout::compact, RecordWriter::Texts::as_bytes);
    bytes.text(t);
    // The cast matters where char is signed: byte 0x80 would compare as -128 and skip the check.
    if (t.size() == 1 && static_cast<unsigned char>(t[0]) >= 0x80) {
      EXPECT_EQ(bytes.str(), "\"" + t + "\"") << "kept as it is";
    }
  }
}

TEST(RecordWriter, WritesNumbersInEachForm) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // The two forms part at 0.0001: f64 gives 1e-04, f64_library gives 0.0001.
  const struct {
    double v;
    const char* f64;
    const char* library;
  } cases[] = {
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {-6.0, "-6.0", "-6.0"},
      {0.1, "0.1", "0.1"},
      {1e-7, "1e-07", "1e-07"},
      {0.0001, "1e-04", "0.0001"},
      {1e15, "1e+15", "1e+15"},
      {1.5e21, "1.5e+21", "1.5e+21"},
      {123456789.125, "123456789.125", "123456789.125"},
      {nan, "null", "null"},
      {inf, "null", "null"},
  };
  for (const auto& c : cases) {
    RecordWriter a, b;
    a.f64(c.v);
    b.f64_library(c.v);
    EXPECT_EQ(a.str(), c.f64) << c.v;
    EXPECT_EQ(b.str(), c.library) << c.v;
    EXPECT_EQ(b.str(), Json(c.v).dump()) << c.v;
  }
  RecordWriter f;
  f.begin_list();
  // 0.1f must print with float digits; widened to double it would read 0.10000000149011612.
  f.f32(0.1f);
  f.f32(-3.0f);
  f.f32_digits(-3.0f);
  f.f32_digits(1e-8f);
  f.f32(std::nanf(""));
  f.integer(-5);
  // The largest uint64_t; passed through a signed type it would print as -1.
  f.integer(uint64_t{18446744073709551615u});
  f.end_list();
  EXPECT_EQ(f.str(), "[0.1,-3.0,-3,1e-08,null,-5,18446744073709551615]");
}

TEST(RecordWriter, WritesOptionalsAndNumberMaps) {
  RecordWriter w(RecordWriter::Layout::indented);
  w.begin_list();
  w.text_or_null(std::nullopt);
  w.text_or_null(std::string("a"));
  w.integer_or_null(std::optional<int64_t>{});
  w.integer_or_null(std::optional<int64_t>{-5});
  w.number_map(std::map<std::string, double>{});
  // std::map iterates by key, so a is written before b.
  w.number_map(std::map<std::string, double>{{"b", 2.0}, {"a", 0.5}});
  w.end_list();
  EXPECT_EQ(w.str(),
            "[\n  null,\n  \"a\",\n  null,\n  -5,\n  {},\n  {\n    \"a\": 0.5,\n    \"b\": 2.0\n  }\n]");
}

}  // namespace
}  // namespace vq
