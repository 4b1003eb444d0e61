// The space, modulation and stereo panels in window-less frames over a fake port: the shared layout
// and picker rules, the picture cache, what each panel draws and what its controls write.
#include "panels/fx/space/space_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/space/echo.h"
#include "panels/fx/modulation/mod_helpers.h"
#include "panels/fx/single_effect.h"
#include "panels/fx/space/space_helpers.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

// A row's panel drawn through the dispatcher over (0, 0)..(width, height), as the editor root does.
struct Rig {
  explicit Rig(std::string_view row) : h(test::catalog_store(row)) {
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1100, 700);  // room for the panels' default width
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
  }
  void frame(float x, float y, bool down, float width = 1040.0f, float height = 600.0f) {
    h.frame(x, y, down, [&](PanelContext& ctx) {
      ctx.meter = tap;
      state.memory.tap = ctx.meter;
      const DeviceSnapshot snapshot = h.store.snapshot();
      std::shared_ptr<const ProjectInfo> project = state.project;
      const AllocationProbe probe;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, playhead,
                        std::move(project));
      allocations = probe.allocations();
      if (after) after(ctx);
    });
  }
  void click(float x, float y, float width = 1040.0f, float height = 600.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  double live(std::string_view name) const { return h.store.live_value(*h.store.param_index(name)); }
  // The values written for a parameter since the last call (gesture events left out).
  std::vector<double> writes_of(std::string_view name) {
    std::vector<double> out;
    for (const test::FakeStore::Call& c : h.store.calls)
      if (c.what == "write" && c.name == name) out.push_back(c.value);
    h.store.calls.clear();
    return out;
  }
  std::vector<std::string> knob_names() const {
    std::vector<std::string> names;
    for (const KnobPlace& k : drawn_knobs()) names.push_back(k.name);
    return names;
  }

  test::FakeFrames h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  double playhead = 0.0;
  uint64_t allocations = 0;  // heap allocations of the last dispatch
};

// A Tap like the rows' devices publish: two meter rings and two audio rings, a stereo tone in the audio
// rings, loud meters and the given slots.
std::shared_ptr<Tap> running_tap(float slot0, float slot1) {
  auto [meters, tap] = Tap::with_meters(2, 2);
  for (int i = 0; i < 64; ++i) {
    tap_ring_push(tap->ring(0), 0.5f);
    tap_ring_push(tap->ring(1), 0.25f);
  }
  for (int i = 0; i < 8192; ++i) {
    const float x = static_cast<float>(i) * 0.05f;
    tap_ring_push(tap->ring(2), 0.6f * std::sin(x));
    tap_ring_push(tap->ring(3), 0.3f * std::sin(x + 0.7f));
  }
  tap->set_slot(0, slot0);
  tap->set_slot(1, slot1);
  return tap;
}

TEST(DelayPanel, DrawsItsKnobs) {
  Rig rig("delay");
  rig.frame(-10, -10, false);
  rig.frame(-10, -10, false);
  EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Delay);
  EXPECT_EQ(rig.knob_names(), (std::vector<std::string>{"time_ms", "feedback", "mix", "low_cut", "high_cut",
                                                        "feel", "saturation", "wobble", "duck", "width"}));
}

TEST(SpacePanels, EachRowDrawsItsOwnPanelWithItsKnobs) {
  const struct {
    const char* row;
    FxPanelDrawn drawn;
    std::vector<std::string> knobs;
  } cases[] = {
      {"delay",
       FxPanelDrawn::Delay,
       {"time_ms", "feedback", "mix", "low_cut", "high_cut", "feel", "saturation", "wobble", "duck",
        "width"}},
      {"reverb",
       FxPanelDrawn::Reverb,
       {"decay_s", "predelay_ms", "mix", "size", "damping", "low_cut", "high_cut", "mod_depth", "mod_rate",
        "early", "width", "duck"}},
      {"phaser",
       FxPanelDrawn::Phaser,
       {"rate_hz", "depth", "mix", "stages", "feedback", "center_hz", "spread"}},
      {"flanger", FxPanelDrawn::Flanger, {"rate_hz", "depth", "feedback", "mix", "delay_ms", "spread"}},
      {"tremolo", FxPanelDrawn::Tremolo, {"rate_hz", "depth", "mix", "phase", "smooth_ms"}},
      {"chorus", FxPanelDrawn::Chorus, {"rate_hz", "depth_ms", "delay_ms", "feedback", "mix"}},
      {"imager", FxPanelDrawn::Imager, {"width", "mono_below", "output_db"}},
  };
  for (const auto& c : cases) {
    for (const float width : {1040.0f, 720.0f}) {
      Rig rig(c.row);
      rig.frame(-10, -10, false, width, 480);
      rig.frame(-10, -10, false, width, 480);
      EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
      EXPECT_EQ(rig.knob_names(), c.knobs) << c.row << " " << width;
      const bool wide = width >= 780;
      for (const KnobPlace& k : drawn_knobs()) {
        EXPECT_GT(k.cx - k.size / 2, 0) << c.row << " " << k.name;
        EXPECT_LT(k.cx + k.size / 2, width) << c.row << " " << k.name;
        EXPECT_LT(k.cy + k.size / 2, 480) << c.row << " " << k.name;
        (void)wide;
      }
    }
  }
}

TEST(SpacePanels, WarmFramesAllocateNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  for (const char* row : {"delay", "reverb", "phaser", "flanger", "tremolo", "chorus", "imager"}) {
    Rig rig(row);
    rig.tap = running_tap(0.3f, 4.0f);
    for (int i = 0; i < 4; ++i) rig.frame(-10, -10, false);
    for (int i = 0; i < 3; ++i) {
      rig.tap->set_slot(0, 0.1f * static_cast<float>(i));
      rig.frame(-10, -10, false);
      EXPECT_EQ(rig.allocations, 0u) << row << " frame " << i;
    }
  }
}

// At 1040 x 600 every space panel is wide: the graph spans x 12..1028 from y 12, the card's knob row
// y 425..515 and its control row y 519..586.

TEST(DelayPanel, StyleChoiceTurnsBounceOffInTheSameWrite) {
  Rig rig("delay");
  rig.set("ping_pong", 1);
  rig.frame(-10, -10, false);
  rig.writes_of("style");
  // Digital with bounce shows "Ping-pong" selected; the strip runs x 20..1020 at y 38..58.
  rig.click(20 + 1.5f * 200, 48);  // "Tape"
  EXPECT_EQ(rig.live("style"), 1.0);
  EXPECT_EQ(rig.live("ping_pong"), 0.0);
  // Tape narrows the strip for the bounce switch: 20..920; "Ping-pong" is its last fifth.
  rig.set("ping_pong", 1);
  rig.click(20 + 4.5f * 180, 48);
  EXPECT_EQ(rig.live("style"), 4.0);
  EXPECT_EQ(rig.live("ping_pong"), 0.0);
}

TEST(DelayPanel, SyncedTimeIsANoteKnobAndFreeKeepsTheTime) {
  Rig rig("delay");
  rig.set("sync", 0.75);
  rig.frame(-10, -10, false);
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.knob_names().front(), "sync");
  // The picker spans x 22..352 from y 441; "Free" is its first sixth.
  rig.h.store.calls.clear();
  rig.click(22 + 27.5f, 451);
  EXPECT_EQ(rig.live("sync"), 0.0);
  EXPECT_DOUBLE_EQ(rig.live("time_ms"), 375.0);
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.knob_names().front(), "time_ms");
}

TEST(DelayPanel, HeadsShowOnlyForTheSpaceEcho) {
  Rig rig("delay");
  rig.set("style", 3);
  rig.set("heads", 6);
  // The heads strip: min((1016 - 16) * 0.34, 230) = 230 wide, ending at 1020.
  rig.click(790 + 230.0f / 7 * 3.5f, 48);  // "1+2"
  EXPECT_EQ(rig.live("heads"), 3.0);
  rig.set("style", 0);
  rig.click(790 + 230.0f / 7 * 0.5f, 48);  // now part of the style strip: "Space echo"
  EXPECT_EQ(rig.live("heads"), 3.0);
  EXPECT_EQ(rig.live("style"), 3.0);
}

TEST(ReverbPanel, ClassicSwapsTheDecayKnobAndTheSyncedPreDelayCarriesOver) {
  Rig rig("reverb");
  rig.frame(-10, -10, false);
  rig.click(20 + 5.5f * (1000.0f / 6), 48);  // "Classic"
  EXPECT_EQ(rig.live("algo"), 0.0);
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.knob_names().front(), "size");
  rig.click(20 + 1.5f * (1000.0f / 6), 48);  // "Hall"
  EXPECT_EQ(rig.live("algo"), 2.0);

  rig.set("predelay_sync", 0.25);
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.knob_names()[1], "predelay_sync");
  // The picker starts after three knob slots of min((1016 - 330 - 20) / 3, 144) = 144 each.
  const float x0 = 12 + 3 * 144.0f + 20, x1 = 1028 - 10;
  rig.click(x0 + (x1 - x0) / 10, 451);  // "Free"
  EXPECT_EQ(rig.live("predelay_sync"), 0.0);
  EXPECT_DOUBLE_EQ(rig.live("predelay_ms"), 125.0);  // 1/16 at 120 BPM
}

TEST(ReverbPanel, KeepsItsDecayFiguresWithThePicture) {
  space_picture_cache().clear();
  Rig rig("reverb");
  rig.frame(-10, -10, false);
  ASSERT_EQ(space_picture_cache().size(), 1u);
  rig.set("decay_s", 4.0);
  rig.frame(-10, -10, false);
  // The same slot is replaced, not added to.
  EXPECT_EQ(space_picture_cache().size(), 1u);
}

TEST(ReverbPanel, ANewSampleRateRedrawsTheDecay) {
  space_picture_cache().clear();
  Rig rig("reverb");
  PictureSurface surface;
  rig.after = [&](PanelContext& ctx) { surface = picture_surface(ctx.fonts); };
  const auto rt_high = [&] {
    const SpacePictureEntry* e = space_picture_cache().find(hash_label("plugin", 1), surface);
    return e && e->numbers.size() >= 2 ? e->numbers[1] : -1.0f;
  };
  rig.frame(-10, -10, false);
  const float at_48k = rt_high();
  EXPECT_NEAR(at_48k, 1.38f, 0.01f);
  auto project = std::make_shared<ProjectInfo>();
  project->sample_rate = 8000.0;  // 6 kHz lies above the loops' damping corner here
  rig.state.project = project;
  rig.frame(-10, -10, false);
  EXPECT_GT(std::fabs(rt_high() - at_48k), 0.05f);
}

TEST(TremoloPanel, ShapeAndModeChoicesWriteOneKey) {
  Rig rig("tremolo");
  rig.set("phase", 180);
  rig.frame(-10, -10, false);
  // The free part of the control row: x 22..595.28, rows y 525..545 and 550..570.
  const float w = 595.28f - 22;
  rig.click(22 + 3.5f * w / 4, 535);  // "Saw"
  EXPECT_EQ(rig.live("shape"), 3.0);
  EXPECT_EQ(rig.live("phase"), 180.0);
  rig.click(22 + 0.5f * w / 2, 560);  // "Tremolo (both sides)"
  EXPECT_EQ(rig.live("phase"), 0.0);
  rig.set("phase", 90);  // neither mode: both choices write
  rig.click(22 + 1.5f * w / 2, 560);
  EXPECT_EQ(rig.live("phase"), 180.0);
}

TEST(FlangerPanel, ThroughZeroSwitchSitsLeftOfTheControlKnobs) {
  Rig rig("flanger");
  rig.frame(-10, -10, false);
  // F = (22, 525)..(412.4, 580): the switch is centred at x 217.2, y 542.
  rig.click(217, 542);
  EXPECT_EQ(rig.live("through_zero"), 1.0);
}

TEST(ModPanels, SyncTurnsRateIntoANoteKnob) {
  for (const char* row : {"phaser", "flanger", "tremolo"}) {
    Rig rig(row);
    rig.set("sync", 4);
    rig.frame(-10, -10, false);
    rig.frame(-10, -10, false);
    EXPECT_EQ(rig.knob_names().front(), "sync") << row;
    // "Free" writes the tempo's rate (120 BPM over 4 beats: 0.5 Hz) with it.
    rig.click(22 + 330.0f / 12, 451);
    EXPECT_EQ(rig.live("sync"), 0.0) << row;
    EXPECT_NEAR(rig.live("rate_hz"), 0.5, 1e-9) << row;
  }
}

TEST(ImagerPanel, ScopeLevelRisesAtOnceAndFallsSlowly) {
  Rig rig("imager");
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.state.imager_scope_level, 0.0f);  // no Tap: untouched
  rig.tap = Tap::make(2, 8192);
  for (int i = 0; i < 8192; ++i) {
    tap_ring_push(rig.tap->ring(0), i % 2 ? 0.8f : -0.8f);
    tap_ring_push(rig.tap->ring(1), 0.1f);
  }
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.imager_scope_level, 0.8f);
  for (int i = 0; i < 8192; ++i) {
    tap_ring_push(rig.tap->ring(0), 0.0f);
    tap_ring_push(rig.tap->ring(1), 0.0f);
  }
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.imager_scope_level, 0.8f + (0.0001f - 0.8f) * 0.05f);
  rig.frame(-10, -10, false);
  EXPECT_LT(rig.state.imager_scope_level, 0.8f * 0.951f);
  EXPECT_GT(rig.state.imager_scope_level, 0.7f);
}

}  // namespace
}  // namespace vq
