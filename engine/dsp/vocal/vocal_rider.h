// The vocal rider of kind "rider": rides the gain toward a target RMS level within a range at a set
// speed, never boosting below the gate. No latency, no look-ahead.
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

// Tap: meters 0 input RMS, 1 output RMS, 2 ride in dB (last value of each period); slots 0 ride (dB),
// 1 holding (1 below the gate), 2 input level (dB).
class VocalRider final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap. Starts at 48000 Hz with the catalog defaults applied.
  VocalRider();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // The output trim takes its level; the ride and the level followers stay. Audio thread; no allocation.
  void settle() override { out_gain_ = out_target_; }

 private:
  void update_coefficients();

  float sample_rate_ = 48000.0f;
  float target_db_ = -18.0f;
  float range_db_ = 6.0f;
  float speed_ms_ = 250.0f;
  float c_speed_ = 0.0f, c30_ = 0.0f, c8_ = 0.0f, c40_ = 0.0f;
  float gate_db_ = -50.0f;
  float gate_ms_ = 1e-5f;  // the gate as a mean square
  float out_target_ = 1.0f;
  float out_gain_ = 1.0f;
  float b0_ = 1.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
  float z1_ = 0.0f, z2_ = 0.0f;
  float slow_ = 0.0f, fast_ = 0.0f;  // mean squares, 30 ms and 8 ms
  float ride_db_ = 0.0f;
  float ride_gain_ = 1.0f, ride_gain_for_ = 0.0f;  // 10^(ride / 20) and the ride it is of
  bool voice_only_ = true;
  bool holding_ = true;
};

// The rider row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_rider_device();

}  // namespace vq
