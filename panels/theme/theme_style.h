// The shared drawing pieces' figures: the caption style, the scope frame and the legend row.
#pragma once

#include <cstdint>

namespace vq::theme_style::caption {

inline constexpr float kSize = 9.5f;

}  // namespace vq::theme_style::caption

namespace vq::theme_style::scope {

inline constexpr uint32_t kInner = 0xff0c0b0a;
inline constexpr uint32_t kOuter = 0xff2e2926;
inline constexpr float kInnerRounding = 4.0f;
inline constexpr float kOuterRounding = 5.0f;
inline constexpr int kOuterOver = 1;

}  // namespace vq::theme_style::scope

namespace vq::theme_style::legend {

inline constexpr float kEntryGap = 12.0f;
inline constexpr float kMiddle = 10.0f;  // the row's middle below its top
inline constexpr float kInset = 8.0f;
inline constexpr float kTitleGap = 14.0f;
inline constexpr float kHintSize = 9.0f;
inline constexpr float kEntrySize = 9.5f;

}  // namespace vq::theme_style::legend

namespace vq::theme_style::arc {

inline constexpr float kStep = 0.07f;  // radians between the points of an arc

}  // namespace vq::theme_style::arc
