// The separation network: a convolutional encoder-decoder that turns the spectra of one chunk of 256
// frames into one soft mask per stem class over 1024 bins.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/thessel/stem_model.h"
#include "engine/util/result.h"

namespace vq {

inline constexpr uint32_t kStemChunkFrames = kStemChunkColumns;
inline constexpr uint32_t kStemSpectrumBins = 1025;  // bins 0..1024 of a 2048-point transform

// One channel's spectrum: frames x 1025 bins, frame after frame.
struct ChannelSpectrum {
  std::vector<std::complex<float>> bins;
  uint64_t frames = 0;
};

// An activation: c planes of h rows (frequency) by w columns (time), channel-row-column order.
struct FeatureMap {
  uint32_t c = 0, h = 0, w = 0;
  std::vector<float> data;
};

// The masks of one chunk: classes x 1024 bins x 256 columns.
struct ChunkMasks {
  uint64_t start = 0;
  std::vector<float> masks;
};

// Runs the network on the chunk of 256 frames starting at `start` (wrapping past the last frame). A
// weight that does not fit gives a sentence (the loader refuses such models, so it means a fault).
// Worker threads; allocates; reads the model only.
Result<ChunkMasks> run_network(const StemModel& model, std::span<const ChannelSpectrum> spectra,
                               uint64_t start);

// The layers, for tests and the network itself. Job threads; allocate.
Result<FeatureMap> conv3x3(const StemModel& model, const FeatureMap& in, std::string_view layer,
                           uint32_t dilation);
Result<FeatureMap> conv1x1(const StemModel& model, const FeatureMap& in, std::string_view layer);
Result<FeatureMap> down_conv(const StemModel& model, const FeatureMap& in, std::string_view layer, uint32_t f,
                             uint32_t t);
bool group_norm(const StemModel& model, FeatureMap& map, std::string_view layer);
Result<FeatureMap> res_block(const StemModel& model, const FeatureMap& in, std::string_view block,
                             uint32_t dilation);
void gelu(FeatureMap& map);
float gelu_value(float x);

}  // namespace vq
