// The synth's LFOs: eight shapes, a free rate or a tempo-synced cycle, start phase, fade-in and sixteen
// drawn steps; run shared (one state for every note, optionally following the song position) or per
// voice, once per control chunk.
#pragma once

#include <cstdint>
#include <span>

#include "engine/device.h"
#include "engine/yorl/range_table.h"

namespace vq {

inline constexpr uint32_t kLfoSine = 0;
inline constexpr uint32_t kLfoTriangle = 1;
inline constexpr uint32_t kLfoSawUp = 2;
inline constexpr uint32_t kLfoSawDown = 3;
inline constexpr uint32_t kLfoSquare = 4;
inline constexpr uint32_t kLfoSampleHold = 5;
inline constexpr uint32_t kLfoSmoothRandom = 6;
inline constexpr uint32_t kLfoSteps = 7;  // and any higher value

inline constexpr size_t kLfoRowCount = 25;  // rows per LFO: shape, rate, sync, ... s1..s16
inline constexpr size_t kLfoStepCount = 16;

// Cycle length in beats by sync index 1..15 (4/1 .. 1/32); index 0 (off) is unused.
inline constexpr double kLfoSyncBeats[16] = {0.0,   16.0, 8.0,       4.0,  2.0, 4.0 / 3.0,
                                             1.5,   1.0,  2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0,
                                             0.375, 0.25, 1.0 / 6.0, 0.125};

struct LfoSettings {
  uint32_t shape = kLfoSine;
  uint32_t steps = 8;
  uint32_t sync = 0;  // 0 free, 1..15 the sync table (truncated, at most 15)
  bool retrig = true;
  float rate = 2.0f;         // Hz: the synced rate at the tempo, or the rate row's live value
  float start_phase = 0.0f;  // cycles
  float fade_ms = 0.0f;
  float smooth = 0.0f;  // 0..1, the sliding part of each step
};

struct LfoState {
  float phase = 0.0f;         // [0, 1)
  float fade_elapsed = 0.0f;  // ms since the (re)start
  float held = 0.0f;          // [-1, 1)
  float next = 0.0f;          // [-1, 1)
  uint32_t generator = 0x12345678u;
  float output = 0.0f;
};

// Settings from one LFO's 25 row values (in row order, `lfo1_shape` .. `lfo1_s16`), the rate row's live
// value standing in the rate slot, at `tempo` BPM. Audio thread; no allocation.
LfoSettings lfo_settings_from_rows(std::span<const float, kLfoRowCount> rows, double tempo);

// The shape's value at phase p; the steps are the LFO's 16 step rows. Any thread (the editor's graph
// calls it too); reads only its arguments.
float yorl_lfo_shape_value(float held, float next, const LfoSettings& s, float phase,
                           std::span<const float, kLfoStepCount> steps);

// Restart: phase from the start phase, fade from 0, two fresh random values from `seed`.
// Audio thread; no allocation.
void lfo_restart(LfoState& st, float start_phase, uint32_t seed);

// The fade factor: elapsed / fade time, at most 1; no fade at or below 0.5 ms.
float lfo_fade(const LfoState& st, const LfoSettings& s);

// Rate modulation of a shared LFO: the sum of its rate routes (0 for none), the rate row's present
// normalised position and its range entry.
struct LfoRateMod {
  float sum = 0.0f;
  float position = 0.0f;
  const RangeEntry* range = nullptr;  // needed only when sum is not 0
};

// A shared LFO over one sub-block of `ms` starting at song position `position` (samples): follows the
// song when synced, not retriggering and the transport plays, else runs free. Answers the output.
// Audio thread; no allocation.
float lfo_advance_shared(LfoState& st, const LfoSettings& s, std::span<const float, kLfoStepCount> steps,
                         const LfoRateMod& mod, const ProcessContext& ctx, uint64_t position, float ms);

// A per-voice LFO over one voice chunk of `ms`; `mod` is the voice's own sum for the rate row, ignored
// when synced. Answers the output. Audio thread; no allocation.
float lfo_advance_voice(LfoState& st, const LfoSettings& s, std::span<const float, kLfoStepCount> steps,
                        const LfoRateMod& mod, float ms);

}  // namespace vq
