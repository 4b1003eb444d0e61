// Peregal's panel without a window: its pictures and their smoothing, and what its strips, knobs and
// switches write through a fake port.
#include "panels/peregal/peregal_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panels/draw/curve_cache.h"
#include "panels/fx/single_effect.h"
#include "panels/root/root.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fx/row_rig.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using Rig = test::RowRig;
using test::knob_named;
using test::one_shot;

TEST(PeregalPanel, TargetsComeFromTheParametersUntilTheTapeMoves) {
  // Without a Tap the targets come from the parameters: a control of -1 aims for a tape speed of
  // 0, while the 0.5 used further down aims for 1.0.
  PeregalTargets t = peregal_targets(nullptr, -1.0, 0.3, 0.6);
  EXPECT_FALSE(t.live);
  EXPECT_EQ(t.tape_speed, 0.0f);
  EXPECT_EQ(t.speed_control, -1.0f);
  EXPECT_FLOAT_EQ(t.stutter, 0.3f);
  EXPECT_FLOAT_EQ(t.build, 0.6f);
  EXPECT_EQ(t.drop_hit, 0.0f);

  const auto tap = Tap::make(0, 2);
  // Slot 5 is the drop hit, which is passed on even while the other readouts are 0 and the targets
  // are not live.
  tap->set_slot(5, 0.4f);
  t = peregal_targets(tap.get(), 0.5, 0.2, 0);  // all readouts 0: still the parameters
  EXPECT_FALSE(t.live);
  EXPECT_EQ(t.tape_speed, 1.0f);
  EXPECT_FLOAT_EQ(t.drop_hit, 0.4f);

  tap->set_slot(1, 0.25f);  // seconds behind
  tap->set_slot(0, -0.5f);
  tap->set_slot(4, 0.7f);
  tap->set_slot(7, 0.9f);
  // 0.1 is below the stutter parameter's 0.2, so the parameter wins here. The tape speed of -0.5
  // does come from the Tap, although the parameter alone would give 1.0.
  tap->set_slot(8, 0.1f);
  t = peregal_targets(tap.get(), 0.5, 0.2, 0);
  EXPECT_TRUE(t.live);
  EXPECT_FLOAT_EQ(t.tape_speed, -0.5f);
  EXPECT_FLOAT_EQ(t.build, 0.7f);
  EXPECT_FLOAT_EQ(t.speed_control, 0.9f);
  EXPECT_FLOAT_EQ(t.stutter, 0.2f);  // the larger of the Tap's and the parameter
}

TEST(PeregalPanel, BrakingBeforeTheDeviceRuns) {
  PeregalPanelState s;
  const PeregalTargets brake = peregal_targets(nullptr, -1.0, 0, 0);
  // The state's clock starts at 0, so counting from 1 gives 60 equal steps. The tape starts at 0
  // as well, so it is the control, moving toward -1, that has to bring up the word.
  for (int i = 1; i <= 60; ++i) peregal_advance(s, brake, i / 60.0);
  EXPECT_NEAR(s.tape_speed, 0.0f, 1e-3);
  EXPECT_STREQ(peregal_state_word(s.speed_control, s.tape_speed), "BRAKING");
  EXPECT_EQ(peregal_accent(s.tape_speed), peregal_accent(0));
  EXPECT_EQ(peregal_accent(0), rgb_word(240, 74, 62));

  PeregalPanelState back;
  const PeregalTargets spin = peregal_targets(nullptr, 0.5, 0, 0);
  for (int i = 1; i <= 120; ++i) peregal_advance(back, spin, i / 60.0);
  EXPECT_STREQ(peregal_state_word(back.speed_control, back.tape_speed), "SPINNING BACK");
  EXPECT_EQ(peregal_speed_text(back.tape_speed), "1.00\xC3\x97");
}

TEST(PeregalPanel, SmoothingStepsAndTheClampedFrameTime) {
  PeregalPanelState s;
  PeregalTargets t;
  t.tape_speed = 1.0f;
  t.build = 1.0f;
  peregal_advance(s, t, 0.05);
  // Each step covers the share 1 - exp(-rate x dt) of the way left. The tape's rate is 30, so 0.05
  // s gives 1 - exp(-1.5), about 0.78; the build level uses 25 and reaches about 0.71.
  EXPECT_NEAR(s.tape_speed, 1 - std::exp(-30 * 0.05f), 1e-6);
  EXPECT_NEAR(s.build_level, 1 - std::exp(-25 * 0.05f), 1e-6);
  const float before = s.tape_speed;
  peregal_advance(s, t, 10.0);  // a long pause counts as 0.1 s
  // The clamped 0.1 s gives an exponent of 30 x 0.1 = 3, which takes the tape from about 0.78 to
  // 0.99 instead of landing it on 1 at once.
  EXPECT_NEAR(s.tape_speed, before + (1 - before) * (1 - std::exp(-3.0f)), 1e-6);
  peregal_advance(s, t, 5.0);  // time going back counts as 0
  // The stored time follows the clock back although the step counted as 0. If it stayed at 10.0,
  // each later frame up to that time would count as 0 too and the picture would stand still.
  EXPECT_EQ(s.previous_time, 5.0);
}

// At rest the picture is the targets' own, not one that depends on how far apart the frames came.
TEST(PeregalPanel, ComesToRestOnItsTargetsWhateverTheFrameSpacing) {
  PeregalTargets t;
  t.tape_speed = 1.0f;
  t.build = 0.3f;
  t.stutter = 0.6f;
  t.speed_control = -0.25f;
  for (const double step : {0.0005, 0.005, 0.05}) {
    PeregalPanelState s;
    for (double now = step; now < 2.0; now += step) peregal_advance(s, t, now);
    // The comparison is exact on purpose. An exponential approach closes only part of the gap in
    // each frame, and in floats it can stall just short of the target, at a distance that depends
    // on the step. The advance has to end on the target itself.
    EXPECT_EQ(s.tape_speed, t.tape_speed) << step;
    EXPECT_EQ(s.build_level, t.build) << step;
    EXPECT_EQ(s.stutter_level, t.stutter) << step;
    EXPECT_EQ(s.speed_control, t.speed_control) << step;
  }
}

TEST(PeregalPanel, DropFlashNeedsAJumpOfMoreThanATenth) {
  const struct {
    float from, to;
    bool flash;
  } cases[] = {{0.1f, 0.25f, false}, {0.1f, 0.35f, true}, {0.0f, 1.0f, true}, {1.0f, 0.5f, false}};
  // A rise of more than a tenth is not enough by itself: 0.1 to 0.25 rises by 0.15 without a
  // flash, while 0.1 to 0.35 flashes. The fall from 1.0 to 0.5 gives none.
  for (const auto& c : cases) {
    PeregalPanelState s;
    PeregalTargets t;
    t.drop_hit = c.from;
    peregal_advance(s, t, 0.0);
    // The first advance stores the starting level and may itself flash, so the flash is cleared
    // before the step under test. Both calls use time 0.0, so nothing fades before the check for
    // exactly 1.
    s.flash = 0;
    t.drop_hit = c.to;
    peregal_advance(s, t, 0.0);
    EXPECT_EQ(s.flash == 1.0f, c.flash) << c.from << " -> " << c.to;
  }
  PeregalPanelState s;
  s.flash = 1;
  peregal_advance(s, PeregalTargets{}, 0.1);
  // The flash fades at a rate of 3.5 per second: 0.1 s leaves exp(-0.35), about 0.70.
  EXPECT_NEAR(s.flash, std::exp(-0.35f), 1e-6);
}

TEST(PeregalPanel, TextsCellsAndAccent) {
  EXPECT_EQ(peregal_speed_text(1.0f), "1.00\xC3\x97");
  EXPECT_EQ(peregal_speed_text(-0.5f), "-0.50\xC3\x97");
  EXPECT_EQ(peregal_speed_text(0.004f), "0.00\xC3\x97");
  EXPECT_EQ(peregal_speed_text(-0.004f), "0.00\xC3\x97");
  EXPECT_STREQ(peregal_state_word(0, 0.98f), "SPINNING UP");
  EXPECT_STREQ(peregal_state_word(0.01f, 1.0f), "AT SPEED");
  EXPECT_EQ(peregal_lit_cells(0.06f), 0.0f);
  EXPECT_EQ(peregal_lit_cells(1.0f), 5.0f);
  // The three levels fit (level - 0.06) / 0.94 x 5: at 0.53 that is 0.47 / 0.94 x 5 = 2.5 cells.
  EXPECT_NEAR(peregal_lit_cells(0.53f), 2.5f, 1e-5);
  EXPECT_EQ(peregal_accent(1.0f), rgb_word(244, 162, 60));   // at speed: amber
  EXPECT_EQ(peregal_accent(-0.5f), rgb_word(92, 200, 242));  // reversing: blue
  // Halfway to -0.5 the colour is the mean of amber and blue: (244 + 92) / 2 = 168, (162 + 200) /
  // 2 = 181, (60 + 242) / 2 = 151. The red at 0 has no part in this blend.
  EXPECT_EQ(peregal_accent(-0.25f), rgb_word(168, 181, 151));
}

TEST(PeregalPanel, LayoutOfTheDefaultSize) {
  const PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(1040, 578));
  const float inner_h = 578 - 24;
  // 0.32 x 554 is about 177, so the cap of 104 holds and the bottom lands at 452. The tape's right
  // edge leaves room for two columns of 170, each with a gap of 10, which puts it at 668.
  EXPECT_FLOAT_EQ(l.strip_height, std::min(0.32f * inner_h, 104.0f));
  EXPECT_FLOAT_EQ(l.bottom, 578 - 12 - l.strip_height - 10);
  EXPECT_FLOAT_EQ(l.column, 170);  // 0.17 of 1016, capped
  EXPECT_FLOAT_EQ(l.tape_right, 1040 - 12 - 2 * 180);
  const PeregalLayout narrow = peregal_layout(ImVec2(0, 0), ImVec2(500, 400));
  // 0.17 x 476 is about 81, which is raised to the least width of 96.
  EXPECT_FLOAT_EQ(narrow.column, 96);
}

// The three spring controls of a 1040 x 578 panel.
struct Springs {
  // The pointer positions follow from this layout, so the frames must be drawn at the same size or
  // the pointer misses the controls. The stutter's centre, for one, is 668 + 10 + 85 = 763.
  PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(1040, 578));
  float strip_left() const { return l.x0 + 12 + 14; }
  float strip_right() const { return l.tape_right - 14; }
  float strip_y() const { return l.bottom - 38; }
  float stutter_x() const { return l.tape_right + 10 + l.column / 2; }
  float build_x() const {
    return l.tape_right + 20 + l.column + (l.x1 - 12 - (l.tape_right + 20 + l.column)) / 2;
  }
  float control_h() const { return (l.bottom - 26) - (l.top + 28); }
};

TEST(PeregalPanel, SpeedStripSpringsBackToZeroAfterOneGesture) {
  Rig rig("peregal");
  const Springs s;
  rig.frame(-50, -50, false, 1040, 578);
  rig.take_events();
  const float xs = (s.strip_left() + s.strip_right()) / 2;
  // Dragged past the left end and let go far outside the strip.
  rig.drag(ImVec2(xs, s.strip_y()), ImVec2(-200, 500), 6, 1040, 578);
  rig.take_events();
  const auto ev = rig.events_of("speed");
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev.front().first, test::FakeStore::Event::GestureBegin);
  EXPECT_EQ(ev.back().first, test::FakeStore::Event::GestureEnd);
  // The 0 has to come before the gesture ends, so that the spring's return belongs to the same
  // gesture as the drag.
  EXPECT_EQ(ev[ev.size() - 2], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue), 0.0));
  EXPECT_EQ(ev[1], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue),
                                  0.0));  // pressed at the centre
  double lowest = 0;
  for (const auto& [type, v] : ev)
    if (type == test::FakeStore::Event::SetValue) lowest = std::min(lowest, v);
  EXPECT_EQ(lowest, -1.0);
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(),
                          [](auto& e) { return e.first == test::FakeStore::Event::GestureBegin; }),
            1);
  EXPECT_EQ(rig.h.live("speed"), 0.0);
  EXPECT_FALSE(rig.gesture_open("speed"));
  EXPECT_FALSE(rig.peregal.speed.dragging);

  // To the right end: 1; a pointer that does not move sends nothing more.
  rig.frame(xs, s.strip_y(), false, 1040, 578);
  rig.frame(xs, s.strip_y(), true, 1040, 578);
  rig.frame(s.strip_right() + 40, s.strip_y(), true, 1040, 578);
  rig.frame(s.strip_right() + 40, s.strip_y(), true, 1040, 578);
  rig.frame(s.strip_right() + 40, s.strip_y(), true, 1040, 578);
  rig.take_events();
  const auto held = rig.events_of("speed");
  ASSERT_EQ(held.size(), 3u);  // begin, 0 at the press, 1
  EXPECT_EQ(held[2], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue), 1.0));
  EXPECT_TRUE(rig.gesture_open("speed"));
  EXPECT_EQ(rig.peregal.speed.drag_id.rfind("ui-", 0), 0u);
  rig.frame(s.strip_right() + 40, s.strip_y(), false, 1040, 578);
  rig.take_events();
  EXPECT_EQ(rig.events_of("speed"),
            (std::vector<std::pair<int, double>>{{test::FakeStore::Event::SetValue, 0.0},
                                                 {test::FakeStore::Event::GestureEnd, 0.0}}));
}

TEST(PeregalPanel, StutterAndBuildWriteFromTheirHeightAndSpringBack) {
  for (const char* name : {"stutter", "build"}) {
    Rig rig("peregal");
    const Springs s;
    rig.frame(-50, -50, false, 1040, 578);
    rig.take_events();
    const bool stutter = std::string_view(name) == "stutter";
    const float x = stutter ? s.stutter_x() : s.build_x();
    const float bottom = s.l.bottom - 26;
    // Press near a quarter of the height, go near three quarters, release (the toolkit floors the
    // pointer to whole points).
    const ImVec2 a(x, std::floor(bottom - 0.25f * s.control_h())),
        b(x, std::floor(bottom - 0.75f * s.control_h()));
    // The expected values use the floored pointer, not the ideal quarters, because the control
    // takes the pointer's height above its bottom edge as a share of its own height.
    const double low = (bottom - a.y) / s.control_h(), high = (bottom - b.y) / s.control_h();
    rig.drag(a, b, 4, 1040, 578);
    rig.take_events();
    const auto ev = rig.events_of(name);
    ASSERT_GE(ev.size(), 4u) << name;
    EXPECT_EQ(ev.front().first, test::FakeStore::Event::GestureBegin) << name;
    EXPECT_NEAR(ev[1].second, low, 1e-6) << name;
    double highest = 0;
    for (const auto& [type, v] : ev)
      if (type == test::FakeStore::Event::SetValue) highest = std::max(highest, v);
    EXPECT_NEAR(highest, high, 1e-6) << name;
    EXPECT_EQ(ev[ev.size() - 2], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue), 0.0))
        << name;
    EXPECT_EQ(ev.back().first, test::FakeStore::Event::GestureEnd) << name;
    EXPECT_EQ(rig.h.live(name), 0.0) << name;
    EXPECT_FALSE(rig.gesture_open(name));
    // The other spring controls wrote nothing.
    for (const char* other : {"speed", "stutter", "build"})
      if (std::string_view(other) != name) {
        EXPECT_TRUE(rig.events_of(other).empty()) << name << " " << other;
      }
  }
}

// A spring control held when the host hides or closes the editor goes back to 0, as on a release: no
// frame comes to see the button up, and the tape stayed braked, stuttering or building, and was saved so.
TEST(PeregalPanel, ASpringHeldWhenTheEditorGoesAwayGoesBackToZero) {
  const Springs s;
  const float bottom = s.l.bottom - 26;
  const struct {
    const char* name;
    ImVec2 at;
    PeregalDragSlot PeregalPanelState::*slot;
  } cases[] = {
      {"speed", ImVec2(s.strip_left() + 4, s.strip_y()), &PeregalPanelState::speed},
      {"stutter", ImVec2(s.stutter_x(), std::floor(bottom - 0.5f * s.control_h())),
       &PeregalPanelState::stutter},
      {"build", ImVec2(s.build_x(), std::floor(bottom - 0.5f * s.control_h())), &PeregalPanelState::build}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig("peregal");
    PanelState panel = make_panel_state(PanelRow{"peregal", true});
    const auto root = [&](PanelContext& ctx) {
      // The footer's height is added so that the panel itself keeps its 578 and the positions from
      // Springs still hold.
      editor_root(panel, ctx, editor_palette(panel), 1040, 578 + kFooterHeight);
    };
    rig.h.frame(-50, -50, false, root);
    rig.h.frame(c.at.x, c.at.y, false, root);
    for (int i = 0; i < 4; ++i) rig.h.frame(c.at.x, c.at.y, true, root);
    ASSERT_NE(rig.h.live(c.name), 0.0);
    // What the shell runs when the host hides or closes the editor.
    rig.h.frame(c.at.x, c.at.y, true, [&](PanelContext& ctx) { editor_root_let_go(panel, ctx); });
    rig.take_events();
    EXPECT_EQ(rig.h.live(c.name), 0.0);
    EXPECT_FALSE(rig.gesture_open(c.name));
    EXPECT_FALSE((panel.peregal.get()->*c.slot).dragging);
  }
}

TEST(PeregalPanel, ALostPointerSendsNothingUntilTheRelease) {
  Rig rig("peregal");
  const Springs s;
  rig.frame(-50, -50, false, 1040, 578);
  const ImVec2 at(s.stutter_x(), std::floor(s.l.bottom - 26 - 0.5f * s.control_h()));
  rig.frame(at.x, at.y, false, 1040, 578);
  rig.frame(at.x, at.y, true, 1040, 578);
  rig.take_events();
  ASSERT_EQ(rig.events_of("stutter").size(), 2u);  // begin and the value under the press
  // -FLT_MAX is how Dear ImGui says that there is no pointer position. Read as a height it would
  // lie far above the control and throw the value to the top, so held frames without a position
  // must write nothing.
  rig.frame(-FLT_MAX, -FLT_MAX, true, 1040, 578);
  rig.frame(-FLT_MAX, -FLT_MAX, true, 1040, 578);
  rig.take_events();
  EXPECT_TRUE(rig.events_of("stutter").empty());
  rig.frame(-FLT_MAX, -FLT_MAX, false, 1040, 578);
  rig.take_events();
  EXPECT_EQ(rig.events_of("stutter"),
            (std::vector<std::pair<int, double>>{{test::FakeStore::Event::SetValue, 0.0},
                                                 {test::FakeStore::Event::GestureEnd, 0.0}}));
}

TEST(PeregalPanel, KnobAndSwitchWriteTheirParameters) {
  Rig rig("peregal");
  rig.set("mix", 1.0);
  rig.frame(-50, -50, false, 1040, 578);
  rig.frame(-50, -50, false, 1040, 578);
  const KnobPlace* k = knob_named("mix");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(drawn_knobs().size(), 5u);
  rig.take_events();
  // Going down by 47.5 points takes a quarter off the value; at that pace the whole range from 1
  // to 0 takes 190 points.
  rig.drag(ImVec2(k->cx, k->cy), ImVec2(k->cx, k->cy + 47.5f), 6, 1040, 578);
  EXPECT_NEAR(rig.h.live("mix"), 0.75, 1e-9);
  const PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(1040, 578));
  // 0.22 x 1016 is more than 150, so the cap holds and this block starts at x = 878; the click
  // lands 40 to the right of that.
  const float ml = 1040 - 12 - std::min(0.22f * l.inner_width, 150.0f);
  rig.set("midi", 1);
  rig.take_events();
  rig.click(ml + 40, l.bottom + 35, 1040, 578);
  rig.take_events();
  EXPECT_EQ(rig.events_of("midi"), one_shot(0));
}

}  // namespace
}  // namespace vq
