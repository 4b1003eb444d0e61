// Window button messages as toolkit pointer events.
#include "clap-plugins/src/pointer_input.h"

#include <cmath>

namespace vq {

// Unpacks a button message's pixel point, divides it by the usable window scale and appends a move
// and then the press or release to the caller's queue. An infinite scale also divides as 1, so it
// can't collapse each point to 0.
double effective_scale(double scale) { return (scale > 0.0 && std::isfinite(scale)) ? scale : 1.0; }

void queue_mouse_button(int32_t packed, double scale, int button, bool pressed, Modifiers mods,
                        std::vector<InputEvent>& queue) {
  const auto bits = static_cast<uint32_t>(packed);
  // The int16_t casts restore the sign: a low half of 0xFFF6 is -10, which at scale 2 gives x =
  // -5.
  const auto px = static_cast<int16_t>(bits & 0xFFFFu);
  const auto py = static_cast<int16_t>((bits >> 16) & 0xFFFFu);
  const double s = effective_scale(scale);
  const auto x = static_cast<float>(static_cast<double>(px) / s);
  const auto y = static_cast<float>(static_cast<double>(py) / s);

  InputEvent move;
  move.kind = InputEvent::Kind::PointerMoved;
  move.x = x;
  move.y = y;
  queue.push_back(move);

  InputEvent press;
  press.kind = InputEvent::Kind::PointerButton;
  press.x = x;
  press.y = y;
  press.button = button;
  press.pressed = pressed;
  press.modifiers.alt = mods.alt;
  press.modifiers.ctrl = mods.ctrl;
  press.modifiers.shift = mods.shift;
  press.modifiers.mac_cmd = false;
  press.modifiers.command = mods.ctrl;
  queue.push_back(press);
}

}  // namespace vq
