// Small helpers the colour devices share: reading parameters with a fallback and setting a section's
// coefficients while keeping its states. Levels come from the kit.
#pragma once

#include <cmath>
#include <string_view>

#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/levels.h"

namespace vq::color {

// The value as a 32-bit float, or the fallback when the name is missing. Any thread; no allocation.
inline float param(const ParamMap& p, std::string_view name, float fallback) {
  auto it = p.find(name);
  return it == p.end() ? fallback : static_cast<float>(it->second);
}

// A switch is on above 0.5 (as a 32-bit float); a missing name uses the fallback.
inline bool param_on(const ParamMap& p, std::string_view name, bool fallback) {
  auto it = p.find(name);
  return it == p.end() ? fallback : static_cast<float>(it->second) > 0.5f;
}

// Replaces the coefficients only; the section's states are left as they are.
inline void set_coeffs(Biquad& b, const BiquadCoeffs& c) { static_cast<BiquadCoeffs&>(b) = c; }

// Butterworth Q written as the colour devices' alpha = sin(w0) / 1.414.
inline constexpr float kQ707 = 0.707f;

}  // namespace vq::color
