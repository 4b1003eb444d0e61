// The bass enhancer panel: 20 Hz to 2 kHz with the low end below the crossover, the note and its added
// harmonics as bars, the live spectra of the output and of the harmonics, a draggable crossover, the
// ADDED meter and four knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/fx/single_effect.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace colour_style::bassenh;  // the panel's colours and figures

// A second-order RBJ filter with Q 1/sqrt(2): (b0, b1, b2, a1, a2).
BiquadCoeffs butterworth(bool high, float fc, float fs) {
  // The angle w is the corner in radians per sample, and alpha is sin(w) / (2Q), which for this Q
  // is sin(w) / sqrt(2). Everything is divided by a0 because section_power takes the denominator's
  // leading coefficient as 1. b2 equals b0 in both filter types, hence the repeated term.
  const float w = 6.2831855f * fc / fs, cw = std::cos(w);
  const float alpha = std::sin(w) / 1.4142135f, a0 = 1.0f + alpha;
  const float b0 = high ? (1.0f + cw) / 2.0f : (1.0f - cw) / 2.0f;
  const float b1 = high ? -(1.0f + cw) : 1.0f - cw;
  return {b0 / a0, b1 / a0, b0 / a0, -2.0f * cw / a0, (1.0f - alpha) / a0};
}

}  // namespace

// Logarithmic axis: log(100) is the span from 20 Hz to 2 kHz, so 200 Hz lands exactly halfway
// across pw. The floor of 1 Hz keeps the logarithm finite; the result isn't clamped, so a
// frequency outside the span falls outside the graph.
float BassenhLayout::x_of(float hz) const {
  return gx0 + pw * std::log(std::max(hz, 1.0f) / 20.0f) / std::log(100.0f);
}

// Built from the bottom up: the card takes its fixed height and the graph gets what is left. An
// 800 x 400 frame at the origin is wide, so the card is 86 high and starts at y = 302, the graph
// runs from 12 to 294 and its plot is 728 x 261. Nothing here keeps a tiny frame's plot from a
// zero or negative size.
BassenhLayout bassenh_layout(ImVec2 min, ImVec2 max) {
  BassenhLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.margin = l.wide ? kWideMargin : kNarrowMargin;
  l.knob = l.wide ? kWideKnob : kNarrowKnob;
  const float m = l.margin;
  l.card_min = ImVec2(min.x + m, max.y - m - (kCardExtra + l.knob));
  l.card_max = ImVec2(max.x - m, max.y - m);
  l.gx0 = min.x + m;
  l.gy0 = min.y + m;
  l.gx1 = max.x - m - kGraphEndBeforeRight;
  l.gy1 = l.card_min.y - kCardGap;
  l.column_min = ImVec2(max.x - m - kColumnWidth, l.gy0);
  l.column_max = ImVec2(max.x - m, l.gy1);
  l.pt = l.gy0 + kGraphHeader;
  l.pw = l.gx1 - l.gx0;
  l.ph = l.gy1 - l.pt;
  return l;
}

std::array<ImVec2, 4> bassenh_harmonics(float freq, float harmonics, float bass_db, float fs) {
  std::array<ImVec2, 4> pairs;
  // The note is placed at 0.55 of the crossover, but not below 25 Hz: a crossover at 100 Hz gives
  // a note at 55 Hz and harmonics at 110, 165 and 220 Hz.
  const float f0 = std::max(0.55f * freq, 25.0f);
  pairs[0] = ImVec2(f0, bass_db - 6.0f);
  // Corners stay just under half the sample rate, and the floor of 10 also keeps the upper bound
  // of std::clamp from dropping below its lower one, which would be undefined.
  const float top = std::max(0.49f * fs, 10.0f);  // below about 20 Hz both corners sit at 10 Hz
  const auto hp = butterworth(true, std::clamp(freq, 10.0f, top), fs);
  const auto lp = butterworth(false, std::clamp(6.0f * freq, 10.0f, top), fs);
  static constexpr float kWeights[3] = {0.45f, 0.275f, 0.125f};
  for (int k = 2; k <= 4; ++k) {
    const float amount = harmonics * kWeights[k - 2] * 1.3f;
    const float f = static_cast<float>(k) * f0;
    // A harmonic with practically no amount keeps this level, far under the -54 dB at which the
    // panel starts to draw a bar, and no logarithm of zero is taken.
    float level = -120.0f;
    if (amount > 0.0001f) {
      const float w = 6.2831855f * f / fs;
      // The factor 2 counts each filter twice, as two equal sections in series, so a harmonic
      // right at a corner loses about 6 dB there instead of 3. With harmonics at 1 the second one
      // starts from 0.585, about -4.7 dB, before the filters.
      level = gain_to_db_log10(amount) + 2.0f * 10.0f * std::log10(section_power(hp, w)) +
              2.0f * 10.0f * std::log10(section_power(lp, w));
    }
    pairs[static_cast<size_t>(k - 1)] = ImVec2(f, level);
  }
  return pairs;
}

float bassenh_meter_follow(float shown, float level_db) {
  // The fall is a share of the remaining distance per call, so it slows as it nears the level:
  // from 0 towards -48 dB the first step reaches -3.84. It has to be called once per frame to keep
  // its speed.
  return level_db > shown ? level_db : shown + (level_db - shown) * 0.08f;
}

double bassenh_drag_freq(std::string_view kind, double start, float dx, const BassenhLayout& l) {
  // Goes through the axis and back: the start value becomes a position, the travel is added, and
  // the next line inverts x_of. Equal travel therefore gives equal ratios; an eighth of the plot's
  // width multiplies the frequency by about 1.78.
  const double t = (static_cast<double>(l.x_of(static_cast<float>(start))) + dx - l.gx0) / l.pw;
  double v = 20.0 * std::pow(100.0, t);
  if (!std::isfinite(v)) return start;  // a plot without width
  const ParamSpec* spec = catalog_param(kind, "freq");
  if (!spec) return snap_to_step(UnitKind::Plain, v);
  v = snap_to_unit(spec->unit, v);
  // Clamping comes after snapping, so rounding to a step can't carry the value past the catalog's
  // limits.
  return std::clamp(v, spec->min, spec->max);
}

void bassenh_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const BassenhLayout l = bassenh_layout(min, max);
  p.fill_rect(l.card_min, l.card_max, theme::kCard, kRounding);
  stroke_rect_inside(p, l.card_min, l.card_max, kEdge, kRounding);
  const ImVec2 g0(l.gx0, l.gy0), g1(l.gx1, l.gy1);
  p.fill_rect(g0, g1, kWell, kRounding);

  // The values are read once, before the handle is sensed, so the line, bars and tag of a frame
  // agree with each other; a change made by the drag below is drawn from the next frame on.
  const float freq = static_cast<float>(param_value(ctx.store, "freq"));
  const float harmonics = static_cast<float>(param_value(ctx.store, "harmonics"));
  const float bass_db = static_cast<float>(param_value(ctx.store, "bass_db"));
  const float fs = args.project ? static_cast<float>(args.project->sample_rate) : 48000.0f;
  const float xc = l.x_of(freq);
  const Tap* tap = memory.tap.get();

  // Stays pushed until the legend is done. The crossover handle reads this rectangle back to trim
  // its hit box, so it has to be sensed before the pop.
  p.list()->PushClipRect(ImVec2(g0.x + 1.0f, g0.y + 1.0f), ImVec2(g1.x - 1.0f, g1.y - 1.0f), true);
  p.hline(l.gx0, l.gx1, l.gy0 + kHeaderRuleAt, kRuleWidth, kRule);
  const FreqGraph axis{l.gx0, l.pt, l.gx1, l.gy1, 20.0, 2000.0};
  ImFont* mono = mono_font(ctx.fonts, kSmallSize);
  draw_freq_grid(p, axis);
  p.fill_rect(ImVec2(l.gx0, l.pt), ImVec2(xc, l.gy1), fade_color(kBass, kBelowAlpha));
  // The factor is log(150 / 20) / log(100), the position x_of gives for 150 Hz.
  const float x150 = l.gx0 + 0.43753064f * l.pw;
  const ImVec2 dash[2] = {ImVec2(x150, l.pt + kPhoneLineTop), ImVec2(x150, l.gy1 - kPhoneLineBottomRise)};
  paint_dashed_line(p, dash, kPhoneLineWidth, kGrey, kPhoneDash, kPhoneDashGap);
  paint_caption(p, ctx.fonts, ImVec2(x150 + kPhoneCaptionInset, l.pt + kPhoneCaptionDrop), 0,
                "PHONE SPEAKERS PLAY FROM HERE \xE2\x86\x92", kGrey);

  // Rings 1 and 2 are read below, so a tap with fewer than three rings draws no spectra.
  if (tap && tap->ring_count() >= 3) {
    // About one point per three pixels: a plot 728 wide gets 242.
    const size_t n = static_cast<size_t>(std::clamp(std::floor(l.pw / 3.0f), 48.0f, 400.0f));
    // After a stall the spectra advance by at most a tenth of a second.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    const struct {
      int slot, ring;
      uint32_t colour;
    } traces[2] = {{0, 1, kOutputTrace}, {1, 2, kHarm}};
    for (const auto& t : traces) {
      // Each trace has its own state, carried from frame to frame; sharing a slot would mix the
      // two spectra.
      SpectrumState& s = memory.spectra[t.slot];
      tap_spectrum(s, tap->ring(static_cast<size_t>(t.ring)), tap->sample_rate(), axis, n, dt, 0.0f);
      if (!std::any_of(s.curve.begin(), s.curve.end(), [](float v) { return v >= -120.0f; })) continue;
      std::vector<ImVec2>& pts = color_scratch(1);
      pts.clear();
      for (size_t i = 0; i < s.curve.size(); ++i) {
        // Maps -84..0 dB to the plot's height, so -42 dB sits in the middle. The lower limit is
        // slightly negative to put quiet stretches of the line under the bottom edge, where the
        // clip hides them.
        const float y = l.gy1 - std::clamp((s.curve[i] + 84.0f) / 84.0f, -0.02f, 1.0f) * l.ph;
        pts.emplace_back(l.gx0 + (static_cast<float>(i) + 0.5f) / static_cast<float>(s.curve.size()) * l.pw,
                         y);
      }
      fill_under_curve(p, pts, l.gy1, fade_color(t.colour, kSpectrumTopAlpha),
                       fade_color(t.colour, kSpectrumBottomAlpha));
      stroke_polyline(p, pts, fade_color(t.colour, kSpectrumLineAlpha), kSpectrumWidth);
    }
  }

  // The key must cover whatever the callback computes from; an input missing here could leave bars
  // of old values on screen.
  const float key[8] = {freq, harmonics, bass_db, fs, l.gx0, l.pt, l.pw, l.ph};
  std::vector<ImVec2>& pairs = color_scratch(0);
  cached_curve(hash_label(snapshot.track, 30), hash_floats(key), pairs, [&](std::vector<ImVec2>& out) {
    const auto h = bassenh_harmonics(freq, harmonics, bass_db, fs);
    out.assign(h.begin(), h.end());
  });
  const float yb = l.gy1 - kBarsFootRise, full = yb - l.pt - kBarsHeadroom;
  for (size_t i = 0; i < pairs.size() && i < 4; ++i) {
    const float xb = l.x_of(pairs[i].x), level = pairs[i].y;
    // Bars span -54..0 dB: -27 dB is half height, and louder levels stop at the full one. The
    // label below is drawn even when there is no bar.
    const float top = yb - std::clamp((level + 54.0f) / 54.0f, 0.0f, 1.0f) * full;
    const uint32_t accent = i == 0 ? kBass : kHarm;
    if (level > -54.0f)
      p.fill_rect(ImVec2(xb - kBarHalf, top), ImVec2(xb + kBarHalf, yb), fade_color(accent, kBarAlpha),
                  kBarRounding);
    char label[8];
    if (i == 0)
      std::snprintf(label, sizeof label, "NOTE");
    else
      std::snprintf(label, sizeof label, "%d\xC3\x97", static_cast<int>(i) + 1);
    // A full bar ends 22 below the plot's top, which would put its label at 13; the limit holds it
    // at 28, inside the bar.
    paint_caption(p, ctx.fonts, ImVec2(xb, std::max(top - kBarLabelRise, l.pt + kBarLabelLowest)), 1, label,
                  accent);
  }

  // The crossover handle.
  ImDrawList* list = p.list();
  const ImVec2 clip0 = list->GetClipRectMin(), clip1 = list->GetClipRectMax();
  // Trimmed to the clip, so the handle doesn't react outside the graph. At 20 Hz the line lies on
  // the left edge and only its right side can be grabbed.
  const ImVec2 h0(std::max(xc - kCrossoverGrab, clip0.x), std::max(l.pt, clip0.y));
  const ImVec2 h1(std::min(xc + kCrossoverGrab, clip1.x), std::min(l.gy1, clip1.y));
  const Response r = sense_drag(widget_id("bxo", snapshot.track.c_str(), ""), h0, h1);
  param_menu(ctx, r, "freq");
  if (r.drag_started) begin_gesture(ctx, "freq");
  // The callback keeps a pointer to this local, so it is only valid during the knob_drag_cycle
  // call.
  const struct {
    std::string_view kind;
    const BassenhLayout* layout;
  } d{snapshot.kind, &l};
  const auto* dp = &d;
  (void)knob_drag_cycle(ctx, "freq", r, param_value(ctx.store, "freq"), [dp](double start, float, bool) {
    const ImGuiIO& io = ImGui::GetIO();
    // Travel is measured from the press, not from the last frame, to match `start`; snapping
    // errors therefore don't add up.
    return bassenh_drag_freq(dp->kind, start, io.MousePos.x - io.MouseClickedPos[0].x, *dp->layout);
  });
  const bool active = r.active();
  if (active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (active)
    p.fill_rect(ImVec2(xc - kCrossoverHotHalf, l.pt), ImVec2(xc + kCrossoverHotHalf, l.gy1), kCrossoverHot);
  else
    p.fill_rect(ImVec2(xc - kCrossoverHalf, l.pt), ImVec2(xc + kCrossoverHalf, l.gy1), kBass);

  const ImVec2 t0(xc - kTagHalfWidth, l.gy1 - kTagTopRise), t1(xc + kTagHalfWidth, l.gy1 - kTagBottomRise);
  p.fill_rect(t0, t1, kTagFill, kTagRounding);
  stroke_rect_inside(p, t0, t1, kEdge, kTagRounding);
  const std::string hz = format_hz(freq);
  paint_text_aligned(p, ImVec2(xc, (t0.y + t1.y) / 2.0f), 1, hz, mono, kSmallSize, kTagText);

  draw_freq_labels(p, mono, axis, kWell);
  const ImVec4 title =
      paint_caption(p, ctx.fonts, ImVec2(l.gx0 + kTitleInset, l.gy0 + kTitleDrop), 0, "LOW END", kGrey);
  const LegendEntry entries[2] = {{"BASS", kBass}, {"ADDED HARMONICS", kHarm}};
  float x = title.z + kTitleGap;
  ImFont* caption = ctx.fonts.label ? ctx.fonts.label : ImGui::GetFont();
  for (const LegendEntry& e : entries) {
    const float w =
        caption->CalcTextSizeA(kCaptionSize, 1e9f, 0.0f, e.text.data(), e.text.data() + e.text.size()).x;
    // Entries that don't fit are dropped from the right, so a narrow graph never shows a cut-off
    // one.
    if (x + w > l.gx1 - kTitleInset) break;
    x = paint_caption(p, ctx.fonts, ImVec2(x, l.gy0 + kTitleDrop), 0, e.text, e.colour).z + kLegendGap;
  }
  list->PopClipRect();
  scope_frame(p, g0, g1);

  // The ADDED meter.
  const ImVec2 m0 = l.column_min, m1 = l.column_max;
  const float cx = (m0.x + m1.x) / 2.0f;
  p.fill_rect(m0, m1, kWell, kRounding);
  list->PushClipRect(ImVec2(m0.x + 1.0f, m0.y + 1.0f), ImVec2(m1.x - 1.0f, m1.y - 1.0f), true);
  paint_caption(p, ctx.fonts, ImVec2(cx, l.gy0 + kTitleDrop), 1, "ADDED", kGrey);
  // Without a tap the target is -90 dB, so the meter sinks gradually.
  const float level = tap ? gain_to_db_log10(tap->slot(1), 1e-7f) : -90.0f;
  memory.bassenh_added_db = bassenh_meter_follow(memory.bassenh_added_db, level);
  const float added = memory.bassenh_added_db;
  const ImVec2 k0(cx - kMeterHalf, l.gy0 + kMeterTop), k1(cx + kMeterHalf, l.gy1 - kMeterBottomRise);
  p.fill_rect(k0, k1, kWell, kMeterRounding);
  // The bar covers -48..0 dB, with -12 dB at three quarters. The figure goes on down to -60, below
  // which a dash replaces it, so a number can stand under an empty bar.
  const float t = std::clamp((added + 48.0f) / 48.0f, 0.0f, 1.0f), h = k1.y - k0.y;
  if (t > 0.0f)
    p.fill_rect(ImVec2(cx - kMeterFillHalf, (l.gy1 - kMeterBottomRise) - t * h),
                ImVec2(cx + kMeterFillHalf, l.gy1 - kMeterFillBottomRise), kHarm, kMeterFillRounding);
  stroke_rect_inside(p, k0, k1, kEdge, kMeterRounding);
  char value[16] = "\xE2\x80\x94";
  if (added > -60.0f) std::snprintf(value, sizeof value, "%.0f", static_cast<double>(added));
  paint_text_aligned(p, ImVec2(cx, l.gy1 - kFootRise), 1, value, mono, kSmallSize, kMeterText);

  list->PopClipRect();
  scope_frame(p, m0, m1);

  // Knobs.
  const float a = l.card_min.x, b = l.card_max.x, cw = b - a, ct = l.card_min.y, K = l.knob;
  param_knob(ctx, a + kHarmonicsAt * cw, ct + kCardTop + kHarmonicsDrop * K - kHarmonicsLift,
             kHarmonicsScale * K, "harmonics", "HARMONICS", kHarm, &percent_text);
  // The group spans the rest of the card: bunched in its middle it would leave a gap beside HARMONICS.
  const float left = a + kGroupFrom * cw, s = (b - left) / 3.0f;
  const char* const kGroup[3][2] = {
      {"freq", "FREQUENCY"}, {"bass_db", "ORIGINAL BASS"}, {"output_db", "OUTPUT"}};
  // Since s is a third of the group, the centres fall at 1/6, 1/2 and 5/6 of it: for a card from
  // 12 to 788 about 348, 524 and 700.
  for (int n = 0; n < 3; ++n)
    param_knob(ctx, (left + b) / 2.0f - 1.5f * s + (static_cast<float>(n) + 0.5f) * s,
               ct + kCardTop + kGroupDrop * K + kGroupNudge, kGroupScale * K, kGroup[n][0], kGroup[n][1],
               kBass);
}

}  // namespace vq
