// The FET compressor: static curve on the linked peak, blended "all" curve, dB-domain ballistics,
// an asymmetric tanh gain stage driven by the reduction, and a 5 Hz DC blocker.
#include "engine/dsp/dynamics/fet.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/dynamics/classic_snap.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

// Compresses a stereo pair in place with one gain worked out from the louder channel. apply_params
// turns the bound rows into smoother targets and ballistics; process copies the device's state
// into a FetRun, walks the block in chunks through fet_stretch and writes the state back, so the
// next block continues where this one ended. Per sample, the level sets a wanted reduction, G
// follows it in dB, and G sets both the gain and the drive of the saturating stage. A rate change
// clears params_seen, so the next apply_params settles the glides instead of ramping.
constexpr std::array<std::string_view, 7> kRows = {
    "input_db", "output_db", "attack_us", "release_ms", "ratio", "all", "mix",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

constexpr const auto& kRatios = classic::kFetRatios;
// Indexed with the same r as kRatios, so both tables need matching order and length.
constexpr float kKnees[] = {6.0f, 4.0f, 3.0f, 2.0f};  // dB, per ratio button
constexpr float kMinus2dB = 1.2589254f;               // the gain stage runs 2 dB below its input

}  // namespace

FetCompressor::FetCompressor() : BoundDevice(3, 0) { bound = ParamBinding("fet", kRows); }

// Each coefficient is the share of the distance to the target left after one sample: at 48000 Hz a
// 200 us attack spans 9.6 samples and gives exp(-1/9.6), about 0.90.
void FetCompressor::update_ballistics() {
  const double rate = sample_rate;
  auto coeff = [rate](double ms) {
    return static_cast<float>(std::exp(-1.0 / (rate * std::max(ms, 0.01) / 1000.0)));
  };
  const double attack_ms = attack_us / 1000.0;
  attack_coeff = coeff(attack_ms);
  release_coeff = coeff(release_ms);
  // The "all" curve attacks slower and releases faster: 200 us becomes 0.65 ms, and 250 ms becomes
  // 137.5 ms.
  all_attack_coeff = coeff(2.5 * attack_ms + 0.15);
  all_release_coeff = coeff(0.55 * release_ms);
}

void FetCompressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  const float c = classic::glide_coeff(0.02, rate);
  for (SnappingSmoother* s : {&input_gain, &output_gain, &mix, &slope, &knee, &all_amount}) s->coeff = c;
  for (DcBlocker& b : dc) b.prepare(rate);
  update_ballistics();
  prepare_meters(rate);
  params_seen = false;
}

void FetCompressor::apply_params() {
  const ParamBinding& p = bound;
  input_gain.target = db_to_gain_exp2(static_cast<float>(p[row("input_db")]));
  output_gain.target = db_to_gain_exp2(static_cast<float>(p[row("output_db")]));
  mix.target = static_cast<float>(classic::clamp_num(p[row("mix")], 0.0, 1.0));
  const size_t r = classic::snap_index(kRatios, std::max(p[row("ratio")], 1e-6));
  slope.target = 1.0f - 1.0f / kRatios[r];
  knee.target = kKnees[r];
  all_amount.target = classic::switch_on(p[row("all")]) ? 1.0f : 0.0f;
  attack_us = static_cast<float>(classic::clamp_num(p[row("attack_us")], 20.0, 800.0));
  release_ms = static_cast<float>(classic::clamp_num(p[row("release_ms")], 50.0, 1100.0));
  // Has to follow the two time assignments, because it reads the members and not the binding.
  update_ballistics();
  if (!params_seen) {
    settle();
    params_seen = true;
  }
}

void FetCompressor::settle() {
  for (SnappingSmoother* s : {&input_gain, &output_gain, &mix, &slope, &knee, &all_amount}) s->jump();
}

// Drops the audio memory only: the next block starts from 0 dB of reduction, while glides and
// parameters stay as they are.
void FetCompressor::reset() {
  reduction_db = 0.0f;
  for (DcBlocker& b : dc) b.clear();
}

namespace {

// The per-sample state of one block, kept in locals so the loop works in registers.
struct FetRun {
  SnappingSmoother ig, og, mx, sl, kn, al;
  DcBlocker dl, dr;
  float atk, rel, atk_all, rel_all;
  float G;
  float drive = 0.0f;
  // tanh(bias) depends only on the all amount, which rarely moves: recompute it when it does.
  float cached_a = -1.0f, bias = 0.0f, t = 0.0f, inv_slope = 1.0f;
};

constexpr size_t kChunk = 128;  // meter values gathered between pushes

// Samples [0, n) with n <= kChunk. With Settled, every glide is at its target, so its steps (which
// would leave it there) are skipped.
template <bool Settled>
void fet_stretch(FetRun& r, float* left, float* right, size_t n, classic::MeterRun<kChunk>& in,
                 classic::MeterRun<kChunk>& out, classic::MeterRun<kChunk>& gr) {
  const float atk = r.atk, rel = r.rel, atk_all = r.atk_all, rel_all = r.rel_all;
  float G = r.G, drive = r.drive;
  float cached_a = r.cached_a, bias = r.bias, t = r.t, inv_slope = r.inv_slope;
  // Locals, so the stores to the samples cannot alias them and settled values stay in registers.
  SnappingSmoother ig = r.ig, og = r.og, mx = r.mx, sl = r.sl, kn = r.kn, al = r.al;
  DcBlocker dl = r.dl, dr = r.dr;
  for (size_t i = 0; i < n; ++i) {
    if constexpr (!Settled) {
      ig.step();
      og.step();
      mx.step();
      sl.step();
      kn.step();
      al.step();
    }
    const float dry_l = left[i], dry_r = right[i];
    const float xl = dry_l * ig.value, xr = dry_r * ig.value;
    const float level = std::max(std::fabs(xl), std::fabs(xr));
    in.add(level);

    const float x = gain_to_db_clamped(level) + 10.0f;  // fixed threshold at -10 dBFS
    const float s = sl.value, k = kn.value;
    float g;
    // Inside the knee a parabola joins the flat and sloped parts without a step: with s = 0.75 and
    // k = 6, x = 3 gives 0.75 * 36 / 12 = 2.25 dB, the same as s * x. Testing k first keeps a zero
    // knee out of the division.
    if (k > 0.0f && 2.0f * std::fabs(x) <= k) {
      const float q = x + 0.5f * k;
      g = s * q * q / (2.0f * k);
    } else {
      g = x > 0.0f ? s * x : 0.0f;
    }
    const float a = al.value;
    // The "all" curve sums two knees, one starting 3 dB lower with slope 0.75 and one 3 dB higher
    // at weight 0.37. Far above the threshold the slopes add to 1.12, so the output falls as the
    // input rises: x = 10 asks for 9.75 + 2.59 = 12.34 dB.
    if (a > 0.0f) {
      const float u = x + 3.0f;
      float g1;
      if (2.0f * std::fabs(u) <= 10.0f) {
        g1 = 0.75f * (u + 5.0f) * (u + 5.0f) / 20.0f;
      } else {
        g1 = u > 0.0f ? 0.75f * u : 0.0f;
      }
      const float w = x - 3.0f;
      const float g2 = 2.0f * std::fabs(w) <= 6.0f ? (w + 3.0f) * (w + 3.0f) / 12.0f : std::max(w, 0.0f);
      g += ((g1 + 0.37f * g2) - g) * a;
    }
    const float ac = a * (atk_all - atk) + atk;
    const float rc = a * (rel_all - rel) + rel;
    // A rising reduction uses the attack coefficient, a falling one the release.
    G = g + (G - g) * (G < g ? ac : rc);
    // Ends the release tail at exactly zero instead of letting it decay through ever smaller
    // values.
    if (G < 1e-6f) G = 0.0f;
    const float gain = db_to_gain_exp2(-G);

    // cached_a starts at -1, outside the 0..1 range of the amount, so the first sample of a block
    // fills these values.
    if (a != cached_a) {
      cached_a = a;
      bias = 0.12f + 0.08f * a;
      t = tanh_rational(bias);
      inv_slope = 1.0f / (1.0f - t * t);
    }
    // The reduction's share reaches its cap at about 22.3 dB; the floor of 0.12 keeps the division
    // by drive below finite.
    drive = std::min(0.12f + 0.035f * G, 0.9f) + 0.5f * a;
    const float pre = gain / kMinus2dB;
    // Undoes the drive and the slope of tanh at the bias point, so quiet signals leave with just
    // `gain` and more drive adds colour, not level. Subtracting t below keeps silence at zero.
    const float post = (kMinus2dB / drive) * inv_slope;
    const float ol = (tanh_rational(bias + drive * (xl * pre)) - t) * post;
    const float orr = (tanh_rational(bias + drive * (xr * pre)) - t) * post;

    // The biased curve shifts the mean with the signal, which subtracting t cannot remove. Only
    // the wet path is filtered.
    const float hl = dl.step(ol);
    const float hr = dr.step(orr);

    const float out_l = dry_l + (og.value * hl - dry_l) * mx.value;
    const float out_r = dry_r + (og.value * hr - dry_r) * mx.value;
    left[i] = out_l;
    right[i] = out_r;
    out.add(std::max(std::fabs(out_l), std::fabs(out_r)));
    gr.add(G);
  }
  r.ig = ig;
  r.og = og;
  r.mx = mx;
  r.sl = sl;
  r.kn = kn;
  r.al = al;
  r.dl = dl;
  r.dr = dr;
  r.G = G;
  r.drive = drive;
  r.cached_a = cached_a;
  r.bias = bias;
  r.t = t;
  r.inv_slope = inv_slope;
}

}  // namespace

void FetCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *tap_shared;
  if (n == 0) {
    tap.set_slot(0, reduction_db);
    tap.set_slot(1, 0.0f);
    tap.set_slot(2, all_amount.value);
    return;
  }
  // Filled by position, so the order must match FetRun's members: two swapped smoothers would
  // still compile. The members after G keep their defaults.
  FetRun r{input_gain,
           output_gain,
           mix,
           slope,
           knee,
           all_amount,
           dc[0],
           dc[1],
           attack_coeff,
           release_coeff,
           all_attack_coeff,
           all_release_coeff,
           reduction_db};

  classic::run_metered_chunks<kChunk>(
      n, meters, tap, [&](size_t at, size_t len, auto& in, auto& out, auto& gr) {
        // Targets do not change within a block, so a chunk that starts settled stays settled.
        const bool still = classic::settled(r.ig) && classic::settled(r.og) && classic::settled(r.mx) &&
                           classic::settled(r.sl) && classic::settled(r.kn) && classic::settled(r.al);
        if (still) {
          fet_stretch<true>(r, left.data() + at, right.data() + at, len, in, out, gr);
        } else {
          fet_stretch<false>(r, left.data() + at, right.data() + at, len, in, out, gr);
        }
      });

  reduction_db = r.G;
  input_gain = r.ig;
  output_gain = r.og;
  mix = r.mx;
  slope = r.sl;
  knee = r.kn;
  all_amount = r.al;
  dc[0] = r.dl;
  dc[1] = r.dr;
  tap.set_slot(0, r.G);
  // Maps the drive range 0.12..1.4 (0.9 from the reduction plus 0.5 from "all") onto 0..1.
  tap.set_slot(1, std::clamp((r.drive - 0.12f) / 1.28f, 0.0f, 1.0f));
  tap.set_slot(2, all_amount.value);
}

std::unique_ptr<Device> make_fet_device() { return std::make_unique<FetCompressor>(); }

}  // namespace vq
