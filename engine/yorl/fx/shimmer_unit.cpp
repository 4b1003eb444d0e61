// The shimmer's buffers and its per-frame network.
#include "engine/yorl/fx/shimmer_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"

namespace vq::yfx {
namespace {

constexpr float kLineTunings[8] = {1553, 1867, 2203, 2591, 3019, 3413, 3877, 4363};
constexpr float kAllpassTunings[4] = {211, 317, 419, 547};
constexpr float kRatios[4] = {2.0f, 1.5f, 4.0f, 0.5f};
// A release after a size move while frozen fades the reads over a tenth of the 50 ms ramp: 5 ms, under
// the shortest line (11 ms), so no sample is read twice while both reads weigh.
constexpr float kHeldFadeSlope = 10.0f;
// cos and sin of 2 pi k / 8.
constexpr float kEighthCos[8] = {1.0f,  0.70710678f,  0.0f, -0.70710678f,
                                 -1.0f, -0.70710678f, 0.0f, 0.70710678f};
constexpr float kEighthSin[8] = {0.0f, 0.70710678f,  1.0f,  0.70710678f,
                                 0.0f, -0.70710678f, -1.0f, -0.70710678f};

using lanes::F4;

// {y0 + y1 + y2 + y3, y0 - y1 + y2 - y3, y0 + y1 - y2 - y3, y0 - y1 - y2 + y3}.
inline F4 hadamard4(F4 y) {
  const F4 a = __builtin_shufflevector(y, y, 1, 0, 3, 2) + y * F4{1.0f, -1.0f, 1.0f, -1.0f};
  return __builtin_shufflevector(a, a, 2, 3, 0, 1) + a * F4{1.0f, 1.0f, -1.0f, -1.0f};
}

}  // namespace

void ShimmerUnit::prepare(float rate) {
  rate_ = rate;
  const float a = rate / 48000.0f;
  const size_t line_len = next_pow2(static_cast<size_t>(4400.0f * a * 1.1f) + 8);
  line_len_ = line_len;
  lines_.assign(8 * line_len, 0.0f);
  for (int k = 0; k < 4; ++k) allpass_[k].assign(static_cast<size_t>(kAllpassTunings[k] * a), 0.0f);
  predelay_.assign(next_pow2(static_cast<size_t>(0.26f * rate) + 8), 0.0f);
  pitch_.assign(next_pow2(static_cast<size_t>(0.25f * rate) + 8), 0.0f);
  hp_ = {};
  halo_dc_.prepare(rate);
  rise_.prepare(rate);
  low_cut_ = 0.0f;
  // The rate sets every line length, the sweep's window and the modulation's step.
  decay_for_ = size_for_ = -1.0f;
  ratio_for_ = 0.0f;
  const float mod_inc = 0.6f / rate;
  mod_c_ = std::cos(2.0f * std::numbers::pi_v<float> * mod_inc);
  mod_s_ = std::sin(2.0f * std::numbers::pi_v<float> * mod_inc);
  reset();
}

void ShimmerUnit::reset() {
  std::fill(lines_.begin(), lines_.end(), 0.0f);
  lines_clear(allpass_);
  std::fill(predelay_.begin(), predelay_.end(), 0.0f);
  std::fill(pitch_.begin(), pitch_.end(), 0.0f);
  damp_ = lanes::F8{};
  for (Biquad& b : hp_) b.reset();
  shift_smooth_ = 0.0f;
  halo_dc_.clear();
  rise_.reset();
  freeze_ = 0.0f;
}

void ShimmerUnit::readout(std::span<float, 8> out) const {
  out[0] = meter_;
  out[1] = freeze_;
}

namespace {

// What the frame loop reads: the block's constants, the buffers and the running state, in one record so
// that the loop can be built twice (baseline and AVX2) from one body.
struct Frames {
  // Constants of the block.
  float freeze_step, P, shift_inc, W, s, c, mod_inc, D, mix, line_top;
  float wr_c, wr_s, mr_c, mr_s;
  bool mod_on;
  // held: the lengths rounded to whole samples, where a frozen line reads without interpolating.
  // held_apart: the size moved while frozen, so held no longer sits within half a sample of lens.
  lanes::F8 lens, held, gains;
  bool held_apart;
  size_t pre_mask, pitch_mask, line_mask;
  float* pre;
  float* pitch;
  float* lines;
  std::array<float*, 4> ap_buf;
  std::array<size_t, 4> ap_len;
  // Running state.
  float z, e, hs, m, meter, wc, ws, mcos, msin;
  std::array<size_t, 4> ap_pos;
  size_t counter, pitch_w, ap_counter;
  lanes::F8 damp;
  Biquad hl, hr;
  DcBlocker halo_dc;
  LineRise rise;
};

#define VQ_SHIMMER_INLINE __attribute__((always_inline)) inline

// Frames per chunk at most: the stages below run one after another over a chunk, so a chunk must be
// shorter than every delay that feeds a later frame of it back (see chunk_frames).
constexpr size_t kMaxChunk = 32;

// One chunk's values handed from stage to stage.
struct ChunkValues {
  float z[kMaxChunk], q[kMaxChunk], e[kMaxChunk], e2[kMaxChunk], w1[kMaxChunk], w2[kMaxChunk];
  float ms[kMaxChunk], mc[kMaxChunk], nn[kMaxChunk], tl[kMaxChunk], tr[kMaxChunk];
  lanes::F8 rd[kMaxChunk], mx[kMaxChunk];
};

// The longest chunk whose frames read no line sample that a frame of the same chunk writes: the lines are
// read at least the shortest tuned length less the modulation depth behind the write (never under 2
// samples); the pitch and pre-delay reads stay behind the chunk's writes by construction of the stages.
inline size_t chunk_frames(const Frames& f) {
  float shortest = f.lens[0];
  for (int k = 1; k < 8; ++k) shortest = std::min(shortest, f.lens[k]);
  // A held length kept from before a size change may be the shorter read.
  for (int k = 0; k < 8; ++k) shortest = std::min(shortest, f.held[k] + 0.5f);
  // Less half a sample: a frozen line reads at its length rounded.
  const float lowest = (f.mod_on ? shortest - 1.5f * std::fabs(f.D) : shortest) - 0.5f;
  if (!(lowest >= 3.0f)) return 1;
  if (lowest >= static_cast<float>(kMaxChunk + 1)) return kMaxChunk;
  return static_cast<size_t>(lowest) - 1;
}

// The running phases of a chunk: freeze ramp, the shifter's sweep and its two window weights, the
// lines' modulation phasor; and the chunk's input into the pre-delay.
VQ_SHIMMER_INLINE void phases_stage(Frames& f, ChunkValues& v, const float* left, const float* right,
                                    size_t len) {
  float z = f.z, e = f.e, m = f.m, wc = f.wc, ws = f.ws, mcos = f.mcos, msin = f.msin;
  float* const pre = f.pre;
  const size_t counter = f.counter, pre_mask = f.pre_mask;
  const float freeze_step = f.freeze_step, shift_inc = f.shift_inc, mod_inc = f.mod_inc;
  const float wr_c = f.wr_c, wr_s = f.wr_s, mr_c = f.mr_c, mr_s = f.mr_s;
  for (size_t u = 0; u < len; ++u) {
    z = std::clamp(z + freeze_step, 0.0f, 1.0f);
    v.z[u] = z;
    pre[(counter + u) & pre_mask] = (left[u] + right[u]) * 0.5f * f.rise.step();
    // |shift_inc| is far below 1, so one step of the wrap keeps e in [0, 1).
    e += shift_inc;
    e = e < 0.0f ? e + 1.0f : (e >= 1.0f ? e - 1.0f : e);
    v.e[u] = e;
    v.e2[u] = e + 0.5f >= 1.0f ? e - 0.5f : e + 0.5f;
    const float nwc = wc * wr_c - ws * wr_s;
    ws = ws * wr_c + wc * wr_s;
    wc = nwc;
    v.w1[u] = ws * ws;
    v.w2[u] = wc * wc;
    m += mod_inc;
    if (m >= 1.0f) m -= 1.0f;
    const float nmc = mcos * mr_c - msin * mr_s;
    msin = msin * mr_c + mcos * mr_s;
    mcos = nmc;
    v.ms[u] = msin;
    v.mc[u] = mcos;
  }
  f.z = z;
  f.e = e;
  f.m = m;
  f.wc = wc;
  f.ws = ws;
  f.mcos = mcos;
  f.msin = msin;
}

// The eight lines read at their modulated lengths, damped and mixed by the eight-point Hadamard
// transform; the lines' sum goes into the pitch buffer and to the output pair.
VQ_SHIMMER_INLINE void lines_stage(Frames& f, ChunkValues& v, size_t len) {
  using lanes::F8;
  using I8 = lanes::I8;
  const F8 eighth_cos = {kEighthCos[0], kEighthCos[1], kEighthCos[2], kEighthCos[3],
                         kEighthCos[4], kEighthCos[5], kEighthCos[6], kEighthCos[7]};
  const F8 eighth_sin = {kEighthSin[0], kEighthSin[1], kEighthSin[2], kEighthSin[3],
                         kEighthSin[4], kEighthSin[5], kEighthSin[6], kEighthSin[7]};
  const F8 lo = F8{} + 2.0f, hi = F8{} + f.line_top;
  const I8 lane_of = {0, 1, 2, 3, 4, 5, 6, 7};
  // The block's constants in locals: the stores below go through float pointers.
  const F8 lens = f.lens, held = f.held;
  const bool held_apart = f.held_apart;
  const float D = f.D, c = f.c;
  const bool mod_on = f.mod_on;
  const size_t counter = f.counter, line_mask = f.line_mask, pitch_w = f.pitch_w, pitch_mask = f.pitch_mask;
  const float* const lines = f.lines;
  float* const pitch = f.pitch;
  const auto mask = static_cast<int32_t>(line_mask);
  // While a lane's whole delay stays, its earlier neighbour is the sample it read the frame before (no
  // line is written during this pass), so only a change of delay reads the neighbour again.
  F8 prev_a{};
  I8 prev_whole = I8{} - 1;
  for (size_t u = 0; u < len; ++u) {
    const auto wpos = static_cast<int32_t>((counter + u) & line_mask);
    // The eight lines' phases are m + k/8: one sine and cosine of m, rotated by the fixed eighths.
    F8 d = mod_on ? lens + D * (v.ms[u] * eighth_cos + v.mc[u] * eighth_sin) : lens;
    // Freezing glides each read onto a whole sample: an interpolated read is a low-pass, and inside a
    // unity loop it would wear the tail down pass after pass. At z = 1 the read is exact.
    const float z = v.z[u];
    if (held_apart && z > 0.0f && z < 1.0f) {
      // The size moved while frozen: the reads cross-fade from the held places to the new ones, since
      // a read swept between them would transpose everything the loop holds.
      d = d < lo ? lo : (d > hi ? hi : d);
      const I8 w = __builtin_convertvector(d, I8);
      const F8 fr = d - __builtin_convertvector(w, F8);
      const I8 at0 = ((wpos - w) & mask) * 8 + lane_of, at1 = ((wpos - w - 1) & mask) * 8 + lane_of;
      const I8 at_held = ((wpos - __builtin_convertvector(held, I8)) & mask) * 8 + lane_of;
      F8 a, b, h;
      for (int k = 0; k < 8; ++k) {
        a[k] = lines[at0[k]];
        b[k] = lines[at1[k]];
        h[k] = lines[at_held[k]];
      }
      // Weights summing to one, or the loop gains where the two reads fall in phase; and a short
      // fade within the ramp, so that little of what the loop holds is read while both weigh.
      const float hw = std::clamp((z - 0.5f) * kHeldFadeSlope + 0.5f, 0.0f, 1.0f);
      v.rd[u] = h * hw + (a + (b - a) * fr) * (1.0f - hw);
      prev_whole = I8{} - 1;
      continue;
    }
    if (z > 0.0f) d = d * (1.0f - z) + held * z;
    d = d < lo ? lo : (d > hi ? hi : d);
    const I8 whole = __builtin_convertvector(d, I8);
    const F8 frac = d - __builtin_convertvector(whole, F8);
    const I8 at = ((wpos - whole) & mask) * 8 + lane_of;
    F8 a, b;
    for (int k = 0; k < 8; ++k) a[k] = lines[at[k]];
    const I8 same = whole == prev_whole;
    int kept = -1;
    for (int k = 0; k < 8; ++k) kept &= same[k];
    if (kept != 0) {
      b = prev_a;
    } else {
      const I8 before = (((wpos - whole - 1) & mask) * 8) + lane_of;
      for (int k = 0; k < 8; ++k) b[k] = lines[before[k]];
    }
    prev_a = a;
    prev_whole = whole;
    v.rd[u] = a + (b - a) * frac;
  }
  F8 damp = f.damp;
  for (size_t u = 0; u < len; ++u) {
    damp = v.rd[u] + (damp - v.rd[u]) * (c * (1.0f - v.z[u]));
    v.rd[u] = damp;
  }
  f.damp = damp;
  for (size_t u = 0; u < len; ++u) {
    // The eight-point Hadamard transform as two four-lane halves: butterflies by lane shuffles.
    const F8 dm = v.rd[u];
    const F4 lo4 = __builtin_shufflevector(dm, dm, 0, 1, 2, 3),
             hi4 = __builtin_shufflevector(dm, dm, 4, 5, 6, 7);
    const F4 h_lo = hadamard4(lo4), h_hi = hadamard4(hi4);
    constexpr float kH = 0.3535534f;
    v.mx[u] = __builtin_shufflevector((h_lo + h_hi) * kH, (h_lo - h_hi) * kH, 0, 1, 2, 3, 4, 5, 6, 7);
    const F4 pair = lo4 + hi4;  // y0 + y4, y1 + y5, y2 + y6, y3 + y7
    v.tl[u] = pair[0] + pair[2];
    v.tr[u] = pair[1] + pair[3];
    pitch[(pitch_w + u) & pitch_mask] = (v.tl[u] + v.tr[u]) * 0.25f;
  }
}

// The feed: the pre-delayed input and the pitch-shifted halo (two crossfaded taps sweeping through a
// 90 ms window, read at least two samples behind the chunk's writes), soft-clipped and diffused by the
// four allpasses; then into the lines with their decay gains.
VQ_SHIMMER_INLINE void feed_stage(Frames& f, ChunkValues& v, size_t len) {
  const size_t counter = f.counter, pre_mask = f.pre_mask, pitch_w = f.pitch_w, pitch_mask = f.pitch_mask;
  const float P = f.P, W = f.W;
  const float* const pre = f.pre;
  const float* const pitch = f.pitch;
  for (size_t u = 0; u < len; ++u) v.q[u] = line_read(pre, pre_mask, (counter + u) & pre_mask, P);
  float hs = f.hs;
  DcBlocker dc = f.halo_dc;
  for (size_t u = 0; u < len; ++u) {
    const size_t w = (pitch_w + u) & pitch_mask;
    const float h = line_read(pitch, pitch_mask, w, W * v.e[u] + 2.0f) * v.w1[u] +
                    line_read(pitch, pitch_mask, w, W * v.e2[u] + 2.0f) * v.w2[u];
    hs += (dc.step(h) - hs) * 0.35f;
    v.nn[u] = hs;
  }
  f.hs = hs;
  f.halo_dc = dc;
  const float s = f.s;
  for (size_t u = 0; u < len; ++u) {
    // Feed, soft-clipped.
    float x = (v.q[u] * (1.0f - v.z[u]) + v.nn[u] * s * (1.0f - v.z[u])) * 0.5f;
    x = x < -3.0f ? -3.0f : (3.0f < x ? 3.0f : x);  // as std::clamp
    v.nn[u] = cubic_soft_clip_ltr(x, 2.0f);
  }
  for (size_t k = 0; k < 4; ++k) {
    if (f.ap_len[k] == 0) continue;
    float* const buf = f.ap_buf[k];
    const size_t n = f.ap_len[k];
    size_t pos = f.ap_pos[k];
    for (size_t u = 0; u < len; ++u) {
      float& cell = buf[pos];
      const float out = cell - 0.6f * v.nn[u];
      cell = out * 0.6f + v.nn[u];
      v.nn[u] = out;
      if (++pos == n) pos = 0;
    }
    f.ap_pos[k] = pos;
  }
  const lanes::F8 gains = f.gains;
  const size_t line_mask = f.line_mask;
  float* const lines = f.lines;
  for (size_t u = 0; u < len; ++u) {
    const lanes::F8 fed = (v.z[u] * (1.0f - gains) + gains) * v.mx[u] + v.nn[u] + 1e-20f;
    std::memcpy(lines + ((counter + u) & line_mask) * 8, &fed, sizeof fed);
  }
}

// The output pair through the low cut, metered, mixed with the dry input in place.
VQ_SHIMMER_INLINE void output_stage(Frames& f, const ChunkValues& v, float* left, float* right, size_t len) {
  Biquad hl = f.hl, hr = f.hr;
  float meter = f.meter;
  const float mix = f.mix;
  float wl[kMaxChunk], wr[kMaxChunk];
  for (size_t u = 0; u < len; ++u) {
    wl[u] = hl.process(v.tl[u]) * 0.5f;
    wr[u] = hr.process(v.tr[u]) * 0.5f;
  }
  for (size_t u = 0; u < len; ++u) meter += (std::max(std::fabs(wl[u]), std::fabs(wr[u])) - meter) * 0.001f;
  for (size_t u = 0; u < len; ++u) {
    left[u] = left[u] * (1.0f - mix) + wl[u] * mix;
    right[u] = right[u] * (1.0f - mix) + wr[u] * mix;
  }
  f.hl = hl;
  f.hr = hr;
  f.meter = meter;
}

// The network over n frames in place, in chunks of stages.
VQ_SHIMMER_INLINE void run_frames(Frames& f, float* left, float* right, size_t n) {
  const size_t chunk = chunk_frames(f);
  ChunkValues v;
  for (size_t start = 0; start < n; start += chunk) {
    const size_t len = std::min(chunk, n - start);
    phases_stage(f, v, left + start, right + start, len);
    lines_stage(f, v, len);
    feed_stage(f, v, len);
    output_stage(f, v, left + start, right + start, len);
    f.counter += len;
    f.pitch_w = (f.pitch_w + len) & f.pitch_mask;
  }
  f.ap_counter += n;
}

void run_frames_baseline(Frames& f, float* left, float* right, size_t n) { run_frames(f, left, right, n); }

#if VQ_DISPATCH_X86
// The same operations in AVX2 encodings (no fused multiply-add): the same samples, the eight lines in one
// register.
VQ_TARGET_AVX2 void run_frames_avx2(Frames& f, float* left, float* right, size_t n) {
  run_frames(f, left, right, n);
}
#endif

#undef VQ_SHIMMER_INLINE

}  // namespace

void ShimmerUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                          const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues || predelay_.size() < 3) return;
  const size_t n = std::min(left.size(), right.size());
  const float rate = rate_, a = rate / 48000.0f;
  if (v[8] != low_cut_) {
    low_cut_ = v[8];
    for (Biquad& b : hp_) butter_highpass(b, rate, v[8]);
  }
  const float u = (v[1] * 0.65f + 0.35f) * a;
  float L[8];
  for (int k = 0; k < 8; ++k) L[k] = u * kLineTunings[k];
  if (v[0] != decay_for_ || v[1] != size_for_) {
    decay_for_ = v[0];
    size_for_ = v[1];
    const float T = std::max(v[0], 0.1f) * rate;
    gain_sum_ = 0.0f;
    for (int k = 0; k < 8; ++k) {
      line_gains_[k] = rt60_gain(L[k], T);
      gain_sum_ += line_gains_[k];
    }
  }
  const float* g = line_gains_;
  const float gsum = gain_sum_;
  const float ratio = kRatios[value_index(v[4], 3)];
  const float P = std::clamp(v[7] * 0.001f * rate, 1.0f, static_cast<float>(predelay_.size()) - 2.0f);
  const float c = std::clamp(v[2], 0.0f, 1.0f) * 0.7f;
  const float s = (1.0f - gsum / 8.0f) * v[3] * 1.2f;
  const float freeze_step = (v[6] > 0.5f ? 1.0f : -1.0f) / (0.05f * rate);
  const float W = 0.09f * rate;
  const float shift_inc = (1.0f - ratio) / W;
  const float mod_inc = 0.6f / rate;
  const bool mod_on = v[5] > 0.0f;
  const float D = v[5] * 14.0f * a;
  const float mix = v[9];
  const size_t pre_mask = predelay_.size() - 1, pitch_mask = pitch_.size() - 1;
  const size_t line_mask = line_len_ - 1;
  const float line_top = static_cast<float>(line_len_) - 2.0f;
  Frames f;
  f.freeze_step = freeze_step;
  f.P = P;
  f.shift_inc = shift_inc;
  f.W = W;
  f.s = s;
  f.c = c;
  f.mod_inc = mod_inc;
  f.D = D;
  f.mix = mix;
  f.line_top = line_top;
  f.mod_on = mod_on;
  f.lens = lanes::F8{L[0], L[1], L[2], L[3], L[4], L[5], L[6], L[7]};
  // The whole-sample lengths are taken when freezing begins and kept until it has ended: a size moved
  // while frozen would jump the exact reads by whole samples, and the lossless loop keeps every jump.
  // The release then cross-fades onto the new lengths.
  if (freeze_ <= 0.0f)
    for (int k = 0; k < 8; ++k) held_[k] = std::round(L[k]);
  f.held_apart = false;
  for (int k = 0; k < 8; ++k) {
    f.held[k] = held_[k];
    f.held_apart = f.held_apart || held_[k] != std::round(L[k]);
  }
  f.gains = lanes::F8{g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]};
  f.pre_mask = pre_mask;
  f.pitch_mask = pitch_mask;
  f.line_mask = line_mask;
  f.pre = predelay_.data();
  f.pitch = pitch_.data();
  f.lines = lines_.data();
  f.z = freeze_;
  f.e = shift_phase_;
  f.hs = shift_smooth_;
  f.m = mod_phase_;
  f.meter = meter_;
  // Both windows and the line modulation come from phasors rotated once per frame and set exactly at the
  // start of every call: the windows' sin^2(pi e) and cos^2(pi e) (= sin^2(pi frac(e + 1/2))) have
  // period 1 in e, so the phase's wrap does not disturb them.
  constexpr float kPi = std::numbers::pi_v<float>;
  if (ratio != ratio_for_) {
    ratio_for_ = ratio;
    sweep_c_ = std::cos(kPi * shift_inc);
    sweep_s_ = std::sin(kPi * shift_inc);
  }
  f.wr_c = sweep_c_;
  f.wr_s = sweep_s_;
  f.wc = std::cos(kPi * f.e);
  f.ws = std::sin(kPi * f.e);
  f.mr_c = mod_c_;
  f.mr_s = mod_s_;
  f.mcos = std::cos(2.0f * kPi * f.m);
  f.msin = std::sin(2.0f * kPi * f.m);
  for (size_t k = 0; k < 4; ++k) {
    f.ap_pos[k] = allpass_[k].empty() ? 0 : ap_counter_ % allpass_[k].size();
    f.ap_buf[k] = allpass_[k].data();
    f.ap_len[k] = allpass_[k].size();
  }
  f.counter = counter_;
  f.pitch_w = pitch_w_;
  f.ap_counter = ap_counter_;
  f.damp = damp_;
  f.hl = hp_[0];
  f.hr = hp_[1];
  f.halo_dc = halo_dc_;
  f.rise = rise_;
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    run_frames_avx2(f, left.data(), right.data(), n);
  } else {
    run_frames_baseline(f, left.data(), right.data(), n);
  }
#else
  run_frames_baseline(f, left.data(), right.data(), n);
#endif
  damp_ = f.damp;
  hp_ = {f.hl, f.hr};
  counter_ = f.counter;
  pitch_w_ = f.pitch_w;
  ap_counter_ = f.ap_counter;
  freeze_ = f.z;
  shift_phase_ = f.e;
  shift_smooth_ = f.hs;
  halo_dc_ = f.halo_dc;
  rise_ = f.rise;
  mod_phase_ = f.m;
  meter_ = f.meter;
}

}  // namespace vq::yfx
