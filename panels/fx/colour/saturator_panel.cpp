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
#include "panels/fx/colour/color_panels.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t kAccent = 0xff6a6ad4;
constexpr uint32_t kStripFill = 0xff272320;
constexpr uint32_t kEdge = 0xff0c0b0a;
constexpr uint32_t kWell = 0xff100e0d;
constexpr uint32_t kGridLine = 0xff201c1a;
constexpr uint32_t kAxis = 0xff2d2825;
constexpr uint32_t kDiagonal = 0xff453e3a;
constexpr uint32_t kSeparator = 0xff35302c;
constexpr uint32_t kCaption = 0xff7f756e;
constexpr uint32_t kValue = 0xffa9a09a;
constexpr uint32_t kEven = 0xffc8b34f;
constexpr uint32_t kFundamental = 0xffa9a09a;
constexpr uint32_t kAutoGain = 0xff8ab958;
constexpr uint32_t kPunish = 0xff4045e0;
const uint32_t kReference = fade_color(rgb_word(100, 108, 120), 229);

constexpr const char* kModeNames[9] = {"SOFT",    "WARM", "HARD CLIP", "FUZZ",      "TUBE",
                                       "CONSOLE", "TAPE", "PENTODE",   "TRANSISTOR"};

struct Zone {
  const char* label;
  float from, to;
  uint32_t colour;
};
constexpr Zone kZones[4] = {{"CLEAN", -24, -12, 0xff94b857},
                            {"WARM", -12, 0, 0xff45a5e3},
                            {"DRIVEN", 0, 12, 0xff6a6ad4},
                            {"CRUSHED", 12, 24, 0xff4045e0}};

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour) {
  p.list()->AddLine(a, b, straight_alpha(colour));
}

void push_inside(Painter& p, ImVec2 a, ImVec2 b) {
  p.list()->PushClipRect(ImVec2(a.x + 1.0f, a.y + 1.0f), ImVec2(b.x - 1.0f, b.y - 1.0f), true);
}

float mono_width(const EditorFonts& fonts, float size, const char* text) {
  return mono_font(fonts, size)->CalcTextSizeA(size, 1e9f, 0.0f, text).x;
}

}  // namespace

int saturator_mode(double v) {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;
  return static_cast<int>(std::min(r, 8.0));
}

float SaturatorCurve::operator()(float x) const {
  return out_gain * ((1.0f - mix) * x + mix * makeup * saturation_curve(mode, drive * x));
}

SaturatorCurve saturator_curve_of(int mode, float drive_db, bool punish, bool auto_gain, float mix,
                                  float output_db) {
  SaturatorCurve c;
  c.mode = static_cast<uint8_t>(mode);
  c.drive = db_to_gain_pow(drive_db + (punish ? 18.0f : 0.0f));
  c.makeup = saturator_auto_gain(c.mode, c.drive, auto_gain);
  c.out_gain = db_to_gain_pow(output_db);
  c.mix = mix;
  return c;
}

std::array<float, 11> saturator_harmonics(const SaturatorCurve& y, float a) {
  std::array<float, 512> out;
  for (size_t n = 0; n < out.size(); ++n) out[n] = y(a * std::sin(kTwoPi * static_cast<float>(n) / 512.0f));
  std::array<float, 11> h{};
  for (int k = 1; k <= 10; ++k) {
    float re = 0.0f, im = 0.0f;
    for (size_t n = 0; n < out.size(); ++n) {
      const float ph = kTwoPi * static_cast<float>(k) * static_cast<float>(n) / 512.0f;
      re += out[n] * std::cos(ph);
      im += out[n] * std::sin(ph);
    }
    h[static_cast<size_t>(k)] = (2.0f / 512.0f) * std::sqrt(re * re + im * im);
  }
  return h;
}

float saturator_thd(const std::array<float, 11>& h) {
  const float fund = std::max(h[1], 1e-9f);
  float sum = 0.0f;
  for (size_t k = 2; k <= 10; ++k) sum += (h[k] / fund) * (h[k] / fund);
  return 100.0f * std::sqrt(sum);
}

int saturator_zone(float level) {
  if (!(level > -24.0f)) return -1;
  for (int i = 0; i < 4; ++i)
    if (level < kZones[i].to) return i;
  return 3;
}

float saturator_follow(float shown, float v, float k) { return v > shown ? v : shown + (v - shown) * k; }

SaturatorLayout saturator_layout(ImVec2 min, ImVec2 max) {
  SaturatorLayout l;
  l.wide = max.x - min.x >= 780.0f;
  l.k = l.wide ? 44.0f : 30.0f;
  l.pad = l.wide ? 12.0f : 8.0f;
  l.left = min.x + l.pad;
  l.right = max.x - l.pad;
  l.top = min.y + l.pad;
  l.bottom = max.y - l.pad;
  l.strip_top = l.bottom - (l.k + 42.0f);
  l.y0 = l.top + 34.0f;
  l.y1 = l.strip_top - 8.0f;
  l.gh = l.y1 - l.y0;
  l.curve_right = l.left + std::min(l.gh, 0.42f * (l.right - l.left));
  l.mid = l.y0 + l.gh / 2.0f;
  return l;
}

void saturator_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory) {
  const SaturatorLayout l = saturator_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& fonts = ctx.fonts;
  const float left = l.left, right = l.right, top = l.top, bottom = l.bottom, K = l.k;
  p.fill_rect(ImVec2(left, l.strip_top), ImVec2(right, bottom), kStripFill, 4.0f);
  stroke_rect_inside(p, ImVec2(left, l.strip_top), ImVec2(right, bottom), kEdge, 4.0f);

  const ParamStore& store = ctx.store;
  const int mode = saturator_mode(param_value(store, "mode"));
  const float drive_db = static_cast<float>(param_value(store, "drive_db"));
  const bool punish = param_value(store, "punish") > 0.5;
  const bool auto_gain = snapshot.params.contains("auto_gain") && param_value(store, "auto_gain") > 0.5;
  const float mix = static_cast<float>(param_value(store, "mix"));
  const float output_db = static_cast<float>(param_value(store, "output_db"));
  const bool os4 = param_value(store, "oversample") > 0.5;
  const SaturatorCurve y = saturator_curve_of(mode, drive_db, punish, auto_gain, mix, output_db);

  // Header.
  const float h0 = top, h1 = top + 26.0f;
  static const std::array<std::string, 5> kModern = {"Tube", "Console", "Tape", "Pentode", "Transistor"};
  const float seg1 = std::min(right - 230.0f, left + 560.0f);
  if (const auto pick = segmented(ctx, ImVec2(left, h0), ImVec2(seg1, h1),
                                  widget_id("satmode", snapshot.track.c_str(), "mode"), kModern,
                                  mode >= 4 ? static_cast<size_t>(mode - 4) : kModern.size(), kAccent))
    set_param_value(ctx, "mode", static_cast<double>(*pick + 4));
  static const std::array<std::string, 5> kClassic = {"Classic\xE2\x80\xA6", "Soft", "Warm", "Hard clip",
                                                      "Fuzz"};
  const float d0 = seg1 + 6.0f, d1 = d0 + 76.0f;
  if (const auto pick = dropdown(ctx, ImVec2(d0, h0), ImVec2(d1, h1),
                                 widget_id("satclassic", snapshot.track.c_str(), "mode"), kClassic,
                                 mode < 4 ? static_cast<size_t>(mode + 1) : 0);
      pick && *pick > 0)
    set_param_value(ctx, "mode", static_cast<double>(*pick - 1));
  const float p0 = d1 + 6.0f, p1 = p0 + 80.0f;
  (void)toggle_pill(ctx, ImVec2(p0, h0), ImVec2(p1, h1), snapshot, "auto_gain", "AUTO GAIN",
                    param_value(store, "auto_gain") > 0.5, kAutoGain,
                    "keep the output about as loud as the input whatever the drive");
  static const std::array<std::string, 2> kOversample = {"2x", "4x"};
  if (const auto pick = segmented(ctx, ImVec2(p1 + 6.0f, h0), ImVec2(p1 + 62.0f, h1),
                                  widget_id("satos", snapshot.track.c_str(), "oversample"), kOversample,
                                  os4 ? 1 : 0, kValue))
    set_param_value(ctx, "oversample", static_cast<double>(*pick));

  // Meters.
  const Tap* tap = memory.tap.get();
  const float peak = std::clamp(tap ? tap->slot(0) : 0.0f, 0.0f, 1.0f);
  memory.saturator_peak = saturator_follow(memory.saturator_peak, peak, 0.08f);
  const float level = tap ? 20.0f * std::log10(std::max(tap->slot(2), 1e-7f)) : -140.0f;
  memory.saturator_level_db = saturator_follow(memory.saturator_level_db, level, 0.06f);
  const float peak_s = memory.saturator_peak, level_s = memory.saturator_level_db;

  const float y0 = l.y0, y1 = l.y1, gh = l.gh, cr = l.curve_right;
  const float tkey[10] = {static_cast<float>(mode),
                          drive_db,
                          punish ? 1.0f : 0.0f,
                          auto_gain ? 1.0f : 0.0f,
                          mix,
                          output_db,
                          left,
                          y0,
                          cr - left,
                          gh};
  const uint64_t transfer_hash = hash_floats(tkey);

  // Transfer curve.
  {
    const ImVec2 b0 = l.curve_min(), b1 = l.curve_max();
    p.fill_rect(b0, b1, kWell, 4.0f);
    push_inside(p, b0, b1);
    const float cx = (left + cr) / 2.0f, cy = (y0 + y1) / 2.0f + 6.0f;
    const float hw = (cr - left) / 2.0f - 12.0f, hh = gh / 2.0f - 14.0f;
    const auto at = [&](float x, float v) {
      return ImVec2(cx + hw * x, cy - hh * std::clamp(v, -1.25f, 1.25f));
    };
    for (const float g : {-0.5f, 0.5f}) {
      line(p, ImVec2(cx + hw * g, cy - 1.2f * hh), ImVec2(cx + hw * g, cy + 1.2f * hh), kGridLine);
      line(p, ImVec2(cx - 1.2f * hw, cy - hh * g), ImVec2(cx + 1.2f * hw, cy - hh * g), kGridLine);
    }
    line(p, ImVec2(cx, cy - 1.2f * hh), ImVec2(cx, cy + 1.2f * hh), kAxis);
    line(p, ImVec2(cx - 1.2f * hw, cy), ImVec2(cx + 1.2f * hw, cy), kAxis);
    std::vector<ImVec2>& diag = color_scratch(0);
    std::vector<ImVec2>& curve = color_scratch(1);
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
    paired.clear();
    for (int k = 0; k <= 200 && curve.size() == 201; ++k) {
      const float x = -1.0f + static_cast<float>(k) / 100.0f;
      paired.push_back(at(x, x));
    }
    fill_between_curves(p, curve, paired, fade_color(kAccent, 45));
    stroke_polyline(p, diag, kDiagonal, 1.0f);
    stroke_polyline(p, curve, kAccent, 2.2f);
    if (peak_s > 0.003f) {
      std::array<ImVec2, 41> span;
      for (int k = 0; k <= 40; ++k) {
        const float x = peak_s * (static_cast<float>(k) / 20.0f) - peak_s;
        span[static_cast<size_t>(k)] = at(x, y(x));
      }
      stroke_polyline(p, span, 0x23232323, 7.0f);
      stroke_polyline(p, span, 0xffffffff, 3.0f);
    }
    const ImVec4 cap =
        paint_caption(p, fonts, ImVec2(left + 8.0f, y0 + 10.0f), 0, kModeNames[mode], kCaption);
    const char* io_text = "in \xE2\x86\x92 out";
    if (cr - 8.0f >= cap.z + 14.0f + mono_width(fonts, 9.0f, io_text))
      paint_text_aligned(p, ImVec2(cr - 8.0f, y0 + 10.0f), 2, io_text, mono_font(fonts, 9.0f), 9.0f,
                         kCaption);
    p.list()->PopClipRect();
    scope_frame(p, b0, b1);
  }

  // DRIVE column.
  {
    const ImVec2 b0 = l.drive_min(), b1 = l.drive_max();
    p.fill_rect(b0, b1, kWell, 4.0f);
    push_inside(p, b0, b1);
    const float cx = (b0.x + b1.x) / 2.0f;
    paint_caption(p, fonts, ImVec2(cx, y0 + 10.0f), 1, "DRIVE", kCaption);
    const float bt = y0 + 24.0f, bb = y1 - 34.0f;
    const auto bar_y = [&](float v) { return bb - std::clamp((v + 24.0f) / 48.0f, 0.0f, 1.0f) * (bb - bt); };
    for (const Zone& z : kZones)
      p.fill_rect(ImVec2(cx - 7.0f, bar_y(z.to)), ImVec2(cx + 7.0f, bar_y(z.from)), fade_color(z.colour, 40));
    const int zone = saturator_zone(level_s);
    if (zone >= 0) {
      for (int i = 0; i <= zone; ++i) {
        const Zone& z = kZones[i];
        p.fill_rect(ImVec2(cx - 6.0f, bar_y(std::min(z.to, level_s))),
                    ImVec2(cx + 6.0f, bar_y(std::max(z.from, -24.0f))), z.colour);
      }
    }
    const float mid_y = (bt + bb) / 2.0f;
    p.fill_rect(ImVec2(cx - 11.0f, mid_y - 0.5f), ImVec2(cx + 11.0f, mid_y + 0.5f), kValue);
    stroke_rect_inside(p, ImVec2(cx - 7.0f, bt), ImVec2(cx + 7.0f, bb), kEdge, 2.0f);
    paint_caption(p, fonts, ImVec2(cx, y1 - 22.0f), 1, zone >= 0 ? kZones[zone].label : "\xE2\x80\x94",
                  zone >= 0 ? kZones[zone].colour : kCaption);
    char text[24] = "AUTO OFF";
    if (auto_gain) std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(tap ? tap->slot(3) : 0.0f));
    paint_text_aligned(p, ImVec2(cx, y1 - 9.0f), 1, text, mono_font(fonts, 8.5f), 8.5f, kValue);
    p.list()->PopClipRect();
    scope_frame(p, b0, b1);
  }

  // The sine and its harmonics follow the live level in steps of half a decibel.
  const float a = peak_s > 0.003f ? peak_s : 0.5f;
  const float level_key = std::round(20.0f * std::log10(a) * 2.0f) / 2.0f;
  {
    const ImVec2 b0 = l.sine_min(), b1 = l.sine_max();
    p.fill_rect(b0, b1, kWell, 4.0f);
    push_inside(p, b0, b1);
    const float bw = b1.x - b0.x, bh = b1.y - b0.y;
    const float skey[11] = {tkey[0],   tkey[1], tkey[2], tkey[3], tkey[4], tkey[5],
                            level_key, b0.x,    b0.y,    bw,      bh};
    const uint64_t sine_hash = hash_floats(skey);
    const size_t S = std::max<size_t>(8, bw >= 2.0f ? static_cast<size_t>(std::floor(bw / 2.0f)) : 0);
    const float cy = (y0 + l.mid - 4.0f) / 2.0f + 8.0f, hy = bh / 2.0f - 16.0f;
    const auto at = [&](size_t i, float v) {
      return ImVec2(b0.x + bw * static_cast<float>(i) / static_cast<float>(S),
                    cy - std::clamp(v, -1.6f, 1.6f) / 1.6f * hy);
    };
    line(p, ImVec2(b0.x, cy), ImVec2(b1.x, cy), kAxis);
    std::vector<ImVec2>& ref = color_scratch(0);
    std::vector<ImVec2>& wave = color_scratch(1);
    cached_curve(hash_label(snapshot.track, 12), sine_hash, ref, [&](std::vector<ImVec2>& out) {
      for (size_t i = 0; i <= S; ++i)
        out.push_back(at(i, std::sin(kTwoPi * 2.0f * static_cast<float>(i) / static_cast<float>(S))));
    });
    cached_curve(hash_label(snapshot.track, 13), sine_hash, wave, [&](std::vector<ImVec2>& out) {
      for (size_t i = 0; i <= S; ++i)
        out.push_back(
            at(i, y(a * std::sin(kTwoPi * 2.0f * static_cast<float>(i) / static_cast<float>(S))) / a));
    });
    fill_between_curves(p, wave, ref, fade_color(kAccent, 56));
    stroke_polyline(p, ref, kReference, 1.0f);
    stroke_polyline(p, wave, kAccent, 2.0f);
    const ImVec4 cap =
        paint_caption(p, fonts, ImVec2(b0.x + 8.0f, y0 + 10.0f), 0, "A SINE THROUGH IT", kCaption);
    char text[48] = "at -6 dB";
    if (peak_s > 0.003f)
      std::snprintf(text, sizeof text, "at the live peak, %.1f dB",
                    static_cast<double>(20.0f * std::log10(std::max(peak_s, 1e-7f))));
    if (right - 8.0f >= cap.z + 14.0f + mono_width(fonts, 9.0f, text))
      paint_text_aligned(p, ImVec2(right - 8.0f, y0 + 10.0f), 2, text, mono_font(fonts, 9.0f), 9.0f, kValue);
    p.list()->PopClipRect();
    scope_frame(p, b0, b1);

    // Harmonics.
    const ImVec2 c0 = l.harm_min(), c1 = l.harm_max();
    p.fill_rect(c0, c1, kWell, 4.0f);
    push_inside(p, c0, c1);
    std::vector<ImVec2>& amps = color_scratch(2);
    cached_curve(hash_label(snapshot.track, 14), sine_hash, amps, [&](std::vector<ImVec2>& out) {
      for (const float h : saturator_harmonics(y, a)) out.emplace_back(h, 0.0f);
    });
    std::array<float, 11> h{};
    for (size_t k = 0; k < h.size() && k < amps.size(); ++k) h[k] = amps[k].x;
    const float fund = std::max(h[1], 1e-9f);
    const float T = c0.y + 26.0f, B = y1 - 18.0f;
    ImFont* mono = mono_font(fonts, 8.5f);
    for (const float g : {0.0f, -20.0f, -40.0f, -60.0f}) {
      const float gy = std::round(T + (B - T) * g / -60.0f) + 0.5f;
      p.hline(c0.x, c1.x, gy, 1.0f, kGridLine);
      char label[8];
      std::snprintf(label, sizeof label, "%.0f", static_cast<double>(g));
      paint_text_aligned(p, ImVec2(right - 5.0f, gy - 6.5f), 2, label, mono, 8.5f, kCaption);
    }
    const float sw = ((right - 34.0f) - (c0.x + 14.0f)) / 10.0f;
    const float half = std::min(0.28f * sw, 11.0f);
    for (int k = 1; k <= 10; ++k) {
      const float r = h[static_cast<size_t>(k)] / fund;
      const float bx = c0.x + 14.0f + sw * (static_cast<float>(k) - 0.5f);
      const float bar_top =
          T + (B - T) * std::clamp(-20.0f * std::log10(std::max(r, 1e-6f)) / 60.0f, 0.0f, 1.0f);
      const uint32_t colour = k == 1 ? kFundamental : (k % 2) ? kAccent : kEven;
      p.fill_rect(ImVec2(bx - half, bar_top), ImVec2(bx + half, B), colour, 2.0f);
      char label[4];
      std::snprintf(label, sizeof label, k == 1 ? "f" : "%d", k);
      paint_text_aligned(p, ImVec2(bx, y1 - 9.0f), 1, label, mono, 8.5f, kValue);
    }
    char thd[24];
    std::snprintf(thd, sizeof thd, "THD %.1f %%", static_cast<double>(saturator_thd(h)));
    const LegendEntry entries[2] = {{"EVEN", kEven}, {"ODD", kAccent}};
    legend_row(p, fonts, c0, c1, "HARMONICS", entries, thd, kValue);
    p.list()->PopClipRect();
    scope_frame(p, c0, c1);
  }

  // Control strip.
  const float st = l.strip_top;
  const float dcx = left + 24.0f + 0.65f * K, dsize = 1.3f * K;
  param_knob(ctx, dcx, st + 6.0f + 0.5f * K, dsize, "drive_db", "DRIVE", kAccent);
  const float px0 = dcx + dsize / 2.0f + 18.0f, pcy = st + 8.0f + 0.5f * K;
  (void)toggle_pill(ctx, ImVec2(px0, pcy - 11.0f), ImVec2(px0 + 80.0f, pcy + 11.0f), snapshot, "punish",
                    "PUNISH +18", punish, kPunish, "18 dB of extra drive, for crushed and destroyed sounds");
  const float sx = px0 + 80.0f + 12.0f;
  p.fill_rect(ImVec2(sx - 0.5f, st + 8.0f), ImVec2(sx + 0.5f, bottom - 8.0f), kSeparator);
  const float x0 = px0 + 80.0f + 18.0f;
  const float slot = std::min((right - x0) / 5.0f, 0.85f * K + 62.0f);
  const char* const kKnobs[5][2] = {{"tilt_db", "TILT"},
                                    {"low_cut_hz", "LOW CUT"},
                                    {"tone_hz", "HIGH CUT"},
                                    {"mix", "MIX"},
                                    {"output_db", "OUTPUT"}};
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, (x0 + right) / 2.0f - 2.5f * slot + slot * (static_cast<float>(i) + 0.5f),
               st + 10.0f + 0.425f * K, 0.85f * K, kKnobs[i][0], kKnobs[i][1], kAccent);
}

}  // namespace vq
