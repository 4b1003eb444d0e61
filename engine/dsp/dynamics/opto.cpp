// The opto compressor: a peak detector, a static curve morphing between compress and limit, fast and slow
// reduction with a memory-dependent slow release, and a warm output stage.
#include "engine/dsp/dynamics/opto.h"

#include <algorithm>
#include <cmath>

#include "engine/param_binding.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 5> kRows = {
    "peak_reduction", "gain_db", "limit", "warmth", "mix",
};  // the catalog row, in order
// Being consteval, the name lookup runs at compile time, so the reads in apply_params carry no
// string search.
consteval size_t row(std::string_view name) { return param_row(kRows, name); }
// Subtracted after the biased tanh so that a zero sample leaves the stage at about zero.
constexpr float kTanhBias = 0.29131263f;  // tanh(0.3)
// Undoes the tanh's lower slope at the bias point: 1 - 0.2913^2 = 0.9151, and 1 / 0.9151 = 1.0927.
constexpr float kBiasSlope = 1.0927327f;  // 1 / (1 - tanh^2(0.3))
}  // namespace

OptoCompressor::OptoCompressor() : BoundDevice(3, 0) { bound = ParamBinding("opto", kRows); }

void OptoCompressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  det_attack = classic::time_coeff(0.0005, rate);
  det_release = classic::time_coeff(0.015, rate);
  fast_attack = classic::time_coeff(0.010, rate);
  fast_release = classic::time_coeff(0.060, rate);
  slow_attack = classic::time_coeff(0.8, rate);
  memory_charge = classic::time_coeff(3.0, rate);
  memory_decay = classic::time_coeff(8.0, rate);
  const float c = classic::glide_coeff(0.025, rate);
  for (SnappingSmoother* s : {&threshold, &makeup, &mix, &warmth, &limit}) s->coeff = c;
  for (DcBlocker& b : dc) b.prepare(rate);
  prepare_meters(rate);
  // Makes the next apply_params jump the smoothers instead of gliding from their old values.
  params_seen = false;
}

void OptoCompressor::apply_params() {
  const ParamBinding& p = bound;
  // More peak reduction lowers the threshold: 0 gives 6 dB, 0.4 gives -14.8 dB and 1 gives -46 dB.
  threshold.target =
      6.0f - 52.0f * static_cast<float>(classic::clamp_num(p[row("peak_reduction")], 0.0, 1.0));
  makeup.target = db_to_gain_exp2(static_cast<float>(p[row("gain_db")]));
  mix.target = static_cast<float>(classic::clamp_num(p[row("mix")], 0.0, 1.0));
  warmth.target = static_cast<float>(classic::clamp_num(p[row("warmth")], 0.0, 1.0));
  // The switch sets only the target, so the curve glides through the shapes between compress and
  // limit.
  limit.target = classic::switch_on(p[row("limit")]) ? 1.0f : 0.0f;
  if (!params_seen) {
    settle();
    params_seen = true;
  }
}

void OptoCompressor::settle() {
  for (SnappingSmoother* s : {&threshold, &makeup, &mix, &warmth, &limit}) s->jump();
}

// Clears the signal history only; the smoothers and params_seen keep their state, so the settings
// survive a reset.
void OptoCompressor::reset() {
  for (DcBlocker& b : dc) b.clear();
  envelope = 0.0f;
  fast_db = 0.0f;
  slow_db = 0.0f;
  memory = 0.0f;
  reduction_db = 0.0f;
}

namespace {

// The per-sample state of one block, kept in locals so the loop works in registers.
struct OptoRun {
  SnappingSmoother th, mu, mx, wm, lm;
  DcBlocker dl, dr;
  float e, F, S, M, G;
  float ea, er, fa, fr, sa, charge, decay, cr;
};

constexpr size_t kChunk = 128;  // meter values gathered between pushes

// Samples [0, n) with n <= kChunk. With Settled, every glide is at its target, so its steps (which
// would leave it there) and the values derived from it are taken once for the stretch.
template <bool Settled>
void opto_stretch(OptoRun& r, float* left, float* right, size_t n, classic::MeterRun<kChunk>& in,
                  classic::MeterRun<kChunk>& out, classic::MeterRun<kChunk>& gr) {
  float e = r.e, F = r.F, S = r.S, M = r.M, G = r.G;
  const float ea = r.ea, er = r.er, fa = r.fa, fr = r.fr, sa = r.sa, charge = r.charge, decay = r.decay,
              cr = r.cr;
  // Locals, so the stores to the samples cannot alias them and settled values stay in registers.
  SnappingSmoother th = r.th, mu = r.mu, mx = r.mx, wm = r.wm, lm = r.lm;
  DcBlocker dl = r.dl, dr = r.dr;
  for (size_t i = 0; i < n; ++i) {
    if constexpr (!Settled) {
      th.step();
      mu.step();
      mx.step();
      wm.step();
      lm.step();
    }
    // At 0 the slope is 0.667 (about 3:1) with a 12 dB knee; at 1 it is 0.917 (about 12:1) with a
    // 5 dB knee.
    const float m = std::clamp(lm.value, 0.0f, 1.0f);
    const float s = 0.667f + 0.25f * m;
    const float k = 12.0f - 7.0f * m;

    const float dry_l = left[i], dry_r = right[i];
    const float level = std::max(std::fabs(dry_l), std::fabs(dry_r));
    in.add(level);
    // The coefficient is the share of the old distance kept per sample: er when the level is at or
    // below the envelope, ea when it is above.
    e = level + (e - level) * (level <= e ? er : ea);
    if (e < 1e-9f) e = 0.0f;

    const float x = gain_to_db_clamped(e) - th.value;
    float g;
    // The quadratic knee meets both straight parts: it gives 0 at x = -k/2 and s * k/2 at x = k/2.
    // With k = 12, s = 0.667 and x = 0, q is 6 and g is about 1 dB.
    if (k > 0.0f && 2.0f * std::fabs(x) <= k) {
      const float q = x + 0.5f * k;
      g = s * q * q / (2.0f * k);
    } else {
      g = x > 0.0f ? s * x : 0.0f;
    }

    F = g + (F - g) * (g <= F ? fr : fa);
    if (F < 1e-6f) F = 0.0f;
    S = g + (S - g) * (g > S ? sa : cr);
    if (S < 1e-6f) S = 0.0f;
    // Above 1 dB of wanted reduction the memory only climbs, towards g / 12 capped at 1. At g = 6
    // the goal is 0.5, so a memory of 0.8 holds, neither charging nor decaying; decay needs g at 1
    // dB or less.
    if (g > 1.0f) {
      const float q = std::min(g / 12.0f, 1.0f);
      if (M < q) M = q + (M - q) * charge;
    } else {
      M *= decay;
      if (M < 1e-6f) M = 0.0f;
    }
    const float half_s = 0.5f * S;
    // The larger path wins rather than the sum. After a peak, with F down to 2 dB and S still at 8
    // dB, the slow path holds the reduction at 4 dB.
    G = std::max(F, half_s);
    const float gain = db_to_gain_exp2(-G) * mu.value;

    const float w = 0.05f + 0.9f * wm.value;
    // drive * post equals kBiasSlope for every w, so quiet signals keep about unit gain and warmth
    // changes only the saturation. The 0.05 floor on w keeps the division in post finite.
    const float drive = 2.0f * w;
    const float post = (0.5f / w) * kBiasSlope;
    const float ol = (tanh_rational(drive * (dry_l * gain) + 0.3f) - kTanhBias) * post;
    const float orr = (tanh_rational(drive * (dry_r * gain) + 0.3f) - kTanhBias) * post;

    // The biased curve is asymmetric and shifts the mean of a loud signal; the blockers remove
    // that offset before the mix.
    const float hl = dl.step(ol);
    const float hr = dr.step(orr);

    const float out_l = dry_l + (hl - dry_l) * mx.value;
    const float out_r = dry_r + (hr - dry_r) * mx.value;
    left[i] = out_l;
    right[i] = out_r;
    out.add(std::max(std::fabs(out_l), std::fabs(out_r)));
    gr.add(G);
  }
  r.th = th;
  r.mu = mu;
  r.mx = mx;
  r.wm = wm;
  r.lm = lm;
  r.dl = dl;
  r.dr = dr;
  r.e = e;
  r.F = F;
  r.S = S;
  r.M = M;
  r.G = G;
}

}  // namespace

void OptoCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *tap_shared;
  // The initialisers follow OptoRun's member order, so a reordered member must move here too. The
  // final 0 holds the place of cr, which is set just below.
  OptoRun r{threshold,   makeup,       mix,         warmth,        limit,        dc[0],      dc[1],
            envelope,    fast_db,      slow_db,     memory,        reduction_db, det_attack, det_release,
            fast_attack, fast_release, slow_attack, memory_charge, memory_decay, 0.0f};
  // The program-dependent release follows the memory slowly enough to be set once per block.
  const double tr = std::max(1.0 + 4.0 * std::clamp(static_cast<double>(r.M), 0.0, 1.0), 1e-5);
  // Memory 0 gives a 1 s release, 0.5 gives 3 s and 1 gives 5 s.
  r.cr = static_cast<float>(std::exp(-1.0 / (tr * sample_rate)));

  classic::run_metered_chunks<kChunk>(
      n, meters, tap, [&](size_t at, size_t len, auto& in, auto& out, auto& gr) {
        // Checked once per chunk, so a glide that ends inside a chunk still takes the stepping
        // path until the next one.
        const bool still = classic::settled(r.th) && classic::settled(r.mu) && classic::settled(r.mx) &&
                           classic::settled(r.wm) && classic::settled(r.lm);
        if (still) {
          opto_stretch<true>(r, left.data() + at, right.data() + at, len, in, out, gr);
        } else {
          opto_stretch<false>(r, left.data() + at, right.data() + at, len, in, out, gr);
        }
      });

  threshold = r.th;
  makeup = r.mu;
  mix = r.mx;
  warmth = r.wm;
  limit = r.lm;
  dc[0] = r.dl;
  dc[1] = r.dr;
  envelope = r.e;
  fast_db = r.F;
  slow_db = r.S;
  memory = r.M;
  reduction_db = r.G;
  // The slots show the state after the block's last sample, so slot 2 can differ from the release
  // time this block ran with.
  tap.set_slot(0, r.G);
  tap.set_slot(1, r.M);
  tap.set_slot(2, 1.0f + 4.0f * std::clamp(r.M, 0.0f, 1.0f));
  tap.set_slot(3, 0.5f * r.S);
}

std::unique_ptr<Device> opto_new() { return std::make_unique<OptoCompressor>(); }
std::unique_ptr<Device> make_opto_device() { return opto_new(); }

}  // namespace vq
