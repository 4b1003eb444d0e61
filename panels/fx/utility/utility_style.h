// The imager panel's colours, one namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::utility_style::imager {

inline constexpr uint32_t kAccent = 0xffc8b34f;
inline constexpr uint32_t kStrong = 0xff2d2825;
inline constexpr uint32_t kWeak = 0xff201c1a;
inline constexpr uint32_t kNegative = 0xff4555e0;
inline constexpr uint32_t kPositive = 0xff7cb84c;
inline constexpr uint32_t kBassMono = 0xff45a5e3;
inline constexpr uint32_t kTrack = 0xff332e2a;

}  // namespace vq::utility_style::imager
