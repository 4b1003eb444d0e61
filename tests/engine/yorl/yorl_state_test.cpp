// The Yorl state text: what reads as the empty state, the two accepted shapes, and the compact writing
// that reads back to the same state.
#include "engine/yorl/yorl_state.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

const std::string kTableJson = R"({"name":"T","about":"a","frames":1,"harm":2,"data":"AAAAAAAA"})";

UserTable table() { return UserTable{"T", "a", 1, 2, "AAAAAAAA"}; }

TEST(YorlState, TextsThatReadAsTheEmptyState) {
  const std::optional<std::string> cases[] = {
      std::nullopt,
      "",
      " \t\r\n",
      "[]",
      "{}",
      "null",
      "3",
      "\"Ladder Bass\"",
      R"({"preset":"A","preset":"B","user":[]})",  // a key given twice
      R"({"preset":"A","user":[]}x)",              // text after the value
      R"({"preset":5,"user":[]})",
      R"({"preset":"A","user":{}})",
      R"({"preset":"A","user":[3]})",
      R"({"preset":"A","user":[{"name":"T"}]})",  // a table without its fields
      "\xEF\xBB\xBF{\"preset\":\"A\"}",           // a byte-order mark is not white space
  };
  for (const auto& text : cases) {
    EXPECT_EQ(yorl_state_read(text), YorlState{}) << (text ? std::string(*text) : "none");
  }
}

TEST(YorlState, ObjectsAndArraysAreRead) {
  const struct {
    std::string text;
    YorlState state;
  } cases[] = {
      {R"({"preset":"Ladder Bass","user":[],"more":{"x":[1,2]}})", {"Ladder Bass", {}}},
      {R"(  {"user":[null,null,)" + kTableJson + "]}\n",
       {std::nullopt, {std::nullopt, std::nullopt, table()}}},
      {R"({"preset":null})", {}},
      {R"(["Sub Sine"])", {"Sub Sine", {}}},
      {R"([null,[)" + kTableJson + "]]", {std::nullopt, {table()}}},
      {R"({"user":[["T","a",1,2,"AAAAAAAA"]]})", {std::nullopt, {table()}}},
  };
  for (const auto& c : cases) EXPECT_EQ(yorl_state_read(c.text), c.state) << c.text;
}

TEST(YorlState, WritingIsCompactAndReadsBack) {
  EXPECT_EQ(yorl_state_write({}), std::nullopt);
  EXPECT_EQ(yorl_state_write({std::nullopt, {std::nullopt, std::nullopt}}), std::nullopt);
  EXPECT_EQ(yorl_state_write({"Ladder Bass", {}}), R"({"preset":"Ladder Bass","user":[]})");
  EXPECT_EQ(yorl_state_write({std::nullopt, {std::nullopt, table()}}),
            R"({"preset":null,"user":[null,)" + kTableJson + "]}");
  EXPECT_EQ(yorl_state_write({"say \"hi\"\n", {}}), R"({"preset":"say \"hi\"\n","user":[]})");

  const YorlState four{"P", {table(), std::nullopt, table(), table()}};  // written whole, all four
  const std::optional<std::string> text = yorl_state_write(four);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(yorl_state_read(*text), four);
}

}  // namespace
}  // namespace vq
