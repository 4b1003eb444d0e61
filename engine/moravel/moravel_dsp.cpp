// The envelope coefficients, the wave weights and the decimator design of the Moravel voice.
#include "engine/moravel/moravel_dsp.h"

#include <algorithm>

namespace vq {

// Turns envelope times, a wave choice and a filter design into plain coefficients. The three entry
// points share no state. The envelope caches its times and rate, so an exponential is worked out
// again only when its own time or the rate changes. The wave weights depend on the arguments
// alone, and the decimator's taps come from a sinc under a Bessel window.
void MoravelEnvelope::configure(float attack_ms, float decay_ms, float sustain_level, float release_ms,
                                bool looping, float internal_rate) {
  if (attack_ms != cached_attack || internal_rate != cached_rate) {
    // The attack aims at 1.3 and stops at 1: ln(1.3 / 0.3) time constants reach the peak on time.
    const float samples = std::max(std::max(attack_ms, 0.25f) * 0.001f * internal_rate, 1.0f);
    attack_coeff = 1.0f - std::exp(-1.0f / (samples / 1.4663372f));
    cached_attack = attack_ms;
  }
  if (decay_ms != cached_decay || internal_rate != cached_rate) {
    // 4.60517 is ln(100), so the coefficient's power over the whole decay time is 0.01: 100 ms at
    // 48000 Hz is 4800 samples, about 0.99904 each.
    decay_coeff = std::exp(-4.60517f / std::max(std::max(decay_ms, 0.5f) * 0.001f * internal_rate, 1.0f));
    cached_decay = decay_ms;
  }
  if (release_ms != cached_release || internal_rate != cached_rate) {
    release_coeff = std::exp(-4.60517f / std::max(std::max(release_ms, 0.5f) * 0.001f * internal_rate, 1.0f));
    cached_release = release_ms;
  }
  // Stored only after all three checks; set earlier, it would hide a rate change from the later
  // ones.
  cached_rate = internal_rate;
  sustain = std::clamp(sustain_level, 0.0f, 1.0f);
  loop = looping;
}

MoravelWaveWeights moravel_wave_weights(int wave, float shape, float width_mod) {
  MoravelWaveWeights w;
  const auto pulse_width = [&](float base) {
    // A shape of 0.5 leaves the base width alone; with base 0.5, shape 1 gives 0.88.
    return std::clamp(base + (shape - 0.5f) * 0.76f + width_mod, 0.03f, 0.97f);
  };
  switch (wave) {
    case 0:
      w.triangle = 1.0f;
      break;
    case 1:
      w.triangle = 0.5f;
      w.saw = 0.5f;
      break;
    case 2:
      w.saw = 1.0f;
      break;
    case 3:
      w.pulse = 1.0f;
      w.width = pulse_width(0.5f);
      break;
    case 4:
      w.pulse = 1.0f;
      w.width = pulse_width(0.3f);
      break;
    case 5:
      w.pulse = 1.0f;
      w.width = pulse_width(0.12f);
      break;
    default: {
      // Variable: triangle to saw to square to a narrow pulse as the shape rises.
      const float s = std::clamp(shape + width_mod, 0.0f, 1.0f);
      if (s < 1.0f / 3.0f) {
        w.triangle = 1.0f - 3.0f * s;
        w.saw = 3.0f * s;
      } else if (s < 2.0f / 3.0f) {
        const float t = 3.0f * (s - 1.0f / 3.0f);
        w.saw = 1.0f - t;
        w.pulse = t;
      } else {
        w.pulse = 1.0f;
        // The width narrows from 0.5 at s = 2/3 to 0.06 at s = 1.
        w.width = 0.5f - 1.32f * (s - 2.0f / 3.0f);
      }
      break;
    }
  }
  return w;
}

namespace {

// The modified Bessel function I0 by its power series.
double bessel_i0(double z) {
  const double q = (z / 2.0) * (z / 2.0);
  double term = 1.0;
  double sum = 1.0;
  for (int j = 1; j < 49; ++j) {
    // Term j is (z/2)^(2j) / (j!)^2, built from the one before, so no factorial can overflow.
    term *= q / (static_cast<double>(j) * static_cast<double>(j));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

}  // namespace

void moravel_dsp_init(HalfBandDecimator& d) {
  constexpr double kPi = 3.14159265358979323846;
  double taps[16];
  double sum = 0.0;
  const double i0_beta = bessel_i0(8.6);
  for (int c = 0; c < 16; ++c) {
    // Only odd offsets 1 to 31 are computed, as a half-band sinc is zero at the other even ones.
    const double n = 2.0 * c + 1.0;
    const double x = n * kPi / 2.0;
    const double window = bessel_i0(8.6 * std::sqrt(std::max(1.0 - (n / 32.0) * (n / 32.0), 0.0))) / i0_beta;
    taps[c] = window * 0.5 * std::sin(x) / x;
    sum += taps[c];
  }
  // The whole symmetric kernel's sum: the centre 0.5 plus each tap on both sides.
  const double norm = 0.5 + 2.0 * sum;
  for (size_t c = 0; c < 16; ++c) d.coeffs[c] = static_cast<float>(taps[c] / norm);
  d.clear();
}

}  // namespace vq
