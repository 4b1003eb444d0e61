// The resonance suppressor panel: the spectrum in and out with what is cut band by band, the focus range
// as two draggable edges and the depth as a dashed line, the DEPTH knob with the live largest cut, and a
// row of the stereo mode, the DELTA switch, six knobs and the latency note.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/fx/card_layout.h"
#include "panels/fx/card_style.h"
#include "panels/fx/key_scale.h"
#include "panels/fx/vocal/vocal_panels.h"
#include "panels/fx/vocal/vocal_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace card_style::graph;  // the family's graph frame, bottom row and side card
using namespace card_style::bottom_row;
using namespace card_style::side_card;
using namespace vocal_style::resonance;  // the panel's own

// Reads the device's tap and parameter store anew each frame, paints the result and lets its
// controls change those same parameters. resonance_panel runs the graph first, because the largest
// cut found there is what the side card shows; the bottom row needs nothing from either. Spectra
// persist in the caller's PanelMemory, while the band tail and the smoothed cut persist in a
// scratch kept per track. Without a tap the grid, edges and controls still work, but no curve or
// depth line appears and the cut reads zero. Dragging an edge inverts the log-frequency mapping
// used to draw it, so the two formulas must change together.
constexpr size_t kBands = 128;

const std::array<std::string, 4>& stereo_options() {
  static const std::array<std::string, 4> s = {"STEREO", "M/S", "MID", "SIDE"};
  return s;
}

// The id contains the track, so each track smooths its own cut from one frame to the next. The
// tail holds two frames of 128 bands, which is what guarantees one whole frame inside it wherever
// writing has got to.
ResonanceScratch& scratch_for(const DeviceSnapshot& snapshot) {
  const ImGuiID id = widget_id("res_scr", snapshot.track.c_str(), "");
  if (ResonanceScratch* kept = memory_get<ResonanceScratch>(id)) return *kept;
  ResonanceScratch fresh;
  fresh.tail.assign(2 * kBands, 0.0f);
  fresh.display.assign(kBands, 0.0f);
  memory_set(id, std::move(fresh));
  return *memory_get<ResonanceScratch>(id);
}

// Strokes through the path calls rather than AddLine, which would shift both ends by half a pixel;
// here the line lands exactly on the coordinates given.
void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

struct Plot {
  float left, top, right, bottom;
  // Log scale over three decades: 20 Hz gives left, 20 kHz gives right, and about 632 Hz the
  // middle. Input is floored at 1 Hz to keep the logarithm finite, but the result is not clamped,
  // so a frequency under 20 Hz lands left of the plot and relies on the clip rectangle.
  float x(double hz) const {
    return left + static_cast<float>(std::log(std::max(hz, 1.0) / 20.0) / std::log(1000.0)) * (right - left);
  }
};

// The caller supplies x, so the grab zone and the line share the position worked out at the start
// of the frame. The caption reads the parameter after the handle has run.
void focus_edge(PanelContext& ctx, Painter& p, const Plot& plot, const DeviceSnapshot& snapshot,
                const char* name, const char* label, float x, bool left_label) {
  const ParamSpec* spec = catalog_param(ctx.store, name);
  const double lo = spec ? spec->min : 20.0, hi = spec ? spec->max : 20000.0;
  const float width = plot.right - plot.left;
  // The drag is measured against the same plot width that placed the edge, which keeps the edge
  // under the pointer. The third argument, the fine-drag flag, is ignored here.
  const auto move = [&](double start, float dx, bool) {
    return resonance_edge_value(start, dx, width, lo, hi);
  };
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "focus/%s", name);
  const Response r = graph_handle(ctx, snapshot, name, id_text, ImVec2(x - kEdgeGrab, plot.top),
                                  ImVec2(x + kEdgeGrab, plot.bottom), HandleAxis::Horizontal, move,
                                  ImGuiMouseCursor_ResizeEW);
  const double value = param_value(ctx.store, name);
  const bool hot = r.hovered || r.dragged;
  line(p, ImVec2(x, plot.top), ImVec2(x, plot.bottom), hot ? kWhite : kFocus,
       hot ? kEdgeHotWidth : kEdgeWidth);
  char text[40];
  const std::string hz = format_hz(value);
  std::snprintf(text, sizeof text, "%s %s", label, hz.c_str());
  paint_caption(
      p, ctx.fonts,
      ImVec2(left_label ? x + kEdgeCaptionGap : x - kEdgeCaptionGap, plot.bottom - kEdgeCaptionRise),
      left_label ? 0 : 2, text, kFocus);
}

// What the graph found that the side card shows.
struct CutNow {
  float largest = 0.0f;
};

CutNow draw_graph(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, const DeviceSnapshot& snapshot,
                  PanelMemory& memory) {
  const ParamStore& store = ctx.store;
  const double depth = param_value(store, "depth_db");
  const double low_hz = param_value(store, "low_hz"), high_hz = param_value(store, "high_hz");
  const bool delta = param_value(store, "delta") > 0.5;
  p.fill_rect(a, b, kBackground, kRounding);
  // Everything up to the matching PopClipRect is cut to the inside of the frame, including curve
  // points that fall outside the plot. The frame itself is painted after the pop so that it is not
  // clipped.
  p.list()->PushClipRect(ImVec2(a.x + kClipInset, a.y + kClipInset),
                         ImVec2(b.x - kClipInset, b.y - kClipInset), true);
  line(p, ImVec2(a.x, a.y + kRuleY), ImVec2(b.x, a.y + kRuleY), kRule);
  const Plot plot{a.x, a.y + kPlotTop, b.x, b.y};
  const FreqGraph g{plot.left, plot.top, plot.right, plot.bottom, 20.0, 20000.0};
  draw_freq_grid(p, g);
  // Sorted so that the two shaded areas stay to the left and right of the focus range even if the
  // parameters cross.
  const double lo = std::min(low_hz, high_hz), hi = std::max(low_hz, high_hz);
  const float xlo = plot.x(lo), xhi = plot.x(hi);
  p.fill_rect(ImVec2(plot.left, plot.top), ImVec2(xlo, plot.bottom), kOutside);
  p.fill_rect(ImVec2(xhi, plot.top), ImVec2(plot.right, plot.bottom), kOutside);

  ResonanceScratch& sc = scratch_for(snapshot);
  CutNow cut;
  const Tap* tap = memory.tap.get();
  if (tap) {
    // Capped at a tenth of a second, so that a stalled frame does not make the smoothing leap by
    // the whole pause.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    const float pw = plot.right - plot.left, ph = plot.bottom - plot.top;
    const size_t n =
        static_cast<size_t>(std::clamp(std::trunc(kSpectrumPerPoint * pw), kSpectrumLeast, kSpectrumMost));
    std::vector<ImVec2>& points = sc.points;
    // Ring 0 is drawn as the filled input and ring 1 as the output line over it. Each has its own
    // spectrum state, since tap_spectrum carries that state between frames.
    for (size_t ring = 0; ring < 2 && ring < tap->ring_count(); ++ring) {
      SpectrumState& s = memory.spectra[ring];
      tap_spectrum(s, tap->ring(ring), tap->sample_rate(), g, n, dt, kSpectrumTilt);
      // A curve with no value at or above -120 dB is skipped; otherwise the clamp below would draw
      // it as a flat line along the bottom.
      if (std::none_of(s.curve.begin(), s.curve.end(), [](float v) { return v >= -120.0f; })) continue;
      points.clear();
      // Maps -90 dB to the bottom and -6 dB to the top, so -48 dB sits halfway. The lower clamp of
      // -0.02 lets quiet parts dip just under the plot edge instead of tracing a line along it.
      // Each point sits in the middle of its share of the width.
      for (size_t i = 0; i < s.curve.size(); ++i)
        points.emplace_back(plot.left + (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * pw,
                            plot.bottom - std::clamp((s.curve[i] + 90.0f) / 84.0f, -0.02f, 1.0f) * ph);
      if (ring == 0) {
        fill_under_curve(p, points, plot.bottom, kInFillTop, kInFillBottom);
        p.list()->AddPolyline(points.data(), static_cast<int>(points.size()), straight_alpha(kInLine),
                              ImDrawFlags_None, kInWidth);
      } else {
        p.list()->AddPolyline(points.data(), static_cast<int>(points.size()), straight_alpha(kOutLine),
                              ImDrawFlags_None, kOutWidth);
      }
    }
    // When the device is not live the target becomes all zeros rather than the display being
    // cleared, so the last cut curve sinks away through resonance_smooth. The number on the side
    // card drops to zero at once.
    const bool live = tap->slot(3) > 0.5f;
    float frame[kBands] = {};
    // The result can be ignored because an incomplete read fills the frame with zeros, which the
    // smoothing treats as no cut.
    if (tap->ring_count() >= 3) (void)resonance_newest_frame(tap->ring(2), sc.tail, frame);
    if (!live) std::fill(std::begin(frame), std::end(frame), 0.0f);
    resonance_smooth(sc.display, frame, dt);
    cut.largest = live ? tap->slot(0) : 0.0f;

    // Slot 1 gives the frequency of the last band; the floor of 1000 Hz keeps the band spacing
    // usable before the device has reported one.
    const double nyq = std::max(static_cast<double>(tap->slot(1)), 1000.0);
    // Points per dB of cut. The cut share of the plot height stands for 1.25 times the depth, with
    // the depth counted as at least 6 dB: a depth of 12 makes it span 15 dB, and a depth of 3
    // makes it span 7.5. From 6 dB up, the depth line therefore stays at four fifths of that
    // share.
    const float k = ph * kCutShare / std::max(1.25f * std::max(static_cast<float>(depth), 6.0f), 1.0f);
    if (std::any_of(sc.display.begin(), sc.display.end(), [](float v) { return v > 0.05f; })) {
      points.clear();
      // Bands are spaced evenly in log frequency, with band 0 at 20 Hz and band 127 at nyq. Cuts
      // hang down from the top edge. The points vector is reused, which is fine because the
      // spectra have already been handed to the draw list.
      for (size_t band = 0; band < kBands; ++band)
        points.emplace_back(plot.x(20.0 * std::pow(nyq / 20.0, static_cast<double>(band) / 127.0)),
                            plot.top + sc.display[band] * k);
      fill_under_curve(p, points, plot.top, kCutFillTop, kCutFillBottom);
      p.list()->AddPolyline(points.data(), static_cast<int>(points.size()), straight_alpha(kCut),
                            ImDrawFlags_None, kCutWidth);
    }
    // Uses the same scale as the cut curve, so a band that reaches the dashed line is being cut by
    // the full depth.
    const float yd = plot.top + static_cast<float>(depth) * k;
    const ImVec2 dash[2] = {ImVec2(xlo, yd), ImVec2(xhi, yd)};
    paint_dashed_line(p, dash, kDepthWidth, kDepthLine, kDepthDash, kDepthDashGap);
    char text[32];
    std::snprintf(text, sizeof text, "-%.1f dB", depth);
    graph_label(p, mono_font(ctx.fonts, kDepthTextSize), kDepthTextSize,
                ImVec2(xhi - kDepthTextInset, yd + kDepthTextDrop), Align::Right, kDepthText, kBackground,
                text);
  }

  draw_freq_labels(p, mono_font(ctx.fonts, kFreqScaleSize), g, kBackground);
  focus_edge(ctx, p, plot, snapshot, "low_hz", "LOW", xlo, true);
  focus_edge(ctx, p, plot, snapshot, "high_hz", "HIGH", xhi, false);
  const LegendEntry legend[3] = {{"IN", kInLegend}, {"OUT", kOutLegend}, {"CUT", kCut}};
  if (delta)
    caption_fit(p, ctx.fonts, a, b, "SPECTRUM \xC2\xB7 LISTENING TO WHAT IS REMOVED", "DELTA", legend);
  else
    caption_fit(p, ctx.fonts, a, b, "SPECTRUM \xC2\xB7 WHAT IS CUT", "SPECTRUM", legend);
  p.list()->PopClipRect();
  scope_frame(p, a, b);
  return cut;
}

std::string db_one_decimal(double v) {
  char t[24];
  std::snprintf(t, sizeof t, "%.1f dB", v);
  return t;
}

void draw_side(PanelContext& ctx, Painter& p, const CardLayout& l, const DeviceSnapshot& snapshot,
               const CutNow& cut) {
  const ImVec2 s0 = l.side_min, s1 = l.side_max;
  // The knob takes the layout's size unless the card is too short for it, and never goes below
  // kHeroLeast even if that overfills the card.
  const float size = std::max(std::min(l.hero, s1.y - kHeroBottom - s0.y - kHeroRoom), kHeroLeast);
  (void)hero_knob(ctx, s0, ImVec2(s1.x, s1.y - kHeroBottom), size, snapshot, "depth_db", "DEPTH", kCut,
                  db_one_decimal);
  paint_caption(p, ctx.fonts, ImVec2(s0.x + kSideInset, s1.y - kStateRise), 0, "CUTTING NOW",
                theme::kCaption);
  char text[32];
  // Below 0.05 dB the formatted value would round to "-0.0 dB", so a plain zero in the muted
  // colour is shown instead.
  const bool idle = cut.largest < 0.05f;
  if (idle)
    std::snprintf(text, sizeof text, "0.0 dB");
  else
    std::snprintf(text, sizeof text, "-%.1f dB", static_cast<double>(cut.largest));
  p.text(mono_font(ctx.fonts, kCutNowSize), kCutNowSize, s1.x - kSideInset, s1.y - kStateRise, Align::Right,
         idle ? theme::kMuted : kCut, text);
  const ImVec2 a(s0.x + kSideInset, s1.y - kMeterTop), b(s1.x - kSideInset, s1.y - kMeterBottom);
  p.fill_rect(a, b, kMeterWell, kMeterRounding);
  const float depth = static_cast<float>(param_value(ctx.store, "depth_db"));
  // The meter shows the cut as a share of the depth: 6 dB with a depth of 12 fills half. The
  // divisor is at least 1, so a depth of zero cannot divide by zero.
  const float frac = std::clamp(cut.largest / std::max(depth, 1.0f), 0.0f, 1.0f);
  if (frac > 0.0f) p.fill_rect(a, ImVec2(a.x + frac * (b.x - a.x), b.y), kCut, kMeterRounding);
  stroke_rect_inside(p, a, b, kMeterOutline, kMeterRounding);
}

void draw_bottom(PanelContext& ctx, Painter& p, const CardLayout& l, const DeviceSnapshot& snapshot) {
  const ImVec2 b0 = l.bottom_min, b1 = l.bottom_max;
  const float yc = b0.y + kRowDrop + l.extra / 2.0f;
  const float strip_right = b0.x + kInset + (l.wide ? kWideStereo : kNarrowStereo);
  // Kept from going negative before the cast, since a negative number would turn into a huge
  // index.
  const size_t sel = static_cast<size_t>(std::max(param_int(param_value(ctx.store, "stereo"), 0, 1000), 0));
  if (const auto picked =
          segmented(ctx, ImVec2(b0.x + kInset, yc - kToggleAbove), ImVec2(strip_right, yc + kToggleBelow),
                    widget_id("seg", snapshot.track.c_str(), "stereo"), stereo_options(), sel, kFocus)) {
    const ParamWrite w[1] = {{"stereo", static_cast<double>(*picked)}};
    set_param_values(ctx, w, std::nullopt);
  }
  const float toggle_right = strip_right + kControlGap + (l.wide ? kWideDelta : kNarrowDelta);
  (void)param_toggle(ctx, ImVec2(strip_right + kControlGap, yc - kToggleAbove),
                     ImVec2(toggle_right, yc + kToggleBelow), "delta", "DELTA", kCut);
  const float W = b1.x - b0.x;
  // Knobs start where the switch ends, as a fraction of the row. The cap guarantees them a minimum
  // share of the width when the controls on the left take up most of a narrow row.
  const float a = std::min((toggle_right + kControlGap - b0.x) / W, kKnobsFromMost);
  const char* names[6] = {"sharpness", "selectivity", "attack_ms", "release_ms", "mix", "output_db"};
  const char* labels[6] = {"SHARPNESS", "SELECTIVITY", "ATTACK", "RELEASE", "MIX", "OUTPUT"};
  // Each knob is centred in a sixth of what remains: with a at 0.4 and W at 1000 the centres run
  // from 450 to 950 in steps of 100.
  for (int i = 0; i < 6; ++i)
    param_knob(ctx, b0.x + a * W + (static_cast<float>(i) + 0.5f) * (1.0f - a) * W / 6.0f, yc + kKnobDrop,
               l.extra, names[i], labels[i], kFocus);
  char text[64];
  // The space after the escaped dot is needed: a hex escape swallows every hex digit that follows,
  // and the C of COMPENSATED is one.
  std::snprintf(text, sizeof text, "LATENCY %d MS \xC2\xB7 COMPENSATED",
                resonance_latency_ms(ctx.store.sample_rate()));
  paint_caption(p, ctx.fonts, ImVec2(b0.x + kInset, b1.y - kFooterRise), 0, text, theme::kCaption);
}

}  // namespace

bool resonance_newest_frame(const TapRing& ring, std::vector<float>& tail, std::span<float, 128> frame) {
  tail.resize(2 * kBands);
  // The frame's place comes from the count the copy was taken at: a write index read apart from the copy
  // could put the frame boundary elsewhere and mix two analysis frames.
  const uint64_t count = ring.read_newest(tail);
  // wr counts the values of the frame still being written, which sit at the end of the tail, so
  // the newest whole frame starts at 128 - wr. With count at 300, wr is 44 and the frame is
  // tail[84] to tail[211]. A count under 128 holds no whole frame and gives zeros and false.
  const size_t wr = static_cast<size_t>(count % kBands);
  const bool complete = count >= kBands + wr;
  for (size_t b = 0; b < kBands; ++b) frame[b] = complete ? tail[kBands - wr + b] : 0.0f;
  return complete;
}

void resonance_smooth(std::span<float> display, std::span<const float> target, float dt) {
  const size_t n = std::min(display.size(), target.size());
  for (size_t b = 0; b < n; ++b) {
    const float v = target[b];
    float& d = display[b];
    if (v > d)
      d += (v - d) * std::min(40.0f * dt, 1.0f);
    else
      d = std::max(d - 30.0f * dt, v);
  }
}

// Turns the start frequency into a position, adds the drag and converts back. With a width of 900,
// 200 Hz lies at 300, so a drag of 300 gives 2000 Hz before snapping. Clamping comes after the
// snap so that rounding cannot leave the parameter's range.
double resonance_edge_value(double start, float dx, float width, double lo, double hi) {
  const double w = std::max(static_cast<double>(width), 1.0);
  const double at = std::log(std::max(start, 1.0) / 20.0) / std::log(1000.0) * w + static_cast<double>(dx);
  return std::clamp(snap_to_step(UnitKind::Hz, 20.0 * std::pow(1000.0, at / w)), lo, hi);
}

// The frame length doubles above 60 kHz, which keeps the time about equal: both 48 kHz and 96 kHz
// give 21 ms. The negated test also answers 0 for a rate that is not a number.
int resonance_latency_ms(double sample_rate) {
  if (!(sample_rate > 0.0)) return 0;
  const double frame = sample_rate > 60000.0 ? 2048.0 : 1024.0;
  return static_cast<int>(std::lround(frame * 1000.0 / sample_rate));
}

void resonance_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const CardLayout l = graph_card(p, min, max, kSideWidth);
  const CutNow cut = draw_graph(ctx, p, l.graph_min, l.graph_max, snapshot, memory);
  draw_side(ctx, p, l, snapshot, cut);
  draw_bottom(ctx, p, l, snapshot);
}

}  // namespace vq
