// The titled card and the small painters every Yorl page shares, the modulation
// summary of a parameter, the picture-cache keys and the cached-picture draw.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/function_ref.h"
#include "panels/draw/fonts.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"
#include "panels/yorl/yorl_style.h"

namespace vq {

// The colour word at straight alpha a (0..255), premultiplied. Any thread.
uint32_t yorl_alpha(uint32_t colour, uint8_t a);
// Each channel moved a fraction t toward `target`, rounded and clamped; opaque. Any thread.
uint32_t yorl_toward(uint32_t colour, uint32_t target, float t);
// The group colour of a modulation source: envelopes, LFOs, macros, everything else. Any thread.
uint32_t yorl_source_colour(size_t source);
// LFOs, key tracking, pitch bend, random and chaos swing both ways around a knob's value. Any thread.
bool yorl_source_bipolar(size_t source);

// The proportional face to draw with (the toolkit's own when none was baked). Editor thread.
ImFont* yorl_ui_font(const EditorFonts& fonts);

// One line with `spacing` points added after every character, vertically centred on y and placed by
// the anchor (0 left, 1 centre, 2 right); answers the painted rectangle. Editor thread.
ImVec4 paint_spaced_text(Painter& p, ImFont* font, float x, float y, int anchor, std::string_view text,
                         float size, float spacing, uint32_t colour);
// The width paint_spaced_text would paint. Editor thread.
float spaced_text_width(ImFont* font, std::string_view text, float size, float spacing);
// One line cut with "…" to fit max_width. Editor thread; allocates only when cutting.
void paint_text_cut(Painter& p, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                    uint32_t colour, int anchor = 0);

// The window's backdrop, a vertical gradient from `top` to `bottom` over `rect`, painted behind the frame
// once the frame's cards are known: begin before anything is drawn into `list`, end after the last. Each
// opaque card hides the backdrop under it, so the backdrop is cut (by clip rectangles, its colours as
// over the whole window) to what shows around the cards, and a software renderer paints the window's
// pixels once instead of twice. Editor thread; no allocation once warm.
void yorl_backdrop_begin(ImDrawList* list);
void yorl_backdrop_end(ImDrawList* list, ImVec4 rect, uint32_t top, uint32_t bottom);
// An opaque card of corner radius `radius` just drawn into `list` under its current clip, which the
// backdrop need not paint under. Editor thread.
void yorl_note_opaque(ImDrawList* list, ImVec4 rect, float radius);

// The titled card; answers the inner rectangle (left + 10, top + 28, right - 10, bottom - 8).
ImVec4 yorl_card(Painter& p, ImFont* font, ImVec4 rect, std::string_view tag, std::string_view title,
                 uint32_t accent);
// A filled rounded box with its outline inside (fill or line 0: none), into the open picture group's
// picture (yorl_knob.h) when one draws into the painter's list under its clip, else painted.
void yorl_box(Painter& p, ImVec4 rect, uint32_t fill, uint32_t line, float radius);
void paint_outline(Painter& p, ImVec4 rect);
void paint_well(Painter& p, ImVec4 rect);
// A bar rising from the bottom by |level| (at most the full height).
void paint_level_bar(Painter& p, ImVec4 rect, float level, uint32_t colour);
// A bipolar bar with its zero in the middle; with show_live a dot at the live amount.
void paint_amount_bar(Painter& p, ImVec4 rect, float amount, uint32_t colour, bool active, bool show_live,
                      float live);
void paint_star(Painter& p, float cx, float cy, float radius, bool filled, uint32_t colour);
// A filled band between the points and a baseline, one colour at the curve and one at the baseline.
void paint_curve_fill(ImDrawList* list, std::span<const ImVec2> points, float baseline, uint32_t top,
                      uint32_t bottom);
// A soft wide stroke at alpha 17, then the line itself.
void paint_polyline(ImDrawList* list, std::span<const ImVec2> points, uint32_t colour, float width);

// The seventeen effect unit names, and a chain order completed by the units it lacks.
std::span<const std::string_view> yorl_fx_unit_names();
std::vector<std::string_view> yorl_fx_order_full(std::span<const uint8_t> order,
                                                 std::span<const uint8_t> full);

// What the modulation of one parameter row amounts to.
struct ModSummary {
  float down = 0.0f;  // zero or negative
  float up = 0.0f;    // zero or positive
  uint32_t colour = 0;
  float live = 0.0f;  // the normalised shift the sources apply right now
};
std::optional<ModSummary> yorl_mod_summary(const YorlLiveView& live, size_t row);
// The value of a row right now under its modulation (unchanged when nothing moves it).
double yorl_modulated_value(const YorlLiveView& live, size_t row, double value);

// SipHash-1-3 with zero keys, fed piecewise. Any thread; no allocation.
class YorlHasher {
 public:
  YorlHasher();
  YorlHasher& bytes(const void* data, size_t n);
  YorlHasher& u8(uint8_t v) { return bytes(&v, 1); }
  YorlHasher& u32(uint32_t v) { return bytes(&v, 4); }
  YorlHasher& u64(uint64_t v) { return bytes(&v, 8); }
  YorlHasher& f32(float v) { return bytes(&v, 4); }
  uint64_t finish() const;

 private:
  uint64_t v_[4];
  uint64_t tail_ = 0;
  size_t length_ = 0;
};

// The picture slot key: the text's bytes, 0xff and the index as 8 little-endian bytes.
uint64_t ui_id_index(std::string_view text, uint64_t index);
// A content key's start: the text's bytes and 0xff.
YorlHasher hash_str_fresh(std::string_view text);
// The rectangle's edges rounded to whole points (halves away from zero), as 32-bit floats.
YorlHasher& hash_rect(YorlHasher& h, ImVec4 rect);
// The number 4 as 8 bytes, then the value.
YorlHasher& hash_tag_i32(YorlHasher& h, int32_t value);

// Draws the picture stored under `slot` when it was made from `content`; otherwise paints it afresh with
// paint(ImDrawList&). In a window that draws pictures it is one texture over `rect` (the painting is
// clipped to it; `slot` and `content` together are its key) shown as one quad; without one (window-less
// frames) it is kept as a mesh in the state's scratch list (the cache emptied past 160 pictures) and
// replayed. Editor thread, inside a frame.
void yorl_draw_mesh(ImDrawList* target, const YorlMesh& mesh);
YorlMesh& yorl_picture_slot(YorlPanelState& state, uint64_t slot, uint64_t content, bool& fresh);
ImDrawList& yorl_picture_scratch(YorlPanelState& state);
void yorl_picture_store(ImDrawList& scratch, YorlMesh& mesh);
// The texture path of yorl_cached_picture; false where the window draws no pictures.
bool yorl_picture_texture(PanelContext& ctx, YorlPanelState& state, ImDrawList& target, uint64_t key,
                          ImVec4 rect, FunctionRef<void(ImDrawList&)> paint);
template <class Paint>
void yorl_cached_picture(PanelContext& ctx, YorlPanelState& state, ImDrawList* target, uint64_t slot,
                         uint64_t content, ImVec4 rect, Paint&& paint) {
  if (yorl_picture_texture(ctx, state, *target, YorlHasher().u64(slot).u64(content).finish(), rect, paint))
    return;
  bool fresh = false;
  YorlMesh& mesh = yorl_picture_slot(state, slot, content, fresh);
  if (fresh) {
    ImDrawList& scratch = yorl_picture_scratch(state);
    paint(scratch);
    yorl_picture_store(scratch, mesh);
  }
  yorl_draw_mesh(target, mesh);
}

}  // namespace vq
