// Every row's editor at its default and smallest size, read back from its draw lists: no text is cut by
// the rectangle it is drawn in, no two texts are drawn over each other or run into each other, and the
// texts an editor once lost at one of its sizes are there at both. Texts inside pictures (drawn once into
// textures) are not read.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/gui/sizes.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/glyph_check.h"

namespace vq::test {
namespace {

// The texts of the frame the editor drew last.
DrawnTexts texts_in(HostedEditor& h) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(h.state().imgui);
  DrawnTexts out = drawn_texts(ImGui::GetDrawData());
  ImGui::SetCurrentContext(previous);
  return out;
}

// Texts an editor once lost at one of its sizes: each is drawn whole at the default and the smallest size.
struct KeptTexts {
  std::string_view row;
  std::vector<std::string_view> texts;
};
const std::vector<KeptTexts>& kept_texts() {
  static const std::vector<KeptTexts> rows = {
      {"eq", {"20k", "10k", "RANGE", "ANALYZER"}},
  };
  return rows;
}

// The check itself, on texts drawn by hand in a window-less frame: a text over another, a text cut by its
// clip rectangle, two texts with no space between them, and texts apart that pass.
TEST(EditorLegibility, TheCheckFindsOverlapsCutsAndTouchingTexts) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  unsigned char* px = nullptr;
  int tw = 0, th = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  io.DisplaySize = ImVec2(400, 300);
  const auto faults_of = [](const std::function<void(ImDrawList&)>& draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("##check", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw(*ImGui::GetWindowDrawList());
    ImGui::End();
    ImGui::Render();
    return unreadable_texts(drawn_texts(ImGui::GetDrawData()));
  };
  const ImU32 grey = IM_COL32(200, 200, 200, 255), amber = IM_COL32(230, 160, 60, 255);
  EXPECT_TRUE(faults_of([&](ImDrawList& l) {
                l.AddText(ImVec2(20, 20), grey, "HOLDING");
                l.AddText(ImVec2(120, 20), amber, "0.0 dB");
                l.AddText(ImVec2(20, 60), grey, "TARGET -18 dB");
              }).empty());
  const auto over = faults_of([&](ImDrawList& l) {
    l.AddText(ImVec2(20, 20), grey, "HOLDING NO VOICE");
    l.AddText(ImVec2(60, 21), amber, "0.0 dB");
  });
  ASSERT_FALSE(over.empty());
  for (const std::string& f : over) EXPECT_NE(f.find("overlaps"), std::string::npos) << f;
  const auto cut = faults_of([&](ImDrawList& l) {
    l.PushClipRect(ImVec2(10, 10), ImVec2(200, 26), true);
    l.AddText(ImVec2(20, 20), grey, "F3");
    l.PopClipRect();
  });
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("\"F3\""), std::string::npos) << cut[0];
  EXPECT_NE(cut[0].find("cut"), std::string::npos) << cut[0];
  const auto touching = faults_of([&](ImDrawList& l) {
    l.AddText(ImVec2(20, 20), grey, "warehouse");
    l.AddText(ImVec2(20 + ImGui::CalcTextSize("warehouse").x, 20), amber, "KEY");
  });
  ASSERT_EQ(touching.size(), 1u);
  EXPECT_NE(touching[0].find("runs into"), std::string::npos) << touching[0];
  ImGui::DestroyContext(imgui);
  ImGui::SetCurrentContext(previous);
}

TEST(EditorLegibility, NoTextIsCutOrDrawnOverAnother) {
  VQ_NEED_DISPLAY();
  const char* only = std::getenv("VELQUOR_LEGIBILITY_ROW");
  for (const PluginRow& row : plugin_rows()) {
    if (only && *only && row.id != only) continue;
    const EditorSizeSpec spec = editor_size_spec(row.id);
    for (const auto& [w, hgt] :
         {std::pair{spec.default_width, spec.default_height}, std::pair{spec.min_width, spec.min_height}}) {
      HostedEditor h(row.id);
      ASSERT_TRUE(h.open()) << row.id;
      ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << row.id;
      h.frames(4);
      maybe_save_shot(h.capture(), row.id + "_" + std::to_string(w) + "x" + std::to_string(hgt));
      const DrawnTexts texts = texts_in(h);
      for (const std::string& fault : unreadable_texts(texts))
        ADD_FAILURE() << row.id << " " << w << "x" << hgt << ": " << fault;
      for (const KeptTexts& kept : kept_texts()) {
        if (kept.row != row.id) continue;
        for (std::string_view t : kept.texts)
          EXPECT_TRUE(std::any_of(texts.runs.begin(), texts.runs.end(),
                                  [&](const DrawnText& r) { return r.text == t; }))
              << row.id << " " << w << "x" << hgt << " does not show \"" << t << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace vq::test
