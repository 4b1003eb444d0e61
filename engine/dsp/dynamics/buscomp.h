// Bus compressor: a VCA-style, stereo-linked glue compressor with switched ratio, attack and release,
// a program-dependent automatic release, a detector high-pass and an optional sidechain key.
// The record is also embedded and driven directly by other devices (the kit bus).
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
#include "engine/dsp/dynamics/classic_common.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak, 1 output peak, 2 gain reduction dB, 3 key level (0 without a sidechain key);
// slot 0 gain reduction dB, slot 1 = 1 when the block used a sidechain key, slot 2 the slow state B of
// the automatic release (0 while it is off).
struct BusCompressor final : public BoundDevice<MeteredDevice> {
  std::array<Biquad, 2> highpass{};  // detector filter, left and right
  float sample_rate = 48000.0f;
  SnappingSmoother threshold{-10.0f, -10.0f};  // dB
  SnappingSmoother slope{0.75f, 0.75f};        // 1 - 1/ratio
  SnappingSmoother makeup{1.0f, 1.0f};         // linear
  SnappingSmoother mix{1.0f, 1.0f};
  float attack_coeff = 0.0f, release_coeff = 0.0f;
  float auto_fast_release = 0.0f, auto_slow_release = 0.0f, auto_slow_attack = 0.0f;
  float last_hpf_hz = 20.0f;
  float reduction_a = 0.0f;  // dB, main state
  float reduction_b = 0.0f;  // dB, slow state of the automatic release
  bool auto_release = true;
  bool highpass_on = false;
  bool params_seen = false;

  // Main thread; allocates the Tap. Prefer buscomp_new().
  BusCompressor();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // The first map after construction or a rate change applies at once, later maps glide.
  void apply_params() override;
  // Before the first map every smoother jumps to its target; a single row must not be what triggers it.
  bool takes_single_values() const override { return params_seen; }
  // Audio thread; no allocation.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // Every smoother at its target. Audio thread.
  void settle() override;
};

// The record in its initial state at 48000 Hz, with its Tap. Main thread; allocates.
BusCompressor buscomp_new();
// Stores the rate, the automatic release coefficients and the meter rate. Main thread; no allocation.
void buscomp_prepare(BusCompressor& c, float rate);
// Everything the bound values feed, recomputed from all of them. Audio thread; no allocation.
void buscomp_apply_params(BusCompressor& c);
// Compresses both channels in place over min(left, right) frames; the key is the context's sidechain
// when both its buffers cover the block. Audio thread; no allocation.
void buscomp_process(BusCompressor& c, std::span<float> left, std::span<float> right,
                     const ProcessContext& ctx);
// Clears both reduction states and the high-pass states. Audio thread; no allocation.
void buscomp_reset(BusCompressor& c);

// The buscomp row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_buscomp_device();

}  // namespace vq
