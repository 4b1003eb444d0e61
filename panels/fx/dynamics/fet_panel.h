// The FET panel: the classic frame with INPUT and OUTPUT in the side columns, the gain-reduction bar,
// the level strip, and the ratio choice, attack, release, mix and the colour meter in the bottom strip.
// Value rules are kept apart from the drawing so that they can be checked without a window.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/port/context.h"

namespace vq {

// The ratio choice's selected segment: 4 ("ALL") while `all` is on, else the ratio step (4, 8, 12, 20)
// nearest to `ratio` in log ratio, ties to the lower. Any thread.
size_t fet_ratio_choice(double ratio, double all);
// The colour meter's fill fraction (0: no fill) and colour, and its word. Any thread.
float fet_colour_fill(float amount);
uint32_t fet_colour_fill_colour(float fill);
std::string_view fet_colour_word(float amount);
// The attack knob's text: "200 µs". Any thread.
std::string fet_attack_text(double us);

// Draws the panel into (min, max) of the current toolkit window; `tap` may be null. Editor thread,
// inside a frame.
void fet_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

}  // namespace vq
