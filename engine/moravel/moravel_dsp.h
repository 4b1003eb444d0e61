// The Moravel voice's building blocks: the looping envelope, the band-limited waveform pieces and the
// halfband decimator that brings the four-times voice back to the sample rate.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/xorshift.h"

namespace vq {

// Four steps of xorshift_draw at once. A step is linear in the bits, so four steps of x are the
// exclusive or of four steps of each of its bytes in its place, which tables keep.
namespace moravel_detail {
constexpr std::array<std::array<uint32_t, 256>, 4> xorshift4_tables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t x = b << (8 * k);
      for (int step = 0; step < 4; ++step) xorshift_draw(x);
      t[k][b] = x;
    }
  }
  return t;
}
inline constexpr std::array<std::array<uint32_t, 256>, 4> kXorshift4 = xorshift4_tables();
}  // namespace moravel_detail
inline uint32_t moravel_xorshift4(uint32_t x) {
  const auto& t = moravel_detail::kXorshift4;
  return (t[0][x & 255u] ^ t[1][(x >> 8) & 255u]) ^ (t[2][(x >> 16) & 255u] ^ t[3][x >> 24]);
}
// Uniform in -1..1 from a step's value.
inline float moravel_bipolar_value(uint32_t v) {
  return static_cast<float>(static_cast<double>(v) / 4294967296.0 * 2.0 - 1.0);
}
// Uniform in -1..1 and in 0..1 from the next step of `x`.
inline float moravel_bipolar(uint32_t& x) { return moravel_bipolar_value(xorshift_draw(x)); }
inline float moravel_unipolar(uint32_t& x) {
  return static_cast<float>(static_cast<double>(xorshift_draw(x)) / 4294967296.0);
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
  // The rest of a decay that the floats' spacing stopped short of its end, in double.
  bool fine_decay = false;
  double fine = 0.0;

  // Audio thread; no allocation. Recomputes the coefficients only when a time or the rate changed.
  void configure(float attack_ms, float decay_ms, float sustain_level, float release_ms, bool looping,
                 float internal_rate);
  // One sub-sample. Audio thread; no allocation.
  void step() { advance(level, stage); }
  // Four sub-samples, the level after each in `levels`; the level and the stage stay in registers
  // between the steps. Audio thread; no allocation.
  void step4(float (&levels)[4]) {
    float l = level;
    MoravelEnvStage st = stage;
    // A sustain that a step no longer moves stays where it is: each step is the same function of the
    // level alone.
    if (st == MoravelEnvStage::Sustain && l + (sustain - l) * 0.002f == l) {
      levels[0] = levels[1] = levels[2] = levels[3] = l;
      return;
    }
    for (int q = 0; q < 4; ++q) {
      advance(l, st);
      levels[q] = l;
    }
    level = l;
    stage = st;
  }
  void trigger() { stage = MoravelEnvStage::Attack; }
  void release() {
    if (stage != MoravelEnvStage::Idle) stage = MoravelEnvStage::Release;
  }
  bool idle() const { return stage == MoravelEnvStage::Idle; }

 private:
  void advance(float& l, MoravelEnvStage& st) {
    switch (st) {
      case MoravelEnvStage::Idle:
        break;
      case MoravelEnvStage::Attack:
        l += (1.3f - l) * attack_coeff;
        if (l >= 1.0f) {
          l = 1.0f;
          st = MoravelEnvStage::Decay;
          fine_decay = false;
        }
        break;
      case MoravelEnvStage::Decay: {
        const float band = std::max(1.0f - sustain, 0.001f) * 0.01f;
        const MoravelEnvStage after = loop ? MoravelEnvStage::Attack : MoravelEnvStage::Sustain;
        if (!fine_decay) {
          const float next = sustain + (l - sustain) * decay_coeff;
          if (next != l) {
            l = next;
            if (std::fabs(l - sustain) <= band) st = after;
            break;
          }
          // With a long decay or a high sustain the floats' spacing stops the level far short of the end
          // band (halfway at 10 s to 0.9 at 192 kHz): it goes on in double.
          fine_decay = true;
          fine = l;
        }
        const double next = sustain + (fine - sustain) * static_cast<double>(decay_coeff);
        const bool still = next == fine;  // only a last guard
        fine = next;
        l = static_cast<float>(next);
        if (still || std::fabs(next - sustain) <= band) st = after;
        break;
      }
      case MoravelEnvStage::Sustain:
        l += (sustain - l) * 0.002f;
        break;
      case MoravelEnvStage::Release:
        l *= release_coeff;
        if (l < 0.00001f) {
          l = 0.0f;
          st = MoravelEnvStage::Idle;
        }
        break;
    }
  }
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
// In place; T is double or double lanes (each lane as the double), by reference so that lanes never
// cross a call.
template <typename T>
[[gnu::always_inline]] inline void moravel_ladder_gain_in_place(T& x) {
  const T x2 = x * x;
  const T s =
      x * (1.0 +
           x2 * (-1.0 / 6 +
                 x2 * (1.0 / 120 + x2 * (-1.0 / 5040 +
                                         x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800 + x2 / 6227020800.0))))));
  const T c =
      1.0 +
      x2 * (-0.5 +
            x2 * (1.0 / 24 + x2 * (-1.0 / 720 +
                                   x2 * (1.0 / 40320 + x2 * (-1.0 / 3628800 +
                                                             x2 * (1.0 / 479001600 - x2 / 87178291200.0))))));
  x = s / (s + c);
}

inline double moravel_ladder_gain(double x) {
  moravel_ladder_gain_in_place(x);
  return x;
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
  // Most runs of four phases meet no edge, and every lane's correction is zero.
  if (!lanes::any_lane((t < splat(dt)) | (t > splat(1.0f - dt)))) return splat(0.0f);
  const F4 x_lo = splat(1.0f) - t * splat(inv);
  const F4 x_hi = (t - splat(1.0f)) * splat(inv) + splat(1.0f);
  const F4 lo = splat(-0.5f) * x_lo * x_lo;
  const F4 hi = splat(0.5f) * x_hi * x_hi;
  return select(t < splat(dt), lo, select(t > splat(1.0f - dt), hi, splat(0.0f)));
}

inline F4 blamp(F4 t, float dt, float inv) {
  if (!lanes::any_lane((t < splat(dt)) | (t > splat(1.0f - dt)))) return splat(0.0f);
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

// The phase at each of four sub-samples from `phase`, which moves on by four increments. A run of sums
// that stays below 1 wraps nowhere: the sums only grow, so the last one tells.
inline F4 phases(float& phase, float inc) {
  const float p0 = phase;
  const float s1 = p0 + inc, s2 = s1 + inc, s3 = s2 + inc, s4 = s3 + inc;
  if (s4 < 1.0f) {
    phase = s4;
    return F4{p0, s1, s2, s3};
  }
  const float p1 = moravel_wrap(p0 + inc);
  const float p2 = moravel_wrap(p1 + inc);
  const float p3 = moravel_wrap(p2 + inc);
  phase = moravel_wrap(p3 + inc);
  return F4{p0, p1, p2, p3};
}
// `phase` moved on by four increments as phases() moves it.
inline void advance(float& phase, float inc) {
  const float s4 = ((phase + inc) + inc + inc) + inc;
  if (s4 < 1.0f) {
    phase = s4;
    return;
  }
  float p = phase;
  for (int q = 0; q < 4; ++q) p = moravel_wrap(p + inc);
  phase = p;
}

}  // namespace moravel_lanes

// A 63-tap halfband low-pass that halves the rate: two values in, one out, 32 input values of delay.
// Of each pair, the first meets the 32 odd taps and the second only the centre one, so the firsts and
// the seconds keep lines of their own, and a run of pairs is filtered four outputs at a time, each lane
// one output. A caller that can write a run's values into the lines well before the run saves the
// wide reads from waiting for those writes to land.
struct HalfBandDecimator {
  static constexpr uint32_t kMaxPairs = 64;  // the most pairs one run takes
  std::array<float, 16> coeffs{};            // the odd taps from the centre out
  // The firsts, the last 31 of the run before and then this run's; the seconds, the last 16 and then
  // this run's.
  std::array<float, 31 + kMaxPairs> firsts{};
  std::array<float, 16 + kMaxPairs> seconds{};

  void clear() {
    firsts.fill(0.0f);
    seconds.fill(0.0f);
  }
  // Where the next run's firsts and seconds go.
  float* next_firsts() { return firsts.data() + 31; }
  float* next_seconds() { return seconds.data() + 16; }
  // `pairs` (at most kMaxPairs) pairs already in the lines to `pairs` values in `out`. Audio thread; no
  // allocation.
  void run_lines(uint32_t pairs, float* out) {
    // Output j: 0.5 x the second 16 pairs back, plus each tap c on the firsts 15 - c and 16 + c places
    // from the oldest of the 32 that end at pair j.
    const float* f = firsts.data();
    uint32_t j = 0;
    for (; j + 4 <= pairs; j += 4) {
      lanes::F4 acc0 = lanes::splat(0.5f) * lanes::load(seconds.data() + j);
      lanes::F4 acc1 = lanes::splat(0.0f);
      for (uint32_t c = 0; c < 16; c += 2) {
        acc0 += lanes::splat(coeffs[c]) * (lanes::load(f + j + 15 - c) + lanes::load(f + j + 16 + c));
        acc1 += lanes::splat(coeffs[c + 1]) * (lanes::load(f + j + 14 - c) + lanes::load(f + j + 17 + c));
      }
      lanes::store(out + j, acc0 + acc1);
    }
    for (; j < pairs; ++j) {
      float acc0 = 0.5f * seconds[j], acc1 = 0.0f;
      for (uint32_t c = 0; c < 16; c += 2) {
        acc0 += coeffs[c] * (f[j + 15 - c] + f[j + 16 + c]);
        acc1 += coeffs[c + 1] * (f[j + 14 - c] + f[j + 17 + c]);
      }
      out[j] = acc0 + acc1;
    }
    for (uint32_t i = 0; i < 31; ++i) firsts[i] = firsts[i + pairs];
    for (uint32_t i = 0; i < 16; ++i) seconds[i] = seconds[i + pairs];
  }
  // The same from `in` (first, second, first, ...).
  void run(const float* in, uint32_t pairs, float* out) {
    for (uint32_t j = 0; j < pairs; ++j) {
      next_firsts()[j] = in[2 * j];
      next_seconds()[j] = in[2 * j + 1];
    }
    run_lines(pairs, out);
  }
  // One pair.
  float push(float a, float b) {
    const float in[2] = {a, b};
    float out;
    run(in, 1, &out);
    return out;
  }
};

// The Kaiser-windowed (beta 8.6) halfband taps, normalised against the centre weight 0.5. Any thread.
void moravel_dsp_init(HalfBandDecimator& d);

}  // namespace vq
