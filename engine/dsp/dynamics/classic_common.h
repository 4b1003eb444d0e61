// Small pieces shared by the classic dynamics devices (fet, opto, buscomp, clipper): the nearest-step
// rule, the clamp and the switch reads. Glides, levels, tanh, time coefficients and the output DC blocker
// come from the kit.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <string_view>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/dsp/common/dc_blocker.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/smoother.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/tap.h"

namespace vq::classic {

// One-pole coefficients come from the kit.
using vq::glide_coeff;
using vq::time_coeff;

// Any thread; no allocation. Like std::clamp, but NaN gives the lower bound.
inline double clamp_num(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
// Any thread; no allocation. A switch is on when its single-precision value is above 0.5.
inline bool switch_on(double v) { return static_cast<float>(v) > 0.5f; }

// True when a step leaves the glide bit for bit where it is (its value is its target, sign of zero
// included), so a block of steps can be skipped. Any thread; no allocation.
inline bool settled(const SnappingSmoother& s) {
  return std::bit_cast<uint32_t>(s.value) == std::bit_cast<uint32_t>(s.target);
}

// A meter's values gathered over a stretch of a block and pushed in one go, in the same order, so the
// meter ends where per-sample pushes would leave it. Audio thread; no allocation.
template <size_t N>
struct MeterRun {
  float values[N];
  size_t count = 0;
  void add(float v) { values[count++] = v; }
  void flush(Meter& meter, TapRing& ring) {
    meter_push_block(meter, ring, std::span<const float>(values, count));
    count = 0;
  }
};

// A block of n frames in chunks of N: `stretch(at, len, in, out, gr)` fills the input, output and
// reduction runs of frames at .. at + len - 1, and after each chunk they go to meters 0..2 and the tap's
// rings 0..2. Audio thread; no allocation.
template <size_t N, typename Stretch>
void run_metered_chunks(size_t n, std::span<Meter> meters, Tap& tap, Stretch&& stretch) {
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gr = tap.ring(2);
  MeterRun<N> in, out, gr;
  for (size_t at = 0; at < n; at += N) {
    const size_t len = std::min(N, n - at);
    stretch(at, len, in, out, gr);
    in.flush(meters[0], ring_in);
    out.flush(meters[1], ring_out);
    gr.flush(meters[2], ring_gr);
  }
}

// Index of the nearest step on a log scale in single precision; ties keep the earlier step. Values at
// or below 1e-6 (and NaN) take the first step. Any thread; no allocation.
template <size_t N>
size_t snap_index(const float (&steps)[N], double value) {
  float v = static_cast<float>(value);
  if (!(v >= 1e-6f)) v = 1e-6f;
  size_t best = 0;
  float best_d = std::fabs(std::log(v / steps[0]));
  for (size_t i = 1; i < N; ++i) {
    const float d = std::fabs(std::log(v / steps[i]));
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace vq::classic
