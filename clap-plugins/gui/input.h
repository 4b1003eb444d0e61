// The editor's input queue in the toolkit's terms, filled from the child window's events, and its
// in-order replay into the toolkit's state-based input: a frame takes events only up to the first one
// that would undo a change it already took, so a press and release inside one tick still click.
#pragma once

#include <cstdint>
#include <vector>

#include "clap-plugins/src/pointer_input.h"
#include "platform/x11_window.h"

struct ImGuiIO;

namespace vq {

struct EditorInput {
  enum class Kind : uint8_t { Text, Key, Modifiers, PointerMoved, PointerButton, PointerGone, Wheel };
  Kind kind = Kind::PointerMoved;
  uint32_t codepoint = 0;  // text
  WinKey key = WinKey::Other;
  bool pressed = false;
  float x = 0.0f;  // points
  float y = 0.0f;
  int button = 0;        // 0 primary, 1 secondary, 2 middle
  float wheel_x = 0.0f;  // lines
  float wheel_y = 0.0f;
  Modifiers mods;
  bool in_place = false;  // a button that keeps the pointer and the modifiers where they were (x, y unused)
};

// Appends the window's events in the toolkit's terms: positions divided by the scale; key and text
// events only while the keyboard is wanted, Delete and Backspace always (a key outside the editor's keys
// queues only its modifiers), and the typed characters of `shortcut_letters` (bit 0 'a' .. bit 25 'z',
// either case) always, but for those a held key repeats.
// Main thread; grows the queue.
void queue_window_events(const std::vector<WinEvent>& events, double scale, bool keyboard_wanted,
                         std::vector<EditorInput>& queue, uint32_t shortcut_letters = 0);

struct InputReplay {
  // Events left for the next frame by the last apply.
  size_t deferred = 0;
  // Moves events from the front of the queue into `io` (the current context's) and removes them.
  // Main thread; no allocation.
  void apply(std::vector<EditorInput>& queue, ImGuiIO& io);
};

// The key indices the editor uses in io.KeysDown, written into io.KeyMap. Main thread.
void install_key_map(ImGuiIO& io);

}  // namespace vq
