// Panels over a fake port: every knob variant goes through the one knob behaviour, the stand-in panel
// lists and writes the store's parameters, and the parameter menu reaches MIDI learn, all without an
// instance behind the store.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/root/root.h"
#include "panels/widgets/curve_knob.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/step_knobs.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

using test::FakeStore;
using test::ToolkitFrames;

// Drives panel widgets with a scripted pointer over a recording store and checks the calls that
// come out. The drawing tests go through FakeFrames, which passes the pointer and a draw callback
// to the toolkit base together with its store, then read back the call log, the live values and
// the probed slider boxes. A gesture depends on frame order: the pointer hovers, presses, moves
// while pressed, and is released. The menu test needs no frame and builds its panel context by
// hand from the same store and services.
constexpr float kX = 100, kY = 100, kSize = 40;

struct FakeFrames : ToolkitFrames {
  // The order matters: mix is index 0 and threshold_db index 1, and the tests use those numbers in
  // live_value and bound_index.
  FakeFrames() : store("compressor", {{"mix", 0.0, 1.0, 0.0}, {"threshold_db", -60.0, 0.0, -20.0}}) {}
  void frame(float x, float y, bool down, const std::function<void(PanelContext&)>& draw, float dt = 0.05f) {
    frame_over(store, x, y, down, draw, false, false, dt);
  }
  FakeStore store;
};

DeviceSnapshot compressor_snapshot() {
  DeviceSnapshot s;
  s.kind = "compressor";
  return s;
}

TEST(KnobBehaviour, EveryVariantDragsThroughOneGestureOnThePort) {
  const DeviceSnapshot snap = compressor_snapshot();
  static constexpr std::array<double, 3> kSteps = {0.25, 0.5, 1.0};
  const struct {
    const char* variant;
    std::function<void(PanelContext&)> draw;
  } cases[] = {
      {"param_knob", [](PanelContext& c) { param_knob(c, kX, kY, kSize, "mix", "MIX", 0xff45a5e3); }},
      {"sknob",
       [&](PanelContext& c) {
         sknob(c, kX, kY, kSize, snap, "mix", "MIX", 0xff45a5e3, KnobCurve::Linear, nullptr, false);
       }},
      {"beat_step_knob",
       [&](PanelContext& c) { beat_step_knob(c, kX, kY, kSize, snap, "mix", "MIX", kSteps, 0xff45a5e3); }},
      {"nknob", [&](PanelContext& c) { nknob(c, kX, kY, kSize, snap, "mix", "MIX", 0xff45a5e3, kSteps); }},
      {"hero_knob",
       [&](PanelContext& c) {
         // The dial's centre sits 46 + size/2 below the column's top.
         hero_knob(c, ImVec2(kX - 20, kY - 46 - kSize / 2), ImVec2(kX + 20, kY + 80), kSize, snap, "mix",
                   "MIX", 0xff45a5e3, nullptr);
       }},
  };
  for (const auto& c : cases) {
    FakeFrames h;
    h.frame(kX, kY, false, c.draw);
    EXPECT_TRUE(h.store.calls.empty()) << c.variant << ": hovering sends nothing";
    h.frame(kX, kY, true, c.draw);
    // Ten pressed frames move the pointer up 9.5 at a time, from y 100 to y 5. The release happens
    // at that same point, so the last frame adds no movement.
    for (int i = 1; i <= 10; ++i) h.frame(kX, kY - 9.5f * static_cast<float>(i), true, c.draw);
    h.frame(kX, kY - 95.0f, false, c.draw);

    const auto& calls = h.store.calls;
    // A begin, at least one write and an end make three calls. The assertion also guards front()
    // and back(), which need a non-empty list.
    ASSERT_GE(calls.size(), 3u) << c.variant;
    EXPECT_EQ(calls.front().what, "begin") << c.variant;
    EXPECT_EQ(calls.back().what, "end") << c.variant;
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
      EXPECT_EQ(calls[i].what, "write") << c.variant << " call " << i;
      EXPECT_FALSE(calls[i].one_shot) << c.variant << ": a drag step keeps its gesture open";
    }
    for (const auto& call : calls) EXPECT_EQ(call.name, "mix") << c.variant;
    // mix has 0.0 as the bottom of its range, so a value above it shows that the upward drag
    // raised it.
    EXPECT_GT(h.store.live_value(0), 0.0) << c.variant;
  }
}

TEST(StandIn, ListsTheStoreParametersAndWritesADragThroughIt) {
  FakeFrames h;
  const auto draw = [](PanelContext& c) { stand_in_panel(c, ImVec2(0, 0), ImVec2(600, 400), 0xffffffff); };
  // The pointer stays outside the panel, so this frame records the slider boxes without touching a
  // control.
  h.frame(-10, -10, false, draw);
  ASSERT_EQ(h.probe.sliders.size(), 2u);
  EXPECT_EQ(h.probe.sliders[0].index, 0u);
  EXPECT_EQ(h.probe.sliders[1].index, 1u);
  EXPECT_TRUE(h.store.calls.empty());

  const FrameProbe::Slider s = h.probe.sliders[1];
  // Four fifths along the slider of a -60 to 0 range is -60 + 0.8 * 60 = -12; the check below
  // accepts -15 to -9.
  const float x = s.x0 + (s.x1 - s.x0) * 0.8f, y = (s.y0 + s.y1) * 0.5f;
  h.frame(x, y, false, draw);
  h.frame(x, y, true, draw);
  h.frame(x, y, false, draw);
  ASSERT_FALSE(h.store.calls.empty());
  EXPECT_EQ(h.store.calls.front().what, "write");
  EXPECT_EQ(h.store.calls.front().name, "threshold_db");
  EXPECT_FALSE(h.store.calls.front().one_shot);  // the frame closes the slider's gesture
  EXPECT_NEAR(h.store.live_value(1), -60.0 + 0.8 * 60.0, 3.0);
}

TEST(ParamMenu, ActionsAndLearnStateGoThroughThePort) {
  FakeFrames h;
  PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
  // Index 1 is threshold_db, so only that parameter should show the controller label and mix
  // should have none.
  h.store.bound_index = 1;
  h.store.bound_cc = 21;
  EXPECT_EQ(learn_info(h.store, "threshold_db")->cc_label, "CC 21");
  EXPECT_FALSE(learn_info(h.store, "mix")->cc_label);

  param_action(ctx, "mix", ParamAction::Learn);
  EXPECT_TRUE(learn_info(h.store, "mix")->is_learning);
  param_action(ctx, "threshold_db", ParamAction::Cancel);
  param_action(ctx, "threshold_db", ParamAction::Forget);
  param_action(ctx, "nope", ParamAction::Learn);  // not a parameter of the store: nothing
  param_action(ctx, "mix", ParamAction::Reset);   // the catalog default, as a one-shot write
  const std::vector<std::pair<std::string, std::string>> want = {
      {"learn", "mix"}, {"cancel", "threshold_db"}, {"forget", "threshold_db"}, {"write", "mix"}};
  // The unknown name must add no entry, so five actions give four calls. Stopping on a wrong count
  // keeps the indexing below in range.
  ASSERT_EQ(h.store.calls.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(h.store.calls[i].what, want[i].first) << i;
    EXPECT_EQ(h.store.calls[i].name, want[i].second) << i;
  }
  EXPECT_TRUE(h.store.calls.back().one_shot);
  // The expected value comes from the catalog's compressor entry, not from the numbers given to
  // the fake store.
  EXPECT_DOUBLE_EQ(h.store.calls.back().value, catalog_param("compressor", "mix")->def);
}

}  // namespace
}  // namespace vq
