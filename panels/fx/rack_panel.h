// The rack panel: the generic panel of an effect kind without one of its own, built from its catalog row
// (knobs, choice segments, switches) over a well with a picture made for the kind.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/fx_style.h"
#include "panels/fx/single_effect.h"

namespace vq {

// What a kind's picture receives: the painter clipped to the well, the well, the picture's rectangle.
struct RackWell {
  Painter& painter;
  ImVec2 well_min, well_max;
  ImVec2 min, max;  // VR: the well less 14 at the sides and 22 at the top and bottom
  uint32_t accent;
  bool live;
  const Tap* tap;
  FxPanelArgs& args;
  const std::string& track;
  std::string_view* caption = nullptr;  // where the picture notes the caption it drew
};

// The choice labels of an "enum" row's help text. Any thread; allocates.
std::vector<std::string> help_choice_labels(std::string_view help);
// A knob's label from a parameter name: unit endings off, "_" to spaces, upper case. Any thread.
std::string rack_knob_label(std::string_view name);
// The knob labels of a catalog row as the panel draws them, in order: two knobs whose names give one
// label (low_hz and low_db) each add the last word of their help text's first phrase ("LOW SPLIT",
// "LOW DRIVE"). Any thread; allocates.
std::vector<std::string> rack_knob_labels(const DeviceSpec& spec);

// Where the rows of the panel go for a content width and top.
struct RackLayout {
  float knob = fx_style::rack::kNarrowKnob;  // k
  float cell = 0.0f;                         // knob cell width
  float knob_y = 0.0f;
  float rows_y = 0.0f;  // ry of the first choice row
};
RackLayout rack_layout(float content_left, float content_top, float content_width, size_t knobs);

// The distortion transfer value and the pump shape value. Any thread.
float rack_curve_value(uint64_t type, float x, float drive_db);
float rack_shape_value(uint64_t shape, float x);
// Whether step (0..15) of gater pattern (clamped to 0..7) is open. Any thread.
bool rack_gate_open(int pattern, int step);
// Beats per cycle of a rate index (clamped to 1..15). Any thread.
double rack_rate_beats(double rate);
// The squash's static gain in dB at level L dB for an amount. Any thread.
float rack_ott_gain(float level_db, float amount);

// Draws the picture of the well's kind; nothing for a kind without one. Editor thread, inside a frame.
void rack_visual(std::string_view kind, const RackWell& well);

// What the latest frame of the panel drew, for tests and tools.
struct RackProbe {
  size_t choice_rows = 0;  // choice rows that got a control
  size_t fields = 0;       // of them, numeric fields in place of segments
  size_t switches = 0;
  bool well = false;
  ImVec2 well_min, well_max;
  std::string_view caption;  // the well's caption, empty without a picture
};
const RackProbe& rack_probe();

// One frame of the panel. Editor thread, inside a frame.
void rack_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

}  // namespace vq
