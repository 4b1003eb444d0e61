// The frequency grid layout, meter ticks and tap tails.
#include "panels/graph/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace vq {
namespace {

std::vector<std::string> labels(float width) {
  const FreqGraph g{0, 0, width, 100, 20, 20000};
  std::vector<std::string> out;
  for (const auto& l : freq_grid_lines(g))
    if (!l.label.empty()) out.push_back(l.label);
  return out;
}

TEST(Graph, FrequencyGridLinesAndLabels) {
  const FreqGraph g{0, 0, 200, 100, 20, 20000};
  std::vector<double> hz;
  for (const auto& l : freq_grid_lines(g)) hz.push_back(l.hz);
  std::vector<double> want;
  for (double d : {10.0, 100.0, 1000.0, 10000.0})
    for (int i = 1; i <= 9; ++i)
      if (i * d > 20 && i * d < 20000) want.push_back(i * d);
  std::sort(hz.begin(), hz.end());
  EXPECT_EQ(hz, want);  // 30 .. 10000, nothing on the edges
  EXPECT_EQ(labels(200), (std::vector<std::string>{"100", "1k"}));
  EXPECT_EQ(labels(300), (std::vector<std::string>{"50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
  EXPECT_EQ(labels(600), (std::vector<std::string>{"30", "50", "100", "200", "300", "500", "1k", "2k", "3k",
                                                   "5k", "10k"}));
  EXPECT_NEAR(g.x_of(632.4555320336759), 100.0f, 1e-3);
}

TEST(Graph, MeterTicksFollowTheFullScale) {
  EXPECT_EQ(meter_ticks(18), (std::vector<float>{3, 6, 9, 12, 15}));
  EXPECT_EQ(meter_ticks(24), (std::vector<float>{6, 12, 18}));
  // A full scale that is not a number of decibels draws no ticks, and must not count forever.
  for (float bad :
       {0.0f, -6.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_TRUE(meter_ticks(bad).empty()) << bad;
}

TEST(Graph, TapTailPadsWithLeadingZeros) {
  TapRing ring(4);
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) tap_ring_push(ring, v);
  EXPECT_EQ(tap_tail(ring, 6), (std::vector<float>{0, 0, 3, 4, 5, 6}));
  EXPECT_EQ(tap_tail(ring, 2), (std::vector<float>{5, 6}));
}

}  // namespace
}  // namespace vq
