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
  uint8_t instrument = 0;  // 1 bass, else guitar
  uint8_t learned = 2;     // the learned model's solo flag (0, 1); 2 without one
};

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
};

// The drag of a chain slot along its row.
struct SlotDrag {
  uint32_t slot = 0;
  float start_x = 0.0f;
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
struct AmpFace {
  std::string title;
  std::string_view art;
  bool captured = false;
};

// The cabinet's key ("own" for the rig's own curve), title and picture.
struct CabFace {
  std::string key;
  std::string title;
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

// Brings the cache up to date with the snapshot (its track and state text) and its generation: one hash
// per new generation, one parse per changed text. Editor thread; allocates on a change.
void rig_cache_refresh(GravikPanelState& state, const DeviceSnapshot& snapshot, uint64_t generation);

// The rows of a gravik_rigs reply, user rigs first. Any thread; allocates.
std::vector<RigEntry> rig_entries(const Json& reply);

// Any thread; allocates the title.
AmpFace amp_face(const GravikPanelState& state);
CabFace cab_face(const GravikPanelState& state);
std::string_view cab_art(std::string_view cab_name);
std::string_view pedal_art(std::string_view kind);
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

// A row of equal tabs over the rectangle; the index clicked this frame (never the selected one).
std::optional<size_t> gravik_tabs(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt,
                                  std::span<const std::string_view> labels, size_t selected);

// A plain or lit text button under a keyed id; true when clicked. Editor thread, inside a frame.
bool gravik_button(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, int key,
                   std::string_view label, bool lit);

}  // namespace vq
