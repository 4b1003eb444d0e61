// The LFO clock shared by the modulation devices (free in Hz or locked to the song in beats) and the
// one-pole parameter smoother that they and the delay use.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/device.h"

namespace vq {

namespace modfx {

// A one-pole smoothed parameter. The first set() after construction jumps to the target so a new device
// starts at its parameters instead of gliding from 0. (Kept in its own namespace: the reverb has a
// smoother of the same name.)
struct SmoothedParam {
  float value = 0.0f;
  float target = 0.0f;
  float coeff = 0.002f;  // per step, 1 - exp(-1 / (T x rate))
  bool primed = false;

  // Audio or main thread; no allocation.
  void set(float t) {
    target = t;
    if (!primed) {
      value = t;
      primed = true;
    }
  }
  // Audio thread; no allocation. One step toward the target.
  float step() {
    value += (target - value) * coeff;
    return value;
  }
  void snap() { value = target; }
};

}  // namespace modfx

// The clock state; all zero after construction and reset.
struct ModLfo {
  double phase = 0.0;          // cycles, 0 <= phase < 1, at the end of the last block
  double beat_position = 0.0;  // song beats at the end of the last synced block
  double anchor_phase = 0.0;   // phase where the present free-running stretch began
  uint64_t sample_count = 0;   // samples run since the anchor
  double increment = 0.0;      // per-sample increment of the free stretch (0 while synced)
};

struct LfoBlock {
  double start = 0.0;      // cycles, 0 <= start < 1
  double increment = 0.0;  // cycles per sample
  float rate = 0.0f;       // Hz
};

// Wraps into [0, 1) in double precision; NaN and infinities give 0. Any thread.
double mod_wrap(double x);

// frac(x) = x - floor(x) in single precision, for the per-sample phases. Any thread.
inline float mod_frac(float x) { return x - std::floor(x); }

// Advances the clock over one block of `frames` and returns its start phase and increment. Reads the
// context's tempo, song position and playing flag. A sample rate of 0 or below holds the phase.
// Audio thread; no allocation.
LfoBlock mod_lfo_advance(ModLfo& lfo, const ProcessContext& ctx, float sample_rate, float rate_hz,
                         float sync_beats, uint64_t frames);

}  // namespace vq
