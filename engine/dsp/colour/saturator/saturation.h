// The saturator's static transfer curves and the make-up gain derived from them; pure functions shared
// by the device and the panels, so both compute identical numbers.
#pragma once

#include <cstdint>

namespace vq {

// Curve numbers: 0 soft, 1 warm, 2 hard clip, 3 fuzz, 4 tube preamp, 5 console, 6 tape, 7 pentode,
// 8 transistor; above 8 acts as 8. Any thread; no allocation.
float saturation_curve(uint8_t mode, float x);

// Linear make-up gain for a linear drive: 1/sqrt(drive) when auto gain is off, else the RMS ratio of
// two test sines through the curve, limited to 0.05..4. Any thread; no allocation.
float saturator_auto_gain(uint8_t mode, float drive, bool auto_gain);

}  // namespace vq
