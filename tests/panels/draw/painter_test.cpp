// Spaced text: the letters move apart by exactly the spacing, the rectangle grows by it between letters
// (a letter of several UTF-8 bytes counts once), and the anchors hold. A name with a newline or another
// control character stays on its line: the character shows as the replacement character.
#include "panels/draw/painter.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "panels/widgets/controls.h"
#include "panels/yorl/yorl_paint.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

// What one spaced drawing leaves behind: the rectangle it answers as left, top, right and bottom,
// and one entry per glyph in drawing order.
struct Drawn {
  ImVec4 rect;
  std::vector<float> glyph_left;  // each glyph quad's left edge
};

// Draws the text once in a frame of its own with the anchor at (200, 40), then reads the new
// vertices back. Every call has its own frames and store, so two calls differ only by their
// arguments.
Drawn draw_spaced(const std::string& text, float spacing, Align align) {
  test::ToolkitFrames frames;
  test::FakeStore store{"plugin", {}};
  Drawn out;
  frames.frame_over(store, 0, 0, false, [&](PanelContext&) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // The window's list may already hold vertices, so only those added after this point belong to
    // the text.
    const int from = dl.VtxBuffer.Size;
    Painter p(&dl);
    out.rect = p.spaced_text(ImGui::GetFont(), 8.8f, 200, 40, align, 0xffffffffu, text, spacing);
    // A glyph is four vertices and the first lies on its left edge. Testing i + 3 keeps the loop
    // inside the buffer if a last group is incomplete.
    for (int i = from; i + 3 < dl.VtxBuffer.Size; i += 4) out.glyph_left.push_back(dl.VtxBuffer[i].pos.x);
  });
  return out;
}

TEST(SpacedText, LettersMoveApartByTheSpacing) {
  struct Case {
    const char* text;
    // Characters, not bytes: the second text is five bytes but three letters.
    int letters;
  } cases[] = {{"NOTES", 5}, {"\xc3\x89T\xc3\x89", 3}, {"A", 1}};
  for (const Case& c : cases) {
    const Drawn plain = draw_spaced(c.text, 0.0f, Align::Left);
    const Drawn spaced = draw_spaced(c.text, 1.5f, Align::Left);
    // The sizes are asserted because the loop below reads both vectors with one index.
    ASSERT_EQ(spaced.glyph_left.size(), static_cast<size_t>(c.letters)) << c.text;
    ASSERT_EQ(plain.glyph_left.size(), spaced.glyph_left.size()) << c.text;
    for (size_t i = 0; i < spaced.glyph_left.size(); ++i)
      EXPECT_NEAR(spaced.glyph_left[i] - plain.glyph_left[i], 1.5f * static_cast<float>(i), 1e-4) << c.text;
    EXPECT_FLOAT_EQ(spaced.rect.x, 200.0f);
    // There is one gap fewer than there are letters: NOTES grows by 4 x 1.5 = 6, and the single A
    // does not grow at all.
    EXPECT_NEAR((spaced.rect.z - spaced.rect.x) - (plain.rect.z - plain.rect.x), 1.5f * (c.letters - 1), 1e-4)
        << c.text;
    // Top plus bottom is twice the middle, so an anchor at 40 gives 80.
    EXPECT_NEAR(spaced.rect.y + spaced.rect.w, 80.0f, 1e-4) << "centred on y";
  }
  const Drawn right = draw_spaced("NOTES", 1.5f, Align::Right);
  EXPECT_FLOAT_EQ(right.rect.z, 200.0f);
  // Left plus right is likewise twice the anchor of 200.
  const Drawn centre = draw_spaced("NOTES", 1.5f, Align::Center);
  EXPECT_NEAR(centre.rect.x + centre.rect.z, 400.0f, 1e-4);
}

// Every glyph quad a drawing adds (corners and texture corners), and the rectangle it answers.
struct Quads {
  ImVec4 rect{};
  std::vector<ImDrawVert> verts;
};

// Runs the callback in a fresh frame and copies out the vertices it added. Equal callbacks start
// from equal state, which lets the results be compared exactly.
Quads quads_of(const std::function<ImVec4(Painter&)>& draw) {
  test::ToolkitFrames frames;
  test::FakeStore store{"plugin", {}};
  Quads out;
  frames.frame_over(store, 0, 0, false, [&](PanelContext&) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const int from = dl.VtxBuffer.Size;
    Painter p(&dl);
    out.rect = draw(p);
    out.verts.assign(dl.VtxBuffer.Data + from, dl.VtxBuffer.Data + dl.VtxBuffer.Size);
  });
  return out;
}

// Compares without a tolerance, because a stored name and its shown form should go through the
// same arithmetic.
void expect_same_quads(const Quads& got, const Quads& want, const std::string& what) {
  EXPECT_EQ(got.rect.y, want.rect.y) << what;
  EXPECT_EQ(got.rect.z, want.rect.z) << what;
  EXPECT_EQ(got.rect.w, want.rect.w) << what;
  // This ends only the helper, not the calling test, and keeps the loop from reading past the
  // shorter list.
  ASSERT_EQ(got.verts.size(), want.verts.size()) << what;
  for (size_t i = 0; i < got.verts.size(); ++i) {
    EXPECT_EQ(got.verts[i].pos.x, want.verts[i].pos.x) << what << " vertex " << i;
    EXPECT_EQ(got.verts[i].pos.y, want.verts[i].pos.y) << what << " vertex " << i;
    EXPECT_EQ(got.verts[i].uv.x, want.verts[i].uv.x) << what << " vertex " << i;
    EXPECT_EQ(got.verts[i].uv.y, want.verts[i].uv.y) << what << " vertex " << i;
  }
}

// A name as stored and as a one-line text shows it.
struct NameCase {
  std::string stored, shown;
};
// Has to stand before kNames, whose initialisers use it: objects of one file are built in the
// order they are written.
const std::string kStandIn = "\xEF\xBF\xBD";  // U+FFFD
const NameCase kNames[] = {
    {"a\nb", "a" + kStandIn + "b"},
    {"a\r\nb", "a" + kStandIn + kStandIn + "b"},
    {"a\tb", "a" + kStandIn + "b"},
    {std::string("a\0b", 3), "a" + kStandIn + "b"},
    {"\x7fKit\x1f", kStandIn + "Kit" + kStandIn},
};

TEST(SingleLineText, AControlCharacterDrawsAsTheStandInOnTheSameLine) {
  // Gives the height of one line at this size; a name that broke its line would answer a taller
  // rectangle.
  const Quads one_line = quads_of(
      [](Painter& p) { return p.text(ImGui::GetFont(), 13.0f, 50, 40, Align::Left, 0xffffffffu, "ab"); });
  for (const NameCase& c : kNames) {
    const auto text = [&](const std::string& s) {
      return quads_of(
          [&](Painter& p) { return p.text(ImGui::GetFont(), 13.0f, 50, 40, Align::Center, 0xffffffffu, s); });
    };
    const Quads got = text(c.stored);
    expect_same_quads(got, text(c.shown), "text " + c.shown);
    const auto letters = std::count_if(c.shown.begin(), c.shown.end(),
                                       [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
    EXPECT_EQ(got.verts.size(), static_cast<size_t>(4 * letters)) << "every character shows: " << c.shown;
    EXPECT_EQ(got.rect.w - got.rect.y, one_line.rect.w - one_line.rect.y) << c.shown;
    // Right alignment places the text by its measured width, so measuring the raw bytes
    // differently from the drawn ones would shift every quad.
    const auto spaced = [&](const std::string& s) {
      return quads_of([&](Painter& p) {
        return p.spaced_text(ImGui::GetFont(), 13.0f, 50, 40, Align::Right, 0xffffffffu, s, 0.9f);
      });
    };
    expect_same_quads(spaced(c.stored), spaced(c.shown), "spaced " + c.shown);
  }
}

// Both one-line cutters: the toolkit's and the one the synth panels share.
TEST(SingleLineText, ACutNameIsMeasuredAsItIsDrawn) {
  using Cutter = std::function<void(Painter&, const std::string&)>;
  const std::pair<const char*, Cutter> cutters[] = {
      {"elided",
       [](Painter& p, const std::string& s) {
         paint_text_elided(p, ImGui::GetFont(), ImVec2(20, 30), ImVec2(140, 50), s, 13.0f, 0xffffffffu);
       }},
      {"cut",
       [](Painter& p, const std::string& s) {
         paint_text_cut(p, ImGui::GetFont(), ImVec2(20, 30), ImVec2(140, 50), s, 13.0f, 0xffffffffu, 0);
       }},
  };
  // Long enough to overflow the 120 pixels between x = 20 and x = 140, so both cutters really have
  // to cut.
  const std::string tail = " and a long rest of the name that cannot fit";
  for (const auto& [what, cutter] : cutters) {
    for (const NameCase& c : kNames) {
      const auto cut = [&](const std::string& s) {
        // The cutters' answer is not used; an empty rectangle takes its place and the quads carry
        // the comparison.
        return quads_of([&](Painter& p) {
          cutter(p, s);
          return ImVec4();
        });
      };
      const Quads got = cut(c.stored + tail);
      expect_same_quads(got, cut(c.shown + tail), std::string(what) + " " + c.shown);
      // A second line would fall below 50, and a cut measured too short would run past 140.
      for (const ImDrawVert& v : got.verts) {
        EXPECT_GE(v.pos.y, 30.0f) << what << " " << c.shown;
        EXPECT_LE(v.pos.y, 50.0f) << what << " " << c.shown;
        EXPECT_LE(v.pos.x, 140.0f) << what << " " << c.shown;
      }
    }
  }
}

}  // namespace
}  // namespace vq
