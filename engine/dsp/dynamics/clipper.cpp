// The clipper: polyphase 4x interpolation, per-sample soft or hard clip, decimation by the same
// prototype low-pass, and a look-ahead gain stage that catches what the filters bring back over the ceiling.
#include "engine/dsp/dynamics/clipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/exp_log_lanes.h"
#include "engine/dsp/common/lanes.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 5> kRows = {
    "input_db", "ceiling_db", "shape", "output_db", "delta",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

double bessel_i0(double x) {
  double sum = 0.0, term = 1.0;  // (x/2)^k / k!
  for (int k = 0; k < 40; ++k) {
    if (k > 0) term *= (x / 2.0) / k;
    sum += term * term;
  }
  return sum;
}

// Lanes wider than 16 bytes pass by value only between always-inlined functions, so the calling
// convention of 32-byte vectors without AVX never applies (the warning stays off to the end of the file:
// it is given where the templates are instantiated, at its end).
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_CLIPPER_LANES __attribute__((always_inline)) inline

template <int W>
VQ_CLIPPER_LANES typename lanes::Wide<W>::F load_lanes(const float* p) {
  typename lanes::Wide<W>::F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any lane of a comparison's mask is set.
template <int W>
VQ_CLIPPER_LANES bool any_lane(typename lanes::Wide<W>::I mask) {
  lanes::I4 q;
  if constexpr (W == 8) {
    q = __builtin_shufflevector(mask, mask, 0, 1, 2, 3) | __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
  } else {
    q = mask;
  }
  const auto words = reinterpret_cast<lanes::U64x2>(q);
  return (words[0] | words[1]) != 0;
}

// The four phases' clip of W frames, one phase in lanes: above the knee start t, |u| becomes
// t + k tanh((|u| - t) / k) (soft, k at least 1e-6) or stays (hard); then at most c, the sign of u
// restored. The soft knee's tanh runs only when a lane of the phase reaches above t.
template <int W>
VQ_CLIPPER_LANES typename lanes::Wide<W>::F clip_lanes(typename lanes::Wide<W>::F u,
                                                       typename lanes::Wide<W>::F c,
                                                       typename lanes::Wide<W>::F k,
                                                       typename lanes::Wide<W>::F t) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  const F a = (F)((I)u & 0x7FFFFFFF);
  F clipped = a;
  const I above = (a > t) & (k >= 1e-6f);
  if (any_lane<W>(above)) {
    const F soft = t + k * tanh_rational_lanes<W>((a - t) / k);
    clipped = (F)(((I)soft & above) | ((I)a & ~above));
  }
  clipped = c < clipped ? c : clipped;  // as std::min: NaN stays NaN
  return (F)(((I)clipped & 0x7FFFFFFF) | ((I)u & (int32_t)0x80000000));
}

// G runs of W frames, the first frame's input at `newest`, interpolated four times and clipped, each
// phase written at out[j]: lanes are frames. Each sum runs over its steps in order, in every build alike;
// the runs side by side keep the adders busy while each sum waits on its last step.
template <int W, int G>
VQ_CLIPPER_LANES void interpolate_clip(const Clipper& d, const float* newest, const float* cv,
                                       const float* kv, const float* tv, float* const out[4]) {
  using F = typename lanes::Wide<W>::F;
  F u2[G] = {}, p[G] = {}, q[G] = {};
#pragma GCC unroll 2
  for (int m = 0; m < 16; ++m) {
    for (int r = 0; r < G; ++r) {
      const F a = load_lanes<W>(newest + W * r - m), b = load_lanes<W>(newest + W * r - 31 + m);
      const F s = a + b, df = a - b;
      u2[r] += s * load_lanes<W>(d.interp_phase2[m]);
      p[r] += s * load_lanes<W>(d.interp_sum[m]);
      q[r] += df * load_lanes<W>(d.interp_diff[m]);
    }
  }
  for (int r = 0; r < G; ++r) {
    const F y[4] = {load_lanes<W>(newest + W * r - 16) * d.interp_centre, p[r] + q[r], u2[r], p[r] - q[r]};
    const F c = load_lanes<W>(cv + W * r), k = load_lanes<W>(kv + W * r), t = load_lanes<W>(tv + W * r);
    for (int j = 0; j < 4; ++j) {
      const F v = clip_lanes<W>(y[j], c, k, t);
      std::memcpy(out[j] + W * r, &v, sizeof v);
    }
  }
}

// The prototype low-pass at G runs of W consecutive phase-0 instants, the first at line entry `at` of the
// clipped phases; |y| < 1e-20 becomes 0. Each sum runs over its steps in order, as above.
template <int W, int G>
VQ_CLIPPER_LANES void decimate(const Clipper& d, const float* const phase[4], size_t at, float* out) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  const float *c1 = phase[1] + at, *c2 = phase[2] + at, *c3 = phase[3] + at;
  F outer[G] = {}, inner[G] = {};
#pragma GCC unroll 2
  for (int m = 0; m < 16; ++m) {
    for (int r = 0; r < G; ++r) {
      const int o = W * r;
      outer[r] +=
          (load_lanes<W>(c3 + o - 1 - m) + load_lanes<W>(c1 + o - 32 + m)) * load_lanes<W>(d.decim_outer[m]);
      inner[r] +=
          (load_lanes<W>(c2 + o - 1 - m) + load_lanes<W>(c2 + o - 32 + m)) * load_lanes<W>(d.decim_phase2[m]);
    }
  }
#pragma GCC unroll 2
  for (int m = 16; m < 32; ++m) {
    for (int r = 0; r < G; ++r) {
      const int o = W * r;
      outer[r] +=
          (load_lanes<W>(c3 + o - 1 - m) + load_lanes<W>(c1 + o - 32 + m)) * load_lanes<W>(d.decim_outer[m]);
    }
  }
  for (int r = 0; r < G; ++r) {
    const F y = load_lanes<W>(phase[0] + at + W * r - 16) * d.h[64] + (outer[r] + inner[r]);
    const I tiny = (F)((I)y & 0x7FFFFFFF) < 1e-20f;
    const F v = (F)((I)y & ~tiny);
    std::memcpy(out + W * r, &v, sizeof v);
  }
}

}  // namespace

Clipper::Clipper() : BoundDevice(3, 0) {
  bound = ParamBinding("clipper", kRows);

  // Windowed-sinc low-pass at a quarter of the 4x band (the base-rate Nyquist), Kaiser beta 7.9.
  const double i0_beta = bessel_i0(7.9);
  float windowed[kTaps];
  double sum = 0.0;
  for (int i = 0; i < kTaps; ++i) {
    const int d = i - 64;
    const double ideal = d == 0 ? 0.25 : std::sin(std::numbers::pi / 4.0 * d) / (std::numbers::pi * d);
    const double r = 2.0 * i / 128.0 - 1.0;
    const double w = bessel_i0(7.9 * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0_beta;
    windowed[i] = static_cast<float>(ideal * w);
    sum += windowed[i];
  }
  for (int i = 0; i < kTaps; ++i) h[i] = static_cast<float>(windowed[i] / sum);
  const auto lanes_of = [](float(&lane)[8], double v) { std::fill_n(lane, 8, static_cast<float>(v)); };
  for (int m = 0; m < 16; ++m) {
    const double a = 4.0 * h[4 * m + 1], mirrored = 4.0 * h[4 * (31 - m) + 1];
    lanes_of(interp_phase2[m], 4.0 * h[4 * m + 2]);
    lanes_of(interp_sum[m], 0.5 * (a + mirrored));
    lanes_of(interp_diff[m], 0.5 * (a - mirrored));
    lanes_of(decim_phase2[m], h[4 * m + 2]);
  }
  for (int m = 0; m < 32; ++m) lanes_of(decim_outer[m], h[4 * m + 1]);
  interp_centre = 4.0f * h[64];
  std::fill(std::begin(required_gain), std::end(required_gain), 1.0f);
  std::fill(std::begin(held_gain), std::end(held_gain), 1.0f);
}

void Clipper::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  const float c = classic::glide_coeff(0.02, rate);
  for (SnappingSmoother* s : {&drive, &trim, &ceiling, &shape, &delta}) s->coeff = c;
  limiter_release = classic::time_coeff(0.005, rate);
  env_decay = classic::time_coeff(0.060, rate);
  prepare_meters(rate);
  reset();
  std::fill(std::begin(required_gain), std::end(required_gain), 1.0f);
  std::fill(std::begin(held_gain), std::end(held_gain), 1.0f);
  params_seen = false;
}

void Clipper::apply_params() {
  const ParamBinding& p = bound;
  drive.target = db_to_gain_exp2(static_cast<float>(p[row("input_db")]));
  trim.target = db_to_gain_exp2(static_cast<float>(p[row("output_db")]));
  double ceiling_db = p[row("ceiling_db")];
  if (!(ceiling_db <= 0.0)) ceiling_db = 0.0;  // above 0 dB (or NaN) counts as 0 dB
  ceiling.target = db_to_gain_exp2(static_cast<float>(ceiling_db));
  shape.target = static_cast<float>(classic::clamp_num(p[row("shape")], 0.0, 1.0));
  delta.target = classic::switch_on(p[row("delta")]) ? 1.0f : 0.0f;
  if (!params_seen) {
    settle();
    params_seen = true;
  }
}

void Clipper::settle() {
  for (SnappingSmoother* s : {&drive, &trim, &ceiling, &shape, &delta}) s->jump();
}

void Clipper::reset() {
  // The lines keep their position; the gain lines carry on like the gain.
  std::memset(in_line, 0, sizeof in_line);
  std::memset(clip_line, 0, sizeof clip_line);
  std::memset(look_line, 0, sizeof look_line);
  env_in = 0.0f;
  env_out = 0.0f;
}

namespace {

#define VQ_CLIPPER_STAGE __attribute__((always_inline)) inline

// Chunks of up to 32 frames in stages, each stage over the whole chunk in lanes where its frames do not
// wait on each other.
constexpr size_t kChunk = 32;

// One chunk's values handed from stage to stage.
struct ChunkValues {
  float cv[kChunk], kv[kChunk], tv[kChunk], dv[kChunk],
      trv[kChunk];                     // ceiling, knee, knee start, delta, trim
  float xv[2][kChunk], yv[2][kChunk];  // driven input, decimated clip
  alignas(32) float lowest[kChunk];    // smallest required gain of each frame's look-ahead
  alignas(32) float output[2][kChunk];
  alignas(32) float env_in[kChunk], env_out[kChunk],
      reduction[kChunk];  // readout peaks, then envelopes (linear), reduction (dB)
  alignas(32) float out_peak[kChunk];
  classic::MeterRun<kChunk> in, red, out;  // meter values, pushed once per chunk
};

// The device's hot state in locals over the block.
struct HotState {
  SnappingSmoother sd, st, sc, ss, sdl;
  uint32_t at;  // line entry of the chunk's first frame
  float S, ein, eout;
  Meter m_in, m_out, m_red;
  float block_in_peak, block_red;
};

template <int W>
VQ_CLIPPER_LANES void store_lanes(float* p, typename lanes::Wide<W>::F v) {
  std::memcpy(p, &v, sizeof v);
}

// max(|a|, |b|) as std::max takes it: |a| when |b| is NaN.
template <int W>
VQ_CLIPPER_LANES typename lanes::Wide<W>::F max_abs(typename lanes::Wide<W>::F a,
                                                    typename lanes::Wide<W>::F b) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  const F fa = (F)((I)a & 0x7FFFFFFF), fb = (F)((I)b & 0x7FFFFFFF);
  return fa < fb ? fb : fa;
}

// Glides the parameters, drives the input and meters it.
VQ_CLIPPER_STAGE void drive_stage(HotState& s, ChunkValues& v, const float* left, const float* right,
                                  size_t start, size_t len) {
  SnappingSmoother sd = s.sd, st = s.st, sc = s.sc, ss = s.ss, sdl = s.sdl;
  float block_in_peak = s.block_in_peak;
  for (size_t u = 0; u < len; ++u) {
    const size_t i = start + u;
    sd.step();
    st.step();
    sc.step();
    ss.step();
    sdl.step();
    const float c = sc.value;
    const float k = std::clamp(ss.value, 0.0f, 1.0f) * c;  // knee width below the ceiling
    v.cv[u] = c;
    v.kv[u] = k;
    v.tv[u] = c - k;  // knee start
    v.dv[u] = sdl.value;
    v.trv[u] = st.value;
    v.xv[0][u] = left[i] * sd.value;
    v.xv[1][u] = right[i] * sd.value;
    const float in_peak = std::max(std::fabs(v.xv[0][u]), std::fabs(v.xv[1][u]));
    v.in.add(in_peak);
    block_in_peak = std::max(block_in_peak, in_peak);
  }
  s.sd = sd;
  s.st = st;
  s.sc = sc;
  s.ss = ss;
  s.sdl = sdl;
  s.block_in_peak = block_in_peak;
}

// drive_stage while every glide is at its target (where its steps would leave it): the values the glides
// hold, and the driven input and its peaks W frames at a time.
template <int W>
VQ_CLIPPER_STAGE void drive_settled(HotState& s, ChunkValues& v, const float* left, const float* right,
                                    size_t start, size_t len) {
  using F = typename lanes::Wide<W>::F;
  const float c = s.sc.value, k = std::clamp(s.ss.value, 0.0f, 1.0f) * c, drive = s.sd.value;
  std::fill_n(v.cv, len, c);
  std::fill_n(v.kv, len, k);
  std::fill_n(v.tv, len, c - k);
  std::fill_n(v.dv, len, s.sdl.value);
  std::fill_n(v.trv, len, s.st.value);
  float peaks[kChunk];
  F top{};  // as std::max from 0: a NaN peak is passed over
  size_t u = 0;
  for (; u + W <= len; u += W) {
    const F xl = load_lanes<W>(left + start + u) * drive, xr = load_lanes<W>(right + start + u) * drive;
    store_lanes<W>(v.xv[0] + u, xl);
    store_lanes<W>(v.xv[1] + u, xr);
    const F p = max_abs<W>(xl, xr);
    store_lanes<W>(peaks + u, p);
    top = top < p ? p : top;
  }
  float block_in_peak = s.block_in_peak;
  for (int j = 0; j < W; ++j) block_in_peak = std::max(block_in_peak, top[j]);
  for (; u < len; ++u) {
    v.xv[0][u] = left[start + u] * drive;
    v.xv[1][u] = right[start + u] * drive;
    peaks[u] = std::max(std::fabs(v.xv[0][u]), std::fabs(v.xv[1][u]));
    block_in_peak = std::max(block_in_peak, peaks[u]);
  }
  for (u = 0; u < len; ++u) v.in.add(peaks[u]);
  s.block_in_peak = block_in_peak;
}

// Interpolates every frame of the chunk four times and clips the four phases into the clip lines, then
// decimates them, W frames at a time.
template <int W>
VQ_CLIPPER_STAGE void filter_stage(Clipper& d, const HotState& s, ChunkValues& v, size_t len) {
  const size_t at = s.at, padded = (len + W - 1) & ~size_t{W - 1};
  // The lanes past the chunk's end run on values that clip and limit nothing, and are never read.
  for (size_t u = len; u < padded; ++u) {
    v.cv[u] = 1.0f;
    v.kv[u] = 0.0f;
    v.tv[u] = 1.0f;
    v.dv[u] = 0.0f;
    v.trv[u] = 1.0f;
  }
  for (int ch = 0; ch < 2; ++ch) {
    float* x = d.in_line[ch] + at;
    std::copy_n(v.xv[ch], len, x);
    std::fill(x + len, x + padded, 0.0f);
    float* const phase[4] = {d.clip_line[ch][0] + at, d.clip_line[ch][1] + at, d.clip_line[ch][2] + at,
                             d.clip_line[ch][3] + at};
    // Two runs side by side to interpolate and four to decimate while they last (what the registers
    // hold at either width), then single runs.
    constexpr int kInterp = 2, kDecim = 4;
    size_t g = 0;
    for (; g + kInterp * W <= padded; g += kInterp * W) {
      float* const out[4] = {phase[0] + g, phase[1] + g, phase[2] + g, phase[3] + g};
      interpolate_clip<W, kInterp>(d, x + g, v.cv + g, v.kv + g, v.tv + g, out);
    }
    for (; g < padded; g += W) {
      float* const out[4] = {phase[0] + g, phase[1] + g, phase[2] + g, phase[3] + g};
      interpolate_clip<W, 1>(d, x + g, v.cv + g, v.kv + g, v.tv + g, out);
    }
    for (g = 0; g + kDecim * W <= padded; g += kDecim * W) decimate<W, kDecim>(d, phase, g, v.yv[ch] + g);
    for (; g < padded; g += W) decimate<W, 1>(d, phase, g, v.yv[ch] + g);
  }
}

// A readout envelope in dB, from 1e-9 (linear) up.
template <int W>
VQ_CLIPPER_STAGE typename lanes::Wide<W>::F level_db(typename lanes::Wide<W>::F g) {
  using F = typename lanes::Wide<W>::F;
  return 6.0205999132796239f * log2_lanes<W>(g < 1e-9f ? F{} + 1e-9f : g);
}

// The clipping reduction readout from the envelopes, W frames at a time: 0 unless the input envelope is
// above 1e-5, else max(0, its level in dB - the output's).
template <int W>
VQ_CLIPPER_STAGE void readout_stage(HotState& s, ChunkValues& v, size_t len) {
  using F = typename lanes::Wide<W>::F;
  for (size_t u = len; u < ((len + W - 1) & ~size_t{W - 1}); ++u) v.env_in[u] = v.env_out[u] = 0.0f;
  for (size_t u = 0; u < len; u += W) {
    const F in = load_lanes<W>(v.env_in + u), out = load_lanes<W>(v.env_out + u);
    const F d = level_db<W>(in) - level_db<W>(out);
    const F r = in > 1e-5f ? (d > 0.0f ? d : F{}) : F{};
    std::memcpy(v.reduction + u, &r, sizeof r);
  }
  for (size_t u = 0; u < len; ++u) {
    v.red.add(v.reduction[u]);
    s.block_red = std::max(s.block_red, v.reduction[u]);
  }
}

// Moves every line's last kHistory frames back to its start when a chunk might not fit after them.
VQ_CLIPPER_STAGE void make_room(Clipper& d, HotState& s) {
  constexpr uint32_t kHistory = Clipper::kHistory;
  if (s.at + kChunk <= Clipper::kLine) return;
  // The frames moved lie past the end of their new place: at least kLine - kChunk - kHistory on.
  static_assert(Clipper::kLine - kChunk >= 2 * kHistory);
  const auto move_back = [&](float* line) {
    std::memcpy(line, line + s.at - kHistory, kHistory * sizeof(float));
  };
  for (int ch = 0; ch < 2; ++ch) {
    move_back(d.in_line[ch]);
    move_back(d.look_line[ch]);
    for (float* line : d.clip_line[ch]) move_back(line);
  }
  move_back(d.required_gain);
  move_back(d.held_gain);
  s.at = kHistory;
}

// The gain each frame needs to keep its decimated peak under the ceiling, and the smallest of those over
// its look-ahead, the 17 frames up to it; the decimated frames go into the look-ahead lines.
template <int W>
VQ_CLIPPER_STAGE float lookahead_stage(Clipper& d, const HotState& s, ChunkValues& v, size_t len,
                                       size_t padded) {
  using F = typename lanes::Wide<W>::F;
  float* const required = d.required_gain + s.at;
  for (size_t g = 0; g < padded; g += W) {
    const F y0 = load_lanes<W>(v.yv[0] + g), y1 = load_lanes<W>(v.yv[1] + g);
    store_lanes<W>(d.look_line[0] + s.at + g, y0);
    store_lanes<W>(d.look_line[1] + s.at + g, y1);
    const F q = max_abs<W>(y0, y1), c = load_lanes<W>(v.cv + g);
    store_lanes<W>(required + g, q > c ? c / q : F{} + 1.0f);
  }
  for (size_t g = 0; g < padded; g += W) {
    F m = load_lanes<W>(required + g - 16);
    for (int k = 1; k <= 16; ++k) {
      const F w = load_lanes<W>(required + g - 16 + k);
      m = w < m ? w : m;
    }
    store_lanes<W>(v.lowest + g, m);
  }
  float least = 1.0f;
  for (size_t u = 0; u < len; ++u) least = std::min(least, v.lowest[u]);
  return least;
}

// The gain that leaves, the mean of the 17 held gains up to each frame; the delayed frames under it and
// clamped to the ceiling; the dry path 48 frames back; the output with the delta and trim; and the
// peaks the readout follows.
template <int W>
VQ_CLIPPER_STAGE void output_stage(Clipper& d, const HotState& s, ChunkValues& v, float* const out[2],
                                   size_t len, size_t padded) {
  using F = typename lanes::Wide<W>::F;
  using I = typename lanes::Wide<W>::I;
  const float* const held = d.held_gain + s.at;
  for (size_t g = 0; g < padded; g += W) {
    F w[17];
    for (int k = 0; k < 17; ++k) w[k] = load_lanes<W>(held + g - 16 + k);
    F part[4];
    for (int j = 0; j < 4; ++j) part[j] = (w[j] + w[4 + j]) + (w[8 + j] + w[12 + j]);
    const F gain = (((part[0] + part[1]) + (part[2] + part[3])) + w[16]) * (1.0f / 17.0f);
    const F c = load_lanes<W>(v.cv + g), dl = load_lanes<W>(v.dv + g), tr = load_lanes<W>(v.trv + g);
    F z[2], dry[2], o[2];
    for (int ch = 0; ch < 2; ++ch) {
      const F held_back = load_lanes<W>(d.look_line[ch] + s.at + g - 16) * gain;
      z[ch] = held_back < -c ? -c : (c < held_back ? c : held_back);  // as std::clamp
      dry[ch] = load_lanes<W>(d.in_line[ch] + s.at + g - 48);
      o[ch] = (z[ch] + dl * (dry[ch] - 2.0f * z[ch])) * tr;
      store_lanes<W>(g + W <= len ? out[ch] + g : v.output[ch] + g, o[ch]);  // the last run in part
    }
    store_lanes<W>(v.env_in + g, max_abs<W>(dry[0], dry[1]));
    store_lanes<W>(v.env_out + g, max_abs<W>(z[0], z[1]));
    // As std::max from 0 over the channels in turn: a NaN channel is passed over.
    const F zero{};
    const F a0 = (F)((I)o[0] & 0x7FFFFFFF), a1 = (F)((I)o[1] & 0x7FFFFFFF);
    const F p0 = zero < a0 ? a0 : zero;
    store_lanes<W>(v.out_peak + g, p0 < a1 ? a1 : p0);
  }
}

// The look-ahead limiter that holds the decimated peaks under the ceiling, the output with the delta and
// trim, and the reduction readout. The held gain and the readout envelopes run frame by frame; the rest
// in lanes.
template <int W>
VQ_CLIPPER_STAGE void limit_stage(Clipper& d, HotState& s, ChunkValues& v, float* const channels[2],
                                  size_t start, size_t len, float rel, float decay) {
  const size_t padded = (len + W - 1) & ~size_t{W - 1};
  const float least = lookahead_stage<W>(d, s, v, len, padded);
  float S = s.S;
  float* const held = d.held_gain + s.at;
  if (S == 1.0f && least == 1.0f) {
    std::fill_n(held, len, 1.0f);  // where the steps below would leave it: 1 + (1 - 1) x rel
  } else {
    for (size_t u = 0; u < len; ++u) {
      const float m = v.lowest[u];
      S = m < S ? m : m + (S - m) * rel;
      held[u] = S;
    }
  }
  s.S = S;
  float* const out[2] = {channels[0] + start, channels[1] + start};
  output_stage<W>(d, s, v, out, len, padded);
  float ein = s.ein, eout = s.eout;
  for (size_t u = 0; u < len; ++u) {
    const float a = v.env_in[u], b = v.env_out[u];
    ein = a > ein ? a : ein * decay;
    eout = b > eout ? b : eout * decay;
    if (ein < 1e-9f) {
      ein = 0.0f;
      eout = 0.0f;
    }
    v.env_in[u] = ein;
    v.env_out[u] = eout;
  }
  s.ein = ein;
  s.eout = eout;
  for (size_t u = len & ~size_t{W - 1}; u < len; ++u) {
    for (int ch = 0; ch < 2; ++ch) channels[ch][start + u] = v.output[ch][u];
  }
  for (size_t u = 0; u < len; ++u) v.out.add(v.out_peak[u]);
  readout_stage<W>(s, v, len);
}

// The chunks of a block in stages, the interpolation W frames wide.
template <int W>
VQ_CLIPPER_STAGE void run_chunks(Clipper& d, HotState& s, float* const channels[2], size_t n) {
  Tap& tap = *d.tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_red = tap.ring(2);
  const float rel = d.limiter_release, decay = d.env_decay;
  ChunkValues v;
  for (size_t start = 0; start < n; start += kChunk) {
    const size_t len = std::min(kChunk, n - start);
    if (classic::settled(s.sd) && classic::settled(s.st) && classic::settled(s.sc) &&
        classic::settled(s.ss) && classic::settled(s.sdl)) {
      drive_settled<W>(s, v, channels[0], channels[1], start, len);
    } else {
      drive_stage(s, v, channels[0], channels[1], start, len);
    }
    make_room(d, s);
    filter_stage<W>(d, s, v, len);
    limit_stage<W>(d, s, v, channels, start, len, rel, decay);
    s.at += static_cast<uint32_t>(len);
    v.in.flush(s.m_in, ring_in);
    v.red.flush(s.m_red, ring_red);
    v.out.flush(s.m_out, ring_out);
  }
}

void run_chunks_baseline(Clipper& d, HotState& s, float* const channels[2], size_t n) {
  run_chunks<4>(d, s, channels, n);
}

#if VQ_DISPATCH_X86
// The same operations in AVX2 encodings (no fused multiply-add), so the same samples.
VQ_TARGET_AVX2 void run_chunks_avx2(Clipper& d, HotState& s, float* const channels[2], size_t n) {
  run_chunks<8>(d, s, channels, n);
}
#endif

}  // namespace

void Clipper::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  HotState s{drive,  trim,    ceiling,   shape,     delta,     line_pos, limiter_gain,
             env_in, env_out, meters[0], meters[1], meters[2], 0.0f,     0.0f};
  float* const channels[2] = {left.data(), right.data()};
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    run_chunks_avx2(*this, s, channels, n);
  } else {
    run_chunks_baseline(*this, s, channels, n);
  }
#else
  run_chunks_baseline(*this, s, channels, n);
#endif
  drive = s.sd;
  trim = s.st;
  ceiling = s.sc;
  shape = s.ss;
  delta = s.sdl;
  line_pos = s.at;
  limiter_gain = s.S;
  env_in = s.ein;
  env_out = s.eout;
  meters[0] = s.m_in;
  meters[1] = s.m_out;
  meters[2] = s.m_red;
  Tap& tap = *tap_shared;
  tap.set_slot(0, s.block_red);
  tap.set_slot(1, std::max(s.block_in_peak, s.ein));
  tap.set_slot(2, ceiling.value);
}

std::unique_ptr<Device> clipper_new() { return std::make_unique<Clipper>(); }
std::unique_ptr<Device> make_clipper_device() { return clipper_new(); }

}  // namespace vq
