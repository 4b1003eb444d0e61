// What the Yorl editor keeps between frames (one record per open editor) and the per-frame view of the
// live modulation that the main view hands to every page, knob and graph.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/yorl/mod_rows.h"
#include "panels/draw/picture_cache.h"

namespace vq {

// Kept by pointer so that this record does not pull the wavetable declarations into every panel.
struct UserTable;
struct TablePreview;

inline constexpr size_t kYorlSources = 23;  // source numbers 0..22, 0 = none

// Pages of the Yorl editor.
inline constexpr uint8_t kYorlPageSynth = 0;
inline constexpr uint8_t kYorlPageMod = 1;
inline constexpr uint8_t kYorlPageFx = 2;
inline constexpr uint8_t kYorlPagePresets = 3;

// Built by the main view once per frame from the snapshot and the device's live slots.
struct YorlLiveView {
  std::vector<ModRow> rows;                  // active modulation rows, slot order
  std::array<float, kYorlSources> values{};  // latest value of each source by number
  float voices = 0.0f;                       // live voice count
  float cpu = 0.0f;                          // load fraction
  float time = 0.0f;                         // frame time floored to 1/20 s
  bool live = false;                         // always set by the main view
};
// The modulation and effects pages name the per-frame view so.
using YorlLiveRecord = YorlLiveView;

// One tessellated picture: vertices in points, indices into them, drawn with the font atlas texture.
struct YorlMesh {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
};
struct YorlCachedPicture {
  uint64_t content_key = 0;
  YorlMesh mesh;
};

// The browser's library row: All, Favourites, Recent, Yours or a factory category (index 0..22).
struct YorlLibrary {
  enum Kind : uint8_t { All = 0, Favourites, Recent, Yours, Category };
  Kind kind = All;
  uint8_t category = 0;  // with Category: index into yorl_preset_categories()
  bool operator==(const YorlLibrary&) const = default;
};

// One row of the preset browser's list.
struct YorlBrowserPreset {
  std::string name;
  std::string category;  // a factory category word, or the user preset's own (may be empty)
  std::string about;
  std::vector<std::string> tags;
  std::string search_text;  // name, category, tags and about, lower-cased, for the search
  bool factory = true;
  size_t factory_index = 0;  // index into the factory library when factory
  int16_t table = 0;         // osc1_table, for the detail pane's picture (160..162 = user slots)
};

// What the filtered list was built for; a different key refilters.
struct YorlBrowserKey {
  YorlLibrary library;
  std::string search;
  size_t favourites = 0;
  size_t recent = 0;
  size_t presets = 0;
  bool operator==(const YorlBrowserKey&) const = default;
};

enum class YorlTiming : uint8_t { NotRead = 0, On, Off };

// A dragged modulation source, as the MOD page's strip records it.
struct YorlDraggedSource {
  uint64_t source = 0;
  float x = 0.0f, y = 0.0f;  // where the drag line starts
};

// The Yorl editor's record, kept between frames. Editor thread only; nothing of it is saved with the
// plug-in. The MOD and FX pages name some fields differently; the names they use are given beside.
struct YorlPanelState {
  // Pages and overlays.
  uint8_t page = kYorlPageSynth;
  uint8_t previous_page = kYorlPageSynth;  // PRESETS stored here counts as SYNTH
  bool picker_open = false;                // the wavetable picker covers the page
  uint8_t picker_osc = 0;                  // 0..2
  float picker_scroll = 0.0f;              // the wavetable grid's scroll, points
  std::optional<uint8_t> fx_open_unit;     // FX page: fx_open_card
  bool fx_open_output = false;             // FX page: fx_open_card is FX_OUTPUT_CARD
  std::optional<uint8_t> mod_source;       // MOD page: selected_source
  bool dest_picker_open = false;           // MOD page: picker_open (the destination picker)
  std::string dest_search;                 // MOD page: picker_search
  bool dest_search_focused = false;        // MOD page: picker_focused
  float dest_scroll = 0.0f;                // MOD page: the destination picker's scroll
  float source_detail_scroll = 0.0f;       // MOD page: detail_scroll
  uint8_t selected_filter = 0;             // 0 filter 1, otherwise filter 2
  uint8_t env_tab = 0;                     // MOD page: the envelope the editor card shows, 0..3
  uint8_t lfo_tab = 0;                     // MOD page: the LFO the editor card shows, 0..3
  float strip_scroll = 0.0f;               // MOD page: the sources strip's scroll, points
  float connections_scroll = 0.0f;         // MOD page: the connections list's scroll, points

  // Drags that cross pages. The MOD page's dragged_source is mod_drag_active with mod_drag_source
  // and mod_drag_origin; use dragged_source() and set_dragged_source() to speak its terms.
  bool mod_drag_active = false;
  uint8_t mod_drag_source = 0;
  ImVec2 mod_drag_origin{0.0f, 0.0f};  // screen point; (0, 0) draws no overlay
  std::optional<uint8_t> effect_drag;  // FX page: fx_dragged_unit
  std::vector<uint8_t> fx_kept_units;  // FX page: fx_kept_off
  std::string fx_kept_for;             // FX page: fx_kept_preset

  // The loaded preset, from the device state.
  std::string snapshot_track;
  uint64_t state_hash = 0;
  uint64_t state_generation = 0;  // the snapshot generation the cache was built at
  std::string preset_name;        // "Init" when the state names none; MOD/FX pages: loaded_preset_name
  std::array<std::shared_ptr<const UserTable>, 3> user_tables;  // empty slot: null

  // Preset browser.
  bool browser_loaded = false;
  std::vector<YorlBrowserPreset> browser_presets;
  YorlLibrary browser_library;
  std::string browser_search;
  std::vector<size_t> browser_shown;
  std::vector<std::pair<std::string, size_t>> browser_tags;  // at most 14
  std::optional<YorlBrowserKey> browser_cache_key;
  std::optional<size_t> browser_selection;  // index into browser_shown
  float browser_scroll = 0.0f;
  bool browser_focus_search = false;
  std::string save_name;
  std::optional<std::string> pending_audition;
  double pending_audition_time = 0.0;
  bool audition_off = false;
  bool preview_playing = false;
  bool preview_job_in_flight = false;

  // Favourites and recent list.
  std::vector<std::string> favourites;
  bool favourites_requested = false;
  std::vector<std::string> recent;  // newest first, at most 30 after an update
  bool recent_loaded = false;
  std::optional<std::string> recent_last_seen;

  // Picture cache (the MOD and FX pages call it CurveMeshCache: scratch, map, misses, hits). In a window
  // that draws pictures they are textures in `pictures`; window-less frames replay meshes.
  std::unique_ptr<PictureCache> pictures;
  std::unique_ptr<ImDrawList> preview_scratch;
  std::unordered_map<uint64_t, YorlCachedPicture> preview_cache;
  uint64_t preview_cache_misses = 0;
  uint64_t preview_cache_hits = 0;
  // The outline of each user slot's table, remade when the slot's table changes (its contents, not only
  // its name or length); `serial` tells the pictures drawn from one outline from another's.
  struct UserPreview {
    std::shared_ptr<const UserTable> table;
    std::shared_ptr<const TablePreview> preview;
    uint64_t serial = 0;
  };
  std::array<UserPreview, 3> user_previews;
  uint64_t user_preview_serial = 0;

  // Timing.
  std::vector<float> timing_samples;  // ms, up to 240
  YorlTiming timing_enabled = YorlTiming::NotRead;

  // The MOD page's view of the modulation drag.
  std::optional<YorlDraggedSource> dragged_source() const {
    if (!mod_drag_active) return std::nullopt;
    return YorlDraggedSource{mod_drag_source, mod_drag_origin.x, mod_drag_origin.y};
  }
  void set_dragged_source(const std::optional<YorlDraggedSource>& d) {
    mod_drag_active = d.has_value();
    mod_drag_source = d ? static_cast<uint8_t>(d->source) : 0;
    mod_drag_origin = d ? ImVec2(d->x, d->y) : ImVec2(0.0f, 0.0f);
  }
};

// Beside the record for the Yorl row: the two smoothed output peaks, linear.
struct YorlPeaks {
  float left = 0.0f, right = 0.0f;
};

}  // namespace vq
