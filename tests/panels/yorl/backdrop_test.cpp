// The window's backdrop behind the cards: every pixel that a card does not cover with its own opaque fill
// is painted by it, the cards' insides are left out, and what is painted is the whole window's gradient
// seen through clip rectangles, so its colours are those of one quad over the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "panels/theme/colour.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_widgets.h"
#include "tests/panels/yorl/yorl_fixture.h"

namespace vq::test {
namespace {

constexpr uint32_t kTop = hex_word(0x091a21), kBottom = hex_word(0x061116);

// Whether point (x, y) lies in the card's rounded rectangle (corner radius 6) shrunk by s.
bool in_card(ImVec4 r, float x, float y, float s) {
  constexpr float rad = 6.0f;
  if (x < r.x + s || x > r.z - s || y < r.y + s || y > r.w - s) return false;
  const float cx = std::clamp(x, r.x + rad, r.z - rad), cy = std::clamp(y, r.y + rad, r.w - rad);
  return std::hypot(x - cx, y - cy) <= rad - s;
}

// A latch narrower than its label (the output card's LEGATO GLIDE at the smallest editor size is 52
// points wide) keeps the label inside its box instead of running into the next latch.
TEST(YorlLatch, ALabelWiderThanItsLatchStaysInsideIt) {
  YorlEditor e;
  for (const float width : {52.0f, 90.0f}) {
    const ImVec4 box(100.0f, 100.0f, 100.0f + width, 118.0f);
    float left = 1e9f, right = -1e9f;
    e.tk.frame_over(e.store, -1, -1, false, [&](PanelContext& ctx) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const int before = list->VtxBuffer.Size;
      yorl_latch(ctx, box, e.store.snapshot(), *yorl_param_index("glide_legato"), "LEGATO GLIDE", yc::kPale);
      for (int i = before; i < list->VtxBuffer.Size; ++i) {
        left = std::min(left, list->VtxBuffer[i].pos.x);
        right = std::max(right, list->VtxBuffer[i].pos.x);
      }
    });
    EXPECT_GE(left, box.x - 1.0f) << width;
    EXPECT_LE(right, box.z + 1.0f) << width;
  }
}

TEST(YorlBackdrop, PaintsAllButTheCardsOpaqueInsidesWithTheWholeWindowsGradient) {
  YorlEditor e;
  const ImVec4 window(0, 0, 400, 300);
  // Cards side by side at fractional places, one overlapping two others, and one half cut off by a clip
  // rectangle: only its visible half hides the backdrop.
  const ImVec4 cards[] = {{20.5f, 30.25f, 180.0f, 140.0f},
                          {190.0f, 30.0f, 380.0f, 140.0f},
                          {100.0f, 120.0f, 300.0f, 200.0f},
                          {50.0f, 220.0f, 350.0f, 290.0f}};
  const ImVec4 cut(0, 0, 200.5f, 300);
  ImVec4 shown;  // the window's own clip: nothing was ever painted outside it
  e.tk.frame_over(e.store, -1, -1, false, [&](PanelContext& ctx) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter p(list);
    shown = ImVec4(list->GetClipRectMin().x, list->GetClipRectMin().y, list->GetClipRectMax().x,
                   list->GetClipRectMax().y);
    yorl_backdrop_begin(list);
    for (int k = 0; k < 3; ++k) yorl_card(p, yorl_ui_font(ctx.fonts), cards[k], "", "", yc::kAccent);
    list->PushClipRect(ImVec2(cut.x, cut.y), ImVec2(cut.z, cut.w), true);
    yorl_card(p, yorl_ui_font(ctx.fonts), cards[3], "", "", yc::kAccent);
    list->PopClipRect();
    yorl_backdrop_end(list, window, kTop, kBottom);
  });

  // The backdrop's commands come first in the window's list, each the one quad over the whole window.
  const ImDrawData* d = ImGui::GetDrawData();
  ASSERT_GE(d->CmdListsCount, 1);
  const ImDrawList& list = *d->CmdLists[d->CmdListsCount - 1];
  std::vector<ImVec4> painted;
  for (const ImDrawCmd& c : list.CmdBuffer) {
    bool whole = c.ElemCount == 6;
    for (unsigned k = 0; whole && k < 6; ++k) {
      const ImDrawVert& v =
          list.VtxBuffer[static_cast<int>(c.VtxOffset + list.IdxBuffer[static_cast<int>(c.IdxOffset + k)])];
      whole = (v.pos.x == window.x || v.pos.x == window.z) && (v.pos.y == window.y || v.pos.y == window.w) &&
              v.col == straight_alpha(v.pos.y == window.y ? kTop : kBottom);
    }
    if (!whole) break;
    painted.push_back(c.ClipRect);
  }
  ASSERT_FALSE(painted.empty());
  for (const ImVec4& c : painted) {
    EXPECT_GE(c.x, std::max(window.x, shown.x));
    EXPECT_GE(c.y, std::max(window.y, shown.y));
    EXPECT_LE(c.z, std::min(window.z, shown.z));
    EXPECT_LE(c.w, std::min(window.w, shown.w));
  }

  // A pixel the backdrop leaves out must be covered whole by the opaque part of a visible card (its
  // anti-aliased rim reaches half a pixel in), so the window looks as with the backdrop under everything.
  size_t left_out = 0;
  for (int py = 0; py < 300; ++py)
    for (int px = 0; px < 400; ++px) {
      const float x = static_cast<float>(px) + 0.5f, y = static_cast<float>(py) + 0.5f;
      if (x < shown.x || x >= shown.z || y < shown.y || y >= shown.w) continue;
      const bool is_painted = std::any_of(painted.begin(), painted.end(), [&](const ImVec4& c) {
        return x >= c.x && x < c.z && y >= c.y && y < c.w;
      });
      if (is_painted) continue;
      ++left_out;
      bool hidden = false;
      for (int k = 0; k < 4 && !hidden; ++k) {
        bool all = true;
        for (float cx : {x - 0.5f, x + 0.5f})
          for (float cy : {y - 0.5f, y + 0.5f})
            all = all && in_card(cards[k], cx, cy, 0.5f) && (k < 3 || (cx <= cut.z && cy <= cut.w));
        hidden = all;
      }
      EXPECT_TRUE(hidden) << "the window shows no backdrop at " << px << ", " << py;
    }
  // And it does leave them out: the cards' visible insides are most of their area.
  double inside = 0.0;
  for (int k = 0; k < 4; ++k) {
    const float right = k == 3 ? cut.z : cards[k].z;
    inside += (right - cards[k].x - 8.0f) * (cards[k].w - cards[k].y - 8.0f);
  }
  EXPECT_GT(static_cast<double>(left_out), 0.8 * inside);
}

}  // namespace
}  // namespace vq::test
