// The multimode filter's set-up per call and its sample loops, one instantiation per type, ramp mode and
// channel count so the type switch and the ramp test stay out of the per-sample work.
//
// [SECTION] Sample kernels   [SECTION] Prepare and reset   [SECTION] One filter per call
// [SECTION] Banks in eight lanes
#include "engine/yorl/multimode_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/waveshapes.h"

namespace vq {
namespace {

// [SECTION] Sample kernels

constexpr float kSqrt2 = 1.4142135f;

// Formants F1, F2, F3 in Hz of the vowels a, e, i, o, u.
constexpr float kVowelFormants[5][3] = {
    {730.0f, 1090.0f, 2440.0f}, {530.0f, 1840.0f, 2480.0f}, {270.0f, 2290.0f, 3010.0f},
    {570.0f, 840.0f, 2410.0f},  {300.0f, 870.0f, 2240.0f},
};

// NaN reads as the lower bound, so a broken setting cannot poison the states.
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Everything one call works out before its sample loop.
struct Plan {
  // Sample count of the call, the divisor behind every per-sample step below.
  float n = 1.0f;
  float g0 = 0.0f, dg = 0.0f, g1 = 0.0f;  // start, step per sample, end
  float k0 = 0.0f, dk = 0.0f, k1 = 0.0f;
  float d0 = 0.0f, dd = 0.0f;
  float w0 = 0.0f, dw = 0.0f;
  bool drive_on = false;
  bool drive_ramp = false;
  float fixed_drive = 1.0f, fixed_inv_sqrt = 1.0f;  // 1 + 7d and 1 / sqrt of it when the drive holds
  float fg[3] = {};                                 // formant section coefficients
  float t0 = 2.0f, dt = 0.0f;                       // comb delay in samples: start, step
  float damp = 0.0f;                                // comb damping factor 0.9 x morph
  bool ramp = false;                                // g or k moves during the call
};

// Coefficients that solve the filter's feedback loop within the same sample, without a unit delay
// in it. With g = 1 and k = 1, a1 is 1 / (1 + 1 * 2) = 1/3, and a2 and a3 are 1/3 as well.
struct SvfCoeffs {
  float a1, a2, a3;
};
inline SvfCoeffs svf_coeffs(float g, float k) {
  const float a1 = 1.0f / (1.0f + g * (g + k));
  const float a2 = g * a1;
  return {a1, a2, g * a2};
}

// One trapezoidal state-variable step; answers band and low, leaves the states advanced.
struct SvfOut {
  float band, low;
};
// Both outputs must be worked out from the old states before either state is overwritten. The high
// output is not returned: callers get it from in = high + k * band + low.
inline SvfOut svf_tick(float in, float& s1, float& s2, const SvfCoeffs& c) {
  const float t = in - s2;
  const float band = c.a1 * s1 + c.a2 * t;
  const float low = s2 + c.a2 * s1 + c.a3 * t;
  s1 = 2.0f * band - s1;
  s2 = 2.0f * low - s2;
  return {band, low};
}

// G is the gain of one one-pole stage for the current input, and its powers carry the earlier
// stages' states through to the output. inv_fb solves the feedback around all four stages. gain
// makes up part of the level that feedback takes away: at k = 3.9 a small steady signal comes out
// at 2.95 / 4.9, about 0.6, instead of 0.2.
struct LadderCoeffs {
  float G, G2, G3, inv1g, inv_fb, gain;
};
inline LadderCoeffs ladder_coeffs(float g, float k) {
  const float inv1g = 1.0f / (1.0f + g);
  const float G = g * inv1g;
  const float G2 = G * G;
  const float G3 = G2 * G;
  return {G, G2, G3, inv1g, 1.0f / (1.0f + k * G3 * G), 1.0f + 0.5f * k};
}

// Coefficients of one sample for type T, from the ramped g and k.
template <uint32_t T>
struct Coeffs {
  SvfCoeffs a{}, b{}, f2{}, f3{};
  LadderCoeffs l{};
  // The formant sections take their frequencies from the plan, so g has no effect on them and only
  // k can ramp. The comb uses k directly in the loop and needs nothing made here.
  void make(float g, float k, const Plan& p) {
    if constexpr (T == kFilterLadder) {
      l = ladder_coeffs(g, k);
    } else if constexpr (T == kFilterFormant) {
      a = svf_coeffs(p.fg[0], k);
      f2 = svf_coeffs(p.fg[1], k);
      f3 = svf_coeffs(p.fg[2], k);
    } else if constexpr (T == kFilterComb) {
      (void)g;
    } else {
      a = svf_coeffs(g, k);
      if constexpr (T == kFilterLp24 || T == kFilterHp24) b = svf_coeffs(g, kSqrt2);
    }
  }
};

// Filters samples from..to of NCh channels in place. The states are copied into locals, advanced
// there and written back after the loop. Without Ramp, one set of coefficients made from the end
// values serves the whole call, which holds because the start values are then equal to them.
template <uint32_t T, bool Ramp, int NCh>
void run(MultimodeFilter& f, const Plan& plan, float* const* ch, size_t from, size_t to) {
  // Locals throughout: the sample stores could alias anything float the loop reads through a reference.
  const Plan p = plan;
  float* const out[2] = {ch[0], ch[1]};
  float sv[3][2][2];
  float ld[4][2];
  float dz[2];
  std::copy(&f.sv[0][0][0], &f.sv[0][0][0] + 12, &sv[0][0][0]);
  std::copy(&f.ladder[0][0], &f.ladder[0][0] + 8, &ld[0][0]);
  dz[0] = f.damp[0];
  dz[1] = f.damp[1];
  float* const line = f.line.data();
  // Each channel owns one half of the line. The half is a power of two long, so the mask wraps an
  // index; with an empty line the mask is meaningless, and the h != 0 tests keep it from being
  // used.
  const size_t h = f.line.size() / 2;
  const size_t mask = h - 1;
  size_t wp = static_cast<size_t>(f.write);

  Coeffs<T> c;
  if constexpr (!Ramp) c.make(p.g1, p.k1, p);

  for (size_t i = from; i < to; ++i) {
    // Sample i sits at step i + 1, so the last sample of the call lands on the end value: with n =
    // 4 the ramp passes 1/4, 2/4, 3/4 and 1. Since i counts from the start of the call and not
    // from `from`, a second run over the remaining samples continues the same ramp.
    const float step = static_cast<float>(i + 1);
    float k = p.k1;
    if constexpr (Ramp) {
      k = p.k0 + step * p.dk;
      c.make(p.g0 + step * p.dg, k, p);
    }
    const float w = p.w0 + step * p.dw;
    float drive_gain = p.fixed_drive, drive_out = p.fixed_inv_sqrt;
    if (p.drive_ramp) {
      drive_gain = 1.0f + 7.0f * (p.d0 + step * p.dd);
      drive_out = 1.0f / std::sqrt(drive_gain);
    }
    // The comb's read position is the same for both channels.
    float frac = 0.0f;
    size_t r0 = 0, r1 = 0;
    if constexpr (T == kFilterComb) {
      if (h != 0) {
        const float t = p.t0 + step * p.dt;
        // Adding h keeps the difference positive before the unsigned cast, as the delay is at most
        // h - 2. With h = 2048, wp = 10 and t = 100.25, q is 1957.75, so the read lies three
        // quarters of the way from slot 1957 to 1958. A delay of at least 2 also keeps r1 behind
        // the slot about to be written.
        const float q = static_cast<float>(wp + h) - t;
        const float qf = std::floor(q);
        frac = q - qf;
        r0 = static_cast<size_t>(qf) & mask;
        r1 = (r0 + 1) & mask;
      }
    }
    for (int cn = 0; cn < NCh; ++cn) {
      const float x = out[cn][i];
      float xd = x;
      // Dividing by the square root of the gain gives back part of the added level: full drive
      // multiplies by 8 before the clipper and by about 0.354 after it.
      if (p.drive_on) xd = cubic_soft_clip(std::clamp(drive_gain * x, -3.0f, 3.0f)) * drive_out;
      float y;
      if constexpr (T == kFilterLadder) {
        const LadderCoeffs& l = c.l;
        // S is the share of the ladder's output that comes from the stored states alone. The
        // unclipped output is G^4 * u + S, so the next line can solve u = gain * xd - k * output
        // directly. The clip comes after that solution and bounds what enters the stages even at
        // high resonance.
        const float S = (l.G3 * ld[0][cn] + l.G2 * ld[1][cn] + l.G * ld[2][cn] + ld[3][cn]) * l.inv1g;
        float u = (l.gain * xd - k * S) * l.inv_fb;
        u = cubic_soft_clip(std::clamp(u, -3.0f, 3.0f));
        for (int st = 0; st < 4; ++st) {
          const float v = (u - ld[st][cn]) * l.G;
          const float out = ld[st][cn] + v;
          // The state moves by twice v, once for the output and once more for the trapezoidal
          // rule; the output of this stage is then the input of the next.
          ld[st][cn] = out + v;
          u = out;
        }
        y = u;
      } else if constexpr (T == kFilterComb) {
        if (h != 0) {
          float* half = line + static_cast<size_t>(cn) * h;
          const float rv = half[r0] + (half[r1] - half[r0]) * frac;
          // A one-pole low-pass inside the feedback loop: damp 0 passes the delayed sample
          // through, while 0.9 keeps nine tenths of the previous value and dulls each repeat
          // further.
          dz[cn] = rv + (dz[cn] - rv) * p.damp;
          // The tiny offset keeps a decaying tail from sinking into subnormal floats, which are
          // slow on many processors.
          const float v = xd + k * dz[cn] + 1e-20f;
          half[wp] = v;
          y = (1.0f - 0.5f * k) * v;
        } else {
          y = (1.0f - 0.5f * k) * xd;  // never prepared: no delay to read
        }
      } else if constexpr (T == kFilterFormant) {
        const SvfOut o1 = svf_tick(xd, sv[0][0][cn], sv[0][1][cn], c.a);
        const SvfOut o2 = svf_tick(xd, sv[1][0][cn], sv[1][1][cn], c.f2);
        const SvfOut o3 = svf_tick(xd, sv[2][0][cn], sv[2][1][cn], c.f3);
        // Each band output peaks at 1 / k, so the factor k keeps the formants' level steady as
        // resonance narrows them.
        y = 2.0f * k * (o1.band + 0.6f * o2.band + 0.35f * o3.band);
      } else {
        const SvfOut o = svf_tick(xd, sv[0][0][cn], sv[0][1][cn], c.a);
        if constexpr (T == kFilterLp12) {
          y = o.low;
        } else if constexpr (T == kFilterLp24) {
          y = svf_tick(o.low, sv[1][0][cn], sv[1][1][cn], c.b).low;
        } else if constexpr (T == kFilterHp12) {
          y = xd - k * o.band - o.low;
        } else if constexpr (T == kFilterHp24) {
          const float high = xd - k * o.band - o.low;
          const SvfOut o2 = svf_tick(high, sv[1][0][cn], sv[1][1][cn], c.b);
          y = high - kSqrt2 * o2.band - o2.low;
        } else if constexpr (T == kFilterBp) {
          y = k * o.band;
        } else if constexpr (T == kFilterNotch) {
          y = xd - k * o.band;
        } else {
          // The remaining type answers low minus high, with high written out as xd - k * band -
          // low.
          y = 2.0f * o.low - xd + k * o.band;
        }
      }
      // At w = 0 this gives back x exactly, yet the states have still advanced, so raising the mix
      // later brings in a filter that is already running.
      out[cn][i] = w * (y - x) + x;
    }
    if constexpr (T == kFilterComb) {
      // The write position moves only after all channels of this sample are done, because they
      // share it.
      if (h != 0) wp = (wp + 1) & mask;
    }
  }

  std::copy(&sv[0][0][0], &sv[0][0][0] + 12, &f.sv[0][0][0]);
  std::copy(&ld[0][0], &ld[0][0] + 8, &f.ladder[0][0]);
  f.damp[0] = dz[0];
  f.damp[1] = dz[1];
  f.write = wp;
}

using Kernel = void (*)(MultimodeFilter&, const Plan&, float* const*, size_t, size_t);

template <uint32_t T>
constexpr std::array<Kernel, 4> kernels_of() {
  return {&run<T, false, 1>, &run<T, false, 2>, &run<T, true, 1>, &run<T, true, 2>};
}

// [type][ramp x 2 + stereo]
constexpr std::array<std::array<Kernel, 4>, 10> kKernels = {
    kernels_of<0>(), kernels_of<1>(), kernels_of<2>(), kernels_of<3>(), kernels_of<4>(),
    kernels_of<5>(), kernels_of<6>(), kernels_of<7>(), kernels_of<8>(), kernels_of<9>(),
};

}  // namespace

// [SECTION] Prepare and reset

void multimode_filter_prepare(MultimodeFilter& f, float rate) {
  // An infinite rate would make the size cast below undefined, and NaN would reach every
  // coefficient, so the process stops with a message instead.
  if (!std::isfinite(rate)) {
    std::fprintf(stderr, "velquor: multimode filter: sample rate must be finite, got %g\n",
                 static_cast<double>(rate));
    std::fflush(stderr);
    std::abort();
  }
  f.rate = rate;
  const size_t n = rate > 0.0f ? static_cast<size_t>(rate / 25.0f) : 0;
  // Room for 40 ms per channel, rounded up to a power of two for the index mask: at 48000 Hz, 1920
  // + 8 becomes 2048 per channel and 4096 floats in all. The extra 8 gives even a rate of 0 a
  // usable half. This may allocate, unlike the reset.
  f.line.assign(2 * std::bit_ceil(n + 8), 0.0f);
  // The new line is already zero, so the flag is lowered first to spare the reset a second fill.
  f.line_used = false;
  multimode_filter_reset(f);
}

void multimode_filter_reset(MultimodeFilter& f) {
  std::fill(&f.sv[0][0][0], &f.sv[0][0][0] + 12, 0.0f);
  std::fill(&f.ladder[0][0], &f.ladder[0][0] + 8, 0.0f);
  f.damp[0] = f.damp[1] = 0.0f;
  f.write = 0;
  // A note start resets both filters of its voice; a line only the comb writes is cleared only then
  // and when the comb comes back after other types.
  if (f.line_used) std::fill(f.line.begin(), f.line.end(), 0.0f);
  f.line_used = false;
  // With no previous values, the next call starts straight at its own settings instead of gliding
  // from those of the last note.
  f.prev_valid = false;
  // Every group has just been cleared, so all bits are set and the next call finds none stale,
  // whatever its type.
  f.kept = 0xff;
}

namespace {

// [SECTION] One filter per call

// State groups, by the types that run them.
constexpr uint8_t kKeepSv0 = 1, kKeepSv1 = 2, kKeepSv2 = 4, kKeepLadder = 8, kKeepComb = 16;

constexpr uint8_t groups_of(uint32_t type) {
  switch (type) {
    case kFilterLp24:
    case kFilterHp24:
      return kKeepSv0 | kKeepSv1;
    case kFilterLadder:
      return kKeepLadder;
    case kFilterComb:
      return kKeepComb;
    case kFilterFormant:
      return kKeepSv0 | kKeepSv1 | kKeepSv2;
    default:
      return kKeepSv0;
  }
}

// Clears the groups `type` runs that the previous call did not, and notes the ones it runs.
void clear_left_groups(MultimodeFilter& f, uint32_t type) {
  const uint8_t runs = groups_of(type);
  // Going from the 12 dB low-pass (kept 1) to the 24 dB one (runs 3) leaves 3 & ~1 = 2: only the
  // second section is cleared and the first carries on without a break. A group that sat out a
  // call holds old audio and would otherwise be heard when it returns.
  const uint8_t stale = runs & static_cast<uint8_t>(~f.kept);
  f.kept = runs;
  if (stale == 0) return;
  for (int sec = 0; sec < 3; ++sec)
    if (stale & (kKeepSv0 << sec)) std::fill(&f.sv[sec][0][0], &f.sv[sec][0][0] + 4, 0.0f);
  if (stale & kKeepLadder) std::fill(&f.ladder[0][0], &f.ladder[0][0] + 8, 0.0f);
  if (stale & kKeepComb) {
    if (f.line_used) std::fill(f.line.begin(), f.line.end(), 0.0f);
    f.line_used = false;
    f.damp[0] = f.damp[1] = 0.0f;
  }
}

// The call's set-up: clamps, coefficients, ramp starts; stores the new values as the previous ones.
Plan make_plan(MultimodeFilter& f, const FilterSettings& s, uint32_t type, size_t n) {
  const float sr = f.rate;
  clear_left_groups(f, type);

  // The test is written so that NaN falls to 16 Hz. The upper limit, 22080 Hz at a rate of 48000,
  // keeps the argument of the tangent below its pole at half of pi.
  const float fc = s.cutoff > 16.0f ? std::min(s.cutoff, 0.46f * sr) : 16.0f;
  const float x = std::numbers::pi_v<float> * fc / sr;
  // The tangent is kept together with its argument, so a steady cutoff costs no new one. The
  // negated comparison also recomputes when either side is NaN.
  if (!(x == f.warp_of)) {
    f.warp_of = x;
    f.warp = std::tan(x);
  }
  const float g = f.warp;
  const float r = clamp01(s.resonance);
  // The meaning of k depends on the type: feedback for ladder and comb, damping for the others,
  // where a smaller k rings longer. The ladder stays below 4, where a four-stage loop starts to
  // oscillate by itself, and the comb below 1, so its repeats die away.
  float k;
  switch (type) {
    case kFilterLadder:
      k = 3.9f * r;
      break;
    case kFilterComb:
      k = 0.985f * r;
      break;
    case kFilterFormant:
      k = 1.0f / (16.0f * r + 4.0f);
      break;
    default:
      if (!(r == f.damping_of)) {
        f.damping_of = r;
        // Resonance 0 gives about 1.414, a response without a peak, and resonance 1 about 0.035;
        // the power makes equal knob steps equal ratios.
        f.damping = 1.0f / (0.707f * std::pow(40.0f, r));
      }
      k = f.damping;
      break;
  }
  const float d = clamp01(s.drive);
  const float w = clamp01(s.mix);
  const float m = clamp01(s.morph);

  Plan p;
  p.n = static_cast<float>(n);
  // On the first call after a reset each start equals its end, so all steps are 0 and nothing
  // ramps.
  const bool valid = f.prev_valid;
  const float g0 = valid ? f.prev_g : g;
  const float k0 = valid ? f.prev_k : k;
  const float d0 = valid ? f.prev_drive : d;
  const float w0 = valid ? f.prev_mix : w;
  const float fc0 = valid ? f.prev_cutoff : fc;
  p.g0 = g0;
  p.g1 = g;
  p.dg = (g - g0) / p.n;
  p.k0 = k0;
  p.k1 = k;
  p.dk = (k - k0) / p.n;
  p.d0 = d0;
  p.dd = (d - d0) / p.n;
  p.w0 = w0;
  p.dw = (w - w0) / p.n;
  // Either end above 0 is enough, so a drive that falls to 0 still passes through the clipper
  // until the call ends.
  p.drive_on = d0 > 0.0f || d > 0.0f;
  p.drive_ramp = p.drive_on && d0 != d;
  p.fixed_drive = 1.0f + 7.0f * d;
  p.fixed_inv_sqrt = 1.0f / std::sqrt(p.fixed_drive);

  if (type == kFilterComb) {
    f.line_used = true;
    const float h = static_cast<float>(f.line.size() / 2);
    assert(h >= 8.0f && "comb on a filter that was never prepared");
    const float hi = std::max(2.0f, h - 2.0f);
    // The delay is one period of the cutoff: 440 Hz at a rate of 48000 is about 109.1 samples.
    // Cutoffs too low for the line hold at the longest delay, with h = 2048 that is 2046 samples
    // or about 23.5 Hz. The ramp runs over the delay time itself, not over the frequency.
    const float t0 = std::clamp(sr / fc0, 2.0f, hi);
    const float t1 = std::clamp(sr / fc, 2.0f, hi);
    p.t0 = t0;
    p.dt = (t1 - t0) / p.n;
    p.damp = 0.9f * m;
  } else if (type == kFilterFormant) {
    // A cutoff of 1000 Hz leaves the vowel table as written; 2000 Hz moves all formants up an
    // octave.
    const float scale = fc / 1000.0f;
    const float pos = 4.0f * m;
    // Morph 1 gives pos = 4, and holding j at 3 keeps j + 1 inside the table while t = 1 still
    // reaches the last vowel. Morph 0.3 gives pos = 1.2, so the first formant is 530 + (270 - 530)
    // * 0.2 = 478 Hz before scaling.
    const size_t j = std::min<size_t>(static_cast<size_t>(pos), 3);
    const float t = pos - static_cast<float>(j);
    for (int i = 0; i < 3; ++i) {
      const float a = kVowelFormants[j][i];
      const float b = kVowelFormants[j + 1][i];
      const float F = std::clamp((a + (b - a) * t) * scale, 30.0f, 0.45f * sr);
      p.fg[i] = std::tan(std::numbers::pi_v<float> * F / sr);
    }
  }

  // The ends of this call become the starts of the next, so it must run exactly once per filter
  // and call; a second run would lose the ramp.
  f.prev_g = g;
  f.prev_k = k;
  f.prev_drive = d;
  f.prev_mix = w;
  f.prev_cutoff = fc;
  f.prev_valid = true;
  // Exact comparison is meant: only when both values hold may a kernel use a single set of
  // coefficients.
  p.ramp = g0 != g || k0 != k;
  return p;
}

}  // namespace

void multimode_filter_process(MultimodeFilter& f, const FilterSettings& s, std::span<float> left,
                              std::span<float> right) {
  const size_t n = left.size();
  if (n == 0) return;
  assert(right.size() == n);
  // Types past the last one run as the formant filter, which also keeps the table index in range.
  const uint32_t type = std::min<uint32_t>(s.type, kFilterFormant);
  const Plan p = make_plan(f, s, type, n);
  const bool ramp = p.ramp;
  const auto& row = kKernels[type];
  float* ch[2] = {left.data(), right.data()};
  const size_t both = std::min(n, right.size());
  // The plan covers the whole left length, so if the right channel is shorter, the mono run that
  // follows picks up the ramps and states where this one stopped.
  if (both > 0) row[(ramp ? 2 : 0) + 1](f, p, ch, 0, both);
  if (both < n) row[(ramp ? 2 : 0)](f, p, ch, both, n);
}

namespace {

// [SECTION] Banks in eight lanes

// Eight lanes: left and right of up to four filters side by side. Every lane does exactly the scalar
// kernel's operations in the same order, so a filter sounds the same in a bank as on its own. Lane
// vectors pass by value only between always-inlined functions, so the calling convention of 32-byte
// vectors without AVX never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
using V = lanes::Wide<8>::F;
using VI = lanes::Wide<8>::I;
constexpr int kLanes = 8;

#define VQ_LANES [[gnu::always_inline]] inline

VQ_LANES V vsplat(float v) { return V{v, v, v, v, v, v, v, v}; }
// Picks a where the mask lane is all ones and b where it is zero, the two values a vector
// comparison produces.
VQ_LANES V vselect(VI m, V a, V b) {
  return reinterpret_cast<V>((reinterpret_cast<VI>(a) & m) | (reinterpret_cast<VI>(b) & ~m));
}
VQ_LANES V vclamp3(V v) {
  const V lo = vsplat(-3.0f), hi = vsplat(3.0f);
  return vselect(v < lo, lo, vselect(hi < v, hi, v));
}

struct LaneSvf {
  V a1, a2, a3;
};
VQ_LANES LaneSvf lane_svf(V g, V k) {
  const V a1 = 1.0f / (1.0f + g * (g + k));
  const V a2 = g * a1;
  return {a1, a2, g * a2};
}
// One state-variable step on eight lanes; band and low come back through the references.
VQ_LANES void lane_tick(V in, V& s1, V& s2, const LaneSvf& c, V& band, V& low) {
  const V t = in - s2;
  band = c.a1 * s1 + c.a2 * t;
  low = s2 + c.a2 * s1 + c.a3 * t;
  s1 = 2.0f * band - s1;
  s2 = 2.0f * low - s2;
}

// Per-lane copies of the plans' values.
struct LanePlan {
  V g0, dg, g1, k0, dk, k1, d0, dd, w0, dw, fixed_drive, fixed_inv_sqrt;
  V fg[3];
  VI drive_on;
  // One flag serves all lanes: a lane whose drive holds has dd = 0, so the ramped formula gives it
  // the same gain as its fixed one.
  bool drive_ramp = false;
};

// Coefficients of one sample on eight lanes for type T, from the ramped g and k.
template <uint32_t T>
struct LaneCoeffs {
  LaneSvf a{}, b{}, f2{}, f3{};
  V G{}, G2{}, G3{}, inv1g{}, inv_fb{}, gain{};
  VQ_LANES void make(V g, V k, const LanePlan& lp) {
    if constexpr (T == kFilterLadder) {
      inv1g = 1.0f / (1.0f + g);
      G = g * inv1g;
      G2 = G * G;
      G3 = G2 * G;
      inv_fb = 1.0f / (1.0f + k * G3 * G);
      gain = 1.0f + 0.5f * k;
    } else if constexpr (T == kFilterFormant) {
      a = lane_svf(lp.fg[0], k);
      f2 = lane_svf(lp.fg[1], k);
      f3 = lane_svf(lp.fg[2], k);
    } else {
      a = lane_svf(g, k);
      if constexpr (T == kFilterLp24 || T == kFilterHp24) b = lane_svf(g, vsplat(kSqrt2));
    }
  }
};

// Runs one to four filters of the same type, never the comb. Filter i takes lanes 2i for left and
// 2i + 1 for right. Plans and states are gathered into vectors, audio passes through an
// interleaved buffer, and the states are scattered back at the end, so the filters must be
// distinct objects.
template <uint32_t T, bool Ramp>
VQ_LANES void bank_body(MultimodeFilter* const* fs, const Plan* plans, size_t count, float* const* left,
                        float* const* right, size_t n) {
  LanePlan lp{};
  V sv[3][2] = {};
  V ld[4] = {};
  for (int lane = 0; lane < kLanes; ++lane) {
    // With two filters, lanes 4 to 7 repeat the second one. They are fed silence and their results
    // are never stored; the limit keeps the index inside the plans.
    const size_t i = std::min(static_cast<size_t>(lane / 2), count - 1);  // spare lanes copy the last filter
    const int ch = lane % 2;
    const Plan& p = plans[i];
    lp.g0[lane] = p.g0;
    lp.dg[lane] = p.dg;
    lp.g1[lane] = p.g1;
    lp.k0[lane] = p.k0;
    lp.dk[lane] = p.dk;
    lp.k1[lane] = p.k1;
    lp.d0[lane] = p.d0;
    lp.dd[lane] = p.dd;
    lp.w0[lane] = p.w0;
    lp.dw[lane] = p.dw;
    lp.fixed_drive[lane] = p.fixed_drive;
    lp.fixed_inv_sqrt[lane] = p.fixed_inv_sqrt;
    for (int j = 0; j < 3; ++j) lp.fg[j][lane] = p.fg[j];
    // -1 sets all bits, as vselect needs for a mask.
    lp.drive_on[lane] = p.drive_on ? -1 : 0;
    lp.drive_ramp = lp.drive_ramp || p.drive_ramp;
    const MultimodeFilter& f = *fs[i];
    for (int sec = 0; sec < 3; ++sec)
      for (int j = 0; j < 2; ++j) sv[sec][j][lane] = f.sv[sec][j][ch];
    for (int st = 0; st < 4; ++st) ld[st][lane] = f.ladder[st][ch];
  }
  bool any_drive = false;
  for (int lane = 0; lane < kLanes; ++lane) any_drive = any_drive || lp.drive_on[lane] != 0;

  LaneCoeffs<T> c;
  // In a bank where only some filters ramp, the steady ones have steps of 0 and get the same
  // coefficients at each sample.
  if constexpr (!Ramp) c.make(lp.g1, lp.k1, lp);

  alignas(32) float buf[64][kLanes];
  // Audio is interleaved 64 samples at a time, which keeps the buffer at 2 KB of stack whatever n
  // is.
  for (size_t at = 0; at < n; at += 64) {
    const size_t m = std::min<size_t>(64, n - at);
    for (size_t j = 0; j < m; ++j)
      for (int lane = 0; lane < kLanes; ++lane) {
        const size_t i = static_cast<size_t>(lane / 2);
        buf[j][lane] = i < count ? (lane % 2 == 0 ? left[i] : right[i])[at + j] : 0.0f;
      }
    for (size_t j = 0; j < m; ++j) {
      // Counting from the start of the call, not of the chunk, lets the ramps run on across
      // chunks.
      const float step = static_cast<float>(at + j + 1);
      V k = lp.k1;
      if constexpr (Ramp) {
        k = lp.k0 + step * lp.dk;
        c.make(lp.g0 + step * lp.dg, k, lp);
      }
      const V w = lp.w0 + step * lp.dw;
      V x;
      std::memcpy(&x, buf[j], sizeof x);
      V xd = x;
      if (any_drive) {
        V dg = lp.fixed_drive, dout = lp.fixed_inv_sqrt;
        if (lp.drive_ramp) {
          dg = 1.0f + 7.0f * (lp.d0 + step * lp.dd);
          for (int lane = 0; lane < kLanes; ++lane) dout[lane] = 1.0f / std::sqrt(dg[lane]);
        }
        // A lane without drive must keep its plain input, because the scalar kernel skips the
        // clipper for such a filter.
        xd = vselect(lp.drive_on, cubic_soft_clip_lanes(vclamp3(dg * x)) * dout, x);
      }
      V y;
      if constexpr (T == kFilterLadder) {
        const V S = (c.G3 * ld[0] + c.G2 * ld[1] + c.G * ld[2] + ld[3]) * c.inv1g;
        V u = (c.gain * xd - k * S) * c.inv_fb;
        u = cubic_soft_clip_lanes(vclamp3(u));
        for (int st = 0; st < 4; ++st) {
          const V v = (u - ld[st]) * c.G;
          const V o = ld[st] + v;
          ld[st] = o + v;
          u = o;
        }
        y = u;
      } else if constexpr (T == kFilterFormant) {
        V b1, l1, b2, l2, b3, l3;
        lane_tick(xd, sv[0][0], sv[0][1], c.a, b1, l1);
        lane_tick(xd, sv[1][0], sv[1][1], c.f2, b2, l2);
        lane_tick(xd, sv[2][0], sv[2][1], c.f3, b3, l3);
        y = 2.0f * k * (b1 + 0.6f * b2 + 0.35f * b3);
      } else {
        V band, low;
        lane_tick(xd, sv[0][0], sv[0][1], c.a, band, low);
        if constexpr (T == kFilterLp12) {
          y = low;
        } else if constexpr (T == kFilterLp24) {
          V b2, l2;
          lane_tick(low, sv[1][0], sv[1][1], c.b, b2, l2);
          y = l2;
        } else if constexpr (T == kFilterHp12) {
          y = xd - k * band - low;
        } else if constexpr (T == kFilterHp24) {
          const V high = xd - k * band - low;
          V b2, l2;
          lane_tick(high, sv[1][0], sv[1][1], c.b, b2, l2);
          y = high - kSqrt2 * b2 - l2;
        } else if constexpr (T == kFilterBp) {
          y = k * band;
        } else if constexpr (T == kFilterNotch) {
          y = xd - k * band;
        } else {
          y = 2.0f * low - xd + k * band;
        }
      }
      const V out = w * (y - x) + x;
      std::memcpy(buf[j], &out, sizeof out);
    }
    for (size_t j = 0; j < m; ++j)
      for (size_t i = 0; i < count; ++i) {
        left[i][at + j] = buf[j][2 * i];
        right[i][at + j] = buf[j][2 * i + 1];
      }
  }
  // Only the sections and ladder go back; the comb's line, damping and write position take no part
  // in a bank.
  for (size_t i = 0; i < count; ++i) {
    MultimodeFilter& f = *fs[i];
    for (int ch = 0; ch < 2; ++ch) {
      const int lane = static_cast<int>(2 * i) + ch;
      for (int sec = 0; sec < 3; ++sec)
        for (int j = 0; j < 2; ++j) f.sv[sec][j][ch] = sv[sec][j][lane];
      for (int st = 0; st < 4; ++st) f.ladder[st][ch] = ld[st][lane];
    }
  }
}

#undef VQ_LANES

// The same body built for baseline x86-64 and for AVX2 (no fused multiply-add): the same samples.
template <uint32_t T, bool Ramp>
void run_bank(MultimodeFilter* const* fs, const Plan* plans, size_t count, float* const* left,
              float* const* right, size_t n) {
  bank_body<T, Ramp>(fs, plans, count, left, right, n);
}
template <uint32_t T, bool Ramp>
VQ_TARGET_AVX2 void run_bank_avx2(MultimodeFilter* const* fs, const Plan* plans, size_t count,
                                  float* const* left, float* const* right, size_t n) {
  bank_body<T, Ramp>(fs, plans, count, left, right, n);
}

using BankKernel = void (*)(MultimodeFilter* const*, const Plan*, size_t, float* const*, float* const*,
                            size_t);

// [ramp + 2 x avx2]
template <uint32_t T>
constexpr std::array<BankKernel, 4> bank_kernels_of() {
  return {&run_bank<T, false>, &run_bank<T, true>, &run_bank_avx2<T, false>, &run_bank_avx2<T, true>};
}

// Every type but the comb, whose delay reads differ per filter.
constexpr std::array<std::array<BankKernel, 4>, 10> kBankKernels = {
    bank_kernels_of<0>(),        bank_kernels_of<1>(), bank_kernels_of<2>(), bank_kernels_of<3>(),
    bank_kernels_of<4>(),        bank_kernels_of<5>(), bank_kernels_of<6>(), bank_kernels_of<7>(),
    std::array<BankKernel, 4>{}, bank_kernels_of<9>(),
};

}  // namespace

void multimode_filter_process_bank(std::span<MultimodeFilter* const> filters,
                                   std::span<const FilterSettings> settings, std::span<float* const> left,
                                   std::span<float* const> right, size_t n) {
  const size_t total = std::min({filters.size(), settings.size(), left.size(), right.size()});
  assert(total == filters.size());
  if (n == 0) return;
  for (size_t at = 0; at < total; at += kFilterBankWidth) {
    const size_t count = std::min(kFilterBankWidth, total - at);
    const uint32_t type = std::min<uint32_t>(settings[at].type, kFilterFormant);
    // Starting out false for the comb sends it to the scalar path, so the empty entry in
    // kBankKernels is never called.
    bool same = type != kFilterComb;
    for (size_t i = 1; i < count; ++i)
      same = same && std::min<uint32_t>(settings[at + i].type, kFilterFormant) == type;
    // This is decided before any plan is made, since make_plan stores its values as the previous
    // ones and multimode_filter_process makes its own plan.
    if (!same) {
      for (size_t i = 0; i < count; ++i)
        multimode_filter_process(*filters[at + i], settings[at + i], {left[at + i], n}, {right[at + i], n});
      continue;
    }
    Plan plans[kFilterBankWidth];
    bool ramp = false;
    for (size_t i = 0; i < count; ++i) {
      plans[i] = make_plan(*filters[at + i], settings[at + i], type, n);
      ramp = ramp || plans[i].ramp;
    }
    // Here the ramp is bit 0 and AVX2 bit 1, whereas kKernels has the ramp in bit 1. One ramping
    // filter is enough to choose the ramping kernel for the whole group.
    kBankKernels[type][(ramp ? 1 : 0) + (use_avx2() ? 2 : 0)](filters.data() + at, plans, count,
                                                              left.data() + at, right.data() + at, n);
  }
}

}  // namespace vq
