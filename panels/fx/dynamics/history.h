// The drawing pieces the dynamics panels share: the horizontal dB grid, level and gain-reduction
// histories read from a device's Tap, the graph header with its legend and the vertical gain-reduction
// meter. Each paints one frame and keeps nothing; none reacts to input.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/theme/colour.h"

namespace vq {

struct EditorFonts;

namespace dyn {
inline constexpr uint32_t kGraph = 0xff100e0d;      // graph, meter and bar backgrounds
inline constexpr uint32_t kInner = 0xff0c0b0a;      // inner outlines
inline constexpr uint32_t kOuter = 0xff2e2926;      // outer outline, the rect grown by 1
inline constexpr uint32_t kRule = 0xff2d2825;       // header rule, 0 dB grid line
inline constexpr uint32_t kGrid = 0xff201c1a;       // other grid lines
inline constexpr uint32_t kStrip = 0xff272320;      // bottom strips and side columns
inline constexpr uint32_t kTrack = 0xff151312;      // gain-reduction bar track
inline constexpr uint32_t kCaption = 0xff7f756e;    // captions, titles, scale labels, ticks
inline constexpr uint32_t kValue = 0xffa9a09a;      // legend labels, value text at rest
inline constexpr uint32_t kGr = 0xff4a6ae0;         // gain reduction
inline constexpr uint32_t kIn = 0xff86786f;         // input level
inline constexpr uint32_t kOut = 0xffc8b34f;        // output level
inline constexpr uint32_t kKey = 0xffe68ba9;        // sidechain key level
inline constexpr uint32_t kGrFill = 0x6b1f2c5e;     // the GR colour at alpha 107
inline constexpr uint32_t kGrFillTop = 0x330f152d;  // the GR colour at alpha 51
}  // namespace dyn

// One history graph: the Tap whose rings it reads, the plot rect, the point count and the dB scale.
struct HistoryView {
  const Tap* tap = nullptr;
  ImVec2 min, max;
  size_t points = 240;
  float lo_db = -60.0f;  // at the bottom edge
  float hi_db = 6.0f;    // at the top edge
};

// One line of db_grid: its dB value and pixel-aligned y.
struct DbGridLine {
  float db;
  float y;
};
// The lines from floor(hi / step) * step downwards while above lo, leaving out those within 6 px of
// the top or bottom edge; at most out.size(). Any thread; no allocation.
size_t db_grid_lines(float y0, float y1, float lo_db, float hi_db, float step_db, std::span<DbGridLine> out);

// Horizontal 1 px lines; their right-aligned monospace labels come from db_grid_labels, after the
// traces, on `backing` (the graph's colour). Editor thread, inside a frame.
void db_grid(Painter& p, ImVec2 min, ImVec2 max, float lo_db, float hi_db, float step_db);
void db_grid_labels(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, float lo_db, float hi_db,
                    float step_db, uint32_t backing);

// The points of a level trace (20 log10 of the ring's values, clamped to the plot) and of the gain
// reduction trace of ring 2 (positive dB hanging from the top edge). A ring beyond the Tap's count
// reads as silence. Editor thread; allocates only when the point count grows.
void level_trace_points(const HistoryView& view, size_t ring, std::vector<ImVec2>& out);
void gr_trace_points(const HistoryView& view, std::vector<ImVec2>& out);

// The level of one ring, filled down to the bottom at fill_opacity (fading to a quarter of it) and
// stroked at line_opacity. Editor thread, inside a frame; no allocation once warm.
void tap_level_trace(const HistoryView& view, Painter& p, size_t ring, uint32_t colour, float fill_opacity,
                     float line_opacity);
// The gain reduction of ring 2, filled up to the top edge. Editor thread, inside a frame.
void tap_gr_trace(const HistoryView& view, Painter& p);

// Which title graph_header drew.
enum class HeaderTitle : uint8_t { Long, Short, None };
// The legend from the right edge leftwards, then the title (or the short one, or none) where it fits.
// Editor thread, inside a frame.
HeaderTitle graph_header(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view title,
                         std::string_view short_title, std::span<const LegendEntry> legend);

// The vertical gain-reduction meter: "GR", a bar filling from the top, the value below. Editor thread.
void gr_meter(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, float gr_db, float max_db);

// The width of a text in the caption style. Editor thread.
float caption_width(const EditorFonts& fonts, std::string_view text);

// The two legends of the level histories.
inline constexpr LegendEntry kLegendInOutGr[3] = {{"IN", dyn::kIn}, {"OUT", dyn::kOut}, {"GR", dyn::kGr}};
inline constexpr LegendEntry kLegendInOutKeyGr[4] = {
    {"IN", dyn::kIn}, {"OUT", dyn::kOut}, {"KEY", dyn::kKey}, {"GR", dyn::kGr}};

}  // namespace vq
