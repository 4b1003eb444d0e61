// The Kottel drum-kit page: header, pad grid in banks, kit bus, mic mixer, the selected pad's editor
// (layers and hits, waveform, sound and processing sections) and the kit browser. The page reads the kit
// engine's records and changes the device only through kottel commands and host parameters.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_card.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/pad_settings.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/draw/text_list.h"
#include "panels/kottel/kottel_replies.h"
#include "panels/port/context.h"

namespace vq {

// The page's state, made with the editor and dropped with it; never saved. Editor thread.
struct KottelPanelState {
  std::vector<float> pad_glow;        // per MIDI note, 0..1
  std::vector<float> pad_gr;          // per MIDI note, held compressor gain reduction, dB
  std::vector<double> audition_time;  // per MIDI note, frame time of the last audition (s)

  KitState kit_state;
  std::optional<std::string> kit_text;  // the state text the kit fields were built from
  bool kit_fields_built = false;
  std::shared_ptr<const Manifest> kit_manifest;  // with the user's samples applied; none: no kit
  ResolvedKit kit_view;                          // kit_build of the state and the manifest
  std::optional<std::string> kit_mix;
  double kit_rate = 0.0;
  uint64_t kit_key = 0;
  // The frame's kit is on its way: loading, or asked for moments ago. Otherwise a hit it lacks never comes.
  bool kit_loading = false;
  double kit_key_since = 0.0;   // when kit_key last changed
  uint64_t kit_opened_key = 0;  // the last key of this state and rate that the kit cache held
  double kit_read_at = 0.0;
  uint64_t kit_generation = 0;
  bool kit_found = false;       // kit_resolve gave a folder at the last reading
  uint64_t kit_stamp = 0;       // kit_resolve_stamp taken just before that reading
  double kit_stamp_at = 0.0;    // frame time the stamp was last compared
  std::optional<KitCard> card;  // the frame's card of a kit that is not installed
  bool any_solo = false;

  // Kit browser.
  std::optional<KitsReply> kits_reply;
  bool kits_busy = false;
  bool browser_open = false;
  bool download_tab = false;
  bool online_asked = false;
  double kits_started_at = 0.0;
  std::array<char, 128> kit_search{};
  std::array<char, 128> save_name{};
  std::optional<std::string> selected_kit;
  size_t kit_category = 0;
  float kit_list_scroll = 0.0f;

  // Pads.
  std::optional<uint8_t> selected_pad;
  uint8_t dialog_note = 0;
  std::optional<std::pair<size_t, size_t>> hit_selection;  // (layer, hit)
  size_t pad_bank = 0;

  // The frame's tap values.
  float bus_gr = 0.0f;
  float voices = 0.0f;
  float tap_kit_state = 0.0f;

  // What the last frame drew, for tests and tools.
  struct Place {
    ImVec2 min{}, max{};
  };
  TextList titles;           // section titles and body texts in drawing order
  std::string shown_name;    // the header's kit name
  std::string shown_status;  // the header's status text
  std::array<Place, 16> pad_cells{};
  std::array<int, 16> pad_cell_notes{};  // -1: an empty slot
  Place name_box{}, waveform{}, retry{}, save_button{}, save_field{}, tabs{};
  Place site_link{};  // the header's link to the maker's site, where the wide header draws it
  std::array<Place, 2> steps{};
  std::vector<Place> kit_rows;  // the browser's visible rows, top to bottom
  size_t waveform_columns = 0;  // columns of the shaped band last drawn; 0: no waveform

  // Scratch reused every frame.
  std::vector<float> ring_a, ring_b;
  std::vector<ImVec2> points, points2;
  std::string scratch, line_scratch;
  std::string offline_line;  // the missing starter kit card's way to a kit without a connection
};

// One frame of the page over the panel area. Editor thread.
void kottel_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  KottelPanelState& state, std::array<float, 2>& held_peaks);

// Section box with its title; answers the inner rect (x0, y0, x1, y1). Editor thread.
ImVec4 kottel_section_frame(const EditorFonts& fonts, Painter& p, ImVec2 min, ImVec2 max,
                            std::string_view title);

// The page's pad settings: the kit's own under its mix (table defaults without), then the state's values.
PadSettings kottel_pad_base(const KottelPanelState& state, uint8_t note);
PadSettings kottel_pad_effective(const KottelPanelState& state, uint8_t note);

// Starts the kits job unless one runs. Editor thread.
void kottel_start_kits_job(PanelContext& ctx, KottelPanelState& state, bool online);

// Loads an installed kit in place of the project's. While the project's own kit is missing (its card is
// up: "your pad settings stay"), the pad, mic and raw settings are carried over, so a project opened on a
// computer without its kit and saved there keeps them for when the kit is back. Editor thread.
void kottel_load_kit(PanelContext& ctx, const KottelPanelState& state, const std::string& folder);

// Sections, each one frame. Editor thread.
void kottel_header(PanelContext& ctx, ImVec2 min, ImVec2 max, KottelPanelState& state,
                   const KitCacheStatus& status, const std::array<float, 2>& held_peaks, float body_width);
void kottel_pad_grid(PanelContext& ctx, KottelPanelState& state, ImVec2 min, ImVec2 max,
                     const std::vector<PadDef>& pads, uint8_t selected);
void kottel_kit_bus(PanelContext& ctx, KottelPanelState& state, ImVec2 min, ImVec2 max,
                    const ParamMap& params);
void kottel_mic_mixer(PanelContext& ctx, KottelPanelState& state, ImVec2 min, ImVec2 max,
                      const std::vector<std::string>& mics);
void kottel_pad_editor(PanelContext& ctx, KottelPanelState& state, ImVec2 min, ImVec2 max,
                       const std::vector<PadDef>& pads, uint8_t note, const LoadedKit* kit);
void kottel_kit_browser(PanelContext& ctx, KottelPanelState& state, ImVec2 min, ImVec2 max,
                        std::string_view loaded_kit_id);

// Knobs. Editor thread.
struct PadKnobEntry {
  size_t row;
  std::string_view label;
};
void kottel_pad_knob_row(PanelContext& ctx, KottelPanelState& state, float left, float top, float right,
                         float diameter, uint8_t note, std::span<const PadKnobEntry> entries,
                         uint32_t accent);
using KottelFormat = std::string (*)(double);
void kottel_kit_bus_knob(PanelContext& ctx, KottelPanelState& state, float cx, float cy, float diameter,
                         const ParamMap& params, std::string_view row_name, std::string_view label,
                         uint32_t accent, KottelFormat format);
void kottel_mic_knob(PanelContext& ctx, KottelPanelState& state, float cx, float cy, float diameter,
                     std::string_view mic, size_t row, std::string_view label);

// Value texts and the pad rows' knob mapping. Any thread.
std::string pad_value_text(size_t row, double value);
double pad_row_normalize(size_t row, double value);
double pad_row_denormalize(size_t row, double fraction);
// The arc origin of a pad row's knob, 0..1.
double pad_row_origin(size_t row);
// "C4" for 60, "C-1" for 0.
std::string kottel_note_name(int note);
// The velocity of a click at height y on a pad from top to bottom: 40 at the bottom, 127 at the top.
int kottel_click_velocity(float y, float top, float bottom);

// The waveform view's envelope and its gain at x (0..1 across the view).
struct KottelEnvelope {
  float start = 0, visible = 1, ratio = 1, attack = 0, hold = 0, decay = 0;  // fractions and seconds
};
float kottel_envelope_gain(const KottelEnvelope& e, float x);
// What the view derives from a hit of `pairs` peak pairs lasting `duration` s under the pad settings.
struct KottelView {
  KottelEnvelope envelope;
  double sounding_end = 0;  // source seconds
  size_t shown_pairs = 0;
  double sounding_ms = 0;  // output milliseconds
};
KottelView kottel_waveform_view(const PadSettings& s, size_t pairs, double duration);
// The time ruler under the view of `visible` seconds: its step and how many ticks lie inside the view
// (the view's own end carries none, even when a float's rounding puts it a hair past a whole step).
struct KottelRuler {
  double step = 5.0;
  int ticks = 0;
};
KottelRuler kottel_waveform_ruler(double visible);

// The browser's filter: whether a kit or pack passes the category row and the search words.
bool kottel_kit_passes(const KitListing& item, size_t category, std::string_view search);

}  // namespace vq
