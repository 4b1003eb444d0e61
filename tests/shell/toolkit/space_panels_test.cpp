// The space, modulation and stereo panels in window-less frames over a test instance: the shared layout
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

#include "clap-plugins/src/snapshot.h"
#include "engine/dsp/space/echo.h"
#include "panels/fx/single_effect.h"
#include "panels/fx/space/mod_helpers.h"
#include "panels/fx/space/space_helpers.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "tests/shell/toolkit/toolkit_support.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::UiHarness;

// A row's panel drawn through the dispatcher over (0, 0)..(width, height), as the editor root does.
struct Rig {
  // The spectra and an empty project are in place before any frame, because frame() hands both to
  // the dispatcher each time.
  explicit Rig(std::string_view row) : h(row) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
  }
  // Runs one harness frame with the pointer at (x, y). The same tap goes to the context and to the
  // panel memory, so both see one source, and the snapshot is rebuilt each time so that values
  // written since the last frame show.
  void frame(float x, float y, bool down, float width = 1040.0f, float height = 600.0f) {
    h.frame(x, y, down, [&](PanelContext& ctx) {
      ctx.meter = tap;
      state.memory.tap = ctx.meter;
      const DeviceSnapshot snapshot = snapshot_build(*h.t.inst);
      // A copy, since the dispatcher's argument is moved from and state.project must last for the
      // next frame.
      std::shared_ptr<const ProjectInfo> project = state.project;
      // Starts after the snapshot is built and is read before `after` runs, so the count covers
      // the dispatch alone.
      const AllocationProbe probe;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, playhead,
                        std::move(project));
      allocations = probe.allocations();
      if (after) after(ctx);
    });
  }
  // The first frame rests the pointer there with the button up, so the second is seen as a fresh
  // press; the third releases it.
  void click(float x, float y, float width = 1040.0f, float height = 600.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.t.inst->shared->set_live(h.t.param_index(name), v); }
  double live(std::string_view name) { return h.live(name); }
  // The values written for a parameter since the last call (gesture events left out).
  std::vector<double> writes_of(std::string_view name) {
    // What the drain returns for other parameters is dropped here, not kept for a later call.
    const uint32_t index = h.t.param_index(name);
    std::vector<double> out;
    for (const ParamEvent& e : h.drain())
      if (e.index == index && e.type == ParamEvent::SetValue) out.push_back(e.value);
    return out;
  }
  // Keeps the order of drawn_knobs(). The tests compare whole vectors, so a missing, extra or
  // reordered knob fails them.
  std::vector<std::string> knob_names() const {
    std::vector<std::string> names;
    for (const KnobPlace& k : drawn_knobs()) names.push_back(k.name);
    return names;
  }

  UiHarness h;
  EffectPanelState state;
  // Null until a test sets it; the knob tests draw their panels without one.
  std::shared_ptr<Tap> tap;
  // Optional; runs inside the same frame, once the panel is drawn.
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
  // At 0.05 radians a sample one cycle takes about 126 samples, so the loop writes some 65 cycles.
  // The second channel has half the level and a 0.7 radian lead, which keeps the two from being
  // identical.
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
  // The pointer at (-10, -10) lies outside the panel, so no control is hovered.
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
    // The two widths fall on either side of 780, and the same knobs in the same order are expected
    // at both. Each width gets a new Rig, so no panel state carries over.
    for (const float width : {1040.0f, 720.0f}) {
      Rig rig(c.row);
      rig.frame(-10, -10, false, width, 480);
      rig.frame(-10, -10, false, width, 480);
      EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
      EXPECT_EQ(rig.knob_names(), c.knobs) << c.row << " " << width;
      const bool wide = width >= 780;
      for (const KnobPlace& k : drawn_knobs()) {
        // A knob is centred on (cx, cy): with size 40 and cx 20 its left edge is 0, which already
        // fails.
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
    // Set before the warm-up, so that the frames warmed are ones with meter and audio data to
    // draw.
    rig.tap = running_tap(0.3f, 4.0f);
    for (int i = 0; i < 4; ++i) rig.frame(-10, -10, false);
    for (int i = 0; i < 3; ++i) {
      // Slot 0 goes from the warm-up's 0.3 to 0.0, 0.1 and 0.2, so the counted frames have a
      // changing input and not just a repeat of the last picture.
      rig.tap->set_slot(0, 0.1f * static_cast<float>(i));
      rig.frame(-10, -10, false);
      EXPECT_EQ(rig.allocations, 0u) << row << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace vq
