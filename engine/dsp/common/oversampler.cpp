// Zero-stuffing interpolation and decimation through six cascaded cookbook low-pass sections.
#include "engine/dsp/common/oversampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq {
namespace {

// 2 * Q of the six Butterworth stages, highest Q first: Q_i = 1 / (2 cos((2k - 1) pi / 24)), k = 7 - i.
constexpr std::array<float, 6> kTwoQ = {7.6612973f, 2.6131258f, 1.6426795f,
                                        1.2604723f, 1.0823922f, 1.0086290f};

// Keeps the filter states out of the denormal range when the input falls silent.
constexpr float kAntiDenormal = 1e-20f;

}  // namespace

void oversampler_prepare(Oversampler& os, float rate, uint64_t wanted_factor) {
  const uint64_t factor = wanted_factor == 0 ? 1 : std::min<uint64_t>(wanted_factor, 4);
  if (factor == os.factor && rate == os.rate) return;
  os.factor = factor;
  os.rate = rate;
  const float fs = static_cast<float>(factor) * rate;
  const float hi = 0.49f * fs;
  if (!(hi >= 10.0f)) {
    // Outside the design's domain: bypass rather than run filters built from a meaningless rate.
    os.factor = 1;
    for (auto* bank : {&os.up, &os.down}) {
      for (Biquad& b : *bank) b = Biquad{};
    }
    return;
  }
  const float fc = std::clamp(std::min(0.45f * rate, 22000.0f), 10.0f, hi);
  const float w0 = 2.0f * std::numbers::pi_v<float> * fc / fs;
  const float s = std::sin(w0);
  const float c = std::cos(w0);
  for (size_t i = 0; i < kTwoQ.size(); ++i) {
    const float alpha = s / kTwoQ[i];
    const float a0 = 1.0f + alpha;
    Biquad st;
    st.b0 = (1.0f - c) / 2.0f / a0;
    st.b1 = (1.0f - c) / a0;
    st.b2 = (1.0f - c) / 2.0f / a0;
    st.a1 = -2.0f * c / a0;
    st.a2 = (1.0f - alpha) / a0;
    os.up[i] = st;
    os.down[i] = st;
  }
}

float oversampler_filter(Oversampler& os, float x, uint64_t sub) {
  if (os.factor < 2) return x;
  float v = (sub == 0 ? x * static_cast<float>(os.factor) : 0.0f) + kAntiDenormal;
  for (Biquad& b : os.up) v = b.process(v);
  return v;
}

float oversampler_down(Oversampler& os, float v) {
  if (os.factor < 2) return v;
  v += kAntiDenormal;
  for (Biquad& b : os.down) v = b.process(v);
  return v;
}

}  // namespace vq
