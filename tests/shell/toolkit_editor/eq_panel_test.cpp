// The EQ panel in a real editor window: it opens at the row's sizes with its analyser, bands, header and
// strip drawn; a handle dragged by X input writes its band in one gesture with snapped values; the
// right-click menu adds a band through the add command; the Delete key switches the selected band off.
#include "panels/fx/eq/eq_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/src/editor_writes.h"
#include "panels/fx/single_effect.h"
#include "panels/root/root.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

// An EQ editor with helpers for its parameters and the geometry its panel uses.
struct EqEditor {
  HostedEditor h{"eq"};

  uint32_t index(std::string_view name) { return *h.inst->table->index_of_name(name); }
  void set(std::string_view name, double v) { h.inst->shared->set_live(index(name), v); }
  double live(std::string_view name) { return h.inst->shared->live_value(index(name)); }
  // A band as a set of values: on, type, freq, gain (the rest at their defaults).
  void band(int n, int type, double freq, double gain, int place = 0) {
    const std::string b = "b" + std::to_string(n) + "_";
    set(b + "on", 1);
    set(b + "type", type);
    set(b + "freq", freq);
    set(b + "gain", gain);
    set(b + "place", place);
  }
  EqPanelState& eq() { return h.state().panel.effect->eq; }
  // The panel area above the footer, in points.
  EqLayout layout() {
    uint32_t w = 0, ht = 0;
    EXPECT_TRUE(h.gui->get_size(h.plugin, &w, &ht));
    const double s = h.editor()->scale;
    return eq_layout(ImVec2(0, 0),
                     ImVec2(static_cast<float>(w / s), static_cast<float>(ht / s) - kFooterHeight));
  }
  EqAxes axes() {
    const EqLayout l = layout();
    return eq_axes(l.graph_min, l.graph_max, eq().range_db);
  }
  // One bell at 1 kHz and 0 dB, drawn; its handle's place, in points.
  ImVec2 one_bell_handle() {
    band(1, 0, 1000, 0);
    h.frames(3);
    const EqAxes ax = axes();
    return ImVec2(ax.x_of(1000), ax.y0);
  }
  std::pair<int, int> root_of(float x, float y) {
    const double s = h.editor()->scale;
    return h.host.window()->to_root(h.editor()->child, static_cast<int32_t>(std::lround(x * s)),
                                    static_cast<int32_t>(std::lround(y * s)));
  }
  Rgb pixel(const FrameProbe& shot, float x, float y) {
    const double s = h.editor()->scale;
    return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
  }
  void move_to(float x, float y) {
    auto [rx, ry] = root_of(x, y);
    xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  }
};

std::vector<ParamEvent> drain(PluginInstance& inst) {
  std::vector<ParamEvent> out;
  ParamEvent e;
  while (inst.param_events_rx.try_pop(e)) out.push_back(e);
  return out;
}

uint32_t hex_of(uint32_t word) { return ((word & 0xff) << 16) | (word & 0xff00) | ((word >> 16) & 0xff); }

TEST(EqPanelEditor, OpensAtTheRowSizesWithItsRegionsDrawn) {
  VQ_NEED_DISPLAY();
  EqEditor e;
  RunningDevice device(e.h);
  ASSERT_TRUE(device.ok());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(e.h.open());
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(e.h.gui->get_size(e.h.plugin, &w, &ht));
  EXPECT_EQ(w, 1040u);
  EXPECT_EQ(ht, 640u);
  e.band(1, 0, 1000, 6);
  e.band(2, 3, 40, 0);
  e.band(3, 2, 8000, -4, 4);  // a side band: two summed curves and the legend
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(device.block());
    e.h.frames(1);
  }
  e.eq().selected_band = 0;
  e.h.frames(1);
  const FrameProbe& shot = e.h.capture();
  maybe_save_shot(shot, "eq_wide");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string());
  EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Eq);

  const EqLayout lay = e.layout();
  ASSERT_TRUE(lay.wide);
  const EqAxes ax = e.axes();
  // The graph's background between the grid lines, above every curve.
  EXPECT_TRUE(near_colour(e.pixel(shot, ax.x_of(1500), ax.top + 4), hex_of(0xff100e0d), 3));
  // The analyser: both traces follow the tone; its column is filled above the silent ones.
  const EffectPanelState& fx = *e.h.state().panel.effect;
  for (const SpectrumState& s : fx.memory.spectra) {
    ASSERT_FALSE(s.curve.empty());
    EXPECT_GT(*std::max_element(s.curve.begin(), s.curve.end()), -120.0f);
  }
  const float fill_y = ax.bottom - 0.3f * (ax.bottom - ax.top);
  const Rgb tone = e.pixel(shot, ax.x_of(220), fill_y), quiet = e.pixel(shot, ax.x_of(12000), fill_y);
  EXPECT_GT(tone.r + tone.g + tone.b, quiet.r + quiet.g + quiet.b + 6);
  // Each band's handle in its colour, beside its number.
  for (const auto& [n, freq, gain] : {std::tuple{1, 1000.0, 6.0}, {2, 40.0, 0.0}, {3, 8000.0, -4.0}}) {
    const size_t i = static_cast<size_t>(n - 1);
    const float x = ax.x_of(freq), y = ax.y_of(i == 1 ? 0.0 : gain);
    EXPECT_TRUE(near_colour(e.pixel(shot, x + 5, y), hex_of(eq_band_colour(i)), 4)) << n;
  }
  // The header's dB range shows ±12 chosen.
  const float range_x =
      lay.graph_min.x + e.h.state().fonts.label->CalcTextSizeA(9.5f, 1e9f, 0, "RANGE").x + 7;
  EXPECT_TRUE(near_colour(e.pixel(shot, range_x + 132 * 2.5f / 4, lay.header_top + 3),
                          hex_of(selected_fill(0xff45a5e3)), 3));
  // The strip of the selected band: its colour bar and badge, on the strip's fill.
  const float strip_mid = (lay.strip_min.y + lay.strip_max.y) / 2;
  EXPECT_TRUE(near_colour(e.pixel(shot, lay.strip_min.x + 1.5f, strip_mid), hex_of(eq_band_colour(0)), 3));
  EXPECT_TRUE(near_colour(e.pixel(shot, lay.strip_min.x + 12 + 10 + 6, lay.strip_min.y + 8 + 22),
                          hex_of(eq_band_colour(0)), 3));
  EXPECT_TRUE(near_colour(e.pixel(shot, lay.strip_max.x - 60, lay.strip_max.y - 4), hex_of(0xff272320), 3));
}

TEST(EqPanelEditor, TheSmallestSizeGetsTheNarrowLayout) {
  VQ_NEED_DISPLAY();
  EqEditor e;
  ASSERT_TRUE(e.h.open());
  ASSERT_TRUE(e.h.gui->set_size(e.h.plugin, 720, 480));
  e.band(1, 0, 1000, 6);
  e.h.frames(2);
  e.eq().selected_band = 0;
  e.h.frames(1);
  const FrameProbe& shot = e.h.capture();
  maybe_save_shot(shot, "eq_narrow");
  const EqLayout lay = e.layout();
  ASSERT_FALSE(lay.wide);
  EXPECT_FLOAT_EQ(lay.strip_max.y - lay.strip_min.y, 88);
  // The colour bar runs down the two-row strip, which starts 8 points under the graph.
  EXPECT_TRUE(
      near_colour(e.pixel(shot, lay.strip_min.x + 1.5f, lay.strip_max.y - 8), hex_of(eq_band_colour(0)), 3));
  EXPECT_TRUE(near_colour(e.pixel(shot, lay.graph_min.x + 200, lay.graph_max.y - 4), hex_of(0xff100e0d), 3));
  EXPECT_FALSE(near_colour(e.pixel(shot, lay.graph_min.x + 200, lay.graph_max.y + 4), hex_of(0xff100e0d), 3));
}

TEST(EqPanelEditor, DraggedHandleWritesItsBandInOneGestureWithSnappedValues) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  EqEditor e;
  ASSERT_TRUE(e.h.open());
  const auto [hx, hy] = e.one_bell_handle();
  const EqAxes ax = e.axes();
  (void)drain(*e.h.inst);

  e.move_to(hx, hy);
  e.h.frames_for(0.05);
  auto [ax0, ay0] = e.root_of(hx, hy);
  xdotool({"mousedown", "1"});
  e.h.frames_for(0.05);
  for (int step = 1; step <= 4; ++step) {
    xdotool({"mousemove", std::to_string(ax0 + 15 * step), std::to_string(ay0 - 10 * step)});
    e.h.frames_for(0.05);
  }
  const uint32_t freq = e.index("b1_freq"), gain = e.index("b1_gain");
  const auto open = [&] {
    return e.h.inst->editor_writes.open_gestures[freq] || e.h.inst->editor_writes.open_gestures[gain];
  };
  EXPECT_TRUE(open());
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(e.h.frames_until([&] { return !open(); }));

  int begins[2] = {}, ends[2] = {}, sets[2] = {}, others = 0;
  for (const ParamEvent& ev : drain(*e.h.inst)) {
    const int k = ev.index == freq ? 0 : ev.index == gain ? 1 : -1;
    if (k < 0) {
      ++others;
      continue;
    }
    begins[k] += ev.type == ParamEvent::GestureBegin;
    ends[k] += ev.type == ParamEvent::GestureEnd;
    sets[k] += ev.type == ParamEvent::SetValue;
  }
  EXPECT_EQ(others, 0);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(begins[k], 1) << k;
    EXPECT_EQ(ends[k], 1) << k;
    EXPECT_GE(sets[k], 1) << k;
  }
  // 60 points right and 40 up from the handle, in the steps of the drag: 10 Hz steps above 1 kHz, 0.1 dB.
  const double f = e.live("b1_freq"), g = e.live("b1_gain");
  EXPECT_NEAR(f, ax.hz_at(hx + 60), ax.hz_at(hx + 60) * 0.02);
  EXPECT_DOUBLE_EQ(std::fmod(f, 10.0), 0.0) << f;
  EXPECT_NEAR(g, ax.db_at(hy - 40), 0.3);
  EXPECT_NEAR(g * 10, std::round(g * 10), 1e-9) << g;
  EXPECT_EQ(e.eq().selected_band, std::optional<size_t>(0));
  EXPECT_FALSE(e.eq().drag.has_value());
}

// The host closes the editor during a listening drag (Alt held): no frame sees its release, and the drag
// gives solo_band back, 0 within its own gesture, or the row stayed soloed and was saved so.
TEST(EqPanelEditor, AnEditorClosedDuringAListeningDragStopsTheListening) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  EqEditor e;
  ASSERT_TRUE(e.h.open());
  const auto [hx, hy] = e.one_bell_handle();
  e.move_to(hx, hy);
  e.h.frames_for(0.05);
  (void)drain(*e.h.inst);
  auto [x0, y0] = e.root_of(hx, hy);
  xdotool({"keydown", "alt", "mousedown", "1"});
  e.h.frames_for(0.05);
  for (int step = 1; step <= 3; ++step) {
    xdotool({"mousemove", std::to_string(x0 + 15 * step), std::to_string(y0)});
    e.h.frames_for(0.05);
  }
  const uint32_t solo = e.index("solo_band");
  const bool listening = e.h.frames_until([&] { return e.live("solo_band") == 1.0; });
  e.h.gui->destroy(e.h.plugin);
  xdotool({"mouseup", "1", "keyup", "alt"});
  ASSERT_TRUE(listening) << "the Alt-drag did not listen";
  EXPECT_EQ(e.live("solo_band"), 0.0);
  std::vector<ParamEvent> mine;
  for (const ParamEvent& ev : drain(*e.h.inst))
    if (ev.index == solo) mine.push_back(ev);
  ASSERT_EQ(mine.size(), 4u);
  EXPECT_EQ(mine[0].type, ParamEvent::GestureBegin);
  EXPECT_EQ(mine[1].type, ParamEvent::SetValue);
  EXPECT_EQ(mine[1].value, 1.0);
  EXPECT_EQ(mine[2].type, ParamEvent::SetValue);
  EXPECT_EQ(mine[2].value, 0.0);
  EXPECT_EQ(mine[3].type, ParamEvent::GestureEnd);
  for (size_t i = 0; i < e.h.inst->editor_writes.open_gestures.size(); ++i)
    EXPECT_FALSE(e.h.inst->editor_writes.open_gestures[i]) << e.h.inst->table->params[i].name;
}

TEST(EqPanelEditor, RightClickMenuAddsABandThroughTheCommand) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  EqEditor e;
  ASSERT_TRUE(e.h.open());
  e.h.frames(3);
  const EqAxes ax = e.axes();
  const float px = ax.x_of(1250), py = ax.y_of(4.0);
  e.move_to(px, py);
  e.h.frames_for(0.05);
  xdotool({"click", "3"});
  const auto row = [&](std::string_view label) -> const EqMenuRow* {
    for (const EqMenuRow& r : eq_menu_rows())
      if (r.label == label) return &r;
    return nullptr;
  };
  ASSERT_TRUE(e.h.frames_until([&] { return row("Bell") && row("Bell")->max.y > row("Bell")->min.y; }));
  e.h.frames(2);  // the popup settles at its place
  ASSERT_FALSE(eq_menu_rows().empty());
  EXPECT_EQ(eq_menu_rows().front().label.rfind("Add a band at 1.2", 0), 0u) << eq_menu_rows().front().label;
  const EqMenuRow bell = *row("Bell");
  e.move_to((bell.min.x + bell.max.x) / 2, (bell.min.y + bell.max.y) / 2);
  e.h.frames_for(0.05);
  xdotool({"click", "1"});
  ASSERT_TRUE(e.h.frames_until([&] { return e.live("b1_on") > 0.5 && e.eq().selected_band.has_value(); }));
  EXPECT_EQ(e.eq().selected_band, std::optional<size_t>(0));
  EXPECT_EQ(e.live("b1_type"), 0.0);
  EXPECT_NEAR(e.live("b1_freq"), eq_round_freq(e.eq().menu_freq), 1e-9);
  EXPECT_NEAR(e.live("b1_freq"), 1250, 20);
  EXPECT_NEAR(e.live("b1_gain"), eq_round_tenth(e.eq().menu_gain), 1e-9);
  EXPECT_NEAR(e.live("b1_gain"), 4.0, 0.3);
  EXPECT_EQ(e.live("b2_on"), 0.0);
}

TEST(EqPanelEditor, DeleteKeySwitchesTheSelectedBandOff) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  EqEditor e;
  ASSERT_TRUE(e.h.open());
  e.band(1, 1, 200, 5);
  e.set("b1_q", 2.5);
  e.h.frames(3);
  const EqAxes ax = e.axes();
  e.move_to(ax.x_of(200), ax.y_of(5));
  e.h.frames_for(0.05);
  xdotool({"click", "1"});
  ASSERT_TRUE(e.h.frames_until([&] { return e.eq().selected_band == std::optional<size_t>(0); }));
  xdotool({"key", "Delete"});
  ASSERT_TRUE(e.h.frames_until([&] { return e.live("b1_on") < 0.5; }));
  EXPECT_FALSE(e.eq().selected_band.has_value());
  // Switched off, not forgotten.
  EXPECT_EQ(e.live("b1_type"), 1.0);
  EXPECT_EQ(e.live("b1_freq"), 200.0);
  EXPECT_EQ(e.live("b1_gain"), 5.0);
  EXPECT_EQ(e.live("b1_q"), 2.5);
}

}  // namespace
}  // namespace vq::test
