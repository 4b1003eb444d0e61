// Click-or-drag sensing with a movement threshold.
#include "panels/yorl/yorl_press_drag.h"

#include <imgui_internal.h>

#include <algorithm>

namespace vq {
namespace {
struct PressMoved {
  bool moved = false;
  int frame = 0;  // the last frame the press was seen held; older records are stale
};

struct Glide {
  float from = 0.0f, to = 0.0f;
  double since = 0.0;
  int frame = 0;  // the last frame the value was asked for; met again after a gap it stands still
};

}  // namespace

PressDrag yorl_press_drag(ImGuiID id, ImVec2 min, ImVec2 max) {
  PressDrag p;
  p.r = sense_drag(id, min, max);
  const int frame = ImGui::GetFrameCount();
  PressMoved* rec = memory_get<PressMoved>(id);
  // A record from the previous frame belongs to this press; an older one is dropped, or its
  // `moved` could swallow a later click.
  if (rec && rec->frame < frame - 1) {
    memory_remove<PressMoved>(id);
    rec = nullptr;
  }
  const bool moved_before = rec && rec->moved;
  if (p.r.dragged) {
    // Fires once per press: the record latches `moved`, so later held frames stay a drag without
    // starting another.
    const bool start = !moved_before && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    p.drag_start = start;
    memory_set(id, PressMoved{moved_before || start, frame});
  } else {
    // The release still finds the record of the held frames, which tells a click from a drop.
    if (p.r.drag_stopped && !moved_before && p.r.hovered) p.click = true;
    if (rec) memory_remove<PressMoved>(id);
  }
  return p;
}

// `moving` is set but not cleared here, so several glides can share one flag.
float yorl_glide(ImGuiID id, float target, float seconds, bool& moving) {
  const double now = ImGui::GetTime();
  const int frame = ImGui::GetFrameCount();
  Glide* g = memory_get<Glide>(id);
  if (!g || g->frame < frame - 1) {
    memory_set(id, Glide{target, target, now, frame});
    return target;
  }
  g->frame = frame;
  const float t = static_cast<float>(std::clamp((now - g->since) / static_cast<double>(seconds), 0.0, 1.0));
  const float x = g->from + (g->to - g->from) * t;
  // A new target starts from the current x, so nothing jumps: 0 to 10 over 1 s, retargeted to 4 at
  // 0.5 s, leaves from 5 and takes a full second.
  if (g->to != target) {
    *g = Glide{x, target, now, frame};
    moving = true;
    return x;
  }
  if (x != target) moving = true;
  return x;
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
