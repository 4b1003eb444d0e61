// The imager panel in window-less frames over a fake port: what it keeps of the scope's level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "tests/panels/fx/effect_rig.h"

namespace vq {
namespace {

using Rig = test::EffectRig;

TEST(ImagerPanel, ScopeLevelRisesAtOnceAndFallsSlowly) {
  Rig rig("imager");
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.state.imager_scope_level, 0.0f);  // no Tap: untouched
  rig.tap = Tap::make(2, 8192);
  for (int i = 0; i < 8192; ++i) {
    tap_ring_push(rig.tap->ring(0), i % 2 ? 0.8f : -0.8f);
    tap_ring_push(rig.tap->ring(1), 0.1f);
  }
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.imager_scope_level, 0.8f);
  for (int i = 0; i < 8192; ++i) {
    tap_ring_push(rig.tap->ring(0), 0.0f);
    tap_ring_push(rig.tap->ring(1), 0.0f);
  }
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.imager_scope_level, 0.8f + (0.0001f - 0.8f) * 0.05f);
  rig.frame(-10, -10, false);
  EXPECT_LT(rig.state.imager_scope_level, 0.8f * 0.951f);
  EXPECT_GT(rig.state.imager_scope_level, 0.7f);
}

}  // namespace
}  // namespace vq
