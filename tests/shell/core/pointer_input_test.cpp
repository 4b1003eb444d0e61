/*
 * Checks how a packed mouse position and a button change become input events. Each call to
 * queue_mouse_button appends a move and then the button event to the caller's queue, both at the
 * position divided by the scale. The modifiers are adjusted on the way: command follows ctrl, and
 * mac_cmd is cleared.
 */
#include "clap-plugins/src/pointer_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vq {
namespace {

// Puts y in the high 16 bits and x in the low ones. Without the cast to uint16_t a negative x
// would fill y's half with ones: pack(-1, 10) is 0x000AFFFF.
int32_t pack(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                              static_cast<uint16_t>(x));
}

TEST(PointerInput, QueuesAMoveThenTheButtonAtTheScaledPoint) {
  struct Case {
    int32_t packed;
    double scale;
    float x, y;
  };
  // 150 / 1.5 gives 100 and -20 / 2 gives -10. The bare 0x0000FFFF shows that each half is read as
  // signed: x is -1, y is 0.
  const Case cases[] = {
      {pack(150, 75), 1.5, 100.0f, 50.0f},
      {pack(-1, 10), 1.0, -1.0f, 10.0f},
      {static_cast<int32_t>(0x0000FFFF), 1.0, -1.0f, 0.0f},
      {pack(40, -20), 2.0, 20.0f, -10.0f},
      {pack(30, 30), 0.0, 30.0f, 30.0f},  // unusable scales read as 1
      {pack(30, 30), -2.0, 30.0f, 30.0f},
      {pack(30, 30), std::nan(""), 30.0f, 30.0f},
  };
  for (const auto& c : cases) {
    std::vector<InputEvent> q;
    queue_mouse_button(c.packed, c.scale, 1, true, Modifiers{}, q);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].kind, InputEvent::Kind::PointerMoved);
    EXPECT_EQ(q[1].kind, InputEvent::Kind::PointerButton);
    for (const auto& e : q) {
      EXPECT_FLOAT_EQ(e.x, c.x) << c.packed << " " << c.scale;
      EXPECT_FLOAT_EQ(e.y, c.y) << c.packed << " " << c.scale;
    }
    EXPECT_EQ(q[1].button, 1);
    EXPECT_TRUE(q[1].pressed);
  }
}

TEST(PointerInput, CommandFollowsCtrlAndMacCmdStaysOff) {
  std::vector<InputEvent> q;
  Modifiers held;
  held.ctrl = true;
  held.shift = true;
  held.mac_cmd = true;
  queue_mouse_button(pack(1, 1), 1.0, 0, false, held, q);
  ASSERT_EQ(q.size(), 2u);
  // This refers into q, so it is read before the next call, whose appends may move the elements.
  const Modifiers& m = q[1].modifiers;
  EXPECT_TRUE(m.ctrl);
  EXPECT_TRUE(m.command);
  EXPECT_TRUE(m.shift);
  EXPECT_FALSE(m.alt);
  EXPECT_FALSE(m.mac_cmd);
  EXPECT_FALSE(q[1].pressed);
  queue_mouse_button(pack(1, 1), 1.0, 0, true, Modifiers{}, q);
  EXPECT_EQ(q.size(), 4u);  // the queue grows
  EXPECT_FALSE(q[3].modifiers.command);
}

}  // namespace
}  // namespace vq
