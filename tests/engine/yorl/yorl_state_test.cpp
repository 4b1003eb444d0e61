// The Yorl device state text: what reads as the empty state, what is kept, and the writer's exact form.
#include "engine/yorl/yorl_state.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

// The fields stand in the order the array form lists them, so one value checks both the object and
// the array reading.
UserTable small_table() { return UserTable{"Soft", "a soft cycle", 1, 1, "AP8AAA=="}; }

TEST(YorlState, UnreadableTextsGiveTheEmptyState) {
  // One bad part empties the whole state: with preset given twice the result is no preset, neither
  // A nor B, and a 7 among the tables is not skipped.
  const std::optional<std::string> texts[] = {
      std::nullopt,
      "",
      "  \n\t ",
      "[]",
      "{}",
      "null",
      "12",
      "\"Ladder Bass\"",
      R"({"preset":"A","preset":"B","user":[]})",
      R"({"preset":"Ladder Bass","user":[]}x)",
      R"({"preset":3})",
      R"({"user":[7]})",
      R"({"user":{}})",
      "\xEF\xBB\xBF{\"preset\":\"Ladder Bass\"}",
  };
  for (const auto& t : texts) {
    const YorlState s = yorl_state_read(t);
    EXPECT_EQ(s, YorlState{}) << t.value_or("(none)");
  }
}

TEST(YorlState, ReadsObjectsAndArraysSkippingOtherKeys) {
  const YorlState a = yorl_state_read(std::string(R"( {"preset":"Ladder Bass","user":[],"extra":{"x":1}} )"));
  EXPECT_EQ(a.preset, "Ladder Bass");
  EXPECT_TRUE(a.user.empty());

  // A null holds its place, so the table stays at index 2 and the list has three entries. A
  // missing preset reads as none.
  const YorlState b = yorl_state_read(std::string(
      R"({"user":[null,null,{"name":"Soft","about":"a soft cycle","frames":1,"harm":1,"data":"AP8AAA=="}]})"));
  EXPECT_FALSE(b.preset.has_value());
  ASSERT_EQ(b.user.size(), 3u);
  EXPECT_FALSE(b.user[0].has_value());
  EXPECT_EQ(b.user[2], small_table());

  // Here position replaces the keys: the preset first, then the list of tables.
  const YorlState c = yorl_state_read(std::string(R"(["Pad",[["Soft","a soft cycle",1,1,"AP8AAA=="]]])"));
  EXPECT_EQ(c.preset, "Pad");
  ASSERT_EQ(c.user.size(), 1u);
  EXPECT_EQ(c.user[0], small_table());
}

TEST(YorlState, WritesTheCompactFormOrNothing) {
  EXPECT_EQ(yorl_state_write(YorlState{}), std::nullopt);
  // An empty slot alone counts as nothing to keep, so this state does not survive a round trip:
  // its slot is gone when read back.
  EXPECT_EQ(yorl_state_write(YorlState{std::nullopt, {std::nullopt}}), std::nullopt);
  EXPECT_EQ(yorl_state_write(YorlState{"Ladder Bass", {}}), R"({"preset":"Ladder Bass","user":[]})");
  EXPECT_EQ(yorl_state_write(YorlState{"Say \"hi\"", {}}), R"({"preset":"Say \"hi\"","user":[]})");
  // Once a table exists, the empty slot before it must be written as null, or the table would move
  // from index 1 to 0.
  const auto one = yorl_state_write(YorlState{std::nullopt, {std::nullopt, small_table()}});
  EXPECT_EQ(
      one,
      R"({"preset":null,"user":[null,{"name":"Soft","about":"a soft cycle","frames":1,"harm":1,"data":"AP8AAA=="}]})");
  const YorlState four{"Four", {small_table(), std::nullopt, small_table(), small_table()}};
  EXPECT_EQ(yorl_state_read(yorl_state_write(four)), four) << "a round trip keeps all four entries";
}

}  // namespace
}  // namespace vq
