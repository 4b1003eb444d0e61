// The bass enhancer: a Linkwitz-Riley split at the crossover, the second to fourth harmonics of the low
// band generated at its envelope's level and added band-limited to both channels.
#pragma once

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

// Tap: ring 0 mono input, ring 1 mono output, ring 2 generated harmonics; slots 0 envelope, 1 harmonics
// peak, 2 output peak (peaks per call).
class BassEnhancer final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap.
  BassEnhancer();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation. Clears the filter states and the envelope.
  void reset() override;
  // Audio thread; no allocation. The glides at their targets, the sections designed for the crossover's.
  void settle() override;

 private:
  void design(float freq);

  OnePoleSmoother crossover_{}, harmonics_{}, bass_{}, output_{};
  Biquad low_l_[2]{}, high_l_[2]{}, low_r_[2]{}, high_r_[2]{};
  Biquad harm_high_[2]{}, harm_low_[2]{};
  float rate_ = 48000.0f;
  float env_ = 0.0f;
  float env_release_ = 0.999f;
  float cache_;                 // crossover the sections were designed for; NaN forces a design
  StepCadence design_cadence_;  // the crossover glide's steps, every kBlock frames
};

// The bassenh row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_bassenh_device();

}  // namespace vq
