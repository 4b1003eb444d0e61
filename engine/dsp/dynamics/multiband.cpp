// The multiband compressor: band split with an all-pass on the low band so the three bands sum flat.
#include "engine/dsp/dynamics/multiband.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/common/exp_log_lanes.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 13> kRows = {
    "low_freq",         "high_freq", "low_threshold_db", "low_ratio",         "low_gain_db",
    "mid_threshold_db", "mid_ratio", "mid_gain_db",      "high_threshold_db", "high_ratio",
    "high_gain_db",     "attack_ms", "release_ms",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

void design_cell(CrossoverCell& cell, float rate, float f) {
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, rate, f, 0.7071f, 0.0f);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, rate, f, 0.7071f, 0.0f);
  for (Biquad& b : cell.low) static_cast<BiquadCoeffs&>(b) = lp;
  for (Biquad& b : cell.high) static_cast<BiquadCoeffs&>(b) = hp;
}

}  // namespace

Multiband::Multiband() : BoundDevice(6, 2) {
  bound = ParamBinding("multiband", kRows);
  // Until the first block the band levels read as silence, not as 0 dBFS.
  for (int b = 0; b < 3; ++b) tap_shared->set_slot(3 + b, gain_to_db_floored(0.0f));
}

void Multiband::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  prepare_meters(rate);
}

void Multiband::apply_params() {
  const ParamBinding& p = bound;
  const double f1 = p[row("low_freq")];
  const double f2 = std::max(p[row("high_freq")], 1.5 * f1);  // the mid band is never narrower than 1.5 : 1
  for (int c : {kAudioL1, kAudioR1, kKeyL1, kKeyR1})
    design_cell(cells[c], sample_rate, static_cast<float>(f1));
  for (int c : {kAudioL2, kAudioR2, kAllL, kAllR, kKeyL2, kKeyR2}) {
    design_cell(cells[c], sample_rate, static_cast<float>(f2));
  }
  static constexpr size_t kThr[3] = {row("low_threshold_db"), row("mid_threshold_db"),
                                     row("high_threshold_db")};
  static constexpr size_t kRatio[3] = {row("low_ratio"), row("mid_ratio"), row("high_ratio")};
  static constexpr size_t kGain[3] = {row("low_gain_db"), row("mid_gain_db"), row("high_gain_db")};
  for (int b = 0; b < 3; ++b) {
    threshold_db[b] = static_cast<float>(p[kThr[b]]);
    ratio[b] = std::max(static_cast<float>(p[kRatio[b]]), 1.0f);
    band_slope[b] = 1.0f - 1.0f / ratio[b];
    band_gain[b] = db_to_gain_exp(static_cast<float>(p[kGain[b]]));
  }
  attack_coeff = dyn::time_coeff(std::max(p[row("attack_ms")], 0.01) * 0.001, sample_rate);
  release_coeff = dyn::time_coeff(std::max(p[row("release_ms")], 0.01) * 0.001, sample_rate);
}

void Multiband::reset() {
  reduction_db.fill(0.0f);
  for (CrossoverCell& c : cells) {
    for (Biquad& b : c.low) b.reset();
    for (Biquad& b : c.high) b.reset();
  }
}

namespace {

// Frames per stage: the band signals, detector levels, reductions and gains of a chunk live on the stack.
constexpr size_t kChunk = 64;

using lanes::F4;

// Two sections in series for each of 4 G lanes (G sets of four); lane-wise the arithmetic of
// Biquad::process, so the values equal the scalar cells'.
template <size_t G>
struct SectionLanes {
  static constexpr size_t kLanes = 4 * G;
  F4 b0[2][G], b1[2][G], b2[2][G], a1[2][G], a2[2][G], s1[2][G], s2[2][G];
  std::array<std::array<Biquad*, kLanes>, 2> at;  // the sections behind each lane, first and second

  explicit SectionLanes(const std::array<std::array<Biquad*, kLanes>, 2>& sections) : at(sections) {
    for (size_t k = 0; k < 2; ++k) {
      float v[7][kLanes];
      for (size_t j = 0; j < kLanes; ++j) {
        const Biquad& q = *at[k][j];
        const float fields[7] = {q.b0, q.b1, q.b2, q.a1, q.a2, q.s1, q.s2};
        for (size_t f = 0; f < 7; ++f) v[f][j] = fields[f];
      }
      for (size_t g = 0; g < G; ++g) {
        b0[k][g] = lanes::load(v[0] + 4 * g);
        b1[k][g] = lanes::load(v[1] + 4 * g);
        b2[k][g] = lanes::load(v[2] + 4 * g);
        a1[k][g] = lanes::load(v[3] + 4 * g);
        a2[k][g] = lanes::load(v[4] + 4 * g);
        s1[k][g] = lanes::load(v[5] + 4 * g);
        s2[k][g] = lanes::load(v[6] + 4 * g);
      }
    }
  }
  // In place: the input of each lane becomes its output.
  void run(F4 (&x)[G]) {
    for (size_t k = 0; k < 2; ++k) {
      for (size_t g = 0; g < G; ++g) {
        const F4 y = b0[k][g] * x[g] + s1[k][g];
        s1[k][g] = b1[k][g] * x[g] - a1[k][g] * y + s2[k][g];
        s2[k][g] = b2[k][g] * x[g] - a2[k][g] * y;
        x[g] = y;
      }
    }
  }
  void store() const {
    for (size_t k = 0; k < 2; ++k) {
      float v1[kLanes], v2[kLanes];
      for (size_t g = 0; g < G; ++g) {
        lanes::store(v1 + 4 * g, s1[k][g]);
        lanes::store(v2 + 4 * g, s2[k][g]);
      }
      for (size_t j = 0; j < kLanes; ++j) {
        at[k][j]->s1 = v1[j];
        at[k][j]->s2 = v2[j];
      }
    }
  }
};

// The first crossover of both channels: lanes low left, low right, rest left, rest right.
SectionLanes<1> first_split(CrossoverCell& left, CrossoverCell& right) {
  std::array<std::array<Biquad*, 4>, 2> s;
  for (size_t k = 0; k < 2; ++k) s[k] = {&left.low[k], &right.low[k], &left.high[k], &right.high[k]};
  return SectionLanes<1>(s);
}

// One chunk's band signals: [band][channel][frame].
struct ChunkBands {
  float v[3][2][kChunk];
};

// The audio split: the first crossover, then the low band's all-pass and the second crossover of the rest
// in one set of eight lanes (all-pass low, all-pass low, mid, mid, all-pass high, all-pass high, high,
// high; left before right).
void split_audio(CrossoverCell* cells, const float* l, const float* r, size_t m, ChunkBands& out) {
  using C = Multiband::Cell;
  SectionLanes<1> first = first_split(cells[C::kAudioL1], cells[C::kAudioR1]);
  std::array<std::array<Biquad*, 8>, 2> s;
  for (size_t k = 0; k < 2; ++k) {
    CrossoverCell &al = cells[C::kAllL], &ar = cells[C::kAllR], &ml = cells[C::kAudioL2],
                  &mr = cells[C::kAudioR2];
    s[k] = {&al.low[k],  &ar.low[k],  &ml.low[k],  &mr.low[k],
            &al.high[k], &ar.high[k], &ml.high[k], &mr.high[k]};
  }
  SectionLanes<2> second(s);
  for (size_t u = 0; u < m; ++u) {
    F4 a[1] = {F4{l[u], r[u], l[u], r[u]}};
    first.run(a);
    F4 b[2] = {a[0], a[0]};
    second.run(b);
    out.v[0][0][u] = b[0][0] + b[1][0];
    out.v[0][1][u] = b[0][1] + b[1][1];
    out.v[1][0][u] = b[0][2];
    out.v[1][1][u] = b[0][3];
    out.v[2][0][u] = b[1][2];
    out.v[2][1][u] = b[1][3];
  }
  first.store();
  second.store();
}

// The key's split, without the all-pass: lanes mid left, mid right, high left, high right.
void split_key(CrossoverCell* cells, const float* l, const float* r, size_t m, ChunkBands& out) {
  using C = Multiband::Cell;
  SectionLanes<1> first = first_split(cells[C::kKeyL1], cells[C::kKeyR1]);
  std::array<std::array<Biquad*, 4>, 2> s;
  for (size_t k = 0; k < 2; ++k) {
    CrossoverCell &kl = cells[C::kKeyL2], &kr = cells[C::kKeyR2];
    s[k] = {&kl.low[k], &kr.low[k], &kl.high[k], &kr.high[k]};
  }
  SectionLanes<1> second(s);
  for (size_t u = 0; u < m; ++u) {
    F4 a[1] = {F4{l[u], r[u], l[u], r[u]}};
    first.run(a);
    F4 b[1] = {__builtin_shufflevector(a[0], a[0], 2, 3, 2, 3)};
    second.run(b);
    out.v[0][0][u] = a[0][0];
    out.v[0][1][u] = a[0][1];
    out.v[1][0][u] = b[0][0];
    out.v[1][1][u] = b[0][1];
    out.v[2][0][u] = b[0][2];
    out.v[2][1][u] = b[0][3];
  }
  first.store();
  second.store();
}

// Detector levels in dB, four at a time: 20 log10(d) through log2, -180 at or below 1e-9.
void levels_db(const float* d, float* db, size_t m) {
  for (size_t u = 0; u < m; u += 4) {
    const F4 x = lanes::load(d + u);
    const F4 safe = x > 1e-9f ? x : F4{} + 1.0f;
    const F4 y = 6.0205999f * log2_lanes<4>(safe);
    lanes::store(db + u, x > 1e-9f ? y : F4{} - 180.0f);
  }
}

// The gains of a band from its reductions, four at a time: 10^(-reduction / 20) times the output gain.
void band_gains(const float* red, float gain, float* g, size_t m) {
  for (size_t u = 0; u < m; u += 4) {
    lanes::store(g + u, exp_full_lanes<4>(lanes::load(red + u) * -0.115129255f) * gain);
  }
}

}  // namespace

void Multiband::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const bool sc = dyn::sidechain_usable(ctx, n);
  Tap& tap = *tap_shared;
  TapRing& ring_in = tap.ring(6);
  TapRing& ring_out = tap.ring(7);
  std::array<float, 3> red = reduction_db;
  float peak[3] = {0.0f, 0.0f, 0.0f};
  const float ac = attack_coeff, rc = release_coeff;

  ChunkBands bands, keys;
  // Padded to whole sets of four lanes; the padding is never read back.
  alignas(16) float level[3][kChunk], reduction[3][kChunk], gain[3][kChunk];
  alignas(16) float db[kChunk];
  for (size_t start = 0; start < n; start += kChunk) {
    const size_t m = std::min(kChunk, n - start);
    const size_t padded = (m + 3) & ~size_t{3};
    float* l = left.data() + start;
    float* r = right.data() + start;
    for (size_t u = 0; u < m; ++u) tap_ring_push(ring_in, (l[u] + r[u]) * 0.5f);
    split_audio(cells.data(), l, r, m, bands);
    if (sc) {
      split_key(cells.data(), ctx.sidechain_left.data() + start, ctx.sidechain_right.data() + start, m, keys);
    }
    const ChunkBands& key = sc ? keys : bands;
    for (int b = 0; b < 3; ++b) {
      float* d = level[b];
      for (size_t u = 0; u < m; ++u) {
        d[u] = std::max(std::fabs(key.v[b][0][u]), std::fabs(key.v[b][1][u]));
        peak[b] = std::max(peak[b], d[u]);
      }
      std::fill(d + m, d + padded, 1.0f);
      meter_push_block(meters[3 + b], tap.ring(3 + b), {d, m});
      levels_db(d, db, padded);
      // The reduction glides towards the static curve's target, attacking or releasing, frame by frame.
      const float thr = threshold_db[b], slope = band_slope[b];
      float rd = red[b];
      for (size_t u = 0; u < m; ++u) {
        const float target = slope * std::max(db[u] - thr, 0.0f);
        const float c = rd < target ? ac : rc;
        rd = (rd - target) * c + target;
        reduction[b][u] = rd;
      }
      red[b] = rd;
      std::fill(reduction[b] + m, reduction[b] + padded, 0.0f);
      meter_push_block(meters[b], tap.ring(b), {reduction[b], m});
      band_gains(reduction[b], band_gain[b], gain[b], padded);
    }
    for (size_t u = 0; u < m; ++u) {
      float ol = 0.0f, orr = 0.0f;
      for (int b = 0; b < 3; ++b) {
        ol += bands.v[b][0][u] * gain[b][u];
        orr += bands.v[b][1][u] * gain[b][u];
      }
      l[u] = ol;
      r[u] = orr;
      tap_ring_push(ring_out, (ol + orr) * 0.5f);
    }
  }

  reduction_db = red;
  for (int b = 0; b < 3; ++b) {
    tap.set_slot(b, red[b]);
    tap.set_slot(3 + b, gain_to_db_floored(peak[b]));
  }
}

std::unique_ptr<Device> make_multiband_device() { return std::make_unique<Multiband>(); }

}  // namespace vq
