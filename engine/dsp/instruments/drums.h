// The drum machine: twelve synthesised voices played from General MIDI drum notes, four kits, kit-wide
// tune, decay and tone, per-group levels, a saturating drive and an output level.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/instruments/drum_voice.h"
#include "engine/tap.h"

namespace vq {

// Tap: one audio ring with the mono output; slots 0..11 the activity (0..1) of each voice.
struct DrumMachine final : public BoundDevice<MeteredDevice> {
  std::array<DrumVoiceParams, kDrumVoiceCount> voice_params{};
  std::array<DrumVoiceState, kDrumVoiceCount> voices{};
  std::array<float, kDrumVoiceCount> group_gain{};  // linear
  uint32_t kit = 0;                                 // 0 Studio, 1 Deep, 2 Electro, 3 Dusty
  float sample_rate = 48000.0f;
  float tune = 1.0f;         // frequency factor
  float decay = 1.0f;        // time-constant multiplier
  float tone = 0.0f;         // -1..1
  float drive = 0.15f;       // 0..1
  float output_gain = 0.5f;  // linear
  // The output stage's make-up gain, kept with the drive and output gain it comes from (NaN: not yet).
  struct OutputMemo {
    float drive = std::numeric_limits<float>::quiet_NaN();
    float gain = std::numeric_limits<float>::quiet_NaN();
    float k = 0.0f;
  } output_memo;
  std::array<size_t, kDrumVoiceCount> group_row{};  // each voice's group level row

  // Idle voices at 48000 Hz, settings not yet applied (drums_new applies the defaults). Main thread.
  DrumMachine();

  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The machine at 48000 Hz with the catalog defaults applied. Main thread; allocates.
std::unique_ptr<DrumMachine> drums_new();
// Stores the rate and the Tap's rates; voices and settings stay. Main thread; no allocation.
void drums_prepare(DrumMachine& m, float sample_rate);
// Everything the bound values feed, recomputed from all of them. Audio thread; no allocation.
void drums_apply_params(DrumMachine& m);
// Overwrites both buffers with the voices played by the block's events. Audio thread; no allocation.
void drums_process(DrumMachine& m, std::span<float> left, std::span<float> right, const ProcessContext& ctx);
// Silences every voice at once. Audio thread; no allocation.
void drums_reset(DrumMachine& m);
// Adds `count` samples of every voice at the pointers, then runs the output stage over them.
// Audio thread; no allocation.
void drum_render(DrumMachine& m, float* left, float* right, uint32_t count);

// Voice played by a MIDI note, or -1 for a note outside the drum map. Any thread.
int drum_voice_for_note(uint8_t note);

// The drums row's device. Main thread; allocates.
std::unique_ptr<Device> make_drums_device();

}  // namespace vq
