// One synthesised drum voice (sine body with pitch sweep, filtered noise with an optional clap envelope,
// six-square "metal" layer, click), the fixed voice table and the four kits' voice settings.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vq {

inline constexpr int kDrumVoiceCount = 12;

enum class DrumVoice : uint8_t {
  Kick,
  Snare,
  Clap,
  Rim,
  Hat,
  OpenHat,
  TomLow,
  TomMid,
  TomHigh,
  Crash,
  Ride,
  Perc,
};

struct DrumVoiceInfo {
  std::string_view name;   // "kick"
  std::string_view label;  // "Kick"
  uint8_t note;            // General MIDI note
  std::string_view group;  // level parameter of the voice's group
};

// In voice order. Any thread.
const std::array<DrumVoiceInfo, kDrumVoiceCount>& drum_voice_table();

struct DrumVoiceParams {
  float start_hz = 100.0f;
  float end_hz = 100.0f;
  float pitch_tau = 0.03f;  // s
  float body_level = 0.0f;
  float body_tau = 0.1f;  // s
  float noise_level = 0.0f;
  float noise_tau = 0.03f;       // s
  float noise_cutoff = 3000.0f;  // Hz
  float noise_q = 0.7f;
  float metal_level = 0.0f;
  float metal_tau = 0.05f;   // s
  float metal_base = 40.0f;  // Hz
  float click_level = 0.0f;
  float pan = 0.0f;  // -1 left .. +1 right
  float level = 1.0f;
  uint8_t noise_mode = 0;  // 0 low-pass, 1 band-pass, 2 high-pass
  bool clap = false;
};

// The decay factors and noise and metal filter coefficients of a sounding voice, which take
// transcendental functions: kept with what they were worked out from, and worked out again when that
// changes (NaN: not yet).
struct DrumVoiceMemo {
  float rate = std::numeric_limits<float>::quiet_NaN();
  float decay = 0.0f, tone = 0.0f;
  float body_tau = 0.0f, noise_tau = 0.0f, metal_tau = 0.0f, pitch_tau = 0.0f;
  float noise_cutoff = 0.0f, noise_q = 0.0f;
  float f_body = 0.0f, f_noise = 0.0f, f_metal = 0.0f, f_pitch = 0.0f;
  float na1 = 0.0f, na2 = 0.0f, na3 = 0.0f, nk = 0.0f;  // the noise filter
  float ma1 = 0.0f, ma2 = 0.0f, ma3 = 0.0f;             // the metal filter
};

struct DrumVoiceState {
  uint32_t counter = 0;  // samples since the trigger
  float velocity_gain = 0.0f;
  float body_phase = 0.0f;  // turns, 0..1
  std::array<float, 6> metal_phase{};
  float noise_s1 = 0.0f, noise_s2 = 0.0f;
  float metal_s1 = 0.0f, metal_s2 = 0.0f;
  uint32_t noise_state = 0x12345678u;
  float body_env = 0.0f, noise_env = 0.0f, metal_env = 0.0f;
  float last_out = 0.0f;
  float xfade_value = 0.0f;
  uint32_t xfade_count = 0;
  float fade_gain = 1.0f;
  bool sounding = false;
  DrumVoiceMemo memo;
};

// What a stretch of rendering needs from the machine around the voices.
struct DrumRenderSettings {
  float rate = 48000.0f;
  float tune = 1.0f;   // frequency factor
  float decay = 1.0f;  // multiplier of the body, noise and metal time constants
  float tone = 0.0f;   // -1..1, octaves of the noise and metal cutoffs
};

// Settings of a voice in a kit (0 Studio, 1 Deep, 2 Electro, 3 Dusty; clamped). Any thread; no allocation.
DrumVoiceParams drum_kit_voice(uint32_t kit, DrumVoice voice);

// Puts a voice into its idle state, noise generator at its seed. Any thread; no allocation.
void drum_idle(DrumVoiceState& v);
// Starts a voice from the top; a sounding voice hands its last output to a 96-sample crossfade.
// Audio thread; no allocation.
void drum_trigger(DrumVoiceState& v, float velocity_gain);
// Adds `count` samples of one voice (level already includes its group gain) into the buffers; idle
// voices cost nothing. Audio thread; no allocation.
void drum_voice_render(DrumVoiceState& v, const DrumVoiceParams& p, float level, const DrumRenderSettings& s,
                       float* left, float* right, uint32_t count);
// Adds `count` samples of all twelve voices (levels[v] includes the group gain), the same as
// drum_voice_render for each voice in turn, computed several voices side by side. Audio thread; no
// allocation.
void drum_voices_render(std::array<DrumVoiceState, kDrumVoiceCount>& voices,
                        const std::array<DrumVoiceParams, kDrumVoiceCount>& params,
                        const std::array<float, kDrumVoiceCount>& levels, const DrumRenderSettings& s,
                        float* left, float* right, uint32_t count);

}  // namespace vq
