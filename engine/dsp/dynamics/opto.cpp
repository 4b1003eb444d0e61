// The opto compressor: a peak detector, a static curve morphing between compress and limit, fast and slow
// reduction with a memory-dependent slow release, and a warm output stage.
#include "engine/dsp/dynamics/opto.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 5> kRows = {
    "peak_reduction", "gain_db", "limit", "warmth", "mix",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }
constexpr float kTanhBias = 0.29131263f;  // tanh(0.3)
constexpr float kBiasSlope = 1.0927327f;  // 1 / (1 - tanh^2(0.3))
}  // namespace

OptoCompressor::OptoCompressor() : MeteredDevice(3, 0) { bound = ParamBinding("opto", kRows); }

void OptoCompressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  det_attack = classic::time_coeff(0.0005, rate);
  det_release = classic::time_coeff(0.015, rate);
  fast_attack = classic::time_coeff(0.010, rate);
  fast_release = classic::time_coeff(0.060, rate);
  slow_attack = classic::time_coeff(0.8, rate);
  memory_charge = classic::time_coeff(3.0, rate);
  memory_decay = classic::time_coeff(8.0, rate);
  const float c = classic::glide_coeff(0.025, rate);
  for (SnappingSmoother* s : {&threshold, &makeup, &mix, &warmth, &limit}) s->coeff = c;
  const float dc_coeff = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 5.0 / rate));
  for (DcBlocker& b : dc) b = {0.0f, 0.0f, dc_coeff};
  prepare_meters(rate);
  params_seen = false;
}

void OptoCompressor::set_params(const ParamMap& params) {
  bound.read(params);
  apply_params();
}

bool OptoCompressor::set_param(uint64_t index, double value) {
  // Before the first map every smoother jumps to its target; a single row must not be what triggers it.
  if (!params_seen || !bound.set(index, value)) return false;
  apply_params();
  return true;
}

void OptoCompressor::apply_params() {
  const ParamBinding& p = bound;
  threshold.target =
      6.0f - 52.0f * static_cast<float>(classic::clamp_num(p[row("peak_reduction")], 0.0, 1.0));
  makeup.target = db_to_gain_exp2(static_cast<float>(p[row("gain_db")]));
  mix.target = static_cast<float>(classic::clamp_num(p[row("mix")], 0.0, 1.0));
  warmth.target = static_cast<float>(classic::clamp_num(p[row("warmth")], 0.0, 1.0));
  limit.target = classic::switch_on(p[row("limit")]) ? 1.0f : 0.0f;
  if (!params_seen) {
    for (SnappingSmoother* s : {&threshold, &makeup, &mix, &warmth, &limit}) s->jump();
    params_seen = true;
  }
}

void OptoCompressor::reset() {
  for (DcBlocker& b : dc) {
    b.prev_in = 0.0f;
    b.prev_out = 0.0f;
  }
  envelope = 0.0f;
  fast_db = 0.0f;
  slow_db = 0.0f;
  memory = 0.0f;
  reduction_db = 0.0f;
}

void OptoCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gr = tap.ring(2);
  Meter m_in = meters[0], m_out = meters[1], m_gr = meters[2];
  SnappingSmoother th = threshold, mu = makeup, mx = mix, wm = warmth, lm = limit;
  DcBlocker dl = dc[0], dr = dc[1];
  float e = envelope, F = fast_db, S = slow_db, M = memory, G = reduction_db;
  const float ea = det_attack, er = det_release, fa = fast_attack, fr = fast_release, sa = slow_attack;
  const float charge = memory_charge, decay = memory_decay;
  // The program-dependent release follows the memory slowly enough to be set once per block.
  const double tr = std::max(1.0 + 4.0 * std::clamp(static_cast<double>(M), 0.0, 1.0), 1e-5);
  const float cr = static_cast<float>(std::exp(-1.0 / (tr * sample_rate)));

  for (size_t i = 0; i < n; ++i) {
    th.step();
    mu.step();
    mx.step();
    wm.step();
    lm.step();
    const float m = std::clamp(lm.value, 0.0f, 1.0f);
    const float s = 0.667f + 0.25f * m;
    const float k = 12.0f - 7.0f * m;

    const float dry_l = left[i], dry_r = right[i];
    const float level = std::max(std::fabs(dry_l), std::fabs(dry_r));
    meter_push(m_in, ring_in, level);
    e = level + (e - level) * (level <= e ? er : ea);
    if (e < 1e-9f) e = 0.0f;

    const float x = gain_to_db_clamped(e) - th.value;
    float g;
    if (k > 0.0f && 2.0f * std::fabs(x) <= k) {
      const float q = x + 0.5f * k;
      g = s * q * q / (2.0f * k);
    } else {
      g = x > 0.0f ? s * x : 0.0f;
    }

    F = g + (F - g) * (g <= F ? fr : fa);
    if (F < 1e-6f) F = 0.0f;
    S = g + (S - g) * (g > S ? sa : cr);
    if (S < 1e-6f) S = 0.0f;
    if (g > 1.0f) {
      const float q = std::min(g / 12.0f, 1.0f);
      if (M < q) M = q + (M - q) * charge;
    } else {
      M *= decay;
      if (M < 1e-6f) M = 0.0f;
    }
    const float half_s = 0.5f * S;
    G = std::max(F, half_s);
    const float gain = db_to_gain_exp2(-G) * mu.value;

    const float w = 0.05f + 0.9f * wm.value;
    const float drive = 2.0f * w;
    const float post = (0.5f / w) * kBiasSlope;
    const float ol = (tanh_rational(drive * (dry_l * gain) + 0.3f) - kTanhBias) * post;
    const float orr = (tanh_rational(drive * (dry_r * gain) + 0.3f) - kTanhBias) * post;

    float hl = ol - dl.prev_in + dl.coeff * dl.prev_out;
    if (std::fabs(hl) < 1e-20f) hl = 0.0f;
    dl.prev_in = ol;
    dl.prev_out = hl;
    float hr = orr - dr.prev_in + dr.coeff * dr.prev_out;
    if (std::fabs(hr) < 1e-20f) hr = 0.0f;
    dr.prev_in = orr;
    dr.prev_out = hr;

    const float out_l = dry_l + (hl - dry_l) * mx.value;
    const float out_r = dry_r + (hr - dry_r) * mx.value;
    left[i] = out_l;
    right[i] = out_r;
    meter_push(m_out, ring_out, std::max(std::fabs(out_l), std::fabs(out_r)));
    meter_push(m_gr, ring_gr, G);
  }

  threshold = th;
  makeup = mu;
  mix = mx;
  warmth = wm;
  limit = lm;
  dc[0] = dl;
  dc[1] = dr;
  envelope = e;
  fast_db = F;
  slow_db = S;
  memory = M;
  reduction_db = G;
  meters[0] = m_in;
  meters[1] = m_out;
  meters[2] = m_gr;
  tap.set_slot(0, G);
  tap.set_slot(1, M);
  tap.set_slot(2, 1.0f + 4.0f * std::clamp(M, 0.0f, 1.0f));
  tap.set_slot(3, 0.5f * S);
}

std::unique_ptr<Device> opto_new() { return std::make_unique<OptoCompressor>(); }
std::unique_ptr<Device> make_opto_device() { return opto_new(); }

}  // namespace vq
