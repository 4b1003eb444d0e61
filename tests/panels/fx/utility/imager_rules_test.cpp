// The rules the imager panel draws from, without a window: the scope's directions and level, and the
// mono track.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "panels/fx/utility/imager_panel.h"

namespace vq {
namespace {

TEST(ImagerRules, ScopeDirectionsLevelAndTrack) {
  // Mono is vertical, left alone leans to the upper left, opposite polarity is horizontal.
  ImVec2 q = scope_point(100, 100, 50, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(q.x, 100);
  EXPECT_LT(q.y, 100);
  q = scope_point(100, 100, 50, 0.5f, 0);
  EXPECT_LT(q.x, 100);
  EXPECT_LT(q.y, 100);
  EXPECT_NEAR(q.x - 100, q.y - 100, 1e-4);
  q = scope_point(100, 100, 50, 0.5f, -0.5f);
  EXPECT_FLOAT_EQ(q.y, 100);
  EXPECT_LT(q.x, 100);
  // Up at once, down 5 % of the way a frame.
  EXPECT_FLOAT_EQ(scope_level_follow(0.1f, 0.9f), 0.9f);
  EXPECT_FLOAT_EQ(scope_level_follow(0.9f, 0.0001f), 0.9f + (0.0001f - 0.9f) * 0.05f);
  EXPECT_NEAR(mono_track_fraction(400), 0.4337, 1e-4);
  EXPECT_FLOAT_EQ(mono_track_fraction(20), 0);
  EXPECT_NEAR(mono_track_fraction(20000), 1, 1e-6);
}

}  // namespace
}  // namespace vq
