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
#include "panels/fx/card_layout.h"
#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/vocal/tune_panel.h"
#include "panels/fx/vocal/vocal_panels.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

// Gives the panel a row is expected to draw. The two tables name the rows that have a panel value
// of their own; a row found in neither falls through to the router at the end. A row that gains
// its own panel therefore needs an entry here, or the expectation for it stays Rack or StandIn.
FxPanelDrawn panel_drawn_for(std::string_view row) {
  static constexpr std::pair<std::string_view, FxPanelDrawn> kDrawn[] = {
      {"amp", FxPanelDrawn::Amp},         {"halftime", FxPanelDrawn::Halftime},
      {"delay", FxPanelDrawn::Delay},     {"reverb", FxPanelDrawn::Reverb},
      {"phaser", FxPanelDrawn::Phaser},   {"flanger", FxPanelDrawn::Flanger},
      {"tremolo", FxPanelDrawn::Tremolo}, {"chorus", FxPanelDrawn::Chorus},
      {"imager", FxPanelDrawn::Imager},   {"eq", FxPanelDrawn::Eq},
      {"tune", FxPanelDrawn::Tune},       {"voice", FxPanelDrawn::Voice},
      {"rider", FxPanelDrawn::Rider},     {"resonance", FxPanelDrawn::Resonance},
      {"retro", FxPanelDrawn::Retro},     {"tubeeq", FxPanelDrawn::Tubeeq},
      {"bassenh", FxPanelDrawn::Bassenh}, {"saturator", FxPanelDrawn::Saturator},
      {"synth", FxPanelDrawn::Synth},     {"drums", FxPanelDrawn::Drums},
  };
  for (const auto& [id, drawn] : kDrawn)
    if (id == row) return drawn;
  static constexpr std::pair<std::string_view, FxPanelDrawn> kDynamics[] = {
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
  for (const auto& [id, drawn] : kDynamics)
    if (id == row) return drawn;
  // For an unlisted row the expectation depends on the panel's own routing: a row routed to the
  // rack must report Rack, and a row routed anywhere else must report StandIn.
  return fx_panel_route(row).panel == FxPanelId::Rack ? FxPanelDrawn::Rack : FxPanelDrawn::StandIn;
}

TEST(SingleEffectPanel, EveryPlainEffectRowOpensIt) {
  VQ_NEED_DISPLAY();
  int rows = 0;
  for (const auto& row : plugin_rows()) {
    if (!is_effect_row(row.id)) continue;
    ++rows;
    HostedEditor h(row.id);
    ASSERT_TRUE(h.open()) << row.id;
    // The call count is sampled after open() and before the two frames, so the check below passes
    // only if those frames themselves went through the panel dispatch. What earlier rows left in
    // the probe cannot satisfy it.
    const uint64_t calls = fx_dispatch_probe().calls;
    h.frames(2);
    EXPECT_GT(fx_dispatch_probe().calls, calls) << row.id;
    EXPECT_EQ(fx_dispatch_probe().kind, row.id);
    const FxPanelDrawn want = panel_drawn_for(row.id);
    EXPECT_EQ(fx_dispatch_probe().drawn, want) << row.id;
  }
  // The exact count keeps the loop from passing with no rows at all, or with some filtered out by
  // mistake. Adding or removing an effect row means changing this number.
  EXPECT_EQ(rows, 37);
}

TEST(SingleEffectPanel, AmpAndHalftimeDrawTheirKnobs) {
  VQ_NEED_DISPLAY();
  // The knob names are compared as whole vectors, so their order matters as well as their
  // presence: the list must follow the order in which the panel draws them.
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
    // Knob places are in points and the shot is in pixels, so the sample point is multiplied by
    // the editor's scale. It lies 29 points under the knob's lower edge: a knob of size 40 centred
    // at y 400 gives 400 + 20 + 29 = 449 at scale 1.
    const KnobPlace& k = drawn_knobs().front();
    const double s = h.editor()->scale;
    const int px = static_cast<int>(k.cx * s);
    const int py = static_cast<int>((k.cy + k.size / 2 + 29) * s);
    // These two stop the test before a pixel past the right or bottom edge of the shot is looked
    // up.
    ASSERT_LT(px, shot.pixels_width);
    ASSERT_LT(py, shot.pixels_height);
    EXPECT_TRUE(near_colour(pixel_at(shot, px, py), 0x202327, 3)) << c.row;
  }
}

TEST(SingleEffectPanel, AmpAndHalftimeDrawOverARunningDevice) {
  VQ_NEED_DISPLAY();
  for (const char* row : {"amp", "halftime"}) {
    HostedEditor h(row);
    // Declared after the editor on purpose: locals are destroyed in reverse order, so the device
    // stops processing and deactivates the plugin while the HostedEditor that holds it still
    // exists.
    RunningDevice device(h);
    ASSERT_TRUE(device.ok()) << row;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(h.open()) << row;
    // Audio and drawing alternate, one block to a frame. Twelve blocks of 512 samples are 6144
    // samples, or 128 ms at 48 kHz, for the panel to analyse.
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(device.block()) << row;
      h.frames(1);
    }
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("toolkit_running_") + row);
    // The captured text is taken after the screenshot, so messages printed while opening, drawing
    // or reading the frame back all count.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string()) << row << ": X or GL errors were printed";

    const EffectPanelState& fx = *h.state().panel.effect;
    ASSERT_NE(fx.memory.tap, nullptr) << row;
    // The panel must hold the very Tap the instance publishes, not merely some non-null one; the
    // readings checked further down come from the panel's memory beside it.
    EXPECT_EQ(fx.memory.tap, h.inst->shared->tap.load()) << row;
    EXPECT_EQ(fx_dispatch_probe().drawn,
              std::string_view(row) == "amp" ? FxPanelDrawn::Amp : FxPanelDrawn::Halftime);
    ASSERT_NE(fx.project, nullptr);
    // 48000 is the rate RunningDevice passes to activate(), so this shows that the activation
    // reached the panel's project data.
    EXPECT_EQ(fx.project->sample_rate, 48000.0);
    EXPECT_FALSE(shot.pixels.empty());
    if (std::string_view(row) == "amp") {
      // The tone graph analyses the device's output ring; the tone it plays sits far above -120 dB.
      const std::vector<float>& curve = fx.memory.spectra[0].curve;
      // max_element on an empty curve returns end(), which must not be dereferenced, so an empty
      // curve has to end the test here.
      ASSERT_FALSE(curve.empty());
      EXPECT_GT(*std::max_element(curve.begin(), curve.end()), -120.0f);
      EXPECT_GT(fx.memory.amp_drive, 0.0f);
    }
  }
}

// Counts pixels of a colour (within a tolerance) in the rectangle (points) of a shot.
int count_colour(const FrameProbe& shot, double scale, ImVec2 min, ImVec2 max, uint32_t hex, int tolerance) {
  int n = 0;
  // Corners are cut to whole pixels and clipped to the shot, so a rectangle hanging over an edge
  // is counted only where pixels exist, and an inverted one gives 0. The far edges are exclusive:
  // at scale 1.5, x from 10 to 20 covers pixels 15 to 29.
  const int x0 = std::max(0, static_cast<int>(min.x * scale)),
            x1 = std::min(shot.pixels_width, static_cast<int>(max.x * scale));
  const int y0 = std::max(0, static_cast<int>(min.y * scale)),
            y1 = std::min(shot.pixels_height, static_cast<int>(max.y * scale));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += near_colour(pixel_at(shot, x, y), hex, tolerance);
  return n;
}

TEST(SingleEffectPanel, VocalPanelsDrawOverARunningDeviceAtTheirSizes) {
  VQ_NEED_DISPLAY();
  const struct {
    const char* row;
    FxPanelDrawn drawn;
    uint32_t min_w, min_h;
  } rows[] = {{"tune", FxPanelDrawn::Tune, 720, 480},
              {"voice", FxPanelDrawn::Voice, 720, 480},
              {"rider", FxPanelDrawn::Rider, 720, 480},
              {"resonance", FxPanelDrawn::Resonance, 800, 480}};
  for (const auto& r : rows) {
    // Each row runs at the large size and again at its own minimum. The u suffixes make both pairs
    // the same type, which the braced list needs for its element type to be deduced.
    for (const auto& [w, h] : {std::pair{1040u, 640u}, std::pair{r.min_w, r.min_h}}) {
      const std::string name = std::string(r.row) + "_" + std::to_string(w) + "x" + std::to_string(h);
      HostedEditor he(r.row);
      RunningDevice device(he);
      ASSERT_TRUE(device.ok()) << name;
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(he.open()) << name;
      // The size is set explicitly even for 1040 x 640, because an editor may open at a size left
      // over from an earlier one.
      ASSERT_TRUE(he.gui->set_size(he.plugin, w, h)) << name;
      // About 1.5 s of a sung note, a frame every two blocks.
      for (int i = 0; i < 140; ++i) {
        ASSERT_TRUE(device.block(true)) << name;
        // Drawing on even blocks only makes 70 frames for 140 blocks, so each later frame finds
        // 1024 new samples since the one before.
        if (i % 2 == 0) he.frames(1);
      }
      const FrameProbe& shot = he.capture();
      maybe_save_shot(shot, "vocal_" + name);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string())
          << name << ": X or GL errors were printed";
      ASSERT_EQ(fx_dispatch_probe().drawn, r.drawn) << name;
      ASSERT_FALSE(shot.pixels.empty()) << name;
      const EffectPanelState& fx = *he.state().panel.effect;
      ASSERT_NE(fx.memory.tap, nullptr) << name;
      // The corners are copied out of the probe, and the regions below are derived from them with
      // the same layout helpers the panels have, so the checks follow the panel at both sizes.
      const ImVec2 pmin = fx_dispatch_probe().min, pmax = fx_dispatch_probe().max;
      EXPECT_EQ(pmax.x - pmin.x, static_cast<float>(w)) << name;
      const double s = he.editor()->scale;
      const bool wide = pmax.x - pmin.x >= 780.0f;
      const std::string_view row = r.row;
      if (row == "tune") {
        // The axis follows the sung note (220 Hz is MIDI 57) and the readout holds it.
        EXPECT_NEAR(fx.tune_view.centre, 57.0f, 2.5f) << name;
        // The vibrato swings 30 cents either way, so the sung pitch lies between 56.7 and 57.3.
        // Half a semitone of tolerance admits that swing but rejects a neighbouring note.
        EXPECT_NEAR(fx.tune_view.note, 57.0f, 0.5f) << name;
        EXPECT_GT(fx.tune_view.hold, 0.0f) << name;
        // The tuned line in the accent and the white now-marker at the plot's right edge.
        const TuneLayout l = tune_layout(pmin, pmax);
        // The plot starts inside the graph card, 38 points in at 1040 wide and 30 at 720, and 21
        // down from the top. These insets have to stay in step with the panel's drawing, or the
        // counts below cover the wrong area.
        const ImVec2 plot_min(l.graph_min.x + (wide ? 38.0f : 30.0f), l.graph_min.y + 21.0f);
        EXPECT_GT(count_colour(shot, s, plot_min, l.graph_max, 0xe3a545, 12), 20) << name;
        // Only the last 12 points before the right edge are searched, so white drawn elsewhere in
        // the plot cannot stand in for the marker.
        EXPECT_GT(count_colour(shot, s, ImVec2(l.graph_max.x - 12, plot_min.y), l.graph_max, 0xffffff, 10),
                  10)
            << name;
      } else if (row == "voice") {
        EXPECT_NEAR(fx.voice_centre, 57.0f, 2.5f) << name;
        const CardLayout l = card_layout(pmin, pmax, 250.0f);
        // The graph is divided at 58 percent of its height: with a height of 400 points the split
        // is 232 below the top. The pitch is looked for above it and the envelope from 25 points
        // below it.
        const float split = l.graph_min.y + 0.58f * (l.graph_max.y - l.graph_min.y);
        EXPECT_GT(count_colour(shot, s, ImVec2(l.graph_min.x + 32, l.graph_min.y + 21),
                               ImVec2(l.graph_max.x, split), 0xe3a545, 12),
                  20)
            << name;  // the output pitch
        EXPECT_GT(count_colour(shot, s, ImVec2(l.graph_min.x, split + 25), l.graph_max, 0x9a7bd8, 12), 20)
            << name;  // the shifted envelope
      } else if (row == "rider") {
        // The target handle at -18 dB in amber across the level area.
        const CardLayout l = card_layout(pmin, pmax, 170.0f);
        // The ride strip takes 34 percent of the graph's height less 21 points, but at least 40. A
        // graph 321 high gives 0.34 x 300 = 102, and one 121 high would give 34 and so uses 40.
        // The level area ends one point above the strip.
        const float L = std::max(0.34f * (l.graph_max.y - l.graph_min.y - 21.0f), 40.0f);
        const float top = l.graph_min.y + 21.0f, bottom = l.graph_max.y - L - 1.0f;
        const float y = rider_level_y(-18.0f, top, bottom);
        // The band is five points high around the handle's line, and the count must exceed 30
        // percent of the graph's width. For a graph 1000 points wide that is more than 300
        // matching pixels, far more than a small amber mark would supply.
        EXPECT_GT(
            count_colour(shot, s, ImVec2(l.graph_min.x, y - 2), ImVec2(l.graph_max.x, y + 3), 0xe3a545, 24),
            static_cast<int>(0.3f * (l.graph_max.x - l.graph_min.x)))
            << name;
        EXPECT_GT(count_colour(shot, s, ImVec2(l.graph_min.x, bottom), l.graph_max, 0x58b98a, 16), 20)
            << name;  // the ride
      } else {
        // The remaining row is resonance. Its curve is checked as data first and then as pixels,
        // which tells a missing analysis from a missing drawing.
        const std::vector<float>& curve = fx.memory.spectra[0].curve;
        ASSERT_FALSE(curve.empty()) << name;
        EXPECT_GT(*std::max_element(curve.begin(), curve.end()), -120.0f) << name;
        const CardLayout l = card_layout(pmin, pmax, 170.0f);
        EXPECT_GT(count_colour(shot, s, ImVec2(l.graph_min.x, l.graph_min.y + 21), l.graph_max, 0x4bbec8, 40),
                  20)
            << name;  // the output spectrum
      }
    }
  }
}

// The colour rows at their default size: each panel's own regions show in the frame read back.
TEST(SingleEffectPanel, ColourPanelsDrawTheirPictures) {
  VQ_NEED_DISPLAY();
  const struct {
    const char* row;
    FxPanelDrawn drawn;
  } cases[] = {{"retro", FxPanelDrawn::Retro},
               {"tubeeq", FxPanelDrawn::Tubeeq},
               {"bassenh", FxPanelDrawn::Bassenh},
               {"saturator", FxPanelDrawn::Saturator}};
  for (const auto& c : cases) {
    HostedEditor h(c.row);
    ASSERT_TRUE(h.open()) << c.row;
    h.frames(3);
    const FrameProbe& shot = h.capture();
    maybe_save_shot(shot, std::string("colour_") + c.row);
    ASSERT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    const ImVec2 min = fx_dispatch_probe().min, max = fx_dispatch_probe().max;
    EXPECT_FLOAT_EQ(max.x - min.x, 1040.0f) << c.row;  // the effect rows' default width
    const double s = h.editor()->scale;
    // Takes a position in points and reads the pixel there. It does no bounds check, so callers
    // must pass positions inside the panel.
    const auto px = [&](float x, float y) {
      return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
    };
    const std::string row = c.row;
    if (row == "retro") {
      const RetroLayout l = retro_layout(min, max);
      // The noise column (0.15) is active: its accent bar, (217, 138, 192) at 216 over the column.
      EXPECT_TRUE(near_colour(px(l.column_x(0) + l.column_width / 2, l.top + 2.0f), 0xba77a5, 3));
      // The space column's first decay bar, (154, 123, 216) at 229 over the well.
      const float vx0 = l.column_x(4) + 6, vw = l.column_width - 12, vy1 = l.well_bottom();
      // The bar's height factor is 0.25 + 0.075 = 0.325 of the well's height less 6. A well 106
      // high gives a bar of 32.5, sampled at its middle, 18.25 above the well's bottom. Across, vw
      // / 32 is the centre of the first of sixteen equal slots, and 15.5 / 16 below is the centre
      // of the last.
      const float a = 0.25f + 0.75f * 0.1f, hb = a * (vy1 - l.well_top() - 6);
      EXPECT_TRUE(near_colour(px(vx0 + vw / 32, vy1 - 2 - hb / 2), 0x8c70c4, 4));
      // Above the bars the well shows: (11, 11, 13) at 153 over the column.
      EXPECT_TRUE(near_colour(px(vx0 + vw * 15.5f / 16, l.well_top() + 3), 0x121111, 3));
    } else if (row == "tubeeq") {
      // The total response at 1 kHz, on the 2.2-point line of (236, 230, 218).
      const float P = 12, Ct = max.y - P - 178;
      const FreqGraph plot{min.x + P, min.y + P + 21, max.x - P, Ct - 8, 16, 24000};
      // The expected curve is computed here from these settings, so they have to match what an
      // untouched tubeeq row shows. If the row's defaults change, these values must change with
      // them or the sampled points miss the line.
      TubeEqSettings set;
      set.lf = 60;
      set.low_boost = 3;
      set.low_atten = 2;
      set.hf = 10000;
      set.high_boost = 2;
      const TubeEqSections k = tubeeq_sections(set, 48000);
      // The scale is in points per decibel, with 6 dB filling half the plot less a 16-point
      // margin. A plot 272 high gives (136 - 16) / 6 = 20, so a response of 2 dB lies 40 points
      // above mid.
      const float mid = (plot.top + plot.bottom) / 2 - 4, scale = ((plot.bottom - plot.top) / 2 - 16) / 6;
      // Position on a logarithmic axis from 16 Hz to 24 kHz, a ratio of 1500. For 1 kHz it is ln
      // 62.5 / ln 1500, about 0.565 of the plot's width; 45 Hz, further down, comes to about
      // 0.141.
      const double u = std::log(1000.0 / 16.0) / std::log(1500.0);
      const float x = static_cast<float>(plot.left + u * (plot.right - plot.left));
      const float y = mid - tubeeq_response_db(k, 0xF, 1000, 48000) * scale;
      EXPECT_TRUE(near_colour(px(x, std::round(y)), 0xece6da, 40));
      // The BOOST handle's dark disc at 45 Hz on the same curve.
      const double ub = std::log(45.0 / 16.0) / std::log(1500.0);
      const float xb = static_cast<float>(plot.left + ub * (plot.right - plot.left));
      EXPECT_TRUE(near_colour(px(xb, mid - tubeeq_response_db(k, 0xF, 45, 48000) * scale), 0x0d0e10, 3));
    } else if (row == "bassenh") {
      const BassenhLayout l = bassenh_layout(min, max);
      // The frequency tag under the crossover at 100 Hz.
      EXPECT_TRUE(near_colour(px(l.x_of(100) - 25, l.gy1 - 28), 0x2a2e33, 3));
    } else {
      const SaturatorLayout l = saturator_layout(min, max);
      // The fundamental's bar is always full height: (154, 160, 169) halfway down the bar area.
      const ImVec2 c0 = l.harm_min();
      // The bar area is divided into ten equal slots, and half a slot in from its left edge is the
      // middle of the first one, the fundamental's.
      const float sw = ((l.right - 34) - (c0.x + 14)) / 10, top = c0.y + 26, bottom = l.y1 - 18;
      EXPECT_TRUE(near_colour(px(c0.x + 14 + sw * 0.5f, (top + bottom) / 2), 0x9aa0a9, 2));
      // The DRIVE column's CLEAN zone at alpha 40 over the well, with no level in it yet.
      const float cx = (l.drive_min().x + l.drive_max().x) / 2, bt = l.y0 + 24, bb = l.y1 - 34;
      // One eighth of the way up the meter: with 400 points between bt and bb, the sample lies 50
      // above the bottom.
      EXPECT_TRUE(near_colour(px(cx, bb - 0.125f * (bb - bt)), 0x192924, 3));
    }
  }
}

// Over a running device the live parts follow its Tap: the spectra, the meters and the saturator's span.
TEST(SingleEffectPanel, ColourPanelsDrawOverARunningDevice) {
  VQ_NEED_DISPLAY();
  for (const char* row : {"retro", "tubeeq", "bassenh", "saturator"}) {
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
    maybe_save_shot(shot, std::string("colour_running_") + row);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string())
        << row << ": X or GL errors were printed";
    const PanelMemory& memory = h.state().panel.effect->memory;
    ASSERT_EQ(memory.tap, h.inst->shared->tap.load()) << row;
    // An empty curve yields -1000, below the thresholds used here, so a missing analysis fails the
    // comparison instead of dereferencing end().
    const auto loudest = [](const std::vector<float>& curve) {
      return curve.empty() ? -1000.0f : *std::max_element(curve.begin(), curve.end());
    };
    const std::string_view r = row;
    // The output is at index 1 of the spectra for this panel but at index 0 for bassenh, so the
    // two checks cannot share one index.
    if (r == "tubeeq") {
      EXPECT_GT(loudest(memory.spectra[1].curve), -120.0f);  // the output ring
    }
    if (r == "bassenh") {
      EXPECT_GT(loudest(memory.spectra[0].curve), -120.0f);  // the output
      EXPECT_GT(memory.bassenh_added_db, -90.0f);            // the 220 Hz tone adds harmonics
    }
    if (r == "saturator") {
      // The plain tone has an amplitude of 0.5 and a period of about 218 samples. A block of 512
      // holds more than two periods, so every block reaches the peak.
      EXPECT_NEAR(memory.saturator_peak, 0.5f, 0.02f);  // the tone's peak
      EXPECT_GT(memory.saturator_level_db, -24.0f);     // driven 6 dB into the curve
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
  // The place is copied because the pointer leads into the list of drawn knobs, which belongs to
  // the drawing code, while the drag below draws many more frames.
  const KnobPlace place = *knob;
  const uint32_t index = *h.inst->table->index_of_name("bass");
  const clap_id id = h.inst->table->params[index].id;
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  // Reads through the CLAP params extension, as a host would. The value starts as NaN, which
  // equals nothing, so a failed read also fails the comparisons made with it.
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
  // The drag goes through a halfway point with frames drawn between the steps, so the editor
  // handles the press, a first motion and the final motion separately.
  xdotool({"mousemove", std::to_string(ax), std::to_string((ay + by) / 2)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  // The release arrives through the X server at its own pace, so the test draws until the gesture
  // is closed before it reads the final value.
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  const double v = host_value();
  EXPECT_NEAR(v, 6.0, 0.6);  // a quarter of the 24 dB range per 47.5 points
  // The live value and the host's reading must agree exactly; the tolerance above is only for the
  // distance the pointer travelled.
  EXPECT_DOUBLE_EQ(h.inst->shared->live_value(index), v);
}

TEST(SingleEffectPanel, RiderHandleDraggedByXInputKeepsItsLastMove) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("rider");
  ASSERT_TRUE(h.open());
  ASSERT_TRUE(h.gui->set_size(h.plugin, 1040, 640));  // an earlier test may have left a smaller size
  h.frames(3);
  const ImVec2 pmin = fx_dispatch_probe().min, pmax = fx_dispatch_probe().max;
  const CardLayout l = card_layout(pmin, pmax, 170.0f);
  const float L = std::max(0.34f * (l.graph_max.y - l.graph_min.y - 21.0f), 40.0f);
  const float top = l.graph_min.y + 21.0f, bottom = l.graph_max.y - L - 1.0f;
  const float x = (l.graph_min.x + l.graph_max.x) * 0.5f;
  const float y = rider_level_y(-18.0f, top, bottom);
  const uint32_t index = *h.inst->table->index_of_name("target_db");
  const clap_id id = h.inst->table->params[index].id;
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);

  auto [ax, ay] = root_of(h, x, y);
  auto [mx, my] = root_of(h, x, y - 15.0f);
  auto [bx, by] = root_of(h, x, y - 35.0f);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(mx), std::to_string(my)});
  h.frames_for(0.1);
  // The last move and the release arrive together: nothing may be lost between them.
  xdotool({"mousemove", std::to_string(bx), std::to_string(by), "mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  h.frames(3);
  const double s = h.editor()->scale;
  // Travel is taken from the whole-pixel root positions actually sent to xdotool, not from the
  // nominal 35 points, so the expected value has the same rounding as the drag. Upward travel is
  // negative.
  const float travel = static_cast<float>(by - ay) / static_cast<float>(s);
  const double want = rider_handle_value(-18.0, travel, false, bottom - top, -40.0, -6.0);
  double v = NAN;
  ASSERT_TRUE(params->get_value(h.plugin, id, &v));
  // Checks the helper's answer against plain arithmetic: the level area spans 66 dB, so in an area
  // 231 points high 35 points are worth 10 dB, and -18 becomes -8.
  EXPECT_NEAR(want, -18.0 + 35.0 * 66.0 / (bottom - top), 0.15);
  // Exact equality is the point of the test. Had the release cut off the final move, the value
  // would still be that of the 15-point step, 20 points short.
  EXPECT_DOUBLE_EQ(v, want);
  EXPECT_DOUBLE_EQ(h.inst->shared->live_value(index), want);
}

TEST(SingleEffectPanel, DraggedCurveHandleWritesOneGesture) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("tubeeq");
  // The four gains are zeroed before the window opens, so the first frame already shows the flat
  // curve on which the handle's position is worked out.
  for (const char* g : {"low_boost_db", "low_atten_db", "high_boost_db", "high_atten_db"})
    h.inst->shared->set_live(*h.inst->table->index_of_name(g), 0.0);
  ASSERT_TRUE(h.open());
  h.frames(3);
  ASSERT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Tubeeq);
  const ImVec2 min = fx_dispatch_probe().min, max = fx_dispatch_probe().max;
  // A flat response (range 6 dB): the 10 kHz BOOST handle sits on the 0 dB line.
  const float P = max.x - min.x >= 780 ? 12.0f : 8.0f, K = P == 12.0f ? 44.0f : 30.0f;
  // With K at 44 this takes off 2 x 85 + 8 = 178 points, the figure used for the default size in
  // ColourPanelsDrawTheirPictures; with K at 30 it is 2 x 71 + 8 = 150.
  const float Ct = max.y - P - (2 * (34 + K + 7) + 8);
  const FreqGraph plot{min.x + P, min.y + P + 21, max.x - P, Ct - 8, 16, 24000};
  const float mid = (plot.top + plot.bottom) / 2 - 4, scale = ((plot.bottom - plot.top) / 2 - 16) / 6;
  const float x =
      static_cast<float>(plot.left + std::log(10000.0 / 16.0) / std::log(1500.0) * (plot.right - plot.left));
  const uint32_t index = *h.inst->table->index_of_name("high_boost_db");
  ParamEvent ev;
  // Empties the queue, so that the events collected after the drag were not left there by the
  // setup.
  while (h.inst->param_events_rx.try_pop(ev)) {
  }

  // Up by four decibels' worth of the scale.
  auto [ax, ay] = root_of(h, x, mid);
  auto [bx, by] = root_of(h, x, mid - 4 * scale);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(ax), std::to_string((ay + by) / 2)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.inst->editor_writes.open_gestures[index]; }));
  h.frames(2);

  std::vector<ParamEvent> events;
  // Events for other parameters are popped and dropped, so the order and counts below concern the
  // dragged gain alone.
  while (h.inst->param_events_rx.try_pop(ev))
    if (ev.index == index) events.push_back(ev);
  // The least a drag can leave is a begin, one value and an end. Stopping here also keeps size() -
  // 2 below from wrapping round on a shorter list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().type, ParamEvent::GestureBegin);
  EXPECT_EQ(events.back().type, ParamEvent::GestureEnd);
  const long begins = std::count_if(events.begin(), events.end(),
                                    [](const ParamEvent& e) { return e.type == ParamEvent::GestureBegin; });
  const long ends = std::count_if(events.begin(), events.end(),
                                  [](const ParamEvent& e) { return e.type == ParamEvent::GestureEnd; });
  // One press and release must be one gesture: a begin or end for every motion would split the
  // drag into several edits for the host.
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  const double v = h.inst->shared->live_value(index);
  EXPECT_NEAR(v, 4.0, 0.3);
  // The event just before the end must carry the value that stays live, so a host that follows the
  // events finishes on the same number as the plugin.
  EXPECT_EQ(events[events.size() - 2].type, ParamEvent::SetValue);
  EXPECT_DOUBLE_EQ(events[events.size() - 2].value, v);
}

}  // namespace
}  // namespace vq::test
