// The transient, multiband, opto, FET, bus compressor and clipper panels in window-less toolkit frames
// over the shell's port: the layout switch at 780 points, what their choices and graph handles write,
// what they keep between frames, and that a warm frame allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clap-plugins/src/snapshot.h"
#include "panels/fx/dynamics/buscomp_panel.h"
#include "panels/fx/dynamics/classic_frame.h"
#include "panels/fx/dynamics/clipper_panel.h"
#include "panels/fx/dynamics/fet_panel.h"
#include "panels/fx/dynamics/multiband_panel.h"
#include "panels/fx/dynamics/panel_paint.h"
#include "panels/fx/single_effect.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "tests/shell/toolkit/toolkit_support.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::UiHarness;

// The Tap shape each row's device publishes.
std::shared_ptr<Tap> tap_of(std::string_view row) {
  if (row == "multiband") return Tap::with_meters(6, 2).second;
  if (row == "buscomp") return Tap::with_meters(4, 0).second;
  return Tap::with_meters(3, 0).second;
}

// A row's panel drawn through the dispatcher over (0, 0)..(width, height), as the editor root does.
struct Rig {
  explicit Rig(std::string_view row, float width = 1040, float height = 618) : h(row), w(width), ht(height) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1100, 700);
    frame(-10, -10, false);  // the toolkit knows its window from the next frame
  }
  void frame(float x, float y, bool down, bool shift = false) {
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          const DeviceSnapshot snapshot = snapshot_build(*h.t.inst);
          AllocationProbe probe;
          fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(w, ht), snapshot, state.memory, state, 0.0,
                            state.project);
          allocations = probe.allocations();
        },
        false, shift);
  }
  void click(ImVec2 at) {
    frame(at.x, at.y, false);
    frame(at.x, at.y, true);
    frame(at.x, at.y, false);
  }
  // Hover, press, a few steps to `to`, release.
  void drag(ImVec2 from, ImVec2 to, bool shift = false) {
    frame(from.x, from.y, false, shift);
    frame(from.x, from.y, true, shift);
    for (int i = 1; i <= 4; ++i) {
      const float t = static_cast<float>(i) / 4.0f;
      frame(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, true, shift);
    }
    frame(to.x, to.y, false, shift);
  }
  void set(std::string_view name, double v) { h.t.inst->shared->set_live(h.t.param_index(name), v); }
  double live(std::string_view name) { return h.live(name); }
  std::vector<ParamEvent> drain() { return h.drain(); }

  UiHarness h;
  float w, ht;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  uint64_t allocations = 0;
};

// The (type, value) of one parameter's events among `events`.
std::vector<std::pair<int, double>> of(Rig& rig, const std::vector<ParamEvent>& events,
                                       std::string_view name) {
  const uint32_t index = rig.h.t.param_index(name);
  std::vector<std::pair<int, double>> out;
  for (const ParamEvent& e : events)
    if (e.index == index) out.emplace_back(e.type, e.type == ParamEvent::SetValue ? e.value : 0.0);
  return out;
}

std::vector<std::pair<int, double>> one_shot(double v) {
  return {{ParamEvent::GestureBegin, 0.0}, {ParamEvent::SetValue, v}, {ParamEvent::GestureEnd, 0.0}};
}

size_t count_type(const std::vector<std::pair<int, double>>& events, int type) {
  return static_cast<size_t>(
      std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == type; }));
}

// What gr_bar leaves below its box in the centre area.
std::pair<ImVec2, ImVec2> bar_rest(const ClassicColumns& c) {
  const float bottom = c.centre_min.y + (c.centre_max.y - c.centre_min.y > 200 ? 54.0f : 46.0f);
  return {ImVec2(c.centre_min.x, bottom + 6.0f), c.centre_max};
}

float knob_size(std::string_view name) {
  for (const auto& k : drawn_knobs())
    if (k.name == name) return k.size;
  return 0.0f;
}

TEST(DynamicsFrames, LayoutTurnsNarrowBelow780) {
  const struct {
    const char* row;
    const char* strip_knob;
  } rows[] = {{"transient", "sustain_db"}, {"multiband", "release_ms"}, {"opto", "mix"},
              {"fet", "release_ms"},       {"buscomp", "threshold_db"}, {"clipper", "output_db"}};
  for (const auto& r : rows) {
    for (const float width : {779.0f, 780.0f}) {
      Rig rig(r.row, width, 560);
      rig.frame(-10, -10, false);
      const bool wide = width >= 780;
      if (std::string_view(r.row) != "buscomp") {
        EXPECT_EQ(knob_size(r.strip_knob), wide ? 44.0f : 30.0f) << r.row << " " << width;
      } else {
        // The bus compressor's MIX is a knob in the wide strip and a field in the narrow key row.
        EXPECT_EQ(knob_size("mix"), wide ? 44.0f : 0.0f) << width;
      }
    }
  }
  // The multiband panel's narrow strips stack in two rows: the high band's knobs sit a row lower.
  Rig narrow("multiband", 779, 560), wide("multiband", 780, 560);
  const auto y_of = [](std::string_view name) {
    for (const auto& k : drawn_knobs())
      if (k.name == name) return k.cy;
    return 0.0f;
  };
  narrow.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(y_of("high_ratio") - y_of("low_ratio"), 71);
  wide.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(y_of("high_ratio"), y_of("low_ratio"));
}

TEST(DynamicsFrames, ClipperCeilingDragIsOneGestureSnappedAndClamped) {
  const struct {
    float dy;
    bool shift;
    double want;
  } cases[] = {{40, false, NAN}, {40, true, NAN}, {-500, false, 0.0}, {600, false, -24.0}};
  for (const auto& c : cases) {
    Rig rig("clipper");
    const ClassicLayout l = classic_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
    const auto [r0, r1] = bar_rest(classic_columns(l));
    const ClipperView v = clipper_view(r0, r1);
    const float ph = v.plot_max.y - v.plot_min.y;
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);  // the default -1 dB
    const float yc = v.plot_max.y - ceiling / 2.0f * ph;
    const ImVec2 from(v.plot_min.x + 30.0f, yc);
    rig.drain();
    rig.drag(from, ImVec2(from.x, from.y + c.dy), c.shift);
    const std::vector<std::pair<int, double>> events = of(rig, rig.drain(), "ceiling_db");
    EXPECT_EQ(count_type(events, ParamEvent::GestureBegin), 1u) << c.dy;
    EXPECT_EQ(count_type(events, ParamEvent::GestureEnd), 1u) << c.dy;
    ASSERT_GE(count_type(events, ParamEvent::SetValue), 1u) << c.dy;
    EXPECT_EQ(events.front().first, ParamEvent::GestureBegin);
    EXPECT_EQ(events.back().first, ParamEvent::GestureEnd);
    double want = c.want;
    if (std::isnan(want)) {
      // The line follows the pointer on the plot's amplitude scale, a quarter as far with Shift, and the
      // value lands on a tenth of a dB.
      const double lin = std::pow(10.0, -1.0 / 20.0) - (c.shift ? 0.25 : 1.0) * 2.0 * c.dy / ph;
      want = std::round(20.0 * std::log10(lin) * 10.0) / 10.0;
    }
    EXPECT_NEAR(events[events.size() - 2].second, want, 1e-9) << c.dy << " " << c.shift;
    EXPECT_NEAR(rig.live("ceiling_db"), want, 1e-9) << c.dy;
    EXPECT_NEAR(std::round(rig.live("ceiling_db") * 10.0), rig.live("ceiling_db") * 10.0, 1e-9);
  }
}

TEST(DynamicsFrames, MultibandHandlesMoveThresholdsAndCrossovers) {
  Rig rig("multiband");
  const MultibandLayout l = multiband_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
  const float gx0 = l.graph_min.x, gw = l.graph_max.x - gx0, gh = l.graph_max.y - l.graph_min.y;
  // The low band's threshold line, 40 px up with Shift: a quarter of 40 px on the -60..0 scale.
  const float yt = multiband_level_y(-20, l.graph_max.y, gh);
  const float x = gx0 + 40.0f;
  rig.drag(ImVec2(x, yt), ImVec2(x, yt - 40.0f), true);
  const double want = std::round((-20.0 + 10.0 * 60.0 / (gh - 46.0)) * 10.0) / 10.0;
  EXPECT_NEAR(rig.live("low_threshold_db"), want, 1e-9);
  EXPECT_DOUBLE_EQ(rig.live("mid_threshold_db"), -20);

  // The low/mid crossover dragged far to the right stops at the top of its range; Shift changes nothing
  // of the scale. The mid/high one dragged far left stops at 800 Hz.
  const float xl = multiband_freq_x(150, gx0, gw);
  rig.drag(ImVec2(xl, l.graph_min.y + 100), ImVec2(xl + 2000, l.graph_min.y + 100), true);
  EXPECT_DOUBLE_EQ(rig.live("low_freq"), 500);
  const float xh = multiband_freq_x(3000, gx0, gw);
  rig.drag(ImVec2(xh, l.graph_min.y + 100), ImVec2(xh - 2000, l.graph_min.y + 100));
  EXPECT_DOUBLE_EQ(rig.live("high_freq"), 800);
  // A small crossover move snaps by the Hz rule: 1 Hz steps in the hundreds.
  const float x2 = multiband_freq_x(500, gx0, gw);
  rig.drag(ImVec2(x2, l.graph_min.y + 100), ImVec2(x2 - 20, l.graph_min.y + 100));
  const double moved = 16.0 * std::pow(1500.0, static_cast<double>((x2 - 20 - gx0) / gw));
  EXPECT_NEAR(rig.live("low_freq"), std::round(moved), 1e-9);
}

TEST(DynamicsFrames, BuscompThresholdFollowsTheStripScale) {
  Rig rig("buscomp");
  const BuscompLayout b = buscomp_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
  ClassicLayout l = classic_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
  l.upper_max = b.upper_max;
  const auto [g0, g1] = bar_rest(classic_columns(l));
  const float yt = buscomp_threshold_y(-10, g0, g1);
  rig.drag(ImVec2(g0.x + 100, yt), ImVec2(g0.x + 100, yt - 10));
  EXPECT_NEAR(rig.live("threshold_db"), handle_snap("dB", buscomp_threshold_drag(-10, -10, false, g0, g1)),
              1e-9);
  rig.drag(ImVec2(g0.x + 100, buscomp_threshold_y(static_cast<float>(rig.live("threshold_db")), g0, g1)),
           ImVec2(g0.x + 100, g1.y + 400));
  EXPECT_DOUBLE_EQ(rig.live("threshold_db"), -40);  // the bottom of its range
}

TEST(DynamicsFrames, SteppedChoicesWriteInOneShot) {
  {
    // FET: "12" while ALL is in turns ALL off and sets the ratio in the same write.
    Rig rig("fet");
    rig.set("all", 1);
    const ClassicLayout l = classic_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
    const float cy = l.strip_min.y + 8 + l.base / 2;
    rig.drain();
    rig.click(ImVec2(l.strip_min.x + 10 + 2.5f * 230 / 5, cy));
    const std::vector<ParamEvent> events = rig.drain();
    EXPECT_EQ(of(rig, events, "all"), one_shot(0));
    EXPECT_EQ(of(rig, events, "ratio"), one_shot(12));
  }
  {
    // Bus compressor: "1.2" while Auto is on writes both; "Auto" writes auto_release alone.
    Rig rig("buscomp");
    rig.set("auto_release", 1);
    rig.set("release_s", 0.3);
    const BuscompLayout l = buscomp_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
    const float seg = (l.selector_max[2].x - l.selector_min[2].x) / 5;
    const float y = (l.selector_min[2].y + l.selector_max[2].y) / 2;
    rig.drain();
    rig.click(ImVec2(l.selector_min[2].x + 3.5f * seg, y));
    std::vector<ParamEvent> events = rig.drain();
    EXPECT_EQ(of(rig, events, "auto_release"), one_shot(0));
    EXPECT_EQ(of(rig, events, "release_s"), one_shot(1.2));
    rig.click(ImVec2(l.selector_min[2].x + 4.5f * seg, y));
    events = rig.drain();
    EXPECT_EQ(of(rig, events, "auto_release"), one_shot(1));
    EXPECT_TRUE(of(rig, events, "release_s").empty());
    EXPECT_DOUBLE_EQ(rig.live("release_s"), 1.2);
    // RATIO "10" and ATTACK ".3".
    rig.click(ImVec2(l.selector_min[0].x + 2.5f * l.segment, y));
    rig.click(ImVec2(l.selector_min[1].x + 1.5f * l.segment, y));
    EXPECT_DOUBLE_EQ(rig.live("ratio"), 10);
    EXPECT_DOUBLE_EQ(rig.live("attack_ms"), 0.3);
  }
  {
    // Opto: "Limit".
    Rig rig("opto");
    const ClassicLayout l = classic_layout(ImVec2(0, 0), ImVec2(rig.w, rig.ht));
    const float cy = l.strip_min.y + 8 + l.base / 2;
    rig.drain();
    rig.click(ImVec2(l.strip_min.x + 10 + 1.5f * 190 / 2, cy));
    EXPECT_EQ(of(rig, rig.drain(), "limit"), one_shot(1));
  }
}

TEST(DynamicsFrames, ClipperKeepsItsSmoothedLevelAndMultibandItsSpectra) {
  Rig clip("clipper");
  clip.tap = tap_of("clipper");
  clip.tap->set_slot(1, 0.8f);
  clip.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(clip.state.clipper_level, 0.8f);
  clip.tap->set_slot(1, 0.0f);
  clip.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(clip.state.clipper_level, 0.8f * 0.88f);
  clip.tap.reset();
  clip.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(clip.state.clipper_level, 0.8f * 0.88f * 0.88f);  // without a Tap it keeps falling

  Rig band("multiband");
  band.tap = tap_of("multiband");
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < 2048; ++i) {
      const float s = 0.5f * std::sin(0.05f * static_cast<float>(f * 2048 + i));
      tap_ring_push(band.tap->ring(6), s);
      tap_ring_push(band.tap->ring(7), 0.5f * s);
    }
    band.frame(-10, -10, false);
  }
  const MultibandLayout l = multiband_layout(ImVec2(0, 0), ImVec2(band.w, band.ht));
  for (const SpectrumState& s : band.state.memory.spectra) {
    ASSERT_EQ(s.curve.size(), multiband_spectrum_points(l.graph_max.x - l.graph_min.x));
    EXPECT_GT(*std::max_element(s.curve.begin(), s.curve.end()), -120.0f);
  }
}

// Vertices of the last frame's panel window in exactly this (premultiplied) colour.
size_t vertices_of(uint32_t premultiplied) {
  const uint32_t want = straight_alpha(premultiplied);
  size_t n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) n += v.col == want ? 1 : 0;
  return n;
}

TEST(DynamicsFrames, MultibandBarsShowReductionAndLevelAgainstTheThreshold) {
  Rig rig("multiband");
  rig.tap = tap_of("multiband");
  const auto& bands = multiband_bands();
  const struct {
    float gr, level;  // the low band's reduction and detector level (dB); its threshold is -20
    bool bar;
    int level_alpha;  // 0: no level bar
  } cases[] = {
      {0.02f, -70, false, 0},  // under half a pixel of reduction; a level at or below -60 draws nothing
      {6.0f, -60, true, 0},
      {6.0f, -10, true, 242},   // above the threshold: bright
      {0.0f, -20, false, 102},  // at the threshold: dim
  };
  for (const auto& c : cases) {
    rig.tap->set_slot(0, c.gr);
    rig.tap->set_slot(3, c.level);
    rig.tap->set_slot(4, -120);
    rig.tap->set_slot(5, -120);
    rig.frame(-10, -10, false);
    EXPECT_EQ(vertices_of(colour_at_alpha(0xff4a6ae0, 140)) > 0, c.bar) << c.gr;
    EXPECT_EQ(vertices_of(colour_at_alpha(bands[0].colour, 242)) > 0, c.level_alpha == 242) << c.level;
    EXPECT_EQ(vertices_of(colour_at_alpha(bands[0].colour, 102)) > 0, c.level_alpha == 102) << c.level;
  }
}

TEST(DynamicsFrames, FetColourMeterFillsFromTheAccentTowardTheReductionColour) {
  Rig rig("fet");
  rig.tap = tap_of("fet");
  const struct {
    float amount;
    bool fill;
  } cases[] = {{0.01f, false}, {0.5f, true}, {-1.0f, false}};
  for (const auto& c : cases) {
    rig.tap->set_slot(1, c.amount);
    rig.frame(-10, -10, false);
    EXPECT_EQ(vertices_of(fet_colour_fill_colour(0.5f)) > 0, c.fill) << c.amount;
  }
}

TEST(DynamicsFrames, RectsTooSmallForTheLayoutDrawWithoutFailing) {
  // The toolkit aborts on misuse; a panel squeezed below its layout's room must still draw and take
  // a drag without writing a value that is not a number.
  for (const char* row : {"transient", "multiband", "opto", "fet", "buscomp", "clipper"}) {
    for (const ImVec2 size : {ImVec2(0, 0), ImVec2(60, 40), ImVec2(200, 90)}) {
      Rig rig(row, size.x, size.y);
      rig.tap = tap_of(row);
      rig.drag(ImVec2(size.x / 2, size.y / 2), ImVec2(size.x / 2 + 30, size.y / 2 - 30));
      for (const ParamEvent& e : rig.drain()) {
        if (e.type == ParamEvent::SetValue) {
          EXPECT_TRUE(std::isfinite(e.value)) << row << " " << size.x;
        }
      }
    }
  }
}

TEST(DynamicsFrames, WarmFramesAllocateNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not linked in";
  for (const char* row : {"transient", "multiband", "opto", "fet", "buscomp", "clipper"}) {
    Rig rig(row);
    rig.tap = tap_of(row);
    for (int s = 0; s < 6; ++s) rig.tap->set_slot(s, 2.5f);
    uint64_t total = 0;
    for (int f = 0; f < 10; ++f) {
      for (size_t r = 0; r < rig.tap->ring_count(); ++r)
        for (int i = 0; i < 800; ++i)
          tap_ring_push(rig.tap->ring(r), 0.3f * std::sin(0.01f * static_cast<float>(i)));
      rig.frame(-10, -10, false);
      if (f >= 6) total += rig.allocations;
    }
    EXPECT_EQ(total, 0u) << row;
  }
}

}  // namespace
}  // namespace vq
