// Small helpers the colour devices share: setting a section's coefficients while keeping its states.
// Levels come from the kit.
#pragma once

#include <cmath>
#include <string_view>

#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/levels.h"

namespace vq::color {

// Replaces the coefficients only; the section's states are left as they are.
inline void set_coeffs(Biquad& b, const BiquadCoeffs& c) { static_cast<BiquadCoeffs&>(b) = c; }

// Butterworth Q written as the colour devices' alpha = sin(w0) / 1.414.
inline constexpr float kQ707 = 0.707f;

}  // namespace vq::color
