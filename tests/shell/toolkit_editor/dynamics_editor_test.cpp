// The compressor, gate, limiter and de-esser panels in a real editor window: each row opens its own panel
// at the effect rows' default and smallest sizes, the regions their layouts define show on screen, and
// the compressor's threshold line dragged by X input writes one gesture with a snapped value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/single_effect.h"
#include "panels/widgets/graph_handle.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

// An expected colour at a point of the panel, in logical px from the panel's corner.
struct Spot {
  const char* what;
  float x, y;
  uint32_t rgb;  // 0xRRGGBB
  int tolerance;
};

// The spots of a panel laid out in (0, 0)..(w, h); the caller adds the panel's corner.
std::vector<Spot> spots_of(std::string_view row, float w, float h) {
  const ImVec2 a(0, 0), b(w, h);
  std::vector<Spot> out;
  if (row == "compressor") {
    const CompressorLayout l = compressor_layout(a, b);
    TransferCurve c;
    c.min = l.transfer_min;
    c.max = l.transfer_max;
    out.push_back({"transfer plot", l.transfer_min.x + 3, l.transfer_min.y + 25, 0x0d0e10, 2});
    out.push_back({"curve at -40 dB", c.x(-40), c.y(-40), 0xe3a545, 40});
    out.push_back({"level graph", l.level_min.x + 5, l.level_min.y + 30, 0x0d0e10, 2});
    out.push_back({"meter bar", (l.meter_min.x + l.meter_max.x) / 2, l.meter_min.y + 30, 0x0d0e10, 2});
  } else if (row == "gate") {
    const GateLayout l = gate_layout(a, b);
    const float ty = gate_threshold_y(l, -45);
    out.push_back({"closed pill", l.plot_max.x - 52, l.plot_min.y + 10.5f, 0x2a2e33, 3});  // no signal
    out.push_back({"closed zone", l.plot_min.x + 20, l.graph_max.y - 10, 0x101615, 3});
    out.push_back({"open zone", l.plot_max.x - 100, ty - 30, 0x0d0e10, 2});
  } else if (row == "limiter") {
    const LimiterLayout l = limiter_layout(a, b);
    out.push_back({"readout box", l.readouts_max.x - 6, l.readouts_min.y + l.box_height / 2, 0x0d0e10, 2});
    out.push_back({"between boxes", l.readouts_min.x + 20, l.readouts_min.y + l.box_height + 3, 0x191b1e, 2});
    out.push_back({"graph", l.graph_min.x + 30, limiter_level_y(l, -12), 0x0d0e10, 2});
  } else if (row == "deesser") {
    const DeesserLayout l = deesser_layout(a, b);
    const float ym = (l.graph_min.y + l.graph_max.y) / 2;
    out.push_back({"tinted band", (deesser_x(l, 7000) + deesser_x(l, 8000)) / 2, ym, 0x1a161c, 3});
    out.push_back({"below the split", (deesser_x(l, 4000) + deesser_x(l, 5000)) / 2, ym, 0x0d0e10, 2});
  }
  return out;
}

TEST(DynamicsEditor, EachRowOpensItsPanelAtItsSizes) {
  VQ_NEED_DISPLAY();
  const struct {
    const char* row;
    FxPanelDrawn drawn;
  } rows[] = {{"compressor", FxPanelDrawn::Compressor},
              {"gate", FxPanelDrawn::Gate},
              {"limiter", FxPanelDrawn::Limiter},
              {"deesser", FxPanelDrawn::Deesser}};
  for (const auto& r : rows) {
    for (const auto& [w, hgt] : {std::pair{1040u, 640u}, std::pair{720u, 480u}}) {
      HostedEditor h(r.row);
      ASSERT_TRUE(h.open()) << r.row;
      ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << r.row;
      h.frames(3);
      const FrameProbe& shot = h.capture();
      maybe_save_shot(shot, std::string("dynamics_") + r.row + "_" + std::to_string(w));
      const FxDispatchProbe& probe = fx_dispatch_probe();
      EXPECT_EQ(probe.drawn, r.drawn) << r.row;
      ASSERT_FALSE(shot.pixels.empty());
      const double s = h.editor()->scale;
      const float pw = probe.max.x - probe.min.x, ph = probe.max.y - probe.min.y;
      EXPECT_GT(pw, 0.8f * static_cast<float>(w) / static_cast<float>(s)) << r.row;
      for (const Spot& spot : spots_of(r.row, pw, ph)) {
        const int px = static_cast<int>((probe.min.x + spot.x) * s),
                  py = static_cast<int>((probe.min.y + spot.y) * s);
        ASSERT_GE(px, 0);
        ASSERT_GE(py, 0);
        ASSERT_LT(px, shot.pixels_width) << spot.what;
        ASSERT_LT(py, shot.pixels_height) << spot.what;
        const Rgb got = pixel_at(shot, px, py);
        EXPECT_TRUE(near_colour(got, spot.rgb, spot.tolerance))
            << r.row << " " << w << ": " << spot.what << " at " << px << "," << py << " is " << got.r << ","
            << got.g << "," << got.b;
      }
    }
  }
}

TEST(DynamicsEditor, LimiterCeilingLineShowsInTheAccent) {
  VQ_NEED_DISPLAY();
  HostedEditor h("limiter");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const FrameProbe& shot = h.capture();
  const FxDispatchProbe& probe = fx_dispatch_probe();
  const LimiterLayout l =
      limiter_layout(ImVec2(0, 0), ImVec2(probe.max.x - probe.min.x, probe.max.y - probe.min.y));
  const double s = h.editor()->scale;
  const float yc = probe.min.y + limiter_level_y(l, -1);  // the default ceiling
  const int px = static_cast<int>((probe.min.x + l.graph_max.x - 20) * s);
  bool seen = false;
  for (int dy = -2; dy <= 2; ++dy)
    seen = seen || near_colour(pixel_at(shot, px, static_cast<int>(yc * s) + dy), 0xe3a545, 12);
  EXPECT_TRUE(seen);
}

// Whether any pixel of column x between rows y0 and y1 (logical px) is near the colour.
bool column_shows(const FrameProbe& shot, double scale, float x, float y0, float y1, uint32_t rgb,
                  int tolerance) {
  const int px = static_cast<int>(x * scale);
  for (int py = static_cast<int>(y0 * scale); py <= static_cast<int>(y1 * scale); ++py)
    if (px >= 0 && py >= 0 && px < shot.pixels_width && py < shot.pixels_height &&
        near_colour(pixel_at(shot, px, py), rgb, tolerance))
      return true;
  return false;
}

TEST(DynamicsEditor, PanelsDrawWhatARunningDevicePublishes) {
  VQ_NEED_DISPLAY();
  for (const char* row : {"compressor", "gate", "limiter", "deesser"}) {
    HostedEditor h(row);
    RunningDevice device(h);
    ASSERT_TRUE(device.ok()) << row;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(h.open()) << row;
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(device.block()) << row;
      h.frames(1);
    }
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("dynamics_running_") + row);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string())
        << row << ": X or GL errors were printed";
    const EffectPanelState& fx = *h.state().panel.effect;
    ASSERT_NE(fx.memory.tap, nullptr) << row;
    EXPECT_EQ(fx.memory.tap, h.inst->shared->tap.load()) << row;
    const FxDispatchProbe& probe = fx_dispatch_probe();
    const ImVec2 o = probe.min, size(probe.max.x - probe.min.x, probe.max.y - probe.min.y);
    const double s = h.editor()->scale;
    const std::string_view r(row);
    // The tone peaks at 0.5, -6 dB.
    const float level = 20 * std::log10(0.5f);
    if (r == "compressor") {
      // The operating point: a white dot at the tone's level, below the uncompressed point.
      const CompressorLayout l = compressor_layout(ImVec2(0, 0), size);
      TransferCurve c;
      c.min = l.transfer_min;
      c.max = l.transfer_max;
      EXPECT_TRUE(
          column_shows(shot, s, o.x + c.x(level), o.y + c.y(level), o.y + l.transfer_max.y, 0xffffff, 8));
    } else if (r == "gate") {
      // Far above the threshold: open, and the gated output's trace near the right edge at -6 dB.
      const GateLayout l = gate_layout(ImVec2(0, 0), size);
      EXPECT_TRUE(near_colour(pixel_at(shot, static_cast<int>((o.x + l.plot_max.x - 52) * s),
                                       static_cast<int>((o.y + l.plot_min.y + 10.5f) * s)),
                              0x2f5b47, 3));
      const float gh = l.graph_max.y - l.graph_min.y, y = l.graph_max.y - (level + 84) / 84 * gh;
      EXPECT_TRUE(column_shows(shot, s, o.x + l.plot_max.x - 4, o.y + y - 3, o.y + y + 3, 0x58b98a, 40));
    } else if (r == "limiter") {
      // Below the ceiling the output trace sits at the tone's level.
      const LimiterLayout l = limiter_layout(ImVec2(0, 0), size);
      const float y = limiter_level_y(l, level);
      EXPECT_TRUE(column_shows(shot, s, o.x + l.graph_max.x - 4, o.y + y - 3, o.y + y + 3, 0x4fb3c8, 40));
    } else {
      // Both spectra rose into view.
      for (const SpectrumState& sp : fx.memory.spectra) {
        ASSERT_FALSE(sp.curve.empty());
        EXPECT_GT(*std::max_element(sp.curve.begin(), sp.curve.end()), -120.0f);
      }
    }
  }
}

// Whether any pixel of the rectangle (logical px) is near the colour.
bool rect_shows(const FrameProbe& shot, double scale, ImVec2 min, ImVec2 max, uint32_t rgb, int tolerance) {
  for (float x = min.x; x <= max.x; x += 1.0f / static_cast<float>(scale))
    if (column_shows(shot, scale, x, min.y, max.y, rgb, tolerance)) return true;
  return false;
}

// With nothing playing, before the first block and after blocks of silence, no readout claims a level
// or an open gate: the limiter's readouts stay out of the over colour, the gate's pill reads closed.
TEST(DynamicsEditor, ReadoutsOnSilenceShowTheFloorAndAClosedGate) {
  VQ_NEED_DISPLAY();
  for (const char* row : {"limiter", "gate"}) {
    for (const int blocks : {0, 400}) {  // idle, then about four seconds of silence
      HostedEditor h(row);
      RunningDevice device(h);
      ASSERT_TRUE(device.ok()) << row;
      ASSERT_TRUE(h.open()) << row;
      for (int i = 0; i < blocks; ++i) ASSERT_TRUE(device.block_of({}, nullptr)) << row;
      h.frames(3);
      const FrameProbe& shot = h.capture();
      const std::string what = std::string(row) + (blocks == 0 ? " idle" : " after silence");
      maybe_save_shot(shot, std::string("silence_") + row + (blocks == 0 ? "_idle" : "_played"));
      const FxDispatchProbe& probe = fx_dispatch_probe();
      const ImVec2 o = probe.min, size(probe.max.x - probe.min.x, probe.max.y - probe.min.y);
      const double s = h.editor()->scale;
      if (std::string_view(row) == "limiter") {
        const LimiterLayout l = limiter_layout(ImVec2(0, 0), size);
        EXPECT_FALSE(rect_shows(shot, s, ImVec2(o.x + l.readouts_min.x, o.y + l.readouts_min.y),
                                ImVec2(o.x + l.readouts_max.x - 1, o.y + l.readouts_max.y - 1), 0xe05545, 24))
            << what << ": a readout in the over colour";
      } else {
        const GateLayout l = gate_layout(ImVec2(0, 0), size);
        const Rgb pill = pixel_at(shot, static_cast<int>((o.x + l.plot_max.x - 52) * s),
                                  static_cast<int>((o.y + l.plot_min.y + 10.5f) * s));
        EXPECT_TRUE(near_colour(pill, 0x2a2e33, 3))
            << what << ": the pill reads " << pill.r << "," << pill.g << "," << pill.b << ", not closed";
      }
    }
  }
}

TEST(DynamicsEditor, DraggedThresholdLineWritesOneGestureWithASnappedValue) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("compressor");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const FxDispatchProbe& probe = fx_dispatch_probe();
  ASSERT_EQ(probe.drawn, FxPanelDrawn::Compressor);
  const ImVec2 origin = probe.min;
  const CompressorLayout l =
      compressor_layout(ImVec2(0, 0), ImVec2(probe.max.x - origin.x, probe.max.y - origin.y));
  TransferCurve c;
  c.min = l.transfer_min;
  c.max = l.transfer_max;
  const float s = l.transfer_max.x - l.transfer_min.x;
  const uint32_t index = *h.inst->table->index_of_name("threshold_db");
  const clap_id id = h.inst->table->params[index].id;

  // Press on the line high up the plot (clear of the knee and ratio points), move 45 px right in steps.
  auto [ax, ay] = root_of(h, origin.x + c.x(-18), origin.y + l.transfer_min.y + 60);
  auto [bx, by] = root_of(h, origin.x + c.x(-18) + 45, origin.y + l.transfer_min.y + 60);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
  h.frames_for(0.1);
  xdotool({"mousedown", "1"});
  h.frames_for(0.1);
  for (int i = 1; i <= 3; ++i) {
    xdotool({"mousemove", std::to_string(ax + (bx - ax) * i / 3), std::to_string(by)});
    h.frames_for(0.1);
  }
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  h.frames(2);

  const double moved = static_cast<double>(bx - ax) / h.editor()->scale;  // logical px
  const double want = handle_snap("dB", -18.0 + moved * 66.0 / s);
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  double host = NAN;
  ASSERT_TRUE(params->get_value(h.plugin, id, &host));
  EXPECT_NEAR(host, want, 1e-9);
  EXPECT_NEAR(std::remainder(host, 0.1), 0.0, 1e-9);  // on the 0.1 dB grid
  EXPECT_GT(host, -18.0 + 4.0);

  OutEvents out;
  params->flush(h.plugin, nullptr, &out.list);
  int begins = 0, ends = 0, values = 0;
  double last = NAN;
  for (const auto& e : out.events) {
    if (e.param != id) continue;
    begins += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
    ends += e.type == CLAP_EVENT_PARAM_GESTURE_END;
    if (e.type == CLAP_EVENT_PARAM_VALUE) {
      ++values;
      last = e.value;
    }
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(values, 1);
  EXPECT_NEAR(last, want, 1e-9);
  for (const auto& e : out.events) EXPECT_EQ(e.param, id) << "another parameter moved";
}

}  // namespace
}  // namespace vq::test
