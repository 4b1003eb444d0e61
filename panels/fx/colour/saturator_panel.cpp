// The saturator panel: the curve types, AUTO GAIN and oversampling on top; the transfer curve with the
// live input's span, the DRIVE column, a sine through the curve and its harmonics in the middle; the
// DRIVE knob, PUNISH and the tone and level knobs at the bottom.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/dsp/colour/saturator/saturation.h"
#include "engine/dsp/common/levels.h"
#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/graph/graph_label.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace colour_style::saturator;  // the panel's colours and figures

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The index is the mode number from saturator_mode. Modes 0 to 3 are the classic curves and 4 to 8
// the modern ones, and saturator_header relies on that split, so a name moved here has to move in
// its lists too.
constexpr const char* kModeNames[9] = {"SOFT",    "WARM", "HARD CLIP", "FUZZ",      "TUBE",
                                       "CONSOLE", "TAPE", "PENTODE",   "TRANSISTOR"};

// A band of level in decibels, running from `from` up to but not including `to`.
struct Zone {
  const char* label;
  float from, to;
  uint32_t colour;
};
// The zones ascend and touch without gaps, because saturator_zone tests just the upper ends and
// drive_column lights every zone below the one reached. Together they span -24 to +24 dB, the same
// range as the column's scale.
constexpr Zone kZones[4] = {{"CLEAN", -24, -12, kZoneClean},
                            {"WARM", -12, 0, kZoneWarm},
                            {"DRIVEN", 0, 12, kZoneDriven},
                            {"CRUSHED", 12, 24, kZoneCrushed}};

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour) {
  p.list()->AddLine(a, b, straight_alpha(colour));
}

// Narrows the clip to one pixel inside the box, intersected with the clip already in force. Each
// call needs a matching PopClipRect before the view ends.
void push_inside(Painter& p, ImVec2 a, ImVec2 b) {
  p.list()->PushClipRect(ImVec2(a.x + 1.0f, a.y + 1.0f), ImVec2(b.x - 1.0f, b.y - 1.0f), true);
}

// Width of the text on one line: the huge maximum and the zero wrap width keep it from being cut
// or wrapped. The views use it to test whether a readout fits before painting it.
float mono_width(const EditorFonts& fonts, float size, const char* text) {
  return mono_font(fonts, size)->CalcTextSizeA(size, 1e9f, 0.0f, text).x;
}

}  // namespace

// Turns the stored value into an index that is valid for kModeNames: 2.6 gives 3, -1 gives 0 and
// 12 gives 8.
int saturator_mode(double v) {
  const double r = std::round(v);
  // Written as a negated test so that NaN, which fails every comparison, also lands on mode 0.
  if (!(r > 0.0)) return 0;
  // The limit is applied while the value is still a double, so a huge number cannot overflow the
  // cast to int.
  return static_cast<int>(std::min(r, 8.0));
}

// Blends the dry input with the shaped signal. Drive and makeup act on the shaped part alone,
// while the output gain scales both. With mix at 0 the result is simply out_gain * x, a straight
// line whatever the mode.
float SaturatorCurve::operator()(float x) const {
  return out_gain * ((1.0f - mix) * x + mix * makeup * saturation_curve(mode, drive * x));
}

// Builds the curve that all the pictures are drawn from. Mode is expected to be in range already,
// as saturator_mode leaves it.
SaturatorCurve saturator_curve_of(int mode, float drive_db, bool punish, bool auto_gain, float mix,
                                  float output_db) {
  SaturatorCurve c;
  c.mode = static_cast<uint8_t>(mode);
  // PUNISH adds to the drive in decibels before the conversion to gain: a drive of 6 dB with
  // PUNISH on becomes 24 dB.
  c.drive = db_to_gain_pow(drive_db + (punish ? 18.0f : 0.0f));
  // Reads c.mode and c.drive, so both must be set first. As the drive already contains the PUNISH
  // boost, the correction accounts for it too.
  c.makeup = saturator_auto_gain(c.mode, c.drive, auto_gain);
  c.out_gain = db_to_gain_pow(output_db);
  c.mix = mix;
  return c;
}

// Sends one sine cycle of peak a through the curve and measures harmonics 1 to 10 by correlating
// the result with a cosine and a sine at each multiple. The index is the harmonic number, so h[1]
// is the fundamental. h[0] stays 0, which means a constant offset is not reported.
std::array<float, 11> saturator_harmonics(const SaturatorCurve& y, float a) {
  std::array<float, 512> out;
  // The 512 samples cover exactly one period, so each harmonic completes a whole number of cycles
  // and does not leak into its neighbours.
  for (size_t n = 0; n < out.size(); ++n) out[n] = y(a * std::sin(kTwoPi * static_cast<float>(n) / 512.0f));
  std::array<float, 11> h{};
  for (int k = 1; k <= 10; ++k) {
    float re = 0.0f, im = 0.0f;
    for (size_t n = 0; n < out.size(); ++n) {
      const float ph = kTwoPi * static_cast<float>(k) * static_cast<float>(n) / 512.0f;
      re += out[n] * std::cos(ph);
      im += out[n] * std::sin(ph);
    }
    // Joining both parts makes the result independent of phase. The 2/512 factor scales it to peak
    // amplitude: a straight curve of gain 1 fed with a = 0.5 gives h[1] = 0.5 and about 0 for the
    // others.
    h[static_cast<size_t>(k)] = (2.0f / 512.0f) * std::sqrt(re * re + im * im);
  }
  return h;
}

// Root of the summed squares of harmonics 2 to 10, as a percentage of the fundamental. With h[1] =
// 1, h[2] = 0.03 and h[3] = 0.04 the answer is 5.
float saturator_thd(const std::array<float, 11>& h) {
  // The floor keeps a silent result from dividing by zero; with all harmonics at 0 the answer is
  // then 0.
  const float fund = std::max(h[1], 1e-9f);
  float sum = 0.0f;
  for (size_t k = 2; k <= 10; ++k) sum += (h[k] / fund) * (h[k] / fund);
  return 100.0f * std::sqrt(sum);
}

// Index into kZones, or -1 when the level is not above the bottom of the scale. A level on a
// boundary belongs to the upper zone: -12 gives 1 and 0 gives 2.
int saturator_zone(float level) {
  // The negated test also sends NaN to -1.
  if (!(level > -24.0f)) return -1;
  for (int i = 0; i < 4; ++i)
    if (level < kZones[i].to) return i;
  // Levels of +24 dB and more stay in the last zone.
  return 3;
}

// Jumps straight up to a higher value and falls by the fraction k of the remaining distance on
// each call. From 1.0 towards 0 with k = 0.08 it reads 0.92, then about 0.846. The fall is counted
// in calls, not seconds, so its speed follows the frame rate.
float saturator_follow(float shown, float v, float k) { return v > shown ? v : shown + (v - shown) * k; }

// Works inwards from the panel's edges. The header has a fixed height and the strip's height
// depends on the knob size, so the graphs in between absorb any change in panel height.
SaturatorLayout saturator_layout(ImVec2 min, ImVec2 max) {
  SaturatorLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.k = l.wide ? kWideKnob : kNarrowKnob;
  l.pad = l.wide ? kWideMargin : kNarrowMargin;
  l.left = min.x + l.pad;
  l.right = max.x - l.pad;
  l.top = min.y + l.pad;
  l.bottom = max.y - l.pad;
  // Placed up from the bottom edge; y1 and with it the graph height are derived from this line, so
  // it has to come first.
  l.strip_top = l.bottom - (l.k + kStripExtra);
  l.y0 = l.top + kHeaderHeight;
  l.y1 = l.strip_top - kStripGap;
  l.gh = l.y1 - l.y0;
  // The curve's well is as wide as it is tall until that would exceed its share of the panel's
  // width.
  l.curve_right = l.left + std::min(l.gh, kCurveShare * (l.right - l.left));
  l.mid = l.y0 + l.gh / 2.0f;
  return l;
}

namespace {

// What every stage of one saturator frame reads: the layout, the settings, the curve and the smoothed
// readouts.
struct SaturatorFrame {
  // The references point at the arguments and locals of saturator_panel, so a frame must not
  // outlive that call.
  PanelContext& ctx;
  Painter& p;
  const SaturatorLayout& l;
  const DeviceSnapshot& snapshot;
  int mode;
  float drive_db;
  bool punish, auto_gain;
  float mix, output_db;
  bool os4;
  SaturatorCurve y;
  // Null until saturator_meters runs, and it can stay null afterwards, so each reader tests it.
  const Tap* tap = nullptr;
  float peak_s = 0.0f, level_s = 0.0f;  // the smoothed peak (linear) and level (dB)
  // The first six entries are the sound settings and the last four the curve well's geometry.
  // sine_view picks the first six by index, so their order matters.
  std::array<float, 10> tkey{};         // what the transfer curve's pictures depend on
};

// The curve types, the classic dropdown, AUTO GAIN and oversampling.
void saturator_header(SaturatorFrame& f) {
  // The frame's settings were read before the header is drawn, so a pick made here does not alter
  // f and the rest of this frame still shows the old mode.
  PanelContext& ctx = f.ctx;
  const ParamStore& store = ctx.store;
  const DeviceSnapshot& snapshot = f.snapshot;
  const float left = f.l.left, right = f.l.right, top = f.l.top;
  const int mode = f.mode;
  const bool os4 = f.os4;
  const float h0 = top, h1 = top + kHeaderRow;
  static const std::array<std::string, 5> kModern = {"Tube", "Console", "Tape", "Pentode", "Transistor"};
  // The mode strip gives up width first: it ends far enough from the right edge to leave room for
  // the controls that follow, up to a largest width.
  const float seg1 = std::min(right - kModesEndBeforeRight, left + kModesMostWidth);
  // The strip holds modes 4 to 8, so mode 6 highlights segment 2, "Tape". In a classic mode the
  // index passed is 5, one past the last segment, so it names none of them.
  if (const auto pick = segmented(ctx, ImVec2(left, h0), ImVec2(seg1, h1),
                                  widget_id("satmode", snapshot.track.c_str(), "mode"), kModern,
                                  mode >= 4 ? static_cast<size_t>(mode - 4) : kModern.size(), kAccent))
    set_param_value(ctx, "mode", static_cast<double>(*pick + 4));
  // Entry 0 is a heading, not a mode, so each classic mode sits one place later than its number.
  static const std::array<std::string, 5> kClassic = {"Classic\xE2\x80\xA6", "Soft", "Warm", "Hard clip",
                                                      "Fuzz"};
  const float d0 = seg1 + kHeaderGap, d1 = d0 + kClassicWidth;
  // Mode 2 shows entry 3, "Hard clip", and a modern mode shows the heading. Picking the heading is
  // ignored, because subtracting one from it would not give a valid mode.
  if (const auto pick = dropdown(ctx, ImVec2(d0, h0), ImVec2(d1, h1),
                                 widget_id("satclassic", snapshot.track.c_str(), "mode"), kClassic,
                                 mode < 4 ? static_cast<size_t>(mode + 1) : 0);
      pick && *pick > 0)
    set_param_value(ctx, "mode", static_cast<double>(*pick - 1));
  const float p0 = d1 + kHeaderGap, p1 = p0 + kAutoGainWidth;
  (void)toggle_pill(ctx, ImVec2(p0, h0), ImVec2(p1, h1), snapshot, "auto_gain", "AUTO GAIN",
                    param_value(store, "auto_gain") > 0.5, kAutoGain,
                    "keep the output about as loud as the input whatever the drive");
  static const std::array<std::string, 2> kOversample = {"2x", "4x"};
  if (const auto pick = segmented(ctx, ImVec2(p1 + kHeaderGap, h0), ImVec2(p1 + kOversampleEnd, h1),
                                  widget_id("satos", snapshot.track.c_str(), "oversample"), kOversample,
                                  os4 ? 1 : 0, kValue))
    set_param_value(ctx, "oversample", static_cast<double>(*pick));
}

// The peak and level readouts, followed from the Tap.
void saturator_meters(SaturatorFrame& f, PanelMemory& memory) {
  // The smoothed values live in PanelMemory so that they carry over between frames. This should
  // run once per frame: a second call would make them fall twice as fast.
  const Tap* tap = memory.tap.get();
  f.tap = tap;
  // The curve is plotted for inputs from -1 to 1, so limiting the peak to 1 keeps the live span
  // inside the plot.
  const float peak = std::clamp(tap ? tap->slot(0) : 0.0f, 0.0f, 1.0f);
  memory.saturator_peak = saturator_follow(memory.saturator_peak, peak, 0.08f);
  // -140 dB corresponds to a gain of 1e-7, the figure passed alongside the tap's level. Without a
  // tap the readout therefore sinks well below the lowest zone.
  const float level = tap ? gain_to_db_log10(tap->slot(2), 1e-7f) : -140.0f;
  memory.saturator_level_db = saturator_follow(memory.saturator_level_db, level, 0.06f);
  f.peak_s = memory.saturator_peak;
  f.level_s = memory.saturator_level_db;
}

// The transfer curve with the diagonal, the band between them and the live input's span.
void transfer_view(const SaturatorFrame& f) {
  Painter& p = f.p;
  const EditorFonts& fonts = f.ctx.fonts;
  const SaturatorLayout& l = f.l;
  const DeviceSnapshot& snapshot = f.snapshot;
  const SaturatorCurve& y = f.y;
  const float left = l.left, y0 = l.y0, y1 = l.y1, gh = l.gh, cr = l.curve_right, peak_s = f.peak_s;
  // Covers the settings and the well's geometry, since the cached points are in screen
  // coordinates: moving or resizing the panel must rebuild them just as a new drive does.
  const uint64_t transfer_hash = hash_floats(f.tkey);
  const ImVec2 b0 = l.curve_min(), b1 = l.curve_max();
  p.fill_rect(b0, b1, kWell, kRounding);
  push_inside(p, b0, b1);
  const float cx = (left + cr) / 2.0f, cy = (y0 + y1) / 2.0f + kCurveDrop;
  const float hw = (cr - left) / 2.0f - kCurveInsetX, hh = gh / 2.0f - kCurveInsetY;
  // Maps input and output to the screen, with positive output upwards. The output is limited so
  // that a loud curve runs flat along the edge instead of far outside the well.
  const auto at = [&](float x, float v) {
    return ImVec2(cx + hw * x, cy - hh * std::clamp(v, -kCurveClip, kCurveClip));
  };
  for (const float g : {-0.5f, 0.5f}) {
    line(p, ImVec2(cx + hw * g, cy - kAxisReach * hh), ImVec2(cx + hw * g, cy + kAxisReach * hh), kGridLine);
    line(p, ImVec2(cx - kAxisReach * hw, cy - hh * g), ImVec2(cx + kAxisReach * hw, cy - hh * g), kGridLine);
  }
  line(p, ImVec2(cx, cy - kAxisReach * hh), ImVec2(cx, cy + kAxisReach * hh), kAxis);
  line(p, ImVec2(cx - kAxisReach * hw, cy), ImVec2(cx + kAxisReach * hw, cy), kAxis);
  // The scratch buffers are shared by slot number, and sine_view takes slots 0 and 1 again. These
  // points have to be drawn before that view runs.
  std::vector<ImVec2>& diag = color_scratch(0);
  std::vector<ImVec2>& curve = color_scratch(1);
  // The number makes a separate cache entry per picture on a track. This panel uses 10 to 14 and
  // the tube EQ panel 0 to 3, so the two do not collide on the same track.
  cached_curve(hash_label(snapshot.track, 10), transfer_hash, diag, [&](std::vector<ImVec2>& out) {
    for (int i = 0; i <= 100; ++i) {
      const float x = -1.0f + static_cast<float>(i) / 50.0f;
      out.push_back(at(x, x));
    }
  });
  cached_curve(hash_label(snapshot.track, 11), transfer_hash, curve, [&](std::vector<ImVec2>& out) {
    for (int k = 0; k <= 200; ++k) {
      const float x = -1.0f + static_cast<float>(k) / 100.0f;
      out.push_back(at(x, y(x)));
    }
  });
  // The band pairs each curve point with the diagonal at the same input.
  std::vector<ImVec2>& paired = color_scratch(2);
  // The cached diagonal has 101 points against the curve's 201, so it cannot be paired by index
  // and is laid out again at the curve's spacing.
  paired.clear();
  // If the curve does not hold its 201 points, the partner list stays empty rather than pairing
  // wrong points.
  for (int k = 0; k <= 200 && curve.size() == 201; ++k) {
    const float x = -1.0f + static_cast<float>(k) / 100.0f;
    paired.push_back(at(x, x));
  }
  fill_between_curves(p, curve, paired, fade_color(kAccent, kBandAlpha));
  stroke_polyline(p, diag, kDiagonal, kDiagonalWidth);
  stroke_polyline(p, curve, kAccent, kCurveWidth);
  // 0.003 is about -50 dB. Below it the span would be a mere dot at the centre, so it is left out.
  if (peak_s > 0.003f) {
    std::array<ImVec2, 41> span;
    for (int k = 0; k <= 40; ++k) {
      // Runs from -peak to +peak: with a peak of 0.4, k = 0 gives -0.4, k = 20 gives 0 and k = 40
      // gives 0.4. The span is not cached, as the peak can move on any frame.
      const float x = peak_s * (static_cast<float>(k) / 20.0f) - peak_s;
      span[static_cast<size_t>(k)] = at(x, y(x));
    }
    // The shadow goes down first so the bright span stays readable on top of the accent curve.
    stroke_polyline(p, span, kSpanShadow, kSpanShadowWidth);
    stroke_polyline(p, span, kSpan, kSpanWidth);
  }
  const ImVec4 cap =
      paint_caption(p, fonts, ImVec2(left + kTitleInset, y0 + kTitleDrop), 0, kModeNames[f.mode], kCaption);
  const char* io_text = "in \xE2\x86\x92 out";
  // cap.z is the right end of the mode's name. On a narrow well the readout is dropped rather than
  // painted over the name.
  if (cr - kTitleInset >= cap.z + kTitleGap + mono_width(fonts, kReadoutSize, io_text))
    paint_text_aligned(p, ImVec2(cr - kTitleInset, y0 + kTitleDrop), 2, io_text,
                       mono_font(fonts, kReadoutSize), kReadoutSize, kCaption);
  // The clip is lifted before the frame is drawn, or its inset would cut off the frame along the
  // box's edge.
  p.list()->PopClipRect();
  scope_frame(p, b0, b1);
}

// The DRIVE column: the level against the four zones, and the auto gain's correction.
void drive_column(const SaturatorFrame& f) {
  Painter& p = f.p;
  const EditorFonts& fonts = f.ctx.fonts;
  const SaturatorLayout& l = f.l;
  const Tap* tap = f.tap;
  const float y0 = l.y0, y1 = l.y1, level_s = f.level_s;
  const bool auto_gain = f.auto_gain;
  const ImVec2 b0 = l.drive_min(), b1 = l.drive_max();
  p.fill_rect(b0, b1, kWell, kRounding);
  push_inside(p, b0, b1);
  const float cx = (b0.x + b1.x) / 2.0f;
  paint_caption(p, fonts, ImVec2(cx, y0 + kTitleDrop), 1, "DRIVE", kCaption);
  const float bt = y0 + kBarTop, bb = y1 - kBarBottomRise;
  // Linear in decibels: -24 lands on the bottom, 0 halfway and +24 on the top, with anything
  // beyond held at the ends.
  const auto bar_y = [&](float v) { return bb - std::clamp((v + 24.0f) / 48.0f, 0.0f, 1.0f) * (bb - bt); };
  for (const Zone& z : kZones)
    p.fill_rect(ImVec2(cx - kBarHalf, bar_y(z.to)), ImVec2(cx + kBarHalf, bar_y(z.from)),
                fade_color(z.colour, kZoneAlpha));
  const int zone = saturator_zone(level_s);
  if (zone >= 0) {
    // Fills the zones below the level completely and the reached one up to the level. At 5 dB,
    // CLEAN and WARM are full and DRIVEN is filled from 0 to 5.
    for (int i = 0; i <= zone; ++i) {
      const Zone& z = kZones[i];
      p.fill_rect(ImVec2(cx - kLevelHalf, bar_y(std::min(z.to, level_s))),
                  ImVec2(cx + kLevelHalf, bar_y(std::max(z.from, -24.0f))), z.colour);
    }
  }
  // Halfway up the bar is 0 dB on this scale, the border between WARM and DRIVEN.
  const float mid_y = (bt + bb) / 2.0f;
  p.fill_rect(ImVec2(cx - kMarkHalf, mid_y - 0.5f), ImVec2(cx + kMarkHalf, mid_y + 0.5f), kValue);
  stroke_rect_inside(p, ImVec2(cx - kBarHalf, bt), ImVec2(cx + kBarHalf, bb), kEdge, kBarRounding);
  paint_caption(p, fonts, ImVec2(cx, y1 - kZoneCaptionRise), 1,
                zone >= 0 ? kZones[zone].label : "\xE2\x80\x94", zone >= 0 ? kZones[zone].colour : kCaption);
  char text[24] = "AUTO OFF";
  // With auto gain on but no tap, the correction reads +0.0.
  if (auto_gain) std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(tap ? tap->slot(3) : 0.0f));
  paint_text_aligned(p, ImVec2(cx, y1 - kFootRise), 1, text, mono_font(fonts, kSmallSize), kSmallSize,
                     kValue);
  p.list()->PopClipRect();
  scope_frame(p, b0, b1);
}

// A sine at level a through the curve, over the plain sine. Answers the hash that keys the pictures of
// the sine and its harmonics.
uint64_t sine_view(const SaturatorFrame& f, float a, float level_key) {
  Painter& p = f.p;
  const EditorFonts& fonts = f.ctx.fonts;
  const SaturatorLayout& l = f.l;
  const DeviceSnapshot& snapshot = f.snapshot;
  const SaturatorCurve& y = f.y;
  const float right = l.right, y0 = l.y0, peak_s = f.peak_s;
  const ImVec2 b0 = l.sine_min(), b1 = l.sine_max();
  p.fill_rect(b0, b1, kWell, kRounding);
  push_inside(p, b0, b1);
  const float bw = b1.x - b0.x, bh = b1.y - b0.y;
  const std::array<float, 10>& tkey = f.tkey;
  // Takes the settings from the transfer key but its own box for the geometry. The stepped
  // level_key replaces the exact level a, so small movements of the input reuse the cached
  // picture.
  const float skey[11] = {tkey[0],   tkey[1], tkey[2], tkey[3], tkey[4], tkey[5],
                          level_key, b0.x,    b0.y,    bw,      bh};
  const uint64_t sine_hash = hash_floats(skey);
  // One segment per two pixels and at least eight: a width of 300 gives 150. Testing the width
  // first keeps a negative one from being cast to an unsigned size.
  const size_t S = std::max<size_t>(8, bw >= 2.0f ? static_cast<size_t>(std::floor(bw / 2.0f)) : 0);
  const float cy = (y0 + l.mid - kSineGap) / 2.0f + kSineDrop, hy = bh / 2.0f - kSineInset;
  const auto at = [&](size_t i, float v) {
    return ImVec2(b0.x + bw * static_cast<float>(i) / static_cast<float>(S),
                  cy - std::clamp(v, -kSineClip, kSineClip) / kSineClip * hy);
  };
  line(p, ImVec2(b0.x, cy), ImVec2(b1.x, cy), kAxis);
  std::vector<ImVec2>& ref = color_scratch(0);
  std::vector<ImVec2>& wave = color_scratch(1);
  cached_curve(hash_label(snapshot.track, 12), sine_hash, ref, [&](std::vector<ImVec2>& out) {
    for (size_t i = 0; i <= S; ++i)
      out.push_back(at(i, std::sin(kTwoPi * 2.0f * static_cast<float>(i) / static_cast<float>(S))));
  });
  // Dividing by a shows the output relative to the input's peak, so a curve that changes nothing
  // lies exactly on the reference at any level. The caller keeps a above zero.
  cached_curve(hash_label(snapshot.track, 13), sine_hash, wave, [&](std::vector<ImVec2>& out) {
    for (size_t i = 0; i <= S; ++i)
      out.push_back(
          at(i, y(a * std::sin(kTwoPi * 2.0f * static_cast<float>(i) / static_cast<float>(S))) / a));
  });
  fill_between_curves(p, wave, ref, fade_color(kAccent, kWaveBandAlpha));
  stroke_polyline(p, ref, kReference, kReferenceWidth);
  stroke_polyline(p, wave, kAccent, kWaveWidth);
  const ImVec4 cap =
      paint_caption(p, fonts, ImVec2(b0.x + kTitleInset, y0 + kTitleDrop), 0, "A SINE THROUGH IT", kCaption);
  // Matches the 0.5 that saturator_panel uses as the sine's peak when there is no live input,
  // which is about -6 dB.
  char text[48] = "at -6 dB";
  // The same 0.003 limit decides the value of a in saturator_panel. Change both together, or the
  // text will name a level that was not drawn.
  if (peak_s > 0.003f)
    std::snprintf(text, sizeof text, "at the live peak, %.1f dB",
                  static_cast<double>(gain_to_db_log10(peak_s, 1e-7f)));
  if (right - kTitleInset >= cap.z + kTitleGap + mono_width(fonts, kReadoutSize, text))
    paint_text_aligned(p, ImVec2(right - kTitleInset, y0 + kTitleDrop), 2, text,
                       mono_font(fonts, kReadoutSize), kReadoutSize, kValue);
  p.list()->PopClipRect();
  scope_frame(p, b0, b1);

  // The harmonics depend on the same curve and level, so harmonics_view can reuse this key instead
  // of building its own.
  return sine_hash;
}

// The harmonics of that sine against the fundamental, with the THD.
void harmonics_view(const SaturatorFrame& f, float a, uint64_t sine_hash) {
  Painter& p = f.p;
  const EditorFonts& fonts = f.ctx.fonts;
  const SaturatorLayout& l = f.l;
  const DeviceSnapshot& snapshot = f.snapshot;
  const SaturatorCurve& y = f.y;
  const float right = l.right, y1 = l.y1;
  const ImVec2 c0 = l.harm_min(), c1 = l.harm_max();
  p.fill_rect(c0, c1, kWell, kRounding);
  push_inside(p, c0, c1);
  // The cache stores points, so each amplitude travels in x with y left at 0. This avoids
  // repeating the 5120 cosine and sine pairs of saturator_harmonics on each frame.
  std::vector<ImVec2>& amps = color_scratch(2);
  cached_curve(hash_label(snapshot.track, 14), sine_hash, amps, [&](std::vector<ImVec2>& out) {
    for (const float h : saturator_harmonics(y, a)) out.emplace_back(h, 0.0f);
  });
  std::array<float, 11> h{};
  for (size_t k = 0; k < h.size() && k < amps.size(); ++k) h[k] = amps[k].x;
  const float fund = std::max(h[1], 1e-9f);
  const float T = c0.y + kHarmonicsTop, B = y1 - kHarmonicsBottomRise;
  ImFont* mono = mono_font(fonts, kSmallSize);
  for (const float g : {0.0f, -20.0f, -40.0f, -60.0f}) {
    // T is 0 dB and B is -60 dB, so -20 dB lies a third of the way down. Rounding and adding a
    // half centres the line on a pixel row.
    const float gy = std::round(T + (B - T) * g / -60.0f) + 0.5f;
    p.hline(c0.x, c1.x, gy, kGridWidth, kGridLine);
  }
  const float sw = ((right - kBarsEndBeforeRight) - (c0.x + kBarsLeft)) / 10.0f;
  const float half = std::min(kHarmonicShare * sw, kHarmonicMostHalf);
  for (int k = 1; k <= 10; ++k) {
    const float r = h[static_cast<size_t>(k)] / fund;
    const float bx = c0.x + kBarsLeft + sw * (static_cast<float>(k) - 0.5f);
    // Height is relative to the fundamental: a ratio of 0.1 is -20 dB and starts a third of the
    // way down. Anything at or below -60 dB has no height. The small floor keeps a harmonic of
    // exactly zero out of the logarithm.
    const float bar_top = T + (B - T) * std::clamp(-gain_to_db_log10(r, 1e-6f) / 60.0f, 0.0f, 1.0f);
    const uint32_t colour = k == 1 ? kFundamental : (k % 2) ? kAccent : kEven;
    p.fill_rect(ImVec2(bx - half, bar_top), ImVec2(bx + half, B), colour, kHarmonicRounding);
    char label[4];
    // For the fundamental the format is just "f" and the extra argument is ignored, which the C
    // standard allows. Four bytes hold the longest label, "10".
    std::snprintf(label, sizeof label, k == 1 ? "f" : "%d", k);
    paint_text_aligned(p, ImVec2(bx, y1 - kFootRise), 1, label, mono, kSmallSize, kValue);
  }
  // The scale is labelled in a second pass, after the bars, so that a bar cannot cover a number.
  for (const float g : {0.0f, -20.0f, -40.0f, -60.0f}) {
    char label[8];
    std::snprintf(label, sizeof label, "%.0f", static_cast<double>(g));
    graph_label(p, mono, kSmallSize,
                ImVec2(right - kScaleInset, std::round(T + (B - T) * g / -60.0f) + 0.5f - kScaleRise),
                Align::Right, kCaption, kWell, label);
  }
  char thd[24];
  std::snprintf(thd, sizeof thd, "THD %.1f %%", static_cast<double>(saturator_thd(h)));
  const LegendEntry entries[2] = {{"EVEN", kEven}, {"ODD", kAccent}};
  legend_row(p, fonts, c0, c1, "HARMONICS", entries, thd, kValue);
  p.list()->PopClipRect();
  scope_frame(p, c0, c1);
}

// DRIVE, PUNISH and the tone and level knobs.
void control_strip(const SaturatorFrame& f) {
  PanelContext& ctx = f.ctx;
  Painter& p = f.p;
  const SaturatorLayout& l = f.l;
  const DeviceSnapshot& snapshot = f.snapshot;
  const float left = l.left, right = l.right, bottom = l.bottom, K = l.k;
  const bool punish = f.punish;
  const float st = l.strip_top;
  // Positions run from left to right, each built on the one before: the knob's centre, the pill
  // from the knob's right edge, the separator from the pill's. A change of size here shifts
  // everything after it.
  const float dcx = left + kDriveLeft + kDriveCentreAt * K, dsize = kDriveScale * K;
  param_knob(ctx, dcx, st + kDriveTop + 0.5f * K, dsize, "drive_db", "DRIVE", kAccent);
  const float px0 = dcx + dsize / 2.0f + kPunishGap, pcy = st + kPunishTop + 0.5f * K;
  (void)toggle_pill(ctx, ImVec2(px0, pcy - kPunishHalfHeight),
                    ImVec2(px0 + kPunishWidth, pcy + kPunishHalfHeight), snapshot, "punish", "PUNISH +18",
                    punish, kPunish, "18 dB of extra drive, for crushed and destroyed sounds");
  const float sx = px0 + kPunishWidth + kSeparatorGap;
  p.fill_rect(ImVec2(sx - 0.5f, st + kSeparatorInset), ImVec2(sx + 0.5f, bottom - kSeparatorInset),
              kSeparator);
  const float x0 = px0 + kPunishWidth + kToneKnobsGap;
  // The five knobs share the width that is left, but no slot grows past the knob plus its spacing,
  // so on a wide panel they stay together as a group.
  const float slot = std::min((right - x0) / 5.0f, kToneKnobScale * K + kKnobSpacing);
  const char* const kKnobs[5][2] = {{"tilt_db", "TILT"},
                                    {"low_cut_hz", "LOW CUT"},
                                    {"tone_hz", "HIGH CUT"},
                                    {"mix", "MIX"},
                                    {"output_db", "OUTPUT"}};
  // The group is centred in the remaining space: knob 0 sits two slots left of the middle, knob 2
  // on it and knob 4 two slots right.
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, (x0 + right) / 2.0f - 2.5f * slot + slot * (static_cast<float>(i) + 0.5f),
               st + kToneKnobTop + kToneKnobDrop * K, kToneKnobScale * K, kKnobs[i][0], kKnobs[i][1],
               kAccent);
}

}  // namespace

// Gathers one frame's settings, then runs the stages in order. The meters must come before the
// views, which draw the smoothed peak and level, and the key must be filled before transfer_view
// and sine_view hash it.
void saturator_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory) {
  const SaturatorLayout l = saturator_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  // The strip's background is painted first, since control_strip later draws its knobs over it.
  p.fill_rect(ImVec2(l.left, l.strip_top), ImVec2(l.right, l.bottom), kStripFill, kRounding);
  stroke_rect_inside(p, ImVec2(l.left, l.strip_top), ImVec2(l.right, l.bottom), kEdge, kRounding);

  const ParamStore& store = ctx.store;
  const int mode = saturator_mode(param_value(store, "mode"));
  const float drive_db = static_cast<float>(param_value(store, "drive_db"));
  const bool punish = param_value(store, "punish") > 0.5;
  // A device whose snapshot has no auto_gain parameter counts as having it off.
  const bool auto_gain = snapshot.params.contains("auto_gain") && param_value(store, "auto_gain") > 0.5;
  const float mix = static_cast<float>(param_value(store, "mix"));
  const float output_db = static_cast<float>(param_value(store, "output_db"));
  const bool os4 = param_value(store, "oversample") > 0.5;
  SaturatorFrame f{
      ctx,  p,         l,      snapshot,
      mode, drive_db,  punish, auto_gain,
      mix,  output_db, os4,    saturator_curve_of(mode, drive_db, punish, auto_gain, mix, output_db)};

  saturator_header(f);
  saturator_meters(f, memory);
  f.tkey = {static_cast<float>(mode),
            drive_db,
            punish ? 1.0f : 0.0f,
            auto_gain ? 1.0f : 0.0f,
            mix,
            output_db,
            l.left,
            l.y0,
            l.curve_right - l.left,
            l.gh};
  transfer_view(f);
  drive_column(f);
  // The sine and its harmonics follow the live level in steps of half a decibel.
  const float a = f.peak_s > 0.003f ? f.peak_s : 0.5f;
  // A peak of 0.4 is about -7.96 dB and becomes -8. The sine and its harmonics are then rebuilt
  // when the level crosses into another half-decibel step, not on every frame.
  const float level_key = std::round(gain_to_db_log10(a) * 2.0f) / 2.0f;
  // Must run before harmonics_view, which needs the returned key.
  const uint64_t sine_hash = sine_view(f, a, level_key);
  harmonics_view(f, a, sine_hash);
  control_strip(f);
}

}  // namespace vq
