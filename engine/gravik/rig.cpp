// Voicing tables, starting rigs and the per-sample amp engine of one Gravik channel.
#include "engine/gravik/rig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/fast_tanh.h"
#include "engine/dsp/common/lanes.h"
#include "engine/gravik/cab.h"

namespace vq::gravik {

namespace {

constexpr std::array<AmpVoicing, 5> kGuitar = {{
    {"clean",
     "Clean",
     "one soft stage; headroom, a little warmth when hit",
     1,
     {1, 0, 0},
     {0.1f, 0, 0},
     {0, 0, 0},
     30,
     12000,
     0.5f},
    {"edge",
     "Edge",
     "one stage on the edge of breakup; cleans up when played softly",
     1,
     {1, 0, 0},
     {0.22f, 0, 0},
     {0.2f, 0, 0},
     40,
     10000,
     1},
    {"crunch",
     "Crunch",
     "two stages; chords stay readable, single notes sing",
     2,
     {0.6f, 0.4f, 0},
     {0.15f, -0.1f, 0},
     {0.1f, 0.25f, 0},
     120,
     7500,
     1},
    {"high_gain",
     "High gain",
     "three cascaded stages with tight coupling; saturated and compressed",
     3,
     {0.4f, 0.35f, 0.25f},
     {0.1f, -0.1f, 0.05f},
     {0.1f, 0.3f, 0.5f},
     180,
     6500,
     0.8f},
    {"fuzz",
     "Fuzz",
     "two hard, lopsided stages; squared-off and buzzy",
     2,
     {0.55f, 0.45f, 0},
     {0.35f, 0.3f, 0},
     {0.6f, 0.9f, 0},
     40,
     9000,
     0.6f},
}};

constexpr std::array<AmpVoicing, 3> kBass = {{
    {"clean",
     "Clean",
     "one soft stage; full lows, gentle levelling",
     1,
     {1, 0, 0},
     {0.08f, 0, 0},
     {0, 0, 0},
     20,
     9000,
     0.6f},
    {"grit",
     "Grit",
     "one stage breaking up; growl on the attack",
     1,
     {1, 0, 0},
     {0.2f, 0, 0},
     {0.25f, 0, 0},
     25,
     7000,
     1},
    {"driven",
     "Driven",
     "two stages; sustained, harmonically dense",
     2,
     {0.6f, 0.4f, 0},
     {0.15f, -0.12f, 0},
     {0.15f, 0.4f, 0},
     60,
     6000,
     1},
}};

constexpr AmpVoicing kLinear{"linear", "EQ only", "no gain stages", 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 20,
                             20000,    0};

constexpr std::array<FilterSpec, 6> kGuitarCab = {{
    {85, 0.9f, BiquadShape::HighPass, 0},
    {115, 1.2f, BiquadShape::Peak, 3},
    {420, 1.0f, BiquadShape::Peak, -3.5f},
    {2700, 1.3f, BiquadShape::Peak, 4},
    {5200, 0.8f, BiquadShape::LowPass, 0},
    {6000, 0.6f, BiquadShape::LowPass, 0},
}};
constexpr std::array<FilterSpec, 6> kBassCab = {{
    {38, 0.8f, BiquadShape::HighPass, 0},
    {75, 1.0f, BiquadShape::Peak, 2.5f},
    {350, 0.8f, BiquadShape::Peak, -3},
    {1800, 1.0f, BiquadShape::Peak, 2},
    {3800, 0.7f, BiquadShape::LowPass, 0},
    {5000, 0.7f, BiquadShape::LowPass, 0},
}};

struct StartNumbers {
  double gain_db, tight_hz, push_db, sag, low_clean, level_db;
};

StartNumbers start_numbers(uint8_t instrument, std::string_view row) {
  if (instrument == 0) {
    if (row == "clean") return {10, 70, 1, 0.15, 0, 6};
    if (row == "edge") return {18, 80, 3, 0.3, 0, 0};
    if (row == "crunch") return {30, 95, 5, 0.3, 0, -4};
    if (row == "high_gain") return {46, 130, 7, 0.2, 0, -4};
    return {40, 60, 2, 0.1, 0, -4};
  }
  if (row == "clean") return {8, 30, 0, 0.3, 0, 6};
  if (row == "grit") return {18, 35, 2, 0.3, 0.5, 0};
  return {28, 40, 3, 0.25, 0.5, -4};
}

float cubic(float z) { return 1.5f * z - 0.5f * z * z * z; }

float shape_raw(float v, float hardness) {
  return hardness * cubic(std::clamp(0.8f * v, -1.0f, 1.0f)) + (1.0f - hardness) * fast_tanh(v);
}

void set_cookbook(Biquad& b, float b0, float b1, float b2, float a0, float a1, float a2) {
  b.b0 = b0 / a0;
  b.b1 = b1 / a0;
  b.b2 = b2 / a0;
  b.a1 = a1 / a0;
  b.a2 = a2 / a0;
}

void design_highpass(Biquad& b, float w, float q_div) {
  const float s = std::sin(w), c = std::cos(w), alpha = s / q_div;
  set_cookbook(b, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
void design_lowpass(Biquad& b, float w, float q_div) {
  const float s = std::sin(w), c = std::cos(w), alpha = s / q_div;
  set_cookbook(b, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
void design_peak(Biquad& b, float w, float q_div, float gain_db) {
  const float s = std::sin(w), c = std::cos(w), alpha = s / q_div;
  const float a = std::pow(10.0f, gain_db / 40.0f);
  set_cookbook(b, 1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
}

void clear(Biquad& b) { b.reset(); }

// The cabinet's dot product in independent lanes, so the compiler keeps it in vector registers.
template <int W>
inline float dot_lanes(const float* a, const float* b, size_t n) {
  using F = typename lanes::Wide<W>::F;
  F acc0{}, acc1{};
  size_t j = 0;
  for (; j + 2 * W <= n; j += 2 * W) {
    F x0, y0, x1, y1;
    std::memcpy(&x0, a + j, sizeof x0);
    std::memcpy(&y0, b + j, sizeof y0);
    std::memcpy(&x1, a + j + W, sizeof x1);
    std::memcpy(&y1, b + j + W, sizeof y1);
    acc0 += x0 * y0;
    acc1 += x1 * y1;
  }
  acc0 += acc1;
  float sum = 0.0f;
  for (int k = 0; k < W; ++k) sum += acc0[k];
  for (; j < n; ++j) sum += a[j] * b[j];
  return sum;
}

// The cabinet sums of a block: output i reads the window at line + (m - 1 - i), newest first. Four
// outputs share each load of the taps, and each is summed in exactly dot_lanes' order.
template <int W>
[[gnu::always_inline]] inline void fir_block_lanes(const float* taps, const float* line, size_t n, size_t m,
                                                   float* out) {
  using F = typename lanes::Wide<W>::F;
  size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const float* b = line + (m - 4 - i);  // the window of output i + 3; output i + q starts 3 - q later
    F a0[4]{}, a1[4]{};
    size_t j = 0;
    for (; j + 2 * W <= n; j += 2 * W) {
      F t0, t1;
      std::memcpy(&t0, taps + j, sizeof t0);
      std::memcpy(&t1, taps + j + W, sizeof t1);
      for (size_t q = 0; q < 4; ++q) {
        F y0, y1;
        std::memcpy(&y0, b + (3 - q) + j, sizeof y0);
        std::memcpy(&y1, b + (3 - q) + j + W, sizeof y1);
        a0[q] += t0 * y0;
        a1[q] += t1 * y1;
      }
    }
    for (size_t q = 0; q < 4; ++q) {
      const F acc = a0[q] + a1[q];
      float sum = 0.0f;
      for (int k = 0; k < W; ++k) sum += acc[k];
      const float* h = b + (3 - q);
      for (size_t t = j; t < n; ++t) sum += taps[t] * h[t];
      out[i + q] = sum;
    }
  }
  for (; i < m; ++i) out[i] = dot_lanes<W>(taps, line + (m - 1 - i), n);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 float dot_avx2(const float* a, const float* b, size_t n) { return dot_lanes<8>(a, b, n); }
VQ_TARGET_AVX2 void fir_block_avx2(const float* taps, const float* line, size_t n, size_t m, float* out) {
  fir_block_lanes<8>(taps, line, n, m, out);
}
#endif

void fir_block(const float* taps, const float* line, size_t n, size_t m, float* out) {
#if VQ_DISPATCH_X86
  if (use_avx2()) return fir_block_avx2(taps, line, n, m, out);
#endif
  fir_block_lanes<4>(taps, line, n, m, out);
}

float cab_dot(const float* a, const float* b, size_t n) {
#if VQ_DISPATCH_X86
  if (use_avx2()) return dot_avx2(a, b, n);
#endif
  return dot_lanes<4>(a, b, n);
}

void flush(Biquad& b) {
  if (std::fabs(b.s1) < 1e-20f && std::fabs(b.s2) < 1e-20f) b.reset();
}

}  // namespace

std::string_view fold_kind_name(std::string_view text, KindKey& buf) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() > buf.size()) return {};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    buf[i] = (c == ' ' || c == '-') ? '_' : c;
  }
  return {buf.data(), text.size()};
}

float grid_hz(size_t i) { return 25.0f * std::exp2(static_cast<float>(i) / 6.0f); }

Chain chain_default() { return Chain{}; }

bool chain_is_default(const Chain& c) {
  return c.pre.empty() && c.post.empty() && !c.cab && c.mic == "dynamic" && c.mic_pos == 0.3 &&
         c.mic_dist == 4.0;
}

std::span<const AmpVoicing> guitar_voicings() { return kGuitar; }
std::span<const AmpVoicing> bass_voicings() { return kBass; }
const AmpVoicing& linear_voicing() { return kLinear; }

const AmpVoicing& voicing_for(std::string_view name, uint8_t instrument) {
  if (name == "linear") return kLinear;
  const std::span<const AmpVoicing> table = instrument == 1 ? bass_voicings() : guitar_voicings();
  for (const AmpVoicing& v : table) {
    if (v.name == name) return v;
  }
  return table[2];
}

Rig starting_rig(uint8_t instrument, std::string_view voicing) {
  const uint8_t inst = instrument == 1 ? 1 : 0;
  const AmpVoicing& row = voicing_for(voicing, inst);
  Rig rig;
  rig.format = 1;
  rig.instrument = inst;
  rig.voicing = std::string(row.name);
  rig.name = std::string(row.label) + (inst == 1 ? " bass" : " guitar");
  const StartNumbers n = start_numbers(inst, row.name);
  rig.gain_db = n.gain_db;
  rig.tight_hz = n.tight_hz;
  rig.push_db = n.push_db;
  rig.sag = n.sag;
  rig.low_clean = n.low_clean;
  rig.level_db = n.level_db;
  const std::span<const FilterSpec> sections = inst == 1 ? std::span<const FilterSpec>(kBassCab) : kGuitarCab;
  rig.cab_db.resize(kGridPoints);
  for (size_t i = 0; i < kGridPoints; ++i) {
    rig.cab_db[i] = std::clamp(biquad_cascade_db(sections, grid_hz(i)), -60.0f, 12.0f);
  }
  return rig;
}

CaptureRuntime capture_runtime_new(float sample_rate) {
  CaptureRuntime rt;
  rt.sample_rate = sample_rate;
  rt.cab_taps.assign(1, 1.0f);
  rt.cab_history.assign(2, 0.0f);
  rt.cab_count = 1;
  oversampler_prepare(rt.oversampler, sample_rate, 4);
  return rt;
}

void cab_fir_reserve(CaptureRuntime& rt, size_t n) {
  rt.cab_taps.reserve(n);
  rt.cab_history.reserve(2 * n);
}

void cab_fir_set(CaptureRuntime& rt, std::span<const float> taps) {
  const size_t n = std::max<size_t>(taps.size(), 1);
  // assign/resize stay within the reserved capacity, so this allocates only when the room is short.
  if (taps.empty()) {
    rt.cab_taps.assign(1, 1.0f);
  } else {
    rt.cab_taps.assign(taps.begin(), taps.end());
  }
  rt.cab_history.assign(2 * n, 0.0f);
  rt.cab_count = n;
  rt.cab_position = 0;
}

void tone_update(CaptureRuntime& rt, const AmpSettings& s, const AmpVoicing& v, uint8_t instrument) {
  if (rt.tone_kind != 2 && rt.tone_kind == instrument && s.lane == rt.tone_key) return;
  const float sr = rt.sample_rate;
  const float r = 0.49f * sr;
  constexpr float kTwoPi = 6.2831855f;
  const auto w = [&](float f) { return f * kTwoPi / sr; };
  const bool bass = instrument == 1;
  const float push_hz = bass ? 600.0f : 800.0f;
  const float shelf_lo = bass ? 80.0f : 130.0f;
  const float mid_hz = bass ? 500.0f : 650.0f;
  const float shelf_hi = bass ? 2500.0f : 3200.0f;
  const float presence_hz = bass ? 3500.0f : 4200.0f;
  const auto lim = [&](float f) { return std::min(f, r); };

  design_highpass(rt.tight_filter, w(std::clamp(s.lane[2], 10.0f, r)), 1.414f);
  design_peak(rt.push_filter, w(lim(push_hz)), 1.0f, s.lane[3]);
  design_lowpass(rt.low_split, w(lim(160.0f)), 1.414f);
  biquad_design(rt.bass_filter, BiquadShape::LowShelf, sr, shelf_lo, 0.707f, s.lane[6]);
  design_peak(rt.mid_filter, w(lim(mid_hz)), 1.4f, s.lane[7]);
  biquad_design(rt.treble_filter, BiquadShape::HighShelf, sr, shelf_hi, 0.707f, s.lane[8]);
  design_peak(rt.presence_filter, w(lim(presence_hz)), 1.8f, s.lane[9]);

  for (uint32_t i = 0; i < 3; ++i) {
    rt.stage_gains[i] = i < v.stages ? std::pow(10.0f, v.stage_weights[i] * s.lane[1] / 20.0f) : 1.0f;
  }
  const float fs4 = 4.0f * sr;
  const float hi_limit = 0.45f * sr;
  const float high_cut = std::isnan(hi_limit) ? v.high_cut_hz : std::min(v.high_cut_hz, hi_limit);
  rt.low_cut_coef = 1.0f - std::exp(-kTwoPi * v.low_cut_hz / fs4);
  rt.high_cut_coef = 1.0f - std::exp(-kTwoPi * high_cut / fs4);
  rt.fast_coef = 1.0f - std::exp(-1.0f / (0.002f * fs4));
  rt.slow_coef = 1.0f - std::exp(-1.0f / (0.15f * fs4));
  for (size_t i = 0; i < 3; ++i) rt.shaped_offsets[i] = shape_raw(v.stage_offsets[i], v.stage_hardness[i]);
  rt.tone_key = s.lane;
  rt.tone_kind = bass ? 1 : 0;
}

namespace {

using lanes::F2;

// Lane helpers: on F2 each lane computes exactly what the float overload computes, in vector operations
// (comparisons and selections), with the exponential the one call left per lane.
using I2 = int32_t __attribute__((vector_size(8)));
inline F2 bits(I2 v) { return reinterpret_cast<F2>(v); }
inline I2 bits(F2 v) { return reinterpret_cast<I2>(v); }
inline F2 pick(I2 mask, F2 a, F2 b) { return bits((bits(a) & mask) | (bits(b) & ~mask)); }
constexpr I2 kSign{INT32_MIN, INT32_MIN};

inline float lane_abs(float v) { return std::fabs(v); }
inline F2 lane_abs(F2 v) { return bits(bits(v) & ~kSign); }
inline float lane_max(float a, float b) { return std::max(a, b); }
inline F2 lane_max(F2 a, F2 b) { return pick(a < b, b, a); }
inline float lane_tanh(float v) { return fast_tanh(v); }
inline F2 lane_tanh(F2 x) {
  using namespace tanh_detail;
  const F2 ax = lane_abs(x);
  const F2 x2 = x * x;
  const F2 series = x * (1.0f + x2 * (kS3 + x2 * (kS5 + x2 * (kS7 + x2 * kS9))));
  F2 e{};
  for (int k = 0; k < 2; ++k) {
    if (!(ax[k] < 0.3f) && !(ax[k] >= 9.0f)) e[k] = std::exp(2.0f * ax[k]);
  }
  const F2 sign = bits(bits(x) & kSign);
  const F2 wide = bits(bits(1.0f - 2.0f / (e + 1.0f)) | bits(sign));
  const F2 one = bits(bits(F2{1.0f, 1.0f}) | bits(sign));
  return pick(ax < 0.3f, series, pick(ax >= 9.0f, one, wide));
}
inline float lane_clamp(float v, float lo, float hi) { return std::clamp(v, lo, hi); }
inline F2 lane_clamp(F2 v, float lo, float hi) {
  const F2 l{lo, lo}, h{hi, hi};
  return pick(v < l, l, pick(h < v, h, v));
}
// a < b ? x : y
inline float lane_less(float a, float b, float x, float y) { return a < b ? x : y; }
inline F2 lane_less(F2 a, F2 b, F2 x, F2 y) { return pick(a < b, x, y); }

// Subtracting the shaped offset keeps silence silent; `shaped_offset` is shape_raw(offset, hardness),
// which tone_update computes once per voicing change.
template <typename T>
T shape_t(T v, T shaped_offset, float hardness) {
  const T z = lane_clamp(0.8f * v, -1.0f, 1.0f);
  return hardness * (1.5f * z - 0.5f * z * z * z) + (1.0f - hardness) * lane_tanh(v) - shaped_offset;
}

// One section over both channels; the operations of Biquad::process, lane-wise.
struct PairBiquad {
  F2 b0, b1, b2, a1, a2, s1, s2;
  F2 process(F2 x) {
    const F2 y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

PairBiquad pair_of(const Biquad& l, const Biquad& r) {
  return {F2{l.b0, r.b0}, F2{l.b1, r.b1}, F2{l.b2, r.b2}, F2{l.a1, r.a1},
          F2{l.a2, r.a2}, F2{l.s1, r.s1}, F2{l.s2, r.s2}};
}
void store_pair(const PairBiquad& p, Biquad& l, Biquad& r) {
  l.s1 = p.s1[0];
  l.s2 = p.s2[0];
  r.s1 = p.s1[1];
  r.s2 = p.s2[1];
}

// The amp stage's memory and coefficients as the shared stage code reads them: references into one
// runtime (scalar) or lane pairs of two runtimes (held for a block).
struct ScalarAmp {
  CaptureRuntime& rt;
  Biquad& tight() { return rt.tight_filter; }
  Biquad& push() { return rt.push_filter; }
  Biquad& low_split() { return rt.low_split; }
  Biquad& up(size_t i) { return rt.oversampler.up[i]; }
  Biquad& down(size_t i) { return rt.oversampler.down[i]; }
  float &p1, &q1, &p2, &q2, &sag_env, &dc_in, &dc_out, &drive_peak, &last_sag_gain;
  float g(size_t i) const { return rt.stage_gains[i]; }
  float offset(size_t i) const { return rt.shaped_offsets[i]; }
  float low_cut() const { return rt.low_cut_coef; }
  float high_cut() const { return rt.high_cut_coef; }
  float fast() const { return rt.fast_coef; }
  float slow() const { return rt.slow_coef; }
  uint64_t factor() const { return rt.oversampler.factor; }
  explicit ScalarAmp(CaptureRuntime& r)
      : rt(r),
        p1(r.p1),
        q1(r.q1),
        p2(r.p2),
        q2(r.q2),
        sag_env(r.sag_env),
        dc_in(r.dc_in),
        dc_out(r.dc_out),
        drive_peak(r.drive_peak),
        last_sag_gain(r.last_sag_gain) {}
};

// The stage of Part "amp stages" on one value type: trim, tight and push, up to three shaped stages at four
// times the rate with coupling, sag and clip, then the DC blocker and the clean-low blend.
template <typename T, typename A>
T amp_core(A& a, T x, const AmpSettings& s, const AmpVoicing& v) {
  const T b = a.push().process(a.tight().process(x * s.lane[0]));
  if (v.stages == 0) return b;
  const T e = a.low_split().process(b);
  const T g1 = a.g(0), g2 = a.g(1), g3 = a.g(2);
  a.drive_peak = lane_max(a.drive_peak, lane_abs(b * g1));
  const uint64_t factor = a.factor();
  const float o0 = v.stage_offsets[0], o1 = v.stage_offsets[1], o2 = v.stage_offsets[2];
  const float h0 = v.stage_hardness[0], h1 = v.stage_hardness[1], h2 = v.stage_hardness[2];
  // The interpolation runs over all four phases first and the decimation after them (each section still
  // sees its phases in order): the values are the same, and the sections of one phase overlap the next.
  std::array<T, 4> ph{b, b, b, b};
  if (factor >= 2) {
    ph = {b * static_cast<float>(factor) + 1e-20f, T{} + 1e-20f, T{} + 1e-20f, T{} + 1e-20f};
    for (size_t j = 0; j < 6; ++j) {
      for (T& u : ph) u = a.up(j).process(u);
    }
  }
  for (uint64_t i = 0; i < 4; ++i) {
    const T u = ph[i];
    T y = shape_t(u * g1 + o0, a.offset(0), h0);
    if (v.stages >= 2) {
      a.p1 = a.p1 + (y - a.p1) * a.low_cut() + 1e-20f;
      a.q1 = a.q1 + ((y - a.p1) - a.q1) * a.high_cut();
      y = shape_t(a.q1 * g2 + o1, a.offset(1), h1);
    }
    if (v.stages >= 3) {
      a.p2 = a.p2 + (y - a.p2) * a.low_cut() + 1e-20f;
      a.q2 = a.q2 + ((y - a.p2) - a.q2) * a.high_cut();
      y = shape_t(a.q2 * g3 + o2, a.offset(2), h2);
    }
    const T ay = lane_abs(y);
    a.sag_env = a.sag_env + (ay - a.sag_env) * lane_less(a.sag_env, ay, a.fast(), a.slow()) + 1e-20f;
    const T gain = 1.0f / (a.sag_env * s.lane[4] * 1.6f + 1.0f);
    y *= gain;
    if (v.clip > 0.0f) y = lane_tanh(y * v.clip) / v.clip;
    ph[i] = y;
    if (i == 0) a.last_sag_gain = gain;
  }
  if (factor >= 2) {
    for (T& y : ph) y = y + 1e-20f;
    for (size_t j = 0; j < 6; ++j) {
      for (T& y : ph) y = a.down(j).process(y);
    }
  }
  const T k_out = ph[0];
  const T d = 0.9975f * a.dc_out + (k_out - a.dc_in);
  a.dc_out = d + 1e-20f;
  a.dc_in = k_out;
  return 0.5f * d + 3.0f * s.lane[5] * e;
}

// The network after the amp stage: a NAM capture, or the learned amp (its correction, or in its place).
float model_step(CaptureRuntime& rt, float x, float b, const AmpSettings& s) {
  if (rt.nam) {
    const float m = s.lane[12] * b;
    rt.drive_peak = std::max(rt.drive_peak, std::fabs(m));
    return nam_forward(*rt.nam, std::fabs(m) < 1e-18f ? 0.0f : m);
  }
  if (rt.learned) {
    LearnedNet& net = *rt.learned;
    const auto tiny = [](float v) { return std::fabs(v) < 1e-18f ? 0.0f : v; };
    if (net.solo) {
      const float in[1] = {tiny(s.lane[12] * b)};
      return learned_forward(net, in) - net.rest_output;
    }
    const float in[2] = {tiny(x * s.lane[0]), tiny(b)};
    // The correction first: adding the raw output to b would round b to the output's scale.
    return b + (learned_forward(net, in) - net.rest_output);
  }
  return b;
}

// The cabinet history's newest sample written twice; the window of the last n samples.
const float* cab_push(CaptureRuntime& rt, float g) {
  const size_t n = rt.cab_count;
  rt.cab_position = rt.cab_position == 0 ? n - 1 : rt.cab_position - 1;
  float* hist = rt.cab_history.data() + rt.cab_position;
  hist[0] = g;
  hist[n] = g;
  return hist;
}

// The cabinet FIR blended against its input, then the output gain.
float cab_step(CaptureRuntime& rt, float g, const AmpSettings& s) {
  const size_t n = rt.cab_count;
  const float* hist = cab_push(rt, g);
  const float blend = s.lane[10];
  if (blend > 5e-4f) {
    const float w = cab_dot(rt.cab_taps.data(), hist, n);
    g = g * (1.0f - blend) + w * blend;
  }
  return g * s.lane[11];
}

}  // namespace

float amp_stages(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v) {
  ScalarAmp a(rt);
  return amp_core(a, x, s, v);
}

float rig_chain_dry(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v) {
  const float b = model_step(rt, x, amp_stages(rt, x, s, v), s);
  return rt.presence_filter.process(
      rt.treble_filter.process(rt.mid_filter.process(rt.bass_filter.process(b))));
}

float rig_chain(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v) {
  return cab_step(rt, rig_chain_dry(rt, x, s, v), s);
}

void cab_block(CaptureRuntime& rt, const float* g, size_t m, float* w, float* line) {
  if (m == 0) return;
  const size_t n = rt.cab_count;
  for (size_t k = 0; k < m; ++k) line[k] = g[m - 1 - k];
  const float* old = rt.cab_history.data() + rt.cab_position;
  std::copy_n(old, n - 1, line + m);
  fir_block(rt.cab_taps.data(), line, n, m, w);
  // The history as m single steps leave it: the position m places back, every value written twice.
  const size_t pos = (rt.cab_position + n - m % n) % n;
  float* hist = rt.cab_history.data();
  for (size_t a = 0; a < n; ++a) {
    const size_t at = pos + a < n ? pos + a : pos + a - n;
    hist[at] = line[a];
    hist[at + n] = line[a];
  }
  rt.cab_position = pos;
}

struct ChainPair::Lanes {
  CaptureRuntime& l;
  CaptureRuntime& r;
  PairBiquad tight_, push_, low_split_, bass, mid, treble, presence;
  std::array<PairBiquad, 6> up_, down_;
  F2 p1, q1, p2, q2, sag_env, dc_in, dc_out, drive_peak, last_sag_gain;
  std::array<F2, 3> gains, offsets;
  F2 low_cut_, high_cut_, fast_, slow_;
  PairBiquad& tight() { return tight_; }
  PairBiquad& push() { return push_; }
  PairBiquad& low_split() { return low_split_; }
  PairBiquad& up(size_t i) { return up_[i]; }
  PairBiquad& down(size_t i) { return down_[i]; }
  F2 g(size_t i) const { return gains[i]; }
  F2 offset(size_t i) const { return offsets[i]; }
  F2 low_cut() const { return low_cut_; }
  F2 high_cut() const { return high_cut_; }
  F2 fast() const { return fast_; }
  F2 slow() const { return slow_; }
  uint64_t factor() const { return l.oversampler.factor; }

  Lanes(CaptureRuntime& left, CaptureRuntime& right) : l(left), r(right) {
    tight_ = pair_of(l.tight_filter, r.tight_filter);
    push_ = pair_of(l.push_filter, r.push_filter);
    low_split_ = pair_of(l.low_split, r.low_split);
    bass = pair_of(l.bass_filter, r.bass_filter);
    mid = pair_of(l.mid_filter, r.mid_filter);
    treble = pair_of(l.treble_filter, r.treble_filter);
    presence = pair_of(l.presence_filter, r.presence_filter);
    for (size_t i = 0; i < 6; ++i) {
      up_[i] = pair_of(l.oversampler.up[i], r.oversampler.up[i]);
      down_[i] = pair_of(l.oversampler.down[i], r.oversampler.down[i]);
    }
    p1 = F2{l.p1, r.p1};
    q1 = F2{l.q1, r.q1};
    p2 = F2{l.p2, r.p2};
    q2 = F2{l.q2, r.q2};
    sag_env = F2{l.sag_env, r.sag_env};
    dc_in = F2{l.dc_in, r.dc_in};
    dc_out = F2{l.dc_out, r.dc_out};
    drive_peak = F2{l.drive_peak, r.drive_peak};
    last_sag_gain = F2{l.last_sag_gain, r.last_sag_gain};
    for (size_t i = 0; i < 3; ++i) {
      gains[i] = F2{l.stage_gains[i], r.stage_gains[i]};
      offsets[i] = F2{l.shaped_offsets[i], r.shaped_offsets[i]};
    }
    low_cut_ = F2{l.low_cut_coef, r.low_cut_coef};
    high_cut_ = F2{l.high_cut_coef, r.high_cut_coef};
    fast_ = F2{l.fast_coef, r.fast_coef};
    slow_ = F2{l.slow_coef, r.slow_coef};
  }

  void store() {
    store_pair(tight_, l.tight_filter, r.tight_filter);
    store_pair(push_, l.push_filter, r.push_filter);
    store_pair(low_split_, l.low_split, r.low_split);
    store_pair(bass, l.bass_filter, r.bass_filter);
    store_pair(mid, l.mid_filter, r.mid_filter);
    store_pair(treble, l.treble_filter, r.treble_filter);
    store_pair(presence, l.presence_filter, r.presence_filter);
    for (size_t i = 0; i < 6; ++i) {
      store_pair(up_[i], l.oversampler.up[i], r.oversampler.up[i]);
      store_pair(down_[i], l.oversampler.down[i], r.oversampler.down[i]);
    }
    for (auto [field, value] :
         {std::pair{&CaptureRuntime::p1, p1}, std::pair{&CaptureRuntime::q1, q1},
          std::pair{&CaptureRuntime::p2, p2}, std::pair{&CaptureRuntime::q2, q2},
          std::pair{&CaptureRuntime::sag_env, sag_env}, std::pair{&CaptureRuntime::dc_in, dc_in},
          std::pair{&CaptureRuntime::dc_out, dc_out}, std::pair{&CaptureRuntime::drive_peak, drive_peak},
          std::pair{&CaptureRuntime::last_sag_gain, last_sag_gain}}) {
      l.*field = value[0];
      r.*field = value[1];
    }
  }
};

ChainPair::ChainPair(CaptureRuntime& left, CaptureRuntime& right)
    : lanes_(new (storage_) Lanes(left, right)) {
  static_assert(sizeof(Lanes) <= sizeof(storage_) && alignof(Lanes) <= alignof(std::max_align_t));
}

ChainPair::~ChainPair() {
  lanes_->store();
  lanes_->~Lanes();
}

std::pair<float, float> ChainPair::step_dry(float xl, float xr, const AmpSettings& s, const AmpVoicing& v) {
  Lanes& a = *lanes_;
  F2 b = amp_core(a, F2{xl, xr}, s, v);
  if (a.l.nam || a.l.learned || a.r.nam || a.r.learned) {
    // The networks keep their state in the runtimes; the drive peak is held in the lanes meanwhile.
    a.l.drive_peak = a.drive_peak[0];
    a.r.drive_peak = a.drive_peak[1];
    b = F2{model_step(a.l, xl, b[0], s), model_step(a.r, xr, b[1], s)};
    a.drive_peak = F2{a.l.drive_peak, a.r.drive_peak};
  }
  const F2 g = a.presence.process(a.treble.process(a.mid.process(a.bass.process(b))));
  return {g[0], g[1]};
}

void runtime_reset(CaptureRuntime& rt) {
  for (Biquad* b : {&rt.tight_filter, &rt.push_filter, &rt.low_split, &rt.bass_filter, &rt.mid_filter,
                    &rt.treble_filter, &rt.presence_filter}) {
    clear(*b);
  }
  for (Biquad& b : rt.oversampler.up) clear(b);
  for (Biquad& b : rt.oversampler.down) clear(b);
  rt.p1 = rt.q1 = rt.p2 = rt.q2 = 0.0f;
  rt.sag_env = 0.0f;
  rt.dc_in = rt.dc_out = 0.0f;
  std::fill(rt.cab_history.begin(), rt.cab_history.end(), 0.0f);
  rt.cab_position = 0;
  if (rt.learned) learned_reset(*rt.learned);
  if (rt.nam && rt.nam_rest) nam_copy_state(*rt.nam, *rt.nam_rest);
}

void runtime_copy_state(CaptureRuntime& d, const CaptureRuntime& s) {
  d.tight_filter = s.tight_filter;
  d.push_filter = s.push_filter;
  d.low_split = s.low_split;
  d.oversampler = s.oversampler;
  d.p1 = s.p1;
  d.q1 = s.q1;
  d.p2 = s.p2;
  d.q2 = s.q2;
  d.sag_env = s.sag_env;
  d.dc_in = s.dc_in;
  d.dc_out = s.dc_out;
  d.bass_filter = s.bass_filter;
  d.mid_filter = s.mid_filter;
  d.treble_filter = s.treble_filter;
  d.presence_filter = s.presence_filter;
  if (d.cab_count == s.cab_count && d.cab_history.size() >= 2 * d.cab_count &&
      s.cab_history.size() >= 2 * s.cab_count) {
    std::copy_n(s.cab_history.begin(), 2 * s.cab_count, d.cab_history.begin());
    d.cab_position = s.cab_position;
  }
  if (d.learned && s.learned) learned_copy_state(*d.learned, *s.learned);
  if (d.nam && s.nam) nam_copy_state(*d.nam, *s.nam);
}

void runtime_flush_denormals(CaptureRuntime& rt) {
  for (Biquad* b : {&rt.tight_filter, &rt.push_filter, &rt.low_split, &rt.bass_filter, &rt.mid_filter,
                    &rt.treble_filter, &rt.presence_filter}) {
    flush(*b);
  }
}

}  // namespace vq::gravik
