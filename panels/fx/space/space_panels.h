// The delay and reverb panels, and the layout and value rules they are drawn from, kept apart so that
// they can be checked without a window.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/device.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/single_effect.h"

namespace vq {

// Editor thread, inside a frame; each draws into (min, max) of the current toolkit window.
void delay_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);
void reverb_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

// ---- delay ----

// "35 % · 7 rep.", "straight" / "+33 %", "as is" / "mono" / "150 %". Any thread.
std::string feedback_value_text(double v);
std::string feel_value_text(double v);
std::string width_value_text(double v);

// How long the repeat pattern is drawn: whole bars of four beats.
struct DelaySpan {
  int repeats_shown = 1;  // n: passes until -60 dB, 1..48
  int bars = 1;           // 1..16
  double span_s = 2.0;
};
// style 0..4, t the delay time in seconds, beat in seconds. Any thread.
DelaySpan delay_span(double feedback, int style, double feel, double t, double beat);
// The colour of a repeat after `pass` trips through the loop filters. Any thread.
uint32_t delay_repeat_colour(uint32_t accent, int style, double t, double low_cut, double high_cut,
                             uint32_t pass);
// One bar of the pattern around the centre line cy, at most H tall each way; adds its shapes to `p`.
// Answers its rectangle (x0, y0, x1, y1). Editor thread.
ImVec4 repeat_bar(float H, float cy, Painter& p, float x, float level_db, bool up, bool down, uint32_t colour,
                  float width);

// ---- reverb ----

// The figures of the reverb's algorithm table the panel draws from; algorithm 1..5.
struct ReverbFigures {
  float mean_loop_ms;
  float onset_base_ms;
  float early_level;
  std::span<const float> tap_ms, tap_gain;
};
ReverbFigures reverb_figures(int algo);
// Seconds for the tail to fall 60 dB at `hz`, by the model of the device's loops. Any thread.
float reverb_decay_at(const ParamMap& m, float sample_rate, float hz);
// The 91 points of a level envelope in the plot: silence until the pre-delay, the build-up to the peak,
// then a straight fall of 60 dB over rt. Any thread; allocates.
std::vector<ImVec2> reverb_envelope_points(ImVec2 plot_min, ImVec2 plot_max, float T, float pd, float onset,
                                           float peak_db, float rt);
// The time axis (seconds) for a decay and pre-delay, and its grid step.
struct ReverbAxis {
  float T;
  float step;
};
ReverbAxis reverb_axis(float rt_low, float pd);

}  // namespace vq
