// The shifter's 90-degree phase-difference network and its per-frame mix.
#include "engine/yorl/fx/shifter_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq::yfx {
namespace {

constexpr float kChain1[4] = {0.4794009f, 0.8762185f, 0.9765975f, 0.9974992f};
constexpr float kChain2[4] = {0.1617585f, 0.7330289f, 0.9453496f, 0.9905991f};

// y(n) = a (x(n) + y(n - 2)) - x(n - 2) per stage, the stored values nudged off the subnormals.
template <size_t N, typename Stages>
inline float run_chain(float x, const float (&a)[N], Stages& stages) {
  for (size_t k = 0; k < N; ++k) {
    auto& s = stages[k];
    const float y = a[k] * (x + s.y2) - s.x2;
    s.x2 = s.x1 + 1e-20f;
    s.x1 = x + 1e-20f;
    s.y2 = s.y1 + 1e-20f;
    s.y1 = y + 1e-20f;
    x = y;
  }
  return x;
}

}  // namespace

void ShifterUnit::reset() {
  ch_ = {};
  phase_ = 0.0;
}

void ShifterUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                          const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t n = std::min(left.size(), right.size());
  const double inc = static_cast<double>(v[0]) / rate_;
  const float k_right = 1.0f - 2.0f * v[3];
  const bool ring = v[1] > 0.5f;
  const float feedback = v[2], mix = v[4];
  float* io[2] = {left.data(), right.data()};
  for (size_t i = 0; i < n; ++i) {
    phase_ += inc;
    phase_ -= std::floor(phase_);
    const float theta = static_cast<float>(2.0 * std::numbers::pi * phase_);
    const float s = std::sin(theta), c = std::cos(theta);
    for (int k = 0; k < 2; ++k) {
      Channel& C = ch_[k];
      const float x = io[k][i];
      const float xf = x + feedback * C.wet;
      float wet;
      if (ring) {
        wet = xf * s;
      } else {
        const float I = C.prev_i;
        C.prev_i = run_chain(xf, kChain1, C.chain1);
        const float Q = run_chain(xf, kChain2, C.chain2);
        wet = I * c + Q * s * (k == 0 ? 1.0f : k_right);
      }
      C.wet = wet;
      io[k][i] = x + (wet - x) * mix;
    }
  }
}

}  // namespace vq::yfx
