// The basic synth and drum machine panels' colours, one namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::instruments_style::drums {

inline constexpr uint32_t kAccent = 0xff45a5e3;
inline constexpr uint32_t kPadRest = 0xff332e2a;
inline constexpr uint32_t kPadLine = 0xff0c0b0a;
inline constexpr uint32_t kDarkText = 0xff0e1417;
inline constexpr uint32_t kDivider = 0xff35302c;
inline constexpr uint32_t kSecondRow = 0xffa9a09a;

}  // namespace vq::instruments_style::drums

namespace vq::instruments_style::synth {

inline constexpr uint32_t kAccent = 0xff6a6ad4;
inline constexpr uint32_t kLetters = 0xffa9a09a;
inline constexpr uint32_t kGuide = 0xff2d2825;
inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kFilter = 0xffc8b34f;
inline constexpr uint32_t kLevelWell = 0xff332e2a;

}  // namespace vq::instruments_style::synth
