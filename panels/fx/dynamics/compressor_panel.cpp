// The compressor panel: the transfer curve with its threshold, knee and ratio handles and the live
// operating point, the level and gain-reduction history with a second threshold handle, the meter, the
// key section and seven knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "engine/dsp/common/levels.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/key_section.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/theme/theme_style.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace dynamics_style::compressor;  // the panel's colours and figures

// The accent at alpha a (0..255), premultiplied.
uint32_t accent_at(int a) { return with_alpha(kAccent, (static_cast<float>(a) + 0.5f) / 255.0f); }

void push_inside(Painter& p, ImVec2 min, ImVec2 max) {
  p.list()->PushClipRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), true);
}

void segment(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), ImDrawFlags_None, width);
}

void dashed(Painter& p, ImVec2 a, ImVec2 b, bool active) {
  const ImVec2 pts[2] = {a, b};
  paint_dashed_line(p, pts, active ? kThresholdHotWidth : kThresholdWidth, active ? kAccent : accent_at(178),
                    kThresholdDash, kThresholdDashGap);
}

// A curve point's disc: at rest outlined in the accent, hovered or dragged larger and white.
void handle_disc(Painter& p, ImVec2 c, bool active) {
  const float r = active ? kDiscHotRadius : kDiscRadius;
  p.list()->AddCircleFilled(c, r, straight_alpha(dyn::kGraph), kDiscSegments);
  p.list()->AddCircle(c, r, straight_alpha(active ? kWhite : kAccent), kDiscSegments, kDiscOutline);
}

// An open polyline cut to the rows y0..y1: only the parts inside are stroked, so a curve pushed past the
// plot by the make-up ends at the plot's edge instead of running along the clamp.
void stroke_between(Painter& p, std::span<const ImVec2> pts, float y0, float y1, uint32_t colour,
                    float width) {
  std::array<ImVec2, 2 * 161> run;
  size_t n = 0;
  const auto flush = [&] {
    if (n >= 2) p.list()->AddPolyline(run.data(), static_cast<int>(n), colour, ImDrawFlags_None, width);
    n = 0;
  };
  for (size_t i = 1; i < pts.size(); ++i) {
    const ImVec2 a = pts[i - 1], b = pts[i];
    float t0 = 0.0f, t1 = 1.0f;
    const float dy = b.y - a.y;
    if (dy == 0.0f) {
      if (a.y < y0 || a.y > y1) t1 = -1.0f;
    } else {
      const float ta = (y0 - a.y) / dy, tb = (y1 - a.y) / dy;
      t0 = std::max(t0, std::min(ta, tb));
      t1 = std::min(t1, std::max(ta, tb));
    }
    if (t0 > t1) {
      flush();
      continue;
    }
    const auto at = [&](float t) { return ImVec2(a.x + (b.x - a.x) * t, a.y + dy * t); };
    if (n == 0 || t0 > 0.0f) {
      flush();
      run[n++] = at(t0);
    }
    if (n >= run.size()) flush();
    run[n++] = at(t1);
    if (t1 < 1.0f) flush();
  }
  flush();
}

// A backing of the plot's colour under a text of width w and height size anchored at `at` (0 left,
// 2 right, vertically centred), so no line of the plot runs through the text.
constexpr struct {
  const char* name;
  const char* label;
} kKnobs[7] = {{"threshold_db", "THRESHOLD"},
               {"ratio", "RATIO"},
               {"attack_ms", "ATTACK"},
               {"release_ms", "RELEASE"},
               {"knee_db", "KNEE"},
               {"makeup_db", "MAKE-UP"},
               {"mix", "MIX"}};

}  // namespace

float knee_reduction_db(float over, float ratio, float knee) {
  const float s = 1.0f - 1.0f / std::max(ratio, 1.0f);
  if (knee > 0.0f && knee >= 2.0f * std::fabs(over)) {
    const float t = over + knee / 2.0f;
    return s * t * t / (2.0f * knee);
  }
  return over > 0.0f ? s * over : 0.0f;
}

ImVec2 transfer_curve_point(const TransferCurve& curve, int i) {
  const float in = -60.0f + 66.0f * static_cast<float>(i) / 160.0f;
  const float y =
      std::clamp(curve.y(curve.out(in)), curve.min.y - kCurveOverhang, curve.max.y + kCurveOverhang);
  return ImVec2(curve.x(in), y);
}

CompressorLayout compressor_layout(ImVec2 min, ImVec2 max) {
  CompressorLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  const float left = min.x + m, top = min.y + m, right = max.x - m, bottom = max.y - m;
  const float w = right - left;
  const float bm = bottom - (kStripExtra + l.base);
  l.strip_min = ImVec2(left, bm);
  l.strip_max = ImVec2(right, bottom);
  const float yb = bm - kKeyRowGap;
  l.key_min = ImVec2(left, yb - kKeyRowHeight);
  l.key_max = ImVec2(right, yb);
  const float pb = yb - kGraphsAboveKeys;
  const float s = std::min(kTransferShare * w, pb - top);
  l.transfer_min = ImVec2(left, top);
  l.transfer_max = ImVec2(left + s, pb);
  l.level_min = ImVec2(left + s + kGraphGap, top);
  l.level_max = ImVec2(right - kLevelEndBeforeRight, pb);
  l.meter_min = ImVec2(right - kMeterWidth, top);
  l.meter_max = ImVec2(right, pb);
  l.knob_cell = std::min(w / 7.0f, kKnobSpacing + l.base);
  l.knob_left = left + w / 2.0f - 3.5f * l.knob_cell;
  l.knob_y = bm + kStripTop + l.base / 2.0f;
  return l;
}

void compressor_panel(PanelContext& ctx, const ProjectInfo& project, ImVec2 min, ImVec2 max,
                      const DeviceSnapshot& snapshot, std::shared_ptr<Tap> tap) {
  const CompressorLayout l = compressor_layout(min, max);
  const EditorFonts& fonts = ctx.fonts;
  Painter p(ImGui::GetWindowDrawList());

  // Everything a graph shows comes from the values at the start of the frame.
  TransferCurve curve;
  curve.threshold = static_cast<float>(param_value(ctx.store, "threshold_db"));
  curve.ratio = static_cast<float>(param_value(ctx.store, "ratio"));
  curve.knee = static_cast<float>(param_value(ctx.store, "knee_db"));
  curve.makeup = static_cast<float>(param_value(ctx.store, "makeup_db"));
  curve.min = l.transfer_min;
  curve.max = l.transfer_max;
  const float thr = curve.threshold, k = curve.knee;
  const float top = l.transfer_min.y, pb = l.transfer_max.y;
  const float s = l.transfer_max.x - l.transfer_min.x, h = pb - top;
  const bool keyed = snapshot.sidechain.has_value();

  p.fill_rect(l.strip_min, l.strip_max, dyn::kStrip, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, dyn::kInner, kRounding);

  // Transfer plot.
  p.fill_rect(l.transfer_min, l.transfer_max, dyn::kGraph, kRounding);
  push_inside(p, l.transfer_min, l.transfer_max);
  ImFont* mono8 = mono_font(fonts, kScaleSize);
  for (const int v : {-48, -36, -24, -12, 0}) {
    const uint32_t c = v == 0 ? dyn::kRule : dyn::kGrid;
    const float fx = std::round(curve.x(static_cast<float>(v))) + 0.5f;
    const float fy = std::round(curve.y(static_cast<float>(v))) + 0.5f;
    p.fill_rect(ImVec2(fx - 0.5f, top), ImVec2(fx + 0.5f, pb), c);
    p.fill_rect(ImVec2(l.transfer_min.x, fy - 0.5f), ImVec2(l.transfer_max.x, fy + 0.5f), c);
  }
  segment(p, ImVec2(curve.x(-60), curve.y(-60)), ImVec2(curve.x(6), curve.y(6)), kDiagonal, kDiagonalWidth);
  std::array<ImVec2, 161> points;
  for (int i = 0; i <= 160; ++i) points[static_cast<size_t>(i)] = transfer_curve_point(curve, i);
  fill_under_curve(p, points, pb, accent_at(40), accent_at(5));
  stroke_between(p, points, top, pb, straight_alpha(kAccent), kCurveWidth);
  if (k > 0.2f) {
    std::array<ImVec2, 25> knee;
    for (int j = 0; j <= 24; ++j) {
      const float in = thr - k / 2.0f + k * static_cast<float>(j) / 24.0f;
      knee[static_cast<size_t>(j)] = ImVec2(curve.x(in), curve.y(curve.out(in)));
    }
    stroke_between(p, knee, top, pb, straight_alpha(accent_at(89)), kKneeWidth);
  }
  for (const int v : {-48, -36, -24, -12, 0}) {
    char label[8];
    std::snprintf(label, sizeof label, "%d", v);
    graph_label(p, mono8, kScaleSize, ImVec2(curve.x(static_cast<float>(v)) + kScaleInset, pb - kScaleRise),
                Align::Left, dyn::kCaption, dyn::kGraph, label);
  }

  // The threshold line across the transfer plot.
  const float per_db_x = 66.0f / s, per_db_y = 66.0f / h;
  const float xt = curve.x(thr);
  const Response thr_r = graph_handle(
      ctx, snapshot, "threshold_db", "thr", ImVec2(xt - kLineGrab, top), ImVec2(xt + kLineGrab, pb),
      HandleAxis::Horizontal,
      [per_db_x](double start, float dx, bool fine) {
        const double f = fine ? 0.25 : 1.0;
        return start + static_cast<double>(dx * per_db_x) * f;
      },
      ImGuiMouseCursor_ResizeEW);
  dashed(p, ImVec2(xt, top), ImVec2(xt, pb), thr_r.active());
  // The ratio point, 3 dB above 0 on the input axis, and its readout hung below it (painted further down,
  // with the point).
  const ImVec2 rp(curve.x(3.0f), curve.y(curve.out(3.0f)));
  char ratio_text[32];
  std::snprintf(ratio_text, sizeof ratio_text, "%.1f:1", static_cast<double>(curve.ratio));
  const ImVec2 ratio_at(rp.x - kRatioGrab, rp.y + kRatioTextDrop);
  ImFont* mono9 = mono_font(fonts, kReadoutSize);
  const ImVec2 ratio_ext = graph_label_extent(mono9, kReadoutSize, ratio_text);
  const float ratio_top = ratio_at.y - ratio_ext.y / 2.0f, ratio_bottom = ratio_at.y + ratio_ext.y / 2.0f;

  // The caption face is baked with the caption's letter spacing. Near 0 dB the line is too close to the
  // plot's right edge for the caption to fit after it, so it goes before the line instead of being cut.
  const ImVec2 thresh_ext = graph_label_extent(fonts.label, theme_style::caption::kSize, "THRESH");
  const bool thresh_after = xt + kThreshCaptionInset + thresh_ext.x <= l.transfer_max.x - kThreshCaptionInset;
  const float thresh_x0 = thresh_after ? xt + kThreshCaptionInset : xt - kThreshCaptionInset - thresh_ext.x;
  const float half = thresh_ext.y / 2.0f + kThreshCaptionClear;
  float thresh_y = top + kThreshCaptionDrop;
  // The ratio readout is painted later and would cover it: it moves above the readout, or below it where
  // above would reach the title row.
  if (thresh_x0 < ratio_at.x && thresh_x0 + thresh_ext.x > ratio_at.x - ratio_ext.x &&
      thresh_y - half < ratio_bottom && thresh_y + half > ratio_top) {
    const float above = ratio_top - half;
    thresh_y = above - half >= top + kTitleDrop + thresh_ext.y / 2.0f ? above : ratio_bottom + half;
  }
  graph_label(p, fonts.label, theme_style::caption::kSize, ImVec2(thresh_x0, thresh_y), Align::Left,
              accent_at(229), dyn::kGraph, "THRESH");

  // The knee point, where the bend starts.
  const float xk_db = thr - k / 2.0f;
  const ImVec2 kp(curve.x(xk_db), curve.y(curve.out(xk_db)));
  const Response knee_r = graph_handle(
      ctx, snapshot, "knee_db", "knee", ImVec2(kp.x - kKneeGrab, kp.y - kKneeGrab),
      ImVec2(kp.x + kKneeGrab, kp.y + kKneeGrab), HandleAxis::Horizontal,
      [per_db_x](double start, float dx, bool) { return start - 2.0 * static_cast<double>(dx * per_db_x); },
      ImGuiMouseCursor_ResizeEW);
  if (knee_r.active() || std::fabs(kp.x - xt) > kKneeApart) handle_disc(p, kp, knee_r.active());

  // The ratio point.
  const float span = std::max(3.0f - thr, 1.0f);
  const Response ratio_r = graph_handle(
      ctx, snapshot, "ratio", "ratio", ImVec2(rp.x - kRatioGrab, rp.y - kRatioGrab),
      ImVec2(rp.x + kRatioGrab, rp.y + kRatioGrab), HandleAxis::Vertical,
      [span, per_db_y](double r0, float dy, bool) {
        const double sp = span;
        const double rise =
            std::clamp(sp / std::max(r0, 1.0) - static_cast<double>(dy * per_db_y), sp / 20.0, sp);
        return sp / rise;
      },
      ImGuiMouseCursor_ResizeNS);
  handle_disc(p, rp, ratio_r.active());
  graph_label(p, mono9, kReadoutSize, ratio_at, Align::Right, dyn::kValue, dyn::kGraph, ratio_text);

  const ImVec4 title = paint_caption(p, fonts, ImVec2(l.transfer_min.x + kTitleInset, top + kTitleDrop), 0,
                                     "TRANSFER", dyn::kCaption);
  const float units_w = text_width("out / in dB", mono9, kReadoutSize);
  if (l.transfer_max.x - kTitleInset >= title.z + kTitleGap + units_w) {
    const ImVec2 units_at(l.transfer_max.x - kTitleInset, top + kTitleDrop);
    graph_label(p, mono9, kReadoutSize, units_at, Align::Right, dyn::kCaption, dyn::kGraph, "out / in dB");
  }
  p.list()->PopClipRect();

  // Level graph.
  const float gx0 = l.level_min.x, gx1 = l.level_max.x;
  p.fill_rect(l.level_min, l.level_max, dyn::kGraph, kRounding);
  push_inside(p, l.level_min, l.level_max);
  p.fill_rect(ImVec2(gx0, top + kHeaderRule), ImVec2(gx1, top + kLevelHeader), dyn::kRule);
  const HistoryView view{tap.get(), ImVec2(gx0, top + kLevelHeader), l.level_max, 240, -60.0f, 6.0f};
  const bool key_trace = keyed && tap && tap->ring_count() >= 4;
  if (tap) {
    db_grid(p, view.min, view.max, -60.0f, 6.0f, 12.0f);
    tap_level_trace(view, p, 0, dyn::kIn, 0.3f, 0.7f);
    tap_level_trace(view, p, 1, dyn::kOut, 0.0f, 0.95f);
    tap_gr_trace(view, p);
    if (key_trace) tap_level_trace(view, p, 3, dyn::kKey, 0.0f, 0.95f);
    db_grid_labels(p, fonts, view.min, view.max, -60.0f, 6.0f, 12.0f, dyn::kGraph);
  }
  p.list()->PopClipRect();

  // The operating point: the newest detector level, dropped by the reduction the device reached.
  float gr = 0.0f;
  if (tap && tap->ring_count() > 0) {
    std::array<float, 4> newest{};
    tap->ring(key_trace ? 3 : 0).read_newest(newest);
    float peak = 0.0f;
    for (const float v : newest) peak = std::max(peak, v);
    const float level = gain_to_db_log10(peak, 1e-7f);
    const float slot = tap->slot(0);  // read once: the audio thread may be writing it
    gr = std::isnan(slot) ? 0.0f : slot;
    if (level > -60.0f) {
      push_inside(p, l.transfer_min, l.transfer_max);
      const ImVec2 up(curve.x(level), curve.y(level + curve.makeup));
      const ImVec2 down(curve.x(level), curve.y(level - gr + curve.makeup));
      segment(p, up, down, dyn::kGr, kOperatingWidth);
      p.list()->AddCircleFilled(down, kOperatingDot, kWhite, kOperatingDotSegments);
      p.list()->PopClipRect();
    }
  }

  // The threshold across the level graph.
  const float hl = pb - (top + kLevelHeader);
  const float yt = pb - (thr + 60.0f) / 66.0f * hl;
  push_inside(p, l.level_min, l.level_max);
  const float per_db_level = 66.0f / hl;
  const Response thr_h = graph_handle(
      ctx, snapshot, "threshold_db", "thr_h", ImVec2(gx0, yt - kLineGrab), ImVec2(gx1, yt + kLineGrab),
      HandleAxis::Vertical,
      [per_db_level](double start, float dy, bool fine) {
        const double f = fine ? 0.25 : 1.0;
        return start - static_cast<double>(dy * per_db_level) * f;
      },
      ImGuiMouseCursor_ResizeNS);
  dashed(p, ImVec2(gx0, yt), ImVec2(gx1, yt), thr_h.active());
  const std::string readout = format_unit_value(UnitKind::Db, thr);
  paint_text_aligned(p, ImVec2(gx0 + kTitleInset, yt - kReadoutRise), 0, readout, mono9, kReadoutSize,
                     kAccent);
  graph_header(
      p, fonts, l.level_min, l.level_max, "LEVEL \xC2\xB7 GAIN REDUCTION", "LEVEL",
      keyed ? std::span<const LegendEntry>(kLegendInOutKeyGr) : std::span<const LegendEntry>(kLegendInOutGr));
  p.list()->PopClipRect();

  key_section(ctx, &project, l.key_min, l.key_max, snapshot.sidechain, true);
  scope_frame(p, l.transfer_min, l.transfer_max);
  scope_frame(p, l.level_min, l.level_max);
  gr_meter(p, fonts, l.meter_min, l.meter_max, gr, 24.0f);
  for (int i = 0; i < 7; ++i)
    param_knob(ctx, l.knob_left + (static_cast<float>(i) + 0.5f) * l.knob_cell, l.knob_y, l.base,
               kKnobs[i].name, kKnobs[i].label, kAccent);
}

}  // namespace vq
