// The synth, drums, Peregal and rack-unit rows in a real editor window: each opens its own panel at its
// default and smallest size over a running device and draws its regions, and X input on the synth's filter
// handle, a knob and Peregal's spring controls reaches the values the host reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "panels/fx/instruments/drums_panel.h"
#include "panels/fx/instruments/synth_panel.h"
#include "panels/fx/rack_panel.h"
#include "panels/fx/single_effect.h"
#include "panels/peregal/peregal_panel.h"
#include "panels/root/panel_sizes.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

// Pixels near a colour (0xRRGGBB) inside a rectangle of points.
int count_near(HostedEditor& h, const FrameProbe& shot, ImVec2 a, ImVec2 b, uint32_t hex, int tolerance) {
  const double s = h.editor()->scale;
  int n = 0;
  const int x0 = std::max(0, static_cast<int>(a.x * s)), y0 = std::max(0, static_cast<int>(a.y * s));
  const int x1 = std::min(shot.pixels_width, static_cast<int>(b.x * s));
  const int y1 = std::min(shot.pixels_height, static_cast<int>(b.y * s));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (near_colour(pixel_at(shot, x, y), hex, tolerance)) ++n;
  return n;
}

// The row's default and smallest editor sizes.
std::vector<std::pair<uint32_t, uint32_t>> sizes_of(std::string_view row) {
  const EditorSizeSpec s = panel_size_spec(PanelRow{row, is_effect_row(row)});
  return {{s.default_width, s.default_height}, {s.min_width, s.min_height}};
}

// Opens the row over a running device at each of its sizes and hands every frame's shot to `check`.
template <typename Check>
void at_each_size(std::string_view row, Check&& check) {
  for (const auto& [w, hgt] : sizes_of(row)) {
    HostedEditor h(row);
    RunningDevice device(h);
    ASSERT_TRUE(device.ok()) << row;
    device.note_on(57);  // instruments sound; effects take the tone
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(h.open()) << row;
    ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << row << " " << w << "x" << hgt;
    for (int i = 0; i < 16; ++i) {
      ASSERT_TRUE(device.block()) << row;
      h.frames(1);
    }
    h.frames_for(0.3);  // the smoothed pictures settle on the device's last readouts
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("instr_") + std::string(row) + "_" + std::to_string(w));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string()) << row << ": X or GL errors";
    ASSERT_FALSE(shot.pixels.empty());
    const float pw = static_cast<float>(w), ph = static_cast<float>(hgt) - 22.0f;  // above the footer
    check(h, shot, pw, ph);
  }
}

TEST(InstrumentPanels, SynthDrawsItsCardsAndTheLiveScope) {
  VQ_NEED_DISPLAY();
  at_each_size("synth", [](HostedEditor& h, const FrameProbe& shot, float w, float ph) {
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Synth);
    const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(w, ph));
    const std::shared_ptr<Tap>& tap = h.state().panel.effect->memory.tap;
    ASSERT_NE(tap, nullptr);
    EXPECT_GT(tap->slot(0), 0.5f);  // the note sounds
    // The knob strip between two knobs, the filter curve in the third card, the live trace (the accent
    // lifted toward white) in the first, the envelope's accent in the second.
    EXPECT_TRUE(near_colour(pixel_at(shot, static_cast<int>(l.left + 4), static_cast<int>(l.bottom - 4)),
                            0x202327, 3));
    const ImVec2 top(0, l.top), bottom(0, l.cards_bottom);
    EXPECT_GT(count_near(h, shot, ImVec2(l.card_x(2), top.y), ImVec2(l.card_x(2) + l.card_width, bottom.y),
                         0x4fb3c8, 12),
              50);
    EXPECT_GT(count_near(h, shot, ImVec2(l.card_x(0), top.y + 20),
                         ImVec2(l.card_x(0) + l.card_width, bottom.y - 34), 0xdd8888, 14),
              50);
    EXPECT_GT(count_near(h, shot, ImVec2(l.card_x(1), top.y), ImVec2(l.card_x(1) + l.card_width, bottom.y),
                         0xd46a6a, 14),
              50);
    ASSERT_EQ(drawn_knobs().size(), 7u);
    EXPECT_EQ(drawn_knobs()[0].size, 44.0f);  // the smallest editor is wide
  });
}

// A colour word (red in the low byte) as 0xRRGGBB.
uint32_t rgb_of(uint32_t c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

TEST(InstrumentPanels, DrumPadsLightAsTheirVoicesSound) {
  VQ_NEED_DISPLAY();
  for (const auto& [w, hgt] : sizes_of("drums")) {
    HostedEditor h("drums");
    RunningDevice device(h);
    ASSERT_TRUE(device.ok());
    device.note_on(36);  // the kick
    ASSERT_TRUE(h.open());
    ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt));
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(device.block());
      h.frames(1);
    }
    device.note_on(36);
    ASSERT_TRUE(device.block());
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, "instr_drums_" + std::to_string(w));
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Drums);
    const EffectPanelState& fx = *h.state().panel.effect;
    const float kick = drums_light(fx.drum_glow[0]);
    EXPECT_GT(kick, 0.3f);
    EXPECT_EQ(fx.drum_glow[5], 0.0f);  // the open hat stays silent
    const DrumsLayout l =
        drums_layout(ImVec2(0, 0), ImVec2(static_cast<float>(w), static_cast<float>(hgt) - 22));
    const double s = h.editor()->scale;
    const auto centre_of = [&](int pad) {
      ImVec2 a, b;
      drums_pad_rect(l, pad, a, b);
      return pixel_at(shot, static_cast<int>((a.x + b.x) / 2 * s), static_cast<int>((a.y + b.y) / 2 * s));
    };
    EXPECT_TRUE(
        near_colour(centre_of(0), rgb_of(lerp_color(0xff332e2a, 0xff45a5e3, 0.1f + 0.75f * kick)), 3));
    EXPECT_TRUE(near_colour(centre_of(5), rgb_of(lerp_color(0xff332e2a, 0xff45a5e3, 0.1f)), 3));
    EXPECT_EQ(drawn_knobs().size(), 11u);
  }
}

TEST(InstrumentPanels, PeregalDrawsTheMachineFromTheRunningTape) {
  VQ_NEED_DISPLAY();
  at_each_size("peregal", [](HostedEditor& h, const FrameProbe& shot, float w, float ph) {
    const PeregalPanelState& s = *h.state().panel.peregal;
    const PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(w, ph));
    ASSERT_NE(h.inst->shared->tap.load(), nullptr);
    EXPECT_GT(s.tape_speed, 0.9f);  // the tape runs at speed and the reels spin
    EXPECT_GT(s.previous_time, 0.0);
    // The panel colour in the outer margin, the box fill inside the bottom strip, the well of the speed
    // strip near its left end, and the accent (amber at speed) along the tape.
    EXPECT_TRUE(near_colour(pixel_at(shot, 4, 4), 0x0d0e11, 2));
    EXPECT_TRUE(near_colour(pixel_at(shot, 20, static_cast<int>(l.y1 - 16)), 0x15171b, 2));
    EXPECT_TRUE(near_colour(pixel_at(shot, static_cast<int>(l.x0 + 30), static_cast<int>(l.bottom - 20)),
                            0x08090b, 2));
    EXPECT_GT(count_near(h, shot, ImVec2(l.x0 + 12, l.top), ImVec2(l.tape_right, l.bottom), 0xf4a23c, 30),
              40);
    EXPECT_EQ(drawn_knobs().size(), 5u);
  });
}

TEST(InstrumentPanels, RackRowsDrawTheirRowsAndPictures) {
  VQ_NEED_DISPLAY();
  // A colour each picture draws: the accent, or the accent at the opacity its curves take over the well.
  const struct {
    const char* row;
    uint32_t colour;
    int tolerance;
  } cases[] = {{"ott", 0x984e4e, 25},       {"pump", 0xd46a6a, 40},    {"gater", 0xd46a6a, 40},
               {"shimmer", 0xd46a6a, 40},   {"shifter", 0xd46a6a, 40}, {"autowah", 0x703c3d, 25},
               {"distortion", 0xd46a6a, 40}};
  for (const auto& c : cases) {
    const char* row = c.row;
    at_each_size(row, [&](HostedEditor& h, const FrameProbe& shot, float w, float) {
      EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Rack) << row;
      const RackProbe& pr = rack_probe();
      ASSERT_TRUE(pr.well) << row << " " << w;
      // The card outside the controls, the well beside the picture and the picture in the accent.
      EXPECT_TRUE(near_colour(pixel_at(shot, 14, 30), 0x202327, 3)) << row;
      EXPECT_TRUE(near_colour(
          pixel_at(shot, static_cast<int>(pr.well_min.x + 5), static_cast<int>(pr.well_max.y - 5)), 0x0d0e10,
          3))
          << row;
      EXPECT_GT(count_near(h, shot, pr.well_min, pr.well_max, c.colour, c.tolerance), 20) << row;
      EXPECT_FALSE(drawn_knobs().empty()) << row;
    });
  }
}

TEST(InstrumentPanels, FilterHandleDragMovesCutoffAndResonanceTogether) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("synth");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const double c0 = host_value(h, "cutoff"), q0 = host_value(h, "resonance");
  const auto [w, ph] = std::pair<float, float>(static_cast<float>(h.editor()->width),
                                               static_cast<float>(h.editor()->height) - 22.0f);
  const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(w, ph));
  const ImVec2 at = synth_handle_centre(c0, q0, l.card_x(2), l.card_width, l.top, l.cards_bottom);
  auto [ax, ay] = root_of(h, at.x, at.y);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(ax - 20), std::to_string(ay - 15)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(ax - 40), std::to_string(ay - 30)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !gesture_open(h, "cutoff") && !gesture_open(h, "resonance"); }));
  const double s = h.editor()->scale;
  const double cutoff = host_value(h, "cutoff"), resonance = host_value(h, "resonance");
  EXPECT_NEAR(cutoff, synth_cutoff_after(c0, static_cast<float>(-40 / s), l.card_width), 0.02 * c0);
  EXPECT_NEAR(resonance, synth_resonance_after(q0, static_cast<float>(-30 / s)), 0.02);
  EXPECT_LT(cutoff, c0);
  EXPECT_GT(resonance, q0);
}

TEST(InstrumentPanels, SynthKnobDragWritesAnExactValue) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("synth");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const KnobPlace* knob = nullptr;
  for (const auto& k : drawn_knobs())
    if (k.name == "sustain") knob = &k;
  ASSERT_NE(knob, nullptr);
  const KnobPlace place = *knob;
  EXPECT_DOUBLE_EQ(host_value(h, "sustain"), 0.7);
  // 47.5 points up is a quarter of the 0..1 range; a pixel either way still snaps to 0.95.
  auto [ax, ay] = root_of(h, place.cx, place.cy);
  auto [bx, by] = root_of(h, place.cx, place.cy - 47.5f);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !gesture_open(h, "sustain"); }));
  EXPECT_NEAR(host_value(h, "sustain"), 0.95, 1e-12);
}

TEST(InstrumentPanels, PeregalSpringControlsHoldThenReturnToZero) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("peregal");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const float w = static_cast<float>(h.editor()->width), ph = static_cast<float>(h.editor()->height) - 22.0f;
  const PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(w, ph));
  const float build_x = (l.tape_right + 20 + l.column + l.x1 - 12) / 2;
  const struct {
    const char* name;
    ImVec2 from, to;
    double held;  // the value while held at `to`: its sign, or more
  } cases[] = {
      {"speed", ImVec2((l.x0 + 26 + l.tape_right - 14) / 2, l.bottom - 38), ImVec2(l.x0 + 10, l.bottom - 38),
       -1.0},
      {"stutter", ImVec2(l.tape_right + 10 + l.column / 2, l.bottom - 40),
       ImVec2(l.tape_right + 10 + l.column / 2, l.top + 10), 1.0},
      {"build", ImVec2(build_x, l.bottom - 40), ImVec2(build_x, l.top + 10), 1.0},
  };
  for (const auto& c : cases) {
    auto [ax, ay] = root_of(h, c.from.x, c.from.y);
    auto [bx, by] = root_of(h, c.to.x, c.to.y);
    xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
    h.frames_for(0.1);
    xdotool({"mousemove", std::to_string((ax + bx) / 2), std::to_string((ay + by) / 2)});
    h.frames_for(0.05);
    xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
    EXPECT_TRUE(h.frames_until([&] { return host_value(h, c.name) == c.held; })) << c.name;
    EXPECT_TRUE(gesture_open(h, c.name)) << c.name;
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(h.frames_until([&] { return !gesture_open(h, c.name); })) << c.name;
    EXPECT_EQ(host_value(h, c.name), 0.0) << c.name;
  }
}

}  // namespace
}  // namespace vq::test
