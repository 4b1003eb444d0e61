// Split-band de-esser: the part above a fourth-order low band is turned down by how far the high band
// exceeds the threshold, up to a maximum amount.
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

// Tap: meters 0 reduction dB, 1 detector envelope (linear); audio rings 0 input mono, 1 output mono;
// slot 0 reduction dB, slot 1 envelope dB.
struct Deesser final : public BoundDevice<MeteredDevice> {
  std::array<Biquad, 4> low_pass{};   // left 1, left 2, right 1, right 2
  std::array<Biquad, 4> high_pass{};  // same order
  float sample_rate = 48000.0f;
  float threshold_db = -30.0f;
  float amount_db = 8.0f;
  float envelope = 0.0f;          // linear
  float reduction_db = 0.0f;      // smoothed, >= 0
  RateCoeffs<2> detector_coeffs;  // the envelope's rise and fall

  // Main thread; allocates the Tap.
  Deesser();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The de-esser row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_deesser_device();

}  // namespace vq
