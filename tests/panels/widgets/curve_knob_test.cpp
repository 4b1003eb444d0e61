// The curve knob driven by synthetic pointer frames: curves, drag distances, gestures, reset, menu.
#include "panels/widgets/curve_knob.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/sense.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

using test::PortFrames;
using Event = test::FakeStore::Event;

// The knob is drawn at this point, and the tests also hover and press there. A pointer at kX + 300
// is well clear of a knob 40 points wide, so tests that want it unhovered use that. The drag
// distances expected below (190 points for the full range, 230 when prominent) belong to this
// kSize, so changing it means working them out again.
constexpr float kX = 200, kY = 200, kSize = 40;
constexpr uint32_t kAccent = 0xff45a5e3;

// The drawer built from this reads the name, curve and prominence but not `kind`; the device comes
// from the snapshot passed beside it. Keep the two in step, as the drag table does by building the
// harness and the snapshot from the same `kind`.
struct KnobSetup {
  std::string kind;
  std::string name;
  KnobCurve curve = KnobCurve::Linear;
  bool prominent = false;
};

// Leaves `params` empty, so a knob drawn from this snapshot finds no stored value there. Tests
// that depend on the snapshot's value add the entry themselves before drawing.
DeviceSnapshot snapshot_of(std::string_view kind) {
  DeviceSnapshot s;
  s.kind = std::string(kind);
  s.label = s.kind;
  return s;
}

// Captures the snapshot by reference and the setup by value. The setup may therefore be a
// temporary, but the snapshot must be a local that outlives every frame drawn with the returned
// function.
std::function<void(PanelContext&)> knob_drawer(const DeviceSnapshot& snap, const KnobSetup& k) {
  return [&snap, k](PanelContext& ctx) {
    sknob(ctx, kX, kY, kSize, snap, k.name, "TIME", kAccent, k.curve, ms_text, k.prominent);
  };
}

// One frame of a drag: the pointer `up` points above the press point, Shift as given. The toolkit
// floors pointer positions to whole points, so the distances are whole.
struct DragStep {
  // Positive is up the screen: screen y grows downwards, so the pointer goes to kY - up. A
  // negative value drags below the press point.
  float up;
  bool shift;
};

// Hover, press at the centre, one 0.05 s frame per step (each lets a write go out), release at the
// last step's place.
void drag(PortFrames& h, const std::function<void(PanelContext&)>& draw, const std::vector<DragStep>& steps) {
  // The frame with the button up comes first because ImGui reports a click only on the change from
  // up to down.
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  for (const DragStep& s : steps) h.frame(kX, kY - s.up, true, draw, false, s.shift, 0.05f);
  // The release repeats the last step's Shift, because the same distance means a different value
  // without it: 100 points give 0.1 with Shift but 0.53 without. With no steps, the release falls
  // back to the press point, since back() on an empty vector is undefined.
  const DragStep last = steps.empty() ? DragStep{0.0f, false} : steps.back();
  h.frame(kX, kY - last.up, false, draw, false, last.shift);
}

// A steady climb to `up` points in ten frames.
std::vector<DragStep> climb(float up, bool shift = false) {
  std::vector<DragStep> steps;
  // The tenth step is up * 10 / 10, so the climb ends on the full distance; climb(95) passes 9.5,
  // 19, 28.5 and so on up to 95.
  for (int i = 1; i <= 10; ++i) steps.push_back({up * static_cast<float>(i) / 10.0f, shift});
  return steps;
}

// Looks through the vertices of the last rendered frame for an exact match, alpha included. The
// transparent fringe vertices of anti-aliased shapes therefore don't count, while a shape later
// covered by another still does.
bool draws_colour(uint32_t colour) {
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      if (v.col == colour) return true;
  return false;
}

TEST(CurveKnobMath, PositionsValuesAndOrigins) {
  // Squared positions are the square root of the linear fraction: 125 of 500 is 0.25, which gives
  // 0.5. Logarithmic ones are the fraction of the way in logarithms, so the geometric mean sits at
  // 0.5.
  const struct {
    KnobCurve curve;
    double min, max, value, position;
  } cases[] = {
      {KnobCurve::Linear, 0, 1, 0.25, 0.25},
      {KnobCurve::Linear, -12, 12, 0, 0.5},
      {KnobCurve::Squared, 0, 500, 125, 0.5},
      {KnobCurve::Squared, -12, 12, 0, std::sqrt(0.5)},
      {KnobCurve::Logarithmic, 1, 2000, std::sqrt(2000.0), 0.5},
      {KnobCurve::Logarithmic, 20, 20000, 20, 0.0},
      {static_cast<KnobCurve>(7), 0, 10, 2.5, 0.25},  // unknown curves are linear
      {KnobCurve::Logarithmic, 0, 10, 2.5, 0.25},     // a range from 0 cannot be logarithmic
      {KnobCurve::Linear, 0, 1, 3.0, 1.0},            // clamped into the range
      {KnobCurve::Squared, 0, 500, -4.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.curve) << " [" << c.min << ", " << c.max << "] "
                                    << c.value);
    const double t = knob_curve_position(c.curve, c.min, c.max, c.value);
    EXPECT_NEAR(t, c.position, 1e-12);
    // The way back can give only the clamped value: 3.0 in 0..1 becomes position 1.0, and that
    // returns 1.0.
    const double back = std::clamp(c.value, c.min, c.max);
    // The tolerance grows with the value but never falls below 1e-9: for 125 it is 1.25e-7, for
    // 0.25 it stays 1e-9.
    EXPECT_NEAR(knob_curve_value(c.curve, c.min, c.max, t), back, 1e-9 * std::max(1.0, std::fabs(back)));
  }
  // The origin is the position of value 0 in a range that spans it, so it moves with the curve:
  // halfway for linear -12..12, sqrt(0.5) for squared. Ranges starting at 0 and logarithmic ones
  // have it at the start.
  EXPECT_DOUBLE_EQ(knob_curve_origin(KnobCurve::Linear, -12, 12), 0.5);
  EXPECT_NEAR(knob_curve_origin(KnobCurve::Squared, -12, 12), 0.70710678, 1e-8);
  EXPECT_DOUBLE_EQ(knob_curve_origin(KnobCurve::Linear, 0, 1), 0.0);
  EXPECT_DOUBLE_EQ(knob_curve_origin(KnobCurve::Logarithmic, 1, 2000), 0.0);
  // Positions outside 0..1 are held at the ends too, so 1.7 gives the maximum and -0.5 the
  // minimum.
  EXPECT_DOUBLE_EQ(knob_curve_value(KnobCurve::Squared, 0, 500, 1.7), 500.0);
  EXPECT_DOUBLE_EQ(knob_curve_value(KnobCurve::Logarithmic, 1, 2000, -0.5), 1.0);
}

TEST(CurveKnob, DragDistancesFollowSizeCurveAndShift) {
  const struct {
    KnobSetup knob;
    double start;
    // The last step decides the result. For {300, 57} that is 57 / 190 = 0.3; adding up clamped
    // movements would instead fall from 1.0 by 243 / 190 and end at 0.
    std::vector<DragStep> steps;
    double expect;
  } cases[] = {
      {{"delay", "mix", KnobCurve::Linear, false}, 0.0, climb(95), 0.5},
      {{"delay", "mix", KnobCurve::Linear, false}, 0.0, climb(190), 1.0},
      {{"delay", "mix", KnobCurve::Linear, false}, 0.0, climb(400), 1.0},  // held at the end
      {{"delay", "mix", KnobCurve::Linear, true}, 0.0, climb(115), 0.5},
      {{"delay", "mix", KnobCurve::Linear, true}, 0.0, climb(230), 1.0},
      {{"delay", "mix", KnobCurve::Linear, false}, 0.0, climb(100, true), 0.1},
      {{"delay", "mix", KnobCurve::Linear, true}, 0.0, climb(100, true), 0.1},
      {{"delay", "mix", KnobCurve::Linear, false}, 1.0, climb(-500), 0.0},
      // Back from beyond the end: the value follows the distance from the press point.
      {{"delay", "mix", KnobCurve::Linear, false}, 0.0, {{300, false}, {57, false}}, 0.3},
      // The geometric mean of 1..2000 ms is 44.72, snapped to 0.1 ms.
      {{"delay", "time_ms", KnobCurve::Logarithmic, true}, 1.0, climb(115), 44.7},
      {{"delay", "time_ms", KnobCurve::Logarithmic, false}, 1.0, climb(95), 44.7},
      {{"reverb", "predelay_ms", KnobCurve::Squared, true}, 0.0, climb(115), 125.0},
      // From the middle of the squared range: 500 (sqrt(0.5) + 58 / 230)^2 = 460.11, snapped to 1 ms.
      {{"reverb", "predelay_ms", KnobCurve::Squared, true}, 250.0, climb(58), 460.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.knob.kind << "." << c.knob.name << " prominent " << c.knob.prominent
                                    << " to " << c.expect);
    PortFrames h(c.knob.kind);
    const DeviceSnapshot snap = snapshot_of(c.knob.kind);
    // The snapshot has no entry for the parameter, so the drag has to take its start from this
    // live value, as the row starting at 250 shows.
    h.set_live(h.index(c.knob.name), c.start);
    drag(h, knob_drawer(snap, c.knob), c.steps);
    // The tolerance is far finer than a parameter step, so an unsnapped 44.72 would fail against
    // 44.7.
    EXPECT_NEAR(h.live(c.knob.name), c.expect, 1e-9);
  }
}

TEST(CurveKnob, ShiftChangedMidDragRescalesFromThePressPoint) {
  PortFrames h("delay");
  const DeviceSnapshot snap = snapshot_of("delay");
  const auto draw = knob_drawer(snap, {"delay", "mix", KnobCurve::Linear, false});
  h.set_live(h.index("mix"), 0.0);
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY - 100, true, draw, false, false, 0.05f);
  EXPECT_NEAR(h.live("mix"), 0.53, 1e-9);  // 100 / 190 snapped to 0.01
  // The pointer stays put and only Shift changes. Adding up movements frame by frame would leave
  // 0.53 here; measuring from the press point gives 100 / 1000.
  h.frame(kX, kY - 100, true, draw, false, true, 0.05f);
  EXPECT_NEAR(h.live("mix"), 0.1, 1e-9);  // the same 100 points now count over 1000
  h.frame(kX, kY - 150, true, draw, false, true, 0.05f);
  EXPECT_NEAR(h.live("mix"), 0.15, 1e-9);
  h.frame(kX, kY - 150, true, draw, false, false, 0.05f);
  EXPECT_NEAR(h.live("mix"), 0.79, 1e-9);  // 150 / 190
  h.frame(kX, kY - 150, false, draw);
  EXPECT_NEAR(h.live("mix"), 0.79, 1e-9);
}

TEST(CurveKnob, DragOpensWritesSpacedValuesAndEndsTheGesture) {
  PortFrames h("delay");
  const DeviceSnapshot snap = snapshot_of("delay");
  const auto draw = knob_drawer(snap, {"delay", "mix", KnobCurve::Linear, false});
  const uint32_t mix = h.index("mix");
  h.set_live(mix, 0.0);
  // Compared as a difference later, so the test doesn't depend on the counter starting at zero.
  const uint64_t before = drag_counter().load();
  h.frame(kX, kY, false, draw);
  // Throws away whatever the hover frame recorded, so that the first event in `all` belongs to the
  // press.
  h.drain();
  h.frame(kX, kY, true, draw);
  const double pressed_at = h.time;
  std::vector<double> write_times;
  std::vector<Event> all = h.drain();
  for (int i = 1; i <= 20; ++i) {
    // Frames of 0.01 s are shorter than the 0.033 s between writes, so most of these moves must
    // not write. The first frame far enough from the last write comes 0.04 s after it, which
    // allows at most five writes in the 0.2 s.
    h.frame(kX, kY - 4.0f * static_cast<float>(i), true, draw, false, false, 0.01f);
    for (const Event& e : h.drain()) {
      if (e.type == Event::SetValue) write_times.push_back(h.time);
      all.push_back(e);
    }
  }
  // Released 0.01 s after the last frame: the final value still goes out at once, then the end.
  h.frame(kX, kY - 80.0f, false, draw, false, false, 0.01f);
  // Kept apart from the loop's events: the final write is exempt from the spacing, so its time
  // must not enter `write_times`.
  const std::vector<Event> release = h.drain();
  all.insert(all.end(), release.begin(), release.end());

  EXPECT_EQ(drag_counter().load(), before + 1);
  ASSERT_GE(write_times.size(), 2u);
  // The wait counts from the press, so even the first write is held back. The 1e-9 absorbs
  // rounding in the summed frame times.
  EXPECT_GE(write_times.front() - pressed_at, 0.033 - 1e-9);
  for (size_t i = 1; i < write_times.size(); ++i)
    EXPECT_GE(write_times[i] - write_times[i - 1], 0.033 - 1e-9);
  ASSERT_EQ(release.size(), 2u);
  EXPECT_EQ(release[0].type, Event::SetValue);
  EXPECT_NEAR(release[0].value, 0.42, 1e-9);  // 80 / 190
  EXPECT_EQ(release[1].type, Event::GestureEnd);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().type, Event::GestureBegin);
  int begins = 0;
  for (const Event& e : all) {
    EXPECT_EQ(e.name, "mix");
    begins += e.type == Event::GestureBegin;
  }
  EXPECT_EQ(begins, 1);
}

TEST(CurveKnob, DragThatNeverMovesOnlyOpensAndClosesItsGesture) {
  PortFrames h("delay");
  const DeviceSnapshot snap = snapshot_of("delay");
  const auto draw = knob_drawer(snap, {"delay", "mix", KnobCurve::Linear, false});
  h.set_live(h.index("mix"), 0.4);
  // With Shift a point is 0.001: up to 3 points stay below half a step of 0.01.
  drag(h, draw, {{1, true}, {3, true}, {0, true}, {2, true}});
  // The release comes 2 points off the press point, yet sends no value, because 0.402 snaps back
  // to the starting 0.4.
  const auto evs = h.drain();
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[0].type, Event::GestureBegin);
  EXPECT_EQ(evs[1].type, Event::GestureEnd);
  EXPECT_DOUBLE_EQ(h.live("mix"), 0.4);
}

// Two presses in quick succession on the knob, without movement.
void double_click(PortFrames& h, const std::function<void(PanelContext&)>& draw) {
  for (int i = 0; i < 40; ++i) h.frame(kX, kY, false, draw);  // well clear of any earlier click
  // The two presses are two frames apart, about 0.03 s, well within ImGui's default double-click
  // time of 0.3 s.
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY, false, draw);
}

TEST(CurveKnob, DoubleClickResetsUnlessTheSnapshotHoldsTheDefault) {
  const double def = catalog_param("delay", "mix")->def;
  const struct {
    const char* what;
    std::optional<double> held;  // the snapshot's map value, none for no entry
    bool resets;
  } cases[] = {
      {"snapshot away from the default", 0.8, true},
      {"snapshot at the default", def, false},
      {"snapshot within 1e-9 of the default", def + 5e-10, false},
      {"no snapshot entry counts as the default", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PortFrames h("delay");
    DeviceSnapshot snap = snapshot_of("delay");
    if (c.held) snap.params["mix"] = *c.held;
    // The live value is 0.8 in every row, so only the snapshot's entry can make the rows differ.
    h.set_live(h.index("mix"), 0.8);
    double_click(h, knob_drawer(snap, {"delay", "mix", KnobCurve::Linear, true}));
    const auto evs = h.drain();
    int sets = 0;
    for (const Event& e : evs) sets += e.type == Event::SetValue;
    if (c.resets) {
      EXPECT_DOUBLE_EQ(h.live("mix"), def);
      EXPECT_EQ(sets, 1);
      // A one-shot of its own after the second press's gesture closed.
      ASSERT_GE(evs.size(), 3u);
      // Counted from the end, because the gestures of the two presses come before the reset. The
      // assertion above keeps n - 3 from wrapping round.
      const size_t n = evs.size();
      EXPECT_EQ(evs[n - 3].type, Event::GestureBegin);
      EXPECT_EQ(evs[n - 2].type, Event::SetValue);
      EXPECT_DOUBLE_EQ(evs[n - 2].value, def);
      EXPECT_EQ(evs[n - 1].type, Event::GestureEnd);
    } else {
      EXPECT_DOUBLE_EQ(h.live("mix"), 0.8);
      EXPECT_EQ(sets, 0);
    }
  }
}

TEST(CurveKnob, TwoSlowClicksDoNotReset) {
  PortFrames h("delay");
  DeviceSnapshot snap = snapshot_of("delay");
  // Held away from the default, so a double click would reset; only the time between the clicks
  // prevents it.
  snap.params["mix"] = 0.8;
  h.set_live(h.index("mix"), 0.8);
  const auto draw = knob_drawer(snap, {"delay", "mix", KnobCurve::Linear, false});
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY, false, draw);
  for (int i = 0; i < 40; ++i) h.frame(kX, kY, false, draw);  // 0.67 s: past the double-click time
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY, false, draw);
  EXPECT_DOUBLE_EQ(h.live("mix"), 0.8);
}

TEST(CurveKnob, NameMissingFromTheSnapshotDevicesRowDrawsAndSensesNothing) {
  const struct {
    const char* snapshot_kind;
    const char* name;
  } cases[] = {
      {"delay", "no_such_param"},
      {"reverb", "time_ms"},  // the store exposes it, but the snapshot's device has no such row
      {"no_such_device", "mix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.snapshot_kind << "." << c.name);
    PortFrames h("delay");
    const DeviceSnapshot snap = snapshot_of(c.snapshot_kind);
    ImGuiID id = 0;
    const auto knob = knob_drawer(snap, {c.snapshot_kind, c.name, KnobCurve::Linear, true});
    const auto draw = [&](PanelContext& ctx) {
      // Must be built just as the knob builds its own id, or the hover and active checks below
      // would compare against an unrelated one.
      id = widget_id("sknob", snap.track.c_str(), c.name);
      knob(ctx);
    };
    for (bool down : {false, false, true}) {
      h.frame(kX, kY, down, draw);
      // The total covers the whole frame, so the harness must add no vertices of its own.
      EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
      EXPECT_NE(ImGui::GetCurrentContext()->HoveredId, id);
      EXPECT_NE(ImGui::GetCurrentContext()->ActiveId, id);
    }
    // Moves far enough and waits long enough for a write, so the empty event list also rules out a
    // gesture that was merely opened.
    h.frame(kX, kY - 50, true, draw, false, false, 0.05f);
    h.frame(kX, kY - 50, false, draw);
    EXPECT_TRUE(h.drain().empty());
  }
}

TEST(CurveKnob, TextAndArcColoursFollowSizeHoverAndGreyed) {
  // Worked from the accent's channels 227, 165, 69: each moves 0.55 of its distance to 255, giving
  // 242.4, 214.5 and 171.3, rounded to 242, 215 and 171.
  const uint32_t lifted = rgb_word(242, 215, 171);  // the accent 55 % toward white
  const struct {
    bool prominent, hovered, greyed;
    std::vector<uint32_t> present, absent;
  } cases[] = {
      {true, false, false, {lifted, theme::kText, kAccent}, {theme::kMuted, theme::kCaption}},
      {true, true, false, {theme::kText, 0xffffffff}, {lifted, theme::kMuted}},
      {false, false, false, {theme::kMuted, theme::kText, kAccent}, {lifted}},
      {false, true, false, {theme::kText, 0xffffffff}, {theme::kMuted, lifted}},
      {true, false, true, {theme::kCaption, lifted}, {kAccent}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "prominent " << c.prominent << " hovered " << c.hovered << " greyed "
                                    << c.greyed);
    PortFrames h("delay");
    DeviceSnapshot snap = snapshot_of("delay");
    snap.greyed = c.greyed ? 1 : 0;
    h.set_live(h.index("mix"), 0.5);  // a visible value arc
    const auto draw = knob_drawer(snap, {"delay", "mix", KnobCurve::Linear, c.prominent});
    const float x = c.hovered ? kX : kX + 300;
    h.frame(x, kY, false, draw);
    // Only this second frame is examined, by which time a hover picked up in the first has
    // settled.
    h.frame(x, kY, false, draw);
    for (uint32_t colour : c.present) EXPECT_TRUE(draws_colour(colour)) << std::hex << colour;
    for (uint32_t colour : c.absent) EXPECT_FALSE(draws_colour(colour)) << std::hex << colour;
  }
}

// The open popup of the frame just drawn.
ImGuiWindow* open_popup() {
  // ImGui keeps closed windows in its list, so the Active flag is what picks out those drawn this
  // frame. With several popups the last in the list wins; with none the answer is null.
  ImGuiWindow* menu = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) menu = w;
  return menu;
}

// Right-clicks the knob and clicks row `row` (0 = the first) of the menu that opens.
void pick_menu_row(PortFrames& h, const std::function<void(PanelContext&)>& draw, int row) {
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, false, draw, true);
  h.frame(kX, kY, false, draw);
  ImGuiWindow* menu = open_popup();
  // A failed assertion leaves only this helper, not the calling test, so callers must check the
  // outcome of the click themselves.
  ASSERT_NE(menu, nullptr) << "the parameter menu did not open";
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // Aims at the middle of the row's text, taking each row as one plain text line. With a 13-point
  // font, 4 points of spacing and 8 of padding, row 1 is clicked 8 + 17 + 6.5 = 31.5 points below
  // the menu's top.
  const ImVec2 at(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                        line * static_cast<float>(row) + ImGui::GetFontSize() * 0.5f);
  h.frame(at.x, at.y, false, draw);
  h.frame(at.x, at.y, true, draw);
  h.frame(at.x, at.y, false, draw);
}

TEST(CurveKnob, MenuStartsAndCancelsMidiLearnWithTheHighlight) {
  PortFrames h("delay");
  const DeviceSnapshot snap = snapshot_of("delay");
  const auto draw = knob_drawer(snap, {"delay", "feedback", KnobCurve::Linear, true});
  const uint32_t k = h.index("feedback");
  // Compares the colour without its alpha, then asks for a minimum alpha, so the highlight's
  // opacity may vary while its transparent fringe vertices are ignored.
  const auto highlighted = [] {
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l)
      for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
        if ((v.col & 0x00ffffffu) == 0x00ffd65cu && (v.col >> 24) >= 114) return true;
    return false;
  };
  h.frame(kX + 300, kY, false, draw);
  EXPECT_FALSE(highlighted());

  pick_menu_row(h, draw, 0);  // "MIDI Learn"
  ASSERT_EQ(h.store.learning, k);
  // Drawn with the pointer away from the knob, so the highlight seen comes from learning and not
  // from hovering.
  h.frame(kX + 300, kY, false, draw);
  EXPECT_TRUE(highlighted());

  pick_menu_row(h, draw, 1);  // below the hint: "Cancel MIDI Learn"
  EXPECT_FALSE(h.store.learning.has_value());
  h.frame(kX + 300, kY, false, draw);
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(h.drain().empty());  // learning writes no parameter
}

}  // namespace
}  // namespace vq
