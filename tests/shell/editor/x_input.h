// Real pointer input for editor tests: xdotool moves and clicks on the X display, at panel points
// mapped to root-window pixels.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace vq::test
