// The reverb device frame (pre-delay, algorithm crossfade, wet filters, width, ducking, mix, meters)
// and the per-sample kernels of both networks, specialised per algorithm family.
//
// [SECTION] Line reads
// [SECTION] Rows and set-up helpers
// [SECTION] Segment constants
// [SECTION] Network kernels
// [SECTION] Block stages
// [SECTION] Device operations
#include "engine/dsp/space/reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/space/reverb_networks.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

using reverb_detail::AlgoProfile;
using reverb_detail::LineTargets;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Line slots inside Reverb::lines: the 8 feedback lines and the 8 space allpasses are stored interleaved
// (sample p of lane k at 8p + k within their block of 8 lines), so that a sample's 8 writes are one store.
constexpr int kFeedbackLine = 0;
constexpr int kSpaceAllpass = 8;
constexpr int kDiffuserL = 16;
constexpr int kDiffuserR = 20;

#define VQ_REVERB_INLINE __attribute__((always_inline)) inline

// [SECTION] Line reads

// Samples are processed in chunks of at most this many (fewer where a delay is shorter).
constexpr uint32_t kChunk = 64;

// A line read at a delay: the two neighbours and the weight of the later one. The delay is clamped to
// [1, max_delay] (NaN to 1), so no read touches the write position and the reads of a sample can all come
// before its writes.
struct ReadAt {
  int32_t lo, hi;
  float frac;
};

VQ_REVERB_INLINE ReadAt locate(float delay, int32_t n, float max_delay, int32_t w) {
  float d = delay >= 1.0f ? delay : 1.0f;
  d = d < max_delay ? d : max_delay;
  const int32_t di = static_cast<int32_t>(d);
  int32_t lo = w + n - 1 - di;
  lo = lo >= n ? lo - n : lo;
  int32_t hi = lo + 1;
  hi = hi >= n ? hi - n : hi;
  return {lo, hi, 1.0f - (d - static_cast<float>(di))};
}

// The whole-sample part of a clamped delay.
VQ_REVERB_INLINE int32_t whole_delay(float delay, float max_delay) {
  float d = delay >= 1.0f ? delay : 1.0f;
  d = d < max_delay ? d : max_delay;
  return static_cast<int32_t>(d);
}

// Eight lanes, one per feedback line. Kept inside function bodies (never passed by value) so that the
// baseline build, which splits them into two halves, has no vector arguments in its calling convention.
using lanes::F8;
using lanes::I8;

VQ_REVERB_INLINE void flush8(F8& v) {
  const F8 mag = (F8)((I8)v & 0x7FFFFFFF);
  v = mag < 1e-20f ? F8{} : v;
}

// Eight reads of one sample from eight interleaved lines of one length sharing the write index w. The
// index work is lane-parallel, the loads are eight scalar pairs.
VQ_REVERB_INLINE void read_lanes(const float* base, const F8& delay, int32_t n, float max_delay, int32_t w,
                                 F8& out) {
  F8 d = delay >= 1.0f ? delay : 1.0f;
  d = d < max_delay ? d : max_delay;
  const I8 di = __builtin_convertvector(d, I8);
  const F8 frac = 1.0f - (d - __builtin_convertvector(di, F8));
  I8 lo = (w + n - 1) - di;
  lo = lo >= n ? lo - n : lo;
  I8 hi = lo + 1;
  hi = hi >= n ? hi - n : hi;
  const I8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  lo = lo * 8 + lane;
  hi = hi * 8 + lane;
  const F8 a = {base[lo[0]], base[lo[1]], base[lo[2]], base[lo[3]],
                base[lo[4]], base[lo[5]], base[lo[6]], base[lo[7]]};
  const F8 b = {base[hi[0]], base[hi[1]], base[hi[2]], base[hi[3]],
                base[hi[4]], base[hi[5]], base[hi[6]], base[hi[7]]};
  out = a + (b - a) * frac;
}

// One line read for each of `count` consecutive samples (write index w0 + i, wrapping) at delay d[i], or
// at d[0] throughout when `steady`: then the reads walk the line in order and run as one vector loop.
VQ_REVERB_INLINE void read_column(const float* __restrict line, int32_t n, float max_delay, int32_t w0,
                                  const float* d, bool steady, float* __restrict out, uint32_t count) {
  if (steady) {
    const ReadAt at = locate(d[0], n, max_delay, w0);
    if (at.lo + static_cast<int32_t>(count) < n) {
      const float* p = line + at.lo;
      const float* q = p + 1;
      const float f = at.frac;
      for (size_t i = 0; i < count; ++i) out[i] = p[i] + (q[i] - p[i]) * f;
      return;
    }
  }
  uint32_t i = 0;
  int32_t w = w0;
  if (!steady && n >= 2 * static_cast<int32_t>(kChunk)) {
    // Eight samples at a time; w0 + i stays below 2n, so one subtraction wraps every index.
    const I8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    for (; i + 8 <= count; i += 8) {
      F8 dv;
      std::memcpy(&dv, d + i, sizeof(dv));
      dv = dv >= 1.0f ? dv : 1.0f;
      dv = dv < max_delay ? dv : max_delay;
      const I8 di = __builtin_convertvector(dv, I8);
      const F8 frac = 1.0f - (dv - __builtin_convertvector(di, F8));
      I8 wv = (w0 + static_cast<int32_t>(i)) + lane;
      wv = wv >= n ? wv - n : wv;
      I8 lo = wv + (n - 1) - di;
      lo = lo >= n ? lo - n : lo;
      I8 hi = lo + 1;
      hi = hi >= n ? hi - n : hi;
      const F8 a = {line[lo[0]], line[lo[1]], line[lo[2]], line[lo[3]],
                    line[lo[4]], line[lo[5]], line[lo[6]], line[lo[7]]};
      const F8 b = {line[hi[0]], line[hi[1]], line[hi[2]], line[hi[3]],
                    line[hi[4]], line[hi[5]], line[hi[6]], line[hi[7]]};
      const F8 v = a + (b - a) * frac;
      std::memcpy(out + i, &v, sizeof(v));
    }
    w = w0 + static_cast<int32_t>(i);
    if (w >= n) w -= n;
  }
  for (; i < count; ++i) {
    const ReadAt at = locate(d[steady ? 0 : i], n, max_delay, w);
    const float a = line[at.lo];
    out[i] = a + (line[at.hi] - a) * at.frac;
    if (++w >= n) w = 0;
  }
}

inline float max_delay_for(uint32_t len) { return std::max(1.0f, static_cast<float>(len) - 2.0f); }

// [SECTION] Rows and set-up helpers

constexpr std::array<std::string_view, 14> kRows = {
    "size",    "damping",       "predelay_ms", "low_cut",   "width",    "mix",   "algo",
    "decay_s", "predelay_sync", "high_cut",    "mod_depth", "mod_rate", "early", "duck",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

enum class WetFilter { LowPass, HighPass };

void design_wet_filter(Biquad& bq, WetFilter shape, float rate, float freq) {
  const double f = std::clamp(static_cast<double>(freq), 10.0, 0.49 * rate);
  const double w = 2.0 * std::numbers::pi * f / rate;
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 1.414;
  const double a0 = 1.0 + alpha;
  if (shape == WetFilter::LowPass) {
    bq.b0 = bq.b2 = static_cast<float>((1.0 - cw) / 2.0 / a0);
    bq.b1 = static_cast<float>((1.0 - cw) / a0);
  } else {
    bq.b0 = bq.b2 = static_cast<float>((1.0 + cw) / 2.0 / a0);
    bq.b1 = static_cast<float>(-(1.0 + cw) / a0);
  }
  bq.a1 = static_cast<float>(-2.0 * cw / a0);
  bq.a2 = static_cast<float>((1.0 - alpha) / a0);
}

void reset_phasors(Reverb& r) {
  for (int k = 0; k < Reverb::kLines; ++k) {
    r.phasor_c[k] = std::cos(0.77f * static_cast<float>(k));
    r.phasor_s[k] = std::sin(0.77f * static_cast<float>(k));
  }
}

void zero(std::vector<float>& v) {
  if (!v.empty()) std::memset(v.data(), 0, v.size() * sizeof(float));
}

// [SECTION] Segment constants

// Per-segment constants: fixed for a run of samples of one algorithm.
struct Segment {
  // line targets
  LineTargets targets;
  // delay network
  std::array<float, 8> tap_samples{};  // tap time in samples at h = 1
  std::array<float, 8> tap_gain{};
  std::array<float, 4> diffuser_samples{};
  std::array<float, 8> space_base{};  // space allpass base delay per line, samples
  float diffuser_coeff = 0.0f;
  float early_level = 0.0f;
  float output_level = 0.0f;
  float mod_samples = 0.0f;  // modulation depth at mod_depth 1, samples
  float rot_c = 1.0f, rot_s = 0.0f;
  // classic network
  uint32_t classic_offset = 1;  // integer pre-delay
  float classic_d1 = 0.0f, classic_d2 = 1.0f, classic_feedback = 0.7f;
};

// The delay network's line targets: the memo's when the values they come from are unchanged (the
// powers of the computation cost as much as a few frames of a small block).
LineTargets line_targets(Reverb& r) {
  const std::array<uint32_t, 5> key = {
      r.algo_active, std::bit_cast<uint32_t>(r.sample_rate), std::bit_cast<uint32_t>(r.size.target),
      std::bit_cast<uint32_t>(r.decay_s), std::bit_cast<uint32_t>(r.damping)};
  Reverb::TargetsMemo& m = r.targets_memo;
  LineTargets t;
  if (m.valid && m.key == key) {
    t.delay = m.delay;
    t.gain = m.gain;
    t.damp = m.damp;
    return t;
  }
  t = reverb_detail::fdn_targets(r);
  m.key = key;
  m.delay = t.delay;
  m.gain = t.gain;
  m.damp = t.damp;
  m.valid = true;
  return t;
}

// Steps 4 and 5 of a block for the active algorithm: targets (delay network only), snap, rotation and
// the classic constants. Also run right after an algorithm switch inside a block.
Segment begin_segment(Reverb& r) {
  Segment s;
  const float rate = r.sample_rate;
  if (r.algo_active >= 1) {
    s.targets = line_targets(r);
    if (r.snap || r.line_delay[0] == 0.0f) {
      r.line_delay = s.targets.delay;
      r.line_gain = s.targets.gain;
      r.line_damp = s.targets.damp;
      r.snap = false;
    }
    const AlgoProfile& p = reverb_detail::algo_profile(r.algo_active);
    for (int j = 0; j < 8; ++j) {
      s.tap_samples[j] = p.tap_ms[j] * 0.001f * rate;
      s.tap_gain[j] = p.tap_gain[j];
    }
    for (int j = 0; j < 4; ++j) s.diffuser_samples[j] = p.diffuser_ms[j] * 0.001f * rate;
    for (int k = 0; k < 8; ++k) {
      s.space_base[k] = p.space_allpass_ms * (0.8f + 0.05f * static_cast<float>(k)) * 0.001f * rate;
    }
    s.diffuser_coeff = p.diffuser_coeff;
    s.early_level = p.early_level;
    s.output_level = p.output_level;
    s.mod_samples = p.mod_depth_ms * 0.001f * rate;
    const float w = kTwoPi * r.mod_rate / rate;
    s.rot_c = std::cos(w);
    s.rot_s = std::sin(w);
  } else {
    // Clamped so that an embedding owner cannot push the combs past unity loop gain.
    const float damping = std::clamp(r.damping, 0.0f, 1.0f);
    s.classic_d1 = 0.4f * damping;
    s.classic_d2 = 1.0f - s.classic_d1;
    s.classic_feedback = 0.28f * std::clamp(r.size.target, 0.0f, 1.0f) + 0.7f;
    if (r.predelay_sync > 0.0f) {
      s.classic_offset = saturate_cast<uint32_t>(r.predelay_target);
    } else {
      const int64_t o = saturate_cast<int64_t>(r.predelay_ms * 0.001f * rate);
      s.classic_offset = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(o, 1), r.pre_len - 1));
    }
    s.classic_offset = std::clamp<uint32_t>(s.classic_offset, 1, r.pre_len - 1);
  }
  return s;
}

// [SECTION] Network kernels

// The network families that get their own kernel.
enum class Net { Classic, Plate, Early, Space };

struct Wet {
  float l, r;
};

VQ_REVERB_INLINE Wet classic_tick(Reverb& r, const Segment& s, Biquad& low_l, Biquad& low_r, float xl,
                                  float xr, float width) {
  float x = (xl + xr) * 0.015f;
  uint32_t ri = r.pre_w + r.pre_len - s.classic_offset;
  if (ri >= r.pre_len) ri -= r.pre_len;
  const float e = r.pre_l[ri];
  r.pre_l[r.pre_w] = x;
  float out[2];
  for (int side = 0; side < 2; ++side) {
    float sum = 0.0f;
    for (CombFilter& c : r.combs[side]) {
      const float o = c.buf[c.index];
      c.state = flush_tiny(o * s.classic_d2 + c.state * s.classic_d1);
      c.buf[c.index] = flush_tiny(e + c.state * s.classic_feedback);
      if (++c.index >= c.buf.size()) c.index = 0;
      sum += o;
    }
    for (AllpassFilter& a : r.allpasses[side]) {
      const float b = a.buf[a.index];
      a.buf[a.index] = flush_tiny(0.5f * b + sum);
      sum = b - sum;
      if (++a.index >= a.buf.size()) a.index = 0;
    }
    out[side] = sum;
  }
  const float L = low_l.process(out[0]);
  const float R = low_r.process(out[1]);
  const float a = 0.5f + width * 0.5f, b = 0.5f - width * 0.5f;
  return {3.0f * (a * L + b * R), 3.0f * (a * R + b * L)};
}

// Samples are processed in chunks: first the per-sample frame values (fade, smoothers, inputs), then the
// parts of the delay network that do not feed back (pre-delay reads, reflections, input diffusion) as
// loops over the chunk, then the feedback lines sample by sample, then the output frame.
struct Chunk {
  uint32_t count;
  float xl[kChunk], xr[kChunk];  // inputs, non-finite samples replaced by 0
  float fade[kChunk];
  float u[kChunk], size[kChunk], h[kChunk];  // pre-delay (samples), size smoother, size factor
  float depth[kChunk], early[kChunk], width[kChunk], mix[kChunk], duck[kChunk];
  float gain[kChunk];              // fade and ducking
  float xd[kChunk], xc[kChunk];    // diffused input of the feedback lines, left and right
  float erl[kChunk], err[kChunk];  // early reflections
  float wl[kChunk], wr[kChunk];    // network output after the width stage
};

// Delays of the feed-forward reads of a chunk: reflection taps (left, right) and diffusers.
struct Delays {
  float tap_l[8][kChunk], tap_r[8][kChunk];
  float diff_l[4][kChunk], diff_r[4][kChunk];
};

// The delay network's state, copied out of the record for a segment so that line writes cannot alias it.
struct FdnKernel {
  float* pre_l;
  float* pre_r;
  int32_t pre_len;
  float pre_max;
  float* lines;
  int32_t len;
  float line_max;
  int32_t w, pw;
  uint32_t counter;
  F8 delay, gain, damp, state, pc, ps;
  F8 target_delay, target_gain, target_damp;
  float* fb;  // interleaved feedback lines
  float* ap;  // interleaved space allpasses

  FdnKernel(Reverb& r, const LineTargets& t)
      : pre_l(r.pre_l.data()),
        pre_r(r.pre_r.data()),
        pre_len(static_cast<int32_t>(r.pre_len)),
        pre_max(max_delay_for(r.pre_len)),
        lines(r.lines.data()),
        len(static_cast<int32_t>(r.line_len)),
        line_max(max_delay_for(r.line_len)),
        w(static_cast<int32_t>(r.line_w)),
        pw(static_cast<int32_t>(r.pre_w)),
        counter(r.sample_counter),
        fb(line(kFeedbackLine)),
        ap(line(kSpaceAllpass)) {
    for (int k = 0; k < 8; ++k) {
      delay[k] = r.line_delay[k];
      gain[k] = r.line_gain[k];
      damp[k] = r.line_damp[k];
      state[k] = r.damp_state[k];
      pc[k] = r.phasor_c[k];
      ps[k] = r.phasor_s[k];
      target_delay[k] = t.delay[k];
      target_gain[k] = t.gain[k];
      target_damp[k] = t.damp[k];
    }
  }

  void store(Reverb& r) const {
    r.line_w = static_cast<uint32_t>(w);
    r.pre_w = static_cast<uint32_t>(pw);
    r.sample_counter = counter;
    for (int k = 0; k < 8; ++k) {
      r.line_delay[k] = delay[k];
      r.line_gain[k] = gain[k];
      r.line_damp[k] = damp[k];
      r.damp_state[k] = state[k];
      r.phasor_c[k] = pc[k];
      r.phasor_s[k] = ps[k];
    }
  }

  float* line(int k) const { return lines + static_cast<size_t>(k) * static_cast<size_t>(len); }

  VQ_REVERB_INLINE void glide_lines(float c_delay, float c30) {
    delay += (target_delay - delay) * c_delay;
    gain += (target_gain - gain) * c30;
    damp += (target_damp - damp) * c30;
  }

  // Delays of the feed-forward reads of a chunk, per sample (one value each when `steady`: size and
  // pre-delay constant over the chunk). Even taps read at their time on their own side and 1.07 times
  // later on the other, odd taps the other way round; the right diffusers are 1.071 times longer.
  template <bool kTaps>
  VQ_REVERB_INLINE static void feed_forward_delays(const Segment& s, const Chunk& c, bool steady, Delays& d) {
    const uint32_t samples = steady ? 1 : c.count;
    if constexpr (kTaps) {
      for (int j = 0; j < 8; ++j) {
        const bool even = (j & 1) == 0;
        const float tap = s.tap_samples[j];
        for (uint32_t i = 0; i < samples; ++i) {
          const float t = tap * c.h[i] + c.u[i];
          d.tap_l[j][i] = even ? t : 1.07f * t;
          d.tap_r[j][i] = even ? 1.07f * t : t;
        }
      }
    }
    for (int j = 0; j < 4; ++j) {
      const float diffuser = s.diffuser_samples[j];
      for (uint32_t i = 0; i < samples; ++i) {
        const float t = diffuser * c.h[i];
        d.diff_l[j][i] = t;
        d.diff_r[j][i] = 1.071f * t;
      }
    }
  }

  // The largest chunk (at most c.count) for which the feed-forward passes may run ahead: the pre-delay
  // lines take the chunk's input first, so no read may reach back into the ring ahead of the write index
  // (count <= P - 1 - longest whole delay); the diffusers are read before the chunk writes them, so every
  // read must reach back before the chunk (count <= shortest whole delay).
  template <bool kTaps>
  VQ_REVERB_INLINE uint32_t feed_forward_limit(const Chunk& c, bool steady, const Delays& d) const {
    const uint32_t samples = steady ? 1 : c.count;
    int32_t longest = 0, shortest = len;
    const auto longer = [&](const float* col) {
      for (uint32_t i = 0; i < samples; ++i) longest = std::max(longest, whole_delay(col[i], pre_max));
    };
    const auto shorter = [&](const float* col) {
      for (uint32_t i = 0; i < samples; ++i) shortest = std::min(shortest, whole_delay(col[i], line_max));
    };
    longer(c.u);
    if constexpr (kTaps) {
      for (int j = 0; j < 8; ++j) {
        longer(d.tap_l[j]);
        longer(d.tap_r[j]);
      }
    }
    for (int j = 0; j < 4; ++j) {
      shorter(d.diff_l[j]);
      shorter(d.diff_r[j]);
    }
    const int32_t limit = std::max(1, std::min(pre_len - 1 - longest, shortest));
    return std::min(c.count, static_cast<uint32_t>(limit));
  }

  // Pre-delay reads, reflections and input diffusion of a chunk: fills xd, xc (and erl, err).
  template <bool kTaps>
  VQ_REVERB_INLINE void feed_forward(const Segment& s, Chunk& c, bool steady, const Delays& d) {
    const uint32_t count = c.count;
    float pl[kChunk], pr[kChunk];
    // With a chunk of one sample the reads come first, as everywhere else; longer chunks were limited so
    // that writing their input first changes no read.
    if (count > 1) write_run(pre_l, pre_r, pre_len, pw, c.xl, c.xr, count);
    read_column(pre_l, pre_len, pre_max, pw, c.u, steady, pl, count);
    read_column(pre_r, pre_len, pre_max, pw, c.u, steady, pr, count);
    if constexpr (kTaps) {
      float vl[kChunk], vr[kChunk];
      for (uint32_t i = 0; i < count; ++i) c.erl[i] = c.err[i] = 0.0f;
      for (int j = 0; j < 8; ++j) {
        const float g = s.tap_gain[j];
        const bool even = (j & 1) == 0;
        const float gl = even ? g : 0.6f * g, gr = even ? 0.6f * g : g;
        read_column(pre_l, pre_len, pre_max, pw, d.tap_l[j], steady, vl, count);
        read_column(pre_r, pre_len, pre_max, pw, d.tap_r[j], steady, vr, count);
        for (uint32_t i = 0; i < count; ++i) {
          c.erl[i] += gl * vl[i];
          c.err[i] += gr * vr[i];
        }
      }
    }
    if (count == 1) write_run(pre_l, pre_r, pre_len, pw, c.xl, c.xr, 1);

    for (uint32_t i = 0; i < count; ++i) {
      c.xd[i] = pl[i];
      c.xc[i] = pr[i];
    }
    const float a = s.diffuser_coeff;
    for (int j = 0; j < 4; ++j) {
      float m[kChunk];
      read_column(line(kDiffuserL + j), len, line_max, w, d.diff_l[j], steady, m, count);
      diffuse(line(kDiffuserL + j), w, a, m, c.xd, count);
      read_column(line(kDiffuserR + j), len, line_max, w, d.diff_r[j], steady, m, count);
      diffuse(line(kDiffuserR + j), w, a, m, c.xc, count);
    }
  }

  VQ_REVERB_INLINE static void write_run(float* __restrict l, float* __restrict r, int32_t n, int32_t w0,
                                         const float* xl, const float* xr, uint32_t count) {
    uint32_t i = 0;
    int32_t at = w0;
    while (i < count) {
      const uint32_t run = std::min(count - i, static_cast<uint32_t>(n - at));
      std::memcpy(l + at, xl + i, run * sizeof(float));
      std::memcpy(r + at, xr + i, run * sizeof(float));
      i += run;
      at = 0;
    }
  }

  // One allpass stage of the input diffusion over a chunk: x[i] goes into the line at the write index of
  // sample i, m[i] is what the line gave back for that sample.
  VQ_REVERB_INLINE void diffuse(float* __restrict ln, int32_t w0, float a, const float* __restrict m,
                                float* __restrict x, uint32_t count) const {
    uint32_t i = 0;
    int32_t at = w0;
    while (i < count) {
      const uint32_t run = std::min(count - i, static_cast<uint32_t>(len - at));
      float* __restrict p = ln + at;
      const float* __restrict mm = m + i;
      float* __restrict xx = x + i;
      for (size_t t = 0; t < run; ++t) {
        const float v = xx[t] + a * mm[t];
        p[t] = flush_tiny(v);
        xx[t] = mm[t] - a * v;
      }
      i += run;
      at = 0;
    }
  }

  // The feedback lines of a chunk, one sample after the other: fills wl and wr.
  template <Net kNet>
  VQ_REVERB_INLINE void feedback(const Segment& s, Chunk& c, Biquad& low_l, Biquad& low_r, float c_delay,
                                 float c30) {
    constexpr bool kTaps = kNet == Net::Early || kNet == Net::Space;
    constexpr bool kSpace = kNet == Net::Space;
    const float odd_s = 1.13f * s.rot_s;
    const F8 rs = {s.rot_s, odd_s, s.rot_s, odd_s, s.rot_s, odd_s, s.rot_s, odd_s};
    F8 space_base;
    for (int k = 0; k < 8; ++k) space_base[k] = s.space_base[k];
    for (uint32_t i = 0; i < c.count; ++i) {
      glide_lines(c_delay, c30);
      const float depth = c.depth[i] * s.mod_samples;
      F8 y;
      read_lanes(fb, delay + depth * ps * (1.0f + 0.25f * pc), len, line_max, w, y);
      if constexpr (kSpace) {
        const float hs = std::min(c.h[i], 1.0f);
        F8 m;
        read_lanes(ap, pc * 0.3f * depth + space_base * hs, len, line_max, w, m);
        F8 t = y + 0.6f * m;
        y = m - 0.6f * t;
        flush8(t);
        std::memcpy(ap + 8 * static_cast<size_t>(w), &t, sizeof(t));
      }
      state = damp * state + (1.0f - damp) * y;
      flush8(state);
      y = state * gain;
      const float S = 0.25f * (((y[0] + y[1]) + (y[2] + y[3])) + ((y[4] + y[5]) + (y[6] + y[7])));
      const float xd = c.xd[i], xc = c.xc[i];
      F8 back = y - S + F8{xd, xc, xd, xc, xd, xc, xd, xc};
      flush8(back);
      std::memcpy(fb + 8 * static_cast<size_t>(w), &back, sizeof(back));

      const float early = c.early[i];
      const float lg = std::min(2.0f * (1.0f - early), 1.0f) * s.output_level * 0.5f;
      float ol = (y[0] + y[1] - y[2] + y[3] - y[4] - y[5] + y[6] - y[7]) * lg;
      float orr = (y[0] - y[1] + y[2] + y[3] - y[4] + y[5] - y[6] - y[7]) * lg;
      if constexpr (kTaps) {
        const float eg = std::min(2.0f * early, 1.0f) * s.early_level * s.output_level * 0.5f;
        ol += c.erl[i] * eg;
        orr += c.err[i] * eg;
      }
      const float L = low_l.process(ol);
      const float R = low_r.process(orr);

      const F8 pk = pc;
      pc = pk * s.rot_c - ps * rs;
      ps = ps * s.rot_c + pk * rs;
      if ((++counter & 255u) == 0) {
        for (int k = 0; k < 8; ++k) {
          const float mag = std::max(std::sqrt(pc[k] * pc[k] + ps[k] * ps[k]), 1e-6f);
          pc[k] /= mag;
          ps[k] /= mag;
        }
      }

      const float width = c.width[i];
      const float wa = 0.5f + width * 0.5f, wb = 0.5f - width * 0.5f;
      c.wl[i] = wa * L + wb * R;
      c.wr[i] = wa * R + wb * L;
      if (++w >= len) w = 0;
    }
  }

  VQ_REVERB_INLINE void advance_pre(uint32_t count) {
    pw += static_cast<int32_t>(count % static_cast<uint32_t>(pre_len));
    if (pw >= pre_len) pw -= pre_len;
  }
};

// [SECTION] Block stages

// Feeds one value to a peak meter (the rule of meter_push, kept inline for the sample loop).
VQ_REVERB_INLINE void meter_feed(Meter& m, TapRing& ring, float v) {
  if (v > m.held) m.held = v;
  if (++m.count >= m.decimation) {
    tap_ring_push(ring, m.held);
    m.held = m.reset;
    m.count = 0;
  }
}

void switch_algorithm(Reverb& r) {
  r.fade_gain = 0.0f;
  r.algo_active = r.algo_requested;
  reverb_clear(r);
  // The delay network keeps raw input in the pre-delay lines and the classic network a scaled mono
  // feed; a stale line would burst into the new algorithm.
  zero(r.pre_l);
  zero(r.pre_r);
  r.snap = true;
}

// The frame parameters' glides, stepped in local copies; only the values go back.
struct SegmentGlides {
  OnePoleSmoother pre, size, depth, early, width, mix, duck;

  // After a chunk was cut short: the glides stand where its last kept frame left them.
  VQ_REVERB_INLINE void settle(const Chunk& c, uint32_t count) {
    pre.value = c.u[count - 1];
    size.value = c.size[count - 1];
    depth.value = c.depth[count - 1];
    early.value = c.early[count - 1];
    width.value = c.width[count - 1];
    mix.value = c.mix[count - 1];
    duck.value = c.duck[count - 1];
  }
};

// Frame values into the chunk (fade, inputs, glided parameters), up to the sample where a fade-out
// reaches 0: that sample belongs to the next algorithm. Returns how many frames were filled.
VQ_REVERB_INLINE uint32_t fill_frames(Chunk& c, SegmentGlides& g, const float* left, const float* right,
                                      uint32_t count, float fade, float fade_step, bool switching,
                                      bool& fade_done, bool& switch_now) {
  float fd = fade;
  uint32_t t = 0;
  for (; t < count; ++t) {
    if (!fade_done && fd < 1.0f) {
      if (!switching) {
        fd = std::min(fd + fade_step, 1.0f);
      } else {
        fd -= fade_step;
        if (fd <= 0.0f) {
          switch_now = true;
          break;
        }
      }
    }
    fade_done = false;
    c.fade[t] = fd;
    float xl = left[t], xr = right[t];
    // A non-finite input sample would poison every feedback line for good.
    if (!std::isfinite(xl)) xl = 0.0f;
    if (!std::isfinite(xr)) xr = 0.0f;
    c.xl[t] = xl;
    c.xr[t] = xr;
    c.u[t] = g.pre.step();
    c.size[t] = g.size.step();
    c.h[t] = std::clamp(c.size[t], 0.0f, 1.0f) + 0.5f;
    c.depth[t] = g.depth.step();
    c.early[t] = g.early.step();
    c.width[t] = g.width.step();
    c.mix[t] = g.mix.step();
    c.duck[t] = g.duck.step();
  }
  return t;
}

// The ducker's envelope and reduction, and each frame's wet gain (fade times ducking).
struct SegmentDucker {
  float env, gr;
  float a_env, r_env, a_gr, r_gr;
  float last_gr = 0.0f, last_gain = 1.0f;

  VQ_REVERB_INLINE void gains(Chunk& c, uint32_t count, Meter& m_in, TapRing& meter_in) {
    for (uint32_t j = 0; j < count; ++j) {
      const float x = std::max(std::fabs(c.xl[j]), std::fabs(c.xr[j]));
      const float d = c.duck[j];
      if (d <= 0.0001f && gr < 0.001f) {
        env = 0.0f;
        gr = 0.0f;
      } else {
        env = x + (env - x) * (x > env ? a_env : r_env);
        // Well above -25 dBFS and well below -45 dBFS the clamp decides alone: no logarithm needed.
        float level;
        if (env >= 0.0625f) {
          level = 1.0f;
        } else if (env <= 0.004f) {
          level = 0.0f;
        } else {
          level = std::clamp((gain_to_db_log10(env, 1e-9f) + 45.0f) / 20.0f, 0.0f, 1.0f);
        }
        const float target = level * 24.0f * d;
        gr = target + (gr - target) * (target > gr ? a_gr : r_gr);
        env = flush_tiny(env);
        gr = flush_tiny(gr);
      }
      float g = std::min(c.fade[j], 1.0f);
      if (gr != 0.0f) {
        // A held reduction (steady input) keeps its gain.
        if (gr != last_gr) {
          last_gr = gr;
          last_gain = std::exp(-gr * (std::numbers::ln10_v<float> / 20.0f));
        }
        g *= last_gain;
      }
      c.gain[j] = g;
      meter_feed(m_in, meter_in, x);
    }
  }
};

// The wet filters' high cut, the wet gain and the dry/wet mix into the output. The high cut runs while
// it is left out, so that its states are current when it comes in; `blend` (its share of the wet signal)
// steps by `blend_step` towards 1 while it is in, towards 0 while out.
VQ_REVERB_INLINE void mix_output(const Chunk& c, uint32_t count, bool high_cut, float& blend,
                                 float blend_step, Biquad& high_l, Biquad& high_r, Meter& m_wet,
                                 TapRing& meter_wet, float* left, float* right) {
  const float target = high_cut ? 1.0f : 0.0f;
  for (uint32_t j = 0; j < count; ++j) {
    float wl = c.wl[j], wr = c.wr[j];
    const float hl = high_l.process(wl), hr = high_r.process(wr);
    if (blend != target) {
      blend = high_cut ? std::min(blend + blend_step, 1.0f) : std::max(blend - blend_step, 0.0f);
      wl += (hl - wl) * blend;
      wr += (hr - wr) * blend;
    } else if (high_cut) {
      wl = hl;
      wr = hr;
    }
    const float g = c.gain[j];
    const float el = flush_tiny(wl * g), er = flush_tiny(wr * g);
    meter_feed(m_wet, meter_wet, std::max(std::fabs(el), std::fabs(er)));
    const float m = c.mix[j];
    left[j] = c.xl[j] * (1.0f - m) + el * m;
    right[j] = c.xr[j] * (1.0f - m) + er * m;
  }
}

// Runs samples [i, n) with the network of the active algorithm until the block ends or an algorithm
// switch happens; returns the index of the first sample not yet processed. `fade_done` tells that the
// fade of sample i was already applied (right after a switch).
template <Net kNet>
VQ_REVERB_INLINE size_t run_segment_body(Reverb& r, const Segment& s, float* left, float* right, size_t i,
                                         size_t n, bool fade_done) {
  constexpr bool kTaps = kNet == Net::Early || kNet == Net::Space;
  const float c30 = r.c30;
  const float c_delay = 0.12f * c30;
  const float fade_step = 1.0f / (0.015f * r.sample_rate);
  const bool high_cut = r.high_cut_active;
  const float blend_step = 1.0f / (0.01f * r.sample_rate);
  float blend = r.high_cut_blend;
  const bool switching = r.algo_active != r.algo_requested;
  TapRing& meter_in = r.tap_shared->ring(0);
  TapRing& meter_wet = r.tap_shared->ring(1);
  Meter m_in = r.meters[0];
  Meter m_wet = r.meters[1];

  SegmentGlides glides{r.predelay, r.size, r.mod_depth, r.early, r.width, r.mix, r.duck};
  SegmentDucker ducker{r.duck_env, r.duck_gr_db, r.duck_att, r.duck_rel, r.duck_gr_att, r.duck_gr_rel};
  float fade = r.fade_gain;
  Biquad low_l = r.low_cut_l, low_r = r.low_cut_r, high_l = r.high_cut_l, high_r = r.high_cut_r;
  FdnKernel k(r, s.targets);
  Chunk c;
  Delays delays;
  bool switch_now = false;

  while (i < n && !switch_now) {
    c.count =
        fill_frames(c, glides, left + i, right + i, static_cast<uint32_t>(std::min<size_t>(kChunk, n - i)),
                    fade, fade_step, switching, fade_done, switch_now);
    if (c.count == 0) {
      fade = 0.0f;
      break;
    }

    bool steady = true;
    if constexpr (kNet != Net::Classic) {
      for (uint32_t j = 1; j < c.count; ++j) steady &= c.u[j] == c.u[0] && c.h[j] == c.h[0];
      FdnKernel::feed_forward_delays<kTaps>(s, c, steady, delays);
      const uint32_t limit = k.feed_forward_limit<kTaps>(c, steady, delays);
      if (limit < c.count) {
        c.count = limit;
        switch_now = false;  // the fade-out goes on in the next chunk
      }
    }
    const uint32_t count = c.count;
    fade = switch_now ? 0.0f : c.fade[count - 1];
    glides.settle(c, count);
    ducker.gains(c, count, m_in, meter_in);

    if constexpr (kNet == Net::Classic) {
      for (uint32_t j = 0; j < count; ++j) {
        r.pre_w = static_cast<uint32_t>(k.pw);
        const Wet wet = classic_tick(r, s, low_l, low_r, c.xl[j], c.xr[j], c.width[j]);
        c.wl[j] = wet.l;
        c.wr[j] = wet.r;
        if (++k.pw >= k.pre_len) k.pw = 0;
        if (++k.w >= k.len) k.w = 0;
      }
    } else {
      k.feed_forward<kTaps>(s, c, steady, delays);
      k.feedback<kNet>(s, c, low_l, low_r, c_delay, c30);
      k.advance_pre(count);
    }

    mix_output(c, count, high_cut, blend, blend_step, high_l, high_r, m_wet, meter_wet, left + i, right + i);
    i += count;
  }

  k.store(r);
  r.meters[0] = m_in;
  r.meters[1] = m_wet;
  r.low_cut_l = low_l;
  r.low_cut_r = low_r;
  r.high_cut_l = high_l;
  r.high_cut_r = high_r;
  r.high_cut_blend = blend;
  r.predelay.value = glides.pre.value;
  r.size.value = glides.size.value;
  r.mod_depth.value = glides.depth.value;
  r.early.value = glides.early.value;
  r.width.value = glides.width.value;
  r.mix.value = glides.mix.value;
  r.duck.value = glides.duck.value;
  r.duck_env = ducker.env;
  r.duck_gr_db = ducker.gr;
  r.fade_gain = fade;
  return i;
}

template <Net kNet>
size_t run_segment(Reverb& r, const Segment& s, float* left, float* right, size_t i, size_t n,
                   bool fade_done) {
  return run_segment_body<kNet>(r, s, left, right, i, n, fade_done);
}

#if VQ_DISPATCH_X86
// The same operations with AVX2 encodings and eight-lane index arithmetic (no fused multiply-add, so the
// results are the same bit for bit), for processors that have it.
template <Net kNet>
VQ_TARGET_AVX2 size_t run_segment_avx2(Reverb& r, const Segment& s, float* left, float* right, size_t i,
                                       size_t n, bool fade_done) {
  return run_segment_body<kNet>(r, s, left, right, i, n, fade_done);
}
#endif

size_t run_active(Reverb& r, const Segment& s, float* left, float* right, size_t i, size_t n,
                  bool fade_done) {
#if VQ_DISPATCH_X86
  // The classic kernel is scalar comb work and gains nothing from the wider encodings.
  if (r.algo_active != 0 && use_avx2()) {
    switch (r.algo_active) {
      case 1:
        return run_segment_avx2<Net::Plate>(r, s, left, right, i, n, fade_done);
      case 5:
        return run_segment_avx2<Net::Space>(r, s, left, right, i, n, fade_done);
      default:
        return run_segment_avx2<Net::Early>(r, s, left, right, i, n, fade_done);
    }
  }
#endif
  switch (r.algo_active) {
    case 0:
      return run_segment<Net::Classic>(r, s, left, right, i, n, fade_done);
    case 1:
      return run_segment<Net::Plate>(r, s, left, right, i, n, fade_done);
    case 5:
      return run_segment<Net::Space>(r, s, left, right, i, n, fade_done);
    default:
      return run_segment<Net::Early>(r, s, left, right, i, n, fade_done);
  }
}

void flush_states(Biquad& b) {
  if (std::fabs(b.s1) < 1e-20f && std::fabs(b.s2) < 1e-20f) {
    b.s1 = 0.0f;
    b.s2 = 0.0f;
  }
}

}  // namespace

// [SECTION] Device operations

Reverb::Reverb() : BoundDevice(2, 0) {
  // A missing or unreadable value takes its default; a map without an algorithm predates the choice and
  // keeps the classic one.
  bound = ParamBinding("reverb", kRows, ParamPolicy::FiniteOrDefault);
  bound.set_fallback(row("algo"), 0.0);
  reset_phasors(*this);
}

std::unique_ptr<Reverb> reverb_new() { return std::make_unique<Reverb>(); }

void reverb_prepare(Reverb& r, float sample_rate) {
  const float rate = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  r.sample_rate = rate;
  reverb_detail::classic_build(r, rate);
  r.line_len = saturate_cast<uint32_t>(0.26f * rate) + 8;
  r.lines.assign(static_cast<size_t>(r.line_len) * 24, 0.0f);
  r.line_w = 0;
  r.pre_len = std::max<uint32_t>(2, saturate_cast<uint32_t>(2.2f * rate));
  r.pre_l.assign(r.pre_len, 0.0f);
  r.pre_r.assign(r.pre_len, 0.0f);
  r.pre_w = 0;
  reset_phasors(r);

  const double sr = rate;
  const float c_size = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * sr)));
  const float c_pre = static_cast<float>(1.0 - std::exp(-1.0 / (0.15 * sr)));
  const float c_fast = static_cast<float>(1.0 - std::exp(-1.0 / (0.03 * sr)));
  r.size.coeff = c_size;
  r.predelay.coeff = c_pre;
  for (OnePoleSmoother* p : {&r.mod_depth, &r.early, &r.width, &r.mix, &r.duck}) p->coeff = c_fast;
  r.c30 = c_fast;
  r.duck_att = static_cast<float>(std::exp(-1.0 / (0.0005 * sr)));
  r.duck_rel = static_cast<float>(std::exp(-1.0 / (0.04 * sr)));
  r.duck_gr_att = static_cast<float>(std::exp(-1.0 / (0.008 * sr)));
  r.duck_gr_rel = static_cast<float>(std::exp(-1.0 / (0.25 * sr)));
  r.prepare_meters(rate);
}

void reverb_apply_params(Reverb& r) {
  const ParamBinding& p = r.bound;
  const float algo = static_cast<float>(p[row("algo")]);
  r.algo_requested = static_cast<uint32_t>(std::clamp<int64_t>(round_saturate<int64_t>(algo), 0, 5));
  if (!r.started) r.algo_active = r.algo_requested;

  r.size.set(static_cast<float>(p[row("size")]));
  r.damping = static_cast<float>(p[row("damping")]);
  r.decay_s = std::max(static_cast<float>(p[row("decay_s")]), 0.05f);
  r.predelay_ms = static_cast<float>(p[row("predelay_ms")]);
  r.predelay_sync = static_cast<float>(p[row("predelay_sync")]);
  r.width.set(static_cast<float>(p[row("width")]));
  r.mix.set(static_cast<float>(p[row("mix")]));
  r.mod_depth.set(static_cast<float>(p[row("mod_depth")]));
  r.early.set(static_cast<float>(p[row("early")]));
  r.duck.set(static_cast<float>(p[row("duck")]));
  r.mod_rate = static_cast<float>(p[row("mod_rate")]);

  const float high_cut = static_cast<float>(p[row("high_cut")]);
  r.high_cut_active = high_cut < 19990.0f;
  if (!r.started) r.high_cut_blend = r.high_cut_active ? 1.0f : 0.0f;
  // Left out, it keeps the cutoff it played with in the last block it was in: it fades out on it (a jump
  // to the top would ring), and values that pass within one block leave no trace.
  r.high_cut_hz = high_cut;
  const float designed = r.high_cut_active ? high_cut : r.high_cut_played;
  design_wet_filter(r.high_cut_l, WetFilter::LowPass, r.sample_rate, designed);
  design_wet_filter(r.high_cut_r, WetFilter::LowPass, r.sample_rate, designed);
  const float low_cut = static_cast<float>(p[row("low_cut")]);
  design_wet_filter(r.low_cut_l, WetFilter::HighPass, r.sample_rate, low_cut);
  design_wet_filter(r.low_cut_r, WetFilter::HighPass, r.sample_rate, low_cut);
}

void reverb_clear(Reverb& r) {
  for (auto& side : r.combs) {
    for (CombFilter& c : side) {
      zero(c.buf);
      c.state = 0.0f;
    }
  }
  for (auto& side : r.allpasses) {
    for (AllpassFilter& a : side) zero(a.buf);
  }
  zero(r.lines);
  r.damp_state.fill(0.0f);
  for (Biquad* b : {&r.low_cut_l, &r.low_cut_r, &r.high_cut_l, &r.high_cut_r}) b->reset();
}

void reverb_reset(Reverb& r) {
  reverb_clear(r);
  r.readouts.restart();
  zero(r.pre_l);
  zero(r.pre_r);
  r.duck_env = 0.0f;
  r.duck_gr_db = 0.0f;
  r.algo_active = r.algo_requested;
  r.fade_gain = 1.0f;
  r.high_cut_blend = r.high_cut_active ? 1.0f : 0.0f;
  r.snap = true;
  reset_phasors(r);
  for (OnePoleSmoother* p : {&r.size, &r.mod_depth, &r.early, &r.width, &r.mix, &r.duck, &r.predelay}) {
    p->value = p->target;
  }
  r.predelay.primed = false;
  r.sample_counter = 0;
  r.line_damp.fill(0.0f);
  r.pre_w = 0;
  r.line_w = 0;
}

void reverb_settle(Reverb& r) {
  r.algo_active = r.algo_requested;
  r.fade_gain = 1.0f;
  r.high_cut_blend = r.high_cut_active ? 1.0f : 0.0f;
  r.snap = true;  // the line delays, gains and damping take the next block's targets
  for (OnePoleSmoother* p : {&r.size, &r.mod_depth, &r.early, &r.width, &r.mix, &r.duck}) p->snap();
  // Its target is worked out in the next block, whose set() then takes it at once.
  r.predelay.primed = false;
}

void reverb_process(Reverb& r, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (r.pre_l.empty()) return;
  r.started = true;
  if (r.high_cut_active) r.high_cut_played = r.high_cut_hz;
  const size_t n = std::min(left.size(), right.size());

  const double rate = r.sample_rate;
  const double seconds = r.predelay_sync > 0.0f ? static_cast<double>(r.predelay_sync) * 60.0 / ctx.tempo
                                                : static_cast<double>(r.predelay_ms) * 0.001;
  const double top = 0.7 * static_cast<double>(r.pre_len);
  double t = seconds * rate;
  const double lo = std::min(1.0, top), hi = std::max(1.0, top);
  t = t >= lo ? std::min(t, hi) : lo;  // NaN takes the lower bound
  r.predelay_target = static_cast<float>(t);
  r.predelay.set(r.predelay_target);

  if (r.algo_active != r.algo_requested && r.fade_gain >= 1.0f) r.fade_gain = 0.999f;

  size_t i = 0;
  bool fade_done = false;
  while (i < n) {
    const Segment s = begin_segment(r);
    i = run_active(r, s, left.data(), right.data(), i, n, fade_done);
    if (i < n) {
      switch_algorithm(r);
      fade_done = true;
    }
  }

  for (Biquad* b : {&r.low_cut_l, &r.low_cut_r, &r.high_cut_l, &r.high_cut_r}) flush_states(*b);
  Tap& tap = *r.tap_shared;
  tap.set_slot(0, r.duck_gr_db);
  if (r.readouts.due(n)) tap.set_slot(1, std::atan2(r.phasor_s[0], r.phasor_c[0]) / kTwoPi + 0.5f);
  tap.set_slot(2, static_cast<float>(r.algo_active));
  tap.set_slot(3, r.algo_active == 0 ? reverb_detail::classic_decay_estimate(r) : r.decay_s);
}

void Reverb::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  reverb_prepare(*this, rate);
}

void Reverb::apply_params() { reverb_apply_params(*this); }
void Reverb::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  reverb_process(*this, left, right, ctx);
}

void Reverb::reset() { reverb_reset(*this); }
void Reverb::settle() { reverb_settle(*this); }

std::unique_ptr<Device> make_reverb_device() { return reverb_new(); }

}  // namespace vq
