// The filter section of the SYNTH page: tabs with lamps, type, balance and routing, the response graph
// and the six knobs of the edited filter.
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/yorl/yorl_params.h"
#include "panels/graph/graph_label.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

using namespace yorl_style;                  // the family's shared figures
using namespace yorl_style::filter_section;  // the section's colours and figures

ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

// Answers a reference into the parameter table, so no name is copied; `row` is not checked.
const std::string_view& row_name(size_t row) { return yorl_param_table()[row].name; }

// The type is held twice: `type` as stored, for the picture's hash, and `params.type` limited to 9
// for the response calculation.
struct FilterRead {
  bool on = false;
  YorlFilterParams params;
  uint64_t type = 0;
};

// Each filter has a block of eight rows: 86 to 93 for the first, 94 to 101 for the second. Offsets
// 4 and 5, the DRIVE and KEY knobs of the section, are left out because the drawn response does
// not use them.
FilterRead read_filter(const ParamStore& store, size_t f) {
  const size_t b = 86 + 8 * f;
  FilterRead r;
  r.on = param_value(store, row_name(b)) > 0.5;
  const double t = param_value(store, row_name(b + 1));
  // The test also turns negative and NaN values into 0, and the upper limit keeps the conversion
  // to an integer defined.
  r.type = t > 0.0 ? static_cast<uint64_t>(std::min(t, 1e18)) : 0;
  r.params.type = static_cast<int32_t>(std::min<uint64_t>(r.type, 9));
  r.params.cutoff_hz = static_cast<float>(param_value(store, row_name(b + 2)));
  r.params.resonance = static_cast<float>(param_value(store, row_name(b + 3)));
  r.params.morph = static_cast<float>(param_value(store, row_name(b + 6)));
  r.params.mix = static_cast<float>(param_value(store, row_name(b + 7)));
  return r;
}

// Logarithmic axis from 16 Hz at the left edge to 16 * 1500 = 24000 Hz at the right. 100 Hz lies
// at log(6.25) / log(1500) = 0.2506 of the width. Frequencies below 1 are raised to 1 so that the
// logarithm stays finite.
float axis_x(ImVec4 r, double f) {
  return r.x + (r.z - r.x) * static_cast<float>(std::log(std::max(f, 1.0) / 16.0) / std::log(1500.0));
}

}  // namespace

// Replaces the contents of `out` with 121 points spaced evenly in pitch from 20 Hz to 20 kHz; the
// middle one, i = 60, is at about 632 Hz. The axis is wider than that range, so the curve stops a
// little short of both edges.
void filter_curve_points(std::vector<ImVec2>& out, ImVec4 r, const YorlFilterParams& params) {
  out.clear();
  for (int i = 0; i <= 120; ++i) {
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / 120.0);
    const float d = yorl_filter_response_db(params, static_cast<float>(f));
    // The level is limited to -42..24 dB and spread over that range of 66 dB, with y growing
    // downwards: 0 dB lies 42 / 66 = 0.636 of the way up.
    const float y = (r.w - kCurveInset) -
                    (r.w - r.y - kCurveTrim) * ((std::min(std::max(d, -42.0f), 24.0f) + 42.0f) / 66.0f);
    out.emplace_back(axis_x(r, f), y);
  }
}

// Draws in two layers: the grid and the stored curves come from a cached picture, while the
// modulated curves, scale labels and outline are drawn anew on top each frame. Give each graph its
// own `picture` number, since it forms the cache identifier.
void yorl_filter_graph(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 r,
                       size_t selected, uint64_t picture) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  paint_well(p, r);
  const FilterRead f[2] = {read_filter(ctx.store, 0), read_filter(ctx.store, 1)};
  const size_t sel = selected ? 1 : 0;
  // The hash must cover every value the picture below depends on; one that is drawn but not hashed
  // would leave an old picture showing after it changes.
  YorlHasher h = hash_str_fresh("fcurve");
  hash_rect(h, r);
  h.u64(sel).u64(f[0].on ? 1 : 0).u64(f[1].on ? 1 : 0);
  for (const FilterRead& x : f)
    h.u64(x.type).f32(x.params.cutoff_hz).f32(x.params.resonance).f32(x.params.morph).f32(x.params.mix);
  // The display scale is mixed in so that a change of pixel density also changes the content key.
  const uint64_t content =
      h.finish() ^
      (static_cast<uint64_t>(std::bit_cast<uint32_t>(ImGui::GetIO().DisplayFramebufferScale.x)) << 17);
  // Kept between frames to reuse its memory. Both curves of the picture and the live curves share
  // it, so each must be drawn before the next is computed.
  thread_local std::vector<ImVec2> pts;
  // Drawn unclipped: the curve's soft stroke may reach a little past the graph.
  const ImVec4 area(r.x - kStrokeOverhang, r.y - kStrokeOverhang, r.z + kStrokeOverhang,
                    r.w + kStrokeOverhang);
  yorl_cached_picture(ctx, state, list, ui_id_index("fcurve", picture), content, area, [&](ImDrawList& s) {
    // The places of 100 Hz, 1 kHz and 10 kHz on axis_x, worked out in advance. If the axis range
    // changes, these must change too, or the lines part from the labels below.
    for (float t : {0.25058475f, 0.56543714f, 0.88028955f}) {
      const float x = std::round(r.x + (r.z - r.x) * t) + 0.5f;
      s.AddLine(ImVec2(x, r.y), ImVec2(x, r.w), straight_alpha(yc::kLine));
    }
    // The 0 dB line: 0.6363636 is 42 / 66, the same scale as in filter_curve_points.
    const float y0 = (r.w - kCurveInset) - 0.6363636f * (r.w - r.y - kCurveTrim);
    s.PathLineTo(ImVec2(r.x, y0));
    s.PathLineTo(ImVec2(r.z, y0));
    s.PathStroke(straight_alpha(yorl_alpha(yc::kDim, 89)), 0, kZeroLine);
    // The other filter goes first so that the selected one, with its fill, lies on top.
    const size_t other = 1 - sel;
    if (f[other].on) {
      filter_curve_points(pts, r, f[other].params);
      s.AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(yorl_alpha(yc::kLfo, 127)), 0,
                    kOtherLine);
    }
    if (f[sel].on) {
      filter_curve_points(pts, r, f[sel].params);
      paint_curve_fill(&s, pts, r.w, yorl_alpha(yc::kAccent, 56), 0);
      paint_polyline(&s, pts, yc::kAccent, kCurveLine);
    }
  });
  // Live curves stay outside the cached picture because modulation can move them every frame.
  if (live.live) {
    for (size_t k = 0; k < 2; ++k) {
      if (!f[k].on) continue;
      const size_t b = 86 + 8 * k;
      YorlFilterParams m = f[k].params;
      m.cutoff_hz = static_cast<float>(yorl_modulated_value(live, b + 2, f[k].params.cutoff_hz));
      m.resonance = static_cast<float>(yorl_modulated_value(live, b + 3, f[k].params.resonance));
      m.morph = static_cast<float>(yorl_modulated_value(live, b + 6, f[k].params.morph));
      m.mix = static_cast<float>(yorl_modulated_value(live, b + 7, f[k].params.mix));
      // With no modulation at work on these four values the live curve would only cover the stored
      // one, so it is skipped.
      if (m.cutoff_hz == f[k].params.cutoff_hz && m.resonance == f[k].params.resonance &&
          m.morph == f[k].params.morph && m.mix == f[k].params.mix)
        continue;
      filter_curve_points(pts, r, m);
      list->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(yorl_alpha(yc::kPale, 229)),
                        0, kLiveLine);
    }
  }
  ImFont* mono = mono_font(ctx.fonts, kScaleSize);
  const std::pair<double, const char*> labels[3] = {{100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}};
  for (const auto& [hz, text] : labels)
    graph_label(p, mono, kScaleSize, ImVec2(axis_x(r, hz) + kScaleInset, r.w - kScaleRise), Align::Left,
                yc::kDim, yc::kWell, text);
  if (!f[0].on && !f[1].on)
    p.text(yorl_ui_font(ctx.fonts), kOffSize, (r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f, Align::Center, yc::kDim,
           "Both filters off: straight to the amp");
  paint_outline(p, r);
}

// Edits "filter_balance", which is row 10 of the parameter table; the name and the number 10 used
// below must stay in step.
void yorl_percent_field(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot) {
  const std::string_view name = "filter_balance";
  const Response r = sense_drag(yorl_row_id("tpct", snapshot.track, 10), lo(rect), hi(rect));
  param_menu(ctx, r, name);
  const double value = param_value(ctx.store, name);
  const ParamSpec* spec = catalog_param(ctx.store, name);
  // Without a spec the limits are the largest finite doubles, so the clamp below changes nothing.
  const double mn = spec ? spec->min : -1.7976931348623157e308,
               mx = spec ? spec->max : 1.7976931348623157e308;
  // The gesture has to open before the drag cycle below handles the value.
  if (r.drag_started) begin_gesture(ctx, name);
  double shown = value;
  // The test for a drag record keeps the cycle running in frames where the pointer is held without
  // moving.
  if (r.dragged || r.drag_stopped || memory_get<DragRecord>(r.id)) {
    const DragMap map = [mn, mx](double start, float dy, bool fine) {
      // 150 px of travel cover the whole range of 1.0, or 600 px in fine mode. Up is negative on
      // screen, hence the minus: from 0.5, a drag 30 px up gives 0.5 + 30 / 150 = 0.7. The result
      // is rounded to whole percents, then clamped.
      const double v = start - static_cast<double>(dy) / (fine ? 600.0 : 150.0);
      return std::clamp(std::round(v / 0.01) * 0.01, mn, mx);
    };
    shown = knob_drag_cycle(ctx, name, r, value, map);
  }
  if (r.double_clicked) yorl_set_param(ctx, 10, 0.5);
  Painter p(ImGui::GetWindowDrawList());
  yorl_box(p, rect, r.hovered || r.dragged ? yc::kControlHot : yc::kWell, yc::kLine, kFieldRounding);
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", std::nearbyint(shown * 100.0));
  p.text(mono_font(ctx.fonts, kFieldTextSize), kFieldTextSize, (rect.x + rect.z) * 0.5f,
         (rect.y + rect.w) * 0.5f, Align::Center, yc::kBright, text);
  if (r.hovered && !r.dragged) {
    const std::string_view help = yorl_param_table()[10].help;
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 double-click to reset", static_cast<int>(help.size()),
                      help.data());
  }
}

// Lays the card out from the top: title row with tabs, type, routing and balance, then the graph,
// then the knobs. All controls work on the filter that was selected when the frame began.
void yorl_filter_section(PanelContext& ctx, YorlPanelState& st, const YorlLiveView& live, ImVec4 r,
                         const DeviceSnapshot& snapshot) {
  const YorlPictureGroup card_group(ctx);
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  yorl_card(p, font, r, "02", "", yc::kAccent);
  const float W = r.z - r.x, ty = r.y + card::kTitleY;
  // Any nonzero selection counts as the second filter, which keeps the row arithmetic below inside
  // the two blocks.
  const size_t sel = st.selected_filter ? 1 : 0;
  for (size_t m = 0; m < 2; ++m) {
    const float cx = r.x + kTabX + kTabPitch * static_cast<float>(m);
    const bool on = yorl_lamp(ctx, ImVec4(cx - kLampHalf, ty - kLampHalf, cx + kLampHalf, ty + kLampHalf),
                              snapshot, 86 + 8 * m, yc::kAccent);
    const Response tab = sense_click(yorl_id("yorl_ftab", m), ImVec2(cx + kTabLeft, ty - kTabHalf),
                                     ImVec2(cx + kTabRight, ty + kTabHalf));
    const ImVec4 lr = paint_spaced_text(p, font, cx + kTabTextX, ty, 0, m == 0 ? "FILTER 1" : "FILTER 2",
                                        kTabTextSize, kTabSpacing,
                                        m == sel      ? yc::kBright
                                        : tab.hovered ? yc::kMiddle
                                                      : yc::kDim);
    if (m == sel) p.hline(lr.x, lr.z, ty + kUnderlineY, kUnderline, on ? yc::kAccent : yc::kDim);
    // `sel` was read before the loop, so a click on a tab shows from the next frame on.
    if (tab.clicked) st.selected_filter = static_cast<uint8_t>(m);
  }
  const uint32_t accent = param_value(ctx.store, row_name(86 + 8 * sel)) > 0.5 ? yc::kAccent : yc::kDim;
  float wd = W > kWideTypeFrom ? kWideType : kType;
  // A narrow card narrows the type choice so that the routing and the balance always show.
  const float room = (r.z - card::kInnerSide) - (r.x + kTypeLeft + wd);
  // Takes from the type choice exactly what the routing and balance lack, down to kTypeLeast: 20
  // px short makes it 20 px narrower.
  if (room < kRoutingFrom) wd = std::max(wd - (kRoutingFrom - room), kTypeLeast);
  yorl_param_dropdown(ctx,
                      ImVec4(r.x + kTypeLeft, ty - kControlHalf, r.x + kTypeLeft + wd, ty + kControlHalf),
                      snapshot, 87 + 8 * sel);
  {
    yorl_percent_field(
        ctx, ImVec4(r.z - kBalanceLeft, ty - kBalanceHalf, r.z - card::kInnerSide, ty + kBalanceHalf),
        snapshot);
    static constexpr std::string_view kRouting[] = {"Serial", "Parallel"};
    // Values below zero, and those that round to zero, select "Serial", so the conversion to an
    // unsigned index never sees a negative number.
    const double rv = std::round(param_value(ctx.store, "routing"));
    // The track in the identifier keeps the control's state apart between tracks.
    ImGui::PushID(snapshot.track.c_str());
    const auto chosen =
        yorl_segments(ctx,
                      ImVec4(std::max(r.x + kTypeLeft + wd + kRoutingGap, r.z - kRoutingLeft),
                             ty - kControlHalf, r.z - kRoutingRight, ty + kControlHalf),
                      ImGui::GetID("yorl_routing"), kRouting, rv > 0.0 ? static_cast<size_t>(rv) : 0);
    ImGui::PopID();
    if (chosen) yorl_set_param(ctx, 9, static_cast<double>(*chosen));
  }
  // The main knob size follows the card's inner height within fixed limits. The graph gets the
  // height that remains above the knob row, so a larger knob makes a lower graph.
  const float k =
      std::clamp(kKnobShare * ((r.w - card::kInnerBottom) - (r.y + card::kInnerTop)), kKnobLeast, kKnobMost);
  const float s = std::round(k * kSmallKnobShare);
  const ImVec4 graph(r.x + card::kInnerSide, r.y + card::kInnerTop, r.z - card::kInnerSide,
                     (r.w - card::kInnerBottom) - (k + kKnobRow));
  yorl_filter_graph(ctx, st, live, graph, sel, 0);
  // Column widths are these shares of kWeightSum, which must equal their sum for the six columns
  // to fill the row.
  const float weights[6] = {kMainWeight, kMainWeight, kOtherWeight, kOtherWeight, kOtherWeight, kOtherWeight};
  const char* labels[6] = {"CUTOFF", "RESONANCE", "DRIVE", "KEY", "MORPH", "MIX"};
  float x = r.x + card::kInnerSide;
  const YorlPictureGroup group(ctx);
  for (size_t c = 0; c < 6; ++c) {
    const float cw = weights[c] * (W - card::kSidesTrim) / kWeightSum;
    const float size = c < 2 ? k : s;
    // Smaller knobs are centred lower by half the size difference, so cy + size / 2 is the same
    // for all six and their lower edges line up.
    const float cy = graph.w + kKnobTop + k / 2.0f + (k - size) / 2.0f;
    // The labels follow the row order from offset 2 of the filter's block: CUTOFF of the second
    // filter is row 96, MIX row 101.
    yorl_knob(ctx, st, live, x + cw / 2.0f, cy, size, snapshot, 88 + 8 * sel + c, labels[c], accent);
    x += cw;
  }
}

}  // namespace vq
