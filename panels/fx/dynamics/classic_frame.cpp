// The classic-dynamics frame, columns, gain-reduction bar and level strip.
#include "panels/fx/dynamics/classic_frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/graph/graph.h"
#include "panels/port/context.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace dynamics_style::classic_frame;  // the frame's figures

}  // namespace

// Works from the bottom up: the strip has a height set by the knob size, and the upper area takes
// what remains, kStripGap above it. It draws nothing, so a caller can use it for layout alone.
ClassicLayout classic_layout(ImVec2 min, ImVec2 max) {
  ClassicLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  l.strip_inner = kStripExtra + l.base;
  l.strip_min = ImVec2(min.x + m, max.y - m - (kStripGap + l.strip_inner));
  l.strip_max = ImVec2(max.x - m, max.y - m);
  l.upper_min = ImVec2(min.x + m, min.y + m);
  l.upper_max = ImVec2(max.x - m, l.strip_min.y - kStripGap);
  return l;
}

// Paints only the bottom strip. The upper area is left bare, so a caller may shorten upper_max in
// the returned copy before passing it to classic_panel_columns.
ClassicLayout classic_frame(Painter& p, ImVec2 min, ImVec2 max) {
  const ClassicLayout l = classic_layout(min, max);
  p.fill_rect(l.strip_min, l.strip_max, dyn::kStrip, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, dyn::kInner, kRounding);
  return l;
}

// The knob is sized from the height, the side columns from the knob, and the centre gets the
// remaining width less a gap on each side.
ClassicColumns classic_columns(const ClassicLayout& layout) {
  ClassicColumns c;
  const ImVec2 a = layout.upper_min, b = layout.upper_max;
  const float h = b.y - a.y;
  // Wide panels take a share of the height within two limits. Narrow ones take the height less a
  // fixed room; the lower limit is applied last, so it wins when the area is very low.
  c.knob = layout.wide ? std::clamp(kWideKnobShare * h, kWideKnobLeast, kWideKnobMost)
                       : std::max(std::min(h - kNarrowKnobRoom, kNarrowKnobMost), kNarrowKnobLeast);
  // The column grows with the knob but keeps a least width, so a small knob still leaves room for
  // the meter and its figures.
  const float cw = layout.wide ? std::max(c.knob + kWideColumnExtra, kWideColumnLeast)
                               : std::max(c.knob + kNarrowColumnExtra, kNarrowColumnLeast);
  c.left_min = a;
  c.left_max = ImVec2(a.x + cw, b.y);
  c.right_min = ImVec2(b.x - cw, a.y);
  c.right_max = b;
  c.centre_min = ImVec2(a.x + cw + kColumnGap, a.y);
  c.centre_max = ImVec2(b.x - cw - kColumnGap, b.y);
  return c;
}

// Returns the same columns it has just painted, so the caller puts knobs and meters exactly on
// these backgrounds.
ClassicColumns classic_panel_columns(Painter& p, const ClassicLayout& layout) {
  const ClassicColumns c = classic_columns(layout);
  for (const auto& [a, b] : {std::pair{c.left_min, c.left_max}, std::pair{c.right_min, c.right_max}}) {
    p.fill_rect(a, b, dyn::kStrip, kRounding);
    stroke_rect_inside(p, a, b, dyn::kInner, kRounding);
  }
  return c;
}

// Prefers the knob at the top with a meter below it, and gives up the meter when the column is too
// short for both.
ColumnPlace classic_column_place(ImVec2 column_min, ImVec2 column_max, float knob) {
  ColumnPlace out;
  const float cx = (column_min.x + column_max.x) / 2.0f;
  const float top = column_min.y + kColumnKnobTop + knob / 2.0f;
  const float meter_top = top + knob / 2.0f + kColumnKnobTexts,
              meter_bottom = column_max.y - kColumnMeterBottom;
  // With too little height between the knob's texts and the foot, the knob goes near the column's
  // middle and the meter is not enabled; classic_column_meter then returns at once.
  if (meter_bottom - meter_top < kColumnMeterLeast) {
    out.knob = ImVec2(cx, (column_min.y + column_max.y) / 2.0f - kColumnKnobLift);
    return out;
  }
  out.knob = ImVec2(cx, top);
  out.meter = true;
  out.meter_min = ImVec2(column_min.x, meter_top);
  out.meter_max = ImVec2(column_max.x, meter_bottom);
  return out;
}

// Shows the peak of the newest kColumnMeterPoints values in one ring of the tap. The track, scale
// and caption are drawn even without a tap, so the column looks the same when idle.
void classic_column_meter(Painter& p, const EditorFonts& fonts, const ColumnPlace& place, const Tap* tap,
                          size_t ring, uint32_t colour, std::string_view caption, float lo_db) {
  if (!place.meter) return;
  const float cx = (place.meter_min.x + place.meter_max.x) / 2.0f;
  const ImVec2 bar0(cx - kColumnMeterHalf, place.meter_min.y),
      bar1(cx + kColumnMeterHalf, place.meter_max.y - kColumnMeterCaption);
  const float h = bar1.y - bar0.y - 2.0f;
  // Maps lo_db to the bottom and kColumnMeterTop to the top, 1 px inside the track, and holds
  // values beyond either end. lo_db must lie below kColumnMeterTop, or the division fails.
  const auto y_of = [&](float db) {
    return bar1.y - 1.0f - std::clamp((db - lo_db) / (kColumnMeterTop - lo_db), 0.0f, 1.0f) * h;
  };
  p.fill_rect(bar0, bar1, dyn::kGraph, kTrackRounding);
  // The ring number is checked because a tap may have fewer rings than the caller asks for.
  if (tap && ring < tap->ring_count()) {
    std::array<float, kColumnMeterPoints> newest{};
    tap->ring(ring).read_newest(newest);
    float peak = 0.0f;
    // Values that are not finite are passed over, so a single infinity cannot peg the bar.
    for (float v : newest) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : peak;
    // The floor of 1e-7 turns silence into -140 dB, a finite level below a floor such as -48 dB,
    // so nothing is filled.
    const float db = gain_to_db_log10(peak, 1e-7f);
    if (db > lo_db)
      p.fill_rect(ImVec2(bar0.x + 1.0f, y_of(db)), ImVec2(bar1.x - 1.0f, bar1.y - 1.0f), colour, 1.0f);
  }
  ImFont* mono = mono_font(fonts, kColumnMeterTextSize);
  // Marks run down from 0 dB and stop before lo_db, so the floor itself gets no mark. The step
  // must be above 0 for the loop to end.
  for (float d = 0.0f; d > lo_db; d -= kColumnMeterStep) {
    // Rounding and then adding a half makes the mark cover one whole pixel row: 100.3 becomes
    // 100.5, filled from 100 to 101.
    const float y = std::round(y_of(d)) + 0.5f;
    p.fill_rect(ImVec2(bar0.x - 3.0f, y - 0.5f), ImVec2(bar0.x, y + 0.5f), dyn::kCaption);
    char label[16];
    std::snprintf(label, sizeof label, "%.0f", static_cast<double>(d));
    paint_text_aligned(p, ImVec2(bar0.x - kColumnMeterTextGap, y), 2, label, mono, kColumnMeterTextSize,
                       dyn::kCaption);
  }
  stroke_rect_inside(p, bar0, bar1, dyn::kInner, kTrackRounding);
  paint_caption(p, fonts, ImVec2(cx, place.meter_max.y - kColumnMeterCaption / 2.0f + 2.0f), 1, caption,
                colour);
}

// The left column pairs its knob with ring 0, the input, and the right one with ring 1, the
// output. Both meters share lo_db, so their heights can be compared.
void classic_side_columns(PanelContext& ctx, Painter& p, const ClassicColumns& c, const Tap* tap, float lo_db,
                          uint32_t accent, const SideColumn& left, const SideColumn& right) {
  const float lx = (c.left_min.x + c.left_max.x) / 2.0f, rx = (c.right_min.x + c.right_max.x) / 2.0f;
  const ColumnPlace lp = classic_column_place(c.left_min, c.left_max, c.knob),
                    rp = classic_column_place(c.right_min, c.right_max, c.knob);
  classic_column_meter(p, ctx.fonts, lp, tap, 0, dyn::kIn, "IN", lo_db);
  classic_column_meter(p, ctx.fonts, rp, tap, 1, dyn::kOut, "OUT", lo_db);
  param_knob(ctx, lx, lp.knob.y, c.knob, left.param, left.label, accent);
  param_knob(ctx, rx, rp.knob.y, c.knob, right.param, right.label, accent);
  paint_caption(p, ctx.fonts, ImVec2(lx, c.left_min.y + kColumnCaptionDrop), 1, left.caption,
                theme::kCaption);
  paint_caption(p, ctx.fonts, ImVec2(rx, c.right_min.y + kColumnCaptionDrop), 1, right.caption,
                theme::kCaption);
}

// Fills out with the marks strictly between 0 and max_db and returns how many there are: 12 gives
// 3, 6, 9 and 24 gives 6, 12, 18. It stops when out is full.
size_t gr_bar_ticks(float max_db, std::span<float> out) {
  size_t n = 0;
  // An infinite range would otherwise fill the whole of out with marks.
  if (!std::isfinite(max_db)) return 0;
  const float step = max_db <= 18.0f ? 3.0f : 6.0f;
  for (float t = step; t < max_db - 0.01f && n < out.size(); t += step) out[n++] = t;
  return n;
}

// Draws the bar along the top of the area and returns the space beneath it, which the bus
// compressor panel uses for its level strip.
GrBarRest gr_bar(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view caption,
                 float gr_db, float max_db, bool active, std::optional<GrNote> note) {
  // Judged by the height of the whole area, not of the bar, so a low area gets the smaller bar and
  // leaves more for what follows.
  const bool big = max.y - min.y > kBigBarFrom;
  const float bottom = min.y + (big ? kBigBarHeight : kBarHeight);
  const ImVec2 box0 = min, box1(max.x, bottom);
  p.fill_rect(box0, box1, dyn::kGraph, kRounding);
  // std::max would pass on a first argument that is not a number, hence the separate test.
  // Negative readings and an inactive bar also become 0.
  const float v = active && !std::isnan(gr_db) ? std::max(gr_db, 0.0f) : 0.0f;

  const ImVec4 cap =
      paint_caption(p, fonts, ImVec2(min.x + kBarInset, min.y + kCaptionDrop), 0, caption, dyn::kCaption);
  char text[32] = "0.0 dB";
  // Below 0.05 the text would round to "-0.0 dB", so the plain "0.0 dB" stays.
  if (v >= 0.05f) std::snprintf(text, sizeof text, "-%.1f dB", static_cast<double>(v));
  const float size = big ? kBigValueSize : kValueSize;
  const ImVec4 value = paint_text_aligned(p, ImVec2(max.x - kBarInset, min.y + kValueDrop), 2, text,
                                          mono_font(fonts, size), size, v > 0.05f ? dyn::kGr : dyn::kValue);
  if (note) {
    // The note follows the caption's right edge and is left out if it would come too close to the
    // value, whose left edge moves with its text.
    const float x = cap.z + kNoteGap;
    if (value.x - kNoteRoom > x + caption_width(fonts, note->text))
      paint_caption(p, fonts, ImVec2(x, min.y + kCaptionDrop), 0, note->text, note->colour);
  }

  const float tx0 = min.x + kBarInset, tx1 = max.x - kBarInset, tw = tx1 - tx0;
  const ImVec2 track0(tx0, bottom - kTrackTop), track1(tx1, bottom - kTrackBottom);
  p.fill_rect(track0, track1, dyn::kTrack, kTrackRounding);
  // Capped at the full track: with max_db at 12, a reduction of 6 fills half and 15 fills it all.
  // The marks below use the same tx0 and tw, so they line up with the fill.
  if (v > 0.02f)
    p.fill_rect(track0, ImVec2(tx0 + std::min(v / max_db, 1.0f) * tw, track1.y), dyn::kGr, kTrackRounding);

  // Left unset, as only the first n entries are read.
  std::array<float, 64> ticks;
  const size_t n = gr_bar_ticks(max_db, ticks);
  ImFont* mono = mono_font(fonts, kTickTextSize);
  for (size_t i = 0; i < n; ++i) {
    const float t = ticks[i];
    const float x = std::round(tx0 + std::clamp(t / max_db, 0.0f, 1.0f) * tw) + 0.5f;
    p.fill_rect(ImVec2(x - 0.5f, bottom - kTrackBottom), ImVec2(x + 0.5f, bottom - kTickBottom),
                dyn::kCaption);
    // Only the big bar has figures; the small one keeps the marks alone.
    if (big) {
      char label[16];
      std::snprintf(label, sizeof label, "%.0f", static_cast<double>(t));
      paint_text_aligned(p, ImVec2(x, bottom - kTickTextRise), 1, label, mono, kTickTextSize, dyn::kCaption);
    }
  }

  stroke_rect_inside(p, track0, track1, dyn::kInner, kTrackRounding);
  stroke_rect_inside(p, box0, box1, dyn::kInner, kRounding);
  stroke_rect_inside(p, ImVec2(box0.x - 1.0f, box0.y - 1.0f), ImVec2(box1.x + 1.0f, box1.y + 1.0f),
                     dyn::kOuter, kOuterRounding);
  return {ImVec2(min.x, bottom + kBarGap), max};
}

// Paints in layers: background, grid, traces, the caller's overlay, then dB figures and header.
// The overlay thus covers the traces but never hides the figures.
void gr_strip(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, const Tap* tap, float lo_db,
              bool show_key, FunctionRef<void()> over) {
  p.fill_rect(min, max, dyn::kGraph, kRounding);
  // Holds the drawing 1 px inside the edge until the matching PopClipRect; a callback that pushes
  // its own clip must pop it too.
  p.list()->PushClipRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), true);
  p.fill_rect(ImVec2(min.x, min.y + kHeaderRule), ImVec2(max.x, min.y + kStripHeader), dyn::kRule);
  // The plot starts below the header and runs from lo_db to +6 dB. The grid and its labels repeat
  // these limits and must change with them.
  const HistoryView view{tap, ImVec2(min.x, min.y + kStripHeader), max, 240, lo_db, 6.0f};
  if (tap) {
    db_grid(p, view.min, view.max, lo_db, 6.0f, 12.0f);
    tap_level_trace(view, p, 0, dyn::kIn, 0.3f, 0.7f);
    tap_level_trace(view, p, 1, dyn::kOut, 0.0f, 0.95f);
    tap_gr_trace(view, p);
    // The key level is ring 3, so it is drawn only if the tap has at least four rings.
    if (show_key && tap->ring_count() > 3) tap_level_trace(view, p, 3, dyn::kKey, 0.0f, 0.95f);
  }
  // Called even without a tap, so a handle placed here, such as the threshold line, still works
  // when there is no signal to show. It runs before gr_strip returns, so it may capture the
  // caller's locals by reference.
  if (over) over();
  if (tap) db_grid_labels(p, fonts, view.min, view.max, lo_db, 6.0f, 12.0f, dyn::kGraph);
  graph_header(p, fonts, min, max, "LEVEL \xC2\xB7 GAIN REDUCTION", "LEVEL",
               show_key ? std::span<const LegendEntry>(kLegendInOutKeyGr)
                        : std::span<const LegendEntry>(kLegendInOutGr));
  p.list()->PopClipRect();
  // After the pop, because the clip would cut off the outermost pixel where the frame lies.
  scope_frame(p, min, max);
}

}  // namespace vq
