// The pictures of the retro panel's six module columns: a noise trace, the pitch drift of wow and
// flutter, the drive curve, the held and bit-reduced sine, the room's decay and the tape's response.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/dsp/common/xorshift.h"
#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace colour_style::retro_pictures;  // the panel's colours and figures

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Whole pixels in a width, such as 7 for 7.8. Widths below 1, negative or NaN give 0; the test
// must precede the cast, since converting a negative float to size_t is undefined.
size_t whole_width(float vw) { return vw >= 1.0f ? static_cast<size_t>(std::floor(vw)) : 0; }

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour) {
  p.list()->AddLine(a, b, straight_alpha(colour));
}

void readout(Painter& p, const EditorFonts& fonts, ImVec2 at, int align, const char* text, uint32_t colour) {
  paint_text_aligned(p, at, align, text, mono_font(fonts, kReadoutSize), kReadoutSize, colour);
}

// A 32-bit xorshift giving values in [-1, 1).
struct Xorshift {
  // The fixed, nonzero seed makes each rebuild start the same sequence, so the noise trace holds
  // still between frames. An xorshift state of zero would stay zero.
  uint32_t x = 0x12345678u;
  // Keeps the top 24 bits, which a float holds exactly, scales them to [0, 2) and shifts down by
  // 1.
  float next() { return static_cast<float>(xorshift_draw(x) >> 8) * 0x1p-23f - 1.0f; }
};

// The factor is 10 and not 20 because the section yields power: 0.5 gives about -3 dB. w is in
// radians per sample.
float power_db(const BiquadCoeffs& c, float w) { return 10.0f * std::log10(section_power(c, w)); }

}  // namespace

// Covers each input the point builders read. Position is included because the points are absolute
// screen coordinates, so a moved panel needs new ones. Colours and the active flag are left out,
// as they are applied when stroking. A new field used by a builder must be added here, or a stale
// curve could be reused.
uint64_t retro_picture_hash(const RetroPicture& in) {
  const float v[10] = {static_cast<float>(in.column),
                       in.e,
                       static_cast<float>(in.noise_type),
                       in.wobble_rate,
                       in.bits,
                       in.rate_hz,
                       in.vx0,
                       in.vy0,
                       in.vx1 - in.vx0,
                       in.vy1 - in.vy0};
  return hash_floats(v);
}

// Makes one point per whole pixel. The height runs from a quarter of the reach at amount 0 to all
// of it at 1, so an idle trace is still visible.
void retro_noise_points(const RetroPicture& in, std::vector<ImVec2>& out) {
  out.clear();
  const float vw = in.vx1 - in.vx0, vh = in.vy1 - in.vy0, cy = (in.vy0 + in.vy1) * 0.5f;
  const size_t n = whole_width(vw);
  const float amp = (0.25f + 0.75f * std::min(in.e, 1.0f)) * kTraceReach * vh;
  Xorshift rng;
  // 3.6 to 3 is the ratio of 60 Hz to 50 Hz, so both hums are drawn over the same span of time.
  const float cycles = in.noise_type == 3 ? 3.6f : 3.0f;
  for (size_t k = 0; k < n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    float v;
    if (in.noise_type == 0) {
      const float u1 = rng.next(), u2 = rng.next();
      // u1 is uniform over [-1, 1), so spikes take about 3.5% of the points at amount 0 and 7.5%
      // at amount 1. The third draw happens only for a spike, so a change of amount can also shift
      // the pattern after it.
      if (u1 > 0.93f - 0.08f * in.e) {
        const float u3 = rng.next();
        // u2 gives the side and u3 the size, between half and full height.
        v = std::copysign(0.5f + 0.5f * std::fabs(u3), u2);
      } else {
        v = 0.08f * u2;
      }
    } else if (in.noise_type == 1) {
      v = 0.45f * rng.next();
    } else {
      const float ph = kTwoPi * cycles * t;
      v = 0.6f * std::sin(ph) + 0.25f * std::sin(2.0f * ph) + 0.12f * std::sin(3.0f * ph);
    }
    out.emplace_back(in.vx0 + t * vw, cy - v * amp);
  }
}

// Covers 2.5 seconds with four points per pixel. The wow term grows with its rate, and the flutter
// term is fixed at 6.3 Hz (39.58407 / 2π).
void retro_wobble_points(const RetroPicture& in, std::vector<ImVec2>& out) {
  out.clear();
  const float vw = in.vx1 - in.vx0, vh = in.vy1 - in.vy0, cy = (in.vy0 + in.vy1) * 0.5f;
  const size_t n = whole_width(vw);
  const float r = in.wobble_rate;
  for (size_t k = 0; k <= 4 * n; ++k) {
    // With no whole pixel the loop runs once, and this test avoids dividing zero by zero.
    const float t = n ? static_cast<float>(k) / static_cast<float>(4 * n) * 2.5f : 0.0f;
    const float d = (r * 16.33628f * 1.731f) * std::cos(kTwoPi * r * t) + 6.852002f * std::cos(39.58407f * t);
    // A drift of 30 fills the reach. At 0.5 Hz, amount 1 and t = 0 the drift is 14.14 + 6.85 =
    // 20.99, about 0.7 of it.
    out.emplace_back(in.vx0 + static_cast<float>(k) / 4.0f,
                     cy - std::clamp(d * in.e / 30.0f, -1.0f, 1.0f) * kTraceReach * vh);
  }
}

// Blends a straight line with a tanh curve by amount. At 0 the result is y = x.
void retro_distort_points(const RetroPicture& in, std::vector<ImVec2>& out) {
  out.clear();
  const float vw = in.vx1 - in.vx0, vh = in.vy1 - in.vy0;
  const float cx = (in.vx0 + in.vx1) * 0.5f, cy = (in.vy0 + in.vy1) * 0.5f;
  // Level falls as drive rises, which offsets part of the gain. At amount 0.5, g is 4 and level
  // 0.354, so x = 1 gives about 0.68; at amount 1, g is 13 and the same x gives about 0.15.
  const float g = 1.0f + 12.0f * in.e * in.e, level = std::pow(g, -0.75f);
  for (int k = 0; k <= 60; ++k) {
    const float x = 2.0f * static_cast<float>(k) / 60.0f - 1.0f;
    const float y = std::clamp(in.e * level * std::tanh(g * x) + (1.0f - in.e) * x, -1.1f, 1.1f);
    out.emplace_back(cx + kCurveReachX * vw * x, cy - kCurveReachY * vh * y);
  }
}

// The width stands for 96 samples at 48 kHz and the sine has a period of 48, so two cycles show.
// The amount crossfades from the clean sine to the reduced one.
void retro_digital_points(const RetroPicture& in, std::vector<ImVec2>& out) {
  out.clear();
  const float vw = in.vx1 - in.vx0, vh = in.vy1 - in.vy0, cy = (in.vy0 + in.vy1) * 0.5f;
  const size_t n = whole_width(vw);
  // Samples per held value: 8000 Hz gives 6, so sample 20 shows the value from sample 18. The
  // limits avoid division by zero and holds shorter than one sample.
  const float hold = std::max(48000.0f / std::max(in.rate_hz, 100.0f), 1.0f);
  const float levels = std::exp2(in.bits - 1.0f);
  for (size_t k = 0; k <= n; ++k) {
    const float s = n ? 96.0f * static_cast<float>(k) / static_cast<float>(n) : 0.0f;
    const float held = std::floor(s / hold) * hold;
    // Rounds to steps of 1 / levels. With 4 bits levels is 8, so the peak 0.9 becomes 7.2, rounds
    // to 7 and is drawn at 0.875.
    const float q = std::round(0.9f * levels * std::sin(kTwoPi * held / 48.0f)) / levels;
    const float clean = 0.9f * std::sin(kTwoPi * s / 48.0f);
    const float v = in.e * q + (1.0f - in.e) * clean;
    out.emplace_back(in.vx0 + static_cast<float>(k), cy - kTraceReach * vh * v);
  }
}

void retro_magnetic_points(const RetroPicture& in, std::vector<ImVec2>& out) {
  out.clear();
  const float vh = in.vy1 - in.vy0, cy = (in.vy0 + in.vy1) * 0.5f;
  const size_t n = whole_width(in.vx1 - in.vx0);
  // Head bump: a peak at 85 Hz, Q 1.1, 4 dB per unit of amount, at 48 kHz.
  const float a = std::pow(10.0f, 4.0f * in.e / 40.0f);
  // These are sin(w) / (2Q) and -2cos(w) worked out for the bump's frequency, Q and sample rate.
  // Changing any of the three means recomputing them.
  const float alpha = 0.0050573833f, c1 = -1.9998763f;
  const float a0 = 1.0f + alpha / a;
  // Coefficients run b0, b1, b2, a1, a2, each divided by a0. In a peaking filter b1 and a1 are
  // equal, hence the repeated term.
  const BiquadCoeffs bump = {(1.0f + alpha * a) / a0, c1 / a0, (1.0f - alpha * a) / a0, c1 / a0,
                             (1.0f - alpha / a) / a0};
  // Softer top: a low-pass with Q 0.6.
  const float fc = std::min(std::max(20000.0f * std::pow(0.45f, in.e), 10.0f), 23520.0f);
  // The cutoff falls from 20000 Hz at amount 0 to 9000 Hz at amount 1. Its cap of 23520 Hz stays
  // below half the sample rate, which keeps sin(w) positive and the filter stable.
  const float w = kTwoPi * fc / 48000.0f, cw = std::cos(w);
  const float alpha2 = std::sin(w) / 1.2f, b0 = 1.0f + alpha2;
  const BiquadCoeffs top = {(1.0f - cw) / 2.0f / b0, (1.0f - cw) / b0, (1.0f - cw) / 2.0f / b0,
                            -2.0f * cw / b0, (1.0f - alpha2) / b0};
  for (size_t k = 0; k <= n; ++k) {
    const float u = n ? static_cast<float>(k) / static_cast<float>(n) : 0.0f;
    // Logarithmic sweep from 20 Hz to 20 kHz; the middle pixel is near 632 Hz.
    const float f = 20.0f * std::pow(1000.0f, u);
    const float om = kTwoPi * f / 48000.0f;
    // The filters act in series, so their decibels add. The plot reaches its limits at plus and
    // minus 12 dB.
    const float level = power_db(bump, om) + power_db(top, om);
    out.emplace_back(in.vx0 + static_cast<float>(k),
                     cy - std::clamp(level / 12.0f, -1.0f, 1.0f) * kTraceReach * vh);
  }
}

// Paints the well, then one column's picture over it. tap may be null: the live parts are then
// skipped.
void retro_picture(Painter& p, const EditorFonts& fonts, const RetroPicture& in, const Tap* tap,
                   std::string_view track) {
  p.fill_rect(ImVec2(in.vx0, in.vy0), ImVec2(in.vx1, in.vy1), kWellFill, kWellRounding);
  const float vw = in.vx1 - in.vx0, vh = in.vy1 - in.vy0;
  const float cy = (in.vy0 + in.vy1) * 0.5f;
  const uint32_t line_colour = fade_color(in.base, in.active ? kActiveAlpha : kIdleAlpha);
  const uint64_t hash = retro_picture_hash(in);
  // This scratch vector is shared, so each case must fill and stroke it before anything else
  // borrows it.
  std::vector<ImVec2>& pts = color_scratch(0);
  char text[32];
  switch (in.column) {
    case 0: {
      // The label number, 20 plus the column, gives each curve its own cache entry per track.
      // Column 4 draws bars directly and has none.
      cached_curve(hash_label(track, 20), hash, pts,
                   [&](std::vector<ImVec2>& out) { retro_noise_points(in, out); });
      stroke_polyline(p, pts, fade_color(in.base, in.active ? kNoiseActiveAlpha : kNoiseIdleAlpha),
                      kNoiseWidth);
      if (tap && in.active && tap->slot(2) > 1e-5f)
        p.list()->AddCircleFilled(ImVec2(in.x0 + in.c - kLampInset, in.top + kLampDrop), kLampRadius,
                                  straight_alpha(in.accent));
      break;
    }
    case 1: {
      line(p, ImVec2(in.vx0, cy), ImVec2(in.vx1, cy), kNeutralLine);
      // An active column plots live readings and shows no trace without a tap. An idle one uses
      // the computed curve, which is nearly flat because its amount is close to zero.
      if (in.active) {
        if (tap && tap->ring_count() > 0) {
          std::array<float, 160> s;
          tap->ring(0).read_newest(s);
          pts.clear();
          for (size_t k = 0; k < s.size(); ++k) {
            // Maps -30 to 30 onto the well from bottom to top: 0 is the centre and 15 is three
            // quarters up.
            const float v = std::clamp(std::clamp(s[k] / 30.0f, -1.0f, 1.0f) * 0.5f + 0.5f, 0.0f, 1.0f);
            // Dividing by 159, one less than the sample count, puts the last sample on the right
            // edge.
            pts.emplace_back(in.vx0 + static_cast<float>(k) / 159.0f * vw, in.vy1 - v * vh);
          }
          stroke_polyline(p, pts, line_colour, kTraceWidth);
          std::snprintf(text, sizeof text, "%+.0f ct", static_cast<double>(tap->slot(0)));
          readout(p, fonts, ImVec2(in.vx1 - kReadoutInset, in.vy1 - kReadoutDrop), 2, text, kReadout);
        }
      } else {
        cached_curve(hash_label(track, 21), hash, pts,
                     [&](std::vector<ImVec2>& out) { retro_wobble_points(in, out); });
        stroke_polyline(p, pts, line_colour, kTraceWidth);
      }
      std::snprintf(text, sizeof text, "%.1f Hz", static_cast<double>(in.wobble_rate));
      readout(p, fonts, ImVec2(in.vx0 + kReadoutInset, in.vy0 + kReadoutDrop), 0, text, kGrey);
      break;
    }
    case 2: {
      cached_curve(hash_label(track, 22), hash, pts,
                   [&](std::vector<ImVec2>& out) { retro_distort_points(in, out); });
      // The diagonal marks output equal to input and is drawn first so that the curve stays on
      // top.
      line(p, ImVec2(in.vx0, in.vy1), ImVec2(in.vx1, in.vy0), kNeutralLine);
      stroke_polyline(p, pts, line_colour, kTraceWidth);
      break;
    }
    case 3: {
      cached_curve(hash_label(track, 23), hash, pts,
                   [&](std::vector<ImVec2>& out) { retro_digital_points(in, out); });
      stroke_polyline(p, pts, line_colour, kTraceWidth);
      std::snprintf(text, sizeof text, "%.0f bit", static_cast<double>(in.bits));
      readout(p, fonts, ImVec2(in.vx0 + kReadoutInset, in.vy0 + kReadoutDrop), 0, text, kGrey);
      const std::string hz = format_hz(in.rate_hz);
      readout(p, fonts, ImVec2(in.vx1 - kReadoutInset, in.vy1 - kReadoutDrop), 2, hz.c_str(), kGrey);
      break;
    }
    case 4: {
      const float w = vw / 16.0f, a = 0.25f + 0.75f * std::min(in.e, 1.0f);
      for (int k = 0; k < 16; ++k) {
        // Each bar is exp(-1 / 3.2), about 0.73, of the one before. With 100 pixels available and
        // amount 1, bar 0 is 100 high and bar 3 about 39.
        const float h = std::exp(-static_cast<float>(k) / 3.2f) * a * (vh - kDecayHeadroom);
        const float x0 = in.vx0 + static_cast<float>(k) * w;
        p.fill_rect(ImVec2(x0 + kDecayBarGap, in.vy1 - kDecayFoot - h),
                    ImVec2(x0 + w - kDecayBarGap, in.vy1 - kDecayFoot),
                    fade_color(in.base, k == 0 ? kFirstEchoAlpha : kEchoAlpha), kBarRounding);
      }
      break;
    }
    default: {
      cached_curve(hash_label(track, 25), hash, pts,
                   [&](std::vector<ImVec2>& out) { retro_magnetic_points(in, out); });
      line(p, ImVec2(in.vx0, cy), ImVec2(in.vx1, cy), kNeutralLine);
      stroke_polyline(p, pts, line_colour, kTraceWidth);
      if (in.active && tap) {
        // Slot 1 is read as a gain, so g is the level lost. A gain of 0.6 fills 0.4 of the bar's
        // room, growing down from the top; losses up to 0.02 are not drawn.
        const float g = 1.0f - tap->slot(1);
        if (g > 0.02f)
          p.fill_rect(ImVec2(in.vx1 - kDropoutLeft, in.vy0 + kDropoutTop),
                      ImVec2(in.vx1 - kDropoutRight, in.vy0 + kDropoutTop + g * (vh - kDropoutRoom)),
                      kDropout, kBarRounding);
      }
      break;
    }
  }
}

}  // namespace vq
