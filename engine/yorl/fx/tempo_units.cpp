// The gate's patterns and the pump's shapes, both following the song position while the host plays.
#include "engine/yorl/fx/tempo_units.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/tempo.h"
#include "engine/util/saturate.h"

namespace vq::yfx {
namespace {

// Sixteen steps per pattern, bit k = step k + 1 open.
constexpr uint8_t kPatterns[8][16] = {
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1},
    {1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0},
    {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0},
};

// Index 0 reads the same table entry as index 1, so both give the same step length.
float rate_beats(float v) {
  const uint32_t i = value_index(v, 15);
  return kRateBeats[i == 0 ? 1 : i];
}

// One frame of a volume shaper: the gain glides towards the target and scales both channels, blended
// by the mix.
inline void shape_frame(float target, float& g, float glide, float mix, float& l, float& r) {
  g += (target - g) * glide;
  // Wet and dry differ only by the gain, so blending the gain equals blending the signals: g 0.25
  // at mix 0.5 scales by 0.625.
  const float m = (g - 1.0f) * mix + 1.0f;
  l *= m;
  r *= m;
}

// The floor of 20 keeps the phase moving at a zero or negative tempo. At 120 and 48000 Hz a sample
// is 2 / 48000 of a beat.
double beats_per_sample(const UnitContext& ctx) {
  return std::max(ctx.transport.tempo, 20.0) / 60.0 / ctx.sample_rate;
}

}  // namespace

double unit_start_phase(const UnitContext& ctx, double stored_phase, double beats_per_sample) {
  if (!ctx.transport.playing) return stored_phase;
  // With a tempo map the beats come from the position in seconds, so the current tempo alone
  // doesn't set the phase.
  if (ctx.transport.tempo_map != nullptr && !ctx.transport.tempo_map->tempo.empty()) {
    const double seconds = static_cast<double>(ctx.transport.position) / ctx.sample_rate;
    return tempo_map_beats_at(ctx.transport.tempo_map->tempo, seconds);
  }
  return static_cast<double>(ctx.transport.beat_position()) * beats_per_sample;
}

double unit_start_phase(const UnitContext& ctx, double stored_phase) {
  return unit_start_phase(ctx, stored_phase, beats_per_sample(ctx));
}

// The cached step and glide stay, since they depend on the tempo, rate and values and not on the
// audio.
void GateUnit::reset() {
  phase_ = 0.0;
  gain_ = 1.0f;
}

void GateUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                       const UnitContext& ctx) {
  // With too few values the audio passes through unchanged and no state moves.
  if (v.size() < kValues) return;
  const size_t n = std::min(left.size(), right.size());
  const double B = rate_beats(v[0]);
  const uint8_t* pattern = kPatterns[value_index(v[1], 7)];
  const float depth = v[2], mix = v[4];
  if (!(ctx.transport.tempo == made_tempo_ && ctx.sample_rate == made_rate_ && B == made_step_ &&
        v[3] == made_smooth_)) {
    made_tempo_ = ctx.transport.tempo;
    made_rate_ = ctx.sample_rate;
    made_step_ = B;
    made_smooth_ = v[3];
    step_ = beats_per_sample(ctx);
    const double bps = std::max(ctx.transport.tempo, 20.0) / 60.0;
    // The time constant is 0.4 of the step times the smoothing, plus 1 ms, which keeps the divisor
    // above zero at smoothing 0. A 0.125 s step at smoothing 0.5 gives 26 ms.
    glide_ = static_cast<float>(std::exp(-1.0 / ((B / bps * v[3] * 0.4 + 0.001) * ctx.sample_rate)));
  }
  const double u = step_;
  const float k = glide_;
  double phase = unit_start_phase(ctx, phase_, u);
  float g = gain_;
  for (size_t i = 0; i < n; ++i) {
    const double steps = phase / B;
    const double f = std::floor(steps);
    const auto step = saturate_cast<int64_t>(f);  // a host's absurd tempo puts the phase past any integer
    // A step is open for its first 80% only, so even the all-ones pattern pulses. Phase 4.3 at B
    // 0.25 is step 17.2, which reads entry 1. The unsigned mask also wraps negative steps: -1
    // reads entry 15.
    const bool open = steps - f < 0.8 && pattern[static_cast<uint64_t>(step) & 15u] != 0;
    const float target = open ? 1.0f : 1.0f - depth;
    shape_frame(target, g, 1.0f - k, mix, left[i], right[i]);
    phase += u;
  }
  gain_ = g;
  // Playing takes the phase from the song, so nothing is carried over; once stopped, the free run
  // starts at beat 0.
  phase_ = ctx.transport.playing ? 0.0 : phase;
}

void PumpUnit::reset() {
  phase_ = 0.0;
  gain_ = 1.0f;
  follower_ = 0.0f;
}

void PumpUnit::readout(std::span<float, 8> out) const {
  out[0] = gain_;
  out[1] = sidechain_ ? 1.0f : 0.0f;
}

void PumpUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                       const UnitContext& ctx) {
  // Five values are enough: the sixth, the sidechain switch, is read only after its own size
  // check.
  if (v.size() < kValues - 1) return;
  const size_t n = std::min(left.size(), right.size());
  const double u = beats_per_sample(ctx);
  const double C = rate_beats(v[0]);
  const uint32_t shape = value_index(v[1], 6);
  const float depth = v[2], mix = v[4];
  const float sr = ctx.sample_rate;
  const float k = std::exp(-1.0f / ((0.03f * v[3] + 0.0015f) * sr));
  // Sidechain mode whenever the key covers the whole chunk, however short the chunk is.
  const ProcessContext& t = ctx.transport;
  const bool keyed = v.size() >= kValues && v[5] > 0.5f && !t.sidechain_left.empty() &&
                     !t.sidechain_right.empty() && t.sidechain_left.size() >= n &&
                     t.sidechain_right.size() >= n;
  // The follower stands still outside sidechain mode: back in it, it starts from rest, not on the key it
  // heard when the mode was left.
  if (keyed && !sidechain_) follower_ = 0.0f;
  sidechain_ = keyed;
  double phase = unit_start_phase(ctx, phase_);
  float g = gain_;
  if (sidechain_) {
    // The follower rises with a 2 ms time constant and falls with 60 ms plus 400 ms times the
    // smoothing value.
    const float k_up = std::exp(-1.0f / (0.002f * sr));
    const float k_down = std::exp(-1.0f / ((0.4f * v[3] + 0.06f) * sr));
    float f = follower_;
    for (size_t i = 0; i < n; ++i) {
      const float key = std::max(std::fabs(t.sidechain_left[i]), std::fabs(t.sidechain_right[i]));
      const float c = key > f ? k_up : k_down;
      f += (key - f) * (1.0f - c);
      // The duck is complete once the follower reaches 0.25; louder keys go no deeper.
      const float target = 1.0f - std::min(4.0f * f, 1.0f) * depth;
      shape_frame(target, g, 1.0f - k, mix, left[i], right[i]);
      // The phase advances here too, although the key sets the gain, so a stopped host finds the
      // shapes further along when the key goes.
      phase += u;
    }
    follower_ = f;
  } else {
    constexpr float kPi = std::numbers::pi_v<float>;
    for (size_t i = 0; i < n; ++i) {
      const double c = phase / C;
      // Truncation leaves a negative phase with a negative fraction, which the clamp turns into 0,
      // the cycle's start.
      const float h = std::clamp(static_cast<float>(c - std::trunc(c)), 0.0f, 1.0f);
      float e;
      // Here e is the volume before depth: 1 is untouched, 0 the full duck.
      switch (shape) {
        case 0:
          e = std::pow(std::min(1.6f * h, 1.0f), 1.6f);
          break;
        case 1:
          // Held down until 0.3 of the cycle, then a straight rise that is complete at 0.55.
          e = std::clamp((h - 0.3f) * 4.0f, 0.0f, 1.0f);
          break;
        case 2:
          e = h * h;
          break;
        case 3:
          e = std::pow(1.0f - h, 1.5f);
          break;
        case 4: {
          const float s = std::sin(kPi * h);
          e = s * s;
          break;
        }
        case 5:
          e = h < 0.5f ? 1.0f : 0.0f;
          break;
        default:
          e = std::cos(2.0f * kPi * h) * 0.5f + 0.5f;
          break;
      }
      const float target = 1.0f - (1.0f - e) * depth;
      shape_frame(target, g, 1.0f - k, mix, left[i], right[i]);
      phase += u;
    }
  }
  gain_ = g;
  phase_ = t.playing ? 0.0 : phase;
}

}  // namespace vq::yfx
