// The letters a rendered toolkit frame drew, read back from its draw data.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace vq::test {

// One letter drawn: its rectangle (x0, y0, x1, y1) and colour word.
struct DrawnGlyph {
  ImVec4 box;
  ImU32 colour;
};

// The letters the last rendered frame drew, in drawing order. Every quad textured off the atlas's white
// pixel counts, so lines must be drawn without the atlas's line texture (ImGuiStyle::AntiAliasedLinesUseTex
// off before the frame).
inline std::vector<DrawnGlyph> drawn_glyphs() {
  std::vector<DrawnGlyph> out;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return out;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    int run = 0;
    ImVec4 box;
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.uv.x == white.x && v.uv.y == white.y) {
        run = 0;
        continue;
      }
      box = run == 0 ? ImVec4(v.pos.x, v.pos.y, v.pos.x, v.pos.y)
                     : ImVec4(std::min(box.x, v.pos.x), std::min(box.y, v.pos.y), std::max(box.z, v.pos.x),
                              std::max(box.w, v.pos.y));
      if (++run == 4) {  // a letter is one quad
        out.push_back({box, v.col});
        run = 0;
      }
    }
  }
  return out;
}

}  // namespace vq::test
