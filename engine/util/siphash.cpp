// SipHash-1-3: one compression round per 8-byte word, three finalisation rounds.
#include "engine/util/siphash.h"

namespace vq {

namespace {

// Mixes bytes into four 64-bit state words. write() gathers bytes in tail_ and passes each full
// eight to compress(), so how the input is split between calls does not change the result.
// finish() works on copies of the state, so writing may go on after it.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

void SipHash13::compress(uint64_t m) {
  v3_ ^= m;
  round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHash13::write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    tail_ |= static_cast<uint64_t>(p[i]) << (8 * (length_ & 7));
    ++length_;
    if ((length_ & 7) == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
}

void SipHash13::write_u64(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  write(b, 8);
}

uint64_t SipHash13::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // tail_ holds at most seven bytes here, leaving the top byte free for the length modulo 256:
  // after 10 bytes it is 10, above two waiting bytes.
  const uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace vq
