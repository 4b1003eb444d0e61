// Magnitude response of a biquad chain along a log-frequency axis.
#include "panels/fx/response_curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/biquad.h"

namespace vq {

static_assert(sizeof(CurveBand) == 16);

std::vector<float> biquad_response_db(std::span<const CurveBand> bands, float sample_rate,
                                      const FreqGraph& axis, std::span<const float> xs) {
  std::vector<float> out(xs.size(), 0.0f);
  if (bands.empty()) return out;
  // Designed once per call; the type numbers are biquad_design's shapes, and it designs a low-pass for
  // any number outside its table.
  std::vector<BiquadCoeffs> coeffs;
  coeffs.reserve(bands.size());
  for (const CurveBand& b : bands)
    coeffs.push_back(biquad_design(static_cast<BiquadShape>(b.type), sample_rate, b.freq_hz, b.q, b.gain_db));
  const float top = 0.49f * sample_rate;
  const double span = static_cast<double>(axis.right) - static_cast<double>(axis.left);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double t = (static_cast<double>(xs[i]) - axis.left) / span;
    float f = static_cast<float>(axis.low * std::pow(axis.high / axis.low, t));
    if (!std::isnan(top)) f = std::min(f, top);
    const float w = 2.0f * std::numbers::pi_v<float> * f / sample_rate;
    const float c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0f * w), s2 = std::sin(2.0f * w);
    float sum = 0.0f;
    for (const BiquadCoeffs& k : coeffs) {
      const float nr = k.b0 + k.b1 * c1 + k.b2 * c2, ni = k.b1 * s1 + k.b2 * s2;
      const float dr = 1.0f + k.a1 * c1 + k.a2 * c2, di = k.a1 * s1 + k.a2 * s2;
      const float h2 = (nr * nr + ni * ni) / std::max(dr * dr + di * di, 1e-20f);
      sum += 10.0f * std::log10(std::max(h2, 1e-20f));
    }
    out[i] = sum;
  }
  return out;
}

}  // namespace vq
