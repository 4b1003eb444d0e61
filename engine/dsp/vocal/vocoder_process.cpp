// The vocoder's audio path, one control block (16 samples) at a time: the control step, then stages that
// each run over the block's frames: input, consonant detector (with the pitch tracker's input filter)
// and gate, carrier and noise, the band filters (eight bands per vector operation), the all-pass chains and
// the output mix.
// Index of sections:
// [SECTION] Band filters   (lane group kernels, lane sums, the fused and plain builds)
// [SECTION] Control step   (levelling gains, per-call rates, the 16-sample control step)
// [SECTION] Stages         (input, detector with the tracker and gate, carrier, bands, all-pass, output)
// [SECTION] The block      (control blocks in turn, the two builds, the entry point)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/exp_log_lanes.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/dsp/vocal/carrier.h"
#include "engine/dsp/vocal/vocoder.h"

namespace vq {

namespace {

using V = VocoderLane;
using VI = lanes::I8;

// Expressions rather than functions: 32-byte vectors passed by value would change the calling
// convention between the SSE and AVX builds. The kit's lane functions are always inlined for the same
// reason.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_SPLAT(x) (V{} + (x))
#define VQ_ABS(x) (reinterpret_cast<V>(reinterpret_cast<VI>(x) & 0x7fffffff))

inline void flush_pair(float& a, float& b) {
  if (std::fabs(a) < 1e-20f && std::fabs(b) < 1e-20f) a = b = 0.0f;
}

// [SECTION] Band filters

// The frames of one control block through the bands: the voice and carrier inputs in, the stereo sums out.
struct BandBlock {
  const float* x;
  const float* yc;
  float* sum_l;
  float* sum_r;
  size_t count;  // at most 16
  float attack, release, cenv;
};

// A lane group's vector as a kernel of width T reads and writes it: all eight lanes, or the low four (a
// last group with four bands or fewer; the lanes above carry zero coefficients and gains, so leaving them
// out changes no sum).
template <typename T>
[[gnu::always_inline]] inline T part(const V& x) {
  if constexpr (sizeof(T) == sizeof(V)) {
    return x;
  } else {
    return __builtin_shufflevector(x, x, 0, 1, 2, 3);
  }
}
template <typename T>
[[gnu::always_inline]] inline void set_part(V& x, const T& y) {
  std::memcpy(&x, &y, sizeof y);
}
template <typename T>
[[gnu::always_inline]] inline T magnitude(const T& x) {
  using TI = decltype(x < x);
  return reinterpret_cast<T>(reinterpret_cast<TI>(x) & 0x7fffffff);
}

// The lanes whose sign bit is set, as a select mask.
template <typename T>
[[gnu::always_inline]] inline auto sign_set(const T& x) {
  using TI = decltype(x < x);
  return reinterpret_cast<TI>(x) < 0;
}

// One frame through a group's three cascaded sections (transposed direct form II) without their b0:
// y = u + s1; s1 = s2 - a1 y; s2 = -u - a2 y.
template <typename T>
[[gnu::always_inline]] inline T sections(T (&s1)[3], T (&s2)[3], const T& a1, const T& a2, T u) {
  for (int k = 0; k < 3; ++k) {
    const T y = u + s1[k];
    s1[k] = s2[k] - a1 * y;
    s2[k] = -u - a2 * y;
    u = y;
  }
  return u;
}

// Three analysis sections of group g over the frames, its voice envelope of every frame into env. The
// group's states stay in registers for the whole block.
template <typename T>
[[gnu::always_inline]] inline void analysis_frames(VocoderLanes& L, int g, const BandBlock& b, T* env) {
  T s1[3], s2[3];
  for (int k = 0; k < 3; ++k) {
    s1[k] = part<T>(L.an_s1[k][g]);
    s2[k] = part<T>(L.an_s2[k][g]);
  }
  const T gain = part<T>(L.an_gain[g]), a1 = part<T>(L.an_a1[g]), a2 = part<T>(L.an_a2[g]);
  const T attack = T{} + b.attack, release = T{} + b.release;
  T e = part<T>(L.voice_env[g]);
  for (size_t j = 0; j < b.count; ++j) {
    const T m = magnitude(sections(s1, s2, a1, a2, T{} + b.x[j]) * gain);
    // Attack or release by the sign of the step rather than a comparison (one operation fewer on the
    // multiply ports): a zero step leaves e as it is with either coefficient.
    const T d = m - e;
    e = e + d * (sign_set(d) ? release : attack);
    env[j] = e;
  }
  for (int k = 0; k < 3; ++k) {
    set_part(L.an_s1[k][g], s1[k]);
    set_part(L.an_s2[k][g], s2[k]);
  }
  set_part(L.voice_env[g], e);
}

// Three carrier sections of group g over the frames, its carrier envelope and peak, and its levelled
// bands added into the frames' left and right lane sums (the first group, all eight lanes wide, starts
// them instead: a lane sum ends up the same whether it began at 0 or at its first term).
template <typename T, bool First = false>
[[gnu::always_inline]] inline void carrier_frames(VocoderLanes& L, int g, const BandBlock& b, const T* env,
                                                  V* acc_l, V* acc_r) {
  T s1[3], s2[3];
  for (int k = 0; k < 3; ++k) {
    s1[k] = part<T>(L.ca_s1[k][g]);
    s2[k] = part<T>(L.ca_s2[k][g]);
  }
  const T gain = part<T>(L.ca_gain[g]), a1 = part<T>(L.ca_a1[g]), a2 = part<T>(L.ca_a2[g]);
  const T cenv = T{} + b.cenv;
  const T level = part<T>(L.level_gain[g]), left = part<T>(L.gain_left[g]), right = part<T>(L.gain_right[g]);
  T ce = part<T>(L.carrier_env[g]), peak = part<T>(L.peak[g]);
  for (size_t j = 0; j < b.count; ++j) {
    const T c = sections(s1, s2, a1, a2, T{} + b.yc[j]) * gain;
    const T mag_c = magnitude(c);
    // A rise jumps to the magnitude, a fall decays toward it, told apart by the step's sign (a zero step
    // means equal values, or a difference too small to hold, where the magnitude is right too).
    const T dc = mag_c - ce;
    ce = sign_set(dc) ? ce + dc * cenv : mag_c;
    const T o = c * env[j] * level;
    const T mag = magnitude(o);
    peak = mag > peak ? mag : peak;
    if constexpr (First) {
      static_assert(sizeof(T) == sizeof(V));
      acc_l[j] = o * left;
      acc_r[j] = o * right;
    } else {
      T sum_l = part<T>(acc_l[j]), sum_r = part<T>(acc_r[j]);
      sum_l += o * left;
      sum_r += o * right;
      set_part(acc_l[j], sum_l);
      set_part(acc_r[j], sum_r);
    }
  }
  for (int k = 0; k < 3; ++k) {
    set_part(L.ca_s1[k][g], s1[k]);
    set_part(L.ca_s2[k][g], s2[k]);
  }
  set_part(L.carrier_env[g], ce);
  set_part(L.peak[g], peak);
}

template <typename T, bool First = false>
[[gnu::always_inline]] inline void group_frames(VocoderLanes& L, int g, const BandBlock& b, bool freeze,
                                                V* acc_l, V* acc_r) {
  T env[16];
  if (freeze) {
    for (size_t j = 0; j < b.count; ++j) env[j] = part<T>(L.voice_env[g]);
  } else {
    analysis_frames<T>(L, g, b, env);
  }
  carrier_frames<T, First>(L, g, b, env, acc_l, acc_r);
}

// The lane sums of up to eight frames, each added lane by lane in order from lane 0.
[[gnu::always_inline]] inline void lane_sums(V (&acc)[8], float* out, size_t count) {
  lanes::transpose8(acc);
  V sum = VQ_SPLAT(0.0f) + acc[0];
  for (int k = 1; k < 8; ++k) sum += acc[k];
  for (size_t j = 0; j < count; ++j) out[j] = sum[j];
}

// The block through n bands, one lane group at a time (each band on its own, so the order does not
// change a band's values); a frozen block keeps the analysis states and the voice envelopes.
[[gnu::always_inline]] inline void band_frames(VocoderLanes& L, const BandBlock& b, bool freeze, uint64_t n) {
  V acc_l[16], acc_r[16];
  const int groups = static_cast<int>((n + 7) / 8);
  int g = 0;
  if (n > 4) {
    group_frames<V, true>(L, g++, b, freeze, acc_l, acc_r);
  } else {
    for (size_t j = 0; j < b.count; ++j) acc_l[j] = acc_r[j] = VQ_SPLAT(0.0f);
  }
  for (; g < groups; ++g) {
    if (n - static_cast<uint64_t>(8 * g) <= 4) {
      group_frames<lanes::F4>(L, g, b, freeze, acc_l, acc_r);
    } else {
      group_frames<V>(L, g, b, freeze, acc_l, acc_r);
    }
  }
  for (size_t from = 0; from < b.count; from += 8) {
    const size_t run = std::min<size_t>(8, b.count - from);
    V l[8], r[8];
    for (size_t j = 0; j < 8; ++j) {
      l[j] = j < run ? acc_l[from + j] : VQ_SPLAT(0.0f);
      r[j] = j < run ? acc_r[from + j] : VQ_SPLAT(0.0f);
    }
    lane_sums(l, b.sum_l + from, run);
    lane_sums(r, b.sum_r + from, run);
  }
}

// The bands (8 to 32); an AVX2/FMA build is chosen at run time where the processor has it.
void band_block_generic(VocoderLanes& L, const BandBlock& b, bool freeze, uint64_t n) {
  band_frames(L, b, freeze, n);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2_FMA void band_block_avx2(VocoderLanes& L, const BandBlock& b, bool freeze, uint64_t n) {
  band_frames(L, b, freeze, n);
}
#endif

using BandRun = void (*)(VocoderLanes&, const BandBlock&, bool, uint64_t);

// The fused multiply-adds round differently from the generic build: the two paths are close, not equal.
BandRun band_run() {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) return band_block_avx2;
#endif
  return band_block_generic;
}

// [SECTION] Control step

// Levelling gains (clarity) from the carrier envelopes, eight bands at a time with the kit's exponential
// and logarithm; bands at or above n stay silent (their tilt gains are 0).
void level_gains(Vocoder& v) {
  const VocoderSettings& s = v.settings;
  const float clarity = s.clarity;
  if (!(v.floor_power_for == clarity)) {
    v.floor_power = std::pow(0.08f, 1.0f - clarity);
    v.floor_power_for = clarity;
  }
  const float base = 2.2f * v.makeup / v.floor_power;
  const float exponent = clarity * 0.693147180559945309f;  // env^clarity = e^(clarity ln 2 log2 env)
  const uint64_t n = std::min<uint64_t>(v.band_count, Vocoder::kBandSlots);
  const int groups = static_cast<int>((n + 7) / 8);
  VocoderLanes& L = v.lanes;
  for (int g = 0; g < VocoderLanes::kGroups; ++g) {
    if (g >= groups) {
      L.level_gain[g] = VQ_SPLAT(0.0f);
      continue;
    }
    if (n - static_cast<uint64_t>(8 * g) <= 4) {
      // A last group of four bands or fewer: its upper lanes are silent (tilt 0), so only the low four
      // need the exponential and logarithm, lane for lane the same.
      using lanes::F4;
      const F4 ce = part<F4>(L.carrier_env[g]);
      const F4 env = ce < 0.008f ? F4{} + 0.008f : ce;
      const F4 power = clarity == 0.0f ? F4{} + 1.0f : exp_full_lanes<4>(log2_lanes<4>(env) * exponent);
      L.level_gain[g] = VQ_SPLAT(0.0f);
      set_part(L.level_gain[g], F4{part<F4>(L.tilt[g]) * base / power});
      continue;
    }
    const V ce = L.carrier_env[g];
    const V env = ce < 0.008f ? VQ_SPLAT(0.008f) : ce;
    const V power = clarity == 0.0f ? VQ_SPLAT(1.0f) : exp_full_lanes<8>(log2_lanes<8>(env) * exponent);
    L.level_gain[g] = L.tilt[g] * base / power;
  }
}

// What one control block's frames carry from stage to stage.
struct Frames {
  static constexpr size_t kMax = 16;
  float x[kMax];  // mono voice, dithered
  float sibilance[kMax];
  float gate[kMax];
  float carrier[kMax];  // the band input y_c
  float sum_l[kMax], sum_r[kMax];
  float fade[kMax];
};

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

using BlockRates = VocoderBlockRates;

// Worked out again only when the rate or the gate moved: seven exponentials and a power are most of a
// short call's set-up.
const BlockRates& block_rates(Vocoder& v) {
  const float rate = v.sample_rate;
  BlockRates& k = v.block_rates;
  if (k.known && k.sample_rate == rate && k.gate_db == v.settings.gate_db) return k;
  k.known = true;
  k.sample_rate = rate;
  k.gate_db = v.settings.gate_db;
  k.c_sib = 1.0f - std::exp(-1.0f / (0.005f * rate));
  k.c_pow = 1.0f - std::exp(-1.0f / (0.01f * rate));
  k.gate_open = std::exp(-1.0f / (0.002f * rate));
  k.gate_close = std::exp(-1.0f / (0.08f * rate));
  k.c_fade = 1.0f - std::exp(-1.0f / (0.0015f * rate));
  k.c_cenv = 1.0f - std::exp(-1.0f / (0.04f * rate));
  k.c_out = 1.0f - std::exp(-1.0f / (0.015f * rate));
  k.threshold = db_to_gain_pow(v.settings.gate_db);
  k.power_threshold = root_test_boundary(k.threshold);
  return k;
}

// Every 16 samples: the carrier's control step, band redesigns for a moved range or formant, the levelling
// gains, the readouts and, once per frame, the band envelopes and peaks into the Tap.
void control_step(Vocoder& v, Tap& tap, float sibilance, float gate) {
  const VocoderSettings& s = v.settings;
  VocoderLanes& L = v.lanes;
  const CarrierControl cc = carrier_control_step(v);
  if (s.bands == v.designed_bands) {
    vocoder_glide_range(v);
    if (v.live_low != v.designed_low || v.live_high != v.designed_high ||
        v.live_sharpness != v.designed_sharpness) {
      vocoder_design_bands(v);
    }
  } else {
    v.pending_bands = 1;
  }
  if (std::fabs(v.live_formant - s.formant) > 1e-4f) {
    const float step = 960.0f / v.sample_rate;
    v.live_formant += std::clamp(s.formant - v.live_formant, -step, step);
  }
  // Like the range's, the formant's redesign keeps the layout: a new band count is designed only after
  // its fade clears the states, or the old layout's states would run through the new one's filters.
  if (s.bands == v.designed_bands && std::fabs(v.live_formant - v.designed_formant) > 1e-4f) {
    vocoder_design_bands(v);
  }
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

// [SECTION] Stages

#define VQ_VOCODER_STAGE __attribute__((always_inline)) inline

// Whether a one-pole glide y += (target - y) c has reached its fixed point: one more step leaves every bit
// of y as it is, so every later step does too.
VQ_VOCODER_STAGE bool settled(float y, float target, float c) {
  return std::bit_cast<uint32_t>(y + (target - y) * c) == std::bit_cast<uint32_t>(y);
}

// The modulator's own analysis: sibilance from the consonant filters, power and the gate.
struct Analysis {
  Biquad hp, lp;
  float env_hi, env_lo, sibilance, power, gate;
};

// A band-count change waits for the wet path to fade out, then swaps the bands in.
VQ_VOCODER_STAGE void band_swap_stage(Vocoder& v, const BlockRates& k) {
  const bool pending = v.pending_bands != 0;
  v.fade += ((pending ? 0.0f : 1.0f) - v.fade) * k.c_fade;
  if (pending && v.fade < 0.001f) {
    vocoder_clear_bands(v);
    // Cleared states cannot ring: the new layout takes the range at once.
    vocoder_jump_range(v);
    vocoder_design_bands(v);
    level_gains(v);
    v.pending_bands = 0;
  }
}

// What stays fixed over one process call.
struct BlockSetup {
  CarrierSource source;
  BlockRates k;
  BandRun bands;
  bool midi, freeze;
};

// The running values of one call: the detector, dither, output glides and peaks.
struct BlockState {
  Analysis a;
  float dither, smix, sgain, in_peak, out_peak;
};

// Eight frames of a vector at p.
VQ_VOCODER_STAGE V frames_at(const float* p) {
  V x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The lane-by-lane std::max(a, b): b only where a < b, so a NaN in b never takes the place of a.
VQ_VOCODER_STAGE V lane_max(const V& a, const V& b) { return a < b ? b : a; }

// finite_or_zero of every lane.
VQ_VOCODER_STAGE V finite_lanes(const V& x) {
  return (reinterpret_cast<VI>(x) & 0x7f800000) != 0x7f800000 ? x : VQ_SPLAT(0.0f);
}

// Mono input with the dither (its sign flips every frame), eight frames at a time where it can: eight
// flips leave the sign as it was.
VQ_VOCODER_STAGE void input_stage(BlockState& st, const float* left, const float* right, size_t count,
                                  Frames& f) {
  float dither = st.dither;
  const V signs = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const V x =
        (finite_lanes(frames_at(left + j)) + finite_lanes(frames_at(right + j))) * 0.5f - signs * dither;
    std::memcpy(f.x + j, &x, sizeof x);
  }
  for (; j < count; ++j) {
    f.x[j] = (finite_or_zero(left[j]) + finite_or_zero(right[j])) * 0.5f - dither;
    dither = -dither;
  }
  st.dither = dither;
}

// The high band's share of the detector's envelopes, clamped to 0 .. 1 (as std::clamp, lane by lane),
// eight frames at a time without a branch; then the sibilance follows them frame by frame.
VQ_VOCODER_STAGE void sibilance_frames(Analysis& a, const BlockRates& k, const float* env_hi,
                                       const float* env_lo, size_t count, Frames& f) {
  float ratio[Frames::kMax];
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const V hi = frames_at(env_hi + j), lo = frames_at(env_lo + j);
    const V r = (3.0f * hi - lo) / (3.0f * hi + lo + 1e-6f);
    const V above = r < 0.0f ? VQ_SPLAT(0.0f) : r;
    const V clamped = 1.0f < above ? VQ_SPLAT(1.0f) : above;
    std::memcpy(ratio + j, &clamped, sizeof clamped);
  }
  for (; j < count; ++j) {
    ratio[j] =
        std::clamp((3.0f * env_hi[j] - env_lo[j]) / (3.0f * env_hi[j] + env_lo[j] + 1e-6f), 0.0f, 1.0f);
  }
  float sibilance = a.sibilance;
  for (j = 0; j < count; ++j) {
    sibilance += (ratio[j] - sibilance) * k.c_sib;
    f.sibilance[j] = sibilance;
  }
  a.sibilance = sibilance;
}

// The consonant detector's two filters and envelopes side by side in lanes (high, low) with the pitch
// tracker's anti-aliasing filter in the third lane (the same arithmetic as its own, so the same samples),
// then the tracker and its follower, the sibilance, the power and the gate.
template <bool Compare>
VQ_VOCODER_STAGE void analysis_frames(Vocoder& v, BlockState& st, const BlockSetup& b, size_t count,
                                      Frames& f) {
  using lanes::F4;
  Analysis& a = st.a;
  Biquad& aa = v.tracker.anti_alias;
  const BlockRates& k = b.k;
  const F4 b0 = {a.hp.b0, a.lp.b0, aa.b0, 0.0f}, b1 = {a.hp.b1, a.lp.b1, aa.b1, 0.0f};
  const F4 b2 = {a.hp.b2, a.lp.b2, aa.b2, 0.0f}, a1 = {a.hp.a1, a.lp.a1, aa.a1, 0.0f};
  const F4 a2 = {a.hp.a2, a.lp.a2, aa.a2, 0.0f};
  F4 s1 = {a.hp.s1, a.lp.s1, aa.s1, 0.0f}, s2 = {a.hp.s2, a.lp.s2, aa.s2, 0.0f};
  F4 env = {a.env_hi, a.env_lo, 0.0f, 0.0f};
  float power = a.power, gate = a.gate;
  float env_hi[Frames::kMax], env_lo[Frames::kMax];
  for (size_t j = 0; j < count; ++j) {
    const float x = f.x[j];
    const F4 in = {x, x, x + 1e-15f, 0.0f};
    const F4 y = b0 * in + s1;
    s1 = b1 * in - a1 * y + s2;
    s2 = b2 * in - a2 * y;
    if (pitch_tracker_push_filtered(v.tracker, y[2])) carrier_follow_pitch(v);
    env += (lanes::abs(y) - env) * k.c_sib;
    env_hi[j] = env[0];
    env_lo[j] = env[1];
    power += (x * x - power) * k.c_pow;
    bool open;
    if constexpr (Compare) {
      open = power > k.power_threshold;
    } else {
      open = std::sqrt(power) > k.threshold;
    }
    const float gate_target = b.freeze || open ? 1.0f : 0.0f;
    gate = gate_target + (gate - gate_target) * (gate_target > gate ? k.gate_open : k.gate_close);
    f.gate[j] = gate;
  }
  sibilance_frames(a, k, env_hi, env_lo, count, f);
  a.hp.s1 = s1[0];
  a.lp.s1 = s1[1];
  aa.s1 = s1[2];
  a.hp.s2 = s2[0];
  a.lp.s2 = s2[1];
  aa.s2 = s2[2];
  a.env_hi = env[0];
  a.env_lo = env[1];
  a.power = power;
  a.gate = gate;
}

VQ_VOCODER_STAGE void analysis_stage(Vocoder& v, BlockState& st, const BlockSetup& b, size_t count,
                                     Frames& f) {
  if (std::isnan(b.k.power_threshold)) {
    analysis_frames<false>(v, st, b, count, f);
  } else {
    analysis_frames<true>(v, st, b, count, f);
  }
}

// The carrier fed to the bands: the port's or the synth's, crossfaded toward noise on consonants; the
// noise generator steps every frame. The carrier takes the dither's sign after its frame's flip.
VQ_VOCODER_STAGE void carrier_stage(Vocoder& v, const BlockSetup& b, size_t at, size_t count,
                                    float first_dither, Frames& f) {
  float dither = -first_dither;
  const VocoderSettings& s = v.settings;
  float activity = 1.0f;
  if (b.source.from_port) {
    for (size_t j = 0; j < count; ++j) {
      f.carrier[j] = (finite_or_zero(b.source.left[at + j]) + finite_or_zero(b.source.right[at + j])) * 0.5f;
    }
  } else {
    carrier_synth_block(v, f.carrier, count);
    activity = v.activity;
  }
  const float consonants = 0.7f * s.consonants;
  const float noise = s.noise;
  // The generator's steps first (each needs the last), then the crossfade eight frames at a time, each
  // lane with the arithmetic of one frame; eight sign flips leave the dither as it was.
  uint32_t states[Frames::kMax];
  uint32_t state = v.noise_state;
  for (size_t j = 0; j < count; ++j) states[j] = state = xorshift32(state);
  v.noise_state = state;
  const V signs = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    VI raw;
    std::memcpy(&raw, states + j, sizeof raw);
    const V w = __builtin_convertvector((raw >> 8) & 0x00ffffff, V) * (1.0f / 8388608.0f) - 1.0f;
    const V c = consonants * frames_at(f.sibilance + j);
    const V y = activity * (c + 0.5f * noise) * w + (1.0f - c) * (1.0f - noise) * frames_at(f.carrier + j) +
                signs * dither;
    std::memcpy(f.carrier + j, &y, sizeof y);
  }
  for (; j < count; ++j) {
    const float w = carrier_noise_value(states[j]);
    const float c = consonants * f.sibilance[j];
    f.carrier[j] = activity * (c + 0.5f * noise) * w + (1.0f - c) * (1.0f - noise) * f.carrier[j] + dither;
    dither = -dither;
  }
}

// The bands, then the fade around a band-count change. While no change waits the bands stay as they are
// for the whole block; a waiting change can swap them in after any frame.
VQ_VOCODER_STAGE void band_stage(Vocoder& v, const BlockSetup& b, size_t count, Frames& f) {
  VocoderLanes& L = v.lanes;
  auto run = [&](size_t from, size_t n) {
    const uint64_t bands = v.band_count;
    if (bands == 0) {
      std::fill_n(f.sum_l + from, n, 0.0f);
      std::fill_n(f.sum_r + from, n, 0.0f);
      return;
    }
    const BandBlock block{f.x + from, f.carrier + from, f.sum_l + from,  f.sum_r + from,
                          n,          v.attack_coeff,   v.release_coeff, b.k.c_cenv};
    b.bands(L, block, b.freeze, std::min<uint64_t>(bands, Vocoder::kBandSlots));
  };
  if (v.pending_bands == 0) {
    run(0, count);
    // A fade that has settled stays where it is.
    if (settled(v.fade, 1.0f, b.k.c_fade)) {
      std::fill_n(f.fade, count, v.fade);
      return;
    }
    for (size_t j = 0; j < count; ++j) {
      band_swap_stage(v, b.k);
      f.fade[j] = v.fade;
    }
    return;
  }
  for (size_t j = 0; j < count; ++j) {
    run(j, 1);
    band_swap_stage(v, b.k);
    f.fade[j] = v.fade;
  }
}

// Both chains of five all-pass sections, left and right side by side in one vector. An all-pass section
// has b0 = a2, b1 = a1 and b2 = 1, so its steps need only two coefficients:
// y = b0 x + s1; s1 = a1 (x - y) + s2; s2 = x - b0 y.
VQ_VOCODER_STAGE void allpass_stage(Vocoder& v, size_t count, Frames& f) {
  using lanes::F4;
  F4 b0[5], a1[5], s1[5], s2[5];
  for (int k = 0; k < 5; ++k) {
    const Biquad& l = v.allpass_left[static_cast<size_t>(k)];
    const Biquad& r = v.allpass_right[static_cast<size_t>(k)];
    b0[k] = F4{l.b0, r.b0, 0.0f, 0.0f};
    a1[k] = F4{l.a1, r.a1, 0.0f, 0.0f};
    s1[k] = F4{l.s1, r.s1, 0.0f, 0.0f};
    s2[k] = F4{l.s2, r.s2, 0.0f, 0.0f};
  }
  for (size_t j = 0; j < count; ++j) {
    F4 x = {f.sum_l[j], f.sum_r[j], 0.0f, 0.0f};
    for (int k = 0; k < 5; ++k) {
      const F4 y = b0[k] * x + s1[k];
      s1[k] = a1[k] * (x - y) + s2[k];
      s2[k] = x - b0[k] * y;
      x = y;
    }
    f.sum_l[j] = x[0];
    f.sum_r[j] = x[1];
  }
  for (int k = 0; k < 5; ++k) {
    Biquad& l = v.allpass_left[static_cast<size_t>(k)];
    Biquad& r = v.allpass_right[static_cast<size_t>(k)];
    l.s1 = s1[k][0];
    l.s2 = s2[k][0];
    r.s1 = s1[k][1];
    r.s2 = s2[k][1];
  }
}

// Wet and dry into the buffers from frame `from` on, the output glides and the block's peaks.
template <bool Gliding>
VQ_VOCODER_STAGE void output_frames(const VocoderSettings& s, BlockState& st, const BlockSetup& b,
                                    float* left, float* right, size_t from, size_t count, const Frames& f) {
  float smix = st.smix, sgain = st.sgain, in_peak = st.in_peak, out_peak = st.out_peak;
  for (size_t j = from; j < count; ++j) {
    if constexpr (Gliding) {
      smix += (s.mix - smix) * b.k.c_out;
      sgain += (s.output_gain - sgain) * b.k.c_out;
    }
    const float dry_l = finite_or_zero(left[j]);
    const float dry_r = finite_or_zero(right[j]);
    const float wet = f.fade[j] * f.gate[j] * smix;
    const float out_l = (f.sum_l[j] * wet + dry_l * (1.0f - smix)) * sgain;
    const float out_r = (f.sum_r[j] * wet + dry_r * (1.0f - smix)) * sgain;
    left[j] = out_l;
    right[j] = out_r;
    in_peak = std::max(in_peak, std::fabs(f.x[j]));
    out_peak = std::max(out_peak, std::max(std::fabs(out_l), std::fabs(out_r)));
  }
  st.smix = smix;
  st.sgain = sgain;
  st.in_peak = in_peak;
  st.out_peak = out_peak;
}

// The settled output (no glide) eight frames at a time, each lane with the arithmetic of one frame;
// the peaks are largest values, so taking them lane by lane gives the same ones. The rest frame by frame.
VQ_VOCODER_STAGE void settled_output(const VocoderSettings& s, BlockState& st, const BlockSetup& b,
                                     float* left, float* right, size_t count, const Frames& f) {
  const float smix = st.smix, sgain = st.sgain;
  const V dry_share = VQ_SPLAT(1.0f - smix);
  V in_peak = VQ_SPLAT(st.in_peak), out_peak = VQ_SPLAT(st.out_peak);
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const V wet = frames_at(f.fade + j) * frames_at(f.gate + j) * smix;
    const V out_l = (frames_at(f.sum_l + j) * wet + finite_lanes(frames_at(left + j)) * dry_share) * sgain;
    const V out_r = (frames_at(f.sum_r + j) * wet + finite_lanes(frames_at(right + j)) * dry_share) * sgain;
    std::memcpy(left + j, &out_l, sizeof out_l);
    std::memcpy(right + j, &out_r, sizeof out_r);
    in_peak = lane_max(in_peak, VQ_ABS(frames_at(f.x + j)));
    out_peak = lane_max(out_peak, lane_max(VQ_ABS(out_l), VQ_ABS(out_r)));
  }
  st.in_peak = in_peak[0];
  st.out_peak = out_peak[0];
  for (int k = 1; k < 8; ++k) {
    st.in_peak = std::max(st.in_peak, in_peak[k]);
    st.out_peak = std::max(st.out_peak, out_peak[k]);
  }
  output_frames<false>(s, st, b, left, right, j, count, f);
}

VQ_VOCODER_STAGE void output_stage(const VocoderSettings& s, BlockState& st, const BlockSetup& b, float* left,
                                   float* right, size_t count, const Frames& f) {
  if (settled(st.smix, s.mix, b.k.c_out) && settled(st.sgain, s.output_gain, b.k.c_out)) {
    settled_output(s, st, b, left, right, count, f);
  } else {
    output_frames<true>(s, st, b, left, right, 0, count, f);
  }
}

// [SECTION] The block

// The frames from `at` up to the next control step (or the block's end): the control step when due, then
// the stages over those frames.
void control_block(Vocoder& v, Tap& tap, BlockState& st, const BlockSetup& b, float* left, float* right,
                   size_t at, size_t count) {
  if (v.control_counter == 0) control_step(v, tap, st.a.sibilance, st.a.gate);
  v.control_counter = (v.control_counter + count) & 15;
  Frames f;
  const float first_dither = st.dither;
  input_stage(st, left + at, right + at, count, f);
  analysis_stage(v, st, b, count, f);
  carrier_stage(v, b, at, count, first_dither, f);
  band_stage(v, b, count, f);
  allpass_stage(v, count, f);
  output_stage(v.settings, st, b, left + at, right + at, count, f);
}

// The whole block; built twice below.
VQ_VOCODER_STAGE void process_block(Vocoder& v, std::span<float> left, std::span<float> right,
                                    const ProcessContext& ctx) {
  const size_t frames = std::min(left.size(), right.size());
  const VocoderSettings& s = v.settings;
  Tap& tap = *v.tap_shared;
  if (v.design_due != 0) {
    v.design_due = 0;
    if (s.bands == v.designed_bands) vocoder_design_bands(v);
  }
  if (frames > 0) v.sounded = 1;

  BlockSetup b{carrier_source(v, ctx, frames), block_rates(v), band_run(), s.notes == 2, s.freeze != 0};
  tap.set_slot(8, b.source.from_port ? 1.0f : 0.0f);
  BlockState st{
      {v.consonant_hp, v.consonant_lp, v.env_high, v.env_low, v.sibilance, v.input_power, v.gate_env},
      v.dither,
      v.smoothed_mix,
      v.smoothed_gain,
      0.0f,
      0.0f};
  const auto events = ctx.events;
  size_t next_event = 0;
  // The notes only reach the voices at a control step, so a block's events may all be taken before its
  // first frame's step: those stamped at or before it first, the rest before the next.
  auto take_events = [&](size_t upto) {
    while (next_event < events.size() && events[next_event].offset <= upto) {
      if (b.midi) carrier_event(v, events[next_event]);
      ++next_event;
    }
  };

  for (size_t m = 0; m < frames;) {
    const size_t count = std::min<size_t>(16 - v.control_counter, frames - m);
    take_events(m);
    control_block(v, tap, st, b, left.data(), right.data(), m, count);
    take_events(m + count - 1);
    m += count;
  }

  // Events stamped at or past the block's end still count, so a note-off is never lost.
  for (; next_event < events.size(); ++next_event) {
    if (b.midi) carrier_event(v, events[next_event]);
  }

  Analysis& a = st.a;
  flush_pair(a.hp.s1, a.hp.s2);
  flush_pair(a.lp.s1, a.lp.s2);
  for (Biquad& bq : v.allpass_left) flush_pair(bq.s1, bq.s2);
  for (Biquad& bq : v.allpass_right) flush_pair(bq.s1, bq.s2);
  v.consonant_hp = a.hp;
  v.consonant_lp = a.lp;
  v.env_high = a.env_hi;
  v.env_low = a.env_lo;
  v.sibilance = a.sibilance;
  v.input_power = a.power;
  v.gate_env = a.gate;
  v.dither = st.dither;
  v.smoothed_mix = st.smix;
  v.smoothed_gain = st.sgain;
  if (st.in_peak > tap.slot(5)) tap.set_slot(5, st.in_peak);
  if (st.out_peak > tap.slot(6)) tap.set_slot(6, st.out_peak);
}

void process_generic(Vocoder& v, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  process_block(v, left, right, ctx);
}

#if VQ_DISPATCH_X86
// Without fused multiply-adds, so both builds give the same samples; flattened, so that the stages and
// the kit's helpers are built for AVX2 inside it too.
VQ_TARGET_AVX2 __attribute__((flatten)) void process_avx2(Vocoder& v, std::span<float> left,
                                                          std::span<float> right, const ProcessContext& ctx) {
  process_block(v, left, right, ctx);
}
#endif

}  // namespace

void vocoder_process(Vocoder& v, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    process_avx2(v, left, right, ctx);
    return;
  }
#endif
  process_generic(v, left, right, ctx);
}

}  // namespace vq

#undef VQ_SPLAT
#undef VQ_ABS
