// The 16-voice subtractive instrument of kind "synth": one oscillator, a resonant low-pass and a linear
// attack, exponential decay/release envelope per voice, summed in mono into both channels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/common/smoother.h"
#include "engine/tap.h"

namespace vq {

enum class EnvStage : uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

struct SynthVoice {
  uint64_t stamp = 0;     // note-on counter when the voice started
  float velocity = 0.0f;  // velocity / 127
  float phase = 0.0f;     // cycles, [0, 1)
  float step = 0.0f;      // cycles per sample, without pitch bend
  float level = 0.0f;     // envelope
  Biquad filter;
  uint8_t note = 0;
  EnvStage stage = EnvStage::Idle;
};

// The RBJ low-pass the voices use, cutoff held in [10 Hz, 0.49 x rate]. Any thread; no allocation.
BiquadCoeffs synth_lowpass_coefficients(float cutoff, float q, float rate);

// Tap: audio ring 0 the left output; slots 0 sounding voices, 1 highest envelope level among them.
class BasicSynth final : public BoundDevice<MeteredDevice> {
 public:
  static constexpr int kVoices = 16;

  // Main thread; allocates the Tap.
  BasicSynth();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. Overwrites both buffers with the voices' sum.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;

  // Read-only view for tests and panels of the same thread. No allocation.
  const std::array<SynthVoice, kVoices>& voices() const { return voices_; }

 private:
  void render(float* left, float* right, size_t count);
  void render_voices(float* left, float* right, size_t count);
  void apply(const BlockEvent& e);
  bool gliding() const { return cutoff_glide_.value != 0.0f || q_glide_.value != 0.0f; }
  void design_lowpass();

  std::array<SynthVoice, kVoices> voices_{};
  uint64_t note_counter_ = 0;
  float sample_rate_ = 48000.0f;
  float attack_inc_ = 0.0f;
  float decay_coeff_ = 0.0f;
  float sustain_ = 0.7f;
  float release_coeff_ = 0.0f;
  float cutoff_ = 6000.0f;
  float resonance_ = 0.8f;
  float gain_ = 0.25f;
  float bend_ = 1.0f;
  uint8_t wave_ = 0;
  // A jump of the design under held notes leaves the biquad states far from the new filter's and thumps,
  // so cutoff and Q glide: each smoother holds ln(designed / set value) and settles exactly on 0, where
  // the design is the set values' own.
  SnappingSmoother cutoff_glide_;
  SnappingSmoother q_glide_;
  BiquadCoeffs lowpass_;                                      // the design the voices run
  float designed_log_cutoff_ = 0.0f, designed_log_q_ = 0.0f;  // its cutoff and Q, as logs
  StepCadence design_cadence_;                                // the filter redesigns while gliding
  bool designed_ = false;  // the first values after a rate change take effect at once
};

// The synth row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_synth_device();

}  // namespace vq
