// The shifter's 90-degree phase-difference network and its per-frame mix.
#include "engine/yorl/fx/shifter_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq::yfx {
namespace {

// Per stage: chain 1's and chain 2's coefficient, for the left and the right lanes.
constexpr lanes::F4 kStageCoeffs[4] = {{0.4794009f, 0.1617585f, 0.4794009f, 0.1617585f},
                                       {0.8762185f, 0.7330289f, 0.8762185f, 0.7330289f},
                                       {0.9765975f, 0.9453496f, 0.9765975f, 0.9453496f},
                                       {0.9974992f, 0.9905991f, 0.9974992f, 0.9905991f}};

}  // namespace

void ShifterUnit::prepare(float rate) {
  rate_ = rate;
  for (DcBlocker& hp : feedback_hp_) hp.prepare(rate, 10.0 * rate / 48000.0);
  for (Biquad& lp : feedback_lp_) {
    biquad_design(lp, BiquadShape::LowPass, rate, 0.42f * rate, 0.7071f, 0.0f);
    lp.reset();
  }
}

void ShifterUnit::reset() {
  stages_ = {};
  prev_i_ = {};
  wet_ = {};
  chains_left_ = false;
  for (DcBlocker& hp : feedback_hp_) hp.clear();
  for (Biquad& lp : feedback_lp_) lp.reset();
  phase_ = 0.0;
}

void ShifterUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                          const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  const double inc = static_cast<double>(v[0]) / rate_;
  const float k_right = 1.0f - 2.0f * v[3];
  const bool ring = v[1] > 0.5f;
  const float feedback = v[2], mix = v[4];
  if (ring) {
    chains_left_ = true;
  } else if (chains_left_) {
    stages_ = {};
    prev_i_ = {};
    chains_left_ = false;
  }
  // The oscillator is a phasor rotated once per frame, exact again at the start of every call.
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  if (!(inc == step_inc_)) {  // the step's rotation, worked out again only for a new shift
    step_inc_ = inc;
    step_cos_ = std::cos(kTwoPi * inc);
    step_sin_ = std::sin(kTwoPi * inc);
  }
  const double rc = step_cos_, rs = step_sin_;
  double pc = std::cos(kTwoPi * phase_), ps = std::sin(kTwoPi * phase_);
  const lanes::F4 guard = lanes::splat(1e-20f);
  for (size_t i = 0; i < n; ++i) {
    const double nc = pc * rc - ps * rs;
    ps = ps * rc + pc * rs;
    pc = nc;
    const auto s = static_cast<float>(ps), c = static_cast<float>(pc);
    const float xl = left[i], xr = right[i];
    // The high-pass runs in both modes so that a mode switch finds it settled; the ring's loop stays
    // under unity without it.
    const float hl = feedback_lp_[0].process(feedback_hp_[0].step(wet_[0]));
    const float hr = feedback_lp_[1].process(feedback_hp_[1].step(wet_[1]));
    const float fl = xl + feedback * (ring ? wet_[0] : hl), fr = xr + feedback * (ring ? wet_[1] : hr);
    float wl, wr;
    if (ring) {
      wl = fl * s;
      wr = fr * s;
    } else {
      // y(n) = a (x(n) + y(n - 2)) - x(n - 2) per stage, the stored values nudged off the subnormals.
      lanes::F4 x = {fl, fl, fr, fr};
      for (int k = 0; k < 4; ++k) {
        Stage& st = stages_[k];
        const lanes::F4 y = kStageCoeffs[k] * (x + st.y2) - st.x2;
        st.x2 = st.x1 + guard;
        st.x1 = x + guard;
        st.y2 = st.y1 + guard;
        st.y1 = y + guard;
        x = y;
      }
      wl = prev_i_[0] * c + x[1] * s;
      wr = prev_i_[1] * c + x[3] * s * k_right;
      prev_i_[0] = x[0];
      prev_i_[1] = x[2];
    }
    wet_[0] = wl;
    wet_[1] = wr;
    left[i] = xl + (wl - xl) * mix;
    right[i] = xr + (wr - xr) * mix;
  }
  phase_ += inc * static_cast<double>(n);
  phase_ -= std::floor(phase_);
}

}  // namespace vq::yfx
