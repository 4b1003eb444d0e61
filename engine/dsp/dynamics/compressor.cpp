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

constexpr float kMakeupRamp = 0.01f;  // seconds a new makeup eases over once the compressor plays

// Everything the bound values feed, recomputed from all of them.
void compressor_apply(Compressor& c) {
  const ParamBinding& p = c.bound;
  const double rate = c.sample_rate;
  c.threshold_db = static_cast<float>(p[row("threshold_db")]);
  c.ratio = std::max(static_cast<float>(p[row("ratio")]), 1.0f);
  c.knee_db = static_cast<float>(p[row("knee_db")]);
  c.attack_coeff = dyn::time_coeff(std::max(p[row("attack_ms")], 0.01) * 0.001, rate);
  c.release_coeff = dyn::time_coeff(std::max(p[row("release_ms")], 0.01) * 0.001, rate);
  const float makeup = db_to_gain_exp(static_cast<float>(p[row("makeup_db")]));
  // Taken at once, a makeup moved on a playing compressor clicked.
  c.makeup_ease.set(makeup, static_cast<uint32_t>(kMakeupRamp * c.sample_rate));
  if (!c.playing) compressor_settle(c);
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

Compressor::Compressor() : BoundDevice(4, 0) { bound = ParamBinding("compressor", kRows); }

void Compressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  compressor_prepare(*this, rate);
}
void Compressor::apply_params() { compressor_apply(*this); }
void Compressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  compressor_process(*this, left, right, ctx);
}
void Compressor::reset() { compressor_reset(*this); }
void Compressor::settle() { compressor_settle(*this); }

void compressor_prepare(Compressor& c, float rate) {
  c.sample_rate = rate;
  c.prepare_meters(rate);
}

void compressor_reset(Compressor& c) {
  c.reduction_db = 0.0f;
  for (Biquad& b : c.key_filter) b.reset();
  compressor_settle(c);
  c.playing = false;
}

void compressor_settle(Compressor& c) {
  c.makeup = c.makeup_ease.target;
  c.makeup_ease.finish();
}

void compressor_rest(Compressor& c, uint64_t frames) {
  // Silent, every frame takes the release's share off the reduction.
  const double left = static_cast<double>(c.reduction_db) *
                      std::pow(static_cast<double>(c.release_coeff), static_cast<double>(frames));
  c.reduction_db = left > 1e-30 ? static_cast<float>(left) : 0.0f;
}

namespace {

constexpr size_t kChunk = 64;  // frames per stage

// The static curve for one key level: its threshold, slope, soft knee and range.
struct Curve {
  float threshold, slope, knee, half_knee, inv_2knee, range;
  float quiet;  // key levels below this give no reduction whatever the rounding of the dB value

  float reduction(float k) const {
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
    return std::min(g, range);
  }
};

}  // namespace

// In stages over chunks: key levels and input peaks, the static curve (its log only above the quiet
// level), the ballistics, then the gains (their exp only while there is reduction) and the outputs; the
// meters take each stage's values a window at a time. The same arithmetic per sample as one pass.
void compressor_process(Compressor& c, std::span<float> left, std::span<float> right,
                        const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const bool sc = dyn::sidechain_usable(ctx, n);
  Tap& tap = *c.tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gr = tap.ring(2);
  TapRing& ring_key = tap.ring(3);
  Biquad fl = c.key_filter[0], fr = c.key_filter[1];

  Curve curve;
  curve.threshold = c.threshold_db;
  curve.slope = 1.0f - 1.0f / c.ratio;
  curve.knee = c.knee_db;
  curve.half_knee = 0.5f * curve.knee;
  curve.inv_2knee = curve.knee > 0.0f ? 1.0f / (2.0f * curve.knee) : 0.0f;
  curve.range = c.range_db;
  // Below the knee's lower edge the curve gives 0; a 1 dB margin covers the rounding of the dB value.
  // Near the -180 dB floor of the level no key is skipped.
  const float lower = curve.threshold - std::max(curve.knee, 0.0f) * 0.5f - 1.0f;
  curve.quiet = lower > -170.0f ? std::exp2(lower / 6.0205999f) : 0.0f;
  const float ac = c.attack_coeff, rc = c.release_coeff;
  const float makeup = c.makeup, mix = c.mix, dry = 1.0f - c.mix;
  const bool easing = c.makeup_ease.moving();
  const bool filter_on = c.key_filter_on, listen = c.key_listen;
  float G = c.reduction_db;

  float key[kChunk], peak_in[kChunk], peak_key[kChunk], peak_out[kChunk], red[kChunk], gain[kChunk];
  for (size_t start = 0; start < n; start += kChunk) {
    const size_t m = std::min(kChunk, n - start);
    float* l = left.data() + start;
    float* r = right.data() + start;
    for (size_t i = 0; i < m; ++i) peak_in[i] = std::max(std::fabs(l[i]), std::fabs(r[i]));
    if (sc || filter_on || listen) {
      const float* sl = sc ? ctx.sidechain_left.data() + start : l;
      const float* sr = sc ? ctx.sidechain_right.data() + start : r;
      for (size_t i = 0; i < m; ++i) {
        float kl = sl[i], kr = sr[i];
        if (filter_on) {
          kl = fl.process(kl);
          kr = fr.process(kr);
        }
        key[i] = std::max(std::fabs(kl), std::fabs(kr));
        if (listen) {
          l[i] = kl;  // the key pair is the output while listening
          r[i] = kr;
        }
      }
    } else {
      std::copy(peak_in, peak_in + m, key);
    }
    for (size_t i = 0; i < m; ++i) {
      peak_key[i] = sc ? key[i] : 0.0f;
      red[i] = key[i] < curve.quiet ? 0.0f : curve.reduction(key[i]);
    }
    for (size_t i = 0; i < m; ++i) {
      const float g = red[i];
      const float coeff = G < g ? ac : rc;
      G = (G - g) * coeff + g;
      red[i] = G;
    }
    if (!listen) {
      if (easing) {
        for (size_t i = 0; i < m; ++i) {
          const float mk = c.makeup_ease.ahead(static_cast<uint32_t>(start + i) + 1);
          gain[i] = red[i] == 0.0f ? mk : db_to_gain_exp(-red[i]) * mk;
        }
      } else {
        for (size_t i = 0; i < m; ++i) gain[i] = red[i] == 0.0f ? makeup : db_to_gain_exp(-red[i]) * makeup;
      }
      for (size_t i = 0; i < m; ++i) {
        const float ol = l[i] * gain[i] * mix + l[i] * dry;
        const float orr = r[i] * gain[i] * mix + r[i] * dry;
        l[i] = ol;
        r[i] = orr;
        peak_out[i] = std::max(std::fabs(ol), std::fabs(orr));
      }
    } else {
      std::copy(key, key + m, peak_out);
    }
    meter_push_block(c.meters[0], ring_in, {peak_in, m});
    meter_push_block(c.meters[3], ring_key, {peak_key, m});
    meter_push_block(c.meters[1], ring_out, {peak_out, m});
    meter_push_block(c.meters[2], ring_gr, {red, m});
  }

  c.playing = true;
  if (easing) {
    c.makeup_ease.advance(static_cast<uint32_t>(n));
    c.makeup = c.makeup_ease.now();
  }
  c.reduction_db = G;
  c.key_filter[0] = fl;
  c.key_filter[1] = fr;
  tap.set_slot(0, G);
  tap.set_slot(1, sc ? 1.0f : 0.0f);
}

std::unique_ptr<Device> make_compressor_device() { return std::make_unique<Compressor>(); }

}  // namespace vq
