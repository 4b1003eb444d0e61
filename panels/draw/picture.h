// The picture reader the panels share: the format recognised from the content, the size a header
// declares (read before anything is decoded) and decoding of PNG, JPEG and WebP to RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/util/result.h"

namespace vq {

// A decoded picture: 8-bit RGBA, straight alpha, rows from the top.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

enum class ImageFormat : uint8_t { Unknown, Png, Jpeg, Webp };
// The format recognised from the first bytes (never from a file name). Any thread.
ImageFormat image_format_of(std::span<const uint8_t> bytes);

// The largest side decoded unless a caller asks for another limit.
inline constexpr uint32_t kPictureMaxSide = 16384;
// The size the picture's header declares, read without decoding; none for another format or a header
// that does not read. Any thread.
std::optional<std::pair<uint32_t, uint32_t>> image_declared_size(std::span<const uint8_t> bytes);
// No limit on the pixel count beyond the sides' own.
inline constexpr uint64_t kPictureAnyPixels = ~0ull;
// Decodes PNG, JPEG or WebP to RGBA (palettes, grey and 16-bit samples expanded or reduced to 8-bit
// RGBA); a side above the limits, or more pixels than `max_pixels`, is refused before decoding. The error
// says why: "image is {w}x{h}", "not a PNG, JPEG or WebP picture" or the decoder's own words. Any thread;
// allocates.
Result<RgbaImage> image_decode_checked(std::span<const uint8_t> bytes, uint32_t max_width,
                                       uint32_t max_height, uint64_t max_pixels = kPictureAnyPixels);
// The same without the reason. Any thread; allocates.
std::optional<RgbaImage> image_decode(std::span<const uint8_t> bytes, uint32_t max_width = kPictureMaxSide,
                                      uint32_t max_height = kPictureMaxSide,
                                      uint64_t max_pixels = kPictureAnyPixels);

}  // namespace vq
