// The space, modulation and stereo panels in real editor windows: each row opens its own panel at its
// default and its smallest size and draws its own regions over a running device, the reverb's decay
// picture follows its decay time, the imager's scope spreads a stereo signal, and a dragged note knob and
// the tempo note picker write exact note values that the host reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "panels/fx/single_effect.h"
#include "panels/fx/space/space_helpers.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

// A colour word (red in the low byte) as the 0xRRGGBB the screenshot holds.
uint32_t rgb_of(uint32_t word) { return ((word & 0xff) << 16) | (word & 0xff00) | ((word >> 16) & 0xff); }

// Pixels near `hex` within the points rectangle (scaled to pixels).
int count_near(const FrameProbe& shot, double scale, float x0, float y0, float x1, float y1, uint32_t hex,
               int tolerance) {
  int n = 0;
  const int px0 = std::max(0, static_cast<int>(x0 * scale)), py0 = std::max(0, static_cast<int>(y0 * scale));
  const int px1 = std::min(shot.pixels_width, static_cast<int>(x1 * scale));
  const int py1 = std::min(shot.pixels_height, static_cast<int>(y1 * scale));
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x)
      if (near_colour(pixel_at(shot, x, y), hex, tolerance)) ++n;
  return n;
}

void set_live(HostedEditor& h, std::string_view name, double v) {
  h.inst->shared->set_live(*h.inst->table->index_of_name(name), v);
}

// Clicks at a point of the panel and waits until the host sees `name` change from `before`.
bool click_until_changed(HostedEditor& h, float x, float y, std::string_view name, double before) {
  auto [ax, ay] = root_of(h, x, y);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
  h.frames_for(0.05);
  xdotool({"click", "1"});
  return h.frames_until([&] { return host_value(h, name) != before; });
}

struct Region {
  float x0, y0, x1, y1;
};

TEST(SpaceEditor, EachRowDrawsItsOwnPanelOverARunningDeviceAtItsSizes) {
  VQ_NEED_DISPLAY();
  // The panel area is the editor less its 22-point footer; a region of each panel and the colour that only
  // that panel paints there (the dry impulse of the delay, each effect's accent curve).
  const struct {
    const char* row;
    FxPanelDrawn drawn;
    uint32_t colour;
    int tolerance;
  } cases[] = {
      {"delay", FxPanelDrawn::Delay, 0xffe0e6e8, 6},     {"reverb", FxPanelDrawn::Reverb, 0xffd87b9a, 8},
      {"phaser", FxPanelDrawn::Phaser, 0xff94b857, 8},   {"flanger", FxPanelDrawn::Flanger, 0xffc08ad9, 8},
      {"tremolo", FxPanelDrawn::Tremolo, 0xff6a6ad4, 8}, {"chorus", FxPanelDrawn::Chorus, 0xffef8d5b, 8},
      {"imager", FxPanelDrawn::Imager, 0xffc8b34f, 8},
  };
  for (const auto& c : cases) {
    for (const auto& [w, hgt] : {std::pair{1040, 640}, std::pair{720, 480}}) {
      HostedEditor h(c.row);
      RunningDevice device(h, true);
      ASSERT_TRUE(device.ok()) << c.row;
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(h.open()) << c.row;
      ASSERT_TRUE(h.gui->set_size(h.plugin, static_cast<uint32_t>(w), static_cast<uint32_t>(hgt))) << c.row;
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(device.block());
        h.frames(1);
      }
      const FrameProbe& shot = h.capture();
      maybe_save_shot(shot, std::string("space_") + c.row + "_" + std::to_string(w));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string()) << c.row;
      EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
      ASSERT_NE(h.state().panel.effect->memory.tap, nullptr) << c.row;
      const double s = h.editor()->scale;
      EXPECT_EQ(shot.pixels_width, static_cast<int>(w * s)) << c.row;
      // The graph: a dark well in the upper part, with the panel's own colour in it.
      const float pad = w >= 780 ? 12.0f : 8.0f;
      const float panel_h = static_cast<float>(hgt) - 22.0f;
      const Region graph{pad + 2, pad + 2, static_cast<float>(w) - pad - 2, panel_h * 0.55f};
      EXPECT_GT(count_near(shot, s, graph.x0, graph.y0, graph.x1, graph.y1, rgb_of(0xff100e0d), 2), 1000)
          << c.row;
      EXPECT_GT(count_near(shot, s, graph.x0, graph.y0, graph.x1, graph.y1, rgb_of(c.colour), c.tolerance),
                20)
          << c.row << " at " << w;
      // The knobs sit on the card below the graph.
      ASSERT_FALSE(drawn_knobs().empty()) << c.row;
      for (const KnobPlace& k : drawn_knobs()) {
        EXPECT_GT(k.cy - k.size / 2, panel_h * 0.5f) << c.row << " " << k.name;
        EXPECT_LT(k.cy + k.size / 2, panel_h) << c.row << " " << k.name;
      }
    }
  }
}

// The row of the reverb's plot at -30 dB (1040 x 640: plot y 68..413, x 22..994): where the lows' curve
// crosses it, in points.
float reverb_crossing(HostedEditor& h) {
  const FrameProbe& shot = h.capture();
  const double s = h.editor()->scale;
  const int y = static_cast<int>(240.5 * s);
  int right = -1;
  for (int x = static_cast<int>(30 * s); x < static_cast<int>(990 * s); ++x)
    if (near_colour(pixel_at(shot, x, y), rgb_of(0xffd87b9a), 10)) right = x;
  return static_cast<float>(right / s);
}

TEST(SpaceEditor, ReverbDecayPictureFollowsTheDecayTime) {
  VQ_NEED_DISPLAY();
  HostedEditor h("reverb");
  set_live(h, "mod_depth", 0.0);  // no movement lines over the curve
  ASSERT_TRUE(h.open());
  ASSERT_TRUE(h.gui->set_size(h.plugin, 1040, 640));
  h.frames(3);
  const float at_18 = reverb_crossing(h);
  // 2.1 s keeps the 2.5 s axis: the curve reaches -30 dB 0.45 x 0.3 s later, 52 points to the right.
  set_live(h, "decay_s", 2.1);
  h.frames(2);
  const float at_21 = reverb_crossing(h);
  ASSERT_GT(at_18, 0.0f);
  EXPECT_NEAR(at_21 - at_18, 0.45f * 0.3f / 2.5f * 972.0f, 6.0f);
  // A long decay moves to a longer axis; the crossing stays inside the plot.
  set_live(h, "decay_s", 20.0);
  h.frames(2);
  const float at_20s = reverb_crossing(h);
  EXPECT_GT(at_20s, 22.0f);
  EXPECT_LT(at_20s, 994.0f);
}

TEST(SpaceEditor, CachedPicturesAreDrawnAgainAfterAScaleChange) {
  VQ_NEED_DISPLAY();
  // A new pixel density bakes the fonts again, into a new atlas: a picture kept from before would carry
  // texture coordinates of the old one and paint its lines from the wrong texels. After the change the
  // panel must look as it does in an editor opened at that density.
  for (const char* row : {"reverb", "phaser", "delay"}) {
    HostedEditor rescaled(row);
    ASSERT_TRUE(rescaled.open());
    ASSERT_TRUE(rescaled.gui->set_size(rescaled.plugin, 720, 480));
    rescaled.frames(3);
    ASSERT_TRUE(rescaled.gui->set_scale(rescaled.plugin, 1.5));
    ASSERT_TRUE(rescaled.gui->set_size(rescaled.plugin, 1080, 720));
    rescaled.frames(3);
    const FrameProbe a = rescaled.capture();

    // The reference draws every picture anew.
    space_picture_cache().clear();
    HostedEditor fresh(row);
    ASSERT_EQ(fresh.host.open_window(1400, 1000), std::string());
    ASSERT_TRUE(fresh.gui->create(fresh.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(fresh.gui->set_scale(fresh.plugin, 1.5));
    ASSERT_TRUE(fresh.gui->set_size(fresh.plugin, 1080, 720));
    const clap_window_t w = fresh.host.clap_window();
    ASSERT_TRUE(fresh.gui->set_parent(fresh.plugin, &w));
    fresh.frames(3);
    const FrameProbe& b = fresh.capture();
    maybe_save_shot(a, std::string("space_rescaled_") + row);
    maybe_save_shot(b, std::string("space_fresh_") + row);

    ASSERT_EQ(a.pixels_width, 1080) << row;
    ASSERT_EQ(b.pixels_width, 1080) << row;
    // The graph, in pixels: (8, 8)..(712, 240) points.
    int differ = 0, total = 0;
    for (int y = 12; y < 360; ++y)
      for (int x = 12; x < 1068; ++x) {
        const Rgb p = pixel_at(a, x, y), q = pixel_at(b, x, y);
        ++total;
        if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) ++differ;
      }
    EXPECT_LT(differ, total / 500) << row << ": " << differ << " of " << total << " pixels differ";
  }
}

TEST(SpaceEditor, ImagerScopeSpreadsAStereoSignal) {
  VQ_NEED_DISPLAY();
  // 1040 x 640: the scope well is x 12..512, centred on (262, 262).
  const auto lit_sides = [](bool stereo) {
    HostedEditor h("imager");
    RunningDevice device(h, stereo);
    EXPECT_TRUE(device.ok());
    EXPECT_TRUE(h.open());
    EXPECT_TRUE(h.gui->set_size(h.plugin, 1040, 640));  // an editor opens at the size last used
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(device.block());
      h.frames(1);
    }
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, stereo ? "space_imager_stereo" : "space_imager_mono");
    const double s = h.editor()->scale;
    // Scope points: the accent, dimmed by their opacity, well away from the axes.
    int off_axis = 0;
    for (int y = static_cast<int>(40 * s); y < static_cast<int>(480 * s); ++y)
      for (int x = static_cast<int>(40 * s); x < static_cast<int>(484 * s); ++x) {
        if (std::abs(x - static_cast<int>(262 * s)) < static_cast<int>(20 * s)) continue;
        const Rgb p = pixel_at(shot, x, y);
        if (p.b > 45 && p.b > p.r + 20 && p.g > p.r + 12) ++off_axis;
      }
    EXPECT_GT(h.state().panel.effect->imager_scope_level, 0.1f);
    return off_axis;
  };
  EXPECT_GT(lit_sides(true), 200);  // a quarter-period offset draws a wide ellipse
  EXPECT_LT(lit_sides(false), 20);  // mono is the vertical line alone
}

TEST(SpaceEditor, DraggedNoteKnobAndPickerWriteExactNoteValues) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("delay");
  set_live(h, "sync", 1.0);
  ASSERT_TRUE(h.open());
  ASSERT_TRUE(h.gui->set_size(h.plugin, 1040, 640));
  h.frames(3);
  const KnobPlace* time = nullptr;
  for (const KnobPlace& k : drawn_knobs())
    if (k.name == "sync") time = &k;
  ASSERT_NE(time, nullptr) << "synced, TIME is a note knob";
  const KnobPlace knob = *time;
  const uint32_t index = *h.inst->table->index_of_name("sync");

  // Two steps of 16 points up from a quarter: 4/3, then a dotted quarter.
  auto [ax, ay] = root_of(h, knob.cx, knob.cy);
  auto [bx, by] = root_of(h, knob.cx, knob.cy - 32.0f);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(ax), std::to_string((ay + by) / 2)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  EXPECT_EQ(host_value(h, "sync"), 1.5);

  // The picker sits under "TEMPO SYNC" (x 22..352): row 1 from the knob row's top + 16, row 2 25 below.
  const float row_top = knob.cy - 6.0f - knob.size / 2.0f;
  ASSERT_TRUE(click_until_changed(h, 22 + 2.5f * 55, row_top + 26, "sync", 1.5));  // "1/8", still dotted
  EXPECT_EQ(host_value(h, "sync"), 0.75);
  ASSERT_TRUE(click_until_changed(h, 22 + 2.5f * 110, row_top + 51, "sync", 0.75));  // "Triplet"
  EXPECT_EQ(host_value(h, "sync"), 0.5 * (2.0 / 3.0));
  ASSERT_TRUE(click_until_changed(h, 22 + 27.5f, row_top + 26, "sync", host_value(h, "sync")));  // "Free"
  EXPECT_EQ(host_value(h, "sync"), 0.0);
  // Free keeps the time sync gave: a triplet eighth at 120 BPM.
  EXPECT_NEAR(host_value(h, "time_ms"), 500.0 / 3.0, 1e-9);
}

}  // namespace
}  // namespace vq::test
