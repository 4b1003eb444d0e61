// The imager panel: a vectorscope of the device's output, the correlation meter, the width readout with
// its half-circle gauge and the bass-mono bar, and the three knobs.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

// "off" below 20 Hz, else the frequency. Any thread.
std::string mono_below_text(double v);

// The scope's level after a frame whose peak is `peak`: up at once, down 5 % of the way. Any thread.
float scope_level_follow(float level, float peak);

// Where a stereo sample lands in a scope of centre (cx, cy) at scale g: mid up, left toward the upper left.
ImVec2 scope_point(float cx, float cy, float g, float left, float right);

// The fraction of the bass-mono track a frequency fills: 20 Hz at the left end, 20 kHz at the right.
float mono_track_fraction(double hz);

// Editor thread, inside a frame: draws into (min, max) of the current toolkit window and keeps the scope
// level in `state` on frames with a Tap.
void imager_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, bool greyed, EffectPanelState& state);

}  // namespace vq
