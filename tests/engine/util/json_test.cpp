// The strict reader: repeated keys are refused at any depth, siblings may share keys, and a syntax
// error is reported with where it was found.
#include "engine/util/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

TEST(JsonReadStrictTest, RefusesRepeatedKeysAndReportsSyntax) {
  struct Case {
    std::string text;
    bool ok;
    std::string duplicate;
    bool syntax;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":2}})", true, "", false},
      {R"([{"a":1},{"a":2}])", true, "", false},          // siblings may share a key
      {R"({"a":{"x":1},"b":{"x":2}})", true, "", false},  // so may nested objects
      {R"({"a":1,"a":2})", false, "a", false},
      {R"({"o":{"k":1,"j":[{"k":0}],"k":3}})", false, "k", false},  // the inner array's object is its own
      {R"({"a":1,"a":2,"b":3,"b":4})", false, "a", false},          // the first repeat is named
      {R"({"a":1,"a":2)", false, "", true},                         // a syntax error wins over the repeat
      {R"({"a":1} x)", false, "", true},                            // nothing may follow the value
      {"", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const StrictJson read = json_read_strict(c.text);
    EXPECT_EQ(read.value.has_value(), c.ok);
    EXPECT_EQ(read.duplicate, c.duplicate);
    EXPECT_EQ(!read.syntax.empty(), c.syntax);
    EXPECT_EQ(json_parse_strict(c.text).has_value(), c.ok);
    if (c.syntax) {
      EXPECT_TRUE(read.error_byte.has_value());
      EXPECT_EQ(read.syntax.find("[json.exception"), std::string::npos) << read.syntax;
    }
  }
}

TEST(JsonReadStrictTest, ErrorByteIsWhereTheTextBreaks) {
  const std::string text = "{\n  \"a\": 1,\n  \"b\": ?\n}";
  const StrictJson read = json_read_strict(text);
  ASSERT_TRUE(read.error_byte.has_value());
  EXPECT_EQ(text[*read.error_byte], '?');
}

TEST(JsonAppendQuotedTest, EscapesWhatJsonRequiresAndReadsBack) {
  const std::string text = std::string("a\"b\\c\b\f\n\r\t") + '\x01' + '\x1f' + "\x7f é";
  std::string out = "[";
  json_append_quoted(out, text);
  out += "]";
  EXPECT_EQ(out, "[\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\"]");
  EXPECT_EQ(Json::parse(out)[0].get<std::string>(), text);
}

}  // namespace
}  // namespace vq
