// The small layout and value rules of the amp and halftime panels, kept apart from their drawing so that
// they can be checked without a window.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/response_curve.h"
#include "panels/graph/graph.h"

namespace vq {

// ---- amp ----

// The tone stack's filters for the four gains (dB); with the cabinet its six fixed filters follow.
// Any thread; allocates.
std::vector<CurveBand> amp_tone_bands(float bass, float mid, float treble, float presence, bool cabinet);

// A graph area above a card of knob rows.
struct CardRows {
  ImVec2 graph_min, graph_max;
  ImVec2 rows_min, rows_max;
  float knob = 30.0f;        // knob size d
  float row_height = 64.0f;  // h
  bool wide = false;
};
// Lays out n rows of knobs at the bottom of (min, max) and paints their card. Editor thread, inside a
// frame.
CardRows card_rows(Painter& p, ImVec2 min, ImVec2 max, int rows);

// n values spread across the graph's rectangle, placed between lo (bottom) and hi (top). Any thread.
std::vector<ImVec2> history_points(std::span<const float> values, const FreqGraph& g, float lo, float hi);

// The amp device's readouts: input and output in dB, the drive into the first stage (linear).
struct AmpReadouts {
  float in_db = -140.0f;
  float drive = 0.0f;
  float out_db = -140.0f;
};
// Without a Tap: -140 dB in and out, no drive. Editor thread.
AmpReadouts amp_readouts(const Tap* tap);
// The smoothed drive of the next frame: it jumps up to a higher drive and falls 8 % of the way down.
float amp_drive_follow(float smoothed, float drive);
// The model index 0..2 of the `model` value.
int amp_model(double value);
// The transfer curve of stage 0, 1 or 2 ("V1", "V2", "CLIP").
float amp_stage_curve(int stage, float x);
// How far the drive range of a stage reaches on its curve for the smoothed drive.
float amp_stage_range(int stage, int model, float smoothed_drive);
// The tone graph's y of a response in dB (clamped to -60..30) around the 0 dB line.
float amp_response_y(float db, float zero_y, float height);
// "x16 into V1" for 24 dB of gain.
std::string amp_gain_hint(double gain_db);
// "in -12 dB   out -3 dB".
std::string amp_level_hint(float in_db, float out_db);

// ---- halftime ----

inline constexpr int kHalftimeModes = 4;

int halftime_mode(double value);     // 0..3
int halftime_pattern(double value);  // 0..255
// The slice as a fraction of the window, 0.005..1.
double halftime_slice_ratio(double slice_beats, double length_beats);
// The bottom of the read axis: below 0 only in reverse, where slices read backwards from their end.
double halftime_read_floor(int mode, double ratio);
// Where in the window the effect reads at time t (0..1 through the window).
double halftime_read_position(int mode, double t, double ratio);
// The number of divisions drawn across the plot: the slices in stutter and reverse (at most 64), else 4.
int halftime_divisions(int mode, double ratio);

// One stroked piece of the read curve: (t, read position) pairs.
using ReadStroke = std::vector<ImVec2>;
// The read curve sampled at 241 times, cut where it jumps by more than 0.08 once a piece has two points;
// only pieces of two points or more. Any thread; allocates.
std::vector<ReadStroke> halftime_read_curve(int mode, double ratio);

// The halftime device's readouts; without a Tap everything is 0 and window 0 is the present one.
struct HalftimeReadouts {
  float phase = 0.0f;  // position in the present window, 0..1
  float read = 0.0f;   // read position as a fraction of the window
  int window = 0;      // the present window among every eight; -1 when the slot holds no such number
  bool affecting = false;
  float window_s = 0.0f;   // window length on the beat grid, seconds
  float held_s = 0.0f;     // how much of it the device's ring holds, seconds
  bool capped = false;     // held_s is less than the window
  float ring_rate = 0.0f;  // entries per second of the level ring
  bool has_ring = false;
};
HalftimeReadouts halftime_readouts(const Tap* tap);
// Level-trace entries to read for the part of the window played so far: 1..1023.
size_t halftime_trace_count(float ring_rate, float window_s, float phase);

// A rectangle as two corners.
struct PanelArea {
  ImVec2 min, max;
};
// A 1 px rule 20.5 below the top; answers the area below it. Editor thread, inside a frame.
PanelArea header_rule(Painter& p, ImVec2 min, ImVec2 max);

// Cell i (0..7) of the pattern strip at the bottom of the main area (min, max).
PanelArea halftime_pattern_cell(ImVec2 main_min, ImVec2 main_max, int i);
// Mode button i (0..3) of the side card and the buttons' height.
PanelArea halftime_mode_button(ImVec2 side_min, ImVec2 side_max, int i);
float halftime_button_height(ImVec2 side_min, ImVec2 side_max);

// The hover text of pattern cell i (0..7).
std::string halftime_cell_hint(int i, double length_beats);

}  // namespace vq
