// The parameter menus' colours and figures: the learning line and the pulsing outline of a control that
// waits for a controller.
#pragma once

#include <cstdint>

namespace vq::param_style::learn {

inline constexpr uint32_t kWaitingText = 0xffa9a09a;
inline constexpr float kPulseRate = 4.0f;  // radians a second
inline constexpr float kPulseDepth = 0.4f;
inline constexpr float kPulseFloor = 0.45f;
inline constexpr float kLineHalf = 0.75f;
inline constexpr int kOver = 4;                                             // the outline outside the control
inline constexpr uint8_t kOutlineR = 92, kOutlineG = 214, kOutlineB = 255;  // straight, not premultiplied
inline constexpr float kRounding = 6.0f;
inline constexpr float kWidth = 1.5f;

}  // namespace vq::param_style::learn
