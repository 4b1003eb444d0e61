// The single-effect panel in a real editor window: every plain effect row opens it, the amp and
// halftime panels draw (also over a running device and its Tap), and a knob dragged by X input moves
// the parameter the host reads back.
#include "panels/fx/single_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

bool have_xdotool() { return run_and_wait("xdotool", {"version"}, 5.0) == 0; }

void xdotool(const std::vector<std::string>& args) { ASSERT_EQ(run_and_wait("xdotool", args, 5.0), 0); }

FxPanelDrawn panel_drawn_for(std::string_view row) {
  static constexpr std::pair<std::string_view, FxPanelDrawn> kDrawn[] = {
      {"amp", FxPanelDrawn::Amp},
      {"halftime", FxPanelDrawn::Halftime},
      {"delay", FxPanelDrawn::Delay},
      {"reverb", FxPanelDrawn::Reverb},
      {"phaser", FxPanelDrawn::Phaser},
      {"flanger", FxPanelDrawn::Flanger},
      {"tremolo", FxPanelDrawn::Tremolo},
      {"chorus", FxPanelDrawn::Chorus},
      {"imager", FxPanelDrawn::Imager},
      {"eq", FxPanelDrawn::Eq},
      {"compressor", FxPanelDrawn::Compressor},
      {"gate", FxPanelDrawn::Gate},
      {"limiter", FxPanelDrawn::Limiter},
      {"deesser", FxPanelDrawn::Deesser},
      {"transient", FxPanelDrawn::Transient},
      {"multiband", FxPanelDrawn::Multiband},
      {"opto", FxPanelDrawn::Opto},
      {"fet", FxPanelDrawn::Fet},
      {"buscomp", FxPanelDrawn::Buscomp},
      {"clipper", FxPanelDrawn::Clipper},
  };
  for (const auto& [id, drawn] : kDrawn)
    if (id == row) return drawn;
  return FxPanelDrawn::StandIn;
}

std::pair<int, int> root_of(HostedEditor& h, float x, float y) {
  const double s = h.editor()->scale;
  return h.host.window()->to_root(h.editor()->child, static_cast<int32_t>(x * s),
                                  static_cast<int32_t>(y * s));
}

TEST(SingleEffectPanel, EveryPlainEffectRowOpensIt) {
  VQ_NEED_DISPLAY();
  int rows = 0;
  for (const auto& row : plugin_rows()) {
    if (!is_effect_row(row.id)) continue;
    ++rows;
    HostedEditor h(row.id);
    ASSERT_TRUE(h.open()) << row.id;
    const uint64_t calls = fx_dispatch_probe().calls;
    h.frames(2);
    EXPECT_GT(fx_dispatch_probe().calls, calls) << row.id;
    EXPECT_EQ(fx_dispatch_probe().kind, row.id);
    const FxPanelDrawn want = panel_drawn_for(row.id);
    EXPECT_EQ(fx_dispatch_probe().drawn, want) << row.id;
  }
  EXPECT_EQ(rows, 37);
}

TEST(SingleEffectPanel, AmpAndHalftimeDrawTheirKnobs) {
  VQ_NEED_DISPLAY();
  const struct {
    const char* row;
    std::vector<std::string> knobs;
  } cases[] = {{"amp", {"gain_db", "bass", "mid", "treble", "presence", "level_db"}},
               {"halftime", {"mix", "smooth_ms"}}};
  for (const auto& c : cases) {
    HostedEditor h(c.row);
    ASSERT_TRUE(h.open());
    h.frames(2);
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("toolkit_") + c.row);
    std::vector<std::string> names;
    for (const auto& k : drawn_knobs()) names.push_back(k.name);
    EXPECT_EQ(names, c.knobs) << c.row;
    // The rows card (RGB 32/35/39) shows just below the knob's value text.
    ASSERT_FALSE(drawn_knobs().empty());
    const KnobPlace& k = drawn_knobs().front();
    const double s = h.editor()->scale;
    const int px = static_cast<int>(k.cx * s);
    const int py = static_cast<int>((k.cy + k.size / 2 + 29) * s);
    ASSERT_LT(px, shot.pixels_width);
    ASSERT_LT(py, shot.pixels_height);
    EXPECT_TRUE(near_colour(pixel_at(shot, px, py), 0x202327, 3)) << c.row;
  }
}

TEST(SingleEffectPanel, AmpAndHalftimeDrawOverARunningDevice) {
  VQ_NEED_DISPLAY();
  for (const char* row : {"amp", "halftime"}) {
    HostedEditor h(row);
    RunningDevice device(h);
    ASSERT_TRUE(device.ok()) << row;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(h.open()) << row;
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(device.block()) << row;
      h.frames(1);
    }
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("toolkit_running_") + row);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string()) << row << ": X or GL errors were printed";

    const EffectPanelState& fx = *h.state().panel.effect;
    ASSERT_NE(fx.memory.tap, nullptr) << row;
    EXPECT_EQ(fx.memory.tap, h.inst->shared->tap.load()) << row;
    EXPECT_EQ(fx_dispatch_probe().drawn,
              std::string_view(row) == "amp" ? FxPanelDrawn::Amp : FxPanelDrawn::Halftime);
    ASSERT_NE(fx.project, nullptr);
    EXPECT_EQ(fx.project->sample_rate, 48000.0);
    EXPECT_FALSE(shot.pixels.empty());
    if (std::string_view(row) == "amp") {
      // The tone graph analyses the device's output ring; the tone it plays sits far above -120 dB.
      const std::vector<float>& curve = fx.memory.spectra[0].curve;
      ASSERT_FALSE(curve.empty());
      EXPECT_GT(*std::max_element(curve.begin(), curve.end()), -120.0f);
      EXPECT_GT(fx.memory.amp_drive, 0.0f);
    }
  }
}

TEST(SingleEffectPanel, DraggedKnobMovesTheParameterTheHostReads) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("amp");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const KnobPlace* knob = nullptr;
  for (const auto& k : drawn_knobs())
    if (k.name == "bass") knob = &k;
  ASSERT_NE(knob, nullptr);
  const KnobPlace place = *knob;
  const uint32_t index = *h.inst->table->index_of_name("bass");
  const clap_id id = h.inst->table->params[index].id;
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  const auto host_value = [&] {
    double v = NAN;
    EXPECT_TRUE(params->get_value(h.plugin, id, &v));
    return v;
  };
  EXPECT_DOUBLE_EQ(host_value(), 0.0);

  // 47.5 points up: a quarter of the 190 points that the whole -12..12 range takes.
  auto [ax, ay] = root_of(h, place.cx, place.cy);
  auto [bx, by] = root_of(h, place.cx, place.cy - 47.5f);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(ax), std::to_string((ay + by) / 2)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  const double v = host_value();
  EXPECT_NEAR(v, 6.0, 0.6);  // a quarter of the 24 dB range per 47.5 points
  EXPECT_DOUBLE_EQ(h.inst->shared->live_value(index), v);
}

}  // namespace
}  // namespace vq::test
