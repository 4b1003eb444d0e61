// Theme colours and the small colour, geometry and caption helpers that panels share. Colour words are
// 0xAABBGGRR with premultiplied alpha.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "panels/draw/painter.h"

namespace vq {

struct EditorFonts;

namespace theme {
inline constexpr uint32_t kNeutral = 0xff332e2a;
inline constexpr uint32_t kHovered = 0xff423b36;
inline constexpr uint32_t kOutline = 0xff0c0b0a;
inline constexpr uint32_t kText = 0xffe1dcd9;
inline constexpr uint32_t kMuted = 0xffa9a09a;
inline constexpr uint32_t kCaption = 0xff7f756e;
inline constexpr uint32_t kCard = 0xff272320;
inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr uint32_t kAccent = 0xff45a5e3;
inline constexpr uint32_t kThemeDefault = 0xffef8d5b;  // what the theme parser answers for a non-colour
}  // namespace theme

// The theme's lenient parser: leading '#'s skipped, the first six hex digits read as RGB (opaque), the
// rest ignored; anything else gives theme::kThemeDefault. Not to be confused with the editor's
// parse_hex_colour (exactly "#rrggbb" or "#rrggbbaa", with the caller's fallback). Any thread.
uint32_t parse_theme_colour(std::string_view text);

// Per channel a + (b - a) * t, rounded half away from zero, clamped; opaque. Any thread.
uint32_t lerp_color(uint32_t a, uint32_t b, float t);
// c + (255 - c) * k per channel (toward white); opaque. Any thread.
uint32_t lift_color(uint32_t c, float k);
// c - c * k per channel (toward black); opaque. Any thread.
uint32_t darken_color(uint32_t c, float k);
// The colour at opacity t (0..1), premultiplied; the input alpha is ignored. Any thread.
uint32_t with_alpha(uint32_t c, float t);

// n + 1 points on the arc from a0 to a1 (radians), n = ceil(|a1 - a0| / 0.07), at least 2. Any thread.
std::vector<ImVec2> arc_points(float cx, float cy, float r, float a0, float a1);

// The 9.5 pt caption style anchored at (x, y) (0 left, 1 centre, 2 right); answers its rectangle.
// Editor thread, inside a frame.
ImVec4 paint_caption(Painter& p, const EditorFonts& fonts, ImVec2 at, int anchor, std::string_view text,
                     uint32_t colour);
// The width of a text laid out on one line in `font` at `size` points; a face baked with letter spacing
// (the caption face) counts it. Editor thread.
float text_width(std::string_view text, ImFont* font, float size);
// The two outlines around a graph area. Editor thread, inside a frame.
void scope_frame(Painter& p, ImVec2 min, ImVec2 max);
// A 1 px outline inside the rectangle (premultiplied colour). Editor thread.
void stroke_rect_inside(Painter& p, ImVec2 min, ImVec2 max, uint32_t colour, float rounding,
                        float width = 1.0f);

// One coloured text of a graph's legend.
struct LegendEntry {
  std::string_view text;
  uint32_t colour;
};
// A graph's caption row: the title, then the entries left to right while they fit (one that does not
// fit ends the row and drops the hint), then the hint right-aligned in the monospace face when it still
// fits. Editor thread, inside a frame.
void legend_row(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view title,
                std::span<const LegendEntry> entries, std::string_view hint, uint32_t hint_colour);
// Scrolls a list by the mouse wheel while the pointer is over the visible part of (min, max) in the
// current window, then clamps the offset to 0 .. max(content - height, 0). Editor thread, inside a frame.
void list_scroll(ImVec2 min, ImVec2 max, float content_height, float& offset);
// Points a list moves per notch of the wheel.
inline constexpr float kListScrollPerNotch = 40.0f;
// How much of a legend row fits: the first `entries` entries, and whether the hint is drawn. x is where
// the first entry would start (the title's right edge + 14). Any thread.
struct LegendFit {
  size_t entries;
  bool hint;
};
LegendFit legend_fit(float x, float x_max, std::span<const float> entry_widths, float hint_width);

// SipHash-c-d of the bytes under the keys. Any thread.
uint64_t siphash(std::span<const uint8_t> bytes, uint64_t k0, uint64_t k1, int c_rounds, int d_rounds);
// SipHash-1-3 (keys 0) of the text's bytes, 0xFF, then the tag: a cache key. Any thread.
uint64_t hash_label(std::string_view text, uint8_t tag);

}  // namespace vq
