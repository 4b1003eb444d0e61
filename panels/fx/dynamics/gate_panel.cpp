// The gate panel: the input, gated output and key histories under a draggable threshold with the closed
// zone shaded below it, the open or closed pill, the attenuation meter, the key section and five knobs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/key_section.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/theme/theme_style.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace dynamics_style::gate;  // the panel's colours and figures

// The array order is the left to right order of the knobs, and `name` is the parameter id handed
// to param_knob. The count of five is also built into the drawing loop and into the cell
// arithmetic of gate_layout, so adding a knob means changing all three.
constexpr struct {
  const char* name;
  const char* label;
} kKnobs[5] = {{"threshold_db", "THRESHOLD"},
               {"range_db", "RANGE"},
               {"attack_ms", "ATTACK"},
               {"hold_ms", "HOLD"},
               {"release_ms", "RELEASE"}};

}  // namespace

// Works upwards from the bottom edge: the knob strip has a fixed height for the chosen knob size,
// the key row sits a fixed distance above it, and the plot and meter take what remains. Extra
// panel height therefore goes to the graph. It draws nothing and depends only on the two corners.
GateLayout gate_layout(ImVec2 min, ImVec2 max) {
  GateLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  const float left = min.x + m, top = min.y + m, right = max.x - m, bottom = max.y - m;
  const float s = bottom - (kStripExtra + l.base);
  l.strip_min = ImVec2(left, s);
  l.strip_max = ImVec2(right, bottom);
  l.key_min = ImVec2(left, s - kKeyRowTop);
  l.key_max = ImVec2(right, s - kKeyRowBottom);
  l.plot_min = ImVec2(left, top);
  l.plot_max = ImVec2(right - kPlotEndBeforeRight, s - kGraphsAboveStrip);
  // The graph is the plot without its header band, so traces and the threshold line are scaled to
  // this smaller rectangle while the pill and title use the header.
  l.graph_min = ImVec2(left, top + kPlotHeader);
  l.graph_max = l.plot_max;
  l.meter_min = ImVec2(right - kMeterWidth, top);
  l.meter_max = ImVec2(right, s - kGraphsAboveStrip);
  // Cells stop growing at the knob size plus its spacing, and the row is then centred. With 600
  // pixels of width and a cap of 90, the cell is 90 rather than 120, and the row starts 225 pixels
  // left of the centre.
  l.knob_cell = std::min((right - left) / 5.0f, l.base + kKnobSpacing);
  l.knob_left = (left + right) / 2.0f - 2.5f * l.knob_cell;
  l.knob_y = s + kStripTop + l.base / 2.0f;
  return l;
}

float gate_threshold_y(const GateLayout& l, float threshold_db) {
  const float g0 = l.graph_min.y, g1 = l.graph_max.y;
  // Maps -84 dB to the bottom of the graph and 0 dB to the top, pinning values beyond either end.
  // For -21 dB the fraction is 63 / 84 = 0.75, three quarters of the way up.
  return g1 - std::clamp((threshold_db + 84.0f) / 84.0f, 0.0f, 1.0f) * (g1 - g0);
}

void gate_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                std::shared_ptr<Tap> tap) {
  PanelContext& ctx = args.ctx;
  const EditorFonts& fonts = ctx.fonts;
  const GateLayout l = gate_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  const bool keyed = snapshot.sidechain.has_value();
  const float left = l.plot_min.x, right = l.plot_max.x, top = l.plot_min.y;

  p.fill_rect(l.strip_min, l.strip_max, dyn::kStrip, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, dyn::kInner, kRounding);
  p.fill_rect(l.plot_min, l.plot_max, dyn::kGraph, kRounding);
  const float thr = static_cast<float>(param_value(ctx.store, "threshold_db"));
  const float rng = static_cast<float>(param_value(ctx.store, "range_db"));

  // Keeps the traces, threshold line and captions one pixel inside the plot's edge. This push must
  // be matched by the pop further down.
  p.list()->PushClipRect(ImVec2(l.plot_min.x + 1.0f, l.plot_min.y + 1.0f),
                         ImVec2(l.plot_max.x - 1.0f, l.plot_max.y - 1.0f), true);
  p.fill_rect(ImVec2(left, top + kHeaderRule), ImVec2(right, top + kPlotHeader), dyn::kRule);
  const float thr_y = gate_threshold_y(l, thr);
  // Painted before the grid and the traces, so the shading lies behind them.
  p.fill_rect(ImVec2(left, thr_y), l.graph_max, kClosedZone);

  float att = 0.0f;
  bool open = false;  // no signal, no device: closed
  if (tap) {
    // The -84 to 0 range must match the one in gate_threshold_y and the 84 in the drag handler;
    // otherwise the threshold line would no longer line up with the traces it is judged against.
    const HistoryView view{tap.get(), l.graph_min, l.graph_max, 240, -84.0f, 0.0f};
    db_grid(p, view.min, view.max, -84.0f, 0.0f, 12.0f);
    tap_level_trace(view, p, 0, dyn::kIn, 0.28f, 0.7f);
    tap_level_trace(view, p, 1, kOutput, 0.3f, 1.0f);
    // The ring count is checked as well as the routing because a ring the tap does not have is
    // read as zeros, which would draw a false key line along the floor. The key is a line only,
    // with no fill.
    if (keyed && tap->ring_count() >= 3) tap_level_trace(view, p, 2, dyn::kKey, 0.0f, 0.95f);
    db_grid_labels(p, fonts, view.min, view.max, -84.0f, 0.0f, 12.0f, dyn::kGraph);
    const float slot = tap->slot(0);
    att = slot > 0.0f ? slot : 0.0f;  // NaN counts as none
    // A NaN here compares false and so reads as closed.
    open = tap->slot(2) > 0.5f;
  }

  const float h = l.graph_max.y - l.graph_min.y;
  const Response r = graph_handle(
      ctx, snapshot, "threshold_db", "thr", ImVec2(left, thr_y - kLineGrab), ImVec2(right, thr_y + kLineGrab),
      HandleAxis::Vertical,
      [h](double start, float dy, bool fine) {
        // Upward movement is a negative dy, hence the sign. On a graph 168 pixels high, dragging
        // up 10 pixels adds 84 * 10 / 168 = 5 dB, or 1.25 dB in fine mode.
        const double f = fine ? 0.25 : 1.0;
        return start + static_cast<double>(-dy * 84.0f / h) * f;
      },
      ImGuiMouseCursor_ResizeNS);
  // The line is drawn from the value read at the top of the function, so a change made by the
  // handle in this frame shows in the next one.
  const bool active = r.active();
  const float lw = active ? kLineHotWidth : kLineWidth;
  p.fill_rect(ImVec2(left, thr_y - lw / 2.0f), ImVec2(right, thr_y + lw / 2.0f),
              active ? kWhite : kThreshold);
  char label[48];
  std::snprintf(label, sizeof label, "THRESHOLD %s", format_unit_value(UnitKind::Db, thr).c_str());
  // Near 0 dB the line runs just under the header: the label above it would rise into the header, over
  // the graph's title, so it goes below the line there.
  const float above = thr_y - kLineCaptionRise;
  const float label_y =
      above - theme_style::caption::kSize / 2.0f >= l.graph_min.y ? above : thr_y + kLineCaptionRise;
  paint_caption(p, fonts, ImVec2(left + kCaptionInset, label_y), 0, label, kThreshold);

  p.fill_rect(ImVec2(l.plot_max.x - kPillLeft, top + kPillTop),
              ImVec2(l.plot_max.x - kPillRight, top + kPillBottom), open ? kOpenPill : kClosedPill,
              kPillRounding);
  paint_caption(p, fonts, ImVec2(l.plot_max.x - kPillCentre, top + kPillTextDrop), 1,
                open ? "OPEN" : "CLOSED", open ? kWhite : dyn::kValue);
  paint_caption(p, fonts, ImVec2(left + kCaptionInset, top + kCaptionDrop), 0,
                keyed ? "INPUT \xC2\xB7 GATED OUTPUT \xC2\xB7 KEY" : "INPUT \xC2\xB7 GATED OUTPUT",
                dyn::kCaption);
  // The key section and the meter lie outside the plot, so the clip has to end before they are
  // drawn or they would be cut away.
  p.list()->PopClipRect();

  key_section(ctx, args.project.get(), l.key_min, l.key_max, snapshot.sidechain, false);
  scope_frame(p, l.plot_min, l.plot_max);
  // The range is a negative dB figure, so its negation is the meter's full scale: -40 gives 40 dB.
  // The floor of 6 dB keeps the scale usable for small ranges, so -3 still gives 6.
  gr_meter(p, fonts, l.meter_min, l.meter_max, att, std::max(-rng, 6.0f));
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, l.knob_left + (static_cast<float>(i) + 0.5f) * l.knob_cell, l.knob_y, l.base,
               kKnobs[i].name, kKnobs[i].label, kOutput);
}

}  // namespace vq
