// The editor of a community row: its layout's canvas scaled into the panel, the background picture and
// every widget in document order, bound to the plug-in's parameters by name.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

#include "panels/layout/layout_widgets.h"
#include "panels/layout/panel_layout.h"
#include "panels/port/context.h"

namespace vq {

// The canvas of a layout size (200..2400 by 120..1600) fitted into the rectangle, aspect kept and
// centred, at a scale of at least 0.05. Any thread.
CanvasPlace fit_canvas(const std::array<float, 2>& size, ImVec2 min, ImVec2 max);
// The canvas size a layout size gives. Any thread.
ImVec2 canvas_size(const std::array<float, 2>& size);

// The stage a normalised value shows among n pictures, and the next one's alpha (0 when none is
// blended in). Any thread.
struct StageBlend {
  size_t index = 0;
  std::optional<size_t> next;
  uint8_t alpha = 0;
};
StageBlend stage_blend(double t, size_t n);

// The option a choice's value selects: rounded, halves away from zero, negative as 0. Any thread.
size_t choice_index(double value);

// Draws one frame of the layout over (min, max). Editor thread, inside a frame.
void layout_panel(PanelLayout& layout, PanelContext& ctx, ImVec2 min, ImVec2 max);

}  // namespace vq
