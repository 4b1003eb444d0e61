// The Pellam panel: the mix reference meter's editor. It reads the meter's Tap, compares the mix with a
// genre or a reference song, keeps the reference list and the advice up to date and draws the cards.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/pellam/advice.h"
#include "engine/pellam/targets.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// One consistent copy of the meter's published figures.
struct MeterSnapshot {
  std::array<float, kPellamBands> tone{};         // loud-part tonal balance, dB
  std::array<float, kPellamBands> width{};        // side over mid per band, dB
  std::array<float, kPellamBands> correlation{};  // per band
  std::array<float, 60> display{};                // sixth-octave levels, dB
  float momentary = -200, short_term = -200, integrated = -120, range = 0, true_peak = -180, plr = 0,
        seconds = 0, frames = 0, overall_correlation = 1;
};

// Kept by the editor for its life. Editor thread.
struct PellamPanelState {
  bool add_pending = false;
  std::array<float, 300> history{};  // short-term loudness, oldest first
  MeterSnapshot raw;
  std::array<float, kPellamBands> shown_tone{}, shown_width{}, shown_correlation{};
  std::array<float, 60> shown_display{};
  float shown_integrated = -120, shown_short_term = -200, shown_momentary = -200;
  bool seeded = false;
  bool tonal_difference = true;  // the tonal view: Difference (true) or Curves
  uint32_t reset_count = 0;
  uint64_t state_hash = 0;  // no text hashes to 0 here: the first frame parses
  bool parsed = false;
  std::vector<std::string> ref_names;              // by list position
  std::vector<std::optional<Target>> ref_targets;  // by list position; none without a profile
  std::optional<Target> genre_target;              // built for genre_target_index
  int genre_target_index = -1;
  std::vector<Advice> advice;
  std::string advice_key;
  double advice_time = -10.0;
  float highlight_low = 0, highlight_high = 0;
  double last_time = -1.0;
};

// Everything the advice is built from in one frame.
struct AdviceInputs {
  const Target* target = nullptr;
  MixStats mix;
  const MeterSnapshot* raw = nullptr;
};

// The WHAT STANDS OUT lines: tone runs, loudness, peaks, width, phase and low-end stereo, the five
// heaviest, or the one line that says why there is nothing. Editor thread; allocates.
std::vector<Advice> pellam_build_advice(const AdviceInputs& in);

// The consistent snapshot of the Tap, or none when a read-out was being written meanwhile (the counter
// changed, or a ring held an incomplete group). Any thread; no allocation.
std::optional<MeterSnapshot> pellam_read_tap(const Tap& tap);

// What the last frame drew, for tests and tools. Editor thread.
struct PellamPanelProbe {
  uint64_t frames = 0;
  std::vector<std::string_view> cards;         // card captions, in drawing order
  std::span<const std::string> genre_options;  // the genre menu's rows
  std::vector<std::string_view> chips;         // reference chip names
  size_t mix_points = 0;                       // points of the mix curve in the tonal view
  std::string add_label;
  std::string read_out;  // the tonal view's text under the pointer, as last drawn
  bool overlay = false;  // the drop overlay was drawn
};
PellamPanelProbe& pellam_panel_probe();

// The panel's number style: one decimal with the minus sign U+2212, the en dash below -99. Any thread.
std::string pellam_format_level(float value);
// A smooth value between the samples of a band series (Catmull-Rom, clamped at the ends). Any thread.
float pellam_spline_at(std::span<const float> series, float position);

// The fine curve's points: four between each pair of neighbours (at 0, 1/4, 1/2 and 3/4 of the way, x
// linear, y along the spline of the heights), then the last point; nothing for fewer than three points.
// Any thread; allocates only while `out` grows.
void pellam_refine_curve(std::span<const float> xs, std::span<const float> ys, std::vector<ImVec2>& out);

// The panel's pill button: primary (gold, its label at 12.5) or secondary (dark, outlined, 11.5 in
// `text_colour`). Senses clicks only when enabled; hovered only when enabled, showing the pointing hand.
// Editor thread, inside a toolkit window.
Response pellam_button(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, const char* id,
                       std::string_view label, bool primary, bool enabled, uint32_t text_colour);

// The genre picker's rows, "{label}   ·  {songs} releases", in the genre table's order. Any thread.
std::span<const std::string> pellam_genre_rows();
// The body of the genre picker's popup: one selectable row per genre, the chosen one selected in genre
// mode; a click stores the row's index in `picked`. Editor thread, inside the popup.
void genre_menu_items(int chosen, bool genre_mode, std::optional<int>& picked);

// One frame of the panel into `min`..`max`. Editor thread, inside a toolkit window.
void pellam_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  PellamPanelState& state);

}  // namespace vq
