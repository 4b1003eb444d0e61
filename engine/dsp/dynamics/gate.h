// Noise gate / downward expander with hold; the detector hears the own input or a sidechain key.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak, 1 output peak, 2 sidechain key peak; slot 0 attenuation dB (0 open), slot 1
// = 1 when the block used the sidechain, slot 2 = 1 while the gate is open (the key at or above the
// threshold, or holding) and for the indicator's 50 ms after, 0 while it closes or is closed; 0 before
// the first block. The indicator's own hold bridges a wave's quiet parts, which close a gate without hold
// for a moment on every cycle while its gain hardly moves.
struct Gate final : public BoundDevice<MeteredDevice> {
  uint64_t hold_length = 0;          // samples
  uint64_t hold_counter = 0;         // samples left to hold
  uint64_t indicator_hold = 2400;    // samples the open indicator outlasts the open gate
  uint64_t since_open = UINT64_MAX;  // samples since the gate was last open
  float sample_rate = 48000.0f;
  float threshold = 0.005f;   // linear
  float closed_gain = 0.01f;  // linear
  float attack_coeff = 0.0f;
  float release_coeff = 0.0f;
  float gain = 1.0f;  // smoothed, 1 = open
  // The attenuation read-out and the gain it was worked out for: the logarithm only when the gain moved.
  float shown_gain = std::numeric_limits<float>::quiet_NaN();
  float shown_db = 0.0f;

  // Main thread; allocates the Tap.
  Gate();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The gate row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_gate_device();

}  // namespace vq
