// What the EQ graph paints: grids, the Pre and Post analyser traces, each band's response with its fill
// and dynamic range, the summed response (twice when bands sit on different channels), the handles, the
// readout of the band under the pointer and the hint of an empty graph.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/dsp/eq/eq_design.h"
#include "panels/fx/eq/eq_parts.h"
#include "panels/fx/eq/eq_style.h"
#include "panels/graph/graph.h"
#include "panels/graph/graph_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace eq_style::graph;  // the graph's colours and figures

// Buffers of one frame's curves, kept per editor thread so a warm frame allocates nothing; their contents
// are rebuilt every frame.
struct CurveScratch {
  // Index i means the same x and frequency in all the curve buffers here, so band_curves resizes
  // them together before anything writes by index.
  std::vector<float> xs;
  std::vector<double> ws;  // tan(pi f / sr) under each x
  // The sums hold the total dB of each channel side. The other three hold one band at a time: with
  // its moving gain, at its set gain, and at the end of its dynamic range.
  std::vector<double> sum_a, sum_b, live, fixed, dyn;
  std::vector<ImVec2> pts_fixed, pts_live, pts_dyn, pts_a, pts_b, trace;
  // Shared by the line, fill and analyser steps, each of which overwrites it. It must not be
  // passed to stroke or fill_to_zero as their input, because eq_lean_polyline clears its output
  // before reading.
  std::vector<ImVec2> lean, lean_zero;  // a curve with its straight runs merged, and the 0 dB line under it
};
CurveScratch& scratch() {
  // One instance per thread keeps its capacity between frames without any locking.
  static thread_local CurveScratch s;
  return s;
}

void stroke_points(Painter& p, const std::vector<ImVec2>& pts, uint32_t colour, float width) {
  if (pts.size() < 2) return;
  p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(colour), ImDrawFlags_None,
                        width);
}

// A curve's line, drawn lean.
void stroke(Painter& p, const std::vector<ImVec2>& pts, uint32_t colour, float width) {
  CurveScratch& s = scratch();
  eq_lean_polyline(pts, s.lean);
  stroke_points(p, s.lean, colour, width);
}

// The area between a curve and the 0 dB line, drawn lean.
void fill_to_zero(Painter& p, const std::vector<ImVec2>& pts, float y0, uint32_t colour) {
  CurveScratch& s = scratch();
  eq_lean_polyline(pts, s.lean);
  // The zero line repeats the x of each kept point, so the two outlines passed to the fill have
  // matching points.
  s.lean_zero.resize(s.lean.size());
  for (size_t i = 0; i < s.lean.size(); ++i) s.lean_zero[i] = ImVec2(s.lean[i].x, y0);
  fill_between_curves(p, s.lean, s.lean_zero, colour);
}

ImFont* prop(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }
// Falls back from the small font to the body font and then to the toolkit's current one.
ImFont* prop_small(const EditorFonts& f) { return f.small ? f.small : prop(f); }

// A band's response at every sample point with `gain` in place of its own.
void response(const EqBand& band, double sr, double gain, const std::vector<double>& ws,
              std::vector<double>& out) {
  // The filter is designed once and then evaluated at each sample point. The output must already
  // be as long as ws, since it is written by index.
  EqCascade c;
  eq_cascade_design(c, band, sr, gain);
  for (size_t i = 0; i < ws.size(); ++i) out[i] = eq_curve_db_at(c, ws[i]);
}

void curve_points(const EqAxes& ax, const std::vector<float>& xs, const std::vector<double>& db,
                  std::vector<ImVec2>& out) {
  for (size_t i = 0; i < xs.size(); ++i) {
    // The dB value is limited first, so an infinitely deep cut becomes -200 and gives a finite y.
    // The second clamp parks far-off points a little outside the graph, where the clip hides them.
    const float y = ax.y_of(std::clamp(db[i], -200.0, 200.0));
    out[i] = ImVec2(xs[i], std::clamp(y, ax.top - kCurveOverhang, ax.bottom + kCurveOverhang));
  }
}

// Calls f(EqDbLine) for every line of the dB grid, bottom to top. No allocation.
template <typename F>
void each_db_line(const EqAxes& ax, F&& f) {
  const float r = ax.range_db;
  // Steps of 1, 2 and 3 dB for ranges of 3, 6 and 12, and 10 dB for any other. The equality tests
  // need range_db to hold exactly those values. A range of 12 gives nine lines and a range of 6
  // gives seven.
  const float step = r == 3.0f ? 1.0f : r == 6.0f ? 2.0f : r == 12.0f ? 3.0f : 10.0f;
  // Counted steps rather than a running sum, so every line lands on its exact value.
  for (int k = 0;; ++k) {
    EqDbLine l;
    l.db = -r + static_cast<float>(k) * step;
    // The small tolerance keeps the topmost line if the range is not an exact multiple of the step
    // in float.
    if (!(l.db <= r + 0.01f)) break;
    // Rounding and adding half a pixel puts a thin line on a pixel's centre, so it stays sharp.
    l.y = std::round(ax.y_of(l.db)) + 0.5f;
    // The 0 dB line is left out of the ordinary lines because db_grid draws it separately in its
    // own colour.
    l.line = std::fabs(l.db) > 0.01f;
    // At the 12 dB range the lines at 3 and 9 dB go without a figure, leaving -12, -6, 0, +6 and
    // +12.
    l.labelled = !(r == 12.0f && std::fabs(std::fmod(l.db, 6.0f)) > 0.01f);
    // A figure sits above its line unless that would push it past the graph's top, in which case
    // it goes below.
    l.label_y = l.y - kLabelRoom - kLabelClear < ax.top ? l.y + kLabelBelow : l.y - kLabelAbove;
    f(l);
  }
}

void db_grid(Painter& p, const EqAxes& ax) {
  each_db_line(ax, [&](const EqDbLine& l) {
    if (l.line) p.hline(ax.left, ax.right, l.y, kGridWidth, kGridLine);
  });
  p.hline(ax.left, ax.right, std::round(ax.y0) + 0.5f, kGridWidth, kZeroLine);
}

// The dB figures, after the curves.
void db_labels(Painter& p, const EditorFonts& fonts, const EqAxes& ax) {
  ImFont* mono = mono_font(fonts, kScaleSize);
  each_db_line(ax, [&](const EqDbLine& l) {
    if (!l.labelled) return;
    char label[16];
    eq_db_label(l.db, label, sizeof label);
    graph_label(p, mono, kScaleSize, ImVec2(ax.right - kScaleInset, l.label_y), Align::Right, kGridLabel,
                kBackground, label);
  });
}

// The shared grid leaves out a label whose line is near the right edge, where the dB figures sit; the
// axis ends just past 20 kHz, so "20k" goes left of its line where it clears the 10k label and any dB
// figure on its row.
void label_20k(Painter& p, ImFont* mono, const EqAxes& ax, const FreqGraph& g) {
  using namespace graph_style::grid;
  // The font is used for measuring below, so a null one is replaced before anything is called on
  // it.
  if (mono == nullptr) mono = ImGui::GetFont();
  const float x = std::round(g.x_of(20000.0)) + 0.5f;
  if (x + kRightRoom < g.right) return;  // the grid labelled it
  const float x10 = std::round(g.x_of(10000.0)) + 0.5f;
  const auto width = [&](const char* t) { return mono->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, t).x; };
  const float end = x - kLabelLeft, start = end - width("20k");
  // Gives up when "20k" would run into the 10k label, whose right end is its line plus the label
  // offset and the measured width.
  if (start < x10 + kLabelLeft + width("10k") + kTopEndGap) return;
  // Only a dB figure on the frequency labels' row can meet "20k"; at a small size the lowest one sits
  // higher than that row.
  const float row = g.bottom - kLabelRise;
  bool clear = true;
  each_db_line(ax, [&](const EqDbLine& l) {
    // Two labels share a row when their centres lie closer than half of both text sizes plus the
    // gap; figures further away cannot collide.
    if (!l.labelled || std::fabs(l.label_y - row) >= 0.5f * (kScaleSize + kLabelSize) + kRowGap) return;
    char label[16];
    eq_db_label(l.db, label, sizeof label);
    // The dB figures are right-aligned at the scale inset, so the left end of each one is that
    // edge less its measured width.
    if (end + kTopEndGap > g.right - kScaleInset - mono->CalcTextSizeA(kScaleSize, FLT_MAX, 0.0f, label).x)
      clear = false;
  });
  if (clear)
    graph_label(p, mono, kLabelSize, ImVec2(end, row), Align::Right, kMultipleLabel, kBackground, "20k");
}

void analyser(Painter& p, const EqAxes& ax, const EqPanelState& st, PanelMemory& memory, const Tap& tap,
              float dt) {
  // Ring 0 is read for Pre and ring 1 for Post, so both must exist.
  if (tap.ring_count() < 2) return;
  CurveScratch& s = scratch();
  const float w = ax.right - ax.left, h = ax.bottom - ax.top;
  // One point per kTraceStep pixels, within fixed limits, so neither a tiny nor a huge graph gets
  // an extreme count.
  const size_t n = static_cast<size_t>(std::clamp(std::floor(w / kTraceStep), kTraceLeast, kTraceMost));
  const FreqGraph axis{ax.left, ax.top, ax.right, ax.bottom, 16.0, 24000.0};
  const struct {
    bool shown;
    size_t ring;
    const Trace& look;
  } traces[2] = {{st.show_pre, 0, kPre}, {st.show_post, 1, kPost}};
  for (const auto& t : traces) {
    if (!t.shown) continue;
    // The smoothing state is indexed by ring, so Pre and Post never share one.
    SpectrumState& spectrum = memory.spectra[t.ring];
    tap_spectrum(spectrum, tap.ring(t.ring), tap.sample_rate(), axis, n, dt, kTraceTilt);
    const std::vector<float>& curve = spectrum.curve;
    // A trace with every point under -120 dB is not drawn at all. A NaN point fails the comparison
    // too and does not count as signal.
    if (std::none_of(curve.begin(), curve.end(), [](float v) { return v >= -120.0f; })) continue;
    s.trace.resize(curve.size());
    for (size_t i = 0; i < curve.size(); ++i) {
      // Each value is placed at the middle of its slice of the axis: with four points they sit at
      // 1/8, 3/8, 5/8 and 7/8 of the width.
      const float x = ax.left + w * (static_cast<float>(i) + 0.5f) / static_cast<float>(curve.size());
      // Maps -84 dB to the bottom edge and -6 dB to the top, so -45 dB lands halfway. The lower
      // limit of -0.02 lets silence sink just under the edge, where the clip hides its line.
      s.trace[i] = ImVec2(x, ax.bottom - h * std::clamp((curve[i] + 84.0f) / 78.0f, -0.02f, 1.0f));
    }
    eq_lean_polyline(s.trace, s.lean);
    fill_under_curve(p, s.lean, ax.bottom, t.look.top, t.look.bottom);
    stroke_points(p, s.lean, t.look.line, t.look.width);
  }
}

void band_curves(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v) {
  CurveScratch& s = scratch();
  const float w = ax.right - ax.left;
  const size_t n = static_cast<size_t>(std::max(std::floor(w / kCurveStep), kCurveLeast));
  // n steps need n + 1 points, so that both graph edges get a sample.
  const size_t m = n + 1;
  // The later loops write by index, so the sizes must be set here, before the first band. At an
  // unchanged width nothing is allocated.
  for (auto* d : {&s.sum_a, &s.sum_b, &s.live, &s.fixed, &s.dyn}) d->resize(m);
  for (auto* q : {&s.pts_fixed, &s.pts_live, &s.pts_dyn, &s.pts_a, &s.pts_b}) q->resize(m);
  s.xs.resize(m);
  s.ws.resize(m);
  const double sr = v.sample_rate;
  for (size_t i = 0; i < m; ++i) {
    s.xs[i] = ax.left + w * static_cast<float>(i) / static_cast<float>(n);
    const double f = ax.hz_at(s.xs[i]);
    // The frequency is held under half the sample rate, where the tangent runs off to infinity. At
    // 44.1 kHz the limit is about 22046 Hz, so the curve runs flat from there to the 24 kHz end of
    // the axis.
    s.ws[i] = std::tan(3.14159265358979323846 * std::min(std::max(f, 0.0), 0.4999 * sr) / sr);
  }
  // Bands add into these sums, so last frame's totals have to be cleared first.
  std::fill(s.sum_a.begin(), s.sum_a.end(), 0.0);
  std::fill(s.sum_b.begin(), s.sum_b.end(), 0.0);
  bool split = false;
  for (size_t b = 0; b < kEqBands; ++b) {
    const EqBand& band = v.bands[b];
    if (!band.on) continue;
    const bool gain_type = eq_gain_type(band.type);
    // A range within 0.05 dB counts as static, and types without a gain never get the dynamic
    // curves.
    const bool dynamic = gain_type && std::fabs(band.dyn_range) > 0.05;
    const uint32_t c = band.bypass ? kGrey : eq_band_colour(b);
    // The panel's scale applies to the set gain, while the live offset below is added as it comes.
    // A bypassed band gets no offset.
    const double gs = gain_type ? band.gain * v.scale : 0.0;
    const double gl = dynamic && !band.bypass ? static_cast<double>(v.offsets[b]) : 0.0;
    response(band, sr, gs + gl, s.ws, s.live);
    if (!band.bypass) {
      // Left and mid bands feed sum A, right and side bands feed sum B, and stereo bands feed
      // both. Adding dB is right because filters in series multiply their gains.
      const bool to_a = band.place == kEqStereo || band.place == kEqLeft || band.place == kEqMid;
      const bool to_b = band.place == kEqStereo || band.place == kEqRight || band.place == kEqSide;
      for (size_t i = 0; i < m; ++i) {
        if (to_a) s.sum_a[i] += s.live[i];
        if (to_b) s.sum_b[i] += s.live[i];
      }
      // A bypassed band does not split the picture, since it changes neither sum.
      if (band.place != kEqStereo) split = true;
    }
    const bool moved = std::fabs(gl) > 0.01;
    // A second filter design is needed only when the live gain has left the set one; otherwise the
    // two curves are the same and the values are copied.
    if (moved)
      response(band, sr, gs, s.ws, s.fixed);
    else
      s.fixed = s.live;
    curve_points(ax, s.xs, s.fixed, s.pts_fixed);
    const bool selected = v.selected == b;
    if (!band.bypass) {
      // Cut types get half the fill strength, because their area reaches far below 0 dB: 0.13 in
      // place of 0.26 when selected.
      const float a = selected ? 0.26f : 0.13f, k = eq_cut_type(band.type) ? 0.5f : 1.0f;
      fill_to_zero(p, s.pts_fixed, ax.y0, with_alpha(c, a * k));
    }
    stroke(p, s.pts_fixed, with_alpha(c, selected ? 0.95f : 0.55f),
           selected ? kBandSelectedWidth : kBandWidth);
    if (dynamic) {
      // The dashed line shows the far end of the dynamic range, the set gain plus the full range.
      // With a scale of 1, a gain of +2 and a range of -6 it is drawn for -4 dB.
      response(band, sr, gs + band.dyn_range * v.scale, s.ws, s.dyn);
      curve_points(ax, s.xs, s.dyn, s.pts_dyn);
      eq_lean_polyline(s.pts_dyn, s.lean);
      paint_dashed_line(p, s.lean, kDynamicWidth, with_alpha(c, 0.55f), kDynamicDash, kDynamicDashGap);
      if (moved) {
        curve_points(ax, s.xs, s.live, s.pts_live);
        // The shaded area between the set and the live curve is the change being applied now; the
        // live line then goes over it.
        fill_between_curves(p, s.pts_live, s.pts_fixed, with_alpha(c, 0.34f));
        stroke(p, s.pts_live, c, kLiveWidth);
      }
    }
  }
  curve_points(ax, s.xs, s.sum_a, s.pts_a);
  // Without a split both sums are equal, so the first one alone stands for the whole response.
  if (split) {
    curve_points(ax, s.xs, s.sum_b, s.pts_b);
    // Drawn before the main total, so that the total stays on top where the two meet.
    stroke(p, s.pts_b, with_alpha(kRightSide, 0.9f), kRightSideWidth);
  }
  stroke(p, s.pts_a, with_alpha(kTotal, 0.1f), kTotalGlowWidth);
  stroke(p, s.pts_a, kTotal, kTotalWidth);
  if (split) {
    // The first caption's returned right end places the second one, so the legend keeps its gap
    // whatever the font.
    const ImVec4 first = paint_caption(p, fonts, ImVec2(ax.left + kLegendInset, ax.top + kLegendDrop), 0,
                                       "LEFT \xC2\xB7 MID", kTotal);
    paint_caption(p, fonts, ImVec2(first.z + kLegendGap, ax.top + kLegendDrop), 0, "RIGHT \xC2\xB7 SIDE",
                  kRightSide);
  }
}

void push_graph_clip(Painter& p, const EqAxes& ax) {
  // The inset keeps curves off the frame's edge, and true intersects with the clip already in
  // force. The caller has to pop it.
  p.list()->PushClipRect(ImVec2(ax.left + kClipInset, ax.top + kClipInset),
                         ImVec2(ax.right - kClipInset, ax.bottom - kClipInset), true);
}

void handles(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v) {
  ImDrawList* dl = p.list();
  const double r_db = static_cast<double>(ax.range_db);
  for (size_t b = 0; b < kEqBands; ++b) {
    const EqBand& band = v.bands[b];
    if (!band.on) continue;
    const uint32_t c = eq_band_colour(b);
    const ImVec2 h = eq_main_handle(ax, band, v.scale);
    const bool selected = v.selected == b;
    // Selecting, hovering and dragging all enlarge and ring the handle, but only selecting adds
    // the halo and the diamond.
    const bool marked = selected || v.hovered == b || v.dragged == b;
    const float r = marked ? kHandleMarkedRadius : kHandleRadius;
    // The stem and range mark are drawn before the main handle, so the handle's disc covers the
    // stem's end.
    if (const auto dyn = eq_dynamic_handle(ax, band, v.scale)) {
      dl->AddLine(h, *dyn, straight_alpha(with_alpha(c, 0.7f)), kStemWidth);
      if (selected) {
        const ImVec2 a(dyn->x, dyn->y - kDiamond), rr(dyn->x + kDiamond, dyn->y),
            bb(dyn->x, dyn->y + kDiamond), l(dyn->x - kDiamond, dyn->y);
        dl->AddQuadFilled(a, rr, bb, l, straight_alpha(kHandleDark));
        dl->AddQuad(a, rr, bb, l, straight_alpha(c), kDiamondOutline);
      } else {
        dl->AddCircleFilled(*dyn, kDynamicDot, straight_alpha(c));
      }
      const float offset = v.offsets[b];
      if (!band.bypass && std::fabs(offset) > 0.05f) {
        // The live dot shows set gain plus offset, held to the graph's range: with a scale of 1,
        // gain +4 and offset -6 put it at -2 dB.
        const double at = std::clamp(band.gain * v.scale + static_cast<double>(offset), -r_db, r_db);
        dl->AddCircleFilled(ImVec2(h.x, ax.y_of(at)), kLiveDot, straight_alpha(lerp_color(c, kWhite, 0.5f)));
      }
    }
    if (selected) dl->AddCircleFilled(h, r + kHandleHalo, straight_alpha(with_alpha(c, 0.22f)));
    if (band.bypass) {
      dl->AddCircleFilled(h, r, straight_alpha(kHandleDark));
      dl->AddCircle(h, r - 0.5f, straight_alpha(with_alpha(c, 0.8f)), 0, kBypassOutline);
    } else {
      dl->AddCircleFilled(h, r, straight_alpha(c));
      dl->AddCircle(h, r - 0.5f, straight_alpha(lerp_color(c, kBlack, 0.45f)), 0, kHandleOutline);
    }
    if (marked) dl->AddCircle(h, kHandleRing, kWhite, 0, kHandleRingWidth);
    // Room for three digits and the terminator; band numbers are shown from 1.
    char number[4];
    std::snprintf(number, sizeof number, "%zu", b + 1);
    // Two-digit numbers take the smaller size so that they fit the same disc.
    const float size = b < 9 ? kNumberSize : kNumberSmallSize;
    paint_text_aligned(p, ImVec2(h.x, h.y + 0.5f), 1, number, mono_font(fonts, size), size,
                       band.bypass ? c : kHandleNumber);
    if (band.place != kEqStereo)
      paint_caption(p, fonts, ImVec2(h.x + r + kPlaceGap, h.y - r), 0, eq_place_label(band.place), c);
    // The solo number counts from 1, so 0 matches no band.
    if (eq_solo_number(v.solo) == b + 1)
      paint_caption(p, fonts, ImVec2(h.x, h.y + r + kListenDrop), 1, "LISTEN", kListen);
  }
}

void readout(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v) {
  // The dragged band wins over the hovered one, so the readout stays with the drag when the
  // pointer crosses another handle.
  const std::optional<size_t> which = v.dragged ? v.dragged : v.hovered;
  if (!which) return;
  const EqBand& band = v.bands[*which];
  char text[128];
  // The temporary strings live until the end of this call, which makes their c_str pointers valid
  // for the formatting.
  int len = std::snprintf(text, sizeof text, "%s  %s", format_hz(band.freq).c_str(),
                          hz_to_note_name(band.freq).c_str());
  const auto append = [&](const char* fmt, auto... a) {
    // len counts the characters wanted, not those written, so after a cut it can pass the buffer's
    // size. The check then stops further appends and keeps the subtraction below from wrapping.
    if (len >= 0 && static_cast<size_t>(len) < sizeof text)
      len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), fmt, a...);
  };
  if (eq_gain_type(band.type)) append("   %s", format_unit_value(UnitKind::Db, band.gain).c_str());
  if (eq_cut_type(band.type)) append("   %.0f dB/oct", band.slope);
  append("   Q %.2f", band.q);
  ImFont* mono = mono_font(fonts, kReadoutSize);
  const ImVec2 ext = mono->CalcTextSizeA(kReadoutSize, 1e9f, 0.0f, text);
  const ImVec2 size(ext.x + kReadoutPadX, ext.y + kReadoutPadY);
  const ImVec2 h = eq_main_handle(ax, band, v.scale);
  const float x0 =
      std::clamp(h.x - size.x * 0.5f, ax.left + kReadoutInset, ax.right - kReadoutInset - size.x);
  // The box sits above the handle and flips below when that would take it past the graph's top.
  const float cy = h.y - kReadoutFlip < ax.top + kReadoutInset ? h.y + kReadoutBelow : h.y - kReadoutAbove;
  const ImVec2 b0(x0, cy - size.y * 0.5f), b1(x0 + size.x, cy + size.y * 0.5f);
  p.fill_rect(b0, b1, kReadoutFill, kReadoutRounding);
  stroke_rect_inside(p, b0, b1, with_alpha(eq_band_colour(*which), 0.8f), kReadoutRounding);
  p.list()->AddText(mono, kReadoutSize, ImVec2(b0.x + kReadoutTextX, b0.y + kReadoutTextY),
                    straight_alpha(kReadoutText), text);
}

void empty_hint(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v) {
  if (v.bands_on > 0) return;
  const float cx = (ax.left + ax.right) * 0.5f;
  const auto centred_top = [&](ImFont* font, float size, float top, uint32_t colour, const char* s) {
    const ImVec2 ext = font->CalcTextSizeA(size, 1e9f, 0.0f, s);
    p.list()->AddText(font, size, ImVec2(cx - ext.x * 0.5f, top), straight_alpha(colour), s);
  };
  centred_top(prop(fonts), kHintSize, ax.y0 - kHintRise, kHint1, "Double-click to add a band");
  // Below the 0 dB line, where nothing crosses it.
  centred_top(prop_small(fonts), kHintSmallSize, ax.y0 + kHintSmallDrop, kHint2,
              "cuts at the edges, shelves near them, bells in between");
}

}  // namespace

void eq_db_label(float db, char* out, size_t size) {
  // Zero is caught first so that it gets no sign and a tiny negative value does not print as "-0";
  // 3 gives "+3".
  if (std::fabs(db) < 0.01f)
    std::snprintf(out, size, "0");
  else
    std::snprintf(out, size, "%+.0f", static_cast<double>(db));
}

std::vector<EqDbLine> eq_db_grid_lines(const EqAxes& ax) {
  std::vector<EqDbLine> lines;
  // Uses the same generator as the painting, so the lines listed here are exactly those drawn.
  each_db_line(ax, [&](const EqDbLine& l) { lines.push_back(l); });
  return lines;
}

// Keeps a subset of the points, first and last included, so that each dropped one lies within
// kEqLeanEps of the new line vertically. The x values must rise strictly, as the slopes divide by
// their difference. With a small tolerance, (0,0), (1,0), (2,0), (3,5) becomes (0,0), (2,0),
// (3,5).
void eq_lean_polyline(const std::vector<ImVec2>& in, std::vector<ImVec2>& out) {
  out.clear();
  out.reserve(in.size());
  if (in.size() < 3) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  size_t anchor = 0;
  out.push_back(in[0]);
  // Unlimited at the start, so the first point after the anchor always passes and sets the first
  // real limits.
  float lo = -FLT_MAX, hi = FLT_MAX;  // the slopes from the anchor that pass every point since it
  for (size_t j = 1; j < in.size(); ++j) {
    const ImVec2 a = in[anchor];
    const float dx = in[j].x - a.x;
    const float slope = (in[j].y - a.y) / dx;
    // A slope outside the limits means a straight line to this point would miss an earlier one by
    // more than the tolerance. The point before it was still reachable, so it is kept and becomes
    // the new anchor.
    if (slope < lo || slope > hi) {
      anchor = j - 1;
      out.push_back(in[anchor]);
      const float dx1 = in[j].x - in[anchor].x;
      // The limits restart from the new anchor with the current point alone, as older points no
      // longer matter.
      lo = (in[j].y - kEqLeanEps - in[anchor].y) / dx1;
      hi = (in[j].y + kEqLeanEps - in[anchor].y) / dx1;
      continue;
    }
    // Each accepted point can only narrow the limits, which is how a single pass keeps every
    // skipped point in tolerance.
    lo = std::max(lo, (in[j].y - kEqLeanEps - a.y) / dx);
    hi = std::min(hi, (in[j].y + kEqLeanEps - a.y) / dx);
  }
  out.push_back(in.back());
}

void eq_draw_graph(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v,
                   const EqPanelState& st, PanelMemory& memory, float dt) {
  p.fill_rect(ImVec2(ax.left, ax.top), ImVec2(ax.right, ax.bottom), kBackground, kRounding);
  // The background is painted even for a graph too small to plot. The negated form also stops NaN
  // sizes, and the curve steps below rely on a positive width.
  if (!(ax.right - ax.left > 1.0f) || !(ax.bottom - ax.top > 1.0f)) return;
  push_graph_clip(p, ax);
  const FreqGraph axis{ax.left, ax.top, ax.right, ax.bottom, 16.0, 24000.0};
  draw_freq_grid(p, axis);
  db_grid(p, ax);
  // Spectra go under the band curves, and a null meter simply leaves them out.
  if (v.meter) analyser(p, ax, st, memory, *v.meter, dt);
  band_curves(p, fonts, ax, v);
  // All the figures follow the curves, so their background patches keep them readable where a
  // curve passes.
  draw_freq_labels(p, mono_font(fonts, kScaleSize), axis, kBackground);
  label_20k(p, mono_font(fonts, kScaleSize), ax, axis);
  db_labels(p, fonts, ax);
  p.list()->PopClipRect();
}

// Has to be drawn after eq_draw_graph, whose background would otherwise cover the handles. The
// readout follows the handles so that it lies over them.
void eq_draw_front(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v) {
  if (ax.right - ax.left > 1.0f && ax.bottom - ax.top > 1.0f) {
    push_graph_clip(p, ax);
    handles(p, fonts, ax, v);
    readout(p, fonts, ax, v);
    empty_hint(p, fonts, ax, v);
    p.list()->PopClipRect();
  }
  // Painted outside the clip, whose inset would cut the border, and also when the graph is too
  // small for anything else.
  scope_frame(p, ImVec2(ax.left, ax.top), ImVec2(ax.right, ax.bottom));
}

}  // namespace vq
