// Click-or-drag sensing with a movement threshold.
#include "panels/yorl/yorl_press_drag.h"

namespace vq {
namespace {
struct PressMoved {
  bool moved = false;
  int frame = 0;  // the last frame the press was seen held; older records are stale
};
}  // namespace

PressDrag yorl_press_drag(ImGuiID id, ImVec2 min, ImVec2 max) {
  PressDrag p;
  p.r = sense_drag(id, min, max);
  const int frame = ImGui::GetFrameCount();
  PressMoved* rec = memory_get<PressMoved>(id);
  if (rec && rec->frame < frame - 1) {
    memory_remove<PressMoved>(id);
    rec = nullptr;
  }
  const bool moved_before = rec && rec->moved;
  if (p.r.dragged) {
    const bool start = !moved_before && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    p.drag_start = start;
    memory_set(id, PressMoved{moved_before || start, frame});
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
