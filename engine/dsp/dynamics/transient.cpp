// The transient shaper: follower differences of 9 dB give the full attack or sustain amount.
#include "engine/dsp/dynamics/transient.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 2> kRows = {"attack_db", "sustain_db"};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }
// Seconds of the followers' rises (fast, slow), their fall, the tail's fall and the gain glide.
constexpr std::array<double, 5> kTimes = {0.0003, 0.018, 0.06, 0.45, 0.002};

}  // namespace

TransientShaper::TransientShaper() : BoundDevice(3, 0) {
  bound = ParamBinding("transient", kRows);
  meters[2].hold_last_value();
}

TransientShaper transient_new() { return TransientShaper(); }

void TransientShaper::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  transient_prepare(*this, rate);
}
void TransientShaper::apply_params() { transient_apply_params(*this); }
void TransientShaper::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  transient_process(*this, left, right);
}
void TransientShaper::reset() { transient_reset(*this); }

void transient_prepare(TransientShaper& t, float rate) {
  t.sample_rate = rate;
  t.prepare_meters(rate);
}

void transient_reset(TransientShaper& t) {
  t.fast = 0.0f;
  t.slow = 0.0f;
  t.sustain = 0.0f;
  t.gain_db = 0.0f;
}

void transient_apply_params(TransientShaper& t) {
  t.attack_db = static_cast<float>(t.bound[row("attack_db")]);
  t.sustain_db = static_cast<float>(t.bound[row("sustain_db")]);
}

void transient_process(TransientShaper& t, std::span<float> left, std::span<float> right) {
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *t.tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gain = tap.ring(2);
  Meter m_in = t.meters[0], m_out = t.meters[1], m_gain = t.meters[2];
  const double rate = t.sample_rate;
  const std::array<float, 5>& k = t.follower_coeffs.at(kTimes, rate);
  const float fa = k[0], sa = k[1], er = k[2], sr = k[3], gs = k[4];
  const float attack = t.attack_db, sustain_amount = t.sustain_db;
  float fast = t.fast, slow = t.slow, sus = t.sustain, gain = t.gain_db;
  constexpr float kInv9 = 1.0f / 9.0f;

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    const float p = std::max(std::fabs(l), std::fabs(r));
    fast = (fast - p) * (fast < p ? fa : er) + p;
    // The slow follower rises towards the fast one rather than the raw peaks: fed the rectified ripple
    // it settles below the fast follower, and a steady sound reads as a hit for good. It falls towards
    // the signal as the fast one does, so it does not lag behind it between close hits.
    slow = slow < fast ? (slow - fast) * sa + fast : (slow - p) * er + p;
    // The tail follower holds the slow level, not the ripple's crests, which the fast follower dips
    // under on every cycle of a steady sound.
    sus = (sus - slow) * (slow > sus ? fa : sr) + slow;
    // Differences of levels in dB, taken as the dB of their ratios: two logarithms instead of three.
    const float f = std::max(fast, 1e-9f);
    const float h = std::clamp(gain_to_db_floored(f / std::max(slow, 1e-9f)) * kInv9, 0.0f, 1.0f);
    const float tl = std::clamp(gain_to_db_floored(std::max(sus, 1e-9f) / f) * kInv9, 0.0f, 1.0f);
    const float target = attack * h + sustain_amount * tl;
    gain = target + (gain - target) * gs;
    const float g = db_to_gain_exp(gain);
    left[i] = l * g;
    right[i] = r * g;
    meter_push(m_in, ring_in, p);
    meter_push(m_out, ring_out, p * g);
    meter_push(m_gain, ring_gain, gain);
  }

  t.fast = fast;
  t.slow = slow;
  t.sustain = sus;
  t.gain_db = gain;
  t.meters[0] = m_in;
  t.meters[1] = m_out;
  t.meters[2] = m_gain;
  tap.set_slot(0, gain);
}

void transient_follow(TransientShaper& t, std::span<const float> left, std::span<const float> right) {
  const size_t n = std::min(left.size(), right.size());
  const std::array<float, 5>& k = t.follower_coeffs.at(kTimes, t.sample_rate);
  const float fa = k[0], sa = k[1], er = k[2], sr = k[3];
  float fast = t.fast, slow = t.slow, sus = t.sustain;
  for (size_t i = 0; i < n; ++i) {
    const float p = std::max(std::fabs(left[i]), std::fabs(right[i]));
    fast = (fast - p) * (fast < p ? fa : er) + p;
    slow = slow < fast ? (slow - fast) * sa + fast : (slow - p) * er + p;
    sus = (sus - slow) * (slow > sus ? fa : sr) + slow;
  }
  t.fast = fast;
  t.slow = slow;
  t.sustain = sus;
}

std::unique_ptr<Device> make_transient_device() { return std::make_unique<TransientShaper>(transient_new()); }

}  // namespace vq
