// The gate panel: the input, gated output and key histories under a draggable threshold with the closed
// zone shaded below it, the open or closed pill, the attenuation meter, the key section and five knobs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/key_section.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

constexpr uint32_t kOutput = 0xff8ab958;
constexpr uint32_t kThreshold = 0xff45a5e3;
constexpr uint32_t kClosedZone = 0x0c060904;  // the output colour at alpha 12
constexpr uint32_t kOpenPill = 0xff475b2f;    // the plot background 45 % of the way to the output colour
constexpr uint32_t kClosedPill = 0xff332e2a;
constexpr uint32_t kWhite = 0xffffffff;

constexpr struct {
  const char* name;
  const char* label;
} kKnobs[5] = {{"threshold_db", "THRESHOLD"},
               {"range_db", "RANGE"},
               {"attack_ms", "ATTACK"},
               {"hold_ms", "HOLD"},
               {"release_ms", "RELEASE"}};

}  // namespace

GateLayout gate_layout(ImVec2 min, ImVec2 max) {
  GateLayout l;
  l.wide = max.x - min.x >= 780.0f;
  const float m = l.wide ? 12.0f : 8.0f;
  l.base = l.wide ? 44.0f : 30.0f;
  const float left = min.x + m, top = min.y + m, right = max.x - m, bottom = max.y - m;
  const float s = bottom - (42.0f + l.base);
  l.strip_min = ImVec2(left, s);
  l.strip_max = ImVec2(right, bottom);
  l.key_min = ImVec2(left, s - 30.0f);
  l.key_max = ImVec2(right, s - 8.0f);
  l.plot_min = ImVec2(left, top);
  l.plot_max = ImVec2(right - 42.0f, s - 38.0f);
  l.graph_min = ImVec2(left, top + 21.0f);
  l.graph_max = l.plot_max;
  l.meter_min = ImVec2(right - 34.0f, top);
  l.meter_max = ImVec2(right, s - 38.0f);
  l.knob_cell = std::min((right - left) / 5.0f, l.base + 62.0f);
  l.knob_left = (left + right) / 2.0f - 2.5f * l.knob_cell;
  l.knob_y = s + 10.0f + l.base / 2.0f;
  return l;
}

float gate_threshold_y(const GateLayout& l, float threshold_db) {
  const float g0 = l.graph_min.y, g1 = l.graph_max.y;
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

  p.fill_rect(l.strip_min, l.strip_max, dyn::kStrip, 4.0f);
  stroke_rect_inside(p, l.strip_min, l.strip_max, dyn::kInner, 4.0f);
  p.fill_rect(l.plot_min, l.plot_max, dyn::kGraph, 4.0f);
  const float thr = static_cast<float>(param_value(ctx.store, "threshold_db"));
  const float rng = static_cast<float>(param_value(ctx.store, "range_db"));

  p.list()->PushClipRect(ImVec2(l.plot_min.x + 1.0f, l.plot_min.y + 1.0f),
                         ImVec2(l.plot_max.x - 1.0f, l.plot_max.y - 1.0f), true);
  p.fill_rect(ImVec2(left, top + 20.0f), ImVec2(right, top + 21.0f), dyn::kRule);
  const float thr_y = gate_threshold_y(l, thr);
  p.fill_rect(ImVec2(left, thr_y), l.graph_max, kClosedZone);

  float att = 0.0f;
  if (tap) {
    const HistoryView view{tap.get(), l.graph_min, l.graph_max, 240, -84.0f, 0.0f};
    db_grid(p, fonts, view.min, view.max, -84.0f, 0.0f, 12.0f);
    tap_level_trace(view, p, 0, dyn::kIn, 0.28f, 0.7f);
    tap_level_trace(view, p, 1, kOutput, 0.3f, 1.0f);
    if (keyed && tap->ring_count() >= 3) tap_level_trace(view, p, 2, dyn::kKey, 0.0f, 0.95f);
    const float slot = tap->slot(0);
    att = slot > 0.0f ? slot : 0.0f;  // NaN counts as open
  }

  const float h = l.graph_max.y - l.graph_min.y;
  const Response r = graph_handle(
      ctx, snapshot, "threshold_db", "thr", ImVec2(left, thr_y - 6.0f), ImVec2(right, thr_y + 6.0f),
      HandleAxis::Vertical,
      [h](double start, float dy) {
        const double f = ImGui::GetIO().KeyShift ? 0.25 : 1.0;
        return start + static_cast<double>(-dy * 84.0f / h) * f;
      },
      ImGuiMouseCursor_ResizeNS);
  const bool active = r.active();
  const float lw = active ? 2.0f : 1.5f;
  p.fill_rect(ImVec2(left, thr_y - lw / 2.0f), ImVec2(right, thr_y + lw / 2.0f),
              active ? kWhite : kThreshold);
  char label[48];
  std::snprintf(label, sizeof label, "THRESHOLD %s", format_unit_value(UnitKind::Db, thr).c_str());
  paint_caption(p, fonts, ImVec2(left + 8.0f, thr_y - 8.0f), 0, label, kThreshold);

  const bool open = att < 1.0f;
  p.fill_rect(ImVec2(l.plot_max.x - 56.0f, top + 3.0f), ImVec2(l.plot_max.x - 6.0f, top + 18.0f),
              open ? kOpenPill : kClosedPill, 3.0f);
  paint_caption(p, fonts, ImVec2(l.plot_max.x - 31.0f, top + 10.5f), 1, open ? "OPEN" : "CLOSED",
                open ? kWhite : dyn::kValue);
  paint_caption(p, fonts, ImVec2(left + 8.0f, top + 10.0f), 0,
                keyed ? "INPUT \xC2\xB7 GATED OUTPUT \xC2\xB7 KEY" : "INPUT \xC2\xB7 GATED OUTPUT",
                dyn::kCaption);
  p.list()->PopClipRect();

  key_section(ctx, args.project.get(), l.key_min, l.key_max, snapshot.sidechain, false);
  scope_frame(p, l.plot_min, l.plot_max);
  gr_meter(p, fonts, l.meter_min, l.meter_max, att, std::max(-rng, 6.0f));
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, l.knob_left + (static_cast<float>(i) + 0.5f) * l.knob_cell, l.knob_y, l.base,
               kKnobs[i].name, kKnobs[i].label, kOutput);
}

}  // namespace vq
