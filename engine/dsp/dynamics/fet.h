// FET compressor: a fast feed-forward peak compressor with a fixed -10 dBFS threshold, four ratio
// buttons, the "all buttons" curve, and a saturating gain stage whose colour grows with the reduction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/dynamics/classic_common.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak after the input gain, 1 output peak, 2 gain reduction dB; slot 0 gain
// reduction dB, slot 1 colour amount 0..1, slot 2 the smoothed `all` amount.
struct FetCompressor final : public BoundDevice<MeteredDevice> {
  std::array<DcBlocker, 2> dc{};  // left, right
  float sample_rate = 48000.0f;
  SnappingSmoother input_gain{2.0f, 2.0f};  // linear
  SnappingSmoother output_gain{1.0f, 1.0f};
  SnappingSmoother mix{1.0f, 1.0f};
  SnappingSmoother slope{0.75f, 0.75f};  // 1 - 1/ratio
  SnappingSmoother knee{6.0f, 6.0f};     // dB
  SnappingSmoother all_amount{0.0f, 0.0f};
  float attack_us = 200.0f;   // 20..800
  float release_ms = 250.0f;  // 50..1100
  float attack_coeff = 0.0f, release_coeff = 0.0f;
  float all_attack_coeff = 0.0f, all_release_coeff = 0.0f;
  float reduction_db = 0.0f;  // >= 0
  bool params_seen = false;

  // Main thread; allocates the Tap.
  FetCompressor();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // The first map after construction or a rate change applies at once.
  void apply_params() override;
  // Before the first map every smoother jumps to its target; a single row must not be what triggers it.
  bool takes_single_values() const override { return params_seen; }
  // Audio thread; no allocation. In place; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // Every smoother at its target. Audio thread.
  void settle() override;

 private:
  void update_ballistics();
};

// The fet row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_fet_device();

}  // namespace vq
