// The Halvin picture reader: the format from the content, the size read before decoding (at most 16384
// a side and 8192 x 8192 pixels), PNG, JPEG and WebP decoding to RGBA and the down-scaling of a wide
// picture.
#include "panels/halvin/halvin_art.h"

#include <cstring>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto declared = vq::image_declared_size(bytes);
  const auto image = vq::art_decode(bytes);
  if (!image) return 0;
  FUZZ_CHECK(declared && declared->first == image->width && declared->second == image->height);
  FUZZ_CHECK(image->width <= vq::kArtMaxSide && image->height <= vq::kArtMaxSide);
  FUZZ_CHECK(static_cast<uint64_t>(image->width) * image->height <= vq::kArtMaxPixels);
  FUZZ_CHECK(image->pixels.size() == static_cast<size_t>(image->width) * image->height * 4);
  const vq::RgbaImage fitted = vq::image_fit_width(*image, 64);
  FUZZ_CHECK(fitted.width == std::min<uint32_t>(image->width, 64) && fitted.height >= 1);
  FUZZ_CHECK(fitted.pixels.size() == static_cast<size_t>(fitted.width) * fitted.height * 4);
  return 0;
}
