// The effect pictures of the frequency-response family (filter, phaser, EQ, auto-wah), the compressor,
// the gate and the pump, the dispatch over all seventeen units, and painting a shape list.
#include "panels/yorl/fxview/fx_preview.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/dsp/common/levels.h"
#include "engine/yorl/fx/tempo_units.h"
#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/yorl/fxview/fx_preview_kit.h"
#include "panels/yorl/fxview/fx_units.h"
#include "panels/yorl/yorl_style.h"

namespace vq {
namespace {

using fxpic::at_opacity;
using fxpic::nearest;
using fxpic::nearest_index;
using fxpic::Pic;

using namespace yorl_style::fx_pictures;  // the pictures' colours and figures

// Shared by the filter and the auto-wah: the 2-pole magnitude parts at f for a cutoff and resonance.
struct Pole {
  // For a frequency f: q is the resonance quality, x the ratio of f to the cutoff, b is 1 - x²,
  // and c the size of the shared denominator that each filter shape divides by.
  float q, x, b, c;
};
Pole pole(float f, float cutoff, float res) {
  Pole p;
  p.q = res * 9.0f + 0.6f;
  p.x = f / std::max(cutoff, 1.0f);
  p.b = 1.0f - p.x * p.x;
  p.c = std::max(std::sqrt((p.x / p.q) * (p.x / p.q) + p.b * p.b), 0.000001f);
  return p;
}
// The part after the first factor is 1 at the cutoff, so the peak height is sqrt(q), held at 3
// once q reaches 9, which is a res of about 0.93.
float band(const Pole& p) { return std::min(std::sqrt(p.q), 3.0f) * (p.x / p.q) / p.c; }

// Returns decibels for one frequency, which must be above zero because of the logarithms. The
// override is read by unit 15 alone, and a unit without a case here gives a flat 0 dB.
float response_db(size_t unit, const FxValueSource& P, float f, float cutoff_override) {
  switch (unit) {
    case 1: {  // filter
      const Pole p = pole(f, P(3), P(4));
      // The low-pass gain stands for every index other than 1, 2 and 3.
      float m = 1.0f / p.c;
      switch (nearest_index(P(2))) {
        case 1:
          m = p.x * p.x / p.c;
          break;
        case 2:
          m = band(p);
          break;
        case 3:
          m = std::abs(p.b) / p.c;
          break;
        default:
          break;
      }
      // Scaling the decibels flattens the curve towards 0 dB without losing it: at P(5) = 0 a
      // value of -40 dB is still drawn at -6 dB.
      return gain_to_db_log10(m, 0.00001f) * (P(5) * 0.85f + 0.15f);
    }
    case 3: {  // phaser
      // One dip for every two stages, rounded down and never fewer than one: 6 gives three dips, 3
      // gives one.
      const int k_count =
          static_cast<int>(std::max(static_cast<float>(std::max(nearest_index(P(7)), 2)) * 0.5f, 1.0f));
      const float sigma = 0.18f / (P(5) * 2.5f + 1.0f);
      float l = 0.0f;
      for (int k = 0; k < k_count; ++k) {
        // The dips sit an octave apart, spread evenly around 1.6 times P(4): three of them land at
        // 0.8, 1.6 and 3.2 times P(4).
        const float fk =
            P(4) * std::exp2(static_cast<float>(k) - static_cast<float>(k_count - 1) / 2.0f) * 1.6f;
        const float o = std::log2(f / fk) / sigma;
        l += P(3) * -22.0f * P(6) * std::exp(-0.5f * o * o);
      }
      return l;
    }
    case 5: {  // eq
      const float lo = std::log2(f / P(2)), mid = std::log2(f / P(4)), hi = std::log2(f / P(7));
      // The offsets are in octaves. Each shelf is a logistic step that reaches half its gain at
      // its own frequency; the bell has its full gain at P(4) and, with P(6) = 1, about a fifth of
      // it one octave away.
      return P(3) / (1.0f + std::exp(2.6f * lo)) + P(5) * std::exp(-1.6f * P(6) * mid * mid) +
             P(8) / (1.0f + std::exp(-2.6f * hi));
    }
    case 15: {  // wah
      const float cutoff = cutoff_override > 0.0f ? cutoff_override : P(2);
      const Pole p = pole(f, cutoff, P(5));
      const float m = P(7) > 0.5f ? 1.0f / p.c : band(p);
      return gain_to_db_log10(m, 0.00001f) + P(5) * 6.0f;
    }
    default:
      return 0.0f;
  }
}

std::vector<ImVec2> response_points(const Pic& p, size_t unit, const FxValueSource& P,
                                    float cutoff_override) {
  std::vector<ImVec2> pts;
  pts.reserve(static_cast<size_t>(p.n) + 1);
  for (int j = 0; j <= p.n; ++j) {
    const float fx = static_cast<float>(j) / static_cast<float>(p.n);
    // A logarithmic axis from 20 Hz to 20 kHz, so the middle of the picture is about 632 Hz.
    const float f = 20.0f * std::pow(1000.0f, std::min(fx, 1.0f));
    const float l = response_db(unit, P, f, cutoff_override);
    // The height covers -24 to +24 dB with 0 dB in the middle; +12 dB lands at 0.75 and anything
    // beyond the range is held at the edge.
    pts.push_back(p.at(fx, std::clamp(l / 48.0f + 0.5f, 0.0f, 1.0f)));
  }
  return pts;
}

void response_picture(const Pic& p, size_t unit, const FxValueSource& P) {
  if (!p.small) {
    p.line(0, 0.5f, 1, 0.5f, kGuideWidth, kCentreLine);
    // These are the positions of 100 Hz, 1 kHz and 10 kHz on the axis of response_points, log10(f
    // / 20) / 3, and must follow if that range changes.
    for (const float fx : {0.23299f, 0.56632334f, 0.89965665f}) p.line(fx, 0, fx, 1, kGuideWidth, kDecade);
  }
  if (unit == 15 && !p.small) {
    // P(3) is a sweep in octaves: 400 Hz with P(3) = 2 ends at 1600 Hz. The swept curve goes in
    // first so that the main one lies over it.
    const float fc = std::min(P(2) * std::exp2(P(3)), 18000.0f);
    // The floor of 1 keeps the override positive; response_db would take 0 as no override and draw
    // the resting curve again.
    p.polyline(response_points(p, unit, P, std::max(fc, 1.0f)), kWahSweepLine, at_opacity(p.accent, 89));
    p.line(fxpic::pos_hz(P(2)), 0.12f, fxpic::pos_hz(fc), 0.12f, kWahRangeLine, at_opacity(p.accent, 127));
  }
  p.curve_paint(response_points(p, unit, P, 0.0f), p.rect.w);
}

void comp_picture(const Pic& p, const FxValueSource& P) {
  const bool multiband = P(2) > 0.5f;
  const float amount = P(3), threshold = P(4), ratio = P(5), makeup = P(8);
  if (!p.small) p.line(0, 0, 1, 1, kGuideWidth, kUnity);
  std::vector<ImVec2> pts;
  for (int j = 0; j <= p.n; ++j) {
    const float fx = static_cast<float>(j) / static_cast<float>(p.n);
    const float in = fx * 60.0f - 60.0f;
    float out = 0.0f;
    if (multiband) {
      // The multiband curve turns about -24 dB and ignores threshold, ratio and makeup. With
      // amount 1 the slope is a quarter, so -60 dB in comes out at -33 dB.
      out = (1.0f - 0.75f * amount) * (in + 24.0f) - 24.0f;
    } else {
      // With a threshold of -24 and a ratio of 4, -12 dB in gives -21 dB before makeup. A ratio
      // below 1 counts as 1, which also rules out a division by zero.
      out = in < threshold ? in : threshold + (in - threshold) / std::max(ratio, 1.0f);
      out += makeup;
    }
    pts.push_back(p.at(fx, std::clamp((out + 60.0f) / 60.0f, 0.0f, 1.0f)));
  }
  if (!p.small && !multiband) {
    const float fx = (threshold + 60.0f) / 60.0f;
    p.line(fx, 0, fx, 1, kGuideWidth, at_opacity(p.accent, 76));
  }
  p.curve_paint(std::move(pts), p.rect.w);
}

// The gain the gate or the pump plays on a steady input over the first bar, at m + 1 points: the unit
// itself runs, so its shapes, rate, steps and glide are the ones heard. The panel has no host tempo, so
// 120 BPM, as the delay's synced echoes; 4.8 kHz still resolves a 1/32 step. The bar runs once to settle
// the glide, as a looped bar would, and once more to be read. Mix 1: the strip's bar shows the blend.
std::vector<float> level_over_bar(size_t unit, const FxValueSource& P, int m) {
  constexpr float kRate = 4800.0f;
  // A beat at 120 BPM lasts half a second, 2400 samples at kRate, so this figure, kRate and the
  // tempo set below must change together.
  constexpr size_t kBar = 9600;  // four beats at 120 BPM
  yfx::GateUnit gate;
  yfx::PumpUnit pump;
  yfx::FxUnit& fx = unit == 13 ? static_cast<yfx::FxUnit&>(gate) : static_cast<yfx::FxUnit&>(pump);
  fx.reset();
  // Rate, pattern or shape, depth, smooth, mix, and the pump's trigger (tempo: there is no key).
  const std::array<float, 6> values = {P(2), P(3), P(4), P(5), 1.0f, 0.0f};
  yfx::UnitContext ctx;
  ctx.sample_rate = kRate;
  ctx.transport.sample_rate = kRate;
  ctx.transport.tempo = 120.0;
  ctx.transport.playing = true;
  std::vector<float> left(kBar), right(kBar);
  // The units work in place, so the input is set back to 1 before each pass and what remains is
  // the gain itself. Without the refill a steady gain of 0.5 would read as 0.25 after the second
  // pass.
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(left.begin(), left.end(), 1.0f);
    std::fill(right.begin(), right.end(), 1.0f);
    // The span is cut to the number of values the chosen unit takes, which must not exceed the six
    // listed above.
    fx.process(std::span<const float>(values).first(fx.value_count()), left, right, ctx);
  }
  std::vector<float> gains(static_cast<size_t>(m) + 1);
  for (int i = 0; i <= m; ++i) {
    // The last point would fall on sample 9600, one past the end; the cap brings it to 9599.
    const float e = std::min(static_cast<float>(i) / static_cast<float>(m), 0.9999f);
    gains[static_cast<size_t>(i)] =
        left[std::min(static_cast<size_t>(e * static_cast<float>(kBar)), kBar - 1)];
  }
  return gains;
}

void level_picture(const Pic& p, size_t unit, const FxValueSource& P) {
  if (!p.small)
    for (const float fx : {0.25f, 0.5f, 0.75f}) p.line(fx, 0, fx, 1, kGuideWidth, kBeat);
  // Even a small picture takes at least 128 steps, as a coarser reading could skip short steps of
  // the pattern.
  const int m = std::max(p.n, 128);
  const std::vector<float> gains = level_over_bar(unit, P, m);
  std::vector<ImVec2> pts;
  pts.reserve(gains.size());
  for (int i = 0; i <= m; ++i) {
    const float fx = static_cast<float>(i) / static_cast<float>(m);
    const float level = std::clamp(gains[static_cast<size_t>(i)], 0.0f, 1.0f);
    // Leaves a margin at both edges: gain 0 is drawn at 0.06 and gain 1 at 0.92.
    pts.push_back(p.at(fx, level * 0.86f + 0.06f));
  }
  p.curve_paint(std::move(pts), p.rect.w);
}

}  // namespace

// Index 0 is the on row itself. The end test stops a picture that asks for too many values from
// reading the next unit's rows.
float YorlPreviewDefaults::operator()(size_t i) const {
  const size_t row = yorl_fx_unit(unit).on_row + i;
  if (row >= yorl_fx_row_end(unit)) return 0.0f;
  return static_cast<float>(yorl_param_table()[row].def);
}

void yorl_fx_preview(FxShapes& shapes, size_t unit, ImVec4 rect, const FxValueSource& source, uint32_t accent,
                     bool small) {
  // The small flag sets the step count here and also makes the pictures drop their guide lines.
  const Pic p{shapes, rect, accent, small, small ? kSmallSteps : kSteps};
  switch (unit) {
    case 0:
      fxpic::dist_picture(p, source);
      break;
    case 1:
    case 3:
    case 5:
    case 15:
      response_picture(p, unit, source);
      break;
    case 2:
    case 4:
    case 10:
      fxpic::wave_picture(p, source, unit);
      break;
    case 6:
      comp_picture(p, source);
      break;
    case 7:
      fxpic::delay_picture(p, source);
      break;
    case 8:
      fxpic::reverb_picture(p, source, false);
      break;
    case 9:
      fxpic::reverb_picture(p, source, true);
      break;
    case 11:
      fxpic::shifter_picture(p, source);
      break;
    case 12:
      fxpic::resonator_picture(p, source);
      break;
    case 13:
    case 16:
      level_picture(p, unit, source);
      break;
    case 14:
      fxpic::tape_picture(p, source);
      break;
    default:
      break;
  }
}

uint64_t yorl_ppp_key() {
  // Widened before the shift, so all 32 bits of the pattern survive.
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(ImGui::GetIO().DisplayFramebufferScale.x)) << 17;
}

void paint_fx_shapes(ImDrawList* list, std::span<const FxShape> shapes) {
  for (const FxShape& s : shapes) {
    const ImU32 c = straight_alpha(s.colour);
    switch (s.kind) {
      case FxShape::Segment:
        list->PathLineTo(s.points[0]);
        list->PathLineTo(s.points[1]);
        list->PathStroke(c, 0, s.width);
        break;
      case FxShape::Polyline:
        list->AddPolyline(s.points.data(), static_cast<int>(s.points.size()), c, 0, s.width);
        break;
      case FxShape::FilledRect:
        list->AddRectFilled(s.min, s.max, c, s.rounding);
        break;
      case FxShape::CurveFill: {
        const ImU32 c2 = straight_alpha(s.colour2);
        const int n = static_cast<int>(s.points.size());
        // The counts must match the writes below exactly: two vertices a point and six indices for
        // each strip between neighbours, so 4 points take 8 and 18.
        list->PrimReserve((n - 1) * 6, n * 2);
        const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
        // Read after the reserve, which may restart the vertex numbering, and before the vertex
        // writes, which advance it.
        const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (int i = 0; i < n; ++i) {
          list->PrimWriteVtx(s.points[static_cast<size_t>(i)], uv, c);
          list->PrimWriteVtx(ImVec2(s.points[static_cast<size_t>(i)].x, s.baseline), uv, c2);
        }
        for (int i = 1; i < n; ++i) {
          // Vertices alternate between curve and baseline, so each strip is two triangles sharing
          // the edge from pb to t: with base 0 the first uses 0, 1, 2 and 1, 3, 2.
          const auto pt = static_cast<ImDrawIdx>(base + (i - 1) * 2), pb = static_cast<ImDrawIdx>(pt + 1);
          const auto t = static_cast<ImDrawIdx>(pt + 2), b = static_cast<ImDrawIdx>(pt + 3);
          list->PrimWriteIdx(pt);
          list->PrimWriteIdx(pb);
          list->PrimWriteIdx(t);
          list->PrimWriteIdx(pb);
          list->PrimWriteIdx(b);
          list->PrimWriteIdx(t);
        }
        break;
      }
    }
  }
}

}  // namespace vq
