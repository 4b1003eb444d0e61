// The Yorl editor's MOD and FX pages under Xvfb through the project's host: a source dragged from the
// sources strip onto a knob writes a modulation row, a library unit clicked joins the chain, and a chain
// card dragged well below the strip leaves it. Pointer input is real (xdotool).
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/yorl/yorl_params.h"
#include "panels/yorl/yorl_panel_state.h"
#include "platform/x11_window.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"

namespace vq::test {
namespace {

double live(HostedEditor& h, std::string_view name) {
  const auto i = h.inst->table->index_of_name(name);
  return i ? h.inst->shared->live_value(*i) : -1.0;
}

// At the Yorl editor's 1280 × 800 the root hands its pages the body (10, 58) .. (1270, 771), above the
// footer.
constexpr float kBodyBottom = 771.0f;
struct YorlEditor : ::testing::Test {
  void SetUp() override {
    VQ_NEED_DISPLAY();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  }
  // Opens the FX page; the root point of the library's Reverb row there. Delay, Reverb and Shimmer are
  // the SPACE rows, after the eleven of DRIVE, TONE and MOVEMENT; the DYNAMICS rows follow, Compressor
  // first.
  std::pair<int, int> fx_page_reverb_row(HostedEditor& h) {
    h.state().panel.yorl->page = kYorlPageFx;
    h.frames(3);
    const float pitch = (kBodyBottom - 8.0f - 228.0f - 110.0f) / 17.0f;
    const float reverb_y = 228.0f + 4.0f * 20.0f + 12.0f * pitch + 3.0f * 2.0f + (pitch - 3.0f) / 2.0f;
    return root_of(h, 110, reverb_y);
  }
  void click(HostedEditor& h, std::pair<int, int> at) {
    xdotool({"mousemove", std::to_string(at.first), std::to_string(at.second)});
    h.frames_for(0.1);
    xdotool({"click", "1"});
  }
  // Opens the editor and clicks the Reverb row, which takes the keyboard; the row's root point once the
  // keyboard is held, none when it is not.
  std::optional<std::pair<int, int>> hold_the_keyboard_on_reverb(HostedEditor& h) {
    if (!h.open()) return std::nullopt;
    h.frames(3);
    const auto reverb = fx_page_reverb_row(h);
    click(h, reverb);
    if (!h.frames_until([&] { return keyboard_held(h); })) return std::nullopt;
    return reverb;
  }
  // Another top-level window, given the focus as a window manager gives it to a window clicked; held
  // open by the caller.
  std::unique_ptr<HostWindow> focus_another_window(HostedEditor& h) {
    auto made = HostWindow::create(200, 100);
    if (!std::holds_alternative<std::unique_ptr<HostWindow>>(made)) {
      ADD_FAILURE() << std::get<std::string>(made);
      return nullptr;
    }
    auto other = std::move(std::get<std::unique_ptr<HostWindow>>(made));
    other->show();
    h.frames_for(0.1);
    xdotool({"windowfocus", "--sync", std::to_string(other->xid())});
    return other;
  }
  void drag(HostedEditor& h, float x0, float y0, float x1, float y1) {
    const auto [ax, ay] = root_of(h, x0, y0);
    const auto [bx, by] = root_of(h, x1, y1);
    xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
    h.frames_for(0.1);
    xdotool({"mousedown", "1"});
    h.frames_for(0.1);
    xdotool({"mousemove", std::to_string(ax + 12), std::to_string(ay + 12)});
    h.frames_for(0.1);
    xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
    h.frames_for(0.15);
    xdotool({"mouseup", "1"});
    h.frames_for(0.2);
  }
};

TEST_F(YorlEditor, SourceDraggedOntoAKnobWritesAModulationRow) {
  HostedEditor h("yorl");
  ASSERT_TRUE(h.open());
  h.frames(3);
  h.state().panel.yorl->page = kYorlPageMod;
  h.state().panel.yorl->mod_source = 1;  // the amp envelope's card, with its knobs
  h.frames(3);
  maybe_save_shot(h.capture(), "yorl_mod");
  // The strip's rows are (inner height - 80) / 22 apart from y 86; LFO 1 leads the second group. The
  // amp envelope's ATTACK knob is the first of eight below its graph: the editor card is the body less
  // 134 points, the graph ends 34 + 42 above its inner bottom and the knob's centre is 27 below that.
  const float pitch = (kBodyBottom - 8.0f - 86.0f - 80.0f) / 22.0f;
  const float lfo1_y = 86.0f + 20.0f + 4.0f * pitch + 20.0f + (pitch - 3.0f) / 2.0f;
  const float knob_x = 242.0f + (919.8f - 232.0f - 20.0f) / 16.0f;
  const float knob_y = (kBodyBottom - 134.0f - 8.0f) - 34.0f - 42.0f + 27.0f;
  drag(h, 110, lfo1_y, knob_x, knob_y);
  EXPECT_EQ(live(h, "mod1_src"), 5.0);
  EXPECT_DOUBLE_EQ(live(h, "mod1_amt"), 0.2);
  EXPECT_FALSE(h.state().panel.yorl->mod_drag_active);  // ended once no button was held
}

TEST_F(YorlEditor, ALibraryClickPutsTheUnitInTheChain) {
  HostedEditor h("yorl");
  ASSERT_TRUE(h.open());
  h.frames(3);
  h.state().panel.yorl->page = kYorlPageFx;
  h.frames(3);
  ASSERT_LE(live(h, "fx_reverb_on"), 0.5);
  maybe_save_shot(h.capture(), "yorl_fx");
  // The library's rows are (inner height - 110) / 17 apart from y 228 under 20-point headings; Reverb is
  // the second unit of SPACE, after the eleven rows of DRIVE, TONE and MOVEMENT.
  const float pitch = (kBodyBottom - 8.0f - 228.0f - 110.0f) / 17.0f;
  const float reverb_y = 228.0f + 4.0f * 20.0f + 12.0f * pitch + 3.0f * 2.0f + (pitch - 3.0f) / 2.0f;
  const auto [x, y] = root_of(h, 110, reverb_y);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  h.frames_for(0.1);
  xdotool({"click", "1"});
  EXPECT_TRUE(h.frames_until([&] { return live(h, "fx_reverb_on") > 0.5; }));
  EXPECT_EQ(h.state().panel.yorl->fx_open_unit, uint8_t{8});
}

// The library rows also work from the keyboard: a clicked row holds the focus, Tab moves it along the list,
// Enter and Space add the focused unit, and Escape gives the keyboard back to the host.
TEST_F(YorlEditor, LibraryRowsTakeTheFocusAndAddTheirUnitFromTheKeyboard) {
  HostedEditor h("yorl");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const auto reverb = fx_page_reverb_row(h);
  for (const char* unit : {"fx_delay_on", "fx_reverb_on", "fx_shimmer_on", "fx_comp_on"})
    ASSERT_LE(live(h, unit), 0.5) << unit;
  EXPECT_FALSE(h.state().keyboard_wanted);
  click(h, reverb);
  ASSERT_TRUE(h.frames_until([&] { return live(h, "fx_reverb_on") > 0.5; }));
  ASSERT_TRUE(h.frames_until([&] { return keyboard_held(h); }));
  // Away from the list, so that no row is hovered while the keys work.
  const auto [ox, oy] = root_of(h, 640, 30);
  xdotool({"mousemove", std::to_string(ox), std::to_string(oy)});
  h.frames_for(0.1);

  press_key(h, "Tab");  // Reverb -> Shimmer
  EXPECT_LE(live(h, "fx_shimmer_on"), 0.5) << "Tab moves the focus and activates nothing";
  press_key(h, "Return");
  EXPECT_TRUE(h.frames_until([&] { return live(h, "fx_shimmer_on") > 0.5; }));
  EXPECT_EQ(h.state().panel.yorl->fx_open_unit, uint8_t{9});

  press_key(h, "Tab");  // Shimmer -> Compressor, the first of the next group
  EXPECT_LE(live(h, "fx_comp_on"), 0.5);
  press_key(h, "space");
  EXPECT_TRUE(h.frames_until([&] { return live(h, "fx_comp_on") > 0.5; }));
  EXPECT_EQ(h.state().panel.yorl->fx_open_unit, uint8_t{6});
  EXPECT_LE(live(h, "fx_delay_on"), 0.5) << "only the focused row is activated";

  press_key(h, "Escape");
  EXPECT_TRUE(h.frames_until([&] { return !h.state().keyboard_wanted; }));
}

// Shift+Tab walks the rows backwards: from Reverb past the start of its group to Delay, the row before it.
TEST_F(YorlEditor, ShiftTabMovesTheFocusBackAlongTheLibrary) {
  HostedEditor h("yorl");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const auto reverb = fx_page_reverb_row(h);
  click(h, reverb);
  ASSERT_TRUE(h.frames_until([&] { return live(h, "fx_reverb_on") > 0.5; }));
  ASSERT_TRUE(h.frames_until([&] { return keyboard_held(h); }));
  const auto [ox, oy] = root_of(h, 640, 30);
  xdotool({"mousemove", std::to_string(ox), std::to_string(oy)});
  h.frames_for(0.1);

  press_key(h, "Tab");        // Reverb -> Shimmer
  press_key(h, "shift+Tab");  // Shimmer -> Reverb
  press_key(h, "shift+Tab");  // Reverb -> Delay
  press_key(h, "Return");
  EXPECT_TRUE(h.frames_until([&] { return live(h, "fx_delay_on") > 0.5; }));
  EXPECT_LE(live(h, "fx_shimmer_on"), 0.5) << "Shift+Tab arrived as Tab";
}

// A row clicked keeps the keyboard while its window's top-level window has the focus; when the user turns
// to another window the editor does not take the focus back from it, and when the user comes back to the
// host's window, or clicks in the editor, it does.
TEST_F(YorlEditor, TheKeyboardFocusIsNeverTakenFromAnotherWindow) {
  HostedEditor h("yorl");
  const auto held = hold_the_keyboard_on_reverb(h);
  ASSERT_TRUE(held);
  const auto reverb = *held;

  const auto other = focus_another_window(h);
  ASSERT_TRUE(other);
  h.frames_for(0.4);
  EXPECT_TRUE(h.state().keyboard_wanted);
  EXPECT_FALSE(h.editor()->window->window->has_focus()) << "the editor took the focus from another window";

  // Back in the host's window (its title bar clicked), the row still wants the keys.
  xdotool({"windowfocus", "--sync", std::to_string(h.host.window()->xid())});
  EXPECT_TRUE(h.frames_until([&] { return keyboard_held(h); }));

  // A click in the editor takes the focus even where the window manager left it with the other window.
  xdotool({"windowfocus", "--sync", std::to_string(other->xid())});
  h.frames_for(0.2);
  ASSERT_FALSE(h.editor()->window->window->has_focus());
  click(h, reverb);
  EXPECT_TRUE(h.frames_until([&] { return keyboard_held(h); }));
}

// Whether the editor's toolkit holds `key` down.
bool toolkit_key_down(HostedEditor& h, WinKey key) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(h.state().imgui);
  const bool down = ImGui::GetIO().KeysDown[static_cast<int>(key)];
  ImGui::SetCurrentContext(previous);
  return down;
}

// A key comes up in the toolkit when it comes up after its press gave the keyboard back (Escape), and when
// the focus leaves while it is held (its release then goes to another window): a key left down there
// repeats for good.
TEST_F(YorlEditor, KeysHeldComeUpWhenTheKeyboardOrTheFocusGoes) {
  HostedEditor h("yorl");
  const auto held = hold_the_keyboard_on_reverb(h);
  ASSERT_TRUE(held);
  const auto reverb = *held;
  xdotool({"keydown", "Escape"});
  ASSERT_TRUE(h.frames_until([&] { return !h.state().keyboard_wanted; }));
  h.frames_for(0.2);
  xdotool({"keyup", "Escape"});
  h.frames_for(0.2);
  EXPECT_FALSE(toolkit_key_down(h, WinKey::Escape));

  click(h, reverb);
  ASSERT_TRUE(h.frames_until([&] { return keyboard_held(h); }));
  xdotool({"keydown", "Insert"});
  ASSERT_TRUE(h.frames_until([&] { return toolkit_key_down(h, WinKey::Insert); }));
  const auto other = focus_another_window(h);
  ASSERT_TRUE(other);
  h.frames_for(0.2);
  xdotool({"keyup", "Insert"});
  h.frames_for(0.2);
  EXPECT_FALSE(toolkit_key_down(h, WinKey::Insert));
}

}  // namespace
}  // namespace vq::test
