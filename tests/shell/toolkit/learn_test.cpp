// MIDI learn from a knob's menu through the shell's port: the controller binds in the audio thread and
// then moves the parameter, and the host is told of the move.
#include "panels/param/learn.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "panels/param/access.h"
#include "panels/widgets/knob.h"
#include "tests/shell/toolkit/toolkit_support.h"

namespace vq {
namespace {

using test::Block;
using test::UiHarness;

constexpr float kX = 100, kY = 100, kSize = 40;

auto knob(std::string_view name) {
  return [name](PanelContext& ctx) { param_knob(ctx, kX, kY, kSize, name, "MIX", 0xff45a5e3); };
}

// The menu offers MIDI learn; a controller then binds in the audio thread and moves the parameter.
TEST(Knob, MenuLearnsAControllerThatThenMovesTheParameter) {
  UiHarness h("compressor");
  ASSERT_TRUE(h.t.activate());
  const uint32_t mix = h.t.param_index("mix");
  h.frame(kX, kY, false, knob("mix"));
  h.frame(kX, kY, false, knob("mix"), true);  // right press opens the menu
  h.frame(kX, kY, false, knob("mix"), false);
  // Find the "MIDI Learn" entry of the open menu and click it.
  ImGuiWindow* menu = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) menu = w;
  ASSERT_NE(menu, nullptr) << "the parameter menu did not open";
  const ImVec2 item(menu->Pos.x + 20,
                    menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() * 0.5f);
  h.frame(item.x, item.y, false, knob("mix"));
  h.frame(item.x, item.y, true, knob("mix"));
  h.frame(item.x, item.y, false, knob("mix"));
  ASSERT_EQ(h.t.inst->shared->learning.load(), mix + 1);
  ASSERT_TRUE(learn_info(h.store, "mix")->is_learning);

  Block learn(32);
  learn.events.midi(0, 0xB0, 21, 10);
  learn.run(h.t);
  EXPECT_EQ(h.t.inst->shared->cc_map[21].load(), mix + 1);
  EXPECT_EQ(learn_info(h.store, "mix")->cc_label, "CC 21");

  Block move(32);
  move.events.midi(0, 0xB0, 21, 0);
  move.run(h.t);
  EXPECT_NEAR(h.live("mix"), 0.0, 1e-9);
  bool told = false;
  for (const auto* e : move.out_events.of_type(CLAP_EVENT_PARAM_VALUE))
    told = told ||
           reinterpret_cast<const clap_event_param_value_t*>(e)->param_id == h.t.inst->table->params[mix].id;
  EXPECT_TRUE(told);
  h.t.deactivate();
}

}  // namespace
}  // namespace vq
