// Click-or-drag sensing with a movement threshold.
#include "panels/yorl/yorl_press_drag.h"

namespace vq {
namespace {
struct PressMoved {
  bool moved = false;
};
}  // namespace

PressDrag yorl_press_drag(ImGuiID id, ImVec2 min, ImVec2 max) {
  PressDrag p;
  p.r = sense_drag(id, min, max);
  PressMoved* rec = memory_get<PressMoved>(id);
  const bool moved_before = rec && rec->moved;
  if (p.r.dragged) {
    if (!moved_before && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      p.drag_start = true;
      memory_set(id, PressMoved{true});
    } else if (!rec) {
      memory_set(id, PressMoved{false});
    }
  } else {
    if (p.r.drag_stopped && !moved_before && p.r.hovered) p.click = true;
    if (rec) memory_remove<PressMoved>(id);
  }
  return p;
}

bool yorl_any_released() {
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b)
    if (ImGui::IsMouseReleased(b)) return true;
  return false;
}

bool yorl_no_button_held() {
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b)
    if (ImGui::IsMouseDown(b)) return false;
  return true;
}

}  // namespace vq
