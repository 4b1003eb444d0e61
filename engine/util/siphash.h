// SipHash-1-3 with both keys zero, fed piece by piece: the process-local keys of kit caches and mics.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq {

class SipHash13 {
 public:
  // Any thread; no allocation.
  void write(const void* data, size_t size);
  void write(std::string_view s) { write(s.data(), s.size()); }
  void write_u8(uint8_t v) { write(&v, 1); }
  void write_u64(uint64_t v);  // little-endian bytes
  uint64_t finish() const;

 private:
  void compress(uint64_t m);
  uint64_t v0_ = 0x736f6d6570736575ull, v1_ = 0x646f72616e646f6dull, v2_ = 0x6c7967656e657261ull,
           v3_ = 0x7465646279746573ull;
  uint64_t tail_ = 0;
  uint64_t length_ = 0;
};

}  // namespace vq
