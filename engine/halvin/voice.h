// The 64 sample voices of a Halvin device: starting one from a zone (velocity layer and crossfade, round
// robin, pitch, stealing and headroom), the fade and the release, and rendering one voice.
// Audio thread; nothing here allocates or locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/halvin/loader.h"

namespace vq {

inline constexpr size_t kSampledVoices = 64;
inline constexpr size_t kRoundRobinSlots = 4096;
inline constexpr uint8_t kNoKey = 0xFF;

struct SampledVoice {
  float gain_a = 1.0f, gain_b = 0.0f;  // equal-power weights of layer A and the crossfade layer B
  double position = 0.0;               // frames of the take
  double rate = 1.0;                   // frames per output frame before pitch bend
  double target_rate = 1.0;
  double rate_step = 1.0;  // per-frame factor of `rate` while gliding; 1 = no glide
  uint64_t serial = 0;
  uint32_t layer_a = 0, layer_b = 0;
  uint16_t rr_a = 0, rr_b = 0;
  float velocity_gain = 0.0f;
  float envelope = 1.0f;
  float attack_step = 0.0f;
  float release_factor = 1.0f;
  float fade_level = 1.0f;
  float fade_step = 0.0f;
  uint32_t delay = 0;                   // frames before the voice sounds
  float level = 0.0f;                   // smoothed peak
  uint32_t articulation = 0, zone = 0;  // whole indices: a manifest may hold 65,536 zones and more
  uint8_t layer_count = 1;
  uint8_t note = 0;
  uint8_t key = kNoKey;     // releasing key; none for attached sounds
  uint8_t string = kNoKey;  // 128 or more: none
  uint8_t kind = 0;
  bool active = false;
  bool retired = false;  // belongs to the replaced instrument
  bool held = false;
  bool releasing = false;
};

struct VoicePool {
  std::array<SampledVoice, kSampledVoices> voices{};
  std::array<uint16_t, kRoundRobinSlots> rr_counters{};
  uint64_t serial_counter = 0;
  double bend_ratio = 1.0;
  float sample_rate = 48000.0f;
};

struct VoiceStart {
  size_t articulation = 0;
  size_t zone = 0;
  float velocity = 64.0f;  // 1..127 after shaping
  float velocity_gain = 1.0f;
  float offset_ms = 0.0f;
  float attack_ms = 0.0f;
  uint32_t delay = 0;
  float cents = 0.0f;
  uint8_t note = 60;
  uint8_t key = kNoKey;
  uint8_t string = kNoKey;
};

// The started voice's index, or none when the articulation, zone or its layers do not exist.
std::optional<size_t> voice_start(VoicePool& pool, std::span<const LoadedArticulation> articulations,
                                  const VoiceStart& request);
// Starts or speeds up a fade that ends the voice within `ms`.
void voice_fade(SampledVoice& voice, float sample_rate, float ms);
// Starts the release (60 dB over release_ms, at least 1 ms) once; one-shot kinds play out.
void voice_release(SampledVoice& voice, float sample_rate, float release_ms);

// Adds one voice into left and right over `frames`; g0 and g1 weight the instrument's two outputs.
void voice_render(VoicePool& pool, size_t index, std::span<const LoadedArticulation> articulations, float g0,
                  float g1, float* left, float* right, size_t frames);

}  // namespace vq
