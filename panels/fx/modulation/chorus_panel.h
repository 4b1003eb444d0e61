// The chorus panel: the modulated delay time of both channels over two LFO cycles with the LFO's present
// position, a caption that puts the settings into words, and the five knobs.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "panels/port/context.h"

namespace vq {

// The plot's delay scale (ms): lowest and highest value and the grid step.
struct ChorusScale {
  float lo, hi, step;
};
ChorusScale chorus_scale(float depth_ms, float delay_ms);

// count + 1 points of one channel's delay over `cycles` LFO cycles across the data area (x0, y0, x1, y1),
// offset by `phase` cycles. Any thread; fills `out`.
void chorus_delay_curve(size_t count, ImVec4 area, ChorusScale scale, float delay_ms, float depth_ms,
                        float cycles, float phase, std::vector<ImVec2>& out);

// "1.25 s per cycle   ±26 cents" and "   feedback on" above a feedback of 0.01. Any thread.
std::string chorus_hint(double rate_hz, double depth_ms, double feedback);
void chorus_hint_into(char (&out)[96], double rate_hz, double depth_ms, double feedback);

// Editor thread, inside a frame: draws into (min, max) of the current toolkit window.
void chorus_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, bool greyed, const Tap* tap);

}  // namespace vq
