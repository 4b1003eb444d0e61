// Profile table of the delay-network algorithms and the set-up computations of both reverb networks.
#include "engine/dsp/space/reverb_networks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/util/saturate.h"

namespace vq::reverb_detail {

namespace {

// One row per algorithm: taps (ms), tap gains, line delays (ms), diffuser delays (ms), diffuser
// coefficient, early level, modulation depth (ms), space allpass base (ms), output level.
constexpr AlgoProfile kProfiles[5] = {
    // plate
    {{0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0, 0},
     {11.3f, 13.7f, 17.1f, 19.9f, 23.3f, 27.1f, 29.9f, 33.7f},
     {4.7f, 3.6f, 12.7f, 9.3f},
     0.72f,
     0.0f,
     0.35f,
     0.0f,
     0.814f},
    // hall
    {{13, 19, 26, 34, 43, 52, 63, 77},
     {0.8f, 0.7f, 0.65f, 0.55f, 0.5f, 0.42f, 0.35f, 0.28f},
     {29.7f, 37.1f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f},
     {4.1f, 6.7f, 9.9f, 13.3f},
     0.68f,
     0.6f,
     0.6f,
     0.0f,
     1.266f},
    // room
    {{3.1f, 5.3f, 7.9f, 10.7f, 13.9f, 17.3f, 21.7f, 27.1f},
     {1.0f, 0.85f, 0.8f, 0.66f, 0.55f, 0.45f, 0.36f, 0.28f},
     {7.9f, 9.7f, 11.3f, 13.1f, 14.9f, 16.7f, 18.3f, 21.1f},
     {1.3f, 2.1f, 3.3f, 4.7f},
     0.6f,
     0.9f,
     0.15f,
     0.0f,
     0.663f},
    // chamber
    {{5, 8.3f, 11.9f, 16.1f, 21.1f, 26.9f, 33.1f, 41.3f},
     {0.9f, 0.8f, 0.72f, 0.62f, 0.52f, 0.43f, 0.35f, 0.27f},
     {13.1f, 15.7f, 18.9f, 21.7f, 24.9f, 27.3f, 31.1f, 34.9f},
     {2.3f, 3.7f, 5.3f, 7.1f},
     0.66f,
     0.75f,
     0.25f,
     0.0f,
     0.837f},
    // space
    {{31, 57, 89, 127, 163, 199, 241, 293},
     {0.5f, 0.45f, 0.42f, 0.38f, 0.33f, 0.3f, 0.25f, 0.2f},
     {61.3f, 73.9f, 87.1f, 101.3f, 113.9f, 129.1f, 141.7f, 157.3f},
     {7.3f, 11.9f, 17.1f, 23.7f},
     0.75f,
     0.35f,
     2.6f,
     19.0f,
     2.318f},
};

// Comb lengths in samples at 44100 Hz. classic_build scales them by rate / 44100, so 1116 becomes
// about 1214.7 samples at 48000 Hz and the loop time stays the same.
constexpr float kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr float kAllpassTunings[4] = {556, 441, 341, 225};
// Added to the right side's lengths only, before scaling, so the two channels ring at different
// loop lengths and do not collapse into the same tail.
constexpr float kStereoSpread = 23.0f;

// The floor of one sample keeps every buffer non-empty even at a tiny rate, so index 0 is always a
// valid position.
uint32_t tuned_length(float t, float scale) {
  return std::max<uint32_t>(1, saturate_cast<uint32_t>(t * scale));
}

}  // namespace

const AlgoProfile& algo_profile(uint32_t algo) {
  // Clamping keeps the index inside the table: 0, the classic algorithm, reads the plate row, and
  // anything above 5 reads the space row.
  const uint32_t index = std::clamp<uint32_t>(algo, 1, 5) - 1;
  return kProfiles[index];
}

}  // namespace vq::reverb_detail

namespace vq {

ReverbAlgoFigures reverb_algo_figures(uint32_t algo) {
  const reverb_detail::AlgoProfile& p = reverb_detail::algo_profile(algo);
  // The spans point into the constant table and so stay valid for the whole run. The initialisers
  // follow the field order of ReverbAlgoFigures.
  return {p.line_ms, p.diffuser_ms, p.tap_ms, p.tap_gain, p.space_allpass_ms, p.early_level};
}

}  // namespace vq

namespace vq::reverb_detail {

void classic_build(Reverb& r, float rate) {
  const float s = rate / 44100.0f;
  for (int side = 0; side < 2; ++side) {
    const float spread = side == 0 ? 0.0f : kStereoSpread;
    for (int k = 0; k < 8; ++k) {
      CombFilter& c = r.combs[side][k];
      c.buf.assign(tuned_length(kCombTunings[k] + spread, s), 0.0f);
      // The index has to restart with the new buffer, which may be shorter than the one it last
      // pointed into.
      c.index = 0;
      c.state = 0.0f;
    }
    for (int k = 0; k < 4; ++k) {
      AllpassFilter& a = r.allpasses[side][k];
      a.buf.assign(tuned_length(kAllpassTunings[k] + spread, s), 0.0f);
      a.index = 0;
    }
  }
}

LineTargets fdn_targets(const Reverb& r) {
  LineTargets out;
  const AlgoProfile& p = algo_profile(r.algo_active);
  const double rate = r.sample_rate;
  // Size 0..1 maps to a length factor of 0.5..1.5, so 0.5 plays the table's delays as written:
  // hall's 29.7 ms line is 1425.6 samples at 48000 Hz.
  const double h = 0.5 + std::clamp(static_cast<double>(r.size.target), 0.0, 1.0);
  const double t = static_cast<double>(r.decay_s) * rate;
  // Below about 770 Hz the lines' room less 200 samples is no length at all: a negative delay would give
  // a loop gain above 1. A line is never shorter than a sample.
  const double d_max = std::max(0.26 * rate - 200.0, 1.0);
  const bool space = r.algo_active == 5;
  const double damping = r.damping;
  const bool damped = damping >= 0.001;
  // The extra decay of the highs relative to the lows. 1 + q is 1 / (1 - 0.85 * damping), so the
  // highs last (1 - 0.85 * damping) of the decay time: 1.8 s with damping 0.4 leaves about 1.19 s.
  const double q = damped ? 1.0 / (1.0 - 0.85 * std::min(damping, 1.0)) - 1.0 : 0.0;
  // The damping is matched at 8 kHz, or at 0.45 of the rate when that is lower, which keeps the
  // reference below Nyquist.
  const double cw = std::cos(2.0 * std::numbers::pi * std::min(0.45 * rate, 8000.0) / rate);
  for (int k = 0; k < Reverb::kLines; ++k) {
    const double d = std::min(static_cast<double>(p.line_ms[k]) * h * 0.001 * rate, d_max);
    const double e = space ? p.space_allpass_ms * (0.8 + 0.05 * k) * std::min(h, 1.0) * 0.001 * rate : 0.0;
    out.delay[k] = static_cast<float>(d);
    // The gain covers the whole trip, d + e, while the stored delay is d alone. Leaving e out
    // would make the space tail last longer than the decay setting.
    out.gain[k] = static_cast<float>(rt60_gain(d + e, t));
    double coeff = 0.0;
    if (damped) {
      const double g = std::clamp(std::pow(10.0, -3.0 * (d + e) * q / t), 0.0001, 0.99999);
      // Solves for the pole of a unity-DC one-pole low-pass whose magnitude at the reference
      // frequency is g. The quadratic's roots multiply to 1, and the smaller one is the stable
      // pole. With g = 0.5 and cw = 0.5, a = 0.875 and b = 0.75 give about 0.566. Keeping g below
      // 1 above keeps b from reaching zero.
      const double a = 1.0 - cw * g * g;
      const double b = 1.0 - g * g;
      coeff = std::clamp((a - std::sqrt(std::max(a * a - b * b, 0.0))) / b, 0.0, 0.999);
    }
    out.damp[k] = static_cast<float>(coeff);
  }
  return out;
}

float classic_decay_estimate(const Reverb& r) {
  const double rate = r.sample_rate;
  const double d1 = 0.4 * std::clamp(static_cast<double>(r.damping), 0.0, 1.0);
  // Comb feedback, 0.7 at size 0 to 0.98 at size 1.
  const double f = 0.28 * std::clamp(static_cast<double>(r.size.target), 0.0, 1.0) + 0.7;
  const double w = 2.0 * std::numbers::pi * std::min(0.49 * rate, 500.0) / rate;
  // Loop gain at 500 Hz: the feedback times the magnitude of the damping one-pole with pole d1.
  // The upper clamp keeps it below 1, where a decay time still exists.
  const double g =
      std::clamp((1.0 - d1) * f / std::sqrt(d1 * d1 + 1.0 - 2.0 * d1 * std::cos(w)), 0.001, 0.9995);
  // 1378 is the mean of the eight comb tunings without the stereo spread, about 31.2 ms. With size
  // 0.5 and no damping, g is 0.84 and the estimate about 1.24 s.
  return static_cast<float>(rt60_of_gain(1378.0 / 44100.0, g));
}

}  // namespace vq::reverb_detail
