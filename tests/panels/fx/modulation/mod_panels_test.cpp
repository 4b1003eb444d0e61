// The modulation panels in window-less frames over a fake port: what their choices, switches and the
// sync knob write.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "tests/panels/fx/effect_rig.h"

namespace vq {
namespace {

using Rig = test::EffectRig;

TEST(TremoloPanel, ShapeAndModeChoicesWriteOneKey) {
  Rig rig("tremolo");
  rig.set("phase", 180);
  rig.frame(-10, -10, false);
  // The free part of the control row: x 22..595.28, rows y 525..545 and 550..570.
  const float w = 595.28f - 22;
  rig.click(22 + 3.5f * w / 4, 535);  // "Saw"
  EXPECT_EQ(rig.live("shape"), 3.0);
  EXPECT_EQ(rig.live("phase"), 180.0);
  rig.click(22 + 0.5f * w / 2, 560);  // "Tremolo (both sides)"
  EXPECT_EQ(rig.live("phase"), 0.0);
  rig.set("phase", 90);  // neither mode: both choices write
  rig.click(22 + 1.5f * w / 2, 560);
  EXPECT_EQ(rig.live("phase"), 180.0);
}

TEST(FlangerPanel, ThroughZeroSwitchSitsLeftOfTheControlKnobs) {
  Rig rig("flanger");
  rig.frame(-10, -10, false);
  // F = (22, 525)..(412.4, 580): the switch is centred at x 217.2, y 542.
  rig.click(217, 542);
  EXPECT_EQ(rig.live("through_zero"), 1.0);
}

TEST(ModPanels, SyncTurnsRateIntoANoteKnob) {
  for (const char* row : {"phaser", "flanger", "tremolo"}) {
    Rig rig(row);
    rig.set("sync", 4);
    rig.frame(-10, -10, false);
    rig.frame(-10, -10, false);
    EXPECT_EQ(rig.knob_names().front(), "sync") << row;
    // "Free" writes the tempo's rate (120 BPM over 4 beats: 0.5 Hz) with it.
    rig.click(22 + 330.0f / 12, 451);
    EXPECT_EQ(rig.live("sync"), 0.0) << row;
    EXPECT_NEAR(rig.live("rate_hz"), 0.5, 1e-9) << row;
  }
}

}  // namespace
}  // namespace vq
