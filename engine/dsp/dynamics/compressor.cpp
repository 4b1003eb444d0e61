// The compressor: static curve with soft knee on the linked key level, dB-domain ballistics.
#include "engine/dsp/dynamics/compressor.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 10> kRows = {"threshold_db", "ratio",     "attack_ms", "release_ms",
                                                    "knee_db",      "makeup_db", "mix",       "range_db",
                                                    "key_hpf_hz",   "key_listen"};
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Everything the bound values feed, recomputed from all of them.
void compressor_apply(Compressor& c) {
  const ParamBinding& p = c.bound;
  const double rate = c.sample_rate;
  c.threshold_db = static_cast<float>(p[row("threshold_db")]);
  c.ratio = std::max(static_cast<float>(p[row("ratio")]), 1.0f);
  c.knee_db = static_cast<float>(p[row("knee_db")]);
  c.attack_coeff = dyn::time_coeff(std::max(p[row("attack_ms")], 0.01) * 0.001, rate);
  c.release_coeff = dyn::time_coeff(std::max(p[row("release_ms")], 0.01) * 0.001, rate);
  c.makeup = db_to_gain_exp(static_cast<float>(p[row("makeup_db")]));
  c.mix = static_cast<float>(p[row("mix")]);
  c.range_db = std::max(static_cast<float>(p[row("range_db")]), 0.0f);
  const double key_hz = p[row("key_hpf_hz")];
  c.key_filter_on = key_hz > 20.5;
  // Coefficients are kept current even while the filter is off, so switching it on needs no redesign.
  BiquadCoeffs hp =
      biquad_design(BiquadShape::HighPass, c.sample_rate, static_cast<float>(key_hz), 0.707f, 0.0f);
  for (Biquad& b : c.key_filter) static_cast<BiquadCoeffs&>(b) = hp;
  c.key_listen = dyn::switch_on(p[row("key_listen")]);
}

}  // namespace

Compressor::Compressor() : MeteredDevice(4, 0), bound("compressor", kRows) {}

void Compressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  compressor_prepare(*this, rate);
}
void Compressor::set_params(const ParamMap& params) { compressor_set_params(*this, params); }
bool Compressor::set_param(uint64_t index, double value) {
  if (!bound.set(index, value)) return false;
  compressor_apply(*this);
  return true;
}
void Compressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  compressor_process(*this, left, right, ctx);
}
void Compressor::reset() { compressor_reset(*this); }

void compressor_prepare(Compressor& c, float rate) {
  c.sample_rate = rate;
  c.prepare_meters(rate);
}

void compressor_reset(Compressor& c) {
  c.reduction_db = 0.0f;
  for (Biquad& b : c.key_filter) b.reset();
}

void compressor_set_params(Compressor& c, const ParamMap& params) {
  c.bound.read(params);
  compressor_apply(c);
}

void compressor_process(Compressor& c, std::span<float> left, std::span<float> right,
                        const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const bool sc = dyn::sidechain_usable(ctx, n);
  Tap& tap = *c.tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gr = tap.ring(2);
  TapRing& ring_key = tap.ring(3);
  Meter m_in = c.meters[0], m_out = c.meters[1], m_gr = c.meters[2], m_key = c.meters[3];
  Biquad fl = c.key_filter[0], fr = c.key_filter[1];

  const float threshold = c.threshold_db;
  const float slope = 1.0f - 1.0f / c.ratio;
  const float knee = c.knee_db;
  const float half_knee = 0.5f * knee;
  const float inv_2knee = knee > 0.0f ? 1.0f / (2.0f * knee) : 0.0f;
  const float range = c.range_db;
  const float ac = c.attack_coeff, rc = c.release_coeff;
  const float makeup = c.makeup, mix = c.mix, dry = 1.0f - c.mix;
  const bool filter_on = c.key_filter_on, listen = c.key_listen;
  float G = c.reduction_db;

  for (size_t i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    meter_push(m_in, ring_in, std::max(std::fabs(l), std::fabs(r)));
    float kl = sc ? ctx.sidechain_left[i] : l;
    float kr = sc ? ctx.sidechain_right[i] : r;
    if (filter_on) {
      kl = fl.process(kl);
      kr = fr.process(kr);
    }
    const float k = std::max(std::fabs(kl), std::fabs(kr));
    meter_push(m_key, ring_key, sc ? k : 0.0f);
    const float over = gain_to_db_floored(k) - threshold;
    float g;
    if (knee > 0.0f && knee >= 2.0f * std::fabs(over)) {
      const float t = over + half_knee;
      g = slope * t * t * inv_2knee;
    } else if (over > 0.0f) {
      g = slope * over;
    } else {
      g = 0.0f;
    }
    g = std::min(g, range);
    const float coeff = G < g ? ac : rc;
    G = (G - g) * coeff + g;
    if (!listen) {
      const float gain = db_to_gain_exp(-G) * makeup;
      const float ol = l * gain * mix + l * dry;
      const float orr = r * gain * mix + r * dry;
      left[i] = ol;
      right[i] = orr;
      meter_push(m_out, ring_out, std::max(std::fabs(ol), std::fabs(orr)));
    } else {
      left[i] = kl;
      right[i] = kr;
      meter_push(m_out, ring_out, k);
    }
    meter_push(m_gr, ring_gr, G);
  }

  c.reduction_db = G;
  c.key_filter[0] = fl;
  c.key_filter[1] = fr;
  c.meters[0] = m_in;
  c.meters[1] = m_out;
  c.meters[2] = m_gr;
  c.meters[3] = m_key;
  tap.set_slot(0, G);
  tap.set_slot(1, sc ? 1.0f : 0.0f);
}

std::unique_ptr<Device> make_compressor_device() { return std::make_unique<Compressor>(); }

}  // namespace vq
