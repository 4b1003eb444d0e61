// The voice shifter, vocal rider and resonance suppressor panels, with the rules behind their drawing.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/fx/single_effect.h"
#include "panels/port/context.h"

namespace vq {

// ---- voice ----

// Draws the voice panel; the pitch view's centre and span live in `args.state`. Editor thread, inside a
// frame.
void voice_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                 PanelMemory& memory);

// Moves the pitch view (centre, span in semitones) toward the values above 1 of both histories, or sets
// it: a span of 0 or less is not set yet. Any thread; no allocation.
void voice_view_step(float& centre, float& span, std::span<const float> sung, std::span<const float> out,
                     double pitch, float dt);
// The model voice envelope in dB at f Hz (a falling tilt with formants at 700, 1200 and 2700 Hz). Any
// thread.
float voice_envelope_db(float f);
// The pitch knob's text: "ROBOT A" while robot is on, else "0 st" or "+3.0 st". Any thread.
std::string voice_pitch_text(double pitch, bool robot, int robot_note);

// The key caption while quantizing: "KEY C MAJOR", the key the device quantizes to (the project's while
// following one that reads, else the key and scale parameters). Writes into `out` and answers the length.
// Any thread; no allocation.
size_t voice_key_caption(bool follow, std::string_view project_key, std::string_view project_scale,
                         double key, double scale, char* out, size_t size);
// "NO LATENCY", or "LOOK-AHEAD 16 MS" in mix mode. Any thread; no allocation.
size_t voice_lookahead_caption(const ParamMap& params, double sample_rate, char* out, size_t size);

// ---- rider ----

// Draws the rider panel. Editor thread, inside a frame.
void rider_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

// The level handle's value after a drag of dy points (down positive) from `start` over a level area of
// `height` points, a quarter as far with fine: rounded to 0.1 dB and clamped. Any thread.
double rider_handle_value(double start, float dy, bool fine, float height, double lo, double hi);
// The y of a level on the rider's -66..0 dB scale over (top, bottom). Any thread.
float rider_level_y(float db, float top, float bottom);

// ---- resonance ----

// What the resonance panel keeps between frames: the newest 256 band values and the smoothed cuts.
struct ResonanceScratch {
  std::vector<float> tail;     // 256
  std::vector<float> display;  // 128, dB
  std::vector<ImVec2> points;  // the curves being drawn
};

// Draws the resonance panel; `memory` holds its two spectrum states and the Tap. Editor thread, inside a
// frame.
void resonance_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory);

// Copies the newest complete 128-band frame of the band ring into `frame`, taking the frame's place from
// the write count the copy was taken at; answers false (zeros) while no frame is complete. Editor thread;
// no allocation once `tail` holds 256 values.
bool resonance_newest_frame(const TapRing& ring, std::vector<float>& tail, std::span<float, 128> frame);
// One frame of display smoothing: quickly up, down by at most 30 dB per second. Any thread.
void resonance_smooth(std::span<float> display, std::span<const float> target, float dt);
// A focus edge's frequency after dragging: the log position of `start` moved by dx over `width` points,
// rounded to 0.1 / 1 / 10 / 100 Hz by its decade and clamped to lo..hi. Any thread.
double resonance_edge_value(double start, float dx, float width, double lo, double hi);
// The latency note's number: the frame length in ms (2048 samples above 60 kHz, else 1024). Any thread.
int resonance_latency_ms(double sample_rate);

}  // namespace vq
