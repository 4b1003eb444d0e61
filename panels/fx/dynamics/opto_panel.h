// The opto panel: the classic frame with PEAK REDUCTION and GAIN in the side columns, the gain-reduction
// bar with what the cell holds, the level strip, and the mode choice, warmth, mix and the cell memory in
// the bottom strip. Value rules are kept apart from the drawing so that they can be checked without a
// window.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/port/context.h"

namespace vq {

// The opto device's readouts; without a Tap: no reduction, an empty cell, a 1 s release.
struct OptoReadouts {
  float gr_db = 0.0f;      // slot 0
  float memory = 0.0f;     // slot 1, 0..1
  float release_s = 1.0f;  // slot 2
  float held_db = 0.0f;    // slot 3
};
OptoReadouts opto_readouts(const Tap* tap);

// The memory bar's fill fraction: all of it above 1, m itself above 0.01, else none (0). Any thread.
float opto_memory_fill(float memory);
// "release 1.0 s" .. "release 5.0 s" for the memory value. Any thread.
std::string opto_release_text(float memory);
// The bar's note while the cell holds: "HOLDING 3.2 dB · LETS GO OVER 2.4 s"; empty when it holds no
// more than 0.3 dB or there is no Tap. Written into `text`. Any thread; no allocation.
std::string_view opto_holding_note(const Tap* tap, const OptoReadouts& r, std::span<char> text);

// Draws the panel into (min, max) of the current toolkit window; `tap` may be null. Editor thread,
// inside a frame.
void opto_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

}  // namespace vq
