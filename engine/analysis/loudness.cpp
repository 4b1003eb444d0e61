// K-weighting, gated loudness (400 ms blocks, 75 % overlap), loudness range over 3 s windows and a cubic
// inter-sample peak estimate. Block and window powers are differences of one prefix sum.
#include "engine/analysis/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "engine/util/saturate.h"

namespace vq {
namespace {

// The K-weighting coefficients as published for 48 kHz.
constexpr BiquadCoeffs kShelf48k{1.53512485958697f, -2.69169618940638f, 1.19839281085285f, -1.69065929318241f,
                                 0.73248077421585f};
constexpr BiquadCoeffs kHighPass48k{1.0f, -2.0f, 1.0f, -1.99004745483398f, 0.99007225036621f};

// The analog prototypes behind those coefficients; other rates use their bilinear transform.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfVbExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

constexpr double kSilentPower = 1e-12;

double loudness_of(double z) { return z > kSilentPower ? 10.0 * std::log10(z) - 0.691 : -120.691; }

double limit_frequency(double f, double g) { return std::clamp(f, 10.0, g); }

BiquadCoeffs design_shelf(double rate, double g) {
  const double K = std::tan(std::numbers::pi * limit_frequency(kShelfHz, g) / rate);
  const double Vh = std::pow(10.0, kShelfGainDb / 20.0);
  const double Vb = std::pow(Vh, kShelfVbExponent);
  const double a0 = 1.0 + K / kShelfQ + K * K;
  return BiquadCoeffs{
      static_cast<float>((Vh + Vb * K / kShelfQ + K * K) / a0), static_cast<float>(2.0 * (K * K - Vh) / a0),
      static_cast<float>((Vh - Vb * K / kShelfQ + K * K) / a0), static_cast<float>(2.0 * (K * K - 1.0) / a0),
      static_cast<float>((1.0 - K / kShelfQ + K * K) / a0)};
}

BiquadCoeffs design_high_pass(double rate, double g) {
  const auto a0_at = [](double r, double f) {
    const double K = std::tan(std::numbers::pi * f / r);
    return 1.0 + K / kHighPassQ + K * K;
  };
  const double K = std::tan(std::numbers::pi * limit_frequency(kHighPassHz, g) / rate);
  const double a0 = a0_at(rate, limit_frequency(kHighPassHz, g));
  // The published numerator 1, -2, 1 is not divided by a0 and so carries a passband gain of a0(48 kHz),
  // about +0.043 dB, which the -0.691 offset counts on; every rate keeps that same gain.
  const double gain = a0_at(48000.0, kHighPassHz) / a0;
  return BiquadCoeffs{static_cast<float>(gain), static_cast<float>(-2.0 * gain), static_cast<float>(gain),
                      static_cast<float>(2.0 * (K * K - 1.0) / a0),
                      static_cast<float>((1.0 - K / kHighPassQ + K * K) / a0)};
}

}  // namespace

KWeighting k_weighting_filter(float rate) {
  KWeighting k{};
  const double r = rate;
  const double g = 0.49 * r;
  if (!(g >= 10.0)) return k;  // outside the design: pass-through
  if (rate == 48000.0f) {
    static_cast<BiquadCoeffs&>(k[0]) = kShelf48k;
    static_cast<BiquadCoeffs&>(k[1]) = kHighPass48k;
  } else {
    static_cast<BiquadCoeffs&>(k[0]) = design_shelf(r, g);
    static_cast<BiquadCoeffs&>(k[1]) = design_high_pass(r, g);
  }
  return k;
}

std::vector<float> k_weight_channel(std::span<const float> samples, float rate) {
  KWeighting k = k_weighting_filter(rate);
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = k[1].process(k[0].process(samples[i]));
  return out;
}

LoudnessStats analyze_profile(std::span<const float> left, std::span<const float> right, float rate) {
  const size_t n = left.size();
  const size_t nr = std::min(n, right.size());

  // Prefix sums of the K-weighted power of both channels, formed in one pass without keeping the
  // weighted copies.
  // Uninitialised on purpose: every entry is written below, and a song holds millions of them.
  std::unique_ptr<double[]> P(new double[n + 1]);
  P[0] = 0.0;
  {
    KWeighting kl = k_weighting_filter(rate);
    KWeighting kr = k_weighting_filter(rate);
    double acc = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double l = kl[1].process(kl[0].process(left[i]));
      double p = l * l;
      if (i < nr) {
        const double r = kr[1].process(kr[0].process(right[i]));
        p += r * r;
      }
      acc += p;
      P[i + 1] = acc;
    }
  }

  const uint64_t B = saturate_cast<uint64_t>(0.4 * static_cast<double>(rate));
  if (B == 0 || B > n) {
    const double v = loudness_of(P[n] / static_cast<double>(std::max<size_t>(n, 1)));
    return LoudnessStats{v, 0.0, v};
  }

  LoudnessStats st;
  // Momentary blocks and the two gates.
  const uint64_t H = std::max<uint64_t>(B / 4, 1);
  std::vector<double> kept;
  kept.reserve((n - B) / H + 1);
  for (uint64_t k = 0; k <= (n - B) / H; ++k) {
    const double z = (P[k * H + B] - P[k * H]) / static_cast<double>(B);
    if (z > kSilentPower && loudness_of(z) > -70.0) kept.push_back(z);
  }
  if (kept.empty()) {
    st.integrated_lufs = -120.0;
  } else {
    double sum = 0.0;
    for (double z : kept) sum += z;
    const double gate = 10.0 * std::log10(sum / static_cast<double>(kept.size())) - 0.691 - 10.0;
    double gated_sum = 0.0;
    size_t gated_count = 0;
    for (double z : kept) {
      if (loudness_of(z) > gate) {
        gated_sum += z;
        ++gated_count;
      }
    }
    st.integrated_lufs = loudness_of(gated_sum / static_cast<double>(std::max<size_t>(gated_count, 1)));
  }

  // Short-term windows: 3 s moved in 1 s steps.
  const uint64_t W = saturate_cast<uint64_t>(3.0 * static_cast<double>(rate));
  const uint64_t S = std::max<uint64_t>(1, saturate_cast<uint64_t>(static_cast<double>(rate)));
  st.short_term_max_lufs = st.integrated_lufs;
  st.loudness_range_lu = 0.0;
  if (W == 0 || n < W) return st;

  std::vector<double> candidates;
  candidates.reserve((n - W) / S + 1);
  for (uint64_t j = 0; j * S + W <= n; ++j) {
    const double s = loudness_of((P[j * S + W] - P[j * S]) / static_cast<double>(W));
    if (s > st.short_term_max_lufs) st.short_term_max_lufs = s;  // NaN never wins
    if (s > -70.0 && s > st.integrated_lufs - 20.0) candidates.push_back(s);
  }
  if (candidates.size() >= 2) {
    std::sort(candidates.begin(), candidates.end());
    const double last = static_cast<double>(candidates.size() - 1);
    const size_t lo = round_saturate<size_t>(0.10 * last);
    const size_t hi = round_saturate<size_t>(0.95 * last);
    st.loudness_range_lu = candidates[hi] - candidates[lo];
  }
  return st;
}

float true_peak(std::span<const float> x) {
  const size_t n = x.size();
  if (n < 4) return 0.0f;
  float peak = 0.0f;
  for (size_t k = 1; k + 3 <= n; ++k) {
    const float a = std::fabs(x[k]);
    const float b = std::fabs(x[k + 1]);
    if (a > peak) peak = a;  // a NaN sample leaves the peak alone
    if (!(std::max(a, b) >= 0.7f * peak)) continue;
    const float xm = x[k - 1], x0 = x[k], x1 = x[k + 1], x2 = x[k + 2];
    const float c1 = 0.5f * x1 - 0.5f * xm;
    const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 1.5f * x0 - 0.5f * xm - 1.5f * x1 + 0.5f * x2;
    for (float t : {0.25f, 0.5f, 0.75f}) {
      const float v = std::fabs(((c3 * t + c2) * t + c1) * t + x0);
      if (v > peak) peak = v;
    }
  }
  return peak;
}

}  // namespace vq
