// Window events into toolkit input, and the replay that keeps clicks inside one tick.
#include "clap-plugins/gui/input.h"

#include <imgui.h>

#include <cmath>

#include "panels/port/services.h"

namespace vq {

void queue_window_events(const std::vector<WinEvent>& events, double scale, bool keyboard_wanted,
                         std::vector<EditorInput>& queue, uint32_t shortcut_letters) {
  const double s = effective_scale(scale);
  for (const WinEvent& e : events) {
    Modifiers mods;
    mods.alt = e.mods.alt;
    mods.ctrl = e.mods.ctrl;
    mods.shift = e.mods.shift;
    mods.command = e.mods.ctrl;
    EditorInput in;
    in.mods = mods;
    switch (e.kind) {
      case WinEvent::Kind::Motion:
        in.kind = EditorInput::Kind::PointerMoved;
        in.x = static_cast<float>(static_cast<double>(e.x) / s);
        in.y = static_cast<float>(static_cast<double>(e.y) / s);
        queue.push_back(in);
        break;
      case WinEvent::Kind::Button: {
        if (e.missed) {
          // Neither moves the pointer nor changes the modifiers: a drag ends as the toolkit last saw it.
          in.kind = EditorInput::Kind::PointerButton;
          in.button = e.button;
          in.pressed = false;
          in.in_place = true;
          queue.push_back(in);
          break;
        }
        // The shell's button rule: a move to the button's point, then the button with its modifiers.
        std::vector<InputEvent> pair;
        pair.reserve(2);
        const int32_t packed = static_cast<int32_t>(
            (static_cast<uint32_t>(static_cast<uint16_t>(e.y)) << 16) | static_cast<uint16_t>(e.x));
        queue_mouse_button(packed, s, e.button, e.pressed, mods, pair);
        for (const InputEvent& p : pair) {
          EditorInput q;
          q.kind = p.kind == InputEvent::Kind::PointerMoved ? EditorInput::Kind::PointerMoved
                                                            : EditorInput::Kind::PointerButton;
          q.x = p.x;
          q.y = p.y;
          q.button = p.button;
          q.pressed = p.pressed;
          q.mods = p.modifiers;
          queue.push_back(q);
        }
        break;
      }
      case WinEvent::Kind::Leave:
        in.kind = EditorInput::Kind::PointerGone;
        queue.push_back(in);
        break;
      case WinEvent::Kind::Wheel:
        in.kind = EditorInput::Kind::Wheel;
        in.wheel_x = e.wheel_x;
        in.wheel_y = e.wheel_y;
        queue.push_back(in);
        break;
      case WinEvent::Kind::Key:
        // Delete and Backspace reach the toolkit even while no text field wants the keyboard: panels act
        // on them then (the EQ deletes its selected band). A release always does: the press that ended
        // the keyboard's use (Escape, Enter) would stay down, and repeat, for good.
        if (!keyboard_wanted && e.pressed && e.key != WinKey::Delete && e.key != WinKey::Backspace) break;
        in.kind = EditorInput::Kind::Modifiers;
        queue.push_back(in);
        if (e.key != WinKey::Other) {
          in.kind = EditorInput::Kind::Key;
          in.key = e.key;
          in.pressed = e.pressed;
          queue.push_back(in);
        }
        break;
      case WinEvent::Kind::Exposed:
        break;  // the editor draws again; nothing for the toolkit
      case WinEvent::Kind::FocusLost:
        // The keys held here come up in another window: up here too, and no modifier held.
        in.kind = EditorInput::Kind::Modifiers;
        in.mods = Modifiers{};
        queue.push_back(in);
        in.kind = EditorInput::Kind::Key;
        in.pressed = false;
        for (int k = static_cast<int>(WinKey::Other) + 1; k <= static_cast<int>(WinKey::Z); ++k) {
          in.key = static_cast<WinKey>(k);
          queue.push_back(in);
        }
        break;
      case WinEvent::Kind::Text:
        // A panel's shortcut letter comes through the window's key grab with no widget focused, once a
        // press: a held letter acts once (a field still types its repeats).
        if (!keyboard_wanted && (e.repeat || (shortcut_letter_bit(e.codepoint) & shortcut_letters) == 0))
          break;
        in.kind = EditorInput::Kind::Text;
        in.codepoint = e.codepoint;
        queue.push_back(in);
        break;
    }
  }
}

void install_key_map(ImGuiIO& io) {
  const auto k = [](WinKey key) { return static_cast<int>(key); };
  io.KeyMap[ImGuiKey_Tab] = k(WinKey::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = k(WinKey::Left);
  io.KeyMap[ImGuiKey_RightArrow] = k(WinKey::Right);
  io.KeyMap[ImGuiKey_UpArrow] = k(WinKey::Up);
  io.KeyMap[ImGuiKey_DownArrow] = k(WinKey::Down);
  io.KeyMap[ImGuiKey_PageUp] = k(WinKey::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = k(WinKey::PageDown);
  io.KeyMap[ImGuiKey_Home] = k(WinKey::Home);
  io.KeyMap[ImGuiKey_End] = k(WinKey::End);
  io.KeyMap[ImGuiKey_Insert] = k(WinKey::Insert);
  io.KeyMap[ImGuiKey_Delete] = k(WinKey::Delete);
  io.KeyMap[ImGuiKey_Backspace] = k(WinKey::Backspace);
  io.KeyMap[ImGuiKey_Space] = k(WinKey::Space);
  io.KeyMap[ImGuiKey_Enter] = k(WinKey::Enter);
  io.KeyMap[ImGuiKey_Escape] = k(WinKey::Escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = k(WinKey::KeypadEnter);
  io.KeyMap[ImGuiKey_A] = k(WinKey::A);
  io.KeyMap[ImGuiKey_C] = k(WinKey::C);
  io.KeyMap[ImGuiKey_V] = k(WinKey::V);
  io.KeyMap[ImGuiKey_X] = k(WinKey::X);
  io.KeyMap[ImGuiKey_Y] = k(WinKey::Y);
  io.KeyMap[ImGuiKey_Z] = k(WinKey::Z);
}

void InputReplay::apply(std::vector<EditorInput>& queue, ImGuiIO& io) {
  bool button_changed[5] = {};
  bool any_button_changed = false;
  bool key_changed[32] = {};
  bool any_key_changed = false;
  size_t taken = 0;
  for (; taken < queue.size(); ++taken) {
    const EditorInput& e = queue[taken];
    bool stop = false;
    switch (e.kind) {
      case EditorInput::Kind::PointerMoved:
        // A move after a button change would make the toolkit see the button at the new place.
        if (any_button_changed && (e.x != io.MousePos.x || e.y != io.MousePos.y)) {
          stop = true;
          break;
        }
        io.MousePos = ImVec2(e.x, e.y);
        break;
      case EditorInput::Kind::PointerGone:
        if (any_button_changed) {
          stop = true;
          break;
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case EditorInput::Kind::PointerButton: {
        const int b = e.button < 0 || e.button > 4 ? 0 : e.button;
        if (io.MouseDown[b] == e.pressed) {
          // Nothing changes for the toolkit; a repeated press is dropped.
          break;
        }
        if (button_changed[b] ||
            (any_button_changed && !e.in_place && (e.x != io.MousePos.x || e.y != io.MousePos.y))) {
          stop = true;
          break;
        }
        io.MouseDown[b] = e.pressed;
        button_changed[b] = true;
        any_button_changed = true;
        if (e.in_place) break;
        io.MousePos = ImVec2(e.x, e.y);
        io.KeyCtrl = e.mods.ctrl;
        io.KeyShift = e.mods.shift;
        io.KeyAlt = e.mods.alt;
        break;
      }
      case EditorInput::Kind::Wheel:
        io.MouseWheel += e.wheel_y;
        io.MouseWheelH -= e.wheel_x;  // the toolkit's horizontal wheel runs the other way
        break;
      case EditorInput::Kind::Modifiers:
        // A key pressed with Shift held is seen with Shift, though Shift comes up before the key does
        // (as a quick Shift+Tab arrives); so is a button let go with it (a fine drag's release).
        if ((any_key_changed || any_button_changed) &&
            (io.KeyCtrl != e.mods.ctrl || io.KeyShift != e.mods.shift || io.KeyAlt != e.mods.alt)) {
          stop = true;
          break;
        }
        io.KeyCtrl = e.mods.ctrl;
        io.KeyShift = e.mods.shift;
        io.KeyAlt = e.mods.alt;
        break;
      case EditorInput::Kind::Key: {
        const auto k = static_cast<size_t>(e.key);
        if (k >= 32) break;
        if (io.KeysDown[k] == e.pressed) break;
        if (key_changed[k]) {
          stop = true;
          break;
        }
        io.KeysDown[k] = e.pressed;
        key_changed[k] = true;
        any_key_changed = true;
        break;
      }
      case EditorInput::Kind::Text:
        io.AddInputCharacter(e.codepoint);
        break;
    }
    if (stop) break;
  }
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
  deferred = queue.size();
}

}  // namespace vq
