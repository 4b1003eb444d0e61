// The squash's Linkwitz-Riley split at 120 Hz and 2500 Hz and its per-band level law.
#include "engine/yorl/fx/squash_unit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/dsp/common/levels.h"

namespace vq::yfx {
namespace {

using lanes::F4;
using lanes::I4;

inline F4 vmin(F4 a, F4 b) { return lanes::select(a < b, a, b); }
inline F4 vmax(F4 a, F4 b) { return lanes::select(a > b, a, b); }

// log2 of positive normal floats: exponent bits plus a polynomial for the mantissa in [1, 2), within
// 3e-6 (two hundred-thousandths of a dB); three per frame, so libm's would dominate the squash's cost.
inline F4 quick_log2(F4 x) {
  const I4 bits = lanes::as_int(x);
  const F4 e = __builtin_convertvector((bits >> 23) - 127, F4);
  const F4 m = lanes::as_float((bits & 0x007fffff) | 0x3f800000) - 1.0f;
  // The same polynomial in pairs of terms (Estrin), so its chain of dependent steps is half as long.
  const F4 m2 = m * m, m4 = m2 * m2;
  const F4 p = m * ((1.4425449f - 0.7181452f * m) + m2 * (0.4575485f - 0.2779042f * m) +
                    m4 * (0.1217970f - 0.0258411f * m));
  return e + p;
}

// 2^x: exponent bits and a polynomial for the fraction, within 1e-5 relative; x is held to +-126.
inline F4 quick_exp2(F4 x) {
  x = lanes::clamp(x, -126.0f, 126.0f);
  F4 n = __builtin_convertvector(__builtin_convertvector(x, I4), F4);
  n = lanes::select(x < n, n - 1.0f, n);  // floor
  const F4 f = x - n;
  const F4 f2 = f * f, f4 = f2 * f2;
  const F4 p = (1.0f + 0.6931472f * f) + f2 * (0.2402265f + 0.0555041f * f) +
               f4 * ((0.0096181f + 0.0013333f * f) + f2 * 0.0001540f);
  return p * lanes::as_float((__builtin_convertvector(n, I4) + 127) << 23);
}

}  // namespace

void MultibandSquash::squash_prepare(float rate) {
  rate_ = rate;
  const float hi = std::min(0.49f * rate, 2500.0f), lo = std::min(0.49f * rate, 120.0f);
  BiquadCoeffs lp_lo, hp_lo, lp_hi, hp_hi;
  butter_lowpass(lp_lo, rate, lo);
  butter_highpass(hp_lo, rate, lo);
  butter_lowpass(lp_hi, rate, hi);
  butter_highpass(hp_hi, rate, hi);
  for (int k = 0; k < 4; ++k) {
    const BiquadCoeffs& a = k < 2 ? lp_lo : lp_hi;
    const BiquadCoeffs& b = k < 2 ? hp_lo : hp_hi;
    Section4& s = sections_[k];
    s.b0 = F4{a.b0, a.b0, b.b0, b.b0};
    s.b1 = F4{a.b1, a.b1, b.b1, b.b1};
    s.b2 = F4{a.b2, a.b2, b.b2, b.b2};
    s.a1 = F4{a.a1, a.a1, b.a1, b.a1};
    s.a2 = F4{a.a2, a.a2, b.a2, b.a2};
  }
}

void MultibandSquash::reset() {
  for (Section4& s : sections_) s.s1 = s.s2 = F4{};
  level_db_.fill(-90.0f);
}

float MultibandSquash::law_db(float level) {
  const float up = std::min(1.0f, std::max(0.0f, (level + 80.0f) / 20.0f)) *
                   std::min(18.0f, 0.6f * std::max(0.0f, -34.0f - level));
  const float down = -0.75f * std::max(0.0f, level + 16.0f);
  return up + down;
}

void MultibandSquash::readout(std::span<float, 8> out) const {
  for (int b = 0; b < 3; ++b) {
    out[b] = level_db_[b];
    out[3 + b] = law_db(level_db_[b]) * amount_;
  }
}

void MultibandSquash::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                              const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  amount_ = v[0];
  squash_process(v[0], v[1], v[2], db_to_gain_pow(v[3]), v[4], left, right);
}

void MultibandSquash::squash_process(float amount, float attack_ms, float release_ms, float makeup, float mix,
                                     std::span<float> left, std::span<float> right) {
  const size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  static constexpr float kTime[3] = {3.0f, 1.0f, 0.4f};
  // The bands' follower factors, worked out again only when a time or the rate moved.
  if (!(attack_ms == coeffs_attack_ms_ && release_ms == coeffs_release_ms_ && rate_ == coeffs_rate_)) {
    coeffs_attack_ms_ = attack_ms;
    coeffs_release_ms_ = release_ms;
    coeffs_rate_ = rate_;
    coeff_attack_ = F4{};
    coeff_release_ = F4{};
    for (int b = 0; b < 3; ++b) {
      coeff_attack_[b] = std::exp(-1.0f / (std::max(kTime[b] * attack_ms, 0.01f) * 0.001f * rate_));
      coeff_release_[b] = std::exp(-1.0f / (std::max(kTime[b] * release_ms, 0.01f) * 0.001f * rate_));
    }
  }
  const F4 ka = coeff_attack_, kr = coeff_release_;
  auto section = [](Section4& s, F4 x) {
    const F4 y = s.b0 * x + s.s1;
    s.s1 = s.b1 * x - s.a1 * y + s.s2;
    s.s2 = s.b2 * x - s.a2 * y;
    return y;
  };
  F4 L = {level_db_[0], level_db_[1], level_db_[2], -90.0f};
  for (size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    const F4 split = section(sections_[1], section(sections_[0], F4{xl, xr, xl, xr}));  // low, rest
    const F4 upper = section(sections_[3], section(sections_[2], F4{split[2], split[3], split[2], split[3]}));
    // Bands low, mid, high in lanes 0..2, left and right apart.
    const F4 bl = {split[0], upper[0], upper[2], 0.0f}, br = {split[1], upper[1], upper[3], 0.0f};
    const F4 peak = vmax(vmax(lanes::abs(bl), lanes::abs(br)), lanes::splat(1e-9f));
    const F4 e = 6.0205999f * quick_log2(peak);
    L = e + (L - e) * lanes::select(e > L, ka, kr);
    const F4 up = vmin(lanes::splat(1.0f), vmax(F4{}, (L + 80.0f) / 20.0f)) *
                  vmin(lanes::splat(18.0f), 0.6f * vmax(F4{}, -34.0f - L));
    const F4 down = -0.75f * vmax(F4{}, L + 16.0f);
    const F4 g = quick_exp2(amount * (up + down) * 0.16609640f);
    const float wl = g[0] * bl[0] + g[1] * bl[1] + g[2] * bl[2];
    const float wr = g[0] * br[0] + g[1] * br[1] + g[2] * br[2];
    left[i] = xl + (wl * makeup - xl) * mix;
    right[i] = xr + (wr * makeup - xr) * mix;
  }
  level_db_ = {L[0], L[1], L[2]};
}

}  // namespace vq::yfx
