// The voice envelopes: attack, hold, decay, sustain and release, each timed segment with its own curve,
// advanced once per chunk by the chunk's duration; the output is constant over the chunk.
#pragma once

#include <cstdint>

namespace vq {

inline constexpr uint8_t kEnvIdle = 0;
inline constexpr uint8_t kEnvAttack = 1;
inline constexpr uint8_t kEnvHold = 2;
inline constexpr uint8_t kEnvDecay = 3;
inline constexpr uint8_t kEnvSustain = 4;
inline constexpr uint8_t kEnvRelease = 5;

struct EnvSettings {
  float attack = 2.0f;         // ms
  float hold = 0.0f;           // ms
  float decay = 300.0f;        // ms
  float sustain = 1.0f;        // 0..1
  float release = 120.0f;      // ms
  float attack_curve = 0.0f;   // -1..1: positive rises fast then eases, negative starts slow
  float decay_curve = 0.5f;    // -1..1
  float release_curve = 0.5f;  // -1..1
};

struct EnvState {
  float progress = 0.0f;     // 0..1 within the stage
  float output = 0.0f;       // the last value
  float start_level = 0.0f;  // where the attack or the release starts from
  uint8_t stage = kEnvIdle;
};

// The segment curve at progress t: linear for |c| < 0.001, else (1 - e^(kt)) / (1 - e^k), k = -6c.
// Any thread; no allocation.
float env_shape(float curve, float t);

// Advances by dt milliseconds, possibly through several stages, and answers the new output.
// Audio thread; no allocation.
float env_advance(EnvState& e, float dt_ms, const EnvSettings& s);

// Note start: attack from 0. Audio thread; no allocation.
inline void env_start(EnvState& e) { e = EnvState{0.0f, 0.0f, 0.0f, kEnvAttack}; }
// Note end: release from the present output, unless idle or already releasing.
inline void env_release(EnvState& e) {
  if (e.stage == kEnvIdle || e.stage == kEnvRelease) return;
  e.stage = kEnvRelease;
  e.progress = 0.0f;
  e.start_level = e.output;
}
// Mono re-targeting: a new attack from the present output.
inline void env_retrigger(EnvState& e) {
  e.stage = kEnvAttack;
  e.progress = 0.0f;
  e.start_level = e.output;
}

}  // namespace vq
