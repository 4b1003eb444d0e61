// The footer's status message: a long one is cut before the link instead of running over it, a short one
// shows whole, and a name with a newline in it stays on the footer's line.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panels/draw/painter.h"
#include "panels/root/panel_state.h"
#include "panels/root/root.h"
#include "panels/root/root_style.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

constexpr float kWidth = 720, kHeight = 560;

// The corners of what the root drew in the link's colour inside the footer, or in the error colour anywhere.
std::vector<ImVec2> footer_corners(const std::string& status, bool link_colour) {
  const PanelRow row{"vlq:x", false};
  PanelState state = make_panel_state(row);
  const EditorPalette pal = editor_palette(state);
  test::FakeStore store("vlq:x", {{"mix", 0, 1, 0.5}});
  test::ToolkitFrames tk;
  tk.services.status = StatusMessage{status, true, 0.0};
  std::vector<ImVec2> out;
  tk.frame_over(store, -1, -1, false, [&](PanelContext& ctx) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    editor_root(state, ctx, pal, kWidth, kHeight);
    const ImU32 want = straight_alpha(link_colour ? pal.muted : root_style::footer::kError);
    for (const ImDrawVert& v : dl.VtxBuffer)
      if (v.col == want && (!link_colour || v.pos.y >= kHeight - kFooterHeight)) out.push_back(v.pos);
  });
  return out;
}

float rightmost(const std::vector<ImVec2>& pts) {
  float x = -1e9f;
  for (const ImVec2& p : pts) x = std::max(x, p.x);
  return x;
}

TEST(Footer, ALongStatusIsCutBeforeTheLink) {
  std::string path = "cannot read /home/someone/Music/Velquor/Kits";
  while (path.size() < 400) path += "/a rather long folder name";
  const std::vector<ImVec2> link = footer_corners(path, true);
  ASSERT_FALSE(link.empty());
  float link_left = 1e9f;
  for (const ImVec2& p : link) link_left = std::min(link_left, p.x);
  const std::vector<ImVec2> status = footer_corners(path, false);
  ASSERT_FALSE(status.empty());
  EXPECT_LT(rightmost(status), link_left);
  // A short one keeps every letter.
  EXPECT_EQ(footer_corners("no such preset", false).size(), 4u * 12u);
}

TEST(Footer, AStatusNamingAFileWithANewlineStaysInTheFooter) {
  for (const char* text : {"cannot read a\nb.wav", "cannot read a\r\n\nb.wav"}) {
    const std::vector<ImVec2> status = footer_corners(text, false);
    ASSERT_FALSE(status.empty()) << text;
    for (const ImVec2& p : status) {
      EXPECT_GE(p.y, kHeight - kFooterHeight) << text;
      EXPECT_LE(p.y, kHeight) << text;
    }
  }
}

}  // namespace
}  // namespace vq
