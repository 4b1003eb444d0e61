// Reads a WAV file (PCM 8/16/24/32-bit or float 32/64-bit, plain or extensible header) into float channels.
#pragma once

#include <filesystem>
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

}  // namespace vq
