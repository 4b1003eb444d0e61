// The Kottel page's colours and small drawing helpers, shared by its sections.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/draw/painter.h"
#include "panels/kottel/kottel_panel.h"
#include "panels/theme/colour.h"

namespace vq::kottel {

inline constexpr uint32_t kAmber = rgb_word(242, 181, 68);
inline constexpr uint32_t kLight = rgb_word(217, 220, 225);
inline constexpr uint32_t kSoft = rgb_word(154, 160, 169);
inline constexpr uint32_t kGrey = rgb_word(110, 117, 127);
inline constexpr uint32_t kLine = rgb_word(30, 33, 38);
inline constexpr uint32_t kSection = rgb_word(16, 18, 21);
inline constexpr uint32_t kPage = rgb_word(10, 11, 13);
inline constexpr uint32_t kWell = rgb_word(13, 14, 16);
inline constexpr uint32_t kCell = rgb_word(23, 25, 29);
inline constexpr uint32_t kCellHover = rgb_word(33, 36, 41);
inline constexpr uint32_t kDark = rgb_word(23, 20, 14);
inline constexpr uint32_t kMuteColour = rgb_word(201, 122, 58);
inline constexpr uint32_t kSoloColour = rgb_word(217, 184, 60);
inline constexpr uint32_t kEdge = rgb_word(10, 11, 12);
inline constexpr uint32_t kEdgeOuter = rgb_word(38, 41, 46);

// ImGui's current font where a face was not baked (window-less frames).
inline ImFont* ui(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }
inline ImFont* label_font(const EditorFonts& f) { return f.label ? f.label : ui(f); }
inline ImFont* mono(const EditorFonts& f) { return f.mono_small ? f.mono_small : ui(f); }

// A section caption: 8.8 points, letter-spaced, grey, left edge at x, centred on y.
inline ImVec4 caption(Painter& p, const EditorFonts& f, float x, float y, std::string_view text) {
  return p.text(label_font(f), 8.8f, x, y, Align::Left, kGrey, text);
}

// Two outlines around a graph or strip.
inline void well_border(Painter& p, ImVec2 min, ImVec2 max) {
  p.list()->AddRect(min, max, straight_alpha(kEdge), 4.0f);
  p.list()->AddRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1), straight_alpha(kEdgeOuter),
                    5.0f);
}

// Names of the header's mix selector, reused every frame.
inline std::vector<std::string>& mix_names_scratch() {
  static std::vector<std::string> names;
  return names;
}

void kottel_mark(Painter& p, ImVec2 centre, float d, uint32_t colour);

}  // namespace vq::kottel
