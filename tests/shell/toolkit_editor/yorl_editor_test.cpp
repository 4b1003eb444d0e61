// Yorl in a real editor window: the SYNTH page draws its cards and knobs; a knob drag writes one
// gesture; a lamp click toggles it; a source tab dragged onto a knob writes a modulation row; the
// browser loads by keyboard and the device state names the preset; the wavetable picker writes the table
// and the oscillator's switch; tabs and typing in the search change no parameter; a name saved with
// Enter leaves the save field empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/presets/settings.h"
#include "engine/yorl/factory_presets.h"
#include "panels/root/panel_state.h"
#include "panels/widgets/knob.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

void move_to(HostedEditor& h, ImVec2 at) {
  auto [x, y] = root_of(h, at.x, at.y);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  h.frames_for(0.08);
}

void click(HostedEditor& h, ImVec2 at) {
  move_to(h, at);
  xdotool({"click", "1"});
  h.frames_for(0.1);
}

std::optional<KnobPlace> knob(std::string_view name) {
  for (const KnobPlace& k : drawn_knobs())
    if (k.name == name) return k;
  return std::nullopt;
}

class YorlEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
    settings_.emplace();
    ASSERT_TRUE(h.open());
    h.frames(3);
    ASSERT_EQ(h.state().panel.kind, PanelKind::Yorl);
    ASSERT_NE(h.state().panel.yorl, nullptr);
  }
  YorlPanelState& yorl() { return *h.state().panel.yorl; }
  std::optional<SettingsFolder> settings_;
  HostedEditor h{"yorl"};
};

TEST_F(YorlEditor, TheSynthPageDrawsItsCardsAndKnobs) {
  EXPECT_EQ(yorl().page, kYorlPageSynth);
  for (const char* name :
       {"osc1_pos", "osc3_level", "sub_level", "noise_color", "filter1_cutoff", "env1_attack_ms", "macro4"})
    EXPECT_TRUE(knob(name)) << name;
  h.inst->shared->set_live(*h.inst->table->index_of_name("filter1_on"), 1.0);
  h.frames(3);
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "yorl-synth");
  const double s = h.editor()->scale;
  const auto at = [&](float x, float y) {
    return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
  };
  EXPECT_TRUE(near_colour(at(3, 3), 0x091a21, 3)) << "background top";
  // Filter 1 switched on: its filled response curve is drawn in the accent.
  const auto cutoff = knob("filter1_cutoff");
  ASSERT_TRUE(cutoff);
  int accent = 0;
  for (float y = cutoff->cy - 160; y < cutoff->cy - 40; y += 1)
    for (float x = 20; x < 440; x += 2) {
      const Rgb c = at(x, y);
      accent += c.g > 150 && c.b > 130 && c.r < 120;
    }
  EXPECT_GT(accent, 40) << "the response curve";
}

TEST_F(YorlEditor, AKnobDragWritesItsParameterInOneGesture) {
  const auto k = knob("filter1_res");
  ASSERT_TRUE(k);
  const double before = host_value(h, "filter1_res");
  drag(h, ImVec2(k->cx, k->cy), ImVec2(k->cx, k->cy - 60));
  ASSERT_TRUE(h.frames_until([&] { return !gesture_open(h, "filter1_res"); }));
  EXPECT_GT(host_value(h, "filter1_res"), before + 0.1);
  const FlushedParam out = flush_param_events(h, "filter1_res");
  EXPECT_EQ(out.begins, 1);
  EXPECT_EQ(out.ends, 1);
}

TEST_F(YorlEditor, ClickingALampTogglesIt) {
  // The lamp of oscillator 2 sits on its card's title line.
  const auto pos = knob("osc2_pos");
  ASSERT_TRUE(pos);
  const float W = 1260, side = std::clamp(W * 0.135f, 160.0f, 210.0f), C = (W - side - 30.0f) / 3.0f;
  const ImVec2 lamp(10 + C + 10 + 38, 58 + 14);
  const double before = host_value(h, "osc2_on");
  click(h, lamp);
  h.frames(2);
  EXPECT_EQ(host_value(h, "osc2_on"), before > 0.5 ? 0.0 : 1.0);
}

TEST_F(YorlEditor, ASourceTabDraggedOntoAKnobWritesAModulationRow) {
  const float W = 1260, H = 778 - 10 - 58;
  const float S = std::clamp((H - 20) * 0.25f, 150.0f, 230.0f);
  const ImVec2 tab(10 + std::clamp(0.22f * W, 240.0f, 400.0f) + 10 + 14, 58 + H - S + 17);
  const auto k = knob("filter1_cutoff");
  ASSERT_TRUE(k);
  drag(h, tab, ImVec2(k->cx, k->cy));
  h.frames(3);
  EXPECT_FALSE(yorl().mod_drag_active);
  EXPECT_EQ(host_value(h, "mod1_src"), 2.0) << "envelope 2";
  EXPECT_NEAR(host_value(h, "mod1_amt"), 0.3, 1e-6);
}

TEST_F(YorlEditor, TheBrowserLoadsByKeyboardAndTheStateNamesIt) {
  yorl().previous_page = kYorlPageSynth;
  yorl().page = kYorlPagePresets;
  h.frames(3);
  move_to(h, ImVec2(640, 400));
  xdotool({"key", "Down"});
  h.frames_for(0.1);
  xdotool({"key", "Return"});
  h.frames_for(0.2);
  const std::string first(yorl_preset_library().front().name);
  ASSERT_TRUE(h.inst->device_state.has_value());
  EXPECT_NE(h.inst->device_state->find("\"" + first + "\""), std::string::npos) << *h.inst->device_state;
  h.frames(2);
  EXPECT_EQ(yorl().preset_name, first);
}

TEST_F(YorlEditor, ThePickerWritesTheTableAndTheSwitchInOneWrite) {
  yorl().picker_open = true;
  yorl().picker_osc = 2;
  h.frames(3);
  click(h, ImVec2(10 + 10 + 40, 58 + 28 + 18 + 8 + 18));  // the second analog table
  h.frames(2);
  EXPECT_EQ(host_value(h, "osc3_on"), 1.0);
  EXPECT_GT(host_value(h, "osc3_table"), 0.0);
  EXPECT_FALSE(gesture_open(h, "osc3_table"));
}

TEST_F(YorlEditor, TabsAndTypingInTheSearchChangeNoParameter) {
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  OutEvents drain;
  params->flush(h.plugin, nullptr, &drain.list);
  yorl().previous_page = kYorlPageSynth;
  yorl().page = kYorlPagePresets;
  h.frames(4);
  xdotool({"type", "pad"});
  h.frames_for(0.2);
  EXPECT_EQ(yorl().browser_search, "pad");
  yorl().page = kYorlPageMod;
  h.frames(2);
  yorl().page = kYorlPageSynth;
  h.frames(2);
  OutEvents out;
  params->flush(h.plugin, nullptr, &out.list);
  EXPECT_EQ(std::count_if(out.events.begin(), out.events.end(),
                          [](const auto& e) { return e.type == CLAP_EVENT_PARAM_VALUE; }),
            0);
}

// Enter saves the typed name and empties the field, so the next name typed there is that name alone.
TEST_F(YorlEditor, EnterInTheSaveFieldSavesAndEmptiesIt) {
  yorl().previous_page = kYorlPageSynth;
  yorl().page = kYorlPagePresets;
  h.frames(3);
  const ImVec2 field(1270 - 320 + 40, 768 - 82 + 43);  // the detail pane's foot at the default size
  for (const char* name : {"One", "Two"}) {
    click(h, field);
    xdotool({"type", name});
    ASSERT_TRUE(h.frames_until([&] { return yorl().save_name.ends_with(name); })) << yorl().save_name;
    EXPECT_EQ(yorl().save_name, name);
    xdotool({"key", "Return"});
    EXPECT_TRUE(h.frames_until([&] { return user_preset_find("yorl", name).has_value(); })) << name;
    h.frames(3);
    EXPECT_EQ(yorl().save_name, "") << "after saving " << name;
  }
  EXPECT_FALSE(user_preset_find("yorl", "OneTwo").has_value());
}

}  // namespace
}  // namespace vq::test
