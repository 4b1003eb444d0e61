// The flanger's record and constructor: two delay lines swept by the shared LFO clock, with feedback
// and a through-zero mode whose 10 ms dry reference is reported as latency.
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

struct Flanger final : public BoundDevice<MeteredDevice> {
  std::vector<float> delay_left, delay_right;  // trunc(0.03 x rate) + 4 samples once prepared
  // In order: through-zero blend, delay (ms), depth, feedback, spread (cycles), mix.
  OnePoleSmoother through_zero_blend, delay_ms, depth, feedback, spread, mix;
  uint64_t write_pos = 0;
  float feedback_left = 0.0f, feedback_right = 0.0f;  // last wet sample per channel
  ModLfo lfo;
  float sample_rate = 48000.0f;
  float rate_hz = 0.25f;
  float sync = 0.0f;  // beats, 0 = free
  bool through_zero = false;

  // Main thread; allocates the Tap and the binding.
  Flanger();

  // Main thread; allocates the delay lines.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // The first call sets every smoothed value at once.
  void apply_params() override;
  // Audio thread; no allocation. Processes min(left, right) frames in place; before set_sample_rate the
  // audio passes unchanged and nothing is published.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Any thread; no allocation. round(0.01 x rate) while through-zero is on, else 0.
  uint32_t latency() const override;
  // Audio thread; no allocation.
  void reset() override;
  // Audio thread; no allocation. The six glides take their targets; the lines and the LFO stay.
  void settle() override;
};

// A new flanger at 48000 Hz with empty delay lines, its smoothers not yet primed. Main thread; allocates.
std::unique_ptr<Flanger> flanger_new();
// The "flanger" device as the factory builds it. Main thread; allocates.
std::unique_ptr<Device> make_flanger_device();

}  // namespace vq
