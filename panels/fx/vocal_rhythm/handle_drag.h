// The drag of a handle drawn on a graph (a level line, a frequency edge): its value comes from the value
// at the start of the drag and the pointer's whole travel since the press, so no movement is lost between
// frames; it is sent at most every 0.033 s and once more at the release when the last value differs.
#pragma once

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <string_view>

#include "panels/param/access.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// Kept under the handle's id from the start of its drag to its release.
struct HandleDrag {
  double start = 0.0;    // value when the drag started
  double shown = 0.0;    // the value the pointer asks for now
  double sent = 0.0;     // last value written
  double sent_at = 0.0;  // toolkit time (s) of that write (or of the start)
  uint64_t gesture = 0;  // drag number
};

// One frame of the handle's drag for parameter `name` whose value is `value` this frame. `map` answers
// the value for (start value, pointer travel since the press, fine). Opens the gesture when the drag
// starts and closes it at the release. Answers the value to draw. Editor thread, inside a frame.
template <typename Map>
double handle_drag(PanelContext& ctx, const Response& r, std::string_view name, double value,
                   const Map& map) {
  const double now = ImGui::GetTime();
  if (r.drag_started) {
    begin_gesture(ctx, name);
    HandleDrag d;
    d.start = d.shown = d.sent = value;
    d.sent_at = now;
    d.gesture = next_drag_number();
    memory_set(r.id, d);
  }
  HandleDrag* d = memory_get<HandleDrag>(r.id);
  if (!d) return value;
  // The pointer's place counts in the frame of the release too: a host may deliver the last move and the
  // release together.
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsMousePosValid(&io.MouseClickedPos[0]) && ImGui::IsMousePosValid(&io.MousePos)) {
    const ImVec2 travel(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
    d->shown = map(d->start, travel, io.KeyShift);
  }
  if (r.dragged) {
    if (now - d->sent_at >= 0.033 && std::fabs(d->shown - d->sent) > 1e-12) {
      d->sent = d->shown;
      d->sent_at = now;
      set_param_value(ctx, name, d->shown, drag_tag_text(d->gesture));
    }
    return d->shown;
  }
  // Released (or the item lost the pointer): the last value is written unless the store already holds it.
  const HandleDrag done = *d;
  memory_remove<HandleDrag>(r.id);
  if (std::fabs(done.shown - value) > 1e-12)
    set_param_value(ctx, name, done.shown, drag_tag_text(done.gesture));
  end_gesture(ctx, name);
  return done.shown;
}

}  // namespace vq
