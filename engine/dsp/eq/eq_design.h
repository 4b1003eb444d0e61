// EQ band filters: trapezoidal state-variable sections designed from a band's settings, the per-sample
// update and the exact magnitude response of a cascade. Device and panel share these numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/dsp/eq/eq_params.h"

namespace vq {

// One filter section. Two-pole: outputs mixed from input, band-pass and low-pass. One-pole: m0 weights
// the high-pass output, m2 the low-pass output, and k holds g / (1 + g).
struct EqSection {
  double g = 0.0;  // tan(pi f / fs), pre-warped
  double k = 0.0;  // damping 1/Q (two-pole)
  double m0 = 1.0;
  double m1 = 0.0;
  double m2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
  bool one_pole = false;
};

constexpr size_t kEqMaxSections = 8;
using EqSections = std::array<EqSection, kEqMaxSections>;

struct EqCascade {
  EqSections sections{};
  uint64_t count = 0;  // sections in use, filled from the front
};

// Fills the sections for the band's type, freq, q and slope at `gain_db` (the band's own gain is not
// read) and returns how many are in use (1..8). Any thread; no allocation.
size_t eq_biquad_design(const EqBand& band, double sample_rate, double gain_db, EqSections& sections);
// Designs into a cascade and sets its count. Any thread; no allocation.
void eq_cascade_design(EqCascade& cascade, const EqBand& band, double sample_rate, double gain_db);

// Magnitude in dB at t = tan(pi f / fs); an empty cascade is 0 dB, a zero is floored at -300 dB.
// Any thread; no allocation.
double eq_curve_db_at(const EqCascade& cascade, double t);

// Two-pole section with its own g and k: fills a1..a3. Any thread.
inline void eq_section_coeffs(EqSection& s) {
  s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
  s.a2 = s.g * s.a1;
  s.a3 = s.g * s.a2;
}

// One sample through a section; s1 and s2 are the caller's states for this channel (0 after a reset).
// Audio thread; no allocation.
inline double eq_section_tick(const EqSection& s, double x, double& s1, double& s2) {
  if (s.one_pole) {
    const double v = (x - s1) * s.k;
    const double lp = s1 + v;
    s1 = lp + v;
    return s.m0 * (x - lp) + s.m2 * lp;
  }
  const double d = x - s2;
  const double bp = s.a1 * s1 + s.a2 * d;
  const double lp = s2 + s.a2 * s1 + s.a3 * d;
  s1 = 2.0 * bp - s1;
  s2 = 2.0 * lp - s2;
  return s.m0 * x + s.m1 * bp + s.m2 * lp;
}

}  // namespace vq
