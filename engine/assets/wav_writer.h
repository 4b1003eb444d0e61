// Writes float channels as a 24-bit PCM WAV file with the extensible format header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq {

// Writes channels[0].size() frames of every channel (each at least that long) at the rate, truncated to
// whole Hz. Creates missing parent folders. Returns the error text, or nullopt once the file is complete
// and closed. Any thread but the audio thread; does I/O.
std::optional<std::string> wav_write(const std::filesystem::path& path,
                                     std::span<const std::vector<float>> channels, double sample_rate);

// The most frames of `channels` channels that one file of this writer holds (its RIFF length is 32 bits).
// Any thread.
uint64_t wav_max_frames(size_t channels);

}  // namespace vq
