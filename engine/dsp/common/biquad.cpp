// Audio EQ Cookbook designs in 32-bit floats (in double where floats cannot hold the section).
#include "engine/dsp/common/biquad.h"

#include <cmath>
#include <numbers>

namespace vq {

namespace {

// The cookbook's formulas in T, rounded to float.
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
}

// Both poles strictly inside the unit circle (checked in double); NaN coefficients count as stable, as
// nothing here can mend them.
bool strictly_stable(const BiquadCoeffs& c) {
  if (!std::isfinite(c.a1) || !std::isfinite(c.a2)) return true;
  return std::fabs(static_cast<double>(c.a2)) < 1.0 &&
         std::fabs(static_cast<double>(c.a1)) < 1.0 + static_cast<double>(c.a2);
}

// Poles rounded onto the unit circle or outside it are moved just inside: a2 into (-1, 1), then a1 towards
// 0 to the largest float below 1 + a2 in size.
void make_stable(BiquadCoeffs& c) {
  if (strictly_stable(c)) return;
  if (!(c.a2 < 1.0f)) c.a2 = std::nextafter(1.0f, 0.0f);
  if (!(c.a2 > -1.0f)) c.a2 = std::nextafter(-1.0f, 0.0f);
  const double room = 1.0 + static_cast<double>(c.a2);
  if (std::fabs(static_cast<double>(c.a1)) < room) return;
  float most = static_cast<float>(room);
  while (!(static_cast<double>(most) < room)) most = std::nextafter(most, 0.0f);
  c.a1 = std::copysign(most, c.a1);
}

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
  design<float>(out, shape, rate, f0, qq, gain_db);
  // Far below the rate a float cosine of w0 rounds to 1 (a 10 Hz low-pass at 768 kHz then passes
  // nothing) or puts a pole on or outside the unit circle (a 10 Hz high-pass there grew without bound):
  // such a section is designed in double and only its result rounded. A float design that holds is kept
  // as it is, being the closer of the two wherever both are stable.
  const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / rate;
  if (strictly_stable(out) && std::cos(w0) != 1.0f) return;
  design<double>(out, shape, rate, f0, qq, gain_db);
  make_stable(out);
}

BiquadCoeffs biquad_design(BiquadShape shape, float rate, float freq, float q, float gain_db) {
  BiquadCoeffs c;
  biquad_design(c, shape, rate, freq, q, gain_db);
  return c;
}

}  // namespace vq
