// The vocoder's own carrier: eight voices of one to five detuned oscillators whose notes follow the
// sung pitch, hold a chord, come from MIDI or form key chords (harmony), plus its noise source.
// All state lives in the Vocoder record; every function here runs on the audio thread and never
// allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/device.h"
#include "engine/dsp/vocal/vocoder.h"

namespace vq {

// Non-negative remainder of a note or pitch-class sum by 12.
inline int32_t mod12(int64_t x) {
  const int64_t r = x % 12;
  return static_cast<int32_t>(r < 0 ? r + 12 : r);
}

// The notes of `shape` (0 unison, 1 octave, 2 fifth, 3 triad, 4 seventh, 5 open) on `root`; triads,
// sevenths and open chords walk the scale when it has 5 to 8 notes. Any thread; no allocation.
CarrierChord carrier_chord(int32_t root, uint64_t shape, const std::array<uint8_t, 12>& mask);

// What one control step leaves for the Tap.
struct CarrierControl {
  uint32_t gated_classes = 0;  // bit k: a gated voice sounds pitch class k
  float lowest_pitch = 0.0f;   // lowest gated pitch (MIDI note), 0 when none is gated
};

// One MIDI event in midi mode: note on, note off, all notes off / all sound off.
void carrier_event(Vocoder& v, const BlockEvent& e);
// The control step, every 16 samples: note source, glides, levels, oscillator increments, normaliser.
CarrierControl carrier_control_step(Vocoder& v);
// After every finished pitch analysis: the sung pitch, the snapped note and the note or chord choice.
void carrier_follow_pitch(Vocoder& v);
// The synthesiser's next `count` samples (before the noise crossfade), at most the rest of one control
// block: levels, increments and the normaliser hold between control steps, so the voices run side by side
// in lanes, each lane with the arithmetic of one voice on its own.
void carrier_synth_block(Vocoder& v, float* out, size_t count);

// The noise source's value for one state of its 32-bit xorshift, uniform in [-1, 1).
inline float carrier_noise_value(uint32_t s) {
  return static_cast<float>(s >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

}  // namespace vq
