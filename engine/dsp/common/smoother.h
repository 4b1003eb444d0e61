// Parameter glides shared by the devices. Two shapes step differently and each device's output was fixed
// with one, so both stay: OnePoleSmoother (a fixed fraction per step, forever) and SnappingSmoother (the
// same fraction, but onto the target once within 1e-7).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vq {

// A one-pole glide; the first set() after construction takes the target at once, so a new device starts
// at its parameters instead of gliding from 0.
struct OnePoleSmoother {
  float value = 0.0f;
  float target = 0.0f;
  float coeff = 0.002f;  // per step, 0..1: 1 - exp(-steps / (tau x rate))
  bool primed = false;

  // Any thread; no allocation.
  void set(float t) {
    target = t;
    if (!primed) {
      value = t;
      primed = true;
    }
  }
  void snap() { value = target; }
  // Audio thread; no allocation. One step towards the target.
  float step() {
    value += (target - value) * coeff;
    return value;
  }
};

// A one-pole glide that lands exactly on its target once it is within 1e-7, so a settled value compares
// equal to the target.
struct SnappingSmoother {
  float value = 0.0f;
  float target = 0.0f;
  float coeff = 0.001f;  // per step, 0..1

  // Audio thread; no allocation. One step towards the target.
  float step() {
    const float d = target - value;
    if (std::fabs(d) < 1e-7f) {
      value = target;
    } else {
      value += d * coeff;
    }
    return value;
  }
  void jump() { value = target; }
};

// `n` steps of the glide into out[0..n). A glide whose step no longer moves it stays where it is, so
// the block is filled without stepping. Audio thread; no allocation.
inline void glide_block(OnePoleSmoother& s, float* out, size_t n) {
  const float v = s.value;
  if (std::bit_cast<uint32_t>(v + (s.target - v) * s.coeff) == std::bit_cast<uint32_t>(v)) {
    for (size_t i = 0; i < n; ++i) out[i] = v;
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = s.step();
}

// Any thread; no allocation. The per-sample factor of a one-pole decay with time constant `seconds`,
// computed in double and rounded once.
inline float time_coeff(double seconds, double rate) {
  return static_cast<float>(std::exp(-1.0 / (seconds * rate)));
}
// Any thread; no allocation. The per-sample glide fraction of a smoother with time constant `seconds`,
// 1 - time_coeff computed in double and rounded once.
inline float glide_coeff(double seconds, double rate) {
  return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

// Fixed time constants' decay factors (as time_coeff) at the device's rate, worked out again only when
// the rate moved: their exponentials are most of a short block's set-up. Each call site passes the same
// constants every time. Audio thread; no allocation.
template <size_t N>
class RateCoeffs {
 public:
  const std::array<float, N>& at(const std::array<double, N>& seconds, double rate) {
    if (!(rate == rate_)) {
      rate_ = rate;
      for (size_t i = 0; i < N; ++i) coeffs_[i] = time_coeff(seconds[i], rate);
    }
    return coeffs_;
  }

 private:
  double rate_ = -1.0;
  std::array<float, N> coeffs_{};
};

// Coefficient of a glide with time constant tau seconds stepped once per `samples` samples, in single
// precision (rounds differently from glide_coeff).
inline float smoother_coefficient(float tau, float rate, float samples = 1.0f) {
  return 1.0f - std::exp(-samples / (tau * rate));
}

// A glide stepped once every `every` frames (its coefficient made for that many), counted across process
// calls: the steps fall on the same frames whatever the host's block size, so a short block does not take
// a whole step of its own (the glide would run faster the smaller the blocks).
//   for (size_t start = 0; start < n;) {
//     if (cadence.due(every)) step and redesign;
//     const size_t m = cadence.take(n - start);  // frames up to the next step
//     ... run frames [start, start + m) ...; start += m;
//   }
class StepCadence {
 public:
  // The next frame takes a step (activation, a reset, a glide that starts afresh). Audio or main thread.
  void restart() { left_ = 0; }
  // Whether a step falls on this frame; when it does, the count to the next one starts. Audio thread.
  bool due(size_t every) {
    if (left_ != 0) return false;
    left_ = every;
    return true;
  }
  // How many of `rest` frames run before the next step, counted off. Audio thread.
  size_t take(size_t rest) {
    const size_t m = rest < left_ ? rest : left_;
    left_ -= m;
    return m;
  }

 private:
  size_t left_ = 0;
};

// A value easing to its target over a fixed number of frames counted across calls, so that it takes
// the same time whatever the block size: a smoothstep, whose slope starts and ends at zero (a straight
// ramp's corners still click on a quiet tone), and the target itself at the end; at rest it is its target
// exactly, so code at rest runs as it would without it.
//   ramp.set(target, frames);                   // a new value, eased in from where it stands
//   for k in 1..n: value = ramp.ahead(k);
//   ramp.advance(n);
struct SmoothstepRamp {
  float from = 0.0f, target = 0.0f;
  uint32_t ramp = 0, done = 0;  // the ramp in frames (0: at rest) and how far it played

  // The value `frames` into the ramp, and `k` frames on from where it stands (1: the next frame). Any
  // thread that owns it; no allocation.
  float at(uint32_t frames) const {
    if (frames >= ramp) return target;
    const float u = static_cast<float>(frames) / static_cast<float>(ramp);
    return from + (target - from) * u * u * (3.0f - 2.0f * u);
  }
  float ahead(uint32_t k) const { return at(done + k); }
  float now() const { return at(done); }
  bool moving() const { return ramp != 0; }
  // A ramp from `start` to `to` over `frames` (at least one).
  void go(float start, float to, uint32_t frames) {
    from = start;
    target = to;
    ramp = frames > 0 ? frames : 1;
    done = 0;
  }
  // A new target eases in from where the value stands; the same target changes nothing.
  void set(float to, uint32_t frames) {
    if (to != target) go(now(), to, frames);
  }
  // At `v` at once, and at rest.
  void land(float v) {
    from = target = v;
    ramp = done = 0;
  }
  // At its target at once.
  void finish() { ramp = done = 0; }
  void advance(uint32_t n) {
    done += n;
    if (done >= ramp) ramp = done = 0;
  }
};

}  // namespace vq
