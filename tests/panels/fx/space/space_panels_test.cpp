// The space panels in window-less frames over a fake port: what each panel draws and what its controls
// write, and every space, modulation and stereo row drawing its own panel without allocating.
#include "panels/fx/space/space_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "tests/panels/fx/effect_rig.h"
#include "tests/shell/editor/glyph_check.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using Rig = test::EffectRig;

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

// A time longer than the device's line holds is shortened by it: the caption names the delay it plays.
TEST(DelayPanel, TimeTextIsTheDelayTheDevicePlays) {
  const struct {
    double tempo, sync, time_ms, style, heads;
  } cases[] = {
      {75, 4, 350, 0, 6},    // a bar at 75 BPM asks for 3.2 s
      {120, 4, 350, 3, 6},   // three heads of a 2 s bar
      {120, 0, 2000, 3, 6},  // three heads of 2 s
      {120, 1, 350, 0, 6},   // fits: as set
  };
  for (const auto& c : cases) {
    Rig rig("delay");
    const ParamMap values = {
        {"sync", c.sync}, {"time_ms", c.time_ms}, {"style", c.style}, {"heads", c.heads}};
    for (const auto& [name, v] : values) rig.set(name, v);
    auto project = std::make_shared<ProjectInfo>();
    project->tempo = c.tempo;
    rig.state.project = project;
    std::string texts;
    rig.after = [&](PanelContext&) {
      for (const test::DrawnText& r : test::drawn_texts_of_window().runs) texts += r.text + "|";
    };
    rig.frame(-10, -10, false);

    ParamMap m = builtin_default_params("delay");
    for (const auto& [name, v] : values) m[name] = v;
    auto d = make_delay_device();
    d->set_sample_rate(static_cast<float>(project->sample_rate), 512);
    d->set_params(m);
    std::vector<float> l(512), r(512);
    ProcessContext ctx;
    ctx.tempo = c.tempo;
    d->process(l, r, ctx);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.0fms", d->tap()->slot(0) * 1000.0);  // the caption's, spaces not drawn
    EXPECT_NE(texts.find(ms), std::string::npos) << ms << " in " << texts;
  }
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

}  // namespace
}  // namespace vq
