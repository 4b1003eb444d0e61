// The Ostrel vocoder's record, constructor, sample-rate preparation, band design, parameter reading and
// reset. The audio path (bands, carrier synth, gate) is not wired yet: the device passes audio through
// unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/device.h"
#include "engine/dsp/biquad.h"
#include "engine/dsp/tap.h"
#include "engine/dsp/tune/pitch_tracker.h"

namespace vq {

// What vocoder_set_params stores, as the processing reads it.
struct VocoderSettings {
  uint64_t sidechain = 0;  // 1: the carrier comes from the second input when routed
  uint64_t notes = 3;      // 0 follow, 1 chord, 2 midi, 3 harmony
  uint64_t chord = 3;      // 0 unison .. 5 open
  uint64_t key = 0;
  uint64_t wave = 3;       // 0 saw, 1 square, 2 pulse, 3 super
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

// One of the 32 band slots: three cascaded band-pass sections for the voice and for the carrier.
struct VocoderBand {
  float an_b0 = 0.0f, an_a1 = 0.0f, an_a2 = 0.0f;  // analysis coefficients
  float ca_b0 = 0.0f, ca_a1 = 0.0f, ca_a2 = 0.0f;  // carrier coefficients
  std::array<float, 6> an_state{};
  std::array<float, 6> ca_state{};
  float voice_env = 0.0f;
  float carrier_env = 0.0f;
  float level_gain = 0.0f;
  float tilt_gain = 0.0f;
  float gain_left = 1.0f;
  float gain_right = 1.0f;
  float peak = 0.0f;
};

struct CarrierVoice {
  float target_pitch = 48.0f;  // MIDI note
  float pitch = 48.0f;         // MIDI note, fractional
  float level = 0.0f;
  float gate = 0.0f;
  uint32_t start_stamp = 0;
  std::array<float, 5> phases{};
  std::array<float, 5> increments{};
  uint8_t midi_note = 255;  // 255 = none
};

struct Vocoder final : Device {
  static constexpr int kBandSlots = 32;

  PitchTracker tracker;
  VocoderSettings settings;
  std::shared_ptr<Tap> tap_shared;  // 2 rings of 8192: band envelopes and band peaks per frame

  uint64_t band_count = 20;
  uint64_t designed_bands = 0;  // the bands value, low, high and sharpness of the last design
  float designed_low = 0.0f, designed_high = 0.0f, designed_sharpness = 0.0f;
  std::array<VocoderBand, kBandSlots> bands{};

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

  std::array<Biquad, 5> allpass_left{}, allpass_right{};

  uint64_t control_counter = 0;
  uint64_t frame_counter = 0;
  uint64_t blocks_per_frame = 60;

  float sample_rate = 48000.0f;
  float live_formant = 0.0f;
  float designed_formant = 3.40282347e38f;  // the largest float, so the first check redesigns
  float makeup = 1.0f;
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

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Audio thread after set-up; no allocation.
  void set_params(const ParamMap& params) override;
  // Audio thread; no allocation. Passes the audio through unchanged.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  std::shared_ptr<Tap> tap() const override { return tap_shared; }
};

// A new vocoder at its catalog defaults, already prepared for 48000 Hz. Main thread; allocates.
std::unique_ptr<Vocoder> vocoder_new();
// Sample-rate preparation: tracker, fixed filters, frame timing, band design, then a reset.
// Main thread; no allocation.
void vocoder_prepare(Vocoder& v, float sample_rate);
// Designs the band filters, gains and envelope coefficients from the settings. Audio thread; no
// allocation.
void vocoder_design_bands(Vocoder& v);
// Audio thread; no allocation.
void vocoder_set_params(Vocoder& v, const ParamMap& params);
// Audio thread; no allocation.
void vocoder_reset(Vocoder& v);

}  // namespace vq
