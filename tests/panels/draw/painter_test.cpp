// Spaced text: the letters move apart by exactly the spacing, the rectangle grows by it between letters
// (a letter of several UTF-8 bytes counts once), and the anchors hold.
#include "panels/draw/painter.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

struct Drawn {
  ImVec4 rect;
  std::vector<float> glyph_left;  // each glyph quad's left edge
};

Drawn draw_spaced(const std::string& text, float spacing, Align align) {
  test::ToolkitFrames frames;
  test::FakeStore store{"plugin", {}};
  Drawn out;
  frames.frame_over(store, 0, 0, false, [&](PanelContext&) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const int from = dl.VtxBuffer.Size;
    Painter p(&dl);
    out.rect = p.spaced_text(ImGui::GetFont(), 8.8f, 200, 40, align, 0xffffffffu, text, spacing);
    for (int i = from; i + 3 < dl.VtxBuffer.Size; i += 4) out.glyph_left.push_back(dl.VtxBuffer[i].pos.x);
  });
  return out;
}

TEST(SpacedText, LettersMoveApartByTheSpacing) {
  struct Case {
    const char* text;
    int letters;
  } cases[] = {{"NOTES", 5}, {"\xc3\x89T\xc3\x89", 3}, {"A", 1}};
  for (const Case& c : cases) {
    const Drawn plain = draw_spaced(c.text, 0.0f, Align::Left);
    const Drawn spaced = draw_spaced(c.text, 1.5f, Align::Left);
    ASSERT_EQ(spaced.glyph_left.size(), static_cast<size_t>(c.letters)) << c.text;
    ASSERT_EQ(plain.glyph_left.size(), spaced.glyph_left.size()) << c.text;
    for (size_t i = 0; i < spaced.glyph_left.size(); ++i)
      EXPECT_NEAR(spaced.glyph_left[i] - plain.glyph_left[i], 1.5f * static_cast<float>(i), 1e-4) << c.text;
    EXPECT_FLOAT_EQ(spaced.rect.x, 200.0f);
    EXPECT_NEAR((spaced.rect.z - spaced.rect.x) - (plain.rect.z - plain.rect.x), 1.5f * (c.letters - 1), 1e-4)
        << c.text;
    EXPECT_NEAR(spaced.rect.y + spaced.rect.w, 80.0f, 1e-4) << "centred on y";
  }
  const Drawn right = draw_spaced("NOTES", 1.5f, Align::Right);
  EXPECT_FLOAT_EQ(right.rect.z, 200.0f);
  const Drawn centre = draw_spaced("NOTES", 1.5f, Align::Center);
  EXPECT_NEAR(centre.rect.x + centre.rect.z, 400.0f, 1e-4);
}

}  // namespace
}  // namespace vq
