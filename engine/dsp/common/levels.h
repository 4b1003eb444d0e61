// Level conversions between decibels and linear gain, and the sample cleaners. The roundings differ in the
// last bits and each device's output was fixed with one of them, so each keeps its own named variant.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace vq {

// Any thread; no allocation. 10^(dB/20) through powf: the exactly rounded form.
inline float db_to_gain_pow(float db) { return std::pow(10.0f, db / 20.0f); }
// Any thread; no allocation. 10^(dB/20) through exp, much cheaper than powf on the audio path.
inline float db_to_gain_exp(float db) { return std::exp(db * 0.115129255f); }
// Any thread; no allocation. 10^(dB/20) through exp2, several times cheaper than powf.
inline float db_to_gain_exp2(float db) { return std::exp2(db * 0.16609640474436813f); }
// Any thread; no allocation. 10^(dB/20) in double precision.
inline double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// Any thread; no allocation. 20 log10(g) through log2 (half the cost of log10); silence, and anything
// at or below 1e-9, reads exactly -180 dB.
inline float gain_to_db_floored(float g) {
  if (g <= 1e-9f) return -180.0f;
  return 6.0205999f * std::log2(g);  // 20 log10(2) per octave
}
// Any thread; no allocation. 20 log10(max(g, 1e-9)) through log2: silence reads -180 dB, NaN gives 1e-9's.
inline float gain_to_db_clamped(float g) { return 6.0205999132796239f * std::log2(std::max(g, 1e-9f)); }

// Any thread; no allocation. 20 log10(g) through the C library's log10, in g's own precision: the form
// of the meters, curves and values that read decibels exactly. Zero gives -inf, a negative g NaN.
inline float gain_to_db_log10(float g) { return 20.0f * std::log10(g); }
inline double gain_to_db_log10(double g) { return 20.0 * std::log10(g); }
// Any thread; no allocation. The same of max(g, floor): the floor is the level silence reads.
inline float gain_to_db_log10(float g, float floor) { return 20.0f * std::log10(std::max(g, floor)); }
inline double gain_to_db_log10(double g, double floor) { return 20.0 * std::log10(std::max(g, floor)); }
// Any thread; no allocation. 20 log10(g) of a single-precision g, the product kept in double (exact, so
// it is the float logarithm scaled without a second rounding).
inline double gain_to_db_log10_wide(float g) { return 20.0 * static_cast<double>(std::log10(g)); }

// Any thread; no allocation. The gain per pass of a loop `delay` long that falls 60 dB in `t60` (both in
// one unit): 10^(-3 delay / t60).
inline float rt60_gain(float delay, float t60) { return std::pow(10.0f, -3.0f * delay / t60); }
inline double rt60_gain(double delay, double t60) { return std::pow(10.0, -3.0 * delay / t60); }
// Any thread; no allocation. The other way: the time a loop `delay` long with gain g per pass takes to
// fall 60 dB, -3 delay / log10(g).
inline float rt60_of_gain(float delay, float g) { return -3.0f * delay / std::log10(g); }
inline double rt60_of_gain(double delay, double g) { return -3.0 * delay / std::log10(g); }

// Any thread; no allocation. The largest p with sqrt(p) <= t, so that a level test sqrt(p) > t on a power
// p becomes exactly p > boundary without the root (square roots round correctly and never fall as their
// argument rises; the boundary lies within an ulp or two of t^2). NaN where t^2 would leave the normal
// range (t outside 1e-18 .. 1e18, or NaN): there the test keeps its root.
inline float root_test_boundary(float t) {
  if (!(t >= 1e-18f && t <= 1e18f)) return std::numeric_limits<float>::quiet_NaN();
  float b = t * t;
  while (std::sqrt(b) > t) b = std::nextafter(b, 0.0f);
  while (std::sqrt(std::nextafter(b, std::numeric_limits<float>::infinity())) <= t) {
    b = std::nextafter(b, std::numeric_limits<float>::infinity());
  }
  return b;
}

// Any thread; no allocation. Magnitudes below 1e-20 become 0, so a decaying feedback path never reaches
// the slow subnormal range and its silence compares equal to 0.
inline float flush_tiny(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }
// Any thread; no allocation. NaN and +-inf become 0.
inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
// Any thread; no allocation. NaN, +-inf and magnitudes above 3.4e38 become 0 (one compare, no class test).
inline float bounded_or_zero(float v) { return std::fabs(v) <= 3.4e38f ? v : 0.0f; }

// Any thread; no allocation. Whether a block holds no NaN and no infinity: integer compares ORed
// together, no branch per sample, so the loop vectorises. For the once-a-block check of a device whose
// state a huge finite input can overflow: it resets that state and plays again from the next block.
inline bool block_finite(std::span<const float> x) {
  uint32_t bad = 0;
  for (const float v : x) bad |= (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
  return bad == 0;
}

}  // namespace vq
