// The modulation panels' colours (chorus, the LFO views, phaser, flanger and tremolo), one namespace per
// panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::modulation_style::chorus {

inline constexpr uint32_t kAccent = 0xffef8d5b;
inline constexpr uint32_t kRight = 0xffc8b34f;
inline constexpr uint32_t kRightBand = 0x14100e06;
inline constexpr uint32_t kGrid = 0xff201c1a;
inline constexpr uint32_t kRule = 0xff2d2825;
inline constexpr uint32_t kLabel = 0xff7f756e;

}  // namespace vq::modulation_style::chorus

namespace vq::modulation_style::mod_helpers {

inline constexpr uint32_t kGrid = 0xff201c1a;
inline constexpr uint32_t kMidLine = 0xff2d2825;
inline constexpr uint32_t kRight = 0xffc8b34f;
inline constexpr uint32_t kRightCurve = 0xe5b4a147;
inline constexpr uint32_t kLabel = 0xff7f756e;
inline constexpr uint32_t kMarkerLine = 0x1e1e1e1e;
inline constexpr uint32_t kDisc = 0xff100e0d;

}  // namespace vq::modulation_style::mod_helpers

namespace vq::modulation_style::mod_panels {

inline constexpr uint32_t kRight = 0xffc8b34f;

}  // namespace vq::modulation_style::mod_panels
