// The Yorl source table against the engine's source labels, and the grouping every source strip walks.
#include "panels/yorl/modview/mod_sources.h"

#include <gtest/gtest.h>

#include <set>

#include "panels/draw/painter.h"

namespace vq {
namespace {

// Checks a sample of source indices, not the whole range, against four lookups. The expectations
// don't stop the loop, so one run reports each wrong row, with its index printed.
TEST(YorlSources, NamesColoursAndStartingDepths) {
  struct Case {
    uint64_t source;
    const char* name;
    uint32_t colour;
    // In these rows the two LFOs start at 0.2 and the other sources at 0.3.
    double amount;
    bool bipolar;
  };
  const Case cases[] = {
      {0, "None", 0x8aabb1, 0.3, false},
      {1, "Amp Env", 0x9ef0d2, 0.3, false},
      {4, "Env 4", 0x9ef0d2, 0.3, false},
      {5, "LFO 1", 0x5cb0ff, 0.2, true},
      {8, "LFO 4", 0x5cb0ff, 0.2, true},
      {9, "Velocity", 0x8aabb1, 0.3, false},
      {10, "Key", 0x8aabb1, 0.3, true},
      {13, "Pitch Bend", 0x8aabb1, 0.3, true},
      {14, "Random", 0x8aabb1, 0.3, true},
      {16, "Macro 2", 0xe6dfc4, 0.3, false},
      {18, "Macro 4", 0xe6dfc4, 0.3, false},
      {19, "Chaos", 0x8aabb1, 0.3, true},
      {21, "Note Pressure", 0x8aabb1, 0.3, false},
      {22, "Note Slide", 0x8aabb1, 0.3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yorl_mod_source_name(c.source), c.name) << c.source;
    // The row's plain hex value goes through hex_word first, to compare in the form
    // yorl_source_color returns.
    EXPECT_EQ(yorl_source_color(c.source), hex_word(c.colour)) << c.source;
    EXPECT_DOUBLE_EQ(yorl_default_amount(c.source), c.amount) << c.source;
    EXPECT_EQ(yorl_source_bipolar(c.source), c.bipolar) << c.source;
  }
}

TEST(YorlSources, GroupsHoldEverySourceButNoneOnce) {
  const auto groups = yorl_source_groups();
  // Fatal on a mismatch, because groups[3] below would read past the end of a shorter list.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].name, "ENVELOPES");
  EXPECT_EQ(groups[3].name, "PLAYING");
  // The playing group is not in index order: the mod wheel comes before aftertouch.
  EXPECT_EQ(groups[3].sources, (std::vector<uint64_t>{9, 10, 12, 11, 13, 21, 22, 14, 19, 20}));
  // A multiset keeps repeats, so a source listed in two groups counts 2 below; a set would hide
  // it.
  std::multiset<uint64_t> seen;
  for (const auto& g : groups) seen.insert(g.sources.begin(), g.sources.end());
  // The playing group holds 10 of these, which leaves 12 for the other three.
  EXPECT_EQ(seen.size(), 22u);
  for (uint64_t s = 1; s < kYorlSourceCount; ++s) EXPECT_EQ(seen.count(s), 1u) << s;
  EXPECT_EQ(seen.count(0), 0u);
}

}  // namespace
}  // namespace vq
