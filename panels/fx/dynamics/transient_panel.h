// The transient shaper panel: a model drum hit before and after the two settings, the device's levels
// with the gain it applied over time, and the two knobs. The layout and the model are kept apart from
// the drawing so that they can be checked without a window.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "engine/tap.h"
#include "panels/port/context.h"

namespace vq {

struct TransientLayout {
  bool wide = false;
  float margin = 8.0f;  // 12 wide
  float base = 30.0f;   // 44 wide: the knob size; the strip is 42 + base tall
  ImVec2 strip_min, strip_max;
  ImVec2 hit_min, hit_max;      // "ONE HIT"
  ImVec2 level_min, level_max;  // "LEVEL · GAIN APPLIED"
};
// Any thread.
TransientLayout transient_layout(ImVec2 min, ImVec2 max);

// The model hit's envelope at t seconds, its gain in dB for the two settings, and the scale that keeps a
// boosted attack inside the graph. Any thread.
double transient_hit_envelope(double t);
double transient_hit_gain_db(double t, double attack_db, double sustain_db);
double transient_hit_normaliser(double attack_db);

// The input and output curves of the model hit across the hit graph (min, max): floor(A / 1.5) + 1
// points each, A the plotting width; both empty when the graph has no room. Any thread; allocates only
// when the buffers grow.
void transient_hit_curves(ImVec2 hit_min, ImVec2 hit_max, double attack_db, double sustain_db,
                          std::vector<ImVec2>& in, std::vector<ImVec2>& out);
// The x of t = 30 ms on the hit graph. Any thread.
float transient_attack_edge(ImVec2 hit_min, ImVec2 hit_max);

// The gain band of the level graph: its top P, lower edge Q, zero line C and pixels per dB.
struct TransientBand {
  float top, bottom, zero, per_db;
};
TransientBand transient_gain_band(float graph_top, float graph_bottom);

// "GAIN 0.0 dB", "GAIN -3.0 dB". Any thread.
std::string transient_gain_text(float gain_db);
// Half the distance between the two knobs. Any thread.
float transient_knob_offset(const TransientLayout& l);

// Draws the panel into (min, max) of the current toolkit window; `tap` may be null. Editor thread,
// inside a frame; no allocation once warm.
void transient_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, bool greyed, const Tap* tap);

}  // namespace vq
