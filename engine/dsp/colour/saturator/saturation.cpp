// The saturation curves and the make-up gain measured with two test sines.
#include "engine/dsp/colour/saturator/saturation.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/colour/saturator/saturation_shapes.h"

namespace vq {

// Picks the curve shape by number, and runs a louder and a quieter sine through that same dispatch
// to find the gain that undoes the level change from drive and curve.
float saturation_curve(uint8_t mode, float x) {
  switch (mode) {
    case 0:
      return sat::soft(x);
    case 1:
      return sat::warm(x);
    case 2:
      return sat::hard(x);
    case 3:
      return sat::fuzz(x);
    case 4:
      return sat::tube(x);
    case 5:
      return sat::console(x);
    case 6:
      return sat::tape(x);
    case 7:
      return sat::pentode(x);
    default:
      return sat::transistor(x);
  }
}

float saturator_auto_gain(uint8_t mode, float drive, bool auto_gain) {
  if (!auto_gain) return 1.0f / std::sqrt(drive);
  float sum_a = 0.0f, sq_a = 0.0f, sum_b = 0.0f, sq_b = 0.0f;
  const float amp_a = 0.25f * drive;
  const float amp_b = 0.1f * drive;
  for (int i = 0; i < 64; ++i) {
    // Steps of 1/64 turn cover exactly one cycle, so no partial period skews the sums.
    const float phase = static_cast<float>(i) * 0.015625f * 6.2831855f;
    const float s = std::sin(phase);
    const float ya = saturation_curve(mode, s * amp_a);
    const float yb = saturation_curve(mode, s * amp_b);
    sum_a += ya;
    sq_a += ya * ya;
    sum_b += yb;
    sq_b += yb * yb;
  }
  auto deviation = [](float sum, float sq) {
    // Removing the mean keeps the DC offset of asymmetric curves out of the level; the floor keeps
    // the divisions below finite for a near-silent result.
    const float mean = sum / 64.0f;
    return std::sqrt(std::max(sq / 64.0f - mean * mean, 1e-12f));
  };
  const float gain_a = (0.25f / std::sqrt(2.0f)) / deviation(sum_a, sq_a);
  const float gain_b = (0.1f / std::sqrt(2.0f)) / deviation(sum_b, sq_b);
  // The geometric mean weighs both levels equally as ratios. Hard clip at drive 2: peaks 0.5 and
  // 0.2 pass unclipped, so both gains and the result are 0.5.
  return std::clamp(std::sqrt(gain_a * gain_b), 0.05f, 4.0f);
}

}  // namespace vq
