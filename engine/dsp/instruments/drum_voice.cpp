// Drum voice synthesis (one voice at a time, and all twelve side by side in vectors) and the kit tables
// (Studio settings plus the Deep, Electro and Dusty changes).
//
// Index of sections:
// [SECTION] Voice table and the Studio kit
// [SECTION] One voice at a time
// [SECTION] All voices side by side
// [SECTION] Mixing into the buffers
// [SECTION] Kits, triggers and rendering
#include "engine/dsp/instruments/drum_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// [SECTION] Voice table and the Studio kit
constexpr std::array<DrumVoiceInfo, kDrumVoiceCount> kVoices = {{
    {"kick", "Kick", 36, "kick_db"},
    {"snare", "Snare", 38, "snare_db"},
    {"clap", "Clap", 39, "snare_db"},
    {"rim", "Rim", 37, "snare_db"},
    {"hat", "Closed Hat", 42, "hats_db"},
    {"open_hat", "Open Hat", 46, "hats_db"},
    {"tom_low", "Low Tom", 41, "toms_db"},
    {"tom_mid", "Mid Tom", 45, "toms_db"},
    {"tom_high", "High Tom", 48, "toms_db"},
    {"crash", "Crash", 49, "cymbals_db"},
    {"ride", "Ride", 51, "cymbals_db"},
    {"perc", "Perc", 56, "perc_db"},
}};

constexpr uint8_t kLowPass = 0, kBandPass = 1, kHighPass = 2;

// Studio kit, one row per voice: start Hz, end Hz, pitch tau, body level, body tau, noise level,
// noise tau, noise cutoff, noise Q, metal level, metal tau, metal base Hz, click, pan, level, mode, clap.
constexpr std::array<DrumVoiceParams, kDrumVoiceCount> kStudio = {{
    {150, 48, 0.045f, 1.0f, 0.26f, 0.1f, 0.018f, 3000, 0.7f, 0, 0.05f, 40, 0.45f, 0, 0.95f, kLowPass, false},
    {265, 185, 0.03f, 0.5f, 0.1f, 0.85f, 0.15f, 4200, 0.6f, 0, 0.05f, 40, 0.2f, 0, 0.75f, kBandPass, false},
    {100, 100, 0.03f, 0, 0.1f, 1.0f, 0.16f, 1300, 1.1f, 0, 0.05f, 40, 0, 0.08f, 0.7f, kBandPass, true},
    {1700, 1650, 0.01f, 0.5f, 0.018f, 0.5f, 0.012f, 2600, 2.0f, 0, 0.05f, 40, 0.6f, -0.1f, 0.6f, kBandPass,
     false},
    {100, 100, 0.03f, 0, 0.1f, 0.3f, 0.03f, 8000, 0.7f, 0.75f, 0.04f, 40, 0, 0.18f, 0.66f, kHighPass, false},
    {100, 100, 0.03f, 0, 0.1f, 0.25f, 0.24f, 8000, 0.7f, 0.75f, 0.3f, 40, 0, 0.18f, 0.6f, kHighPass, false},
    {150, 86, 0.07f, 0.9f, 0.3f, 0.08f, 0.03f, 2500, 0.7f, 0, 0.05f, 40, 0.2f, 0.3f, 0.75f, kLowPass, false},
    {215, 126, 0.06f, 0.9f, 0.26f, 0.08f, 0.03f, 3000, 0.7f, 0, 0.05f, 40, 0.2f, 0, 0.72f, kLowPass, false},
    {300, 178, 0.05f, 0.9f, 0.22f, 0.08f, 0.03f, 3500, 0.7f, 0, 0.05f, 40, 0.2f, -0.3f, 0.7f, kLowPass,
     false},
    {100, 100, 0.03f, 0, 0.1f, 0.55f, 0.9f, 5000, 0.7f, 0.5f, 1.1f, 47, 0, -0.25f, 0.38f, kHighPass, false},
    {100, 100, 0.03f, 0, 0.1f, 0.1f, 0.3f, 6500, 0.7f, 0.55f, 0.7f, 62, 0.25f, 0.3f, 0.58f, kHighPass, false},
    {345, 318, 0.02f, 0.85f, 0.13f, 0.12f, 0.01f, 2200, 1.2f, 0, 0.05f, 40, 0.3f, -0.2f, 0.6f, kBandPass,
     false},
}};

// [SECTION] One voice at a time

bool is_metal(DrumVoice v) {
  return v == DrumVoice::Hat || v == DrumVoice::OpenHat || v == DrumVoice::Crash || v == DrumVoice::Ride;
}

bool is_tom(DrumVoice v) {
  return v == DrumVoice::TomLow || v == DrumVoice::TomMid || v == DrumVoice::TomHigh;
}

// sin(2 pi t) for t in [0, 1]: folded to a quarter turn and an odd Taylor polynomial to degree 11
// (error below 6e-8), so that twelve voices stay cheap.
inline float sin_turns(float t) {
  float x = t - 0.5f;
  x = std::min(x, 0.5f - x);
  x = std::max(x, -0.5f - x);
  const float a = x * (2.0f * std::numbers::pi_v<float>);
  const float a2 = a * a;
  const float p =
      1.0f + a2 * (-1.0f / 6 +
                   a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 + a2 * (-1.0f / 39916800)))));
  return -a * p;
}

// Trapezoidal state-variable filter coefficients.
struct Svf {
  float a1, a2, a3, k;
};

Svf svf_design(float cutoff, float rate, float k) {
  const float g = std::tan(std::numbers::pi_v<float> * cutoff / rate);
  const float a1 = 1.0f / (1.0f + g * (g + k));
  const float a2 = g * a1;
  return {a1, a2, g * a2, k};
}

inline float env_factor(float tau, float rate) { return std::exp(-1.0f / (std::max(tau, 0.002f) * rate)); }

constexpr uint32_t kXfadeSamples = 96;
constexpr float kXfadeLength = static_cast<float>(kXfadeSamples);

template <bool kBody, bool kMetal>
void render_sounding(DrumVoiceState& v, const DrumVoiceParams& p, float level, const DrumRenderSettings& s,
                     float* left, float* right, uint32_t count, float pan_l, float pan_r) {
  const float rate = s.rate;
  const float inv_rate = 1.0f / rate;
  const uint32_t burst = saturate_cast<uint32_t>(0.011f * rate);
  const uint32_t click_len = saturate_cast<uint32_t>(0.0012f * rate);
  const uint32_t min_life = click_len + 3 * burst;
  const uint32_t clap_window = p.clap ? 3 * burst : 0;

  const float f_body = env_factor(s.decay * p.body_tau, rate);
  const float f_noise = env_factor(s.decay * p.noise_tau, rate);
  const float f_metal = env_factor(s.decay * p.metal_tau, rate);
  const float f_pitch = env_factor(p.pitch_tau, rate);

  const float octave = std::exp2(s.tone);
  const float fn = std::min(std::max(p.noise_cutoff * octave, 40.0f), 0.45f * rate);
  const float fm = std::min(std::max(6800.0f * octave, 1000.0f), 0.45f * rate);
  const Svf nf = svf_design(fn, rate, 1.0f / std::max(p.noise_q, 0.3f));
  const Svf mf = svf_design(fm, rate, 1.2f);
  // Output y = cw·w + cb·band + cl·low covers the three noise modes without a branch.
  float cw = 0.0f, cb = 0.0f, cl = 1.0f;
  if (p.noise_mode == kBandPass) {
    cb = 1.6f;
    cl = 0.0f;
  } else if (p.noise_mode == kHighPass) {
    cw = 1.0f;
    cb = -nf.k;
    cl = -1.0f;
  }

  const float fe = p.end_hz * s.tune;
  const float fd = (p.start_hz - p.end_hz) * s.tune;
  float pitch = std::pow(f_pitch, static_cast<float>(v.counter));
  if (pitch < 1e-20f) pitch = 0.0f;

  const float b = p.metal_base * s.tune * inv_rate;
  constexpr float kRatios[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};
  float inc[6];
  for (int j = 0; j < 6; ++j) inc[j] = 5.0f * b * kRatios[j];
  const float click_step = click_len > 0 ? 0.5f / static_cast<float>(click_len) : 0.0f;
  const float burst_inv = burst > 0 ? 1.0f / static_cast<float>(burst) : 0.0f;

  const float gain = v.velocity_gain * level;
  const float bl = p.body_level, nl = p.noise_level, ml = p.metal_level, cl_level = p.click_level;

  // Locals for the loop.
  uint32_t n = v.counter;
  float phase = v.body_phase;
  float mph[6];
  for (int j = 0; j < 6; ++j) mph[j] = v.metal_phase[j];
  float ns1 = v.noise_s1, ns2 = v.noise_s2, ms1 = v.metal_s1, ms2 = v.metal_s2;
  uint32_t rng = v.noise_state;
  float benv = v.body_env, nenv = v.noise_env, menv = v.metal_env;
  float fade = v.fade_gain;
  float xf = v.xfade_value;
  uint32_t xk = v.xfade_count;
  bool sounding = true;
  uint32_t burst_pos = burst > 0 && n < clap_window ? n % burst : 0;
  float last = v.last_out;

  uint32_t i = 0;
  for (; i < count && sounding; ++i) {
    float out = 0.0f;
    if constexpr (kBody) {
      phase += (fd * pitch + fe) * inv_rate;
      if (phase >= 1.0f) phase -= std::floor(phase);
      out = sin_turns(phase) * benv * bl;
      benv *= f_body;
      pitch *= f_pitch;
    }
    if (nl > 0.0f) {
      rng = xorshift32(rng);
      const float w = static_cast<float>(rng) * (2.0f / 4294967296.0f) - 1.0f;
      const float d = w - ns2;
      const float band = nf.a1 * ns1 + nf.a2 * d;
      const float low = ns2 + nf.a2 * ns1 + nf.a3 * d;
      ns1 = 2.0f * band - ns1;
      ns2 = 2.0f * low - ns2;
      const float y = cw * w + cb * band + cl * low;
      float e;
      if (n < clap_window) {
        e = 1.0f - static_cast<float>(burst_pos) * burst_inv;
        if (++burst_pos >= burst) burst_pos = 0;
      } else {
        e = nenv;
        nenv *= f_noise;
      }
      out += y * e * nl;
    }
    if constexpr (kMetal) {
      float sum = 0.0f;
      for (int j = 0; j < 6; ++j) {
        float ph = mph[j] + inc[j];
        if (ph >= 1.0f) ph -= std::floor(ph);
        mph[j] = ph;
        sum += ph < 0.5f ? 1.0f : -1.0f;
      }
      const float x = sum * (1.0f / 6.0f);
      const float d = x - ms2;
      const float band = mf.a1 * ms1 + mf.a2 * d;
      const float low = ms2 + mf.a2 * ms1 + mf.a3 * d;
      ms1 = 2.0f * band - ms1;
      ms2 = 2.0f * low - ms2;
      out += (x - 1.2f * band - low) * menv * ml * 1.6f;
      menv *= f_metal;
    }
    if (n < click_len && cl_level > 0.0f) out += sin_turns(static_cast<float>(n) * click_step) * cl_level;

    const float f = fade;
    if (f < 1.0f) fade = f * 0.995f;
    ++n;
    out *= gain * f;
    last = out;

    const float layer = std::max(std::max(benv * bl, nenv * nl), menv * ml);
    if ((layer < 0.0001f && n > min_life) || fade < 0.0001f) {
      sounding = false;
      last = 0.0f;
    }
    if (xk > 0) {
      out += static_cast<float>(xk) * xf * (1.0f / kXfadeLength);
      --xk;
    }
    left[i] += pan_l * out;
    right[i] += pan_r * out;
  }
  // The crossfade of the old hit may outlast the new one.
  for (; i < count && xk > 0; ++i) {
    const float out = static_cast<float>(xk) * xf * (1.0f / kXfadeLength);
    --xk;
    left[i] += pan_l * out;
    right[i] += pan_r * out;
  }

  v.counter = n;
  v.body_phase = phase;
  for (int j = 0; j < 6; ++j) v.metal_phase[j] = mph[j];
  v.noise_s1 = ns1;
  v.noise_s2 = ns2;
  v.metal_s1 = ms1;
  v.metal_s2 = ms2;
  v.noise_state = rng;
  v.body_env = benv;
  v.noise_env = nenv;
  v.metal_env = menv;
  v.fade_gain = fade;
  v.xfade_count = xk;
  v.last_out = last;
  v.sounding = sounding;
}

// [SECTION] All voices side by side
// The voices run side by side in vectors (GCC vector extensions): the voices without a metal layer in a
// group of eight lanes, the metal voices in a group of four, so that only the small group runs that layer.
// Every lane performs the scalar renderer's operations in the same order, so the output is the same bit for
// bit; per-voice branches become masks and selects. Baseline x86-64 runs the eight lanes as two SSE
// halves, processors with AVX2 in one register.

// Lane vectors are passed by value only between functions of this file that are always inlined, so the
// calling convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#define VQ_DRUM_INLINE __attribute__((always_inline)) inline

template <int W>
using Lanes = lanes::Wide<W>;

template <class V, class T>
VQ_DRUM_INLINE V splat(T v) {
  V r;
  for (size_t k = 0; k < sizeof(V) / sizeof(T); ++k) r[k] = v;
  return r;
}
template <class F>
VQ_DRUM_INLINE F vmin(const F& a, const F& b) {
  return b < a ? b : a;  // std::min
}
template <class F>
VQ_DRUM_INLINE F vmax(const F& a, const F& b) {
  return a < b ? b : a;  // std::max
}

// The scalar sin_turns, lane-wise.
template <class F>
VQ_DRUM_INLINE F sin_turns_lanes(const F& t) {
  F x = t - 0.5f;
  x = vmin(x, 0.5f - x);
  x = vmax(x, -0.5f - x);
  const F a = x * (2.0f * std::numbers::pi_v<float>);
  const F a2 = a * a;
  const F p =
      1.0f + a2 * (-1.0f / 6 +
                   a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 + a2 * (-1.0f / 39916800)))));
  return -a * p;
}

// p -= floor(p) where p >= 1, without a libm call: adding 2^23 rounds p to an integer, one compare makes
// it the floor (exact for p < 2^23; larger values are whole numbers already).
template <class F>
VQ_DRUM_INLINE F wrap_lanes(const F& p) {
  constexpr float kShift = 8388608.0f;
  const F r = (p + kShift) - kShift;
  F fl = r > p ? r - 1.0f : r;
  fl = p >= kShift ? p : fl;
  return p >= 1.0f ? p - fl : p;
}

template <int W>
struct LaneConstants {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  using U = typename Lanes<W>::U;
  F f_body, f_noise, f_metal, f_pitch;
  F na1, na2, na3, ma1, ma2, ma3;
  F cw, cb, cl;
  F fe, fd;
  // The six metal phases run two to a vector: inc[q] lane h * W + l belongs to square 2q + h of voice l.
  typename Lanes<2 * W>::F inc[3];
  F click_step, burst_inv, gain, bl, nl, ml, click_level;
  U burst, click_len, min_life, clap_window;
  I body, noise, metal, click;
};

template <int W>
struct LaneState {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  using U = typename Lanes<W>::U;
  U n, burst_pos, rng, xk;
  F phase, pitch, ns1, ns2, ms1, ms2, benv, nenv, menv, fade, xf, last;
  typename Lanes<2 * W>::F mph[3];  // laid out as LaneConstants::inc
  I alive;
};

template <int W>
bool any_lane(const typename Lanes<W>::I& m) {
  int32_t any = 0;
  for (int l = 0; l < W; ++l) any |= m[l];
  return any != 0;
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The memo for these settings: a voice keeps its settings from call to call, so the transcendental
// functions run again only after a change.
const DrumVoiceMemo& voice_memo(DrumVoiceMemo& m, const DrumVoiceParams& p, const DrumRenderSettings& s) {
  if (same_bits(m.rate, s.rate) && same_bits(m.decay, s.decay) && same_bits(m.tone, s.tone) &&
      same_bits(m.body_tau, p.body_tau) && same_bits(m.noise_tau, p.noise_tau) &&
      same_bits(m.metal_tau, p.metal_tau) && same_bits(m.pitch_tau, p.pitch_tau) &&
      same_bits(m.noise_cutoff, p.noise_cutoff) && same_bits(m.noise_q, p.noise_q)) {
    return m;
  }
  const float rate = s.rate;
  m.rate = rate;
  m.decay = s.decay;
  m.tone = s.tone;
  m.body_tau = p.body_tau;
  m.noise_tau = p.noise_tau;
  m.metal_tau = p.metal_tau;
  m.pitch_tau = p.pitch_tau;
  m.noise_cutoff = p.noise_cutoff;
  m.noise_q = p.noise_q;
  m.f_body = env_factor(s.decay * p.body_tau, rate);
  m.f_noise = env_factor(s.decay * p.noise_tau, rate);
  m.f_metal = env_factor(s.decay * p.metal_tau, rate);
  m.f_pitch = env_factor(p.pitch_tau, rate);
  const float octave = std::exp2(s.tone);
  const float fn = std::min(std::max(p.noise_cutoff * octave, 40.0f), 0.45f * rate);
  const float fm = std::min(std::max(6800.0f * octave, 1000.0f), 0.45f * rate);
  const Svf nf = svf_design(fn, rate, 1.0f / std::max(p.noise_q, 0.3f));
  const Svf mf = svf_design(fm, rate, 1.2f);
  m.na1 = nf.a1;
  m.na2 = nf.a2;
  m.na3 = nf.a3;
  m.nk = nf.k;
  m.ma1 = mf.a1;
  m.ma2 = mf.a2;
  m.ma3 = mf.a3;
  return m;
}

// One lane's constants, with the scalar renderer's arithmetic.
template <int W>
void lane_constants(LaneConstants<W>& c, int l, const DrumVoiceParams& p, float level,
                    const DrumRenderSettings& s, DrumVoiceState& v) {
  const float rate = s.rate;
  const float inv_rate = 1.0f / rate;
  const uint32_t burst = saturate_cast<uint32_t>(0.011f * rate);
  const uint32_t click_len = saturate_cast<uint32_t>(0.0012f * rate);
  c.burst[l] = burst;
  c.click_len[l] = click_len;
  c.min_life[l] = click_len + 3 * burst;
  c.clap_window[l] = p.clap ? 3 * burst : 0;
  const DrumVoiceMemo& m = voice_memo(v.memo, p, s);
  c.f_body[l] = m.f_body;
  c.f_noise[l] = m.f_noise;
  c.f_metal[l] = m.f_metal;
  c.f_pitch[l] = m.f_pitch;
  c.na1[l] = m.na1;
  c.na2[l] = m.na2;
  c.na3[l] = m.na3;
  c.ma1[l] = m.ma1;
  c.ma2[l] = m.ma2;
  c.ma3[l] = m.ma3;
  float cw = 0.0f, cb = 0.0f, cl = 1.0f;
  if (p.noise_mode == kBandPass) {
    cb = 1.6f;
    cl = 0.0f;
  } else if (p.noise_mode == kHighPass) {
    cw = 1.0f;
    cb = -m.nk;
    cl = -1.0f;
  }
  c.cw[l] = cw;
  c.cb[l] = cb;
  c.cl[l] = cl;
  c.fe[l] = p.end_hz * s.tune;
  c.fd[l] = (p.start_hz - p.end_hz) * s.tune;
  const float b = p.metal_base * s.tune * inv_rate;
  constexpr float kRatios[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};
  for (int j = 0; j < 6; ++j) c.inc[j / 2][(j % 2) * W + l] = 5.0f * b * kRatios[j];
  c.click_step[l] = click_len > 0 ? 0.5f / static_cast<float>(click_len) : 0.0f;
  c.burst_inv[l] = burst > 0 ? 1.0f / static_cast<float>(burst) : 0.0f;
  c.gain[l] = v.velocity_gain * level;
  c.bl[l] = p.body_level;
  c.nl[l] = p.noise_level;
  c.ml[l] = p.metal_level;
  c.click_level[l] = p.click_level;
  c.body[l] = p.body_level > 0.0f ? -1 : 0;
  c.noise[l] = p.noise_level > 0.0f ? -1 : 0;
  c.metal[l] = p.metal_level > 0.0f ? -1 : 0;
  c.click[l] = p.click_level > 0.0f ? -1 : 0;
}

// p - 1 where p >= 1: the same as wrap_lanes while p < 2.
template <class F>
VQ_DRUM_INLINE F wrap_once(const F& p) {
  return p >= 1.0f ? p - 1.0f : p;
}

// The sections of a group's kernel, chosen per render call: a section that no lane of the group needs
// for the whole call leaves every lane as it is, so it can be left out.
enum Section : int {
  kBodySection = 1,
  kMetalSection = 2,
  kClickSection = 4,
  kClapSection = 8,  // a lane within its clap bursts
  kFullWrap = 16,    // an oscillator may advance by a whole turn or more per sample
};

// The body: a sine whose pitch falls towards its end, under its own envelope.
template <int W, bool kWrap>
VQ_DRUM_INLINE void body_layer(LaneState<W>& st, const LaneConstants<W>& c, float inv_rate,
                               typename Lanes<W>::I alive, typename Lanes<W>::F& out) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  F phase = st.phase + (c.fd * st.pitch + c.fe) * inv_rate;
  phase = kWrap ? wrap_lanes(phase) : wrap_once(phase);
  const F term = sin_turns_lanes(phase) * st.benv * c.bl;
  const I on = alive & c.body;
  out = on ? term : out;
  st.phase = on ? phase : st.phase;
  st.benv = on ? st.benv * c.f_body : st.benv;
  st.pitch = on ? st.pitch * c.f_pitch : st.pitch;
}

// The noise: white noise through a state-variable filter, with the clap's bursts where it has them.
template <int W, bool kClap>
VQ_DRUM_INLINE void noise_layer(LaneState<W>& st, const LaneConstants<W>& c, typename Lanes<W>::I alive,
                                typename Lanes<W>::F& out) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  using U = typename Lanes<W>::U;
  U rng = st.rng;
  xorshift_advance(rng);
  const F w = __builtin_convertvector(rng, F) * (2.0f / 4294967296.0f) - 1.0f;
  const F d = w - st.ns2;
  const F band = c.na1 * st.ns1 + c.na2 * d;
  const F low = st.ns2 + c.na2 * st.ns1 + c.na3 * d;
  const F ns1 = 2.0f * band - st.ns1;
  const F ns2 = 2.0f * low - st.ns2;
  const F y = c.cw * w + c.cb * band + c.cl * low;
  const I on = alive & c.noise;
  if constexpr (kClap) {
    const I in_clap = st.n < c.clap_window;
    // Counts stay below 2^31, where the signed conversion gives the same value in one instruction.
    const F e = in_clap ? 1.0f - __builtin_convertvector((I)st.burst_pos, F) * c.burst_inv : st.nenv;
    U bp = st.burst_pos + 1u;
    bp = bp >= c.burst ? U{} : bp;
    out = on ? out + y * e * c.nl : out;
    st.burst_pos = (on & in_clap) ? bp : st.burst_pos;
    st.nenv = (on & ~in_clap) ? st.nenv * c.f_noise : st.nenv;
  } else {
    out = on ? out + y * st.nenv * c.nl : out;
    st.nenv = on ? st.nenv * c.f_noise : st.nenv;
  }
  st.rng = on ? rng : st.rng;
  st.ns1 = on ? ns1 : st.ns1;
  st.ns2 = on ? ns2 : st.ns2;
}

// The metal: six square waves, band-filtered.
template <int W, bool kWrap>
VQ_DRUM_INLINE void metal_layer(LaneState<W>& st, const LaneConstants<W>& c, typename Lanes<W>::I alive,
                                typename Lanes<W>::F& out) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  using P = typename Lanes<2 * W>::F;
  using PI = typename Lanes<2 * W>::I;
  P squares = P{};
  P mph[3];
  for (int q = 0; q < 3; ++q) {
    const P p = st.mph[q] + c.inc[q];
    mph[q] = kWrap ? wrap_lanes(p) : wrap_once(p);
    squares += mph[q] < 0.5f ? splat<P>(1.0f) : splat<P>(-1.0f);
  }
  // Sums of six squares of +-1 are small whole numbers, exact in any order.
  F lo, hi;
  std::memcpy(&lo, &squares, sizeof(F));
  std::memcpy(&hi, reinterpret_cast<const char*>(&squares) + sizeof(F), sizeof(F));
  const F sum = lo + hi;
  const F x = sum * (1.0f / 6.0f);
  const F d = x - st.ms2;
  const F band = c.ma1 * st.ms1 + c.ma2 * d;
  const F low = st.ms2 + c.ma2 * st.ms1 + c.ma3 * d;
  const I on = alive & c.metal;
  out = on ? out + (x - 1.2f * band - low) * st.menv * c.ml * 1.6f : out;
  PI on2;
  std::memcpy(&on2, &on, sizeof(I));
  std::memcpy(reinterpret_cast<char*>(&on2) + sizeof(I), &on, sizeof(I));
  for (int q = 0; q < 3; ++q) st.mph[q] = on2 ? mph[q] : st.mph[q];
  st.ms1 = on ? 2.0f * band - st.ms1 : st.ms1;
  st.ms2 = on ? 2.0f * low - st.ms2 : st.ms2;
  st.menv = on ? st.menv * c.f_metal : st.menv;
}

// The click: a short sine burst at the onset.
template <int W>
VQ_DRUM_INLINE void click_layer(const LaneState<W>& st, const LaneConstants<W>& c,
                                typename Lanes<W>::F& out) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  const I on = (st.n < c.click_len) & c.click;
  const F phase = __builtin_convertvector((I)st.n, F) * c.click_step;
  out = on ? out + sin_turns_lanes(phase) * c.click_level : out;
}

// The voice's gain and fade, its end once every layer has died away, and the previous hit's crossfade.
template <int W>
VQ_DRUM_INLINE typename Lanes<W>::F voice_end(LaneState<W>& st, const LaneConstants<W>& c,
                                              typename Lanes<W>::I alive, typename Lanes<W>::F out) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  using U = typename Lanes<W>::U;
  const F f = st.fade;
  st.fade = (alive & (f < 1.0f)) ? f * 0.995f : f;
  st.n -= (U)alive;  // masks are -1 or 0
  out *= c.gain * f;
  st.last = alive ? out : st.last;

  const F layer = vmax(vmax(st.benv * c.bl, st.nenv * c.nl), st.menv * c.ml);
  const I stop = alive & (((layer < 0.0001f) & (st.n > c.min_life)) | (st.fade < 0.0001f));
  st.last = stop ? F{} : st.last;
  st.alive = alive & ~stop;

  // The crossfade of the previous hit; a lane no longer sounding keeps only this.
  const I xf_on = st.xk > 0u;
  const F xterm = __builtin_convertvector((I)st.xk, F) * st.xf * (1.0f / kXfadeLength);
  out = alive ? out : F{};
  out = xf_on ? out + xterm : out;
  st.xk += (U)xf_on;
  return out;
}

// One sample of a group; returns each lane's output before panning (0 for a lane with nothing left).
template <int W, int kSections>
VQ_DRUM_INLINE typename Lanes<W>::F lanes_tick(LaneState<W>& st, const LaneConstants<W>& c, float inv_rate) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  constexpr bool kWrap = (kSections & kFullWrap) != 0;
  const I alive = st.alive;
  F out = F{};
  if constexpr ((kSections & kBodySection) != 0) body_layer<W, kWrap>(st, c, inv_rate, alive, out);
  noise_layer<W, (kSections & kClapSection) != 0>(st, c, alive, out);
  if constexpr ((kSections & kMetalSection) != 0) metal_layer<W, kWrap>(st, c, alive, out);
  if constexpr ((kSections & kClickSection) != 0) click_layer<W>(st, c, out);
  return voice_end<W>(st, c, alive, out);
}

constexpr uint32_t kChunk = 64;

// Runs one group over a chunk of samples with its state in locals; lane l's samples go to out[l].
template <int W, int kSections>
VQ_DRUM_INLINE void run_group_body(LaneState<W>& state, const LaneConstants<W>& c, float inv_rate,
                                   float (*out)[kChunk], uint32_t count) {
  LaneState<W> st = state;
  for (uint32_t i = 0; i < count; ++i) {
    const typename Lanes<W>::F o = lanes_tick<W, kSections>(st, c, inv_rate);
    for (int l = 0; l < W; ++l) out[l][i] = o[l];
  }
  state = st;
}

template <int W, int kSections>
void run_group(LaneState<W>& state, const LaneConstants<W>& c, float inv_rate, float (*out)[kChunk],
               uint32_t count) {
  run_group_body<W, kSections>(state, c, inv_rate, out, count);
}

#if VQ_DISPATCH_X86
// The same operations with AVX2 encodings (no fused multiply-add), for processors that have it.
template <int W, int kSections>
VQ_TARGET_AVX2 void run_group_avx2(LaneState<W>& state, const LaneConstants<W>& c, float inv_rate,
                                   float (*out)[kChunk], uint32_t count) {
  run_group_body<W, kSections>(state, c, inv_rate, out, count);
}
#endif

template <int W>
using GroupRunner = void (*)(LaneState<W>&, const LaneConstants<W>&, float, float (*)[kChunk], uint32_t);

template <int W, bool kAvx2, int kSections>
constexpr GroupRunner<W> group_runner() {
#if VQ_DISPATCH_X86
  if constexpr (kAvx2) return &run_group_avx2<W, kSections>;
#endif
  return &run_group<W, kSections>;
}

template <int W, bool kAvx2, int... kSections>
constexpr std::array<GroupRunner<W>, sizeof...(kSections)> group_runners(
    std::integer_sequence<int, kSections...>) {
  return {group_runner<W, kAvx2, kSections>()...};
}

constexpr int kWide = 8;                          // voices without a metal layer
constexpr int kNarrow = kDrumVoiceCount - kWide;  // metal voices

// By build (baseline, AVX2), then by the sections a group needs (a set of Section bits).
constexpr std::array<GroupRunner<kWide>, 32> kWideRunners[2] = {
    group_runners<kWide, false>(std::make_integer_sequence<int, 32>()),
    group_runners<kWide, true>(std::make_integer_sequence<int, 32>())};
constexpr std::array<GroupRunner<kNarrow>, 32> kNarrowRunners[2] = {
    group_runners<kNarrow, false>(std::make_integer_sequence<int, 32>()),
    group_runners<kNarrow, true>(std::make_integer_sequence<int, 32>())};

template <int W>
GroupRunner<W> runner(int sections) {
  static_assert(W == kWide || W == kNarrow);
  const int build = use_avx2() ? 1 : 0;
  if constexpr (W == kWide) {
    return kWideRunners[build][sections];
  } else {
    return kNarrowRunners[build][sections];
  }
}

// One group of W voices (slots first .. first + W - 1) for a render call.
template <int W>
struct VoiceGroup {
  LaneConstants<W> c;
  LaneState<W> st;
  bool used = false;
  int sections = 0;

  VoiceGroup() {
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    std::memset(static_cast<void*>(&st), 0, sizeof(st));
  }

  // Loads the voice of lane l.
  void load(int l, DrumVoiceState& vs, const DrumVoiceParams& p, float level, const DrumRenderSettings& s) {
    used = true;
    st.alive[l] = vs.sounding ? -1 : 0;
    st.xk[l] = vs.xfade_count;
    st.xf[l] = vs.xfade_value;
    st.last[l] = vs.last_out;
    if (!vs.sounding) return;
    lane_constants(c, l, p, level, s, vs);
    float pitch = std::pow(c.f_pitch[l], static_cast<float>(vs.counter));
    if (pitch < 1e-20f) pitch = 0.0f;
    st.pitch[l] = pitch;
    st.n[l] = vs.counter;
    st.phase[l] = vs.body_phase;
    for (int j = 0; j < 6; ++j) st.mph[j / 2][(j % 2) * W + l] = vs.metal_phase[j];
    st.ns1[l] = vs.noise_s1;
    st.ns2[l] = vs.noise_s2;
    st.ms1[l] = vs.metal_s1;
    st.ms2[l] = vs.metal_s2;
    st.rng[l] = vs.noise_state;
    st.benv[l] = vs.body_env;
    st.nenv[l] = vs.noise_env;
    st.menv[l] = vs.metal_env;
    st.fade[l] = vs.fade_gain;
    const uint32_t burst = c.burst[l];
    st.burst_pos[l] = burst > 0 && vs.counter < c.clap_window[l] ? vs.counter % burst : 0;
  }

  // Body and metal need a sounding lane with the layer. Oscillators that advance by less than a turn per
  // sample (any audible setting) wrap with one subtraction.
  void plan(float inv_rate) {
    const auto body = st.alive & c.body, metal = st.alive & c.metal;
    sections = (any_lane<W>(body) ? kBodySection : 0) | (any_lane<W>(metal) ? kMetalSection : 0);
    bool slow = false;
    for (int l = 0; l < W; ++l) {
      if (body[l] != 0) slow |= !((std::fabs(c.fd[l]) + std::fabs(c.fe[l])) * inv_rate < 0.99f);
      for (int j = 0; j < 6 && metal[l] != 0; ++j) slow |= !(c.inc[j / 2][(j % 2) * W + l] < 0.99f);
    }
    if (slow) sections |= kFullWrap;
  }

  // The click only runs in the first samples of a hit, the clap envelope in its first bursts.
  void run(float inv_rate, float (*out)[kChunk], uint32_t count) {
    if (!used) return;
    int now = sections;
    if (any_lane<W>(st.alive & c.click & (st.n < c.click_len))) now |= kClickSection;
    if (any_lane<W>(st.alive & c.noise & (st.n < c.clap_window))) now |= kClapSection;
    runner<W>(now)(st, c, inv_rate, out, count);
  }

  // Writes lane l back into its voice.
  void store(int l, DrumVoiceState& vs) const {
    vs.xfade_count = st.xk[l];
    if (!vs.sounding) return;
    vs.counter = st.n[l];
    vs.body_phase = st.phase[l];
    for (int j = 0; j < 6; ++j) vs.metal_phase[j] = st.mph[j / 2][(j % 2) * W + l];
    vs.noise_s1 = st.ns1[l];
    vs.noise_s2 = st.ns2[l];
    vs.metal_s1 = st.ms1[l];
    vs.metal_s2 = st.ms2[l];
    vs.noise_state = st.rng[l];
    vs.body_env = st.benv[l];
    vs.noise_env = st.nenv[l];
    vs.metal_env = st.menv[l];
    vs.fade_gain = st.fade[l];
    vs.last_out = st.last[l];
    vs.sounding = st.alive[l] != 0;
  }
};

// [SECTION] Mixing into the buffers

// The voices of a render call that add into the buffers, in voice order.
struct Mix {
  struct Voice {
    int slot;
    float pan_l, pan_r;
  };
  Voice voices[kDrumVoiceCount];
  int count = 0;
};

// Adds the voices' samples into the buffers in voice order, as if each voice were added over the whole
// stretch in turn. An idle voice would add zeros, which leaves these sums (never -0) as they are.
template <int W>
VQ_DRUM_INLINE void mix_body(const Mix& mix, const float (*out)[kChunk], float* l, float* r, uint32_t count) {
  using F = typename Lanes<W>::F;
  for (int v = 0; v < mix.count; ++v) {
    const float* o = out[mix.voices[v].slot];
    const float pl = mix.voices[v].pan_l, pr = mix.voices[v].pan_r;
    uint32_t i = 0;
    for (; i + W <= count; i += W) {
      F ov, lv, rv;
      std::memcpy(&ov, o + i, sizeof(F));
      std::memcpy(&lv, l + i, sizeof(F));
      std::memcpy(&rv, r + i, sizeof(F));
      lv += pl * ov;
      rv += pr * ov;
      std::memcpy(l + i, &lv, sizeof(F));
      std::memcpy(r + i, &rv, sizeof(F));
    }
    for (; i < count; ++i) {
      l[i] += pl * o[i];
      r[i] += pr * o[i];
    }
  }
}

void mix_base(const Mix& mix, const float (*out)[kChunk], float* l, float* r, uint32_t count) {
  mix_body<4>(mix, out, l, r, count);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void mix_avx2(const Mix& mix, const float (*out)[kChunk], float* l, float* r, uint32_t count) {
  mix_body<8>(mix, out, l, r, count);
}
#endif

using Mixer = void (*)(const Mix&, const float (*)[kChunk], float*, float*, uint32_t);
Mixer mixer() {
#if VQ_DISPATCH_X86
  if (use_avx2()) return &mix_avx2;
#endif
  return &mix_base;
}
}  // namespace

// [SECTION] Kits, triggers and rendering

const std::array<DrumVoiceInfo, kDrumVoiceCount>& drum_voice_table() { return kVoices; }

DrumVoiceParams drum_kit_voice(uint32_t kit, DrumVoice voice) {
  DrumVoiceParams p = kStudio[static_cast<size_t>(voice)];
  switch (std::min<uint32_t>(kit, 3)) {
    case 1:  // Deep
      if (voice == DrumVoice::Kick) {
        p.start_hz = 120;
        p.end_hz = 41;
        p.pitch_tau = 0.06f;
        p.body_tau = 0.38f;
        p.click_level = 0.2f;
      } else if (voice == DrumVoice::Snare) {
        p.start_hz = 220;
        p.end_hz = 160;
        p.noise_tau = 0.2f;
        p.noise_cutoff = 3200;
      } else if (voice == DrumVoice::Clap) {
        p.noise_tau = 0.22f;
      } else if (voice == DrumVoice::Hat) {
        p.metal_tau = 0.03f;
      } else if (is_tom(voice)) {
        p.body_tau *= 1.4f;
        p.end_hz *= 0.85f;
      }
      break;
    case 2:  // Electro
      if (voice == DrumVoice::Kick) {
        p.start_hz = 320;
        p.end_hz = 52;
        p.pitch_tau = 0.022f;
        p.body_tau = 0.2f;
        p.click_level = 0.9f;
      } else if (voice == DrumVoice::Snare) {
        p.start_hz = 330;
        p.end_hz = 200;
        p.body_level = 0.35f;
        p.noise_mode = kHighPass;
        p.noise_tau = 0.12f;
        p.noise_cutoff = 2600;
      } else if (voice == DrumVoice::Clap) {
        p.noise_cutoff = 1700;
      } else if (voice == DrumVoice::Perc) {
        p.start_hz = 820;
        p.end_hz = 800;
        p.body_tau = 0.09f;
      } else if (is_tom(voice)) {
        p.start_hz *= 1.9f;
        p.pitch_tau = 0.09f;
      }
      if (is_metal(voice)) p.metal_base *= 1.12f;
      break;
    case 3:  // Dusty
      p.body_tau *= 0.8f;
      p.noise_tau *= 0.75f;
      p.noise_cutoff *= 0.62f;
      p.metal_tau *= 0.7f;
      p.click_level *= 0.5f;
      if (voice == DrumVoice::Kick) {
        p.start_hz = 130;
        p.end_hz = 56;
      }
      if (is_metal(voice)) p.metal_base *= 0.86f;
      break;
    default:
      break;
  }
  return p;
}

void drum_idle(DrumVoiceState& v) { v = DrumVoiceState{}; }

void drum_trigger(DrumVoiceState& v, float velocity_gain) {
  if (v.sounding) {
    // The fade starts from all that was heard: a fade still running from an earlier hit goes on in it.
    const float running = v.xfade_count > 0
                              ? static_cast<float>(v.xfade_count + 1) * v.xfade_value * (1.0f / kXfadeLength)
                              : 0.0f;
    v.xfade_value = v.last_out + running;
    v.xfade_count = kXfadeSamples;
  }
  v.counter = 0;
  v.velocity_gain = velocity_gain;
  v.body_phase = 0.0f;
  v.metal_phase.fill(0.0f);
  v.noise_s1 = v.noise_s2 = 0.0f;
  v.metal_s1 = v.metal_s2 = 0.0f;
  v.body_env = v.noise_env = v.metal_env = 1.0f;
  v.last_out = 0.0f;
  v.fade_gain = 1.0f;
  v.sounding = true;
}

void drum_voice_render(DrumVoiceState& v, const DrumVoiceParams& p, float level, const DrumRenderSettings& s,
                       float* left, float* right, uint32_t count) {
  if (count == 0 || (!v.sounding && v.xfade_count == 0)) return;
  const float pan_l = std::numbers::sqrt2_v<float> * std::sqrt((1.0f - p.pan) * 0.5f);
  const float pan_r = std::numbers::sqrt2_v<float> * std::sqrt((1.0f + p.pan) * 0.5f);
  if (!v.sounding) {
    uint32_t xk = v.xfade_count;
    for (uint32_t i = 0; i < count && xk > 0; ++i) {
      const float out = static_cast<float>(xk) * v.xfade_value * (1.0f / kXfadeLength);
      --xk;
      left[i] += pan_l * out;
      right[i] += pan_r * out;
    }
    v.xfade_count = xk;
    return;
  }
  const bool body = p.body_level > 0.0f;
  const bool metal = p.metal_level > 0.0f;
  if (body && metal) {
    render_sounding<true, true>(v, p, level, s, left, right, count, pan_l, pan_r);
  } else if (body) {
    render_sounding<true, false>(v, p, level, s, left, right, count, pan_l, pan_r);
  } else if (metal) {
    render_sounding<false, true>(v, p, level, s, left, right, count, pan_l, pan_r);
  } else {
    render_sounding<false, false>(v, p, level, s, left, right, count, pan_l, pan_r);
  }
}

void drum_voices_render(std::array<DrumVoiceState, kDrumVoiceCount>& voices,
                        const std::array<DrumVoiceParams, kDrumVoiceCount>& params,
                        const std::array<float, kDrumVoiceCount>& levels, const DrumRenderSettings& s,
                        float* left, float* right, uint32_t count) {
  if (count == 0) return;
  // Voices without a metal layer take the first (eight-lane) slots; a metal voice can still land there
  // when a kit has more than four, and the group then runs that layer too.
  int slot_of[kDrumVoiceCount];
  {
    int next = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int v = 0; v < kDrumVoiceCount; ++v) {
        if ((params[v].metal_level > 0.0f) == (pass == 1)) slot_of[v] = next++;
      }
    }
  }
  VoiceGroup<kWide> wide;
  VoiceGroup<kNarrow> narrow;
  bool used[kDrumVoiceCount];
  Mix mix;
  bool any = false;
  for (int v = 0; v < kDrumVoiceCount; ++v) {
    DrumVoiceState& vs = voices[v];
    const DrumVoiceParams& p = params[v];
    used[v] = vs.sounding || vs.xfade_count > 0;
    if (!used[v]) continue;
    any = true;
    Mix::Voice& mv = mix.voices[mix.count++];
    mv.slot = slot_of[v];
    mv.pan_l = std::numbers::sqrt2_v<float> * std::sqrt((1.0f - p.pan) * 0.5f);
    mv.pan_r = std::numbers::sqrt2_v<float> * std::sqrt((1.0f + p.pan) * 0.5f);
    const int slot = slot_of[v];
    if (slot < kWide) {
      wide.load(slot, vs, p, levels[v], s);
    } else {
      narrow.load(slot - kWide, vs, p, levels[v], s);
    }
  }
  if (!any) return;
  const float inv_rate = 1.0f / s.rate;
  wide.plan(inv_rate);
  narrow.plan(inv_rate);

  alignas(32) float out[kDrumVoiceCount][kChunk];
  const Mixer mix_run = mixer();
  for (uint32_t at = 0; at < count; at += kChunk) {
    const uint32_t m = std::min(kChunk, count - at);
    wide.run(inv_rate, out, m);
    narrow.run(inv_rate, out + kWide, m);
    mix_run(mix, out, left + at, right + at, m);
  }

  for (int v = 0; v < kDrumVoiceCount; ++v) {
    if (!used[v]) continue;
    const int slot = slot_of[v];
    if (slot < kWide) {
      wide.store(slot, voices[v]);
    } else {
      narrow.store(slot - kWide, voices[v]);
    }
  }
}

}  // namespace vq
