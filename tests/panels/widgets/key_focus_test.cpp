// Keyboard focus among focusable controls: a press focuses one, Tab and Shift+Tab move along the order
// they are drawn in, Enter and Space activate only the focused one, and Escape, a press elsewhere or the
// control going away ends the focus and with it the editor's claim on the keyboard.
#include "panels/widgets/key_focus.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

enum Key { kTab = 1, kEnter, kSpace, kEscape };

struct Rig : test::ToolkitFrames {
  Rig() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = kTab;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Space] = kSpace;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
  }
  // One frame of `count` controls in a row, 40 points wide each from x 0, with the pointer at (x, 20),
  // and `key` held down this frame only. Answers the focused and the activated control (-1 for none).
  std::pair<int, int> frame(float x, bool down, int key = 0, bool shift = false, int count = 4) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[kTab] = key == kTab;
    io.KeysDown[kEnter] = key == kEnter;
    io.KeysDown[kSpace] = key == kSpace;
    io.KeysDown[kEscape] = key == kEscape;
    int focused = -1, activated = -1;
    frame_over(
        store, x, 20, down,
        [&](PanelContext&) {
          for (int i = 0; i < count; ++i) {
            const ImVec2 a(40.0f * static_cast<float>(i), 0), b(a.x + 36.0f, 40);
            const KeyFocus k = key_focus(sense_click(widget_id("kf", "plugin", i), a, b));
            if (k.focused) focused = i;
            if (k.activated) activated = i;
          }
        },
        false, shift);
    return {focused, activated};
  }
  void click(float x) {
    frame(x, false);
    frame(x, true);
    frame(x, false);
  }
  test::FakeStore store{"gate", {}};
};

TEST(KeyFocus, APressFocusesTabMovesEnterAndSpaceActivate) {
  Rig r;
  EXPECT_EQ(r.frame(500, false), std::make_pair(-1, -1));
  EXPECT_EQ(r.frame(500, false, kEnter), std::make_pair(-1, -1)) << "nothing focused, nothing activated";
  r.click(50);  // the second control
  EXPECT_EQ(r.frame(500, false), std::make_pair(1, -1));
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the editor keeps the keyboard while a control is focused";
  const struct {
    int key;
    bool shift;
    int focused, activated;
  } steps[] = {
      {kTab, false, 2, -1}, {kTab, false, 3, -1},  {kTab, false, 0, -1},  // wraps to the first
      {kTab, true, 3, -1},  {kEnter, false, 3, 3}, {kSpace, false, 3, 3}, {kTab, true, 2, -1},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(r.frame(500, false, s.key, s.shift), std::make_pair(s.focused, s.activated))
        << s.key << (s.shift ? " with shift" : "");
    EXPECT_EQ(r.frame(500, false), std::make_pair(s.focused, -1)) << "a held key acts once";
  }
}

TEST(KeyFocus, EscapeAPressElsewhereOrTheControlGoingAwayEndsIt) {
  Rig r;
  r.click(10);
  ASSERT_EQ(r.frame(500, false).first, 0);
  r.frame(500, false, kEscape);
  EXPECT_EQ(r.frame(500, false), std::make_pair(-1, -1));
  r.frame(500, false);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the keyboard goes back to the host";
  EXPECT_EQ(r.frame(500, false, kTab).first, -1) << "Tab does not bring it back";

  r.click(130);
  ASSERT_EQ(r.frame(500, false).first, 3);
  r.click(500);  // a press on no control
  EXPECT_EQ(r.frame(500, false).first, -1);

  r.click(130);
  ASSERT_EQ(r.frame(500, false).first, 3);
  r.frame(500, false, 0, false, 2);  // the focused control is no longer drawn
  EXPECT_EQ(r.frame(500, false).first, -1);
}

}  // namespace
}  // namespace vq
