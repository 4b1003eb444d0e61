// The tremolo / auto-pan record and constructor: level modulation by the shared LFO clock with four
// shapes, a right-channel phase offset (180 degrees = auto-pan), gain smoothing and a dry/wet mix.
#pragma once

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

struct Tremolo final : public BoundDevice<MeteredDevice> {
  OnePoleSmoother depth, phase, mix;  // phase offset in cycles (degrees / 360)
  uint64_t shape = 0;                 // 0 sine, 1 triangle, 2 square, 3 saw
  float gain_left = 1.0f, gain_right = 1.0f;
  ModLfo lfo;
  float sample_rate = 48000.0f;
  float rate_hz = 4.0f;
  float sync = 0.0f;         // beats, 0 = free
  float gain_coeff = 0.01f;  // per-sample smoothing of the applied gains

  // Main thread; allocates the Tap and the binding.
  Tremolo();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // The first call sets every smoothed value at once.
  void apply_params() override;
  // Audio thread; no allocation. Processes min(left, right) frames in place; publishes the Tap slots.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // Audio thread; no allocation. Depth, phase offset and mix take their targets; the applied gains and
  // the LFO stay (they start the same way whether the values were loaded or sent).
  void settle() override;
};

// A new tremolo at 48000 Hz, its smoothers not yet primed. Main thread; allocates.
std::unique_ptr<Tremolo> tremolo_new();
// The "tremolo" device as the factory builds it. Main thread; allocates.
std::unique_ptr<Device> make_tremolo_device();

}  // namespace vq
