// Guitar/bass amp simulator: fixed pre-emphasis, one to three tanh gain stages by model, a four-band tone
// stack and an optional six-band speaker-cabinet curve, then the output level. Not oversampled.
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
#include "engine/tap.h"

namespace vq {

// The chain of one channel: cabinet bands 1..6, then the chain filters A..I.
struct AmpChannel {
  std::array<Biquad, 6> cab{};
  Biquad a, b, c, d, e, f, g, h, i;
};

// Tap: audio ring 0 output mono; slots 0 input peak, 1 drive peak (level into the first stage), 2 output
// peak, all linear over both channels of the block.
struct Amp final : public BoundDevice<MeteredDevice> {
  AmpChannel left_ch{}, right_ch{};
  float sample_rate = 48000.0f;
  float drive = 4.0f;         // linear preamp gain
  float output_level = 1.0f;  // linear
  bool cab_on = true;
  uint8_t model = 1;  // 0 clean, 1 crunch, 2 high gain
  // Whether the second stage's filter ran in the last block: standing still while switched off, it starts
  // cleared when it comes back.
  bool second_stage_ran = true;

  // Main thread; allocates the Tap.
  Amp();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The amp row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_amp_device();

}  // namespace vq
