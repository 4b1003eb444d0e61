// Keyboard focus for the controls that can also be worked from the keyboard: a primary press on one of
// them, or Tab and Shift+Tab among those drawn, focuses it; Enter or Space activates the focused control
// as a click would. While one holds the focus the editor takes the keyboard from the host; Escape, a
// press elsewhere in the editor or the control going away gives it back.
#pragma once

#include <imgui.h>

#include "panels/widgets/sense.h"

namespace vq {

struct KeyFocus {
  bool focused = false;    // draw the focus mark
  bool activated = false;  // Enter or Space on the focused control this frame
};

// Called for every focusable control each frame it is drawn, in Tab order, after its sense. Editor
// thread, inside a frame.
KeyFocus key_focus(const Response& r);

}  // namespace vq
