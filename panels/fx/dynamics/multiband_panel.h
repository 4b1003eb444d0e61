// The multiband panel: the input and output spectra split into three tinted bands by two draggable
// crossovers, each band's gain reduction, draggable threshold and detector level, and below them a knob
// strip per band and the two shared knobs. Layout and value rules are kept apart from the drawing so
// that they can be checked without a window.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

struct FxPanelArgs;

// The three bands in order: the prefix of their parameter names, their caption and colour.
struct MultibandBand {
  std::string_view name;
  std::string_view caption;
  uint32_t colour;
  std::string_view threshold, ratio, gain;  // parameter names
};
const std::array<MultibandBand, 3>& multiband_bands();

struct MultibandLayout {
  bool wide = false;
  float pad = 8.0f;                 // 12 wide
  float knob = 30.0f;               // 44 wide
  float row = 71.0f;                // a strip row's height: 34 + knob, plus 7 narrow
  int rows = 2;                     // 1 wide
  ImVec2 section_min, section_max;  // the bottom section
  ImVec2 graph_min, graph_max;
  std::array<ImVec2, 3> strip_min, strip_max;        // band strips, in band order
  float shared_x0 = 0, shared_x1 = 0, shared_y = 0;  // the area of ATTACK and RELEASE, and their centre y
  std::array<float, 2> shared_x{};                   // ATTACK's and RELEASE's centre x
};
// Any thread.
MultibandLayout multiband_layout(ImVec2 min, ImVec2 max);

// The mid/high split the device uses: max(high, 1.5 * low); `high` when 1.5 * low is not a number.
double multiband_high_split(double low_hz, double high_hz);
// x of a frequency on the graph's axis, 16 Hz at gx0 to 24 kHz at gx0 + width.
float multiband_freq_x(double hz, float gx0, float width);
// Spectrum points for a graph width: floor(width / 2) within 64..640.
size_t multiband_spectrum_points(float width);
// y of a threshold (dB, -60..0) or detector level on the graph of height h ending at gy1.
float multiband_level_y(double db, float gy1, float height);
// Where a threshold drag of d px (downward positive) from `start` lands, before snapping; Shift moves a
// quarter as far.
double multiband_threshold_drag(double start, float d, bool shift, float height);
// Where a crossover drag of d px from `start` lands, before snapping.
double multiband_crossover_drag(double start, float d, float gx0, float width);
// The band's reduction readout: "0.0 dB" under 0.05, else "-3.2 dB". Any thread.
std::string multiband_reduction_text(float gr_db);

// One band strip: the accent bar above it and the THRESH, RATIO and GAIN knobs. Editor thread, inside a
// frame.
void multiband_band_strip(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, int band, float knob);

// Draws the panel into (min, max) of the current toolkit window: spectra from the two analysis blocks
// of `memory` over its Tap. Editor thread, inside a frame; no allocation once warm.
void multiband_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory);

}  // namespace vq
