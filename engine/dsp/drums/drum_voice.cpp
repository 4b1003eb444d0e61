// Drum voice synthesis (one voice at a time, and all twelve four to a vector) and the kit tables (Studio
// settings plus the Deep, Electro and Dusty changes).
#include "engine/dsp/drums/drum_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/util/saturate.h"

namespace vq {

namespace {

// Turns a table row into sound by adding up to four layers per voice: a sine body with falling
// pitch, filtered noise, six detuned square waves and a short click. drum_kit_voice gives the
// parameters, drum_trigger starts a hit in a DrumVoiceState, and either renderer then advances
// that state and adds its output to the caller's left and right buffers. drum_voice_render runs
// scalar code, while drum_voices_render loads the states into lanes, runs chunks and stores them
// back. Both must keep the same arithmetic in the same order, so a change to one belongs in the
// other too.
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

// Only the band-pass and high-pass values are tested by the renderers; any other mode value is
// rendered as low-pass.
constexpr uint8_t kLowPass = 0, kBandPass = 1, kHighPass = 2;

// Studio kit, one row per voice: start Hz, end Hz, pitch tau, body level, body tau, noise level,
// noise tau, noise cutoff, noise Q, metal level, metal tau, metal base Hz, click, pan, level, mode, clap.
constexpr std::array<DrumVoiceParams, kDrumVoiceCount> kStudio = {{
    {150, 48, 0.045f, 1.0f, 0.26f, 0.1f, 0.018f, 3000, 0.7f, 0, 0.05f, 40, 0.45f, 0, 0.95f, kLowPass, false},
    {265, 185, 0.03f, 0.5f, 0.1f, 0.85f, 0.15f, 4200, 0.6f, 0, 0.05f, 40, 0.2f, 0, 0.75f, kBandPass, false},
    {100, 100, 0.03f, 0, 0.1f, 1.0f, 0.16f, 1300, 1.1f, 0, 0.05f, 40, 0, 0.08f, 0.7f, kBandPass, true},
    {1700, 1650, 0.01f, 0.5f, 0.018f, 0.5f, 0.012f, 2600, 2.0f, 0, 0.05f, 40, 0.6f, -0.1f, 0.6f, kBandPass, false},
    {100, 100, 0.03f, 0, 0.1f, 0.3f, 0.03f, 8000, 0.7f, 0.75f, 0.04f, 40, 0, 0.18f, 0.66f, kHighPass, false},
    {100, 100, 0.03f, 0, 0.1f, 0.25f, 0.24f, 8000, 0.7f, 0.75f, 0.3f, 40, 0, 0.18f, 0.6f, kHighPass, false},
    {150, 86, 0.07f, 0.9f, 0.3f, 0.08f, 0.03f, 2500, 0.7f, 0, 0.05f, 40, 0.2f, 0.3f, 0.75f, kLowPass, false},
    {215, 126, 0.06f, 0.9f, 0.26f, 0.08f, 0.03f, 3000, 0.7f, 0, 0.05f, 40, 0.2f, 0, 0.72f, kLowPass, false},
    {300, 178, 0.05f, 0.9f, 0.22f, 0.08f, 0.03f, 3500, 0.7f, 0, 0.05f, 40, 0.2f, -0.3f, 0.7f, kLowPass, false},
    {100, 100, 0.03f, 0, 0.1f, 0.55f, 0.9f, 5000, 0.7f, 0.5f, 1.1f, 47, 0, -0.25f, 0.38f, kHighPass, false},
    {100, 100, 0.03f, 0, 0.1f, 0.1f, 0.3f, 6500, 0.7f, 0.55f, 0.7f, 62, 0.25f, 0.3f, 0.58f, kHighPass, false},
    {345, 318, 0.02f, 0.85f, 0.13f, 0.12f, 0.01f, 2200, 1.2f, 0, 0.05f, 40, 0.3f, -0.2f, 0.6f, kBandPass, false},
}};

// Selects the voices whose metal_base the Electro and Dusty kits shift. The renderers do not use
// it: they run the metal layer wherever metal_level is above zero, which in the Studio table is
// the same four rows.
bool is_metal(DrumVoice v) {
  return v == DrumVoice::Hat || v == DrumVoice::OpenHat || v == DrumVoice::Crash || v == DrumVoice::Ride;
}

// The kits multiply some tom values instead of setting them, so the three toms keep their spacing.
bool is_tom(DrumVoice v) { return v == DrumVoice::TomLow || v == DrumVoice::TomMid || v == DrumVoice::TomHigh; }

// sin(2 pi t) for t in [0, 1]: folded to a quarter turn and an odd Taylor polynomial to degree 11
// (error below 6e-8), so that twelve voices stay cheap.
inline float sin_turns(float t) {
  // Works on sin(2 pi t) = -sin(2 pi x) with x = t - 0.5, then mirrors x into -0.25..0.25, where
  // the polynomial is accurate. For t = 0.9, x is 0.4, folds to 0.1, and -sin(0.628) gives -0.588.
  // Inputs outside 0..1 are not folded correctly, so callers wrap the phase first.
  float x = t - 0.5f;
  x = std::min(x, 0.5f - x);
  x = std::max(x, -0.5f - x);
  const float a = x * (2.0f * std::numbers::pi_v<float>);
  const float a2 = a * a;
  const float p =
      1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 + a2 * (-1.0f / 39916800)))));
  return -a * p;
}

// Trapezoidal state-variable filter coefficients.
struct Svf {
  // k is the damping, 1/Q. It is kept beside the three gains because the high-pass output needs it
  // again.
  float a1, a2, a3, k;
};

// The cutoff must stay below half the rate, where the tangent has its pole; both callers limit it
// to 0.45 of the rate. At a quarter of the rate g is 1, so with k = 1.2 all three gains come to 1
// / 3.2 = 0.3125.
Svf svf_design(float cutoff, float rate, float k) {
  const float g = std::tan(std::numbers::pi_v<float> * cutoff / rate);
  const float a1 = 1.0f / (1.0f + g * (g + k));
  const float a2 = g * a1;
  return {a1, a2, g * a2, k};
}

// Per-sample multiplier that brings an envelope down to 1/e after tau seconds. The floor of 2 ms
// keeps a zero tau, or a decay setting of zero, from dividing by zero.
inline float env_factor(float tau, float rate) { return std::exp(-1.0f / (std::max(tau, 0.002f) * rate)); }

// Length of the ramp that carries the last output of an interrupted hit down to zero, 2 ms at 48
// kHz. The ramp is linear and its position is the remaining count itself.
constexpr uint32_t kXfadeSamples = 96;
constexpr float kXfadeLength = static_cast<float>(kXfadeSamples);

// Adds one sounding voice to the buffers. The caller picks kBody and kMetal from the levels being
// above zero; noise and click stay runtime tests. An omitted layer leaves its envelope untouched,
// which is harmless because its level of zero also removes it from the stop test.
template <bool kBody, bool kMetal>
void render_sounding(DrumVoiceState& v, const DrumVoiceParams& p, float level, const DrumRenderSettings& s,
                     float* left, float* right, uint32_t count, float pan_l, float pan_r) {
  const float rate = s.rate;
  const float inv_rate = 1.0f / rate;
  // One clap burst lasts 11 ms, 528 samples at 48 kHz, so the three bursts of a clap cover 1584
  // samples.
  const uint32_t burst = saturate_cast<uint32_t>(0.011f * rate);
  const uint32_t click_len = saturate_cast<uint32_t>(0.0012f * rate);
  // Earliest point at which silence may end the hit. A voice with only a click has no layer
  // envelope to hold it up, and without this limit it would stop on its first sample.
  const uint32_t min_life = click_len + 3 * burst;
  const uint32_t clap_window = p.clap ? 3 * burst : 0;

  const float f_body = env_factor(s.decay * p.body_tau, rate);
  const float f_noise = env_factor(s.decay * p.noise_tau, rate);
  const float f_metal = env_factor(s.decay * p.metal_tau, rate);
  // The pitch sweep does not follow the decay setting, so longer or shorter hits keep the same
  // attack.
  const float f_pitch = env_factor(p.pitch_tau, rate);

  const float octave = std::exp2(s.tone);
  // Tone counts in octaves, so 1 doubles the cutoff. With tone 2 a hat's 8000 Hz would become
  // 32000 Hz, which at a 48 kHz rate is held to 21600 Hz.
  const float fn = std::min(std::max(p.noise_cutoff * octave, 40.0f), 0.45f * rate);
  const float fm = std::min(std::max(6800.0f * octave, 1000.0f), 0.45f * rate);
  const Svf nf = svf_design(fn, rate, 1.0f / std::max(p.noise_q, 0.3f));
  // The damping of 1.2 appears again as the band factor in the metal high-pass output, x - 1.2
  // band - low. The two must change together or the output is no longer a true high-pass.
  const Svf mf = svf_design(fm, rate, 1.2f);
  // Output y = cw·w + cb·band + cl·low covers the three noise modes without a branch.
  float cw = 0.0f, cb = 0.0f, cl = 1.0f;
  if (p.noise_mode == kBandPass) {
    cb = 1.6f;
    cl = 0.0f;
  } else if (p.noise_mode == kHighPass) {
    // High-pass is the input minus k times the band output minus the low output, so cb has to
    // carry this filter's own damping.
    cw = 1.0f;
    cb = -nf.k;
    cl = -1.0f;
  }

  // Frequency is fe + fd * pitch, with pitch falling from 1 towards 0. The Studio kick at tune 1
  // starts at 150 Hz, passes about 85.5 Hz after 45 ms and settles at 48 Hz.
  const float fe = p.end_hz * s.tune;
  const float fd = (p.start_hz - p.end_hz) * s.tune;
  // The sweep position is not part of the voice state; it is rebuilt from the sample counter at
  // the start of a call, then multiplied along inside the loop.
  float pitch = std::pow(f_pitch, static_cast<float>(v.counter));
  // Late in a long hit the power would shrink into subnormal floats, while the frequency has long
  // since reached its end value.
  if (pitch < 1e-20f) pitch = 0.0f;

  const float b = p.metal_base * s.tune * inv_rate;
  constexpr float kRatios[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};
  float inc[6];
  // Phase steps of the six squares, in turns per sample. A metal base of 40 Hz at tune 1 gives
  // 400, 600, 832, 1086, 1358 and 1642 Hz.
  for (int j = 0; j < 6; ++j) inc[j] = 5.0f * b * kRatios[j];
  // Half a turn spread over the click, so it is the positive half of one sine. The test avoids a
  // division by zero at rates too low for even one sample.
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
  // Picks the clap up in the middle of a burst when a block starts there: at counter 600 with
  // bursts of 528 samples the position is 72. The burst test also guards the modulo.
  uint32_t burst_pos = burst > 0 && n < clap_window ? n % burst : 0;
  float last = v.last_out;

  uint32_t i = 0;
  // Leaves the loop after the sample on which the hit ends, so that sample is still written; the
  // remaining samples are left to the crossfade loop below.
  for (; i < count && sounding; ++i) {
    float out = 0.0f;
    if constexpr (kBody) {
      phase += (fd * pitch + fe) * inv_rate;
      // Taking off the floor, not 1, also covers steps longer than a whole turn.
      if (phase >= 1.0f) phase -= std::floor(phase);
      out = sin_turns(phase) * benv * bl;
      benv *= f_body;
      pitch *= f_pitch;
    }
    if (nl > 0.0f) {
      // Advances only when the voice has noise. The state must not be zero, since xorshift would
      // then stay at zero and w would be a constant -1.
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      const float w = static_cast<float>(rng) * (2.0f / 4294967296.0f) - 1.0f;
      const float d = w - ns2;
      const float band = nf.a1 * ns1 + nf.a2 * d;
      const float low = ns2 + nf.a2 * ns1 + nf.a3 * d;
      ns1 = 2.0f * band - ns1;
      ns2 = 2.0f * low - ns2;
      const float y = cw * w + cb * band + cl * low;
      float e;
      // Inside the clap window the level is a linear ramp from 1 that restarts with each burst,
      // reaching one half at position 264 of 528. The noise envelope waits at its starting value
      // and begins to decay only after the last burst.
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
        // Each square adds +1 or -1, so the sum lies in -6..6 and the scaled x in -1..1.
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
    // At exactly 1 the gain holds. Once it has been set below 1 it shrinks by 0.5 percent per
    // sample, and from just under 1 it takes about 1840 samples to reach the stop limit of 0.0001.
    if (f < 1.0f) fade = f * 0.995f;
    ++n;
    out *= gain * f;
    // Taken after gain and fade but before the crossfade and pan are added. drum_trigger starts
    // its ramp from this value, and the renderers apply pan to that ramp themselves.
    last = out;

    // Loudest remaining layer, after this sample's decay. With unit decay, a body of level 1 and
    // tau 0.26 s takes about 2.4 s to fall below 0.0001.
    const float layer = std::max(std::max(benv * bl, nenv * nl), menv * ml);
    if ((layer < 0.0001f && n > min_life) || fade < 0.0001f) {
      sounding = false;
      last = 0.0f;
    }
    if (xk > 0) {
      // The count is used before it is lowered, so the weights run 96/96, 95/96 down to 1/96.
      // Level and velocity of the new hit do not touch this term, because the old ones are already
      // in the held value.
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
  // The crossfade count may still be above zero here; drum_voice_render then finishes it through
  // its short path on the next call.
  v.sounding = sounding;
}


// [SECTION] All voices side by side
// Four voices per vector (GCC vector extensions, plain SSE2 on x86-64), three vectors for the twelve
// voices. Every lane performs the scalar renderer's operations in the same order, so the output is the
// same bit for bit; per-voice branches become masks and selects.

typedef float F4 __attribute__((vector_size(16)));
// Comparisons of vectors give this type, -1 in a lane where they hold and 0 elsewhere, so results
// combine directly with & and |.
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

constexpr int kLanes = 4;
constexpr int kGroups = kDrumVoiceCount / kLanes;
// The lane loops have no handling for a partly filled last group, so the voice count must stay a
// multiple of four.
static_assert(kGroups * kLanes == kDrumVoiceCount);

inline F4 splat(float v) { return F4{v, v, v, v}; }
inline U4 splat_u(uint32_t v) { return U4{v, v, v, v}; }
// Masks are all ones or all zeros per lane, so a select is three bitwise operations.
inline F4 sel(I4 m, F4 a, F4 b) { return (F4)(((I4)a & m) | ((I4)b & ~m)); }
inline U4 sel(I4 m, U4 a, U4 b) { return (a & (U4)m) | (b & ~(U4)m); }
inline F4 vmin(F4 a, F4 b) { return b < a ? b : a; }  // std::min
inline F4 vmax(F4 a, F4 b) { return a < b ? b : a; }  // std::max
// Random words use the full 32 bits, so they need the unsigned conversion; a signed one would turn
// the upper half negative.
inline F4 to_float(U4 v) { return __builtin_convertvector(v, F4); }
// For counts below 2^31 the signed conversion gives the same value in one instruction.
inline F4 small_to_float(U4 v) { return __builtin_convertvector((I4)v, F4); }

// The scalar sin_turns, lane-wise.
inline F4 sin_turns4(F4 t) {
  F4 x = t - 0.5f;
  x = vmin(x, 0.5f - x);
  x = vmax(x, -0.5f - x);
  const F4 a = x * (2.0f * std::numbers::pi_v<float>);
  const F4 a2 = a * a;
  const F4 p =
      1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 + a2 * (-1.0f / 39916800)))));
  return -a * p;
}

// p -= floor(p) where p >= 1, without a libm call: adding 2^23 rounds p to an integer, one compare makes
// it the floor (exact for p < 2^23; larger values are whole numbers already).
inline F4 wrap4(F4 p) {
  // For p = 2.7 the sum rounds to a whole number and r becomes 3; that exceeds p, so the floor is
  // 2 and 0.7 remains. It relies on rounding to nearest and on the compiler keeping the add and
  // subtract, which -ffast-math would allow it to cancel.
  constexpr float kShift = 8388608.0f;
  const F4 r = (p + kShift) - kShift;
  F4 fl = sel(r > p, r - 1.0f, r);
  fl = sel(p >= kShift, p, fl);
  return sel(p >= 1.0f, p - fl, p);
}

// Values that hold for a whole render call, one lane per voice. The four masks are -1 where the
// matching level is above zero and stand in for the scalar renderer's layer tests.
struct LaneConstants {
  F4 f_body, f_noise, f_metal, f_pitch;
  F4 na1, na2, na3, ma1, ma2, ma3;
  F4 cw, cb, cl;
  F4 fe, fd;
  F4 inc[6];
  F4 click_step, burst_inv, gain, bl, nl, ml, click_level;
  U4 burst, click_len, min_life, clap_window;
  I4 body, noise, metal, click;
};

// Values that change with each sample. The pitch and burst position are rebuilt from the counter
// on loading and are not stored back; alive is a lane mask of the voices still sounding.
struct LaneState {
  U4 n, burst_pos, rng, xk;
  F4 phase, pitch, mph[6], ns1, ns2, ms1, ms2, benv, nenv, menv, fade, xf, last;
  I4 alive;
};

// One lane's constants, with the scalar renderer's arithmetic.
constexpr uint32_t kChunk = 64;

// Runs one group over a chunk of samples with its state in locals; writes one vector per sample.
template <bool kBody, bool kMetal, bool kClick>
__attribute__((always_inline)) inline void run_group_body(LaneState& state, const LaneConstants& c, float inv_rate,
                                                          F4* out, uint32_t count) {
  LaneState st = state;
  for (uint32_t i = 0; i < count; ++i) out[i] = lanes_tick<kBody, kMetal, kClick>(st, c, inv_rate);
  state = st;
}

// Holds the loop for the baseline instruction set. The body is always inlined, so each wrapper
// gets its own copy compiled for its own target.
template <bool kBody, bool kMetal, bool kClick>
void run_group(LaneState& state, const LaneConstants& c, float inv_rate, F4* out, uint32_t count) {
  run_group_body<kBody, kMetal, kClick>(state, c, inv_rate, out, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same operations with AVX2 encodings (no fused multiply-add), for processors that have it.
template <bool kBody, bool kMetal, bool kClick>
__attribute__((target("avx2"))) void run_group_avx2(LaneState& state, const LaneConstants& c, float inv_rate,
                                                     F4* out, uint32_t count) {
  run_group_body<kBody, kMetal, kClick>(state, c, inv_rate, out, count);
}
// Runs during static initialisation, before libgcc's own processor probe: start it first.
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// Must stay above kGroupRunners. Dynamic initialisers in one source file run in order of
// definition, and a table built earlier would read this flag as false and select the baseline
// loops.
const bool kHasAvx2 = cpu_has_avx2();
#else
const bool kHasAvx2 = false;
#endif

using GroupRunner = void (*)(LaneState&, const LaneConstants&, float, F4*, uint32_t);

// Turns the section bits into template arguments: index 5 is 1 + 4, so it yields the loop with
// body and click but no metal.
template <int kIndex>
GroupRunner group_runner() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2) return &run_group_avx2<(kIndex & 1) != 0, (kIndex & 2) != 0, (kIndex & 4) != 0>;
#endif
  return &run_group<(kIndex & 1) != 0, (kIndex & 2) != 0, (kIndex & 4) != 0>;
}

// Indexed by the sections a group needs: 1 body, 2 metal, 4 click.
const GroupRunner kGroupRunners[8] = {group_runner<0>(), group_runner<1>(), group_runner<2>(), group_runner<3>(),
                                      group_runner<4>(), group_runner<5>(), group_runner<6>(), group_runner<7>()};

bool any_lane(I4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// Fills lane l of every constant from one voice's parameters. It repeats the setup of
// render_sounding expression by expression, because a different grouping could round differently
// and break the match. The voice state supplies only the velocity gain.
void lane_constants(LaneConstants& c, int l, const DrumVoiceParams& p, float level, const DrumRenderSettings& s,
                    const DrumVoiceState& v) {
  const float rate = s.rate;
  const float inv_rate = 1.0f / rate;
  const uint32_t burst = saturate_cast<uint32_t>(0.011f * rate);
  const uint32_t click_len = saturate_cast<uint32_t>(0.0012f * rate);
  c.burst[l] = burst;
  c.click_len[l] = click_len;
  c.min_life[l] = click_len + 3 * burst;
  c.clap_window[l] = p.clap ? 3 * burst : 0;
  c.f_body[l] = env_factor(s.decay * p.body_tau, rate);
  c.f_noise[l] = env_factor(s.decay * p.noise_tau, rate);
  c.f_metal[l] = env_factor(s.decay * p.metal_tau, rate);
  c.f_pitch[l] = env_factor(p.pitch_tau, rate);
  const float octave = std::exp2(s.tone);
  const float fn = std::min(std::max(p.noise_cutoff * octave, 40.0f), 0.45f * rate);
  const float fm = std::min(std::max(6800.0f * octave, 1000.0f), 0.45f * rate);
  const Svf nf = svf_design(fn, rate, 1.0f / std::max(p.noise_q, 0.3f));
  const Svf mf = svf_design(fm, rate, 1.2f);
  c.na1[l] = nf.a1;
  c.na2[l] = nf.a2;
  c.na3[l] = nf.a3;
  c.ma1[l] = mf.a1;
  c.ma2[l] = mf.a2;
  c.ma3[l] = mf.a3;
  float cw = 0.0f, cb = 0.0f, cl = 1.0f;
  if (p.noise_mode == kBandPass) {
    cb = 1.6f;
    cl = 0.0f;
  } else if (p.noise_mode == kHighPass) {
    cw = 1.0f;
    cb = -nf.k;
    cl = -1.0f;
  }
  c.cw[l] = cw;
  c.cb[l] = cb;
  c.cl[l] = cl;
  c.fe[l] = p.end_hz * s.tune;
  c.fd[l] = (p.start_hz - p.end_hz) * s.tune;
  const float b = p.metal_base * s.tune * inv_rate;
  constexpr float kRatios[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};
  for (int j = 0; j < 6; ++j) c.inc[j][l] = 5.0f * b * kRatios[j];
  c.click_step[l] = click_len > 0 ? 0.5f / static_cast<float>(click_len) : 0.0f;
  c.burst_inv[l] = burst > 0 ? 1.0f / static_cast<float>(burst) : 0.0f;
  c.gain[l] = v.velocity_gain * level;
  c.bl[l] = p.body_level;
  c.nl[l] = p.noise_level;
  c.ml[l] = p.metal_level;
  c.click_level[l] = p.click_level;
  // Integer -1 has all bits set, the form that sel expects.
  c.body[l] = p.body_level > 0.0f ? -1 : 0;
  c.noise[l] = p.noise_level > 0.0f ? -1 : 0;
  c.metal[l] = p.metal_level > 0.0f ? -1 : 0;
  c.click[l] = p.click_level > 0.0f ? -1 : 0;
}

// One sample of four voices; returns each lane's output before panning (0 for a lane with nothing left).
// A section that no lane of the group uses leaves every lane as it is, so it can be left out.
template <bool kBody, bool kMetal, bool kClick>
inline F4 lanes_tick(LaneState& st, const LaneConstants& c, float inv_rate) {
  // Kept for the whole sample, so a lane that stops during it still delivers this last output.
  const I4 alive = st.alive;
  F4 out = splat(0.0f);

  // Body.
  if constexpr (kBody) {
    F4 phase = st.phase + (c.fd * st.pitch + c.fe) * inv_rate;
    phase = wrap4(phase);
    const F4 term = sin_turns4(phase) * st.benv * c.bl;
    const I4 on = alive & c.body;
    out = sel(on, term, out);
    // Lanes without the layer, or no longer sounding, keep their old state, just as the scalar
    // code skips them.
    st.phase = sel(on, phase, st.phase);
    st.benv = sel(on, st.benv * c.f_body, st.benv);
    st.pitch = sel(on, st.pitch * c.f_pitch, st.pitch);
  }
  // Noise.
  {
    // Has no template switch, so it runs for each group. Lanes without noise do not advance their
    // random state, as in the scalar renderer.
    U4 rng = st.rng;
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    const F4 w = to_float(rng) * (2.0f / 4294967296.0f) - 1.0f;
    const F4 d = w - st.ns2;
    const F4 band = c.na1 * st.ns1 + c.na2 * d;
    const F4 low = st.ns2 + c.na2 * st.ns1 + c.na3 * d;
    const F4 ns1 = 2.0f * band - st.ns1;
    const F4 ns2 = 2.0f * low - st.ns2;
    const F4 y = c.cw * w + c.cb * band + c.cl * low;
    // Voices without a clap have a window of 0, so this mask is off for them from the first
    // sample.
    const I4 in_clap = st.n < c.clap_window;
    const F4 e = sel(in_clap, 1.0f - small_to_float(st.burst_pos) * c.burst_inv, st.nenv);
    U4 bp = st.burst_pos + 1u;
    bp = sel(bp >= c.burst, splat_u(0), bp);
    const I4 on = alive & c.noise;
    out = sel(on, out + y * e * c.nl, out);
    st.rng = sel(on, rng, st.rng);
    st.ns1 = sel(on, ns1, st.ns1);
    st.ns2 = sel(on, ns2, st.ns2);
    // A sounding noise lane moves either its burst position or its decay, not both, which mirrors
    // the if and else of the scalar loop.
    st.burst_pos = sel(on & in_clap, bp, st.burst_pos);
    st.nenv = sel(on & ~in_clap, st.nenv * c.f_noise, st.nenv);
  }
  // Metal.
  if constexpr (kMetal) {
    F4 sum = splat(0.0f);
    F4 mph[6];
    for (int j = 0; j < 6; ++j) {
      mph[j] = wrap4(st.mph[j] + c.inc[j]);
      sum += sel(mph[j] < 0.5f, splat(1.0f), splat(-1.0f));
    }
    const F4 x = sum * (1.0f / 6.0f);
    const F4 d = x - st.ms2;
    const F4 band = c.ma1 * st.ms1 + c.ma2 * d;
    const F4 low = st.ms2 + c.ma2 * st.ms1 + c.ma3 * d;
    const I4 on = alive & c.metal;
    out = sel(on, out + (x - 1.2f * band - low) * st.menv * c.ml * 1.6f, out);
    for (int j = 0; j < 6; ++j) st.mph[j] = sel(on, mph[j], st.mph[j]);
    st.ms1 = sel(on, 2.0f * band - st.ms1, st.ms1);
    st.ms2 = sel(on, 2.0f * low - st.ms2, st.ms2);
    st.menv = sel(on, st.menv * c.f_metal, st.menv);
  }
  // Click.
  if constexpr (kClick) {
    // Does not test alive: whatever a finished lane picks up here is cleared before the crossfade
    // is added.
    const I4 on = (st.n < c.click_len) & c.click;
    out = sel(on, out + sin_turns4(small_to_float(st.n) * c.click_step) * c.click_level, out);
  }

  const F4 f = st.fade;
  st.fade = sel(alive & (f < 1.0f), f * 0.995f, f);
  st.n = sel(alive, st.n + 1u, st.n);
  out *= c.gain * f;
  st.last = sel(alive, out, st.last);

  const F4 layer = vmax(vmax(st.benv * c.bl, st.nenv * c.nl), st.menv * c.ml);
  const I4 stop = alive & (((layer < 0.0001f) & (st.n > c.min_life)) | (st.fade < 0.0001f));
  st.last = sel(stop, splat(0.0f), st.last);
  // Alive can only be cleared here, not set again. drum_voices_render depends on this when it
  // chooses the sections once for the whole call.
  st.alive = alive & ~stop;

  // The crossfade of the previous hit; a lane no longer sounding keeps only this.
  const I4 xf_on = st.xk > 0u;
  const F4 xterm = small_to_float(st.xk) * st.xf * (1.0f / kXfadeLength);
  // Clears the output of finished lanes before the ramp goes in, so they deliver the crossfade
  // alone.
  out = sel(alive, out, splat(0.0f));
  out = sel(xf_on, out + xterm, out);
  st.xk = sel(xf_on, st.xk - 1u, st.xk);
  return out;
}
}  // namespace

const std::array<DrumVoiceInfo, kDrumVoiceCount>& drum_voice_table() { return kVoices; }

// Starts from the Studio row and overwrites or scales what the chosen kit changes. Kit 0 returns
// the row as it is, and numbers above 3 are treated as 3. The voice is used as an unchecked index,
// so the table rows must follow the order of DrumVoice.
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
        // For the low tom this gives a body tau of 0.42 s and an end pitch of 73.1 Hz.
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
        // Only the start pitch rises, so the sweep gets wider: the low tom now falls from 285 Hz
        // to 86 Hz.
        p.start_hz *= 1.9f;
        p.pitch_tau = 0.09f;
      }
      if (is_metal(voice)) p.metal_base *= 1.12f;
      break;
    case 3:  // Dusty
      // These scalings apply to all voices before the kick gets its own pitches, so the kick ends
      // with a body tau of 0.208 s and a click of 0.225.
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

// Resets the whole state, the random generator and any running crossfade included, so a sounding
// hit is cut without a ramp.
void drum_idle(DrumVoiceState& v) { v = DrumVoiceState{}; }

// Restarts the voice from sample 0. The noise state is left alone, so repeated hits do not replay
// the same noise.
void drum_trigger(DrumVoiceState& v, float velocity_gain) {
  // Only a hit that is still sounding leaves a ramp. For a finished one the count is not touched,
  // so a ramp still running carries on beneath the new hit.
  if (v.sounding) {
    v.xfade_value = v.last_out;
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

// Adds to the buffers instead of overwriting them, so the caller clears them first. A voice with
// neither a hit nor a crossfade returns without touching them.
void drum_voice_render(DrumVoiceState& v, const DrumVoiceParams& p, float level, const DrumRenderSettings& s,
                       float* left, float* right, uint32_t count) {
  if (count == 0 || (!v.sounding && v.xfade_count == 0)) return;
  // Equal-power pan scaled to unity in the centre: pan 0 gives 1 and 1, pan 0.18 about 0.906 and
  // 1.086, pan 1 gives 0 and 1.414. Pan must lie in -1..1, or a square root turns into NaN.
  const float pan_l = std::numbers::sqrt2_v<float> * std::sqrt((1.0f - p.pan) * 0.5f);
  const float pan_r = std::numbers::sqrt2_v<float> * std::sqrt((1.0f + p.pan) * 0.5f);
  // The hit is over and only its crossfade remains, so no filters or envelopes need setting up.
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

// Loads the voices into lanes, renders in chunks of 64 samples, mixes each chunk into the buffers
// and stores the states back. Voices, parameters and levels are all indexed by DrumVoice; only the
// lanes use the slot order.
void drum_voices_render(std::array<DrumVoiceState, kDrumVoiceCount>& voices,
                        const std::array<DrumVoiceParams, kDrumVoiceCount>& params,
                        const std::array<float, kDrumVoiceCount>& levels, const DrumRenderSettings& s, float* left,
                        float* right, uint32_t count) {
  if (count == 0) return;
  // Voices with a metal layer take the first lanes, so that the other groups can skip that layer.
  int slot_of[kDrumVoiceCount];
  int voice_of[kDrumVoiceCount];
  {
    int next = 0;
    // The first pass places voices with metal, the second the rest, each in voice order. In the
    // Studio kit the hats, crash and ride fill slots 0 to 3 and the kick takes slot 4, so only the
    // first group runs the metal section.
    for (int pass = 0; pass < 2; ++pass) {
      for (int v = 0; v < kDrumVoiceCount; ++v) {
        if ((params[v].metal_level > 0.0f) == (pass == 0)) {
          slot_of[v] = next;
          voice_of[next++] = v;
        }
      }
    }
  }
  LaneConstants c[kGroups];
  LaneState st[kGroups];
  bool group_used[kGroups] = {};
  float pan_l[kDrumVoiceCount], pan_r[kDrumVoiceCount];
  bool any = false;
  // Zero masks and counts make an unfilled lane output 0. Lanes that hold only a crossfade rely on
  // this as well, since their constants are not filled in.
  std::memset(static_cast<void*>(c), 0, sizeof(c));
  std::memset(static_cast<void*>(st), 0, sizeof(st));
  for (int slot = 0; slot < kDrumVoiceCount; ++slot) {
    const int v = voice_of[slot];
    DrumVoiceState& vs = voices[v];
    const DrumVoiceParams& p = params[v];
    const int g = slot / kLanes, l = slot % kLanes;
    const bool used = vs.sounding || vs.xfade_count > 0;
    pan_l[v] = used ? std::numbers::sqrt2_v<float> * std::sqrt((1.0f - p.pan) * 0.5f) : 0.0f;
    pan_r[v] = used ? std::numbers::sqrt2_v<float> * std::sqrt((1.0f + p.pan) * 0.5f) : 0.0f;
    if (!used) continue;
    any = true;
    group_used[g] = true;
    LaneState& ls = st[g];
    ls.alive[l] = vs.sounding ? -1 : 0;
    ls.xk[l] = vs.xfade_count;
    ls.xf[l] = vs.xfade_value;
    ls.last[l] = vs.last_out;
    // With alive at 0 the lane needs just its crossfade values, so the rest of the state is not
    // loaded.
    if (!vs.sounding) continue;
    lane_constants(c[g], l, p, levels[v], s, vs);
    float pitch = std::pow(c[g].f_pitch[l], static_cast<float>(vs.counter));
    if (pitch < 1e-20f) pitch = 0.0f;
    ls.pitch[l] = pitch;
    ls.n[l] = vs.counter;
    ls.phase[l] = vs.body_phase;
    for (int j = 0; j < 6; ++j) ls.mph[j][l] = vs.metal_phase[j];
    ls.ns1[l] = vs.noise_s1;
    ls.ns2[l] = vs.noise_s2;
    ls.ms1[l] = vs.metal_s1;
    ls.ms2[l] = vs.metal_s2;
    ls.rng[l] = vs.noise_state;
    ls.benv[l] = vs.body_env;
    ls.nenv[l] = vs.noise_env;
    ls.menv[l] = vs.metal_env;
    ls.fade[l] = vs.fade_gain;
    const uint32_t burst = c[g].burst[l];
    ls.burst_pos[l] = burst > 0 && vs.counter < c[g].clap_window[l] ? vs.counter % burst : 0;
  }
  if (!any) return;

  const float inv_rate = 1.0f / s.rate;
  // Body and metal need a sounding lane with the layer; the click only the first samples of a hit.
  int sections[kGroups];
  // Chosen once per call, which holds because lanes can stop but not start during it. A section
  // may run longer than needed but is not missing when a lane needs it.
  for (int g = 0; g < kGroups; ++g) {
    const I4 alive = st[g].alive;
    sections[g] = (any_lane(alive & c[g].body) ? 1 : 0) | (any_lane(alive & c[g].metal) ? 2 : 0);
  }
  alignas(16) F4 buf[kGroups][kChunk];
  for (uint32_t at = 0; at < count; at += kChunk) {
    const uint32_t m = std::min(kChunk, count - at);
    for (int g = 0; g < kGroups; ++g) {
      // The mixing loop reads all twelve lanes, so a group that is not run must still supply
      // zeros.
      if (!group_used[g]) {
        for (uint32_t i = 0; i < m; ++i) buf[g][i] = splat(0.0f);
        continue;
      }
      // Checked again for each chunk. Counters only grow, so once the click is over in all lanes
      // of a group, the later chunks drop that section.
      const int click = any_lane(st[g].alive & c[g].click & (st[g].n < c[g].click_len)) ? 4 : 0;
      kGroupRunners[sections[g] | click](st[g], c[g], inv_rate, buf[g], m);
    }
    const float* lanes = reinterpret_cast<const float*>(buf);
    // Voice order, as if each voice were added over the whole stretch in turn.
    for (uint32_t i = 0; i < m; ++i) {
      float l = left[at + i], r = right[at + i];
      // Float addition depends on its order, so adding by slot could change the last bits compared
      // with separate drum_voice_render calls.
      for (int v = 0; v < kDrumVoiceCount; ++v) {
        const int slot = slot_of[v];
        // Each vector holds four lanes and each group 64 vectors. Slot 6 at sample 10 is group 1,
        // lane 2, so the index is (64 + 10) * 4 + 2 = 298.
        const float o = lanes[(static_cast<size_t>(slot / kLanes) * kChunk + i) * kLanes + slot % kLanes];
        l += pan_l[v] * o;
        r += pan_r[v] * o;
      }
      left[at + i] = l;
      right[at + i] = r;
    }
  }

  for (int v = 0; v < kDrumVoiceCount; ++v) {
    DrumVoiceState& vs = voices[v];
    const int slot = slot_of[v];
    const int g = slot / kLanes, l = slot % kLanes;
    // The voice states have not been changed since loading, so this test picks the same voices
    // that were loaded.
    if (!(vs.sounding || vs.xfade_count > 0)) continue;
    const LaneState& ls = st[g];
    vs.xfade_count = ls.xk[l];
    // Still the value from the start of the call. A hit that ended during it must pass this test
    // to have its final state stored, which is why sounding is assigned last.
    if (!vs.sounding) continue;
    vs.counter = ls.n[l];
    vs.body_phase = ls.phase[l];
    for (int j = 0; j < 6; ++j) vs.metal_phase[j] = ls.mph[j][l];
    vs.noise_s1 = ls.ns1[l];
    vs.noise_s2 = ls.ns2[l];
    vs.metal_s1 = ls.ms1[l];
    vs.metal_s2 = ls.ms2[l];
    vs.noise_state = ls.rng[l];
    vs.body_env = ls.benv[l];
    vs.noise_env = ls.nenv[l];
    vs.metal_env = ls.menv[l];
    vs.fade_gain = ls.fade[l];
    vs.last_out = ls.last[l];
    vs.sounding = ls.alive[l] != 0;
  }
}

}  // namespace vq
