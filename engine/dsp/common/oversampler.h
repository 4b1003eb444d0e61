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

// Rewrites the oversampled left/right pairs of `frames` frames in place; `first` is the index of the
// first of them in the run.
using OversampledShape = void (*)(void* context, size_t first, float* pairs, size_t frames);

// Frames handed to the shape at a time (fewer at the end of a run).
inline constexpr size_t kOversampledPiece = 8;

// Values of scratch oversampler_run needs for a run of `frames` frames at `factor`.
constexpr size_t oversampler_run_scratch(size_t frames, uint64_t factor) {
  const size_t n = frames * factor, lag = kOversampledPiece * factor + 5;
  return 4 * (n + lag + 5) + 4 + 2 * n;
}

// Audio thread; no allocation. A run of `frames` left/right pairs from `in` through a left and a right
// oversampler of the same factor: interpolated, shaped piece by piece (the pairs a shape gets lie in
// `scratch`, which holds oversampler_run_scratch values), decimated, and the decimated value of each
// frame's first sub-sample written to `out` (which may be `in`). The values are those of
// oversampler_filter, the shape and oversampler_down taken sub-sample by sub-sample; the interpolation
// and decimation chains step together, so that their recurrences overlap. With a factor below 2 the
// shape gets the frames as they are.
void oversampler_run(Oversampler& left, Oversampler& right, const float* in, float* out, size_t frames,
                     float* scratch, OversampledShape shape, void* context);

// oversampler_run with the chains' multiply-adds fused where the processor has AVX2 and FMA, which takes
// fewer steps per sample but rounds a few ulp away from it there; elsewhere oversampler_run itself.
// Audio thread; no allocation.
void oversampler_run_fused(Oversampler& left, Oversampler& right, const float* in, float* out, size_t frames,
                           float* scratch, OversampledShape shape, void* context);

}  // namespace vq
