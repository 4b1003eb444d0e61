// LFO shapes, restarts and the two ways of advancing: free running and following the song position.
#include "engine/yorl/lfo.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/tempo.h"
#include "engine/yorl/yorl_random.h"

namespace vq {
namespace {

// Truncation of a row value into 0..hi; NaN and negatives read as 0.
inline uint32_t trunc_index(float v, uint32_t hi) {
  if (!(v > 0.0f)) return 0;
  return v >= static_cast<float>(hi) ? hi : static_cast<uint32_t>(v);
}

// x reduced into [0, 1).
inline double wrap01(double x) {
  double r = std::fmod(x, 1.0);
  if (r < 0.0) r += 1.0;
  return r >= 1.0 ? 0.0 : r;
}

// Held inside the float range: a host may report a tempo no song has (1e300 BPM).
inline float synced_rate(double tempo, uint32_t index) {
  const double hz = tempo / 60.0 / kLfoSyncBeats[index];
  return hz > 0.0 ? static_cast<float>(std::min(hz, static_cast<double>(std::numeric_limits<float>::max())))
                  : 0.0f;  // a tempo at or below 0 stands still
}

// Phase step with wrap; a new cycle moves the random values on.
inline void run_free(LfoState& st, float rate, float ms) {
  // A step past the float range would leave the phase NaN for good; one that large has no fraction left
  // anyway, so it just begins a cycle.
  const float step = rate * ms / 1000.0f;
  st.phase = std::isfinite(step) ? st.phase + step : 1.0f;
  if (st.phase >= 1.0f) {
    st.phase -= std::floor(st.phase);
    st.held = st.next;
    st.next = bipolar(xorshift_draw(st.generator));
  }
}

inline float finish(LfoState& st, const LfoSettings& s, std::span<const float, kLfoStepCount> steps) {
  st.output = yorl_lfo_shape_value(st.held, st.next, s, st.phase, steps) * lfo_fade(st, s);
  return st.output;
}

}  // namespace

LfoSettings lfo_settings_from_rows(std::span<const float, kLfoRowCount> rows, double tempo) {
  LfoSettings s;
  s.shape = trunc_index(rows[0], kLfoSteps);
  s.sync = trunc_index(rows[2], 15);
  s.retrig = rows[3] > 0.5f;
  s.rate = s.sync != 0 ? synced_rate(tempo, s.sync) : rows[1];
  s.start_phase = rows[5];
  s.fade_ms = rows[6];
  s.smooth = rows[7];
  s.steps = trunc_index(rows[8], 16);
  return s;
}

float yorl_lfo_shape_value(float held, float next, const LfoSettings& s, float p,
                           std::span<const float, kLfoStepCount> steps) {
  switch (s.shape) {
    case kLfoSine:
      return std::sin(2.0f * std::numbers::pi_v<float> * p);
    case kLfoTriangle:
      return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
    case kLfoSawUp:
      return 2.0f * p - 1.0f;
    case kLfoSawDown:
      return 1.0f - 2.0f * p;
    case kLfoSquare:
      return p < 0.5f ? 1.0f : -1.0f;
    case kLfoSampleHold:
      return held;
    case kLfoSmoothRandom:
      return held + (next - held) * (3.0f - 2.0f * p) * p * p;
    default:
      break;
  }
  const uint32_t m = std::clamp<uint32_t>(s.steps, 2, 16);
  const float pc = p > 0.0f ? std::min(p, 0.999999f) : 0.0f;  // NaN reads as 0
  const float x = static_cast<float>(m) * pc;
  const float whole = std::trunc(x);
  const uint32_t k = static_cast<uint32_t>(whole) % m;
  float v = steps[k];
  if (s.smooth > 0.001f) {
    const float t = std::clamp((x - whole - (1.0f - s.smooth)) / s.smooth, 0.0f, 1.0f);
    v += (steps[(k + 1) % m] - v) * t;
  }
  return v;
}

void lfo_restart(LfoState& st, float start_phase, uint32_t seed) {
  st.phase = static_cast<float>(wrap01(static_cast<double>(start_phase)));
  st.fade_elapsed = 0.0f;
  const uint32_t a = xorshift32(seed | 1u);
  const uint32_t b = xorshift32(a);
  st.held = bipolar(a);
  st.next = bipolar(b);
  st.generator = b;
}

float lfo_fade(const LfoState& st, const LfoSettings& s) {
  if (!(s.fade_ms > 0.5f)) return 1.0f;
  return std::min(st.fade_elapsed / s.fade_ms, 1.0f);
}

float lfo_advance_shared(LfoState& st, const LfoSettings& s, std::span<const float, kLfoStepCount> steps,
                         const LfoRateMod& mod, const ProcessContext& ctx, uint64_t position, float ms) {
  uint32_t index = std::min<uint32_t>(s.sync, 15);
  float rate = s.rate;
  if (mod.sum != 0.0f) {
    if (s.sync != 0) {
      // Each 0.1 of modulation moves one step through the sync table.
      const long shifted = std::lround(10.0f * mod.sum) + static_cast<long>(index);
      index = static_cast<uint32_t>(std::clamp<long>(shifted, 1, 15));
      rate = synced_rate(ctx.tempo, index);
    } else if (mod.range != nullptr) {
      rate = range_value(*mod.range, mod.position + mod.sum);
    }
  }
  if (s.sync != 0 && !s.retrig && ctx.playing) {
    const bool mapped = ctx.tempo_map != nullptr && !ctx.tempo_map->tempo.empty();
    const double seconds =
        static_cast<double>(mapped ? position : shifted_position(position, ctx.beat_shift)) /
        static_cast<double>(ctx.sample_rate);
    const double beats =
        mapped ? tempo_map_beats_at(ctx.tempo_map->tempo, seconds) : seconds * ctx.tempo / 60.0;
    const double cycles = beats / kLfoSyncBeats[index];
    // Beats past the double range (an absurd tempo) have no fraction left either.
    const double fraction = std::isfinite(cycles) ? cycles - std::trunc(cycles) : 0.0;
    const float phase = static_cast<float>(wrap01(fraction + static_cast<double>(s.start_phase)));
    if (st.phase - 0.5f > phase) {
      st.held = st.next;
      st.next = bipolar(xorshift_draw(st.generator));
    }
    st.phase = phase;
  } else {
    run_free(st, rate, ms);
  }
  // The fade runs on in song mode too; otherwise a faded LFO that follows the song stays silent.
  st.fade_elapsed += ms;
  return finish(st, s, steps);
}

float lfo_advance_voice(LfoState& st, const LfoSettings& s, std::span<const float, kLfoStepCount> steps,
                        const LfoRateMod& mod, float ms) {
  float rate = s.rate;
  if (mod.sum != 0.0f && s.sync == 0 && mod.range != nullptr)
    rate = range_value(*mod.range, mod.position + mod.sum);
  run_free(st, rate, ms);
  st.fade_elapsed += ms;
  return finish(st, s, steps);
}

}  // namespace vq
