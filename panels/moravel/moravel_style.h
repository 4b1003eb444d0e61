// The Moravel page's colours and the small colour and font helpers its files share.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::moravel {

inline constexpr uint32_t kPage = hex_word(0x0f0c0b);
inline constexpr uint32_t kText = hex_word(0xf1e7dc);
inline constexpr uint32_t kDim = hex_word(0xa8988a);
inline constexpr uint32_t kLabel = hex_word(0x6f6359);
inline constexpr uint32_t kAccent = hex_word(0xff5c35);
inline constexpr uint32_t kAmber = hex_word(0xf6bd5a);
inline constexpr uint32_t kRed = hex_word(0xd93b4a);
inline constexpr uint32_t kGreen = hex_word(0x58b98a);
inline constexpr uint32_t kGlide = hex_word(0xff8f3f);
inline constexpr uint32_t kBoxFill = hex_word(0x1d1815);
inline constexpr uint32_t kBoxHover = hex_word(0x241e1a);
inline constexpr uint32_t kBoxStroke = hex_word(0x302721);
inline constexpr uint32_t kWell = hex_word(0x0a0807);
inline constexpr uint32_t kInactive = hex_word(0x3a302a);

// ImGui's current font where a face was not baked (window-less frames).
inline ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

// Every premultiplied channel times k/255, rounded.
inline constexpr uint32_t faded(uint32_t c, uint8_t k) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) out |= ((((c >> sh) & 0xffu) * k + 127u) / 255u) << sh;
  return out;
}

// A moved towards b by k, per channel, rounded and clamped.
inline uint32_t mix_colour(uint32_t a, uint32_t b, float k) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const auto x = static_cast<float>((a >> sh) & 0xffu), y = static_cast<float>((b >> sh) & 0xffu);
    out |= static_cast<uint32_t>(std::clamp(std::round(x + (y - x) * k), 0.0f, 255.0f)) << sh;
  }
  return out;
}

}  // namespace vq::moravel
