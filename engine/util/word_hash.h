// A fast 64-bit hash of memory, four words a step in independent lanes: for telling whether a large
// buffer (a frame's draw lists) changed, not for keys an outsider chooses. Any thread; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq {

class WordHash {
 public:
  void write(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t n = size;
    for (; n >= 32; n -= 32, p += 32) {
      uint64_t w[4];
      std::memcpy(w, p, 32);
      for (int i = 0; i < 4; ++i) lane_[i] = step(lane_[i], w[i]);
    }
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      lane_[0] = step(lane_[0], w);
    }
    if (n > 0) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      lane_[1] = step(lane_[1], w ^ (static_cast<uint64_t>(n) << 56));
    }
    length_ += size;
  }
  void write_u64(uint64_t v) { write(&v, sizeof v); }
  uint64_t finish() const {
    uint64_t h = length_ * 0x9e3779b97f4a7c15ull;
    for (uint64_t l : lane_) h = step(h, l);
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
  }

 private:
  static uint64_t step(uint64_t h, uint64_t w) {
    h ^= w * 0x87c37b91114253d5ull;
    h = (h << 31) | (h >> 33);
    return h * 0x4cf5ad432745937full + 0x52dce729u;
  }
  uint64_t lane_[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                       0x082efa98ec4e6c89ull};
  uint64_t length_ = 0;
};

}  // namespace vq
