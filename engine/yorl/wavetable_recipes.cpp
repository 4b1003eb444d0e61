// The fifteen recipe kinds and the frame renderer of the factory tables. Spectrum kinds add partials
// directly; cycle kinds draw 16,384 samples and take their spectrum. All arithmetic is single precision,
// and hash_unit is the only pseudo-random source.
//
// [SECTION] Helpers   [SECTION] Spectrum and cycle kinds   [SECTION] The fm kind in lanes
// [SECTION] Growl, metal, organ and chip kinds   [SECTION] Shapes and the frame renderer
#include "engine/yorl/wavetable_recipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes_avx2.h"
#include "engine/yorl/table_fft.h"
#include "engine/yorl/wavetable_generators.h"

namespace vq {
namespace {

using C = std::complex<float>;

// [SECTION] Helpers

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// Highest harmonic written; entry 0 is the constant term, so the loops over harmonics start at 1
// and include this value.
constexpr size_t kTop = 1023;
constexpr size_t kLong = kGeneratorCycle;

float kf(size_t k) { return static_cast<float>(k); }
float lerp(float a, float b, float s) { return a + (b - a) * s; }
float smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }
float frac(float v) { return v - std::trunc(v); }

// A parameter read as a whole number: truncated; negative and NaN give 0.
uint64_t whole(float p) {
  // The negated test also catches NaN, for which every ordered comparison is false.
  if (!(p > 0.0f)) return 0;
  // 1.8e19 lies just under 2^64, so the cast stays in range; larger values and infinity saturate
  // instead.
  return p < 1.8e19f ? static_cast<uint64_t>(std::trunc(p)) : UINT64_MAX;
}
uint32_t seed_of(float p) { return static_cast<uint32_t>(whole(p)); }
// Index expressions are built in 64 bits and cut to their low 32 here, so large products wrap the
// same way on every platform.
float hash(uint64_t e) { return hash_unit(static_cast<uint32_t>(e)); }

// Read as the real part of c[k] * exp(i k theta), the entry adds a * sin(k theta + phi); phi = 0
// gives the purely imaginary -a, a plain sine. Entry 0 and indices past the end are dropped
// without notice, and repeated calls for one k add up.
void partial(FrameSpectrum& c, size_t k, float a, float phi) {
  if (k >= 1 && k < c.size()) c[k] += C(a * std::sin(phi), -a * std::cos(phi));
}

// A triangle of period 4 that leaves -1..1 unchanged and reflects the rest: 1.5 gives w = 2.5 and
// returns 0.5, and -1.5 gives w = 3.5 and returns -0.5. fmod keeps the sign of its input, hence
// the correction below.
float tri_fold(float v) {
  float w = std::fmod(v + 1.0f, 4.0f);
  if (w < 0.0f) w += 4.0f;
  return w < 2.0f ? w - 1.0f : 3.0f - w;
}

// Draws one cycle with `f(x, theta)` and writes its spectrum into entries 0..1023.
template <typename F>
void from_cycle(FrameSpectrum& c, F f) {
  std::vector<float> y(kLong);
  for (size_t n = 0; n < kLong; ++n) {
    const float x = static_cast<float>(n) / static_cast<float>(kLong);
    y[n] = f(x, kTwoPi * x);
  }
  c = cycle_to_spectrum(y);
}

bool is_prime(size_t k) {
  if (k < 2) return false;
  for (size_t d = 2; d * d <= k; ++d) {
    if (k % d == 0) return false;
  }
  return true;
}

// [SECTION] Spectrum and cycle kinds

void kind_additive(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  // std::max returns its first argument when the comparison fails, so a NaN count becomes 2. The
  // count does not depend on t; the morph moves gains only.
  const float n = std::min(400.0f, std::max(2.0f, p[0]));
  const size_t K = whole(n);
  const float tilt = p[1];
  const uint64_t selection = whole(p[2]);
  const uint64_t motion = whole(p[3]);
  const uint32_t seed = seed_of(p[4]);
  for (size_t k = 1; k <= K; ++k) {
    // Selection 2 keeps powers of two, as 8 & 7 is 0 while 6 & 5 is 4. Every selection admits k =
    // 1, so the fundamental is always a candidate.
    const bool admitted = selection == 1   ? k % 2 == 1
                          : selection == 2 ? (k & (k - 1)) == 0
                          : selection == 3 ? (k == 1 || is_prime(k))
                          : selection == 4 ? (k == 1 || k % 3 == 0 || k % 4 == 0)
                                           : true;
    if (!admitted) continue;
    float g = 0.0f;
    if (motion == 0) {
      // A ramp one harmonic wide opens the spectrum from below. With n = 16 and t = 0.5, harmonic
      // 8 has gain 1, harmonic 9 has 0.5 and harmonic 10 has 0; at t = 0 just the fundamental
      // sounds, at half gain.
      g = std::clamp(t * n - kf(k) + 1.5f, 0.0f, 1.0f);
    } else if (motion == 1) {
      // A bell travels from harmonic 1 to harmonic n, and the extra 0.6 keeps the fundamental
      // present after the bell has left it.
      const float centre = (n - 1.0f) * t + 1.0f;
      const float w = n / 7.0f + 1.0f;
      const float u = (kf(k) - centre) / w;
      g = std::exp(-u * u) + (k == 1 ? 0.6f : 0.0f);
    } else if (motion == 2) {
      // Three ripples across the n harmonics slide upward by one full ripple over the morph, so
      // the first and last frames match apart from rounding. Squaring narrows the crests, and the
      // gain stays within 0.15..1.
      const float v = 0.5f * std::cos(kTwoPi * (3.0f * kf(k) / n - t)) + 0.5f;
      g = v * v * 0.85f + 0.15f;
    } else if (motion == 3) {
      g = k % 2 == 1 ? 1.0f - 0.9f * t : 0.1f + 0.9f * t;
    } else {
      // Each harmonic swells at its own rate and offset. The sine's argument covers 1 to 4 half
      // turns over the morph, and squared that is 1 to 4 swells.
      const float r1 = hash(uint64_t{seed} + 13 * k);
      const float r2 = hash(uint64_t{seed} + 29 * k);
      const float s = std::sin(kPi * ((3.0f * r1 + 1.0f) * t + r2));
      g = s * s + (k == 1 ? 0.5f : 0.0f);
    }
    // Hashed phases belong to motion 4 alone; a higher number takes the same gain branch but keeps
    // all partials in sine phase.
    const float phase = motion == 4 ? kTwoPi * hash(uint64_t{seed} + 5 * k) : 0.0f;
    partial(c, k, g / std::pow(kf(k), tilt), phase);
  }
}

void kind_morph(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  FrameSpectrum A(kSpectrumSize);
  FrameSpectrum B(kSpectrumSize);
  recipe_shape_spectrum(whole(p[0]), A);
  recipe_shape_spectrum(whole(p[1]), B);
  // Zero stands for the default amount of 1, so this parameter cannot switch the movement off.
  const float s = p[3] == 0.0f ? 1.0f : p[3];
  const float m = s * t;
  const uint64_t mode = whole(p[2]);
  // Reads outside 1..1023 give zero, which lets the shift below run past either end of a shape.
  auto at = [](const FrameSpectrum& v, int64_t j) {
    return j >= 1 && j <= 1023 ? v[static_cast<size_t>(j)] : C{};
  };
  // Magnitudes of both shapes, taken once: the smear reads each many times.
  std::vector<float> magnitude(kSpectrumSize + 1, 0.0f);
  for (size_t j = 1; j <= kTop; ++j) magnitude[j] = lerp(std::abs(A[j]), std::abs(B[j]), t);
  auto mag = [&](int64_t j) { return j >= 1 && j <= 1023 ? magnitude[static_cast<size_t>(j)] : 0.0f; };
  // The smear's weights depend only on the distance j - k.
  const float sigma = 12.0f * m + 1.0f;
  // Truncating the window ends can place j up to one step beyond 2 sigma, and the extra 2 keeps
  // every distance inside the table. With m = 1, sigma is 13, reach is 28 and the table holds 57
  // weights.
  const int64_t reach = mode == 2 ? static_cast<int64_t>(2.0f * sigma) + 2 : 0;
  std::vector<float> weight(static_cast<size_t>(2 * reach + 1));
  for (int64_t d = -reach; d <= reach; ++d) {
    const float u = static_cast<float>(d) / sigma;
    weight[static_cast<size_t>(d + reach)] = std::exp(-u * u);
  }
  for (size_t k = 1; k <= kTop; ++k) {
    if (mode == 1) {
      // Shape A slides up by 24 m harmonics: with m = 0.5, entry 20 reads A[8]. Fractional shifts
      // blend two neighbours, while B fades in unshifted to at most half level at t = 1.
      const float x = kf(k) - 24.0f * m;
      const float jf = std::floor(x);
      const float u = x - jf;
      const auto j = static_cast<int64_t>(jf);
      c[k] = (1.0f - u) * at(A, j) + u * at(A, j + 1) + B[k] * (t / 2.0f);
    } else if (mode == 2) {
      // The window is cut at both ends of the spectrum, so low harmonics average over fewer
      // neighbours than those in the middle.
      const auto lo = std::max<int64_t>(static_cast<int64_t>(std::trunc(kf(k) - 2.0f * sigma)), 1);
      const auto hi = std::min<int64_t>(static_cast<int64_t>(std::trunc(kf(k) + 2.0f * sigma)), 1023);
      float sum = 0.0f;
      float weights = 0.0f;
      for (int64_t j = lo; j <= hi; ++j) {
        const float w = weight[static_cast<size_t>(j - static_cast<int64_t>(k) + reach)];
        sum += w * mag(j);
        weights += w;
      }
      // Dividing by the weights actually summed keeps the level even where the window was cut.
      const float M = sum / std::max(weights, 1e-6f);
      // At t = 0 every phase is 0 and the entries are real; each then turns towards its own hashed
      // angle as t grows.
      const float phi = kTwoPi * hash(17 * uint64_t{k}) * t;
      c[k] = C(M * std::cos(phi), M * std::sin(phi));
    } else if (mode == 3) {
      // Reading at a root of k stretches the spectrum upward. With m = 1 the exponent is 0.625, so
      // harmonic 32 reads position 8.72 and takes 0.28 of magnitude 8 and 0.72 of magnitude 9.
      const float x = std::pow(kf(k), 1.0f / (1.0f + 0.6f * m));
      const float jf = std::floor(x);
      const float u = x - jf;
      const auto j = static_cast<int64_t>(jf);
      const float L = mag(j);
      const float R = j + 1 <= 1023 ? mag(j + 1) : 0.0f;
      // The shapes' own phases are dropped here, and every partial becomes a plain sine.
      c[k] = C(0.0f, -((1.0f - u) * L + u * R));
    } else {
      // Complex entries are blended, so partials of opposite phase in A and B cancel partway
      // through the morph.
      c[k] = A[k] * (1.0f - t) + B[k] * t;
    }
  }
}

void kind_fold(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  // The lower limit keeps the source audible when the drive sweeps through zero; the bias on the
  // next line starts at 0 and grows with t, making the folding lopsided.
  const float g = std::max(lerp(p[1], p[2], t), 0.05f);
  const float b = p[3] * t;
  const uint64_t source = whole(p[0]);
  const uint64_t folder = whole(p[4]);
  from_cycle(c, [&](float x, float th) {
    const float w0 = source == 1   ? 1.0f - 4.0f * std::fabs(x - 0.5f)
                     : source == 2 ? 1.0f - 2.0f * x
                                   : std::sin(th);
    const float v = w0 * g + b;
    if (folder == 1) return std::sin(v * kPi / 2.0f);
    if (folder == 2) return std::tanh(v);
    if (folder == 3) {
      // Wraps instead of reflecting: v = 1.5 gives 1.25, then 0.25, and returns -0.5. Negative
      // remainders are moved up into 0..1 first.
      float w = std::fmod(v / 2.0f + 0.5f, 1.0f);
      if (w < 0.0f) w += 1.0f;
      return 2.0f * w - 1.0f;
    }
    return tri_fold(v);
  });
}

void kind_sync(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  const float r = lerp(std::max(p[1], 1.0f), std::max(p[2], 1.0f), t);
  const float q = std::clamp(p[3], 0.0f, 1.0f);
  const uint64_t shape = whole(p[0]);
  from_cycle(c, [&](float x, float th) {
    // The slave restarts with every cycle and runs r periods in it; with r = 2.5 it is cut off
    // halfway through its third.
    const float f = frac(r * x);
    const float slave = shape == 1   ? (f < 0.5f ? 1.0f : -1.0f)
                        : shape == 2 ? std::sin(kTwoPi * f)
                        : shape == 3 ? 1.0f - 4.0f * std::fabs(f - 0.5f)
                                     : 1.0f - 2.0f * f;
    // Level 1 up to x = 23/24, then a straight fall to 0 at the end of the cycle. It softens the
    // jump where a fractional r meets the restart; q blends from this edge to a full Hann window.
    const float e = std::min(1.0f, 24.0f * (1.0f - x));
    const float hann = 0.5f - 0.5f * std::cos(th);
    return (e + q * (hann - e)) * slave;
  });
}

void kind_pd(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  const float d = t * std::clamp(p[1], 0.0f, 1.0f);
  const uint64_t mode = whole(p[0]);
  if (mode == 1) {
    // The number of sine periods need not be whole, because the factor (1 - x) raised to a power
    // brings that part to zero at the end of the cycle.
    const float r = 1.0f + d * std::max(p[2], 1.0f);
    from_cycle(c, [&](float x, float th) {
      return std::pow(1.0f - x, 2.0f * d + 1.0f) * std::sin(r * th) + 0.3f * (1.0f - d) * std::sin(th);
    });
  } else if (mode == 2) {
    // For d in 0..1, w stays within 0.04..0.5, so neither division below meets a zero divisor.
    const float w = 0.5f - 0.46f * d;
    from_cycle(c, [&](float x, float) {
      const float y = 2.0f * x;
      // Each half of the cycle is bent separately, and floor(y) moves the second half on by pi, so
      // the two halves join into one cosine.
      const float f = y - std::trunc(y);
      const float phi = w > f ? 0.5f * f / w : 0.5f + 0.5f * (f - w) / (1.0f - w);
      return std::cos(kPi * (std::floor(y) + phi));
    });
  } else {
    // w is the point where the phase reaches one half. With d = 0.5, w is 0.26 and x = 0.13
    // already gives phi = 0.25; with d = 0, phi equals x and the result is a plain cosine.
    const float w = 0.5f - 0.48f * d;
    from_cycle(c, [&](float x, float) {
      const float phi = w > x ? 0.5f * x / w : 0.5f + 0.5f * (x - w) / (1.0f - w);
      return -std::cos(kTwoPi * phi);
    });
  }
}

void kind_crush(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  const float bits = std::clamp(lerp(p[1], p[2], t), 1.0f, 12.0f);
  // Half the number of levels: 3 bits give L = 4, so values round to multiples of 0.25.
  const float L = std::exp2(bits) / 2.0f;
  const float S = std::max(lerp(p[3], p[4], t), 2.0f);
  const uint64_t shape = whole(p[0]);
  from_cycle(c, [&](float x, float) {
    // Samples hold the value at the middle of their step: with S = 4, x = 0.3 lies in step 1 and
    // gives h = 0.375. S may be fractional, which leaves a shorter last step.
    const float h = std::floor(x * S) / S + 0.5f / S;
    // Shape numbers are local to each kind: 0 is a saw here but a sine in kind_fold.
    const float v = shape == 0   ? 1.0f - 2.0f * h
                    : shape == 1 ? (h < 0.5f ? 1.0f : -1.0f)
                    : shape == 2 ? 1.0f - 4.0f * std::fabs(h - 0.5f)
                                 : std::sin(kTwoPi * h);
    return std::round(v * L) / L;
  });
}

void kind_comb(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  recipe_shape_spectrum(whole(p[0]), c);
  // Distance between comb peaks, counted in harmonics. With D = 4 and q = 1, harmonic 4 is scaled
  // by 1.08 and harmonic 2 by 0.08, so notches never go fully silent.
  const float D = lerp(std::max(p[1], 1.5f), std::max(p[2], 1.5f), t);
  const float q = std::max(p[3], 0.2f);
  for (size_t k = 1; k <= kTop; ++k) c[k] *= std::pow(0.5f * std::cos(kTwoPi * kf(k) / D) + 0.5f, q) + 0.08f;
}

void kind_walk(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  const size_t K = std::min<size_t>(whole(std::min(300.0f, std::max(4.0f, p[1]))), 1023);
  const uint32_t seed = seed_of(p[0]);
  const float tilt = p[2];
  const float o = 4.0f * t * std::max(p[3], 0.2f);
  for (size_t k = 1; k <= K; ++k) {
    // Each harmonic reads smooth noise at a position that moves with t. For k = 2 and o = 0.8 the
    // position is 8.2, so the value lies between lattice points 8 and 9 with s = 0.104.
    const float pos = 3.7f * kf(k) + o;
    const float i = std::floor(pos);
    const float s = smoothstep(pos - i);
    const auto j = static_cast<uint64_t>(i);
    auto W = [&](uint64_t jj) { return hash(uint64_t{seed} + 101 * k + 747796405ull * jj); };
    const float v = lerp(W(j), W(j + 1), s);
    // The phase depends on k and the seed but not on t, so levels drift between frames while
    // phases hold still.
    partial(c, k, v * v / std::pow(kf(k), tilt), kTwoPi * hash(k + 7 * uint64_t{seed}));
  }
  // A fixed sine keeps the fundamental present even when its walk comes near zero.
  c[1] += C(0.0f, -0.5f);
}

void kind_band(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  const float lo = std::max(p[0], 1.0f);
  const float centre = lerp(lo, std::max(p[1], 1.0f), t);
  const float w = std::max(p[2], 0.5f);
  const uint32_t M = seed_of(p[3]);
  const float tilt = p[4];
  for (size_t k = 1; k <= kTop; ++k) {
    const float u = (kf(k) - centre) / w;
    const float g = std::exp(-u * u);
    // Skips harmonics more than about 3.03 widths from the centre; with w = 10 that leaves roughly
    // 30 on either side. The negated test drops NaN too.
    if (!(g > 1e-4f)) continue;
    const float a = g * (0.4f + 0.6f * hash(3 * uint64_t{k} + M)) / std::pow(kf(k), tilt);
    partial(c, k, a, kTwoPi * hash(k + 977 * uint64_t{M}));
  }
}

struct VowelSequence {
  // Indices into kVowelFormants. Entries past length are zero, which is also a valid vowel, so
  // length alone marks the end.
  std::array<uint8_t, 5> vowels;
  size_t length;
};

constexpr std::array<VowelSequence, 10> kVowelSequences = {{
    {{0, 1, 2, 3, 4}, 5},
    {{0, 3, 4}, 3},
    {{2, 1, 0}, 3},
    {{4, 2, 4}, 3},
    {{3, 0, 1}, 3},
    {{4, 0, 4}, 3},
    {{2, 1, 0, 3}, 4},
    {{0, 2}, 2},
    {{3, 2, 3, 0}, 4},
    {{1, 4, 0, 2, 3}, 5},
}};

// Checked at compile time because kind_vocal subtracts 2 from the unsigned length and indexes the
// formant table without a check of its own.
constexpr bool vowel_sequences_sound() {
  for (const auto& s : kVowelSequences) {
    if (s.length < 2 || s.length > 5) return false;
    for (size_t i = 0; i < s.length; ++i) {
      if (s.vowels[i] >= kVowelFormants.size()) return false;
    }
  }
  return true;
}
static_assert(vowel_sequences_sound(), "every vowel sequence holds 2..5 known vowels");

void kind_vocal(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  // Out-of-range choices wrap around: 13 picks sequence 3.
  const VowelSequence& q = kVowelSequences[whole(p[0]) % kVowelSequences.size()];
  const float x = std::min(t, 1.0f) * kf(q.length - 1);
  // Capping j at length - 2 keeps j + 1 valid at the last frame. For three vowels, t = 0.75 gives
  // x = 1.5, j = 1 and s = 0.5; t = 1 gives j = 1 and s = 1, exactly the last vowel.
  const size_t j = std::min(static_cast<size_t>(std::max(std::floor(x), 0.0f)), q.length - 2);
  const float s = smoothstep(x - kf(j));
  const auto& A = kVowelFormants[q.vowels[j]];
  const auto& B = kVowelFormants[q.vowels[j + 1]];
  const float F[3] = {lerp(A[0], B[0], s), lerp(A[1], B[1], s), lerp(A[2], B[2], s)};
  const float Q = std::clamp(p[2], 2.0f, 30.0f);
  // The fundamental in Hz assumed when placing formants on harmonics. At 100 the loop below stops
  // after harmonic 120, and at the lowest value, 40, after harmonic 300.
  const float f0 = std::clamp(p[1], 40.0f, 600.0f);
  constexpr float kWeights[3] = {1.0f, 0.6f, 0.35f};
  for (size_t k = 1; k <= kTop && kf(k) * f0 <= 12000.0f; ++k) {
    const float f = kf(k) * f0;
    float env = 0.0f;
    for (int i = 0; i < 3; ++i) {
      // Distance from the formant in units of F / Q: with F = 730 and Q = 10, a harmonic 73 Hz
      // away gets half the formant's weight.
      const float u = (f - F[i]) / (F[i] / Q);
      env += kWeights[i] / (1.0f + u * u);
    }
    partial(c, k, env / std::pow(kf(k), p[3]), kTwoPi * p[4] * hash(3 * uint64_t{k} + 11));
  }
}

// [SECTION] The fm kind in lanes

// Frames rendered side by side by kind_fm_frames.
constexpr size_t kFmLanes = 8;

// The fm kind's sine: reduced by 2 pi in two parts, folded into -pi/2..pi/2 and summed as an odd
// polynomial, within 2e-7 of std::sin for the phases the kind makes (|x| below a few hundred). The
// vector build below does the same operations in the same order, so both give the same samples.
constexpr float kFmInv2Pi = 0.159154943f;
constexpr float kFm2PiHi = 6.28318548f;
constexpr float kFm2PiLo = -1.74845553e-7f;
constexpr float kFmHalfPi = 1.57079633f;
constexpr float kFmPi = 3.14159274f;
constexpr float kFmC[5] = {-1.0f / 6.0f, 1.0f / 120.0f, -1.0f / 5040.0f, 1.0f / 362880.0f,
                           -1.0f / 39916800.0f};

inline float fm_sin(float x) {
  // Nearest whole number of turns, so r lands in about -pi..pi: x = 7 gives k = 1 and r = 0.717.
  const float k = std::floor(x * kFmInv2Pi + 0.5f);
  float r = (x - k * kFm2PiHi) - k * kFm2PiLo;
  // Uses sin(pi - r) = sin(r): 2 becomes 1.1416, inside the range where the short polynomial is
  // accurate.
  r = r > kFmHalfPi ? kFmPi - r : r;
  r = r < -kFmHalfPi ? -kFmPi - r : r;
  const float r2 = r * r;
  const float poly = 1.0f + r2 * (kFmC[0] + r2 * (kFmC[1] + r2 * (kFmC[2] + r2 * (kFmC[3] + r2 * kFmC[4]))));
  return r * poly;
}

// What a group of frames shares: the lanes' phases (sample-major) and feedback depths and passes.
struct FmGroup {
  std::vector<float> phase;  // kLong x kFmLanes
  std::vector<float> y;      // kLong x kFmLanes
  float i1[kFmLanes] = {}, i2[kFmLanes] = {};
  // Half the feedback depth, since it multiplies the sum of the last two outputs and so acts on
  // their average.
  float half_b[kFmLanes] = {};
  // Held as float so the vector build can compare it lane by lane; unused lanes stay at 0 and
  // never go live.
  float passes[kFmLanes] = {};
  int most = 0;
};

void fm_run_scalar(FmGroup& g, float carrier, float m1, float m2, bool inner) {
  // First stage: the phase without feedback does not depend on earlier output, so it is computed
  // once and reused by every pass.
  for (size_t n = 0; n < kLong; ++n) {
    const float th = kTwoPi * (static_cast<float>(n) / static_cast<float>(kLong));
    for (size_t l = 0; l < kFmLanes; ++l) {
      const float mod = m1 * th + (inner ? g.i2[l] * fm_sin(m2 * th) : 0.0f);
      g.phase[n * kFmLanes + l] = carrier * th + g.i1[l] * fm_sin(mod);
    }
  }
  // The last two outputs carry over from one pass to the next. The first pass starts from silence;
  // later ones start from the end of the cycle before, which lets the loop settle towards a
  // repeating cycle.
  float y1[kFmLanes] = {}, y2[kFmLanes] = {};
  for (int cycle = 0; cycle < g.most; ++cycle) {
    const auto pass = static_cast<float>(cycle);
    for (size_t n = 0; n < kLong; ++n) {
      const float* ph = &g.phase[n * kFmLanes];
      float* out = &g.y[n * kFmLanes];
      for (size_t l = 0; l < kFmLanes; ++l) {
        const float v = fm_sin(ph[l] + g.half_b[l] * (y1[l] + y2[l]));
        // A lane whose passes are done keeps its last pass.
        const bool live = pass < g.passes[l];
        // y2 must take the old y1 before the next line overwrites it.
        y2[l] = live ? y1[l] : y2[l];
        y1[l] = live ? v : y1[l];
        out[l] = live ? v : out[l];
      }
    }
  }
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 __attribute__((always_inline)) inline lanes::F8 fm_sin8(lanes::F8 x) {
  using lanes::F8;
  const F8 k = lanes::floor(x * kFmInv2Pi + 0.5f);
  F8 r = (x - k * kFm2PiHi) - k * kFm2PiLo;
  r = r > kFmHalfPi ? kFmPi - r : r;
  r = r < -kFmHalfPi ? -kFmPi - r : r;
  const F8 r2 = r * r;
  F8 p = r2 * kFmC[4];
  p = r2 * (kFmC[3] + p);
  p = r2 * (kFmC[2] + p);
  p = r2 * (kFmC[1] + p);
  p = r2 * (kFmC[0] + p);
  p = 1.0f + p;
  return r * p;
}

VQ_TARGET_AVX2 void fm_run_avx2(FmGroup& g, float carrier, float m1, float m2, bool inner) {
  using lanes::F8;
  const F8 i1 = lanes::load8(g.i1);
  const F8 i2 = lanes::load8(g.i2);
  for (size_t n = 0; n < kLong; ++n) {
    const float th = kTwoPi * (static_cast<float>(n) / static_cast<float>(kLong));
    // Adding a scalar to a zero vector copies it into all eight lanes.
    const F8 vth = F8{} + th;
    F8 mod = m1 * vth;
    if (inner) mod = mod + i2 * fm_sin8(F8{} + m2 * th);
    const F8 ph = carrier * vth + i1 * fm_sin8(mod);
    lanes::store_as(&g.phase[n * kFmLanes], ph);
  }
  const F8 half_b = lanes::load8(g.half_b);
  const F8 passes = lanes::load8(g.passes);
  F8 y1{}, y2{};
  for (int cycle = 0; cycle < g.most; ++cycle) {
    // Depends on the pass alone, so one mask serves all samples of the pass.
    const lanes::I8 live = static_cast<float>(cycle) < passes;
    for (size_t n = 0; n < kLong; ++n) {
      const F8 v = fm_sin8(lanes::load8(&g.phase[n * kFmLanes]) + half_b * (y1 + y2));
      y2 = live ? y1 : y2;
      y1 = live ? v : y1;
      float* out = &g.y[n * kFmLanes];
      // Finished lanes write back the value they already hold, which preserves their last pass.
      lanes::store_as(out, live ? v : lanes::load8(out));
    }
  }
}
#endif

// Up to eight "fm" frames at positions ts. Each frame's feedback is a chain of dependent sines; the
// frames' chains run side by side in vector lanes.
void kind_fm_frames(std::span<const float> ts, const std::array<float, 6>& p, bool inner_sweep,
                    std::span<FrameSpectrum> out) {
  // Positions beyond eight, or beyond the output span, are ignored; callers split longer runs.
  const size_t lanes = std::min({ts.size(), out.size(), kFmLanes});
  FmGroup g;
  // Sized for all eight lanes whatever the count, because both runners work at full width. Each
  // buffer takes 512 KiB.
  g.phase.assign(kLong * kFmLanes, 0.0f);
  g.y.assign(kLong * kFmLanes, 0.0f);
  for (size_t l = 0; l < lanes; ++l) {
    const float t = ts[l];
    // The morph drives one depth at a time: the inner one with inner_sweep, where the outer stays
    // at -p[2], and otherwise the outer, with the inner fixed at p[4].
    g.i1[l] = inner_sweep ? -p[2] : p[2] * t;
    g.i2[l] = inner_sweep ? p[4] * t : p[4];
    const float b = p[5] * t;
    g.half_b[l] = b / 2.0f;
    // Without feedback every pass would give the same samples, so one is enough.
    const int c = b > 0.0f ? 3 : 1;
    g.passes[l] = static_cast<float>(c);
    g.most = std::max(g.most, c);
  }
#if VQ_DISPATCH_X86
  if (use_avx2())
    fm_run_avx2(g, p[0], p[1], p[3], p[3] > 0.0f);
  else
#endif
    fm_run_scalar(g, p[0], p[1], p[3], p[3] > 0.0f);
  std::vector<float> cycle(kLong);
  for (size_t l = 0; l < lanes; ++l) {
    // Gathers one lane's samples out of the interleaved buffer.
    for (size_t n = 0; n < kLong; ++n) cycle[n] = g.y[n * kFmLanes + l];
    out[l] = cycle_to_spectrum(cycle);
  }
}

void kind_fm(float t, const std::array<float, 6>& p, bool inner_sweep, FrameSpectrum& c) {
  // Lanes never mix, so a frame rendered alone has the same samples as in a group of eight.
  kind_fm_frames(std::span(&t, 1), p, inner_sweep, std::span(&c, 1));
}

// [SECTION] Growl, metal, organ and chip kinds

void kind_growl(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  float Fa = 0.0f;
  float Fb = 0.0f;
  const float s = std::sin(kPi * t);
  // Eight paths for two resonance peaks, measured in harmonic numbers rather than Hz; larger
  // choices wrap around. In path 0 the peaks cross near t = 0.6.
  switch (whole(p[0]) % 8) {
    case 0:
      Fa = 22.0f * t + 3.0f, Fb = 28.0f - 20.0f * t;
      break;
    case 1:
      Fa = 4.0f + 10.0f * s, Fb = 14.0f + 30.0f * t;
      break;
    case 2:
      Fa = 6.0f + 18.0f * t * t, Fb = 9.0f + 4.0f * std::sin(kTwoPi * t);
      break;
    case 3:
      Fa = 2.0f + 6.0f * t, Fb = 40.0f - 30.0f * std::sqrt(t);
      break;
    case 4:
      Fa = 5.0f + 3.0f * std::sin(4.0f * kPi * t), Fb = 20.0f + 18.0f * std::cos(kTwoPi * t);
      break;
    case 5:
      Fa = 3.0f + 30.0f * t, Fb = 3.5f + 31.0f * t;
      break;
    case 6:
      Fa = 12.0f - 9.0f * t, Fb = 16.0f + 26.0f * t;
      break;
    default:
      Fa = 2.5f + 14.0f * s * s, Fb = 6.0f + 30.0f * (1.0f - t);
      break;
  }
  // Peaks widen as they move up.
  const float wa = 0.9f + 0.07f * Fa;
  const float wb = 1.2f + 0.06f * Fb;
  for (size_t k = 1; k <= kTop; ++k) {
    const float ua = (kf(k) - Fa) / wa;
    const float ub = (kf(k) - Fb) / wb;
    partial(c, k, (0.2f + 2.2f / (1.0f + ua * ua) + 1.7f / (1.0f + ub * ub)) / kf(k), 0.0f);
  }
  table_fft::Scratch scratch;
  std::vector<float> cycle(kCycleSize);
  scratch.cycle_2048(c, kTop, cycle);
  float peak = 0.0f;
  // Scaling to unit peak first makes the fold depth depend on G and the bias, not on how loud the
  // two peaks came out.
  for (const float v : cycle) peak = std::max(peak, std::fabs(v));
  peak = std::max(peak, 1e-9f);
  const float G = 1.0f + (t + 0.4f) * p[1];
  // With p[1] = 0, G is 1 and the bias 0, so nothing folds. With p[1] = 2 and t = 0.6, G is 3 and
  // the bias 0.3.
  for (float& v : cycle) v = tri_fold(v / peak * G + 0.15f * p[1]);
  std::vector<C> bins(kCycleSize / 2 + 1);
  scratch.forward(cycle, bins);
  // The folded cycle already contains the earlier partials, so they are cleared before its bins
  // are stored.
  std::fill(c.begin(), c.end(), C{});
  // A unit sine over 2048 samples has a bin of magnitude 1024, which this factor brings back to 1.
  // Harmonics from 700 up stay empty.
  for (size_t k = 1; k < 700; ++k) c[k] = bins[k] * (1.0f / 1024.0f);
  c[1] += C(0.0f, -p[2]);
}

void kind_metal(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  c[1] += C(0.0f, -0.8f);
  const uint32_t seed = seed_of(p[0]);
  const size_t J = whole(std::min(60.0f, std::max(2.0f, p[1])));
  const float lo = std::max(p[2], 1.0f);
  const float hi = std::min(std::max(p[3], p[2] + 2.0f), 900.0f);
  const float spread = p[4];
  // Runs far enough that even the last partial is at full level at t = 1, because fj stays below
  // 1.
  const float s = t * (spread + 1.0f);
  for (size_t j = 0; j < J; ++j) {
    // Spreads partials evenly in pitch: with lo = 4 and hi = 400, a hash of 0.5 gives harmonic 40.
    // Several may round to the same harmonic, and then they add.
    const float kr = std::round(lo * std::pow(hi / lo, hash(131 * uint64_t{seed} + 53 * j)));
    if (!(kr >= 1.0f && kr <= 1023.0f)) continue;
    const float fj = kf(j) / kf(J);
    // Partials enter one after another. With spread = 1 and J = 4, partial 2 starts at t = 0.25
    // and is full at t = 0.75.
    const float e = std::pow(std::clamp(s - spread * fj, 0.0f, 1.0f), 0.7f);
    const float a = (0.3f + 0.7f * hash(uint64_t{seed} + 7 * j)) * e / (1.0f + 1.5f * fj);
    partial(c, static_cast<size_t>(kr), a, kTwoPi * hash(11 * j + 3));
  }
}

constexpr uint8_t kRegistrations[8][9] = {
    {8, 0, 0, 0, 0, 0, 0, 0, 0}, {8, 8, 0, 0, 0, 0, 0, 0, 0}, {8, 8, 8, 0, 0, 0, 0, 0, 0},
    {8, 0, 8, 8, 0, 0, 0, 0, 4}, {8, 8, 8, 8, 8, 8, 8, 8, 8}, {0, 8, 0, 8, 0, 6, 0, 4, 2},
    {8, 4, 8, 0, 0, 0, 6, 0, 8}, {6, 8, 6, 6, 4, 3, 5, 6, 7},
};
// Column i of a registration sets the level of entry i here, so both must keep the same order;
// harmonic 3 comes before 2.
constexpr size_t kDrawbarHarmonics[9] = {1, 3, 2, 4, 6, 8, 10, 12, 16};

void kind_organ(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  // Numbers above 7 use the last row rather than wrapping. Levels run 0..8, hence the division by
  // 8 below.
  const auto& A = kRegistrations[std::min<uint64_t>(whole(p[0]), 7)];
  const auto& B = kRegistrations[std::min<uint64_t>(whole(p[1]), 7)];
  for (size_t i = 0; i < 9; ++i) {
    partial(c, kDrawbarHarmonics[i], lerp(A[i], B[i], t) / 8.0f, 0.4f * kf(i));
  }
  // Fourteen faint partials, 20 to 59 in steps of 3, that do not change with t.
  for (size_t m = 20; m <= 59; m += 3) partial(c, m, 0.03f * p[2], kf(m));
}

void kind_chip(float t, const std::array<float, 6>& p, FrameSpectrum& c) {
  switch (whole(p[0])) {
    case 1:
      chip_stepped_triangle_spectrum(c, std::round(16.0f - 12.0f * t));
      break;
    case 2:
      chip_octave_pulse_spectrum(c, t);
      break;
    case 3:
      // Gives 3 bits at t = 0 and 8 at t = 1, changing in jumps.
      chip_shift_register_spectrum(c, static_cast<uint32_t>(std::trunc(5.0f * t)) + 3);
      break;
    case 4:
      chip_stepped_saw_spectrum(c, t);
      break;
    default: {
      constexpr float D[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
      const float x = 3.0f * t;
      // The cap keeps j + 1 inside D at t = 1, where u is 1 and the duty is exactly D[3]. At t =
      // 0.5, j = 1 and u = 0.5 give 0.234; the cube holds the duty near D[j] for most of a
      // segment.
      const auto j = std::min<size_t>(static_cast<size_t>(std::trunc(x)), 2);
      const float u = x - kf(j);
      chip_pulse_spectrum(c, D[j] + (D[j + 1] - D[j]) * u * u * u);
      break;
    }
  }
}

float position_of(size_t frame, size_t n) {
  // The first frame is at 0 and the last at exactly 1. The test also keeps n = 0 from wrapping in
  // n - 1 and n = 1 from dividing by zero.
  return n <= 1 ? 0.0f : static_cast<float>(frame) / static_cast<float>(n - 1);
}

}  // namespace

// [SECTION] Shapes and the frame renderer

void recipe_shape_spectrum(size_t shape, FrameSpectrum& c) {
  // Grows a short spectrum but never clears it: the shape is added to what is there, so callers
  // pass zeroed entries to get the shape alone.
  if (c.size() < kSpectrumSize) c.resize(kSpectrumSize);
  for (size_t k = 1; k <= kTop; ++k) {
    switch (shape) {
      case 1:
        if (k % 2 == 1) partial(c, k, 1.0f / kf(k), 0.0f);
        break;
      case 2:
        // Signs alternate over the odd harmonics (1 plus, 3 minus, 5 plus), which lines the sines
        // up into a triangle.
        if (k % 2 == 1) partial(c, k, (k % 4 == 1 ? 1.0f : -1.0f) / (kf(k) * kf(k)), 0.0f);
        break;
      case 3:
        if (k == 1) c[1] += C(0.0f, -1.0f);
        break;
      case 4: {
        // A pulse 0.12 of the cycle wide. The phase pi/2 - g turns each partial into cos(k theta -
        // g), centring the pulse at x = 0.06 so that it starts at x = 0.
        const float g = kf(k) * kPi * 0.12f;
        partial(c, k, 2.0f * std::sin(g) / kf(k), kPi / 2.0f - g);
        break;
      }
      case 5:
        partial(c, k, 1.0f / std::pow(kf(k), 0.7f), 0.0f);
        break;
      case 6:
        partial(c, k, 1.0f / std::pow(kf(k), 1.6f), 0.0f);
        break;
      case 7:
        partial(c, k, 1.0f / kf(k), kTwoPi * hash(31 * uint64_t{k} + 7));
        break;
      default:
        partial(c, k, 1.0f / kf(k), 0.0f);
        break;
    }
  }
}

void chip_pulse_spectrum(FrameSpectrum& c, float duty) {
  from_cycle(c, [&](float x, float) { return x < duty ? 1.0f : -1.0f; });
}

void chip_stepped_triangle_spectrum(FrameSpectrum& c, float steps) {
  const float half = steps / 2.0f;
  from_cycle(c, [&](float x, float) {
    // The quarter-cycle offset makes the triangle start at 0 and rise, reaching 1 at x = 0.25.
    const float tri = 1.0f - 4.0f * std::fabs(frac(x + 0.25f) - 0.5f);
    return std::round(tri * half) / half;
  });
}

void chip_octave_pulse_spectrum(FrameSpectrum& c, float t) {
  const float b = 1.0f - 0.6f * t;
  const float e = 0.5f - 0.25f * t;
  // The voice two octaves up stays silent until t = 0.5.
  const float top = std::max(t - 0.5f, 0.0f);
  from_cycle(c, [&](float x, float) {
    return (frac(x) < 0.5f ? b : -b) + 0.6f * t * (frac(2.0f * x) < e ? 1.0f : -1.0f) +
           top * (frac(4.0f * x) < 0.5f ? 0.25f : -0.25f);
  });
}

void chip_shift_register_spectrum(FrameSpectrum& c, uint32_t bits) {
  const uint32_t m = std::min<uint32_t>(bits, 6);
  // The register after c steps, for the 64 steps of a cycle.
  std::array<float, 64> step{};
  // A register of 0 would stay 0 for good; the counts 3..8 from kind_chip give starting values of
  // 47188 to 52073.
  auto state = static_cast<uint16_t>(977u * bits + 0xACE1u);
  for (size_t i = 0; i < step.size(); ++i) {
    step[i] = (state & 2u) != 0 ? 0.8f : -0.8f;
    state = static_cast<uint16_t>((state >> 1) ^ ((state & 1u) != 0 ? 0xB400u : 0u));
  }
  // Repeats the first 2^m steps through the 64 of a cycle: 3 bits play 8 steps eight times over,
  // which leaves only harmonics that are multiples of 8. Counts above 6 share the full 64 steps
  // but start from different states.
  const uint32_t mask = (1u << m) - 1u;
  from_cycle(c, [&](float x, float) { return step[static_cast<uint32_t>(std::trunc(64.0f * x)) & mask]; });
}

void chip_stepped_saw_spectrum(FrameSpectrum& c, float t) {
  // Levels are multiples of 1 / a, from 0.25 at t = 0 to 0.5 at t = 1; a is not rounded, so the
  // steps shift smoothly in between.
  const float a = 4.0f - 2.0f * t;
  from_cycle(c, [&](float x, float) { return std::round((1.0f - 2.0f * x) * a) / a; });
}

void recipe_frame(const RecipeRow& row, bool inner_sweep, float t, FrameSpectrum& c) {
  if (c.size() < kSpectrumSize) c.resize(kSpectrumSize);
  const auto& p = row.p;
  const std::string_view k = row.kind;
  // Kinds that draw a cycle replace c, while several others add to it, so c should arrive zeroed.
  // An unknown kind leaves it as it was.
  if (k == "additive")
    kind_additive(t, p, c);
  else if (k == "morph")
    kind_morph(t, p, c);
  else if (k == "fold")
    kind_fold(t, p, c);
  else if (k == "sync")
    kind_sync(t, p, c);
  else if (k == "pd")
    kind_pd(t, p, c);
  else if (k == "crush")
    kind_crush(t, p, c);
  else if (k == "comb")
    kind_comb(t, p, c);
  else if (k == "walk")
    kind_walk(t, p, c);
  else if (k == "band")
    kind_band(t, p, c);
  else if (k == "vocal")
    kind_vocal(t, p, c);
  else if (k == "fm")
    kind_fm(t, p, inner_sweep, c);
  else if (k == "growl")
    kind_growl(t, p, c);
  else if (k == "metal")
    kind_metal(t, p, c);
  else if (k == "organ")
    kind_organ(t, p, c);
  else if (k == "chip")
    kind_chip(t, p, c);
}

std::vector<FrameSpectrum> yorl_factory_spectra(size_t index, size_t n) {
  std::vector<FrameSpectrum> frames;
  frames.reserve(n);
  std::vector<float> cycle;
  for (size_t f = 0; f < n; ++f) {
    const float t = position_of(f, n);
    FrameSpectrum c(kSpectrumSize);
    if (index < kFirstRecipeTable) {
      const GeneratorRow& g = generator_rows()[index];
      if (g.cycle != nullptr) {
        // Cleared again for every frame, as a cycle generator expects zeroed samples and the
        // buffer is reused.
        cycle.assign(kLong, 0.0f);
        g.cycle(t, cycle);
        c = cycle_to_spectrum(cycle);
      } else if (g.harmonics != nullptr) {
        g.harmonics(t, c);
      }
    } else {
      // Indices past the last recipe render the last one.
      const size_t row = std::min(index - kFirstRecipeTable, kRecipeRows - 1);
      const RecipeRow& r = recipe_rows()[row];
      if (r.kind == "fm") {
        // Several frames at once (the costliest kind: feedback chains of sines).
        const size_t lanes = std::min(kFmLanes, n - f);
        float ts[kFmLanes];
        for (size_t l = 0; l < lanes; ++l) ts[l] = position_of(f + l, n);
        std::vector<FrameSpectrum> group(lanes, FrameSpectrum(kSpectrumSize));
        kind_fm_frames(std::span(ts, lanes), r.p, row == kInnerSweepRow, group);
        for (FrameSpectrum& g : group) frames.push_back(std::move(g));
        // The loop's own increment adds the remaining one; continue then skips the push of the
        // unused c.
        f += lanes - 1;
        continue;
      }
      recipe_frame(r, row == kInnerSweepRow, t, c);
    }
    frames.push_back(std::move(c));
  }
  // Takes the whole table in one call, so it has to wait until the last frame is in place.
  spectra_normalize(frames);
  return frames;
}

}  // namespace vq
