// Voicing tables, starting rigs and the per-sample amp engine of one Gravik channel.
//
// [SECTION] voicing and cabinet tables   [SECTION] shapes, filter designs and cabinet sums
// [SECTION] starting rigs   [SECTION] runtime set-up   [SECTION] amp state in lanes
// [SECTION] amp stages   [SECTION] chain and cabinet blocks   [SECTION] runtime state
#include "engine/gravik/rig.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "engine/analysis/onsets.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/gravik/cab.h"
#include "engine/util/text.h"

namespace vq::gravik {

namespace {

// [SECTION] voicing and cabinet tables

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

// [SECTION] shapes, filter designs and cabinet sums

float cubic(float z) { return 1.5f * z - 0.5f * z * z * z; }

// The stages' own tanh, one value.
float stage_tanh(float v) { return tanh_rational_lanes<4>(lanes::splat(v))[0]; }

float shape_raw(float v, float hardness) {
  return hardness * cubic(std::clamp(0.8f * v, -1.0f, 1.0f)) + (1.0f - hardness) * stage_tanh(v);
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

// A vector of floats from memory without alignment; by reference, so that 32-byte lanes never pass by
// value outside AVX code.
template <class V>
[[gnu::always_inline]] inline void load_to(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

// The cabinet's lane sums of K outputs W apart, for each of Q neighbouring such groups, each output in
// exactly dot_lanes' order up to its two accumulators, whose sum lands in acc_out[q][k]. Output k's taps
// vector v reads the line at base - q + (v - k) W, so one load of the line serves all K outputs of a
// group, each with another taps vector, and the taps slide through registers, shared by the groups:
// Q + 1 loads for Q K products, where neighbouring outputs alone would need a load of the line each.
// `base` is the window of the first output; `nv`, even, counts the taps vectors, 8 or more.
template <int W, int K, int Q>
[[gnu::always_inline]] inline void fir_spaced(const float* taps, const float* base, size_t nv,
                                              typename lanes::Wide<W>::F (*acc_out)[K]) {
  using F = typename lanes::Wide<W>::F;
  constexpr ptrdiff_t kW = W;
  F acc[Q][K][2]{};
  F x[Q], y;
  // Output k's first k vectors lie before the shared windows reach it.
  for (int k = 1; k < K; ++k) {
    for (int v = 0; v < k; ++v) {
      load_to(y, taps + v * kW);
      for (int q = 0; q < Q; ++q) {
        load_to(x[q], base - q + (v - k) * kW);
        acc[q][k][v & 1] += y * x[q];
      }
    }
  }
  F t[K];
  for (int k = 0; k < K - 1; ++k) load_to(t[k + 1], taps + k * kW);
  // At step u output k takes vector u + k; every output takes one until the last reaches the end. As nv
  // is even, the steps' count has the parity of K - 1.
  const size_t steps = nv - (K - 1);
  const size_t pairs = steps / 2 * 2;
  for (size_t u = 0; u < pairs; u += 2) {
    for (int half = 0; half < 2; ++half) {
      for (int k = 0; k < K - 1; ++k) t[k] = t[k + 1];
      const size_t at = (u + half) * W;
      load_to(t[K - 1], taps + at + (K - 1) * W);
      for (int q = 0; q < Q; ++q) {
        load_to(x[q], base - q + at);
        for (int k = 0; k < K; ++k) acc[q][k][(half + k) & 1] += t[k] * x[q];
      }
    }
  }
  if constexpr ((K - 1) % 2 == 1) {
    for (int q = 0; q < Q; ++q) load_to(x[q], base - q + pairs * W);
    for (int k = 0; k < K; ++k) {
      load_to(y, taps + (pairs + k) * W);
      for (int q = 0; q < Q; ++q) acc[q][k][k & 1] += y * x[q];
    }
  }
  // The vectors left over for all but the last output: output k's e-th is steps + k + e.
  for (int k = 0; k < K - 1; ++k) {
    for (int e = 0; e < K - 1 - k; ++e) {
      const size_t v = steps + static_cast<size_t>(k + e);
      load_to(y, taps + v * W);
      for (int q = 0; q < Q; ++q) {
        load_to(x[q], base - q + v * W - k * kW);
        acc[q][k][(K - 1 + k + e) & 1] += y * x[q];
      }
    }
  }
  for (int q = 0; q < Q; ++q) {
    for (int k = 0; k < K; ++k) acc_out[q][k] = acc[q][k][0] + acc[q][k][1];
  }
}

// The lane sums of W outputs, the lanes of each added in order from zero, side by side: the rows turned
// into columns, then the columns added one after another.
template <int W>
[[gnu::always_inline]] inline void lanes_summed(const typename lanes::Wide<W>::F* rows, float* out) {
  using F = typename lanes::Wide<W>::F;
  F c[W];
  if constexpr (W == 4) {
    const lanes::F4 r[4] = {rows[0], rows[1], rows[2], rows[3]};
    lanes::F4 t[4];
    lanes::transpose4(r, t);
    for (int l = 0; l < 4; ++l) c[l] = t[l];
  } else {
    static_assert(W == 8);
    F t[8], u[8];
    for (int p = 0; p < 4; ++p) {
      t[2 * p] = __builtin_shufflevector(rows[2 * p], rows[2 * p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
      t[2 * p + 1] = __builtin_shufflevector(rows[2 * p], rows[2 * p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int h = 0; h < 2; ++h) {
      for (int p = 0; p < 2; ++p) {
        const F& a = t[4 * h + p];
        const F& b = t[4 * h + 2 + p];
        u[4 * h + 2 * p] = __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 2 * p + 1] = __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
      }
    }
    for (int l = 0; l < 4; ++l) {
      c[l] = __builtin_shufflevector(u[l], u[4 + l], 0, 1, 2, 3, 8, 9, 10, 11);
      c[4 + l] = __builtin_shufflevector(u[l], u[4 + l], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  }
  F sum{};
  for (int l = 0; l < W; ++l) sum += c[l];
  std::memcpy(out, &sum, sizeof sum);
}

// The cabinet sums of the K W outputs from i on (see fir_block_lanes): fir_spaced for each Q groups of K
// outputs W apart, the lanes of each W neighbours summed side by side, then the taps past the last pair
// of vectors one by one.
template <int W, int K, int Q>
[[gnu::always_inline]] inline void fir_run(const float* taps, const float* line, size_t n, size_t nv,
                                           size_t m, size_t i, float* out) {
  using F = typename lanes::Wide<W>::F;
  F sums[K][W];  // [k][r]: output i + k W + r
  for (int r = 0; r < W; r += Q) {
    F got[Q][K];
    fir_spaced<W, K, Q>(taps, line + (m - 1 - i - static_cast<size_t>(r)), nv, got);
    for (int q = 0; q < Q; ++q) {
      for (int k = 0; k < K; ++k) sums[k][r + q] = got[q][k];
    }
  }
  for (int k = 0; k < K; ++k) lanes_summed<W>(sums[k], out + i + static_cast<size_t>(k * W));
  for (size_t q = 0; q < K * W && nv * W < n; ++q) {
    const float* h = line + (m - 1 - i - q);
    float sum = out[i + q];
    for (size_t t = nv * W; t < n; ++t) sum += taps[t] * h[t];
    out[i + q] = sum;
  }
}

// The cabinet sums of a block: output i reads the window at line + (m - 1 - i), newest first. Runs of
// 4 W outputs, then one of 2 W, go through fir_run; the rest share each load of the taps four at a
// time. Every output is summed in exactly dot_lanes' order.
template <int W>
[[gnu::always_inline]] inline void fir_block_lanes(const float* taps, const float* line, size_t n, size_t m,
                                                   float* out) {
  using F = typename lanes::Wide<W>::F;
  const size_t nv = n / (2 * W) * 2;  // taps vectors summed in lanes: dot_lanes' pairs
  size_t i = 0;
  if (nv >= 8) {
    for (; i + 4 * W <= m; i += 4 * W) fir_run<W, 4, 1>(taps, line, n, nv, m, i, out);
    if (i + 2 * W <= m) {
      fir_run<W, 2, 2>(taps, line, n, nv, m, i, out);
      i += 2 * W;
    }
  }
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

// [SECTION] starting rigs

RigAmpNumbers rig_amp_numbers(const Rig& rig) {
  const auto held = [](double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); };
  return {held(rig.push_db, -12.0, 12.0), held(rig.sag, 0.0, 1.0), held(rig.low_clean, 0.0, 1.0),
          held(rig.level_db, -36.0, 36.0)};
}

std::string_view fold_kind_name(std::string_view text, KindKey& buf) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() > buf.size()) return {};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = ascii_lower(text[i]);  // a host's Turkish locale would leave 'I' as it is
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

// [SECTION] runtime set-up

namespace {

// One bank over `steps` values in double precision: the states (s1, s2 per section) move on, the
// outputs of the steps are written to `y`.
void bank_steps(const std::array<Biquad, 6>& bank, std::array<double, 12>& x, const double* in, size_t steps,
                double* y) {
  for (size_t k = 0; k < steps; ++k) {
    double w = in[k];
    for (size_t i = 0; i < 6; ++i) {
      const Biquad& b = bank[i];
      const double out = b.b0 * w + x[2 * i];
      x[2 * i] = b.b1 * w - b.a1 * out + x[2 * i + 1];
      x[2 * i + 1] = b.b2 * w - b.a2 * out;
      w = out;
    }
    y[k] = w;
  }
}

// The four steps of each bank per sample as a matrix, column by column: the response to each state and
// input alone (the steps are linear).
void oversampler_steps(CaptureRuntime& rt) {
  const Oversampler& os = rt.oversampler;
  for (size_t c = 0; c < 14; ++c) {
    std::array<double, 12> x{};
    double in[4] = {0, 0, 0, 0}, y[4];
    if (c < 12) x[c] = 1.0;
    if (c == 12) in[0] = 1.0;
    if (c == 13) in[1] = in[2] = in[3] = 1e-20;
    bank_steps(os.up, x, in, 4, y);
    for (size_t r = 0; r < 12; ++r) rt.os_up[c * 16 + r] = static_cast<float>(x[r]);
    for (size_t k = 0; k < 4; ++k) rt.os_up[c * 16 + 12 + k] = static_cast<float>(y[k]);
  }
  for (size_t c = 0; c < 16; ++c) {
    std::array<double, 12> x{};
    double in[4] = {0, 0, 0, 0}, y[4];
    if (c < 12) x[c] = 1.0;
    if (c >= 12) in[c - 12] = 1.0;
    bank_steps(os.down, x, in, 4, y);
    for (size_t r = 0; r < 12; ++r) rt.os_down[c * 16 + r] = static_cast<float>(x[r]);
    rt.os_down[c * 16 + 12] = static_cast<float>(y[0]);
  }
}

// Room below the cabinet's window for inputs to come: blocks write their inputs below the window, and
// only when the room runs out do the last n - 1 inputs move back up to the top, once in many blocks.
size_t cab_room(size_t taps) { return std::max<size_t>(2 * taps, 1024); }

// A silent history for n taps; allocates only when the reserved room is short.
void cab_history_clear(CaptureRuntime& rt, size_t n) {
  rt.cab_history.assign(cab_room(n) + n, 0.0f);
  rt.cab_count = n;
  rt.cab_position = cab_room(n) + 1;
}

}  // namespace

CaptureRuntime capture_runtime_new(float sample_rate) {
  CaptureRuntime rt;
  rt.sample_rate = sample_rate;
  rt.dc_coef = static_cast<float>(std::pow(0.9975, 48000.0 / static_cast<double>(sample_rate)));
  rt.cab_taps.assign(1, 1.0f);
  cab_history_clear(rt, 1);
  oversampler_prepare(rt.oversampler, sample_rate, 4);
  oversampler_steps(rt);
  return rt;
}

// Transforms of every length from the shortest up to twice the reserved taps (powers of two): a cabinet
// uses the one its own tap count calls for, so two runtimes with the same taps give the same samples
// whatever room each reserved.
struct CabFft {
  static constexpr size_t kShortest = 128;
  size_t longest = 0;
  size_t size = 0;  // the length in use; 0 until cab_fir_set (or when the taps do not fit)
  size_t taps = 0;  // taps in `spectrum`
  float* time = nullptr;
  fftwf_complex* freq = nullptr;
  fftwf_complex* spectrum = nullptr;                     // the taps' transform, divided by the length
  std::vector<std::pair<fftwf_plan, fftwf_plan>> plans;  // forward and inverse, kShortest << i
  fftwf_plan forward = nullptr, inverse = nullptr;       // those of `size`
};

void CabFftFree::operator()(CabFft* f) const {
  if (f == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    for (const auto& [fwd, inv] : f->plans) {
      if (fwd != nullptr) fftwf_destroy_plan(fwd);
      if (inv != nullptr) fftwf_destroy_plan(inv);
    }
  }
  fftwf_free(f->time);
  fftwf_free(f->freq);
  fftwf_free(f->spectrum);
  delete f;
}

namespace {

size_t cab_fft_size(size_t taps) {
  return std::max(CabFft::kShortest, 2 * std::bit_ceil(std::max<size_t>(taps, 1)));
}

}  // namespace

void cab_fir_reserve(CaptureRuntime& rt, size_t n) {
  rt.cab_taps.reserve(n);
  rt.cab_history.reserve(cab_room(n) + n);
  const size_t longest = cab_fft_size(n);
  if (rt.cab_fft && rt.cab_fft->longest >= longest) return;
  std::unique_ptr<CabFft, CabFftFree> f(new CabFft);
  f->longest = longest;
  f->time = fftwf_alloc_real(longest);
  f->freq = fftwf_alloc_complex(longest / 2 + 1);
  f->spectrum = fftwf_alloc_complex(longest / 2 + 1);
  if (f->time == nullptr || f->freq == nullptr || f->spectrum == nullptr) return;  // the plain path then
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    for (size_t size = CabFft::kShortest; size <= longest; size *= 2) {
      const int len = static_cast<int>(size);
      f->plans.emplace_back(fftwf_plan_dft_r2c_1d(len, f->time, f->freq, FFTW_ESTIMATE),
                            fftwf_plan_dft_c2r_1d(len, f->freq, f->time, FFTW_ESTIMATE));
      if (f->plans.back().first == nullptr || f->plans.back().second == nullptr) return;
    }
  }
  rt.cab_fft = std::move(f);  // its spectrum comes with the next cab_fir_set
}

void cab_fir_set(CaptureRuntime& rt, std::span<const float> taps) {
  const size_t n = std::max<size_t>(taps.size(), 1);
  // assign/resize stay within the reserved capacity, so this allocates only when the room is short.
  if (taps.empty()) {
    rt.cab_taps.assign(1, 1.0f);
  } else {
    rt.cab_taps.assign(taps.begin(), taps.end());
  }
  cab_history_clear(rt, n);
  if (CabFft* f = rt.cab_fft.get()) {
    f->size = 0;
    f->taps = 0;
    const size_t size = cab_fft_size(n);
    if (size <= f->longest) {
      const auto& [fwd, inv] = f->plans[static_cast<size_t>(std::countr_zero(size / CabFft::kShortest))];
      f->size = size;
      f->forward = fwd;
      f->inverse = inv;
      const float scale = 1.0f / static_cast<float>(size);
      std::fill_n(f->time, size, 0.0f);
      for (size_t j = 0; j < n; ++j) f->time[j] = rt.cab_taps[j] * scale;
      fftwf_execute_dft_r2c(f->forward, f->time, f->spectrum);
      f->taps = n;
    }
  }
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
    rt.stage_gains[i] = i < v.stages ? db_to_gain_pow(v.stage_weights[i] * s.lane[1]) : 1.0f;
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

// [SECTION] amp state in lanes

namespace {

using lanes::F2;

// Lane helpers: on F2 each lane computes exactly what the float overload computes, in vector operations.
inline float lane_abs(float v) { return std::fabs(v); }
inline F2 lane_abs(F2 v) { return lanes::abs(v); }
inline float lane_max(float a, float b) { return std::max(a, b); }
inline F2 lane_max(F2 a, F2 b) { return lanes::select(a < b, b, a); }
// a < b ? x : y
inline float lane_less(float a, float b, float x, float y) { return a < b ? x : y; }
inline F2 lane_less(F2 a, F2 b, F2 x, F2 y) { return lanes::select(a < b, x, y); }

// One value per channel: a float for one channel, the two side by side for a pair.
template <int N>
struct PerChannel;
template <>
struct PerChannel<1> {
  using T = float;
};
template <>
struct PerChannel<2> {
  using T = F2;
};

// One section over the channels; the operations of Biquad::process, lane-wise.
template <typename T>
struct SectionT {
  T b0, b1, b2, a1, a2, s1, s2;
  T process(T x) {
    const T y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

// The amp's memory and coefficients of one or two runtimes, held in lanes for one block and written back.
template <int N>
struct AmpState {
  using T = typename PerChannel<N>::T;
  SectionT<T> tight, push, low_split, bass, mid, treble, presence;
  // Each channel's oversampler states (rows 0..11; rows 12..15 take a step's outputs) and step matrices.
  std::array<std::array<float, 16>, N> up_x, down_x;
  std::array<const float*, N> up_m, down_m;
  T p1, q1, p2, q2, sag_env, dc_in, dc_out, drive_peak, last_sag_gain;
  std::array<T, 3> gains, offsets;
  T low_cut, high_cut, fast, slow;
  uint64_t factor = 1;
};

template <int N, typename Get>
typename PerChannel<N>::T gather(CaptureRuntime* const* rt, Get get) {
  if constexpr (N == 1) {
    return get(*rt[0]);
  } else {
    return F2{get(*rt[0]), get(*rt[1])};
  }
}

template <int N, typename Put>
void scatter(CaptureRuntime* const* rt, typename PerChannel<N>::T v, Put put) {
  if constexpr (N == 1) {
    put(*rt[0], v);
  } else {
    put(*rt[0], v[0]);
    put(*rt[1], v[1]);
  }
}

// The same section of every runtime, picked by `at`.
template <int N, typename At>
SectionT<typename PerChannel<N>::T> load_section(CaptureRuntime* const* rt, At at) {
  const auto f = [&](float Biquad::*field) {
    return gather<N>(rt, [&](CaptureRuntime& r) { return at(r).*field; });
  };
  const auto c = [&](float BiquadCoeffs::*field) {
    return gather<N>(rt, [&](CaptureRuntime& r) { return at(r).*field; });
  };
  return {c(&BiquadCoeffs::b0), c(&BiquadCoeffs::b1), c(&BiquadCoeffs::b2), c(&BiquadCoeffs::a1),
          c(&BiquadCoeffs::a2), f(&Biquad::s1),       f(&Biquad::s2)};
}

template <int N, typename At>
void store_section(CaptureRuntime* const* rt, const SectionT<typename PerChannel<N>::T>& s, At at) {
  scatter<N>(rt, s.s1, [&](CaptureRuntime& r, float v) { at(r).s1 = v; });
  scatter<N>(rt, s.s2, [&](CaptureRuntime& r, float v) { at(r).s2 = v; });
}

// Every section of a runtime, in one order for loading and storing.
template <typename Visit>
void for_each_section(Visit visit) {
  visit([](CaptureRuntime& r) -> Biquad& { return r.tight_filter; }, &AmpState<1>::tight,
        &AmpState<2>::tight);
  visit([](CaptureRuntime& r) -> Biquad& { return r.push_filter; }, &AmpState<1>::push, &AmpState<2>::push);
  visit([](CaptureRuntime& r) -> Biquad& { return r.low_split; }, &AmpState<1>::low_split,
        &AmpState<2>::low_split);
  visit([](CaptureRuntime& r) -> Biquad& { return r.bass_filter; }, &AmpState<1>::bass, &AmpState<2>::bass);
  visit([](CaptureRuntime& r) -> Biquad& { return r.mid_filter; }, &AmpState<1>::mid, &AmpState<2>::mid);
  visit([](CaptureRuntime& r) -> Biquad& { return r.treble_filter; }, &AmpState<1>::treble,
        &AmpState<2>::treble);
  visit([](CaptureRuntime& r) -> Biquad& { return r.presence_filter; }, &AmpState<1>::presence,
        &AmpState<2>::presence);
}

constexpr std::array kAmpMemory = {
    &CaptureRuntime::p1,     &CaptureRuntime::q1,         &CaptureRuntime::p2,
    &CaptureRuntime::q2,     &CaptureRuntime::sag_env,    &CaptureRuntime::dc_in,
    &CaptureRuntime::dc_out, &CaptureRuntime::drive_peak, &CaptureRuntime::last_sag_gain};

template <int N>
std::array<typename PerChannel<N>::T*, kAmpMemory.size()> memory_of(AmpState<N>& st) {
  return {&st.p1,    &st.q1,     &st.p2,         &st.q2,           &st.sag_env,
          &st.dc_in, &st.dc_out, &st.drive_peak, &st.last_sag_gain};
}

template <int N>
void amp_load(AmpState<N>& st, CaptureRuntime* const* rt) {
  for_each_section([&](auto at, auto one, auto two) {
    if constexpr (N == 1) {
      st.*one = load_section<1>(rt, at);
    } else {
      st.*two = load_section<2>(rt, at);
    }
  });
  for (size_t ch = 0; ch < N; ++ch) {
    const Oversampler& os = rt[ch]->oversampler;
    st.up_x[ch] = {};
    st.down_x[ch] = {};
    for (size_t i = 0; i < 6; ++i) {
      st.up_x[ch][2 * i] = os.up[i].s1;
      st.up_x[ch][2 * i + 1] = os.up[i].s2;
      st.down_x[ch][2 * i] = os.down[i].s1;
      st.down_x[ch][2 * i + 1] = os.down[i].s2;
    }
    st.up_m[ch] = rt[ch]->os_up.data();
    st.down_m[ch] = rt[ch]->os_down.data();
  }
  const auto mem = memory_of(st);
  for (size_t k = 0; k < kAmpMemory.size(); ++k) {
    *mem[k] = gather<N>(rt, [&](CaptureRuntime& r) { return r.*kAmpMemory[k]; });
  }
  for (size_t i = 0; i < 3; ++i) {
    st.gains[i] = gather<N>(rt, [&](CaptureRuntime& r) { return r.stage_gains[i]; });
    st.offsets[i] = gather<N>(rt, [&](CaptureRuntime& r) { return r.shaped_offsets[i]; });
  }
  st.low_cut = gather<N>(rt, [](CaptureRuntime& r) { return r.low_cut_coef; });
  st.high_cut = gather<N>(rt, [](CaptureRuntime& r) { return r.high_cut_coef; });
  st.fast = gather<N>(rt, [](CaptureRuntime& r) { return r.fast_coef; });
  st.slow = gather<N>(rt, [](CaptureRuntime& r) { return r.slow_coef; });
  st.factor = rt[0]->oversampler.factor;
}

// The runtimes' drive peaks may have grown meanwhile (the networks raise them): the larger value stays.
template <int N>
void amp_store(const AmpState<N>& st, CaptureRuntime* const* rt) {
  for_each_section([&](auto at, auto one, auto two) {
    if constexpr (N == 1) {
      store_section<1>(rt, st.*one, at);
    } else {
      store_section<2>(rt, st.*two, at);
    }
  });
  for (size_t ch = 0; ch < N; ++ch) {
    Oversampler& os = rt[ch]->oversampler;
    for (size_t i = 0; i < 6; ++i) {
      os.up[i].s1 = st.up_x[ch][2 * i];
      os.up[i].s2 = st.up_x[ch][2 * i + 1];
      os.down[i].s1 = st.down_x[ch][2 * i];
      os.down[i].s2 = st.down_x[ch][2 * i + 1];
    }
  }
  const auto mem = memory_of(const_cast<AmpState<N>&>(st));
  for (size_t k = 0; k < kAmpMemory.size(); ++k) {
    if (kAmpMemory[k] == &CaptureRuntime::drive_peak) {
      scatter<N>(rt, *mem[k], [](CaptureRuntime& r, float v) { r.drive_peak = std::max(r.drive_peak, v); });
    } else {
      scatter<N>(rt, *mem[k], [&](CaptureRuntime& r, float v) { r.*kAmpMemory[k] = v; });
    }
  }
}

// The network after the amp stage: a NAM capture, or the learned amp (its correction, or in its place).
// `xg` is the input after the input gain.
float model_step(CaptureRuntime& rt, float xg, float b, const AmpSettings& s) {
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
    const float in[2] = {tiny(xg), tiny(b)};
    // The correction first: adding the raw output to b would round b to the output's scale.
    return b + (learned_forward(net, in) - net.rest_output);
  }
  return b;
}

// Samples a block is cut into, so that the passes below keep their values on the stack.
constexpr size_t kChunk = 64;

template <int N>
struct Chunk {
  using T = typename PerChannel<N>::T;
  std::array<T, kChunk> b, e;
};

template <int N>
typename PerChannel<N>::T input_at(const float* const* in, size_t i) {
  if constexpr (N == 1) {
    return in[0][i];
  } else {
    return F2{in[0][i], in[1][i]};
  }
}

// Trim, tight and push (and the clean-low split) of a chunk: plain products, no fused ones, so that a rig
// without stages passes exactly these filters.
template <int N>
void pre_pass(AmpState<N>& st, const float* const* in, const float* in_gain, size_t m, Chunk<N>& c,
              bool stages) {
  SectionT<typename PerChannel<N>::T> tight = st.tight, push = st.push, low_split = st.low_split;
  for (size_t i = 0; i < m; ++i) {
    c.b[i] = push.process(tight.process(input_at<N>(in, i) * in_gain[i]));
    if (stages) c.e[i] = low_split.process(c.b[i]);
  }
  st.tight = tight;
  st.push = push;
  st.low_split = low_split;
}

// The tone filters of a chunk into the outputs, plain products again: at 0 dB they pass a value exactly.
template <int N>
void tone_pass(AmpState<N>& st, const Chunk<N>& c, size_t m, float* const* out) {
  SectionT<typename PerChannel<N>::T> bass = st.bass, mid = st.mid, treble = st.treble,
                                      presence = st.presence;
  for (size_t i = 0; i < m; ++i) {
    const auto g = presence.process(treble.process(mid.process(bass.process(c.b[i]))));
    if constexpr (N == 1) {
      out[0][i] = g;
    } else {
      out[0][i] = g[0];
      out[1][i] = g[1];
    }
  }
  st.bass = bass;
  st.mid = mid;
  st.treble = treble;
  st.presence = presence;
}

// [SECTION] amp stages

// Vectors of the four oversampled phases of every channel (phase-major) pass by value only between these
// always-inlined functions, so the calling convention of 32-byte vectors without AVX never applies (the
// warning stays off to the end of the file: it is given where the templates are instantiated, at its end).
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_AMP_INLINE __attribute__((always_inline)) inline

template <int N>
using Phases = typename lanes::Wide<4 * N>::F;

// Lanes are moved by shuffles, not through memory: a wide load of narrow stores would stall on every
// stage of every sample.
template <int N>
VQ_AMP_INLINE Phases<N> pack(const std::array<typename PerChannel<N>::T, 4>& a) {
  if constexpr (N == 1) {
    return Phases<1>{a[0], a[1], a[2], a[3]};
  } else {
    const lanes::F4 lo = __builtin_shufflevector(a[0], a[1], 0, 1, 2, 3);
    const lanes::F4 hi = __builtin_shufflevector(a[2], a[3], 0, 1, 2, 3);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

template <int N>
VQ_AMP_INLINE std::array<typename PerChannel<N>::T, 4> unpack(const Phases<N>& p) {
  if constexpr (N == 1) {
    return {p[0], p[1], p[2], p[3]};
  } else {
    const lanes::F4 lo = __builtin_shufflevector(p, p, 0, 1, 2, 3);
    const lanes::F4 hi = __builtin_shufflevector(p, p, 4, 5, 6, 7);
    return {__builtin_shufflevector(lo, lo, 0, 1), __builtin_shufflevector(lo, lo, 2, 3),
            __builtin_shufflevector(hi, hi, 0, 1), __builtin_shufflevector(hi, hi, 2, 3)};
  }
}

template <int N>
VQ_AMP_INLINE Phases<N> spread(typename PerChannel<N>::T v) {
  return pack<N>({v, v, v, v});
}

// A shaped stage over all phases at once. Subtracting the shaped offset keeps silence silent;
// `shaped_offset` is shape_raw(offset, hardness), which tone_update computes once per voicing change.
template <int N>
VQ_AMP_INLINE Phases<N> shape_phases(const Phases<N>& v, const Phases<N>& shaped_offset, float hardness) {
  using P = Phases<N>;
  P z = 0.8f * v;
  z = z < -1.0f ? P{} - 1.0f : z;
  z = 1.0f < z ? P{} + 1.0f : z;
  return hardness * (1.5f * z - 0.5f * z * z * z) + (1.0f - hardness) * tanh_rational_lanes<4 * N>(v) -
         shaped_offset;
}

// One step of an oversampler bank: x (16 rows) = M (16 x cols, column-major) times (x[0..11], in...).
// Two chains of columns, so that the next sample's step does not wait for a chain of fourteen.
template <size_t kIn>
VQ_AMP_INLINE void os_step(std::array<float, 16>& x, const float* m, const std::array<float, kIn>& in) {
  using F8 = lanes::Wide<8>::F;
  F8 lo[2]{}, hi[2]{};
  const auto column = [&](size_t c, float v, int chain) {
    F8 a, b;
    std::memcpy(&a, m + c * 16, sizeof a);
    std::memcpy(&b, m + c * 16 + 8, sizeof b);
    const F8 s = v - F8{};
    lo[chain] += a * s;
    hi[chain] += b * s;
  };
  for (size_t c = 0; c < 12; c += 2) {
    column(c, x[c], 0);
    column(c + 1, x[c + 1], 1);
  }
  for (size_t k = 0; k < kIn; ++k) column(12 + k, in[k], static_cast<int>(k % 2));
  const F8 l = lo[0] + lo[1], h = hi[0] + hi[1];
  std::memcpy(x.data(), &l, sizeof l);
  std::memcpy(x.data() + 8, &h, sizeof h);
}

// The amp stages over a chunk: up to three shaped stages at four times the rate with
// coupling, sag and clip, then the DC blocker and the clean-low blend; then the network, if any. Each
// stage shapes the four phases in one vector; only the coupling and sag recurrences go phase by phase.
template <int N>
VQ_AMP_INLINE void stage_pass(AmpState<N>& held, CaptureRuntime* const* rt, const float* const* in,
                              const float* in_gain, size_t m, Chunk<N>& c, const AmpSettings& s,
                              const AmpVoicing& v, bool model) {
  using T = typename PerChannel<N>::T;
  using P = Phases<N>;
  if (v.stages > 0) {
    // A local copy, whose address is never taken: the stores to the chunk cannot alias it, so the
    // recurrences stay in registers.
    AmpState<N> st = held;
    const float dc_coef = rt[0]->dc_coef;  // every channel runs at one rate
    const float o0 = v.stage_offsets[0], o1 = v.stage_offsets[1], o2 = v.stage_offsets[2];
    const float h0 = v.stage_hardness[0], h1 = v.stage_hardness[1], h2 = v.stage_hardness[2];
    const T g1 = st.gains[0];
    const P pg1 = spread<N>(st.gains[0]), pg2 = spread<N>(st.gains[1]), pg3 = spread<N>(st.gains[2]);
    const P off0 = spread<N>(st.offsets[0]), off1 = spread<N>(st.offsets[1]), off2 = spread<N>(st.offsets[2]);
    const float sag = s.lane[4] * 1.6f;
    // The coupling recurrences as one multiply-add each per phase (p (1 - c) + y c rather than
    // p + (y - p) c): the products of the stage's values run beside the chain, not in it.
    const T keep_lc = 1.0f - st.low_cut, keep_hc = 1.0f - st.high_cut;
    const P plc = spread<N>(st.low_cut);
    const float lift = 3.0f * s.lane[5];
    const bool up = st.factor >= 2;
    const auto factor = static_cast<float>(st.factor);
    // Three loops over the chunk, each with its own recurrence (interpolation, stages, decimation), so
    // that one sample's long chain of stages does not hold up the next sample's filters.
    std::array<std::array<T, 4>, kChunk> phases;
    for (size_t i = 0; i < m; ++i) {
      const T b = c.b[i];
      st.drive_peak = lane_max(st.drive_peak, lane_abs(b * g1));
      std::array<T, 4>& ph = phases[i];
      ph = {b, b, b, b};
      if (up) {
        // The inserted zeros' guards are the matrix's last column, whose input is 1.
        const T u = b * factor + 1e-20f;
        for (size_t ch = 0; ch < N; ++ch) {
          os_step<2>(st.up_x[ch], st.up_m[ch], {reinterpret_cast<const float*>(&u)[ch], 1.0f});
          for (size_t k = 0; k < 4; ++k) reinterpret_cast<float*>(&ph[k])[ch] = st.up_x[ch][12 + k];
        }
      }
    }
    // Each shaping over the whole chunk, apart from the recurrences between them: the shapes of one
    // sample do not wait for the last one's.
    const auto shape_all = [&](const P& gain, float offset, const P& shaped, float hardness) {
      for (size_t i = 0; i < m; ++i)
        phases[i] = unpack<N>(shape_phases<N>(pack<N>(phases[i]) * gain + offset, shaped, hardness));
    };
    const auto couple_all = [&](T& p, T& q) {
      for (size_t i = 0; i < m; ++i) {
        std::array<T, 4>& ys = phases[i];
        const std::array<T, 4> lifted = unpack<N>(pack<N>(ys) * plc + 1e-20f);
        for (size_t k = 0; k < 4; ++k) {
          p = p * keep_lc + lifted[k];
          q = q * keep_hc + (ys[k] - p) * st.high_cut;
          ys[k] = q;
        }
      }
    };
    shape_all(pg1, o0, off0, h0);
    if (v.stages >= 2) {
      couple_all(st.p1, st.q1);
      shape_all(pg2, o1, off1, h1);
    }
    if (v.stages >= 3) {
      couple_all(st.p2, st.q2);
      shape_all(pg3, o2, off2, h2);
    }
    std::array<std::array<T, 4>, kChunk> envs;
    for (size_t i = 0; i < m; ++i) {
      for (size_t k = 0; k < 4; ++k) {
        const T ay = lane_abs(phases[i][k]);
        st.sag_env = (ay - st.sag_env) * lane_less(st.sag_env, ay, st.fast, st.slow) + (st.sag_env + 1e-20f);
        envs[i][k] = st.sag_env;
      }
    }
    for (size_t i = 0; i < m; ++i) {
      const P gain = 1.0f / (pack<N>(envs[i]) * sag + 1.0f);
      P y = pack<N>(phases[i]) * gain;
      if (v.clip > 0.0f) y = tanh_rational_lanes<4 * N>(y * v.clip) / v.clip;
      phases[i] = unpack<N>(y);
      if (i + 1 == m) st.last_sag_gain = unpack<N>(gain)[0];
    }
    for (size_t i = 0; i < m; ++i) {
      std::array<T, 4>& ph = phases[i];
      if (up) {
        for (T& u : ph) u = u + 1e-20f;
        for (size_t ch = 0; ch < N; ++ch) {
          std::array<float, 4> v;
          for (size_t k = 0; k < 4; ++k) v[k] = reinterpret_cast<const float*>(&ph[k])[ch];
          os_step<4>(st.down_x[ch], st.down_m[ch], v);
          reinterpret_cast<float*>(&ph[0])[ch] = st.down_x[ch][12];
        }
      }
      const T k_out = ph[0];
      const T d = dc_coef * st.dc_out + (k_out - st.dc_in);
      st.dc_out = d + 1e-20f;
      st.dc_in = k_out;
      c.b[i] = 0.5f * d + lift * c.e[i];
    }
    held = st;
  }
  if (!model) return;
  for (size_t ch = 0; ch < N; ++ch) {
    CaptureRuntime& r = *rt[ch];
    float* b = reinterpret_cast<float*>(c.b.data()) + ch;  // this channel's values, N apart
    if (r.nam) {
      // The capture runs the whole chunk at once: model_step's input and peak, then the block pass.
      std::array<float, kChunk> mi{};
      for (size_t i = 0; i < m; ++i) {
        const float v = s.lane[12] * b[i * N];
        r.drive_peak = std::max(r.drive_peak, std::fabs(v));
        mi[i] = std::fabs(v) < 1e-18f ? 0.0f : v;
      }
      nam_forward_block(*r.nam, mi.data(), mi.data(), m);
      for (size_t i = 0; i < m; ++i) b[i * N] = mi[i];
    } else if (r.learned) {
      for (size_t i = 0; i < m; ++i) b[i * N] = model_step(r, in[ch][i] * in_gain[i], b[i * N], s);
    }
  }
}

#undef VQ_AMP_INLINE

void stage_pass_baseline1(AmpState<1>& st, CaptureRuntime* const* rt, const float* const* in,
                          const float* in_gain, size_t m, Chunk<1>& c, const AmpSettings& s,
                          const AmpVoicing& v, bool model) {
  stage_pass<1>(st, rt, in, in_gain, m, c, s, v, model);
}
void stage_pass_baseline2(AmpState<2>& st, CaptureRuntime* const* rt, const float* const* in,
                          const float* in_gain, size_t m, Chunk<2>& c, const AmpSettings& s,
                          const AmpVoicing& v, bool model) {
  stage_pass<2>(st, rt, in, in_gain, m, c, s, v, model);
}
#if VQ_DISPATCH_X86
// The stages are where fused products pay: the oversampling sections and the exponentials.
VQ_TARGET_AVX2_FMA void stage_pass_fma1(AmpState<1>& st, CaptureRuntime* const* rt, const float* const* in,
                                        const float* in_gain, size_t m, Chunk<1>& c, const AmpSettings& s,
                                        const AmpVoicing& v, bool model) {
  stage_pass<1>(st, rt, in, in_gain, m, c, s, v, model);
}
VQ_TARGET_AVX2_FMA void stage_pass_fma2(AmpState<2>& st, CaptureRuntime* const* rt, const float* const* in,
                                        const float* in_gain, size_t m, Chunk<2>& c, const AmpSettings& s,
                                        const AmpVoicing& v, bool model) {
  stage_pass<2>(st, rt, in, in_gain, m, c, s, v, model);
}
#endif

template <int N>
void stage_pass_any(AmpState<N>& st, CaptureRuntime* const* rt, const float* const* in, const float* in_gain,
                    size_t m, Chunk<N>& c, const AmpSettings& s, const AmpVoicing& v, bool model) {
#if VQ_DISPATCH_X86
  if (use_avx2_fma()) {
    if constexpr (N == 1) {
      return stage_pass_fma1(st, rt, in, in_gain, m, c, s, v, model);
    } else {
      return stage_pass_fma2(st, rt, in, in_gain, m, c, s, v, model);
    }
  }
#endif
  if constexpr (N == 1) {
    stage_pass_baseline1(st, rt, in, in_gain, m, c, s, v, model);
  } else {
    stage_pass_baseline2(st, rt, in, in_gain, m, c, s, v, model);
  }
}

// [SECTION] chain and cabinet blocks

// The chain up to the cabinet over a block, or (`full` false) the amp stage alone.
template <int N>
void chain_block(CaptureRuntime* const* rt, const float* const* in, const float* in_gain, float* const* out,
                 size_t n, const AmpSettings& s, const AmpVoicing& v, bool full) {
  AmpState<N> st;
  amp_load(st, rt);
  Chunk<N> c;
  for (size_t at = 0; at < n; at += kChunk) {
    const size_t m = std::min(kChunk, n - at);
    std::array<const float*, N> ins;
    std::array<float*, N> outs;
    for (size_t ch = 0; ch < N; ++ch) {
      ins[ch] = in[ch] + at;
      outs[ch] = out[ch] + at;
    }
    pre_pass<N>(st, ins.data(), in_gain + at, m, c, v.stages > 0);
    stage_pass_any<N>(st, rt, ins.data(), in_gain + at, m, c, s, v, full);
    if (full) {
      tone_pass<N>(st, c, m, outs.data());
    } else {
      for (size_t i = 0; i < m; ++i) {
        for (size_t ch = 0; ch < N; ++ch) outs[ch][i] = reinterpret_cast<const float*>(&c.b[i])[ch];
      }
    }
  }
  amp_store(st, rt);
}

// The cabinet history's last n - 1 inputs at cab_position, newest first, with room below them: m new
// inputs go in below, newest lowest, and the window of their outputs starts at the newest. When the
// room is short the last n - 1 inputs move back up first. Null when m is longer than the whole room.
float* cab_make_room(CaptureRuntime& rt, size_t m) {
  const size_t n = rt.cab_count;
  const size_t top = rt.cab_history.size() - (n - 1);
  if (m > top) return nullptr;
  float* hist = rt.cab_history.data();
  if (rt.cab_position < m) {
    std::memmove(hist + top, hist + rt.cab_position, (n - 1) * sizeof(float));
    rt.cab_position = top;
  }
  rt.cab_position -= m;
  return hist + rt.cab_position;
}

// The window of the last n inputs with g the newest.
const float* cab_push(CaptureRuntime& rt, float g) {
  float* hist = cab_make_room(rt, 1);
  hist[0] = g;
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

void rig_chain_dry_block(CaptureRuntime* const* rt, size_t channels, const float* const* in,
                         const float* in_gain, float* const* out, size_t n, const AmpSettings& s,
                         const AmpVoicing& v) {
  if (n == 0) return;
  if (channels >= 2) {
    chain_block<2>(rt, in, in_gain, out, n, s, v, true);
  } else {
    chain_block<1>(rt, in, in_gain, out, n, s, v, true);
  }
}

float rig_chain_dry(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v) {
  CaptureRuntime* rts[1] = {&rt};
  const float* in[1] = {&x};
  float y = 0.0f;
  float* out[1] = {&y};
  chain_block<1>(rts, in, &s.lane[0], out, 1, s, v, true);
  return y;
}

float rig_chain(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v) {
  return cab_step(rt, rig_chain_dry(rt, x, s, v), s);
}

namespace {

// The block's inputs newest first, then the history before them: in the history itself when the room
// takes them, else in `line` and the history's last n - 1 inputs then refilled from it.
const float* cab_line(CaptureRuntime& rt, const float* g, size_t m, float* line, bool& in_line) {
  const size_t n = rt.cab_count;
  float* at = cab_make_room(rt, m);
  in_line = at == nullptr;
  if (in_line) {
    at = line;
    std::copy_n(rt.cab_history.data() + rt.cab_position, n - 1, line + m);
  }
  for (size_t k = 0; k < m; ++k) at[k] = g[m - 1 - k];
  return at;
}

void cab_line_done(CaptureRuntime& rt, const float* line, bool in_line) {
  if (!in_line) return;
  const size_t n = rt.cab_count;
  rt.cab_position = rt.cab_history.size() - (n - 1);
  std::copy_n(line, n - 1, rt.cab_history.data() + rt.cab_position);
}

}  // namespace

void cab_block(CaptureRuntime& rt, const float* g, size_t m, float* w, float* line) {
  if (m == 0) return;
  bool in_line = false;
  const float* window = cab_line(rt, g, m, line, in_line);
  fir_block(rt.cab_taps.data(), window, rt.cab_count, m, w);
  cab_line_done(rt, window, in_line);
}

namespace {

// Blocks at least this long go through the spectrum: below it the plain sums cost less than a transform
// pair (1024 or 2048 taps at 48 kHz).
constexpr size_t kCabFftBlock = 128;

}  // namespace

void cab_block_fast(CaptureRuntime& rt, const float* g, size_t m, float* w, float* line) {
  CabFft* f = rt.cab_fft.get();
  const size_t n = rt.cab_count;
  if (f == nullptr || f->size == 0 || f->taps != n || m < kCabFftBlock) return cab_block(rt, g, m, w, line);
  bool in_line = false;
  const float* window = cab_line(rt, g, m, line, in_line);
  // Overlap-save in segments of up to size - n + 1 outputs: a segment's inputs and the n - 1 before it,
  // oldest first; the outputs past the first n - 1 are the linear convolution's.
  const size_t seg = f->size - n + 1;
  for (size_t a = 0; a < m; a += seg) {
    const size_t s = std::min(seg, m - a);
    for (size_t j = 0; j < s + n - 1; ++j) f->time[j] = window[m + n - 2 - a - j];
    std::fill(f->time + s + n - 1, f->time + f->size, 0.0f);
    fftwf_execute_dft_r2c(f->forward, f->time, f->freq);
    for (size_t b = 0; b <= f->size / 2; ++b) {
      const float re = f->freq[b][0] * f->spectrum[b][0] - f->freq[b][1] * f->spectrum[b][1];
      const float im = f->freq[b][0] * f->spectrum[b][1] + f->freq[b][1] * f->spectrum[b][0];
      f->freq[b][0] = re;
      f->freq[b][1] = im;
    }
    fftwf_execute_dft_c2r(f->inverse, f->freq, f->time);
    std::copy_n(f->time + n - 1, s, w + a);
  }
  cab_line_done(rt, window, in_line);
}

// [SECTION] runtime state

std::span<const float> cab_recent(const CaptureRuntime& rt) {
  return {rt.cab_history.data() + rt.cab_position, rt.cab_count - 1};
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
  if (d.cab_count == s.cab_count && d.cab_history.size() == s.cab_history.size()) {
    const std::span<const float> recent = cab_recent(s);
    std::copy(recent.begin(), recent.end(), d.cab_history.begin() + static_cast<ptrdiff_t>(s.cab_position));
    d.cab_position = s.cab_position;
  }
  if (d.learned && s.learned) learned_copy_state(*d.learned, *s.learned);
  if (d.nam && s.nam) nam_copy_state(*d.nam, *s.nam);
}

void runtime_recover(CaptureRuntime& rt, std::span<const float> played) {
  // A capture that overflowed may only hide a NaN the stages before it hold: all of it starts afresh.
  if (!block_finite(played) || (rt.nam && rt.nam->overflowed)) runtime_reset(rt);
  if (rt.nam) rt.nam->overflowed = false;
}

void runtime_flush_denormals(CaptureRuntime& rt) {
  for (Biquad* b : {&rt.tight_filter, &rt.push_filter, &rt.low_split, &rt.bass_filter, &rt.mid_filter,
                    &rt.treble_filter, &rt.presence_filter}) {
    flush(*b);
  }
}

}  // namespace vq::gravik
