// The clipper panel: the classic frame around the clipper's transfer curve, whose ceiling line the user
// drags, with the present level on the curve, the clipped-off bar and the level strip.
#include "panels/fx/dynamics/clipper_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/dsp/common/levels.h"
#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/classic_frame.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/panel_paint.h"
#include "panels/fx/single_effect.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/root/panel_state.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace dynamics_style::clipper;  // the panel's colours and figures

// The curve samples amplitude 0 to 2 in 160 equal steps, so point 80 falls exactly on 1.0. The
// divisor in clipper_curve_points and the 161 in its span type are tied to this count and must
// change with it.
constexpr int kCurvePoints = 161;

}  // namespace

// The curve is straight up to a = c - k, then bends by a tanh that leaves with slope 1, so the
// join has no corner, and approaches c. With ceiling 0.5 and shape 0.5, k and a are both 0.25, and
// an input of 0.5 gives 0.25 + 0.25 * tanh(1), about 0.44.
float clipper_curve(float x, float ceiling, float shape) {
  const float c = ceiling;
  const float s = std::clamp(shape, 0.0f, 1.0f);
  const float k = s * c, a = c - k;
  float y;
  // A bend this small would divide by almost zero, so the curve becomes a plain corner. The
  // negated test also sends a NaN k this way.
  if (!(k >= 1e-6f))
    y = std::min(x, c);
  else
    y = x <= a ? x : a + k * std::tanh((x - a) / k);
  if (!std::isnan(c)) y = std::min(y, c);
  return std::fabs(y);
}

void clipper_curve_points(float x0, float y0, float width, float height, float ceiling, float shape,
                          std::span<ImVec2, 161> out) {
  const float y1 = y0 + height;
  for (int i = 0; i < kCurvePoints; ++i) {
    const float x = 2.0f * static_cast<float>(i) / 160.0f;
    // Screen y grows downwards, so the output is subtracted from the bottom edge. Both axes halve
    // the amplitude because 2.0 spans the whole plot.
    out[static_cast<size_t>(i)] =
        ImVec2(x0 + x / 2.0f * width, y1 - clipper_curve(x, ceiling, shape) / 2.0f * height);
  }
}

void clipper_cached_curve(std::string_view track, float x0, float y0, float width, float height,
                          float ceiling, float shape, std::vector<ImVec2>& out) {
  const float key[6] = {x0, y0, width, height, ceiling, shape};
  cached_curve(hash_label(track, 'c'), hash_floats(key), out, [&](std::vector<ImVec2>& points) {
    // The fixed-size span below needs all 161 elements to exist already.
    points.resize(kCurvePoints);
    clipper_curve_points(x0, y0, width, height, ceiling, shape,
                         std::span<ImVec2, kCurvePoints>(points.data(), kCurvePoints));
  });
}

std::string clipper_shape_text(double v) {
  if (v < 0.02) return "hard";
  if (v > 0.98) return "soft";
  char text[16];
  std::snprintf(text, sizeof text, "%.0f %%", v * 100.0);
  return text;
}

std::string_view clipper_latency_text(double sample_rate, std::span<char> text) {
  // Without this, size() - 1 below would wrap around.
  if (text.empty()) return {};
  const int n =
      std::snprintf(text.data(), text.size(), "%.1f ms \xC2\xB7 %d smp", 48.0 / sample_rate * 1000.0, 48);
  // snprintf returns the length the full text would have had, or a negative number on failure. The
  // clamp keeps the view to what was really written, without the terminator.
  return std::string_view(text.data(), std::min(static_cast<size_t>(std::max(n, 0)), text.size() - 1));
}

// The fall is applied per call, so its speed follows the frame rate: from 1.0 to silence it passes
// 0.88, then about 0.77.
float clipper_level_follow(float smoothed, float level) {
  if (level > smoothed) return level;
  return smoothed + (level - smoothed) * 0.12f;
}

// The plot is linear in amplitude, so the move is made on the gain and converted back to dB, which
// keeps the line under the pointer. From 0 dB, 50 px down on a 200 px plot gives 1 - 0.5 = 0.5,
// about -6 dB; with shift it gives 0.875, about -1.2 dB. The floor of 0.063, about -24 dB, keeps
// the logarithm finite.
double clipper_ceiling_drag(double start, float dy, bool shift, float height) {
  if (!(height > 0.0f)) return start;  // no plot to follow
  const double f = shift ? 0.25 : 1.0;
  const double lin =
      std::max(db_to_gain(start) - f * 2.0 * static_cast<double>(dy) / static_cast<double>(height), 0.063);
  return gain_to_db_log10(lin);
}

ClipperView clipper_view(ImVec2 r_min, ImVec2 r_max) {
  const float h = r_max.y - r_min.y, share = kCurveShare * (r_max.x - r_min.x);
  // The box is square unless that would take more than its share of the width; then it is narrower
  // than it is tall, and the level strip keeps the rest.
  const float side = std::isnan(share) ? h : std::min(h, share);
  ClipperView v;
  v.box_min = r_min;
  v.box_max = ImVec2(r_min.x + side, r_max.y);
  v.strip_min = ImVec2(v.box_max.x + kBoxGap, r_min.y);
  v.strip_max = r_max;
  v.plot_min = ImVec2(v.box_min.x + kPlotInset, v.box_min.y + kPlotTop);
  v.plot_max = ImVec2(v.box_max.x - kPlotInset, v.box_max.y - kPlotInset);
  return v;
}

namespace {

// Maps amplitude 0..2 to pixels with the same scaling as clipper_curve_points, so the marker and
// grid line up with the cached curve.
struct Plot {
  ImVec2 min, max;
  float x(float v) const { return min.x + v / 2.0f * (max.x - min.x); }
  float y(float v) const { return max.y - v / 2.0f * (max.y - min.y); }
};

void draw_curve_view(PanelContext& ctx, Painter& p, const ClipperView& v, const DeviceSnapshot& snapshot,
                     float ceiling_db, float shape, double input_db, float level) {
  const Plot plot{v.plot_min, v.plot_max};
  const float pw = plot.max.x - plot.min.x, ph = plot.max.y - plot.min.y;
  p.fill_rect(v.box_min, v.box_max, theme::kWell, kBoxRounding);
  push_clip_inside(p, v.box_min, v.box_max);
  for (const float a : {0.5f, 1.0f, 1.5f}) {
    const uint32_t colour = a == 1.0f ? kGridFull : kGridQuarter;
    stroke_segment(p, ImVec2(plot.x(a), plot.max.y), ImVec2(plot.x(a), plot.min.y), colour, 1.0f);
    stroke_segment(p, ImVec2(plot.min.x, plot.y(a)), ImVec2(plot.max.x, plot.y(a)), colour, 1.0f);
  }
  // Both axes have the same range, so the corner-to-corner diagonal is output equal to input.
  stroke_segment(p, ImVec2(plot.min.x, plot.max.y), ImVec2(plot.max.x, plot.min.y), kUnity, 1.0f);

  const float c = db_to_gain_pow(ceiling_db);
  // Kept between frames to reuse its capacity. Panels on this thread share it, so it must be
  // refilled before each use.
  thread_local std::vector<ImVec2> points;
  clipper_cached_curve(snapshot.track, plot.min.x, plot.min.y, pw, ph, c, shape, points);
  fill_under_curve(p, points, plot.max.y, kFillTop, kFillBottom);
  stroke_polyline(p, points, kAccent, kCurveWidth);

  const float yc = plot.max.y - c / 2.0f * ph;
  const auto drag = [&](double start, float dy, bool fine) {
    return clipper_ceiling_drag(start, dy, fine, ph);
  };
  // The grab band is wider than the thin line. The handle runs before the line is painted, so
  // hovering shows in the same frame, while curve, line and label all use the ceiling passed in.
  const Response r = graph_handle(
      ctx, snapshot, "ceiling_db", "clip_ceil", ImVec2(plot.min.x, yc - kCeilingGrab),
      ImVec2(plot.max.x, yc + kCeilingGrab), HandleAxis::Vertical, drag, ImGuiMouseCursor_ResizeNS);
  const bool hot = r.hovered || r.dragged;
  const ImVec2 line[2] = {ImVec2(plot.min.x, yc), ImVec2(plot.max.x, yc)};
  paint_dashed_line(p, line, hot ? kCeilingHotWidth : kCeilingWidth, hot ? kAccent : kCeilingAtRest,
                    kCeilingDash, kCeilingDashGap);
  char label[32];
  const std::string db = format_unit_value(UnitKind::Db, ceiling_db);
  std::snprintf(label, sizeof label, "ceiling %s", db.c_str());
  ImFont* mono9 = mono_font(ctx.fonts, kReadoutSize);
  graph_label(p, mono9, kReadoutSize, ImVec2(plot.max.x - kCeilingTextInset, yc + kCeilingTextDrop),
              Align::Right, kAccent, theme::kWell, label);

  // Below about -50 dB the marker is hidden, and above 2.0 it stays at the right edge. The segment
  // runs from the unclipped level on the diagonal to the curve, so its length is what clipping
  // removes: with a hard ceiling of 0.5, a level of 1.0 drops to 0.5.
  if (level > 0.003f) {
    const float x = std::min(level, 2.0f);
    const ImVec2 on_curve(plot.x(x), plot.y(clipper_curve(x, c, shape)));
    stroke_segment(p, ImVec2(plot.x(x), plot.y(x)), on_curve, kMarker, kMarkerWidth);
    p.list()->AddCircleFilled(on_curve, kMarkerDot, kMarkerDotFill);
  }

  const ImVec4 title =
      paint_caption(p, ctx.fonts, ImVec2(plot.min.x, v.box_min.y + kTitleDrop), 0, "CURVE", theme::kCaption);
  const std::string drive_db = format_unit_value(UnitKind::Db, input_db);
  char drive[32];
  std::snprintf(drive, sizeof drive, "drive %s", drive_db.c_str());
  // The drive readout is left out when it would run into the title.
  if (plot.max.x >= title.z + kTitleGap + text_width(drive, mono9, kReadoutSize))
    paint_text_aligned(p, ImVec2(plot.max.x, v.box_min.y + kTitleDrop), 2, drive, mono9, kReadoutSize,
                       theme::kCaption);
  // Ends the clip pushed after the box was filled; the frame comes after it so that the inner clip
  // does not cut the border.
  p.list()->PopClipRect();
  scope_frame(p, v.box_min, v.box_max);
}

}  // namespace

// Each step hands its rect to the next: the frame gives the columns, the bar in the centre column
// returns what is left below it, and clipper_view splits that between curve and level strip.
void clipper_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const ParamStore& store = ctx.store;
  const double input_db = param_value(store, "input_db");
  const float ceiling_db = static_cast<float>(param_value(store, "ceiling_db"));
  const float shape = static_cast<float>(param_value(store, "shape"));
  const bool delta = param_value(store, "delta") > 0.5;

  const ClassicLayout l = classic_frame(p, min, max);
  const ClassicColumns c = classic_panel_columns(p, l);
  const Tap* tap = memory.tap.get();
  // Slot 0 is shown as dB on the bar, while slot 1 is a linear amplitude for the curve's marker.
  // Without a Tap both read zero, and the marker sinks away.
  const float clip_db = tap ? tap->slot(0) : 0.0f;
  const float level = tap ? tap->slot(1) : 0.0f;
  // The reference writes back to the panel state, so the level carries over to the next frame. A
  // second update in one frame would double the fall.
  float& smoothed = args.state.clipper_level;
  smoothed = clipper_level_follow(smoothed, level);

  std::optional<GrNote> listening;
  if (delta) listening = GrNote{"LISTENING TO WHAT IS CLIPPED", kAccent};
  const GrBarRest below =
      gr_bar(p, ctx.fonts, c.centre_min, c.centre_max, "CLIPPED OFF", clip_db, 12.0f, true, listening);
  const ClipperView view = clipper_view(below.min, below.max);
  draw_curve_view(ctx, p, view, snapshot, ceiling_db, shape, input_db, smoothed);
  // The strip and the side meters take the same -36 dB floor, so their heights can be compared.
  gr_strip(p, ctx.fonts, view.strip_min, view.strip_max, tap, -36.0f, false);

  classic_side_columns(ctx, p, c, tap, -36.0f, kAccent, {"input_db", "INPUT", "DRIVE IN"},
                       {"ceiling_db", "CEILING", "NEVER ABOVE"});

  const ImVec2 s0 = l.strip_min, s1 = l.strip_max;
  const float sw = s1.x - s0.x, yk = s0.y + kStripTop + l.base / 2.0f;
  param_knob(ctx, s0.x + kShapeAt * sw, yk, l.base, "shape", "SHAPE", kAccent, clipper_shape_text);
  param_knob(ctx, s0.x + kOutputAt * sw, yk, l.base, "output_db", "OUTPUT TRIM", kAccent);
  const ImVec2 t0(s0.x + kDeltaAt * sw, yk - kDeltaHalfHeight),
      t1(t0.x + (l.wide ? kDeltaWideWidth : kDeltaNarrowWidth), yk + kDeltaHalfHeight);
  (void)param_toggle(ctx, t0, t1, "delta", "Delta", kAccent);
  paint_caption(p, ctx.fonts, ImVec2((t0.x + t1.x) / 2.0f, t1.y + kDeltaCaptionDrop), 1, "HEAR CLIPPING",
                theme::kMuted);
  // The latency text appears only when the strip has room to the right of the toggle.
  if (s1.x > t1.x + kLatencyRoom) {
    const float my = (s0.y + s1.y) / 2.0f;
    paint_caption(p, ctx.fonts, ImVec2(t1.x + kLatencyGap, my - kLatencyLine), 0, "4X OVERSAMPLED",
                  theme::kCaption);
    const double rate = args.project ? args.project->sample_rate : 48000.0;
    char latency[40];
    paint_text_aligned(p, ImVec2(t1.x + kLatencyGap, my + kLatencyLine), 0,
                       clipper_latency_text(rate, latency), mono_font(ctx.fonts, kLatencySize), kLatencySize,
                       theme::kMuted);
  }
}

}  // namespace vq
