// The Moravel voice's building blocks: the looping envelope, the band-limited waveform pieces and the
// halfband decimator that brings the four-times voice back to the sample rate.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/dsp/common/lanes.h"

namespace vq {

// The 32-bit xorshift step every random source of the synth uses.
inline uint32_t moravel_xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
// Uniform in -1..1 and in 0..1 from the next step of `x`.
inline float moravel_bipolar(uint32_t& x) {
  return static_cast<float>(static_cast<double>(moravel_xorshift(x)) / 4294967296.0 * 2.0 - 1.0);
}
inline float moravel_unipolar(uint32_t& x) {
  return static_cast<float>(static_cast<double>(moravel_xorshift(x)) / 4294967296.0);
}

enum class MoravelEnvStage : uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

// An exponential ADSR whose attack aims past 1 so it reaches the peak in the attack time; with loop set
// the decay turns back into the attack while the key is held.
struct MoravelEnvelope {
  float cached_attack = -1.0f;  // ms; -1: not computed yet
  float cached_decay = -1.0f;
  float cached_release = -1.0f;
  float cached_rate = -1.0f;  // the internal rate, Hz
  float level = 0.0f;
  float attack_coeff = 0.0f;
  float decay_coeff = 0.0f;
  float release_coeff = 0.0f;
  float sustain = 0.0f;
  MoravelEnvStage stage = MoravelEnvStage::Idle;
  bool loop = false;

  // Audio thread; no allocation. Recomputes the coefficients only when a time or the rate changed.
  void configure(float attack_ms, float decay_ms, float sustain_level, float release_ms, bool looping,
                 float internal_rate);
  // One sub-sample. Audio thread; no allocation.
  void step() {
    switch (stage) {
      case MoravelEnvStage::Idle:
        break;
      case MoravelEnvStage::Attack:
        level += (1.3f - level) * attack_coeff;
        if (level >= 1.0f) {
          level = 1.0f;
          stage = MoravelEnvStage::Decay;
        }
        break;
      case MoravelEnvStage::Decay:
        level = sustain + (level - sustain) * decay_coeff;
        if (std::fabs(level - sustain) <= std::max(1.0f - sustain, 0.001f) * 0.01f)
          stage = loop ? MoravelEnvStage::Attack : MoravelEnvStage::Sustain;
        break;
      case MoravelEnvStage::Sustain:
        level += (sustain - level) * 0.002f;
        break;
      case MoravelEnvStage::Release:
        level *= release_coeff;
        if (level < 0.00001f) {
          level = 0.0f;
          stage = MoravelEnvStage::Idle;
        }
        break;
    }
  }
  void trigger() { stage = MoravelEnvStage::Attack; }
  void release() {
    if (stage != MoravelEnvStage::Idle) stage = MoravelEnvStage::Release;
  }
  bool idle() const { return stage == MoravelEnvStage::Idle; }
};

// The polynomial step correction of a jump at phase 0 (dt: the phase increment, inv: 1 / dt).
inline float moravel_blep(float t, float dt, float inv) {
  if (t < dt) {
    const float x = 1.0f - t * inv;
    return -0.5f * x * x;
  }
  if (t > 1.0f - dt) {
    const float x = (t - 1.0f) * inv + 1.0f;
    return 0.5f * x * x;
  }
  return 0.0f;
}
inline float moravel_blep(float t, float dt) { return moravel_blep(t, dt, 1.0f / dt); }
// The matching correction of a corner (a jump in slope), for the triangle.
inline float moravel_blamp(float t, float dt, float inv) {
  float u;
  if (t < dt) {
    u = 1.0f - t * inv;
  } else if (t > 1.0f - dt) {
    u = (t - 1.0f) * inv + 1.0f;
  } else {
    return 0.0f;
  }
  return u * u * u / 6.0f;
}

// The one-pole gain G = g / (1 + g) of the ladder with g = tan(x), for 0 <= x < pi / 2: it is
// sin / (sin + cos), from series accurate to about 1e-7 there, without the library tangent's reduction.
inline double moravel_ladder_gain(double x) {
  const double x2 = x * x;
  const double s =
      x * (1.0 +
           x2 * (-1.0 / 6 +
                 x2 * (1.0 / 120 + x2 * (-1.0 / 5040 +
                                         x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800 + x2 / 6227020800.0))))));
  const double c =
      1.0 +
      x2 * (-0.5 +
            x2 * (1.0 / 24 + x2 * (-1.0 / 720 +
                                   x2 * (1.0 / 40320 + x2 * (-1.0 / 3628800 +
                                                             x2 * (1.0 / 479001600 - x2 / 87178291200.0))))));
  return s / (s + c);
}

inline float moravel_frac(float x) { return x - std::floor(x); }
// The same for 0 <= x < 2 (a phase in 0..1 plus at most one more), without the floor's conversions.
inline float moravel_wrap(float x) { return x >= 1.0f ? x - 1.0f : x; }

// How much of each basic wave an oscillator mixes, and its pulse width.
struct MoravelWaveWeights {
  float triangle = 0.0f;
  float saw = 0.0f;
  float pulse = 0.0f;
  float width = 0.5f;
};

// The weights of `wave` (0..6) at `shape` (0..1) with the width modulation sum. No allocation.
MoravelWaveWeights moravel_wave_weights(int wave, float shape, float width_mod);

// The naive (uncorrected) waveform at phase p.
inline float moravel_naive_wave(const MoravelWaveWeights& w, float p) {
  float v = 0.0f;
  if (w.saw != 0.0f) v += w.saw * (2.0f * p - 1.0f);
  if (w.pulse != 0.0f) v += w.pulse * ((p < w.width ? 1.0f : -1.0f) - (2.0f * w.width - 1.0f));
  if (w.triangle != 0.0f) v += w.triangle * (1.0f - 4.0f * std::fabs(p - 0.5f));
  return v;
}

// One band-limited oscillator sample at phase p with increment dt (inv: 1 / dt).
inline float moravel_osc_sample(const MoravelWaveWeights& w, float p, float dt, float inv) {
  float v = 0.0f;
  if (w.saw != 0.0f) v += w.saw * (2.0f * p - 1.0f - 2.0f * moravel_blep(p, dt, inv));
  if (w.pulse != 0.0f) {
    const float m = dt < 0.49f ? dt : 0.49f;
    const float pw = std::min(std::max(w.width, m), 1.0f - m);
    v += w.pulse * ((p < pw ? 1.0f : -1.0f) + 2.0f * moravel_blep(p, dt, inv) -
                    2.0f * moravel_blep(moravel_wrap(1.0f + p - pw), dt, inv) - (2.0f * pw - 1.0f));
  }
  if (w.triangle != 0.0f) {
    v += w.triangle *
         (1.0f - 4.0f * std::fabs(p - 0.5f) +
          8.0f * dt * (moravel_blamp(p, dt, inv) - moravel_blamp(moravel_wrap(p + 0.5f), dt, inv)));
  }
  return v;
}

inline float moravel_osc_sample(const MoravelWaveWeights& w, float p, float dt) {
  return moravel_osc_sample(w, p, dt, 1.0f / dt);
}

// The four sub-samples of an output sample side by side: the same operations in the same order as the
// one-sample functions above, each branch a lane-wise choice, so every lane is bit for bit the same.
namespace moravel_lanes {

using lanes::F4;
using lanes::select;
using lanes::splat;

inline F4 wrap(F4 x) { return select(x >= splat(1.0f), x - splat(1.0f), x); }

inline F4 blep(F4 t, float dt, float inv) {
  const F4 x_lo = splat(1.0f) - t * splat(inv);
  const F4 x_hi = (t - splat(1.0f)) * splat(inv) + splat(1.0f);
  const F4 lo = splat(-0.5f) * x_lo * x_lo;
  const F4 hi = splat(0.5f) * x_hi * x_hi;
  return select(t < splat(dt), lo, select(t > splat(1.0f - dt), hi, splat(0.0f)));
}

inline F4 blamp(F4 t, float dt, float inv) {
  const F4 u_lo = splat(1.0f) - t * splat(inv);
  const F4 u_hi = (t - splat(1.0f)) * splat(inv) + splat(1.0f);
  const F4 lo = u_lo * u_lo * u_lo / splat(6.0f);
  const F4 hi = u_hi * u_hi * u_hi / splat(6.0f);
  return select(t < splat(dt), lo, select(t > splat(1.0f - dt), hi, splat(0.0f)));
}

// moravel_osc_sample at four phases with one increment.
inline F4 osc_sample(const MoravelWaveWeights& w, F4 p, float dt, float inv) {
  F4 v = splat(0.0f);
  if (w.saw != 0.0f) v += splat(w.saw) * (splat(2.0f) * p - splat(1.0f) - splat(2.0f) * blep(p, dt, inv));
  if (w.pulse != 0.0f) {
    const float m = dt < 0.49f ? dt : 0.49f;
    const float pw = std::min(std::max(w.width, m), 1.0f - m);
    const F4 level = select(p < splat(pw), splat(1.0f), splat(-1.0f));
    v += splat(w.pulse) *
         (level + splat(2.0f) * blep(p, dt, inv) -
          splat(2.0f) * blep(wrap(splat(1.0f) + p - splat(pw)), dt, inv) - splat(2.0f * pw - 1.0f));
  }
  if (w.triangle != 0.0f) {
    v += splat(w.triangle) * (splat(1.0f) - splat(4.0f) * lanes::abs(p - splat(0.5f)) +
                              splat(8.0f * dt) * (blamp(p, dt, inv) - blamp(wrap(p + splat(0.5f)), dt, inv)));
  }
  return v;
}

// The phase at each of four sub-samples from `phase`, which moves on by four increments.
inline F4 phases(float& phase, float inc) {
  F4 p;
  for (int q = 0; q < 4; ++q) {
    p[q] = phase;
    phase = moravel_wrap(phase + inc);
  }
  return p;
}

}  // namespace moravel_lanes

// A 63-tap halfband low-pass that halves the rate: two values in, one out, 32 input values of delay.
// Of each pair pushed, the first meets the 32 odd taps and the second only the centre one, so the
// firsts keep a line of their own and the odd taps run as one dot product over it.
struct HalfBandDecimator {
  std::array<float, 16> coeffs{};   // the odd taps from the centre out
  std::array<float, 32> weights{};  // the odd taps against the firsts' line, oldest first
  std::array<float, 64> firsts{};   // the last 32 firsts, kept twice so that a window is contiguous
  std::array<float, 17> seconds{};  // the last 17 seconds
  uint32_t first_pos = 0;           // 0..31
  uint32_t second_pos = 0;          // 0..16

  void clear() {
    firsts.fill(0.0f);
    seconds.fill(0.0f);
    first_pos = second_pos = 0;
  }
  // Audio thread; no allocation.
  float push(float a, float b) {
    firsts[first_pos] = a;
    firsts[first_pos + 32] = a;
    first_pos = (first_pos + 1) & 31u;
    seconds[second_pos] = b;
    second_pos = second_pos == 16 ? 0 : second_pos + 1;
    // The window holds the firsts from 31 pairs ago up to this one; the oldest second is 16 pairs old.
    // The newest four are read one by one: a wide read of values stored moments ago would wait for the
    // stores to drain.
    const float* w = firsts.data() + first_pos;
    const float* k = weights.data();
    lanes::F4 acc0 = lanes::load(k) * lanes::load(w);
    lanes::F4 acc1 = lanes::load(k + 4) * lanes::load(w + 4);
    acc0 += lanes::load(k + 8) * lanes::load(w + 8);
    acc1 += lanes::load(k + 12) * lanes::load(w + 12);
    acc0 += lanes::load(k + 16) * lanes::load(w + 16);
    acc1 += lanes::load(k + 20) * lanes::load(w + 20);
    acc0 += lanes::load(k + 24) * lanes::load(w + 24);
    const lanes::F4 acc = acc0 + acc1;
    const float recent = (k[28] * w[28] + k[29] * w[29]) + (k[30] * w[30] + k[31] * a);
    return 0.5f * seconds[second_pos] + ((acc[0] + acc[1]) + (acc[2] + acc[3])) + recent;
  }
};

// The Kaiser-windowed (beta 8.6) halfband taps, normalised against the centre weight 0.5. Any thread.
void moravel_dsp_init(HalfBandDecimator& d);

}  // namespace vq
