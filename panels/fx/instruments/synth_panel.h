// The basic synth's panel: oscillator, envelope and filter cards above a strip of seven knobs, and the
// layout and value rules behind it, kept apart from the drawing so they can be checked without a window.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/fx/instruments/instruments_style.h"
#include "panels/fx/single_effect.h"

namespace vq {

// Where the parts of the synth panel sit in a rectangle.
struct SynthLayout {
  bool wide = false;
  float pad = instruments_style::synth::kNarrowMargin, knob = instruments_style::synth::kNarrowKnob;  // P, K
  float left = 0, top = 0, right = 0, bottom = 0;
  float strip_top = 0;     // S: the knob strip runs from here to the bottom
  float cards_bottom = 0;  // G
  float card_width = 0;    // w
  float slot_width = 0;    // sw
  float slots_left = 0;    // where the first knob slot starts
  float knob_y = 0;
  float card_x(int i) const {
    return left + static_cast<float>(i) * (card_width + instruments_style::synth::kCardGap);
  }
  float knob_x(int i) const { return slots_left + (static_cast<float>(i) + 0.5f) * slot_width; }
};
// Any thread.
SynthLayout synth_layout(ImVec2 min, ImVec2 max);

// clamp(round(wave), 0, 3).
int synth_wave_index(double wave);
// The shape of wave n at phase 0..1 (saw, square, sine, triangle), -1..1.
float synth_wave_value(int n, float phase);
// The wave picker's labels for a card w wide: the long ones above 230 points.
std::span<const std::string> synth_wave_labels(float card_width);
// The newest 2048 samples of the Tap's first ring and their peak, when notes sound (slot 0 above 0.5)
// and the ring is not silent (peak above 0.0001); false otherwise. Editor thread; no allocation.
bool synth_live_samples(const Tap* tap, std::array<float, 2048>& samples, float& peak);
// The first rising zero crossing (s[k-1] <= 0 < s[k]) with k in 1..1023, else 0.
size_t synth_scope_start(std::span<const float> samples);

// The sustain segment's width in ms: max(a + d + r, 200) / 4.
float synth_envelope_hold(float attack_ms, float decay_ms, float release_ms);
// The 51 points of the amplitude envelope in the graph box (gl, gt)..(gr, gb).
std::array<ImVec2, 51> synth_envelope_points(float attack_ms, float decay_ms, float sustain, float release_ms,
                                             ImVec2 box_min, ImVec2 box_max);

// The filter handle's centre in the card spanning x0..x0 + w and top..bottom.
ImVec2 synth_handle_centre(double cutoff, double resonance, float x0, float w, float top, float bottom);
// The cutoff that follows the pointer dx points along the log axis of a card w wide, from c0.
double synth_cutoff_after(double c0, float dx, float w);
// The resonance after the pointer moved dy points (down positive) from q0: up raises it.
double synth_resonance_after(double q0, float dy);

// Every channel, alpha included, scaled by k/255 with rounding. Any thread.
uint32_t fade_colour(uint32_t c, uint32_t k);

// One frame of the panel. Editor thread, inside a frame.
void synth_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

}  // namespace vq
