// What the delay, reverb and modulation panels share: the page layout (a graph above a card of a knob
// row and a control row), the graph's caption row, the tempo note picker, the stops of a note-valued
// knob, a parameter snapshot, and the per-thread cache of their tessellated pictures.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/device.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/space/space_style.h"
#include "panels/port/context.h"

namespace vq {

struct EditorFonts;

// One entry of a note choice list; a length of 0 or below is the "free" entry (tempo sync off).
struct NoteChoice {
  double beats = 0.0;
  std::string label;
};

// The three note kinds in picker order: straight, dotted, triplet.
inline constexpr double kNoteKindFactors[3] = {1.0, 1.5, 2.0 / 3.0};

struct SpaceLayout {
  ImVec2 graph_min, graph_max;
  ImVec2 knob_min, knob_max;                          // knob row
  ImVec2 control_min, control_max;                    // control row
  float kh = space_style::layout::kNarrowKnobRow;     // knob row height: 34 narrow, 54 wide
  float ch = space_style::layout::kNarrowControlRow;  // control row height: 23 narrow, 34 wide
  bool wide = false;                                  // the panel is at least 780 wide
};

// The layout of (min, max) without painting. Any thread.
SpaceLayout space_layout_of(ImVec2 min, ImVec2 max);
// The layout, with its card and the knob row's separator painted. Editor thread, inside a frame.
SpaceLayout space_layout(Painter& p, ImVec2 min, ImVec2 max);

// One coloured item of a caption row.
struct CaptionItem {
  std::string_view text;
  uint32_t colour;
};
// How much of a caption row fits: the first `items` items, and whether the right text is painted.
struct SpaceCaptionFit {
  size_t items = 0;
  bool right = false;
};
// title_right: the title's right edge; item widths at 9.5 pt; right_width: the right text's width at
// 9 pt, or below 0 without one. Any thread.
SpaceCaptionFit space_caption_fit(float graph_x0, float graph_x1, float title_right,
                                  std::span<const float> item_widths, float right_width);
// The caption row at the graph's top: title, items while they fit, the right text, and the separator.
// Editor thread, inside a frame.
void space_caption(Painter& p, const EditorFonts& fonts, ImVec2 graph_min, ImVec2 graph_max,
                   std::string_view title, std::span<const CaptionItem> items, std::string_view right,
                   uint32_t right_colour);

// The choice and kind a beat length matches (within 0.004), in list order; none for v <= 0.
struct NoteMatch {
  size_t choice = 0;
  size_t kind = 0;  // index into kNoteKindFactors
};
std::optional<NoteMatch> note_match(std::span<const NoteChoice> choices, double v);

// What the picker would write: the value of the parameter after a click on row 1 entry `c`, or on
// row 2 kind `k`; none when the click writes nothing. Any thread.
std::optional<double> note_row1_value(std::span<const NoteChoice> choices, double v, size_t c,
                                      double largest);
std::optional<double> note_row2_value(std::span<const NoteChoice> choices, double v, size_t k,
                                      double largest);

// A second value written with the picker's choice of "free".
struct ExtraWrite {
  std::string_view name;
  double value = 0.0;
};
// Two rows of choices bound to the beat-length parameter `name`: note values, then straight / dotted /
// triplet. Writes one-shot JSON objects through the context. Editor thread, inside a frame.
void tempo_note_picker(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       std::string_view name, std::span<const NoteChoice> choices, double largest,
                       uint32_t accent, std::optional<ExtraWrite> extra);

// The stops of a note-valued knob: each choice's straight, dotted and triplet lengths up to `largest`,
// ascending, neighbours closer than 1e-6 merged. Any thread; allocates.
std::vector<double> note_value_steps(std::span<const NoteChoice> choices, double largest);

// The names with their values as param_value reads them. Main thread; allocates.
ParamMap param_snapshot(const ParamStore& store, std::span<const std::string_view> names);

// SipHash-1-3 (keys 0) of the values' bit patterns, the rectangle's four floats and `extra`, little-endian.
// Any thread; no allocation.
uint64_t space_picture_key(std::span<const double> values, ImVec2 min, ImVec2 max, uint64_t extra);

// ---- the picture cache ----

// A tessellated picture: vertices in points and indices from 0.
struct SpacePicture {
  std::vector<ImDrawVert> vtx;
  std::vector<ImDrawIdx> idx;
};

struct SpacePictureEntry {
  uint64_t key = 0;            // space_picture_key of what it was drawn from
  std::vector<float> numbers;  // what the panel keeps with its picture
  std::shared_ptr<const SpacePicture> picture;
};

// What a stored mesh depends on beyond the panel's inputs: the toolkit context (its draw data), the
// font atlas bake (line and white-pixel texture coordinates) and the pixel density (the fringe).
struct PictureSurface {
  const void* context = nullptr;
  const void* atlas = nullptr;
  uint64_t atlas_generation = 0;
  float pixels_per_point = 1.0f;
  bool operator==(const PictureSurface&) const = default;
};
// The current toolkit context's surface, with the generation of the fonts the frame draws with.
// Editor thread, inside a frame.
PictureSurface picture_surface(const EditorFonts& fonts);

// One map per editor thread: (panel id, surface) to entry. When an insert finds 97 entries or more, they
// are all dropped first. Editor thread only.
class SpacePictureCache {
 public:
  static constexpr size_t kDropAt = 97;
  const SpacePictureEntry* find(uint64_t panel_id, const PictureSurface& surface) const;
  // Inserts or replaces; answers the stored entry. Allocates.
  const SpacePictureEntry& insert(uint64_t panel_id, const PictureSurface& surface, SpacePictureEntry entry);
  size_t size() const { return map_.size(); }
  void clear() { map_.clear(); }

 private:
  struct Slot {
    uint64_t panel_id;
    PictureSurface surface;
    bool operator==(const Slot&) const = default;
  };
  struct SlotHash {
    size_t operator()(const Slot& s) const;
  };
  std::unordered_map<Slot, SpacePictureEntry, SlotHash> map_;
};
SpacePictureCache& space_picture_cache();

// Builds a picture from shapes: painter() draws into a list of its own over the current context's draw
// data, finish() copies what was tessellated into a picture (none when it would not fit 16-bit indices).
// Editor thread, inside a frame; allocates.
class PictureBuilder {
 public:
  explicit PictureBuilder(const PictureSurface& surface);
  PictureBuilder(const PictureBuilder&) = delete;
  PictureBuilder& operator=(const PictureBuilder&) = delete;
  Painter& painter() { return painter_; }
  std::shared_ptr<const SpacePicture> finish();

 private:
  ImDrawList list_;
  Painter painter_;
};

// Appends the picture to the list under its present clip rectangle. Editor thread; no allocation once
// the list has grown.
void paint_picture(ImDrawList* list, const SpacePicture& picture);

// The common road of a cached picture: the entry of (panel id, surface) when its key matches, else
// `build(painter, numbers)` tessellated and stored; the picture is painted either way. When a picture
// cannot be stored, the shapes are drawn straight into the painter. Answers the entry's numbers.
// Editor thread, inside a frame.
template <typename Build>
const std::vector<float>& cached_picture(Painter& p, const EditorFonts& fonts, uint64_t panel_id,
                                         uint64_t key, Build&& build) {
  SpacePictureCache& cache = space_picture_cache();
  const PictureSurface surface = picture_surface(fonts);
  if (const SpacePictureEntry* e = cache.find(panel_id, surface); e && e->key == key && e->picture) {
    paint_picture(p.list(), *e->picture);
    return e->numbers;
  }
  SpacePictureEntry entry;
  entry.key = key;
  PictureBuilder builder(surface);
  build(builder.painter(), entry.numbers);
  entry.picture = builder.finish();
  if (!entry.picture) {
    static thread_local std::vector<float> direct;
    direct.clear();
    build(p, direct);
    return direct;
  }
  const SpacePictureEntry& stored = cache.insert(panel_id, surface, std::move(entry));
  paint_picture(p.list(), *stored.picture);
  return stored.numbers;
}

// ---- meters ----

// The level of the newest four values of a meter ring, their peak in dB (-140 dB for silence and for a
// ring nothing was written to yet). Editor thread; no allocation.
float ring_peak_db(const TapRing& ring);

// ---- tempo of the panel's project ----

// The project's tempo at the song position, as the one-segment tempo map of its base tempo reads it;
// the map is built again only when the tempo changes. Editor thread; no allocation once warm.
double panel_tempo_at(double base_tempo, double song_position_s);

}  // namespace vq
