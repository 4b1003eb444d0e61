// The nine curve shapes as inline functions, so that per-curve sample loops can inline them; the public
// saturation_curve dispatches to the same code. The knee curves of order 2.5, 4 and 8 switch to an
// algebraically equal form for huge inputs, where |x|^n would overflow and the ratio collapse to 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/dsp/common/fast_tanh.h"
#include "engine/dsp/common/lanes.h"

namespace vq::sat {

inline float limit(float x, float lo, float hi) { return std::clamp(x, lo, hi); }
inline lanes::F4 limit(lanes::F4 x, float lo, float hi) { return lanes::clamp(x, lo, hi); }

// Past this magnitude |x|^n can overflow a float for the knee curves; below it the direct form is used.
inline constexpr float kKneeDirectLimit = 1e4f;

// x / (1 + |x|^n)^(1/n) for large |x|: sign(x) / (1 + |x|^-n)^(1/n).
inline float knee_large(float x, float n, float inv_n) {
  return std::copysign(1.0f / std::pow(1.0f + std::pow(std::fabs(x), -n), inv_n), x);
}

// soft, hard, tube and tape also take four lanes (T = lanes::F4) with the scalar form's values.
template <typename T>
inline T soft(T x) {
  return fast_tanh(x);
}

inline float warm(float x) {
  if (x >= 0.0f) return 1.0f - std::exp(-x);
  return (1.0f - std::exp(0.7f * x)) / -0.7f;
}

template <typename T>
inline T hard(T x) {
  return limit(x, -1.0f, 1.0f);
}

inline float fuzz(float x) {
  const float t = fast_tanh(3.0f * x);
  return std::copysign(std::pow(std::fabs(t), 0.6f), t);
}

template <typename T>
inline T tube(T x) {
  const T c = limit(x, -12.0f, 12.0f);
  return (fast_tanh(c + 0.3f) - 0.2913126f) / 0.9151371f;
}

inline float console(float x) {
  const float even = 0.05f * x * x / (x * x + 1.0f);
  const float ax = std::fabs(x);
  if (ax <= kKneeDirectLimit) return x / std::pow(1.0f + std::pow(ax, 2.5f), 0.4f) + even;
  if (x != x) return x;
  return knee_large(x, 2.5f, 0.4f) + 0.05f / (1.0f + 1.0f / (x * x));
}

template <typename T>
inline T tape(T x) {
  const T c = limit(x, -12.0f, 12.0f);
  return fast_tanh(c + 0.08f * c * c / (c * c + 1.0f));
}

inline float pentode(float x) {
  if (x >= 0.0f) {
    if (x <= kKneeDirectLimit) return x / std::pow(1.0f + std::pow(x, 4.0f), 0.25f);
    return knee_large(x, 4.0f, 0.25f);
  }
  return (1.0f - std::exp(1.8f * std::max(x, -20.0f))) / -1.8f;
}

inline float transistor(float x) {
  const float a = 2.0f * x + 0.15f;
  const float aa = std::fabs(a);
  if (aa <= kKneeDirectLimit) return (a / std::pow(1.0f + std::pow(aa, 8.0f), 0.125f) - 0.15f) * 0.5f;
  if (a != a) return a;
  return (knee_large(a, 8.0f, 0.125f) - 0.15f) * 0.5f;
}

template <uint8_t Mode>
inline float shape(float x) {
  if constexpr (Mode == 0)
    return soft(x);
  else if constexpr (Mode == 1)
    return warm(x);
  else if constexpr (Mode == 2)
    return hard(x);
  else if constexpr (Mode == 3)
    return fuzz(x);
  else if constexpr (Mode == 4)
    return tube(x);
  else if constexpr (Mode == 5)
    return console(x);
  else if constexpr (Mode == 6)
    return tape(x);
  else if constexpr (Mode == 7)
    return pentode(x);
  else
    return transistor(x);
}

// In place over `count` values (a multiple of four), each becoming shape<Mode> of it; `scratch` holds
// `count` values. Any thread; no allocation.
template <uint8_t Mode>
inline void shape_block(float* v, float* scratch, size_t count) {
  using lanes::F4;
  if constexpr (Mode == 2) {
    for (size_t j = 0; j < count; j += 4) lanes::store(v + j, hard(lanes::load(v + j)));
  } else if constexpr (Mode == 0) {
    fast_tanh_block(v, scratch, count);
  } else if constexpr (Mode == 4) {
    for (size_t j = 0; j < count; j += 4) {
      lanes::store(v + j, limit(lanes::load(v + j), -12.0f, 12.0f) + 0.3f);
    }
    fast_tanh_block(v, scratch, count);
    for (size_t j = 0; j < count; j += 4) lanes::store(v + j, (lanes::load(v + j) - 0.2913126f) / 0.9151371f);
  } else if constexpr (Mode == 6) {
    for (size_t j = 0; j < count; j += 4) {
      const F4 c = limit(lanes::load(v + j), -12.0f, 12.0f);
      lanes::store(v + j, c + 0.08f * c * c / (c * c + 1.0f));
    }
    fast_tanh_block(v, scratch, count);
  } else {
    for (size_t j = 0; j < count; ++j) v[j] = shape<Mode>(v[j]);
  }
}

}  // namespace vq::sat
