// Moravel's controls window-less over a fake store of the Moravel parameters: the row mapping and value
// texts, knob drags by the row's scale, resets, segments, lamps, the wheel and faders, and the PATTERN
// section's tabs, chips, arpeggiator rows, sequencer sliders and step recording.
#include "panels/moravel/moravel_widgets.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/moravel/moravel_params.h"
#include "engine/tap.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

// The accent colour the tests hand to each control that takes one. No check reads it back.
constexpr uint32_t kAmber = 0xff5abdf6u;

// Each row of the real parameter table becomes one fake parameter with the same range and default,
// so clamping, resets and scales are tested on the values the controls work with.
FakeStore moravel_store() {
  std::vector<FakeStore::Param> params;
  for (const ParamSpec& r : moravel_param_table())
    params.push_back({std::string(r.name), r.min, r.max, r.def});
  return FakeStore("moravel", std::move(params));
}

// The name must be one the table holds: the check reports a missing row but does not end the test,
// and the row is dereferenced either way.
const ParamSpec& row(std::string_view name) {
  const ParamSpec* r = moravel_row(name);
  EXPECT_NE(r, nullptr) << name;
  return *r;
}

// One widget (or section) drawn every frame, driven by pointer gestures.
struct Rig {
  FakeStore store = moravel_store();
  ToolkitFrames tk;
  DeviceSnapshot snapshot;
  // Runs once inside each frame. The tests' lambdas refer to the very rig they are passed to,
  // which works because nothing is drawn while it is being constructed. A copied or moved rig
  // would still draw with the first one's snapshot.
  std::function<void(PanelContext&)> draw;
  bool shift = false;
  explicit Rig(std::function<void(PanelContext&)> d) : draw(std::move(d)) {
    // Tests build several rigs in turn, each with its own ImGui context, so this one has to be
    // current before its display size is set.
    ImGui::SetCurrentContext(tk.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    snapshot.track = "plugin";
  }
  void frame(ImVec2 at = ImVec2(-1, -1), bool down = false) {
    // The two trailing arguments are the right button and Shift. Shift is read anew for each
    // frame, so a test can switch it between gestures.
    tk.frame_over(store, at.x, at.y, down, draw, false, shift);
  }
  // One hovering frame, the press, four equal moves with the button held, then the release at the
  // target. A drag of 85 points therefore arrives in steps of 21.25, and a control has to end at
  // the same value as for one single move.
  void drag(ImVec2 from, ImVec2 to) {
    frame(from);
    frame(from, true);
    for (int i = 1; i <= 4; ++i)
      frame(ImVec2(from.x + (to.x - from.x) * i / 4.0f, from.y + (to.y - from.y) * i / 4.0f), true);
    frame(to);
  }
  void click(ImVec2 at) {
    frame(at);
    frame(at, true);
    frame(at);
  }
  // Passes no Shift state, unlike the other gestures, so the rig's shift field has no effect here.
  void right_click(ImVec2 at) {
    tk.frame_over(store, at.x, at.y, false, draw);
    tk.frame_over(store, at.x, at.y, false, draw, true);
    tk.frame_over(store, at.x, at.y, false, draw);
  }
  // Both presses fall on the same point with one released frame between them, which ImGui needs to
  // count them as a double-click. The pointer does not move, so a value that changes comes from
  // the reset and not from a drag.
  void double_click(ImVec2 at) {
    frame(at);
    frame(at, true);
    frame(at);
    frame(at, true);
    frame(at);
    frame(at);
  }
  // Puts a starting value in the store and then empties the call log, so that writes() and count()
  // see just what the control does afterwards. Calling it between two gestures also forgets the
  // first one's calls.
  void set(std::string_view name, double v) {
    const ParamWrite w{std::string(name), v};
    store.write_values(std::span<const ParamWrite>(&w, 1), true);
    store.calls.clear();
  }
  double get(std::string_view name) const { return store.live_value(*store.param_index(name)); }
  // The written values in order, without the begin and end calls of the gesture. An empty result
  // means the control left the parameter alone, even if a gesture was opened and closed.
  std::vector<double> writes(std::string_view name) const {
    std::vector<double> out;
    for (const auto& c : store.calls)
      if (c.what == "write" && c.name == name) out.push_back(c.value);
    return out;
  }
  size_t count(std::string_view what, std::string_view name) const {
    size_t n = 0;
    for (const auto& c : store.calls) n += c.what == what && c.name == name;
    return n;
  }
};

// The cutoff scale is logarithmic: its middle is the geometric mean, sqrt(20 * 20000) = 632.456.
// The env_amount row runs from -1 to 1, so 0 sits at 0.5 and the out-of-range 3 is held at
// position 1.
TEST(MoravelValueMapping, PositionsOfTheRowScalesAndBack) {
  const struct {
    const char* name;
    double value, norm;
  } cases[] = {
      {"cutoff", 632.456, 0.5}, {"cutoff", 20, 0},      {"cutoff", 20000, 1},     {"glide_ms", 625, 0.5},
      {"env_amount", 0, 0.5},   {"env_amount", 3, 1.0}, {"mix_osc1", 0.25, 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(value_to_norm(row(c.name), c.value), c.norm, 1e-6) << c.name << " " << c.value;
    // The way back is checked strictly inside the scale, because a clamped value does not return:
    // position 1 of env_amount gives 1, not the 3 that went in.
    if (c.norm > 0 && c.norm < 1) {
      EXPECT_NEAR(norm_to_value(row(c.name), c.norm), c.value, 1e-3) << c.name;
    }
  }
  // A value that is no number stays so and is not clamped to an end of the scale.
  EXPECT_TRUE(std::isnan(value_to_norm(row("cutoff"), std::nan(""))));
}

// The unit is chosen by the rounded number: 999.4 Hz stays "999 Hz", while 999.6 would round to
// 1000 and so becomes "1.00 kHz". The same holds for 999.7 ms, shown as "1.00 s". Times below 10
// ms keep one decimal, which is why 9.97 reads "10.0 ms" but 10 reads "10 ms".
TEST(MoravelValueMapping, ValueTextsByUnit) {
  const struct {
    const char* name;
    double value;
    const char* text;
  } cases[] = {
      {"mix_osc1", 0.5, "50%"},      {"env_amount", 0.25, "+25%"},   {"env_amount", -0.4, "-40%"},
      {"env_amount", 0, "+0%"},      {"cutoff", 440, "440 Hz"},      {"cutoff", 999.6, "1.00 kHz"},
      {"cutoff", 1000, "1.00 kHz"},  {"cutoff", 20000, "20.00 kHz"}, {"lfo1_rate", 0.4, "0 Hz"},
      {"lfo1_rate", 5.5, "6 Hz"},    {"glide_ms", 0, "0.0 ms"},      {"glide_ms", 2.5, "2.5 ms"},
      {"glide_ms", 9.97, "10.0 ms"}, {"glide_ms", 10, "10 ms"},      {"glide_ms", 350, "350 ms"},
      {"glide_ms", 1500, "1.50 s"},  {"level_db", -6, "-6.0 dB"},    {"level_db", 0, "+0.0 dB"},
      {"seq_length", 16, "16.00"},   {"arp_octaves", 2, "2.00"},     {"seq_on", 1, "1.00"},
      {"osc1_semi", 12, "+12 st"},   {"cutoff", 999.4, "999 Hz"},    {"glide_ms", 999.7, "1.00 s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(moravel_format_value(row(c.name), c.value), c.text) << c.name << " " << c.value;
  // A row with named choices shows the label of the nearest index: 2.6 rounds to 3 and -0.4 to 0.
  // An index past the last label gives an empty text.
  const ParamSpec& slope = row("slope");
  const auto labels = moravel_param_choices(*moravel_param_index("slope"));
  ASSERT_TRUE(labels && labels->size() == 4);
  EXPECT_EQ(moravel_format_value(slope, 2.6), (*labels)[3]);
  EXPECT_EQ(moravel_format_value(slope, -0.4), (*labels)[0]);
  EXPECT_EQ(moravel_format_value(slope, 7), "");
}

// A plain drag crosses the whole scale in 170 points, with Shift in 900. For the cutoff, 17 points
// are a tenth of three decades, so 1200 * 10^0.3 = 2394.3, which snaps to 2390. Upwards 34 points
// give 4777.3, snapped to 4780, and 17 points down give 601.4, snapped to 601. Travel past an end
// is held there.
TEST(MoravelKnob, DragsFollowTheRowScaleAndSnap) {
  const struct {
    const char* name;
    double from;
    float dy;  // pointer travel, up negative
    bool shift;
    double want;
  } cases[] = {
      {"mix_osc2", 0, -85, false, 0.5},   {"mix_osc2", 0, -170, false, 1.0},
      {"mix_osc2", 0, -300, false, 1.0},  {"mix_osc2", 0, -450, true, 0.5},
      {"mix_osc2", 0, 40, false, 0.0},    {"cutoff", 1200, -17, false, 2390},
      {"cutoff", 1200, -34, false, 4780}, {"cutoff", 1200, 17, false, 601},
      {"glide_ms", 0, -85, false, 625},   {"env_amount", 0.4, -17, false, 0.6},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    Rig rig([&](PanelContext& ctx) { moravel_knob(ctx, 200, 200, 40, rig.snapshot, name, "K", kAmber); });
    rig.set(name, c.from);
    rig.shift = c.shift;
    rig.drag(ImVec2(200, 200), ImVec2(200, 200 + c.dy));
    EXPECT_NEAR(rig.get(name), c.want, 1e-9) << name << " from " << c.from << " by " << c.dy;
    // A drag is one gesture however many moves it has, and a drag that changes nothing still opens
    // and closes it.
    EXPECT_EQ(rig.count("begin", name), 1u) << name;
    EXPECT_EQ(rig.count("end", name), 1u) << name;
    const auto w = rig.writes(name);
    // Dragging down from 0 stays at 0, so this case expects the gesture without a write.
    if (c.want == c.from) {
      EXPECT_TRUE(w.empty()) << name << ": nothing moved, nothing written";
    } else {
      ASSERT_FALSE(w.empty()) << name;
      EXPECT_NEAR(w.back(), c.want, 1e-9) << "the release writes the last value";
    }
  }
}

// The pointer goes 40 points up, about 0.235 of the scale, and returns before the release. The
// value must come back to 0.3 itself, without a remainder from snapping on the way.
TEST(MoravelKnob, ADragBackToItsStartSendsOnlyTheGesture) {
  Rig rig([&](PanelContext& ctx) { moravel_knob(ctx, 200, 200, 40, rig.snapshot, "mix_osc2", "K", kAmber); });
  rig.set("mix_osc2", 0.3);
  rig.frame(ImVec2(200, 200));
  rig.frame(ImVec2(200, 200), true);
  // Writes during a drag are spaced in time, so the pointer rests here for several frames. With a
  // single frame the raised value could be skipped and there would be no way up to check.
  for (int i = 0; i < 6; ++i) rig.frame(ImVec2(200, 160), true);  // passes the 33 ms pacing
  for (int i = 0; i < 6; ++i) rig.frame(ImVec2(200, 200), true);
  rig.frame(ImVec2(200, 200));
  EXPECT_NEAR(rig.get("mix_osc2"), 0.3, 1e-12);
  const auto w = rig.writes("mix_osc2");
  // At least one write for the way up and one for the return, since the store would otherwise be
  // left at the raised value.
  ASSERT_GE(w.size(), 2u);
  EXPECT_GT(w.front(), 0.3) << "the way up was written";
  EXPECT_EQ(rig.count("end", "mix_osc2"), 1u);
}

TEST(MoravelKnob, ANameOutsideTheTableDrawsAndWritesNothing) {
  Rig rig(
      [&](PanelContext& ctx) { moravel_knob(ctx, 200, 200, 40, rig.snapshot, "not_a_row", "K", kAmber); });
  rig.drag(ImVec2(200, 200), ImVec2(200, 100));
  rig.double_click(ImVec2(200, 200));
  // Not even a begin or end call may reach the store for a name without a row.
  EXPECT_TRUE(drawn_knobs().empty());
  EXPECT_TRUE(rig.store.calls.empty());
}

// The live value is 300 in both rounds, so the snapshot alone decides. When it already shows the
// default, the double-click writes nothing although the live value differs.
TEST(MoravelKnob, DoubleClickResetsOnlyWhenTheSnapshotDiffersFromTheDefault) {
  const double def = row("cutoff").def;
  for (const double snap_value : {def, 300.0}) {
    Rig rig([&](PanelContext& ctx) { moravel_knob(ctx, 200, 200, 40, rig.snapshot, "cutoff", "K", kAmber); });
    rig.set("cutoff", 300);
    rig.snapshot.params["cutoff"] = snap_value;
    rig.double_click(ImVec2(200, 200));
    const auto w = rig.writes("cutoff");
    if (snap_value == def) {
      EXPECT_TRUE(w.empty());
    } else {
      ASSERT_EQ(w.size(), 1u);
      EXPECT_EQ(w[0], def);
    }
  }
}

TEST(MoravelSegments, SelectionFromTheLiveValueAndClicksOnOtherCells) {
  static constexpr std::string_view kTexts[] = {"6", "12", "18", "24"};
  // Cells of 40 points from x = 100; with three texts the live value 3 lies past the last cell.
  const auto centre = [](int j) { return ImVec2(100 + 40.0f * static_cast<float>(j) + 20, 110); };
  // The live value is rounded to find the selected cell: 2.5 selects cell 3, so a click there
  // writes nothing. A value of -1 counts as cell 0. With three cells the value 3 selects none of
  // them, so a click on the last cell still writes 2.
  const struct {
    size_t cells;
    double live;
    int click;
    std::vector<double> want;
  } cases[] = {{4, 2.5, 3, {}}, {4, 2.5, 1, {1}}, {4, -1, 0, {}}, {4, -1, 2, {2}}, {3, 3, 2, {2}}};
  for (const auto& c : cases) {
    Rig rig([&](PanelContext& ctx) {
      const std::span<const std::string_view> texts(kTexts, c.cells);
      moravel_segments(ctx, ImVec2(100, 100), ImVec2(100 + 40.0f * static_cast<float>(c.cells), 120),
                       rig.snapshot, "slope", texts, kAmber);
    });
    rig.set("slope", c.live);
    rig.click(centre(c.click));
    EXPECT_EQ(rig.writes("slope"), c.want) << "live " << c.live << " click " << c.click;
  }
}

TEST(MoravelLamp, AClickWritesTheOtherState) {
  // Exactly 0.5 still counts as off, so a click on it writes 1.
  const struct { double live, want; } cases[] = {{0.5, 1}, {1, 0}, {0, 1}};
  for (const auto& c : cases) {
    Rig rig([&](PanelContext& ctx) {
      moravel_lamp(ctx, ImVec2(100, 100), ImVec2(160, 120), rig.snapshot, "delay_on", "TAPE", kAmber);
    });
    rig.set("delay_on", c.live);
    rig.click(ImVec2(130, 110));
    EXPECT_EQ(rig.writes("delay_on"), std::vector<double>{c.want}) << c.live;
  }
}

TEST(MoravelChoiceRow, AnswersOnlyAClickOnAnotherCell) {
  static constexpr std::string_view kTexts[] = {"a", "b", "c"};
  // The row answers in the one frame where the click lands and gives nothing in the frames after
  // it, so the answer is kept here.
  std::optional<size_t> got;
  Rig rig([&](PanelContext& ctx) {
    if (auto r = moravel_choice_row(ctx, ImVec2(100, 100), ImVec2(190, 120), "row", kTexts, 1)) got = r;
  });
  // The cells are 30 points wide, so 145 falls in the middle cell, which is the selected one, and
  // 175 in the last.
  rig.click(ImVec2(145, 110));
  EXPECT_FALSE(got);
  rig.click(ImVec2(175, 110));
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(rig.store.calls.empty()) << "a choice row writes nothing";
}

TEST(MoravelWheelAndFaders, DragsResetsAndSteps) {
  {  // The wheel, 100 points tall: its full height raises by 1, a quarter with Shift; double-click gives 0.
    Rig rig(
        [&](PanelContext& ctx) { moravel_mod_wheel(ctx, ImVec2(100, 100), ImVec2(126, 200), rig.snapshot); });
    // The drag ends 10 points above the wheel, so it must go on following the pointer outside its
    // rectangle.
    rig.drag(ImVec2(113, 190), ImVec2(113, 90));
    EXPECT_NEAR(rig.get("modwheel"), 1.0, 1e-12);
    rig.set("modwheel", 0.0);
    rig.shift = true;
    rig.drag(ImVec2(113, 190), ImVec2(113, 90));
    EXPECT_NEAR(rig.get("modwheel"), 0.25, 1e-12);
    rig.shift = false;
    rig.double_click(ImVec2(113, 150));
    EXPECT_EQ(rig.get("modwheel"), 0.0);
  }
  {  // A fader 150 points wide: a third of it writes 0.33; past the end holds 1; double-click gives 0.8.
    Rig rig(
        [&](PanelContext& ctx) { moravel_mixer_fader(ctx, 100, 250, 100, 30, "mix_osc1", "OSC 1", kAmber); });
    rig.set("mix_osc1", 0.0);
    // The drag counts from the value at the press and not from the pointer's place: 50 of 150
    // points give 0.33, whereas a fader that jumped to the pointer at 60 points would give 0.4.
    rig.drag(ImVec2(110, 115), ImVec2(160, 115));
    EXPECT_NEAR(rig.get("mix_osc1"), 0.33, 1e-12);
    rig.drag(ImVec2(110, 115), ImVec2(400, 115));
    EXPECT_NEAR(rig.get("mix_osc1"), 1.0, 1e-12);
    rig.double_click(ImVec2(120, 115));
    EXPECT_NEAR(rig.get("mix_osc1"), row("mix_osc1").def, 1e-12);
    EXPECT_NEAR(row("mix_osc1").def, 0.8, 1e-12);
  }
}

// One envelope editor of the amplitude group, 378 points wide: the plot is 300 points (Wp).
struct Envelope : Rig {
  MoravelPanelState state;
  // The base is constructed before the state, yet the lambda may use it: it runs in frame(), when
  // the whole object exists.
  Envelope()
      : Rig([this](PanelContext& ctx) {
          Painter p(ImGui::GetWindowDrawList());
          moravel_env_editor(ctx, p, ImVec4(0, 0, 386, 140), snapshot, "aenv", "AMP", kAmber, 0.0f, &state);
        }) {}
  // Draws a frame first, so the centre returned belongs to the current parameter values. The
  // amplitude handles start at index 3 of the shared array, with h = 0 for attack, 1 for decay and
  // 2 for release. Ask again after a change, since the handles move with their parameters.
  ImVec2 handle(int h) {
    frame();
    const auto& b = state.env_handles[static_cast<size_t>(3 + h)];
    return ImVec2((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f);
  }
};

TEST(MoravelEnvelope, HandlesSitOnTheCurveAndDragTheirParameters) {
  {  // The amplitude defaults: the decay handle at the top, the release handle at the plot's right end.
    Envelope env;
    EXPECT_NEAR(env.handle(1).y, 16.0f, 1e-3);
    EXPECT_NEAR(env.handle(2).x, 8.0f + 300.0f, 1e-3);
    EXPECT_NEAR(env.handle(2).y, 140.0f - 8.0f, 1e-3);
  }
  const struct {
    bool shift;
    double want;
  } attack[] = {{false, 452}, {true, 19.0}};
  // The same 100-point drag runs twice, and Shift has to slow it from 452 ms to 19 ms.
  for (const auto& c : attack) {
    Envelope env;
    env.shift = c.shift;
    const ImVec2 a = env.handle(0);
    env.drag(a, ImVec2(a.x + 100, a.y));
    EXPECT_NEAR(env.get("aenv_attack_ms"), c.want, 1e-9) << "shift " << c.shift;
    EXPECT_EQ(env.count("begin", "aenv_attack_ms"), 1u);
    EXPECT_EQ(env.count("end", "aenv_attack_ms"), 1u);
  }
  {  // The decay handle moves decay time and sustain together, each from its own start.
    Envelope env;
    // Sustain starts at one half to leave room above the handle, which sits at the top with the
    // defaults.
    env.set("aenv_sustain", 0.5);
    const ImVec2 d = env.handle(1);
    // The height of the plot between its top at 16 and its bottom at 132, 116 points for the whole
    // sustain range. A quarter of it, 29 points up, takes 0.5 to 0.75.
    const float h = 140 - 8 - 16;
    env.drag(d, ImVec2(d.x + 40, d.y - 0.25f * h));
    EXPECT_GT(env.get("aenv_decay_ms"), 300.0);
    EXPECT_NEAR(env.get("aenv_sustain"), 0.75, 1e-9);
    EXPECT_EQ(env.count("end", "aenv_decay_ms"), 1u);
    EXPECT_EQ(env.count("end", "aenv_sustain"), 1u);
  }
  {  // A double-click on the release handle writes its default; a press alone writes nothing.
    Envelope env;
    // Moved off its default first, so that the reset can be seen. This also shifts the handle, so
    // its place is read afterwards.
    env.set("aenv_release_ms", 900);
    const ImVec2 r = env.handle(2);
    env.click(r);
    EXPECT_TRUE(env.writes("aenv_release_ms").empty());
    env.double_click(r);
    EXPECT_EQ(env.get("aenv_release_ms"), 110.0);
  }
}

// The MODULATION section over 400 x 340: inner rectangle from (10, 28) to (390, 330).
struct Modulation : Rig {
  MoravelPanelState state;
  // Null unless a test sets it. The lambda asks for the pointer in each frame, so a tap assigned
  // after construction is picked up.
  std::shared_ptr<Tap> tap;
  Modulation()
      : Rig([this](PanelContext& ctx) {
          Painter p(ImGui::GetWindowDrawList());
          moravel_mod_matrix_view(ctx, p, ImVec2(0, 0), ImVec2(400, 340), snapshot, state, tap.get());
        }) {}
  // The index counts from 0 while the parameter names count from 1: bar(1) is mod2_amount. A frame
  // is drawn first to fill in the places.
  MoravelPanelState::Place bar(int i) {
    frame();
    return state.mod_amounts[static_cast<size_t>(i)];
  }
};

// The bar's full width spans -1 to 1, so half of it adds 1 and a quarter to the left takes off
// 0.5. At 0.9 of the width the sum would be 1.8 and is held at 1. With Shift a full-width drag
// gives 0.33 instead of 2.
TEST(MoravelModulation, AmountBarsDragFromTheCentreAndResetToZero) {
  const struct {
    float fraction;  // of the bar's width, rightwards
    bool shift;
    double want;
  } cases[] = {{0.5f, false, 1.0}, {0.9f, false, 1.0}, {1.0f, true, 0.33}, {-0.25f, false, -0.5}};
  for (const auto& c : cases) {
    Modulation mod;
    mod.set("mod2_amount", 0);
    const auto b = mod.bar(1);
    const float w = b.max.x - b.min.x, y = (b.min.y + b.max.y) * 0.5f, x = (b.min.x + b.max.x) * 0.5f;
    mod.shift = c.shift;
    mod.drag(ImVec2(x, y), ImVec2(x + c.fraction * w, y));
    EXPECT_NEAR(mod.get("mod2_amount"), c.want, 1e-12) << c.fraction << " shift " << c.shift;
  }
  Modulation mod;
  ASSERT_NE(mod.get("mod1_amount"), 0.0) << "the first row's default is not 0";
  const auto b = mod.bar(0);
  // The click lands near the left end of the bar, so a result of 0 shows a reset and not a value
  // taken from the pointer's place.
  mod.double_click(ImVec2(b.min.x + 4, (b.min.y + b.max.y) * 0.5f));
  EXPECT_EQ(mod.get("mod1_amount"), 0.0);
}

// A sync value of 0 means free running and shows the rate knob, and -3 from below the range counts
// as 0. Any of the tested synced values hides the knob.
TEST(MoravelModulation, RateKnobOnlyWhileFreeAndWheelTogglesFlip) {
  const struct {
    double sync;
    bool knob;
  } cases[] = {{0, true}, {6, false}, {14, false}, {-3, true}};
  for (const auto& c : cases) {
    Modulation mod;
    mod.set("lfo1_sync", c.sync);
    mod.frame();
    bool drawn = false;
    for (const auto& k : drawn_knobs()) drawn |= k.name == "lfo1_rate";
    EXPECT_EQ(drawn, c.knob) << c.sync;
  }
  Modulation mod;
  const auto b = mod.bar(2);
  const ImVec2 toggle(378, (b.min.y + b.max.y) * 0.5f);
  mod.set("mod3_wheel", 0);
  mod.click(toggle);
  EXPECT_EQ(mod.get("mod3_wheel"), 1.0);
  mod.click(toggle);
  EXPECT_EQ(mod.get("mod3_wheel"), 0.0);
}

// The vertices of the last frame, as x, y and colour, in drawing order.
std::vector<std::tuple<float, float, ImU32>> drawn_vertices() {
  std::vector<std::tuple<float, float, ImU32>> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.emplace_back(v.pos.x, v.pos.y, v.col);
  return out;
}

// An LFO output that is no number (a device that went wrong, a broken tap) shows as an LFO at rest.
TEST(MoravelModulation, AnLfoOutputThatIsNoNumberShowsAsAtRest) {
  const auto drawn = [](float value) {
    // A new section for each value, so all the drawings are of a first frame and differ by the LFO
    // values alone.
    Modulation mod;
    mod.tap = Tap::make(0, 2);
    mod.tap->set_slot(11, value);
    mod.tap->set_slot(12, -value);
    mod.frame();
    return drawn_vertices();
  };
  const auto rest = drawn(0.0f);
  // Without this the comparison below would also pass if the drawing ignored the tap altogether.
  ASSERT_NE(rest, drawn(0.8f)) << "the indicators do not follow the LFOs";
  for (const float odd : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    const auto shown = drawn(odd);
    EXPECT_EQ(shown.size(), rest.size()) << odd;
    // A vertex coordinate that is no number compares unequal even to itself, so one that slipped
    // into the drawing is found here as well.
    const auto at = std::mismatch(shown.begin(), shown.end(), rest.begin(), rest.end()).first;
    EXPECT_TRUE(at == shown.end()) << odd << ": vertex " << (at - shown.begin()) << " differs";
  }
}

// A left click steps forward and a right click back, both wrapping round. Oscillator 1 has waves 0
// to 6 and oscillator 3 has 0 to 5, so 6 goes to 0 on the first, and a right click takes 0 to 5 on
// the third.
TEST(MoravelOscillators, TheWaveDisplayStepsForwardAndBack) {
  // The wide short arrangement, 900 x 389 at (10, 10): the box's inner rectangle is (20, 38)-(240, 389),
  // rows 117 points tall, the wave displays 74.8 points wide.
  const struct {
    int osc;
    double from;
    bool right;
    double to;
  } cases[] = {{1, 6, false, 0}, {1, 6, true, 5}, {3, 0, true, 5}, {3, 5, false, 0}, {2, 2, false, 3}};
  for (const auto& c : cases) {
    MoravelPanelState state;
    Rig rig([&](PanelContext& ctx) {
      moravel_page_area(ctx, ImVec2(10, 10), ImVec2(910, 399), rig.snapshot, state, nullptr, false);
    });
    const std::string name = "osc" + std::to_string(c.osc) + "_wave";
    rig.set(name, c.from);
    const ImVec2 at(57, 38 + 117.0f * static_cast<float>(c.osc - 1) + 50);
    if (c.right)
      rig.right_click(at);
    else
      rig.click(at);
    EXPECT_EQ(rig.writes(name), std::vector<double>{c.to})
        << name << " from " << c.from << " right " << c.right;
  }
}

// The click places tell the two shapes apart. At 0.9 four segments would give 3, but the chip
// steps 1 to 2. At 0.375 the second segment gives 1, where a chip would step 3 on to 0.
TEST(MoravelFilterControls, TheCompactSlopeIsAChipWhenNarrowElseSegments) {
  const struct {
    float w, h;
    double from;
    float at;  // across the slope control, 0..1
    double want;
  } cases[] = {
      {880, 300, 3, 0.5f, 0},    // narrow: the chip steps 24 dB on to 6 dB
      {880, 300, 1, 0.9f, 2},    // anywhere on the chip steps once
      {880, 370, 3, 0.375f, 1},  // full width: the second of four segments
  };
  for (const auto& c : cases) {
    MoravelPanelState state;
    Rig rig([&](PanelContext& ctx) {
      moravel_page_area(ctx, ImVec2(10, 10), ImVec2(10 + c.w, 10 + c.h), rig.snapshot, state, nullptr, false);
    });
    rig.set("slope", c.from);
    // The place of the slope control is known once it has been drawn. The same field holds it in
    // either shape.
    rig.frame();
    const auto b = state.slope_chip;
    rig.click(ImVec2(b.min.x + c.at * (b.max.x - b.min.x), (b.min.y + b.max.y) * 0.5f));
    EXPECT_EQ(rig.writes("slope"), std::vector<double>{c.want}) << c.w << " x " << c.h << " from " << c.from;
  }
}

TEST(MoravelFilterGraph, ARightClickOpensTheParameterMenus) {
  MoravelPanelState state;
  Rig rig([&](PanelContext& ctx) {
    Painter p(ImGui::GetWindowDrawList());
    moravel_filter_graph(ctx, p, ImVec4(20, 20, 420, 220), rig.snapshot, state, nullptr, false);
  });
  rig.right_click(ImVec2(200, 120));
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
  // ImGui fills in a popup's window when the popup is drawn, so this is checked before its
  // position is used.
  ASSERT_NE(menu, nullptr);
  // Row 0 names the cutoff; row 1 is its "MIDI Learn".
  const ImVec2 at(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                        ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFontSize() * 0.5f);
  rig.click(at);
  EXPECT_EQ(rig.count("learn", "cutoff"), 1u);
  EXPECT_EQ(rig.count("learn", "resonance"), 0u);
}

// The PATTERN section over a section rectangle of the given width.
struct Pattern : Rig {
  MoravelPanelState state;
  std::shared_ptr<Tap> tap;
  float width;
  explicit Pattern(float w, bool with_tap = true)
      : Rig([this](PanelContext& ctx) {
          // The state outlives the frame, so the titles of the last one are dropped before drawing
          // again.
          state.titles.clear();
          Painter p(ImGui::GetWindowDrawList());
          moravel_seq_arp_view(ctx, p, ImVec2(0, 0), ImVec2(width, 400), snapshot, state, tap.get());
        }),
        width(w) {
    if (with_tap) tap = Tap::make(0, 2);
  }
};

// The chips are placed from the right edge and need more than 520 points of width. At 520 the same
// two clicks must leave both states as they were.
TEST(MoravelPattern, TabsAndTheWideAndRecChips) {
  for (const float w : {520.0f, 521.0f}) {
    Pattern pat(w);
    pat.state.show_sequencer = true;
    pat.click(ImVec2(w - 112, 14));  // where WIDE stands from 521 px
    EXPECT_EQ(pat.state.wide, w > 520) << w;
    pat.click(ImVec2(w - 182, 14));  // REC
    EXPECT_EQ(pat.state.recording.has_value(), w > 520) << w;
  }
  Pattern pat(600);
  pat.state.show_sequencer = false;
  pat.click(ImVec2(92 + 112, 14));  // "Sequencer"
  EXPECT_TRUE(pat.state.show_sequencer);
  pat.click(ImVec2(92 + 112, 14));
  EXPECT_TRUE(pat.state.show_sequencer) << "a click on the shown tab changes nothing";
  pat.click(ImVec2(92 + 37, 14));
  EXPECT_FALSE(pat.state.show_sequencer);
}

TEST(MoravelPattern, ArpRowsWriteTheirValues) {
  Pattern pat(600);
  pat.state.show_sequencer = false;
  // Content from x = 10, y = 28; rows at 30-point pitch, segments from content x + 64 to 590.
  const auto cell = [](int r, int j, int n) {
    const float x0 = 10 + 64, cw = (590 - x0) / static_cast<float>(n);
    return ImVec2(x0 + cw * (static_cast<float>(j) + 0.5f), 28 + 2 + 30.0f * static_cast<float>(r) + 11);
  };
  pat.set("arp_octaves", 1);
  // Octaves start at 1, so the third segment writes 3, whereas mode and rate write the segment's
  // index itself.
  pat.click(cell(2, 2, 4));
  EXPECT_EQ(pat.get("arp_octaves"), 3.0);
  pat.click(cell(2, 2, 4));
  EXPECT_EQ(pat.writes("arp_octaves").size(), 1u) << "the selected segment writes nothing";
  pat.click(cell(0, 2, 5));
  EXPECT_EQ(pat.get("arp_mode"), 2.0);
  pat.click(cell(1, 6, 7));
  EXPECT_EQ(pat.get("arp_rate"), 6.0);
}

TEST(MoravelStepSequencer, SlidersSweepTheirRowAndAPressAloneWritesNothing) {
  Pattern pat(600);
  pat.state.show_sequencer = true;
  // The slider places are filled in by drawing, so one frame comes before they are read.
  pat.frame();
  const auto g = pat.state.seq_sliders[0];
  const float w = g.max.x - g.min.x, y = (g.min.y + g.max.y) * 0.5f;
  pat.set("seq_gate", 0.05);
  // Starting 2 points inside and travelling one full width covers the whole range from 0.05 to 1,
  // counted from the value at the press.
  pat.drag(ImVec2(g.min.x + 2, y), ImVec2(g.min.x + 2 + w, y));
  EXPECT_NEAR(pat.get("seq_gate"), 1.0, 1e-12);
  pat.set("seq_gate", 0.05);
  pat.shift = true;
  pat.drag(ImVec2(g.min.x + 2, y), ImVec2(g.min.x + 2 + w, y));
  EXPECT_NEAR(pat.get("seq_gate"), 0.29, 1e-12) << "a quarter of 0.95 from 0.05, to 0.01";
  pat.shift = false;
  pat.store.calls.clear();
  const auto s = pat.state.seq_sliders[1];
  // Uses the gate slider's height for the swing slider, as the two stand side by side.
  pat.click(ImVec2(s.min.x + 5, y));
  EXPECT_TRUE(pat.writes("seq_swing").empty());
  EXPECT_EQ(pat.count("begin", "seq_swing"), 1u);
  EXPECT_EQ(pat.count("end", "seq_swing"), 1u);
}

TEST(MoravelStepSequencer, RecordingWritesOneStepPerNewCount) {
  Pattern pat(600);
  pat.state.show_sequencer = true;
  pat.set("seq_length", 8);
  // Slot 6 carries the running count of keys and slot 7 the latest key. A count already at 12 must
  // not be taken for twelve new ones.
  pat.tap->set_slot(6, 12);  // counted before the take
  pat.state.recording = StepRecState{};
  pat.frame();
  EXPECT_TRUE(pat.store.calls.empty()) << "the first frame only reads the count";
  const auto play = [&](float count, float key) {
    pat.tap->set_slot(6, count);
    pat.tap->set_slot(7, key);
    pat.frame();
  };
  // Steps hold the distance from key 60, so key 60 writes 0 and switches the step on.
  play(13, 60);
  EXPECT_EQ(pat.get("seq_s1_note"), 0.0);
  EXPECT_EQ(pat.get("seq_s1_on"), 1.0);
  play(15, 67);  // two keys between frames: one step with the later key
  EXPECT_EQ(pat.get("seq_s2_note"), 7.0);
  // Key 30 lies 30 below and is held at -24.
  play(16, 30);
  EXPECT_EQ(pat.get("seq_s3_note"), -24.0);
  EXPECT_EQ(pat.get("seq_length"), 8.0);
  // Counts 17 to 22 fill steps 4 to 9. The length stays at 8 until step 9 needs more, and then
  // grows to 9.
  for (int n = 4; n <= 9; ++n) play(static_cast<float>(13 + n), 61);
  EXPECT_EQ(pat.get("seq_length"), 9.0);
  for (int n = 10; n <= 16; ++n) play(static_cast<float>(13 + n), 62);
  EXPECT_FALSE(pat.state.recording.has_value()) << "the take ends after step 16";
  pat.store.calls.clear();
  // A key after the end of the take changes nothing in the store.
  play(40, 72);
  EXPECT_TRUE(pat.store.calls.empty());
}

}  // namespace
}  // namespace vq::test
