// The modulation panels' LFO view, sync-and-rate block, curves and value texts.
#include "panels/fx/modulation/mod_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "panels/draw/fonts.h"
#include "panels/fx/modulation/modulation_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/step_knobs.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace modulation_style::mod_helpers;  // the panel's colours and figures

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Uses floor rather than fmod so that negative input also lands in 0..1: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// The format must take exactly one double. Text beyond 31 characters is cut.
std::string printed(const char* fmt, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

// Strokes through the draw list's shared path, so it must not be called while another path is
// being built.
void seg_line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  ImDrawList* l = p.list();
  l->PathLineTo(a);
  l->PathLineTo(b);
  l->PathStroke(straight_alpha(colour), 0, width);
}

float phaser_sweep_curve(const PhaserCurveData& d, float x, uint64_t channel) {
  const float q = frac(x + static_cast<float>(channel) * d.offset);
  // The quarter-cycle shift starts the sweep at its lowest point and puts the highest at q = 0.5.
  // Depth 1 reaches 2.5 octaves either way; a depth of 0.4 around 800 Hz runs from 400 to 1600 Hz.
  return d.centre_hz * std::exp2(d.depth * 2.5f * std::sin(kTwoPi * q - std::numbers::pi_v<float> / 2.0f));
}

float flanger_delay_curve(const FlangerCurveData& d, float x, uint64_t channel) {
  // A triangle from -1 at the start of the cycle to 1 at its middle and back.
  const float t = 1.0f - 4.0f * std::fabs(frac(x + static_cast<float>(channel) * d.offset) - 0.5f);
  // Through zero, the result is signed and swings evenly about 0, so the plot's scale must reach
  // below zero.
  if (d.through_zero) return d.delay_ms * d.depth * t;
  // Otherwise the delay starts at delay_ms and dips to delay_ms * (1 - depth) at mid-cycle: 5 ms
  // at depth 0.8 falls to 1 ms. The floor keeps it above zero at full depth, which a logarithmic
  // scale needs.
  return std::max(d.delay_ms * (1.0f - d.depth * (0.5f * t + 0.5f)), 0.02f);
}

// Each shape gives w in -1..1, where 1 is full gain and -1 the deepest cut. The triangle and the
// sine start the cycle at the cut, the square and the falling ramp at full gain.
float tremolo_gain_curve(const TremoloCurveData& d, float x, uint64_t channel) {
  const float q = frac(x + static_cast<float>(channel) * d.offset);
  float w;
  switch (d.shape) {
    case 1:
      w = 1.0f - 4.0f * std::fabs(q - 0.5f);
      break;
    case 2:
      w = q < 0.5f ? 1.0f : -1.0f;
      break;
    case 3:
      w = 1.0f - 2.0f * q;
      break;
    default:
      w = std::sin(kTwoPi * q - std::numbers::pi_v<float> / 2.0f);
  }
  // The wet gain runs from 1 - depth to 1 and is blended with an unchanged dry part. Depth 0.6 and
  // mix 0.5 bottom out at 0.5 * 0.4 + 0.5 = 0.7.
  return d.mix * (1.0f - d.depth * (0.5f - 0.5f * w)) + (1.0f - d.mix);
}

std::string mod_rate_text(double v) { return printed(v < 1.0 ? "%.2f Hz" : "%.1f Hz", v); }
std::string feedback_text(double v) { return printed("%+.0f %%", v * 100.0); }
std::string delay_ms_text(double v) {
  // The precision is chosen before rounding, so 9.999 prints as "10.00 ms".
  return printed(v >= 100.0 ? "%.0f ms" : v >= 10.0 ? "%.1f ms" : "%.2f ms", v);
}
std::string degrees_text(double v) { return printed("%.0f\xC2\xB0", v); }
std::string smooth_text(double v) { return printed("%.1f ms", v); }
std::string reverb_width_text(double v) {
  // The limit is half a percent, below which the number would be printed as 0 %.
  return v < 0.005 ? std::string("mono") : printed("%.0f %%", v * 100.0);
}
std::string reverb_early_text(double v) {
  if (v < 0.02) return "tail only";
  if (v > 0.98) return "early only";
  return printed("%.0f %%", v * 100.0);
}
std::string reverb_rate_text(double v) { return printed("%.2f Hz", v); }
std::string phaser_curve_label(float v) { return format_hz(static_cast<double>(v)); }
std::string flanger_curve_label(float v) {
  // Catches values a hair off zero, which could otherwise print as "-0.0 ms".
  return std::fabs(v) < 1e-4f ? std::string("0") : printed("%.1f ms", static_cast<double>(v));
}
std::string tremolo_curve_label(float v) { return printed("%.0f %%", static_cast<double>(v) * 100.0); }

PlotRect lfo_plot_rect(ImVec2 min, ImVec2 max) {
  return {ImVec2(min.x + kPlotLeft, min.y + kPlotTop), ImVec2(max.x - kPlotInset, max.y - kPlotInset)};
}

float lfo_value_y(const PlotRect& plot, float lo, float hi, bool log, float v) {
  // The logarithmic form needs lo above 0, and both forms need hi different from lo. On
  // 100..10000, 1000 lands at 0.5, half way up. The floor on v keeps zero and negative values out
  // of the logarithm; they end on the bottom edge.
  const float n = log ? std::log(std::max(v, 1e-6f) / lo) / std::log(hi / lo) : (v - lo) / (hi - lo);
  return plot.max.y - (plot.max.y - plot.min.y) * std::clamp(n, 0.0f, 1.0f);
}

// Bit i set means grid value i gets a label. The walk is greedy: the first value is kept, then
// each one far enough from the last one kept, so skipped values don't count. Grid order therefore
// decides which labels win. Only the first 32 values fit the mask.
uint32_t lfo_label_mask(const PlotRect& plot, float lo, float hi, bool log, std::span<const float> grid) {
  uint32_t mask = 0;
  float last = std::numeric_limits<float>::max();
  for (size_t i = 0; i < grid.size() && i < 32; ++i) {
    const float t = lfo_value_y(plot, lo, hi, log, grid[i]);
    if (std::fabs(last - t) >= kLabelSpacing) {
      mask |= 1u << i;
      last = t;
    }
  }
  return mask;
}

PhaseMark lfo_phase_mark(const PlotRect& plot, float slot) {
  // fmod keeps the sign, so negative phases are lifted by one cycle. A slot of 3.25 gives q =
  // 0.25, an eighth of the way across because the plot holds two cycles.
  float q = std::fmod(slot, 1.0f);
  if (q < 0.0f) q += 1.0f;
  return {q, plot.min.x + (plot.max.x - plot.min.x) * q / 2.0f};
}

// Works in two layers: the grid and curves go through cached_picture, while the labels and the
// moving phase mark are drawn directly on every call. Both use y_of, which keeps them aligned.
PlotRect lfo_shape_view(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max,
                        const DeviceSnapshot& snapshot, const Tap* tap, bool show_phase, uint32_t accent,
                        uint8_t cache_tag, std::span<const double> values, float lo, float hi, bool log,
                        LfoCurve curve, CurveLabel label, std::span<const float> grid) {
  p.fill_rect(min, max, kWell, kRounding);
  const PlotRect plot = lfo_plot_rect(min, max);
  const float px0 = plot.min.x, py0 = plot.min.y, px1 = plot.max.x, py1 = plot.max.y;
  const auto y_of = [&](float v) { return lfo_value_y(plot, lo, hi, log, v); };

  const uint64_t id = hash_label(snapshot.track, cache_tag);
  // The key is made from values and the rectangle alone. The scale, grid, accent and curve are not
  // part of it, so any setting that alters the curve has to appear in values.
  const uint64_t key = space_picture_key(values, min, max, 0);
  // Everything in here must draw through q, the painter handed in, and not through p. Nothing that
  // moves with the Tap belongs here.
  cached_picture(p, fonts, id, key, [&](Painter& q, std::vector<float>&) {
    for (const float v : grid) {
      const float g = std::round(y_of(v)) + 0.5f;
      seg_line(q, ImVec2(min.x + 1.0f, g), ImVec2(max.x - 1.0f, g), kGrid);
    }
    for (const float f : {0.0f, 0.5f, 1.0f}) {
      const float xf = std::round(px0 + f * (px1 - px0)) + 0.5f;
      seg_line(q, ImVec2(xf, py0 - kLinesAbove), ImVec2(xf, py1), f == 0.5f ? kMidLine : kGrid);
    }
    // One segment for every two units of width, and at least 8, so the division by n below is
    // always sound.
    const size_t n = static_cast<size_t>(std::max(0.5f * (px1 - px0), 8.0f));
    std::vector<ImVec2> pts(n + 1);
    // Channel 1 is drawn first so that channel 0, with its fill and accent line, lies on top.
    for (const uint64_t ch : {uint64_t{1}, uint64_t{0}}) {
      for (size_t i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // t crosses the plot once while the curve takes phase in cycles, hence 2 * t for two
        // cycles.
        pts[i] = ImVec2(px0 + t * (px1 - px0), y_of(curve(2.0f * t, ch)));
      }
      if (ch == 1) {
        q.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(kRightCurve),
                              ImDrawFlags_None, kRightCurveWidth);
      } else {
        fill_under_curve(q, pts, py1, with_alpha(accent, kFillTopAlpha / 255.0f),
                         with_alpha(accent, kFillBottomAlpha / 255.0f));
        q.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(accent),
                              ImDrawFlags_None, kCurveWidth);
      }
    }
  });

  // Keeps labels and discs off the well's border; the pop before the return must stay paired with
  // it.
  p.list()->PushClipRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), true);
  const uint32_t mask = lfo_label_mask(plot, lo, hi, log, grid);
  ImFont* mono = mono_font(fonts, kLabelSize);
  for (size_t i = 0; i < grid.size() && i < 32; ++i) {
    if (!(mask & (1u << i))) continue;
    const std::string text = label(grid[i]);
    graph_label(p, mono, kLabelSize, ImVec2(min.x + kLabelInset, y_of(grid[i]) - kLabelRise), Align::Left,
                kLabel, kWell, text);
  }
  if (show_phase && tap) {
    const PhaseMark m = lfo_phase_mark(plot, tap->slot(0));
    for (const uint64_t ch : {uint64_t{1}, uint64_t{0}}) {
      const uint32_t colour = ch == 1 ? kRight : accent;
      seg_line(p, ImVec2(m.x, py0 - kLinesAbove), ImVec2(m.x, py1), kMarkerLine);
      // m.x is at half the phase and the curve was sampled at twice the plot fraction, so the same
      // phase falls on the drawn line.
      const float my = y_of(curve(m.phase, ch));
      p.list()->AddCircleFilled(ImVec2(m.x, my), kDiscRadius, straight_alpha(kDisc), kDiscSegments);
      p.list()->AddCircle(ImVec2(m.x, my), kDiscRadius, straight_alpha(colour), kDiscSegments, kDiscOutline);
    }
  }
  p.list()->PopClipRect();
  return plot;
}

// Keeps one step list per thread for each table and limit, found by the table's address and size
// rather than its contents. Pass only tables that stay in place and never change, or old steps
// come back.
std::span<const double> note_steps_of(std::span<const NoteChoice> choices, double largest) {
  struct Kept {
    const NoteChoice* list;
    size_t size;
    double largest;
    std::vector<double> steps;
  };
  static thread_local std::vector<Kept> kept;
  for (const Kept& k : kept)
    if (k.list == choices.data() && k.size == choices.size() && k.largest == largest) return k.steps;
  // Growing the outer vector moves the inner ones without moving their elements, so spans returned
  // earlier stay valid.
  kept.push_back({choices.data(), choices.size(), largest, note_value_steps(choices, largest)});
  return kept.back().steps;
}

double args_tempo(const FxPanelArgs& args) {
  // Without a project the tempo starts from 120.
  const double base = args.project ? args.project->tempo : 120.0;
  return panel_tempo_at(base, args.playhead_s);
}

// Draws the picker and knob row, then the control knobs, and returns the area left free beside the
// controls for the caller's LFO view. The knobs span goes in the upper row after RATE, the
// controls span to the right of the free area.
PlotRect sync_rate_pair(FxPanelArgs& args, const SpaceLayout& layout, Painter& p,
                        const DeviceSnapshot& snapshot, uint32_t accent, std::span<const NoteChoice> choices,
                        std::span<const ModKnob> knobs, std::span<const ModKnob> controls, float fraction) {
  PanelContext& ctx = args.ctx;
  const float kx0 = layout.knob_min.x, ky0 = layout.knob_min.y, kx1 = layout.knob_max.x,
              ky1 = layout.knob_max.y;
  const float cx0 = layout.control_min.x, cy0 = layout.control_min.y, cx1 = layout.control_max.x,
              cy1 = layout.control_max.y;
  const float kh = layout.kh, ch = layout.ch;

  const double s = param_value(ctx.store, "sync");
  // A sync above 0 is a length in beats and overrides rate_hz: at 120 BPM, 0.5 beats gives 120 /
  // 60 / 0.5 = 4 Hz.
  const double r = s > 0.0 ? args_tempo(args) / 60.0 / s : param_value(ctx.store, "rate_hz");
  const float pw = std::min((kx1 - kx0) * (layout.wide ? kPickerWideShare : kPickerNarrowShare), kPickerMost);
  paint_caption(p, ctx.fonts, ImVec2(kx0 + kSyncCaptionLeft, ky0 + kSyncCaptionMiddle), 0, "TEMPO SYNC",
                theme::kCaption);
  const ParamSpec* rate_row = catalog_param(snapshot.kind, "rate_hz");
  const double rmax = rate_row ? rate_row->max : 10.0;
  // The present speed in hertz, limited to the rate parameter's range, so the rate_hz value handed
  // to the picker matches what is heard under sync. The upper limit is applied last and wins.
  const double carry = std::min(rmax, std::max(0.02, r));
  tempo_note_picker(ctx, ImVec2(kx0 + kPickerInset, ky0 + kPickerTop),
                    ImVec2(kx0 + kPickerInset + pw, ky1 - kPickerBottomRise), snapshot, "sync", choices, 16.0,
                    accent, ExtraWrite{"rate_hz", carry});

  const float left = kx0 + kPickerInset + pw + kPickerGap;
  const float a = kx1 - left;
  const float k = static_cast<float>(knobs.size());
  // One slot more than knobs, for the RATE knob in front.
  const float share = a / (k + 1.0f);
  const float slot = std::isnan(kKnobSpacing + kh) ? share : std::min(share, kKnobSpacing + kh);
  // Slots are capped in width and the row is centred in what is left. With a = 300, two knobs and
  // a cap of 80, three slots take 240 and the row starts 30 in.
  const float start = left + (a - slot * (k + 1.0f)) / 2.0f;
  const float y = ky0 + kh / 2.0f + kKnobDrop;
  // Both branches fill the same slot under the same label, but edit different parameters: note
  // steps on sync, or a free rate in hertz. The limit of 16 matches the picker's, so both offer
  // the same lengths.
  if (s > 0.0) {
    nknob(ctx, start + 0.5f * slot, y, kh, snapshot, "sync", "RATE", accent, note_steps_of(choices, 16.0));
  } else {
    sknob(ctx, start + 0.5f * slot, y, kh, snapshot, "rate_hz", "RATE", accent, KnobCurve::Logarithmic,
          mod_rate_text, true);
  }
  for (size_t j = 0; j < knobs.size(); ++j) {
    const ModKnob& m = knobs[j];
    // The offset is 1.5 rather than 0.5 because the first slot belongs to RATE.
    sknob(ctx, start + (static_cast<float>(j) + 1.5f) * slot, y, kh, snapshot, m.name, m.label, accent,
          m.mapping, m.text, true);
  }

  // R splits the lower area: fraction is the share left for the LFO view, and the controls get the
  // rest.
  const float R = cx0 + fraction * (cx1 - cx0);
  const float m = static_cast<float>(controls.size());
  const float share2 = (cx1 - R) / m;
  const float slot2 = std::isnan(kControlSpacing + ch) ? share2 : std::min(share2, kControlSpacing + ch);
  // Centres the row on the middle of R..cx1, whatever width the slots were capped to.
  const float start2 = (cx1 + R) / 2.0f - slot2 * m / 2.0f;
  const float y2 = cy0 + ch / 2.0f + kKnobDrop;
  for (size_t j = 0; j < controls.size(); ++j) {
    const ModKnob& c = controls[j];
    sknob(ctx, start2 + (static_cast<float>(j) + 0.5f) * slot2, y2, ch, snapshot, c.name, c.label, accent,
          c.mapping, c.text, false);
  }
  return {ImVec2(cx0 + kLfoLeft, cy0 + kLfoInset), ImVec2(R - kLfoInset, cy1 - kLfoInset)};
}

}  // namespace vq
