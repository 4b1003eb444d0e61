// The chorus type's modulated reads, the phaser's interpolated sweep and the dimension's four taps.
#include "engine/yorl/fx/modulation_units.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq::yfx {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

void ChorusUnit::prepare(float rate) {
  rate_ = rate;
  lines_alloc(lines_, line_length(0.07f, rate));
  rise_.prepare(rate);
  w_ = 0;
}

void ChorusUnit::reset() {
  lines_clear(lines_);
  rise_.reset();
  phase_ = 0.0f;
}

void ChorusUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues || lines_[0].empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const float inc = v[0] / rate_, a = v[2] * 0.001f * rate_, b = v[1] * 0.001f * rate_;
  const size_t mask = lines_[0].size() - 1;
  const float top = static_cast<float>(lines_[0].size()) - 4.0f;
  const float feedback = v[3], mix = v[4];
  const float inv_voices = 1.0f / static_cast<float>(voices_);
  float phase = phase_;
  // Every voice's sine comes from one phasor: the second voice runs half a cycle apart (-sin) and the
  // right channel a quarter ahead (cos). It is rotated once per frame, set exactly at every wrap and at
  // the start of every call.
  const float rot_c = std::cos(kTwoPi * inc), rot_s = std::sin(kTwoPi * inc);
  float pc = std::cos(kTwoPi * phase), ps = std::sin(kTwoPi * phase);
  for (size_t i = 0; i < n; ++i) {
    phase += inc;
    if (phase > 1.0f) {
      phase -= 1.0f;
      pc = std::cos(kTwoPi * phase);
      ps = std::sin(kTwoPi * phase);
    } else {
      const float nc = pc * rot_c - ps * rot_s;
      ps = ps * rot_c + pc * rot_s;
      pc = nc;
    }
    const float sines[2][2] = {{ps, -ps}, {pc, -pc}};  // [channel][voice]
    float mean[2];
    for (int c = 0; c < 2; ++c) {
      float sum = 0.0f;
      for (uint32_t k = 0; k < voices_; ++k) {
        const float d = std::clamp((sines[c][k & 1] * 0.5f + 0.5f) * b + a, 1.0f, top);
        sum += line_read(lines_[c], w_, d);
      }
      mean[c] = sum * inv_voices;
    }
    const float xl = left[i], xr = right[i], in = rise_.step();
    lines_[0][w_] = feedback * mean[0] + xl * in + 1e-20f;
    lines_[1][w_] = feedback * mean[1] + xr * in + 1e-20f;
    left[i] = xl + (mean[0] - xl) * mix;
    right[i] = xr + (mean[1] - xr) * mix;
    w_ = (w_ + 1) & mask;
  }
  phase_ = phase;
}

void PhaserUnit::reset() {
  stages_ = {};
  last_ = {};
  phase_ = 0.0f;
}

void PhaserUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  const float fmax = std::max(0.45f * rate_, 20.0f);
  const uint32_t g = value_index(v[5], 8);
  const uint32_t K = g < 3 ? 2 : g;
  // Stages added back start empty, not on what they held when they were dropped.
  for (auto& st : stages_)
    for (uint32_t k = ran_; k < K; ++k) st[k] = 0.0f;
  ran_ = K;
  const float p0 = phase_, p1 = p0 + v[0] * static_cast<float>(n) / rate_;
  auto coeff = [&](float q) {
    const float f = std::clamp(v[2] * std::exp2(2.0f * v[1] * std::sin(kTwoPi * q)), 20.0f, fmax);
    const float t = std::tan(std::numbers::pi_v<float> * f / rate_);
    return (t - 1.0f) / (t + 1.0f);
  };
  const float mix = v[4], feedback = v[3];
  float* io[2] = {left.data(), right.data()};
  for (int c = 0; c < 2; ++c) {
    const float off = c == 0 ? 0.0f : 0.25f;
    const float c0 = coeff(p0 + off), c1 = coeff(p1 + off);
    const float step = (c1 - c0) / static_cast<float>(n);
    auto& s = stages_[c];
    float last = last_[c];
    for (size_t j = 0; j < n; ++j) {
      const float cc = c0 + static_cast<float>(j + 1) * step;
      const float in = io[c][j];
      float x = in + feedback * last;
      float y = x;
      for (uint32_t k = 0; k < K; ++k) {
        y = cc * x + s[k];
        s[k] = x - cc * y + 1e-20f;
        x = y;
      }
      io[c][j] = y * 0.5f * mix + in * (1.0f - 0.5f * mix);
      last = y;
    }
    last_[c] = last;
  }
  phase_ = p1 - std::trunc(p1);
}

void DimensionUnit::prepare(float rate) {
  rate_ = rate;
  lines_alloc(lines_, line_length(0.06f, rate));
  rise_.prepare(rate);
  w_ = 0;
}

void DimensionUnit::reset() {
  lines_clear(lines_);
  rise_.reset();
}

void DimensionUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                            const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues || lines_[0].empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const float s = v[0] * 0.0035f, inc = v[1] / rate_, amt = 0.5f * v[2];
  const size_t mask = lines_[0].size() - 1;
  static constexpr float kMul[4] = {1.0f, 1.37f, 0.71f, 1.93f};
  static constexpr float kBase[4] = {0.006f, 0.010f, 0.014f, 0.018f};
  float phase = phase_;
  // The four taps' sines are phasors turning at their multiples of the rate; they are set exactly at the
  // start of every call and whenever the main phase wraps. There each tap's offset moves on by its
  // multiple, so taps 2 to 4 carry on where they were instead of jumping.
  float rc[4], rs[4], pc[4], ps[4];
  auto set_exact = [&](float p) {
    for (int j = 0; j < 4; ++j) {
      pc[j] = std::cos(kTwoPi * (kMul[j] * p + offsets_[j]));
      ps[j] = std::sin(kTwoPi * (kMul[j] * p + offsets_[j]));
    }
  };
  for (int j = 0; j < 4; ++j) {
    rc[j] = std::cos(kTwoPi * kMul[j] * inc);
    rs[j] = std::sin(kTwoPi * kMul[j] * inc);
  }
  set_exact(phase);
  for (size_t i = 0; i < n; ++i) {
    const float next = phase + inc;
    phase =
        next >= 1.0f ? next - 1.0f : (next < 0.0f ? next + 1.0f : next);  // the rate is far below 1 per frame
    if (next >= 1.0f || next < 0.0f) {
      for (int j = 0; j < 4; ++j) {
        const float o = next >= 1.0f ? offsets_[j] + kMul[j] : offsets_[j] - kMul[j];
        offsets_[j] = o - std::floor(o);
      }
      set_exact(phase);
    } else {
      for (int j = 0; j < 4; ++j) {
        const float nc = pc[j] * rc[j] - ps[j] * rs[j];
        ps[j] = ps[j] * rc[j] + pc[j] * rs[j];
        pc[j] = nc;
      }
    }
    const float xl = left[i], xr = right[i], in = rise_.step();
    lines_[0][w_] = xl * in;
    lines_[1][w_] = xr * in;
    float L[4], R[4];
    for (int j = 0; j < 4; ++j) {
      const float d = (ps[j] * s + kBase[j]) * rate_;
      L[j] = line_read(lines_[0], w_, d);
      R[j] = line_read(lines_[1], w_, d);
    }
    left[i] = xl + amt * (L[0] + L[2] - 0.6f * L[1] - 0.6f * L[3]);
    right[i] = xr + amt * (R[1] + R[3] - 0.6f * R[0] - 0.6f * R[2]);
    w_ = (w_ + 1) & mask;
  }
  phase_ = phase;
}

}  // namespace vq::yfx
