// The tube EQ: a passive-style program equaliser (low boost and cut shelves, a high bell of adjustable
// width, a high cut shelf) followed by a tube stage whose harmonics grow with level.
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

struct TubeEqChannel {
  Biquad low_boost{}, low_cut{}, high_boost{}, high_cut{};
  Biquad dc{};
};

// Tap: ring 0 mono input, ring 1 mono output; slots 0 harmonics peak, 1 output peak (per call).
class TubeEq final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap.
  TubeEq();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation. Clears the filter states; glides and design stay.
  void reset() override;
  // Audio thread; no allocation. Every glide at its target, the sections designed for them.
  void settle() override;

 private:
  void design(bool force);
  void jump_eq();  // the equaliser glides at their targets and designed there

  // Equaliser glides: low freq (log2 Hz), low boost dB, low cut dB, high freq (log2 Hz), high boost dB,
  // high width 0..1, high cut freq (log2 Hz), high cut dB.
  std::array<OnePoleSmoother, 8> eq_{};
  OnePoleSmoother drive_{}, output_{};
  std::array<TubeEqChannel, 2> ch_{};
  std::array<float, 8> cache_;
  StepCadence design_cadence_;  // the equaliser glides' steps, every kBlock frames
  float rate_ = 48000.0f;
};

// The tubeeq row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_tubeeq_device();

}  // namespace vq
