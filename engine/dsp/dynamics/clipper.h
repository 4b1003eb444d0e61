// Clipper: a 4x oversampled soft/hard clipper followed by a 16-frame look-ahead safety stage, so that
// nothing leaves it above the ceiling. Reports 48 frames of latency; `delta` plays what it took off.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/dynamics/classic_common.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 driven input peak, 1 final output peak, 2 clipping reduction dB; slot 0 the block's
// largest reduction dB, slot 1 the larger of the block's driven input peak and the input readout
// envelope (linear), slot 2 the smoothed ceiling (linear).
struct Clipper final : public BoundDevice<MeteredDevice> {
  static constexpr uint32_t kLatency = 48;
  static constexpr int kTaps = 129;  // prototype low-pass at the 4x rate
  static constexpr int kTapsPadded = 132;
  // Frames before line_pos each line keeps: the dry path reads 48 back, the filters 32, the look-ahead 16.
  static constexpr int kHistory = 48;
  static constexpr int kLine = kHistory + 128;

  // The prototype's taps h[64 + 4k], k other than 0, vanish (its zeros fall on the base-rate instants;
  // they are below 1e-17) and it is symmetric, so each filter folds its window in half and skips them.
  // With a[m] = 4 h[4m + 1] and s, d the sum and difference of the inputs m and 31 - m frames back, the
  // interpolator's phases are 4 h[64] x[n - 16], P + Q, sum of 4 h[4m + 2] s[m], and P - Q, where
  // P = sum of (a[m] + a[31 - m]) / 2 s[m] and Q = sum of (a[m] - a[31 - m]) / 2 d[m], m = 0..15.
  // Each coefficient is stored eight times in a row, so that a run of frames multiplies by a plain load.
  alignas(32) float interp_phase2[16][8] = {};
  alignas(32) float interp_sum[16][8] = {};
  alignas(32) float interp_diff[16][8] = {};
  float interp_centre = 0.0f;  // 4 h[64]
  // The decimator at frame n: h[64] c0[n - 16] + sum of h[4m + 1] (c3[n - 1 - m] + c1[n - 32 + m]),
  // m = 0..31, + sum of h[4m + 2] (c2[n - 1 - m] + c2[n - 32 + m]), m = 0..15; cj is phase j.
  alignas(32) float decim_outer[32][8] = {};
  alignas(32) float decim_phase2[16][8] = {};
  // Driven input, the four clipped phases and the decimated stream per channel, and the look-ahead's
  // required and held gains: each line the kHistory frames before line_pos and then the frames written
  // since, moved back to the start when a chunk would not fit.
  alignas(32) float in_line[2][kLine] = {};
  alignas(32) float clip_line[2][4][kLine] = {};
  alignas(32) float look_line[2][kLine] = {};
  alignas(32) float required_gain[kLine] = {};
  alignas(32) float held_gain[kLine] = {};
  uint32_t line_pos = kHistory;
  alignas(16) float h[kTapsPadded] = {};  // prototype low-pass, unit DC gain, zero padded
  float limiter_gain = 1.0f;
  float limiter_release = 0.0f;
  float env_in = 0.0f, env_out = 0.0f;  // readout peaks, linear
  float env_decay = 0.0f;
  SnappingSmoother drive{1.0f, 1.0f};
  SnappingSmoother trim{1.0f, 1.0f};
  SnappingSmoother ceiling{0.8912509f, 0.8912509f};
  SnappingSmoother shape{0.3f, 0.3f};
  SnappingSmoother delta{0.0f, 0.0f};
  bool params_seen = false;

  // Main thread; allocates the Tap and builds the filter tables. Prefer clipper_new().
  Clipper();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // The first map after construction or a rate change applies at once.
  void apply_params() override;
  // Before the first map every smoother jumps to its target; a single row must not be what triggers it.
  bool takes_single_values() const override { return params_seen; }
  // Audio thread; no allocation. In place; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // Every smoother at its target. Audio thread.
  void settle() override;
  // Any thread. Always 48 frames.
  uint32_t latency() const override { return kLatency; }
};

// The clipper row's device in its initial state at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> clipper_new();
std::unique_ptr<Device> make_clipper_device();

}  // namespace vq
