// Look-ahead brickwall limiter (5 ms) with an inter-sample peak detector and a final clamp, plus the
// output read-outs of its panel: K-weighted momentary and short-term loudness and true peak.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/analysis/loudness.h"
#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/common/smoother.h"
#include "engine/dsp/dynamics/sliding_min.h"
#include "engine/tap.h"

namespace vq {

// Tap: meters 0 input peak after gain, 1 output peak, 2 applied reduction dB; slots 0 envelope reduction
// dB, 1 held output true peak dBTP, 2 momentary LUFS, 3 short-term LUFS, 4 maximum true peak dBTP.
struct Limiter final : public BoundDevice<MeteredDevice> {
  static constexpr int kHistory = 12;
  static constexpr int kBlocks = 30;  // 100 ms loudness blocks kept: 3 s

  std::vector<float> delay_l, delay_r;  // look-ahead lines, N samples each
  SlidingMin window;                    // the gain each of the last N input samples requires
  std::vector<float> need_l;            // the same gains in line with the delay lines (oldest at write_pos)
  uint64_t lookahead = 240;             // N, samples
  uint64_t write_pos = 0;
  // Interpolator taps by history position, one lane per phase, so that all phases run as one vector.
  std::array<std::array<float, 4>, kHistory> out_taps{};  // output interpolator, 4 phases
  // Histories are stored twice over so that the newest 12 always sit contiguously, oldest first.
  std::array<float, 2 * kHistory> out_hist_l{}, out_hist_r{};
  std::array<double, kBlocks> block_ring{};
  KWeighting k_left{}, k_right{};
  double block_sum = 0.0;
  uint64_t block_index = 0, blocks_stored = 0, out_hist_pos = 0;
  uint32_t block_count = 0;
  uint32_t block_length = 4800;
  float momentary_lufs = -120.0f;
  float short_term_lufs = -120.0f;
  float held_peak = 0.0f;  // linear
  float max_peak = 0.0f;   // linear, since the last reset
  std::array<float, 2 * kHistory> in_hist_l{}, in_hist_r{};
  uint64_t in_hist_pos = 0;
  std::array<std::array<float, 4>, kHistory> det_taps{};  // detector interpolator, 3 phases (lane 3 is 0)
  float sample_rate = 48000.0f;
  float input_gain = 1.0f;
  float ceiling = 1.0f;
  float release_coeff = 0.0f;
  RateCoeffs<1> attack_coeff;
  size_t held_decay_frames = 0;  // the block length and rate held_decay was worked out for
  double held_decay_rate = -1.0;
  float held_decay = 1.0f;
  float envelope = 1.0f;

  // Main thread; allocates the Tap and fills the interpolator tables (the lines stay empty).
  Limiter();

  // Main thread; allocates the delay lines and the gain window for the rate.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  uint32_t latency() const override;
};

// The limiter row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_limiter_device();

}  // namespace vq
