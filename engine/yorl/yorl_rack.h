// The synth's seam to its effect rack: what the render asks of the rack, so that the rack can land
// behind it without touching the voices. Without a rack the synth's sound passes straight through.
#pragma once

#include <cstddef>
#include <span>

#include "engine/device.h"

namespace vq {

class YorlRack {
 public:
  virtual ~YorlRack() = default;
  // At activation, with the synth's rate. Main thread; may allocate.
  virtual void prepare(float rate) = 0;
  // Clears every unit's state. Audio thread; no allocation.
  virtual void reset() = 0;
  // The 501 values as set, after the synth took them. Audio thread; no allocation.
  virtual void set_params(std::span<const float> values_as_set) = 0;
  // One sub-block of the synth's output, in place. `fx_values` are this sub-block's effect rows
  // 362..500 (index 0 is row 362) with the global modulation applied; `note_hz` is the newest voice's
  // frequency. Audio thread; no allocation.
  virtual void process(float* left, float* right, size_t frames, const ProcessContext& ctx,
                       std::span<const float> fx_values, float note_hz) = 0;
};

}  // namespace vq
