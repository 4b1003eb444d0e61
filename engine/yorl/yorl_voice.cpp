// Voice start and the wavetable oscillator.
#include "engine/yorl/yorl_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/yorl/yorl_random.h"

namespace vq {
namespace {

constexpr float kTwoTo32 = 4294967296.0f;
constexpr float kFrac21 = 1.0f / 2097152.0f;

// The spread jitter by copy number: keeps the unison copies from landing on a regular comb.
constexpr float kJitter[16] = {0.0f,    0.031f, -0.024f, 0.047f, -0.038f, 0.019f, -0.051f, 0.027f,
                               -0.013f, 0.042f, -0.029f, 0.011f, -0.044f, 0.035f, -0.017f, 0.023f};

inline float frac_of(float x) {
  const float f = std::fmod(x, 1.0f);
  return f < 0.0f ? f + 1.0f : f;
}

inline uint32_t phase_of_cycles(float p) {
  const double f = (static_cast<double>(p) - std::trunc(static_cast<double>(p))) * 4294967296.0;
  if (!(f > 0.0)) return 0;
  return f >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(f);
}

// The float reading position of a warp mode at phase fraction r, in samples of the 2048-sample cycle,
// and the sync window's gain.
template <uint32_t Mode>
inline float warp_position(float r, float a, float k, float knee, float steps, float m, float& gain) {
  gain = 1.0f;
  if constexpr (Mode == kWarpSync) {
    const float w = std::min({24.0f * r, 24.0f * (1.0f - r), 1.0f});
    gain = 1.0f - (1.0f - w) * std::min(8.0f * a, 1.0f);
    const float x = (1.0f + 7.0f * a) * r;
    return 2048.0f * (x - std::floor(x));
  } else if constexpr (Mode == kWarpBendPlus) {
    return 2048.0f * std::pow(r, k);
  } else if constexpr (Mode == kWarpBendMinus) {
    return 2048.0f * (1.0f - std::pow(1.0f - r, k));
  } else if constexpr (Mode == kWarpPwm) {
    return 2048.0f * std::min(r / (1.0f - 0.92f * a), 1.0f);
  } else if constexpr (Mode == kWarpMirror) {
    return r < 0.5f ? 2048.0f * (1.0f + a) * r : 2048.0f * ((1.0f - 3.0f * a) * r + 2.0f * a);
  } else if constexpr (Mode == kWarpFm) {
    return 2048.0f * frac_of(r + 4.0f * a * a * m);
  } else if constexpr (Mode == kWarpPhaseDist) {
    return r < knee ? 2048.0f * 0.5f * r / knee : 2048.0f * (0.5f + 0.5f * (r - knee) / (1.0f - knee));
  } else {
    return 2048.0f * std::floor(steps * r) / steps;
  }
}

// Float reading of one copy: the position function per sample, the chunk's end morph without a ramp.
template <uint32_t Mode>
void read_float(uint32_t& p, uint32_t start, int64_t delta, float gl, float gr, const float* A,
                const float* B, float phi1, const OscChunk& c, float* out_l, float* out_r, size_t n) {
  const float a = c.warp_amount;
  const float k = std::exp2(2.5f * a);
  const float knee = 0.5f - 0.48f * a;
  const float steps = std::max(std::round(std::exp2(8.0f - 7.0f * a)), 2.0f);
  for (size_t j = 0; j < n; ++j) {
    const float r = static_cast<float>(p) * (1.0f / kTwoTo32);
    float gain;
    const float m = c.modulator != nullptr ? c.modulator[j] : 0.0f;
    float R = warp_position<Mode>(std::min(r, 0.99999994f), a, k, knee, steps, m, gain);
    R = std::clamp(R, 0.0f, 2047.999f);
    const auto i = static_cast<size_t>(R);
    const float x = R - static_cast<float>(i);
    float v = A[i] + (A[i + 1] - A[i]) * x;
    if (phi1 > 0.0f) v += (B[i] + (B[i + 1] - B[i]) * x - v) * phi1;
    v *= gain;
    out_l[j] += gl * v;
    out_r[j] += gr * v;
    p += static_cast<uint32_t>(static_cast<int64_t>(start) + static_cast<int64_t>(j + 1) * delta);
  }
}

// Fixed-point reading of one copy (modes off and ring) from sample j0 on, `p` being the phase at j0;
// the frames morph per sample when they differ.
void read_fixed_from(uint32_t& p, size_t j0, uint32_t start, int64_t delta, float gl, float gr,
                     const float* A, const float* B, float phi0, float phi1, float* out_l, float* out_r,
                     size_t n) {
  uint32_t ph = p;
  const bool morph = phi0 > 0.0f || phi1 > 0.0f;
  const float dphi = (phi1 - phi0) / static_cast<float>(n);
  for (size_t j = j0; j < n; ++j) {
    const uint32_t i = ph >> 21;
    const float x = static_cast<float>(ph & 0x1FFFFFu) * kFrac21;
    float v = A[i] + (A[i + 1] - A[i]) * x;
    if (morph) {
      const float phi = phi0 + static_cast<float>(j + 1) * dphi;
      v += (B[i] + (B[i + 1] - B[i]) * x - v) * phi;
    }
    out_l[j] += gl * v;
    out_r[j] += gr * v;
    ph += static_cast<uint32_t>(static_cast<int64_t>(start) + static_cast<int64_t>(j + 1) * delta);
  }
  p = ph;
}

#if VQ_DISPATCH_X86
using lanes::F8;
using U8 = lanes::Wide<8>::U;

// table[k] and table[k + 1] for the eight indices k, each pair in one 64-bit load: on this kind of core
// eight plain loads outrun the gather instructions.
VQ_TARGET_AVX2 __attribute__((always_inline)) inline void load_pairs(const float* table, const U8& i,
                                                                     F8& first, F8& next) {
  // The indices two by two as 64-bit words: fewer moves out of the vector than one at a time.
  const auto w = reinterpret_cast<lanes::I64x4>(i);
  uint32_t at[8];
  for (int k = 0; k < 4; ++k) {
    const auto word = static_cast<uint64_t>(w[k]);
    at[2 * k] = static_cast<uint32_t>(word);
    at[2 * k + 1] = static_cast<uint32_t>(word >> 32);
  }
  const auto pair = [&](int j) { return lanes::load_as<lanes::F2>(table + at[j]); };
  const lanes::F4 q01 = __builtin_shufflevector(pair(0), pair(1), 0, 1, 2, 3);  // t0 n0 t1 n1
  const lanes::F4 q23 = __builtin_shufflevector(pair(2), pair(3), 0, 1, 2, 3);
  const lanes::F4 q45 = __builtin_shufflevector(pair(4), pair(5), 0, 1, 2, 3);
  const lanes::F4 q67 = __builtin_shufflevector(pair(6), pair(7), 0, 1, 2, 3);
  const F8 lo = __builtin_shufflevector(q01, q45, 0, 1, 2, 3, 4, 5, 6, 7);
  const F8 hi = __builtin_shufflevector(q23, q67, 0, 1, 2, 3, 4, 5, 6, 7);
  first = __builtin_shufflevector(lo, hi, 0, 2, 8, 10, 4, 6, 12, 14);
  next = __builtin_shufflevector(lo, hi, 1, 3, 9, 11, 5, 7, 13, 15);
}

// Lanes below 2^31 convert as signed and unsigned alike; the signed conversion is one instruction.
VQ_TARGET_AVX2 __attribute__((always_inline)) inline F8 to_float(const U8& u) {
  return __builtin_convertvector(reinterpret_cast<lanes::I8>(u), F8);
}

// The copies of one chunk, each with its phase (advanced), its steps and its stereo gains.
struct CopyRuns {
  uint32_t* phase;
  const uint32_t* start;
  const int64_t* delta;
  const float* gl;
  const float* gr;
  uint32_t count;
};

// The same samples eight at a time into a cleared output, every copy added to the frames while they sit
// in registers, in copy order as the one-copy-at-a-time reading adds them: the phase of sample j is
// p + j start + delta j (j + 1) / 2 in 32-bit wrapping arithmetic, exactly what the running sum gives;
// every lane does the scalar operations in the scalar order (no fused multiply-add), so both builds give
// the same output.
VQ_TARGET_AVX2 void read_fixed_avx2(const CopyRuns& c, const float* A, const float* B, float phi0, float phi1,
                                    float* out_l, float* out_r, size_t n) {
  const bool morph = phi0 > 0.0f || phi1 > 0.0f;
  const float dphi = (phi1 - phi0) / static_cast<float>(n);
  const U8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  const size_t n8 = n & ~size_t{7};
  for (size_t j = 0; j < n8; j += 8) {
    const U8 jj = lane + static_cast<uint32_t>(j);
    const U8 tri = (jj * (jj + 1u)) >> 1;
    const F8 phi = phi0 + to_float(jj + 1u) * dphi;
    // The output starts cleared: sums from zero give its values without reading back the narrower stores
    // that cleared it (a wide load over them would wait for the stores to retire).
    F8 sum_l{};
    F8 sum_r{};
    for (uint32_t u = 0; u < c.count; ++u) {
      U8 ph = c.phase[u] + jj * c.start[u];
      ph = ph + tri * static_cast<uint32_t>(c.delta[u]);
      const U8 i = ph >> 21;
      const F8 x = to_float(ph & 0x1FFFFFu) * kFrac21;
      F8 a0, a1;
      load_pairs(A, i, a0, a1);
      F8 v = a0 + (a1 - a0) * x;
      if (morph) {
        F8 b0, b1;
        load_pairs(B, i, b0, b1);
        const F8 w = b0 + (b1 - b0) * x;
        v = v + (w - v) * phi;
      }
      sum_l = sum_l + c.gl[u] * v;
      sum_r = sum_r + c.gr[u] * v;
    }
    lanes::store_as(out_l + j, sum_l);
    lanes::store_as(out_r + j, sum_r);
  }
  // Each copy's phase at frame n8, then its rest one sample at a time.
  const auto jj = static_cast<uint32_t>(n8);
  const auto tri = static_cast<uint32_t>(static_cast<uint64_t>(jj) * (jj + 1) / 2);
  for (uint32_t u = 0; u < c.count; ++u) {
    uint32_t ph = c.phase[u] + jj * c.start[u] + static_cast<uint32_t>(c.delta[u]) * tri;
    if (n8 < n)
      read_fixed_from(ph, n8, c.start[u], c.delta[u], c.gl[u], c.gr[u], A, B, phi0, phi1, out_l, out_r, n);
    c.phase[u] = ph;
  }
}
#endif

// The float reading of each warp mode; off and ring (the fixed-point modes) never come here.
using FloatReader = void (*)(uint32_t&, uint32_t, int64_t, float, float, const float*, const float*, float,
                             const OscChunk&, float*, float*, size_t);
constexpr FloatReader kFloatReaders[10] = {read_float<kWarpQuantize>,  read_float<kWarpSync>,
                                           read_float<kWarpBendPlus>,  read_float<kWarpBendMinus>,
                                           read_float<kWarpPwm>,       read_float<kWarpMirror>,
                                           read_float<kWarpFm>,        read_float<kWarpQuantize>,
                                           read_float<kWarpPhaseDist>, read_float<kWarpQuantize>};

void read_fixed(const CopyRuns& c, const float* A, const float* B, float phi0, float phi1, float* out_l,
                float* out_r, size_t n) {
#if VQ_DISPATCH_X86
  if (n >= 8 && use_avx2()) {
    read_fixed_avx2(c, A, B, phi0, phi1, out_l, out_r, n);
    return;
  }
#endif
  for (uint32_t u = 0; u < c.count; ++u)
    read_fixed_from(c.phase[u], 0, c.start[u], c.delta[u], c.gl[u], c.gr[u], A, B, phi0, phi1, out_l, out_r,
                    n);
}

}  // namespace

void voice_start(YorlVoice& v, const VoiceStartRows& rows, int note, uint8_t channel, float velocity,
                 float glide_from, uint64_t serial, uint32_t seed) {
  v.state = kVoiceHeld;
  v.note = static_cast<int8_t>(std::clamp(note, 0, 127));
  v.channel = channel;
  v.key_channel = channel;
  v.velocity = velocity;
  v.serial = serial;
  v.target = static_cast<float>(note);
  v.pitch = glide_from;
  v.glide_span = std::fabs(static_cast<float>(note) - glide_from);
  v.glide_rate = rows.glide_ms > 0.5f ? v.glide_span / rows.glide_ms : 0.0f;
  const uint32_t g = xorshift32(seed | 1u);
  v.random = bipolar(g);
  for (EnvState& e : v.env) env_start(e);
  uint32_t s = g;
  for (int i = 0; i < 4; ++i) {
    s = xorshift32(s);
    lfo_restart(v.lfo[i], rows.lfo_phase[i], s);
  }
  v.generator = s;
  for (int k = 0; k < 3; ++k) {
    OscState& o = v.osc[k];
    for (size_t u = 0; u < kUnisonMax; ++u) {
      const float r = unipolar(xorshift_draw(v.generator));
      o.phase[u] = phase_of_cycles(rows.osc_phase[k] + rows.osc_phase_rand[k] * r);
    }
    o.mod_phase = 0;
    o.fresh = 1;
  }
  v.sub.phase = 0;
  noise_start(v.noise, xorshift_draw(v.generator));
  multimode_filter_reset(v.filter[0]);
  multimode_filter_reset(v.filter[1]);
  mod_sums_clear(v.mods);
  for (float& x : v.sources) x = 0.0f;
  v.prev_amp = 0.0f;
  v.steal_fade = 1.0f;
  v.fresh = 1;
}

void voice_free(YorlVoice& v) {
  v.state = kVoiceFree;
  for (EnvState& e : v.env) e = EnvState{};
  v.prev_amp = 0.0f;
}

size_t osc_level_for(float ratio) {
  const float lv = std::ceil(2.0f * std::log2(std::max(ratio, 1e-9f) * 2046.0f));
  return lv > 0.0f ? static_cast<size_t>(std::min(lv, 20.0f)) : 0;
}

uint32_t osc_phase_step(float ratio) {
  if (!(ratio > 0.0f)) return 0;
  return static_cast<uint32_t>(std::min(ratio, 0.49f) * kTwoTo32);
}

void osc_plain_signal(const Wavetable& table, size_t frame, float hz, float rate, uint32_t& phase, float* out,
                      size_t n) {
  const uint32_t step = osc_phase_step(hz / rate);
  const size_t level = osc_level_for(static_cast<float>(step) * (1.0f / kTwoTo32));
  const float* A = table.block(level, frame).data();
  uint32_t p = phase;
  for (size_t j = 0; j < n; ++j) {
    const uint32_t i = p >> 21;
    const float x = static_cast<float>(p & 0x1FFFFFu) * kFrac21;
    out[j] = A[i] + (A[i + 1] - A[i]) * x;
    p += step;
  }
  phase = p;
}

void osc_render(OscState& s, const OscChunk& c, float* out_l, float* out_r, size_t n) {
  clear_chunk(out_l, n);
  clear_chunk(out_r, n);
  if (n == 0 || c.table == nullptr || c.table->frames == 0) return;
  const uint32_t N = std::clamp<uint32_t>(c.unison, 1, 16);
  const float a = c.warp_amount;
  const float f = c.hz;
  const float sr = c.rate;

  float e = 1.0f;
  switch (c.warp) {
    case kWarpSync:
      e = 1.0f + 7.0f * a;
      break;
    case kWarpBendPlus:
    case kWarpBendMinus:
      e = std::exp2(2.5f * a);
      break;
    case kWarpPwm:
      e = 1.0f / (1.0f - 0.92f * a);
      break;
    case kWarpMirror:
      e = 1.0f + a;
      break;
    case kWarpFm:
      e = 1.0f + std::min(c.modulator_hz / std::max(f, 1.0f), 8.0f) * 4.0f * a * a * 2.0f *
                     std::numbers::pi_v<float>;
      break;
    case kWarpPhaseDist:
      e = 0.5f / (0.5f - 0.48f * a);
      break;
    default:
      break;
  }
  const float ratio = std::min((1.0f + 0.06f * c.detune) * f / sr, 0.49f) * std::min(e, 16.0f);
  if (ratio != s.level_ratio) {
    s.level_ratio = ratio;
    s.level = static_cast<uint32_t>(osc_level_for(ratio));
  }
  const size_t level = s.level;

  const size_t F = c.table->frames;
  const float P = std::clamp(c.position, 0.0f, 1.0f) * static_cast<float>(F - 1);
  const size_t i0 = std::min(static_cast<size_t>(P), F - 1);
  const size_t k0 = std::min(i0 + 1, F - 1);
  const float phi1 = i0 == k0 ? 0.0f : P - static_cast<float>(i0);
  float phi0 = phi1;
  if (!s.fresh && i0 != k0) {
    const size_t prev_frame = std::min(static_cast<size_t>(std::max(s.prev_pos, 0.0f)), F - 1);
    if (prev_frame == i0) phi0 = s.prev_pos - static_cast<float>(i0);
  }
  s.prev_pos = P;
  const float* A = c.table->block(level, i0).data();
  const float* B = c.table->block(level, k0).data();

  const bool spread_kept = s.spread_count == N && s.spread_blend == c.blend && s.spread_width == c.width;
  if (!spread_kept) {
    s.spread_count = N;
    s.spread_blend = c.blend;
    s.spread_width = c.width;
    const float Nf = static_cast<float>(N);
    const float side = c.blend / std::sqrt(Nf);
    const float cc = (N % 2 == 1) ? 1.0f : 2.0f;
    const float centre = N == 1 ? 1.0f : std::sqrt(std::max((1.0f - (Nf - cc) * side * side) / cc, 0.0f));
    const float W = std::min(c.width, 1.0f);
    const float V = std::clamp(c.width - 1.0f, 0.0f, 1.0f);
    for (uint32_t u = 0; u < N; ++u) {
      const bool is_centre = (N % 2 == 1) ? u == (N - 1) / 2 : (u == N / 2 - 1 || u == N / 2);
      const float g = is_centre ? centre : side;
      float x = 0.0f;
      if (N > 1) {
        x = 2.0f * static_cast<float>(u) / static_cast<float>(N - 1) - 1.0f;
        x = x + (1.0f - std::fabs(x)) * std::fabs(x) * kJitter[u % 16] * 8.0f / Nf;
        x = std::clamp(x, -1.0f, 1.0f);
      }
      s.spread[u] = x;
      float gl = g, gr = g;
      if (N > 1) {
        const float q = std::sqrt(std::fabs(x));
        const int D = std::abs(2 * static_cast<int>(u) - static_cast<int>(N - 1));
        float sigma = std::signbit(x) ? -1.0f : 1.0f;
        if (((D + 1) & 2) != 0) sigma = -sigma;
        const float pos = std::clamp(((1.0f - q) * V + W * q) * sigma, -1.0f, 1.0f);
        const float theta = (pos + 1.0f) * std::numbers::pi_v<float> / 4.0f;
        gl = std::numbers::sqrt2_v<float> * std::cos(theta) * g;
        gr = std::numbers::sqrt2_v<float> * std::sin(theta) * g;
      }
      s.gain_l[u] = gl;
      s.gain_r[u] = gr;
    }
  }
  const bool fixed = c.warp == kWarpOff || c.warp == kWarpRing || c.warp > kWarpQuantize;

  // Every copy's steps first: the divisions of one copy then do not wait on another's reading.
  uint32_t starts[kUnisonMax];
  int64_t deltas[kUnisonMax];
  const auto frames = static_cast<double>(n);
  // A steady pitch keeps last chunk's steps: the same inputs would give the same steps.
  const bool same_steps =
      !s.fresh && spread_kept && f == s.step_hz && c.detune == s.step_detune && sr == s.step_rate;
  s.step_hz = f;
  s.step_detune = c.detune;
  s.step_rate = sr;
  for (uint32_t u = 0; u < N; ++u) {
    uint32_t step = s.prev_step[u];
    if (!same_steps) {
      const float x = s.spread[u];
      const float t = c.detune * x * std::numbers::ln2_v<float> / 12.0f;
      step = osc_phase_step((1.0f + t + t * t / 2.0f) * f / sr);
    }
    const uint32_t start = s.fresh ? step : s.prev_step[u];
    s.prev_step[u] = step;
    starts[u] = start;
    // Truncated towards zero as an integer division would: the difference is below 2^33 and n at most 64,
    // so the rounded quotient never crosses a whole number.
    deltas[u] =
        step == start
            ? 0
            : static_cast<int64_t>(
                  static_cast<double>(static_cast<int64_t>(step) - static_cast<int64_t>(start)) / frames);
  }
  if (fixed) {
    read_fixed(CopyRuns{s.phase, starts, deltas, s.gain_l, s.gain_r, N}, A, B, phi0, phi1, out_l, out_r, n);
  } else {
    for (uint32_t u = 0; u < N; ++u)
      kFloatReaders[c.warp](s.phase[u], starts[u], deltas[u], s.gain_l[u], s.gain_r[u], A, B, phi1, c, out_l,
                            out_r, n);
  }
  if (c.warp == kWarpRing && a > 0.0f && c.modulator != nullptr) {
    for (size_t j = 0; j < n; ++j) {
      const float m = c.modulator[j] * a + (1.0f - a);
      out_l[j] *= m;
      out_r[j] *= m;
    }
  }
}

}  // namespace vq
