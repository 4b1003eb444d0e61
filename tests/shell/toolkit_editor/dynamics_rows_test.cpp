// The transient, multiband, opto, FET, bus compressor and clipper rows in a real editor window: each
// opens its own panel at the row's sizes, its distinctive regions show in the pixels read back, the
// layout turns narrow below 780 points, and the clipper's ceiling line dragged by X input writes its
// parameter in one gesture, snapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "panels/fx/dynamics/buscomp_panel.h"
#include "panels/fx/dynamics/classic_frame.h"
#include "panels/fx/dynamics/clipper_panel.h"
#include "panels/fx/dynamics/multiband_panel.h"
#include "panels/fx/dynamics/transient_panel.h"
#include "panels/fx/single_effect.h"
#include "panels/root/root.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

// The panel's rect in an editor of the given logical size: everything above the footer.
ImVec2 panel_max(HostedEditor& h) {
  return ImVec2(static_cast<float>(h.editor()->width),
                static_cast<float>(h.editor()->height) - kFooterHeight);
}

// The pixel under a logical point.
Rgb at(HostedEditor& h, const FrameProbe& shot, float x, float y) {
  const double s = h.editor()->scale;
  return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
}

std::vector<std::string> knob_names() {
  std::vector<std::string> names;
  for (const auto& k : drawn_knobs()) names.push_back(k.name);
  return names;
}

float knob_size(std::string_view name) {
  for (const auto& k : drawn_knobs())
    if (k.name == name) return k.size;
  return 0.0f;
}

// The colour word (RGB in the low bytes) as #rrggbb for near_colour.
uint32_t hex_of(uint32_t word) { return ((word & 0xff) << 16) | (word & 0xff00) | ((word >> 16) & 0xff); }

// An opaque colour at alpha a painted over the graph background, as #rrggbb.
uint32_t over_well(uint32_t colour, int a) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double c = static_cast<double>((colour >> shift) & 0xff),
                 w = static_cast<double>((0xff100e0d >> shift) & 0xff);
    out |= static_cast<uint32_t>(std::lround(c * a / 255.0 + w * (255 - a) / 255.0)) << shift;
  }
  return hex_of(out);
}

constexpr uint32_t kWell = 0x0d0e10;   // graph backgrounds
constexpr uint32_t kCard = 0x202327;   // bottom strips and side columns
constexpr uint32_t kTrack = 0x121315;  // bar tracks and selector backgrounds

// What gr_bar leaves below its box in the centre area.
std::pair<ImVec2, ImVec2> bar_rest(const ClassicColumns& c) {
  const float bottom = c.centre_min.y + (c.centre_max.y - c.centre_min.y > 200 ? 54.0f : 46.0f);
  return {ImVec2(c.centre_min.x, bottom + 6.0f), c.centre_max};
}

// Points of a panel that show its own regions, with the colour each must have (within 3).
struct Spot {
  float x, y;
  uint32_t rgb;
  const char* what;
};
std::vector<Spot> spots_of(std::string_view row, ImVec2 max) {
  const ImVec2 min(0, 0);
  if (row == "transient") {
    const TransientLayout l = transient_layout(min, max);
    return {{l.hit_min.x + 4, l.hit_min.y + 30, over_well(0xff94b857, 10), "attack tint"},
            {l.hit_max.x - 20, l.hit_min.y + 30, kWell, "hit graph after 30 ms"},
            {l.level_min.x + 50, l.level_max.y - 40, kWell, "level graph"},
            {l.strip_min.x + 30, l.strip_max.y - 10, kCard, "knob strip"}};
  }
  if (row == "multiband") {
    const MultibandLayout l = multiband_layout(min, max);
    const float w = l.graph_max.x - l.graph_min.x,
                y = l.graph_min.y + 0.75f * (l.graph_max.y - l.graph_min.y);
    return {{multiband_freq_x(122, l.graph_min.x, w), y, over_well(0xff6a6ad4, 15), "low band"},
            {multiband_freq_x(650, l.graph_min.x, w), y, over_well(0xff45a5e3, 15), "mid band"},
            {multiband_freq_x(3500, l.graph_min.x, w), y, over_well(0xffc8b34f, 15), "high band"},
            {l.strip_min[0].x + 30, l.strip_max[0].y - 4, kCard, "band strip"}};
  }
  const ClassicLayout l = classic_layout(min, max);
  const float cy = (l.strip_min.y + l.strip_max.y) / 2;
  if (row == "opto" || row == "fet") {
    const ClassicColumns c = classic_columns(l);
    const float xm = l.strip_max.x - (row == "opto" ? 150.0f : 120.0f) - 4.0f;
    return {{xm + 4, cy, kTrack, row == "opto" ? "cell memory bar" : "colour bar"},
            {c.left_min.x + 6, c.left_max.y - 8, kCard, "left column"},
            {c.right_max.x - 6, c.right_max.y - 8, kCard, "right column"}};
  }
  if (row == "buscomp") {
    const BuscompLayout b = buscomp_layout(min, max);
    const float y = (b.selector_min[0].y + b.selector_max[0].y) / 2;
    return {{b.selector_min[0].x + 4, y, kTrack, "RATIO 2"},
            {b.selector_min[0].x + b.segment + 4, y, hex_of(selected_fill(0xffef8d5b)), "RATIO 4, selected"},
            {b.selector_min[2].x + 0.8f * (b.selector_max[2].x - b.selector_min[2].x) + 4, y,
             hex_of(selected_fill(0xffef8d5b)), "RELEASE Auto"}};
  }
  const auto [r0, r1] = bar_rest(classic_columns(l));
  const ClipperView v = clipper_view(r0, r1);
  const float mid = (v.box_min.y + v.box_max.y) / 2;
  const float pw = v.plot_max.x - v.plot_min.x, ph = v.plot_max.y - v.plot_min.y;
  return {{v.box_max.x - 4, v.box_min.y + 14, kWell, "curve view"},
          {v.box_max.x + 4, mid, 0x191b1e, "gap between the view and the level strip"},
          {v.strip_min.x + 4, mid, kWell, "level strip"},
          {v.plot_min.x + 0.25f * pw, v.plot_max.y - 0.25f * ph, 0x9a7bd8, "the curve at 0.5"}};
}

struct RowCase {
  const char* row;
  FxPanelDrawn drawn;
  std::vector<std::string> knobs;  // in drawing order, wide
  std::string strip_knob;          // a knob of the bottom strip: 44 wide, 30 narrow
  float narrow_size = 30.0f;       // 0: the knob leaves the narrow layout
};

const std::vector<RowCase>& row_cases() {
  static const std::vector<RowCase> cases = {
      {"transient", FxPanelDrawn::Transient, {"attack_db", "sustain_db"}, "attack_db"},
      {"multiband",
       FxPanelDrawn::Multiband,
       {"low_threshold_db", "low_ratio", "low_gain_db", "mid_threshold_db", "mid_ratio", "mid_gain_db",
        "high_threshold_db", "high_ratio", "high_gain_db", "attack_ms", "release_ms"},
       "attack_ms"},
      {"opto", FxPanelDrawn::Opto, {"peak_reduction", "gain_db", "warmth", "mix"}, "warmth"},
      {"fet", FxPanelDrawn::Fet, {"input_db", "output_db", "attack_us", "release_ms", "mix"}, "attack_us"},
      {"buscomp", FxPanelDrawn::Buscomp, {"threshold_db", "makeup_db", "mix"}, "mix", 0.0f},  // MIX: a field
      {"clipper", FxPanelDrawn::Clipper, {"input_db", "ceiling_db", "shape", "output_db"}, "shape"},
  };
  return cases;
}

TEST(DynamicsRows, EachOpensItsOwnPanelAtTheRowsSizes) {
  VQ_NEED_DISPLAY();
  for (const RowCase& c : row_cases()) {
    HostedEditor h(c.row);
    ASSERT_TRUE(h.open()) << c.row;
    EXPECT_EQ(h.editor()->width, 1040u) << c.row;  // the effect rows' default size
    EXPECT_EQ(h.editor()->height, 640u) << c.row;
    h.frames(2);
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("dynamics_") + c.row);
    EXPECT_EQ(knob_names(), c.knobs) << c.row;
    EXPECT_EQ(knob_size(c.strip_knob), 44.0f) << c.row;
    for (const Spot& spot : spots_of(c.row, panel_max(h))) {
      const Rgb got = at(h, shot, spot.x, spot.y);
      EXPECT_TRUE(near_colour(got, spot.rgb, spot.rgb == 0x9a7bd8 ? 40 : 3))
          << c.row << ": " << spot.what << " at (" << spot.x << ", " << spot.y << ") is " << got.r << " "
          << got.g << " " << got.b;
    }

    // At the row's smallest size the panel takes its narrow layout.
    ASSERT_TRUE(h.gui->set_size(h.plugin, 720, 480)) << c.row;
    h.frames(2);
    const FrameProbe& narrow = h.capture();
    maybe_save_shot(narrow, std::string("dynamics_narrow_") + c.row);
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    EXPECT_EQ(knob_size(c.strip_knob), c.narrow_size) << c.row;
  }
}

TEST(DynamicsRows, DrawOverARunningDevice) {
  VQ_NEED_DISPLAY();
  for (const RowCase& c : row_cases()) {
    HostedEditor h(c.row);
    RunningDevice device(h);
    ASSERT_TRUE(device.ok()) << c.row;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(h.open()) << c.row;
    for (int i = 0; i < 24; ++i) {
      ASSERT_TRUE(device.block()) << c.row;
      h.frames(1);
    }
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("dynamics_running_") + c.row);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string())
        << c.row << ": X or GL errors were printed";
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    const EffectPanelState& fx = *h.state().panel.effect;
    ASSERT_NE(fx.memory.tap, nullptr) << c.row;
    if (std::string_view(c.row) == "multiband") {
      // Both spectra analyse the device's rings; the tone sits far above -120 dB.
      for (const SpectrumState& s : fx.memory.spectra) {
        ASSERT_FALSE(s.curve.empty());
        EXPECT_GT(*std::max_element(s.curve.begin(), s.curve.end()), -120.0f);
      }
    }
    if (std::string_view(c.row) == "clipper") {
      // The present level sits on the curve as a white dot.
      const float level = fx.clipper_level;
      ASSERT_GT(level, 0.003f);
      const auto [r0, r1] = bar_rest(classic_columns(classic_layout(ImVec2(0, 0), panel_max(h))));
      const ClipperView v = clipper_view(r0, r1);
      const float x = std::min(level, 2.0f);
      const float px = v.plot_min.x + x / 2.0f * (v.plot_max.x - v.plot_min.x);
      const float py = v.plot_max.y - clipper_curve(x, std::pow(10.0f, -1.0f / 20.0f), 0.3f) / 2.0f *
                                          (v.plot_max.y - v.plot_min.y);
      EXPECT_TRUE(near_colour(at(h, shot, px, py), 0xffffff, 8)) << "operating point at " << px << ", " << py;
    }
  }
}

TEST(DynamicsRows, ClipperCeilingDraggedByXInputIsOneGestureSnapped) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("clipper");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const uint32_t index = *h.inst->table->index_of_name("ceiling_db");
  const clap_id id = h.inst->table->params[index].id;
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  double v = NAN;
  ASSERT_TRUE(params->get_value(h.plugin, id, &v));
  EXPECT_DOUBLE_EQ(v, -1.0);
  ParamEvent e;
  while (h.inst->param_events_rx.try_pop(e)) {
  }

  // The ceiling line of the default -1 dB, dragged 30 points down: the line follows the pointer on the
  // plot's amplitude scale (two units over its height).
  const auto [r0, r1] = bar_rest(classic_columns(classic_layout(ImVec2(0, 0), panel_max(h))));
  const ClipperView view = clipper_view(r0, r1);
  const float ph = view.plot_max.y - view.plot_min.y;
  const float yc = view.plot_max.y - std::pow(10.0f, -1.0f / 20.0f) / 2.0f * ph;
  const float x = view.plot_min.x + 40.0f;
  auto [ax, ay] = root_of(h, x, yc);
  auto [bx, by] = root_of(h, x, yc + 30.0f);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
  h.frames_for(0.1);
  xdotool({"mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(ax), std::to_string((ay + by) / 2)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  h.frames(2);

  const double moved = static_cast<double>(by - ay) / h.editor()->scale;
  const double lin = std::pow(10.0, -1.0 / 20.0) - 2.0 * moved / ph;
  const double want = std::round(20.0 * std::log10(lin) * 10.0) / 10.0;
  ASSERT_TRUE(params->get_value(h.plugin, id, &v));
  EXPECT_NEAR(v, want, 1e-9);
  EXPECT_NEAR(v * 10.0, std::round(v * 10.0), 1e-9);  // on a tenth of a dB
  EXPECT_LT(v, -1.0);
  int begins = 0, ends = 0, values = 0;
  while (h.inst->param_events_rx.try_pop(e)) {
    if (e.index != index) continue;
    begins += e.type == ParamEvent::GestureBegin;
    ends += e.type == ParamEvent::GestureEnd;
    values += e.type == ParamEvent::SetValue;
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(values, 1);
}

}  // namespace
}  // namespace vq::test
