// The vocal rider.
#include "engine/dsp/vocal/vocal_rider.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 6> kRows = {
    "target_db", "range_db", "speed_ms", "gate_db", "output_db", "voice_only",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Per-sample coefficient of a one-pole follower that covers about 63% of a step in `seconds`:
// 0.030 s at 48000 Hz gives 1 - exp(-1/1440), about 0.00069. Both arguments must be above zero.
float one_pole(double seconds, double rate) {
  return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

}  // namespace

VocalRider::VocalRider() : BoundDevice(3, 0) {
  bound = ParamBinding("rider", kRows, ParamPolicy::AsGiven);
  // The coefficients follow a speed only when it moves by more than a hair from the last one applied,
  // so two moves within one block must arrive as the block's last value only.
  bound.decline(row("speed_ms"));
  meters[2].held = 0.0f;
  // The ride is signed, so its meter reports the latest value; a peak would hide the cuts.
  meters[2].hold_last_value();
  // One meter value per 400 samples is 120 a second at 48000 Hz, the rate given to the Tap below.
  for (Meter& m : meters) m.decimation = 400;
  tap_shared->set_meter_rate(120.0f);
  tap_shared->set_sample_rate(48000.0f);
  update_coefficients();
}

// Derives all the coefficients from sample_rate_ and speed_ms_, so it must run after either
// changes. The biquad is a second-order high-pass at 80 Hz with a Q of about 0.707, its corner
// held below half the sample rate.
void VocalRider::update_coefficients() {
  const double sr = sample_rate_;
  c_speed_ = one_pole(std::max(speed_ms_, 1.0f) * 0.001, sr);
  c30_ = one_pole(0.030, sr);
  c8_ = one_pole(0.008, sr);
  c40_ = one_pole(0.040, sr);
  const double fc = std::min(80.0, 0.49 * sr);
  const double w = fc * 2.0 * std::numbers::pi / sr;
  const double alpha = std::sin(w) / 1.414;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  b0_ = static_cast<float>((1.0 + cw) / 2.0 / a0);
  b1_ = static_cast<float>(-(1.0 + cw) / a0);
  b2_ = b0_;
  a1_ = static_cast<float>(-2.0 * cw / a0);
  a2_ = static_cast<float>((1.0 - alpha) / a0);
}

void VocalRider::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  // The negated test also turns away NaN, leaving the previous rate and state in force.
  if (!(rate > 0.0f)) return;
  sample_rate_ = rate;
  prepare_meters(rate);
  update_coefficients();
  reset();
}

void VocalRider::apply_params() {
  const ParamBinding& p = bound;
  target_db_ = static_cast<float>(p[row("target_db")]);
  // A negative range would hand std::clamp in process() a lower bound above its upper one.
  range_db_ = std::max(static_cast<float>(p[row("range_db")]), 0.0f);
  const float speed = std::max(static_cast<float>(p[row("speed_ms")]), 1.0f);
  gate_db_ = static_cast<float>(p[row("gate_db")]);
  // process() compares mean squares, hence the division by 10 and not 20: -50 dB becomes 1e-5.
  gate_ms_ = std::pow(10.0f, gate_db_ / 10.0f);
  out_target_ = db_to_gain_pow(static_cast<float>(p[row("output_db")]));
  voice_only_ = static_cast<float>(p[row("voice_only")]) > 0.5f;
  if (std::fabs(speed - speed_ms_) > 1e-6f) {
    speed_ms_ = speed;
    update_coefficients();
  }
}

void VocalRider::reset() {
  ride_db_ = 0.0f;
  z1_ = z2_ = 0.0f;
  slow_ = fast_ = 0.0f;
  holding_ = true;
  out_gain_ = out_target_;
}

void VocalRider::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  const float b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
  const float c30 = c30_, c8 = c8_, c40 = c40_, cs = c_speed_;
  const float target = target_db_, range = range_db_, gate_ms = gate_ms_, out_target = out_target_;
  const bool voice_only = voice_only_;
  float z1 = z1_, z2 = z2_, slow = slow_, fast = fast_, ride = ride_db_, og = out_gain_;
  bool holding = holding_;
  constexpr float kSixDb = 3.9810717f;  // 10^(6 / 10)
  float last_ride = ride;
  // The gain is kept between blocks with the ride it belongs to, and recomputed if a reset has
  // moved the ride since. The factor is log2(10) / 20, so a ride of 6 dB gives 2^0.9966, about
  // 1.995.
  float ride_gain = ride == ride_gain_for_ ? ride_gain_ : std::exp2(ride * 0.16609640f);
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  TapRing& ride_ring = tap_shared->ring(2);

  for (size_t i = 0; i < n; ++i) {
    const float in_l = bounded_or_zero(left[i]);
    const float in_r = bounded_or_zero(right[i]);
    float x = (in_l + in_r) * 0.5f;
    // The high-pass shapes only the detector's signal, so rumble does not drive the ride; the
    // output is made from in_l and in_r. The tiny offset keeps the filter states out of the
    // denormal range in silence.
    if (voice_only) {
      const float in = x + 1e-18f;
      const float out = in * b0 + z1;
      z1 = z2 + in * b1 - out * a1;
      z2 = in * b2 - out * a2;
      x = out;
    }
    const float x2 = x * x;
    slow += (x2 - slow) * c30;
    fast += (x2 - fast) * c8;
    // A mean square that went non-finite (an overflowing input) starts again from silence.
    if (!(slow <= 3.4e38f)) slow = 0.0f;
    if (!(fast <= 3.4e38f)) fast = 0.0f;
    // The level tests run on mean squares (the dB comparisons, exponentiated), so a logarithm is only
    // taken while the ride moves.
    const float slow_ms = std::max(slow, 1e-14f);
    const float fast_ms = std::max(fast, 1e-14f);
    // The gate listens to the 8 ms follower, so it reacts to a pause before the 30 ms one has
    // fallen.
    holding = gate_ms > fast_ms;
    if (holding) {
      // Below the gate a boost fades out over about 40 ms so that noise is not lifted, while a cut
      // stays as it was.
      if (ride > 0.0f) ride -= ride * c40;
    } else if (fast_ms < slow_ms * kSixDb && slow_ms < fast_ms * kSixDb) {
      // 10 * log10 written through log2. A mean square of 0.001 is -30 dB; with a target of -18
      // and a range of 6 the wanted 12 dB is cut to 6.
      const float slow_db = 3.0102999566f * std::log2(slow_ms);
      const float wanted = std::clamp(target - slow_db, -range, range);
      ride += (wanted - ride) * cs;
    }
    // Ends the exponential decay at exactly zero, which also stops the gain being recomputed for
    // inaudible changes.
    if (std::fabs(ride) < 1e-6f) ride = 0.0f;
    og += (out_target - og) * 0.002f;
    if (ride != last_ride) {  // 10^(ride / 20), recomputed only when the ride moved
      ride_gain = std::exp2(ride * 0.16609640f);
      last_ride = ride;
    }
    const float k = ride_gain * og;
    left[i] = in_l * k;
    right[i] = in_r * k;
    const float level = std::sqrt(std::max(slow, 1e-14f));
    meter_push(meters[0], in_ring, level);
    meter_push(meters[1], out_ring, level * k);
    meter_push(meters[2], ride_ring, ride);
  }

  z1_ = z1;
  z2_ = z2;
  slow_ = slow;
  fast_ = fast;
  ride_db_ = ride;
  ride_gain_for_ = last_ride;
  ride_gain_ = ride_gain;
  out_gain_ = og;
  holding_ = holding;
  tap_shared->set_slot(0, ride);
  tap_shared->set_slot(1, holding ? 1.0f : 0.0f);
  tap_shared->set_slot(2, gain_to_db_log10(std::sqrt(std::max(slow, 1e-14f)), 1e-9f));
}

std::unique_ptr<Device> make_rider_device() { return std::make_unique<VocalRider>(); }

}  // namespace vq
