// The limiter: detector -> required gain -> window minimum -> envelope, applied to the delayed input,
// then clamped to the ceiling. The loudness read-out uses the standard K-weighting.
#include "engine/dsp/dynamics/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 3> kRows = {
    "gain_db",
    "ceiling_db",
    "release_ms",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

double sinc(double t) {
  if (std::fabs(t) < 1e-6) return 1.0;
  const double x = std::numbers::pi * t;
  return std::sin(x) / x;
}

// The largest |phase output| of an interpolator; each lane sums its phase in tap order, so the vector
// form gives the same values as one dot product per phase.
using Lanes = lanes::F4;

float largest_phase(const std::array<std::array<float, 4>, Limiter::kHistory>& taps, const float* hist) {
  Lanes acc = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < Limiter::kHistory; ++k) {
    Lanes t;
    std::memcpy(&t, taps[k].data(), sizeof t);
    acc += t * hist[k];
  }
  return std::max(std::max(std::fabs(acc[0]), std::fabs(acc[1])),
                  std::max(std::fabs(acc[2]), std::fabs(acc[3])));
}

// The largest magnitude among 12 consecutive samples.
float largest_abs(const float* h) {
  Lanes m = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < Limiter::kHistory; k += 4) {
    Lanes v;
    std::memcpy(&v, h + k, sizeof v);
    v = v < 0.0f ? -v : v;
    m = v > m ? v : m;
  }
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

float lufs_of(double mean) {
  return mean > 1e-12 ? static_cast<float>(10.0 * std::log10(mean) - 0.691) : -120.0f;
}

// The leaving sample and the later ones whose detector results cover the peaks around it.
constexpr uint64_t kNeedSpan = 8;

}  // namespace

Limiter::Limiter() : BoundDevice(3, 0) {
  bound = ParamBinding("limiter", kRows);
  // Until the first block the peaks and loudness read as silence, not as 0 dBTP and 0 LUFS.
  for (const int k : {1, 4}) tap_shared->set_slot(k, gain_to_db_floored(0.0f));
  for (const int k : {2, 3}) tap_shared->set_slot(k, momentary_lufs);
  const double det_offsets[3] = {5.25, 5.5, 5.75};
  for (int ph = 0; ph < 3; ++ph) {
    for (int k = 0; k < kHistory; ++k) {
      const double t = k - det_offsets[ph];
      det_taps[k][ph] = static_cast<float>(sinc(t) * (0.5 + 0.5 * std::cos(std::numbers::pi * t / 6.5)));
    }
  }
  for (int q = 0; q < 4; ++q) {
    double taps[kHistory];
    double sum = 0.0;
    for (int k = 0; k < kHistory; ++k) {
      const int n = 4 * k + q;
      taps[k] = sinc((n - 23.5) / 4.0) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 0.5) / 48.0));
      sum += taps[k];
    }
    for (int k = 0; k < kHistory; ++k) out_taps[k][q] = static_cast<float>(taps[k] / sum);
  }
}

void Limiter::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  lookahead = saturate_cast<uint64_t>(0.005 * static_cast<double>(rate));
  delay_l.assign(lookahead, 0.0f);
  delay_r.assign(lookahead, 0.0f);
  window.resize(lookahead);
  need_l.assign(lookahead, 1.0f);
  in_hist_l.fill(0.0f);
  in_hist_r.fill(0.0f);
  in_hist_pos = 0;
  write_pos = 0;
  envelope = 1.0f;
  prepare_meters(rate);
  k_left = k_weighting_filter(rate);
  k_right = k_weighting_filter(rate);
  block_length = saturate_cast<uint32_t>(0.1 * static_cast<double>(rate));
  out_hist_l.fill(0.0f);
  out_hist_r.fill(0.0f);
  out_hist_pos = 0;
  block_ring.fill(0.0);
  block_sum = 0.0;
  block_index = 0;
  blocks_stored = 0;
  block_count = 0;
  momentary_lufs = -120.0f;
  short_term_lufs = -120.0f;
  held_peak = 0.0f;
  max_peak = 0.0f;
}

void Limiter::apply_params() {
  const ParamBinding& p = bound;
  input_gain = db_to_gain_exp(static_cast<float>(p[row("gain_db")]));
  ceiling = db_to_gain_exp(static_cast<float>(p[row("ceiling_db")]));
  release_coeff = dyn::time_coeff(std::max(p[row("release_ms")], 0.01) * 0.001, sample_rate);
}

void Limiter::reset() {
  std::fill(delay_l.begin(), delay_l.end(), 0.0f);
  std::fill(delay_r.begin(), delay_r.end(), 0.0f);
  window.clear();
  std::fill(need_l.begin(), need_l.end(), 1.0f);
  envelope = 1.0f;
  write_pos = 0;
  out_hist_l.fill(0.0f);
  out_hist_r.fill(0.0f);
  out_hist_pos = 0;
  block_ring.fill(0.0);
  block_sum = 0.0;
  block_index = 0;
  blocks_stored = 0;
  block_count = 0;
  for (Biquad& b : k_left) b.reset();
  for (Biquad& b : k_right) b.reset();
  momentary_lufs = -120.0f;
  short_term_lufs = -120.0f;
  held_peak = 0.0f;
  max_peak = 0.0f;
}

uint32_t Limiter::latency() const { return saturate_cast<uint32_t>(static_cast<double>(lookahead)); }

void Limiter::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  const uint64_t N = lookahead;
  if (N == 0 || delay_l.size() != N) return;  // below 200 Hz there is no look-ahead: pass through

  Tap& tap = *tap_shared;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  TapRing& ring_gr = tap.ring(2);
  Meter m_in = meters[0], m_out = meters[1], m_gr = meters[2];
  const double rate = sample_rate;
  const float attack = attack_coeff.at({0.0012}, rate)[0];
  const float release = release_coeff;
  const float gain_in = input_gain, ceil = ceiling;
  float env = envelope;
  uint64_t wp = write_pos, hp = in_hist_pos, op = out_hist_pos;
  KWeighting kl = k_left, kr = k_right;
  double bsum = block_sum;
  uint32_t bcount = block_count;
  const uint32_t blen = block_length;
  float held = held_peak, maxp = max_peak;
  float* dl_line = delay_l.data();
  float* dr_line = delay_r.data();
  float* need_line = need_l.data();

  for (size_t i = 0; i < n; ++i) {
    const float xl = left[i] * gain_in, xr = right[i] * gain_in;
    in_hist_l[hp] = xl;
    in_hist_l[hp + kHistory] = xl;
    in_hist_r[hp] = xr;
    in_hist_r[hp + kHistory] = xr;
    hp = hp + 1 == kHistory ? 0 : hp + 1;
    const float* hl = in_hist_l.data() + hp;  // oldest first, newest last
    const float* hr = in_hist_r.data() + hp;
    const float P = std::max(std::max(std::fabs(xl), std::fabs(xr)),
                             1.02f * std::max(largest_phase(det_taps, hl), largest_phase(det_taps, hr)));
    const float q = P > ceil ? ceil / P : 1.0f;
    // Every required gain is at most 1, so the window's initial ones never undercut the queue's answer.
    const float e = window.push(q);
    const float c = e < env ? attack : release;
    env = (env - e) * c + e;

    // The envelope ramps down over the look-ahead; only the gain the leaving sample and its neighbours
    // need may cut below it. The window's minimum there dropped the gain in one sample as a peak came in,
    // 5 ms early: a click ahead of every transient. The detector finds a peak between samples 5.5 samples
    // after it has them, so the gains of the next kNeedSpan samples count too.
    float need = 1.0f;
    for (uint64_t k = 0, j = wp; k < std::min<uint64_t>(kNeedSpan, N); ++k) {
      need = std::min(need, need_line[j]);
      j = j + 1 == N ? 0 : j + 1;
    }
    const float dl = dl_line[wp], dr = dr_line[wp];
    dl_line[wp] = xl;
    dr_line[wp] = xr;
    need_line[wp] = q;
    wp = wp + 1 == N ? 0 : wp + 1;
    const float a = std::min(env, need);
    const float ol = std::clamp(dl * a, -ceil, ceil);
    const float orr = std::clamp(dr * a, -ceil, ceil);
    left[i] = ol;
    right[i] = orr;

    meter_push(m_in, ring_in, std::max(std::fabs(xl), std::fabs(xr)));
    meter_push(m_out, ring_out, std::max(std::fabs(ol), std::fabs(orr)));
    meter_push(m_gr, ring_gr, -gain_to_db_floored(a));

    const float wl = kl[1].process(kl[0].process(ol));
    const float wr = kr[1].process(kr[0].process(orr));
    bsum += static_cast<double>(wl) * wl + static_cast<double>(wr) * wr;
    if (++bcount >= blen) {
      block_ring[block_index] = bsum / bcount;
      block_index = block_index + 1 == kBlocks ? 0 : block_index + 1;
      blocks_stored = std::min<uint64_t>(blocks_stored + 1, kBlocks);
      bsum = 0.0;
      bcount = 0;
      double sum = 0.0, sum4 = 0.0;
      for (uint64_t j = 0; j < blocks_stored; ++j) {
        const double v = block_ring[(block_index + kBlocks - 1 - j) % kBlocks];
        sum += v;
        if (j < 4) sum4 += v;
      }
      const uint64_t m4 = std::min<uint64_t>(blocks_stored, 4);
      momentary_lufs = lufs_of(sum4 / static_cast<double>(m4));
      short_term_lufs = lufs_of(sum / static_cast<double>(blocks_stored));
    }

    out_hist_l[op] = ol;
    out_hist_l[op + kHistory] = ol;
    out_hist_r[op] = orr;
    out_hist_r[op + kHistory] = orr;
    op = op + 1 == kHistory ? 0 : op + 1;
    for (const float* h : {out_hist_l.data() + op, out_hist_r.data() + op}) {
      const float u = largest_abs(h);
      if (u < 0.6f * held && u < 0.6f * maxp) continue;
      const float t = largest_phase(out_taps, h);
      held = std::max(held, t);
      maxp = std::max(maxp, t);
    }
  }

  envelope = env;
  write_pos = wp;
  in_hist_pos = hp;
  out_hist_pos = op;
  k_left = kl;
  k_right = kr;
  block_sum = bsum;
  block_count = bcount;
  meters[0] = m_in;
  meters[1] = m_out;
  meters[2] = m_gr;
  tap.set_slot(0, -gain_to_db_floored(env));
  tap.set_slot(1, gain_to_db_floored(held));
  tap.set_slot(2, momentary_lufs);
  tap.set_slot(3, short_term_lufs);
  tap.set_slot(4, gain_to_db_floored(maxp));
  // The held peak falls 20 dB a second; the factor is worked out again only for a new block length.
  if (n != held_decay_frames || !(rate == held_decay_rate)) {
    held_decay_frames = n;
    held_decay_rate = rate;
    held_decay = static_cast<float>(std::pow(10.0, -static_cast<double>(n) / rate));
  }
  held_peak = held * held_decay;
  max_peak = maxp;
}

std::unique_ptr<Device> make_limiter_device() { return std::make_unique<Limiter>(); }

}  // namespace vq
