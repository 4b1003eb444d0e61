// One sounding note of the Yorl synth: its record (pitch, envelopes, LFOs, oscillators, sub, noise,
// filters, modulation sums), the note start with its fixed order of random draws, and the wavetable
// oscillator that reads a band-limited level with unison and warp, one chunk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "engine/yorl/envelope.h"
#include "engine/yorl/lfo.h"
#include "engine/yorl/modulation.h"
#include "engine/yorl/multimode_filter.h"
#include "engine/yorl/sub_noise.h"
#include "engine/yorl/wavetable.h"

namespace vq {

inline constexpr uint8_t kVoiceFree = 0;
inline constexpr uint8_t kVoiceHeld = 1;
inline constexpr uint8_t kVoiceReleased = 2;
inline constexpr uint8_t kVoiceStolen = 3;

inline constexpr size_t kUnisonMax = 16;
inline constexpr size_t kChunkMax = 64;  // frames of the longest voice chunk

inline constexpr uint32_t kWarpOff = 0;
inline constexpr uint32_t kWarpSync = 1;
inline constexpr uint32_t kWarpBendPlus = 2;
inline constexpr uint32_t kWarpBendMinus = 3;
inline constexpr uint32_t kWarpPwm = 4;
inline constexpr uint32_t kWarpMirror = 5;
inline constexpr uint32_t kWarpFm = 6;
inline constexpr uint32_t kWarpRing = 7;
inline constexpr uint32_t kWarpPhaseDist = 8;
inline constexpr uint32_t kWarpQuantize = 9;

// Zeroes the first n frames of a chunk buffer of kChunkMax, in runs of 16: a fixed-size clear compiles to
// a few vector stores where a run of n would be a library call. Audio thread.
inline void clear_chunk(float* p, size_t n) {
  for (size_t j = 0; j < n; j += 16) std::memset(p + j, 0, 16 * sizeof(float));
}

struct OscState {
  uint32_t phase[kUnisonMax] = {};      // one cycle = 2^32
  uint32_t prev_step[kUnisonMax] = {};  // each copy's step of the last chunk
  uint32_t mod_phase = 0;               // the plain modulator signal's phase
  float prev_gain[2] = {};              // level and pan of the last chunk
  float prev_pos = 0.0f;                // the last chunk's position x (frames - 1)
  uint8_t fresh = 1;
  float level_ratio = -1.0f;  // the ratio the cached level was chosen for
  uint32_t level = 0;
  // Each copy's spread and stereo gains as last worked out, for the copy count, blend and width below.
  uint32_t spread_count = 0;  // 0: not worked out
  float spread_blend = 0.0f;
  float spread_width = 0.0f;
  float spread[kUnisonMax] = {};
  float gain_l[kUnisonMax] = {};
  float gain_r[kUnisonMax] = {};
  // The pitch, detune and rate the copies' steps (prev_step) were worked out for; NaN: none.
  float step_hz = std::numeric_limits<float>::quiet_NaN();
  float step_detune = 0.0f;
  float step_rate = 0.0f;
};

// The last level and pan a source's gains were worked out for, so that an unmoved source skips the
// trigonometry.
struct GainMemo {
  float level = -1.0f;
  float pan = 0.0f;
  float gain[2] = {};
};

struct YorlVoice {
  uint8_t state = kVoiceFree;
  int8_t note = 60;
  uint8_t channel = 0;      // 0: no per-note channel
  uint8_t key_channel = 0;  // the channel of the key holding the voice (mono play moves it between keys)
  uint8_t fresh = 1;
  uint64_t serial = 0;
  float velocity = 0.0f;  // 0..1

  float pitch = 60.0f;      // semitones, gliding towards target
  float target = 60.0f;     // the note
  float glide_rate = 0.0f;  // semitones per ms; 0 jumps
  float glide_span = 0.0f;  // semitones from where the glide began to the note
  float random = 0.0f;      // [-1, 1), the source `random`
  uint32_t generator = 1u;  // xorshift32

  ModSums mods;
  float sources[kModSourceCount] = {};

  EnvState env[4];
  LfoState lfo[4];
  OscState osc[3];
  SubState sub;
  NoiseState noise;
  MultimodeFilter filter[2];
  GainMemo gain_memo[5];  // osc1..osc3, sub, noise
  float prev_amp = 0.0f;
  float steal_fade = 1.0f;  // 1 = full level
  // The last exponentials of the pitch: the note's frequency and each oscillator's (and the sub's)
  // offset factor, with what they were worked out from (NaN: nothing yet).
  float base_for = std::numeric_limits<float>::quiet_NaN();
  float base_hz = 0.0f;
  float offset_for[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
  float offset_factor[4] = {};
};

// What a note start reads of the device: the values as set of the four LFO start phases, the three
// oscillators' phase and phase-spread rows, and the live glide time.
struct VoiceStartRows {
  float lfo_phase[4] = {};
  float osc_phase[3] = {};
  float osc_phase_rand[3] = {1.0f, 1.0f, 1.0f};
  float glide_ms = 0.0f;
};

// Starts the voice on a note; the order of its random draws fixes phases and random values.
// Audio thread; no allocation.
void voice_start(YorlVoice& v, const VoiceStartRows& rows, int note, uint8_t channel, float velocity,
                 float glide_from, uint64_t serial, uint32_t seed);

// Frees the voice: state free, envelopes cleared, amp gain 0. Audio thread.
void voice_free(YorlVoice& v);

// The band-limited level for a phase step, ceil(2 log2(max(ratio, 1e-9) x 2046)) within 0..20, the
// ratio being cycles per sample. Any thread.
size_t osc_level_for(float cycles_per_sample);

// trunc(min(ratio, 0.49) x 2^32); a ratio that is not positive gives 0. Any thread.
uint32_t osc_phase_step(float cycles_per_sample);

// One oscillator's chunk, worked out by the caller from the modulated rows.
struct OscChunk {
  const Wavetable* table = nullptr;
  float hz = 440.0f;
  float rate = 48000.0f;
  float position = 0.0f;  // 0..1 over the frames
  uint32_t unison = 1;    // 1..16
  float detune = 0.0f;
  float blend = 0.0f;
  float width = 0.0f;
  uint32_t warp = kWarpOff;
  float warp_amount = 0.0f;
  const float* modulator = nullptr;  // the warp source's plain signal (fm, ring), n values
  float modulator_hz = 0.0f;         // its frequency (fm's brightness)
};

// Renders the oscillator's stereo signal (before its level and pan) into out_l, out_r (overwritten),
// n <= 64 frames, running its copies' phases and ramps. Audio thread; no allocation.
void osc_render(OscState& s, const OscChunk& c, float* out_l, float* out_r, size_t n);

// A plain single-copy signal of one frame at `hz` from `phase` (advanced), n frames. Audio thread.
void osc_plain_signal(const Wavetable& table, size_t frame, float hz, float rate, uint32_t& phase, float* out,
                      size_t n);

}  // namespace vq
