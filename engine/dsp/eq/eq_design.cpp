// Section designs of the EQ band types and the magnitude response of a cascade, all in 64-bit floats.
#include "engine/dsp/eq/eq_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq {
namespace {

// Turns a band's settings into filter sections and computes the level a finished cascade gives at
// a frequency. eq_biquad_design limits the inputs, derives g and A, and picks the mix weights by
// type; cuts go to design_cut, which may need several sections, while the other types take one.
// eq_curve_db_at works from the same g, k and weights the audio path uses, so curve and sound
// agree.
constexpr double kButterworthQ = 0.7071067811865476;

// Written with comparisons so that a NaN lands on the lower limit instead of reaching a filter.
double limit(double v, double lo, double hi) { return v > hi ? hi : (v >= lo ? v : lo); }

EqSection two_pole(double g, double k, double m0, double m1, double m2) {
  EqSection s;
  s.g = g;
  s.k = k;
  s.m0 = m0;
  s.m1 = m1;
  s.m2 = m2;
  eq_section_coeffs(s);
  return s;
}

// Each 6 dB of slope is one order: 18 gives order 3, a one-pole section and one two-pole. The
// one-pole must come first, since EqDevice::chainable looks for it in section 0 only.
size_t design_cut(const EqBand& band, double g, double q, EqSections& out) {
  const bool low_cut = band.type == kEqLowCut;
  const int order = static_cast<int>(eq_snap_slope(band.slope)) / 6;
  size_t n = 0;
  if (order % 2 == 1) {
    EqSection s;
    s.g = g;
    s.k = g / (1.0 + g);
    s.m0 = low_cut ? 1.0 : 0.0;
    s.m1 = 0.0;
    s.m2 = low_cut ? 0.0 : 1.0;
    s.one_pole = true;
    out[n++] = s;
  }
  for (int i = 0; i < order / 2; ++i) {
    double k = 2.0 * std::sin((2.0 * i + 1.0) * std::numbers::pi / (2.0 * order));
    // A q of 0.7071 leaves the Butterworth damping alone; 1.4142 halves k.
    if (i == 0) k *= kButterworthQ / q;  // only the first section carries the resonance
    out[n++] = low_cut ? two_pole(g, k, 1.0, -k, -1.0) : two_pole(g, k, 0.0, 0.0, 1.0);
  }
  return n;
}

}  // namespace

size_t eq_biquad_design(const EqBand& band, double sample_rate, double gain_db, EqSections& out) {
  // Stays below Nyquist, where the tangent would blow up; at 48000 Hz the limit is 23520.
  const double fmax = 0.49 * sample_rate;
  const double f = limit(band.freq, 5.0, fmax);
  const double g = std::tan(std::numbers::pi * f / sample_rate);
  // A is the square root of the linear gain: 12 dB gives A of about 2 and A2 of about 4.
  const double A = std::pow(10.0, limit(gain_db, -60.0, 60.0) / 40.0);
  const double A2 = A * A;
  const double q = limit(band.q, 0.05, 40.0);

  switch (band.type) {
    case kEqLowCut:
    case kEqHighCut:
      return design_cut(band, g, q, out);
    case kEqLowShelf: {
      const double k = 1.0 / q;
      out[0] = two_pole(g / std::sqrt(A), k, 1.0, k * (A - 1.0), A2 - 1.0);
      return 1;
    }
    case kEqHighShelf: {
      const double k = 1.0 / q;
      out[0] = two_pole(g * std::sqrt(A), k, A2, k * A * (1.0 - A), 1.0 - A2);
      return 1;
    }
    case kEqNotch: {
      const double k = 1.0 / q;
      out[0] = two_pole(g, k, 1.0, -k, 0.0);
      return 1;
    }
    case kEqBandPass: {
      const double k = 1.0 / q;
      out[0] = two_pole(g, k, 0.0, k, 0.0);
      return 1;
    }
    case kEqTilt: {
      const double k = 1.0 / q;
      // Gain is m0 = A far above the frequency and m0 + m2 = 1/A far below, so 6 dB tilts +3 and
      // -3.
      out[0] = two_pole(g * std::sqrt(A), k, A, k * (1.0 - A), (1.0 - A2) / A);
      return 1;
    }
    case kEqBell:
    default: {
      // Dividing by A makes a cut the exact mirror of the equal boost.
      const double k = 1.0 / (q * A);
      out[0] = two_pole(g, k, 1.0, k * (A2 - 1.0), 0.0);
      return 1;
    }
  }
}

void eq_cascade_design(EqCascade& cascade, const EqBand& band, double sample_rate, double gain_db) {
  cascade.count = eq_biquad_design(band, sample_rate, gain_db, cascade.sections);
}

double eq_curve_db_at(const EqCascade& cascade, double t) {
  if (cascade.count == 0) return 0.0;
  double p = 1.0;
  const size_t count = std::min<uint64_t>(cascade.count, kEqMaxSections);
  for (size_t i = 0; i < count; ++i) {
    const EqSection& s = cascade.sections[i];
    // r is 1 at the section's own frequency.
    const double r = t / s.g;
    const double r2 = r * r;
    if (s.one_pole) {
      p *= (s.m2 * s.m2 + s.m0 * s.m0 * r2) / (1.0 + r2);
    } else {
      const double nr = s.m0 * (1.0 - r2) + s.m2;
      const double ni = s.m0 * s.k * r + s.m1 * r;
      const double dr = 1.0 - r2;
      const double di = s.k * r;
      p *= (nr * nr + ni * ni) / (dr * dr + di * di);
    }
  }
  // p is a product of power ratios, hence 10 and not 20.
  return 10.0 * std::log10(std::max(p, 1e-30));
}

}  // namespace vq
