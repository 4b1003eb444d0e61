// The parts of the Yorl modulation that stand alone: route sums into per-row depths, the one rule by
// which a modulated row gets its value, the 12 ms parameter glide on normalised positions, the
// controller glide, and the chaos and follower sources. All run at control rate inside the render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/yorl/range_table.h"

namespace vq {

inline constexpr size_t kModSourceCount = 23;  // 0 none, 1..22 the sources
inline constexpr size_t kModMaxRoutes = 32;

inline constexpr uint8_t kSrcEnv1 = 1;
inline constexpr uint8_t kSrcLfo1 = 5;
inline constexpr uint8_t kSrcVelocity = 9;
inline constexpr uint8_t kSrcKeytrack = 10;
inline constexpr uint8_t kSrcAftertouch = 11;
inline constexpr uint8_t kSrcModwheel = 12;
inline constexpr uint8_t kSrcPitchbend = 13;
inline constexpr uint8_t kSrcRandom = 14;
inline constexpr uint8_t kSrcMacro1 = 15;
inline constexpr uint8_t kSrcChaos = 19;
inline constexpr uint8_t kSrcFollower = 20;
inline constexpr uint8_t kSrcNotePressure = 21;
inline constexpr uint8_t kSrcNoteSlide = 22;

// A compiled modulation slot.
struct ModRoute {
  float amount = 0.0f;  // -1..1
  uint16_t dst = 0;     // parameter row 0..500
  uint8_t src = 0;      // 1..22
  uint8_t via = 0;      // 0 none, else 1..22
};

// Mod sums of one voice (or of the global routes) and the rows they touched.
struct ModSums {
  float sum[501] = {};
  uint16_t touched[kModMaxRoutes] = {};
  uint32_t touched_count = 0;
};

// Clears the rows touched last time, then adds each route's amount x source (x via) in order. Routes
// past 32, sources past 22 and rows past 500 cannot come from the route build; they are limited here
// (and asserted in debug builds). Audio thread; no allocation.
void mod_sums_build(ModSums& m, std::span<const ModRoute> routes,
                    std::span<const float, kModSourceCount> sources);

// Clears every touched row (a note start). Audio thread; no allocation.
void mod_sums_clear(ModSums& m);

// A row's value under a mod sum: the live value when the sum is exactly 0, else the row's curve at
// clamp(position + sum, 0, 1). Any thread; no allocation.
inline float mod_value(const RangeEntry& e, float position, float live, float sum) {
  return sum == 0.0f ? live : range_value(e, position + sum);
}

// The keytrack source of a glided pitch: (pitch - 60) / 60 within -1..1.
inline float keytrack_source(float pitch) {
  const float k = (pitch - 60.0f) / 60.0f;
  return k > -1.0f ? (k < 1.0f ? k : 1.0f) : -1.0f;
}

// The parameter glide over one sub-block of `ms`: each listed row's position moves towards its target
// by 1 - e^(-ms/12) and its live value follows the curve; a row within 1e-5 lands on its target and on
// the value as set. Answers whether any row moved. Arrays are indexed by row (at least 501 long).
// Audio thread; no allocation.
bool mod_smooth_params(std::span<const uint16_t> rows, std::span<float> position,
                       std::span<const float> target, std::span<float> live, std::span<const float> set,
                       std::span<const RangeEntry> ranges, float ms);

// Performance controllers glided with an 8 ms time constant.
struct ControllerGlide {
  float macro[4] = {};
  float bend = 0.0f;      // -1..1
  float wheel = 0.0f;     // 0..1
  float pressure = 0.0f;  // 0..1
};
// Audio thread; no allocation.
void controller_glide_step(ControllerGlide& c, std::span<const float, 4> macros, float bend, float wheel,
                           float pressure, float ms);

// The chaos source: a Lorenz system (sigma 10, rho 28, beta 8/3) in Euler steps of at most 0.01.
struct ChaosState {
  float x = 0.1f, y = 0.0f, z = 20.0f;
  float value = 0.0f;  // clamp(x / 18, -1, 1)
};
// Advances by rate_hz x ms x 0.0009 time units and answers the value. Audio thread; no allocation.
float chaos_step(ChaosState& c, float rate_hz, float ms);

// The follower source: level = min(3 x peak, 1), rising in 4 ms, falling in 160 ms. Audio thread.
float follower_step(float& follower, float peak, float ms);

// What a voice's source values are made of in one chunk.
struct VoiceSourceInputs {
  float env[4] = {};              // this chunk's envelope outputs
  float lfo[4] = {};              // the voice's own or the shared LFO outputs
  float velocity = 0.0f;          // 0..1
  float pitch = 60.0f;            // glided pitch before this chunk's glide step, semitones
  float random = 0.0f;            // the note's random value
  uint8_t channel = 0;            // the note's MIDI channel; 0 = no per-note channel
  float channel_pressure = 0.0f;  // the note channel's pressure as the note handling keeps it
  float channel_slide = 0.0f;     // the note channel's slide (channel 0 included)
};

// The 23 source values of a voice: envelopes, LFOs, velocity, keytrack, the glided controllers and
// macros, random, chaos, follower, and the per-note pressure (the smoothed aftertouch on channel 0) and
// slide. Audio thread; no allocation.
void voice_sources(std::span<float, kModSourceCount> out, const VoiceSourceInputs& in,
                   const ControllerGlide& c, float chaos, float follower);

// The global source values while no voice sounds: envelopes 0, the glided controllers and macros,
// chaos and follower; velocity, keytrack, random, the LFOs and the per-note values keep what the last
// voice left. Audio thread; no allocation.
void idle_sources(std::span<float, kModSourceCount> values, const ControllerGlide& c, float chaos,
                  float follower);

}  // namespace vq
