// Level-independent transient shaper: fast, slow and long-release envelope followers compared in dB
// mark the hit and the tail, which are boosted or cut. Also embedded and driven directly by other devices.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/common/smoother.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak, 1 output peak, 2 gain dB (latest value of each period); slot 0 gain dB.
struct TransientShaper final : public BoundDevice<MeteredDevice> {
  float sample_rate = 48000.0f;
  RateCoeffs<5> follower_coeffs;  // the followers' rises and falls and the gain glide
  float attack_db = 0.0f;
  float sustain_db = 0.0f;
  float fast = 0.0f, slow = 0.0f, sustain = 0.0f;  // linear follower levels
  float gain_db = 0.0f;                            // smoothed

  // Main thread; allocates the Tap. Prefer transient_new().
  TransientShaper();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The record in its initial state at 48000 Hz, with its Tap. Main thread; allocates.
TransientShaper transient_new();
// Stores the rate and sets the meter decimation. Main thread; no allocation.
void transient_prepare(TransientShaper& t, float rate);
// Clears the followers and the gain. Audio thread; no allocation.
void transient_reset(TransientShaper& t);
// Everything the bound values feed, recomputed from all of them. Audio thread; no allocation.
void transient_apply_params(TransientShaper& t);
// Shapes both channels in place (equal lengths). Audio thread; no allocation.
void transient_process(TransientShaper& t, std::span<float> left, std::span<float> right);
// Only the followers take both channels, as transient_process would; the sound and the gain are left as
// they are (a shaper switched in later starts from levels that know the sound). Audio thread; no
// allocation.
void transient_follow(TransientShaper& t, std::span<const float> left, std::span<const float> right);
// `frames` frames of silence the shaper did not see (its owner lay still): the followers fall and the
// gain glides as they would have over them. Audio thread; no allocation.
void transient_rest(TransientShaper& t, uint64_t frames);

// The transient row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_transient_device();

}  // namespace vq
