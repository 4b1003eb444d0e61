// The Wexl slicer's editor: the header with the open button and status line, the overview of the
// recording with a band per cut, the pad grid, the control row, the effect knobs and, on wide panels, the
// bottom row of fields. The device changes only through the "wexl" commands and parameter writes.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/assets/sample_store.h"
#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "engine/wexl/slice_list.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/wexl/wexl_style.h"

namespace vq {

class Tap;

// The panel's colours.
namespace wexl_colour = wexl_style::palette;

// Peak pairs the overview keeps of a recording.
inline constexpr size_t kWexlOverviewPairs = 1200;

// Where the frame puts things, from the panel rectangle (wide: at least 780 wide).
struct WexlLayout {
  bool wide = false;
  float m = wexl_style::panel::kNarrowMargin, K = wexl_style::panel::kNarrowKnob,
        E = wexl_style::panel::kNarrowExtra,
        W = wexl_style::panel::kNarrowButton;  // margin, knob, bottom row, open
  float L = 0, R = 0, T = 0, B = 0;            // inner edges
  float y0 = 0;                                // header centre line
  float V = 0;                                 // controls base
  float pad_top = 0, pad_bottom = 0;
  ImVec2 overview_min, overview_max;
};
// With no cuts there are no pads, and the overview takes their place down to the pad area's bottom.
WexlLayout wexl_layout(ImVec2 min, ImVec2 max, size_t cuts);

// The pad grid's shape for n cuts: 8 columns up to 8, n up to 16, 12 up to 24, then half of n rounded up.
struct WexlGrid {
  size_t columns = 8, rows = 0;
};
WexlGrid wexl_grid(size_t n);

// What the last frame drew, for tests and tools.
struct WexlDrawn {
  enum class Face : uint8_t { Cutting, Drop, Loading, Waveform };
  Face face = Face::Drop;
  std::string face_text;  // the centred text of the faces without a waveform
  std::string status;     // the header's status line before it is cut to fit
  std::string_view button;
  bool drop_outline = false;
  bool wide = false;
  ImVec2 button_min, button_max;
  ImVec2 overview_min, overview_max;
  WexlGrid grid;
  float cell_w = 0, cell_h = 0;
  std::vector<std::pair<ImVec2, ImVec2>> pads;   // one per cut
  std::vector<std::pair<ImVec2, ImVec2>> bands;  // one per cut (empty without a waveform)
  std::vector<bool> pad_note_names;              // per pad: its key's note name was written
  std::vector<uint32_t> pad_number_colour;       // per pad: the colour of its number
  int highlighted = -1;                          // the highlighted cut, -1 for none
  std::span<const std::string> play_options, stutter_options, how_options;
  std::string_view tune_label;
  size_t how_shown = 0;                           // the cut-method dropdown's shown entry
  ImVec2 how_min, how_max;                        // the cut-method dropdown
  ImVec2 keymap_min, keymap_max;                  // the key-mode strip
  std::vector<std::pair<ImVec2, ImVec2>> fields;  // the wide bottom row's fields
  uint32_t filter_arc = 0;                        // the arc colour of the filter knobs
  float knob = 0, knob_spacing = 0;
};

// The panel's state, one per editor, kept for the editor's life. Editor thread.
struct WexlPanelState {
  std::string track;                              // the snapshot's track name it was built for
  std::vector<float> levels;                      // flash level per cut, 0..1
  std::optional<std::string> overview_source;     // the source the overview belongs to
  std::vector<std::pair<float, float>> overview;  // 1200 (min, max) pairs
  double overview_seconds = 0.0;                  // the source's length
  // The overview's recording ended before its header said (a copy may be under way): its file's write
  // time and size when it was decoded, and as last seen; drawn again once the file changed and held
  // still for a frame.
  bool overview_short = false;
  std::pair<int64_t, uintmax_t> overview_stamp{}, overview_seen{};
  // A source that failed to decode, with its file's write time and size then: decoded again only once
  // the file changes, as a broken file takes tens of milliseconds of every frame to fail again.
  std::optional<std::string> failed_source;
  std::pair<int64_t, uintmax_t> failed_stamp{};
  std::optional<std::string> cutting;  // a cut job is pending: the file name, or "re-cut"
  // A file (and how to cut it) given while a cut was pending: cut when that one ends. Two cuts at once
  // would land in the order they finish, and the older file could win.
  std::optional<std::pair<std::string, std::string>> next_cut;

  // The cut list parsed from `list_text`; parsed again only when the device state changes.
  bool list_read = false;
  std::optional<std::string> list_text;
  SliceList list;
  std::string hover;  // reused for hover texts, so that a warm frame allocates nothing
  WexlDrawn drawn;
};

// One frame of the panel over `min`..`max`. Editor thread.
void wexl_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                WexlPanelState& state);

// Starts the background cut of an audio file. Editor thread; allocates.
void wexl_start_cut(PanelContext& ctx, WexlPanelState& state, const std::string& path, std::string_view how);
// Plays one cut as its pad sounds, in every key mode; outside the every-key-its-own-cut mode the cut
// becomes the selected one first. Editor thread.
void wexl_audition_slice(PanelContext& ctx, size_t index, int key_mode);

// Pieces of the frame, pure; any thread.
// "C4" for 60; a real pitch is rounded first.
std::string wexl_note_name(double note);
// `keymap` rounded, 0..2.
int wexl_key_mode(double keymap);
// The selected cut: the tap's value, else the parameter, truncated and limited to the cut count.
size_t wexl_selected(const Tap* tap, double slice_param, size_t n);
// The status line of the header into `out`.
void wexl_status_text(const SliceList& list, int key_mode, size_t selected, double split, std::string& out);
// The hover text of cut i's band into `out`.
void wexl_band_hover(const Slice& cut, size_t i, std::string& out);
// The 1200 peak pairs of a recording, reading every fourth frame.
void wexl_overview_reduce(const Pcm& pcm, std::vector<std::pair<float, float>>& out);
// Takes the tap's hits and fades the rest over `dt` seconds.
void wexl_flash_update(std::vector<float>& levels, Tap* tap, float dt);
// The arguments of a re-cut by the dropdown's entry k (0..3) with n cuts now.
Json wexl_recut_args(size_t k, size_t n);
// The dropdown entry that shows a cut list's method.
size_t wexl_how_index(std::string_view how);

// A pad's fill and label colours at flash level f: well at rest, accent at full flash, dark labels above 0.5.
struct WexlPadLook {
  uint32_t fill = 0, number = 0, note = 0, name = 0;
};
WexlPadLook wexl_pad_look(float f, bool highlighted);

// The lower rows (control row, separator, knobs and the wide bottom row). Editor thread.
void wexl_controls(PanelContext& ctx, Painter& p, WexlPanelState& state, const WexlLayout& lay, size_t n);
// The overview area and the pad grid. Editor thread.
void wexl_overview_and_pads(PanelContext& ctx, Painter& p, WexlPanelState& state, const WexlLayout& lay,
                            int key_mode, size_t selected, double playhead);

}  // namespace vq
