// The Moravel page: the header (mark, word mark, preset arrows and box, meter, CPU, voicing and voice
// lamps), the page arrangements by size, the main view's sections and the small Moravel widgets.
// Index of sections:
// [SECTION] Section bodies     (the mark, wave previews, control, oscillator, mixer, output, envelope and
//                               sequence boxes)
// [SECTION] Views              (wave pictures, section frames, the filter view, the main view by size)
// [SECTION] The page           (header, meter and CPU, the page area and its pictures)
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "engine/moravel/moravel_pattern.h"
#include "engine/moravel/moravel_presets.h"
#include "panels/commands/commands.h"
#include "panels/draw/curve_cache.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/moravel/moravel_style.h"
#include "panels/param/access.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace moravel;              // the page's colours and helpers
using namespace moravel_style::page;  // the page's own colours and figures

namespace {

// [SECTION] Section bodies

void caption(Painter& p, const EditorFonts& f, float x, float y, Align a, uint32_t colour,
             std::string_view s) {
  p.text(font_or(f.label), kCaptionSize, x, y, a, colour, s);
}

// Without a tap each slot reads as 0, so the meters and lamps that go through here draw their idle
// state and callers need no null test of their own.
float slot_of(const Tap* tap, int k) { return tap ? tap->slot(k) : 0.0f; }

// NaN and infinity become 0 before the cast. Callers that use the result as a table index still
// have to clamp it, as oscillator() does for the octave.
int rounded(double v) { return std::isfinite(v) ? static_cast<int>(std::lround(v)) : 0; }

// What an oscillator's pictures read: wave, shape, whether it is mixed in, octave and colour.
struct OscReading {
  // Rounded but not clamped. moravel_wave_mix accepts an integer of any size, taking 0 and below
  // as its first wave and anything above 5 as its last.
  int wave;
  float shape;
  bool on;
  // Held to 0 to 4 by oscillator(), because osc_box indexes kFeet with it.
  int octave;
  // The oscillator's own colour while its mixer level is above zero, otherwise that colour blended
  // with the page colour.
  uint32_t colour;
};
// k counts from 0 while the parameter names count from 1, so k = 0 reads osc1_wave, osc1_shape,
// mix_osc1 and osc1_octave. One small buffer is reused, so each name must be read from the store
// before the next one is written.
OscReading oscillator(PanelContext& ctx, int k) {
  char name[24];
  std::snprintf(name, sizeof name, "osc%d_wave", k + 1);
  const int wave = rounded(param_value(ctx.store, name));
  std::snprintf(name, sizeof name, "osc%d_shape", k + 1);
  const auto shape = static_cast<float>(param_value(ctx.store, name));
  std::snprintf(name, sizeof name, "mix_osc%d", k + 1);
  const bool on = param_value(ctx.store, name) > 0.0;
  std::snprintf(name, sizeof name, "osc%d_octave", k + 1);
  const int oct = std::clamp(rounded(param_value(ctx.store, name)), 0, 4);
  return {wave, shape, on, oct, on ? kOscColour[k] : mix_colour(kOscColour[k], kPage, kUnheardMix)};
}

void segments(PanelContext& ctx, const DeviceSnapshot& snap, ImVec2 min, ImVec2 max, std::string_view name,
              std::span<const std::string_view> labels, uint32_t accent) {
  moravel_segments(ctx, min, max, snap, name, labels, accent);
}

void lamp(PanelContext& ctx, const DeviceSnapshot& snap, ImVec2 min, ImVec2 max, std::string_view name,
          std::string_view label, uint32_t colour) {
  moravel_lamp(ctx, min, max, snap, name, label, colour);
}

// Leaves out the last two arguments of moravel_knob, the dot flag and its position. The full
// filter view calls moravel_knob directly because its cutoff knob needs them.
void knob(PanelContext& ctx, const DeviceSnapshot& snap, float cx, float cy, float d, std::string_view name,
          std::string_view label, uint32_t colour) {
  moravel_knob(ctx, cx, cy, d, snap, name, label, colour);
}

// Bezier points of one cubic segment, appended without the start point.
void bezier_to(ImVec2* out, int& n, ImVec2 a, ImVec2 b, ImVec2 c, ImVec2 d, int steps) {
  // The loop starts at 1 because the point at t = 0 is already in the list, either from the caller
  // or as the end of the previous segment. Each call adds exactly `steps` points and moves n on,
  // so the caller's buffer must have room for them.
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps), u = 1.0f - t;
    out[n++] = ImVec2(u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                      u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y);
  }
}

// The vector mark: rings, needle, seven dots and two flames.
void paint_mark(Painter& p, ImVec2 min, float s) {
  // Everything below is a fraction of the side length s measured from the centre c, so the mark
  // scales as a whole.
  ImDrawList* dl = p.list();
  const ImVec2 c(min.x + s * 0.5f, min.y + s * 0.5f);
  // The strokes scale with the mark but have a least width, which keeps the lines from fading out
  // when the mark is drawn small.
  const float a = std::max(kMarkStroke * s, kMarkStrokeLeast),
              b = std::max(kMarkRingStroke * s, kMarkRingStrokeLeast);
  // Circle smoothness follows the size, one segment for every two pixels of side, held between a
  // least and a most count.
  const int n = std::clamp(static_cast<int>(s / 2), kMarkSegmentsLeast, kMarkSegmentsMost);
  dl->AddCircle(c, kMarkRingRadius * s, straight_alpha(kMarkRing), n, b);
  dl->AddCircle(ImVec2(c.x, c.y + kMarkDialDrop * s), kMarkDialRadius * s, straight_alpha(kAccent), n, a);
  // 0.7071 is the sine and cosine of 45 degrees. Taking it from both x and y points the needle to
  // the upper left, since y grows downwards.
  dl->AddLine(ImVec2(c.x - 0.7071f * kMarkNeedleFrom * s, c.y - 0.7071f * kMarkNeedleFrom * s),
              ImVec2(c.x - 0.7071f * kMarkNeedleTo * s, c.y - 0.7071f * kMarkNeedleTo * s),
              straight_alpha(kText), kMarkNeedleWidth * a);
  for (int k = 0; k < 7; ++k) {
    // With y growing downwards, k = 0 gives 0.75 pi at the lower left, k = 3 gives 1.5 pi at the
    // top and k = 6 gives 2.25 pi at the lower right. The quarter at the bottom stays open.
    const float ang = 3.14159265f * (0.75f + 0.25f * static_cast<float>(k));  // lower left over the top
    // The two dots at the ends of the arc have their own size, apart from the five between them.
    const float r = (k == 0 || k == 6) ? kMarkEndDot * s : kMarkSmallDot * s;
    const ImVec2 d(c.x + kMarkDotRing * s * std::cos(ang), c.y + kMarkDotRing * s * std::sin(ang));
    // The glow goes down first so that the solid dot lies on top of it.
    dl->AddCircleFilled(d, kMarkGlowSize * r, straight_alpha(kMarkDotGlow));
    dl->AddCircleFilled(d, std::max(r, kMarkDotLeast), straight_alpha(kMarkDot));
  }
  // Two flames: an outer of six segments and an inner of four, in the mark's unit space.
  static const ImVec2 outer[19] = {{0, 0},         {-0.5f, -0.2f}, {-0.6f, -0.8f}, {-0.2f, -1.3f},
                                   {-0.1f, -0.9f}, {0.1f, -1.1f},  {0.05f, -1.6f}, {0.5f, -1.2f},
                                   {0.6f, -0.9f},  {0.55f, -0.6f}, {0.7f, -0.5f},  {0.65f, -0.3f},
                                   {0.6f, -0.1f},  {0.4f, 0.05f},  {0.2f, 0.05f},  {0.1f, 0.05f},
                                   {0.05f, 0.0f},  {0.02f, 0.0f},  {0, 0}};
  // Neighbouring segments share an end point, so a flame of n segments takes 3n + 1 points: 19 for
  // the outer one with six and 13 for this one with four. The segment counts in the drawing loop
  // must agree with these sizes.
  static const ImVec2 inner[13] = {{0, -0.1f},     {-0.25f, -0.2f}, {-0.3f, -0.5f}, {-0.1f, -0.8f},
                                   {0.0f, -0.6f},  {0.1f, -0.7f},   {0.15f, -0.9f}, {0.3f, -0.6f},
                                   {0.35f, -0.4f}, {0.3f, -0.2f},   {0.2f, -0.1f},  {0.1f, -0.1f},
                                   {0, -0.1f}};
  // The outer flame needs 1 + 6 * kMarkFlameSteps points. With 64 places that allows at most 10
  // steps, which use 61; raising the step count beyond that means enlarging this array.
  ImVec2 pts[64];
  // Scales a flame point and shifts it from the mark's centre. Negative y in the tables is up on
  // the screen, so the flames rise from their base at the origin.
  const auto map = [&](ImVec2 q) {
    return ImVec2(c.x + s * (kMarkFlameScale * q.x + kMarkFlameRight),
                  c.y + s * (kMarkFlameScale * q.y + kMarkFlameDrop));
  };
  for (int pass = 0; pass < 2; ++pass) {
    const ImVec2* ctrl = pass == 0 ? outer : inner;
    const int segs = pass == 0 ? 6 : 4;
    int m = 0;
    // The first point is stored here because bezier_to leaves out the start of its segment.
    pts[m++] = map(ctrl[0]);
    // Segment k uses control points 3k to 3k + 3, so its last point is the first of segment k + 1
    // and the line has no break.
    for (int k = 0; k < segs; ++k)
      bezier_to(pts, m, map(ctrl[3 * k]), map(ctrl[3 * k + 1]), map(ctrl[3 * k + 2]), map(ctrl[3 * k + 3]),
                kMarkFlameSteps);
    dl->AddPolyline(pts, m, straight_alpha(pass == 0 ? kAmber : kMarkInnerFlame), 0,
                    pass == 0 ? a : kMarkInnerFlameWidth * a);
  }
}

// The slot must be different for each picture that can be on screen: osc_rows uses 0 to 2 and
// osc_box uses 3 to 5. Two previews sharing a slot with different waves would keep replacing each
// other's cached curve.
void paint_wave_preview(Painter& p, ImVec2 min, ImVec2 max, const WaveMix& mix, uint32_t colour, bool lit,
                        int slot) {
  // The unit-square points come from the per-thread curve cache: one entry per picture slot, made again
  // only when the four weights change.
  static std::vector<ImVec2> unit;
  // Position, size and colour are left out of the hash on purpose, as they are applied after the
  // cache. Moving or recolouring a preview therefore does not rebuild its curve.
  const float weights[4] = {mix.tri, mix.saw, mix.pulse, mix.width};
  cached_curve(0x6d6f726176656c00ull + static_cast<uint64_t>(slot), hash_floats(weights), unit,
               [&](std::vector<ImVec2>& out) {
                 std::array<ImVec2, 97> pts{};
                 moravel_wave_points(mix, pts);
                 out.assign(pts.begin(), pts.end());
               });
  std::array<ImVec2, 97> pts{};
  // Unit y grows upwards and screen y downwards, hence the subtraction from max.y. In a box from y
  // = 100 to 140, a unit height of 0.86 lands at 140 - 34.4 = 105.6.
  for (size_t i = 0; i < pts.size() && i < unit.size(); ++i)
    pts[i] = ImVec2(min.x + unit[i].x * (max.x - min.x), max.y - unit[i].y * (max.y - min.y));
  // Only points that were really copied are drawn, so an empty cached curve gives a line of no
  // points instead of one through the zeroed array.
  const int n = static_cast<int>(std::min(unit.size(), pts.size()));
  // The wide, faded line is drawn before the thin one and so shows as a glow around it.
  if (lit)
    p.list()->AddPolyline(pts.data(), n, straight_alpha(faded(colour, kWaveGlowFade)), 0, kWaveGlowWidth);
  p.list()->AddPolyline(pts.data(), n, straight_alpha(colour), 0, kWaveWidth);
}

constexpr std::string_view kMonoDuo[] = {"Mono", "Duo"};
constexpr std::string_view kGlideMode[] = {"Always", "Legato"};
constexpr std::string_view kGlideCurve[] = {"Lin", "Exp"};
constexpr std::string_view kPriority[] = {"Last", "Low", "High"};
constexpr std::string_view kTrigger[] = {"Retrig", "Legato"};
constexpr std::string_view kSubOct[] = {"-1", "-2"};
constexpr std::string_view kSubWave[] = {"Sq", "Sin"};
constexpr std::string_view kNoise[] = {"White", "Pink"};
constexpr std::string_view kKeytrack[] = {"0", "⅓", "⅔", "1"};
// Indexed by the octave value, so 0 reads 32 and 4 reads 2. It must keep the order of kOctaves in
// osc_rows, which shows the same parameter.
constexpr const char* kFeet[] = {"32", "16", "8", "4", "2"};

// The rectangle holds left, top, right and bottom in x, y, z and w, as moravel_section returns it.
// The glide controls hang from the top and the priority and trigger rows stand on the bottom, so a
// change of height is taken up by the wheel between them.
void control_section(PanelContext& ctx, const DeviceSnapshot& snap, ImVec4 a) {
  const float mid = (a.x + a.z) * 0.5f;
  knob(ctx, snap, mid, a.y + kGlideKnobY, kGlideKnob, "glide_ms", "GLIDE", kControl);
  segments(ctx, snap, ImVec2(a.x, a.y + kGlideModeTop), ImVec2(a.z, a.y + kGlideModeBottom), "glide_mode",
           kGlideMode, kControl);
  segments(ctx, snap, ImVec2(a.x, a.y + kGlideCurveTop), ImVec2(a.z, a.y + kGlideCurveBottom), "glide_curve",
           kGlideCurve, kControl);
  // The wheel takes the height left above kWheelRoomBelow, within its least and most. Past the
  // most, extra height becomes empty space below the wheel.
  const float wx1 = a.x + kWheelRight, wy0 = a.y + kWheelTop,
              wh = std::clamp(a.w - a.y - kWheelRoomBelow, kWheelLeast, kWheelMost);
  moravel_mod_wheel(ctx, ImVec2(a.x + kWheelLeft, wy0), ImVec2(wx1, wy0 + wh), snap);
  // Both small knobs are centred at a fixed share of the gap between the wheel's right edge and
  // the right side of the box, so they follow its width.
  const float bx = wx1 + kBendShare * (a.z - wx1);
  knob(ctx, snap, bx, wy0 + kBendKnobY, kSmallKnob, "bend_range", "BEND", kControl);
  knob(ctx, snap, bx, wy0 + kAgeKnobY, kSmallKnob, "age", "AGE", kControl);
  segments(ctx, snap, ImVec2(a.x, a.w - kPriorityTop), ImVec2(a.z, a.w - kPriorityBottom), "priority",
           kPriority, kControl);
  segments(ctx, snap, ImVec2(a.x, a.w - kTriggerTop), ImVec2(a.z, a.w), "env_trigger", kTrigger, kControl);
}

// The OSCILLATORS box: per row the wave display (click: next wave, right-click: previous), the octave
// segments, the SEMI, FINE and SHAPE knobs and the row's lamps.
void osc_rows(PanelContext& ctx, const DeviceSnapshot& snap, Painter& p, ImVec4 a, const Tap* tap,
              bool active) {
  // Order matters in both tables: the position is the parameter value, and it must agree with
  // kFeet and with the cases of moravel_wave_mix.
  static constexpr std::string_view kOctaves[] = {"32'", "16'", "8'", "4'", "2'"};
  static constexpr std::string_view kWaveNames[] = {"triangle",   "sharktooth",   "saw",     "square",
                                                    "wide pulse", "narrow pulse", "variable"};
  // r is the pitch of the three rows. The gap is taken out of the lower end of each row, so the
  // last one also ends kRowGap above the bottom.
  const float x0 = a.x, y0 = a.y, x1 = a.z, y1 = a.w, W = x1 - x0, r = (y1 - y0) / 3.0f;
  const float wide = kWaveAspect * (r - kRowGap);
  // The wave display keeps its shape by following the row height, but takes no more than
  // kWaveShare of the width, so tall rows do not squeeze out the knobs. A width that is not a
  // number falls back to that share.
  const float xr = x0 + (std::isnan(wide) ? kWaveShare * W : std::min(kWaveShare * W, wide));
  // Slot 8 has to be above one half as well as the device being active. Every glow and note name
  // below depends on this flag, which also guarantees that tap is not null.
  const bool sounding = active && tap && tap->slot(8) > 0.5f;
  char name[24];
  for (int i = 0; i < 3; ++i) {
    const int n = i + 1;
    const float t = y0 + static_cast<float>(i) * r, b = t + r - kRowGap, m = (t + b) * 0.5f;
    const uint32_t accent = kOscColour[i];
    std::snprintf(name, sizeof name, "osc%d_wave", n);
    const double wv = param_value(ctx.store, name);
    // The comparison is false for NaN and negative values, which become 0. The cap at 1e9 comes
    // before the cast, because converting a double that does not fit an integer type is undefined.
    // A value of 2.6 gives 3.
    const auto k = static_cast<size_t>(wv >= 0.5 ? std::min(std::round(wv), 1e9) : 0.0);
    std::snprintf(name, sizeof name, "osc%d_shape", n);
    const auto shape = static_cast<float>(param_value(ctx.store, name));
    std::snprintf(name, sizeof name, "mix_osc%d", n);
    // A mixer level of zero greys the row's wave but leaves its controls in the full accent
    // colour, so a silent oscillator can still be set up.
    const bool heard = static_cast<float>(param_value(ctx.store, name)) > 0.0f;
    const bool glow = sounding && heard;
    const uint32_t colour = heard ? accent : mix_colour(accent, kPage, kUnheardMix);
    // The still part of the row is one picture for each oscillator, with i in the id to keep the
    // three apart. The note name is drawn separately below because it follows the pitch being
    // played.
    moravel_pictured(widget_id("wave-picture", "plugin", i), [&] {
      Painter q(ImGui::GetWindowDrawList());
      q.fill_rect(ImVec2(x0, t), ImVec2(xr, b), kWell, kWellRounding);
      q.hline(x0 + kMidLineInset, xr - kMidLineInset, m, kLineWidth, kWaveMidLine);
      // The wave number is limited to 6 here for drawing only. The unlimited k is kept for the
      // click handling and the tooltip.
      paint_wave_preview(q, ImVec2(x0 + kPreviewInsetX, t + kPreviewInsetY),
                         ImVec2(xr - kPreviewInsetX, b - kPreviewInsetY),
                         moravel_wave_mix(static_cast<int>(std::min<size_t>(k, 6)), shape), colour, glow, i);
      char label[8];
      std::snprintf(label, sizeof label, "%d", n);
      caption(q, ctx.fonts, x0 + kRowLabelLeft, t + kRowLabelDrop, Align::Left,
              mix_colour(accent, kText, kLabelTint), label);
      q.list()->AddRect(ImVec2(x0 + 0.5f, t + 0.5f), ImVec2(xr - 0.5f, b - 0.5f), straight_alpha(kBoxStroke),
                        kWellRounding, 0, kLineWidth);
    });
    // Only the first two rows show a note, read from slots 9 and 10. glow is true only when there
    // is a tap, so the pointer can be used here without another test.
    if (glow && n <= 2)
      moravel_live([&] {
        const float pitch = tap->slot(8 + n);
        // Turns a note number into a frequency, with 69 at 440 Hz and twelve steps to the octave:
        // 81 gives 880 Hz.
        const std::string note =
            hz_to_note_name(440.0 * std::pow(2.0, (static_cast<double>(pitch) - 69.0) / 12.0));
        p.text(mono_font(ctx.fonts, kNoteSize), kNoteSize, xr - kNoteInset, b - kNoteRise, Align::Right, kDim,
               note);
      });
    // The third oscillator steps through six waves and leaves out the last, the variable one. It
    // has no SHAPE knob either, and osc_box applies the same limit.
    const size_t K = n == 3 ? 6 : 7;
    const Response wave = sense_click(widget_id("wave", "plugin", i), ImVec2(x0, t), ImVec2(xr, b));
    std::snprintf(name, sizeof name, "osc%d_wave", n);
    // Steps forward and wraps: on the third row, wave 5 goes to 6 % 6 = 0.
    if (wave.clicked) moravel_set_param(ctx, name, static_cast<double>((k + 1) % K));
    // The first modulo brings an oversized value into range. K is added before 1 is taken away
    // because size_t has no negative numbers: with K = 7, wave 0 gives (0 + 7 - 1) % 7 = 6.
    if (wave.secondary_clicked) moravel_set_param(ctx, name, static_cast<double>((k % K + K - 1) % K));
    if (wave.hovered) {
      // A stored value beyond this row's waves has no name, so the tooltip gets an empty one
      // instead of an index past the table.
      const std::string_view wave_name = k < K ? kWaveNames[k] : std::string_view();
      ImGui::SetTooltip("%.*s: click for the next wave, right-click for the previous",
                        static_cast<int>(wave_name.size()), wave_name.data());
    }
    std::snprintf(name, sizeof name, "osc%d_octave", n);
    segments(ctx, snap, ImVec2(xr + kOctaveGap, t), ImVec2(x1, t + kOctaveHeight), name, kOctaves, accent);
    // The knobs share the height D left under the octave segments. Their centre line and size both
    // follow D, with the size held between a least and a most.
    const float N = xr + kOctaveGap, D = b - (t + kOctaveHeight), cy = t + kOctaveHeight + kRowKnobDrop * D,
                size = std::clamp(kRowKnobShare * D, kRowKnobLeast, kRowKnobMost);
    // P is the width of one cell, and the number of cells differs by row because each has its own
    // mix of knobs and lamps. Knob centres fall at 0.5, 1.5 and 2.5 cells from N.
    const float P = (x1 - N) / (n == 1 ? kOsc1Cells : n == 2 ? kOsc2Cells : kOsc3Cells);
    std::snprintf(name, sizeof name, "osc%d_semi", n);
    knob(ctx, snap, N + 0.5f * P, cy, size, name, "SEMI", accent);
    std::snprintf(name, sizeof name, "osc%d_fine", n);
    knob(ctx, snap, N + 1.5f * P, cy, size, name, "FINE", accent);
    // The third row has no SHAPE knob, so its lamps can start after two cells instead of three.
    if (n <= 2) {
      std::snprintf(name, sizeof name, "osc%d_shape", n);
      knob(ctx, snap, N + 2.5f * P, cy, size, name, "SHAPE", accent);
    }
    if (n == 2)
      lamp(ctx, snap, ImVec2(N + 3 * P + kLampGap, cy - kSyncHalf), ImVec2(x1, cy + kSyncHalf), "osc2_sync",
           "SYNC", accent);
    // The two lamps sit one above and one below the knobs' centre line, both running from the end
    // of the second cell to the right edge.
    if (n == 3) {
      lamp(ctx, snap, ImVec2(N + 2 * P + kLampGap, cy - kLampFar), ImVec2(x1, cy - kLampNear), "osc3_lfo",
           "LO", accent);
      lamp(ctx, snap, ImVec2(N + 2 * P + kLampGap, cy + kLampNear), ImVec2(x1, cy + kLampFar),
           "osc3_keytrack", "KBD", accent);
    }
  }
}

void mixer_section(PanelContext& ctx, const DeviceSnapshot& snap, ImVec4 a) {
  static constexpr const char* kRows[6][2] = {{"mix_osc1", "OSC 1"},  {"mix_osc2", "OSC 2"},
                                              {"mix_osc3", "OSC 3"},  {"mix_sub", "SUB"},
                                              {"mix_noise", "NOISE"}, {"feedback", "FEEDBACK"}};
  // The foot is set aside for the sub and noise segments before the rest is split into six equal
  // fader rows, so the faders stay clear of them at any height.
  const float r = (a.w - a.y - kMixerFoot) / 6.0f;
  for (int i = 0; i < 6; ++i) {
    const float t = a.y + r * static_cast<float>(i);
    // The colour goes by row position, so reordering kRows means changing this choice too: rows 0
    // to 2 take the oscillator colours, then come sub, noise and feedback.
    const uint32_t colour = i < 3 ? kOscColour[i] : i == 3 ? kControl : i == 4 ? kDim : kAccent;
    moravel_mixer_fader(ctx, a.x, a.z, t, r, kRows[i][0], kRows[i][1], colour);
  }
  const float w = a.z - a.x;
  // The two sub switches share one line. Each takes half of the width left after the gap, so the
  // second one ends exactly at the right edge.
  segments(ctx, snap, ImVec2(a.x, a.w - kSubTop), ImVec2(a.x + (w - kSubGap) / 2, a.w - kSubBottom),
           "sub_octave", kSubOct, kControl);
  segments(ctx, snap, ImVec2(a.x + (w - kSubGap) / 2 + kSubGap, a.w - kSubTop), ImVec2(a.z, a.w - kSubBottom),
           "sub_wave", kSubWave, kControl);
  segments(ctx, snap, ImVec2(a.x, a.w - kNoiseTop), ImVec2(a.z, a.w), "noise_type", kNoise, kDim);
}

void output_section(PanelContext& ctx, const DeviceSnapshot& snap, Painter& p, ImVec4 a, const Tap* tap) {
  const float mid = (a.x + a.z) * 0.5f, w = a.z - a.x;
  knob(ctx, snap, mid - kOutColumn, a.y + kOutKnobY, kOutKnob, "out_drive", "DRIVE", kRed);
  knob(ctx, snap, mid + kOutColumn, a.y + kOutKnobY, kOutKnob, "level_db", "LEVEL", kText);
  lamp(ctx, snap, ImVec2(a.x, a.y + kOutLampTop), ImVec2(a.x + (w - kOutLampGap) / 2, a.y + kOutLampBottom),
       "delay_on", "TAPE", kAmber);
  lamp(ctx, snap, ImVec2(a.x + (w - kOutLampGap) / 2 + kOutLampGap, a.y + kOutLampTop),
       ImVec2(a.z, a.y + kOutLampBottom), "spring_on", "SPRING", kSpring);
  // The effect knobs take their lamp's colour only while the effect is on. They stay usable when
  // it is off and just turn to the label colour.
  const uint32_t echo = param_value(ctx.store, "delay_on") > 0.5 ? kAmber : kLabel;
  const uint32_t spring = param_value(ctx.store, "spring_on") > 0.5 ? kSpring : kLabel;
  knob(ctx, snap, mid - kOutColumn, a.y + kEchoKnobY, kEffectKnob, "delay_mix", "ECHO", echo);
  knob(ctx, snap, mid + kOutColumn, a.y + kEchoKnobY, kEffectKnob, "delay_feedback", "REPEAT", echo);
  // The spring knobs appear only when they fit between the echo row and the level bars at the
  // foot. In a lower box they are left out, while the SPRING lamp above stays.
  if (a.w - kSpringRowFoot > a.y + kSpringRowNeeds) {
    knob(ctx, snap, mid - kOutColumn, a.y + kSpringKnobY, kEffectKnob, "spring_mix", "SPRING", spring);
    knob(ctx, snap, mid + kOutColumn, a.y + kSpringKnobY, kEffectKnob, "spring_decay", "LENGTH", spring);
  }
  static constexpr const char* kRowsCap[2] = {"AMP", "FILTER"};
  const uint32_t colours[2] = {kText, kAccent};
  // The captions and empty tracks do not change with the sound, so they form a picture; the moving
  // bars are painted over them by the live part below. Both loops work out y in the same way and
  // must be changed together, or the bars leave their tracks.
  moravel_pictured(widget_id("output-levels", "plugin", 0), [&] {
    Painter q(ImGui::GetWindowDrawList());
    q.fill_rect(ImVec2(a.x, a.w - kLevelsHeight), ImVec2(a.z, a.w), kWell, kWellRounding);
    for (int i = 0; i < 2; ++i) {
      const float y = a.w - kLevelsFirst + kLevelsPitch * static_cast<float>(i);
      caption(q, ctx.fonts, a.x + kLevelsCaptionLeft, y, Align::Left, kLabel, kRowsCap[i]);
      q.fill_rect(ImVec2(a.x + kLevelBarLeft, y - kLevelBarHalf),
                  ImVec2(a.z - kLevelBarRight, y + kLevelBarHalf), kLevelTrack, kLevelBarRounding);
    }
  });
  moravel_live([&] {
    // Row 0 reads slot 2 for the amplifier and row 1 reads slot 3 for the filter, the same slots
    // that envelopes_section hands to its two editors.
    for (int i = 0; i < 2; ++i) {
      const float y = a.w - kLevelsFirst + kLevelsPitch * static_cast<float>(i);
      const float level = std::clamp(slot_of(tap, 2 + i), 0.0f, 1.0f);
      // The test is also false for NaN, which passes through the clamp, so a bad reading draws no
      // bar. At level 1 the bar ends exactly where its track ends.
      if (level > 0)
        p.fill_rect(ImVec2(a.x + kLevelBarLeft, y - kLevelBarHalf),
                    ImVec2(a.x + kLevelBarLeft + level * (a.z - kLevelBarRight - a.x - kLevelBarLeft),
                           y + kLevelBarHalf),
                    colours[i], kLevelBarRounding);
    }
  });
}

void envelopes_section(PanelContext& ctx, const DeviceSnapshot& snap, Painter& p, ImVec4 a, const Tap* tap,
                       MoravelPanelState& st) {
  // Two editors of equal height with one gap between them; the lower one ends at a.y + 2h + gap,
  // which is a.w again. The filter envelope is on top.
  const float h = (a.w - a.y - kEnvelopeGap) / 2;
  moravel_env_editor(ctx, p, ImVec4(a.x, a.y, a.z, a.y + h), snap, "fenv", "FILTER", kAccent, slot_of(tap, 3),
                     &st);
  moravel_env_editor(ctx, p, ImVec4(a.x, a.y + h + kEnvelopeGap, a.z, a.y + 2 * h + kEnvelopeGap), snap,
                     "aenv", "AMP", kAmber, slot_of(tap, 2), &st);
}

// The compact page's oscillator box: three wave columns; a click steps to the next wave.
void osc_box(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, MoravelPanelState& st, const Tap* tap,
             bool active) {
  p.fill_rect(min, max, kBoxFill, kBoxRounding);
  p.list()->AddRect(min, max, straight_alpha(kBoxStroke), kBoxRounding, 0, kLineWidth);
  // kColumnsRoom stands for all the insets and gaps across the box, so it must be kept in step
  // with kColumnInset and kColumnGap, or the last column will not end where the first one begins,
  // mirrored.
  const float cw = (max.x - min.x - kColumnsRoom) / 3.0f;
  char name[24];
  for (int k = 0; k < 3; ++k) {
    const ImVec2 c0(min.x + kColumnInset + (cw + kColumnGap) * static_cast<float>(k), min.y + kColumnInset),
        c1(c0.x + cw, max.y - kColumnInset);
    // The column's rectangle is kept in the panel state, the same one that is used for the click
    // area below.
    st.wave_columns[static_cast<size_t>(k)] = {c0, c1};
    p.fill_rect(c0, c1, kWell, kWellRounding);
    const auto [w, shape, on, oct, colour] = oscillator(ctx, k);
    // Picture slots 3 to 5 keep these curves apart from those of osc_rows. The glow needs a
    // mixed-in oscillator, an active device and slot 8 above one half.
    paint_wave_preview(p, ImVec2(c0.x + kColumnPreviewInset, min.y + kColumnPreviewTop),
                       ImVec2(c1.x - kColumnPreviewInset, max.y - kColumnPreviewBottom),
                       moravel_wave_mix(w, shape), colour, on && active && slot_of(tap, 8) > 0.5f, 3 + k);
    char label[16];
    std::snprintf(label, sizeof label, "%d  %s'", k + 1, kFeet[oct]);
    caption(p, ctx.fonts, c0.x + kColumnLabelLeft, min.y + kColumnLabelDrop, Align::Left,
            mix_colour(colour, kText, kLabelTint), label);
    const Response r = sense_click(widget_id("wave-col", "plugin", k), c0, c1);
    if (r.hovered) ImGui::SetTooltip("Click for the next wave");
    if (r.clicked) {
      std::snprintf(name, sizeof name, "osc%d_wave", k + 1);
      // Steps forward only and wraps at the end. For the third oscillator wave 5 leads back to 0,
      // for the others wave 6 does.
      moravel_set_param(ctx, name, static_cast<double>((w + 1) % (k == 2 ? 6 : 7)));
    }
  }
}

// The compact page's sequence box: title, ON lamp and the sixteen steps.
void sequence_box(PanelContext& ctx, const DeviceSnapshot& snap, Painter& p, ImVec2 min, ImVec2 max,
                  const Tap* tap) {
  p.fill_rect(min, max, kBoxFill, kBoxRounding);
  p.list()->AddRect(min, max, straight_alpha(kBoxStroke), kBoxRounding, 0, kLineWidth);
  // Both switches may be on at once; the sequence then takes precedence in the title and in the
  // lamp.
  const bool seq = param_value(ctx.store, "seq_on") > 0.5, arp = param_value(ctx.store, "arp_on") > 0.5;
  caption(p, ctx.fonts, min.x + kSeqTitleLeft, min.y + kSeqTitleDrop, Align::Left,
          seq || arp ? kAmber : kLabel,
          seq   ? "SEQUENCE"
          : arp ? "ARPEGGIO"
                : "PATTERN OFF");
  // The one lamp stands for whichever pattern is in use. It is tied to arp_on only when the
  // arpeggio runs alone; with both off it is tied to seq_on.
  lamp(ctx, snap, ImVec2(max.x - kSeqLampLeft, min.y + kSeqLampTop),
       ImVec2(max.x - kSeqLampRight, min.y + kSeqLampBottom), arp && !seq ? "arp_on" : "seq_on", "ON",
       kAmber);
  const float ix0 = min.x + kStepsInset, ix1 = max.x - kStepsInset, iy0 = min.y + kStepsTop,
              iy1 = max.y - kStepsInset;
  // u is the width of a step, yb the line on which a note value of 0 sits, and range the height
  // above it for the highest notes, less some headroom.
  const float u = (ix1 - ix0) / 16.0f, yb = iy1 - kStepsFloor * (iy1 - iy0),
              range = yb - iy0 - kStepsHeadroom;
  // At least one step and at most sixteen, so a bad stored length can neither grey out every step
  // nor reach past the last column.
  const int len = std::clamp(rounded(param_value(ctx.store, "seq_length")), 1, 16);
  const float step = slot_of(tap, 5);
  // The slot is a float, so it is limited before the cast: 2147483520 is the largest float below
  // the int limit, and converting anything beyond the int range is undefined. NaN would pass
  // through the clamp and is turned into 0 first.
  const int playing =
      std::isnan(step) ? 0 : static_cast<int>(std::clamp(step, -2147483648.0f, 2147483520.0f));
  const bool running = slot_of(tap, 16) > 0.5f;
  char name[24];
  for (int j = 0; j < 16; ++j) {
    const float cx = ix0 + u * (static_cast<float>(j) + 0.5f);
    std::snprintf(name, sizeof name, "seq_s%d_accent", j + 1);
    const bool accent = param_value(ctx.store, name) > 0.5;
    // Steps beyond the length, and all steps while the sequence is off, are still drawn but in the
    // inactive colour, so the stored pattern stays visible.
    const uint32_t colour = j < len && seq ? (accent ? kAccent : kAmber) : kInactive;
    // The running flag is needed as well as the step number, because a missing or idle reading
    // gives step 0 and would otherwise light the first column.
    const bool is_playing = tap && running && playing == j;
    if (is_playing)
      p.fill_rect(ImVec2(cx - u * 0.5f + kPlayingInset, iy0), ImVec2(cx + u * 0.5f - kPlayingInset, iy1),
                  kStepPlaying, kPlayingRounding);
    std::snprintf(name, sizeof name, "seq_s%d_on", j + 1);
    if (param_value(ctx.store, name) > 0.5) {
      std::snprintf(name, sizeof name, "seq_s%d_note", j + 1);
      // A note value of 24 rises by the whole range and 0 stays on the line: with range 40, a
      // value of 12 gives yb - 20. Negative values fall below the line, into the space kept by
      // kStepsFloor.
      const float y = yb + static_cast<float>(param_value(ctx.store, name) / -24.0) * range;
      // The least width keeps the note bars visible when the steps become narrow.
      const float bw = std::max(u - kNoteBarGap, kNoteBarLeast);
      p.fill_rect(ImVec2(cx - bw * 0.5f, y - kNoteBarHalf), ImVec2(cx + bw * 0.5f, y + kNoteBarHalf),
                  is_playing ? kStepPlayingNote : colour, kNoteBarRounding);
    } else {
      // A step that is switched off has no pitch to show, so it is a dot on the zero line.
      p.list()->AddCircleFilled(ImVec2(cx, yb), kRestDot, straight_alpha(colour));
    }
  }
}

}  // namespace

// [SECTION] Views

void moravel_osc_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                      MoravelPanelState& state, const Tap* tap, bool live) {
  // moravel_section is called as an argument, so the frame is painted before the rows and its
  // returned content rectangle becomes their area.
  osc_rows(ctx, snapshot, p, moravel_section(state, p, ctx.fonts, min, max, "OSCILLATORS", kOscColour[0]),
           tap, live);
}

// Turns a wave number and shape into weights for triangle, saw and pulse, plus the pulse width.
// moravel_wave_points draws from the result and paint_wave_preview hashes it.
WaveMix moravel_wave_mix(int wave, float shape) {
  // The width has no effect without a pulse, but it is fixed at 0.5 all the same. Equal weights
  // give an equal hash, so turning SHAPE on these waves does not rebuild the cached curve.
  if (wave <= 0) return {1, 0, 0, 0.5f};
  if (wave == 1) return {0.5f, 0.5f, 0, 0.5f};
  if (wave == 2) return {0, 1, 0, 0.5f};
  if (wave <= 5) {
    static constexpr float kBase[3] = {0.5f, 0.3f, 0.12f};
    // Shape 0.5 leaves the base width of waves 3, 4 and 5 unchanged. Wave 3 at shape 1 gives 0.38
    // + 0.5 = 0.88, while wave 5 at shape 0 would be -0.26 and is held at 0.03, so the pulse never
    // loses one of its two levels.
    return {0, 0, 1, std::clamp((shape - 0.5f) * 0.76f + kBase[wave - 3], 0.03f, 0.97f)};
  }
  // The variable wave crosses from triangle to saw in the first third, from saw to square in the
  // second, and narrows the pulse in the last. The pieces meet at their ends: shape 0.5 is half
  // saw and half pulse, and shape 1 is a pulse of width 0.5 - 0.44 = 0.06.
  const float t = std::clamp(shape, 0.0f, 1.0f);
  if (t < 1.0f / 3.0f) return {1 - 3 * t, 3 * t, 0, 0.5f};
  if (t < 2.0f / 3.0f) return {0, 1 - 3 * (t - 1.0f / 3.0f), 3 * (t - 1.0f / 3.0f), 0.5f};
  return {0, 0, 1, 0.5f - 1.32f * (t - 2.0f / 3.0f)};
}

void moravel_wave_points(const WaveMix& m, std::array<ImVec2, 97>& out) {
  // A cycle and a half from phase 0.25, so the picture starts and ends mid-swing; the pulse has its mean
  // taken out so a narrow one sits around the middle like the others.
  for (size_t i = 0; i < out.size(); ++i) {
    // 97 points make 96 equal steps, so a reaches exactly 1 at the last one. The phase runs from
    // 0.25 to 1.75, and taking off the whole part folds it back into one cycle.
    const float a = static_cast<float>(i) / 96.0f, ph0 = 0.25f + 1.5f * a, ph = ph0 - std::trunc(ph0);
    float v = 0.0f;
    if (m.saw > 0.0f) v += (2.0f * ph - 1.0f) * m.saw;
    // The mean of a pulse of width w is 2w - 1. At width 0.12 that is -0.76, so the levels 1 and
    // -1 become 1.76 and -0.24.
    if (m.pulse > 0.0f) v += ((ph < m.width ? 1.0f : -1.0f) - (2.0f * m.width - 1.0f)) * m.pulse;
    // Runs from -1 at phase 0 to 1 at phase 0.5 and back, so the picture starts on the middle line
    // at phase 0.25.
    if (m.tri > 0.0f) v += (1.0f - 4.0f * std::fabs(ph - 0.5f)) * m.tri;
    // The clamp keeps tall narrow pulses in the box: 1.3 * 0.36 = 0.468 either side of the middle,
    // so y stays between 0.032 and 0.968. paint_wave_preview relies on this, as it does not clip.
    out[i] = ImVec2(a, 0.5f + 0.36f * std::clamp(v, -1.3f, 1.3f));
  }
}

// Paints a box with its title bar and returns the area left for the content, as left, top, right
// and bottom. The title also serves as the picture's id, so two sections that are shown together
// need different titles.
ImVec4 moravel_section(MoravelPanelState& state, Painter& /*window*/, const EditorFonts& fonts, ImVec2 min,
                       ImVec2 max, std::string_view title, uint32_t accent) {
  // Painted through the window's list, which the pictures catch.
  moravel_pictured(ImHashStr(title.data(), title.size()), [&] {
    Painter q(ImGui::GetWindowDrawList());
    ImDrawList* dl = q.list();
    q.fill_rect(min, max, kBoxFill, kBoxRounding);
    // Only the top corners are rounded, to match the box; the lower edge of the bar runs straight
    // across.
    dl->AddRectFilled(min, ImVec2(max.x, min.y + kSectionHeader), straight_alpha(kBoxHover), kBoxRounding,
                      ImDrawFlags_RoundCornersTop);
    // A dark line just outside the edge and a lighter one just inside it.
    dl->AddRect(ImVec2(min.x - kSectionShadowOut, min.y - kSectionShadowOut),
                ImVec2(max.x + kSectionShadowOut, max.y + kSectionShadowOut), straight_alpha(kSectionShadow),
                kBoxRounding, 0, kLineWidth);
    dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                straight_alpha(kBoxStroke), kBoxRounding, 0, kLineWidth);
    q.fill_rect(ImVec2(min.x + kTabLeft, min.y + kTabTop), ImVec2(min.x + kTabRight, min.y + kTabBottom),
                accent, kTabRounding);
    caption(q, fonts, min.x + kTitleLeft, min.y + kTitleDrop, Align::Left, kDim, title);
  });
  // Recorded outside the frame's own picture callback, in the order in which the sections are laid
  // out. moravel_page empties the list at the start of each pass.
  state.titles.push_back(title);
  return ImVec4(min.x + kContentInsetX, min.y + kContentTop, max.x - kContentInsetX, max.y - kContentBottom);
}

// Draws the filter graph above its controls. With `full` there are five knobs and a column of
// switches; otherwise four knobs and the slope in one row, without the velocity, key track and
// bass controls.
void moravel_filter_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max,
                         const DeviceSnapshot& snapshot, MoravelPanelState& st, const Tap* tap, bool live,
                         bool full) {
  const DeviceSnapshot& snap = snapshot;
  const ImVec4 a = moravel_section(st, p, ctx.fonts, min, max, "LADDER FILTER", kAccent);
  // B is both the bottom of the graph and the top of the controls. The controls have a fixed
  // height, so the graph takes up any change in the box.
  const float x0 = a.x, x1 = a.z, W = x1 - x0, B = a.w - (full ? kFullControls : kCompactControls);
  moravel_filter_graph(ctx, p, ImVec4(x0, a.y, x1, B), snapshot, st, tap, live);
  static constexpr std::string_view kSlopes[] = {"6", "12", "18", "24"};
  // Clamped because it indexes the four entries of kSlopes in the compact chip.
  const int slope = std::clamp(rounded(param_value(ctx.store, "slope")), 0, 3);
  if (full) {
    static constexpr const char* kNames[5] = {"cutoff", "resonance", "env_amount", "drive",
                                              "filter_velocity"};
    static constexpr const char* kLabels[5] = {"CUTOFF", "RESONANCE", "ENV AMT", "DRIVE", "VEL"};
    // The five knobs share K in equal cells, and the switches get the rest of the width to the
    // right.
    const float K = kFullKnobsShare * W;
    // Comes back as a pointer that is tested before use: without the row's spec, the value cannot
    // be turned into a knob position and the dot is left out.
    const ParamSpec* cut = moravel_row("cutoff");
    // Limited to 20 to 20000 before it is turned into a knob position, so the moving dot cannot be
    // asked to show a cutoff outside that range.
    const float fc = std::clamp(st.filter.shown_cutoff, 20.0f, 20000.0f);
    for (int i = 0; i < 5; ++i) {
      // Only the cutoff knob gets the dot, and only while the device is live. It shows the cutoff
      // in st.filter, apart from the parameter value the knob is set to.
      const bool dot = i == 0 && live && cut;
      moravel_knob(ctx, x0 + (static_cast<float>(i) + 0.5f) * K / 5,
                   B + (kFullKnobs[i] > kBigKnobFrom ? kBigKnobY : kKnobY), kFullKnobs[i], snap, kNames[i],
                   kLabels[i], i < 2 ? kAccent : kOscColour[0], dot,
                   dot ? static_cast<float>(value_to_norm(*cut, fc)) : 0.0f);
    }
    const float xr = x0 + K + kSideGap;
    caption(p, ctx.fonts, xr, B + kSlopeCaptionY, Align::Left, kLabel, "SLOPE dB/OCT");
    segments(ctx, snap, ImVec2(xr, B + kSlopeTop), ImVec2(x1, B + kSlopeBottom), "slope", kSlopes, kAccent);
    caption(p, ctx.fonts, xr, B + kKeyCaptionY, Align::Left, kLabel, "KEY TRACK");
    segments(ctx, snap, ImVec2(xr, B + kKeyTop), ImVec2(x1, B + kKeyBottom), "keytrack", kKeytrack, kAccent);
    lamp(ctx, snap, ImVec2(xr, B + kBassTop), ImVec2(x1, B + kBassBottom), "bass_comp", "KEEP BASS", kAmber);
    return;
  }
  // Five equal cells: four knobs, and the slope control in the last one.
  const float y = B + kCompactKnobY, C = W / 5;
  static constexpr const char* kNames[4] = {"cutoff", "resonance", "env_amount", "drive"};
  static constexpr const char* kLabels[4] = {"CUTOFF", "RES", "ENV", "DRIVE"};
  for (int i = 0; i < 4; ++i)
    knob(ctx, snap, x0 + (static_cast<float>(i) + 0.5f) * C, y, kCompactKnob, kNames[i], kLabels[i], kAccent);
  const ImVec2 s0(x0 + 4 * C + kChipGap, y - kChipHalf), s1(x0 + 5 * C, y + kChipHalf);
  st.slope_chip = {s0, s1};
  // When the cell is wide enough, all four slopes show as segments. Otherwise one chip shows the
  // current slope and steps to the next on a click.
  if (C - kChipGap >= kSlopeSegmentsFrom) {
    segments(ctx, snap, s0, s1, "slope", kSlopes, kAccent);
    return;
  }
  // The click area is tested before the chip is painted because the fill depends on whether the
  // pointer is over it.
  const Response r = sense_click(widget_id("slope-chip", snapshot.track.c_str(), "slope"), s0, s1);
  p.fill_rect(s0, s1, r.hovered ? kChipHover : kWell, kChipRounding);
  p.list()->AddRect(s0, s1, straight_alpha(kChipEdge), kChipRounding, 0, kLineWidth);
  const float m = (s0.y + s1.y) * 0.5f;
  p.list()->AddCircleFilled(ImVec2(s0.x + kChipDotLeft, m), kChipGlowRadius, straight_alpha(kLampGlow));
  p.list()->AddCircleFilled(ImVec2(s0.x + kChipDotLeft, m), kChipDotRadius, straight_alpha(kAccent));
  char t[16];
  std::snprintf(t, sizeof t, "%.*s dB", static_cast<int>(kSlopes[slope].size()), kSlopes[slope].data());
  p.text(font_or(ctx.fonts.small), kChipTextSize, s0.x + kChipTextLeft, m, Align::Left, kText, t);
  if (r.hovered) ImGui::SetTooltip("Filter slope: click for the next (6, 12, 18, 24 dB per octave)");
  // Wraps from the last slope to the first: 3 becomes 4 % 4 = 0, or 24 dB back to 6.
  if (r.clicked) moravel_set_param(ctx, "slope", static_cast<double>((slope + 1) % 4));
}

void moravel_main_view(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       MoravelPanelState& st, const Tap* tap, bool active) {
  const DeviceSnapshot& snap = snapshot;
  Painter p(ImGui::GetWindowDrawList());
  const float x0 = min.x, y0 = min.y, x1 = max.x, y1 = max.y, w = x1 - x0, h = y1 - y0;
  // The upper row takes a share of the height but never less than its controls need, and the lower
  // row gets what is left. The wide arrangement has its own share and least height.
  const float upper =
      st.wide ? std::max(kWideUpperShare * h, kWideUpperLeast) : std::max(kUpperShare * h, kUpperLeast);
  const float split = y0 + upper;
  const float osc_w = std::clamp(kOscShare * w, kOscLeast, kOscMost);
  // The control, mixer and output boxes have fixed widths and the oscillators are clamped, so the
  // filter takes up the remaining width, down to a least size.
  const float fw = std::max(w - osc_w - kFilterRoom, kFilterLeast);
  // The callbacks below capture x by reference, and x moves on after each group. Each group
  // therefore has to be laid out before the step that follows it, and changing their order changes
  // the positions.
  float x = x0;
  // Each section with its controls is one picture while all of it holds still.
  const auto group = [](const char* name, FunctionRef<void()> part) {
    moravel_pictured(ImHashStr(name), part);
  };
  group("group-control", [&] {
    control_section(ctx, snap,
                    moravel_section(st, p, ctx.fonts, ImVec2(x, y0), ImVec2(x + kControlWidth, split),
                                    "CONTROL", kControl));
  });
  // The pitch, not the width, decides where the next box starts, so kControlPitch has to change
  // together with kControlWidth. The mixer has the same kind of pair.
  x += kControlPitch;
  group("group-osc",
        [&] { moravel_osc_view(ctx, p, ImVec2(x, y0), ImVec2(x + osc_w, split), snap, st, tap, active); });
  x += osc_w + kBoxGap;
  group("group-mixer", [&] {
    mixer_section(
        ctx, snap,
        moravel_section(st, p, ctx.fonts, ImVec2(x, y0), ImVec2(x + kMixerWidth, split), "MIXER", kAmber));
  });
  x += kMixerPitch;
  group("group-filter", [&] {
    moravel_filter_view(ctx, p, ImVec2(x, y0), ImVec2(x + fw, split), snapshot, st, tap, active, true);
  });
  x += fw + kBoxGap;
  group("group-output", [&] {
    output_section(
        ctx, snap, p,
        moravel_section(st, p, ctx.fonts, ImVec2(x, y0), ImVec2(x + kOutputWidth, split), "OUTPUT", kRed),
        tap);
  });
  // The lower row starts one gap below the split and runs its own x from the left edge,
  // independent of the columns above.
  const float ly0 = split + kBoxGap;
  float lx = x0;
  const float env_w =
      st.wide ? std::max(kWideEnvShare * w, kWideEnvLeast) : std::max(kEnvShare * w, kEnvLeast);
  group("group-envelopes", [&] {
    envelopes_section(
        ctx, snap, p,
        moravel_section(st, p, ctx.fonts, ImVec2(lx, ly0), ImVec2(lx + env_w, y1), "ENVELOPES", kAmber), tap,
        st);
  });
  lx += env_w + kBoxGap;
  // The wide arrangement leaves out the modulation matrix, and the pattern box then starts right
  // after the envelopes.
  if (!st.wide) {
    const float mw = std::max(kModShare * w, kModLeast);
    group("group-mod",
          [&] { moravel_mod_matrix_view(ctx, p, ImVec2(lx, ly0), ImVec2(lx + mw, y1), snap, st, tap); });
    lx += mw + kBoxGap;
  }
  // The last box runs to the right edge, whatever the boxes before it left over, but is never
  // narrower than kPatternLeast.
  group("group-pattern", [&] {
    moravel_seq_arp_view(ctx, p, ImVec2(lx, ly0), ImVec2(std::max(lx + kPatternLeast, x1), y1), snap, st,
                         tap);
  });
}

// Chooses one arrangement, and the order of the tests matters. An open preset browser replaces
// everything; then enough height gives the full view, enough width a single row, and the smaller
// sizes a stacked or a side-by-side layout.
void moravel_page_area(PanelContext& ctx, ImVec2 a0, ImVec2 a1, const DeviceSnapshot& snapshot,
                       MoravelPanelState& st, const Tap* tap, bool active) {
  const DeviceSnapshot& snap = snapshot;
  Painter p(ImGui::GetWindowDrawList());
  const float W = a1.x - a0.x, h = a1.y - a0.y;
  if (st.browser_open) {
    moravel_preset_browser(ctx, a0, a1, st, st.shown_preset);
  } else if (h >= kMainFrom) {
    moravel_main_view(ctx, a0, a1, snapshot, st, tap, active);
  } else if (W >= kRowFrom) {
    // The oscillators at the left and the sequencer at the right have clamped widths, and the
    // filter gets the space between them.
    const float ow = std::clamp(kRowOscShare * W, kRowOscLeast, kRowOscMost),
                sw = std::clamp(kRowSeqShare * W, kRowSeqLeast, kRowSeqMost);
    moravel_osc_view(ctx, p, a0, ImVec2(a0.x + ow, a1.y), snap, st, tap, active);
    moravel_filter_view(ctx, p, ImVec2(a0.x + ow + kBoxGap, a0.y), ImVec2(a1.x - sw - kBoxGap, a1.y),
                        snapshot, st, tap, active, false);
    // Stays set once the sequence has been seen switched on, even after it is switched off again.
    // It is updated before the pattern view gets the state.
    if (st.sequencer_seen || param_value(ctx.store, "seq_on") > 0.5) st.sequencer_seen = true;
    moravel_seq_arp_view(ctx, p, ImVec2(a1.x - sw, a0.y), a1, snap, st, tap);
  } else if (h >= kStackFrom) {
    // The filter lies across the top, with the compact oscillator and sequence boxes side by side
    // under it. These two are simpler than the views above and have no knobs.
    const float fy = a0.y + kStackFilterShare * h, ow = std::min(kStackOscShare * W, kStackOscMost);
    moravel_filter_view(ctx, p, a0, ImVec2(a1.x, fy), snapshot, st, tap, active, false);
    osc_box(ctx, p, ImVec2(a0.x, fy + kBoxGap), ImVec2(a0.x + ow, a1.y), st, tap, active);
    sequence_box(ctx, snap, p, ImVec2(a0.x + ow + kBoxGap, fy + kBoxGap), a1, tap);
  } else {
    // The lowest arrangement: the filter fills the left side, and the two compact boxes are
    // stacked on the right. The gap is taken off before the height is shared out.
    const float fx = a0.x + kSideFilterShare * W, oh = (h - kBoxGap) * kSideOscShare;
    moravel_filter_view(ctx, p, a0, ImVec2(fx, a1.y), snapshot, st, tap, active, false);
    osc_box(ctx, p, ImVec2(fx + kBoxGap, a0.y), ImVec2(a1.x, a0.y + oh), st, tap, active);
    sequence_box(ctx, snap, p, ImVec2(fx + kBoxGap, a0.y + oh + kBoxGap), a1, tap);
  }
}

namespace {

// [SECTION] The page

void page(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, MoravelPanelState& st,
          float& held_level) {
  const DeviceSnapshot& snap = snapshot;
  Painter p(ImGui::GetWindowDrawList());
  const float x0 = min.x, y0 = min.y, x1 = max.x, y1 = max.y, W = (x1 - kPageMargin) - (x0 + kPageMargin),
              hm = y0 + kHeaderMiddle;
  p.fill_rect(min, max, kPage);
  Tap* tap = ctx.meter.get();
  float cpu = 0.0f;
  bool active = false;
  if (tap) {
    // Reading slot 1 also puts 0 in its place, so the next pass sees only what arrived since this
    // one. The held level jumps up at once to a higher reading and otherwise falls by the factor
    // kMeterFall on each pass.
    held_level = std::max(tap->exchange_slot(1, 0.0f), held_level * kMeterFall);
    cpu = tap->slot(0) * 100.0f;
    // The slot works the other way round: a value below one half means active. Without a tap,
    // active stays false and nothing glows.
    active = tap->slot(14) < 0.5f;
  } else {
    // With no tap the meter still falls from its last level instead of stopping there.
    held_level = std::max(held_level * kMeterFall, 0.0f);
  }
  // The header's left side (mark, arrows, preset box, about) and its right side are pictures apart from
  // the meter and CPU figure between them, which change all the time.
  moravel_pictured(ImHashStr("header-left"), [&] {
    ImFont* body = font_or(ctx.fonts.body);
    // If the word mark's font was not loaded, the body font stands in. The width is measured with
    // the same font below, so the arrows still follow the word.
    ImFont* mark = ctx.fonts.mark ? ctx.fonts.mark : body;
    moravel_pictured(ImHashStr("mark"), [&] {
      Painter q(ImGui::GetWindowDrawList());
      paint_mark(q, ImVec2(x0 + kPageMargin, y0 + kMarkTop), kMarkSize);
      q.text(mark, kWordSize, x0 + kWordLeft, hm, Align::Left, kText, "M O R A V E L");
    });
    // Measured outside the mark's picture because the arrows and the preset box are placed from
    // the word's right edge.
    const ImVec2 word_size = mark->CalcTextSizeA(kWordSize, 1e9f, 0.0f, "M O R A V E L");
    const ImVec4 word(x0 + kWordLeft, hm - word_size.y * 0.5f, x0 + kWordLeft + word_size.x,
                      hm + word_size.y * 0.5f);

    // Preset name and its place in the factory list.
    const std::optional<std::string> name = moravel_state_preset(snapshot.state);
    // The name is taken from the device state on every pass, so a preset loaded elsewhere shows up
    // too. State without a preset name is shown as Init.
    if (name)
      st.shown_preset = *name;
    else
      st.shown_preset = "Init";
    const auto& lib = moravel_presets_library();
    // Stays empty when the shown name is not in the factory list. The arrows and the category text
    // below both handle that case.
    std::optional<size_t> found;
    for (size_t i = 0; i < lib.size(); ++i)
      if (lib[i].name == st.shown_preset) {
        found = i;
        break;
      }

    const float ax = word.z + kArrowsGap;
    static constexpr const char* kGlyph[2] = {"\xE2\x80\xB9", "\xE2\x80\xBA"};
    static constexpr const char* kTip[2] = {"Previous preset", "Next preset"};
    for (int k = 0; k < 2; ++k) {
      const ImVec2 b0(ax + kArrowPitch * static_cast<float>(k), y0 + kHeaderBoxTop),
          b1(b0.x + kArrowWidth, y0 + kHeaderBoxBottom);
      st.arrows[static_cast<size_t>(k)] = {b0, b1};
      // The click is sensed first, as the colours depend on the hover state. Its id is used again
      // for the picture, which keeps the two arrows apart.
      const Response r = sense_click(widget_id("arrow", "plugin", k), b0, b1);
      moravel_pictured(r.id, [&] {
        Painter q(ImGui::GetWindowDrawList());
        q.fill_rect(b0, b1, r.hovered ? kBoxHover : kBoxFill, kArrowRounding);
        q.text(body, kArrowSize, (b0.x + b1.x) * 0.5f, hm, Align::Center, r.hovered ? kText : kDim,
               kGlyph[k]);
      });
      if (r.hovered) ImGui::SetTooltip("%s", kTip[k]);
      // The test for an empty library comes first because the steps below take a remainder by its
      // size.
      if (r.clicked && !lib.empty()) {
        const size_t n = lib.size();
        // From a preset outside the list, either arrow goes to the first factory preset. Otherwise
        // the steps wrap: with 10 presets, back from 0 gives (0 + 9) % 10 = 9 and forward from 9
        // gives 0.
        const size_t target = !found ? 0 : (k == 0 ? (*found + n - 1) % n : (*found + 1) % n);
        Json args = Json::object();
        args["track"] = "plugin";
        args["preset"] = lib[target].name;
        args["from"] = "panel";
        // The change goes out as a command and the shown name is not touched here. It follows once
        // the new preset appears in the device state.
        panel_command(ctx, "moravel_patch", std::move(args));
      }
    }
    // The box takes a share of the page width up to a most, so on wide pages the space to its
    // right goes to the category and description.
    const ImVec2 pb0(ax + kPresetBoxLeft, y0 + kHeaderBoxTop),
        pb1(pb0.x + std::min(kPresetBoxShare * W, kPresetBoxMost), y0 + kHeaderBoxBottom);
    st.preset_box = {pb0, pb1};
    {
      const Response r = sense_click(widget_id("preset-box", "plugin", "box"), pb0, pb1);
      moravel_pictured(r.id, [&] {
        Painter q(ImGui::GetWindowDrawList());
        q.fill_rect(pb0, pb1, st.browser_open ? kPresetBoxOpen : (r.hovered ? kBoxHover : kWell),
                    kPresetBoxRounding);
        q.list()->AddRect(pb0, pb1, straight_alpha(st.browser_open ? kAccent : kBoxStroke),
                          kPresetBoxRounding, 0, kLineWidth);
        paint_text_elided(q, body, ImVec2(pb0.x + kPresetTextLeft, pb0.y),
                          ImVec2(pb1.x - kPresetTextRight, pb1.y), st.shown_preset, kPresetTextSize, kText);
        const float tx = pb1.x - kDropArrowRight;
        q.list()->AddTriangleFilled(ImVec2(tx - kDropArrowHalf, hm - kDropArrowRise),
                                    ImVec2(tx + kDropArrowHalf, hm - kDropArrowRise),
                                    ImVec2(tx, hm + kDropArrowDrop), straight_alpha(kDim));
      });
      if (r.hovered) ImGui::SetTooltip("Browse presets: categories, tags, search, favourites");
      if (r.clicked) {
        st.browser_open = !st.browser_open;
        if (st.browser_open) st.user_presets_listed = false;  // list the folder again on opening
      }
    }
    // The category and description exist only for factory presets and need a wide enough page. The
    // description needs more width still and starts where the category text ended.
    if (W >= kAboutFrom && found)
      moravel_pictured(ImHashStr("preset-about"), [&] {
        Painter q(ImGui::GetWindowDrawList());
        const ImVec4 cat = q.text(font_or(ctx.fonts.label), kCaptionSize, pb1.x + kCategoryGap, hm,
                                  Align::Left, kAccent, lib[*found].category);
        if (W > kAboutTextFrom)
          paint_text_elided(q, font_or(ctx.fonts.footer), ImVec2(cat.z + kAboutGap, y0 + kAboutTop),
                            ImVec2(x1 - kPageMargin - kAboutRightRoom, y0 + kAboutBottom), lib[*found].about,
                            kAboutSize, kDim);
      });
  });
  // Output meter and CPU.
  const ImVec2 m0(x1 - kPageMargin - kMeterWidth, hm - kMeterHalf), m1(x1 - kPageMargin, hm + kMeterHalf);
  // Filled in by the live part below with the bounds of the CPU label. The voicing segments are
  // placed from it, so that part has to come first.
  ImVec4 cl;
  moravel_live([&] {
    p.fill_rect(m0, m1, kWell, kMeterRounding);
    // Maps decibels onto 0 to 1: full scale gives 1 and kMeterFloorDb below it gives 0. If that
    // floor were 60, a level of -30 dB would fill half the bar.
    const float level =
        std::clamp((gain_to_db_log10(held_level, 1e-7f) + kMeterFloorDb) / kMeterFloorDb, 0.0f, 1.0f);
    // Nothing is drawn at or below the floor. Above it the colour moves from accent to amber with
    // the level, and turns red once the held level passes kMeterHot.
    if (level > 0)
      p.fill_rect(m0, ImVec2(m0.x + level * kMeterWidth, m1.y),
                  held_level > kMeterHot ? kRed : mix_colour(kAccent, kAmber, level), kMeterRounding);
    char cpu_text[16];
    std::snprintf(cpu_text, sizeof cpu_text, "%.1f%%", static_cast<double>(cpu));
    // The figure is set from the right, and the label is placed from the left edge of the text
    // just drawn, so it moves along when the figure grows from 9.9% to 10.0%.
    const ImVec4 ct =
        p.text(font_or(ctx.fonts.mono), kCpuSize, m0.x - kCpuGap, hm, Align::Right, kDim, cpu_text);
    cl = p.text(font_or(ctx.fonts.label), kCaptionSize, ct.x - kCpuLabelGap, hm, Align::Right, kLabel, "CPU");
  });
  // On a narrow page the voicing switch and voice lamps are left out, under the same width limit
  // as the preset category.
  if (W >= kAboutFrom) {
    const ImVec2 s1(cl.x - kVoicingGap, y0 + kVoicingBottom), s0(s1.x - kVoicingWidth, y0 + kVoicingTop);
    const float voices = slot_of(tap, 15);
    moravel_pictured(ImHashStr("header-right"), [&] {
      segments(ctx, snap, s0, s1, "voicing", kMonoDuo, kAccent);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      for (int k = 0; k < 2; ++k) {
        const ImVec2 c(s0.x - (k == 0 ? kVoiceLampFirst : kVoiceLampSecond), hm);
        // Lamp k lights when the count in slot 15 is above k: one voice lights only the first, two
        // light both. Without a tap the count is 0 and both stay dark.
        if (voices > static_cast<float>(k)) {
          dl->AddCircleFilled(c, kVoiceGlowRadius, straight_alpha(kLampGlow));
          dl->AddCircleFilled(c, kVoiceDotRadius, straight_alpha(kVoiceLit));
        } else {
          dl->AddCircleFilled(c, kVoiceDotRadius, straight_alpha(kInactive));
        }
      }
    });
  }

  moravel_pictured(ImHashStr("page-area"), [&] {
    moravel_page_area(ctx, ImVec2(x0 + kPageMargin, y0 + kAreaTop),
                      ImVec2(x1 - kPageMargin, y1 - kPageMargin), snapshot, st, tap, active);
  });
}

}  // namespace

void moravel_page(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  MoravelPanelState& st, float& held_level) {
  // Must be a named object that lives to the end of the function, so that the pictures made inside
  // page() fall within its scope.
  const MoravelPicturesScope pictures(st.pictures, ctx.services.textures);
  // Each pass collects its section titles anew; without this the list would grow with every frame.
  st.titles.clear();
  moravel_pictured(ImHashStr("page"), [&] { page(ctx, min, max, snapshot, st, held_level); });
}

}  // namespace vq
