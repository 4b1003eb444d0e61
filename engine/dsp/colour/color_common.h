// Small helpers the colour devices share: levels, and setting a section's coefficients while keeping
// its states.
#pragma once

#include <cmath>
#include <string_view>

#include "engine/device.h"
#include "engine/dsp/common/biquad.h"

namespace vq::color {

inline float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// Replaces the coefficients only; the section's states are left as they are.
inline void set_coeffs(Biquad& b, const BiquadCoeffs& c) { static_cast<BiquadCoeffs&>(b) = c; }

// Butterworth Q written as the colour devices' alpha = sin(w0) / 1.414.
inline constexpr float kQ707 = 0.707f;

}  // namespace vq::color
