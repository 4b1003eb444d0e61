// The synth's one random generator, 32-bit xorshift, and its two float forms.
#pragma once

#include <cstdint>

#include "engine/dsp/common/xorshift.h"

namespace vq {

// [-1, 1) from the top 24 bits.
inline constexpr float bipolar(uint32_t r) { return static_cast<float>(r >> 8) * (1.0f / 8388608.0f) - 1.0f; }
// [0, 1) from the top 24 bits.
inline constexpr float unipolar(uint32_t r) { return static_cast<float>(r >> 8) * (1.0f / 16777216.0f); }

}  // namespace vq
