// Stereo imager: mid/side width, bass mono (the side high-passed below a frequency), output trim, and
// the correlation and side-to-mid read-outs of its panel.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// Tap: audio rings 0 output left, 1 output right; slots 0 correlation -1..1, 1 side-to-mid dB (-120 when
// the mid is silent), both about 120 times a second, 2 block peak |left|, 3 block peak |right|.
struct Imager final : public BoundDevice<MeteredDevice> {
  std::array<Biquad, 2> side_high_pass{};
  float sample_rate = 48000.0f;
  float width = 1.0f;
  float output_gain = 1.0f;                                          // linear
  float avg_lr = 0.0f, avg_ll = 0.0f, avg_rr = 0.0f, avg_mm = 0.0f;  // 150 ms averages
  float avg_side = 0.0f;                                             // of (side x width)^2
  // The averages' coefficient and the rate it was worked out for (NaN: not yet).
  float avg_rate = std::numeric_limits<float>::quiet_NaN();
  float avg_coeff = 0.0f;
  // The correlation and side-to-mid read-outs are published on the read-outs' clock, not every call.
  bool bass_mono = false;
  bool ran_mono = false;  // the last block ran the side high-pass

  // Main thread; allocates the Tap. Prefer imager_new().
  Imager();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The imager record at 48000 Hz with width 1, unity gain and identity filters. Main thread; allocates.
Imager imager_new();

// The imager row's device. Main thread; allocates.
std::unique_ptr<Device> make_imager_device();

}  // namespace vq
