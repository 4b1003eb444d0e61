// The de-esser panel: input and output spectra on a log frequency axis, the split frequency as a line
// to drag with the band above it tinted, the detector's level bar and threshold tick at the line, the
// reduction meter and three knobs.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace dynamics_style::deesser;  // the panel's colours and figures

// Must match the 200 and 22000 given to FreqGraph in deesser_panel, or the split line drifts off
// the grid: 22000 / 200 = 110.
const float kSpan = std::log(110.0f);  // 200 Hz to 22 kHz

uint32_t at_alpha(uint32_t c, int a) { return with_alpha(c, (static_cast<float>(a) + 0.5f) / 255.0f); }

// The spectrum curve's points; they keep their allocation between frames.
std::vector<ImVec2>& curve_points() {
  // One vector per thread, shared by both spectra, so a curve has to be drawn before the next one
  // is built.
  thread_local std::vector<ImVec2> pts;
  return pts;
}

// Left to right order on the strip; the names are the same parameter keys deesser_panel reads.
constexpr struct {
  const char* name;
  const char* label;
} kKnobs[3] = {{"freq", "FREQUENCY"}, {"threshold_db", "THRESHOLD"}, {"amount_db", "REDUCTION"}};

}  // namespace

// Works from the bottom up: the strip takes its fixed height, then graph and meter share what is
// left above it. The graph stops 42 px short of the right and the meter is 34 wide, which leaves 8
// px between them.
DeesserLayout deesser_layout(ImVec2 min, ImVec2 max) {
  DeesserLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  const float x0 = min.x + m, y0 = min.y + m, x1 = max.x - m, y1 = max.y - m;
  l.strip_min = ImVec2(x0, y1 - (kStripExtra + l.base));
  l.strip_max = ImVec2(x1, y1);
  l.graph_min = ImVec2(x0, y0);
  l.graph_max = ImVec2(x1 - kGraphEndBeforeRight, l.strip_min.y - kStripGap);
  l.meter_min = ImVec2(x1 - kMeterWidth, y0);
  l.meter_max = ImVec2(x1, l.strip_min.y - kStripGap);
  // Three cells share the width until they reach the cap. A wide frame of 800 px has 776 inside
  // its margins, so min(258.7, 62 + 44) gives 106.
  l.knob_cell = std::min((x1 - x0) / 3.0f, kKnobSpacing + l.base);
  l.knob_left = (x0 + x1) / 2.0f - 1.5f * l.knob_cell;
  l.knob_y = l.strip_min.y + kStripTop + l.base / 2.0f;
  return l;
}

float deesser_x(const DeesserLayout& l, double hz) {
  const float w = l.graph_max.x - l.graph_min.x;
  // The floor of 1 Hz keeps the logarithm finite. 2 kHz lands at ln 10 / ln 110, about 49 % of the
  // width; below 200 Hz the result lies left of the graph.
  return l.graph_min.x + w * std::log(static_cast<float>(std::max(hz, 1.0)) / 200.0f) / kSpan;
}

size_t deesser_points(float graph_width) {
  const float n = std::floor(graph_width / 2.0f);
  // NaN is replaced first because clamp would pass it on, and converting it to size_t is
  // undefined. Widths of 100, 800 and 2000 px give 64, 400 and 560 points.
  return static_cast<size_t>(std::clamp(std::isnan(n) ? 64.0f : n, 64.0f, 560.0f));
}

// Paints back to front, since later draw calls cover earlier ones. Without a Tap the spectra and
// level bar are left out and the meter gets 0, while the split line and knobs still work.
void deesser_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PanelMemory& memory) {
  const EditorFonts& fonts = ctx.fonts;
  const DeesserLayout l = deesser_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  const ImVec2 g0 = l.graph_min, g1 = l.graph_max;
  const float wg = g1.x - g0.x, hg = g1.y - g0.y;
  const double freq = param_value(ctx.store, "freq");
  const float thr = static_cast<float>(param_value(ctx.store, "threshold_db"));
  const float amount = static_cast<float>(param_value(ctx.store, "amount_db"));
  const float xs = deesser_x(l, freq);
  const Tap* tap = memory.tap.get();

  p.fill_rect(l.strip_min, l.strip_max, dyn::kStrip, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, dyn::kInner, kRounding);
  p.fill_rect(g0, g1, dyn::kGraph, kRounding);
  // Keeps the drawing 1 px inside the graph until the matching PopClipRect; the frame is stroked
  // after that so it is not cut.
  p.list()->PushClipRect(ImVec2(g0.x + 1.0f, g0.y + 1.0f), ImVec2(g1.x - 1.0f, g1.y - 1.0f), true);
  const FreqGraph axis{g0.x, g0.y, g1.x, g1.y, 200.0, 22000.0};
  draw_freq_grid(p, axis);
  p.fill_rect(ImVec2(xs, g0.y), g1, at_alpha(kAccent, 17));

  // The loop reads rings 2 and 3, so four must exist.
  if (tap && tap->ring_count() >= 4) {
    const size_t n = deesser_points(wg);
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    static constexpr uint32_t kColour[2] = {dyn::kIn, dyn::kOut};
    static constexpr int kFill[2] = {40, 51}, kLine[2] = {127, 229};
    for (int k = 0; k < 2; ++k) {
      SpectrumState& s = memory.spectra[k];
      tap_spectrum(s, tap->ring(static_cast<size_t>(k) + 2), tap->sample_rate(), axis, n, dt, 4.5f);
      // Skips a curve with no point at -120 dB or above, which includes an empty or all-NaN one.
      // Its spectrum state has already been updated by then.
      if (std::none_of(s.curve.begin(), s.curve.end(), [](float v) { return v >= -120.0f; })) continue;
      std::vector<ImVec2>& pts = curve_points();
      pts.resize(s.curve.size());
      for (size_t i = 0; i < pts.size(); ++i) {
        const float x = g0.x + (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * wg;
        // -84 dB is the bottom and -6 dB the top, so -45 dB sits halfway. Lower values and NaN
        // stop at -0.02, just under the graph, where the clip hides the line.
        const float f = (s.curve[i] + 84.0f) / 78.0f;
        pts[i] = ImVec2(x, g1.y - std::clamp(std::isnan(f) ? -0.02f : f, -0.02f, 1.0f) * hg);
      }
      fill_under_curve(p, pts, g1.y, at_alpha(kColour[k], kFill[k]), at_alpha(kColour[k], 5));
      p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()),
                            straight_alpha(at_alpha(kColour[k], kLine[k])), ImDrawFlags_None, kSpectrumWidth);
    }
  }

  float gr = 0.0f;
  if (tap) {
    const float yt = g0.y + kLevelTop, yb = g1.y - kLevelBottom, ht = yb - yt;
    p.fill_rect(ImVec2(xs + kLevelLeft, yt), ImVec2(xs + kLevelRight, yb), kLevelTrack, kLevelRounding);
    const float level = tap->slot(1);
    // Maps -72..0 dB to 0..1, so -36 dB fills half the track. NaN survives the clamp and is turned
    // into an empty bar below.
    const float fill = std::clamp((level + 72.0f) / 72.0f, 0.0f, 1.0f);
    p.fill_rect(ImVec2(xs + kLevelLeft, yb - (std::isnan(fill) ? 0.0f : fill) * ht),
                ImVec2(xs + kLevelRight, yb), level > thr ? kAccent : at_alpha(kAccent, 114), kLevelRounding);
    // Same scale as the bar, so the bar's top meets the tick exactly when level equals threshold.
    const float ty = yb - std::clamp((thr + 72.0f) / 72.0f, 0.0f, 1.0f) * ht;
    p.fill_rect(ImVec2(xs + kTickLeft, ty - kTickHalfHeight), ImVec2(xs + kTickRight, ty + kTickHalfHeight),
                kThreshold);
    const std::string tick = format_unit_value(UnitKind::Db, thr);
    graph_label(p, mono_font(fonts, kTickTextSize), kTickTextSize,
                ImVec2(xs + kCaptionLead, ty - kTickTextRise), Align::Left, kThreshold, dyn::kGraph, tick);
    const float slot = tap->slot(0);
    // The comparison is false for NaN as well as for negatives, so both become 0.
    gr = slot > 0.0f ? slot : 0.0f;
  }

  // The frequency under the line moved by d px: the drag follows the log axis.
  const Response r = graph_handle(
      ctx, snapshot, "freq", "freq", ImVec2(xs - kLineGrab, g0.y), ImVec2(xs + kLineGrab, g1.y),
      HandleAxis::Horizontal,
      [&l, g0, wg](double start, float d, bool) {
        // Inverse of deesser_x, applied to the start position plus d. On an 800 px graph, 80 px
        // multiplies the frequency by 110^0.1, about 1.6, so 2000 Hz becomes 3200 Hz.
        return 200.0 * std::pow(110.0, static_cast<double>((deesser_x(l, start) + d - g0.x) / wg));
      },
      ImGuiMouseCursor_ResizeEW);
  const bool active = r.active();
  const float lw = active ? kLineHotWidth : kLineWidth;
  // Drawn at the frequency read at the top of the call, so a change made by the handle shows from
  // the next frame.
  p.fill_rect(ImVec2(xs - lw / 2.0f, g0.y), ImVec2(xs + lw / 2.0f, g1.y), active ? kWhite : kAccent);

  char caption[48];
  std::snprintf(caption, sizeof caption, "SIBILANCE ABOVE %s", format_hz(freq).c_str());
  const float w = caption_width(fonts, caption);
  // Right of the line only if the text fits: a 150 px caption needs more than 6 + 18 + 150 = 174
  // px up to the graph's edge.
  if (g1.x - kCaptionTail > xs + kCaptionLead + w)
    paint_caption(p, fonts, ImVec2(xs + kCaptionLead, g0.y + kCaptionDrop), 0, caption, kAccent);
  else
    paint_caption(p, fonts, ImVec2(xs - kCaptionBefore, g0.y + kCaptionDrop), 2, caption, kAccent);
  paint_caption(p, fonts, ImVec2(g0.x + kCaptionBefore, g0.y + kCaptionDrop), 0, "SPECTRUM", dyn::kCaption);
  draw_freq_labels(p, mono_font(fonts, kGridTextSize), axis, dyn::kGraph);
  p.list()->PopClipRect();
  scope_frame(p, g0, g1);

  // The last argument follows the reduction setting but never drops below 6: 3 dB passes 6, 12 dB
  // passes 12.
  gr_meter(p, fonts, l.meter_min, l.meter_max, gr, std::max(amount, 6.0f));
  // The half cell gives knob centres; knob_left is 1.5 cells left of the middle, so knob 1 is
  // centred in the panel.
  for (int i = 0; i < 3; ++i)
    param_knob(ctx, l.knob_left + (static_cast<float>(i) + 0.5f) * l.knob_cell, l.knob_y, l.base,
               kKnobs[i].name, kKnobs[i].label, kAccent);
}

}  // namespace vq
