// Feed-forward, stereo-linked peak compressor with soft knee, make-up, parallel mix, a reduction cap and
// a filtered sidechain key. The record is also embedded and driven directly by other devices.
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

// Tap: meters 0 input peak, 1 output peak (key peak while listening), 2 gain reduction dB, 3 filtered
// sidechain key peak; slot 0 gain reduction dB at block end, slot 1 = 1 when the block used the sidechain.
struct Compressor final : public BoundDevice<MeteredDevice> {
  std::array<Biquad, 2> key_filter{};  // left, right
  float sample_rate = 48000.0f;
  float threshold_db = -18.0f;
  float ratio = 3.0f;  // >= 1
  float knee_db = 6.0f;
  float attack_coeff = 0.0f;  // set by the first set_params
  float release_coeff = 0.0f;
  float makeup = 1.0f;                           // linear, where the gain plays now
  SmoothstepRamp makeup_ease{1.0f, 1.0f, 0, 0};  // linear, to where it eases
  bool playing = false;       // processed since it was built or reset: a new makeup eases in from then on
  float mix = 1.0f;           // 0..1
  float reduction_db = 0.0f;  // smoothed, >= 0
  float range_db = 60.0f;     // cap on the reduction
  bool key_filter_on = false;
  bool key_listen = false;

  // Main thread; allocates the Tap and the binding.
  Compressor();

  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  void settle() override;
};

// Stores the rate and sets the meter decimation. Main thread (or before the record runs); no allocation.
void compressor_prepare(Compressor& c, float rate);
// Clears the gain reduction and the key-filter states; the makeup lands on its value. Audio thread; no
// allocation.
void compressor_reset(Compressor& c);
// The makeup lands on its value. Audio thread; no allocation.
void compressor_settle(Compressor& c);
// `frames` frames of silence the record did not see (its owner lay still): the reduction releases as it
// would have over them. Audio thread; no allocation.
void compressor_rest(Compressor& c, uint64_t frames);
// Compresses both channels in place (equal lengths). Audio thread; no allocation.
void compressor_process(Compressor& c, std::span<float> left, std::span<float> right,
                        const ProcessContext& ctx);

// The compressor row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_compressor_device();

}  // namespace vq
