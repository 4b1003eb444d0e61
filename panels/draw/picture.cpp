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

// A JPEG's scan or frame names a Huffman or quantisation table that no segment before it defines: the
// decoder would read that table's memory as it was left, a wild index into the picture. Walks the
// markers as the decoder does (bytes between segments skipped, a scan's coded data up to its next marker).
bool jpeg_names_an_undefined_table(std::span<const uint8_t> bytes) {
  bool huffman[2][4] = {}, quant[4] = {};
  uint8_t frame_ids[4] = {}, frame_quant[4] = {};
  size_t frame_count = 0;
  bool progressive = false;
  size_t at = 2;
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF || bytes[at + 1] == 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (at + 4 > bytes.size()) break;
    const size_t length = (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
    if (length < 2) break;
    const std::span<const uint8_t> seg = bytes.subspan(at + 4, std::min(length - 2, bytes.size() - at - 4));
    if (marker == 0xDB) {
      for (size_t i = 0; i < seg.size();) {
        quant[seg[i] & 3] = true;
        i += 1 + ((seg[i] >> 4) != 0 ? 128 : 64);
      }
    } else if (marker == 0xC4) {
      for (size_t i = 0; i + 17 <= seg.size();) {
        size_t n = 0;
        for (size_t k = 1; k <= 16; ++k) n += seg[i + k];
        huffman[(seg[i] >> 4) != 0 ? 1 : 0][seg[i] & 3] = true;
        i += 17 + n;
      }
    } else if (marker >= 0xC0 && marker <= 0xC2 && seg.size() >= 6) {
      progressive = marker == 0xC2;
      frame_count = std::min<size_t>(seg[5], 4);
      for (size_t k = 0; k < frame_count && 8 + 3 * k < seg.size(); ++k) {
        frame_ids[k] = seg[6 + 3 * k];
        frame_quant[k] = seg[8 + 3 * k] & 3;
      }
    } else if (marker == 0xDA && !seg.empty()) {
      const size_t n = seg[0];
      if (1 + 2 * n + 3 > seg.size()) break;
      const uint8_t ss = seg[1 + 2 * n], ah = seg[3 + 2 * n] >> 4;
      const bool dc = !progressive || (ss == 0 && ah == 0), ac = !progressive || ss != 0;
      for (size_t c = 0; c < n; ++c) {
        const uint8_t id = seg[1 + 2 * c], tables = seg[2 + 2 * c];
        if ((dc && !huffman[0][(tables >> 4) & 3]) || (ac && !huffman[1][tables & 3])) return true;
        if ((tables >> 4) > 3 || (tables & 15) > 3) return true;
        for (size_t k = 0; k < frame_count; ++k)
          if (frame_ids[k] == id && !quant[frame_quant[k]]) return true;
      }
      // The scan's coded data runs to the next marker that is neither a stuffed byte nor a restart.
      at += 2 + length;
      while (at + 1 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 &&
                                        !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)))
        ++at;
      continue;
    }
    at += 2 + length;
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
  if (image_format_of(bytes) == ImageFormat::Jpeg && jpeg_names_an_undefined_table(bytes))
    return fail("the JPEG is damaged: it uses a table it never defines");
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
