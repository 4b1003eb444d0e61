// WAV files written byte by byte, so a test can make one whose header lies about its contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vq::test {

// What a WAV format chunk declares, true or not.
struct WavHeader {
  uint16_t tag = 1;  // 1 PCM, 3 float
  uint16_t channels = 1;
  uint32_t rate = 44100;  // Hz
  uint16_t bits = 16;
};

// A WAV file in memory: the declared format over `data_bytes` bytes of a rising 16-bit ramp, so a
// header that lies about the data can be written as a tiny file.
inline std::string wav_with_header(const WavHeader& h, size_t data_bytes) {
  std::string w;
  const auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const uint32_t align = static_cast<uint32_t>(h.channels) * h.bits / 8;
  w += "RIFF";
  u32(static_cast<uint32_t>(36 + data_bytes));
  w += "WAVEfmt ";
  u32(16);
  u16(h.tag);
  u16(h.channels);
  u32(h.rate);
  u32(h.rate * align);
  u16(align);
  u16(h.bits);
  w += "data";
  u32(static_cast<uint32_t>(data_bytes));
  for (size_t i = 0; i < data_bytes; ++i)
    w.push_back(static_cast<char>(i % 2 == 0 ? (i / 2) & 0xFF : ((i / 2) >> 8) & 0x0F));
  return w;
}

// A mono 32-bit float WAV file in memory holding `samples` as they are, NaN and infinity included.
inline std::string float_wav(const std::vector<float>& samples, uint32_t rate) {
  WavHeader h;
  h.tag = 3;
  h.rate = rate;
  h.bits = 32;
  std::string w = wav_with_header(h, samples.size() * sizeof(float));
  std::memcpy(w.data() + (w.size() - samples.size() * sizeof(float)), samples.data(),
              samples.size() * sizeof(float));
  return w;
}

}  // namespace vq::test
