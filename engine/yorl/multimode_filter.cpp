// The multimode filter's set-up per call and its sample loops, one instantiation per type, ramp mode and
// channel count so the type switch and the ramp test stay out of the per-sample work.
#include "engine/yorl/multimode_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace vq {
namespace {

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
};

// The cubic soft clip x (x^2 + 27) / (9 x^2 + 27) on -3..3, reaching 1 at 3.
inline float soft(float e) {
  const float e2 = e * e;
  return e * (e2 + 27.0f) / (9.0f * e2 + 27.0f);
}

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
inline SvfOut svf_tick(float in, float& s1, float& s2, const SvfCoeffs& c) {
  const float t = in - s2;
  const float band = c.a1 * s1 + c.a2 * t;
  const float low = s2 + c.a2 * s1 + c.a3 * t;
  s1 = 2.0f * band - s1;
  s2 = 2.0f * low - s2;
  return {band, low};
}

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
  const size_t h = f.line.size() / 2;
  const size_t mask = h - 1;
  size_t wp = static_cast<size_t>(f.write);

  Coeffs<T> c;
  if constexpr (!Ramp) c.make(p.g1, p.k1, p);

  for (size_t i = from; i < to; ++i) {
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
      if (p.drive_on) xd = soft(std::clamp(drive_gain * x, -3.0f, 3.0f)) * drive_out;
      float y;
      if constexpr (T == kFilterLadder) {
        const LadderCoeffs& l = c.l;
        const float S = (l.G3 * ld[0][cn] + l.G2 * ld[1][cn] + l.G * ld[2][cn] + ld[3][cn]) * l.inv1g;
        float u = (l.gain * xd - k * S) * l.inv_fb;
        u = soft(std::clamp(u, -3.0f, 3.0f));
        for (int st = 0; st < 4; ++st) {
          const float v = (u - ld[st][cn]) * l.G;
          const float out = ld[st][cn] + v;
          ld[st][cn] = out + v;
          u = out;
        }
        y = u;
      } else if constexpr (T == kFilterComb) {
        if (h != 0) {
          float* half = line + static_cast<size_t>(cn) * h;
          const float rv = half[r0] + (half[r1] - half[r0]) * frac;
          dz[cn] = rv + (dz[cn] - rv) * p.damp;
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
          y = 2.0f * o.low - xd + k * o.band;
        }
      }
      out[cn][i] = w * (y - x) + x;
    }
    if constexpr (T == kFilterComb) {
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

void multimode_filter_prepare(MultimodeFilter& f, float rate) {
  if (!std::isfinite(rate)) {
    std::fprintf(stderr, "velquor: multimode filter: sample rate must be finite, got %g\n",
                 static_cast<double>(rate));
    std::fflush(stderr);
    std::abort();
  }
  f.rate = rate;
  const size_t n = rate > 0.0f ? static_cast<size_t>(rate / 25.0f) : 0;
  f.line.assign(2 * std::bit_ceil(n + 8), 0.0f);
  multimode_filter_reset(f);
}

void multimode_filter_reset(MultimodeFilter& f) {
  std::fill(&f.sv[0][0][0], &f.sv[0][0][0] + 12, 0.0f);
  std::fill(&f.ladder[0][0], &f.ladder[0][0] + 8, 0.0f);
  f.damp[0] = f.damp[1] = 0.0f;
  f.write = 0;
  std::fill(f.line.begin(), f.line.end(), 0.0f);
  f.prev_valid = false;
}

void multimode_filter_process(MultimodeFilter& f, const FilterSettings& s, std::span<float> left,
                              std::span<float> right) {
  const size_t n = left.size();
  if (n == 0) return;
  assert(right.size() == n);
  const uint32_t type = std::min<uint32_t>(s.type, kFilterFormant);
  const float sr = f.rate;

  const float fc = s.cutoff > 16.0f ? std::min(s.cutoff, 0.46f * sr) : 16.0f;
  const float g = std::tan(std::numbers::pi_v<float> * fc / sr);
  const float r = clamp01(s.resonance);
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
      k = 1.0f / (0.707f * std::pow(40.0f, r));
      break;
  }
  const float d = clamp01(s.drive);
  const float w = clamp01(s.mix);
  const float m = clamp01(s.morph);

  Plan p;
  p.n = static_cast<float>(n);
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
  p.drive_on = d0 > 0.0f || d > 0.0f;
  p.drive_ramp = p.drive_on && d0 != d;
  p.fixed_drive = 1.0f + 7.0f * d;
  p.fixed_inv_sqrt = 1.0f / std::sqrt(p.fixed_drive);

  if (type == kFilterComb) {
    const float h = static_cast<float>(f.line.size() / 2);
    assert(h >= 8.0f && "comb on a filter that was never prepared");
    const float hi = std::max(2.0f, h - 2.0f);
    const float t0 = std::clamp(sr / fc0, 2.0f, hi);
    const float t1 = std::clamp(sr / fc, 2.0f, hi);
    p.t0 = t0;
    p.dt = (t1 - t0) / p.n;
    p.damp = 0.9f * m;
  } else if (type == kFilterFormant) {
    const float scale = fc / 1000.0f;
    const float pos = 4.0f * m;
    const size_t j = std::min<size_t>(static_cast<size_t>(pos), 3);
    const float t = pos - static_cast<float>(j);
    for (int i = 0; i < 3; ++i) {
      const float a = kVowelFormants[j][i];
      const float b = kVowelFormants[j + 1][i];
      const float F = std::clamp((a + (b - a) * t) * scale, 30.0f, 0.45f * sr);
      p.fg[i] = std::tan(std::numbers::pi_v<float> * F / sr);
    }
  }

  f.prev_g = g;
  f.prev_k = k;
  f.prev_drive = d;
  f.prev_mix = w;
  f.prev_cutoff = fc;
  f.prev_valid = true;

  const bool ramp = g0 != g || k0 != k;
  const auto& row = kKernels[type];
  float* ch[2] = {left.data(), right.data()};
  const size_t both = std::min(n, right.size());
  if (both > 0) row[(ramp ? 2 : 0) + 1](f, p, ch, 0, both);
  if (both < n) row[(ramp ? 2 : 0)](f, p, ch, both, n);
}

}  // namespace vq
