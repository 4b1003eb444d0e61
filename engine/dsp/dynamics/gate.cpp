// The gate: re-arming hold on every sample at or above the threshold, one-pole gain smoothing.
#include "engine/dsp/dynamics/gate.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Turns a stereo pair down whenever its key, the louder channel of the input or of a usable
// sidechain, stays below the threshold longer than the hold. apply_params converts the bound rows
// to linear gains, coefficients and a hold in samples; process runs the gate per sample and
// carries gain, hold and indicator age across blocks. The rate-dependent values come from
// apply_params, so it has to run after set_sample_rate.
constexpr std::array<std::string_view, 5> kRows = {
    "threshold_db", "range_db", "attack_ms", "hold_ms", "release_ms",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

Gate::Gate() : BoundDevice(3, 0) { bound = ParamBinding("gate", kRows); }

void Gate::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  indicator_hold = saturate_cast<uint64_t>(0.05 * static_cast<double>(rate));
  prepare_meters(rate);
}

void Gate::apply_params() {
  const ParamBinding& p = bound;
  const double rate = sample_rate;
  threshold = db_to_gain_exp(static_cast<float>(p[row("threshold_db")]));
  // The sign is used as given: -40 dB leaves a closed gain of 0.01.
  closed_gain = db_to_gain_exp(static_cast<float>(p[row("range_db")]));
  attack_coeff = dyn::time_coeff(std::max(p[row("attack_ms")], 0.01) * 0.001, rate);
  release_coeff = dyn::time_coeff(std::max(p[row("release_ms")], 0.01) * 0.001, rate);
  hold_length = saturate_cast<uint64_t>(rate * p[row("hold_ms")] * 0.001);
}

// Starts open, so quiet input fades down at the release rate, while the indicator stays dark until
// the gate next opens.
void Gate::reset() {
  gain = 1.0f;
  hold_counter = 0;
  since_open = UINT64_MAX;
}

void Gate::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const bool sc = dyn::sidechain_usable(ctx, n);
  Tap& tap = *tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_key = tap.ring(2);
  Meter m_in = meters[0], m_out = meters[1], m_key = meters[2];
  const float thr = threshold, closed = closed_gain, ac = attack_coeff, rc = release_coeff;
  const uint64_t hold = hold_length;
  uint64_t counter = hold_counter;
  float g = gain;
  size_t last_open = n;  // the block's last open sample; n for none

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    const float p = std::max(std::fabs(l), std::fabs(r));
    const float k = sc ? std::max(std::fabs(ctx.sidechain_left[i]), std::fabs(ctx.sidechain_right[i])) : p;
    // Without a sidechain the key meter gets silence, not a copy of the input.
    meter_push(m_key, ring_key, sc ? k : 0.0f);
    float target;
    // With hold = 3, three samples after the last loud one still count as open and the fourth
    // starts the release.
    if (k >= thr) {
      counter = hold;
      target = 1.0f;
      last_open = i;
    } else if (counter > 0) {
      --counter;
      target = 1.0f;
      last_open = i;
    } else {
      target = closed;
    }
    const float c = target > g ? ac : rc;
    g = (g - target) * c + target;
    left[i] = l * g;
    right[i] = r * g;
    meter_push(m_in, ring_in, p);
    meter_push(m_out, ring_out, p * g);
  }

  gain = g;
  hold_counter = counter;
  meters[0] = m_in;
  meters[1] = m_out;
  meters[2] = m_key;
  // shown_gain starts as NaN, which equals nothing, so the first block computes the read-out.
  if (!(g == shown_gain)) {
    shown_gain = g;
    shown_db = -gain_to_db_floored(g);
  }
  tap.set_slot(0, shown_db);
  tap.set_slot(1, sc ? 1.0f : 0.0f);
  if (n > 0) {
    // Counts from the block's end: n = 512 with last_open = 500 gives 11. The sum stops at
    // UINT64_MAX, since wrapping to a small number would light the indicator.
    since_open =
        last_open < n ? n - 1 - last_open : (since_open > UINT64_MAX - n ? UINT64_MAX : since_open + n);
    tap.set_slot(2, since_open <= indicator_hold ? 1.0f : 0.0f);
  }
}

std::unique_ptr<Device> make_gate_device() { return std::make_unique<Gate>(); }

}  // namespace vq
