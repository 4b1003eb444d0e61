// The Yorl editor's building blocks without a window: the picture keys against the toolkit's SipHash,
// the display names, the modulation summary, the effect chain order and the knob's and field's drags.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/theme/colour.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_widgets.h"
#include "tests/panels/yorl/yorl_fixture.h"

namespace vq::test {
namespace {

size_t row(std::string_view name) { return *yorl_param_index(name); }

TEST(YorlKeys, TheStreamingHasherAgreesWithTheToolkitsSipHash) {
  // Lengths around the 8-byte block edges, fed in uneven pieces.
  std::vector<uint8_t> bytes;
  for (size_t n = 0; n <= 40; ++n) {
    YorlHasher h;
    for (size_t i = 0; i < n; i += 3) h.bytes(bytes.data() + i, std::min<size_t>(3, n - i));
    EXPECT_EQ(h.finish(), siphash(bytes, 0, 0, 1, 3)) << n;
    bytes.push_back(static_cast<uint8_t>(n * 37 + 11));
  }
}

TEST(YorlKeys, SlotKeysHashTheTextTheMarkAndTheIndex) {
  const auto expect = [](std::string_view text, uint64_t index) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0xff);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(index >> (8 * i)));
    return siphash(b, 0, 0, 1, 3);
  };
  EXPECT_EQ(ui_id_index("fcurve", 0), expect("fcurve", 0));
  EXPECT_EQ(ui_id_index("swell", 2), expect("swell", 2));
  EXPECT_NE(ui_id_index("fcurve", 0), ui_id_index("fcurve", 1));
  // A rectangle keys on whole points: under half a point of movement keeps the key.
  YorlHasher a = hash_str_fresh("pick"), b = hash_str_fresh("pick"), c = hash_str_fresh("pick");
  hash_rect(a, ImVec4(10.2f, 20.0f, 110.4f, 80.0f));
  hash_rect(b, ImVec4(9.8f, 20.3f, 110.0f, 79.6f));
  hash_rect(c, ImVec4(10.6f, 20.0f, 110.4f, 80.0f));
  EXPECT_EQ(a.finish(), b.finish());
  EXPECT_NE(a.finish(), c.finish());
}

TEST(YorlNames, RowsReadAsGroupAndLabel) {
  const struct {
    const char* key;
    const char* name;
  } cases[] = {
      {"fine", "Voice \xC2\xB7 Fine tune"},
      {"filter_balance", "Voice \xC2\xB7 Filter balance"},
      {"mpe_bend_range", "Voice \xC2\xB7 Mpe bend range"},
      {"macro1", "Voice \xC2\xB7 Macro1"},
      {"mod7_amt", "Voice \xC2\xB7 Mod7 amt"},
      {"osc2_pos", "Osc 2 \xC2\xB7 Wavetable position"},
      {"osc3_semi", "Osc 3 \xC2\xB7 Semitones"},
      {"osc1_fine", "Osc 1 \xC2\xB7 Fine"},
      {"osc1_warp_amt", "Osc 1 \xC2\xB7 Warp amount"},
      {"sub_octave", "Sub \xC2\xB7 Octave"},
      {"filter1_res", "Filter 1 \xC2\xB7 Resonance"},
      {"env1_attack_ms", "Amp Env \xC2\xB7 Attack"},
      {"env3_release_curve", "Env 3 \xC2\xB7 Release curve"},
      {"lfo2_fade_ms", "LFO 2 \xC2\xB7 Fade"},
      {"lfo4_s16", "LFO 4 \xC2\xB7 S16"},
      {"fx_dist_drive_db", "Distortion \xC2\xB7 Drive"},
      {"fx_dist_tone_hz", "Distortion \xC2\xB7 Tone"},
      {"fx_dist_low_hz", "Distortion \xC2\xB7 Low freq"},
      {"fx_eq_mid_db", "EQ \xC2\xB7 Mid gain"},
      {"fx_eq_mid_q", "EQ \xC2\xB7 Mid q"},
      {"fx_delay_low_cut", "Delay \xC2\xB7 Low cut"},
      {"fx_reverb_predelay_ms", "Reverb \xC2\xB7 Pre-delay"},
      {"fx_shimmer_decay_s", "Shimmer \xC2\xB7 Decay"},
      {"fx_shifter_hz", "Shifter \xC2\xB7 Hz"},
      {"fx_tape_stop", "Tape Stop \xC2\xB7 Stop"},
      {"fx_wah_res", "Auto Wah \xC2\xB7 Resonance"},
  };
  for (const auto& c : cases) EXPECT_EQ(yorl_param_display_name(row(c.key)), c.name) << c.key;
  EXPECT_EQ(yorl_param_caps_label(row("fx_eq_high_hz")), "HIGH FREQ");
  EXPECT_EQ(yorl_param_caps_label(row("fx_reverb_predelay_ms")), "PRE-DELAY");
  EXPECT_EQ(yorl_param_words("hz"), "Hz");
}

TEST(YorlNames, SourceLabels) {
  const std::pair<size_t, const char*> cases[] = {
      {0, "NONE"},   {1, "AMP ENV"},  {3, "ENV 3"},  {8, "LFO 4"},  {11, "TOUCH"},
      {12, "WHEEL"}, {16, "MACRO 2"}, {19, "CHAOS"}, {22, "SLIDE"}, {40, "NOTE_SLIDE"}};
  for (const auto& [s, label] : cases) EXPECT_EQ(yorl_mod_source_label(s), label) << s;
}

TEST(YorlModulation, TheSummaryAddsBipolarSourcesBothWays) {
  YorlLiveView live;
  live.live = true;
  const size_t cutoff = row("filter1_cutoff");
  live.rows = {{0, 5, static_cast<unsigned>(cutoff), 0.3, 0}, {1, 2, static_cast<unsigned>(cutoff), -0.2, 0}};
  live.values[5] = 0.5f;
  live.values[2] = 1.0f;
  const auto s = yorl_mod_summary(live, cutoff);
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->down, -0.5f);
  EXPECT_FLOAT_EQ(s->up, 0.3f);
  EXPECT_EQ(s->colour, yc::kLfo);
  EXPECT_FLOAT_EQ(s->live, 0.3f * 0.5f - 0.2f);
  EXPECT_FALSE(yorl_mod_summary(live, row("filter1_res")));
  // Chaos swings both ways.
  live.rows = {{0, 19, static_cast<unsigned>(cutoff), 0.4, 0}};
  EXPECT_FLOAT_EQ(yorl_mod_summary(live, cutoff)->down, -0.4f);
}

TEST(YorlModulation, TheModulatedValueMovesOnTheRowsScale) {
  // An "Hz" row from 20 to 20000 at its geometric middle, moved by a tenth of the scale.
  const size_t cutoff = row("filter1_cutoff");
  const ParamSpec& spec = yorl_param_table()[cutoff];
  ASSERT_EQ(spec.unit, "Hz");
  YorlLiveView live;
  live.live = true;
  live.rows = {{0, 15, static_cast<unsigned>(cutoff), 0.1, 0}};
  live.values[15] = 1.0f;
  const double mid = spec.min * std::sqrt(spec.max / spec.min);
  const double expected = spec.min * std::pow(spec.max / spec.min, 0.6);
  EXPECT_NEAR(yorl_modulated_value(live, cutoff, mid), expected, expected * 1e-4);
  live.values[15] = 0.0f;  // at rest: untouched
  EXPECT_EQ(yorl_modulated_value(live, cutoff, mid), mid);
}

TEST(YorlEffects, TheChainOrderSortsByPositionAndKeepsUnitOrderOnTies) {
  FakeStore store = yorl_store();
  const auto set = [&](const std::string& name, double v) {
    const ParamWrite w{name, v};
    store.write_values(std::span<const ParamWrite>(&w, 1), true);
  };
  for (int u = 0; u < 17; ++u) set("fx_" + std::string(yorl_fx_unit_names()[u]) + "_pos", 10 + u % 7);
  set("fx_reverb_pos", 3);
  set("fx_delay_pos", 3);
  set("fx_reverb_on", 1);
  set("fx_delay_on", 1);
  set("fx_tape_on", 1);
  set("fx_tape_pos", 1);
  std::vector<uint8_t> active = {99};  // emptied first
  yorl_fx_active_into(store, active);
  ASSERT_EQ(active, (std::vector<uint8_t>{14, 7, 8}));
  // Tape has no mix row: the mix knobs are the delay's and the reverb's.
  const auto mixes = yorl_fx_mix_rows(active, 4);
  ASSERT_EQ(mixes.size(), 2u);
  EXPECT_EQ(mixes[0].second, row("fx_delay_mix"));
  EXPECT_EQ(mixes[1].second, row("fx_reverb_mix"));
  EXPECT_EQ(yorl_fx_order_full(std::vector<uint8_t>{8, 2}, active).front(), "reverb");
}

// One knob drawn alone, for the drag tests.
struct KnobBench {
  SettingsFolder settings;
  FakeStore store = yorl_store();
  ToolkitFrames tk;
  YorlLiveView live;
  DeviceSnapshot snap = store.snapshot();
  void frame(size_t r, float mx, float my, bool down, bool shift = false) {
    tk.frame_over(
        store, mx, my, down,
        [&](PanelContext& ctx) { yorl_knob(ctx, 0, 0, live, 200, 200, 44, snap, r, "CAPTION", yc::kAccent); },
        false, shift);
  }
  size_t count(std::string_view what) const {
    size_t n = 0;
    for (const auto& c : store.calls) n += c.what == what;
    return n;
  }
};

// A choice popup shows its choices whole: it sizes itself to its scroll area, which once took no width
// of its own and left a sliver showing each choice's first letter. A name with a newline is one row, and
// the popup is as wide as that row.
TEST(YorlDropdown, TheChoicePopupIsWideEnoughForItsLongestChoice) {
  for (const std::string_view longest : {"band-pass 12", "band-pass\n12 with a slope"}) {
    ImGuiContext* c = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::GetIO().Fonts->Build();
    const std::array<std::string_view, 4> items = {"lp12", "lp24", longest, "comb"};
    float width = 0.0f;
    for (int f = 0; f < 4; ++f) {
      ImGui::NewFrame();
      if (f == 0) ImGui::OpenPopup("choices");
      if (ImGui::BeginPopup("choices")) {
        std::optional<size_t> picked;
        yorl_choice_popup(items, 1, picked);
        width = ImGui::GetWindowWidth();
        ImGui::EndPopup();
      }
      ImGui::EndFrame();
    }
    const std::string_view row = single_line(longest);
    EXPECT_GE(width, ImGui::CalcTextSize(row.data(), row.data() + row.size()).x +
                         2.0f * ImGui::GetStyle().WindowPadding.x)
        << longest;
    ImGui::DestroyContext(c);
  }
}

// Nine editors open at once each keep their knob pictures: a cache list of eight for the process gave a
// ninth window's cache the place of an open one's, and every window drew its knobs anew into new textures
// each frame, never released (5,400 pictures in 300 frames of nine windows).
TEST(YorlKnob, NineWindowsEachKeepTheirKnobPictures) {
  struct CountingHost final : TextureHost {
    uint64_t next = 1, made = 0;
    uint64_t upload_rgba(uint32_t, uint32_t, const uint8_t*) override { return ++made, next++; }
    uint64_t generation() const override { return 7; }
    uint64_t render_picture(const ImDrawList&, ImVec2, uint32_t, uint32_t) override { return ++made, next++; }
    ImDrawCallback premultiplied_blend() const override {
      return [](const ImDrawList*, const ImDrawCmd*) {};
    }
  };
  struct Window {
    FakeStore store = yorl_store();
    ToolkitFrames tk;
    CountingHost host;
    YorlPanelState state;
    YorlLiveView live;
    DeviceSnapshot snap;
    Window() { tk.services.textures = &host; }
    void frame() {
      tk.frame_over(store, -1, -1, false, [&](PanelContext& ctx) {
        YorlPictureGroup g(ctx);
        for (int k = 0; k < 12; ++k)
          yorl_knob(ctx, state, live, 60.0f + 70.0f * static_cast<float>(k % 6),
                    80.0f + 90.0f * static_cast<float>(k / 6), 44.0f, snap, static_cast<size_t>(k + 1), "K",
                    yc::kAccent);
      });
    }
  };
  SettingsFolder settings;
  std::vector<std::unique_ptr<Window>> windows;
  for (int i = 0; i < 9; ++i) windows.push_back(std::make_unique<Window>());
  for (auto& w : windows) w->frame();
  std::vector<uint64_t> first;
  for (auto& w : windows) first.push_back(w->host.made);
  for (int round = 0; round < 20; ++round)
    for (auto& w : windows) w->frame();
  for (size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(windows[i]->host.made, first[i]) << "window " << i;
}

TEST(YorlKnob, ADragWritesWithExactlyOneGesture) {
  KnobBench b;
  const size_t r = row("filter1_res");  // 0..1, plain unit
  b.frame(r, 200, 200, false);
  b.frame(r, 200, 200, true);
  for (int i = 1; i <= 20; ++i) b.frame(r, 200, 200 - 5.0f * static_cast<float>(i), true);
  b.frame(r, 200, 100, false);
  EXPECT_EQ(b.count("begin"), 1u);
  EXPECT_EQ(b.count("end"), 1u);
  ASSERT_GT(b.count("write"), 0u);
  for (const auto& c : b.store.calls) {
    if (c.what == "write") {
      EXPECT_FALSE(c.one_shot);
    }
  }
  // 100 points up of 190 for the whole range, from the default, stepped by 0.01.
  const double def = yorl_param_table()[r].def;
  EXPECT_NEAR(b.store.live_value(*b.store.param_index("filter1_res")),
              std::round((def + 100.0 / 190.0) * 100.0) / 100.0, 1e-9);
}

TEST(YorlKnob, TheDragLawIsAbsoluteFromThePress) {
  KnobBench b;
  const size_t r = row("filter1_mix");
  b.store.calls.clear();
  const ParamWrite zero{"filter1_mix", 0.0};
  b.store.write_values(std::span<const ParamWrite>(&zero, 1), true);
  b.frame(r, 200, 200, false);
  b.frame(r, 200, 200, true);
  b.tk.frame_over(
      b.store, 200, -100, true,
      [&](PanelContext& ctx) { yorl_knob(ctx, 0, 0, b.live, 200, 200, 44, b.snap, r, "", yc::kAccent); },
      false, false, 0.05f);
  EXPECT_DOUBLE_EQ(b.store.live_value(*b.store.param_index("filter1_mix")), 1.0);
  // Back to 100 points above the press: the position follows the press, not the last value.
  b.tk.frame_over(
      b.store, 200, 100, true,
      [&](PanelContext& ctx) { yorl_knob(ctx, 0, 0, b.live, 200, 200, 44, b.snap, r, "", yc::kAccent); },
      false, false, 0.05f);
  EXPECT_NEAR(b.store.live_value(*b.store.param_index("filter1_mix")), 0.53, 1e-9);
  b.frame(r, 200, 100, false);
}

TEST(YorlKnob, AClickWithoutMovementWritesNothingButClosesItsGesture) {
  KnobBench b;
  const size_t r = row("filter1_res");
  b.frame(r, 200, 200, false);
  b.frame(r, 200, 200, true);
  b.frame(r, 200, 200, false);
  EXPECT_EQ(b.count("write"), 0u);
  EXPECT_EQ(b.count("begin"), 1u);
  EXPECT_EQ(b.count("end"), 1u);
}

TEST(YorlKnob, AModulationDropWritesOneRowAndASecondDropNothing) {
  KnobBench b;
  const size_t r = row("filter1_cutoff");
  const auto drop = [&](uint64_t source) {
    const auto draw = [&](PanelContext& ctx) {
      yorl_knob(ctx, 1, source, b.live, 200, 200, 44, b.snap, r, "", yc::kAccent);
    };
    b.tk.frame_over(b.store, 200 + 22 + 7, 200, true, draw);  // 7 points outside the body still drops
    b.tk.frame_over(b.store, 200 + 22 + 7, 200, false, draw);
  };
  drop(6);  // lfo2
  EXPECT_EQ(b.store.live_value(*b.store.param_index("mod1_src")), 6.0);
  EXPECT_NEAR(b.store.live_value(*b.store.param_index("mod1_amt")), 0.2, 1e-9);
  const auto dests = yorl_mod_destinations();
  const double dst = b.store.live_value(*b.store.param_index("mod1_dst"));
  ASSERT_GE(dst, 1.0);
  EXPECT_EQ(dests[static_cast<size_t>(dst) - 1], r);
  // Once the row exists the knob sees it and keeps its depth.
  b.snap = b.store.snapshot();
  b.live.rows = yorl_mod_rows(b.snap.params);
  b.store.calls.clear();
  drop(6);
  EXPECT_EQ(b.count("apply"), 0u);
  drop(4);  // env3 gets the default depth 0.3 in the next slot
  EXPECT_EQ(b.store.live_value(*b.store.param_index("mod2_src")), 4.0);
  EXPECT_NEAR(b.store.live_value(*b.store.param_index("mod2_amt")), 0.3, 1e-9);
}

TEST(YorlWidgets, FieldTextsAndSteps) {
  EXPECT_EQ(yorl_field_text(-0.4, true), "0");
  EXPECT_EQ(yorl_field_text(12, false), "+12");
  EXPECT_EQ(yorl_field_text(-3, false), "-3");
  EXPECT_EQ(yorl_field_text(12, false, false), "12");  // a count such as the voices has no sign
  EXPECT_EQ(yorl_field_text(2.5, true), "+2");
  const struct {
    const char* unit;
    double v, step;
  } steps[] = {{"Hz", 99, 0.1}, {"Hz", 100, 1}, {"Hz", 1000, 10}, {"Hz", 10000, 100}, {"ms", 99, 0.1},
               {"ms", 100, 1},  {"dB", 5, 0.1}, {":1", 2, 0.1},   {"st", 3, 0.01},    {"", 0.5, 0.01}};
  for (const auto& s : steps) EXPECT_EQ(yorl_unit_step(s.unit, s.v), s.step) << s.unit << " " << s.v;
}

TEST(YorlWidgets, SetParamSkipsValuesThatAreNotFinite) {
  KnobBench b;
  b.tk.frame_over(b.store, -1, -1, false, [&](PanelContext& ctx) {
    yorl_set_param(ctx, row("filter1_res"), std::nan(""));
    yorl_set_param(ctx, row("filter1_mix"), 0.25);
  });
  ASSERT_EQ(b.count("write"), 1u);
  EXPECT_EQ(b.store.calls.back().name, "filter1_mix");
}

}  // namespace
}  // namespace vq::test
