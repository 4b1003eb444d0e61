// The picture reader: the format from the first bytes, the declared size, decoding to RGBA.
#include "panels/draw/picture.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <climits>
#include <cstring>
#include <string>

namespace vq {

ImageFormat image_format_of(std::span<const uint8_t> b) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return ImageFormat::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

std::optional<std::pair<uint32_t, uint32_t>> image_declared_size(std::span<const uint8_t> bytes) {
  const ImageFormat format = image_format_of(bytes);
  if (format == ImageFormat::Unknown) return std::nullopt;
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0;
  if (format == ImageFormat::Png) {
    // The IHDR chunk comes first: width and height, big-endian, at bytes 16 and 20.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const auto be32 = [&](size_t at) {
      return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
             (static_cast<uint32_t>(bytes[at + 2]) << 8) | static_cast<uint32_t>(bytes[at + 3]);
    };
    const uint32_t pw = be32(16), ph = be32(20);
    if (pw == 0 || ph == 0) return std::nullopt;
    return std::pair<uint32_t, uint32_t>(pw, ph);
  }
  if (format == ImageFormat::Webp) {
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
  } else {
    int comp = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

namespace {

// A PNG chunk declares more bytes than the file holds after its header: the decoder reserves what a
// chunk declares before it reads, so a file of a few bytes could ask for gigabytes.
bool png_chunk_past_the_end(std::span<const uint8_t> bytes) {
  size_t at = 8;
  // A chunk counts once its length and type are there: that is all the decoder reads before it reserves.
  while (bytes.size() - at >= 8) {
    const uint64_t length =
        (static_cast<uint64_t>(bytes[at]) << 24) | (static_cast<uint64_t>(bytes[at + 1]) << 16) |
        (static_cast<uint64_t>(bytes[at + 2]) << 8) | static_cast<uint64_t>(bytes[at + 3]);
    if (length + 12 > bytes.size() - at) return true;
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) break;
    at += 12 + static_cast<size_t>(length);
  }
  return false;
}

}  // namespace

Result<RgbaImage> image_decode_checked(std::span<const uint8_t> bytes, uint32_t max_width,
                                       uint32_t max_height, uint64_t max_pixels) {
  // The size comes first: a few bytes may declare a picture of gigabytes.
  const auto size = image_declared_size(bytes);
  if (!size) return fail("not a PNG, JPEG or WebP picture");
  if (size->first > max_width || size->second > max_height ||
      static_cast<uint64_t>(size->first) * size->second > max_pixels)
    return fail("image is " + std::to_string(size->first) + "x" + std::to_string(size->second));
  if (image_format_of(bytes) == ImageFormat::Png) {
    if (png_chunk_past_the_end(bytes))
      return fail("the PNG is cut short: a chunk declares more bytes than the file holds");
  }
  RgbaImage out;
  int w = 0, h = 0;
  if (image_format_of(bytes) == ImageFormat::Webp) {
    uint8_t* px = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!px) return fail("the WebP data does not decode");
    out.pixels.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    WebPFree(px);
  } else {
    // The decoder's switches are process-wide, and the system's library may serve others in the host's
    // process: this thread's own settings win over whatever they set.
    stbi_set_flip_vertically_on_load_thread(0);
    stbi_convert_iphone_png_to_rgb_thread(0);
    int comp = 0;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!px) {
      const char* why = stbi_failure_reason();
      return fail(std::string("the picture does not decode: ") + (why ? why : "unknown error"));
    }
    out.pixels.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(px);
  }
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) != size->first || static_cast<uint32_t>(h) != size->second)
    return fail("the picture decodes to another size than its header declares");
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  return out;
}

std::optional<RgbaImage> image_decode(std::span<const uint8_t> bytes, uint32_t max_width, uint32_t max_height,
                                      uint64_t max_pixels) {
  Result<RgbaImage> r = image_decode_checked(bytes, max_width, max_height, max_pixels);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace vq
