// The de-esser: detector on the fourth-order high band, attenuation of everything above the low band.
#include "engine/dsp/dynamics/deesser.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 3> kRows = {
    "freq",
    "threshold_db",
    "amount_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

// Two meters and two audio rings: process() finds the meters' rings at tap indices 0 and 1 and the
// audio rings at 2 and 3.
Deesser::Deesser() : BoundDevice(2, 2) {
  bound = ParamBinding("deesser", kRows);
  tap_shared->set_slot(1, gain_to_db_floored(0.0f));  // the band level reads as silence until a block
}

void Deesser::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  prepare_meters(rate);
}

// The filter design reads sample_rate, so a new rate reaches the coefficients only when this runs
// again.
void Deesser::apply_params() {
  const ParamBinding& p = bound;
  const float f = static_cast<float>(p[row("freq")]);
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, sample_rate, f, 0.707f, 0.0f);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, sample_rate, f, 0.707f, 0.0f);
  // Assigning through the BiquadCoeffs base replaces the coefficients alone; the filter memories
  // carry on, so a frequency change does not restart them from zero.
  for (Biquad& b : low_pass) static_cast<BiquadCoeffs&>(b) = lp;
  for (Biquad& b : high_pass) static_cast<BiquadCoeffs&>(b) = hp;
  threshold_db = static_cast<float>(p[row("threshold_db")]);
  amount_db = static_cast<float>(p[row("amount_db")]);
}

void Deesser::reset() {
  envelope = 0.0f;
  reduction_db = 0.0f;
  for (Biquad& b : low_pass) b.reset();
  for (Biquad& b : high_pass) b.reset();
}

void Deesser::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *tap_shared;
  TapRing& ring_red = tap.ring(0);
  TapRing& ring_env = tap.ring(1);
  TapRing& ring_in = tap.ring(2);
  TapRing& ring_out = tap.ring(3);
  // The loop runs on local copies of meters, filters and detector state; whatever it changes must
  // be stored back below, or the next block would resume from old state.
  Meter m_red = meters[0], m_env = meters[1];
  std::array<Biquad, 4> lp = low_pass, hp = high_pass;
  const double rate = sample_rate;
  const std::array<float, 2>& k = detector_coeffs.at({0.0005, 0.04}, rate);
  const float up = k[0], down = k[1];
  const float thr = threshold_db, amount = amount_db;
  float env = envelope, red = reduction_db;

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    const float low_l = lp[1].process(lp[0].process(l));
    const float low_r = lp[3].process(lp[2].process(r));
    const float hi_l = hp[1].process(hp[0].process(l));
    const float hi_r = hp[3].process(hp[2].process(r));
    // The louder channel drives one shared gain, so the stereo image holds still.
    const float d = std::max(std::fabs(hi_l), std::fabs(hi_r));
    const float c = env < d ? up : down;
    env = (env - d) * c + d;
    // With threshold -30 and amount 8, an envelope at -25 dB asks for 5 dB, and one at -18 dB asks
    // for 12 and gets 8.
    const float t = std::min(amount, std::max(gain_to_db_floored(env) - thr, 0.0f));
    // A second smoothing, in dB: about 200 frames cover 63 % of a step, some 4 ms at 48000 Hz.
    red = (red - t) * 0.995f + t;
    const float gain = db_to_gain_exp(-red);
    tap_ring_push(ring_in, (l + r) * 0.5f);
    // The upper band is the input minus the low band, not the detector's high-pass, so at unity
    // gain the two parts sum back to the input, apart from rounding.
    const float ol = (l - low_l) * gain + low_l;
    const float orr = (r - low_r) * gain + low_r;
    left[i] = ol;
    right[i] = orr;
    tap_ring_push(ring_out, (ol + orr) * 0.5f);
    meter_push(m_red, ring_red, red);
    meter_push(m_env, ring_env, env);
  }

  envelope = env;
  reduction_db = red;
  low_pass = lp;
  high_pass = hp;
  meters[0] = m_red;
  meters[1] = m_env;
  // The slots hold the last frame's values; an empty block publishes the carried state again.
  tap.set_slot(0, red);
  tap.set_slot(1, gain_to_db_floored(env));
}

std::unique_ptr<Device> make_deesser_device() { return std::make_unique<Deesser>(); }

}  // namespace vq
