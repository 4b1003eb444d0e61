// Real pointer input for editor tests: xdotool moves and clicks on the X display, at panel points
// mapped to root-window pixels.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"

namespace vq::test {

inline bool have_xdotool() { return run_and_wait("xdotool", {"version"}, 5.0) == 0; }

inline void xdotool(const std::vector<std::string>& args) {
  ASSERT_EQ(run_and_wait("xdotool", args, 5.0), 0);
}

// A point of the panel (logical px from the editor's corner) in root-window pixels.
inline std::pair<int, int> root_of(HostedEditor& h, float x, float y) {
  const double s = h.editor()->scale;
  return h.host.window()->to_root(h.editor()->child, static_cast<int32_t>(x * s),
                                  static_cast<int32_t>(y * s));
}

// Press at `from`, move to `to` in `steps` moves and release, with frames between, so that the panel
// sees a real drag; then frames for the release to arrive.
inline void drag(HostedEditor& h, ImVec2 from, ImVec2 to, int steps = 4) {
  auto [ax, ay] = root_of(h, from.x, from.y);
  auto [bx, by] = root_of(h, to.x, to.y);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
  h.frames_for(0.08);
  xdotool({"mousedown", "1"});
  h.frames_for(0.08);
  for (int i = 1; i <= steps; ++i) {
    xdotool({"mousemove", std::to_string(ax + (bx - ax) * i / steps),
             std::to_string(ay + (by - ay) * i / steps)});
    h.frames_for(0.08);
  }
  xdotool({"mouseup", "1"});
  h.frames_for(0.1);
}

// True once the editor wants the keyboard and its window holds the X focus, so that real key presses
// reach it.
inline bool keyboard_held(HostedEditor& h) {
  return h.state().keyboard_wanted && h.editor()->window && h.editor()->window->window->has_focus();
}

// A real key press and release (an xdotool key name: "Tab", "shift+Tab", "Return", "space", "Escape"),
// then frames for it to arrive.
inline void press_key(HostedEditor& h, const std::string& key) {
  xdotool({"key", key});
  h.frames_for(0.15);
}

}  // namespace vq::test
