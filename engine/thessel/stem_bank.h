// The four decoded stems of one song at one rate, as the Thessel device plays them: 16-bit channels of
// one length, a peak overview and an RMS level per stem. Built off the audio thread and never changed
// once published.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vq {

inline constexpr size_t kStemCount = 4;  // vocals, drums, bass, other
inline constexpr float kStemScale = 1.0f / 32767.0f;

// Stems as decoded or separated: per stem its channels (0 left, 1 right) of float samples, full scale 1.
using StemAudio = std::vector<std::vector<std::vector<float>>>;

struct StemBank : std::enable_shared_from_this<StemBank> {
  std::array<std::vector<int16_t>, kStemCount> left;
  std::array<std::vector<int16_t>, kStemCount> right;
  std::array<std::vector<float>, kStemCount> peaks;  // one value per bin of max(1, rate / 100) samples
  double rate = 0.0;                                 // Hz
  uint64_t start = 0;                                // song position of the first sample, at `rate`
  uint64_t length = 0;                               // samples in every channel
  std::array<float, kStemCount> levels{};            // RMS of both channels, full scale 1
  std::vector<std::string> files;                    // the stem files it was made from, if any
};

// The bank of the first four entries of `stems` (missing entries and channels are silence; a mono stem
// feeds both sides), padded to the longest channel. Any thread but the audio thread; allocates.
std::shared_ptr<StemBank> stem_bank_build(const StemAudio& stems, double rate, uint64_t start);
// Channel `c` of stem `s` as 16-bit samples of exactly `length`: clamped to ±1, rounded half away from
// zero, NaN as 0, zeros appended. Any thread; allocates.
std::vector<int16_t> stem_channel_i16(const StemAudio& stems, size_t s, size_t c, uint64_t length);

}  // namespace vq
