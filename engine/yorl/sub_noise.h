// The voice's sub oscillator (one to three octaves down, four basic shapes read from the sub table) and
// its stereo noise (white, pink, brown, digital, with a tone control and width), one chunk at a time.
// Both hand back plain signals; the caller adds them into the buses of their route with a gain ramp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq {

// Level-major band-limited blocks of 2049 samples (2048 of a cycle and a guard), 21 levels x frames.
struct SubTable {
  const float* samples = nullptr;  // 21 x frames x 2049 values, or null for none
  uint32_t frames = 0;
};

// Left and right gains of one chunk, ramped from start to target.
struct GainRamp {
  float start[2] = {};
  float target[2] = {};
};

struct SubState {
  uint32_t phase = 0;      // one cycle = 2^32
  uint32_t prev_step = 0;  // phase step of the previous chunk
  float prev_gain[2] = {};
};

struct NoiseState {
  uint32_t gen[2] = {1, 1};  // xorshift32 per side
  float pink[3][2] = {};     // [pole][side]
  float brown[2] = {};
  float held[2] = {};    // digital noise's held value
  float counter = 0.0f;  // digital step counter, shared by both sides
  float colour[2] = {};  // tone filter state
  float prev_gain[2] = {};
};

inline constexpr uint32_t kNoiseWhite = 0;
inline constexpr uint32_t kNoisePink = 1;
inline constexpr uint32_t kNoiseBrown = 2;
inline constexpr uint32_t kNoiseDigital = 3;  // and any higher type

// The pan law with a level: theta = (pan + 1) pi / 4, left sqrt2 cos, right sqrt2 sin; the ramp starts
// at the targets when the voice is fresh, else at `prev`, which takes the targets. Audio thread.
GainRamp pan_gain_ramp(float level, float pan, bool fresh, float (&prev)[2]);

// Adds in x gain into bus over n frames, gain j = start + (j + 1) (target - start) / n. Audio thread.
void add_ramped(const GainRamp& g, const float* in_l, const float* in_r, float* bus_l, float* bus_r,
                size_t n);

// One chunk of the sub at `hz` into mono out[0..n); shape picks the frame (clamped into the table).
// An absent table gives silence but still runs the phase. Audio thread; no allocation.
void sub_render(SubState& s, const SubTable& table, uint32_t shape, float hz, float rate, bool fresh,
                float* out, size_t n);

// The sub while off but heard by an oscillator's fm or ring: the phase runs, nothing is written.
void sub_advance_silent(SubState& s, float hz, float rate, size_t n);

// Noise seeds of a new note from one draw r of the voice generator; clears the filter states.
void noise_start(NoiseState& s, uint32_t r);

// One chunk of noise into out_l, out_r; `pitch` (semitones) times the digital noise; color -1..1 darkens
// or thins; width 0..1. Audio thread; no allocation.
void noise_render(NoiseState& s, uint32_t type, float pitch, float color, float width, float rate,
                  float* out_l, float* out_r, size_t n);

}  // namespace vq
