// The pictures the rack panel draws in its well, one per effect kind: the squash's gain curves, the level
// over a bar of the pump and the gater, the shimmer's tail, the auto-wah's travel, the shifter's partials
// and the distortion's transfer curve. Static curves go through the curve cache; live parts read the Tap.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/dsp/colour/saturator/saturation.h"
#include "engine/dsp/common/levels.h"
#include "engine/tempo.h"
#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/fx_style.h"
#include "panels/fx/rack_panel.h"
#include "panels/fx/yorl_filter_response.h"
#include "panels/graph/graph.h"
#include "panels/graph/graph_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace fx_style::rack_visuals;  // the pictures' colours and figures

// Single precision is enough here: it feeds the sine and cosine shapes and the sine fold, whose
// results are pixel positions.
constexpr float kPi = 3.14159265358979f;

// Point lists that keep their memory between frames.
std::vector<ImVec2>& scratch(int k) {
  // One set of four lists per thread, shared by every picture here. A reference stays tied to its
  // index, so a second scratch(0) hands back the same points: a list has to be drawn before its
  // index is filled again, as the squash does band by band. k must be 0 to 3, since the array is
  // indexed unchecked.
  thread_local std::array<std::vector<ImVec2>, 4> lists;
  return lists[static_cast<size_t>(k)];
}

// Returns the colour with alpha a and its three colour channels multiplied by a/255; the alpha
// that c came with is dropped. The shifts divide by 255 with rounding and no division: channel 200
// at a = 128 gives v = 25600 and a result of 100, and 255 at a = 255 stays 255.
uint32_t at_alpha(uint32_t c, uint32_t a) {
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = ((c >> shift) & 0xFFu) * a;
    out |= (((v + ((v + 128u) >> 8) + 128u) >> 8) & 0xFFu) << shift;
  }
  return out;
}

// Takes a premultiplied colour and converts it just before ImGui gets it. Fewer than two points
// make no line, so an empty curve draws nothing.
void stroke(Painter& p, std::span<const ImVec2> pts, uint32_t colour, float width) {
  if (pts.size() < 2) return;
  p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(colour), ImDrawFlags_None,
                        width);
}

// Built from path calls, which take the points as given, where ImGui's AddLine would shift both
// ends by half a pixel. PathStroke also empties the path, so each call starts afresh.
void vline(Painter& p, float x, float y0, float y1, uint32_t colour, float width = kLineWidth) {
  p.list()->PathLineTo(ImVec2(x, y0));
  p.list()->PathLineTo(ImVec2(x, y1));
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

void caption(const RackWell& w, std::string_view text) {
  // Keeps a view, not a copy. The callers here pass string literals, so the view is still valid
  // after the frame; text built on the stack would dangle.
  if (w.caption) *w.caption = text;
  paint_caption(w.painter, w.args.ctx.fonts,
                ImVec2(w.well_min.x + kCaptionInset, w.well_min.y + kCaptionDrop), 0, text, kCaption);
}

float param(const RackWell& w, std::string_view name) {
  return static_cast<float>(param_value(w.args.ctx.store, name));
}

// Trunc rounds towards zero, so a negative p would give a negative result; the callers pass phases
// from 0 up.
double frac(double p) { return p - std::trunc(p); }

// The cache key of one of the kind's curves: the track text and a tag of its own.
uint64_t curve_key(const RackWell& w, uint8_t tag) { return hash_label(w.track, tag); }

// Draws three columns, one per band, each with level from -80 to 0 dB across and gain up and down
// from the middle line. The curve is the same static gain law in all three; the live bar sits at
// the measured level and reaches to the measured gain, so it can stand off the curve.
void ott_visual(const RackWell& w) {
  Painter& p = w.painter;
  caption(w, "GAIN AGAINST LEVEL PER BAND  \xC2\xB7  UP LIFTS QUIET DETAIL, DOWN SQUEEZES PEAKS");
  static const char* const kNames[3] = {"LOW", "MID", "HIGH"};
  static constexpr uint32_t kColours[3] = {kLowBand, kMidBand, kHighBand};
  const float amount = param(w, "amount");
  const float vw = w.max.x - w.min.x, h = w.max.y - w.min.y;
  const float b = vw / 3.0f, yc = (w.min.y + w.max.y) / 2.0f;
  ImFont* mono = mono_font(w.args.ctx.fonts, kBandTextSize);
  for (int j = 0; j < 3; ++j) {
    const float cx0 = w.min.x + static_cast<float>(j) * b, cx1 = cx0 + b - kBandGap, cw = b - kBandGap;
    p.list()->AddLine(ImVec2(cx0, yc), ImVec2(cx1, yc), straight_alpha(kZeroLine), kLineWidth);
    std::vector<ImVec2>& curve = scratch(0);
    const float key[5] = {amount, cx0, cw, yc, h};  // every size the points are drawn at
    // The three bands need tags of their own (0x10 to 0x12), because each column has its points at
    // a different x.
    cached_curve(curve_key(w, static_cast<uint8_t>(0x10 + j)), hash_floats(key), curve, [&](auto& out) {
      for (int L = -80; L <= 0; ++L) {
        const float g = rack_ott_gain(static_cast<float>(L), amount);
        // 18 dB spans half the height. At full amount, level -46 dB has a gain of 7.2 dB, so its
        // point lies 0.2 h above the middle line.
        out.emplace_back(cx0 + (static_cast<float>(L) + 80.0f) / 80.0f * cw, yc - 0.5f * h * g / 18.0f);
      }
    });
    stroke(p, curve, at_alpha(kColours[j], kBandCurveAlpha), kBandCurveWidth);
    if (w.live) {
      // Without a device nothing is measured: the level sits at the floor, not at 0 dB.
      const float L = std::clamp(w.tap ? w.tap->slot(j) : -80.0f, -80.0f, 0.0f);
      // Slots 0 to 2 carry the levels of the bands and slots 3 to 5 their gains, in the order of
      // kNames.
      const float G = w.tap ? w.tap->slot(3 + j) : 0.0f;
      const float x = cx0 + (L + 80.0f) / 80.0f * cw;
      const float ytop = yc - 0.5f * h * G / 18.0f;
      // The min and max keep the rectangle upright whichever way the gain goes: a lift runs up
      // from the middle line, a squeeze runs down from it.
      p.fill_rect(ImVec2(x - kGainBarHalf, std::min(yc, ytop)), ImVec2(x + kGainBarHalf, std::max(yc, ytop)),
                  G >= 0.0f ? kLifted : kSqueezed, kGainBarRounding);
      char text[24];
      std::snprintf(text, sizeof text, "%+.1f dB", static_cast<double>(G));
      p.text(mono, kBandTextSize, cx1, w.min.y + kBandTextDrop, Align::Right, theme::kText, text);
    }
    paint_caption(p, w.args.ctx.fonts, ImVec2(cx0, w.min.y + kBandTextDrop), 0, kNames[j], kColours[j]);
  }
}

// Serves both the pump and the gater: one bar of four beats across, level 1 at the top and 0 at
// the bottom. The curve is computed from the parameters, while the dot shows the measured level at
// the song position, so the two can differ.
void level_visual(const RackWell& w, bool gater) {
  Painter& p = w.painter;
  // The key wording and colours need a running device that reports more than 0.5 in slot 1, and
  // they belong to the pump alone.
  const bool following = !gater && w.tap && w.live && w.tap->slot(1) > 0.5f;
  caption(w, following ? "LEVEL  \xC2\xB7  FOLLOWING THE SIDECHAIN KEY" : "LEVEL OVER ONE BAR");
  // Cycles of the rate in one bar: rate 7 lasts 1 beat and gives 4 cycles, rate 1 lasts 16 beats
  // and shows the first quarter of one.
  const double cycles = 4.0 / rack_rate_beats(param_value(w.args.ctx.store, "rate"));
  const float vw = w.max.x - w.min.x, vh = w.max.y - w.min.y;
  for (int j = 0; j <= 4; ++j)
    vline(p, w.min.x + 0.25f * static_cast<float>(j) * vw, w.well_min.y, w.well_max.y, kGrid);

  const float depth = param(w, "depth");
  const float shape = param(w, gater ? "pattern" : "shape");
  std::vector<ImVec2>& curve = scratch(0);
  // The first entry tells pump from gater, since both use tag 0x20 for the same track.
  const float key[8] = {
      gater ? 1.0f : 0.0f, depth, shape, static_cast<float>(cycles), w.min.x, w.min.y, vw, vh};
  cached_curve(curve_key(w, 0x20), hash_floats(key), curve, [&](auto& out) {
    const double sh = std::trunc(static_cast<double>(shape));
    for (int k = 0; k <= 600; ++k) {
      const double u = k == 600 ? 1.0 : k / 600.0;
      // The 0.9999 stops the last point just inside the final cycle. With 4 cycles it lands on
      // 3.9996 instead of 4, whose fraction of 0 would make the curve jump back to the start of
      // the shape at the right edge.
      const double ph = cycles * 0.9999 * u;
      float level;
      if (gater) {
        const int pattern = static_cast<int>(std::min(std::max(sh, 0.0), 7.0));
        // For the gater one cycle of the rate is one step. The shortest rate gives 32 cycles a
        // bar, so the step wraps round after 16.
        const int step = static_cast<int>(static_cast<int64_t>(std::trunc(ph)) % 16);
        // An open step sounds for its first 80% and then drops, which leaves a visible gap between
        // neighbouring open steps. Closed means 1 - depth, so silence needs a depth of 1.
        level = rack_gate_open(pattern, step) && frac(ph) < 0.8 ? 1.0f : 1.0f - depth;
      } else {
        const auto s = static_cast<uint64_t>(std::max(sh, 0.0));
        // Depth scales the distance from full level: a shape value of 0 at depth 0.5 gives a level
        // of 0.5, and depth 0 gives a flat line at the top.
        level = 1.0f - (1.0f - rack_shape_value(s, static_cast<float>(frac(ph)))) * depth;
      }
      out.emplace_back(w.min.x + static_cast<float>(u) * vw, w.max.y - level * vh);
    }
  });
  fill_under_curve(p, curve, w.max.y, with_alpha(w.accent, following ? kLevelFillFollowing : kLevelFill),
                   with_alpha(w.accent, kLevelFillBottom));
  stroke(p, curve, with_alpha(w.accent, following ? kLevelLineFollowing : kLevelLine), kLevelWidth);

  if (!w.live) return;
  const double tempo = w.args.project ? w.args.project->tempo : 120.0;
  // One endless segment at a constant tempo turns the playhead's seconds into beats, with 120
  // standing in when there is no project.
  const TempoSegment one{0.0, 0.0, tempo, tempo, std::numeric_limits<double>::infinity()};
  const double beats = tempo_map_beats_at(std::span<const TempoSegment>(&one, 1), w.args.playhead_s);
  // The floor, unlike a truncation, keeps the position within the bar from 0 to 1 for beats before
  // zero too. Beat 6 is 1.5 bars and lands in the middle.
  const float x = w.min.x + static_cast<float>(beats / 4.0 - std::floor(beats / 4.0)) * vw;
  vline(p, x, w.well_min.y, w.well_max.y, kPlayhead);
  const float level = w.tap ? std::clamp(w.tap->slot(0), 0.0f, 1.0f) : 0.0f;
  p.list()->AddCircleFilled(ImVec2(x, w.max.y - level * vh), kLevelDot, kWhite, kLevelDotSegments);
}

// Time runs across and level runs down, from 0 dB at the top to -60 dB at the bottom, so a tail
// reaches the bottom after decay_s. The well is filled in layers: grid, curves, then the labels
// over them, then the live meter at the right edge.
void shimmer_visual(const RackWell& w) {
  Painter& p = w.painter;
  const float decay = param(w, "decay_s"), amount = param(w, "shimmer");
  const bool frozen = param(w, "freeze") > 0.5f;
  // The legend names the halo only while the halo is drawn.
  caption(w, frozen          ? "FROZEN: THE TAIL IS HELD"
             : amount > 0.0f ? "TAIL DECAY  \xC2\xB7  WHITE = THE PITCHED-UP HALO"
                             : "TAIL DECAY");
  const float vw = w.max.x - w.min.x, vh = w.max.y - w.min.y;
  // Shows 30% more than the decay, and at least 4 s, so that the end of the tail is in view.
  const float T = std::max(1.3f * decay, 4.0f);
  // Whole seconds between lines, chosen to leave at most six gaps: a decay of 10 s gives T = 13
  // and a step of 3, with lines at 0, 3, 6, 9 and 12.
  const float gs = std::max(std::ceil(T / 6.0f), 1.0f);
  ImFont* mono = mono_font(w.args.ctx.fonts, kScaleSize);
  for (float t = 0.0f; t <= T; t += gs) {
    const float x = w.min.x + vw * t / T;
    vline(p, x, w.well_min.y, w.well_max.y, kFaintGrid);
  }
  std::vector<ImVec2>& line = scratch(0);
  std::vector<ImVec2>& halo = scratch(1);
  const float key[8] = {decay, amount, frozen ? 1.0f : 0.0f, T, w.min.x, w.min.y, vw, vh};
  cached_curve(curve_key(w, 0x30), hash_floats(key), line, [&](auto& out) {
    for (int i = 0; i <= 100; ++i) {
      const float t = T * static_cast<float>(i) / 100.0f;
      // A held tail does not fall, so the line runs along the top for the full width.
      const float v = frozen ? 0.0f : t / decay;
      out.emplace_back(w.min.x + vw * static_cast<float>(i) / 100.0f,
                       w.min.y + std::clamp(v, 0.0f, 1.0f) * vh);
    }
  });
  fill_under_curve(p, line, w.max.y, with_alpha(w.accent, kTailFill), with_alpha(w.accent, kTailFillBottom));
  stroke(p, line, w.accent, kTailWidth);
  if (amount > 0.0f && !frozen) {
    cached_curve(curve_key(w, 0x31), hash_floats(key), halo, [&](auto& out) {
      for (int i = 0; i <= 100; ++i) {
        const float t = T * static_cast<float>(i) / 100.0f;
        // The halo follows the tail's own slope with two offsets: 24 dB less as amount goes from 1
        // to 0, and 14 dB less at the start that fades within the decay. At amount 1 it starts at
        // -14 dB and closes in on the tail; at amount 0.5 it starts at -26 dB.
        const float d = -60.0f * t / decay - 24.0f * (1.0f - amount) - 14.0f * std::exp(-4.0f * t / decay);
        out.emplace_back(w.min.x + vw * static_cast<float>(i) / 100.0f,
                         w.min.y + std::clamp(d / -60.0f, 0.0f, 1.0f) * vh);
      }
    });
    stroke(p, halo, kHalo, kHaloWidth);
  }
  // Steps exactly as the grid loop above does, so each label meets its line. It has to come after
  // the fills, which would otherwise cover the text.
  for (float t = 0.0f; t <= T; t += gs) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f s", static_cast<double>(t));
    graph_label(p, mono, kScaleSize, ImVec2(w.min.x + vw * t / T + kScaleInset, w.well_max.y - kScaleRise),
                Align::Left, kCaption, graph_style::well::kFill, text);
  }
  if (!w.live) return;
  // d counts dB below full level. Without a device 140 lies far past the 60 the scale covers, so
  // the bar has no height.
  const float d = w.tap ? -gain_to_db_log10(w.tap->slot(0), 1e-7f) : 140.0f;
  const float top = w.min.y + std::clamp(d / 60.0f, 0.0f, 1.0f) * vh;
  const bool held = w.tap && w.tap->slot(1) > 0.5f;
  p.fill_rect(ImVec2(w.well_max.x - kTailMeterLeft, top), ImVec2(w.well_max.x - kTailMeterRight, w.max.y),
              held ? kTailHeld : kTailLive, kTailMeterRounding);
}

// Shows the filter's response at both ends of its sweep with the band between them tinted, and the
// present response in white once the device reports a cutoff above 20 Hz in slot 0.
void autowah_visual(const RackWell& w) {
  Painter& p = w.painter;
  const bool now_drawn = w.live && w.tap && w.tap->slot(0) > 20.0f;
  caption(w, now_drawn ? "THE FILTER'S TRAVEL  \xC2\xB7  WHITE = NOW" : "THE FILTER'S TRAVEL");
  const float wx0 = w.well_min.x, ww = w.well_max.x - w.well_min.x, vh = w.max.y - w.min.y;
  const auto x_of = [&](float f) {
    // A log axis from 16 Hz to 16 x 1500 = 24000 Hz, the same limits as the grid below; change one
    // and the curves no longer sit under its labels. About 620 Hz falls in the middle. The floor
    // of 1 Hz keeps the logarithm finite.
    return wx0 + ww * std::log(std::max(f, 1.0f) / 16.0f) / std::log(1500.0f);
  };
  // Covers -36 to +24 dB, so 0 dB lies 60% of the way up.
  const auto y_of = [&](float db) { return w.max.y - vh * std::clamp((db + 36.0f) / 60.0f, 0.0f, 1.0f); };
  const FreqGraph grid{w.well_min.x, w.well_min.y, w.well_max.x, w.well_max.y, 16.0, 24000.0};
  draw_freq_grid(p, grid);
  // The range is in octaves: 200 Hz with a range of 2 sweeps up to 800 Hz.
  const float lo = param(w, "low_hz"), hi = lo * std::exp2(param(w, "range"));
  const float res = param(w, "res");
  const int32_t type = param(w, "type") > 0.5f ? 0 : 4;
  p.fill_rect(ImVec2(x_of(lo), w.well_min.y), ImVec2(x_of(hi), w.well_max.y),
              with_alpha(w.accent, kTravelAlpha));
  const auto response = [&](float cutoff, std::vector<ImVec2>& out) {
    YorlFilterParams setting;
    setting.type = type;
    setting.cutoff_hz = cutoff;
    setting.resonance = res;
    setting.drive = 0.0f;
    setting.morph = 0.0f;
    setting.mix = 1.0f;
    for (int i = 0; i <= 140; ++i) {
      // 141 points evenly spaced in pitch from 20 Hz to 20 kHz, so the detail is even along the
      // log axis.
      const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 140.0f);
      out.emplace_back(x_of(f), y_of(yorl_filter_response_db(setting, f)));
    }
  };
  for (int k = 0; k < 2; ++k) {
    const float cutoff = k == 0 ? lo : hi;
    const float key[7] = {cutoff, res, static_cast<float>(type), wx0, ww, w.max.y, vh};
    std::vector<ImVec2>& curve = scratch(k);
    cached_curve(curve_key(w, static_cast<uint8_t>(0x40 + k)), hash_floats(key), curve,
                 [&](auto& out) { response(cutoff, out); });
    stroke(p, curve, with_alpha(w.accent, kTravelEndAlpha), kTravelEndWidth);
  }
  if (now_drawn) {
    std::vector<ImVec2>& now = scratch(2);
    // This curve is worked out every frame because its cutoff moves with the signal. It does not
    // go through the cache, and response() just appends, so last frame's points have to be cleared
    // here.
    now.clear();
    response(w.tap->slot(0), now);
    fill_under_curve(p, now, w.max.y, kNowFillTop, kNowFillBottom);
    stroke(p, now, kWhite, kNowWidth);
  }
  draw_freq_labels(p, mono_font(w.args.ctx.fonts, kFreqScaleSize), grid, graph_style::well::kFill);
}

// Uses a made-up input of ten partials at 200 to 2000 Hz to show the effect on a linear axis up to
// 2400 Hz. It reads no live values, just the shift and the mode.
void shifter_visual(const RackWell& w) {
  Painter& p = w.painter;
  const float s = param(w, "shift_hz");
  const bool ring = param(w, "mode") > 0.5f;
  caption(w, ring ? "RING MODULATION: EVERY PARTIAL SPLITS IN TWO  \xC2\xB7  GREY = IN"
                  : "EVERY PARTIAL MOVES BY THE SAME HZ  \xC2\xB7  GREY = IN");
  const float vw = w.max.x - w.min.x, vh = w.max.y - w.min.y;
  const auto x_of = [&](float f) { return w.min.x + std::min(f / 2400.0f, 1.0f) * vw; };
  ImFont* mono = mono_font(w.args.ctx.fonts, kScaleSize);
  for (int f = 0; f <= 2400; f += 400) {
    const float x = x_of(static_cast<float>(f));
    vline(p, x, w.well_min.y, w.well_max.y, kFaintGrid);
  }
  for (int k = 1; k <= 10; ++k) {
    const float f = 200.0f * static_cast<float>(k);
    // Height falls with the square root of the partial number, so the fourth is half as tall as
    // the first. An output line takes the height of the partial it came from.
    const float hk = kPartialReach * vh / std::sqrt(static_cast<float>(k));
    vline(p, x_of(f), w.max.y, w.max.y - hk, kPartialIn, kPartialInWidth);
    const float outs[2] = {f + s, f - s};
    // Plain shifting uses the sum alone; ring modulation uses sum and difference. With a shift of
    // 50 Hz, 200 becomes 250, and in ring mode also 150.
    for (int o = 0; o < (ring ? 2 : 1); ++o) {
      const float q = outs[o];
      // Partials moved off the axis are left out, not folded back: a shift of -300 takes 200 to
      // -100, which is not drawn. Without this test those above 2400 would pile up at the right
      // edge, where x_of clamps.
      if (!(q > 0.0f && q < 2400.0f)) continue;
      vline(p, x_of(q), w.max.y, w.max.y - hk, w.accent, kPartialOutWidth);
      p.list()->AddCircleFilled(ImVec2(x_of(q), w.max.y - hk), kPartialDot, straight_alpha(w.accent),
                                kPartialDotSegments);
    }
  }
  for (int f = 0; f <= 2400; f += 400) {
    const float x = x_of(static_cast<float>(f));
    // The label at the right edge reads leftwards from its line, so it is not cut by the well.
    const std::string hz = format_hz(f);
    const bool fits = x + 2.0f * kScaleInset + text_width(hz, mono, kScaleSize) <= w.well_max.x;
    graph_label(p, mono, kScaleSize,
                ImVec2(fits ? x + kScaleInset : x - kScaleInset, w.well_max.y - kScaleRise),
                fits ? Align::Left : Align::Right, kCaption, graph_style::well::kFill, hz);
  }
}

// Plots output against input from -1 to 1 about the centre of the well, with the straight line of
// an unchanged signal for comparison. The part between plus and minus the measured peak is drawn
// again in white on top.
void distortion_visual(const RackWell& w) {
  Painter& p = w.painter;
  const float peak = w.live && w.tap ? std::clamp(w.tap->slot(0), 0.0f, 1.0f) : 0.0f;
  const bool used_drawn = peak > 0.003f;
  caption(w,
          used_drawn ? "TRANSFER CURVE  \xC2\xB7  WHITE = THE PART THE SIGNAL IS USING" : "TRANSFER CURVE");
  const float vw = w.max.x - w.min.x, vh = w.max.y - w.min.y;
  const float side = std::min(vw, vh);
  const float cx = (w.min.x + w.max.x) / 2.0f, cy = (w.min.y + w.max.y) / 2.0f;
  const float hw = kTransferWidthShare * side, hh = kTransferHeightShare * side;
  const auto at = [&](float x, float y) {
    // Screen y grows downwards, hence the minus. Output beyond the clip figure is held there, so a
    // high curve stays inside the picture.
    return ImVec2(cx + x * hw, cy - std::clamp(y, -kTransferClip, kTransferClip) * hh);
  };
  p.list()->AddLine(ImVec2(cx - hw, cy), ImVec2(cx + hw, cy), straight_alpha(kGrid), kLineWidth);
  p.list()->AddLine(ImVec2(cx, cy + hh), ImVec2(cx, cy - hh), straight_alpha(kGrid), kLineWidth);
  const double type_value = std::trunc(param_value(w.args.ctx.store, "type"));
  const auto type = static_cast<uint64_t>(std::max(type_value, 0.0));
  const float drive = param(w, "drive_db"), mix = param(w, "mix");
  // The curve shown is the mixed result: at mix 0 it lies on the straight line whatever the type
  // and drive.
  const auto value = [&](float x) { return mix * rack_curve_value(type, x, drive) + (1.0f - mix) * x; };
  std::vector<ImVec2>& identity = scratch(0);
  std::vector<ImVec2>& curve = scratch(1);
  // Both lists share this key, so the straight line is also rebuilt when type, drive or mix
  // changes, though it depends on the sizes alone.
  const float key[7] = {static_cast<float>(type), drive, mix, cx, cy, hw, hh};
  cached_curve(curve_key(w, 0x50), hash_floats(key), identity, [&](auto& out) {
    for (int i = 0; i <= 200; ++i) {
      const float x = static_cast<float>(i) / 100.0f - 1.0f;
      out.push_back(at(x, x));
    }
  });
  cached_curve(curve_key(w, 0x51), hash_floats(key), curve, [&](auto& out) {
    for (int i = 0; i <= 200; ++i) {
      const float x = static_cast<float>(i) / 100.0f - 1.0f;
      out.push_back(at(x, value(x)));
    }
  });
  fill_between_curves(p, curve, identity, with_alpha(w.accent, kTransferBandAlpha));
  stroke(p, identity, kZeroLine, kIdentityWidth);
  stroke(p, curve, w.accent, kTransferWidth);
  if (!used_drawn) return;
  std::array<ImVec2, 61> used;
  for (int i = 0; i <= 60; ++i) {
    // 61 points over the range in use: a peak of 0.5 whitens the middle half of the curve. It
    // follows the meter, so it is not cached.
    const float x = -peak + 2.0f * peak * static_cast<float>(i) / 60.0f;
    used[static_cast<size_t>(i)] = at(x, value(x));
  }
  stroke(p, used, kWhite, kUsedWidth);
}

}  // namespace

// Lifts below -34 dB by 0.6 dB per dB and squeezes above -16 dB by 0.75 dB per dB, with nothing in
// between. The lift fades to zero from -60 down to -80 dB, so near-silence is not raised: at -70
// the 18 dB cap is halved to 9. The greatest lift is 15.6 dB, at -60; at 0 dB the gain is -12.
float rack_ott_gain(float L, float amount) {
  const float up =
      std::min(0.6f * std::max(-34.0f - L, 0.0f), 18.0f) * std::clamp((L + 80.0f) / 20.0f, 0.0f, 1.0f);
  const float down = -0.75f * std::max(L + 16.0f, 0.0f);
  return (up + down) * amount;
}

double rack_rate_beats(double rate) {
  static constexpr double kBeats[15] = {16.0, 8.0, 4.0,       2.0,   4.0 / 3.0, 1.5,       1.0,  2.0 / 3.0,
                                        0.75, 0.5, 1.0 / 3.0, 0.375, 0.25,      1.0 / 6.0, 0.125};
  const double t = std::trunc(rate);
  // The limits are applied before the conversion, because turning a NaN or a huge double into an
  // int is undefined. NaN counts as 1, and 9.7 becomes 9, which is 0.75 beats. The table is not in
  // strict order of length (4/3 stands before 1.5), so an index cannot be compared as a duration.
  const int r = std::isnan(t) || t < 1.0 ? 1 : t > 15.0 ? 15 : static_cast<int>(t);
  return kBeats[r - 1];
}

bool rack_gate_open(int pattern, int step) {
  static constexpr uint16_t kOpen[8] = {
      0x5555,  // 0, 2, 4, ... 14
      0xFFFF,  // all
      0xCCCC,  // 2, 3, 6, 7, 10, 11, 14, 15
      0xDDDD,  // 0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15
      0x4949,  // 0, 3, 6, 8, 11, 14
      0x6B6B,  // 0, 1, 3, 5, 6, 8, 9, 11, 13, 14
      0xE5AD,  // 0, 2, 3, 5, 7, 8, 10, 13, 14, 15
      0x57B7,  // 0, 1, 2, 4, 5, 7, 8, 9, 10, 12, 14
  };
  const int pat = std::clamp(pattern, 0, 7);
  // Bit n of the mask is step n, with the lowest bit first. The range test comes before the shift,
  // so a step outside 0 to 15 counts as closed.
  return step >= 0 && step < 16 && ((kOpen[pat] >> step) & 1u) != 0;
}

// Returns the level, 0 to 1, at phase x of a cycle, where 1 leaves the sound alone. Shape 0 is
// back at full level by 0.625 of the cycle; shape 1 waits until 0.3 and is full at 0.55; shape 3
// starts full and falls. An unlisted number gets the cosine dip, full at both ends and 0 in the
// middle.
float rack_shape_value(uint64_t shape, float x) {
  const float b = std::clamp(x, 0.0f, 1.0f);
  switch (shape) {
    case 0:
      return std::pow(std::min(1.6f * b, 1.0f), 1.6f);
    case 1:
      return std::clamp(4.0f * (b - 0.3f), 0.0f, 1.0f);
    case 2:
      return b * b;
    case 3:
      return std::pow(1.0f - b, 1.5f);
    case 4: {
      const float s = std::sin(kPi * b);
      return s * s;
    }
    case 5:
      return b < 0.5f ? 1.0f : 0.0f;
    default:
      return 0.5f + 0.5f * std::cos(2.0f * kPi * b);
  }
}

float rack_curve_value(uint64_t type, float x, float drive_db) {
  const float g = db_to_gain_pow(drive_db);
  // Takes back half of the drive in dB: 20 dB of drive gives g = 10 and o of about 0.316, which is
  // -10 dB.
  const float o = 1.0f / std::sqrt(g);
  const float t = x * g;
  // A soft clipper that reaches exactly 1 at 3 and -1 at -3. Past those points it would keep
  // rising, so the callers clamp u first.
  const auto rational = [](float u) { return u * (u * u + 27.0f) / (9.0f * u * u + 27.0f); };
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
      return o * saturation_curve(static_cast<uint8_t>(type), t);
    case 4: {
      float c = std::fmod(t + 1.0f, 4.0f);
      // fmod keeps the sign of its input, so a negative remainder is brought into 0 to 4. The
      // triangle then folds back what passes 1: t = 1.5 gives c = 2.5 and 0.5.
      if (c < 0.0f) c += 4.0f;
      return std::max(o, 0.35f) * (c < 2.0f ? c - 1.0f : 3.0f - c);
    }
    case 5: {
      // Here drive sets coarseness, not gain, so x is rounded and not t: 4096 steps per unit at 0
      // dB, down to about 5.7 at 36 dB.
      const float steps = std::exp2(12.0f - 9.5f * drive_db / 36.0f);
      return std::round(x * steps) / steps;
    }
    case 6:
      // The two halves of the wave get different laws, so the curve is lopsided; both pass through
      // 0 at t = 0 and join there.
      if (t > 0.0f) return o * (1.0f - std::exp(-1.6f * t));
      return 1.2f * o * rational(std::clamp(t / 2.0f, -3.0f, 3.0f));
    case 7:
      return std::max(o, 0.35f) * std::sin(kPi * t / 2.0f);
    case 8:
      return x;
    default:
      // The input is shifted by 0.5 to make the curve uneven, and 0.46581197 is rational(0.5),
      // taken off again so that silence still maps to 0. The two numbers have to change together.
      return 1.2f * o * (rational(std::clamp(t + 0.5f, -3.0f, 3.0f)) - 0.46581197f);
  }
}

// A kind that matches none of these leaves the well and the noted caption untouched.
void rack_visual(std::string_view kind, const RackWell& well) {
  if (kind == "ott") return ott_visual(well);
  if (kind == "pump") return level_visual(well, false);
  if (kind == "gater") return level_visual(well, true);
  if (kind == "shimmer") return shimmer_visual(well);
  if (kind == "autowah") return autowah_visual(well);
  if (kind == "shifter") return shifter_visual(well);
  if (kind == "distortion") return distortion_visual(well);
}

}  // namespace vq
