// Keyboard focus among the focusable controls of a frame.
#include "panels/widgets/key_focus.h"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace vq {
namespace {

struct FocusState {
  ImGuiID focused = 0;
  std::vector<ImGuiID> order;  // the controls of the last frame, in Tab order
  std::vector<ImGuiID> seen;   // this frame's, so far
  int frame = -1;
  bool pressed = false;             // a primary press arrived this frame
  bool pressed_on_control = false;  // ... on a focusable control
};

FocusState& focus_state() {
  static const ImGuiID key = ImHashStr("##vq_key_focus");
  if (FocusState* s = memory_get<FocusState>(key)) return *s;
  memory_set(key, FocusState{});
  return *memory_get<FocusState>(key);
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// Keys reach the controls only while no other widget (a text field being typed in, a knob being dragged)
// holds the toolkit's attention.
bool keys_free() { return GImGui->ActiveId == 0; }

// The first control of a frame settles what the last frame asked: a press that no control took ends the
// focus, so do a control that is gone and Escape; Tab moves along last frame's order.
void begin_frame(FocusState& s) {
  const int frame = ImGui::GetFrameCount();
  if (s.frame == frame) return;
  const bool carried = s.frame == frame - 1;
  s.frame = frame;
  s.order.swap(s.seen);
  s.seen.clear();
  if (!carried || (s.pressed && !s.pressed_on_control) ||
      std::find(s.order.begin(), s.order.end(), s.focused) == s.order.end())
    s.focused = 0;
  s.pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  s.pressed_on_control = false;
  if (s.focused == 0 || !keys_free()) return;
  if (key_pressed(ImGuiKey_Escape)) {
    s.focused = 0;
  } else if (key_pressed(ImGuiKey_Tab) && !s.order.empty()) {
    const auto at = std::find(s.order.begin(), s.order.end(), s.focused);
    const size_t i = static_cast<size_t>(at - s.order.begin()), n = s.order.size();
    s.focused = s.order[ImGui::GetIO().KeyShift ? (i + n - 1) % n : (i + 1) % n];
  }
}

}  // namespace

KeyFocus key_focus(const Response& r) {
  FocusState& s = focus_state();
  begin_frame(s);
  s.seen.push_back(r.id);
  if (r.hovered && s.pressed) {
    s.pressed_on_control = true;
    s.focused = r.id;
  }
  KeyFocus out;
  out.focused = s.focused == r.id;
  if (out.focused) {
    // Asked anew every frame: the editor keeps the keyboard while this is asked.
    GImGui->WantTextInputNextFrame = 1;
    out.activated = keys_free() && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter) ||
                                    key_pressed(ImGuiKey_Space));
  }
  return out;
}

}  // namespace vq
