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

}  // namespace vq
