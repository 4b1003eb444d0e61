// Small painting steps the dynamics panels share: exact line segments and polylines (no half-pixel
// shift), a clip to a graph's inside and a colour at an integer alpha.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>

#include "panels/draw/painter.h"

namespace vq {

// The colour (alpha ignored) at alpha a, premultiplied with the toolkit's rounding multiply:
// t = c * a + 128, then (t + (t >> 8)) >> 8. Any thread.
constexpr uint32_t colour_at_alpha(uint32_t c, uint32_t a) {
  if (a >= 255) return c | 0xff000000u;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t t = ((c >> shift) & 0xffu) * a + 128u;
    out |= (((t + (t >> 8)) >> 8) & 0xffu) << shift;
  }
  return out;
}

// A line from a to b exactly through the given points. Editor thread.
inline void stroke_segment(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  ImDrawList* list = p.list();
  list->PathLineTo(a);
  list->PathLineTo(b);
  list->PathStroke(straight_alpha(colour), ImDrawFlags_None, width);
}

// An open polyline; nothing for fewer than two points. Editor thread.
inline void stroke_polyline(Painter& p, std::span<const ImVec2> points, uint32_t colour, float width) {
  if (points.size() < 2 || width <= 0.0f || (colour >> 24) == 0) return;
  p.list()->AddPolyline(points.data(), static_cast<int>(points.size()), straight_alpha(colour),
                        ImDrawFlags_None, width);
}

// Clips to the rectangle shrunk by 1 px, within the present clip. Pop with PopClipRect. Editor thread.
inline void push_clip_inside(Painter& p, ImVec2 min, ImVec2 max) {
  p.list()->PushClipRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), true);
}

}  // namespace vq
