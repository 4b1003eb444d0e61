// Reads a WAV file (PCM 8/16/24/32-bit or float 32/64-bit, plain or extensible header) into float channels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vq {

struct WavData {
  std::vector<std::vector<float>> channels;
  double sample_rate = 0.0;  // Hz
};

// The decoded file, or a sentence saying why it cannot be read. Any thread but the audio thread; does I/O.
std::variant<WavData, std::string> wav_read(const std::filesystem::path& path);

// The same for a file already in memory; `name` only goes into the error sentences. Any thread.
std::variant<WavData, std::string> wav_read_bytes(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace vq
