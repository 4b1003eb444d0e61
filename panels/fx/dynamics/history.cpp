// The dynamics panels' dB grid, level and gain-reduction histories, graph header and meter.
#include "panels/fx/dynamics/history.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/graph/graph.h"

namespace vq {

namespace {

using namespace dynamics_style::history;  // the graphs' figures

// The ring values and points of the trace being drawn; they keep their allocation between frames.
struct TraceScratch {
  // Both vectors are in use at once: the trace functions hold `points` as their output while the
  // point builders fill `values`. They must stay separate, and a reference to either is good only
  // until the next trace on the same thread.
  std::vector<float> values;
  std::vector<ImVec2> points;
};
TraceScratch& scratch() {
  thread_local TraceScratch s;
  return s;
}

// Without a tap, or for a ring it does not have, the result is view.points zeros, because the
// point builders index `values` up to that count. A missing level ring then draws along the
// bottom.
void read_ring(const HistoryView& view, size_t ring, std::vector<float>& values) {
  if (view.tap && ring < view.tap->ring_count()) {
    tap_tail_into(view.tap->ring(ring), view.points, values);
  } else {
    values.assign(view.points, 0.0f);
  }
}

float point_x(const HistoryView& view, size_t i) {
  // Treating fewer than two points as two avoids dividing by zero. With 240 points the divisor is
  // 239, so index 239 lands exactly on the right edge.
  const float last = static_cast<float>(std::max<size_t>(view.points, 2) - 1);
  return view.min.x + static_cast<float>(i) / last * (view.max.x - view.min.x);
}

void stroke(Painter& p, std::span<const ImVec2> pts, uint32_t colour, float width) {
  // The top byte of the colour is its alpha, so a fully transparent line is skipped, as is one
  // with too few points to join.
  if (pts.size() < 2 || (colour >> 24) == 0) return;
  p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(colour), ImDrawFlags_None,
                        width);
}

}  // namespace

// Walks down from the highest multiple of the step not above hi_db and stops before lo_db: -84 to
// 0 in steps of 12 visits 0 down to -72. Lines too near either edge are left out, so the count can
// be lower than the steps suggest. Over y from 0 to 168, -12 dB lands at 24.5, the middle of a
// pixel row.
size_t db_grid_lines(float y0, float y1, float lo_db, float hi_db, float step_db, std::span<DbGridLine> out) {
  size_t n = 0;
  // The comparisons are negated so that NaN fails them too. An infinite hi_db has to be refused
  // because subtracting the step would never bring it down to lo_db.
  if (!(step_db > 0.0f) || !(hi_db > lo_db) || !std::isfinite(lo_db) || !std::isfinite(hi_db)) return 0;
  for (float d = std::floor(hi_db / step_db) * step_db; d > lo_db && n < out.size(); d -= step_db) {
    const float y = std::round(y1 - (d - lo_db) / (hi_db - lo_db) * (y1 - y0)) + 0.5f;
    if (y0 + kGridEdge < y && y < y1 - kGridEdge) out[n++] = {d, y};
  }
  return n;
}

void db_grid(Painter& p, ImVec2 min, ImVec2 max, float lo_db, float hi_db, float step_db) {
  std::array<DbGridLine, 64> lines;
  const size_t n = db_grid_lines(min.y, max.y, lo_db, hi_db, step_db, lines);
  for (size_t i = 0; i < n; ++i) {
    const DbGridLine& l = lines[i];
    // The line's y is the middle of a pixel row, so half a pixel each way fills exactly that row
    // without blurring.
    p.fill_rect(ImVec2(min.x, l.y - 0.5f), ImVec2(max.x, l.y + 0.5f), l.db == 0.0f ? dyn::kRule : dyn::kGrid);
  }
}

void db_grid_labels(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, float lo_db, float hi_db,
                    float step_db, uint32_t backing) {
  // Asks for the same lines as db_grid, so labels match the grid only when both calls get the same
  // corners, range and step.
  std::array<DbGridLine, 64> lines;
  const size_t n = db_grid_lines(min.y, max.y, lo_db, hi_db, step_db, lines);
  ImFont* mono = mono_font(fonts, kGridTextSize);
  for (size_t i = 0; i < n; ++i) {
    char label[16];
    // Adding 0.0 turns a negative zero into a positive one, which would otherwise print as "-0".
    std::snprintf(label, sizeof label, "%.0f", static_cast<double>(lines[i].db) + 0.0);
    graph_label(p, mono, kGridTextSize, ImVec2(max.x - kGridTextInset, lines[i].y - kGridTextRise),
                Align::Right, dyn::kCaption, backing, label);
  }
}

void level_trace_points(const HistoryView& view, size_t ring, std::vector<ImVec2>& out) {
  std::vector<float>& values = scratch().values;
  read_ring(view, ring, values);
  out.resize(view.points);
  const float span = view.hi_db - view.lo_db;
  for (size_t i = 0; i < view.points; ++i) {
    const float db = gain_to_db_log10(values[i], 1e-7f);
    const float f = (db - view.lo_db) / span;
    // NaN is tested first because std::clamp would pass it through. Otherwise the level is a
    // fraction of the view's range, held within it: -42 dB in a -84 to 0 view gives 0.5, half the
    // height.
    const float frac = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    out[i] = ImVec2(point_x(view, i), view.max.y - frac * (view.max.y - view.min.y));
  }
}

// Reads ring 2 as reduction in positive dB and hangs it from the top edge. Only the size of the
// view's range matters: a 24 dB range over 120 pixels is 5 pixels per dB, so 6 dB sits 30 pixels
// down. Negative and NaN values count as no reduction, and large ones stop at the bottom.
void gr_trace_points(const HistoryView& view, std::vector<ImVec2>& out) {
  std::vector<float>& values = scratch().values;
  read_ring(view, 2, values);
  out.resize(view.points);
  const float h = view.max.y - view.min.y;
  const float px_per_db = h / (view.hi_db - view.lo_db);
  for (size_t i = 0; i < view.points; ++i) {
    const float v = std::isnan(values[i]) ? 0.0f : std::max(values[i], 0.0f);
    out[i] = ImVec2(point_x(view, i), view.min.y + std::min(v * px_per_db, h));
  }
}

void tap_level_trace(const HistoryView& view, Painter& p, size_t ring, uint32_t colour, float fill_opacity,
                     float line_opacity) {
  std::vector<ImVec2>& pts = scratch().points;
  level_trace_points(view, ring, pts);
  // The fill goes down before the line so that the line stays crisp on top. An opacity of 0 skips
  // it and leaves a bare line.
  if (fill_opacity > 0.0f)
    fill_under_curve(p, pts, view.max.y, with_alpha(colour, fill_opacity),
                     with_alpha(colour, fill_opacity * 0.25f));
  stroke(p, pts, with_alpha(colour, line_opacity), kLevelWidth);
}

void tap_gr_trace(const HistoryView& view, Painter& p) {
  std::vector<ImVec2>& pts = scratch().points;
  gr_trace_points(view, pts);
  // The fill is anchored to the top edge, since reduction grows downwards from there.
  fill_under_curve(p, pts, view.min.y, dyn::kGrFill, dyn::kGrFillTop);
  stroke(p, pts, dyn::kGr, kGrWidth);
}

float caption_width(const EditorFonts& fonts, std::string_view text) {
  return text_width(text, fonts.label ? fonts.label : ImGui::GetFont(), kCaptionSize);
}

// The legend is laid out first, from the right edge inwards, and the title gets what is left.
// Walking the entries in reverse makes them read left to right in the order given. The long title
// is used if it fits, then the short one, then none, and the choice is returned to the caller.
HeaderTitle graph_header(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view title,
                         std::string_view short_title, std::span<const LegendEntry> legend) {
  float x = max.x - kHeaderInset;
  for (auto it = legend.rbegin(); it != legend.rend(); ++it) {
    // The x returned by paint_caption is taken as the text's left edge; the swatch is placed to
    // its left and the next entry starts further left still.
    const float t = paint_caption(p, fonts, ImVec2(x, min.y + kHeaderDrop), 2, it->text, dyn::kValue).x;
    p.fill_rect(ImVec2(t - kSwatchLeft, min.y + kSwatchTop), ImVec2(t - kSwatchRight, min.y + kSwatchBottom),
                it->colour, kSwatchRounding);
    x = t - kLegendStep;
  }
  const float room = x + kLegendRoom;
  HeaderTitle pick = HeaderTitle::None;
  if (min.x + kHeaderInset + caption_width(fonts, title) + kTitleGap <= room)
    pick = HeaderTitle::Long;
  else if (min.x + kHeaderInset + caption_width(fonts, short_title) + kTitleGap <= room)
    pick = HeaderTitle::Short;
  if (pick != HeaderTitle::None)
    paint_caption(p, fonts, ImVec2(min.x + kHeaderInset, min.y + kHeaderDrop), 0,
                  pick == HeaderTitle::Long ? title : short_title, dyn::kCaption);
  return pick;
}

void gr_meter(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, float gr_db, float max_db) {
  if (std::isnan(gr_db)) gr_db = 0.0f;
  const float cx = (min.x + max.x) * 0.5f;
  paint_caption(p, fonts, ImVec2(cx, min.y + kMeterCaptionDrop), 1, "GR", dyn::kCaption);
  meter_bar(p, ImVec2(cx - kMeterHalfWidth, min.y + kMeterTop),
            ImVec2(cx + kMeterHalfWidth, max.y - kMeterBottom), gr_db, max_db);
  char text[24] = "0.0";
  // Below 0.05 dB one decimal would round to zero, so the text stays "0.0" instead of becoming
  // "-0.0". Reduction arrives positive and is shown with a minus: 3.26 prints "-3.3".
  if (!(gr_db < 0.05f)) std::snprintf(text, sizeof text, "-%.1f", static_cast<double>(gr_db));
  paint_text_aligned(p, ImVec2(cx, max.y - kMeterTextRise), 1, text, mono_font(fonts, kMeterTextSize),
                     kMeterTextSize, gr_db > 0.05f ? dyn::kGr : dyn::kValue);
}

}  // namespace vq
