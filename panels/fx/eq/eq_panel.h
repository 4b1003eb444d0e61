// The 24-band EQ panel: a frequency graph with the analyser, every band's curve and handle, a header of
// display and global controls, the strip of the selected band and the graph's right-click menu. Bands are
// edited only through their parameters; adding one goes through the command "eq_band_add", because the
// device decides which band is free.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/dsp/eq/eq_params.h"
#include "engine/tap.h"
#include "panels/fx/eq/eq_state.h"
#include "panels/fx/eq/eq_style.h"
#include "panels/param/access.h"
#include "panels/port/context.h"

namespace vq {

struct FxPanelArgs;
struct PanelMemory;

// The band colours, cycled by band index.
inline uint32_t eq_band_colour(size_t band) {
  return eq_style::kBandPalette[band % eq_style::kBandPalette.size()];
}

// The job id and command name of adding a band.
inline constexpr std::string_view kEqAddJob = "eq_band_add";

// "Bell" .. "Tilt"; a value above 7 reads as "Tilt". Any thread.
std::string_view eq_type_label(uint8_t type);
// 0 for bell, notch and band-pass, 1 for tilt, 2 for the shelves and cuts (and any value above 7): a type
// change across classes resets Q. Any thread.
int eq_type_class(uint8_t type);
// Types whose handle height is the gain: bell, the shelves and tilt. Any thread.
bool eq_gain_type(uint8_t type);
bool eq_cut_type(uint8_t type);
// "ST", "L", "R", "M", "S". Any thread.
std::string_view eq_place_label(uint8_t place);

// The panel's rectangles for a panel rectangle (wide from 780 points).
struct EqLayout {
  bool wide = true;
  float margin = eq_style::panel::kWideMargin;       // p
  float strip_height = eq_style::panel::kWideStrip;  // s
  ImVec2 graph_min, graph_max;
  float header_top = 0.0f, header_bottom = 0.0f, header_centre = 0.0f;
  ImVec2 strip_min, strip_max;
};
EqLayout eq_layout(ImVec2 min, ImVec2 max);

// The graph's axes: logarithmic 16 Hz .. 24 kHz across, range_db above and below the 0 dB line, 14
// points free at the top and 20 at the bottom.
struct EqAxes {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  float range_db = 12.0f;
  float half = 0.0f;  // points from the 0 dB line to range_db
  float y0 = 0.0f;    // the 0 dB line

  float x_of(double hz) const;
  double hz_at(float x) const;
  float y_of(double db) const;
  double db_at(float y) const;
};
EqAxes eq_axes(ImVec2 graph_min, ImVec2 graph_max, float range_db);

// Where a band's handles sit: the main one at its frequency and (gain types) its scaled gain clamped to
// the range; the dynamic one, for a gain type with |dyn_range| > 0.05, at gain + range. Any thread.
ImVec2 eq_main_handle(const EqAxes& ax, const EqBand& band, double scale);
std::optional<ImVec2> eq_dynamic_handle(const EqAxes& ax, const EqBand& band, double scale);

// True when the selected band has a dynamic handle within 9 points of p and its main handle lies more
// than 9 points away. Any thread.
bool eq_band_hit(const EqAxes& ax, std::span<const EqBand> bands, double scale,
                 std::optional<size_t> selected, ImVec2 p);
// The band that is on whose main handle is nearest to p, closer than 12 points (the selected band counts
// 2 points nearer; the lower index wins a tie); none when no band is in reach. Any thread.
std::optional<size_t> eq_nearest_band(const EqAxes& ax, std::span<const EqBand> bands, double scale, ImVec2 p,
                                      std::optional<size_t> selected);

// A frequency as a drag or an add writes it: clamped to 10..30000 Hz and rounded to 100 Hz from 10 kHz,
// 10 Hz from 1 kHz, 1 Hz from 100 Hz and 0.1 Hz below. Any thread.
double eq_round_freq(double hz);
// Rounded to 0.1 / 0.01 steps, halves away from zero. Any thread.
double eq_round_tenth(double v);
double eq_round_hundredth(double v);
// The type a double-click adds at a frequency: cuts at the edges, shelves near them, bells in between.
uint8_t eq_add_type_for(double hz);

// The strip's help text with this platform's modifier names ("scroll or Ctrl+drag for Q"). Any thread.
std::string eq_help_text();

// One-shot or gesture writes of a band's fields: {"b<N>_<field>": value, ...} through apply_json_params; a
// non-finite value is skipped. A band above 23 or a field above 9 stops the program. Editor thread.
void eq_write_band(PanelContext& ctx, size_t band, std::span<const std::pair<size_t, double>> fields,
                   DragTag tag);
// Type change: the new type, the new type's default Q across classes, slope 24 when it becomes a cut.
// Nothing when the types are equal. One-shot. Editor thread.
void eq_band_type_change(PanelContext& ctx, size_t band, uint8_t old_type, uint8_t new_type);
// Switches the band off (bypass and dynamics cleared, solo_band cleared when it names the band); every
// other setting stays. Clears the selection when it was this band. One-shot. Editor thread.
void eq_delete_band(PanelContext& ctx, EqPanelState& state, size_t band);
// Starts "eq_band_add" as a background job under the job id "eq_band_add"; its reply is taken by a later
// frame of the panel. Editor thread; allocates.
void eq_band_add_request(PanelContext& ctx, std::string_view target, std::string_view plugin, uint8_t type,
                         double freq, double gain);
// The arguments eq_band_add_request sends. Any thread; allocates.
Json eq_band_add_args(std::string_view target, std::string_view plugin, uint8_t type, double freq,
                      double gain);
// The Delete / Backspace hook the editor root calls for the "eq" row when no widget holds the keyboard
// focus: deletes the selected band when the pointer was over the graph (or a drag ran) at most 0.25 s
// ago. Releases the meter handle in every case. Editor thread.
void eq_delete_key(PanelContext& ctx, EqPanelState& state, std::string_view device_kind,
                   std::shared_ptr<Tap> meter);

// What a band drag holds when no frame will see its release (the editor hidden or torn down): a listening
// drag gives solo_band back (0, in its own gesture) and what it has not sent goes out. The drag stays for
// a button still held when the editor shows again. Editor thread, outside a frame.
void eq_panel_let_go(PanelContext& ctx, EqPanelState& state);

// The panel for one frame in (min, max). Editor thread, inside a frame; no allocation once warm while
// nothing is edited.
void eq_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, PanelMemory& memory);

// What the right-click menu receives each frame.
struct EqMenuInputs {
  std::optional<size_t> target;  // copy of menu_band
  std::span<const EqBand> bands;
  std::string_view command_target;  // "plugin"
  const DeviceSnapshot* snapshot = nullptr;
  double menu_freq = 0.0;
  double menu_gain = 0.0;
};
// The menu's body inside its open popup: the band section or the add section, and the choice clicked
// this frame carried out. Editor thread.
void eq_graph_menu(FxPanelArgs& args, const EqMenuInputs& in);
// Bodies of the three submenus. Editor thread.
void eq_menu_type_items(const EqBand& band, FxPanelArgs& args, size_t band_index);
void eq_menu_slope_items(double slope, FxPanelArgs& args, size_t band_index);
void eq_menu_place_items(uint8_t place, FxPanelArgs& args, size_t band_index);

// The menu's rows as last drawn, for tests and tools: label, highlighted, screen rectangle.
struct EqMenuRow {
  std::string label;
  bool highlighted = false;
  ImVec2 min, max;
};
const std::vector<EqMenuRow>& eq_menu_rows();

}  // namespace vq
