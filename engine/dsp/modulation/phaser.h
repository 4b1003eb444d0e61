// The stereo phaser of kind "phaser": twelve first-order all-pass stages per channel swept by the shared
// modulation LFO, tapped after 2..12 stages with a 10 ms crossfade when the count changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/modulation/lfo.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak, 1 output peak; slots 0 LFO phase, 1 LFO rate (Hz), 2 left corner frequency
// (Hz) at the block's last frame (0 after an empty block).
class Phaser final : public BoundDevice<MeteredDevice> {
 public:
  static constexpr int kStages = 12;

  // Main thread; allocates the Tap.
  Phaser();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // Audio thread; no allocation. The glides and a stage-count crossfade land; the all-pass states and
  // the LFO stay.
  void settle() override;

 private:
  // One stage of both channels (index 0 left, 1 right).
  struct Stage {
    float x1[2] = {0.0f, 0.0f};  // previous input
    float y1[2] = {0.0f, 0.0f};  // previous output
  };
  void clear_state();

  OnePoleSmoother depth_, feedback_, centre_, spread_, mix_;
  std::array<Stage, kStages> stages_{};
  std::array<float, 2> memory_{};  // last wet sample per channel
  uint32_t count_ = 6;
  uint32_t previous_count_ = 6;
  ModLfo lfo_;
  float sample_rate_ = 48000.0f;
  float crossfade_ = 0.0f;
  float rate_ = 0.4f;
  float sync_ = 0.0f;
};

// The phaser row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_phaser_device();

}  // namespace vq
