// The 32-bit xorshift step (shifts 13, 17, 5) behind every noise source and random draw of the devices.
// Each keeps its own state and its own mapping to floats; only the step is shared.
#pragma once

#include <cstdint>

namespace vq {

// One step in place; also lane-wise on vectors of 32-bit unsigned lanes (by reference, so that no
// vector crosses a call boundary). Any thread; no allocation.
template <typename U>
constexpr void xorshift_advance(U& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
}

// One step: the new state is also the output.
constexpr uint32_t xorshift32(uint32_t x) {
  xorshift_advance(x);
  return x;
}

// Advances `state` one step and returns the new state.
constexpr uint32_t xorshift_draw(uint32_t& state) {
  xorshift_advance(state);
  return state;
}

}  // namespace vq
