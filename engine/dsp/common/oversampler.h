// Anti-aliasing low-pass pair (12th-order Butterworth each way) that lets a device run a nonlinearity at
// 1 to 4 times its sample rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/dsp/common/biquad.h"

namespace vq {

struct Oversampler {
  uint64_t factor = 0;           // in use, 1..4; 0 until the first prepare
  std::array<Biquad, 6> up{};    // interpolation low-pass, stage 1 first
  std::array<Biquad, 6> down{};  // decimation low-pass: same coefficients, own states
  float rate = 0.0f;             // base rate the banks were designed for, Hz
};

// Any thread; no allocation. Redesigns both banks and clears every state when the effective factor
// (0 -> 1, above 4 -> 4) or the rate changed; otherwise touches nothing, so it may run every block.
void oversampler_prepare(Oversampler& os, float rate, uint64_t wanted_factor);

// Audio thread; no allocation. One value at the oversampled rate for sub-sample `sub` (0 carries the
// input, 1..factor-1 are inserted zeros). Pass-through with a factor below 2.
float oversampler_filter(Oversampler& os, float x, uint64_t sub);

// Audio thread; no allocation. One value at the oversampled rate through the decimation low-pass.
// Pass-through with a factor below 2.
float oversampler_down(Oversampler& os, float v);

// Audio thread; no allocation. A left and a right oversampler of the same factor over two blocks in one
// pass, so that the interpolation and decimation recurrences overlap: `up_frames` base-rate left/right
// pairs from `up_in` become `factor` pairs per frame in `up_out`, the values oversampler_filter gives sub-
// sample by sub-sample; and `down_count` oversampled pairs from `down_in` become in `down_out` (which may
// be `down_in`) the values oversampler_down gives for each. Either count may be zero.
void oversampler_block(Oversampler& left, Oversampler& right, const float* up_in, size_t up_frames,
                       float* up_out, const float* down_in, size_t down_count, float* down_out);

}  // namespace vq
