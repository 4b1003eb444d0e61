// The effect pictures of the distortion, the modulated delays, the delay, the two reverbs, the shifter,
// the resonator and the tape stop.
#include <array>
#include <cmath>

#include "engine/dsp/common/levels.h"
#include "panels/yorl/fxview/fx_preview_kit.h"
#include "panels/yorl/yorl_style.h"

namespace vq {

// Turns an effect's current settings into a few shapes that stand for its sound. Each picture
// function reads settings by position through P, places points as fractions of the rectangle with
// y growing upward, and appends to the shape list held by the Pic; nothing is painted here.
// Sampled curves take p.n steps across the width. yorl_dist_shape maps one input sample to one
// output at a given drive, and dist_picture calls it first to find the peak and then again to draw
// the curve.
float yorl_dist_shape(int type, float drive_db, float x) {
  const float g = std::max(db_to_gain_pow(drive_db), 1.0f) * x;
  switch (type) {
    case 1:
      return std::tanh(g + 0.25f) - 0.244918659f;
    case 2:
      return std::clamp(g, -1.0f, 1.0f);
    case 3:
      return (g > 0.0f ? 1.0f : (g < 0.0f ? -1.0f : 0.0f)) * (1.0f - std::exp(-2.2f * std::abs(g)));
    case 4: {
      // Folds g into a triangle wave of period 4: g = 1 gives e = 2 and output 1, g = 1.5 gives e
      // = 2.5 and output 0.5. fmod keeps the sign of its first argument, so a negative e is lifted
      // by 4 before the half is chosen.
      float e = std::fmod(g + 1.0f, 4.0f);
      if (e < 0.0f) e += 4.0f;
      return e < 2.0f ? e - 1.0f : 3.0f - e;
    }
    case 5: {
      // Works on x, not g, so drive only coarsens the steps: 256 per unit at 0 dB, about 2.8 at 36
      // dB, and not below 2.
      const float q = std::max(std::exp2(8.0f - 6.5f * drive_db / 36.0f), 2.0f);
      return std::round(x * q) / q;
    }
    case 6:
      return g > 0.0f ? std::tanh(g) : std::tanh(0.35f * g);
    case 7:
      return std::sin(g * 3.14159265f / 2.0f);
    case 8: {
      const float a = std::max(24.0f - 0.5f * drive_db, 4.0f);
      return (std::floor(x * a) + 0.5f) / a;
    }
    case 9: {
      // The subtracted figure is 0.8 * tanh(0.5), which puts the curve through 0 at g = 0. The
      // extra term for g <= 0 is also 0 there, so the two halves meet without a jump.
      float y = 0.8f * std::tanh(g + 0.5f) - 0.369693726f;
      if (g <= 0.0f) y += 0.2f * std::tanh(g);
      return y;
    }
    default:
      return std::tanh(g);
  }
}

namespace fxpic {
namespace {

using namespace yorl_style::fx_pictures;  // the pictures' colours and figures

constexpr float kTwoPi = 6.28318531f;

// Lengths in beats by sync setting. delay_picture reads from entry 1 up, since setting 0 takes the
// time from P(2); setting 7 is one beat, drawn as 500 ms.
constexpr std::array<float, 16> kSyncBeats = {
    0, 16, 8, 4, 2, 4.0f / 3, 1.5f, 1, 2.0f / 3, 0.75f, 0.5f, 1.0f / 3, 0.375f, 0.25f, 1.0f / 6, 0.125f};

// Semitone offsets for the five strings, one row per chord setting. The cap of 6 in
// resonator_picture must follow the number of rows.
constexpr std::array<std::array<float, 5>, 7> kChords = {{{0, 0.07f, -0.07f, 0.03f, -0.03f},
                                                          {-12, 0, 12, 24, 36},
                                                          {0, 7, 12, 19, 24},
                                                          {0, 4, 7, 12, 16},
                                                          {0, 3, 7, 12, 15},
                                                          {0, 5, 7, 12, 17},
                                                          {0, 7, 12, 19, 24}}};

}  // namespace

void dist_picture(const Pic& p, const FxValueSource& P) {
  if (!p.small) {
    p.line(0.5f, 0, 0.5f, 1, kGuideWidth, kCentreLine);
    p.line(0, 0.5f, 1, 0.5f, kGuideWidth, kCentreLine);
    p.line(0.05f, 0.05f, 0.95f, 0.95f, kGuideWidth, kUnity);
  }
  const int t = nearest_index(P(2));
  const float d = P(3), mix = P(5);
  float m = 0.01f;
  auto peak = [&](float x) {
    const float v = std::abs(yorl_dist_shape(t, d, x));
    if (!std::isnan(v)) m = std::max(m, v);
  };
  // The scan covers 0 to 1 because a folding curve may peak early: type 7 at a gain of 2 gives 0
  // at x = 1 but 1 at x = 0.5. The starting m of 0.01 keeps the later division finite for a nearly
  // flat curve.
  for (int k = 0; k < 64; ++k) peak(static_cast<float>(k) / 64.0f);
  peak(1.0f);
  std::vector<ImVec2> pts;
  for (int j = 0; j <= p.n; ++j) {
    const float x = static_cast<float>(j) / static_cast<float>(p.n) * 2.0f - 1.0f;
    const float y = std::clamp((1.0f - mix) * x + mix * yorl_dist_shape(t, d, x) / m, -1.0f, 1.0f);
    pts.push_back(p.at(0.45f * x + 0.5f, 0.45f * y + 0.5f));
  }
  p.main_line(std::move(pts), kDistLine);
}

void wave_picture(const Pic& p, const FxValueSource& P, size_t unit) {
  float c0 = 0, c1 = 0;
  int waves = 1;
  if (unit == 2) {
    c0 = P(3) / 10.0f, c1 = P(4) / 40.0f, waves = 3;
  } else if (unit == 4) {
    c0 = P(3) * 0.125f, c1 = P(4) / 10.0f, waves = 1;
  } else {
    c0 = P(2) * 0.4f, c1 = 0.3f, waves = 4;
  }
  // c0 sets the swing and c1 the middle height. c0 = 0 still leaves a swing of about 0.05, and c1
  // = 0.3 centres the wave at 0.5.
  const float a = (c0 * 0.7f + 0.12f) * 0.42f, c = (c1 - 0.3f) * 0.3f + 0.5f;
  for (int k = 0; k < waves; ++k) {
    std::vector<ImVec2> pts;
    pts.reserve(static_cast<size_t>(p.n) + 1);
    for (int j = 0; j <= p.n; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(p.n);
      const float phase = 2.0f * t + static_cast<float>(k) / static_cast<float>(waves);
      pts.push_back(p.at(t, std::clamp(std::sin(kTwoPi * phase) * a + c, 0.02f, 0.98f)));
    }
    if (k == 0) {
      p.main_line(std::move(pts), kWaveLine);
    } else {
      p.polyline(std::move(pts), kEchoWaveLine, at_opacity(p.accent, 114));
    }
  }
}

void delay_picture(const Pic& p, const FxValueSource& P) {
  const int s = nearest_index(P(3));
  const float echo_ms = s >= 1 ? kSyncBeats[static_cast<size_t>(std::min(s, 15))] * 500.0f : P(2);
  const bool ping = P(5) > 0.5f;
  const float base = ping ? 0.5f : 0.0f;
  p.line(0, base, 1, base, kGuideWidth, kCentreLine);
  const float reach = p.small ? kSmallReach : kReach;
  const float dry_x = p.rect.x + 0.02f * p.w();
  p.filled(ImVec2(dry_x - reach, p.at(0, base).y), ImVec2(dry_x + reach, p.at(0, ping ? 0.98f : 0.92f).y),
           kTapRounding, kDelayDry);
  float a = P(8) * 0.5f + 0.5f;
  if (a <= 0.02f) return;
  // Room for about seven echoes, within 600 to 6000 ms. At 500 ms the span is 3500, so echo 6
  // lands at 0.88 and echo 7 at 1.02, where the loop breaks.
  const float span = std::min(std::max(7.0f * echo_ms, 600.0f), 6000.0f);
  const float height = ping ? 0.48f : 0.92f;
  const float decay = std::max(P(4), 0.01f);
  for (int k = 1; k <= 39; ++k) {
    const float fx = echo_ms * static_cast<float>(k) / span + 0.02f;
    if (fx > 0.99f) break;
    const int alpha =
        static_cast<int>(std::clamp((std::min(a, 1.0f) * 0.65f + 0.35f) * 255.0f, 0.0f, 255.0f));
    const uint32_t colour =
        alpha == 255 ? p.accent : (alpha == 0 ? 0u : at_opacity(p.accent, static_cast<uint32_t>(alpha)));
    const float r = p.small ? kSmallReach : kReach + kReachGrowth * P(9) * static_cast<float>(k);
    const float cx = p.rect.x + fx * p.w();
    float fy0 = base, fy1 = base + height * a;
    if (ping && k % 2 == 0) fy0 = 0.5f, fy1 = 0.5f - 0.48f * a;
    p.filled(ImVec2(cx - r, p.at(0, fy0).y), ImVec2(cx + r, p.at(0, fy1).y), kTapRounding, colour);
    // Each echo is the previous one times decay. From 1 with a decay of 0.5, six bars pass the
    // 0.02 limit and a seventh, at 0.016, would not.
    a *= decay;
    if (a <= 0.02f) break;
  }
}

void reverb_picture(const Pic& p, const FxValueSource& P, bool shimmer) {
  // The two reverbs keep the same settings at different positions. The plain one squares its decay
  // setting, so 0.5 gives 2.15 seconds.
  const float decay = shimmer ? P(2) : P(2) * P(2) * 7.0f + 0.4f;
  const float pre = shimmer ? P(9) : P(4);
  const float damp = shimmer ? P(4) : P(3);
  const float mix = shimmer ? P(11) : P(7);
  p.filled(ImVec2(p.rect.x, p.rect.y), ImVec2(p.rect.x + 0.012f * p.w(), p.rect.w), 0.0f, kReverbDry);
  const float window = std::clamp(1.6f * decay + pre / 1000.0f, 1.0f, 12.0f);
  // The tail starts after the pre-delay's share of the window: a decay of 2 with 100 ms gives a
  // window of 3.3 s and u of about 0.05.
  const float u = (pre / 1000.0f) / window + 0.02f;
  const float a5 = mix * 0.6f + 0.35f;
  const float dm = std::max(decay, 0.05f);
  const int lines = p.small ? 40 : 160;
  const float width = p.small ? kSmallReflection : kReflection;
  for (int j = 0; j < lines; ++j) {
    const float fx = u + static_cast<float>(j) * (1.0f - u) / static_cast<float>(lines);
    const float t = (fx - u) * window;
    // Scatters the heights from 0.55 to just under 1 from j alone, so every redraw gives the same
    // picture. The 64-bit product cannot wrap before the remainder is taken.
    const float r =
        static_cast<float>((static_cast<uint64_t>(j) * 2654435761u) % 1000) / 1000.0f * 0.45f + 0.55f;
    // exp(-6.9) is about 0.001, so the tail is 60 dB down once t reaches dm.
    const float amp = std::exp(-6.9f * t / dm) * r * a5;
    if (amp < 0.01f) continue;
    const float k = std::min(t * damp / std::max(decay, 0.1f), 1.0f) * 0.8f;
    uint32_t mixed = 0xFF000000u;
    const std::array<float, 3>& target = kReflectionTint;
    for (int ch = 0; ch < 3; ++ch) {
      const float c = static_cast<float>((p.accent >> (8 * ch)) & 0xFF);
      const float v = std::clamp(std::round(c + k * (target[static_cast<size_t>(ch)] - c)), 0.0f, 255.0f);
      mixed |= static_cast<uint32_t>(v) << (8 * ch);
    }
    p.line(fx, 0, fx, amp, width, at_opacity(mixed, 140));
  }
  std::vector<ImVec2> env;
  for (int j = 0; j <= p.n; ++j) {
    const float xf = static_cast<float>(j) / static_cast<float>(p.n) * (1.0f - u);
    // The same decay as the reflections but without r, which stays below 1, so this line runs
    // above their tips.
    env.push_back(p.at(xf + u, std::exp(-6.9f * xf * window / dm) * a5));
  }
  p.main_line(std::move(env), kEnvelopeLine);
  const float amount = shimmer ? P(5) : 0.0f;
  if (shimmer && amount > 0.01f) {
    const int strokes = p.small ? 3 : 8;
    for (int k = 0; k <= strokes; ++k) {
      const float fx = 0.1f + u + 0.09f * static_cast<float>(k);
      const float fy = std::exp(-6.9f * (fx - u) * window / dm) * a5 + 0.06f + 0.02f * static_cast<float>(k);
      p.line(fx, fy, fx + 0.04f * amount, fy + 0.176f * amount, kHaloLine, kHalo);
    }
  }
}

void shifter_picture(const Pic& p, const FxValueSource& P) {
  const float width = p.small ? kSmallShiftedLine : kShiftedLine;
  const bool ring = P(3) > 0.5f;
  for (int i = 1; i <= 6; ++i) {
    const float f = 220.0f * static_cast<float>(i);
    const float e = 0.9f / static_cast<float>(i) + 0.1f;
    p.line(pos_hz(f), 0, pos_hz(f), e, kGuideWidth, kPartial);
    for (const float o : {1.0f, -1.0f}) {
      if (o < 0.0f && !ring) break;
      const float fs = o * P(2) + f;
      // Shifted lines at or below 20 Hz are dropped, since pos_hz would pin them to the left edge.
      // A shift of 100 moves the first partial to 320, and ring mode adds 120.
      if (fs > 20.0f) p.line(pos_hz(fs), 0, pos_hz(fs), std::max(P(6), 0.3f) * e, width, p.accent);
    }
  }
}

void resonator_picture(const Pic& p, const FxValueSource& P) {
  const auto& chord = kChords[static_cast<size_t>(std::min(nearest_index(P(3)), 6))];
  const float width = p.small ? kSmallString : kString;
  const float d = P(4) * 6.0f + 0.5f;
  for (size_t s = 0; s < 5; ++s) {
    // Twelve semitones double the cycles: with P(2) = 0, offset 0 gives 6 across the picture and
    // offset 12 gives 12.
    const float cycles = 6.0f * std::exp2((P(2) + chord[s]) / 12.0f);
    const float lane = 0.12f + 0.19f * static_cast<float>(s);
    std::vector<ImVec2> pts;
    for (int j = 0; j <= p.n; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(p.n);
      pts.push_back(p.at(t, lane + 0.07f * std::exp(-5.0f * t / d) * std::sin(kTwoPi * cycles * t)));
    }
    const auto alpha = static_cast<uint32_t>((0.4f + 0.15f * static_cast<float>(s)) * 255.0f);
    p.polyline(std::move(pts), width, s == 4 ? p.accent : at_opacity(p.accent, alpha));
  }
}

void tape_picture(const Pic& p, const FxValueSource& P) {
  const float stop = P(2);
  float phase = 0.0f;
  std::vector<ImVec2> pts;
  for (int j = 0; j <= p.n; ++j) {
    const float t = static_cast<float>(j) / static_cast<float>(p.n);
    const float v = 1.0f - std::min(1.4f * t, 1.0f) * stop;
    // Phase is summed from the momentary speed, so the wave slows without a break. A stop of 0
    // gives 14 cycles; a stop of 1 gives about 5 and is flat from t = 0.71.
    phase += v * 14.0f * kTwoPi / static_cast<float>(p.n);
    pts.push_back(p.at(t, std::sin(phase) * std::sqrt(std::max(v, 0.0f)) * 0.38f + 0.5f));
  }
  p.main_line(std::move(pts), kTapeLine);
}

}  // namespace fxpic
}  // namespace vq
