// Audio EQ Cookbook designs in 32-bit floats.
#include "engine/dsp/common/biquad.h"

#include <cmath>
#include <numbers>

namespace vq {

void biquad_design(BiquadCoeffs& out, BiquadShape shape, float rate, float freq, float q, float gain_db) {
  const float hi = 0.49f * rate;
  if (!(hi >= 10.0f)) {  // also catches NaN
    out = BiquadCoeffs{};
    return;
  }
  // Written with comparisons so that a NaN frequency stays NaN and a NaN Q counts as the floor.
  const float f0 = freq < 10.0f ? 10.0f : (freq > hi ? hi : freq);
  const float qq = q > 0.05f ? q : 0.05f;
  const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / rate;
  const float s = std::sin(w0);
  const float c = std::cos(w0);
  const float alpha = s / (2.0f * qq);
  const float A = std::pow(10.0f, gain_db / 40.0f);
  const float sqA2 = 2.0f * std::sqrt(A) * alpha;

  float b0, b1, b2, a0, a1, a2;
  switch (shape) {
    case BiquadShape::HighPass:
      b0 = (1.0f + c) / 2.0f;
      b1 = -(1.0f + c);
      b2 = (1.0f + c) / 2.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;
    case BiquadShape::Peak:
      b0 = 1.0f + alpha * A;
      b1 = -2.0f * c;
      b2 = 1.0f - alpha * A;
      a0 = 1.0f + alpha / A;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha / A;
      break;
    case BiquadShape::LowShelf:
      b0 = A * ((A + 1.0f) - (A - 1.0f) * c + sqA2);
      b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
      b2 = A * ((A + 1.0f) - (A - 1.0f) * c - sqA2);
      a0 = (A + 1.0f) + (A - 1.0f) * c + sqA2;
      a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
      a2 = (A + 1.0f) + (A - 1.0f) * c - sqA2;
      break;
    case BiquadShape::HighShelf:
      b0 = A * ((A + 1.0f) + (A - 1.0f) * c + sqA2);
      b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
      b2 = A * ((A + 1.0f) + (A - 1.0f) * c - sqA2);
      a0 = (A + 1.0f) - (A - 1.0f) * c + sqA2;
      a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
      a2 = (A + 1.0f) - (A - 1.0f) * c - sqA2;
      break;
    case BiquadShape::BandPass:
      b0 = alpha;
      b1 = 0.0f;
      b2 = -alpha;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;
    case BiquadShape::LowPass:
    default:
      b0 = (1.0f - c) / 2.0f;
      b1 = 1.0f - c;
      b2 = (1.0f - c) / 2.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;
  }
  out.b0 = b0 / a0;
  out.b1 = b1 / a0;
  out.b2 = b2 / a0;
  out.a1 = a1 / a0;
  out.a2 = a2 / a0;
}

BiquadCoeffs biquad_design(BiquadShape shape, float rate, float freq, float q, float gain_db) {
  BiquadCoeffs c;
  biquad_design(c, shape, rate, freq, q, gain_db);
  return c;
}

}  // namespace vq
