// The Gravik amp-and-cabinet editor: the page state shared by its sections, the display copy of the rig,
// the rows of the rig list, and the page with its two tabs (the rig view and the capture page).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "engine/gravik/rig.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// The Gravik palette (opaque words).
namespace gv {
inline constexpr uint32_t kBackground = rgb_word(8, 9, 11);
inline constexpr uint32_t kRule = rgb_word(26, 29, 34);
inline constexpr uint32_t kText = rgb_word(228, 233, 238);
inline constexpr uint32_t kMid = rgb_word(139, 147, 157);
inline constexpr uint32_t kDim = rgb_word(88, 95, 105);
inline constexpr uint32_t kFaint = rgb_word(52, 57, 65);
inline constexpr uint32_t kAccent = rgb_word(156, 230, 238);
// A colour at an alpha, premultiplied as the toolkit holds colours.
inline constexpr uint32_t premul(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const auto m = [a](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
  return rgb_word(m(r), m(g), m(b), a);
}
ImFont* ui_font(const PanelContext& ctx);     // the proportional face
ImFont* title_font(const PanelContext& ctx);  // titles and large texts
ImFont* small_font(const PanelContext& ctx);  // small labels
}  // namespace gv

// What every section reads instead of parsing the rig again; rebuilt once per change of the state text.
struct RigCache {
  std::string key;  // track name the cache was built for
  std::string loaded_rig_name;
  std::string voicing_label;
  std::vector<float> cab_db;
  std::string capture_file;  // empty without a NAM capture
  std::string voicing;
  gravik::Chain chain;
  std::optional<gravik::Report> report;
  std::optional<std::string> capture_line;  // present with a NAM capture
  uint64_t generation = 0;
  uint64_t state_hash = 0;
  bool valid = false;
  bool has_target = false;
  bool cab_after_capture = false;
  uint8_t instrument = 0;                   // 1 bass, else guitar
  uint8_t learned = 2;                      // the learned model's solo flag (0, 1); 2 without one
  std::string capture_name;                 // the NAM capture's name; empty without one
  std::string explain_title, explain_text;  // capture_explanation of the rig, made once per rig change
  std::string details;                      // the report's details line; empty without a report
  std::vector<std::string> limit_texts;     // the report's limits without " (di)"
};

// What plays in the rig: a title and one explaining sentence (the capture line wins over a
// report). Any thread; allocates.
struct CaptureExplanation {
  std::string title;
  std::string text;
};
CaptureExplanation capture_explanation(const RigCache& rig);

// The level range of the response plot: report mode when both report curves hold 60 points
// (54 dB shown), else cabinet mode (42 dB); and the matched band of the instrument. Any thread.
struct PlotLevels {
  bool report_mode = false;
  double top_db = 0.0, bottom_db = 0.0;
  double band_lo = 0.0, band_hi = 0.0;  // Hz
};
PlotLevels response_plot_levels(const RigCache& rig);
// The plot in its full form (labels, level lines, legend, matched band) or compact form. Editor thread.
void response_plot(PanelContext& ctx, ImVec2 min, ImVec2 max, const RigCache& rig, bool compact);

// One row of the rig list.
struct RigEntry {
  std::optional<double> score;
  std::string name;
  std::string instrument;
  std::string subtitle;
  bool user = false;
};

// The knob drag memory of the rig detail strip: which knob, which slot, the held value.
struct DetailDrag {
  std::string knob;
  uint32_t slot = 0;
  double value = 0.0;
  bool resetting = false;  // the press of a double click: the knob was reset, and the press drags no more
};

// The drag of a chain slot along its row: how far it has followed the pointer along the row's axis.
struct SlotDrag {
  uint32_t slot = 0;
  float offset = 0.0f;
  bool pedals = true;
};

// Where a control was drawn in the last frame, for tests and tools (`what` is a literal).
struct GravikPlace {
  std::string_view what;
  uint32_t key = 0;
  ImVec2 min, max;
};

// One per open Gravik editor; not saved with the plug-in. Editor thread.
struct GravikPanelState {
  std::string track;
  std::string typed_save_name;
  RigCache rig;
  std::optional<std::vector<RigEntry>> rig_list;
  bool rigs_requested = false;
  float list_scroll = 0.0f;
  std::string nam_load_instrument;
  uint8_t page_tab = 0;  // 0 "Rig", 1 "Capture from a song"
  bool naming = false;
  uint8_t shelf_tab = 0;  // 0 Pedals, 1 Amps, 2 Cabs, 3 Rack
  float shelf_scroll = 0.0f;
  uint32_t selection = 0;  // 0 amp, 1 cabinet, 2 a chain slot
  uint32_t selected_slot = 0;
  std::optional<DetailDrag> detail_drag;
  std::string drag_gesture;
  double last_send = 0.0;
  std::optional<double> mic_pos_drag;
  std::optional<SlotDrag> slot_drag;
  // A capture load or cabinet choice runs as a job; one at a time, since each starts from the rig as it
  // is and the one that finished last would replace the other.
  bool nam_job_pending = false;
  std::optional<Json> nam_load_queued;  // the newest capture chosen while one ran

  // What the last frame drew (capacity kept between frames).
  std::vector<GravikPlace> places;
  std::vector<std::string_view> texts;  // titles and captions, valid until the rig next changes
  std::string shown_title;              // the detail strip's title
  const GravikPlace* place(std::string_view what, uint32_t key = 0) const {
    for (const GravikPlace& p : places)
      if (p.what == what && p.key == key) return &p;
    return nullptr;
  }
  void note(std::string_view what, uint32_t key, ImVec2 a, ImVec2 b) { places.push_back({what, key, a, b}); }
};

// The amp head's title, picture and whether it is a captured amp.
struct AmpHeadArt {
  std::string_view title;  // a table's text or the cache's voicing label: valid while the rig is
  std::string_view art;
  bool captured = false;
};

// The cabinet's key ("own" for the rig's own curve), title and picture.
struct CabinetArt {
  std::string_view key;
  std::string_view title;
  std::string_view art;
};

// One row of the built-in amp heads.
struct AmpHead {
  uint8_t instrument;
  std::string_view voicing;
  std::string_view label;
  std::string_view art;
};
std::span<const AmpHead> amp_heads();
// The rig name the head's menu item loads: its instrument's starting rig of that voicing (a voicing id
// alone, "clean", matches the guitar's rig first). Main thread; allocates.
std::string amp_head_rig_name(const AmpHead& head);

// Brings the cache up to date with the snapshot (its track and state text) and its generation: one hash
// per new generation, one parse per changed text. Editor thread; allocates on a change.
void rig_cache_refresh(GravikPanelState& state, const DeviceSnapshot& snapshot, uint64_t generation);

// The rows of a gravik_rigs reply, user rigs first. Any thread; allocates.
std::vector<RigEntry> rig_entries(const Json& reply);
// The rig a gravik_save reply saved, or a gravik_load reply loaded ("" when the reply names none). Any
// thread; allocates.
std::string rig_saved_name(const Json& reply);
std::string rig_loaded_name(const Json& reply);

// Any thread; allocates the title.
AmpHeadArt amp_head_art(const GravikPanelState& state);
CabinetArt cabinet_art(const GravikPanelState& state);
std::string_view cab_picture_id(std::string_view cab_name);
std::string_view pedal_picture_id(std::string_view kind);
// The cabinet a voicing comes with on the stage.
std::string_view stock_cab(uint8_t instrument, std::string_view voicing);

// Runs gravik_rig with "track" set, synchronously; errors become the status message. Editor thread.
void send_gravik_rig(PanelContext& ctx, std::string_view track, Json args);
// Runs gravik_load by rig name, synchronously. Editor thread.
void load_rig(std::string_view track, PanelContext& ctx, std::string_view name);
// Asks for the "Load a NAM capture" dialog and keeps the instrument the capture will play as.
void pick_nam_capture(PanelContext& ctx, GravikPanelState& state);

// The page over the editor area above the footer, once per frame. Editor thread; allocates on changes.
void gravik_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  GravikPanelState& state, uint64_t generation);

// The "Rig" tab and the "Capture from a song" tab. Editor thread, inside a frame.
void rig_view(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state);
void capture_page(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state, bool compact);

// The capture page's sections, each over its rectangle. Editor thread, inside a frame.
// The rig's mark, title and source line with the A/B switch.
void ab_section(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state, bool compact);
// A loaded NAM capture with its cabinet choice (a background job), and a captured tone's match.
void nam_section(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state);
void match_section(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state);
// How to get a tone, and the starting rigs of the instrument as chips.
void start_page(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state);
// The save row and the scrolling list of the user's and the starting rigs.
void rig_library(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state);
// One tone knob bound to a Gravik parameter, and the wide (three groups) and compact strips.
void tone_knob(PanelContext& ctx, float x, float y, float diameter, const char* name,
               std::string_view caption);
void tone_strip_wide(PanelContext& ctx, float L, float R, float T);
void tone_strip_compact(PanelContext& ctx, float L, float R, float T);
// The Gravik mark, drawn: a thin ring with a decaying wave across it; and the wave's 29 points
// for a ring of radius r about c.
void rig_header_mark(Painter& p, ImVec2 min, ImVec2 max);
void mark_wave(ImVec2 c, float r, ImVec2 (&out)[29]);

// A knob over its cap picture (`cap`; a dark disc without one), turned to v (0..1) over 300
// degrees, with eleven printed ticks (dark on a light panel) and a pointer. Editor thread.
void knob_art(Painter& p, float cx, float cy, float d, float v, bool chrome, bool active, bool light,
              ImTextureID cap);
// The caption in capitals under the knob and the value text above it.
void knob_caption(PanelContext& ctx, Painter& p, float cx, float cy, float size, std::string_view value,
                  std::string_view caption, bool active, bool light);
// The value text of a pedal or microphone knob by its unit ("%", "s", "dB", "ms", "Hz", "cm"). Any thread.
std::string knob_value_text(double v, std::string_view unit);
// The chrome or black knob cap of this window, when the window holds it. Editor thread.
ImTextureID knob_cap(PanelContext& ctx, bool chrome);
// The rig view's knob bound to a Gravik parameter: drag 190 points for the range (1000 with
// Shift), double-click reset, right-click MIDI learn, and the released value held until the store agrees.
void amp_knob(PanelContext& ctx, float cx, float cy, float size, const char* name, std::string_view caption,
              bool chrome);
// The slot's context menu: "Bypass" or "Turn on", and "Remove". Inside an open popup.
void slot_menu(PanelContext& ctx, uint32_t slot, bool on);
// The strip under the stage: the selected slot, the cabinet or the amp in detail. Editor thread, inside a
// frame.
void rig_detail_strip(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state, bool compact);

// Texts of the match section. Any thread; allocate.
const char* instrument_word(const RigCache& rig);
// "isolated by the separation model", "taken as it is", none for an empty text, else "isolated by {}"
// (written into `out`).
std::string_view isolation_text(std::string_view isolation, std::string& out);
// A limit sentence without any " (di)".
std::string limit_text(std::string_view limit);
// Seconds used, isolation and how it was fitted, joined by middle dots.
std::string details_line(const gravik::Report& report);

// A row of equal tabs on a base line; the index clicked this frame when it is not the selected
// one. A disabled strip greys its labels, senses hover only and never answers. Editor thread.
std::optional<size_t> gravik_tabs(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt,
                                  std::span<const std::string_view> labels, size_t selected,
                                  bool enabled = true);

// A plain or lit flat text button under the salt's id, or the salt and a number (one per chain slot).
// The caller reads clicks and hover from the response. Editor thread, inside a frame.
Response gravik_button(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, std::string_view label,
                       bool lit);
Response gravik_button_keyed(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, uint32_t key,
                             std::string_view label, bool lit);

// The small upper-case label: 8.8 points, 1.6 points between letters, centred on y. Answers its rectangle.
ImVec4 spaced_label(PanelContext& ctx, float x, float y, Align align, std::string_view text, uint32_t colour);
// Text wrapped to `width` (at least 10) with lines 1.42 x size apart, its top-left at (x, y); answers its
// height. With `draw` false it only measures. Editor thread; no allocation.
float paragraph(PanelContext& ctx, ImFont* font, float x, float y, float width, float size, uint32_t colour,
                std::string_view text, bool draw = true);
// One line cut with "…" to the rectangle's width, left-aligned and centred vertically.
void elided_text(PanelContext& ctx, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                 uint32_t colour);
// A 1-point rule line in the rule colour, at the coordinate rounded and moved by 0.5.
void rule_h(float x0, float x1, float y);
void rule_v(float x, float y0, float y1);
// The level track: a thin line across the middle and, filled to the fraction (0..1), a brighter
// line with a dot and its halo.
void value_track(ImVec2 min, ImVec2 max, double fraction, uint32_t colour);

}  // namespace vq
