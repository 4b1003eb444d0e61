// The Ostrel vocoder: the voice (modulator) is split into 8..32 bands whose envelopes shape the same
// bands of a carrier (its own synth, or the audio on the second input), with consonant noise, a level
// gate, stereo spread and all-pass smearing. No latency.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/vocal/pitch_tracker.h"
#include "engine/param_binding.h"
#include "engine/tap.h"

namespace vq {

// What vocoder_set_params stores, as the processing reads it.
struct VocoderSettings {
  uint64_t sidechain = 0;  // 1: the carrier comes from the second input when routed
  uint64_t notes = 3;      // 0 follow, 1 chord, 2 midi, 3 harmony
  uint64_t chord = 3;      // 0 unison .. 5 open
  uint64_t key = 0;
  uint64_t wave = 3;  // 0 saw, 1 square, 2 pulse, 3 super
  uint64_t bands = 20;
  int32_t root = 48;
  int32_t octave = 0;
  float snap = 1.0f;
  float glide_ms = 25.0f;
  std::array<uint8_t, 12> scale_mask = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  float detune = 0.3f;
  float noise = 0.04f;
  float low_hz = 90.0f;
  float high_hz = 9000.0f;
  float formant = 0.0f;  // semitones, the target of the formant glide
  float sharpness = 0.5f;
  float clarity = 0.6f;
  float consonants = 0.6f;
  float attack_ms = 3.0f;
  float release_ms = 60.0f;
  float gate_db = -60.0f;
  float tilt_db = 0.0f;
  float width = 0.35f;
  float mix = 1.0f;
  float output_gain = 1.0f;  // linear
  uint8_t freeze = 0;
};

// The design of one of the 32 band slots: three cascaded band-pass sections for the voice and for the
// carrier share these coefficients (b1 = 0, b2 = -b0).
struct VocoderBand {
  float an_b0 = 0.0f, an_a1 = 0.0f, an_a2 = 0.0f;  // analysis coefficients
  float ca_b0 = 0.0f, ca_a1 = 0.0f, ca_a2 = 0.0f;  // carrier coefficients
  float tilt_gain = 0.0f;                          // 0 mutes the band
  float gain_left = 1.0f;
  float gain_right = 1.0f;
};

// Eight bands side by side, so the band filters run as vector arithmetic (two SSE or one AVX register).
using VocoderLane = lanes::F8;

// The running band state, structure-of-arrays: lane group g holds bands 8g .. 8g + 7. The sections run
// without their b0: each passes u (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2), and the cascade's output is scaled
// by b0^3 once. Bands at or above the band count carry zero gains and zero level gains, so they add
// nothing.
struct VocoderLanes {
  static constexpr int kWidth = 8;
  static constexpr int kGroups = 4;
  VocoderLane an_gain[kGroups], an_a1[kGroups], an_a2[kGroups];  // gain: b0^3
  VocoderLane ca_gain[kGroups], ca_a1[kGroups], ca_a2[kGroups];
  VocoderLane an_s1[3][kGroups], an_s2[3][kGroups];  // analysis sections' states
  VocoderLane ca_s1[3][kGroups], ca_s2[3][kGroups];  // carrier sections' states
  VocoderLane voice_env[kGroups], carrier_env[kGroups];
  VocoderLane level_gain[kGroups];
  VocoderLane gain_left[kGroups], gain_right[kGroups];
  VocoderLane tilt[kGroups];  // the bands' tilt gains, for the levelling
  VocoderLane peak[kGroups];  // output peak since the last published frame
};

struct CarrierVoice {
  float target_pitch = 48.0f;  // MIDI note
  float pitch = 48.0f;         // MIDI note, fractional
  float level = 0.0f;
  float gate = 0.0f;
  uint32_t start_stamp = 0;
  std::array<float, 5> phases{};
  std::array<float, 5> increments{};
  float increments_for = __builtin_nanf("");  // the pitch (with the MIDI offset) they were worked out for
  uint8_t midi_note = 255;                    // 255 = none
};

// Up to four notes stacked on a root.
struct CarrierChord {
  std::array<int32_t, 4> notes{};
  uint32_t count = 1;
};

// The control step's last chord with the root, shape and scale it was built from.
struct CarrierChordMemo {
  int32_t root = 0;
  uint64_t shape = 0;
  std::array<uint8_t, 12> mask{};
  bool known = false;
  CarrierChord chord;
};

// The carrier control step's coefficients and unison ratios, with the settings they were worked out for.
struct CarrierRates {
  float sample_rate = -1.0f, glide_ms = -1.0f, detune = -1.0f;
  uint64_t wave = 0;
  bool midi = false, known = false;
  float glide = 0.0f, attack = 0.0f, release = 0.0f;
  uint32_t unison = 1;
  std::array<float, 5> ratio{};
};

// The per-sample glide and gate coefficients at the device's rate, with the rate and gate they were worked
// out for.
struct VocoderBlockRates {
  float sample_rate = -1.0f, gate_db = __builtin_nanf("");
  bool known = false;
  float c_sib = 0.0f, c_pow = 0.0f, gate_open = 0.0f, gate_close = 0.0f, c_fade = 0.0f, c_cenv = 0.0f,
        c_out = 0.0f, threshold = 0.0f;
  // The largest input power whose square root is at most the threshold, so that sqrt(power) > threshold
  // exactly when power > it; NaN where the threshold is outside the normal range of its square.
  float power_threshold = 0.0f;
};

struct Vocoder final : public MeteredDevice {
  static constexpr int kBandSlots = 32;

  PitchTracker tracker;
  ParamBinding bound;  // the row's values, as last applied
  VocoderSettings settings;
  double project_key = -1.0;   // the map's _pkey; below 0 (or NaN) for none
  double project_scale = 2.0;  // the map's _pscale
  bool project_has_scale = false;
  uint8_t design_due = 0;  // a set_param left the band redesign to the next block

  uint64_t band_count = 20;
  uint64_t designed_bands = 0;  // the bands value, low, high and sharpness of the last design
  float designed_low = 0.0f, designed_high = 0.0f, designed_sharpness = 0.0f;
  // The low, high and sharpness the design reads. Once the bands have sounded they glide toward the
  // settings: the sections keep their states without b0, so one redesign across a wide move read them
  // through a much larger b0^3, tens of dB over the signal.
  float live_low = 90.0f, live_high = 9000.0f, live_sharpness = 0.5f;
  uint8_t sounded = 0;  // audio has run through the bands since the last reset
  std::array<VocoderBand, kBandSlots> bands{};
  VocoderLanes lanes{};

  // Carrier synthesiser.
  uint64_t time = 0, note_start = 0, last_change = 0;  // samples
  std::array<CarrierVoice, 8> voices{};
  int32_t followed_note = 48;
  float follow_offset = 0.0f;
  float last_snapped = 48.0f;
  uint32_t note_on_counter = 0;
  float normaliser = 1.0f;
  float activity = 0.0f;
  uint32_t noise_state = 625341585u;
  uint32_t unison = 1;       // oscillators per voice, set by the control step
  uint8_t carrier_midi = 0;  // the last control step ran in midi mode
  CarrierRates carrier_rates;
  VocoderBlockRates block_rates;
  CarrierChordMemo carrier_chord_memo;

  std::array<Biquad, 5> allpass_left{}, allpass_right{};

  uint64_t control_counter = 0;
  uint64_t frame_counter = 0;
  uint64_t blocks_per_frame = 60;

  float sample_rate = 48000.0f;
  float live_formant = 0.0f;
  float designed_formant = 3.40282347e38f;  // the largest float, so the first check redesigns
  float makeup = 1.0f;
  float floor_power = 1.0f;                    // 0.08^(1 - clarity), for the levelling gains
  float floor_power_for = __builtin_nanf("");  // the clarity it was worked out for
  float fade = 1.0f;
  float attack_coeff = 0.1f;
  float release_coeff = 0.001f;

  Biquad consonant_hp, consonant_lp;
  float env_high = 0.0f, env_low = 0.0f, sibilance = 0.0f, input_power = 0.0f, gate_env = 0.0f;
  float sung_pitch = 0.0f;
  float smoothed_mix = 1.0f;
  float smoothed_gain = 1.0f;
  float dither = 1e-18f;
  uint8_t pending_bands = 0;
  uint8_t voiced = 0;

  // Main thread; allocates the Tap: 2 rings of 8192, band envelopes and band peaks per frame.
  Vocoder();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Audio thread after set-up; no allocation.
  void set_params(const ParamMap& params) override;
  // The whole set by catalog index, landing where set_params with those values does (the project key as last
  // given). Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  // Audio thread; no allocation. Lands on the state set_params with that value would by the next block.
  bool set_param(uint64_t index, double value) override;
  // Audio thread; no allocation. Processes min(left, right) frames in place.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  void settle() override;
};

// A new vocoder at its catalog defaults, already prepared for 48000 Hz. Main thread; allocates.
std::unique_ptr<Vocoder> vocoder_new();
// Sample-rate preparation: tracker, fixed filters, frame timing, band design, then a reset.
// Main thread; no allocation.
void vocoder_prepare(Vocoder& v, float sample_rate);
// Designs the band filters, gains and envelope coefficients from the settings and the live range.
// Audio thread; no allocation.
void vocoder_design_bands(Vocoder& v);
// The live low, high, sharpness and formant to the settings' at once. Audio thread; no allocation.
void vocoder_jump_range(Vocoder& v);
// One control step of the live range's glide toward the settings. Audio thread; no allocation.
void vocoder_glide_range(Vocoder& v);
// Audio thread; no allocation.
void vocoder_set_params(Vocoder& v, const ParamMap& params);
// One catalog row by index; false, leaving the vocoder unchanged, past the row. Audio thread; no
// allocation.
bool vocoder_set_param(Vocoder& v, uint64_t index, double value);
// Audio thread; no allocation.
void vocoder_reset(Vocoder& v);
// The output's mix and level glides take their settings. The range and formant already land at once on
// bands that have not sounded (and glide on ringing ones, whose states a jump would blow up), and a new
// band count fades through its swap on every road, so they stay. Audio thread; no allocation.
void vocoder_settle(Vocoder& v);
// Band filter states, envelopes and peaks to zero; coefficients and gains stay. Audio thread; no
// allocation.
void vocoder_clear_bands(Vocoder& v);
// Audio thread; no allocation. Processes min(left, right) frames in place; the context's sidechain is
// the carrier when `carrier` is sidechain and it covers the block, otherwise the built-in synth speaks.
void vocoder_process(Vocoder& v, std::span<float> left, std::span<float> right, const ProcessContext& ctx);

// The "vocoder" device as the factory builds it. Main thread; allocates.
std::unique_ptr<Device> make_vocoder_device();

}  // namespace vq
