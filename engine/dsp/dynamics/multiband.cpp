// The multiband compressor: band split with an all-pass on the low band so the three bands sum flat.
#include "engine/dsp/dynamics/multiband.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 13> kRows = {
    "low_freq",         "high_freq", "low_threshold_db", "low_ratio",         "low_gain_db",
    "mid_threshold_db", "mid_ratio", "mid_gain_db",      "high_threshold_db", "high_ratio",
    "high_gain_db",     "attack_ms", "release_ms",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

void design_cell(CrossoverCell& cell, float rate, float f) {
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, rate, f, 0.7071f, 0.0f);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, rate, f, 0.7071f, 0.0f);
  for (Biquad& b : cell.low) static_cast<BiquadCoeffs&>(b) = lp;
  for (Biquad& b : cell.high) static_cast<BiquadCoeffs&>(b) = hp;
}

inline float low4(CrossoverCell& c, float x) { return c.low[1].process(c.low[0].process(x)); }
inline float high4(CrossoverCell& c, float x) { return c.high[1].process(c.high[0].process(x)); }

struct Bands {
  float low, mid, high;
};

inline Bands split(CrossoverCell& at_f1, CrossoverCell& at_f2, float x) {
  const float low = low4(at_f1, x);
  const float rest = high4(at_f1, x);
  return {low, low4(at_f2, rest), high4(at_f2, rest)};
}

}  // namespace

Multiband::Multiband() : MeteredDevice(6, 2) { bound = ParamBinding("multiband", kRows); }

void Multiband::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  prepare_meters(rate);
}

void Multiband::set_params(const ParamMap& params) {
  bound.read(params);
  apply_params();
}

bool Multiband::set_param(uint64_t index, double value) {
  if (!bound.set(index, value)) return false;
  apply_params();
  return true;
}

void Multiband::apply_params() {
  const ParamBinding& p = bound;
  const double f1 = p[row("low_freq")];
  const double f2 = std::max(p[row("high_freq")], 1.5 * f1);  // the mid band is never narrower than 1.5 : 1
  for (int c : {kAudioL1, kAudioR1, kKeyL1, kKeyR1})
    design_cell(cells[c], sample_rate, static_cast<float>(f1));
  for (int c : {kAudioL2, kAudioR2, kAllL, kAllR, kKeyL2, kKeyR2}) {
    design_cell(cells[c], sample_rate, static_cast<float>(f2));
  }
  static constexpr size_t kThr[3] = {row("low_threshold_db"), row("mid_threshold_db"),
                                     row("high_threshold_db")};
  static constexpr size_t kRatio[3] = {row("low_ratio"), row("mid_ratio"), row("high_ratio")};
  static constexpr size_t kGain[3] = {row("low_gain_db"), row("mid_gain_db"), row("high_gain_db")};
  for (int b = 0; b < 3; ++b) {
    threshold_db[b] = static_cast<float>(p[kThr[b]]);
    ratio[b] = std::max(static_cast<float>(p[kRatio[b]]), 1.0f);
    band_slope[b] = 1.0f - 1.0f / ratio[b];
    band_gain[b] = db_to_gain_exp(static_cast<float>(p[kGain[b]]));
  }
  attack_coeff = dyn::time_coeff(std::max(p[row("attack_ms")], 0.01) * 0.001, sample_rate);
  release_coeff = dyn::time_coeff(std::max(p[row("release_ms")], 0.01) * 0.001, sample_rate);
}

void Multiband::reset() {
  reduction_db.fill(0.0f);
  for (CrossoverCell& c : cells) {
    for (Biquad& b : c.low) b.reset();
    for (Biquad& b : c.high) b.reset();
  }
}

void Multiband::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const bool sc = dyn::sidechain_usable(ctx, n);
  Tap& tap = *tap_shared;
  TapRing& ring_in = tap.ring(6);
  TapRing& ring_out = tap.ring(7);
  // The filters, meters and settings are worked on in place: copying them in and out would cost every
  // call as much as several frames do.
  Meter* m = meters.data();
  CrossoverCell* cl = cells.data();
  const std::array<float, 3> thr = threshold_db, slope = band_slope, gain = band_gain;
  std::array<float, 3> red = reduction_db;
  float peak[3] = {0.0f, 0.0f, 0.0f};
  const float ac = attack_coeff, rc = release_coeff;

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    tap_ring_push(ring_in, (l + r) * 0.5f);
    Bands bl = split(cl[kAudioL1], cl[kAudioL2], l);
    Bands br = split(cl[kAudioR1], cl[kAudioR2], r);
    bl.low = low4(cl[kAllL], bl.low) + high4(cl[kAllL], bl.low);
    br.low = low4(cl[kAllR], br.low) + high4(cl[kAllR], br.low);
    Bands kl = bl, kr = br;
    if (sc) {
      kl = split(cl[kKeyL1], cl[kKeyL2], ctx.sidechain_left[i]);
      kr = split(cl[kKeyR1], cl[kKeyR2], ctx.sidechain_right[i]);
    }
    const float band_l[3] = {bl.low, bl.mid, bl.high};
    const float band_r[3] = {br.low, br.mid, br.high};
    const float key_l[3] = {kl.low, kl.mid, kl.high};
    const float key_r[3] = {kr.low, kr.mid, kr.high};
    float ol = 0.0f, orr = 0.0f;
    for (int b = 0; b < 3; ++b) {
      const float d = std::max(std::fabs(key_l[b]), std::fabs(key_r[b]));
      peak[b] = std::max(peak[b], d);
      meter_push(m[3 + b], tap.ring(3 + b), d);
      const float target = slope[b] * std::max(gain_to_db_floored(d) - thr[b], 0.0f);
      const float c = red[b] < target ? ac : rc;
      red[b] = (red[b] - target) * c + target;
      meter_push(m[b], tap.ring(b), red[b]);
      const float g = db_to_gain_exp(-red[b]) * gain[b];
      ol += band_l[b] * g;
      orr += band_r[b] * g;
    }
    left[i] = ol;
    right[i] = orr;
    tap_ring_push(ring_out, (ol + orr) * 0.5f);
  }

  reduction_db = red;
  for (int b = 0; b < 3; ++b) {
    tap.set_slot(b, red[b]);
    tap.set_slot(3 + b, gain_to_db_floored(peak[b]));
  }
}

std::unique_ptr<Device> make_multiband_device() { return std::make_unique<Multiband>(); }

}  // namespace vq
