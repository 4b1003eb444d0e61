// The graph drag handle: sensing in reverse registration order, then the knob's drag cycle.
#include "panels/widgets/graph_handle.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

// The handles of one toolkit context in the order they were registered, this frame and the last.
// ImGui gives the pointer to the first item submitted; handles drawn later lie on top, so a handle
// leaves the pointer to any handle registered after it in the previous frame whose rect holds it.
struct HandleOrder {
  int frame = -1;
  std::vector<std::pair<ImGuiID, ImRect>> current, previous;
};

// Kept per toolkit context and dropped with it, like any widget's memory.
HandleOrder& handle_order() {
  memory_watch_context<HandleOrder>();
  HandleOrder& o = id_memory<HandleOrder>()[{ImGui::GetCurrentContext(), 0}];
  const int frame = ImGui::GetFrameCount();
  if (o.frame != frame) {
    std::swap(o.current, o.previous);
    o.current.clear();  // keeps its capacity
    o.frame = frame;
  }
  return o;
}

bool covered_by_later(const HandleOrder& o, ImGuiID id, ImVec2 pointer) {
  const auto self = std::find_if(o.previous.begin(), o.previous.end(),
                                 [id](const std::pair<ImGuiID, ImRect>& e) { return e.first == id; });
  if (self == o.previous.end()) return false;
  return std::any_of(std::next(self), o.previous.end(),
                     [pointer](const std::pair<ImGuiID, ImRect>& e) { return e.second.Contains(pointer); });
}

// Drag sense over bb; a covered handle that is not being dragged neither hovers nor takes a press.
Response sense_handle(ImGuiID id, const ImRect& bb, bool covered) {
  Response r;
  r.id = id;
  r.min = bb.Min;
  r.max = bb.Max;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool was_active = g.ActiveIdPreviousFrame == id;
  if (!ImGui::ItemAdd(bb, id) || (covered && g.ActiveId != id)) {
    r.drag_stopped = was_active && g.ActiveId != id;
    return r;
  }
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(
      bb, id, &hovered, &held,
      static_cast<int>(ImGuiButtonFlags_PressedOnClick) | static_cast<int>(ImGuiButtonFlags_MouseButtonLeft));
  r.hovered = hovered;
  r.dragged = held && g.ActiveId == id;
  r.drag_started = pressed;
  r.drag_stopped = was_active && g.ActiveId != id;
  r.secondary_clicked = secondary_clicked_over(bb.Min, bb.Max);
  return r;
}

// What the drag map needs, behind one pointer so that the map's std::function stores it in place.
struct HandleDrag {
  const HandleMapping& mapping;
  std::string_view unit;
  StoreRange range;
};

}  // namespace

double handle_snap(std::string_view unit, double x) { return snap_to_step(unit_kind_of(unit), x); }

ImGuiID graph_handle_id(const DeviceSnapshot& snapshot, std::string_view id_text) {
  ImGui::PushID("grab");
  ImGui::PushID(snapshot.track.c_str());
  const ImGuiID id = ImGui::GetID(id_text.data(), id_text.data() + id_text.size());
  ImGui::PopID();
  ImGui::PopID();
  return id;
}

Response graph_handle(PanelContext& ctx, const DeviceSnapshot& snapshot, std::string_view name,
                      std::string_view id_text, ImVec2 min, ImVec2 max, HandleAxis axis,
                      HandleMapping mapping, ImGuiMouseCursor cursor) {
  const ImGuiID id = graph_handle_id(snapshot, id_text);
  ImRect bb(min, max);
  bb.ClipWith(ImGui::GetCurrentWindowRead()->ClipRect);
  HandleOrder& order = handle_order();
  const bool covered = covered_by_later(order, id, ImGui::GetIO().MousePos);
  order.current.emplace_back(id, bb);

  const Response r = sense_handle(id, bb, covered);
  param_menu(ctx, r, name);
  const double v = param_value(ctx.store, name);
  const ParamSpec* spec = catalog_param(ctx.store, name);
  const HandleDrag drag{mapping, spec ? spec->unit : std::string_view(), store_range(ctx.store, name)};
  if (r.drag_started) begin_gesture(ctx, name);
  knob_drag_cycle(
      ctx, name, r, v,
      [d = &drag](double start, float moved, bool fine) {
        return std::clamp(handle_snap(d->unit, d->mapping(start, moved, fine)), d->range.min, d->range.max);
      },
      axis == HandleAxis::Horizontal ? DragAxis::Horizontal : DragAxis::Vertical);
  if (r.hovered || r.dragged) ImGui::SetMouseCursor(cursor);
  return r;
}

}  // namespace vq
