// Click-or-drag sensing for the Yorl pages' drag sources (source cards, library rows, chain cards): a
// drag starts only once the pointer has moved past the toolkit's drag threshold, so a click stays a
// click and a press never starts and drops a drag in one frame.
#pragma once

#include <imgui.h>

#include "panels/widgets/sense.h"

namespace vq {

struct PressDrag {
  Response r;               // the sensed rectangle (hovered, dragged while held)
  bool click = false;       // released on the item without having become a drag
  bool drag_start = false;  // the held pointer passed the threshold this frame
};

// Editor thread, inside a toolkit window.
PressDrag yorl_press_drag(ImGuiID id, ImVec2 min, ImVec2 max);
// A value gliding linearly to `target` over `seconds` whenever the target changes; the first time an id
// is met it stands at its target. `moving` is set while it has not arrived. Editor thread.
float yorl_glide(ImGuiID id, float target, float seconds, bool& moving);

// Any pointer button was released this frame. Editor thread.
bool yorl_any_released();
// No pointer button is held. Editor thread.
bool yorl_no_button_held();

}  // namespace vq
