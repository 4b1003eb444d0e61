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
constexpr float kInv9 = 1.0f / 9.0f;

// One frame of the followers at the peak level p (k: the coefficients of kTimes).
inline void follow(float& fast, float& slow, float& sus, float p, const std::array<float, 5>& k) {
  fast = (fast - p) * (fast < p ? k[0] : k[2]) + p;
  // The slow follower rises towards the fast one rather than the raw peaks: fed the rectified ripple
  // it settles below the fast follower, and a steady sound reads as a hit for good. It falls towards
  // the signal as the fast one does, so it does not lag behind it between close hits.
  slow = slow < fast ? (slow - fast) * k[1] + fast : (slow - p) * k[2] + p;
  // The tail follower holds the slow level, not the ripple's crests, which the fast follower dips
  // under on every cycle of a steady sound.
  sus = (sus - slow) * (slow > sus ? k[0] : k[3]) + slow;
}

// The gain in dB the followers ask for. Differences of levels in dB, taken as the dB of their ratios:
// two logarithms instead of three.
inline float gain_target(float fast, float slow, float sus, float attack, float sustain_amount) {
  const float f = std::max(fast, 1e-9f);
  const float h = std::clamp(gain_to_db_floored(f / std::max(slow, 1e-9f)) * kInv9, 0.0f, 1.0f);
  const float tl = std::clamp(gain_to_db_floored(std::max(sus, 1e-9f) / f) * kInv9, 0.0f, 1.0f);
  return attack * h + sustain_amount * tl;
}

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
  const float gs = k[4];
  const float attack = t.attack_db, sustain_amount = t.sustain_db;
  float fast = t.fast, slow = t.slow, sus = t.sustain, gain = t.gain_db;

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    const float p = std::max(std::fabs(l), std::fabs(r));
    follow(fast, slow, sus, p, k);
    const float target = gain_target(fast, slow, sus, attack, sustain_amount);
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
  float fast = t.fast, slow = t.slow, sus = t.sustain;
  for (size_t i = 0; i < n; ++i)
    follow(fast, slow, sus, std::max(std::fabs(left[i]), std::fabs(right[i])), k);
  t.fast = fast;
  t.slow = slow;
  t.sustain = sus;
}

void transient_rest(TransientShaper& t, uint64_t frames) {
  const std::array<float, 5>& k = t.follower_coeffs.at(kTimes, t.sample_rate);
  float fast = t.fast, slow = t.slow, sus = t.sustain, gain = t.gain_db;
  if (fast == 0.0f && slow == 0.0f && sus == 0.0f && gain == 0.0f) return;
  const auto powered = [&k](uint64_t h) {
    std::array<float, 5> kh{};
    for (size_t i = 0; i < kh.size(); ++i)
      kh[i] = static_cast<float>(std::pow(static_cast<double>(k[i]), static_cast<double>(h)));
    return kh;
  };
  // Frame by frame at first; then in steps of a fraction of the gain's glide while the slow follower
  // still meets the fast one and the gain moves after them (about 0.1 s), and in closed form beyond,
  // where the gain stands where they leave it.
  const uint64_t exact = std::min<uint64_t>(frames, 64);
  for (uint64_t i = 0; i < exact; ++i) {
    follow(fast, slow, sus, 0.0f, k);
    const float target = gain_target(fast, slow, sus, t.attack_db, t.sustain_db);
    gain = target + (gain - target) * k[4];
  }
  const uint64_t step = std::max<uint64_t>(16, static_cast<uint64_t>(t.sample_rate / 2000.0f));
  const uint64_t stepped =
      std::min<uint64_t>(frames, std::max<uint64_t>(exact, static_cast<uint64_t>(0.1f * t.sample_rate))) -
      exact;
  const auto steps = [&](const std::array<float, 5>& kh) {
    follow(fast, slow, sus, 0.0f, kh);
    const float target = gain_target(fast, slow, sus, t.attack_db, t.sustain_db);
    gain = target + (gain - target) * kh[4];
  };
  if (stepped >= step) {
    const std::array<float, 5> ks = powered(step);
    for (uint64_t i = 0; i + step <= stepped; i += step) steps(ks);
  }
  if (stepped % step != 0) steps(powered(stepped % step));
  const uint64_t closed = frames - exact - stepped;
  if (closed > 0) {
    // Both followers fall alike by now; the tail follower falls towards them at its own pace: the sum
    // of the two falls.
    const double m = static_cast<double>(closed);
    const double er = k[2], sr = k[3];
    const double falls = std::pow(er, m), tail_falls = std::pow(sr, m);
    const double level = std::max(fast, slow);
    const double tail = std::max<double>(sus, level);
    const double b = er != sr ? (1.0 - sr) * level * er / (er - sr) : 0.0;
    const auto small = [](double v) { return v > 1e-30 ? static_cast<float>(v) : 0.0f; };
    fast = small(fast * falls);
    slow = small(level * falls);
    sus = small((tail - b) * tail_falls + b * falls);
    const float target = gain_target(fast, slow, sus, t.attack_db, t.sustain_db);
    gain = target + (gain - target) * small(std::pow(static_cast<double>(k[4]), m));
  }
  t.fast = fast;
  t.slow = slow;
  t.sustain = sus;
  t.gain_db = gain;
}

std::unique_ptr<Device> make_transient_device() { return std::make_unique<TransientShaper>(transient_new()); }

}  // namespace vq
