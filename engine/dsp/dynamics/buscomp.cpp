// The bus compressor: fixed 3 dB knee on the linked key level, switched or automatic release.
#include "engine/dsp/dynamics/buscomp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/dynamics/classic_snap.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

// Maps the eight bound values to coefficients and glide targets, then runs a detector and gain
// computer over each stereo block. The device methods forward to free functions that work on the
// record, which holds all the state. A new rate goes through buscomp_prepare first, then
// buscomp_apply_params, because the attack, release and filter maths read the stored rate.
// Reduction stays a positive number of dB until the end of each frame, where it becomes a linear
// gain.
constexpr std::array<std::string_view, 8> kRows = {
    "threshold_db", "ratio", "attack_ms", "release_s", "auto_release", "makeup_db", "mix", "sc_hpf_hz",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

constexpr const auto& kRatios = classic::kBusRatios;
constexpr const auto& kAttacksMs = classic::kBusAttacksMs;
constexpr const auto& kReleasesS = classic::kBusReleasesS;

// Both key channels must cover the whole block; if one is short, the entire block keys from its
// own input rather than switching source midway.
bool key_usable(const ProcessContext& ctx, size_t n) {
  return !ctx.sidechain_left.empty() && !ctx.sidechain_right.empty() && ctx.sidechain_left.size() >= n &&
         ctx.sidechain_right.size() >= n;
}

}  // namespace

BusCompressor::BusCompressor() : BoundDevice(4, 0) {
  bound = ParamBinding("buscomp", kRows);
  // Both act on the change from the value applied last, not on the value alone: turning the automatic
  // release off hands its state over, and the high-pass is redesigned only past a small step.
  bound.decline(row("auto_release"));
  bound.decline(row("sc_hpf_hz"));
}

void BusCompressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  buscomp_prepare(*this, rate);
}
void BusCompressor::apply_params() { buscomp_apply_params(*this); }
void BusCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  buscomp_process(*this, left, right, ctx);
}
void BusCompressor::reset() { buscomp_reset(*this); }
void BusCompressor::settle() {
  for (SnappingSmoother* s : {&threshold, &slope, &makeup, &mix}) s->jump();
}

BusCompressor buscomp_new() { return BusCompressor(); }

// The attack, release and high-pass coefficients also depend on the rate but are not renewed here,
// so a rate change takes full effect only after the next buscomp_apply_params.
void buscomp_prepare(BusCompressor& c, float rate) {
  c.sample_rate = rate;
  const float g = classic::glide_coeff(0.02, rate);
  for (SnappingSmoother* s : {&c.threshold, &c.slope, &c.makeup, &c.mix}) s->coeff = g;
  c.auto_fast_release = classic::time_coeff(0.1, rate);
  c.auto_slow_release = classic::time_coeff(1.2, rate);
  c.auto_slow_attack = classic::time_coeff(0.4, rate);
  c.last_hpf_hz = 0.0f;  // the next set_params designs the high-pass
  c.prepare_meters(rate);
  c.params_seen = false;
}

// Glides, coefficients and meters are left as they are.
void buscomp_reset(BusCompressor& c) {
  c.reduction_a = 0.0f;
  c.reduction_b = 0.0f;
  for (Biquad& b : c.highpass) b.reset();
}

void buscomp_apply_params(BusCompressor& c) {
  const ParamBinding& p = c.bound;
  const double rate = c.sample_rate;
  c.threshold.target = static_cast<float>(p[row("threshold_db")]);
  // A ratio of 3 is nearer 4 than 2 on the log scale, so it gives a slope of 0.75: 8 dB over the
  // threshold is reduced by 6 dB.
  c.slope.target = 1.0f - 1.0f / kRatios[classic::snap_index(kRatios, std::max(p[row("ratio")], 1e-6))];
  c.makeup.target = db_to_gain_exp2(static_cast<float>(p[row("makeup_db")]));
  c.mix.target = static_cast<float>(classic::clamp_num(p[row("mix")], 0.0, 1.0));
  const double attack_ms = kAttacksMs[classic::snap_index(kAttacksMs, std::max(p[row("attack_ms")], 1e-6))];
  // The share of the old distance kept per frame: 10 ms at 48000 Hz gives exp(-1/480), about
  // 0.9979, leaving 37% after 480 frames.
  c.attack_coeff = static_cast<float>(std::exp(-1.0 / (std::max(attack_ms, 0.01) * 0.001 * rate)));
  const double release_ms =
      1000.0 * kReleasesS[classic::snap_index(kReleasesS, std::max(p[row("release_s")], 1e-6))];
  c.release_coeff = static_cast<float>(std::exp(-1.0 / (std::max(release_ms, 0.01) * 0.001 * rate)));

  const bool auto_on = classic::switch_on(p[row("auto_release")]);
  if (c.auto_release && !auto_on) {
    // Hand the slow state over so the gain does not jump up when the automatic release goes off.
    c.reduction_a = std::max(c.reduction_a, c.reduction_b);
  }
  c.auto_release = auto_on;

  const float f = static_cast<float>(p[row("sc_hpf_hz")]);
  if (std::fabs(f - c.last_hpf_hz) > 0.001f) {
    c.last_hpf_hz = f;
    c.highpass_on = f > 20.5f;
    // Staying below half the rate keeps sin(w), and so alpha, positive.
    const double fd = std::clamp(static_cast<double>(f), 10.0, 0.49 * rate);
    const double w = 2.0 * std::numbers::pi * fd / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / 1.414;
    const double a0 = 1.0 + alpha;
    BiquadCoeffs hp;
    hp.b0 = static_cast<float>((1.0 + cw) / 2.0 / a0);
    hp.b1 = static_cast<float>(-(1.0 + cw) / a0);
    hp.b2 = hp.b0;
    hp.a1 = static_cast<float>(-2.0 * cw / a0);
    hp.a2 = static_cast<float>((1.0 - alpha) / a0);
    // Assigning through the base replaces only the coefficients; the rest of each Biquad carries
    // on.
    for (Biquad& b : c.highpass) static_cast<BiquadCoeffs&>(b) = hp;
  }

  // This has to follow the target assignments above, since settle() jumps to whatever the targets
  // hold.
  if (!c.params_seen) {
    c.settle();
    c.params_seen = true;
  }
}

void buscomp_process(BusCompressor& c, std::span<float> left, std::span<float> right,
                     const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const bool keyed = key_usable(ctx, n);
  Tap& tap = *c.tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gr = tap.ring(2);
  TapRing& ring_key = tap.ring(3);
  Meter m_in = c.meters[0], m_out = c.meters[1], m_gr = c.meters[2], m_key = c.meters[3];
  SnappingSmoother th = c.threshold, sl = c.slope, mu = c.makeup, mx = c.mix;
  Biquad hl = c.highpass[0], hr = c.highpass[1];
  const bool filter_on = c.highpass_on, auto_on = c.auto_release;
  const float atk = c.attack_coeff, rel = c.release_coeff;
  const float fast_rel = c.auto_fast_release, slow_rel = c.auto_slow_release, slow_atk = c.auto_slow_attack;
  // With an empty block the loop never sets G, so slot 0 then reports the reduction carried over.
  float A = c.reduction_a, B = c.reduction_b, G = auto_on ? std::max(A, B) : A;

  for (size_t i = 0; i < n; ++i) {
    th.step();
    sl.step();
    mu.step();
    mx.step();
    const float l = left[i], r = right[i];
    meter_push(m_in, ring_in, std::max(std::fabs(l), std::fabs(r)));
    const float kl = keyed ? ctx.sidechain_left[i] : l;
    const float kr = keyed ? ctx.sidechain_right[i] : r;
    // The filters always run so that switching them in meets a settled state.
    float fl = hl.process(kl), fr = hr.process(kr);
    // Clearing tiny filter memory keeps a decaying tail out of the subnormal range, where
    // arithmetic can be slow.
    if (std::fabs(hl.s1) < 1e-20f) hl.s1 = 0.0f;
    if (std::fabs(hl.s2) < 1e-20f) hl.s2 = 0.0f;
    if (std::fabs(hr.s1) < 1e-20f) hr.s1 = 0.0f;
    if (std::fabs(hr.s2) < 1e-20f) hr.s2 = 0.0f;
    if (!filter_on) {
      fl = kl;
      fr = kr;
    }
    const float level = std::max(std::fabs(fl), std::fabs(fr));
    meter_push(m_key, ring_key, keyed ? level : 0.0f);

    const float x = gain_to_db_clamped(level) - th.value;
    float g;
    // The knee spans 1.5 dB either side of the threshold and meets both straight parts without a
    // step: q is 0 at the bottom, and at the top 9/6 = 1.5 times the slope equals the line below.
    // At 4:1, a level right on the threshold gets about 0.28 dB.
    if (2.0f * std::fabs(x) <= 3.0f) {
      const float q = x + 1.5f;
      g = sl.value * q * q / 6.0f;
    } else {
      g = x > 0.0f ? sl.value * x : 0.0f;
    }
    // A follows quickly while B fills and drains slowly. A short peak barely moves B, so the gain
    // recovers at A's pace; long reduction fills B, which then holds the gain down after A has
    // fallen.
    if (auto_on) {
      A = g + (A - g) * (g > A ? atk : fast_rel);
      if (A < 1e-6f) A = 0.0f;
      B = g + (B - g) * (g > B ? slow_atk : slow_rel);
      if (B < 1e-6f) B = 0.0f;
      G = std::max(A, B);
    } else {
      A = g + (A - g) * (g > A ? atk : rel);
      if (A < 1e-6f) A = 0.0f;
      // Holding B at or below A means that switching the automatic release on later cannot make
      // the reduction jump: with A at 2 and B at 5, B drops to 2.
      B = std::min(B, A);
      G = A;
    }
    // Makeup belongs to the wet path, so a mix of 0 returns the input unchanged. With G at 6 dB,
    // unity makeup and a mix of 0.5, the total gain is about 0.75.
    const float wet = db_to_gain_exp2(-G) * mu.value;
    const float out_l = l + (l * wet - l) * mx.value;
    const float out_r = r + (r * wet - r) * mx.value;
    left[i] = out_l;
    right[i] = out_r;
    meter_push(m_out, ring_out, std::max(std::fabs(out_l), std::fabs(out_r)));
    meter_push(m_gr, ring_gr, G);
  }

  // The loop advanced local copies only; leaving before this point would lose the block's glides,
  // filter memory, reduction and meters.
  c.threshold = th;
  c.slope = sl;
  c.makeup = mu;
  c.mix = mx;
  c.highpass[0] = hl;
  c.highpass[1] = hr;
  c.reduction_a = A;
  c.reduction_b = B;
  c.meters[0] = m_in;
  c.meters[1] = m_out;
  c.meters[2] = m_gr;
  c.meters[3] = m_key;
  tap.set_slot(0, G);
  tap.set_slot(1, keyed ? 1.0f : 0.0f);
  tap.set_slot(2, auto_on ? B : 0.0f);
}

std::unique_ptr<Device> make_buscomp_device() { return std::make_unique<BusCompressor>(); }

}  // namespace vq
