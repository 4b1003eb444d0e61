// Drum voice synthesis and the kit tables (Studio settings plus the Deep, Electro and Dusty changes).
#include "engine/dsp/drums/drum_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/util/saturate.h"

namespace vq {

namespace {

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

bool is_metal(DrumVoice v) {
  return v == DrumVoice::Hat || v == DrumVoice::OpenHat || v == DrumVoice::Crash || v == DrumVoice::Ride;
}

bool is_tom(DrumVoice v) { return v == DrumVoice::TomLow || v == DrumVoice::TomMid || v == DrumVoice::TomHigh; }

// sin(2 pi t) for t in [0, 1]: folded to a quarter turn and an odd Taylor polynomial to degree 11
// (error below 6e-8), so that twelve voices stay cheap.
inline float sin_turns(float t) {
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

}  // namespace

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

}  // namespace vq
