// The imager panel.
#include "panels/fx/utility/imager_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/utility/utility_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace utility_style::imager;  // the panel's colours and figures

constexpr float kPi = std::numbers::pi_v<float>;

constexpr size_t kScopePoints = 1536;

// PathStroke empties the path, so consecutive calls never join up.
void seg(ImDrawList* l, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  l->PathLineTo(a);
  l->PathLineTo(b);
  l->PathStroke(straight_alpha(colour), 0, width);
}

// The scope's points, from the oldest sample (15 % opaque) to the newest (75 %), as one mesh of squares.
void scope_points(ImDrawList* l, ImVec2 c, float g, const float* left, const float* right, uint32_t accent) {
  // PrimRect writes into space already reserved: six indices and four vertices a square. The loop
  // must write exactly kScopePoints squares to match.
  l->PrimReserve(static_cast<int>(kScopePoints * 6), static_cast<int>(kScopePoints * 4));
  for (size_t k = 0; k < kScopePoints; ++k) {
    const ImVec2 q = scope_point(c.x, c.y, g, left[k], right[k]);
    // The first point gets 0.15 * 255, cut to 38; the middle one (k = 768) gets 0.45 * 255, cut to
    // 114.
    const float o = std::clamp(
        (static_cast<float>(k) / static_cast<float>(kScopePoints) * kScopeFade + kScopeOldest) * 255.0f, 0.0f,
        255.0f);
    const uint32_t colour = straight_alpha(premul_alpha(accent, static_cast<uint32_t>(o)));
    l->PrimRect(ImVec2(q.x - kScopeDotHalf, q.y - kScopeDotHalf),
                ImVec2(q.x + kScopeDotHalf, q.y + kScopeDotHalf), colour);
  }
}

}  // namespace

// The limit of 20 matches the test that draws the bass-mono bar, so the knob's text and the bar
// switch off together.
std::string mono_below_text(double v) { return v < 20.0 ? std::string("off") : format_hz(v); }

// The step is taken per call, with no time argument. A level of 1.0 and a peak of 0.2 give 0.96,
// while a peak of 1.2 is taken at once.
float scope_level_follow(float level, float peak) {
  return level < peak ? peak : level + (peak - level) * 0.05f;
}

// A rotation by 45 degrees, 0.7071 being 1/√2; both terms are subtracted because screen y grows
// downward. With g = 100, l = r = 1 lands 141 above the centre, l = 1 with r = 0 lands 71 left and
// 71 up, and l = 1 with r = -1 lands 141 to the left.
ImVec2 scope_point(float cx, float cy, float g, float l, float r) {
  return ImVec2(cx - 0.7071f * (l - r) * g, cy - 0.7071f * (l + r) * g);
}

// Logarithmic, as 20 kHz is 1000 times 20 Hz: 200 Hz gives log 10 / log 1000, a third of the
// track. The floor of 1 Hz keeps the logarithm finite, but results below 20 Hz are negative, so
// the panel calls this only from 20 Hz up.
float mono_track_fraction(double hz) {
  return static_cast<float>(std::log(std::max(hz, 1.0) / 20.0) / std::log(1000.0));
}

// Without a usable Tap the panel still draws everything but the scope's points, and the scope
// level in `state` is left alone. Each well pushes its own clip rectangle and pops it before its
// frame is drawn, so the two calls must stay paired.
void imager_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, bool greyed, EffectPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  ImDrawList* l = p.list();
  const uint32_t accent = greyed ? theme::kCaption : kAccent;
  const Tap* tap = state.memory.tap.get();
  const KnobCardFrame frame = knob_card_frame(p, min, max);
  const ImVec2 P0 = frame.area_min, P1 = frame.area_max;
  // The scope is as wide as the area is high, up to half the area's width. An area of 400 by 150
  // gives the scope 150 and the meters 400 - 150 - 8 = 242.
  const float side = std::min((P1.x - P0.x) / 2.0f, P1.y - P0.y);
  const ImVec2 V0 = P0, V1(P0.x + side, P1.y);
  const ImVec2 Q0(V1.x + kViewGap, P0.y), Q1 = P1;

  // Vectorscope.
  p.fill_rect(V0, V1, kWell, kRounding);
  l->PushClipRect(ImVec2(V0.x + 1.0f, V0.y + 1.0f), ImVec2(V1.x - 1.0f, V1.y - 1.0f), true);
  const ImVec2 C((V0.x + V1.x) / 2.0f, (V0.y + V1.y) / 2.0f);
  // The well can be taller than it is wide, so r comes from the shorter side. The diagonals end at
  // (a, a), which is as far from the centre as the ends of the two axis lines.
  const float r = std::min(V1.x - V0.x, V1.y - V0.y) / 2.0f - kScopeInset, a = 0.7071f * r;
  for (const float d : {0.5f * r, r}) {
    const ImVec2 diamond[4] = {ImVec2(C.x, C.y - d), ImVec2(C.x + d, C.y), ImVec2(C.x, C.y + d),
                               ImVec2(C.x - d, C.y)};
    l->AddPolyline(diamond, 4, straight_alpha(kStrong), ImDrawFlags_Closed, kLineWidth);
  }
  seg(l, ImVec2(C.x, C.y - r), ImVec2(C.x, C.y + r), kStrong);
  seg(l, ImVec2(C.x - r, C.y), ImVec2(C.x + r, C.y), kWeak);
  seg(l, ImVec2(C.x - a, C.y - a), ImVec2(C.x + a, C.y + a), kWeak);
  seg(l, ImVec2(C.x + a, C.y - a), ImVec2(C.x - a, C.y + a), kWeak);
  paint_caption(p, ctx.fonts, ImVec2(C.x - a - kSideCaptionOut, C.y - a - kSideCaptionRise), 1, "L",
                theme::kMuted);
  paint_caption(p, ctx.fonts, ImVec2(C.x + a + kSideCaptionOut, C.y - a - kSideCaptionRise), 1, "R",
                theme::kMuted);
  paint_caption(p, ctx.fonts, ImVec2(C.x, C.y - r - kMidCaptionRise), 1, "MID", theme::kCaption);

  // These stand when there is no Tap with two rings: the meter rests at the centre, and -120 lies
  // below the -90 test further down, so the WIDTH line shows the setting.
  float correlation = 0.0f, side_db = -120.0f;
  if (tap && tap->ring_count() >= 2) {
    // The sample copies keep their memory between frames.
    static thread_local std::vector<float> left(kScopePoints), right(kScopePoints);
    // The peak loop and scope_points index kScopePoints samples of each copy without checking
    // their length.
    left.resize(kScopePoints);
    right.resize(kScopePoints);
    tap->ring(0).read_newest(left);
    tap->ring(1).read_newest(right);
    float peak = 0.0001f;
    for (size_t i = 0; i < kScopePoints; ++i)
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    state.imager_scope_level = scope_level_follow(state.imager_scope_level, peak);
    // The followed level is never below this frame's peak, so the outermost point lies at 1.4142 /
    // 1.5 = 0.94 of r, measured as the diamonds are, and stays inside the outer one. The floor of
    // 0.001 stops silence from being magnified without limit.
    const float g = r / (kScopeHeadroom * std::max(state.imager_scope_level, 0.001f));
    scope_points(l, C, g, left.data(), right.data(), accent);
    correlation = tap->slot(0);
    side_db = tap->slot(1);
  }
  paint_caption(p, ctx.fonts, ImVec2(V0.x + kTitleInset, V0.y + kTitleDrop), 0, "VECTORSCOPE",
                theme::kCaption);
  l->PopClipRect();
  scope_frame(p, V0, V1);

  // Correlation, width and bass mono.
  p.fill_rect(Q0, Q1, kWell, kRounding);
  l->PushClipRect(ImVec2(Q0.x + 1.0f, Q0.y + 1.0f), ImVec2(Q1.x - 1.0f, Q1.y - 1.0f), true);
  paint_caption(p, ctx.fonts, ImVec2(Q0.x + kTitleInset, Q0.y + kTitleDrop), 0, "CORRELATION",
                theme::kCaption);
  const ImVec2 B0(Q0.x + kMeterInset, Q0.y + kMeterTop), B1(Q1.x - kMeterInset, Q0.y + kMeterBottom);
  bipolar_meter(p, B0, B1, correlation, kNegative, kPositive);
  ImFont* mono = mono_font(ctx.fonts, kScaleSize);
  const float ty = B1.y + kScaleDrop;
  graph_label(p, mono, kScaleSize, ImVec2(B0.x, ty), Align::Left, theme::kCaption, kWell, "-1");
  graph_label(p, mono, kScaleSize, ImVec2((B0.x + B1.x) / 2.0f, ty), Align::Center, theme::kCaption, kWell,
              "0");
  graph_label(p, mono, kScaleSize, ImVec2(B1.x, ty), Align::Right, theme::kCaption, kWell, "+1");
  char text[48];
  std::snprintf(text, sizeof text, "%+.2f", static_cast<double>(correlation));
  p.text(mono_font(ctx.fonts, kReadoutSize), kReadoutSize, Q1.x - kMeterInset, Q0.y + kTitleDrop,
         Align::Right, correlation < 0.0f ? kNegative : theme::kText, text);

  const double width = param_value(ctx.store, "width");
  const double mono_below = param_value(ctx.store, "mono_below");
  paint_caption(p, ctx.fonts, ImVec2(Q0.x + kTitleInset, B1.y + kWidthDrop), 0, "WIDTH", theme::kCaption);
  // A measured side level above -90 dB takes the line; otherwise the width parameter is shown, 1.0
  // as "100 %".
  if (side_db > -90.0f)
    std::snprintf(text, sizeof text, "side %+.1f dB vs mid", static_cast<double>(side_db));
  else
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * width);
  p.text(mono_font(ctx.fonts, kWidthTextSize), kWidthTextSize, Q1.x - kMeterInset, B1.y + kWidthDrop,
         Align::Right, theme::kMuted, text);

  // The centre moves down in a low well rather than letting the gauge run into the WIDTH line.
  // With B1.y = 38 and Q1.y = 110, gy is max(80, 104) = 104.
  const float gx = (B0.x + B1.x) / 2.0f, gy = std::max(Q1.y - kGaugeBottomRise, B1.y + kGaugeLowest);
  // As gy is at least 66 below the meter, the height leaves at least 66 - 26 - 16 = 24 for the
  // radius. The least radius therefore matters only when the meter is very narrow.
  const float rho =
      std::max(std::min(gy - (B1.y + kWidthDrop) - kGaugeRoom, (B1.x - B0.x) / 2.0f), kGaugeLeast);
  // 41 rim points and one more for the gauge's centre, which only the filled sector uses.
  std::array<ImVec2, 42> arc;
  for (int i = 0; i <= 40; ++i) {
    // Angles are measured from straight up, hence the sine for x and the cosine for y.
    const float t = -kPi / 2.0f + static_cast<float>(i) * kPi / 40.0f;
    arc[static_cast<size_t>(i)] = ImVec2(gx + rho * std::sin(t), gy - rho * std::cos(t));
  }
  l->AddPolyline(arc.data(), 41, straight_alpha(kStrong), ImDrawFlags_None, kLineWidth);
  seg(l, ImVec2(gx, gy), ImVec2(gx - 0.7071f * rho, gy - 0.7071f * rho), kStrong);
  seg(l, ImVec2(gx, gy), ImVec2(gx + 0.7071f * rho, gy - 0.7071f * rho), kStrong);
  // Half the sector's opening: width 2 gives 90 degrees and fills the half circle, width 1 gives
  // 45 degrees and meets the two spokes drawn above. The clamp keeps the sector within a half
  // circle, which the convex fill below relies on.
  const float h = static_cast<float>(std::clamp(width / 2.0, 0.0, 1.0)) * kPi / 2.0f;
  // Below 0.01 rad, a width of about 0.013, the sector is too thin to fill and becomes one upright
  // line.
  if (h > 0.01f) {
    // The centre takes the first place and the rim moves up by one, so the closed outline runs
    // along both straight sides.
    arc[0] = ImVec2(gx, gy);
    for (int i = 0; i <= 40; ++i) {
      const float t = -h + static_cast<float>(i) * 2.0f * h / 40.0f;
      arc[static_cast<size_t>(i) + 1] = ImVec2(gx + rho * std::sin(t), gy - rho * std::cos(t));
    }
    l->AddConvexPolyFilled(arc.data(), 42, straight_alpha(premul_alpha(accent, kWidthFillAlpha)));
    l->AddPolyline(arc.data(), 42, straight_alpha(accent), ImDrawFlags_Closed, kWidthOutline);
  } else {
    seg(l, ImVec2(gx, gy), ImVec2(gx, gy - rho), accent, kMonoWidthLine);
  }

  const ImVec2 T0(B0.x, Q1.y - kTrackTopRise), T1(B1.x, Q1.y - kTrackBottomRise);
  p.fill_rect(T0, T1, kTrack, kTrackRounding);
  if (mono_below >= 20.0) {
    const float end = T0.x + (T1.x - T0.x) * mono_track_fraction(mono_below);
    p.fill_rect(T0, ImVec2(end, T1.y), kBassMono, kTrackRounding);
    const std::string hz = format_hz(mono_below);
    std::snprintf(text, sizeof text, "MONO BELOW %s", hz.c_str());
    paint_caption(p, ctx.fonts, ImVec2(end + kTrackCaptionGap, T0.y - kTrackCaptionRise), 0, text, kBassMono);
  } else {
    paint_caption(p, ctx.fonts, ImVec2(T0.x, T0.y - kTrackCaptionRise), 0, "BASS MONO OFF", theme::kCaption);
  }
  l->PopClipRect();
  scope_frame(p, Q0, Q1);

  // The count of 3 must match the knobs below, which sit in the middle of each step at 0.5, 1.5
  // and 2.5.
  const KnobCardRow row = knob_card_row(frame, min, max, 3, kKnobSpacing);
  const float k = frame.knob;

  param_knob(ctx, row.left + 0.5f * row.step, row.y, k, "width", "WIDTH", accent);
  param_knob(ctx, row.left + 1.5f * row.step, row.y, k, "mono_below", "MONO BELOW", kBassMono,
             mono_below_text);
  param_knob(ctx, row.left + 2.5f * row.step, row.y, k, "output_db", "OUTPUT", accent);
}

}  // namespace vq
