// The tune panel's upper region: a scrolling piano-roll of the sung, tuned and target pitch over lanes
// coloured by the scale, and the readout of the note being sung with its deviation and correction.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/device.h"
#include "engine/tap.h"
#include "panels/draw/fonts.h"
#include "panels/draw/painter.h"
#include "panels/fx/key_scale.h"
#include "panels/root/panel_state.h"

namespace vq {

// Pitches (MIDI note numbers) from here up are no voice: a view must not reach for them (it would draw
// endless lanes).
inline constexpr float kHighestPitch = 160.0f;
// The lowest and highest pitch in either list, values at or below 1 and from kHighestPitch up left out;
// false when there is none. Any thread.
bool sung_pitch_range(std::span<const float> a, std::span<const float> b, float& lo, float& hi);

// The series and point lists a frame works in, kept between frames so that drawing allocates nothing
// once their sizes settle.
struct TuneScratch {
  std::vector<float> sung, tuned, target;
  std::vector<ImVec2> upper, lower;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
};

// What the note keys take from the graph; notes are those of the device's grid.
struct TunePitchMarks {
  int sung_class = -1;    // pitch class of the grid note nearest the sung pitch, -1 without a voice
  int target_class = -1;  // pitch class of the target's grid note, -1 without a voice or target
  bool voice = false;
  uint32_t midi_mask = 0;  // bit p: a MIDI note of pitch class p is held
};

// Draws the graph into (g0, g1) and the readout into (r0, r1). Editor thread, inside a frame; allocates
// only while the scratch grows.
TunePitchMarks tune_pitch_view(Painter& p, const EditorFonts& fonts, ImVec2 g0, ImVec2 g1, ImVec2 r0,
                               ImVec2 r1, bool wide, uint32_t key, const ScaleMask& mask,
                               const ParamMap& params, double sample_rate, const Tap* tap, float dt,
                               TuneViewState& view, TuneScratch& scratch);

// ---- the rules behind the drawing; any thread, no allocation ----

// The values shown per series.
inline size_t tune_history_length(bool wide) { return wide ? 900 : 480; }
// Moves the axis toward the range of the sung and tuned values above 1 (or sets it on the first frame;
// without values, on the key's C4-octave note of a grid `grid_offset` semitones above A = 440).
void tune_axis_step(TuneViewState& view, std::span<const float> sung, std::span<const float> tuned,
                    uint32_t key, float grid_offset, bool wide, float dt);
// The target boxes: runs of values above 1 split into steps that stay within 0.01 of their first value;
// each as (first, last) index. Appends to `out` (cleared first).
void tune_target_steps(std::span<const float> target, std::vector<std::pair<uint32_t, uint32_t>>& out);
// Seconds the graph shows for n values at a meter rate (rates of 1 or less count as 120).
float tune_seconds_shown(size_t n, float meter_rate);

// The readout's smoothing between frames.
struct TuneReadout {
  bool show = false;
  float note = 0.0f, cents = 0.0f, moved = 0.0f;
};
// slot0 sung, slot1 target, slot6 moved; voice: a voice is present this frame. The note is that of the
// device's grid, `grid_offset` semitones above A = 440, that the target (or else the sung pitch) is
// nearest; the cents are measured from it.
TuneReadout tune_readout_step(TuneViewState& view, bool voice, float slot0, float slot1, float slot6,
                              float grid_offset, float dt);
// Green up to 10 cents, yellow up to 25, red beyond (by magnitude).
uint32_t tune_cents_colour(float cents);
// "in tune" below 0.5 cents, else "+12 cents". Answers the length written.
size_t tune_cents_text(float cents, char* out, size_t size);

}  // namespace vq
