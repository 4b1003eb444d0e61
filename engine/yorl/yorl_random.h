// The synth's one random generator, 32-bit xorshift, and its two float forms.
#pragma once

#include <cstdint>

namespace vq {

// One step: the new state is also the output. Any thread; no allocation.
inline constexpr uint32_t xorshift32(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
// [-1, 1) from the top 24 bits.
inline constexpr float bipolar(uint32_t r) { return static_cast<float>(r >> 8) * (1.0f / 8388608.0f) - 1.0f; }
// [0, 1) from the top 24 bits.
inline constexpr float unipolar(uint32_t r) { return static_cast<float>(r >> 8) * (1.0f / 16777216.0f); }
// Draws one output from `state`, advancing it.
inline uint32_t xorshift_draw(uint32_t& state) {
  state = xorshift32(state);
  return state;
}

}  // namespace vq
