// The vocal rider panel: the input and output level with the ride drawn under them, the target and gate
// as handles on the level scale, the target knob with the ride readout and meter, a link to the DAW, and a
// row of the other controls.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/dsp/common/levels.h"
#include "panels/draw/fonts.h"
#include "panels/fx/card_layout.h"
#include "panels/fx/card_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/vocal/vocal_panels.h"
#include "panels/fx/vocal/vocal_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/theme/theme_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"
#include "panels/widgets/widgets_style.h"

namespace vq {

namespace {

using namespace card_style::graph;  // the family's graph frame, bottom row and side card
using namespace card_style::bottom_row;
using namespace card_style::side_card;
using namespace vocal_style::rider;  // the panel's own

// Turns the tap's level and ride histories into curves, and pointer movement into new target and
// gate values. rider_panel settles the side card's width first, then draws the graph, whose
// returned gain and holding state feed the side card, then the bottom row. Curves, grid shading
// and handles share rider_level_y, and rider_handle_value undoes that scale for drags, so a change
// to the 66 dB span has to reach both. The vectors here persist per track and are refilled each
// frame. A null tap leaves the controls working, with no curves and a holding readout.
struct RiderScratch {
  std::vector<float> in, out, ride;
  std::vector<ImVec2> a, b;
};

// Starts out empty; the first frame with a tap sizes the vectors, and later frames reuse their
// storage.
RiderScratch& scratch_for(const DeviceSnapshot& snapshot) {
  const ImGuiID id = widget_id("rider_scr", snapshot.track.c_str(), "");
  if (RiderScratch* kept = memory_get<RiderScratch>(id)) return *kept;
  memory_set(id, RiderScratch{});
  return *memory_get<RiderScratch>(id);
}

// Nothing is added to the coordinates, so callers that want a sharp one-pixel line must pass a
// half-pixel position themselves, as the ride grid does.
void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

// One draggable level: name is the parameter it edits and label the caption. dashed selects both
// the line style and the resting width.
struct Handle {
  const char* name;
  const char* label;
  uint32_t colour;
  bool dashed;
};

// The value is read once, before the handle runs, so the grab zone, line and caption agree within
// a frame.
void level_handle(PanelContext& ctx, Painter& p, const DeviceSnapshot& snapshot, const Handle& h, float x0,
                  float x1, float top, float bottom) {
  const double value = param_value(ctx.store, h.name);
  const float y = rider_level_y(static_cast<float>(value), top, bottom);
  const ParamSpec* spec = catalog_param(ctx.store, h.name);
  const double lo = spec ? spec->min : -66.0, hi = spec ? spec->max : 0.0;
  const float height = bottom - top;
  // Passes the height of the same level area that rider_level_y maps onto, so a normal drag moves
  // the line along with the pointer.
  const auto move = [&](double start, float dy, bool fine) {
    return rider_handle_value(start, dy, fine, height, lo, hi);
  };
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "rline/%s", h.name);
  const Response r =
      graph_handle(ctx, snapshot, h.name, id_text, ImVec2(x0, y - kHandleGrab), ImVec2(x1, y + kHandleGrab),
                   HandleAxis::Vertical, move, ImGuiMouseCursor_ResizeNS);
  // Hovering or dragging changes only the line, to white and the hot width; the caption keeps its
  // own colour so the handle stays recognisable.
  const bool hot = r.hovered || r.dragged;
  const uint32_t colour = hot ? kWhite : h.colour;
  const float width = hot ? kHotWidth : (h.dashed ? kGateWidth : kTargetWidth);
  if (h.dashed) {
    const ImVec2 pts[2] = {ImVec2(x0, y), ImVec2(x1, y)};
    paint_dashed_line(p, pts, width, colour, kDash, kDashGap);
  } else {
    line(p, ImVec2(x0, y), ImVec2(x1, y), colour, width);
  }
  char text[40];
  std::snprintf(text, sizeof text, "%s %.0f DB", h.label, value);
  paint_caption(p, ctx.fonts, ImVec2(x0 + kHandleCaptionInset, y - kHandleCaptionRise), 0, text, h.colour);
}

// The defaults are what the side card shows without a tap: 0.0 dB and holding.
struct RideNow {
  float gain = 0.0f;
  bool holding = true;
};

RideNow draw_graph(PanelContext& ctx, Painter& p, const CardLayout& l, const DeviceSnapshot& snapshot,
                   const Tap* tap) {
  const float x0 = l.graph_min.x, y0 = l.graph_min.y, x1 = l.graph_max.x, y1 = l.graph_max.y;
  const double range = param_value(ctx.store, "range_db");
  const double gate = param_value(ctx.store, "gate_db");
  p.fill_rect(l.graph_min, l.graph_max, kBackground, kRounding);
  p.list()->PushClipRect(ImVec2(x0 + kClipInset, y0 + kClipInset), ImVec2(x1 - kClipInset, y1 - kClipInset),
                         true);
  line(p, ImVec2(x0, y0 + kRuleY), ImVec2(x1, y0 + kRuleY), kRule);
  // The ride strip takes a share of the height under the caption, but at least kRideLeast. The
  // level area gets what lies above split, less a gap.
  const float L = std::max(kRideShare * (y1 - y0 - kPlotTop), kRideLeast);
  const float split = y1 - L;
  line(p, ImVec2(x0, split - 0.5f), ImVec2(x1, split - 0.5f), kRule);
  const float top = y0 + kPlotTop, bottom = split - kLevelGap;
  ImFont* mono = mono_font(ctx.fonts, kScaleSize);
  db_grid(p, ImVec2(x0, top), ImVec2(x1, bottom), -66.0f, 0.0f, 12.0f);
  // Shades the levels under the gate, with its upper edge exactly on the gate handle's line.
  p.fill_rect(ImVec2(x0, rider_level_y(static_cast<float>(gate), top, bottom)), ImVec2(x1, bottom),
              kGateShade);

  const float c = (split + y1) * 0.5f, H = y1 - split;
  // The strip spans 1.15 times the range, with the range counted as at least 3 dB, so the limit
  // lines stay off the strip's edges. A range of 6 gives 6.9, putting a full ride at about 87
  // percent of the swing. Positive gain goes up, and anything beyond the span is clamped.
  const float S = 1.15f * std::max(static_cast<float>(range), 3.0f);
  const auto ride_y = [&](float g) { return c - kRideSwing * H * std::clamp(g / S, -1.0f, 1.0f); };
  RideNow now;
  if (tap) {
    RiderScratch& sc = scratch_for(snapshot);
    const size_t n = l.wide ? 480 : 300;
    std::vector<float>* series[3] = {&sc.in, &sc.out, &sc.ride};
    for (size_t k = 0; k < 3; ++k) {
      // A missing ring yields zeros of the same length, so the drawing below needs no special
      // case: level zeros lie on the bottom edge and ride zeros on the centre line.
      if (k < tap->ring_count())
        tap_tail_into(tap->ring(k), n, *series[k]);
      else
        series[k]->assign(n, 0.0f);
    }
    // The first value lands on the left edge and the last on the right, hence the division by n -
    // 1; the minimum of 2 keeps that from being zero.
    const auto x_of = [&](size_t i) {
      return x0 + static_cast<float>(i) / static_cast<float>(std::max<size_t>(n, 2) - 1) * (x1 - x0);
    };
    // Each call clears and refills sc.a, so a curve must be handed to the draw list before the
    // next call. Input goes first, so that its fill lies under the output line.
    const auto level = [&](const std::vector<float>& v, uint32_t colour, float width, bool fill) {
      sc.a.clear();
      for (size_t i = 0; i < v.size(); ++i)
        sc.a.emplace_back(x_of(i), rider_level_y(gain_to_db_log10(v[i], 1e-7f), top, bottom));
      if (fill) fill_under_curve(p, sc.a, bottom, kInFillTop, kInFillBottom);
      if (sc.a.size() >= 2)
        p.list()->AddPolyline(sc.a.data(), static_cast<int>(sc.a.size()), straight_alpha(colour),
                              ImDrawFlags_None, width);
    };
    level(sc.in, kInLine, kInWidth, true);
    level(sc.out, kOutLine, kOutWidth, false);
    sc.a.clear();
    sc.b.clear();
    for (size_t i = 0; i < sc.ride.size(); ++i) {
      sc.a.emplace_back(x_of(i), ride_y(sc.ride[i]));
      // A flat partner curve on the centre line, point for point, so that the fill spreads from
      // zero towards the ride on either side.
      sc.b.emplace_back(x_of(i), c);
    }
    fill_between_curves(p, sc.a, sc.b, dim_color(kGreen, 71));
    if (sc.a.size() >= 2)
      p.list()->AddPolyline(sc.a.data(), static_cast<int>(sc.a.size()), straight_alpha(kGreen),
                            ImDrawFlags_None, kRideWidth);
    now.gain = tap->slot(0);
    now.holding = tap->slot(1) > 0.5f;
  }
  db_grid_labels(p, ctx.fonts, ImVec2(x0, top), ImVec2(x1, bottom), -66.0f, 0.0f, 12.0f, kBackground);
  char text[16];
  for (const double v : {-range, 0.0, range}) {
    // Rounding and then adding a half puts the centre of the line in the middle of a pixel row, so
    // it stays sharp at any panel height.
    const float y = std::round(ride_y(static_cast<float>(v))) + 0.5f;
    line(p, ImVec2(x0, y), ImVec2(x1, y), v == 0.0 ? kZeroLine : kGridLine);
    // snprintf answers the length it wanted, which can exceed the buffer, or a negative number on
    // failure. The clamp to 0..15 below keeps the view inside the 16 bytes.
    const int len =
        v == 0.0 ? std::snprintf(text, sizeof text, "0") : std::snprintf(text, sizeof text, "%+.0f", v);
    graph_label(p, mono, kScaleSize, ImVec2(x1 - kScaleInset, y - kScaleRise), Align::Right, theme::kCaption,
                kBackground, std::string_view(text, static_cast<size_t>(std::clamp(len, 0, 15))));
  }
  paint_caption(p, ctx.fonts, ImVec2(x0 + kRideCaptionInset, split + kRideCaptionDrop), 0, "RIDE",
                dim_color(kGreen, 229));
  // Handles come after the curves and scale labels so that they are drawn over them.
  level_handle(ctx, p, snapshot, {"target_db", "TARGET", kAmber, false}, x0, x1, top, bottom);
  level_handle(ctx, p, snapshot, {"gate_db", "GATE", theme::kCaption, true}, x0, x1, top, bottom);
  const LegendEntry legend[3] = {{"IN", kInLegend}, {"OUT", kOutLine}, {"RIDE", kGreen}};
  caption_fit(p, ctx.fonts, l.graph_min, l.graph_max, "LEVEL \xC2\xB7 RIDE", "LEVEL", legend);
  p.list()->PopClipRect();
  scope_frame(p, l.graph_min, l.graph_max);
  return now;
}

std::string whole_db(double v) {
  char t[24];
  std::snprintf(t, sizeof t, "%.0f dB", v);
  return t;
}

// Used both for measuring the side card and for drawing the status, so a change of wording also
// changes the width reserved for it.
constexpr const char* kHoldingText = "HOLDING \xC2\xB7 NO VOICE";
constexpr const char* kWriteText = "Write lane in Velquor \xE2\x86\x97";

// The side card's width: narrow panels shrink it, but never below what the status line (with the widest
// readout) and the link chip's text need.
float side_width(const EditorFonts& fonts, float panel_width) {
  // Wide panels use the fixed width without measuring any text.
  if (panel_width >= card_style::cards::kWideFrom) return kSideWidth;
  ImFont* body = fonts.body ? fonts.body : ImGui::GetFont();
  namespace chips = widgets_style::controls;
  // Both constants are distances up from the card's bottom, so their difference is the chip's
  // height. The text must be measured at the size the chip draws it, or the width reserved would
  // be wrong.
  const float chip_size =
      std::clamp(chips::kChipTextShare * (kChipTop - kChipBottom), chips::kSmallestText, chips::kLargestText);
  const float chip = text_width(kWriteText, body, chip_size) + 2.0f * kChipTextPad;
  const float status =
      text_width(kHoldingText, fonts.label ? fonts.label : ImGui::GetFont(), theme_style::caption::kSize) +
      kStatusGap + text_width("-12.0 dB", mono_font(fonts, kGainSize), kGainSize);
  const float need = std::max(chip, status) + 2.0f * kSideInset;
  // Dividing undoes the narrow layout's shrinking: were the share 0.8, a need of 160 would ask for
  // 200 and end up at 160 again.
  return std::max(kSideWidth, need / card_style::cards::kNarrowSideShare);
}

void draw_side(PanelContext& ctx, Painter& p, const CardLayout& l, const DeviceSnapshot& snapshot,
               const RideNow& now) {
  const float sx0 = l.side_min.x, sy0 = l.side_min.y, sx1 = l.side_max.x, sy1 = l.side_max.y;
  const float d = std::max(kHeroLeast, std::min(l.hero, sy1 - sy0 - kHeroRoom));
  (void)hero_knob(ctx, l.side_min, ImVec2(sx1, sy1 - kHeroBottom), d, snapshot, "target_db", "TARGET LEVEL",
                  kAmber, whole_db);
  paint_caption(p, ctx.fonts, ImVec2(sx0 + kSideInset, sy1 - kStateRise), 0,
                now.holding ? kHoldingText : "RIDING", theme::kCaption);
  char text[24];
  const float g = now.gain;
  // Small rides of either sign would print as "+0.0" or "-0.0", so they are shown as an unsigned
  // zero.
  if (std::fabs(g) < 0.05f)
    std::snprintf(text, sizeof text, "0.0 dB");
  else
    std::snprintf(text, sizeof text, "%+.1f dB", static_cast<double>(g));
  p.text(mono_font(ctx.fonts, kGainSize), kGainSize, sx1 - kSideInset, sy1 - kStateRise, Align::Right,
         std::fabs(g) > 0.05f ? kGreen : theme::kMuted, text);
  const float range = static_cast<float>(param_value(ctx.store, "range_db"));
  // The ride as a signed share of the range: -3 dB in a range of 6 gives -0.5. The floor of 1
  // avoids dividing by zero.
  bipolar_meter(p, ImVec2(sx0 + kSideInset, sy1 - kMeterTop), ImVec2(sx1 - kSideInset, sy1 - kMeterBottom),
                g / std::max(range, 1.0f), kGreen, kGreen);
  const ImVec2 a(sx0 + kSideInset, sy1 - kChipTop), b(sx1 - kSideInset, sy1 - kChipBottom);
  // Sensed before the chip is painted, because the chip's look depends on this frame's response.
  const Response r = sense_click(widget_id("rider_write", snapshot.track.c_str(), ""), a, b);
  chip(ctx, a, b, r, kWriteText, false, kAmber);
  if (r.hovered) ImGui::SetTooltip("Writing the rides into a volume lane happens in Velquor, the free DAW");
  if (r.clicked) (void)open_url(ctx.store.maker_url());
}

void draw_bottom(PanelContext& ctx, Painter& p, const CardLayout& l) {
  const float bx0 = l.bottom_min.x, by0 = l.bottom_min.y, by1 = l.bottom_max.y;
  const float W = l.bottom_max.x - bx0;
  const float yc = by0 + kRowDrop + l.extra / 2.0f;
  const float tw = l.wide ? kWideToggle : kNarrowToggle;
  (void)param_toggle(ctx, ImVec2(bx0 + kInset, yc - kToggleAbove),
                     ImVec2(bx0 + kInset + tw, yc + kToggleBelow), "voice_only", "IGNORE LOWS", kAmber);
  // The toggle's width and its room as a fraction of the row, clamped so that the knobs neither
  // crowd it nor get squeezed out. With f at 0.4 and W at 800 each slot is 120 wide and the first
  // knob's centre is 380 from the left.
  const float f = std::clamp((tw + kToggleRoom) / W, kKnobsFromLeast, kKnobsFromMost);
  const float slot = (1.0f - f) * W / 4.0f;
  const char* names[4] = {"range_db", "speed_ms", "gate_db", "output_db"};
  const char* labels[4] = {"RANGE", "SPEED", "GATE", "OUTPUT"};
  for (int i = 0; i < 4; ++i)
    param_knob(ctx, bx0 + f * W + (static_cast<float>(i) + 0.5f) * slot, yc + kKnobDrop, l.extra, names[i],
               labels[i], kAmber);
  paint_caption(p, ctx.fonts, ImVec2(bx0 + kInset, by1 - kFooterRise), 0, "NO LATENCY", theme::kCaption);
}

}  // namespace

// 0 dB maps to top and -66 dB to bottom; values outside are pinned to the edges, so silence runs
// along the bottom. With top 0 and bottom 330, -18 dB gives 90.
float rider_level_y(float db, float top, float bottom) {
  return bottom - std::clamp((db + 66.0f) / 66.0f, 0.0f, 1.0f) * (bottom - top);
}

// Screen y grows downwards, so dragging down lowers the value. At a height of 330 a point is worth
// 0.2 dB: 20 points down takes off 4 dB, or 1 dB in fine mode, before snapping. The limits are
// applied last, so a snapped value cannot pass them.
double rider_handle_value(double start, float dy, bool fine, float height, double lo, double hi) {
  const double per_point = 66.0 / std::max(static_cast<double>(height), 1.0) * (fine ? 0.25 : 1.0);
  const double v = start - static_cast<double>(dy) * per_point;
  return std::clamp(snap_to_step(UnitKind::Db, v), lo, hi);
}

// The width is settled before graph_card because it decides how the panel is split between graph
// and side card. tap may be null.
void rider_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  Painter p(ImGui::GetWindowDrawList());
  const CardLayout l = graph_card(p, min, max, side_width(ctx.fonts, max.x - min.x));
  const RideNow now = draw_graph(ctx, p, l, snapshot, tap);
  draw_side(ctx, p, l, snapshot, now);
  draw_bottom(ctx, p, l);
}

}  // namespace vq
