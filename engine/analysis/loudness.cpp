// K-weighting, gated loudness (400 ms blocks, 75 % overlap), loudness range over 3 s windows and a cubic
// inter-sample peak estimate. Block and window powers are differences of one running sum, taken as the
// signal streams past; the gates read fixed-size histograms of fine loudness bins, so the memory does not
// grow with the length of the song.
#include "engine/analysis/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/dsp/common/levels.h"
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
  const double Vh = db_to_gain(kShelfGainDb);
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

namespace {

// Loudness histogram bins: 0.005 LU wide from -70 LUFS up; louder values share the top bin.
constexpr double kBinFloor = -70.0;
constexpr double kBinWidth = 0.005;
constexpr size_t kBins = 20000;  // up to +30 LUFS

size_t bin_of(double lufs) {
  const double b = std::floor((lufs - kBinFloor) / kBinWidth);
  return b <= 0.0 ? 0 : std::min(kBins - 1, static_cast<size_t>(b));
}
double bin_floor(size_t b) { return kBinFloor + kBinWidth * static_cast<double>(b); }

// The starts of windows still open: a window of `length` frames starts every `hop` frames and is closed
// when the stream reaches its end, its power the difference of the running sum at both ends.
class WindowFeed {
 public:
  WindowFeed(uint64_t length, uint64_t hop) : length_(length), hop_(hop), starts_(length / hop + 2) {}

  // The next frame at which a window opens or closes.
  uint64_t next() const {
    const uint64_t close = closed_ < opened_ ? closed_ * hop_ + length_ : UINT64_MAX;
    return std::min(next_start_, close);
  }

  // The running sum after `frame` frames; calls `closed(power)` for every window that ends here.
  template <typename F>
  void at(uint64_t frame, double sum, F&& closed) {
    if (frame == next_start_) {
      starts_[(opened_++) % starts_.size()] = sum;
      next_start_ += hop_;
    }
    while (closed_ < opened_ && closed_ * hop_ + length_ == frame) {
      closed((sum - starts_[closed_ % starts_.size()]) / static_cast<double>(length_));
      ++closed_;
    }
  }

 private:
  uint64_t length_;
  uint64_t hop_;
  std::vector<double> starts_;
  uint64_t next_start_ = 0;
  uint64_t opened_ = 0;
  uint64_t closed_ = 0;
};

}  // namespace

LoudnessStats analyze_profile(std::span<const float> left, std::span<const float> right, float rate) {
  const size_t n = left.size();
  const size_t nr = std::min(n, right.size());

  const uint64_t B = saturate_cast<uint64_t>(0.4 * static_cast<double>(rate));
  const uint64_t H = std::max<uint64_t>(B / 4, 1);
  const uint64_t W = saturate_cast<uint64_t>(3.0 * static_cast<double>(rate));
  const uint64_t S = std::max<uint64_t>(1, saturate_cast<uint64_t>(static_cast<double>(rate)));
  const bool gated = B != 0 && B <= n;
  const bool ranged = gated && W != 0 && n >= W;

  // Momentary blocks above the absolute gate: count and power sum per bin. Short-term windows above
  // -70 LUFS: count and loudness sum per bin.
  std::vector<uint32_t> block_count(gated ? kBins : 0);
  std::vector<double> block_power(gated ? kBins : 0);
  std::vector<uint32_t> window_count(ranged ? kBins : 0);
  std::vector<double> window_loudness(ranged ? kBins : 0);
  double kept_sum = 0.0;
  uint64_t kept = 0;
  double short_term_max = -120.0;
  bool any_window = false;

  WindowFeed blocks(std::max<uint64_t>(B, 1), H);
  WindowFeed windows(std::max<uint64_t>(W, 1), S);
  const auto on_block = [&](double z) {
    if (!(z > kSilentPower && loudness_of(z) > -70.0)) return;
    kept_sum += z;
    ++kept;
    const size_t b = bin_of(loudness_of(z));
    ++block_count[b];
    block_power[b] += z;
  };
  const auto on_window = [&](double z) {
    const double s = loudness_of(z);
    any_window = true;
    if (s > short_term_max) short_term_max = s;  // NaN never wins
    if (!(s > -70.0)) return;
    const size_t b = bin_of(s);
    ++window_count[b];
    window_loudness[b] += s;
  };

  double acc = 0.0;
  {
    KWeighting kl = k_weighting_filter(rate);
    KWeighting kr = k_weighting_filter(rate);
    // Runs between window edges stay free of bookkeeping.
    uint64_t i = 0;
    while (true) {
      if (gated) blocks.at(i, acc, on_block);
      if (ranged) windows.at(i, acc, on_window);
      if (i == n) break;
      uint64_t stop = n;
      if (gated) stop = std::min(stop, blocks.next());
      if (ranged) stop = std::min(stop, windows.next());
      const uint64_t both = std::min<uint64_t>(stop, std::max<uint64_t>(i, nr));
      for (; i < both; ++i) {
        const double l = kl[1].process(kl[0].process(left[i]));
        const double r = kr[1].process(kr[0].process(right[i]));
        acc += l * l + r * r;
      }
      for (; i < stop; ++i) {
        const double l = kl[1].process(kl[0].process(left[i]));
        acc += l * l;
      }
    }
  }

  if (!gated) {
    const double v = loudness_of(acc / static_cast<double>(std::max<size_t>(n, 1)));
    return LoudnessStats{v, 0.0, v};
  }

  LoudnessStats st;
  if (kept == 0) {
    st.integrated_lufs = -120.0;
  } else {
    const double gate = 10.0 * std::log10(kept_sum / static_cast<double>(kept)) - 0.691 - 10.0;
    // Bins wholly above the relative gate count; the bin holding the gate counts when its floor is.
    double gated_sum = 0.0;
    uint64_t gated_count = 0;
    for (size_t b = bin_of(gate); b < kBins; ++b) {
      if (block_count[b] == 0 || (b == bin_of(gate) && !(bin_floor(b) > gate) &&
                                  !(loudness_of(block_power[b] / block_count[b]) > gate)))
        continue;
      gated_sum += block_power[b];
      gated_count += block_count[b];
    }
    st.integrated_lufs = loudness_of(gated_sum / static_cast<double>(std::max<uint64_t>(gated_count, 1)));
  }

  st.short_term_max_lufs = st.integrated_lufs;
  st.loudness_range_lu = 0.0;
  if (!ranged) return st;
  if (any_window && short_term_max > st.short_term_max_lufs) st.short_term_max_lufs = short_term_max;

  // Windows above the relative gate, 20 LU under the integrated loudness, in loudness order.
  const double floor = st.integrated_lufs - 20.0;
  const size_t first = floor > kBinFloor ? bin_of(floor) : 0;
  const auto counted = [&](size_t b) {
    if (b != first || bin_floor(b) > floor) return window_count[b];
    return window_loudness[b] / window_count[b] > floor ? window_count[b] : 0u;
  };
  uint64_t total = 0;
  for (size_t b = first; b < kBins; ++b)
    if (window_count[b] != 0) total += counted(b);
  if (total >= 2) {
    const double last = static_cast<double>(total - 1);
    const uint64_t lo = round_saturate<uint64_t>(0.10 * last);
    const uint64_t hi = round_saturate<uint64_t>(0.95 * last);
    // The loudness of rank r: the mean of the bin that holds it.
    const auto at_rank = [&](uint64_t r) {
      uint64_t seen = 0;
      for (size_t b = first; b < kBins; ++b) {
        if (window_count[b] == 0) continue;
        seen += counted(b);
        if (seen > r) return window_loudness[b] / window_count[b];
      }
      return 0.0;
    };
    st.loudness_range_lu = at_rank(hi) - at_rank(lo);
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
