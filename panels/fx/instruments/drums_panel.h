// The drum machine's panel: the KIT choice and a 6 x 2 grid of pads that light as their voices sound,
// above two rows of knobs (the kit's sound and the group levels).
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/fx/instruments/instruments_style.h"
#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

// Where the parts sit in the panel rectangle P.
struct DrumsLayout {
  float d = instruments_style::drums::kKnobsLeast;  // the height kept below the pad area for the knobs
  ImVec2 pads_min, pads_max;                        // A
  ImVec2 grid_min, grid_max;
  float knob = instruments_style::drums::kKnobLeast,
        small_knob = instruments_style::drums::kSmallKnobLeast;  // K, Q
  float row1_y = 0, row2_y = 0, divider_y = 0;
  float cell1 = 0, cell2 = 0;          // knob cells of the two rows
  float centre = 0;                    // A's horizontal centre
  float row1_left = 0, row2_left = 0;  // where each row's first cell starts
  bool side_by_side = false;  // a wide pad area: the rows share one line, the divider stands between them
};
// Any thread.
DrumsLayout drums_layout(ImVec2 min, ImVec2 max);
// Pad i (0 kick .. 11 perc): the lower row holds pads 0..5, the upper 6..11. Any thread.
void drums_pad_rect(const DrumsLayout& l, int i, ImVec2& min, ImVec2& max);
// The glow of a pad after one frame: the louder of its level and 0.86 of what it held. Any thread.
float drums_glow_step(float held, float level);
// How far a glow lights its pad: clamp(2.2 g, 0, 1). Any thread.
float drums_light(float glow);

// One frame of the panel: reads the pad levels of the Tap in `state`, keeps the glows there. Editor
// thread, inside a frame.
void drums_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, EffectPanelState& state);

}  // namespace vq
