// Click-or-drag sensing with a movement threshold.
#include "panels/yorl/yorl_press_drag.h"

#include <imgui_internal.h>

#include <algorithm>
#include <set>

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

template <typename T>
void forget_context(ImGuiContext* ctx) {
  std::erase_if(id_memory<T>(), [ctx](const auto& e) { return e.first.first == ctx; });
}

// A toolkit context that ends takes its records along, so that a new context at the same address
// never inherits them.
void watch_context() {
  static std::set<ImGuiContext*> watched;
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!watched.insert(ctx).second) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
    forget_context<PressMoved>(c);
    forget_context<Glide>(c);
    watched.erase(c);
  };
  ImGui::AddContextHook(ctx, &hook);
}
}  // namespace

PressDrag yorl_press_drag(ImGuiID id, ImVec2 min, ImVec2 max) {
  watch_context();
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

float yorl_glide(ImGuiID id, float target, float seconds, bool& moving) {
  watch_context();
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
