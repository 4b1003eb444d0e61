// The Moravel step grid (pitch lane, toggle rows, legend and step numbers) and the ladder filter's
// response graph, whose drag sets cutoff across and resonance up and down.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "engine/moravel/moravel_params.h"
#include "panels/graph/graph_label.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/moravel/moravel_pictures.h"
#include "panels/moravel/moravel_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

using namespace moravel;               // the page's colours and helpers
using namespace moravel_style::views;  // the grid's and graph's colours and figures

namespace {

// Converts for printing without undefined behaviour: casting a NaN, an infinity or an out-of-range
// float to int is undefined, so non-finite values give 0 and the rest are clamped first. The upper
// limit is 2147483520 because that is the largest float below 2^31; 2147483647 would round up to
// 2^31 and overflow the cast.
int whole(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
}

// Builds a step's parameter name, with n counted from 1: n = 16 and "accent" give
// "seq_s16_accent", 14 characters, so 24 bytes leave room. Callers that hold a zero-based column
// must pass i + 1.
void step_name(char (&buf)[24], int n, const char* key) {
  std::snprintf(buf, sizeof buf, "seq_s%d_%s", n, key);
}

// One pitch cell's drag: the knob's drag cycle with the lane's own scale.
void pitch_cell(PanelContext& ctx, Painter& p, int i, float xc, float c, float G, float P, float y0, float S,
                float d, bool beyond, bool on, bool accent, bool playing, bool shown) {
  char name[24];
  step_name(name, i + 1, "note");
  const ImVec2 c0(xc - c * 0.5f, G), c1(xc + c * 0.5f, P);
  const Response r = sense_drag(widget_id("pitch", "plugin", i), c0, c1);
  double live = param_value(ctx.store, name);
  param_menu(ctx, r, name);  // learn, cancel, forget, reset to 0
  if (r.drag_started) begin_gesture(ctx, name);
  // One semitone per S/24 points of travel (a third with Shift); never beyond what the lane shows,
  // except downwards from a step that already lies lower.
  const DragMap lane = [S, d](double start, float dy, bool fine) {
    // A non-finite start falls back to the lane's bottom. With S = 120, dragging up 10 points from
    // 0 adds 10 / 120 * 24 = 2 semitones; with Shift it adds 0.67, which rounds to 1.
    const double s0 = std::isfinite(start) ? start : -static_cast<double>(d);
    const double nv = std::round(s0 - static_cast<double>(dy) / S * 24.0 / (fine ? 3.0 : 1.0));
    // The grid picks d from the stored notes, so a step that started at -18 can meet d = 12 later
    // in its drag. Taking the lower of start and -d still lets it return to -18, and the outer
    // clamp holds the result to -24..24 even if the start was lower.
    return std::clamp(std::clamp(nv, std::min(s0, -static_cast<double>(d)), 24.0), -24.0, 24.0);
  };
  // The cell draws the value this returns, not the one read above, so the bar follows the drag
  // within the same frame.
  double v = knob_drag_cycle(ctx, name, r, live, lane);
  if (r.double_clicked) {
    moravel_set_param(ctx, name, 0.0);
    // Replaces the drag cycle's result too, so the bar is already drawn at 0 in the frame of the
    // double-click.
    v = 0.0;
  }
  if (r.hovered && !r.dragged)
    ImGui::SetTooltip("Drag the step's pitch (semitones from the held key) \xC2\xB7 double-click for 0");
  const float pv = static_cast<float>(v);
  const float yp = y0 - pv * S / 24.0f;
  // Being past the last step outranks the accent: such a step is drawn in the inactive colour
  // whatever its flags.
  const uint32_t colour = beyond ? kInactive : (accent ? kAccent : kAmber);
  ImDrawList* dl = p.list();
  const float h = std::max(c - kCellGap, kCellLeast) * 0.5f;
  // An off step shows only a ring on the zero line, whatever its pitch. The drag above has already
  // run, so its note can still be edited.
  if (!on) {
    dl->AddCircle(ImVec2(xc, y0), kRestRadius, straight_alpha(beyond ? kInactive : kRest), kRestSegments,
                  kLineWidth);
  } else {
    const bool lit = playing && shown;
    // The bar spans from the zero line to the pitch, above or below it, hence min and max. The
    // extra half point keeps it from having no height at pitch 0.
    p.fill_rect(ImVec2(xc - h, std::min(yp, y0)), ImVec2(xc + h, std::max(yp, y0) + 0.5f),
                faded(colour, lit ? kBarLitFade : kBarFade), kBarRounding);
    if (lit)
      p.fill_rect(ImVec2(xc - h - kHeadGlowOut, yp - kHeadGlowHalf),
                  ImVec2(xc + h + kHeadGlowOut, yp + kHeadGlowHalf), faded(colour, kHeadGlowFade),
                  kHeadGlowRounding);
    p.fill_rect(ImVec2(xc - h, yp - kHeadHalf), ImVec2(xc + h, yp + kHeadHalf), lit ? kWhite : colour,
                kBarRounding);
    // Figures appear only where the column is wide enough, and 0 is left out because the head on
    // the zero line already says it.
    if (!beyond && c > kFigureFrom && pv != 0.0f) {
      char t[16];
      std::snprintf(t, sizeof t, "%d", whole(pv));
      p.text(font_or(ctx.fonts.mono_small), kNumberSize, xc, yp - kFigureRise, Align::Center,
             lit ? kText : faded(colour, kFigureFade), t);
    }
  }
  // Testing dragged as well keeps the figure up when the pointer leaves the cell during a drag. It
  // is drawn for off steps too, whose ring doesn't show the pitch.
  if (r.hovered || r.dragged) {
    char t[16];
    std::snprintf(t, sizeof t, "%+d", whole(pv));
    p.text(font_or(ctx.fonts.mono_small), kLabelSize, xc, G + kDragFigureDrop, Align::Center, kText, t);
  }
}

}  // namespace

// Draws the grid and handles its input in one pass. All step flags are read first, because the
// lowest note sets one scale for every cell and the joining lines need both neighbours. playing is
// a zero-based column and counts only when playing_shown is true.
void moravel_step_grid(PanelContext& ctx, Painter& p, ImVec4 area, MoravelPanelState& st, int playing,
                       bool playing_shown) {
  const float L = area.x, T = area.y, R = area.z, B = area.w;
  // Below the lane: three toggle rows, the step numbers and, on a line of its own, the legend.
  const float c = (R - L) / 16.0f, G = T + kLaneTop, P = B - kBelowLane, H = P - G;
  // Stored before the size check, so the panel state holds this frame's lane even when it is too
  // small to draw.
  st.step_lane = {ImVec2(L, G), ImVec2(R, P)};
  if (H < kLaneLeast || c < kStepLeast) return;
  const int length = std::clamp(static_cast<int>(std::lround(param_value(ctx.store, "seq_length"))), 1, 16);
  bool on[16], tie[16], accent[16], glide[16];
  float lowest = 0.0f;
  char name[24];
  for (int n = 1; n <= 16; ++n) {
    step_name(name, n, "on");
    on[n - 1] = param_value(ctx.store, name) > 0.5;
    step_name(name, n, "tie");
    tie[n - 1] = param_value(ctx.store, name) > 0.5;
    step_name(name, n, "accent");
    accent[n - 1] = param_value(ctx.store, name) > 0.5;
    step_name(name, n, "glide");
    glide[n - 1] = param_value(ctx.store, name) > 0.5;
    step_name(name, n, "note");
    const auto v = static_cast<float>(param_value(ctx.store, name));
    // A non-finite note is left out so that it can't upset the scale shared by the other cells.
    if (std::isfinite(v)) lowest = std::min(lowest, v);
  }
  // The lane shows 24 semitones up and d down. A lowest note of -12 keeps d at 12; -13 switches it
  // to 24.
  const float d = lowest < -12.0f ? 24.0f : 12.0f;
  // S is the height of 24 semitones. If H less the headroom is 180, d = 12 gives S = 180 / 36 * 24
  // = 120, or 5 points a semitone, and d = 24 gives 90. The zero line lies S below the top room,
  // which puts +24 right at that room's edge.
  const float S = (H - kLaneHeadroom) / (d + 24.0f) * 24.0f, y0 = G + kLaneTopRoom + S;
  const auto y_of = [&](float s) { return y0 - s * S / 24.0f; };
  p.fill_rect(ImVec2(L, G), ImVec2(R, P), kLane, kLaneRounding);
  p.fill_rect(ImVec2(L + 4 * c, G + kLaneInset), ImVec2(L + 8 * c, P - kLaneInset), kLaneBar);
  p.fill_rect(ImVec2(L + 12 * c, G + kLaneInset), ImVec2(R, P - kLaneInset), kLaneBar);
  // With d = 12 the -24 line would fall below the lane, so it is skipped.
  for (float s : {-24.0f, -12.0f, 12.0f, 24.0f})
    if (s >= -d) p.hline(L + kGridLineInset, R - kGridLineInset, y_of(s), kLineWidth, kLaneLine);
  p.hline(L + kGridLineInset, R - kGridLineInset, y0, kLineWidth, kLaneZero);
  // The column and head position of a step that is on, collected from left to right for the
  // joining lines drawn after the cells.
  struct Head {
    int i;
    float x, y;
  };
  Head heads[16];
  int nheads = 0;
  for (int i = 0; i < 16; ++i) {
    const float xc = L + (static_cast<float>(i) + 0.5f) * c;
    if (i == playing && playing_shown)
      p.fill_rect(ImVec2(xc - c / 2 + kPlayingInset, G + kPlayingInsetY),
                  ImVec2(xc + c / 2 - kPlayingInset, P - kPlayingInsetY), faded(kAmber, kPlayingFade),
                  kPlayingRounding);
    if (i == 4 || i == 8 || i == 12)
      p.fill_rect(ImVec2(L + c * static_cast<float>(i), G + kBeatInset),
                  ImVec2(L + c * static_cast<float>(i) + kBeatWidth, P - kBeatInset), kBeatLine);
    pitch_cell(ctx, p, i, xc, c, G, P, y0, S, d, i >= length, on[i], accent[i], i == playing, playing_shown);
    if (on[i]) {
      step_name(name, i + 1, "note");
      // Read after pitch_cell, which may have just edited the note in this frame.
      heads[nheads++] = {i, xc, y_of(static_cast<float>(param_value(ctx.store, name)))};
    }
  }
  for (int k = 0; k + 1 < nheads; ++k) {
    // Only neighbouring columns are joined. With steps 1, 2 and 4 on, a line can run from 1 to 2
    // but not from 2 to 4, since the off step breaks it. The left step's flags choose the line,
    // and glide wins over tie.
    if (heads[k + 1].i != heads[k].i + 1) continue;
    const ImVec2 a(heads[k].x, heads[k].y), b(heads[k + 1].x, heads[k + 1].y);
    if (glide[heads[k].i])
      p.list()->AddLine(a, b, straight_alpha(faded(kAmber, kGlideFade)), kGlideWidth);
    else if (tie[heads[k].i])
      p.list()->AddLine(a, b, straight_alpha(faded(kText, kTieFade)), kLineWidth);
  }
  if (st.recording && st.recording->armed) {
    // next_step is used as a zero-based column: 0 frames the first step.
    const float xl = L + static_cast<float>(st.recording->next_step) * c;
    p.list()->AddRect(ImVec2(xl + kRecordInset, G + kRecordInset),
                      ImVec2(xl + c - kRecordInset, P - kRecordInset), straight_alpha(kRed), kRecordRounding,
                      0, kRecordWidth);
  }
  p.list()->AddRect(ImVec2(L, G), ImVec2(R, P), straight_alpha(kLaneStroke), kLaneRounding, 0, kLineWidth);

  // Each key serves as both the widget id and the parameter suffix. The keys, labels, colours and
  // flag arrays share one row order, so a change to one must be made to all.
  static constexpr const char* kKeys[3] = {"on", "accent", "glide"};
  static constexpr const char* kLabels[3] = {"STEP", "ACCENT", "GLIDE"};
  const uint32_t colours[3] = {kAmber, kAccent, kGlide};
  const bool* flags[3] = {on, accent, glide};
  for (int r = 0; r < 3; ++r) {
    const float cy = P + kFirstFlagRow + kFlagPitch * static_cast<float>(r);
    for (int i = 0; i < 16; ++i) {
      const float xc = L + (static_cast<float>(i) + 0.5f) * c;
      const Response resp = sense_click(widget_id(kKeys[r], "plugin", i), ImVec2(xc - c / 2, cy - kFlagHalf),
                                        ImVec2(xc + c / 2, cy + kFlagHalf));
      // Comes from the values read at the top of the grid, so a click shows its new state from the
      // next frame.
      const bool flag = flags[r][i];
      const bool lit = playing_shown && i == playing;
      // Steps past the length look off even when their flag is set. A click still toggles the
      // stored flag, so the first click on such a dot may clear it without a visible change.
      if (i < length && flag) {
        p.list()->AddCircleFilled(ImVec2(xc, cy), lit ? kFlagLitGlow : kFlagGlow,
                                  straight_alpha(faded(colours[r], lit ? kFlagLitGlowFade : kFlagGlowFade)));
        p.list()->AddCircleFilled(ImVec2(xc, cy), kFlagDot, straight_alpha(lit ? kWhite : colours[r]));
      } else {
        p.list()->AddCircleFilled(ImVec2(xc, cy), kFlagDot,
                                  straight_alpha(resp.hovered ? kFlagHover : kFlagOff));
      }
      if (resp.clicked) {
        step_name(name, i + 1, kKeys[r]);
        moravel_set_param(ctx, name, flag ? 0.0 : 1.0);
      }
    }
  }
  const float by = P + kNumbersDrop;
  float x = L;
  for (int r = 0; r < 3; ++r) {
    p.list()->AddCircleFilled(ImVec2(x + kLegendDotLeft, by + kLegendDrop), kFlagDot,
                              straight_alpha(colours[r]));
    const ImVec4 t = p.text(font_or(ctx.fonts.label), kLabelSize, x + kLegendTextLeft, by + kLegendDrop,
                            Align::Left, kLabel, kLabels[r]);
    // Each legend entry starts from the z of the rectangle returned for the previous label, so the
    // spacing follows the text's width.
    x = t.z + kLegendGap;
  }
  for (int n = 16; n >= 1; --n) {
    const ImVec2 n0(L + static_cast<float>(n - 1) * c, by - kNumberHalf),
        n1(L + static_cast<float>(n) * c, by + kNumberHalf);
    // Here the widget index is the one-based step number, which is also the value written to
    // seq_length on a click.
    const Response r = sense_click(widget_id("len", "plugin", n), n0, n1);
    char t[4];
    std::snprintf(t, sizeof t, "%d", n);
    p.text(font_or(ctx.fonts.mono_small), kNumberSize, (n0.x + n1.x) * 0.5f, by, Align::Center,
           n == length ? kAmber : (r.hovered ? kText : kLabel), t);
    if (r.hovered) ImGui::SetTooltip("Click to make this the last step");
    if (r.clicked) moravel_set_param(ctx, "seq_length", n);
  }
}

// Level in dB at frequency f of four equal one-pole low-passes in a feedback loop. The feedback
// always comes from the fourth pole, while slope only picks which pole is heard. The arithmetic is
// that of a digital filter running at 192000 samples per second.
float moravel_filter_level(float fc, float q, int slope, float b, double f) {
  // The tangent makes the digital pole land exactly on fc. The ratio stays below 0.5, where the
  // tangent runs off to infinity, and above 0 so that g is never zero.
  const auto g =
      static_cast<float>(std::tan(M_PI * std::min(std::max(static_cast<double>(fc) / 192000.0, 1e-6), 0.49)));
  // At the cutoff each pole turns the phase by 45 degrees, so h4 is -0.25 there and the
  // denominator below is |1 - k / 4|. It reaches zero at k = 4, which is q = 0.889; larger q
  // passes that point.
  const float k = 4.5f * std::clamp(q, 0.0f, 1.0f);
  const double w = 2.0 * M_PI * std::min(f / 192000.0, 0.4999);
  const std::complex<double> z = std::exp(std::complex<double>(0.0, -w));
  const std::complex<double> h1 = static_cast<double>(g) * (1.0 + z) / ((1.0 + g) - (1.0 - g) * z);
  const std::complex<double> h2 = h1 * h1, h3 = h1 * h2, h4 = h2 * h2;
  const std::complex<double> t = slope <= 0 ? h1 : slope == 1 ? h2 : slope == 2 ? h3 : h4;
  // b makes up for the bass that feedback removes. At very low f every pole is 1, so m = (1 + k *
  // b) / (1 + k): with k = 4.5, b = 1 gives 1 and b = 0 gives 0.18, about -15 dB.
  const double m = (1.0 + k * b) * std::abs(t) / std::abs(1.0 + static_cast<double>(k) * h4);
  return static_cast<float>(gain_to_db_log10(m, 1e-6));
}

// The curve shows the sounding filter when live, with cutoff and resonance taken from the tap,
// while the handle and the readouts show the parameters. Easing, glow and the computed curve
// persist between frames in st.filter.
void moravel_filter_graph(PanelContext& ctx, Painter& p, ImVec4 area, const DeviceSnapshot& snapshot,
                          MoravelPanelState& st, const Tap* tap, bool live) {
  const float x0 = area.x, y0 = area.y, x1 = area.z, y1 = area.w, W = x1 - x0, H = y1 - y0;
  st.filter_graph = {ImVec2(x0, y0), ImVec2(x1, y1)};
  if (W < kGraphLeast || H < kGraphLeast) return;
  FilterViewState& fv = st.filter;
  const auto c = static_cast<float>(param_value(ctx.store, "cutoff"));
  const auto r = static_cast<float>(param_value(ctx.store, "resonance"));
  const int slope = std::clamp(static_cast<int>(param_value(ctx.store, "slope")), 0, 3);
  const auto b = static_cast<float>(param_value(ctx.store, "bass_comp"));
  float v = c;
  if (live && tap && tap->slot(4) > 0) v = tap->slot(4);
  // Eases by ratio rather than by difference, so an octave's move looks the same at 100 Hz as at
  // 10 kHz. With no earlier cutoff stored, the curve jumps straight to the target.
  if (fv.shown_cutoff > 0) v = fv.shown_cutoff * std::pow(v / fv.shown_cutoff, kCutoffEase);
  fv.shown_cutoff = v;
  const float fc = std::clamp(v, 20.0f, 20000.0f);
  float q = r;
  if (live) {
    q = tap ? tap->slot(17) : 0.0f;
    const float e = tap ? tap->slot(3) : 0.0f;
    const float g = fv.glow_level * kGlowFall;
    // The glow rises at once and falls by a fixed factor per frame. The NaN test is needed because
    // std::max(NaN, e) returns the NaN, which would then stay in glow_level for good.
    fv.glow_level = std::isnan(g) ? e : std::max(g, e);
  } else {
    fv.glow_level *= kGlowFall;
  }
  // Three decades across the plot: 20 Hz maps to the left edge, 200 Hz to a third, 2 kHz to two
  // thirds and 20 kHz to the right edge.
  const auto X = [&](double f) {
    return x0 + kPlotInsetX + static_cast<float>(std::log10(f / 20.0) / 3.0) * (W - 2 * kPlotInsetX);
  };
  // Runs from +24 dB at the top to -48 dB at the bottom, so 0 dB lies 24 / 72, a third, of the way
  // down. Resonant peaks above +24 are flattened at the top edge.
  const auto Y = [&](float g) {
    return y0 + kPlotInsetY + (24 - std::clamp(g, -48.0f, 24.0f)) / 72.0f * (H - 2 * kPlotInsetY);
  };
  moravel_pictured(ImHashStr("filter-grid"), [&] {
    p.fill_rect(ImVec2(x0, y0), ImVec2(x1, y1), kGraph, kGraphRounding);
    for (double f : kHzLines)
      p.fill_rect(ImVec2(X(f), y0 + kGridInset), ImVec2(X(f) + kGridWidth, y1 - kGridInset), kGraphLine);
    for (float g : {12.0f, 0.0f, -12.0f, -24.0f, -36.0f})
      p.hline(x0 + kGridInset, x1 - kGridInset, Y(g), kGridWidth, g == 0.0f ? kGraphZero : kGraphLine);
  });
  // Drops the lowest 8 bits of the float so that tiny drifts, such as the tail of the easing,
  // don't force a new curve. Near 1000 Hz one key covers 256 float steps, about 0.016 Hz.
  const auto key_of = [](float f) { return std::bit_cast<uint32_t>(f) >> 8; };
  // Turns a size into an integer without an undefined cast: NaN, zero and negatives give 0, and
  // anything above the largest float below 2^32 gives the maximum.
  const auto dim = [](float f) {
    if (!(f > 0)) return 0u;
    return f > 4294967040.0f ? 4294967295u : static_cast<uint32_t>(f);
  };
  const std::array<uint32_t, 6> key = {
      key_of(fc), key_of(q), static_cast<uint32_t>(slope), std::bit_cast<uint32_t>(b), dim(W), dim(H)};
  // The size test forces the first computation, when the points are still empty, even if the key
  // happens to match.
  if (key != fv.curve_key || fv.curve_points.size() != 161) {
    fv.curve_points.resize(161);
    for (int i = 0; i <= 160; ++i) {
      // Even spacing in pitch: i = 0 gives 20 Hz, 80 gives about 632 Hz and 160 gives 20 kHz.
      const double f = 20.0 * std::pow(1000.0, i / 160.0);
      fv.curve_points[static_cast<size_t>(i)] =
          ImVec2(static_cast<float>(f), moravel_filter_level(fc, q, slope, b, f));
    }
    fv.curve_key = key;
  }
  std::array<ImVec2, 161> pts{};
  // The kept points are in Hz and dB and are placed on screen every frame, so moving the panel
  // needs no new curve.
  for (size_t i = 0; i < pts.size(); ++i) pts[i] = ImVec2(X(fv.curve_points[i].x), Y(fv.curve_points[i].y));
  ImDrawList* dl = p.list();
  const float L = fv.glow_level;
  moravel_pictured(ImHashStr("filter-curve"), [&] {
    dl->PushClipRect(ImVec2(x0 + kClipInset, y0 + kClipInset), ImVec2(x1 - kClipInset, y1 - kClipInset),
                     true);
    const auto fill_alpha =
        static_cast<uint8_t>(std::clamp(L * kFillAlphaShare + kFillAlphaLeast, 0.0f, 1.0f) * 255.0f);
    // Vertices written by hand need the font texture's white pixel to come out in plain colour.
    const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    // Must match the writes below exactly: 160 strips of two triangles, and 161 pairs of one
    // vertex on the curve and one on the floor.
    dl->PrimReserve(160 * 6, 161 * 2);
    // Read after PrimReserve, which may restart vertex numbering with 16-bit indices, and before
    // PrimWriteVtx, which advances the counter.
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int i = 0; i <= 160; ++i) {
      const float t = static_cast<float>(i) / 161.0f * kFillSpan;
      const uint32_t col =
          rgb_word(static_cast<uint8_t>(std::lround(kFillFrom[0] - kFillChange[0] * t)),
                   static_cast<uint8_t>(std::lround(kFillFrom[1] + kFillChange[1] * t)),
                   static_cast<uint8_t>(std::lround(kFillFrom[2] + kFillChange[2] * t)), fill_alpha);
      dl->PrimWriteVtx(pts[static_cast<size_t>(i)], uv,
                       (col & 0x00ffffffu) | (static_cast<uint32_t>(fill_alpha) << 24));
      // Colour 0 is fully transparent, so the fill fades out from the curve down to the floor.
      dl->PrimWriteVtx(ImVec2(pts[static_cast<size_t>(i)].x, y1 - kFillFloor), uv, 0);
    }
    for (int i = 1; i <= 160; ++i) {
      // Even offsets are curve vertices, odd ones floor vertices. For i = 1 and base 0, k is 2 and
      // the triangles are 0, 1, 2 and 1, 2, 3.
      const auto k = static_cast<ImDrawIdx>(base + 2 * i);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(k - 2));
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(k - 1));
      dl->PrimWriteIdx(k);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(k - 1));
      dl->PrimWriteIdx(k);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(k + 1));
    }
    const auto glow_alpha =
        static_cast<uint8_t>(std::clamp(L * kGlowAlphaShare + kGlowAlphaLeast, 0.0f, 1.0f) * 255.0f);
    if (glow_alpha > 0)
      dl->AddPolyline(pts.data(), 161, straight_alpha(faded(kAccent, glow_alpha)), 0, kGlowWidth);
    const float e = L * kLineShare + kLineLeast;
    dl->AddPolyline(
        pts.data(), 161,
        rgb_word(static_cast<uint8_t>(std::clamp(std::lround(kLineFrom[0] - kLineChange[0] * e), 0L, 255L)),
                 static_cast<uint8_t>(std::clamp(std::lround(kLineFrom[1] + kLineChange[1] * e), 0L, 255L)),
                 static_cast<uint8_t>(std::clamp(std::lround(kLineFrom[2] + kLineChange[2] * e), 0L, 255L))),
        0, kCurveWidth);
    dl->PopClipRect();
  });
  // The frequency labels over the curve, each on a backing, so that the curve and its fill never hide them.
  moravel_pictured(ImHashStr("filter-hz"), [&] {
    ImFont* font = font_or(ctx.fonts.mono_small);
    for (double f : kHzLines) {
      char t[8];
      if (f >= 1000)
        std::snprintf(t, sizeof t, "%dk", static_cast<int>(f / 1000));
      else
        std::snprintf(t, sizeof t, "%d", static_cast<int>(f));
      graph_label(p, font, kHzSize, ImVec2(X(f) + kHzGap, y1 - kHzRise), Align::Left, kLabel, kGraph, t);
    }
  });
  // The marker appears only once the shown cutoff is far enough from the parameter, as a ratio:
  // 1100 against 1000 Hz is 0.1 apart. Testing c > 0 first guards the division.
  if (live && c > 0 && std::fabs(fc / c - 1.0f) > kLiveApart)
    moravel_live([&] {
      p.fill_rect(ImVec2(X(fc), y0 + kLiveInset), ImVec2(X(fc) + kGridWidth, y1 - kLiveInset), kLiveCutoff);
    });

  const float cm = std::clamp(c, 20.0f, 20000.0f);
  // Uses the parameters c and r rather than the eased or live values, so the handle stays where
  // the settings are while the curve moves.
  const float xm = X(cm), ym = Y(moravel_filter_level(cm, r, slope, b, cm));
  const ImGuiID gid = widget_id("filter-graph", snapshot.track.c_str(), "graph");
  const Response resp = sense_drag(gid, ImVec2(x0, y0), ImVec2(x1, y1));
  moravel_param_menus(ctx, resp, "cutoff", "resonance");
  if (resp.drag_started) {
    // One drag writes both parameters, so each gets its own gesture before any value changes.
    begin_gesture(ctx, "cutoff");
    begin_gesture(ctx, "resonance");
  }
  const ParamSpec* cspec = catalog_param(ctx.store, "cutoff");
  // The horizontal travel comes from ImGui because the map is only handed dy. The map dereferences
  // cspec, so it must run only behind the null check below.
  const DragMap cut_map = [cspec, W](double start, float, bool fine) {
    const ImVec2 delta = ImGui::GetMouseDragDelta(0, 0.0f);
    const double s = fine ? 4.0 : 1.0;
    const double n = std::clamp(param_normalize(*cspec, start) + delta.x / (W * s), 0.0, 1.0);
    // Equal travel multiplies the frequency equally: with limits of 20 and 20000, n = 0.5 gives
    // about 632 Hz before snapping. The clamp after the snap catches a step that would land past a
    // limit.
    const double hz = cspec->min * std::pow(cspec->max / cspec->min, n);
    return std::clamp(snap_to_step(UnitKind::Hz, hz), cspec->min, cspec->max);
  };
  // The full height covers the full range, and upward travel is negative dy, hence the
  // subtraction. With H = 200, moving up 50 points from 0.30 gives 0.55, or 0.3625 with Shift,
  // before snapping.
  const DragMap res_map = [H](double start, float dy, bool fine) {
    const double s = fine ? 4.0 : 1.0;
    return std::clamp(snap_to_step(UnitKind::Percent, std::clamp(start - dy / (H * s), 0.0, 1.0)), 0.0, 1.0);
  };
  // Without a drag the readouts show the stored values; during one they show what the drag cycles
  // return.
  double cv = c, rv = r;
  if (cspec && (resp.dragged || resp.drag_stopped || memory_get<KnobDragState>(resp.id))) {
    const ImGuiID rid = resp.id;
    Response cres = resp;
    // Both cycles are fed the same response, so each copy gets an id of its own to keep the two
    // drags' states apart.
    cres.id = ImHashStr("cutoff", 0, rid);
    cv = knob_drag_cycle(ctx, "cutoff", cres, c, cut_map);
    Response rres = resp;
    rres.id = ImHashStr("resonance", 0, rid);
    rv = knob_drag_cycle(ctx, "resonance", rres, r, res_map);
  }
  if (resp.hovered && !resp.dragged)
    ImGui::SetTooltip("Drag across for cutoff, up and down for resonance \xC2\xB7 Shift for fine");
  const bool hot = resp.hovered || resp.dragged;
  moravel_pictured(ImHashStr("filter-handle"), [&] {
    dl->AddCircleFilled(ImVec2(xm, ym), hot ? kHandleHotGlowRadius : kHandleGlowRadius,
                        straight_alpha(kHandleGlow));
    dl->AddCircleFilled(ImVec2(xm, ym), kHandleRadius, hot ? kWhite : kAmber);
    dl->AddCircle(ImVec2(xm, ym), kHandleRadius, kHandleEdge, kHandleSegments, kHandleEdgeWidth);
    if (const ParamSpec* crow = moravel_row("cutoff")) {
      const std::string text = moravel_format_value(*crow, cv);
      p.text(font_or(ctx.fonts.mono_large), kCutoffSize, x0 + kReadoutLeft, y0 + kCutoffDrop, Align::Left,
             kText, text);
    }
    char t[64];
    static constexpr const char* kSlope[4] = {"6", "12", "18", "24"};
    // The 0.89 threshold matches moravel_filter_level: 4.5 * 0.89 = 4.005, just past the k = 4 at
    // which the loop sustains itself. Indexing kSlope relies on slope having been clamped to 0..3.
    std::snprintf(t, sizeof t, "res %.0f%%  \xC2\xB7  %s dB%s", rv * 100.0, kSlope[slope],
                  rv >= 0.89 ? "  \xC2\xB7  self-oscillating" : "");
    p.text(font_or(ctx.fonts.mono), kResonanceSize, x0 + kReadoutLeft, y0 + kResonanceDrop, Align::Left,
           rv >= 0.89 ? kAmber : kResonanceText, t);
    const double drive = param_value(ctx.store, "drive");
    if (drive > 0.02) {
      const auto d = static_cast<float>(drive);
      // Rounds and clamps before the cast, since a float outside 0..255 can't be converted to a
      // byte reliably.
      const auto ch = [](float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); };
      std::snprintf(t, sizeof t, "DRIVE %.0f", drive * 100.0);
      p.text(font_or(ctx.fonts.label), kLabelSize, x1 - kReadoutLeft, y0 + kCutoffDrop, Align::Right,
             rgb_word(ch(kDriveFrom[0] + kDriveChange[0] * d), ch(kDriveFrom[1] - kDriveChange[1] * d),
                      ch(kDriveFrom[2] - kDriveChange[2] * d)),
             t);
    }
    dl->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), straight_alpha(kBoxStroke),
                kFrameRounding, 0, kLineWidth);
  });
}

}  // namespace vq
