// The range table held against the parameter table: curve counts, the documented values, and agreement
// with the rows' own normalised positions.
#include "engine/yorl/range_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// Holds the range table against the parameter table by row index: limits, curve and mapped values
// must agree. entry finds a row by name and falls back to row 0 after recording a failure, so the
// reference it returns is valid either way.
const RangeEntry& entry(std::string_view name) {
  const auto row = yorl_param_index(name);
  EXPECT_TRUE(row.has_value()) << name;
  return range_table()[row.value_or(0)];
}

TEST(RangeTable, OneEntryPerRowWithTheRowsRangeAndCurveCounts) {
  const auto table = range_table();
  const auto rows = yorl_param_table();
  ASSERT_EQ(table.size(), rows.size());
  ASSERT_EQ(table.size(), 501u);
  size_t counts[3] = {};
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].min, static_cast<float>(rows[i].min)) << rows[i].name;
    EXPECT_EQ(table[i].max, static_cast<float>(rows[i].max)) << rows[i].name;
    // Stops the test before a bad curve number could index past the three counters.
    ASSERT_LT(table[i].curve, 3) << rows[i].name;
    ++counts[table[i].curve];
  }
  // The three counts add up to the 501 rows.
  EXPECT_EQ(counts[kRangeExponential], 26u);
  EXPECT_EQ(counts[kRangeCubic], 31u);
  EXPECT_EQ(counts[kRangeLinear], 444u);
  EXPECT_EQ(range_table().data(), table.data());  // built once, shared
}

TEST(RangeTable, DocumentedRowsAndValues) {
  EXPECT_EQ(entry("filter1_cutoff").curve, kRangeExponential);
  EXPECT_EQ(entry("fx_shimmer_decay_s").curve, kRangeExponential);
  EXPECT_EQ(entry("env1_attack_ms").curve, kRangeCubic);
  EXPECT_EQ(entry("env1_attack_ms").min, 0.0f);
  EXPECT_EQ(entry("lfo1_shape").curve, kRangeLinear);
  EXPECT_NEAR(range_value(entry("fx_delay_time_ms"), 0.5f), 250.875f, 1e-3);
  // Halfway on an exponential curve is the geometric mean of the limits: sqrt(20 x 20000) =
  // 632.456.
  EXPECT_NEAR(range_value(entry("filter1_cutoff"), 0.5f), 632.456f, 1e-2);
  EXPECT_NEAR(range_value(entry("filter1_cutoff"), 2.0f), 20000.0f, 1e-2);  // clamped to the range
  // NaN lands on the lower limit and does not pass through.
  EXPECT_NEAR(range_value(entry("filter1_cutoff"), std::nanf("")), 20.0f, 1e-4);
}

TEST(RangeTable, MapsPositionsLikeTheParameterTable) {
  for (size_t row = 0; row < 501; ++row)
    for (float u : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
      const float want = yorl_norm_to_value(row, u);
      // The tolerance is relative above 1 and fixed below it: 0.2 at 20000, but 1e-5 near 0, where
      // a relative one would shrink to nothing.
      EXPECT_NEAR(range_value(range_table()[row], u), want, 1e-5f * std::max(1.0f, std::fabs(want)))
          << yorl_param_table()[row].name << " at " << u;
    }
}

}  // namespace
}  // namespace vq
