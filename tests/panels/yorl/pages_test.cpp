// The MOD and FX pages over the fake port, window-less: a source dragged onto a knob connects it, effect
// units are added, reordered and removed by click and drag, and frames without input write nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/yorl/yorl_params.h"
#include "panels/yorl/fxview/fx_page.h"
#include "panels/yorl/fxview/fx_units.h"
#include "panels/yorl/modview/mod_page.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

using test::FakeStore;
using test::ToolkitFrames;

// The first two modulation slots, envelope 1's attack, and every unit's switch and place.
std::vector<FakeStore::Param> yorl_params(std::vector<std::pair<std::string, double>> on) {
  std::vector<FakeStore::Param> params;
  for (const char* n :
       {"mod1_src", "mod1_dst", "mod1_amt", "mod1_via", "mod2_src", "mod2_dst", "mod2_amt", "mod2_via"}) {
    const ParamSpec& spec = yorl_param_table()[*yorl_param_index(n)];
    params.push_back({n, spec.min, spec.max, spec.def});
  }
  params.push_back({"env1_attack_ms", 0, 10000, 2});
  for (size_t u = 0; u < kYorlFxUnits; ++u) {
    params.push_back({yorl_fx_on_name(u), 0, 1, 0});
    params.push_back({"fx_" + std::string(yorl_fx_id(u)) + "_pos", 1, 17, static_cast<double>(u + 1)});
  }
  for (const auto& [name, v] : on)
    for (auto& p : params)
      if (p.name == name) p.value = v;
  return params;
}

double value(const FakeStore& s, std::string_view name) { return s.live_value(*s.param_index(name)); }

struct Pages {
  ToolkitFrames frames;
  YorlPanelState state;
  YorlLiveRecord live;
  DeviceSnapshot snapshot;
  Pages() {
    ImGui::SetCurrentContext(frames.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    snapshot.track = "plugin";
    live.live = true;
  }
  void mod(FakeStore& store, float x, float y, bool down) {
    frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      yorl_mod_page(ctx, state, live, ImVec4(0, 0, 1280, 800), snapshot);
    });
  }
  void fx(FakeStore& store, float x, float y, bool down) {
    frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      yorl_fx_page(ctx, state, live, ImVec4(0, 0, 1280, 800), snapshot);
    });
  }
  // Press, move past the drag threshold, carry the pointer to (x1, y1) and release there.
  template <typename Frame>
  void drag(Frame frame, float x0, float y0, float x1, float y1) {
    frame(x0, y0, false);
    frame(x0, y0, true);
    frame(x0 + 10, y0 + 10, true);
    frame(x1, y1, true);
    frame(x1, y1, true);
    frame(x1, y1, false);
  }
};

TEST(YorlModPage, SourceDraggedOntoAKnobConnectsIt) {
  FakeStore store("yorl", yorl_params({}));
  Pages pages;
  const auto frame = [&](float x, float y, bool down) { pages.mod(store, x, y, down); };
  // At 1280 x 800 the strip's rows are (800 - 36 - 80) / 22 apart under 20-point headings, from y 28; LFO 1
  // is the first source of the second group. The amp envelope's ATTACK knob sits in the first of eight
  // slots below its graph.
  const float pitch = (800.0f - 36.0f - 80.0f) / 22.0f;
  const float lfo1_y = 28.0f + 20.0f + 4.0f * pitch + 20.0f + (pitch - 3.0f) / 2.0f;
  const float slot = (1280.0f - 355.6f - 222.0f - 20.0f) / 8.0f;
  const float knob_x = 232.0f + slot / 2.0f,
              knob_y = (800.0f - 124.0f - 10.0f - 8.0f) - 34.0f - 42.0f + 6.0f + 21.0f;
  pages.drag(frame, 100, lfo1_y, knob_x, knob_y);
  const auto dests = yorl_mod_destinations();
  const auto attack = std::find(dests.begin(), dests.end(), *yorl_param_index("env1_attack_ms"));
  EXPECT_EQ(value(store, "mod1_src"), 5.0);
  EXPECT_EQ(value(store, "mod1_dst"), static_cast<double>(attack - dests.begin() + 1));
  EXPECT_DOUBLE_EQ(value(store, "mod1_amt"), 0.2);
  EXPECT_EQ(value(store, "mod2_src"), 0.0);
}

TEST(YorlModPage, ClickOnASourceSelectsItWithoutADrag) {
  FakeStore store("yorl", yorl_params({}));
  Pages pages;
  const float pitch = (800.0f - 36.0f - 80.0f) / 22.0f;
  const float env3_y = 28.0f + 20.0f + 2.0f * pitch + (pitch - 3.0f) / 2.0f;
  pages.mod(store, 100, env3_y, false);
  pages.mod(store, 100, env3_y, true);
  pages.mod(store, 100, env3_y, false);
  EXPECT_EQ(pages.state.mod_source, uint8_t{3});
  EXPECT_FALSE(pages.state.mod_drag_active);
  EXPECT_TRUE(store.calls.empty());
}

TEST(YorlModPage, PickerConnectsTheSourceToTheClickedRow) {
  // The picker covers the middle and right columns (from x 222); its first column's first row is
  // osc1_pos, the first destination, 24 below the list's top at y 52.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> before;
    double src, amt;
    bool open_after;
  };
  const Case cases[] = {
      {"a free row", {}, 6, 0.2, false},
      {"a row this source already reaches",
       {{"mod1_src", 6}, {"mod1_dst", 1}, {"mod1_amt", 0.5}},
       6,
       0.5,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStore store("yorl", yorl_params(c.before));
    Pages pages;
    pages.state.mod_source = 6;
    pages.state.dest_picker_open = true;
    pages.live.rows = yorl_mod_rows(store.snapshot().params);
    for (const bool down : {false, false, true, false}) pages.mod(store, 238 + 40, 52 + 24 + 10, down);
    EXPECT_EQ(value(store, "mod1_src"), c.src);
    EXPECT_EQ(value(store, "mod1_dst"), 1.0);
    EXPECT_DOUBLE_EQ(value(store, "mod1_amt"), c.amt);
    EXPECT_EQ(pages.state.dest_picker_open, c.open_after);
  }
}

// Frames of the chain strip at 1280 x 800: cards from x 56, 196 wide with 12 between, header line at y 44.
constexpr float kStripY = 100.0f;
float card_x(int i) { return 56.0f + static_cast<float>(i) * 208.0f; }
// The library's rows are (622 - 110) / 17 apart from y 170; Reverb is the second unit of SPACE.
float library_y(int groups_before, int rows_before) {
  const float p = (622.0f - 110.0f) / 17.0f;
  return 170.0f + 20.0f * static_cast<float>(groups_before + 1) + p * static_cast<float>(rows_before) +
         2.0f * static_cast<float>(groups_before) + (p - 3.0f) / 2.0f;
}

TEST(YorlFxPage, LibraryClickAddsAtTheEnd) {
  FakeStore store("yorl", yorl_params({{"fx_delay_on", 1}}));
  Pages pages;
  const float reverb_y = library_y(3, 11 + 1);  // 11 rows in DRIVE, TONE and MOVEMENT, then Delay
  for (const bool down : {false, true, false}) pages.fx(store, 100, reverb_y, down);
  EXPECT_EQ(value(store, "fx_reverb_on"), 1.0);
  EXPECT_EQ(value(store, "fx_delay_pos"), 1.0);
  EXPECT_EQ(value(store, "fx_reverb_pos"), 2.0);
  EXPECT_EQ(pages.state.fx_open_unit, uint8_t{8});
}

TEST(YorlFxPage, DragsReorderInsertAndRemove) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> on;
    float x0, y0, x1, y1;
    std::vector<std::pair<std::string, double>> want;
  };
  const Case cases[] = {
      {"a chain card dragged before the first",
       {{"fx_delay_on", 1}, {"fx_reverb_on", 1}},
       card_x(1) + 90,
       kStripY,
       card_x(0) + 4,
       kStripY,
       {{"fx_reverb_pos", 1}, {"fx_delay_pos", 2}, {"fx_reverb_on", 1}}},
      {"a library unit dropped before the first",
       {{"fx_delay_on", 1}},
       100,
       library_y(3, 12),
       card_x(0) + 4,
       kStripY,
       {{"fx_reverb_pos", 1}, {"fx_delay_pos", 2}, {"fx_reverb_on", 1}}},
      {"a chain card dragged well below the strip",
       {{"fx_reverb_on", 1}},
       card_x(0) + 90,
       kStripY,
       600,
       300,
       {{"fx_reverb_on", 0}, {"fx_reverb_pos", 9}}},
      {"a chain card released just below the strip",
       {{"fx_reverb_on", 1}},
       card_x(0) + 90,
       kStripY,
       600,
       150,
       {{"fx_reverb_on", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStore store("yorl", yorl_params(c.on));
    Pages pages;
    pages.drag([&](float x, float y, bool down) { pages.fx(store, x, y, down); }, c.x0, c.y0, c.x1, c.y1);
    for (const auto& [name, v] : c.want) EXPECT_EQ(value(store, name), v) << name;
    EXPECT_FALSE(pages.state.effect_drag);
  }
}

TEST(YorlFxPage, PowerKeepsTheUnitAndTheCrossRemovesIt) {
  FakeStore store("yorl", yorl_params({{"fx_reverb_on", 1}}));
  Pages pages;
  const float cy = 44.0f;
  for (const bool down : {false, true, false}) pages.fx(store, card_x(0) + 15, cy, down);
  EXPECT_EQ(value(store, "fx_reverb_on"), 0.0);
  EXPECT_EQ(pages.state.fx_kept_units, std::vector<uint8_t>{8});  // bypassed, still in the chain
  const float cross_x = card_x(0) + 196 - 12;
  for (const bool down : {false, true, false}) pages.fx(store, cross_x, cy, down);
  EXPECT_TRUE(pages.state.fx_kept_units.empty());
  EXPECT_FALSE(pages.state.fx_open_unit);
}

TEST(YorlPages, FramesWithoutInputWriteNothing) {
  // Every source's editor card and every unit's card (with its pads) over a sound that has all units on,
  // and the output card of the narrow layout: drawing alone never writes.
  std::vector<std::pair<std::string, double>> on = {{"mod1_src", 5}, {"mod1_dst", 20}};
  for (size_t u = 0; u < kYorlFxUnits; ++u) on.emplace_back(yorl_fx_on_name(u), 1);
  FakeStore store("yorl", yorl_params(on));
  Pages pages;
  for (uint8_t s = 1; s < kYorlSources; ++s) {
    pages.state.mod_source = s;
    pages.mod(store, 640, 400, false);
  }
  for (uint8_t u = 0; u < kYorlFxUnits; ++u) {
    pages.state.fx_open_unit = u;
    pages.fx(store, 640, 400, false);
  }
  pages.state.fx_open_unit.reset();
  pages.state.fx_open_output = true;
  pages.frames.frame_over(store, 400, 300, false, [&](PanelContext& ctx) {
    yorl_fx_page(ctx, pages.state, pages.live, ImVec4(0, 0, 880, 600), pages.snapshot);
  });
  EXPECT_TRUE(store.calls.empty());
}

}  // namespace
}  // namespace vq
