// The tune panel: the pitch graph and readout, the twelve note keys with the HARD TUNE and MIDI TARGET
// switches, the mode, key, scale, follow and voice choices, five knobs and, on wide panels, a row of fields.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "panels/fx/key_scale.h"
#include "panels/fx/single_effect.h"
#include "panels/fx/vocal/tune_style.h"

namespace vq {

// Where the panel's parts lie in (min, max).
struct TuneLayout {
  bool wide = false;
  float knob = tune_style::panel::kNarrowKnob;        // knob diameter
  float switch_w = tune_style::panel::kNarrowSwitch;  // HARD TUNE and MIDI TARGET
  float unit = 0.0f;                                  // control-row unit u
  ImVec2 content_min, content_max;
  ImVec2 graph_min, graph_max, readout_min, readout_max;
  ImVec2 keys_min, keys_max;  // the note key row, switches included
  float key_w = 0.0f;         // key pitch; each key is key_w - 3 wide
  ImVec2 control_min, control_max;
  ImVec2 strip_min, strip_max;  // the knob strip
};
// Any thread; no allocation.
TuneLayout tune_layout(ImVec2 min, ImVec2 max);

// The next state of a clicked note key: on -> off -> bypass -> on.
uint8_t tune_next_note_state(uint8_t state);
// What a click on note key p writes: stop following, the key shown, the custom scale and the twelve notes
// with p cycled. Any thread; allocates.
Json tune_note_click(const ScaleMask& mask, uint32_t key, size_t p);
// What picking scale s writes; the custom scale also takes over the notes shown. Any thread; allocates.
Json tune_scale_pick(const ScaleMask& mask, uint32_t key, uint32_t scale);

// The value text and colour of knob i (0 retune speed, 1 humanize, 2 vibrato, 3 formant, 4 amount): while
// hard tune is on, all but the formant knob are grey and show what hard tune imposes. Any thread.
std::string tune_knob_text(int i, double value, bool hard);
uint32_t tune_knob_colour(int i, bool hard);

// Draws the panel and writes what its controls change. Editor thread, inside a frame.
void tune_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                PanelMemory& memory);

}  // namespace vq
