// Utility: polarity flip, a short alignment delay (up to 20 ms), mono sum and level trim.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"

namespace vq {

// No Tap and no latency report: the delay is the user's alignment, not a processing latency.
struct Utility final : public BoundDevice<> {
  static constexpr uint32_t kBuffer = 4096;  // power of two; the longest delay is kBuffer - 1

  std::vector<float> buffer_left;
  std::vector<float> buffer_right;
  uint32_t delay = 0;                             // samples, 0..4095
  float factor_left = 1.0f, factor_right = 1.0f;  // polarity, +1 or -1
  uint32_t write_pos = 0;
  float sample_rate = 48000.0f;
  float gain = 1.0f;  // linear
  bool mono = false;

  // Main thread; allocates the delay buffers. Prefer utility_new().
  Utility();

  // Main thread; no allocation. Clears the delay buffers.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Audio thread; no allocation. In place; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;

 private:
  // Nothing glides: changes apply at the next frame.
  void apply_params() override;
};

// The utility device in its initial state at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> utility_new();
std::unique_ptr<Device> make_utility_device();

}  // namespace vq
