// The reverb device frame (pre-delay, algorithm crossfade, wet filters, width, ducking, mix, meters)
// and the per-sample kernels of both networks, specialised per algorithm family.
#include "engine/dsp/reverb/reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/reverb/reverb_networks.h"
#include "engine/util/saturate.h"

namespace vq {

using reverb_detail::AlgoProfile;
using reverb_detail::LineTargets;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Line slots inside Reverb::lines.
constexpr int kFeedbackLine = 0;
constexpr int kSpaceAllpass = 8;
constexpr int kDiffuserL = 16;
constexpr int kDiffuserR = 20;

inline float flush(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }

constexpr float kFastIndexLimit = 4194304.0f;  // 2^22: lines shorter than this take the vector path

// Reads N lines of one length (shared write index w), lane k at delay[k] samples clamped to
// [1, max_delay] (NaN to 1), interpolating linearly and wrapping by comparison. Every delay is at least 1,
// so no read touches the write position and all reads of a sample can come before its writes.
// The index arithmetic is branch-free integer work on the float bits, so that the lane loop vectorises:
// for positive floats the bit patterns order like the values; adding 2^23 leaves round(d) in the low
// mantissa bits, and one compare turns it into trunc(d). Exact while max_delay < 2^22.
// Lane k reads the line that starts at base + offset[k]; one base keeps the loads a plain indexed (gather)
// loop.
template <int N>
__attribute__((always_inline)) inline void read_lines(const float* base, const int32_t* offset, const float* delay, uint32_t len, float max_delay,
                       uint32_t w, float* out) {
  int32_t lo[N], hi[N];
  float frac[N];
  const int32_t n = static_cast<int32_t>(len);
  const int32_t top = static_cast<int32_t>(w) + n - 1;
  if (max_delay < kFastIndexLimit) {
    constexpr float kShift = 8388608.0f;
    const int32_t one = std::bit_cast<int32_t>(1.0f);
    const int32_t most = std::bit_cast<int32_t>(max_delay);
    for (int k = 0; k < N; ++k) {
      const int32_t b = std::max(std::bit_cast<int32_t>(delay[k]), one);  // negatives and -NaN to 1
      const int32_t nan = (0x7F800000 - b) >> 31;                          // all ones for +NaN
      int32_t c = std::min(b, most);
      c ^= (c ^ one) & nan;
      const float d = std::bit_cast<float>(c);
      const float t = d + kShift;
      const float r = t - kShift;  // round(d), exact
      const int32_t over = static_cast<int32_t>(static_cast<uint32_t>(c - std::bit_cast<int32_t>(r)) >> 31);
      const int32_t di = static_cast<int32_t>(std::bit_cast<uint32_t>(t) & 0x7FFFFFu) - over;
      frac[k] = 1.0f - (d - (r - static_cast<float>(over)));
      int32_t i = top - di;
      i = i >= n ? i - n : i;
      int32_t j = i + 1;
      j = j >= n ? j - n : j;
      lo[k] = offset[k] + i;
      hi[k] = offset[k] + j;
    }
  } else {
    for (int k = 0; k < N; ++k) {
      float d = delay[k] >= 1.0f ? delay[k] : 1.0f;  // NaN fails the comparison
      d = d < max_delay ? d : max_delay;
      const int32_t di = saturate_cast<int32_t>(d);
      frac[k] = 1.0f - (d - static_cast<float>(di));
      int32_t i = top - di;
      i = i >= n ? i - n : i;
      int32_t j = i + 1;
      j = j >= n ? j - n : j;
      lo[k] = offset[k] + i;
      hi[k] = offset[k] + j;
    }
  }
  for (int k = 0; k < N; ++k) {
    const float a = base[lo[k]];
    out[k] = a + (base[hi[k]] - a) * frac[k];
  }
}

inline float max_delay_for(uint32_t len) { return std::max(1.0f, static_cast<float>(len) - 2.0f); }

// Step of one smoother with a given coefficient.
inline void glide(float& value, float target, float coeff) { value += (target - value) * coeff; }

float read_param(const ParamMap& m, const char* name, float fallback) {
  auto it = m.find(name);
  if (it == m.end() || !std::isfinite(it->second)) return fallback;
  return static_cast<float>(it->second);
}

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

// Per-segment constants: fixed for a run of samples of one algorithm.
struct Segment {
  // line targets
  LineTargets targets;
  // delay network
  std::array<float, 8> tap_samples{};   // tap time in samples at h = 1
  std::array<float, 8> tap_gain{};
  std::array<float, 4> diffuser_samples{};
  std::array<float, 8> space_base{};    // space allpass base delay per line, samples
  float diffuser_coeff = 0.0f;
  float early_level = 0.0f;
  float output_level = 0.0f;
  float mod_samples = 0.0f;             // modulation depth at mod_depth 1, samples
  float rot_c = 1.0f, rot_s = 0.0f;
  // classic network
  uint32_t classic_offset = 1;          // integer pre-delay
  float classic_d1 = 0.0f, classic_d2 = 1.0f, classic_feedback = 0.7f;
};

// Steps 4 and 5 of a block for the active algorithm: targets (delay network only), snap, rotation and
// the classic constants. Also run right after an algorithm switch inside a block.
Segment begin_segment(Reverb& r) {
  Segment s;
  const float rate = r.sample_rate;
  if (r.algo_active >= 1) {
    s.targets = reverb_detail::fdn_targets(r);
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

// The network families that get their own kernel.
enum class Net { Classic, Plate, Early, Space };

struct Wet {
  float l, r;
};

inline Wet classic_tick(Reverb& r, const Segment& s, float xl, float xr, float width) {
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
      c.state = flush(o * s.classic_d2 + c.state * s.classic_d1);
      c.buf[c.index] = flush(e + c.state * s.classic_feedback);
      if (++c.index >= c.buf.size()) c.index = 0;
      sum += o;
    }
    for (AllpassFilter& a : r.allpasses[side]) {
      const float b = a.buf[a.index];
      a.buf[a.index] = flush(0.5f * b + sum);
      sum = b - sum;
      if (++a.index >= a.buf.size()) a.index = 0;
    }
    out[side] = sum;
  }
  const float L = r.low_cut_l.process(out[0]);
  const float R = r.low_cut_r.process(out[1]);
  const float a = 0.5f + width * 0.5f, b = 0.5f - width * 0.5f;
  return {3.0f * (a * L + b * R), 3.0f * (a * R + b * L)};
}

// The delay network's per-sample state, copied out of the record for a run of samples so that line
// writes cannot alias it.
struct FdnKernel {
  float* pre_l;
  float* pre_r;
  uint32_t pre_len;
  float pre_max;
  float* lines;
  uint32_t len;
  float line_max;
  uint32_t w, pw;
  uint32_t counter;
  float delay[8], gain[8], damp[8], state[8], pc[8], ps[8];
  int32_t read_offset[24];  // line starts in read order: diffusers left, right, feedback lines, space allpasses

  explicit FdnKernel(Reverb& r)
      : pre_l(r.pre_l.data()),
        pre_r(r.pre_r.data()),
        pre_len(r.pre_len),
        pre_max(max_delay_for(r.pre_len)),
        lines(r.lines.data()),
        len(r.line_len),
        line_max(max_delay_for(r.line_len)),
        w(r.line_w),
        pw(r.pre_w),
        counter(r.sample_counter) {
    for (int k = 0; k < 8; ++k) {
      delay[k] = r.line_delay[k];
      gain[k] = r.line_gain[k];
      damp[k] = r.line_damp[k];
      state[k] = r.damp_state[k];
      pc[k] = r.phasor_c[k];
      ps[k] = r.phasor_s[k];
    }
    for (int j = 0; j < 4; ++j) {
      read_offset[j] = line_offset(kDiffuserL + j);
      read_offset[4 + j] = line_offset(kDiffuserR + j);
    }
    for (int k = 0; k < 8; ++k) {
      read_offset[8 + k] = line_offset(kFeedbackLine + k);
      read_offset[16 + k] = line_offset(kSpaceAllpass + k);
    }
  }

  void store(Reverb& r) const {
    r.line_w = w;
    r.pre_w = pw;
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

  float* line(int k) const { return lines + static_cast<size_t>(k) * len; }
  // Fits: the fast read path needs lines below 2^22 samples, and the other path the same 24 x len.
  int32_t line_offset(int k) const { return static_cast<int32_t>(static_cast<size_t>(k) * len); }

  void glide_lines(const LineTargets& t, float c_delay, float c30) {
    for (int k = 0; k < 8; ++k) {
      delay[k] += (t.delay[k] - delay[k]) * c_delay;
      gain[k] += (t.gain[k] - gain[k]) * c30;
      damp[k] += (t.damp[k] - damp[k]) * c30;
    }
  }

  void advance() {
    if (++pw >= pre_len) pw = 0;
    if (++w >= len) w = 0;
  }

  template <Net kNet>
  __attribute__((always_inline)) Wet tick(Reverb& r, const Segment& s, float xl, float xr, float u, float h, float mod_depth, float early,
           float width) {
    constexpr bool kTaps = kNet == Net::Early || kNet == Net::Space;
    constexpr bool kSpace = kNet == Net::Space;
    constexpr int kPre = kTaps ? 9 : 1;
    constexpr int kLineReads = kSpace ? 24 : 16;

    // Pre-delay reads: the delayed input, then the reflections (even taps at their time on their own
    // side and 1.07 times later on the other, odd taps the other way round).
    float dl[kPre], dr[kPre], vl[kPre], vr[kPre];
    static constexpr int32_t kNoOffset[kPre] = {};
    dl[0] = dr[0] = u;
    if constexpr (kTaps) {
      for (int j = 0; j < 8; ++j) {
        const float t = s.tap_samples[j] * h + u;
        dl[j + 1] = (j & 1) == 0 ? t : 1.07f * t;
        dr[j + 1] = (j & 1) == 0 ? 1.07f * t : t;
      }
    }
    read_lines<kPre>(pre_l, kNoOffset, dl, pre_len, pre_max, pw, vl);
    read_lines<kPre>(pre_r, kNoOffset, dr, pre_len, pre_max, pw, vr);
    pre_l[pw] = xl;
    pre_r[pw] = xr;

    // Line reads: diffusers (4 left, 4 right), feedback lines, then the space allpasses.
    const float depth = mod_depth * s.mod_samples;
    const float hs = std::min(h, 1.0f);
    float d[kLineReads], m[kLineReads];
    for (int j = 0; j < 4; ++j) {
      d[j] = s.diffuser_samples[j] * h;
      d[4 + j] = 1.071f * d[j];
    }
    for (int k = 0; k < 8; ++k) d[8 + k] = delay[k] + depth * ps[k] * (1.0f + 0.25f * pc[k]);
    if constexpr (kSpace) {
      for (int k = 0; k < 8; ++k) d[16 + k] = pc[k] * 0.3f * depth + s.space_base[k] * hs;
    }
    read_lines<kLineReads>(lines, read_offset, d, len, line_max, w, m);

    float er_l = 0.0f, er_r = 0.0f;
    if constexpr (kTaps) {
      for (int j = 0; j < 8; ++j) {
        const float g = s.tap_gain[j];
        er_l += ((j & 1) == 0 ? g : 0.6f * g) * vl[j + 1];
        er_r += ((j & 1) == 0 ? 0.6f * g : g) * vr[j + 1];
      }
    }

    const float a = s.diffuser_coeff;
    float xd = vl[0], xc = vr[0];
    for (int j = 0; j < 4; ++j) {
      const float v1 = xd + a * m[j];
      line(kDiffuserL + j)[w] = flush(v1);
      xd = m[j] - a * v1;
      const float v2 = xc + a * m[4 + j];
      line(kDiffuserR + j)[w] = flush(v2);
      xc = m[4 + j] - a * v2;
    }

    float y[8];
    for (int k = 0; k < 8; ++k) {
      float v = m[8 + k];
      if constexpr (kSpace) {
        const float t = v + 0.6f * m[16 + k];
        line(kSpaceAllpass + k)[w] = flush(t);
        v = m[16 + k] - 0.6f * t;
      }
      state[k] = flush(damp[k] * state[k] + (1.0f - damp[k]) * v);
      y[k] = state[k] * gain[k];
    }
    const float S = 0.25f * (((y[0] + y[1]) + (y[2] + y[3])) + ((y[4] + y[5]) + (y[6] + y[7])));
    for (int k = 0; k < 8; ++k) line(kFeedbackLine + k)[w] = flush(y[k] - S + ((k & 1) == 0 ? xd : xc));

    const float lg = std::min(2.0f * (1.0f - early), 1.0f) * s.output_level * 0.5f;
    float ol = (y[0] + y[1] - y[2] + y[3] - y[4] - y[5] + y[6] - y[7]) * lg;
    float orr = (y[0] - y[1] + y[2] + y[3] - y[4] + y[5] - y[6] - y[7]) * lg;
    if constexpr (kTaps) {
      const float eg = std::min(2.0f * early, 1.0f) * s.early_level * s.output_level * 0.5f;
      ol += er_l * eg;
      orr += er_r * eg;
    }
    const float L = r.low_cut_l.process(ol);
    const float R = r.low_cut_r.process(orr);

    const float odd_s = 1.13f * s.rot_s;
    for (int k = 0; k < 8; ++k) {
      const float rs = (k & 1) == 0 ? s.rot_s : odd_s;
      const float c = pc[k], sn = ps[k];
      pc[k] = c * s.rot_c - sn * rs;
      ps[k] = sn * s.rot_c + c * rs;
    }
    if ((++counter & 255u) == 0) {
      for (int k = 0; k < 8; ++k) {
        const float mag = std::max(std::sqrt(pc[k] * pc[k] + ps[k] * ps[k]), 1e-6f);
        pc[k] /= mag;
        ps[k] /= mag;
      }
    }

    const float wa = 0.5f + width * 0.5f, wb = 0.5f - width * 0.5f;
    return {wa * L + wb * R, wa * R + wb * L};
  }
};

// Feeds one value to a peak meter (the rule of meter_push, kept inline for the sample loop).
inline void meter_feed(Meter& m, TapRing& ring, float v) {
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

// Runs samples [i, n) with the network of the active algorithm until the block ends or an algorithm
// switch happens; returns the index of the first sample not yet processed. `fade_done` tells that the
// fade of sample i was already applied (right after a switch).
template <Net kNet>
__attribute__((always_inline)) inline size_t run_segment_body(Reverb& r, const Segment& s, float* left,
                                                              float* right, size_t i, size_t n, bool fade_done) {
  const float c30 = r.c30;
  const float c_delay = 0.12f * c30;
  const float fade_step = 1.0f / (0.015f * r.sample_rate);
  const float a_env = r.duck_att, r_env = r.duck_rel, a_gr = r.duck_gr_att, r_gr = r.duck_gr_rel;
  const bool high_cut = r.high_cut_active;
  const bool switching = r.algo_active != r.algo_requested;
  TapRing& meter_in = r.tap_shared->ring(0);
  TapRing& meter_wet = r.tap_shared->ring(1);
  Meter m_in = r.meters[0];
  Meter m_wet = r.meters[1];

  SmoothedParam pre = r.predelay, size = r.size, depth = r.mod_depth, early = r.early, width = r.width,
                mix = r.mix, duck = r.duck;
  float env = r.duck_env, gr = r.duck_gr_db, fade = r.fade_gain;
  FdnKernel k(r);

  for (; i < n; ++i) {
    if (!fade_done && fade < 1.0f) {
      if (!switching) {
        fade = std::min(fade + fade_step, 1.0f);
      } else {
        fade -= fade_step;
        if (fade <= 0.0f) {
          fade = 0.0f;
          break;  // the caller switches and re-enters at sample i with its fade already applied
        }
      }
    }
    fade_done = false;

    float xl = left[i], xr = right[i];
    // A non-finite input sample would poison every feedback line for good.
    if (!std::isfinite(xl)) xl = 0.0f;
    if (!std::isfinite(xr)) xr = 0.0f;

    pre.step();
    size.step();
    if constexpr (kNet != Net::Classic) k.glide_lines(s.targets, c_delay, c30);
    depth.step();
    early.step();
    width.step();
    mix.step();
    duck.step();
    const float h = std::clamp(size.value, 0.0f, 1.0f) + 0.5f;

    Wet wet;
    if constexpr (kNet == Net::Classic) {
      r.pre_w = k.pw;
      wet = classic_tick(r, s, xl, xr, width.value);
    } else {
      wet = k.tick<kNet>(r, s, xl, xr, pre.value, h, depth.value, early.value, width.value);
    }
    k.advance();

    if (high_cut) {
      wet.l = r.high_cut_l.process(wet.l);
      wet.r = r.high_cut_r.process(wet.r);
    }

    const float x = std::max(std::fabs(xl), std::fabs(xr));
    const float d = duck.value;
    if (d <= 0.0001f && gr < 0.001f) {
      env = 0.0f;
      gr = 0.0f;
    } else {
      env = x + (env - x) * (x > env ? a_env : r_env);
      const float level = std::clamp((20.0f * std::log10(std::max(env, 1e-9f)) + 45.0f) / 20.0f, 0.0f, 1.0f);
      const float target = level * 24.0f * d;
      gr = target + (gr - target) * (target > gr ? a_gr : r_gr);
      env = flush(env);
      gr = flush(gr);
    }

    float g = std::min(fade, 1.0f);
    if (gr != 0.0f) g *= std::exp(-gr * (std::numbers::ln10_v<float> / 20.0f));
    const float el = flush(wet.l * g), er = flush(wet.r * g);

    meter_feed(m_in, meter_in, x);
    meter_feed(m_wet, meter_wet, std::max(std::fabs(el), std::fabs(er)));

    const float m = mix.value;
    left[i] = xl * (1.0f - m) + el * m;
    right[i] = xr * (1.0f - m) + er * m;
  }

  k.store(r);
  r.meters[0] = m_in;
  r.meters[1] = m_wet;
  r.predelay = pre;
  r.size = size;
  r.mod_depth = depth;
  r.early = early;
  r.width = width;
  r.mix = mix;
  r.duck = duck;
  r.duck_env = env;
  r.duck_gr_db = gr;
  r.fade_gain = fade;
  return i;
}

template <Net kNet>
size_t run_segment(Reverb& r, const Segment& s, float* left, float* right, size_t i, size_t n, bool fade_done) {
  return run_segment_body<kNet>(r, s, left, right, i, n, fade_done);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same operations with AVX2 encodings and eight-lane index arithmetic (no fused multiply-add, so the
// results are the same bit for bit), for processors that have it.
template <Net kNet>
__attribute__((target("avx2"))) size_t run_segment_avx2(Reverb& r, const Segment& s, float* left, float* right,
                                                        size_t i, size_t n, bool fade_done) {
  return run_segment_body<kNet>(r, s, left, right, i, n, fade_done);
}

// Runs during static initialisation, before libgcc's own processor probe: start it first.
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = cpu_has_avx2();
#endif

size_t run_active(Reverb& r, const Segment& s, float* left, float* right, size_t i, size_t n, bool fade_done) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The classic kernel is scalar comb work and gains nothing from the wider encodings.
  if (kHasAvx2 && r.algo_active != 0) {
    switch (r.algo_active) {
      case 1: return run_segment_avx2<Net::Plate>(r, s, left, right, i, n, fade_done);
      case 5: return run_segment_avx2<Net::Space>(r, s, left, right, i, n, fade_done);
      default: return run_segment_avx2<Net::Early>(r, s, left, right, i, n, fade_done);
    }
  }
#endif
  switch (r.algo_active) {
    case 0: return run_segment<Net::Classic>(r, s, left, right, i, n, fade_done);
    case 1: return run_segment<Net::Plate>(r, s, left, right, i, n, fade_done);
    case 5: return run_segment<Net::Space>(r, s, left, right, i, n, fade_done);
    default: return run_segment<Net::Early>(r, s, left, right, i, n, fade_done);
  }
}

void flush_states(Biquad& b) {
  if (std::fabs(b.s1) < 1e-20f && std::fabs(b.s2) < 1e-20f) {
    b.s1 = 0.0f;
    b.s2 = 0.0f;
  }
}

}  // namespace

Reverb::Reverb() {
  auto [m, t] = Tap::with_meters(2, 0);
  meters = std::move(m);
  tap_shared = std::move(t);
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
  for (SmoothedParam* p : {&r.mod_depth, &r.early, &r.width, &r.mix, &r.duck}) p->coeff = c_fast;
  r.c30 = c_fast;
  r.duck_att = static_cast<float>(std::exp(-1.0 / (0.0005 * sr)));
  r.duck_rel = static_cast<float>(std::exp(-1.0 / (0.04 * sr)));
  r.duck_gr_att = static_cast<float>(std::exp(-1.0 / (0.008 * sr)));
  r.duck_gr_rel = static_cast<float>(std::exp(-1.0 / (0.25 * sr)));
  meters_set_rate(r.meters, *r.tap_shared, rate);
}

void reverb_set_params(Reverb& r, const ParamMap& params) {
  const float algo = read_param(params, "algo", 0.0f);
  r.algo_requested = static_cast<uint32_t>(std::clamp<int64_t>(round_saturate<int64_t>(algo), 0, 5));
  if (!r.started) r.algo_active = r.algo_requested;

  r.size.set(read_param(params, "size", 0.6f));
  r.damping = read_param(params, "damping", 0.4f);
  r.decay_s = std::max(read_param(params, "decay_s", 1.8f), 0.05f);
  r.predelay_ms = read_param(params, "predelay_ms", 20.0f);
  r.predelay_sync = read_param(params, "predelay_sync", 0.0f);
  r.width.set(read_param(params, "width", 1.0f));
  r.mix.set(read_param(params, "mix", 0.2f));
  r.mod_depth.set(read_param(params, "mod_depth", 0.3f));
  r.early.set(read_param(params, "early", 0.5f));
  r.duck.set(read_param(params, "duck", 0.0f));
  r.mod_rate = read_param(params, "mod_rate", 0.6f);

  const float high_cut = read_param(params, "high_cut", 20000.0f);
  r.high_cut_active = high_cut < 19990.0f;
  design_wet_filter(r.high_cut_l, WetFilter::LowPass, r.sample_rate, high_cut);
  design_wet_filter(r.high_cut_r, WetFilter::LowPass, r.sample_rate, high_cut);
  const float low_cut = read_param(params, "low_cut", 200.0f);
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
  zero(r.pre_l);
  zero(r.pre_r);
  r.duck_env = 0.0f;
  r.duck_gr_db = 0.0f;
  r.algo_active = r.algo_requested;
  r.fade_gain = 1.0f;
  r.snap = true;
  reset_phasors(r);
  for (SmoothedParam* p : {&r.size, &r.mod_depth, &r.early, &r.width, &r.mix, &r.duck, &r.predelay}) {
    p->value = p->target;
  }
  r.predelay.initialised = false;
  r.sample_counter = 0;
  r.line_damp.fill(0.0f);
  r.pre_w = 0;
  r.line_w = 0;
}

void reverb_process(Reverb& r, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (r.pre_l.empty()) return;
  r.started = true;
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
  tap.set_slot(1, std::atan2(r.phasor_s[0], r.phasor_c[0]) / kTwoPi + 0.5f);
  tap.set_slot(2, static_cast<float>(r.algo_active));
  tap.set_slot(3, r.algo_active == 0 ? reverb_detail::classic_decay_estimate(r) : r.decay_s);
}

void Reverb::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  reverb_prepare(*this, rate);
}

void Reverb::set_params(const ParamMap& params) { reverb_set_params(*this, params); }

void Reverb::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  reverb_process(*this, left, right, ctx);
}

void Reverb::reset() { reverb_reset(*this); }

std::unique_ptr<Device> make_reverb_device() { return reverb_new(); }

}  // namespace vq
