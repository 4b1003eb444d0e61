// Audio EQ Cookbook designs in 32-bit floats (in double far below the rate).
#include "engine/dsp/common/biquad.h"

#include <cmath>
#include <numbers>

namespace vq {

namespace {

// The cookbook's formulas in T. Far below the rate (w0 under 1e-3) a float cosine rounds to 1 or near it:
// a 10 Hz high-pass at 768 kHz then had its pole outside the unit circle and grew without bound, and a
// low-pass passed nothing; there the design runs in double and only its result is rounded to float. The
// rounded section stays stable, though its response near DC can only be as fine as float coefficients
// hold it (at 768 kHz a 10 Hz corner sits about 15 dB lower).
template <typename T>
void design(BiquadCoeffs& out, BiquadShape shape, float rate, float f0, float qq, float gain_db) {
  const T w0 = T(2) * std::numbers::pi_v<T> * T(f0) / T(rate);
  const T s = std::sin(w0);
  const T c = std::cos(w0);
  const T alpha = s / (T(2) * T(qq));
  const T A = std::pow(T(10), T(gain_db) / T(40));
  const T sqA2 = T(2) * std::sqrt(A) * alpha;

  T b0, b1, b2, a0, a1, a2;
  switch (shape) {
    case BiquadShape::HighPass:
      b0 = (T(1) + c) / T(2);
      b1 = -(T(1) + c);
      b2 = (T(1) + c) / T(2);
      a0 = T(1) + alpha;
      a1 = -T(2) * c;
      a2 = T(1) - alpha;
      break;
    case BiquadShape::Peak:
      b0 = T(1) + alpha * A;
      b1 = -T(2) * c;
      b2 = T(1) - alpha * A;
      a0 = T(1) + alpha / A;
      a1 = -T(2) * c;
      a2 = T(1) - alpha / A;
      break;
    case BiquadShape::LowShelf:
      b0 = A * ((A + T(1)) - (A - T(1)) * c + sqA2);
      b1 = T(2) * A * ((A - T(1)) - (A + T(1)) * c);
      b2 = A * ((A + T(1)) - (A - T(1)) * c - sqA2);
      a0 = (A + T(1)) + (A - T(1)) * c + sqA2;
      a1 = -T(2) * ((A - T(1)) + (A + T(1)) * c);
      a2 = (A + T(1)) + (A - T(1)) * c - sqA2;
      break;
    case BiquadShape::HighShelf:
      b0 = A * ((A + T(1)) + (A - T(1)) * c + sqA2);
      b1 = -T(2) * A * ((A - T(1)) + (A + T(1)) * c);
      b2 = A * ((A + T(1)) + (A - T(1)) * c - sqA2);
      a0 = (A + T(1)) - (A - T(1)) * c + sqA2;
      a1 = T(2) * ((A - T(1)) - (A + T(1)) * c);
      a2 = (A + T(1)) - (A - T(1)) * c - sqA2;
      break;
    case BiquadShape::BandPass:
      b0 = alpha;
      b1 = T(0);
      b2 = -alpha;
      a0 = T(1) + alpha;
      a1 = -T(2) * c;
      a2 = T(1) - alpha;
      break;
    case BiquadShape::LowPass:
    default:
      b0 = (T(1) - c) / T(2);
      b1 = T(1) - c;
      b2 = (T(1) - c) / T(2);
      a0 = T(1) + alpha;
      a1 = -T(2) * c;
      a2 = T(1) - alpha;
      break;
  }
  out.b0 = static_cast<float>(b0 / a0);
  out.b1 = static_cast<float>(b1 / a0);
  out.b2 = static_cast<float>(b2 / a0);
  out.a1 = static_cast<float>(a1 / a0);
  out.a2 = static_cast<float>(a2 / a0);
  // Rounded to float, poles that near z = 1 (or -1) can land on the unit circle or outside it: a1 moves
  // towards 0 by ulps until they are strictly inside (|a2| < 1 and |a1| < 1 + a2, checked in double).
  if (std::isfinite(out.a1) && std::isfinite(out.a2)) {
    if (!(out.a2 < 1.0f)) out.a2 = std::nextafter(1.0f, 0.0f);
    while (!(std::fabs(static_cast<double>(out.a1)) < 1.0 + static_cast<double>(out.a2)))
      out.a1 = std::nextafter(out.a1, 0.0f);
  }
}

constexpr float kFineW0 = 1e-3f;

}  // namespace

void biquad_design(BiquadCoeffs& out, BiquadShape shape, float rate, float freq, float q, float gain_db) {
  const float hi = 0.49f * rate;
  if (!(hi >= 10.0f)) {  // also catches NaN
    out = BiquadCoeffs{};
    return;
  }
  // Written with comparisons so that a NaN frequency stays NaN and a NaN Q counts as the floor.
  const float f0 = freq < 10.0f ? 10.0f : (freq > hi ? hi : freq);
  const float qq = q > 0.05f ? q : 0.05f;
  if (2.0f * std::numbers::pi_v<float> * f0 / rate < kFineW0) {
    design<double>(out, shape, rate, f0, qq, gain_db);
  } else {
    design<float>(out, shape, rate, f0, qq, gain_db);
  }
}

BiquadCoeffs biquad_design(BiquadShape shape, float rate, float freq, float q, float gain_db) {
  BiquadCoeffs c;
  biquad_design(c, shape, rate, freq, q, gain_db);
  return c;
}

}  // namespace vq
