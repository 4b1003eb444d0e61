// The editor's pending input events, and turning a window's button message into them.
#pragma once

#include <cstdint>
#include <vector>

namespace vq {

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;  // the platform's shortcut modifier: ctrl here
};

struct InputEvent {
  enum class Kind : uint8_t { PointerMoved, PointerButton };
  Kind kind = Kind::PointerMoved;
  float x = 0.0f;  // toolkit points
  float y = 0.0f;
  int button = 0;
  bool pressed = false;
  Modifiers modifiers;
};

// The scale actually used for a window scale: anything not above 0 (or NaN) reads as 1.
double effective_scale(double scale);

// Appends a pointer move to the button's point, then the button event with the caller's modifiers
// (command follows ctrl, mac_cmd stays false). `packed`: x in the low 16 bits, y in the next 16, both
// signed window pixels. Main thread; grows the queue.
void queue_mouse_button(int32_t packed, double scale, int button, bool pressed, Modifiers mods,
                        std::vector<InputEvent>& queue);

}  // namespace vq
