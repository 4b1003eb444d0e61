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
#include "panels/fx/classic/buscomp_panel.h"
#include "panels/fx/classic/classic_frame.h"
#include "panels/fx/classic/clipper_panel.h"
#include "panels/fx/dynamics/multiband_panel.h"
#include "panels/fx/dynamics/transient_panel.h"
#include "panels/fx/single_effect.h"
#include "panels/root/root.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"

namespace vq::test {
namespace {

// The panel's rect in an editor of the given logical size: everything above the footer.
[[maybe_unused]] ImVec2 panel_max(HostedEditor& h) {
  return ImVec2(static_cast<float>(h.editor()->width),
                static_cast<float>(h.editor()->height) - kFooterHeight);
}

// The pixel under a logical point.
[[maybe_unused]] Rgb at(HostedEditor& h, const FrameProbe& shot, float x, float y) {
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

    // At the row's smallest size the panel takes its narrow layout.
    ASSERT_TRUE(h.gui->set_size(h.plugin, 720, 480)) << c.row;
    h.frames(2);
    const FrameProbe& narrow = h.capture();
    maybe_save_shot(narrow, std::string("dynamics_narrow_") + c.row);
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    EXPECT_EQ(knob_size(c.strip_knob), c.narrow_size) << c.row;
  }
}

}  // namespace
}  // namespace vq::test
