// Rectangle sensing on top of the toolkit's button behaviour.
#include "panels/widgets/sense.h"

#include <imgui_internal.h>

#include <string>

namespace vq {

namespace {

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
    return r;
  }
  if (!enabled) {
    r.hovered = ImGui::ItemHoverable(bb, id);
    return r;
  }
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
  r.hovered = hovered;
  r.dragged = held && g.ActiveId == id;
  r.clicked = pressed;
  r.drag_started = (flags & ImGuiButtonFlags_PressedOnClick) && pressed;
  r.drag_stopped = was_active && g.ActiveId != id;
  r.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  const bool over = ImGui::IsMouseHoveringRect(min, max) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  r.secondary_clicked = over && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  return r;
}

}  // namespace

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
