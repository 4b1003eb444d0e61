// The two dragging widgets of a layout panel: the knob (arc, filmstrip or turning picture) and the
// slider (track, fill and a drawn or pictured thumb), bound to a catalog parameter by name.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/draw/painter.h"
#include "panels/layout/panel_layout.h"
#include "panels/port/context.h"

namespace vq {

// Where the canvas lies this frame: its top-left corner, the scale of canvas units to points, and the
// smaller fit ratio before the scale's floor (captions keep a readable gap on a tiny canvas).
struct CanvasPlace {
  ImVec2 origin;
  float s = 1.0f;
  float m = 1.0f;
};

// One frame of a knob or slider: drag in a gesture (writes at most every 0.033 s, Shift for fine),
// double-click reset, the MIDI learn menu, the tooltip, then painting. Nothing for a parameter the
// device's catalog row lacks. Editor thread, inside a frame.
void layout_knob(PanelContext& ctx, Painter& p, PanelLayout& layout, const layout::Knob& knob,
                 const CanvasPlace& at, uint32_t accent);
void layout_slider(PanelContext& ctx, Painter& p, PanelLayout& layout, const layout::Slider& slider,
                   const CanvasPlace& at, uint32_t accent);

// The frame of a filmstrip of `frames` pictures showing position t (0..1). Any thread.
uint32_t filmstrip_frame(float t, uint32_t frames);
// The turn of a knob picture at position t, radians clockwise: -135° at 0, +135° at 1. Any thread.
float knob_picture_turn(float t);

}  // namespace vq
