// The generator rows: additive spectra, pulse width, hard sync, FM, formants, folding and bit reduction,
// each swept across the morph position. All arithmetic is single precision.
//
// [SECTION] Helpers   [SECTION] Generators   [SECTION] The generator table
#include "engine/yorl/wavetable_generators.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq {
namespace {

using Spectrum = std::span<std::complex<float>>;
using Cycle = std::span<float>;

// [SECTION] Helpers

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// The loops that run to kTop include harmonic 1023, so a spectrum needs 1024 bins, with DC in bin
// 0, to take them in full. On a shorter one the extra partials are dropped by the bounds checks in
// S, P and the loops that write c[k] directly.
constexpr size_t kTop = 1023;

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
// Truncation keeps the sign, so frac(-0.25) is -0.25. The sync generators pass r * x with x in [0,
// 1), which for p >= 0 gives a result in [0, 1).
float frac(float v) { return v - std::trunc(v); }
float kf(size_t k) { return static_cast<float>(k); }

// A sine partial a sin(k theta).
void S(Spectrum c, size_t k, float a) {
  // Bin k stands for Re(c e^(ik theta)), so a sine of amplitude a is the coefficient -ia. Adding
  // instead of assigning lets several partials share a bin, and a k past the end is ignored.
  if (k < c.size()) c[k] += std::complex<float>(0.0f, -a);
}
// The partial a sin(k theta + phi).
void P(Spectrum c, size_t k, float a, float phi) {
  // From a sin(k theta + phi) = a sin(phi) cos(k theta) + a cos(phi) sin(k theta): the cosine part
  // goes to the real side and the sine part, negated, to the imaginary side. With phi = 0 this
  // equals S.
  if (k < c.size()) c[k] += std::complex<float>(a * std::sin(phi), -a * std::cos(phi));
}

// Runs `f(x, theta)` for every sample of the cycle.
template <typename F>
void each_sample(Cycle y, F f) {
  for (size_t n = 0; n < y.size(); ++n) {
    // The divisor is the fixed cycle length and not y.size(), so the span must hold
    // kGeneratorCycle samples to cover exactly one period. x runs from 0 up to but excluding 1,
    // which keeps the wrap point from being rendered twice.
    const float x = static_cast<float>(n) / static_cast<float>(kGeneratorCycle);
    y[n] = f(x, kTwoPi * x);
  }
}

// Weight of a frequency under three resonance peaks, the first at strength 1 and the others at w2
// and w3. The centres and the argument share one unit, and the centres must not be zero, as the
// peak width is derived from them.
struct Formants {
  float f1, f2, f3;
  float d, w2, w3;
  float operator()(float f) const {
    auto bump = [&](float fc) {
      // The half-height distance is fc / d, so a larger d gives narrower peaks, and peaks widen in
      // proportion to their centre. With fc = 730 and d = 6 the response falls to one half about
      // 122 away from the centre.
      const float u = (f - fc) / (fc / d);
      return 1.0f / (1.0f + u * u);
    };
    return bump(f1) + w2 * bump(f2) + w3 * bump(f3);
  }
};

// Moves the three formant centres linearly from row a (s = 0) to row b (s = 1); the sharpness and
// the weights are passed through unchanged. Both indices must be valid rows of kVowelFormants.
Formants between_vowels(size_t a, size_t b, float s, float d, float w2, float w3) {
  const auto& A = kVowelFormants[a];
  const auto& B = kVowelFormants[b];
  return {A[0] + (B[0] - A[0]) * s, A[1] + (B[1] - A[1]) * s, A[2] + (B[2] - A[2]) * s, d, w2, w3};
}

// a, e, i, o, u across the position, linearly.
Formants vowel_sweep(float p, float d, float w2, float w3) {
  const float v = 4.0f * clamp01(p);
  // The cap at 3 matters at p = 1, where v = 4: j stays 3 and the blend becomes 1, which lands on
  // row 4 without reading a row 5. At p = 0.6, v is 2.4, so rows 2 and 3 are mixed with weight
  // 0.4.
  const float m = std::min(std::floor(v), 3.0f);
  const auto j = static_cast<size_t>(m);
  return between_vowels(j, j + 1, v - m, d, w2, w3);
}

// [SECTION] Generators

void g00(float p, Spectrum c) {
  // Position is rounded to one of four shapes, so there is no blend inside the generator. Rounding
  // also absorbs the float error of positions such as 1/3, which keeps the exact comparisons below
  // valid.
  const float s = std::max(std::round(3.0f * p), 0.0f);
  if (s == 0.0f) {
    S(c, 1, 1.0f);
  } else if (s == 1.0f) {
    // A triangle needs odd harmonics at 1/k^2 with alternating signs: +1, -1/9, +1/25. Without the
    // sign change the same magnitudes give a differently shaped wave.
    for (size_t k = 1; k <= kTop; k += 2) S(c, k, (k % 4 == 1 ? 1.0f : -1.0f) / (kf(k) * kf(k)));
  } else if (s == 2.0f) {
    for (size_t k = 1; k <= kTop; ++k) S(c, k, 1.0f / kf(k));
  } else {
    for (size_t k = 1; k <= kTop; k += 2) S(c, k, 1.0f / kf(k));
  }
}

// The exponent runs from 1 to 2.2, so harmonic 10 drops from 0.1 to about 0.006 across the sweep
// while the fundamental stays at 1.
void g01(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k) S(c, k, 1.0f / std::pow(kf(k), 1.0f + 1.2f * p));
}

void g02(float p, Spectrum c) {
  const float d = 0.5f - 0.46f * p;
  for (size_t k = 1; k <= kTop && k < c.size(); ++k) {
    // The coefficient is a e^(-i pi k d), which centres a pulse of width d at x = d / 2. Its
    // rising edge therefore stays at x = 0 while the width shrinks from 0.5 to 0.04. Bin 0 is left
    // alone, so the changing duty cycle adds no DC.
    const float a_c = kPi * kf(k) * d;
    const float a = 2.0f * std::sin(a_c) / kf(k);
    c[k] += std::complex<float>(a * std::cos(a_c), -a * std::sin(a_c));
  }
}

void g03(float p, Cycle y) {
  const float g = 1.0f + 5.0f * p;
  each_sample(y, [&](float x, float) {
    // The triangle is scaled by g and shifted by 1, so that folding at -1 and +1 becomes a
    // sawtooth-to-triangle map with period 4. A scaled value of 1.5 gives v = 2.5 and comes back
    // as 0.5.
    const float v = g * (1.0f - 4.0f * std::fabs(x - 0.5f)) + 1.0f;
    float w = std::fmod(v, 4.0f);
    // fmod keeps the sign of its first argument, so negative values have to be moved into [0, 4)
    // before the fold. At g = 6 and x = 0, v is -5, fmod gives -1, and the corrected 3 folds to 0.
    if (w < 0.0f) w += 4.0f;
    return w < 2.0f ? w - 1.0f : 3.0f - w;
  });
}

void g04(float p, Spectrum c) {
  // The 0.02 keeps the divisor above zero at p = 0, where q is 50 and the second harmonic is
  // already scaled by e^-45, in effect a sine. At p = 1, q is 0 and the plain 1/k saw remains.
  const float q = (1.0f - p) * (1.0f - p) / (p + 0.02f);
  for (size_t k = 1; k <= kTop; ++k) S(c, k, std::exp(-0.9f * (kf(k) - 1.0f) * q) / kf(k));
}

void g05(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k) S(c, k, (k % 2 == 1 ? 1.0f : 1.0f - p) / kf(k));
}

// Sums two half-strength saws, the second ahead by p / 2 of a cycle. At p = 1 the odd harmonics
// cancel and the even ones add up, so harmonic 2 has strength 1/2 and the pitch heard is an octave
// up.
void g06(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop && k < c.size(); ++k) {
    const float b = kPi * p * kf(k);
    const float h = 0.5f / kf(k);
    c[k] += std::complex<float>(h * std::sin(b), -h - h * std::cos(b));
  }
}

// The slave saw restarts with the cycle, and at a fractional ratio r it is cut off mid-ramp. The
// factor 24(1 - x) fades the last 1/24 of the cycle towards zero, so the level before the restart
// does not depend on where the slave stopped.
void g07(float p, Cycle y) {
  const float r = 1.0f + 7.0f * p;
  each_sample(
      y, [&](float x, float) { return (1.0f - 2.0f * frac(r * x)) * std::min(24.0f * (1.0f - x), 1.0f); });
}

void g08(float p, Cycle y) {
  const float r = 1.0f + 7.0f * p;
  each_sample(y, [&](float x, float) {
    const float e = std::min(24.0f * (1.0f - x), 1.0f);
    return frac(r * x) < 0.5f ? e : -e;
  });
}

void g09(float p, Cycle y) {
  const float r = 1.0f + 11.0f * p;
  // The raised cosine is zero at both ends of the cycle, so a fractional r, whose sine does not
  // finish a whole number of turns, still joins up without a step.
  each_sample(y, [&](float, float th) { return std::sin(r * th) * (0.5f - 0.5f * std::cos(th)); });
}

void g10(float p, Cycle y) {
  const float a = 0.5f + 6.0f * p;
  // Dividing by the full rise makes the curve run from 1 towards -1 whatever the value of a.
  // Halfway through the cycle it is at about -0.12 for a = 0.5 and at about -0.93 for a = 6.5.
  // Starting a at 0.5 keeps this divisor away from zero.
  const float full = 1.0f - std::exp(-a);
  each_sample(y, [&](float x, float) { return 1.0f - 2.0f * (1.0f - std::exp(-a * x)) / full; });
}

void g11(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop && k < c.size(); ++k) {
    const float a_c = 0.42f * kPi * kf(k);
    const float q = 2.0f * p * std::sin(a_c) / kf(k);
    const float s = (1.0f - p) / kf(k);
    c[k] += std::complex<float>(q * std::cos(a_c), -(s + q * std::sin(a_c)));
  }
}

void g12(float p, Spectrum c) {
  S(c, 1, 1.0f);
  for (size_t k = 2; k <= 63; ++k) {
    // The peak centre moves continuously from 2 to 40, so between two harmonics both sound: at
    // centre 2.5, harmonics 2 and 3 each get about 0.6. The fundamental is set apart from this
    // loop and keeps its level.
    const float u = (kf(k) - (2.0f + 38.0f * p)) / 0.7f;
    S(c, k, 0.9f / (1.0f + u * u));
  }
}

void g13(float p, Spectrum c) {
  // The corner harmonic rises with p squared, from 1 to 81, which spends more of the sweep on low
  // corners. At k = b the resonance gives 1.6 and the low-pass 0.5, so the factor there is 2.1
  // before the 1/k slope.
  const float b = 1.0f + 80.0f * p * p;
  for (size_t k = 1; k <= kTop; ++k) {
    const float u = (kf(k) - b) / (0.06f * b + 0.6f);
    const float r = kf(k) / b;
    S(c, k, (1.6f / (1.0f + u * u) + 1.0f / (1.0f + r * r * r * r)) / kf(k));
  }
}

void g14(float p, Spectrum c) {
  // An odd harmonic is full once 40p + 1 reaches k and silent while it is at least 2 below k. As
  // odd harmonics are 2 apart, one fades in at a time: at 40p + 1 = 4, harmonic 5 is at half gain.
  // The last to be heard at p = 1 is 41.
  for (size_t k = 1; k <= 95; k += 2) S(c, k, clamp01(0.5f * (1.0f + 40.0f * p - kf(k)) + 1.0f) / kf(k));
}

void g15(float p, Spectrum c) {
  S(c, 1, 1.0f);
  // The same one-at-a-time fade as g14, for even harmonics: k is full from 40p = k on, so p = 0 is
  // a pure sine and p = 1 ends at harmonic 40.
  for (size_t k = 2; k <= 94; k += 2) S(c, k, 0.8f * clamp01(0.5f * (40.0f * p - kf(k)) + 1.0f) / kf(k));
}

void g16(float p, Spectrum c) {
  const float X = 6.0f * p;
  // Harmonics 1, 2, 4 up to 64 enter in turn as X passes from j - 1 to j. At p = 0.25, X is 1.5,
  // so harmonic 4 (j = 2) has gain 0.5 and strength 0.25. The fundamental is full from the start.
  for (size_t j = 0; j <= 6; ++j) S(c, size_t{1} << j, clamp01(X - kf(j) + 1.0f) / (1.0f + 0.5f * kf(j)));
}

void g17(float p, Spectrum c) {
  constexpr size_t kHarm[9] = {1, 2, 3, 4, 6, 8, 12, 16, 24};
  const float X = 8.0f * p;
  for (size_t j = 0; j <= 8; ++j) S(c, kHarm[j], clamp01(X - kf(j) + 1.0f) / (1.0f + 0.4f * kf(j)));
}

void g18(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k) {
    // The logarithm spaces the notches by a constant frequency ratio of about 4.8. The phase turns
    // twice over the sweep, so p = 0 and p = 1 give the same spectrum apart from rounding, and the
    // notches move downwards as p rises.
    const float v = 0.5f + 0.5f * std::cos(4.0f * std::log(kf(k)) + 4.0f * kPi * p);
    S(c, k, v * v / kf(k));
  }
}

void g19(float p, Spectrum c) {
  // Harmonic k fades in while 63p goes from k - 2 to k - 1, so p = 0 leaves the fundamental alone
  // and p = 1 reaches 64. The weight is 1/sqrt(k).
  for (size_t k = 1; k <= 79; ++k) S(c, k, clamp01(2.0f + 63.0f * p - kf(k)) / std::sqrt(kf(k)));
}

void g20(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k)
    P(c, k, 1.0f / std::pow(kf(k), 2.2f - 1.7f * p), k % 3 == 0 ? 0.4f : 0.0f);
}

void g21(float p, Spectrum c) {
  const Formants phi = vowel_sweep(p, 9.0f, 0.6f, 0.35f);
  // The formants are placed as if the fundamental were 110, so a centre fc peaks near harmonic fc
  // / 110. Being fixed to harmonics, the peaks move with the played pitch.
  for (size_t k = 1; k <= kTop; ++k) S(c, k, phi(110.0f * kf(k)) / std::pow(kf(k), 0.6f));
}

void g22(float p, Spectrum c) {
  const float centre = 2.0f + 44.0f * p;
  for (size_t k = 1; k <= kTop; ++k) {
    // The peak widens as its centre climbs from harmonic 2 to 46, from 1.16 to 4.68 harmonics at
    // half height. The constant 0.25 below keeps a quiet saw under it.
    const float u = (kf(k) - centre) / (0.08f * centre + 1.0f);
    S(c, k, (2.5f / (1.0f + u * u) + 0.25f) / kf(k));
  }
}

void g23(float p, Spectrum c) {
  const Formants phi{730.0f - 430.0f * p, 1090.0f - 220.0f * p, 2440.0f - 200.0f * p, 6.0f, 0.6f, 0.35f};
  for (size_t k = 1; k <= kTop; ++k) S(c, k, phi(180.0f * kf(k)) / std::pow(kf(k), 1.1f));
}

void g24(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k) {
    // One peak descends from harmonic 26 to 8 while the other climbs from 3 to 23. They meet near
    // harmonic 15 at p of about 0.6, where their gains add up.
    const float u = (kf(k) - (26.0f - 18.0f * p)) / 1.6f;
    const float w = (kf(k) - (3.0f + 20.0f * p)) / 1.2f;
    S(c, k, (1.6f / (1.0f + u * u) + 2.0f / (1.0f + w * w) + 0.3f) / kf(k));
  }
}

void g25(float p, Spectrum c) {
  constexpr size_t kSeq[4] = {0, 3, 1, 2};  // a, o, e, i
  // As in vowel_sweep, the cap keeps j + 1 inside the sequence at p = 1. The lower bound on the
  // next line is applied before the cast, because converting a negative float to size_t is
  // undefined.
  const float m = std::min(std::floor(3.0f * p), 2.0f);
  const auto j = static_cast<size_t>(std::max(m, 0.0f));
  const float t = 3.0f * p - m;
  // Smoothstep flattens both ends of a segment, so the sweep lingers on the vowels and hurries
  // between them: a quarter of the way in, the blend is only about 0.16.
  const float s = t * t * (3.0f - 2.0f * t);
  const Formants phi = between_vowels(kSeq[j], kSeq[j + 1], s, 16.0f, 0.6f, 0.35f);
  for (size_t k = 1; k <= kTop; ++k) S(c, k, phi(82.0f * kf(k)) / std::sqrt(kf(k)));
}

void g26(float p, Spectrum c) {
  const Formants phi = vowel_sweep(p, 5.0f, 0.7f, 0.5f);
  for (size_t k = 1; k <= 399; ++k) {
    // The phase is taken from k and not from p, so neighbouring frames differ in harmonic strength
    // alone and a morph between them does not cancel partials.
    P(c, k, phi(140.0f * kf(k)) / std::pow(kf(k), 0.3f), kTwoPi * hash_unit(static_cast<uint32_t>(k)));
  }
}

void g27(float p, Cycle y) {
  each_sample(y, [&](float, float th) { return std::sin(th + 8.0f * p * std::sin(th)); });
}
void g28(float p, Cycle y) {
  // In the plain two-operator generators carrier and modulator are whole multiples of the cycle,
  // so the wave closes on itself. Here the sidebands lie at |1 +/- 2n|, which leaves odd harmonics
  // only.
  each_sample(y, [&](float, float th) { return std::sin(th + 8.0f * p * std::sin(2.0f * th)); });
}
void g29(float p, Cycle y) {
  each_sample(y, [&](float, float th) { return std::sin(th + 7.0f * p * std::sin(3.0f * th)); });
}
void g30(float p, Cycle y) {
  each_sample(y, [&](float, float th) { return std::sin(2.0f * th + 7.0f * p * std::sin(th)); });
}
void g31(float p, Cycle y) {
  // Sidebands fall at |2 +/- 7n|, that is 2, 5, 9, 12, 16 and so on; p raises the index and moves
  // energy outwards through this widely spaced set.
  each_sample(y, [&](float, float th) { return std::sin(2.0f * th + 5.0f * p * std::sin(7.0f * th)); });
}

// A sample depends on the two before it, so the cycle is computed in order. y1 and y2 carry over
// between four passes and only the last is stored, which lets the start-up from zero die down
// before the output is kept.
void g32(float p, Cycle y) {
  const float beta = 0.725f * p;
  float y1 = 0.0f;
  float y2 = 0.0f;
  for (int cycle = 0; cycle < 4; ++cycle) {
    for (size_t n = 0; n < y.size(); ++n) {
      // Feeding back the sum of two outputs cancels a component that flips sign from sample to
      // sample. The phase step assumes 16384 samples per cycle, so y must have that length for the
      // passes to join.
      const float v = std::sin(kTwoPi * static_cast<float>(n) / 16384.0f + beta * (y1 + y2));
      y2 = y1;
      y1 = v;
      if (cycle == 3) y[n] = v;
    }
  }
}

void g33(float p, Cycle y) {
  each_sample(y, [&](float, float th) {
    return std::sin(th + 2.2f * p * std::sin(th) + 0.25f * p * std::sin(14.0f * th)) +
           0.12f * (1.0f - p) * std::sin(2.0f * th);
  });
}

void g34(float p, Cycle y) {
  each_sample(y, [&](float, float th) {
    // The inner modulator bends the phase of the outer one. Both indices start above zero (1 and
    // 0.5), so even p = 0 is not a plain sine.
    return std::sin(th + (1.0f + 4.0f * p) * std::sin(th + (0.5f + 2.5f * p) * std::sin(3.0f * th)));
  });
}

void g35(float p, Spectrum c) {
  struct Bar {
    size_t k;
    float t, w;
  };
  constexpr Bar kBars[9] = {{1, 0.0f, 1.0f},  {2, 0.0f, 0.9f},  {3, 0.15f, 0.8f},
                            {4, 0.3f, 0.7f},  {6, 0.45f, 0.6f}, {8, 0.55f, 0.6f},
                            {10, 0.7f, 0.5f}, {12, 0.8f, 0.5f}, {16, 0.9f, 0.5f}};
  // A bar starts to sound at p = t - 1/8 and is full at p = t. Harmonic 4 with t = 0.3 fades in
  // from 0.175, while harmonics 1 and 2 are full from the start.
  for (const Bar& b : kBars) S(c, b.k, b.w * clamp01(8.0f * (p - b.t) + 1.0f));
}

void g36(float p, Spectrum c) {
  for (size_t k = 1; k <= 39; ++k) {
    const float m = (k % 3 == 0 || k % 4 == 0) ? 0.5f / std::sqrt(kf(k)) : 0.08f / kf(k);
    // A phase proportional to k only shifts the cycle by 0.3 radians and leaves its shape alone.
    // What p changes is the amount of m, which favours multiples of 3 and 4.
    P(c, k, 1.0f / std::pow(kf(k), 1.6f) + p * m, 0.3f * kf(k));
  }
}

void g37(float p, Spectrum c) {
  struct Partial {
    size_t k;
    float w;
  };
  constexpr Partial kBell[9] = {{2, 0.6f},   {3, 0.35f},  {5, 0.5f},   {7, 0.3f}, {11, 0.4f},
                                {14, 0.22f}, {19, 0.25f}, {27, 0.15f}, {38, 0.1f}};
  const float s = 0.12f + 0.88f * p;
  S(c, 1, 1.0f);
  for (size_t j = 1; j <= 9; ++j) {
    // s is at most 1 and its exponent grows with j, so high partials are held back most at low p:
    // at p = 0 the first is scaled by about 0.39 and the ninth by about 0.0002. At p = 1 the
    // listed weights apply as they stand.
    P(c, kBell[j - 1].k, kBell[j - 1].w * std::pow(s, 0.45f * kf(j)), 1.3f * kf(j));
  }
}

void g38(float p, Spectrum c) {
  constexpr size_t kHarm[8] = {1, 4, 9, 13, 22, 31, 47, 62};
  const float b = 7.0f * p;
  for (size_t j = 0; j <= 7; ++j)
    P(c, kHarm[j], clamp01(b - kf(j) + 2.0f) / (1.0f + 0.35f * kf(j)), 0.7f * kf(j));
}

void g39(float p, Spectrum c) {
  S(c, 1, 1.0f);
  S(c, 2, 0.12f + 0.2f * p);
  S(c, 3, 0.05f + 0.1f * p);
  P(c, 15, 0.1f + 0.25f * p, 0.5f);
  P(c, 21, 0.2f * p, 1.0f);
}

void g40(float p, Spectrum c) {
  S(c, 1, 1.0f);
  S(c, 4, 0.25f + 0.4f * p);
  S(c, 10, 0.08f + 0.3f * p);
  S(c, 20, 0.15f * p);
}

void g41(float p, Spectrum c) {
  const float e = 1.25f - 0.3f * p;
  const float body = 0.4f + p;
  for (size_t k = 1; k <= kTop; ++k) {
    // The two body resonances are set for a fundamental of 196, which puts them near harmonics 13
    // and 2.5. The 0.55 in the sum keeps partials away from the peaks from vanishing, and p both
    // lifts the upper peak and flattens the slope.
    const float u = (196.0f * kf(k) - 2600.0f) / 900.0f;
    const float w = (196.0f * kf(k) - 480.0f) / 220.0f;
    const float a = (0.8f * body / (1.0f + u * u) + 1.0f / (1.0f + w * w) + 0.55f) / std::pow(kf(k), e);
    P(c, k, a, 0.9f * hash_unit(static_cast<uint32_t>(k + 77)));
  }
}

void g42(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k) {
    // The corner moves from harmonic 2 to 24. There the gain is one half of the saw's, and far
    // above it the spectrum falls as 1/k^4.
    const float r = kf(k) / (2.0f + 22.0f * p);
    S(c, k, 1.0f / ((1.0f + r * r * r) * kf(k)));
  }
}

void g43(float p, Spectrum c) {
  for (size_t k = 1; k <= 23; ++k) {
    // The strength pattern makes one full turn over the sweep, so both ends sound the same and a
    // position modulator can wrap around without a jump. The constant 1.9 per harmonic keeps
    // neighbours out of step with each other.
    P(c, k, (0.5f + 0.5f * std::sin(1.9f * kf(k) + kTwoPi * p)) / std::pow(kf(k), 1.5f), 0.6f * kf(k));
  }
}

void g44(float p, Cycle y) {
  const float L = std::exp2(6.0f - 5.0f * p);
  // Even 64 steps per unit differ from a sine, so the quantised wave is mixed in over the first
  // eighth of the sweep and p = 0 is exact. At p = 1, L is 2 and the output takes the values -1,
  // -0.5, 0, 0.5 and 1.
  const float m = std::min(8.0f * p, 1.0f);
  each_sample(y, [&](float, float th) {
    const float h = std::sin(th);
    return h + m * (std::round(L * h) / L - h);
  });
}

void g45(float p, Cycle y) {
  // At least 3 steps keeps the divisor steps - 1 well above zero. Dividing by steps - 1 makes the
  // last step reach -1: with 3 steps the levels are 1, 0 and -1. The min guards against steps * x
  // rounding up to steps.
  const float steps = std::max(std::round(48.0f - 45.0f * p), 3.0f);
  each_sample(y, [&](float x, float) {
    return 1.0f - 2.0f * std::min(std::floor(steps * x) / (steps - 1.0f), 1.0f);
  });
}

void g46(float p, Cycle y) {
  // c is a whole number from 1 to 63, so the pattern changes in jumps and not smoothly with p.
  // With c = 1, f = 100 gives 100 ^ 25 = 125, close to the middle of the output range.
  const auto c = static_cast<uint32_t>(std::trunc(62.0f * p)) + 1;
  each_sample(y, [&](float x, float) {
    const auto f = static_cast<uint32_t>(std::trunc(256.0f * x));
    const uint32_t b = (f ^ ((f / 4) * c)) % 256;
    return 0.4f * (1.0f - 2.0f * x) + 0.6f * (static_cast<float>(b) / 127.5f - 1.0f);
  });
}

void g47(float p, Cycle y) {
  const float h = 1.0f + 15.0f * p;
  const float n = std::floor(h);
  const float r = h - n;
  each_sample(y, [&](float, float th) {
    // A fractional harmonic would not close the cycle, so h is split between its two whole
    // neighbours: at p = 0.1, h is 2.5 and harmonics 2 and 3 get 0.3 each. At p = 1, r is 0 and
    // only harmonic 16 joins the fundamental.
    return 0.6f * (1.0f - r) * std::sin(n * th) + 0.6f * r * std::sin((n + 1.0f) * th) + 0.7f * std::sin(th);
  });
}

void g48(float p, Cycle y) {
  // The factor pi / 2 makes p = 0 the largest drive that does not fold, as the peak just reaches
  // the top of the outer sine. Anything above it turns back down.
  const float drive = (1.0f + 11.0f * p) * (kPi / 2.0f);
  each_sample(y, [&](float, float th) { return std::sin(drive * std::sin(th)); });
}

void g49(float p, Cycle y) {
  each_sample(y, [&](float, float th) {
    const float s = std::sin(th);
    // 0.64 and, below, 1.27 are close to the means 2/pi and 4/pi of the rectified waves, so
    // subtracting them nearly removes the DC that rectifying adds. Both halves of the crossfade
    // equal h at p = 0.5, so they meet without a step.
    const float h = 2.0f * std::max(s, 0.0f) - 0.64f;
    const float f = 2.0f * std::fabs(s) - 1.27f;
    return p < 0.5f ? s + 2.0f * p * (h - s) : h + (2.0f * p - 1.0f) * (f - h);
  });
}

void g50(float p, Spectrum c) {
  for (size_t k = 1; k <= kTop; ++k) {
    const auto u = static_cast<uint32_t>(k);
    // Strength and phase use different hash inputs, so that a loud partial is not tied to a
    // particular phase. Neither depends on p, which only flattens the slope from k^-1.4 to level.
    P(c, k, (0.4f + 0.6f * hash_unit(3 * u + 1)) / std::pow(kf(k), 1.4f * (1.0f - p)), kTwoPi * hash_unit(u));
  }
}

void g51(float p, Spectrum c) {
  const float centre = 12.0f + 60.0f * p;
  for (size_t k = 1; k <= kTop; ++k) {
    const auto u = static_cast<uint32_t>(k);
    const float g = std::min(kf(k) / centre, 1.0f);
    // The hash picks which harmonics are loud and leaves the others at 0.06. The choice stays the
    // same across the sweep, while g * g thins out the harmonics below a centre that rises from 12
    // to 72.
    const float q = hash_unit(7 * u + 5) > 0.72f ? 1.0f : 0.06f;
    P(c, k, g * g * q / std::pow(kf(k), 0.35f), kTwoPi * hash_unit(u + 900));
  }
}

// [SECTION] The generator table

constexpr GeneratorRow kRows[kGeneratorRows] = {
    {.harmonics = g00,
     .name = "Basic Shapes",
     .category = "analog",
     .description = "sine, triangle, saw, square at positions 0, 1/3, 2/3, 1",
     .frames = 4},
    {.harmonics = g01,
     .name = "Saw",
     .category = "analog",
     .description = "classic saw; position rolls the top off toward a soft, dull saw",
     .frames = 16},
    {.harmonics = g02,
     .name = "Square PWM",
     .category = "analog",
     .description = "pulse wave, 50 % width at 0 narrowing to 4 % at 1",
     .frames = 32},
    {.cycle = g03,
     .name = "Triangle Fold",
     .category = "analog",
     .description = "triangle that folds over itself into brighter, hollow shapes",
     .frames = 32},
    {.harmonics = g04,
     .name = "Sine to Saw",
     .category = "analog",
     .description = "sine at 0 gaining harmonics until it is a full saw",
     .frames = 16},
    {.harmonics = g05,
     .name = "Saw to Square",
     .category = "analog",
     .description = "saw at 0 morphing through a hollow mix to a square",
     .frames = 16},
    {.harmonics = g06,
     .name = "Double Saw",
     .category = "analog",
     .description = "two saws an offset apart: thick at 0, phasing to an octave-up saw at 1",
     .frames = 32},
    {.cycle = g07,
     .name = "Saw Sync Sweep",
     .category = "sync",
     .description = "hard-synced saw, slave ratio 1 to 8",
     .frames = 64},
    {.cycle = g08,
     .name = "Square Sync Sweep",
     .category = "sync",
     .description = "hard-synced square, slave ratio 1 to 8",
     .frames = 64},
    {.cycle = g09,
     .name = "Sine Sync Sweep",
     .category = "sync",
     .description = "windowed synced sine: a vocal, resonant sweep with no buzz",
     .frames = 64},
    {.cycle = g10,
     .name = "Rounded Analog",
     .category = "analog",
     .description = "saw with a capacitor-style curved ramp and softened edge, rounder toward 1",
     .frames = 16},
    {.harmonics = g11,
     .name = "Acid Blend",
     .category = "analog",
     .description = "saw at 0 to a slightly narrow pulse at 1, for squelchy mono lines",
     .frames = 16},
    {.harmonics = g12,
     .name = "Harmonic Sweep",
     .category = "evolving",
     .description = "fundamental plus one loud harmonic that climbs from the 2nd to the 40th",
     .frames = 64},
    {.harmonics = g13,
     .name = "Resonant Sweep",
     .category = "spectral",
     .description = "saw through a resonant low-pass that opens as position rises",
     .frames = 64},
    {.harmonics = g14,
     .name = "Odd Build",
     .category = "spectral",
     .description = "odd harmonics added one at a time: sine to clarinet to square",
     .frames = 32},
    {.harmonics = g15,
     .name = "Even Build",
     .category = "spectral",
     .description = "fundamental with even harmonics added one at a time: warm and tube-like",
     .frames = 32},
    {.harmonics = g16,
     .name = "Octaves",
     .category = "spectral",
     .description = "sine with octaves stacked on top one by one",
     .frames = 16},
    {.harmonics = g17,
     .name = "Fifths Stack",
     .category = "spectral",
     .description = "octaves and fifths stacked: organ-like power-chord colour",
     .frames = 16},
    {.harmonics = g18,
     .name = "Spectral Comb",
     .category = "evolving",
     .description = "saw with notches that slide through the spectrum, like a phaser frozen in the wave",
     .frames = 64},
    {.harmonics = g19,
     .name = "Harmonic Build",
     .category = "spectral",
     .description = "harmonics 1 to 64 at equal strength, added in order: thin to brassy to buzzing",
     .frames = 64},
    {.harmonics = g20,
     .name = "Bright Tilt",
     .category = "spectral",
     .description = "soft triangle-like tone at 0 tilting to an edgy, fizzing spectrum at 1",
     .frames = 32},
    {.harmonics = g21,
     .name = "Vowels",
     .category = "vocal",
     .description = "sung vowels: a, e, i, o, u across the position range",
     .frames = 64},
    {.harmonics = g22,
     .name = "Formant Sweep",
     .category = "vocal",
     .description = "one strong formant sweeping up a saw: a wah frozen in the wave",
     .frames = 64},
    {.harmonics = g23,
     .name = "Choir",
     .category = "vocal",
     .description = "soft choir: ah at 0 closing to oo at 1",
     .frames = 32},
    {.harmonics = g24,
     .name = "Throat",
     .category = "growl",
     .description = "two formants crossing each other: growls and yoys for bass",
     .frames = 64},
    {.harmonics = g25,
     .name = "Talk",
     .category = "vocal",
     .description = "narrow-band vowels a, o, e, i with hard consonant-like edges between",
     .frames = 64},
    {.harmonics = g26,
     .name = "Whisper",
     .category = "vocal",
     .description = "breathy vowels: formants over noise-like scattered phases",
     .frames = 32},
    {.cycle = g27,
     .name = "FM 1:1",
     .category = "fm",
     .description =
         "sine modulated by itself at the same pitch, index 0 to 8: sine to a bright saw-like buzz",
     .frames = 64},
    {.cycle = g28,
     .name = "FM 2:1",
     .category = "fm",
     .description = "modulator an octave up, index 0 to 8: hollow, square-like to metallic",
     .frames = 64},
    {.cycle = g29,
     .name = "FM 3:1",
     .category = "fm",
     .description = "modulator at the third harmonic: nasal, reedy, then clangorous",
     .frames = 64},
    {.cycle = g30,
     .name = "FM 1:2",
     .category = "fm",
     .description = "carrier an octave above the modulator: sub-octave growl under the note",
     .frames = 64},
    {.cycle = g31,
     .name = "FM Bell",
     .category = "fm",
     .description = "carrier 2, modulator 7: glassy bell partials that spread with position",
     .frames = 64},
    {.cycle = g32,
     .name = "FM Feedback",
     .category = "fm",
     .description = "operator feeding back into itself: sine to saw to noise-edged",
     .frames = 64},
    {.cycle = g33,
     .name = "FM Keys",
     .category = "fm",
     .description = "electric-piano tine: mellow at 0, barking at 1 (map velocity to position)",
     .frames = 32},
    {.cycle = g34,
     .name = "FM Growl",
     .category = "growl",
     .description = "two stacked modulators: thick moving mid-range for aggressive bass",
     .frames = 64},
    {.harmonics = g35,
     .name = "Drawbar Organ",
     .category = "organ",
     .description = "drawbar registrations from a flute stop to full organ",
     .frames = 16},
    {.harmonics = g36,
     .name = "Pipe Organ",
     .category = "organ",
     .description = "principal pipe at 0 adding mixtures and a reedy edge",
     .frames = 16},
    {.harmonics = g37,
     .name = "Bell Partials",
     .category = "metallic",
     .description = "struck-bell spectrum: hum, strike and bright partials growing with position",
     .frames = 32},
    {.harmonics = g38,
     .name = "Glass",
     .category = "metallic",
     .description = "thin, high, widely spaced partials: glass harmonica to icy shimmer",
     .frames = 32},
    {.harmonics = g39,
     .name = "Tine",
     .category = "metallic",
     .description = "sine body with a high, quiet bell overtone: soft keys and music boxes",
     .frames = 16},
    {.harmonics = g40,
     .name = "Mallet",
     .category = "metallic",
     .description = "marimba-like bar: fundamental with the 4th and 10th partials",
     .frames = 16},
    {.harmonics = g41,
     .name = "Strings",
     .category = "spectral",
     .description = "bowed-string spectrum: saw with body resonances, brighter with position",
     .frames = 16},
    {.harmonics = g42,
     .name = "Brass",
     .category = "spectral",
     .description = "brass spectrum that opens up with position (map an envelope to position)",
     .frames = 32},
    {.harmonics = g43,
     .name = "Soft Pad",
     .category = "evolving",
     .description = "few low harmonics drifting in strength: a slow, warm pad source",
     .frames = 32},
    {.cycle = g44,
     .name = "Bit Crush",
     .category = "digital",
     .description = "sine reduced from smooth to 2-bit steps",
     .frames = 32},
    {.cycle = g45,
     .name = "Stairs",
     .category = "digital",
     .description = "saw sampled-and-held into fewer and fewer steps",
     .frames = 32},
    {.cycle = g46,
     .name = "Digital Grit",
     .category = "digital",
     .description = "bit-logic patterns: harsh, buzzy, chiptune-to-glitch",
     .frames = 64},
    {.cycle = g47,
     .name = "Shaper",
     .category = "digital",
     .description = "sine through rising polynomial shapers: a harmonic at a time, clean but hard",
     .frames = 32},
    {.cycle = g48,
     .name = "Wavefolder",
     .category = "digital",
     .description = "sine pushed through a folder, drive 1x to 12x: west-coast buzz and whine",
     .frames = 64},
    {.cycle = g49,
     .name = "Rectified",
     .category = "digital",
     .description = "sine to half-rectified to full-rectified: octave-up, hollow, reedy",
     .frames = 16},
    {.harmonics = g50,
     .name = "Spectral Noise",
     .category = "noise",
     .description = "pitched noise: every harmonic at a random phase, dark at 0 to white at 1",
     .frames = 32},
    {.harmonics = g51,
     .name = "Metal Clusters",
     .category = "metallic",
     .description =
         "dense inharmonic-sounding clusters high in the spectrum: cymbals and hats when played high",
     .frames = 32},
};

}  // namespace

// A row's position is its table index, since the cache looks up generator_rows()[index] directly,
// so reordering or inserting rows changes which sound an index gives. The span views a constant
// with static storage and stays valid for the whole process.
std::span<const GeneratorRow> generator_rows() { return kRows; }

}  // namespace vq
