// The multiband panel: spectra of the device's input and output split into three bands by the two
// crossover markers, with each band's reduction, threshold line and detector level; band knob strips
// and the shared attack and release below.
#include "panels/fx/dynamics/multiband_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/panel_paint.h"
#include "panels/fx/single_effect.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

// The ends of the frequency axis. Their ratio, 24000 / 16 = 1500, is written out as a number in
// multiband_freq_x and multiband_crossover_drag, so a change here must be made there as well.
constexpr float kLowHz = 16.0f, kHighHz = 24000.0f;
using namespace dynamics_style::multiband;  // the panel's colours and figures

// Colours of one spectrum: the fill fades from fill_top to fill_bottom, and line strokes the curve
// on top of it.
struct Curve {
  uint32_t colour;
  uint32_t fill_top, fill_bottom, line;
};
// Entry k goes with memory.spectra[k] and Tap ring 6 + k. The second is drawn later and so lies
// over the first.
constexpr Curve kCurves[2] = {
    {0xff86786f, colour_at_alpha(0xff86786f, 35), colour_at_alpha(0xff86786f, 2),
     colour_at_alpha(0xff86786f, 127)},
    {0xffe0e6e8, colour_at_alpha(0xffe0e6e8, 25), colour_at_alpha(0xffe0e6e8, 2),
     colour_at_alpha(0xffe0e6e8, 216)},
};

}  // namespace

// Ordered from low to high, because the index also picks the band's edges, its strip and its Tap
// slots. The table is static, so references to its entries stay valid.
const std::array<MultibandBand, 3>& multiband_bands() {
  static constexpr std::array<MultibandBand, 3> kBands = {{
      {"low", "LOW", 0xff6a6ad4, "low_threshold_db", "low_ratio", "low_gain_db"},
      {"mid", "MID", 0xff45a5e3, "mid_threshold_db", "mid_ratio", "mid_gain_db"},
      {"high", "HIGH", 0xffc8b34f, "high_threshold_db", "high_ratio", "high_gain_db"},
  }};
  return kBands;
}

// Works upwards from the bottom: the knob section takes the height its rows need and the graph
// gets the rest. A wide panel puts the three strips and the shared knobs in one row; a narrow one
// uses two.
MultibandLayout multiband_layout(ImVec2 min, ImVec2 max) {
  MultibandLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.pad = l.wide ? kWideMargin : kNarrowMargin;
  l.knob = l.wide ? kWideKnob : kNarrowKnob;
  l.row = kRowExtra + l.knob + (l.wide ? 0.0f : kNarrowRowExtra);
  l.rows = l.wide ? 1 : 2;
  const float left = min.x + l.pad, right = max.x - l.pad, bottom = max.y - l.pad;
  const float s = bottom - (static_cast<float>(l.rows) * l.row + kSectionGap);
  l.section_min = ImVec2(left, s);
  l.section_max = ImVec2(right, bottom);
  l.graph_min = ImVec2(left, min.y + l.pad);
  l.graph_max = ImVec2(right, s - kSectionGap);
  const float top = s + kSectionGap, w = right - left, mid = left + w / 2.0f;
  if (l.wide) {
    for (int k = 0; k < 3; ++k) {
      l.strip_min[k] = ImVec2(left + kWideStripShare * static_cast<float>(k) * w, top);
      l.strip_max[k] = ImVec2(left + kWideStripShare * static_cast<float>(k + 1) * w, top + l.row);
    }
    l.shared_x0 = left + kWideSharedFrom * w;
    l.shared_x1 = right;
    l.shared_y = top + kKnobTop + l.knob / 2.0f;
  } else {
    // Low and mid share the upper row; high sits below low, which leaves the lower right for
    // attack and release.
    l.strip_min = {ImVec2(left, top), ImVec2(mid, top), ImVec2(left, top + l.row)};
    l.strip_max = {ImVec2(mid, top + l.row), ImVec2(right, top + l.row), ImVec2(mid, top + 2.0f * l.row)};
    l.shared_x0 = left + kNarrowSharedFrom * w;
    l.shared_x1 = left + kNarrowSharedTo * w;
    l.shared_y = top + l.row + kKnobTop + l.knob / 2.0f;
  }
  const float cell = std::min((l.shared_x1 - l.shared_x0) / 2.0f, kKnobSpacing + l.knob);
  const float centre = (l.shared_x0 + l.shared_x1) / 2.0f;
  // The two knobs sit half a cell either side of the centre: with centre 300 and a cell of 80 they
  // land at 260 and 340.
  for (int j = 0; j < 2; ++j) l.shared_x[j] = centre - cell + (static_cast<float>(j) + 0.5f) * cell;
  return l;
}

// Keeps the upper split at least 1.5 times the lower, so the mid band keeps some width: 1000 and
// 1200 Hz give 1500, while 1000 and 4000 give 4000. If the lower split is NaN, the upper one is
// returned as it came.
double multiband_high_split(double low_hz, double high_hz) {
  const double floor = 1.5 * low_hz;
  if (std::isnan(floor)) return high_hz;
  return std::max(high_hz, floor);
}

// Logarithmic position: 16 Hz at gx0, 24 kHz at gx0 + width, and about 620 Hz in the middle.
// Values under 1 Hz count as 1 to keep the logarithm finite. The result may fall outside the
// graph, so callers limit it where that matters.
float multiband_freq_x(double hz, float gx0, float width) {
  return gx0 + width * static_cast<float>(std::log(std::max(hz, 1.0) / kLowHz) / std::log(1500.0));
}

// One point for every two pixels, from 64 to 640; a graph 1000 px wide gets 500. NaN is replaced
// before the cast, which could not represent it.
size_t multiband_spectrum_points(float width) {
  const float n = std::floor(width / 2.0f);
  return static_cast<size_t>(std::isnan(n) ? 64.0f : std::clamp(n, 64.0f, 640.0f));
}

// Puts 0 dB at the top of the threshold scale and -60 dB at its foot, kScaleBottom above the
// graph's lower edge. Levels outside the range stop at the ends. NaN passes through the clamp, so
// it is caught afterwards and drawn at the foot.
float multiband_level_y(double db, float gy1, float height) {
  const double frac = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
  return (gy1 - kScaleBottom) - static_cast<float>(std::isnan(frac) ? 0.0 : frac) * (height - kScaleRoom);
}

// Follows the same scale as multiband_level_y, so the line keeps up with the pointer. With 240 px
// of scale, 12 px down lowers the threshold by 3 dB, or by 0.75 dB with shift.
double multiband_threshold_drag(double start, float d, bool shift, float height) {
  if (!(height > kScaleRoom)) return start;  // a graph without a threshold scale moves nothing
  const double moved = static_cast<double>(shift ? d * 0.25f : d);
  return start - moved * 60.0 / static_cast<double>(height - kScaleRoom);
}

// Moves along the logarithmic axis, so equal distances multiply the frequency by equal factors. On
// a 1000 px graph, 100 px to the right takes 1000 Hz to about 2078 Hz. The result is not limited
// to the axis here.
double multiband_crossover_drag(double start, float d, float gx0, float width) {
  if (!(width > 0.0f)) return start;
  const float x = multiband_freq_x(start, gx0, width);
  return kLowHz * std::pow(1500.0, static_cast<double>((x + d - gx0) / width));
}

// Anything under 0.05 dB, and NaN, gives plain zero, which avoids showing "-0.0 dB". A reduction
// of 3.24 reads "-3.2 dB".
std::string multiband_reduction_text(float gr_db) {
  if (!(gr_db >= 0.05f)) return "0.0 dB";
  char text[24];
  std::snprintf(text, sizeof text, "-%.1f dB", static_cast<double>(gr_db));
  return text;
}

// The coloured rule is measured upwards from the strip's top edge. The band index is clamped, so
// an out-of-range one draws the nearest band.
void multiband_band_strip(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, int band, float knob) {
  const MultibandBand& b = multiband_bands()[static_cast<size_t>(std::clamp(band, 0, 2))];
  p.fill_rect(ImVec2(min.x + kBandRuleInset, min.y - kBandRuleTop),
              ImVec2(max.x - kBandRuleInset, min.y - kBandRuleBottom), colour_at_alpha(b.colour, 204),
              kBandRuleRounding);
  // Three cells centred in the strip: with u at 80 the knobs stand 80 px left of the middle, on it
  // and 80 px right of it.
  const float u = std::min((max.x - min.x) / 3.0f, kKnobSpacing + knob);
  const float left = (min.x + max.x) / 2.0f - 1.5f * u, y = min.y + kBandKnobTop + knob / 2.0f;
  param_knob(ctx, left + 0.5f * u, y, knob, b.threshold, "THRESH", b.colour);
  param_knob(ctx, left + 1.5f * u, y, knob, b.ratio, "RATIO", b.colour);
  param_knob(ctx, left + 2.5f * u, y, knob, b.gain, "GAIN", b.colour);
}

namespace {

// The spectrum of one analysis block as points across the graph; empty when nothing reaches -120 dB.
void spectrum_points(const SpectrumState& s, ImVec2 g0, ImVec2 g1, std::vector<ImVec2>& out) {
  out.clear();
  // An empty curve also returns here, so the division by n below has at least one point.
  if (std::none_of(s.curve.begin(), s.curve.end(), [](float v) { return v >= -120.0f; })) return;
  const float w = g1.x - g0.x, h = g1.y - g0.y, n = static_cast<float>(s.curve.size());
  for (size_t i = 0; i < s.curve.size(); ++i) {
    // Each point stands in the middle of its share of the width: 300 points over 600 px start 1 px
    // in.
    const float x = g0.x + (static_cast<float>(i) + 0.5f) * w / n;
    // Spans -84 dB at the bottom to -6 dB at the top, with -45 dB halfway. Quiet points may sink 2
    // % of the height below the edge, where the panel's clip hides the line.
    out.emplace_back(x, g1.y - std::clamp((s.curve[i] + 84.0f) / 78.0f, -0.02f, 1.0f) * h);
  }
}

}  // namespace

// Draws the graph from back to front inside one clip: grid, band tints, spectra, each band's
// readings and threshold, crossovers, then the frequency labels. The knobs follow once the clip
// has ended. Parameter values are read before the handle that edits them, so a drag shows from the
// next frame on.
void multiband_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  const ParamStore& store = ctx.store;
  Painter p(ImGui::GetWindowDrawList());
  const MultibandLayout l = multiband_layout(min, max);
  const ImVec2 g0 = l.graph_min, g1 = l.graph_max;
  const float gw = g1.x - g0.x, gh = g1.y - g0.y;

  p.fill_rect(l.section_min, l.section_max, theme::kCard, kRounding);
  stroke_rect_inside(p, l.section_min, l.section_max, theme::kOutline, kRounding);
  p.fill_rect(g0, g1, theme::kWell, kRounding);
  push_clip_inside(p, g0, g1);

  const FreqGraph graph{g0.x, g0.y, g1.x, g1.y, kLowHz, kHighHz};
  draw_freq_grid(p, graph);
  const double low_hz = param_value(store, "low_freq");
  const double high_stored = param_value(store, "high_freq");
  // The raised value sets the band edges and the marker's position and text; it is not written
  // back to the parameter.
  const double high_hz = multiband_high_split(low_hz, high_stored);
  // Band k runs from edges[k] to edges[k + 1], so neighbouring bands share an edge.
  const float edges[4] = {g0.x, multiband_freq_x(low_hz, g0.x, gw), multiband_freq_x(high_hz, g0.x, gw),
                          g1.x};
  const auto& bands = multiband_bands();
  for (int k = 0; k < 3; ++k)
    p.fill_rect(ImVec2(edges[k], g0.y), ImVec2(edges[k + 1], g1.y), colour_at_alpha(bands[k].colour, 15));

  const Tap* tap = memory.tap.get();
  // The two spectra read rings 6 and 7, so the Tap needs at least eight.
  if (tap && tap->ring_count() >= 8) {
    // Kept between frames so that its storage is reused.
    thread_local std::vector<ImVec2> points;
    const size_t n = multiband_spectrum_points(gw);
    // After a stall the spectra advance by at most a tenth of a second.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    for (int k = 0; k < 2; ++k) {
      SpectrumState& s = memory.spectra[k];
      tap_spectrum(s, tap->ring(6 + static_cast<size_t>(k)), tap->sample_rate(), graph, n, dt, 4.5f);
      spectrum_points(s, g0, g1, points);
      // A silent spectrum is skipped without holding back the other one.
      if (points.empty()) continue;
      fill_under_curve(p, points, g1.y, kCurves[k].fill_top, kCurves[k].fill_bottom);
      stroke_polyline(p, points, kCurves[k].line, kSpectrumWidth);
    }
  }

  ImFont* mono = mono_font(ctx.fonts, kReductionTextSize);
  for (int k = 0; k < 3; ++k) {
    const MultibandBand& b = bands[k];
    const float gr = tap ? std::max(tap->slot(k), 0.0f) : 0.0f;
    const float level = tap ? tap->slot(3 + k) : -120.0f;
    // A crossover beyond the axis would put a band's edge outside the graph, so both sides are
    // limited for the bars, texts and grab area.
    const float a = std::max(edges[k], g0.x), e = std::min(edges[k + 1], g1.x);
    // A reduction of 24 dB or more fills half the graph's height; 12 dB fills a quarter. Bars of
    // half a pixel or less are left out.
    const float bar = std::clamp(gr / 24.0f, 0.0f, 1.0f) * gh / 2.0f;
    if (bar > 0.5f)
      p.fill_rect(ImVec2(a + kBarInset, g0.y + kBarTop), ImVec2(e - kBarInset, g0.y + kBarTop + bar),
                  kReductionBar, kBarRounding);
    paint_caption(p, ctx.fonts, ImVec2(a + kBandTextInset, g0.y + kBandTextDrop), 0, b.caption, b.colour);
    graph_label(p, mono, kReductionTextSize, ImVec2(e - kBandTextInset, g0.y + kBandTextDrop), Align::Right,
                gr > 0.05f ? kReduction : theme::kCaption, theme::kWell, multiband_reduction_text(gr));

    // One reading serves the line, its label and the test that brightens the level bar.
    const double t = param_value(store, b.threshold);
    const float yt = multiband_level_y(t, g1.y, gh);
    const auto drag = [&](double start, float d, bool fine) {
      return multiband_threshold_drag(start, d, fine, gh);
    };
    const Response r = graph_handle(
        ctx, snapshot, b.threshold, b.threshold, ImVec2(a + kBandTextInset, yt - kLineGrab),
        ImVec2(e - kBandTextInset, yt + kLineGrab), HandleAxis::Vertical, drag, ImGuiMouseCursor_ResizeNS);
    const bool hot = r.hovered || r.dragged;
    stroke_segment(p, ImVec2(a + kThresholdInset, yt), ImVec2(e - kThresholdInset, yt), hot ? kHot : b.colour,
                   hot ? kThresholdHotWidth : kThresholdWidth);
    graph_label(p, mono_font(ctx.fonts, kThresholdTextSize), kThresholdTextSize,
                ImVec2((a + e) / 2.0f, yt - kThresholdTextRise), Align::Center, b.colour, theme::kWell,
                format_unit_value(UnitKind::Db, t));
    // At -60 dB the bar would have no height, since its foot is the bottom of the same scale.
    // Above the threshold it is drawn at alpha 242 instead of 102.
    if (level > -60.0f) {
      const float yl = multiband_level_y(level, g1.y, gh);
      p.fill_rect(ImVec2(e - kLevelLeft, yl), ImVec2(e - kLevelRight, g1.y - kScaleBottom),
                  colour_at_alpha(b.colour, level > t ? 242 : 102), kLevelRounding);
    }
  }

  const char* const names[2] = {"low_freq", "high_freq"};
  // The upper marker uses the raised split, so it stands on the edge between the mid and high
  // tints.
  const double shown[2] = {low_hz, high_hz};
  ImFont* chip_font = mono_font(ctx.fonts, kChipTextSize);
  for (int j = 0; j < 2; ++j) {
    const float xc = multiband_freq_x(shown[j], g0.x, gw);
    // The fine flag is ignored: crossovers move at one speed with or without it.
    const auto slide = [&](double start, float d, bool) {
      return multiband_crossover_drag(start, d, g0.x, gw);
    };
    const Response r =
        graph_handle(ctx, snapshot, names[j], names[j], ImVec2(xc - kLineGrab, g0.y),
                     ImVec2(xc + kLineGrab, g1.y), HandleAxis::Horizontal, slide, ImGuiMouseCursor_ResizeEW);
    const bool hot = r.hovered || r.dragged;
    stroke_segment(p, ImVec2(xc, g0.y), ImVec2(xc, g1.y), hot ? kHot : theme::kMuted,
                   hot ? kCrossoverHotWidth : kCrossoverWidth);
    const ImVec2 c0(xc - kChipHalfWidth, g1.y - kChipTop), c1(xc + kChipHalfWidth, g1.y - kChipBottom);
    p.fill_rect(c0, c1, kChip, kChipRounding);
    stroke_rect_inside(p, c0, c1, theme::kOutline, kChipRounding);
    paint_text_aligned(p, ImVec2(xc, g1.y - kChipTextRise), 1, format_hz(shown[j]), chip_font, kChipTextSize,
                       theme::kText);
  }
  // Drawn after the curves and markers so that the labels stay on top, yet still inside the clip.
  draw_freq_labels(p, mono_font(ctx.fonts, kGridTextSize), graph, theme::kWell);
  p.list()->PopClipRect();
  scope_frame(p, g0, g1);

  // The strips lie below the graph, so they have to come after its clip is popped.
  for (int k = 0; k < 3; ++k) multiband_band_strip(ctx, p, l.strip_min[k], l.strip_max[k], k, l.knob);
  param_knob(ctx, l.shared_x[0], l.shared_y, l.knob, "attack_ms", "ATTACK", kSharedAccent);
  param_knob(ctx, l.shared_x[1], l.shared_y, l.knob, "release_ms", "RELEASE", kSharedAccent);
}

}  // namespace vq
