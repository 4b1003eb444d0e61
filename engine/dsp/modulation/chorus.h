// Stereo chorus / doubler: each channel reads a sine-modulated delay line (the right LFO a quarter cycle
// ahead) with linear interpolation and feedback.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// Tap: no meters or rings; slot 0 LFO phase (cycles, 0..1), slot 1 block output peak.
struct Chorus final : public BoundDevice<MeteredDevice> {
  std::vector<float> line_l, line_r;  // N = 100 ms of samples each
  uint64_t write_pos = 0;
  float sample_rate = 48000.0f;
  float phase = 0.0f;  // 0..1
  float rate_hz = 0.8f;
  float depth_ms = 3.0f;
  float delay_ms = 12.0f;
  float feedback = 0.0f;
  float mix = 0.4f;

  // Main thread; allocates the Tap (the lines stay empty until set_sample_rate). Prefer chorus_new().
  Chorus();

  // Main thread; allocates the delay lines.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The chorus record at 48000 Hz with its defaults and empty lines. Main thread; allocates.
Chorus chorus_new();

// The chorus row's device. Main thread; allocates.
std::unique_ptr<Device> make_chorus_device();

}  // namespace vq
