// Stem separation: the signal path around the separation network, from a song's channels at 44,100 Hz to
// one signal per stem class (vocals, drums, bass, other), each with the input's channel layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/thessel/separation_net.h"
#include "engine/thessel/stem_model.h"
#include "engine/util/result.h"

namespace vq {

inline constexpr uint32_t kStemRate = 44100;
inline constexpr uint32_t kStemHop = 512;
inline constexpr uint32_t kStemFft = 2048;
inline constexpr uint32_t kStemChunkHop = 192;
inline constexpr double kStemMaxSeconds = 900.0;

// stems[class][channel][sample]
using Stems = std::vector<std::vector<std::vector<float>>>;

// Splits the song. Progress (per mille, 0..1000) is advanced here and by the workers; the cancel flag is
// read between chunks. Errors: "the audio is empty", "the audio is longer than 15 minutes", "cancelled",
// "the audio's channels differ in length", "the stem splitter failed: {why}" when any worker fails,
// "could not start the stem splitter's workers: {}" and "not enough memory to split the song".
// Job thread only: blocks, starts and joins its own workers; allocates.
Result<Stems> separate_stems(const std::shared_ptr<const StemModel>& model,
                             const std::vector<std::vector<float>>& audio, std::atomic<uint32_t>& progress,
                             const std::atomic<bool>& cancel);

// The same with an explicit worker count (0 picks processors − 2, limited to 1..8).
Result<Stems> separate_stems(const std::shared_ptr<const StemModel>& model,
                             const std::vector<std::vector<float>>& audio, std::atomic<uint32_t>& progress,
                             const std::atomic<bool>& cancel, uint32_t workers);

// The pieces, for tests.
uint32_t stem_worker_count(uint32_t processors);
std::vector<uint64_t> stem_chunk_starts(uint64_t frames);
std::vector<ChannelSpectrum> stem_spectra(const std::vector<std::vector<float>>& audio, uint32_t channels);

}  // namespace vq
