// Offline loudness measurement (ITU-R BS.1770 K-weighting, gated integrated loudness, loudness range)
// and an inter-sample peak estimate, for decoded reference songs.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "engine/dsp/common/biquad.h"

namespace vq {

// Stage 0 the high shelf, stage 1 the high-pass; a signal passes stage 0 first.
using KWeighting = std::array<Biquad, 2>;

struct LoudnessStats {
  double integrated_lufs = -120.0;      // LUFS, gated
  double loudness_range_lu = 0.0;       // LU, 95th minus 10th percentile of the short-term values
  double short_term_max_lufs = -120.0;  // LUFS, loudest 3 s window, never below integrated_lufs
};

// Any thread; no allocation. The K-weighting pair for a sample rate, states zero. A rate whose
// 0.49 x rate is below 10 Hz (or NaN) is outside the design and gives pass-through stages.
KWeighting k_weighting_filter(float rate);

// Analysis thread; allocates the result. A K-weighted copy of one channel, from zero state.
std::vector<float> k_weight_channel(std::span<const float> samples, float rate);

// Analysis thread; allocates fixed-size histograms (under 1 MB, whatever the length). Integrated
// loudness (within 0.01 LU of the exact gates), loudness range (likewise) and the loudest
// short-term loudness. Pass a mono source as both channels; the left length is the signal length
// (missing right samples count as silence).
LoudnessStats analyze_profile(std::span<const float> left, std::span<const float> right, float rate);

// Any thread; no allocation. Inter-sample peak estimate (linear, 1.0 = full scale) by cubic
// interpolation; the first and last two samples are not taken as peaks themselves.
float true_peak(std::span<const float> samples);

}  // namespace vq
