// Per-widget memory goes with its toolkit context: an editor opened again, whose new context may sit at
// the old one's address, must not find the old drag records.
#include <gtest/gtest.h>
#include <imgui.h>

#include "panels/widgets/sense.h"

namespace vq {
namespace {

struct Held {
  float value = 0.0f;
};

TEST(WidgetMemory, RecordsEndWithTheirContextAndOthersStay) {
  ImGuiContext* a = ImGui::CreateContext();
  ImGuiContext* b = ImGui::CreateContext();
  ImGui::SetCurrentContext(a);
  memory_set<Held>(7, Held{0.25f});
  ImGui::SetCurrentContext(b);
  memory_set<Held>(7, Held{0.75f});
  ASSERT_EQ(id_memory<Held>().size(), 2u);

  ImGui::DestroyContext(a);
  EXPECT_EQ(id_memory<Held>().count({a, 7}), 0u);
  ImGui::SetCurrentContext(b);
  ASSERT_NE(memory_get<Held>(7), nullptr);
  EXPECT_EQ(memory_get<Held>(7)->value, 0.75f);

  // A context made afterwards starts empty, wherever it is.
  ImGuiContext* c = ImGui::CreateContext();
  ImGui::SetCurrentContext(c);
  EXPECT_EQ(memory_get<Held>(7), nullptr);
  memory_set<Held>(7, Held{0.5f});
  ImGui::DestroyContext(c);
  ImGui::DestroyContext(b);
  EXPECT_TRUE(id_memory<Held>().empty());
}

}  // namespace
}  // namespace vq
