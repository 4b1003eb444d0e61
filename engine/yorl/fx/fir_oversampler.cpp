// The Kaiser-windowed sinc design and the oversampler's history handling.
#include "engine/yorl/fx/fir_oversampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

void FirFilter::clear() { std::fill(history.begin(), history.end(), 0.0f); }

FirOversampler::FirOversampler() : a_(63, 0.225, 8.0), b_(33, 0.18, 7.0) {}

void FirOversampler::clear() {
  a_.up.clear();
  a_.down.clear();
  b_.up.clear();
  b_.down.clear();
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
