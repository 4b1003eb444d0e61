// The LFO clock shared by the modulation devices (free in Hz or locked to the song in beats); their
// parameter glides come with it from the kit.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/device.h"
#include "engine/dsp/common/smoother.h"

namespace vq {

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
