// Parameter access: reads by name, writes with gestures, JSON objects and the knob mapping.
#include "panels/param/access.h"

#include <gtest/gtest.h>

#include <functional>

#include "panels/param/learn.h"
#include "tests/shell/toolkit/toolkit_support.h"

namespace vq {
namespace {

using test::UiHarness;

// Keeps only the type and index of each event, in the order they were drained, so a test can
// compare the whole gesture sequence at once. As the checks below show, type 0 opens a gesture, 1
// sets a value and 2 ends the gesture.
std::vector<std::pair<uint8_t, uint32_t>> kinds(const std::vector<ParamEvent>& evs) {
  std::vector<std::pair<uint8_t, uint32_t>> out;
  for (const auto& e : evs) out.emplace_back(e.type, e.index);
  return out;
}

TEST(ParamAccess, GesturesOfOneShotAndTaggedWrites) {
  UiHarness h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
  const uint32_t mix = h.t.param_index("mix");
  using P = std::pair<uint8_t, uint32_t>;

  // With no gesture open, an untagged write brings its own: begin, set, end.
  set_param_value(ctx, "mix", 0.25);
  EXPECT_EQ(kinds(h.drain()), (std::vector<P>{{0, mix}, {1, mix}, {2, mix}}));
  EXPECT_DOUBLE_EQ(h.live("mix"), 0.25);

  // The first tagged write opens a gesture and the second, with the same tag, joins it. That gives
  // one begin and two sets, with no end until end_gesture.
  set_param_value(ctx, "mix", 0.3, drag_tag_text(5));
  set_param_value(ctx, "mix", 0.35, drag_tag_text(5));
  EXPECT_EQ(kinds(h.drain()), (std::vector<P>{{0, mix}, {1, mix}, {1, mix}}));
  set_param_value(ctx, "mix", 0.4);  // the open gesture stays open
  EXPECT_EQ(kinds(h.drain()), (std::vector<P>{{1, mix}}));
  // The second end finds nothing open and must push nothing, or the host would hear an unmatched
  // end.
  end_gesture(ctx, "mix");
  end_gesture(ctx, "mix");
  EXPECT_EQ(kinds(h.drain()), (std::vector<P>{{2, mix}}));

  // The unknown name is skipped without stopping the list, and the repeated name is not merged:
  // two valid writes of three events each make six.
  const std::vector<ParamWrite> pairs = {{"mix", 0.1}, {"no_such", 1.0}, {"mix", 0.2}};
  set_param_values(ctx, pairs, std::nullopt);
  EXPECT_EQ(kinds(h.drain()), (std::vector<P>{{0, mix}, {1, mix}, {2, mix}, {0, mix}, {1, mix}, {2, mix}}));

  // Beginning a gesture that is already open adds no event.
  begin_gesture(ctx, "mix");
  begin_gesture(ctx, "mix");
  EXPECT_EQ(kinds(h.drain()), (std::vector<P>{{0, mix}}));
  end_gesture(ctx, "mix");
  h.drain();
}

// A panel's write or gesture that finds the ring full takes the lost-write path: the live value stands,
// the audio thread is told to bring the device up to the live values, and the host rereads them and is
// asked to flush.
TEST(ParamAccess, AWriteOrGestureOnAFullRingMakesDeviceAndHostCatchUp) {
  const struct {
    const char* what;
    // Runs while the ring still has room, so the end case has a gesture that was really opened.
    std::function<void(PanelContext&)> before_full;
    std::function<void(PanelContext&)> act;
    bool gesture_open_after;
  } cases[] = {
      // The gesture stays as the host heard it: a refused begin opened nothing, a refused end leaves the
      // gesture for the frame to end once the ring has room.
      {"write", [](PanelContext&) {}, [](PanelContext& c) { set_param_value(c, "mix", 0.3); }, false},
      {"gesture begin", [](PanelContext&) {}, [](PanelContext& c) { begin_gesture(c, "mix"); }, false},
      {"gesture end", [](PanelContext& c) { begin_gesture(c, "mix"); },
       [](PanelContext& c) { end_gesture(c, "mix"); }, true},
  };
  for (const auto& c : cases) {
    UiHarness h("compressor");
    PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
    const uint32_t mix = h.t.param_index("mix");
    c.before_full(ctx);
    for (size_t i = 0; i < kParamEventRingCapacity; ++i) {
      ParamEvent filler;
      filler.type = ParamEvent::GestureEnd;
      // The first refused push proves the ring full. This can come before the loop's bound, since
      // before_full may already have taken a slot.
      if (!h.t.inst->param_events_tx.try_push(filler)) break;
    }
    // Counted after the setup, so the checks below measure only what act causes. The changed flag
    // is cleared for the same reason.
    const int flushes = h.t.host.flush_requests, rescans = h.t.host.rescans;
    h.t.inst->editor_writes.changed = false;
    c.act(ctx);
    EXPECT_TRUE(h.t.inst->shared->raised(InstanceShared::RESYNC_PARAMS)) << c.what;
    EXPECT_EQ(h.t.host.rescans, rescans + 1) << c.what;
    EXPECT_EQ(h.t.host.last_rescan_flags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES)) << c.what;
    EXPECT_EQ(h.t.host.flush_requests, flushes + 1) << c.what;
    EXPECT_TRUE(h.t.inst->editor_writes.changed) << c.what;
    EXPECT_EQ(static_cast<bool>(h.t.inst->editor_writes.open_gestures[mix]), c.gesture_open_after) << c.what;
  }
  // With room on the ring a gesture neither rescans nor flushes by itself: the frame flushes.
  UiHarness h("compressor");
  // A fresh harness, so the host's counters can be compared with zero rather than with an earlier
  // reading.
  PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
  begin_gesture(ctx, "mix");
  end_gesture(ctx, "mix");
  EXPECT_EQ(h.drain().size(), 2u);
  EXPECT_EQ(h.t.host.rescans, 0);
  EXPECT_EQ(h.t.host.flush_requests, 0);
  EXPECT_FALSE(h.t.inst->shared->raised(InstanceShared::RESYNC_PARAMS));
}

TEST(ParamAccess, UnknownNamesDoNothing) {
  UiHarness h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
  h.t.inst->editor_writes.changed = false;
  set_param_value(ctx, "nope", 1.0);
  begin_gesture(ctx, "nope");
  end_gesture(ctx, "mix");  // no open gesture
  EXPECT_TRUE(h.drain().empty());
  EXPECT_FALSE(h.t.inst->editor_writes.changed);
  // A name the device lacks reads as 0.0 instead of failing.
  EXPECT_EQ(param_value(h.store, "nope"), 0.0);
}

TEST(ParamAccess, ReadsFallBackToTheCatalogDefault) {
  UiHarness h("compressor");
  const ParamSpec* mix = catalog_param(h.store, "mix");
  ASSERT_NE(mix, nullptr);
  // Set directly in the shared state, bypassing the write path; param_value has to return this
  // live value.
  h.t.inst->shared->set_live(h.t.param_index("mix"), 0.123);
  EXPECT_DOUBLE_EQ(param_value(h.store, "mix"), 0.123);
}

TEST(ParamAccess, JsonObjectsWriteTheirNumbersInKeyOrder) {
  UiHarness h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
  const uint32_t mix = h.t.param_index("mix");
  const ParamSpec* spec = catalog_param(h.store, "threshold_db");
  ASSERT_NE(spec, nullptr);
  const uint32_t thr = h.t.param_index("threshold_db");
  Json obj = Json::parse(R"({"mix": 0.5, "bypass": true, "name": "x", "threshold_db": -12, "n": null})");
  apply_json_params(ctx, obj, std::nullopt);
  const auto evs = h.drain();
  // Two numbers of three events each. The boolean, the string and the null write nothing. Each set
  // sits between its begin and end, hence indexes 1 and 4 below.
  ASSERT_EQ(evs.size(), 6u);
  EXPECT_EQ(evs[1].index, mix);  // "mix" sorts before "threshold_db"
  EXPECT_DOUBLE_EQ(evs[1].value, 0.5);
  EXPECT_EQ(evs[4].index, thr);
  EXPECT_DOUBLE_EQ(evs[4].value, -12.0);

  // Neither an array, even one of numbers, nor an object holding only a string writes anything.
  apply_json_params(ctx, Json::array({1, 2}), std::nullopt);
  apply_json_params(ctx, Json{{"a", "b"}}, std::nullopt);
  EXPECT_TRUE(h.drain().empty());
}

TEST(ParamAccess, NormalizeIsLogarithmicOnlyForItsUnits) {
  const ParamSpec hz{"f", "Hz", "", 20, 20000, 1000};
  EXPECT_NEAR(param_normalize(hz, 20), 0.0, 1e-12);
  EXPECT_NEAR(param_normalize(hz, 20000), 1.0, 1e-12);
  // The geometric middle of the range, sqrt(20 * 20000): log(31.62) / log(1000) = 0.5. The next
  // check, above the maximum, clamps to 1.
  EXPECT_NEAR(param_normalize(hz, 632.4555320336759), 0.5, 1e-9);
  EXPECT_NEAR(param_normalize(hz, 40000), 1.0, 1e-12);
  // The unit match is case-sensitive, so "hz" falls back to the linear scale: (10010 - 20) / 19980
  // = 0.5.
  const ParamSpec lower{"f", "hz", "", 20, 20000, 1000};
  EXPECT_NEAR(param_normalize(lower, 10010), 0.5, 1e-12);
  // Q is logarithmic too: 1 is one decade into the two from 0.1 to 10. A linear scale would give
  // about 0.09.
  const ParamSpec q{"q", "Q", "", 0.1, 10, 1};
  EXPECT_NEAR(param_normalize(q, 1.0), 0.5, 1e-12);
  // Positions outside 0..1 clamp to the ends of the range instead of extrapolating.
  EXPECT_DOUBLE_EQ(param_denormalize(hz, -0.5), 20);
  EXPECT_DOUBLE_EQ(param_denormalize(hz, 1.7), 20000);
  for (double v : {20.0, 55.0, 1234.0, 19999.0})
    EXPECT_NEAR(param_denormalize(hz, param_normalize(hz, v)), v, 1e-9);
}

TEST(ParamMenu, LearnCancelForgetAndReset) {
  UiHarness h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 0.0, h.fonts, h.probe};
  InstanceShared& sh = *h.t.inst->shared;
  // cc_map and learning hold the parameter index plus one, which leaves 0 free to mean no binding
  // and nothing learning, even for the parameter at index 0.
  const uint32_t a = h.t.param_index("mix") + 1, b = h.t.param_index("threshold_db") + 1;
  // Two controllers drive one parameter. The label names the lower number, 7, although 74 was
  // bound first.
  sh.cc_map[74] = a;
  sh.cc_map[7] = a;
  const auto info = learn_info(h.store, "mix");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->cc_label, "CC 7");
  EXPECT_FALSE(learn_info(h.store, "nope"));

  param_action(ctx, "threshold_db", ParamAction::Learn);
  EXPECT_EQ(sh.learning.load(), b);
  param_action(ctx, "mix", ParamAction::Cancel);  // another parameter is waiting
  EXPECT_EQ(sh.learning.load(), b);
  // Only one parameter can wait at a time, so a new Learn replaces the waiting one.
  param_action(ctx, "mix", ParamAction::Learn);
  EXPECT_EQ(sh.learning.load(), a);
  EXPECT_FALSE(learn_info(h.store, "threshold_db")->is_learning);
  param_action(ctx, "mix", ParamAction::Cancel);
  EXPECT_EQ(sh.learning.load(), 0u);

  const int dirty = h.t.host.dirty;
  // Forget clears all the bindings of the parameter, not just the one its label shows.
  param_action(ctx, "mix", ParamAction::Forget);
  EXPECT_EQ(sh.cc_map[7].load(), 0u);
  EXPECT_EQ(sh.cc_map[74].load(), 0u);
  param_action(ctx, "threshold_db", ParamAction::Forget);  // no binding: still marks the state dirty
  EXPECT_EQ(h.t.host.dirty, dirty + 2);

  // Takes the one back off to get the plain index, and moves the value to 0.2 before the reset.
  h.t.inst->shared->set_live(a - 1, 0.2);
  param_action(ctx, "mix", ParamAction::Reset);
  EXPECT_DOUBLE_EQ(h.live("mix"), catalog_param(h.store, "mix")->def);
  // Reset is a one-shot write of begin, set and end. Nothing was drained earlier in this test, so
  // the count also shows that Learn, Cancel and Forget push no events.
  EXPECT_EQ(h.drain().size(), 3u);
}

TEST(ParamMenu, HighlightPulses) {
  // Two points of the pulse, compared as exact integers: the alpha is 114 at zero and 102 higher
  // at pi/8, about 0.393. A change to the pulse's rate or rounding can show up here.
  EXPECT_EQ(learn_highlight_alpha(0.0f), 114);
  EXPECT_EQ(learn_highlight_alpha(3.14159265f / 8.0f), 216);
}

}  // namespace
}  // namespace vq
