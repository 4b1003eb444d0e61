// Painters shared by several effect panels.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq {

// A horizontal centre-zero bar for a value in -1..1 (clamped; NaN draws no bar): a well, the bar from the
// centre in `negative` below 0 and `positive` otherwise, the centre line and an outline. Editor thread,
// inside a frame.
void bipolar_meter(Painter& p, ImVec2 min, ImVec2 max, float value, uint32_t negative, uint32_t positive);

// Where the bar lies for a value: x from `left` to `right` (equal for no bar). Any thread.
struct BipolarBar {
  float left, right;
  bool negative;
};
BipolarBar bipolar_bar(float min_x, float max_x, float value);

// A dimmed or faded colour: all four channels scaled by k / 255, c' = (t + (t >> 8)) >> 8 with
// t = c * k + 128. Any thread.
uint32_t dim_color(uint32_t colour, uint32_t k);

// A colour word with alpha `alpha` (0..255) and its channels scaled to it, each rounded to the nearest.
// Any thread.
uint32_t premul_alpha(uint32_t colour, uint32_t alpha);

// The knob card along a panel's bottom and the area above it that stops short of the card, with the
// margin and knob size of the panel's width (wide from 780).
struct KnobCardFrame {
  float margin;  // around the card and the area
  float knob;    // the knobs' size
  ImVec2 card_min, card_max;
  ImVec2 area_min, area_max;
};
// The card's width rule for a frame over min..max: wide from 780 px, with its margin and knob size.
struct KnobCardSize {
  bool wide;
  float margin;
  float knob;
};
KnobCardSize knob_card_size(ImVec2 min, ImVec2 max);
// Paints a card `height` high along the bottom of min..max (fill and outline) and answers the frame.
// Editor thread, inside a frame.
KnobCardFrame knob_card_frame(Painter& p, ImVec2 min, ImVec2 max, const KnobCardSize& size, float height);
// The same for one row of knobs.
KnobCardFrame knob_card_frame(Painter& p, ImVec2 min, ImVec2 max);
// The row of `count` knobs centred across the card: the centres' spacing, at most `spacing` past a knob,
// the row's left end (knob i is centred at left + (i + 0.5) * step) and its y.
struct KnobCardRow {
  float step, left, y;
};
KnobCardRow knob_card_row(const KnobCardFrame& frame, ImVec2 min, ImVec2 max, int count, float spacing);

}  // namespace vq
