// Lossless 24-bit FLAC files of float channels: the format of the audio copies the system keeps itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq {

// Background thread; allocates and does file I/O. Writes min(channels, 2) channels (frames = length of
// channel 0) at 24 bits to a temporary name beside `path`, then renames it into place; missing parent
// folders are created. Returns nothing on success, or an error sentence, in which case the file at
// `path` is untouched and no temporary file is left.
std::optional<std::string> flac_write(const std::filesystem::path& path,
                                      std::span<const std::vector<float>> channels, uint32_t sample_rate);

// Any thread; no allocation. One sample as stored: clamped to -1..1, scaled by 2^23, truncated towards
// zero and capped at 8388607; NaN gives 0.
int32_t flac_sample_from_float(float x);

}  // namespace vq
