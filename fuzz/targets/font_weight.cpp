// The weight setting of a variable font: the table directory and the "fvar" table read from outside
// bytes; at most the four bytes of one coordinate change, and setting twice gives the same bytes.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "panels/draw/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> font(data, data + size);
  const auto face = vq::font_set_weight(font, vq::kMediumWeight);
  size_t changed = 0, first = size, last = 0;
  for (size_t i = 0; i < size; ++i)
    if (font[i] != data[i]) {
      ++changed;
      first = std::min(first, i);
      last = i;
    }
  if (!face) {
    FUZZ_CHECK(changed == 0);
    return 0;
  }
  FUZZ_CHECK(*face == 1 << 16);
  FUZZ_CHECK(changed == 0 || last - first < 4);
  const std::vector<unsigned char> once = font;
  FUZZ_CHECK(vq::font_set_weight(font, vq::kMediumWeight) == face);
  FUZZ_CHECK(font == once);
  return 0;
}
