// The clipper panel: the classic frame with INPUT and CEILING in the side columns, the "CLIPPED OFF"
// bar, the transfer curve with its draggable ceiling and the operating point, the level strip, and the
// shape, output trim and delta controls below. Value rules are kept apart from the drawing so that they
// can be checked without a window.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"

namespace vq {

struct FxPanelArgs;
struct PanelMemory;

// The clipper's static curve as the panel draws it: ceiling c (linear), shape s (clamped to 0..1).
// Any thread.
float clipper_curve(float x, float ceiling, float shape);
// The 161 curve points on the plot (x0, y0, width, height), axes 0..2 in amplitude. Any thread.
void clipper_curve_points(float x0, float y0, float width, float height, float ceiling, float shape,
                          std::span<ImVec2, 161> out);
// The curve points for the plot, ceiling and shape from this thread's curve cache (under the track
// text), computed only when one of them changed bit for bit. Editor thread; allocates only when `out`
// grows.
void clipper_cached_curve(std::string_view track, float x0, float y0, float width, float height,
                          float ceiling, float shape, std::vector<ImVec2>& out);
// The SHAPE knob's text: "hard", "soft" or "30 %". Any thread.
std::string clipper_shape_text(double v);
// "1.0 ms · 48 smp" at 48 kHz, written into `text`. Any thread; no allocation.
std::string_view clipper_latency_text(double sample_rate, std::span<char> text);
// The smoothed input level of the next frame: it jumps up and falls 12 % of the way down. Any thread.
float clipper_level_follow(float smoothed, float level);
// Where a ceiling drag of dy px (downward positive) from `start` dB lands on a plot `height` tall,
// before snapping. Any thread.
double clipper_ceiling_drag(double start, float dy, bool shift, float height);

// The curve view's box, the level strip's rect and the plot inside the box, for the rect R below the bar.
struct ClipperView {
  ImVec2 box_min, box_max;
  ImVec2 strip_min, strip_max;
  ImVec2 plot_min, plot_max;
};
ClipperView clipper_view(ImVec2 r_min, ImVec2 r_max);

// Draws the panel into (min, max) of the current toolkit window. Editor thread, inside a frame.
void clipper_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PanelMemory& memory);

}  // namespace vq
