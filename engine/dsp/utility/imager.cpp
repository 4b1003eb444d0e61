// The imager: width on the side signal, optional fourth-order high-pass of the side for bass mono.
#include "engine/dsp/utility/imager.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 3> kRows = {
    "width",
    "mono_below",
    "output_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

Imager::Imager() : BoundDevice(0, 2) {
  bound = ParamBinding("imager", kRows);
  tap_shared->set_slot(1, -120.0f);  // no side against no mid, as a block of silence reads
}

Imager imager_new() { return Imager(); }

void Imager::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  prepare_meters(rate);
}

void Imager::apply_params() {
  const ParamBinding& p = bound;
  width = static_cast<float>(p[row("width")]);
  const double mono_below = p[row("mono_below")];
  bass_mono = mono_below >= 20.0;
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, sample_rate,
                                        static_cast<float>(std::max(mono_below, 20.0)), 0.707f, 0.0f);
  for (Biquad& b : side_high_pass) static_cast<BiquadCoeffs&>(b) = hp;
  output_gain = db_to_gain_exp(static_cast<float>(p[row("output_db")]));
}

void Imager::reset() {
  for (Biquad& b : side_high_pass) b.reset();
  avg_lr = avg_ll = avg_rr = avg_mm = avg_side = 0.0f;
  readouts.restart();
}

void Imager::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *tap_shared;
  TapRing& ring_l = tap.ring(0);
  TapRing& ring_r = tap.ring(1);
  if (!(avg_rate == sample_rate)) {  // the exponential once per rate, not per call
    avg_rate = sample_rate;
    avg_coeff = dyn::time_coeff(0.15, sample_rate);
  }
  const float z = 1.0f - avg_coeff;
  const float w = width, og = output_gain;
  const bool mono = bass_mono;
  // The high-pass stood still while out of the path: it comes back from rest, not from its old states.
  // Told by what the last block ran, so values passed through within one block do not count.
  if (mono && !ran_mono)
    for (Biquad& b : side_high_pass) b.reset();
  ran_mono = mono;
  Biquad h0 = side_high_pass[0], h1 = side_high_pass[1];
  float lr = avg_lr, ll = avg_ll, rr = avg_rr, mm = avg_mm, ss = avg_side;
  float peak_l = 0.0f, peak_r = 0.0f;

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    float s = (l - r) * 0.5f;
    if (mono) s = h1.process(h0.process(s));
    const float m = (l + r) * 0.5f;
    s *= w;
    const float ol = (m + s) * og;
    const float orr = (m - s) * og;
    left[i] = ol;
    right[i] = orr;
    tap_ring_push(ring_l, ol);
    tap_ring_push(ring_r, orr);
    lr += (ol * orr - lr) * z;
    ll += (ol * ol - ll) * z;
    rr += (orr * orr - rr) * z;
    mm += (m * m - mm) * z;
    ss += (s * s - ss) * z;
    peak_l = std::max(peak_l, std::fabs(ol));
    peak_r = std::max(peak_r, std::fabs(orr));
  }

  side_high_pass[0] = h0;
  side_high_pass[1] = h1;
  avg_lr = lr;
  avg_ll = ll;
  avg_rr = rr;
  avg_mm = mm;
  avg_side = ss;
  if (readouts.due(n)) {
    const float norm = std::sqrt(ll * rr);
    const float correlation = norm <= 1e-12f ? 0.0f : std::clamp(lr / norm, -1.0f, 1.0f);
    const float side_to_mid = mm > 1e-12f ? 10.0f * std::log10(std::max(ss, 1e-12f) / mm) : -120.0f;
    tap.set_slot(0, correlation);
    tap.set_slot(1, side_to_mid);
  }
  tap.set_slot(2, peak_l);
  tap.set_slot(3, peak_r);
}

std::unique_ptr<Device> make_imager_device() { return std::make_unique<Imager>(imager_new()); }

}  // namespace vq
