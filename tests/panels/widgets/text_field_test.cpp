// The toolkit's text field: its text at the asked size, centred in its rectangle, editing the buffer in
// place without ever overrunning it, and leaving the font as it found it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstring>
#include <vector>

#include "panels/widgets/controls.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

// The corners of the glyph quads drawn from vertex `from` on (the white-pixel vertices are frames).
std::vector<ImVec2> glyph_corners(const ImDrawList& dl, int from) {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  std::vector<ImVec2> out;
  for (int i = from; i < dl.VtxBuffer.Size; ++i) {
    const ImDrawVert& v = dl.VtxBuffer[i];
    if (v.uv.x != white.x || v.uv.y != white.y) out.push_back(v.pos);
  }
  return out;
}

struct Field {
  test::ToolkitFrames frames;
  test::FakeStore store{"plugin", {}};
  std::array<char, 8> buffer{};
  bool changed = false;
  std::vector<ImVec2> field_glyphs, reference_glyphs;
  ImVec2 item_min, item_max;
  float font_before = 0.0f, font_after = 0.0f;

  void frame(float x, float y, bool down, float size = 11.0f) {
    frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      font_before = ImGui::GetFontSize();
      const int start = dl.VtxBuffer.Size;
      changed = text_field(ctx, ImVec2(100, 50), ImVec2(292, 68), "##search", "Search sad", buffer, size);
      item_min = ImGui::GetItemRectMin();
      item_max = ImGui::GetItemRectMax();
      font_after = ImGui::GetFontSize();
      field_glyphs = glyph_corners(dl, start);
      // The same text drawn directly at the size, at the field's padding and vertically centred.
      const int mark = dl.VtxBuffer.Size;
      const char* shown = buffer[0] != 0 ? buffer.data() : "Search sad";
      dl.AddText(ImGui::GetFont(), size, ImVec2(106, 50 + (18 - size) * 0.5f), 0xffffffff, shown);
      reference_glyphs = glyph_corners(dl, mark);
    });
  }
};

TEST(TextField, TheHintAndTheTextAreDrawnAtTheSizeCentredInTheBox) {
  for (const float size : {11.0f, 9.0f}) {
    Field f;
    f.frame(0, 0, false, size);
    EXPECT_EQ(f.item_min.x, 100.0f);
    EXPECT_EQ(f.item_min.y, 50.0f);
    EXPECT_EQ(f.item_max.x, 292.0f);
    EXPECT_EQ(f.item_max.y, 68.0f);
    EXPECT_EQ(f.font_after, f.font_before) << "the font size is put back";
    ASSERT_FALSE(f.reference_glyphs.empty());
    ASSERT_EQ(f.field_glyphs.size(), f.reference_glyphs.size()) << size;
    for (size_t i = 0; i < f.field_glyphs.size(); ++i) {
      EXPECT_NEAR(f.field_glyphs[i].x, f.reference_glyphs[i].x, 1e-3) << size << " corner " << i;
      EXPECT_NEAR(f.field_glyphs[i].y, f.reference_glyphs[i].y, 1e-3) << size << " corner " << i;
    }
  }
}

TEST(TextField, TypingEditsTheBufferInPlaceAndNeverOverrunsIt) {
  Field f;
  f.frame(150, 59, false);  // hover, press, release: the field takes the keyboard
  f.frame(150, 59, true);
  f.frame(150, 59, false);
  ImGui::SetCurrentContext(f.frames.imgui);
  ImGui::GetIO().AddInputCharactersUTF8("sad");
  f.frame(150, 59, false);
  EXPECT_TRUE(f.changed);
  EXPECT_STREQ(f.buffer.data(), "sad");
  f.frame(150, 59, false);
  EXPECT_FALSE(f.changed);
  ImGui::SetCurrentContext(f.frames.imgui);
  ImGui::GetIO().AddInputCharactersUTF8(" royal road");
  f.frame(150, 59, false);
  EXPECT_EQ(std::strlen(f.buffer.data()), f.buffer.size() - 1);
  EXPECT_STREQ(f.buffer.data(), "sad roy");
  // The typed text is drawn like the hint: at the size, where the hint was (the text cursor follows it).
  ASSERT_GE(f.field_glyphs.size(), f.reference_glyphs.size());
  for (size_t i = 0; i < f.reference_glyphs.size(); ++i)
    EXPECT_NEAR(f.field_glyphs[i].y, f.reference_glyphs[i].y, 1e-3) << i;
}

}  // namespace
}  // namespace vq
