// A PNG written field by field (any colour type and bit depth), for the panel picture tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace vq::test {

// A PNG written field by field, so any colour type and bit depth can be made.
struct Png {
  uint32_t width = 1, height = 1;
  uint8_t depth = 8, colour_type = 6;
  std::vector<uint8_t> rows;     // filter byte 0 before each row is added when writing
  std::vector<uint8_t> palette;  // PLTE: RGB triples
  std::vector<uint8_t> alphas;   // tRNS

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
      for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
    };
    const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
      be32(out, static_cast<uint32_t>(data.size()));
      std::vector<uint8_t> body(type, type + 4);
      body.insert(body.end(), data.begin(), data.end());
      out.insert(out.end(), body.begin(), body.end());
      be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<uint8_t> ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
    chunk("IHDR", ihdr);
    if (!palette.empty()) chunk("PLTE", palette);
    if (!alphas.empty()) chunk("tRNS", alphas);
    const size_t row_bytes = rows.size() / height;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), rows.begin() + static_cast<long>(y * row_bytes),
                 rows.begin() + static_cast<long>((y + 1) * row_bytes));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
  }
};

}  // namespace vq::test
