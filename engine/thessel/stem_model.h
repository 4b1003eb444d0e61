// The stem splitter's model file "thessel-1.bin": where it is looked for, its download and digest check,
// its reader and the process-wide cache that keeps one loaded model for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/util/result.h"

namespace vq {

inline constexpr std::string_view kStemModelFile = "thessel-1.bin";
// The most a download of the model may bring: the file this build accepts is about 1.6 MB.
inline constexpr uint64_t kStemModelMaxBytes = 32ull << 20;
inline constexpr uint32_t kStemBins = 1024;
inline constexpr uint32_t kStemClasses = 4;
inline constexpr uint32_t kStemMaxChannels = 256;   // the widest level a model may ask for
inline constexpr uint32_t kStemChunkColumns = 256;  // frames the network sees at once

struct Tensor {
  std::vector<uint64_t> shape;
  std::vector<float> data;  // row-major, widened from the stored half-precision values
};

struct StemModel {
  std::vector<uint32_t> ch;                         // channels of each level
  std::vector<std::pair<uint32_t, uint32_t>> down;  // (frequency stride, time stride) per stage
  std::vector<uint32_t> mid_dil;                    // time dilation of each middle block
  std::map<std::string, Tensor, std::less<>> tensors;
  uint32_t classes = kStemClasses;

  // The named weight, or null when the model lacks it. Any thread; read-only.
  const Tensor* tensor(std::string_view name) const;
};

// (stage text, fraction 0..1); called only while a download runs, on the calling thread.
using StemModelProgress = std::function<void(std::string_view stage, double fraction)>;

// The shared model: from the cache, from VELQUOR_THESSEL_MODEL, from beside the library or from the
// models folder, downloading and verifying it when that folder holds no good copy; or a sentence.
// `cancel`, when set by another thread, gives a download up within about a second. Background threads
// only: blocks while it reads or downloads; allocates.
Result<std::shared_ptr<const StemModel>> get_stem_model(const StemModelProgress& progress,
                                                        const std::atomic<bool>* cancel = nullptr);

// The search of get_stem_model without the cache: each call reads (or downloads) and parses anew.
// Background threads only; blocks; allocates.
Result<std::shared_ptr<const StemModel>> load_stem_model(const StemModelProgress& progress,
                                                         const std::atomic<bool>* cancel = nullptr);

// The first of <library folder>/../Resources/thessel-1.bin and <library folder>/thessel-1.bin that is a
// file. Any thread; does I/O.
std::optional<std::filesystem::path> library_model_path();

// The models folder: <roaming data or temp>/Velquor/models. Any thread; allocates.
std::filesystem::path stem_models_dir();

// Reads a whole model file held in memory, checking every tensor the network will use against the
// config; a file it refuses gives a sentence. Any thread; allocates.
Result<std::shared_ptr<const StemModel>> parse_stem_model(std::span<const uint8_t> bytes);

// The SHA-256 (lowercase hex) of the one model file this build accepts from the models folder or a
// download.
std::string_view stem_model_digest();

}  // namespace vq
