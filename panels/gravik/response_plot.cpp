// The rig's tone curves: the record against the captured tone after a capture, else the cabinet curve,
// on a 30 Hz – 16 kHz axis with a veil over what lies outside the matched band.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "panels/draw/fonts.h"
#include "panels/graph/graph.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"

namespace vq {

namespace {

using namespace gravik_style::response_plot;  // the plot's colours and figures

// Of a curve's 60 points, indices 2 to 55 are plotted, 54 in all. By grid_hz they run from about
// 31.5 Hz to 14.4 kHz, so they stay just inside the two ends of the axis.
constexpr int kFirst = 2, kLast = 55, kVisible = kLast - kFirst + 1;  // 30 Hz .. 16 kHz
// Has to change together with the 30 inside Frame::x, or 16 kHz no longer lands on the right edge.
constexpr double kLogSpan = 6.279146619559763;                        // ln(16000 / 30)

// Six steps to the octave: i = 6 gives 50 Hz, i = 12 gives 100 Hz.
double grid_hz(int i) { return 25.0 * std::exp2(static_cast<double>(i) / 6.0); }

struct Frame {
  float left, right, top, bottom;
  double top_db, bottom_db;
  // Logarithmic, so equal ratios take equal widths: about 693 Hz falls halfway across. The result
  // is not clamped to the frame; the floor of 1 Hz just keeps the logarithm finite.
  float x(double f) const {
    return left + (right - left) * static_cast<float>(std::log(std::max(f, 1.0) / 30.0) / kLogSpan);
  }
  // With 12 dB at the top and -30 dB at the bottom, -9 dB gives t = 0.5. The clamp lets a curve
  // run 5 % of the height past either edge, so an outlier visibly leaves the frame without
  // shooting far away.
  float y(double v) const {
    const double t = std::clamp((v - bottom_db) / (top_db - bottom_db), -0.05, 1.05);
    return bottom - (bottom - top) * static_cast<float>(t);
  }
};

// A curve that ends early fills fewer than kVisible points, so callers must go by the returned
// count.
int curve_points(const Frame& f, const std::vector<float>& curve, ImVec2 (&out)[kVisible]) {
  int n = 0;
  for (int i = kFirst; i <= kLast && i < static_cast<int>(curve.size()); ++i)
    out[n++] = ImVec2(f.x(grid_hz(i)), f.y(curve[static_cast<size_t>(i)]));
  return n;
}

// Premultiplies: each colour byte is scaled by a/255, so 200 at alpha 51 becomes 40. The alpha
// already in c is ignored.
uint32_t at_alpha(uint32_t c, int a) {
  const auto m = [a](uint32_t v) { return static_cast<uint8_t>(std::lround(v * a / 255.0)); };
  return rgb_word(m(c & 0xff), m((c >> 8) & 0xff), m((c >> 16) & 0xff), static_cast<uint8_t>(a));
}

void polyline(Painter& p, const ImVec2* pts, int n, uint32_t colour, float width, float dy = 0.0f) {
  if (n < 2) return;
  for (int i = 0; i < n; ++i) p.list()->PathLineTo(ImVec2(pts[i].x, pts[i].y + dy));
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

// Ghosts of the curve shifted upward, the farther one first so that the nearer one covers it.
void curve_echoes(Painter& p, const ImVec2* pts, int n, float offset) {
  polyline(p, pts, n, kFarEcho, kEchoWidth, -2.0f * offset);
  polyline(p, pts, n, kNearEcho, kEchoWidth, -offset);
}

// The two faint strokes go down before the solid one, which would otherwise be tinted by its own
// glow.
void glow_line(Painter& p, const ImVec2* pts, int n, uint32_t colour, float width) {
  if (n < 2) return;
  polyline(p, pts, n, at_alpha(colour, kOuterGlowAlpha), kOuterGlow * width);
  polyline(p, pts, n, at_alpha(colour, kInnerGlowAlpha), kInnerGlow * width);
  polyline(p, pts, n, colour, width);
}

}  // namespace

// Decides which curves are shown and the dB range they share. Report mode needs both envelopes at
// the full 60 points; otherwise the cabinet curve sets the scale.
PlotLevels response_plot_levels(const RigCache& rig) {
  PlotLevels l;
  l.report_mode = rig.report && rig.report->target_env.size() == 60 && rig.report->result_env.size() == 60;
  const bool bass = rig.instrument == 1;
  l.band_lo = bass ? 30.0 : 75.0;
  l.band_hi = bass ? 5000.0 : 9000.0;
  // Stays at minus infinity when no point qualifies, which the isfinite test below turns into 0
  // dB. Points outside the matched band don't count, so a peak there can't squash the part that
  // matters.
  double m = -std::numeric_limits<double>::infinity();
  const auto scan = [&](const std::vector<float>& c) {
    for (int i = kFirst; i <= kLast && i < static_cast<int>(c.size()); ++i) {
      const double f = grid_hz(i);
      if (f < l.band_lo || f > l.band_hi || std::isnan(c[static_cast<size_t>(i)])) continue;
      m = std::max(m, static_cast<double>(c[static_cast<size_t>(i)]));
    }
  };
  if (l.report_mode) {
    scan(rig.report->target_env);
    scan(rig.report->result_env);
  } else {
    scan(rig.cab_db);
  }
  if (!std::isfinite(m)) m = 0.0;  // nothing to scale by: the 0 dB line sits where a flat curve would
  // Leaves at least 7 dB above the peak and rounds up to a multiple of 6: a peak of -3 dB gives a
  // top of 6, a peak of 0 dB a top of 12.
  l.top_db = 6.0 * std::ceil((m + 7.0) / 6.0);
  l.bottom_db = l.top_db - (l.report_mode ? 54.0 : 42.0);
  return l;
}

void response_plot(PanelContext& ctx, ImVec2 min, ImVec2 max, const RigCache& rig, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  const PlotLevels lv = response_plot_levels(rig);
  Frame f{min.x,
          max.x,
          min.y + (compact ? kCompactInset : kTop),
          max.y - (compact ? kCompactInset : kBottom),
          lv.top_db,
          lv.bottom_db};
  // Paired with the PopClipRect at the end, so the function must not return in between.
  ImGui::PushClipRect(ImVec2(min.x, min.y - kClipOut), ImVec2(max.x, max.y + kClipOut), true);
  static constexpr double kLines[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
  static constexpr std::string_view kLabels[] = {"50", "100", "200", "500", "1k", "2k", "5k", "10k"};
  const uint32_t grid = kGrid;
  for (const double hz : kLines) {
    // A whole pixel plus a half, so the rectangle from x - 0.5 to x + 0.5 covers exactly one pixel
    // column and stays crisp.
    const float x = std::round(f.x(hz)) + 0.5f;
    p.fill_rect(ImVec2(x - 0.5f, f.top), ImVec2(x + 0.5f, f.bottom), grid);
  }
  if (!compact)
    for (double L = std::ceil(lv.bottom_db / 12.0) * 12.0; L <= lv.top_db; L += 12.0)
      p.hline(f.left, f.right, std::round(f.y(L)) + 0.5f, kLineWidth, grid);
  p.hline(f.left, f.right, std::round(f.bottom) + 0.5f, kLineWidth, gv::kRule);

  const float echo = compact ? kCompactEcho : kEcho;
  ImVec2 a[kVisible], b[kVisible];
  // The filled area goes first, then the record, then the captured tone, so the captured line
  // stays on top where they cross.
  if (lv.report_mode) {
    const int na = curve_points(f, rig.report->target_env, a);
    const int nb = curve_points(f, rig.report->result_env, b);
    fill_between_curves(p, std::span<const ImVec2>(a, static_cast<size_t>(na)),
                        std::span<const ImVec2>(b, static_cast<size_t>(nb)), kBetween);
    polyline(p, a, na, kRecord, kRecordWidth);
    curve_echoes(p, b, nb, echo);
    glow_line(p, b, nb, gv::kAccent, kCapturedWidth);
  } else if (rig.cab_db.size() == 60) {
    const int n = curve_points(f, rig.cab_db, a);
    fill_under_curve(p, std::span<const ImVec2>(a, static_cast<size_t>(n)), f.bottom, kCabinetFill, 0);
    curve_echoes(p, a, n, echo);
    glow_line(p, a, n, kCabinet, kCabinetWidth);
  }
  // Drawn after the curves so that it dims them outside the band. For a bass the band starts at 30
  // Hz, the left edge, and the first veil has no width.
  const uint32_t veil = kVeil;
  p.fill_rect(ImVec2(f.left, f.top - kVeilAbove), ImVec2(f.x(lv.band_lo), f.bottom), veil);
  p.fill_rect(ImVec2(f.x(lv.band_hi), f.top - kVeilAbove), ImVec2(f.right, f.bottom), veil);
  if (!compact) {
    for (size_t i = 0; i < std::size(kLines); ++i)
      graph_label(p, mono_font(ctx.fonts, kHzSize), kHzSize,
                  ImVec2(std::round(f.x(kLines[i])) + 0.5f, max.y - kHzRise), Align::Center, gv::kDim,
                  gv::kBackground, kLabels[i]);
    const float y = min.y + kKeyDrop;
    if (lv.report_mode) {
      p.list()->AddLine(ImVec2(min.x, y), ImVec2(min.x + kKeyLine, y), straight_alpha(kRecord),
                        kKeyLineWidth);
      const ImVec4 c = spaced_label(ctx, min.x + kKeyTextGap, y, Align::Left, "THE RECORD", gv::kDim);
      // The second key entry starts from the right edge of the first label, so it follows that
      // label's measured width.
      const float x2 = c.z + kKeyTextGap;
      p.list()->AddLine(ImVec2(x2, y), ImVec2(x2 + kKeyLine, y), straight_alpha(gv::kAccent), kKeyLineWidth);
      spaced_label(ctx, x2 + kKeyTextGap, y, Align::Left, "THE CAPTURED TONE", gv::kDim);
    } else {
      p.list()->AddLine(ImVec2(min.x, y), ImVec2(min.x + kKeyLine, y), straight_alpha(gv::kAccent),
                        kKeyLineWidth);
      const char* caption = !rig.capture_line       ? "STARTING RIG CABINET"
                            : rig.cab_after_capture ? "CABINET AFTER THE CAPTURE"
                                                    : "NO CABINET ADDED";
      spaced_label(ctx, min.x + kKeyTextGap, y, Align::Left, caption, gv::kDim);
    }
    char band[64], hi[24];
    // %g drops a needless decimal: 9000 Hz prints as 9 and 5000 Hz as 5.
    std::snprintf(hi, sizeof hi, "%g", std::round(lv.band_hi / 100.0) / 10.0);
    std::snprintf(band, sizeof band, "MATCHED %.0f HZ \xE2\x80\x93 %s KHZ", lv.band_lo, hi);
    spaced_label(ctx, max.x, y, Align::Right, band, gv::kFaint);
  }
  ImGui::PopClipRect();
}

}  // namespace vq
