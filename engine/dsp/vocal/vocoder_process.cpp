// The vocoder's audio path: per sample the pitch tracker, the consonant detector, the gate, the carrier
// and the band filters (four bands per vector operation); per 16 samples the control block.
#include <algorithm>
#include <cmath>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/vocal/carrier.h"
#include "engine/dsp/vocal/vocoder.h"

namespace vq {

namespace {

using V = VocoderLane;
using VI = lanes::I8;

// Expressions rather than functions: 32-byte vectors passed by value would change the calling
// convention between the SSE and AVX builds.
#define VQ_SPLAT(x) (V{} + (x))
#define VQ_ABS(x) (reinterpret_cast<V>(reinterpret_cast<VI>(x) & 0x7fffffff))

inline void flush_pair(float& a, float& b) {
  if (std::fabs(a) < 1e-20f && std::fabs(b) < 1e-20f) a = b = 0.0f;
}

struct BandInputs {
  V x;       // voice sample
  V yc;      // carrier sample
  V attack;  // voice envelope coefficients
  V release;
  V cenv;  // carrier envelope fall
};

// One sample through G lane groups: three analysis and three carrier sections per band, envelopes,
// levelling and the stereo sums. The groups' sections are interleaved so the independent filter chains
// overlap instead of waiting on one another.
template <int G>
[[gnu::always_inline]] inline void band_kernel(VocoderLanes& L, const BandInputs& in, bool freeze,
                                               float& sum_l, float& sum_r) {
  V c[G];
  for (int g = 0; g < G; ++g) c[g] = in.yc;
  if (!freeze) {
    V a[G];
    for (int g = 0; g < G; ++g) a[g] = in.x;
    for (int k = 0; k < 3; ++k) {
      for (int g = 0; g < G; ++g) {
        const V y = L.an_b0[g] * a[g] + L.an_s1[k][g];
        L.an_s1[k][g] = L.an_s2[k][g] - L.an_a1[g] * y;
        L.an_s2[k][g] = -L.an_b0[g] * a[g] - L.an_a2[g] * y;
        a[g] = y;
        const V z = L.ca_b0[g] * c[g] + L.ca_s1[k][g];
        L.ca_s1[k][g] = L.ca_s2[k][g] - L.ca_a1[g] * z;
        L.ca_s2[k][g] = -L.ca_b0[g] * c[g] - L.ca_a2[g] * z;
        c[g] = z;
      }
    }
    for (int g = 0; g < G; ++g) {
      const V m = VQ_ABS(a[g]);
      const V e = L.voice_env[g];
      L.voice_env[g] = e + (m - e) * (m > e ? in.attack : in.release);
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      for (int g = 0; g < G; ++g) {
        const V z = L.ca_b0[g] * c[g] + L.ca_s1[k][g];
        L.ca_s1[k][g] = L.ca_s2[k][g] - L.ca_a1[g] * z;
        L.ca_s2[k][g] = -L.ca_b0[g] * c[g] - L.ca_a2[g] * z;
        c[g] = z;
      }
    }
  }
  V acc_l = VQ_SPLAT(0.0f), acc_r = VQ_SPLAT(0.0f);
  for (int g = 0; g < G; ++g) {
    const V b = VQ_ABS(c[g]);
    const V ce = L.carrier_env[g];
    L.carrier_env[g] = b > ce ? b : ce + (b - ce) * in.cenv;
    const V o = c[g] * L.voice_env[g] * L.level_gain[g];
    const V mag = VQ_ABS(o);
    L.peak[g] = mag > L.peak[g] ? mag : L.peak[g];
    acc_l += o * L.gain_left[g];
    acc_r += o * L.gain_right[g];
  }
  float l = 0.0f, r = 0.0f;
  for (int k = 0; k < VocoderLanes::kWidth; ++k) {
    l += acc_l[k];
    r += acc_r[k];
  }
  sum_l = l;
  sum_r = r;
}

// One sample of the bands for 1..4 lane groups; an AVX2/FMA build is chosen at run time where the
// processor has it.
void band_step_generic(VocoderLanes& L, const BandInputs& in, bool freeze, int groups, float& l, float& r) {
  switch (groups) {
    case 1:
      band_kernel<1>(L, in, freeze, l, r);
      break;
    case 2:
      band_kernel<2>(L, in, freeze, l, r);
      break;
    case 3:
      band_kernel<3>(L, in, freeze, l, r);
      break;
    default:
      band_kernel<4>(L, in, freeze, l, r);
      break;
  }
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2_FMA void band_step_avx2(VocoderLanes& L, const BandInputs& in, bool freeze, int groups,
                                       float& l, float& r) {
  switch (groups) {
    case 1:
      band_kernel<1>(L, in, freeze, l, r);
      break;
    case 2:
      band_kernel<2>(L, in, freeze, l, r);
      break;
    case 3:
      band_kernel<3>(L, in, freeze, l, r);
      break;
    default:
      band_kernel<4>(L, in, freeze, l, r);
      break;
  }
}

#endif

using BandStep = void (*)(VocoderLanes&, const BandInputs&, bool, int, float&, float&);

// The fused multiply-adds round differently from the generic build: the two paths are close, not equal.
BandStep band_step() {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) return band_step_avx2;
#endif
  return band_step_generic;
}

// Levelling gains (clarity) from the carrier envelopes; bands at or above n stay silent.
void level_gains(Vocoder& v) {
  const VocoderSettings& s = v.settings;
  const uint64_t n = v.band_count;
  const float clarity = s.clarity;
  const float base = 2.2f * v.makeup / std::pow(0.08f, 1.0f - clarity);
  VocoderLanes& L = v.lanes;
  for (uint64_t i = 0; i < static_cast<uint64_t>(Vocoder::kBandSlots); ++i) {
    const size_t g = i / VocoderLanes::kWidth, k = i % VocoderLanes::kWidth;
    if (i >= n) {
      L.level_gain[g][k] = 0.0f;
      continue;
    }
    const float env = std::max(L.carrier_env[g][k], 0.008f);
    L.level_gain[g][k] = v.bands[i].tilt_gain * base / std::pow(env, clarity);
  }
}

#define VQ_VOCODER_STAGE __attribute__((always_inline)) inline

// The host's carrier, used only when it covers the whole block; otherwise the synth speaks.
struct CarrierSource {
  const float* left;
  const float* right;
  bool from_port;
};

CarrierSource carrier_source(const Vocoder& v, const ProcessContext& ctx, size_t frames) {
  CarrierSource c;
  c.left = ctx.sidechain_left.size() >= frames && !ctx.sidechain_left.empty() ? ctx.sidechain_left.data()
                                                                              : nullptr;
  c.right = ctx.sidechain_right.size() >= frames && !ctx.sidechain_right.empty() ? ctx.sidechain_right.data()
                                                                                 : nullptr;
  c.from_port = v.settings.sidechain != 0 && (c.left != nullptr || c.right != nullptr);
  if (c.left == nullptr) c.left = c.right;
  if (c.right == nullptr) c.right = c.left;
  return c;
}

// The per-sample glide and gate coefficients at the device's rate.
struct BlockRates {
  float c_sib, c_pow, gate_open, gate_close, c_fade, c_cenv, c_out, threshold;
};

BlockRates block_rates(const Vocoder& v) {
  const float rate = v.sample_rate;
  BlockRates k;
  k.c_sib = 1.0f - std::exp(-1.0f / (0.005f * rate));
  k.c_pow = 1.0f - std::exp(-1.0f / (0.01f * rate));
  k.gate_open = std::exp(-1.0f / (0.002f * rate));
  k.gate_close = std::exp(-1.0f / (0.08f * rate));
  k.c_fade = 1.0f - std::exp(-1.0f / (0.0015f * rate));
  k.c_cenv = 1.0f - std::exp(-1.0f / (0.04f * rate));
  k.c_out = 1.0f - std::exp(-1.0f / (0.015f * rate));
  k.threshold = db_to_gain_pow(v.settings.gate_db);
  return k;
}

// Every 16 samples: the carrier's control step, band redesigns for a moved range or formant, the levelling
// gains, the readouts and, once per frame, the band envelopes and peaks into the Tap.
void control_step(Vocoder& v, Tap& tap, float sibilance, float gate) {
  const VocoderSettings& s = v.settings;
  VocoderLanes& L = v.lanes;
  const CarrierControl cc = carrier_control_step(v);
  if (s.bands == v.designed_bands) {
    if (s.low_hz != v.designed_low || s.high_hz != v.designed_high || s.sharpness != v.designed_sharpness) {
      vocoder_design_bands(v);
    }
  } else {
    v.pending_bands = 1;
  }
  if (std::fabs(v.live_formant - s.formant) > 1e-4f) {
    const float step = 960.0f / v.sample_rate;
    v.live_formant += std::clamp(s.formant - v.live_formant, -step, step);
  }
  if (std::fabs(v.live_formant - v.designed_formant) > 1e-4f) vocoder_design_bands(v);
  level_gains(v);
  tap.set_slot(0, static_cast<float>(v.band_count));
  tap.set_slot(1, v.sung_pitch);
  tap.set_slot(2, cc.lowest_pitch);
  tap.set_slot(3, static_cast<float>(cc.gated_classes));
  tap.set_slot(4, sibilance);
  tap.set_slot(7, gate);
  if (++v.frame_counter >= v.blocks_per_frame) {
    v.frame_counter = 0;
    TapRing& envs = tap.ring(0);
    TapRing& peaks = tap.ring(1);
    const uint64_t n = v.band_count;
    for (uint64_t i = 0; i < static_cast<uint64_t>(Vocoder::kBandSlots); ++i) {
      const size_t g = i / VocoderLanes::kWidth, k = i % VocoderLanes::kWidth;
      tap_ring_push(envs, i < n ? L.voice_env[g][k] * gate : 0.0f);
      tap_ring_push(peaks, i < n ? L.peak[g][k] : 0.0f);
    }
    for (V& p : L.peak) p = VQ_SPLAT(0.0f);
  }
}

// The modulator's own analysis: sibilance from the consonant filters, power and the gate.
struct Analysis {
  Biquad hp, lp;
  float env_hi, env_lo, sibilance, power, gate;

  VQ_VOCODER_STAGE void run(float x, const BlockRates& k, bool freeze) {
    const float u_h = hp.process(x);
    const float u_l = lp.process(x);
    env_hi += (std::fabs(u_h) - env_hi) * k.c_sib;
    env_lo += (std::fabs(u_l) - env_lo) * k.c_sib;
    const float ratio = std::clamp((3.0f * env_hi - env_lo) / (3.0f * env_hi + env_lo + 1e-6f), 0.0f, 1.0f);
    sibilance += (ratio - sibilance) * k.c_sib;
    power += (x * x - power) * k.c_pow;

    const float gate_target = freeze || std::sqrt(power) > k.threshold ? 1.0f : 0.0f;
    gate = gate_target + (gate - gate_target) * (gate_target > gate ? k.gate_open : k.gate_close);
  }
};

// A band-count change waits for the wet path to fade out, then swaps the bands in.
VQ_VOCODER_STAGE void band_swap_stage(Vocoder& v, const BlockRates& k) {
  const bool pending = v.pending_bands != 0;
  v.fade += ((pending ? 0.0f : 1.0f) - v.fade) * k.c_fade;
  if (pending && v.fade < 0.001f) {
    vocoder_clear_bands(v);
    vocoder_design_bands(v);
    level_gains(v);
    v.pending_bands = 0;
  }
}

}  // namespace

void vocoder_process(Vocoder& v, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t frames = std::min(left.size(), right.size());
  const VocoderSettings& s = v.settings;
  Tap& tap = *v.tap_shared;
  if (v.design_due != 0) {
    v.design_due = 0;
    if (s.bands == v.designed_bands) vocoder_design_bands(v);
  }

  const CarrierSource source = carrier_source(v, ctx, frames);
  tap.set_slot(8, source.from_port ? 1.0f : 0.0f);
  const BlockRates k = block_rates(v);
  const bool midi = s.notes == 2;
  const bool freeze = s.freeze != 0;

  Analysis a{v.consonant_hp, v.consonant_lp, v.env_high, v.env_low, v.sibilance, v.input_power, v.gate_env};
  float dither = v.dither;
  float smix = v.smoothed_mix, sgain = v.smoothed_gain;
  float in_peak = 0.0f, out_peak = 0.0f;
  VocoderLanes& L = v.lanes;
  const auto events = ctx.events;
  size_t next_event = 0;

  const BandStep band_run = band_step();
  for (size_t m = 0; m < frames; ++m) {
    while (next_event < events.size() && events[next_event].offset <= m) {
      if (midi) carrier_event(v, events[next_event]);
      ++next_event;
    }
    if (v.control_counter == 0) control_step(v, tap, a.sibilance, a.gate);
    v.control_counter = (v.control_counter + 1) & 15;

    const float dry_l = finite_or_zero(left[m]);
    const float dry_r = finite_or_zero(right[m]);
    const float x = (dry_l + dry_r) * 0.5f - dither;
    dither = -dither;

    if (pitch_tracker_push(v.tracker, x)) carrier_follow_pitch(v);
    a.run(x, k, freeze);

    float carrier, activity;
    if (source.from_port) {
      carrier = (finite_or_zero(source.left[m]) + finite_or_zero(source.right[m])) * 0.5f;
      activity = 1.0f;
    } else {
      carrier = carrier_synth_sample(v);
      activity = v.activity;
    }
    const float w = carrier_noise(v);

    float sum_l = 0.0f, sum_r = 0.0f;
    const uint64_t n = v.band_count;
    if (n > 0) {
      const float c = 0.7f * s.consonants * a.sibilance;
      const float yc = activity * (c + 0.5f * s.noise) * w + (1.0f - c) * (1.0f - s.noise) * carrier + dither;
      const BandInputs in{VQ_SPLAT(x), VQ_SPLAT(yc), VQ_SPLAT(v.attack_coeff), VQ_SPLAT(v.release_coeff),
                          VQ_SPLAT(k.c_cenv)};
      band_run(L, in, freeze, static_cast<int>((n + 7) / 8), sum_l, sum_r);
    }

    for (Biquad& b : v.allpass_left) sum_l = b.process(sum_l);
    for (Biquad& b : v.allpass_right) sum_r = b.process(sum_r);
    band_swap_stage(v, k);

    smix += (s.mix - smix) * k.c_out;
    sgain += (s.output_gain - sgain) * k.c_out;
    const float wet = v.fade * a.gate * smix;
    const float out_l = (sum_l * wet + dry_l * (1.0f - smix)) * sgain;
    const float out_r = (sum_r * wet + dry_r * (1.0f - smix)) * sgain;
    left[m] = out_l;
    right[m] = out_r;
    in_peak = std::max(in_peak, std::fabs(x));
    out_peak = std::max(out_peak, std::max(std::fabs(out_l), std::fabs(out_r)));
  }

  // Events stamped at or past the block's end still count, so a note-off is never lost.
  for (; next_event < events.size(); ++next_event) {
    if (midi) carrier_event(v, events[next_event]);
  }

  flush_pair(a.hp.s1, a.hp.s2);
  flush_pair(a.lp.s1, a.lp.s2);
  for (Biquad& b : v.allpass_left) flush_pair(b.s1, b.s2);
  for (Biquad& b : v.allpass_right) flush_pair(b.s1, b.s2);
  v.consonant_hp = a.hp;
  v.consonant_lp = a.lp;
  v.env_high = a.env_hi;
  v.env_low = a.env_lo;
  v.sibilance = a.sibilance;
  v.input_power = a.power;
  v.gate_env = a.gate;
  v.dither = dither;
  v.smoothed_mix = smix;
  v.smoothed_gain = sgain;
  if (in_peak > tap.slot(5)) tap.set_slot(5, in_peak);
  if (out_peak > tap.slot(6)) tap.set_slot(6, out_peak);
}

}  // namespace vq

#undef VQ_SPLAT
#undef VQ_ABS
