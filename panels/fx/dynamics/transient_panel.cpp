// The transient shaper panel: "ONE HIT" draws a model drum hit before and after the attack and sustain
// settings; "LEVEL · GAIN APPLIED" shows the device's input and output levels and, in a band above them,
// the gain it applied over time.
#include "panels/fx/dynamics/transient_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/panel_paint.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace dynamics_style::transient;  // the panel's colours and figures

// The level view and the gain curve's fixed arrays share this count. The x step divides by
// kHistory - 1, so it must stay above 1.
constexpr size_t kHistory = 240;

}  // namespace

TransientLayout transient_layout(ImVec2 min, ImVec2 max) {
  TransientLayout l;
  // One width test picks both the margin and the knob size, so every later figure follows from it.
  l.wide = max.x - min.x >= kWideFrom;
  l.margin = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  const float x0 = min.x + l.margin, y0 = min.y + l.margin;
  const float x1 = max.x - l.margin, y1 = max.y - l.margin;
  const float w = x1 - x0;
  // The strip is placed first, from the bottom up, because both graphs end kStripGap above it.
  l.strip_min = ImVec2(x0, y1 - (kStripExtra + l.base));
  l.strip_max = ImVec2(x1, y1);
  const float bottom = l.strip_min.y - kStripGap;
  l.hit_min = ImVec2(x0, y0);
  // The hit graph takes its share of the width but no less than its least width; the level graph
  // gets what remains after the gap.
  l.hit_max = ImVec2(x0 + std::max(kHitShare * w, kHitLeastWidth), bottom);
  l.level_min = ImVec2(l.hit_max.x + kGraphGap, y0);
  l.level_max = ImVec2(x1, bottom);
  return l;
}

// A rise with a 4 ms time constant multiplies a fast 18 ms decay and a slow 160 ms tail, whose
// weights add up to 1. The result is 0 at t = 0, peaks near 0.66 at about 9 ms and then falls.
double transient_hit_envelope(double t) {
  return (1.0 - std::exp(-t / 0.004)) * (0.62 * std::exp(-t / 0.018) + 0.38 * std::exp(-t / 0.16));
}

// The attack setting fades out over the first 30 ms, then the sustain setting fades in until 80
// ms, so the two never overlap. With +6 dB attack and -4 dB sustain, 15 ms gives +3 dB, 30 ms
// gives 0 and 55 ms gives -2 dB.
double transient_hit_gain_db(double t, double attack_db, double sustain_db) {
  return std::clamp(1.0 - t / 0.03, 0.0, 1.0) * attack_db +
         std::clamp((t - 0.03) / 0.05, 0.0, 1.0) * sustain_db;
}

// Only an attack boost raises the scale; at 0 dB or any cut it stays at 0.8 * 1.12 = 0.896.
// Sustain is left out, so the output curve needs its own clamp at the top.
double transient_hit_normaliser(double attack_db) {
  return std::max(db_to_gain(std::max(attack_db, 0.0)), 1.0) * 0.8 * 1.12;
}

void transient_hit_curves(ImVec2 hit_min, ImVec2 hit_max, double attack_db, double sustain_db,
                          std::vector<ImVec2>& in, std::vector<ImVec2>& out) {
  const float a = hit_min.x + kHitInset;
  const float span = (hit_max.x - kHitInset) - a;
  const float steps = std::floor(span / kHitStep);
  in.clear();
  out.clear();
  // Rejects a negative or NaN width as well as one below a single step. The loop divides by n,
  // which must be at least 1.
  if (!(steps >= 1.0f)) return;
  // Capped while still a float, because converting a float too large for int is undefined.
  const int n = static_cast<int>(std::min(steps, 100000.0f));
  const float yb = hit_max.y - kHitBase, yt = hit_min.y + kHitTop, hc = yb - yt;
  // Both curves are divided by the same figure, so boosting the attack also lowers the drawn input
  // curve and keeps the two comparable.
  const double norm = transient_hit_normaliser(attack_db);
  for (int k = 0; k <= n; ++k) {
    const double kk = static_cast<double>(k) / n;
    // Time grows with the square of the position, which gives the attack more room: the left half
    // of the graph covers the first 75 ms of 300.
    const double t = 0.3 * kk * kk;
    const double s = transient_hit_envelope(t);
    const double g = transient_hit_gain_db(t, attack_db, sustain_db);
    const float x = a + static_cast<float>(kk) * span;
    in.emplace_back(x, yb - static_cast<float>(std::min(s / norm, 1.0)) * hc);
    // The gain is applied to the envelope before scaling. The clamp flattens the curve at the
    // graph's top where a sustain boost goes past the scale.
    out.emplace_back(x, yb - static_cast<float>(std::clamp(s * db_to_gain(g) / norm, 0.0, 1.0)) * hc);
  }
}

float transient_attack_edge(ImVec2 hit_min, ImVec2 hit_max) {
  const float a = hit_min.x + kHitInset;
  // Inverts the time rule of transient_hit_curves: 30 ms of 300 ms is 0.1, and its square root
  // puts the edge at about 0.316 of the width. A change to the 0.3 s span or to the 30 ms split in
  // the gain rule has to be made here too.
  return a + ((hit_max.x - kHitInset) - a) * std::sqrt(0.1f);
}

TransientBand transient_gain_band(float graph_top, float graph_bottom) {
  TransientBand b;
  b.top = graph_top + kGraphHeader;
  // The band takes a share of the height below the header, held between a least and a most size so
  // that it stays readable on short graphs and leaves room for the levels on tall ones.
  b.bottom = b.top + std::clamp((graph_bottom - b.top) * kBandShare, kBandLeast, kBandMost);
  b.zero = (b.top + b.bottom) / 2.0f;
  // Twelve dB fill half the band less the pad. A half height of 20 px with a pad of 2 would give
  // 1.5 px per dB.
  b.per_db = ((b.bottom - b.top) / 2.0f - kBandPad) / 12.0f;
  return b;
}

std::string transient_gain_text(float gain_db) {
  char text[32];
  // Values that would round to zero are caught first, since the signed format would print them as
  // +0.0 or -0.0. NaN reads 0.0 as well.
  if (std::fabs(gain_db) < 0.05f || std::isnan(gain_db))
    std::snprintf(text, sizeof text, "GAIN 0.0 dB");
  else
    std::snprintf(text, sizeof text, "GAIN %+.1f dB", static_cast<double>(gain_db));
  return text;
}

float transient_knob_offset(const TransientLayout& l) {
  const float w = l.strip_max.x - l.strip_min.x;
  // In a narrow strip the cap puts the knobs at its quarter points: a width of 100 gives an offset
  // of 25 from the centre.
  return std::min(w / 2.0f, kKnobSpacing + l.base) / 2.0f;
}

namespace {

void draw_hit(Painter& p, const EditorFonts& fonts, ImVec2 h0, ImVec2 h1, double attack_db, double sustain_db,
              uint32_t accent) {
  // Kept per thread so that their capacity survives from frame to frame; transient_hit_curves
  // clears and refills them.
  thread_local std::vector<ImVec2> in, out;
  p.fill_rect(h0, h1, kWell, kRounding);
  push_clip_inside(p, h0, h1);
  const float y0 = h0.y, yb = h1.y;
  stroke_segment(p, ImVec2(h0.x, y0 + kHeaderRule), ImVec2(h1.x, y0 + kHeaderRule), kRule, kRuleWidth);
  // Both the tint and the divider end where the attack gain reaches 0, so the picture agrees with
  // the model's split.
  const float xb = transient_attack_edge(h0, h1);
  stroke_segment(p, ImVec2(xb, y0 + kHeaderRuleTop), ImVec2(xb, yb), kRule, kRuleWidth);
  p.fill_rect(ImVec2(h0.x, y0 + kGraphHeader), ImVec2(xb, yb), colour_at_alpha(accent, 10));
  paint_caption(p, fonts, ImVec2(xb - kEdgeCaptionGap, yb - kEdgeCaptionRise), 2, "ATTACK", theme::kCaption);
  paint_caption(p, fonts, ImVec2(xb + kEdgeCaptionGap, yb - kEdgeCaptionRise), 0, "SUSTAIN", theme::kCaption);

  transient_hit_curves(h0, h1, attack_db, sustain_db, in, out);
  const float base = yb - kHitBase;
  // Input goes first and output over it, so the processed curve stays visible where they cross.
  fill_under_curve(p, in, base, colour_at_alpha(kInput, 56), colour_at_alpha(kInput, 12));
  stroke_polyline(p, in, colour_at_alpha(kInput, 204), kInputWidth);
  fill_under_curve(p, out, base, colour_at_alpha(accent, 51), colour_at_alpha(accent, 7));
  stroke_polyline(p, out, accent, kOutputWidth);

  const LegendEntry legend[2] = {{"IN", kInput}, {"OUT", accent}};
  graph_header(p, fonts, h0, h1, "ONE HIT", "HIT", legend);
  // The clip is popped before the frame is drawn, because its 1 px inset would cut the frame's
  // edge.
  p.list()->PopClipRect();
  scope_frame(p, h0, h1);
}

void draw_levels(Painter& p, const EditorFonts& fonts, ImVec2 l0, ImVec2 l1, const Tap* tap,
                 uint32_t accent) {
  p.fill_rect(l0, l1, kWell, kRounding);
  push_clip_inside(p, l0, l1);
  const float y0 = l0.y, yb = l1.y;
  stroke_segment(p, ImVec2(l0.x, y0 + kHeaderRule), ImVec2(l1.x, y0 + kHeaderRule), kRule, kRuleWidth);
  const TransientBand band = transient_gain_band(y0, yb);
  stroke_segment(p, ImVec2(l0.x, band.bottom + 0.5f), ImVec2(l1.x, band.bottom + 0.5f), kRule, kRuleWidth);
  stroke_segment(p, ImVec2(l0.x, band.zero), ImVec2(l1.x, band.zero), kZeroLine, kRuleWidth);

  float gain = 0.0f;
  // Rings 0 and 1 carry the two levels and ring 2 the gain. With fewer rings the band, its scale
  // and a 0.0 dB text are still drawn.
  if (tap && tap->ring_count() >= 3) {
    // The level view starts at the band's lower edge, so the traces and their dB grid share the
    // graph with the gain curve without covering it.
    const HistoryView view{tap, ImVec2(l0.x, band.bottom), ImVec2(l1.x, yb), kHistory, -60.0f, 6.0f};
    db_grid(p, view.min, view.max, -60.0f, 6.0f, 12.0f);
    tap_level_trace(view, p, 0, kInput, 0.28f, 0.7f);
    tap_level_trace(view, p, 1, accent, 0.0f, 1.0f);
    std::array<float, kHistory> values;
    tap->ring(2).read_newest(values);
    std::array<ImVec2, kHistory> points, zero;
    const float w = l1.x - l0.x;
    for (size_t j = 0; j < kHistory; ++j) {
      const float x = l0.x + static_cast<float>(j) / static_cast<float>(kHistory - 1) * w;
      // clamp would pass NaN through, so it is replaced first. The limit of 12 dB matches per_db,
      // which keeps the curve inside the band's pad.
      const float v = std::isnan(values[j]) ? 0.0f : std::clamp(values[j], -12.0f, 12.0f);
      points[j] = ImVec2(x, band.zero - v * band.per_db);
      zero[j] = ImVec2(x, band.zero);
    }
    fill_between_curves(p, points, zero, colour_at_alpha(kGain, 76));
    stroke_polyline(p, points, kGain, kGainWidth);
    gain = tap->slot(0);
    // The labels come after the traces so that the curves do not run over the figures.
    db_grid_labels(p, fonts, view.min, view.max, -60.0f, 6.0f, 12.0f, kWell);
  }
  ImFont* mono8 = mono_font(fonts, kScaleSize);
  graph_label(p, mono8, kScaleSize, ImVec2(l1.x - kScaleInset, band.zero - 12.0f * band.per_db + kScaleShift),
              Align::Right, theme::kCaption, kWell, "+12");
  graph_label(p, mono8, kScaleSize, ImVec2(l1.x - kScaleInset, band.zero + 12.0f * band.per_db - kScaleShift),
              Align::Right, theme::kCaption, kWell, "-12");
  paint_text_aligned(p, ImVec2(l0.x + kGainTextInset, y0 + kGainTextDrop), 0, transient_gain_text(gain),
                     mono_font(fonts, kGainTextSize), kGainTextSize, kGain);
  const LegendEntry legend[3] = {{"IN", kInput}, {"OUT", accent}, {"GAIN", kGain}};
  graph_header(p, fonts, l0, l1, "LEVEL \xC2\xB7 GAIN APPLIED", "LEVEL", legend);
  p.list()->PopClipRect();
  scope_frame(p, l0, l1);
}

}  // namespace

void transient_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, bool greyed, const Tap* tap) {
  Painter p(ImGui::GetWindowDrawList());
  // A greyed panel swaps one colour for the curves, legends and knobs alike; the knobs are still
  // drawn through param_knob.
  const uint32_t accent = greyed ? theme::kCaption : kAccent;
  const double attack_db = param_value(ctx.store, "attack_db");
  const double sustain_db = param_value(ctx.store, "sustain_db");
  const TransientLayout l = transient_layout(min, max);
  p.fill_rect(l.strip_min, l.strip_max, theme::kCard, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, theme::kOutline, kRounding);
  draw_hit(p, ctx.fonts, l.hit_min, l.hit_max, attack_db, sustain_db, accent);
  draw_levels(p, ctx.fonts, l.level_min, l.level_max, tap, accent);
  const float c = (l.strip_min.x + l.strip_max.x) / 2.0f, o = transient_knob_offset(l);
  const float y = l.strip_min.y + kStripTop + l.base / 2.0f;
  param_knob(ctx, c - o, y, l.base, "attack_db", "ATTACK", accent);
  param_knob(ctx, c + o, y, l.base, "sustain_db", "SUSTAIN", accent);
}

}  // namespace vq
