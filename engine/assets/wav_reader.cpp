// A small WAV reader for tools and tests: walks the RIFF chunks, takes "fmt " and "data", converts to float.
#include "engine/assets/wav_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

#include "engine/util/user_file.h"

namespace vq {

namespace {

// Built byte by byte, low byte first, so the result depends on neither the alignment of p nor the
// byte order of the machine.
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct Format {
  uint16_t tag = 0;  // 1 PCM, 3 float (the extensible sub-format's tag when extensible)
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
};

// Relies on wav_read_bytes having checked tag and bits: a float that is not 32-bit is read as
// 64-bit, and the default case takes PCM as 32-bit.
float decode(const uint8_t* p, const Format& f) {
  if (f.tag == 3) {
    if (f.bits == 32) {
      float v;
      // Copied rather than read through a cast pointer, since a sample can start at any byte
      // address.
      std::memcpy(&v, p, 4);
      return v;
    }
    double v;
    std::memcpy(&v, p, 8);
    return static_cast<float>(v);
  }
  switch (f.bits) {
    case 8:
      // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
      return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<int16_t>(get_u16(p))) / 32768.0f;
    case 24: {
      // The three bytes fill the top of the word, so shifting back down by 8 extends the sign: FF
      // FF FF becomes 0xFFFFFF00, then -1.
      const int32_t v =
          static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24)) >> 8;
      return static_cast<float>(static_cast<double>(v) / 8388608.0);
    }
    default:
      return static_cast<float>(static_cast<double>(static_cast<int32_t>(get_u32(p))) / 2147483648.0);
  }
}

}  // namespace

std::variant<WavData, std::string> wav_read(const std::filesystem::path& path) {
  const std::string name = path.string();
  // A RIFF file holds at most 4 GiB.
  Result<std::string> text = read_user_file(path, std::uint64_t{0xFFFFFFFF} + 8);
  if (!text) return text.error();
  // The span only borrows text's bytes. That is enough, because the result holds decoded floats
  // and no pointer into them.
  const auto* data = reinterpret_cast<const uint8_t*>(text->data());
  return wav_read_bytes(std::span<const uint8_t>(data, text->size()), name);
}

std::variant<WavData, std::string> wav_read_bytes(std::span<const uint8_t> bytes, const std::string& name) {
  // The length test comes first so that both compares stay inside the buffer. The RIFF length at
  // byte 4 is not consulted; the walk below is bounded by the bytes present.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return "not a WAV file: " + name;
  }

  std::optional<Format> format;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t declared = get_u32(chunk + 4);
    // Cannot wrap below zero, because the loop condition guarantees the 8 header bytes.
    const size_t available = bytes.size() - at - 8;
    const size_t size = std::min(declared, available);  // a truncated last chunk is read as far as it goes
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return "broken WAV format chunk in " + name;
      Format f;
      f.tag = get_u16(chunk + 8);
      f.channels = get_u16(chunk + 10);
      f.rate = get_u32(chunk + 12);
      f.block_align = get_u16(chunk + 20);
      f.bits = get_u16(chunk + 22);
      if (f.tag == 0xFFFE) {
        // The sub-format starts 24 bytes into the chunk body and is 16 bytes long, hence 40.
        if (size < 40) return "broken WAV extensible format chunk in " + name;
        f.tag = get_u16(chunk + 8 + 24);  // the sub-format's leading two bytes carry the plain tag
      }
      // A later format chunk replaces an earlier one, while the first data chunk is kept. Decoding
      // waits until the walk ends, so the two may come in either order.
      format = f;
    } else if (std::memcmp(chunk, "data", 4) == 0 && data == nullptr) {
      data = chunk + 8;
      data_size = size;
    }
    // A 5-byte chunk advances by 14: 8 of header, 5 of body, 1 of padding. If the final pad byte
    // is absent, at ends one past the size and the loop stops.
    at += 8 + size + (size & 1);  // chunks are padded to even length
  }

  if (!format) return "WAV file without a format chunk: " + name;
  if (data == nullptr) return "WAV file without a data chunk: " + name;
  const Format& f = *format;
  const bool pcm_ok = f.tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool float_ok = f.tag == 3 && (f.bits == 32 || f.bits == 64);
  if (!pcm_ok && !float_ok) {
    return "unsupported WAV encoding (format " + std::to_string(f.tag) + ", " + std::to_string(f.bits) +
           " bits) in " + name;
  }
  // Zero channels would make frame_bytes 0, the divisor of the frame count below.
  if (f.channels == 0) return "WAV file with no channels: " + name;
  if (f.rate == 0) return "WAV file with sample rate 0: " + name;
  const size_t sample_bytes = f.bits / 8u;
  const size_t frame_bytes = sample_bytes * f.channels;
  // The decode loop steps by frame_bytes, so the header must agree: stereo 24-bit needs 6, and a
  // file that pads each sample to 4 bytes, declaring 8, is refused.
  if (f.block_align != frame_bytes) {
    return "WAV block align " + std::to_string(f.block_align) + " does not match " +
           std::to_string(f.channels) + " channels of " + std::to_string(f.bits) + " bits in " + name;
  }

  WavData out;
  out.sample_rate = f.rate;
  // Whole frames only: 10 data bytes at 4 per frame give 2 frames and the last 2 bytes are
  // dropped. An empty data chunk gives channels of length 0, not an error.
  const size_t frames = data_size / frame_bytes;
  out.channels.assign(f.channels, std::vector<float>(frames));
  for (size_t n = 0; n < frames; ++n) {
    const uint8_t* frame = data + n * frame_bytes;
    for (size_t c = 0; c < f.channels; ++c) out.channels[c][n] = decode(frame + c * sample_bytes, f);
  }
  return out;
}

}  // namespace vq
