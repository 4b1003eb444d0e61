// The Kaiser-windowed sinc design and the oversampler's history handling.
#include "engine/yorl/fx/fir_oversampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/lanes.h"

namespace vq::yfx {
namespace {

// Zeroth-order modified Bessel function of the first kind, 40 terms of its series.
double bessel_i0(double x) {
  double sum = 0.0, term = 1.0;
  for (int j = 0; j < 40; ++j) {
    if (j > 0) term *= (x / 2.0) / j;
    sum += term * term;
  }
  return sum;
}

}  // namespace

std::vector<float> fir_design(size_t taps, double fc, double beta, double gain) {
  std::vector<double> c(taps);
  const double m = (static_cast<double>(taps) - 1.0) / 2.0;
  const double i0b = bessel_i0(beta);
  double sum = 0.0;
  for (size_t k = 0; k < taps; ++k) {
    const double t = static_cast<double>(k) - m;
    const double s = t == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
    const double r = m > 0.0 ? t / m : 0.0;
    const double w = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0b;
    c[k] = s * w;
    sum += c[k];
  }
  std::vector<float> out(taps);
  for (size_t k = 0; k < taps; ++k) out[k] = static_cast<float>(c[k] * gain / sum);
  return out;
}

void FirHistory::clear() { std::fill(buf.begin(), buf.end(), 0.0f); }

namespace {

// Coefficients start, start + 2, ... zero-padded to `len`.
std::vector<float> branch(const std::vector<float>& c, size_t start, size_t len) {
  std::vector<float> out(len, 0.0f);
  for (size_t k = start, j = 0; k < c.size(); k += 2, ++j) out[j] = c[k];
  return out;
}

FirHistory history(size_t len) { return FirHistory{std::vector<float>(2 * len, 0.0f), len, 0}; }

// Sum of c[j] x h[j] over a multiple of four, in two four-lane accumulators.
inline float dot(const float* c, const float* h, size_t n) {
  lanes::F4 a{}, b{};
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    a += lanes::load(c + j) * lanes::load(h + j);
    b += lanes::load(c + j + 4) * lanes::load(h + j + 4);
  }
  for (; j < n; j += 4) a += lanes::load(c + j) * lanes::load(h + j);
  a += b;
  return (a[0] + a[2]) + (a[1] + a[3]);
}

}  // namespace

FirStage::FirStage(size_t taps, double fc, double beta)
    : up_coef(fir_design(taps, fc, beta, 2.0)), down_coef(fir_design(taps, fc, beta, 1.0)) {
  const size_t len = ((taps + 1) / 2 + 3) / 4 * 4;
  up_even = branch(up_coef, 0, len);
  up_odd = branch(up_coef, 1, len);
  down_even = branch(down_coef, 0, len);
  down_odd = branch(down_coef, 1, len);
  up_hist = history(len);
  down_even_hist = history(len);
  down_odd_hist = history(len);
}

std::pair<float, float> FirStage::up(float x) {
  // Behind x the stuffed stream alternates zeros and older inputs: the even coefficients meet the
  // inputs in the first phase, the odd ones in the second.
  up_hist.push(x);
  const float* h = up_hist.newest();
  return {dot(up_even.data(), h, up_hist.len), dot(up_odd.data(), h, up_hist.len)};
}

float FirStage::down(float even, float odd) {
  // The output after the even sample; the odd sample enters afterwards and counts in the next output.
  down_even_hist.push(even);
  const float r = dot(down_even.data(), down_even_hist.newest(), down_even_hist.len) +
                  dot(down_odd.data(), down_odd_hist.newest(), down_odd_hist.len);
  down_odd_hist.push(odd);
  return r;
}

void FirStage::clear() {
  up_hist.clear();
  down_even_hist.clear();
  down_odd_hist.clear();
}

FirOversampler::FirOversampler() : a_(63, 0.225, 8.0), b_(33, 0.18, 7.0) {}

void FirOversampler::clear() {
  a_.clear();
  b_.clear();
}

void FirOversampler::set_factor(uint32_t factor) {
  const uint32_t f = factor == 2 || factor == 4 ? factor : 1;
  if (f == factor_) return;
  factor_ = f;
  clear();
}

std::array<FirOversampler, 3> band_oversamplers_new() {
  return {FirOversampler(), FirOversampler(), FirOversampler()};
}

}  // namespace vq::yfx
