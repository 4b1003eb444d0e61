// The chorus panel.
#include "panels/fx/modulation/chorus_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/modulation/modulation_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace modulation_style::chorus;  // the panel's colours and figures

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Strokes through the draw list's shared path, which must be empty on entry; PathStroke empties it
// again.
void seg(ImDrawList* l, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  l->PathLineTo(a);
  l->PathLineTo(b);
  l->PathStroke(straight_alpha(colour), 0, width);
}

// Screen y grows downwards, so lo sits on the bottom edge d.w and hi on the top edge d.y. Values
// outside the scale are pinned to an edge. Needs hi above lo.
float scale_y(const ChorusScale& s, const ImVec4& d, float v) {
  return d.w - (d.w - d.y) * std::clamp((v - s.lo) / (s.hi - s.lo), 0.0f, 1.0f);
}

}  // namespace

ChorusScale chorus_scale(float d, float c) {
  // The margin beyond the sweep is 35 % of the depth but at least 1 ms, which keeps the scale from
  // collapsing to zero height when the depth is 0.
  const float m = std::max(0.35f * d, 1.0f);
  const float s = 2.0f * (d + m);
  // Takes the finest step that cuts the span s into at most nine parts, with 10 ms as the last
  // resort. Depth 2 and delay 7 give m = 1 and s = 6; half steps would make 12 parts, so g is 1
  // and the scale runs from 4 to 10.
  const float g = 2.0f * s <= 9.0f   ? 0.5f
                  : s <= 9.0f        ? 1.0f
                  : s / 2.0f <= 9.0f ? 2.0f
                  : s / 5.0f <= 9.0f ? 5.0f
                                     : 10.0f;
  // Both ends are rounded outwards to multiples of g, so grid lines counted up from lo also meet
  // hi. The low end stops at 0, as a delay cannot be negative.
  return {std::floor(std::max(c - d - m, 0.0f) / g) * g, std::ceil((c + d + m) / g) * g, g};
}

void chorus_delay_curve(size_t count, ImVec4 area, ChorusScale scale, float delay_ms, float depth_ms,
                        float cycles, float phase, std::vector<ImVec2>& out) {
  out.resize(count + 1);
  // A count of 0 still yields one point, at the left edge, without dividing by zero.
  const float n = static_cast<float>(std::max<size_t>(count, 1));
  for (size_t i = 0; i <= count; ++i) {
    const float f = static_cast<float>(i) / n;
    // The delay is held at 0.5 ms or more, so a depth greater than the delay flattens the troughs.
    // A phase of 0.25 starts the curve at its peak.
    const float v = std::max(0.5f, delay_ms + depth_ms * std::sin(kTwoPi * (cycles * f + phase)));
    out[i] = ImVec2(area.x + (area.z - area.x) * f, scale_y(scale, area, v));
  }
}

void chorus_hint_into(char (&buf)[96], double rate_hz, double depth_ms, double feedback) {
  // The floor on the rate keeps the division finite; the longest cycle shown is 100 s.
  const double cycle = 1.0 / std::max(rate_hz, 0.01);
  // A sine delay changes fastest at 2 pi * rate * depth, and that slope is the relative pitch
  // shift; the 1000 turns ms into seconds. A rate of 0.8 Hz and a depth of 3 ms give 0.0151, about
  // 26 cents, with a cycle of 1.25 s.
  const double cents = 1200.0 * std::log2(1.0 + 2.0 * std::numbers::pi * rate_hz * depth_ms / 1000.0);
  std::snprintf(buf, sizeof buf, "%.2f s per cycle   \xC2\xB1%.0f cents%s", cycle, cents,
                feedback > 0.01 ? "   feedback on" : "");
}

std::string chorus_hint(double rate_hz, double depth_ms, double feedback) {
  char buf[96];
  chorus_hint_into(buf, rate_hz, depth_ms, feedback);
  return buf;
}

void chorus_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, bool greyed, const Tap* tap) {
  Painter p(ImGui::GetWindowDrawList());
  ImDrawList* l = p.list();
  // Greying replaces only the accent, which the left curve and the knobs use; the right channel
  // keeps its colours.
  const uint32_t accent = greyed ? theme::kCaption : kAccent;
  const KnobCardFrame frame = knob_card_frame(p, min, max);
  const ImVec2 P0 = frame.area_min, P1 = frame.area_max;
  p.fill_rect(P0, P1, kWell, kRounding);
  // Clips one unit inside the well. It must be popped before scope_frame, which draws on the
  // well's very edge.
  l->PushClipRect(ImVec2(P0.x + 1.0f, P0.y + 1.0f), ImVec2(P1.x - 1.0f, P1.y - 1.0f), true);
  seg(l, ImVec2(P0.x, P0.y + kHeaderRuleAt), ImVec2(P1.x, P0.y + kHeaderRuleAt), kRule, kLineWidth);
  const ImVec4 D(P0.x + kPlotLeft, P0.y + kPlotTop, P1.x - kPlotRight, P1.y - kPlotBottom);

  const double rate = param_value(ctx.store, "rate_hz");
  const double depth_d = param_value(ctx.store, "depth_ms");
  const float d = static_cast<float>(depth_d), c = static_cast<float>(param_value(ctx.store, "delay_ms"));
  const double feedback = param_value(ctx.store, "feedback");
  const ChorusScale s = chorus_scale(d, c);
  const auto y_of = [&](float v) { return scale_y(s, D, v); };

  ImFont* mono = mono_font(ctx.fonts, kLabelSize);
  // The slack lets the line at hi be drawn even if the running sum ends a hair above it.
  for (float v = s.lo; v <= s.hi + 0.01f; v += s.step) {
    // The half unit puts a thin line on the middle of a pixel row, so it isn't smeared over two.
    const float y = std::round(y_of(v)) + 0.5f;
    seg(l, ImVec2(P0.x, y), ImVec2(P1.x, y), kGrid, kLineWidth);
    char label[16];
    std::snprintf(label, sizeof label, s.step < 1.0f ? "%.1f ms" : "%.0f ms", static_cast<double>(v));
    p.text(mono, kLabelSize, P0.x + kLabelInset, y - kLabelRise, Align::Left, kLabel, label);
  }

  // The curve buffers keep their memory from frame to frame.
  static thread_local std::vector<ImVec2> left, right, centre;
  // One curve segment for every two units of width; a plot too narrow gives 0 rather than a
  // negative count.
  const size_t n = static_cast<size_t>(std::max(std::floor((D.z - D.x) / 2.0f), 0.0f));
  // Delay comes before depth here, the reverse of chorus_scale.
  chorus_delay_curve(n, D, s, c, d, 2.0f, 0.0f, left);
  chorus_delay_curve(n, D, s, c, d, 2.0f, 0.25f, right);
  const float yc = y_of(c);
  centre.resize(left.size());
  // The centre line repeats the x of each left point. The right curve shares them too, being built
  // from the same n and D, so both bands pair up point by point.
  for (size_t i = 0; i < left.size(); ++i) centre[i] = ImVec2(left[i].x, yc);

  const ImVec2 dash[2] = {ImVec2(D.x, yc), ImVec2(D.z, yc)};
  paint_dashed_line(p, dash, kCentreWidth, kLabel, kCentreDash, kCentreDashGap);
  // Bands go down before the outlines, and the left outline comes last so that it stays on top
  // where the two cross.
  fill_between_curves(p, left, centre, premul_alpha(accent, kLeftBandAlpha));
  fill_between_curves(p, right, centre, kRightBand);
  l->AddPolyline(right.data(), static_cast<int>(right.size()), straight_alpha(kRight), ImDrawFlags_None,
                 kRightWidth);
  l->AddPolyline(left.data(), static_cast<int>(left.size()), straight_alpha(accent), ImDrawFlags_None,
                 kLeftWidth);

  float q = tap ? std::fmod(tap->slot(0), 1.0f) : 0.0f;
  // fmod keeps the sign, so a negative phase is lifted into range: -0.25 becomes 0.75. NaN fails
  // this test and is set to 0 on the next line.
  if (q < 0.0f) q += 1.0f;
  if (std::isnan(q)) q = 0.0f;
  // The plot spans two cycles and the phase covers one, so the discs move over the left half only:
  // q = 0.5 sits a quarter of the way across.
  const float qx = D.x + (D.z - D.x) * q / 2.0f;
  for (const auto& [colour, offset] : {std::pair{accent, 0.0f}, std::pair{kRight, 0.25f}}) {
    // The same formula, floor and channel offset as chorus_delay_curve, so each disc rides on its
    // curve. A change to one has to be made in the other.
    const float v = std::max(0.5f, c + d * std::sin(kTwoPi * (q + offset)));
    l->AddCircleFilled(ImVec2(qx, y_of(v)), kDiscRadius, straight_alpha(kDisc), kDiscSegments);
    l->AddCircle(ImVec2(qx, y_of(v)), kDiscRadius, straight_alpha(colour), kDiscSegments, kDiscOutline);
  }

  const LegendEntry legend[2] = {{"LEFT", accent}, {"RIGHT", kRight}};
  char hint[96];
  chorus_hint_into(hint, rate, depth_d, feedback);
  legend_row(p, ctx.fonts, P0, P1, "DELAY TIME", legend, hint, theme::kMuted);
  l->PopClipRect();
  scope_frame(p, P0, P1);

  static constexpr const char* kKnobs[5][2] = {{"rate_hz", "RATE"},
                                               {"depth_ms", "DEPTH"},
                                               {"delay_ms", "DELAY"},
                                               {"feedback", "FEEDBACK"},
                                               {"mix", "MIX"}};
  const KnobCardRow row = knob_card_row(frame, min, max, 5, kKnobSpacing);
  // Each knob is centred in its slot, hence the added half step.
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, row.left + (static_cast<float>(i) + 0.5f) * row.step, row.y, frame.knob, kKnobs[i][0],

               kKnobs[i][1], accent);
}

}  // namespace vq
