// The panel pictures' PNG decoding: any bytes decode within the allowed sides to whole RGBA rows, or
// give a sentence.
#include "fuzz/fuzz_check.h"
#include "panels/layout/panel_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::Result<vq::RgbaImage> image = vq::decode_panel_png(std::span<const uint8_t>(data, size));
  if (!image) {
    FUZZ_CHECK(!image.error().empty());
    return 0;
  }
  FUZZ_CHECK(image->width >= 1 && image->width <= vq::kPanelImageMaxWidth);
  FUZZ_CHECK(image->height >= 1 && image->height <= vq::kPanelImageMaxHeight);
  FUZZ_CHECK(image->pixels.size() == size_t{image->width} * image->height * 4);
  return 0;
}
