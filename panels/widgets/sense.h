// Sensing a rectangle under an id without taking layout room, and typed per-id memory for widgets.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <set>
#include <utility>

namespace vq {

// What a sensed rectangle reported this frame.
struct Response {
  ImGuiID id = 0;
  ImVec2 min, max;
  bool hovered = false;
  bool clicked = false;  // primary click (press for drag sense, release for click sense)
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool drag_started = false;
  bool dragged = false;  // the primary button is held on the item
  bool drag_stopped = false;
  bool active() const { return hovered || dragged; }
};

// Click-and-drag sense (the press starts the drag). Editor thread, inside a toolkit window.
Response sense_drag(ImGuiID id, ImVec2 min, ImVec2 max);
// Click sense (a click is a press and release on the item); disabled senses hover only.
Response sense_click(ImGuiID id, ImVec2 min, ImVec2 max, bool enabled = true);

// A right click in this frame over the rectangle of the current window, with no primary drag running: a
// right click during a drag belongs to the drag (the menu under the pointer opened over it).
bool secondary_clicked_over(ImVec2 min, ImVec2 max);

// Id of the current window's id stack combined with a salt, a track text and a name.
ImGuiID widget_id(const char* salt, const char* track, const char* name);
ImGuiID widget_id(const char* salt, const char* track, int index);

// Typed memory per (toolkit context, widget id); records live only while a widget needs them, and go
// with their context, so a new context at the same address (an editor opened again) starts empty.
// Editor thread only.
template <typename T>
std::map<std::pair<ImGuiContext*, ImGuiID>, T>& id_memory() {
  static std::map<std::pair<ImGuiContext*, ImGuiID>, T> memory;
  return memory;
}
template <typename T>
void memory_watch_context() {
  static std::set<ImGuiContext*> watched;
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!watched.insert(ctx).second) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
    std::erase_if(id_memory<T>(), [c](const auto& e) { return e.first.first == c; });
    watched.erase(c);
  };
  ImGui::AddContextHook(ctx, &hook);
}
template <typename T>
T* memory_get(ImGuiID id) {
  auto& m = id_memory<T>();
  const auto it = m.find({ImGui::GetCurrentContext(), id});
  return it == m.end() ? nullptr : &it->second;
}
template <typename T>
void memory_set(ImGuiID id, T value) {
  memory_watch_context<T>();
  id_memory<T>()[{ImGui::GetCurrentContext(), id}] = std::move(value);
}
template <typename T>
void memory_remove(ImGuiID id) {
  id_memory<T>().erase({ImGui::GetCurrentContext(), id});
}

}  // namespace vq
