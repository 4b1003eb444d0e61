// Rectangle sensing on top of the toolkit's button behaviour.
#include "panels/widgets/sense.h"

#include <imgui_internal.h>

#include <string>

namespace vq {

namespace {

// The primary presses in a row that count toward a double click: the toolkit's own count, restarted by a
// press that went past the drag threshold. The press after a drag is no double click's however soon and
// near it comes (a second stroke of a fader would reset it), and the one after that may be.
struct PressRun {
  int frame = -1;        // the frame of the latest press counted
  int count = 0;         // presses in the run, the latest included
  bool dragged = false;  // the latest press went past the drag threshold
};

// The run as of this frame; `ended`: a sensed press ends in this frame.
const PressRun& press_run(bool ended) {
  PressRun* run = memory_get<PressRun>(0);
  if (!run) {
    memory_set(0, PressRun{});
    run = memory_get<PressRun>(0);
  }
  if (ended) run->dragged = run->dragged || ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseClicked[0] && run->frame != ImGui::GetFrameCount()) {
    run->frame = ImGui::GetFrameCount();
    run->count = io.MouseClickedCount[0] > 1 && !run->dragged ? run->count + 1 : 1;
    run->dragged = false;
  }
  return *run;
}

Response sense(ImGuiID id, ImVec2 min, ImVec2 max, ImGuiButtonFlags flags, bool enabled) {
  Response r;
  r.id = id;
  r.min = min;
  r.max = max;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImRect bb(min, max);
  const bool was_active = g.ActiveIdPreviousFrame == id;
  if (!ImGui::ItemAdd(bb, id)) {
    r.drag_stopped = was_active && g.ActiveId != id;
    (void)press_run(r.drag_stopped);
    return r;
  }
  if (!enabled) {
    r.hovered = ImGui::ItemHoverable(bb, id);
    (void)press_run(false);
    return r;
  }
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
  r.hovered = hovered;
  r.dragged = held && g.ActiveId == id;
  r.clicked = pressed;
  r.drag_started = (flags & ImGuiButtonFlags_PressedOnClick) && pressed;
  r.drag_stopped = was_active && g.ActiveId != id;
  const PressRun& run = press_run(r.drag_stopped);
  r.double_clicked = hovered && run.frame == ImGui::GetFrameCount() && run.count == 2;
  r.secondary_clicked = secondary_clicked_over(min, max);
  return r;
}

}  // namespace

bool secondary_clicked_over(ImVec2 min, ImVec2 max) {
  const bool dragging = GImGui->ActiveId != 0 && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  return !dragging && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsMouseHoveringRect(min, max) &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

Response sense_drag(ImGuiID id, ImVec2 min, ImVec2 max) {
  return sense(
      id, min, max,
      static_cast<int>(ImGuiButtonFlags_PressedOnClick) | static_cast<int>(ImGuiButtonFlags_MouseButtonLeft),
      true);
}

Response sense_click(ImGuiID id, ImVec2 min, ImVec2 max, bool enabled) {
  return sense(id, min, max,
               static_cast<int>(ImGuiButtonFlags_PressedOnClickRelease) |
                   static_cast<int>(ImGuiButtonFlags_MouseButtonLeft),
               enabled);
}

ImGuiID widget_id(const char* salt, const char* track, const char* name) {
  ImGui::PushID(salt);
  ImGui::PushID(track);
  const ImGuiID id = ImGui::GetID(name);
  ImGui::PopID();
  ImGui::PopID();
  return id;
}

ImGuiID widget_id(const char* salt, const char* track, int index) {
  ImGui::PushID(salt);
  ImGui::PushID(track);
  const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(index)));
  ImGui::PopID();
  ImGui::PopID();
  return id;
}

}  // namespace vq
