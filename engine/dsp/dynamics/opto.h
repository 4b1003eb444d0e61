// Opto compressor: a slow, program-dependent leveller after a light-dependent cell. A fast and a slow
// reduction path, a cell memory that lengthens the slow release, and a biased-tanh output stage.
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

// Tap: meters 0 input peak, 1 output peak, 2 total reduction dB; slot 0 total reduction dB, slot 1 cell
// memory 0..1, slot 2 slow release time in seconds (1..5), slot 3 half the slow reduction dB.
struct OptoCompressor final : public BoundDevice<MeteredDevice> {
  std::array<DcBlocker, 2> dc{};  // left, right
  float sample_rate = 48000.0f;
  SnappingSmoother threshold{-14.8f, -14.8f};  // dB
  SnappingSmoother makeup{1.0f, 1.0f};         // linear
  SnappingSmoother mix{1.0f, 1.0f};
  SnappingSmoother warmth{0.3f, 0.3f};
  SnappingSmoother limit{0.0f, 0.0f};  // 0 compress .. 1 limit
  float envelope = 0.0f;               // detector, linear peak
  float fast_db = 0.0f, slow_db = 0.0f;
  float memory = 0.0f;        // 0..1, how long and hard the cell has worked
  float reduction_db = 0.0f;  // total
  float det_attack = 0.0f, det_release = 0.0f;
  float fast_attack = 0.0f, fast_release = 0.0f;
  float slow_attack = 0.0f;
  float memory_charge = 0.0f, memory_decay = 0.0f;
  bool params_seen = false;

  // Main thread; allocates the Tap. Prefer opto_new().
  OptoCompressor();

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
};

// The opto row's device in its initial state at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> opto_new();
std::unique_ptr<Device> make_opto_device();

}  // namespace vq
