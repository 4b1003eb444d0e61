// The vocoder's editor: a header that says what it does, the live voice display with the notes-in-key
// grid, the source controls, the knob row and, in a large editor, the synth row.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"

namespace vq {

// Kept by the editor between frames. Editor thread.
struct OstrelPanelState {
  std::string owner;               // "plugin" once set up; anything else resets the rest
  std::vector<float> samples;      // tap_window's scratch, reused
  std::array<float, 32> voice{};   // smoothed voice band levels, 0..1
  std::array<float, 32> shaped{};  // smoothed shaped band levels, 0..1
  float held_sung = 0.0f;          // MIDI note
  float hold_left = 0.0f;          // s
  std::string sentence;            // the header sentence, rebuilt in place
};

// Geometry of one frame.
struct OstrelLayout {
  bool wide = false, tall = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inner rectangle
  float header = 0, yc = 0;              // header height and its text line
  float b = 0, e = 0, c0 = 0, c1 = 0;    // bottom block, knob row, controls row
  float card_right = 0;                  // the display card's right edge
  bool second_row = false;
  int field_lines = 1;  // the second row's fields on one line, or on two where one would crowd them
};
OstrelLayout ostrel_layout(ImVec2 min, ImVec2 max);

// The panel's caption: proportional 8.8 with 1.5 points between the letters, anchored at x, centred on
// y; answers the text rectangle (empty without fonts). Editor thread.
ImVec4 spaced_caption(Painter& p, const EditorFonts& f, float x, float y, Align a, uint32_t colour,
                      std::string_view t);

// What the update step found for this frame.
struct OstrelFrame {
  size_t bands = 8;  // 8..32
  std::array<std::array<float, 32>, 5> trails{};
  float sung = 0.0f, lowest = 0.0f;
  uint32_t note_mask = 0;
  bool gate_open = false, consonant = false;
};

// The n newest complete 32-value frames of the ring, oldest first, into `buffer` (reused); a frame the
// device is still writing is left out, and the front stays 0 when the ring holds fewer. Any thread.
void tap_window(const TapRing& ring, size_t n, std::vector<float>& buffer);

// A band value as a level: -60 dB and below 0, 0 dB and above 1. Any thread.
float ostrel_level(float v);
// The band palette at u in 0..3 (violet to teal), opaque. Any thread.
uint32_t ostrel_palette(float u);
// All four channels of a premultiplied colour scaled by a / 255, rounded. Any thread.
uint32_t ostrel_opacity(uint32_t colour, int a);

// The header sentence into `out`. Any thread.
void ostrel_sentence(bool sidechain, int notes, int chord, int key, int scale, double root, std::string& out);
// "C3" for 48: the nearest whole note. Any thread.
std::string ostrel_note_name(double note);
// The knob texts by parameter name.
std::string ostrel_knob_text(std::string_view name, double v);

// The start-of-frame step: band count, smoothed levels, trails, the held sung note and the lamps.
// `bands` is the bands parameter. Editor thread; no allocation once the scratch has grown.
OstrelFrame ostrel_update(OstrelPanelState& state, const Tap* tap, double bands, float dt);

// One frame of the panel over (min, max). Editor thread, inside a frame.
void ostrel_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, OstrelPanelState& state);

}  // namespace vq
