// Three-band compressor: Linkwitz-Riley crossovers split the signal (and, with a sidechain, the key) into
// low, mid and high bands, each compressed with its own threshold, ratio and output gain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// The filters of one channel at one crossover frequency: two low-pass and two high-pass sections.
struct CrossoverCell {
  std::array<Biquad, 2> low{};
  std::array<Biquad, 2> high{};
};

// Tap: meters 0..2 reduction dB of low, mid, high; meters 3..5 detector level (linear); audio rings 0
// input mono, 1 output mono; slots 0..2 reductions dB, 3..5 block detector peak dB.
struct Multiband final : public BoundDevice<MeteredDevice> {
  // Cell order: audio L/R at f1, audio L/R at f2, low-band all-pass L/R at f2, key L/R at f1, key L/R at f2.
  enum Cell : int {
    kAudioL1,
    kAudioR1,
    kAudioL2,
    kAudioR2,
    kAllL,
    kAllR,
    kKeyL1,
    kKeyR1,
    kKeyL2,
    kKeyR2,
    kCells
  };

  std::array<CrossoverCell, kCells> cells{};
  float sample_rate = 48000.0f;
  std::array<float, 3> threshold_db{-20.0f, -20.0f, -20.0f};
  std::array<float, 3> ratio{2.0f, 2.0f, 2.0f};       // >= 1
  std::array<float, 3> band_slope{0.5f, 0.5f, 0.5f};  // 1 - 1 / ratio, set with it
  std::array<float, 3> band_gain{1.0f, 1.0f, 1.0f};   // linear
  std::array<float, 3> reduction_db{};                // smoothed, >= 0
  float attack_coeff = 0.0f;
  float release_coeff = 0.0f;

  // Main thread; allocates the Tap.
  Multiband();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
};

// The multiband row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_multiband_device();

}  // namespace vq
