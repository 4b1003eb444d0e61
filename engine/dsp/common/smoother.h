// A one-pole parameter glide shared by the colour devices; the first setting is taken at once.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vq {

struct Smoother {
  float value = 0.0f;
  float target = 0.0f;
  float coefficient = 0.001f;  // per step, 0..1
  bool initialised = false;

  // Any thread; no allocation.
  void set(float t) {
    target = t;
    if (!initialised) {
      value = t;
      initialised = true;
    }
  }
  void snap() { value = target; }
  // Audio thread; no allocation. One step towards the target.
  float step() {
    value += (target - value) * coefficient;
    return value;
  }
};

// `n` steps of the glide into out[0..n). A glide whose step no longer moves it stays where it is, so
// the block is filled without stepping. Audio thread; no allocation.
inline void glide_block(Smoother& s, float* out, size_t n) {
  const float v = s.value;
  if (std::bit_cast<uint32_t>(v + (s.target - v) * s.coefficient) == std::bit_cast<uint32_t>(v)) {
    for (size_t i = 0; i < n; ++i) out[i] = v;
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = s.step();
}

// Coefficient of a glide with time constant tau seconds stepped once per `samples` samples.
inline float smoother_coefficient(float tau, float rate, float samples = 1.0f) {
  return 1.0f - std::exp(-samples / (tau * rate));
}

}  // namespace vq
