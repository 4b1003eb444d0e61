// The compressor, gate, limiter and de-esser panels, and the layout and curve rules they draw by, kept
// apart from the drawing so that they can be checked without a window.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/fx/single_effect.h"
#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

// ---- compressor ----

// The static gain reduction in dB at `over` dB above the threshold: the soft knee's parabola within
// knee / 2 of it, (1 - 1 / ratio) per dB above. Any thread.
float knee_reduction_db(float over, float ratio, float knee);

// The compressor's static curve as the transfer plot draws it, over both axes from -60 to +6 dB.
struct TransferCurve {
  float threshold = -18.0f, ratio = 3.0f, knee = 6.0f, makeup = 0.0f;  // dB, :1, dB, dB
  ImVec2 min, max;                                                     // the transfer plot
  float out(float in) const { return in - knee_reduction_db(in - threshold, ratio, knee) + makeup; }
  float x(float db) const { return min.x + (db + 60.0f) / 66.0f * (max.x - min.x); }
  float y(float db) const { return max.y - (db + 60.0f) / 66.0f * (max.y - min.y); }
};
// Point i (0..160) of the drawn curve: input -60 + 66 i / 160, y held within 20 px of the plot. Any thread.
ImVec2 transfer_curve_point(const TransferCurve& curve, int i);

struct CompressorLayout {
  bool wide = false;
  float base = 30.0f;  // knob size
  ImVec2 strip_min, strip_max;
  ImVec2 key_min, key_max;
  ImVec2 transfer_min, transfer_max;
  ImVec2 level_min, level_max;  // the level graph, its 21 px header band included
  ImVec2 meter_min, meter_max;
  float knob_cell = 0.0f, knob_left = 0.0f, knob_y = 0.0f;  // knob i at knob_left + (i + 0.5) * cell
};
// Any thread.
CompressorLayout compressor_layout(ImVec2 min, ImVec2 max);

// The compressor row's panel. `project` is the dispatcher's (borrowed for the call) and goes to the key
// section; the panel holds its own reference to the Tap for the frame. Editor thread, inside a frame.
void compressor_panel(PanelContext& ctx, const ProjectInfo& project, ImVec2 min, ImVec2 max,
                      const DeviceSnapshot& snapshot, std::shared_ptr<Tap> tap);

// ---- gate ----

struct GateLayout {
  bool wide = false;
  float base = 30.0f;
  ImVec2 strip_min, strip_max;
  ImVec2 key_min, key_max;
  ImVec2 plot_min, plot_max;    // with its 21 px header band
  ImVec2 graph_min, graph_max;  // the plot below the band
  ImVec2 meter_min, meter_max;
  float knob_cell = 0.0f, knob_left = 0.0f, knob_y = 0.0f;
};
GateLayout gate_layout(ImVec2 min, ImVec2 max);
// The threshold line's y on the graph: -84 dB at its bottom, 0 dB at its top, clamped. Any thread.
float gate_threshold_y(const GateLayout& l, float threshold_db);

void gate_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                std::shared_ptr<Tap> tap);

// ---- limiter ----

struct LimiterLayout {
  bool wide = false;
  float base = 30.0f;      // knob size
  float readout = 104.0f;  // width of the readout column
  ImVec2 strip_min, strip_max;
  ImVec2 graph_min, graph_max;
  ImVec2 plot_min, plot_max;
  ImVec2 meter_min, meter_max;
  ImVec2 readouts_min, readouts_max;
  float box_height = 0.0f;  // of each of the four readouts, 6 px apart
  float knob_cell = 0.0f, knob_left = 0.0f, knob_y = 0.0f;
  float look_ahead_x = 0.0f, look_ahead_y = 0.0f;  // the "LOOK-AHEAD" caption's left-centre
};
LimiterLayout limiter_layout(ImVec2 min, ImVec2 max);
// The y of a level on the plot (-36 dB at the bottom, +6 at the top). Any thread.
float limiter_level_y(const LimiterLayout& l, float db);
// The look-ahead in samples at a sample rate: 5 ms, truncated. Any thread.
uint32_t limiter_look_ahead(double sample_rate);
// "-1.3 dBTP", or "—  LUFS" below -90. Any thread.
void limiter_readout_text(float value, const char* unit, char* out, size_t size);
// The monospace size of a readout text in a box of height bh and a column of width w. Any thread.
float limiter_readout_size(const char* text, float box_height, float column);

void limiter_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   std::shared_ptr<Tap> tap);

// ---- de-esser ----

struct DeesserLayout {
  bool wide = false;
  float base = 30.0f;
  ImVec2 strip_min, strip_max;
  ImVec2 graph_min, graph_max;
  ImVec2 meter_min, meter_max;
  float knob_cell = 0.0f, knob_left = 0.0f, knob_y = 0.0f;
};
DeesserLayout deesser_layout(ImVec2 min, ImVec2 max);
// The frequency axis: 200 Hz at the graph's left edge, 22 kHz at its right. Any thread.
float deesser_x(const DeesserLayout& l, double hz);
// The spectrum's point count for a graph width: floor(width / 2) within 64..560. Any thread.
size_t deesser_points(float graph_width);

void deesser_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PanelMemory& memory);

}  // namespace vq
