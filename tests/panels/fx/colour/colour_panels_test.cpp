// The retro, tube EQ, bass enhancer and saturator panels in window-less frames over a fake port:
// what their controls write, where their knobs sit in the wide and narrow layouts, what they keep
// between frames and that their curves come from the cache.
// Index of sections:
// [SECTION] Rig and helpers
// [SECTION] Every kind
// [SECTION] Retro
// [SECTION] Tube EQ
// [SECTION] Parameter menu
// [SECTION] Bass enhancer
// [SECTION] Saturator
#include "panels/fx/colour/colour_panels.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/draw/curve_cache.h"
#include "panels/fx/single_effect.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "tests/engine/framework/alloc_count.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

// [SECTION] Rig and helpers

// A colour row drawn through the dispatcher over (0, 0)..(width, height), as the editor root does.
struct ColourRig {
  explicit ColourRig(std::string_view row) : h(test::catalog_store(row)) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
  }
  // Runs one frame through the fake ImGui with the mouse at (x, y). A position such as (-10, -10)
  // lies outside the panel, which the tests use for frames that should touch no control.
  void frame(float x, float y, bool down, float width = 900.0f, float height = 600.0f, bool shift = false,
             bool right = false) {
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          // The tap is handed over anew on each frame, so a test can install or swap rig.tap
          // between two frames. While it is null the panel runs without a meter.
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          // The snapshot is taken inside the frame, so a value set or written before it shows in
          // this frame. The edit hook changes this local copy and not what the store holds.
          DeviceSnapshot snapshot = h.store.snapshot();
          if (edit) edit(snapshot);
          fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                            state.project);
          // The hook runs after the panel has drawn but still within the frame, while ImGui's
          // popup stack can be inspected.
          if (after) after(ctx);
        },
        right, shift);
  }
  // The first frame moves the pointer there with the button up, so that the second one is a fresh
  // press over a control already under the mouse. It uses the default 900 x 600 size, so positions
  // computed for another size do not fit here.
  void click(float x, float y) {
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
  }
  // Press at a, move to b in `steps` frames, release there.
  void drag(ImVec2 a, ImVec2 b, int steps, bool shift = false) {
    frame(a.x, a.y, false);
    // The press itself is made without Shift even when shift is true; the key counts from the
    // first moving frame on.
    frame(a.x, a.y, true);
    // Counting from 1 makes the last moving frame land on b, and with steps = 1 the whole distance
    // is covered in a single frame.
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, true, 900, 600, shift);
    }
    frame(b.x, b.y, false, 900, 600, shift);  // Shift still held as the button comes up
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  // Reads pending and not the store, so take_events has to run first. The events come back in the
  // order they were sent, as type and value, which lets a test compare a whole gesture at once.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    std::vector<std::pair<int, double>> out;
    for (const test::FakeStore::Event& e : pending)
      if (e.name == name) out.emplace_back(e.type, e.value);
    return out;
  }
  // Takes what the port sent, so events_of can be asked about several parameters.
  void take_events() {
    // Replaces the previous batch instead of adding to it: a second call right after the first
    // leaves pending empty. The clear that follows is needed because a moved-from vector has no
    // guaranteed contents.
    pending = std::move(h.store.events);
    h.store.events.clear();
    h.store.calls.clear();
  }

  test::FakeFrames h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  // Optional change to the snapshot before the panel sees it, for example removing a parameter to
  // test a missing entry.
  std::function<void(DeviceSnapshot&)> edit;
  std::function<void(PanelContext&)> after;
  // The batch from the last take_events call; it stays the same while later frames send more.
  std::vector<test::FakeStore::Event> pending;
};

// Where row `i` of the open popup list sits (0, 0 while none is open); for rig.after.
ImVec2 popup_row(int i) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return ImVec2(0, 0);
  const ImGuiWindow* w = g.OpenPopupStack.back().Window;
  const ImGuiStyle& s = ImGui::GetStyle();
  // Rows are one font height plus the vertical item spacing apart. Half a font height is added
  // below so that the point falls in the middle of the row's text: row 3 lies three pitches and a
  // half font height under the window padding.
  const float row = ImGui::GetFontSize() + s.ItemSpacing.y;
  return ImVec2(w->Pos.x + 20,
                w->Pos.y + s.WindowPadding.y + static_cast<float>(i) * row + ImGui::GetFontSize() / 2);
}

// The full event list of a discrete pick. Tests compare with it for equality, so a repeated write
// or a missing end fails as surely as a wrong value does.
std::vector<std::pair<int, double>> one_shot(double v) {
  return {{test::FakeStore::Event::GestureBegin, 0.0},
          {test::FakeStore::Event::SetValue, v},
          {test::FakeStore::Event::GestureEnd, 0.0}};
}

// One gesture: a begin first, an end last, only writes between, and the last write.
void expect_one_gesture(const std::vector<std::pair<int, double>>& ev, double last) {
  // Guards the index arithmetic below, which needs a begin, a write and an end. A failed ASSERT
  // leaves this helper only; the calling test goes on.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front().first, test::FakeStore::Event::GestureBegin);
  EXPECT_EQ(ev.back().first, test::FakeStore::Event::GestureEnd);
  for (size_t i = 1; i + 1 < ev.size(); ++i) EXPECT_EQ(ev[i].first, test::FakeStore::Event::SetValue) << i;
  // The entry before the last is the final write, since the end of the gesture closes the list.
  // Earlier writes may hold any value on the way there.
  EXPECT_NEAR(ev[ev.size() - 2].second, last, 1e-9);
}

// [SECTION] Every kind

TEST(ColourPanels, EachKindDrawsItsOwnPanel) {
  const struct {
    const char* row;
    FxPanelDrawn drawn;
  } cases[] = {{"retro", FxPanelDrawn::Retro},
               {"tubeeq", FxPanelDrawn::Tubeeq},
               {"bassenh", FxPanelDrawn::Bassenh},
               {"saturator", FxPanelDrawn::Saturator}};
  for (const auto& c : cases) {
    ColourRig rig(c.row);
    rig.frame(-10, -10, false);
    // The probe is read straight after the frame, while it still tells of this dispatch and not of
    // the next row's.
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
  }
}

TEST(ColourPanels, AFreshStateShowsNoMeter) {
  // Looks at the default member values without a rig, because a first frame would already update
  // them. The two level meters start at different floors, -90 and -140 dB.
  const EffectPanelState fresh;
  EXPECT_EQ(fresh.memory.bassenh_added_db, -90.0f);
  EXPECT_EQ(fresh.memory.saturator_level_db, -140.0f);
  EXPECT_EQ(fresh.memory.saturator_peak, 0.0f);
  EXPECT_EQ(fresh.memory.amp_drive, 0.0f);
}

// Parameters standing still while the device keeps delivering: spectra analysed, live pictures read.
TEST(ColourPanels, ASteadyFrameAllocatesNothing) {
  for (const char* row : {"retro", "tubeeq", "bassenh", "saturator"}) {
    ColourRig rig(row);
    // One tap serves the four panels: three rings, filled to their whole length so that the
    // analysis has real signal, and four slots that are not zero.
    rig.tap = Tap::make(3, 8192);
    for (int i = 0; i < 8192; ++i)
      for (size_t r = 0; r < 3; ++r)
        tap_ring_push(rig.tap->ring(r), 0.3f * std::sin(0.03f * static_cast<float>(i)));
    for (int k = 0; k < 4; ++k) rig.tap->set_slot(k, 0.4f);
    // Starts at 1 so that the check for 0 fails if the lambda below never runs.
    uint64_t counted = 1;
    // Each frame overwrites the count, so the check sees the fourth frame. The three before it may
    // allocate while buffers and caches fill.
    for (int frame = 0; frame < 4; ++frame) {
      // New samples arrive in each frame, so the measured one has fresh input to analyse and is
      // not merely a repeat of the last.
      for (size_t r = 0; r < 3; ++r) tap_ring_push(rig.tap->ring(r), 0.1f * static_cast<float>(frame));
      // Calls the fake frames directly instead of rig.frame, because the scope has to open after
      // the snapshot is built. Otherwise the copying done by the rig would count against the
      // panel.
      rig.h.frame(-10, -10, false, [&](PanelContext& ctx) {
        ctx.meter = rig.tap;
        rig.state.memory.tap = ctx.meter;
        const DeviceSnapshot snapshot = rig.h.store.snapshot();
        test::AllocationScope scope;
        fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(1040, 600), snapshot, rig.state.memory, rig.state, 0.0,
                          nullptr);
        counted = scope.count();
      });
    }
    if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is compiled out";
    EXPECT_EQ(counted, 0u) << row;
    // The wide and the narrow layout alike, once warm.
    for (int frame = 0; frame < 2; ++frame) {
      // The smaller size changes the geometry, so the first of these two frames may allocate again
      // and the second is the one that counts.
      rig.h.frame(-10, -10, false, [&](PanelContext& ctx) {
        const DeviceSnapshot snapshot = rig.h.store.snapshot();
        test::AllocationScope scope;
        fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(600, 400), snapshot, rig.state.memory, rig.state, 0.0,
                          nullptr);
        counted = scope.count();
      });
    }
    EXPECT_EQ(counted, 0u) << row;
  }
}

// [SECTION] Retro

TEST(RetroPanel, KnobsFollowTheWideAndNarrowLayouts) {
  // The order is the order of drawing: the first six belong to the picture columns and the other
  // seven to the strip below. The index arithmetic further down relies on that split at 6.
  const char* names[13] = {"noise", "wobble",  "distort", "digital",   "space", "magnetic", "wobble_rate_hz",
                           "bits",  "rate_hz", "tone",    "magnitude", "mix",   "output_db"};
  // 780 is the narrowest wide layout and 779 the widest narrow one, so the pair pins the switch to
  // the exact pixel. 400 adds a much tighter panel.
  for (const float width : {780.0f, 779.0f, 400.0f}) {
    ColourRig rig("retro");
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const RetroLayout l = retro_layout(ImVec2(0, 0), ImVec2(width, 600));
    EXPECT_EQ(l.wide, width >= 780) << width;
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 13u) << width;
    for (int i = 0; i < 13; ++i) EXPECT_EQ(knobs[i].name, names[i]);
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(knobs[i].size, l.column_knob) << width;
      EXPECT_FLOAT_EQ(knobs[i].cx, l.column_x(i) + l.column_width / 2) << width << " " << i;
      EXPECT_FLOAT_EQ(knobs[i].cy, l.column_bottom - l.column_knob / 2 - 30) << width;
    }
    // The strip knobs begin 114 to the right of the left edge, past the noise type box, and share
    // the rest in seven equal slots. Knob j sits in the middle of its slot, half a step after the
    // slot's start.
    const float xs = l.left + 114, step = (l.right - xs) / 7;
    for (int j = 0; j < 7; ++j) {
      const KnobPlace& k = knobs[6 + j];
      EXPECT_FLOAT_EQ(k.size, 0.8f * l.k0) << width;
      EXPECT_NEAR(k.cx, xs + (j + 0.5f) * step, 1e-3) << width << " " << j;
      EXPECT_FLOAT_EQ(k.cy, l.strip_top + 8 + 0.4f * l.k0 + 2) << width;
    }
  }
}

TEST(RetroPanel, PickingANoiseTypeIsOneWrite) {
  ColourRig rig("retro");
  const RetroLayout l = retro_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float y0 = l.strip_top + 8;
  const ImVec2 box(l.left + 50, y0 + l.k0 / 2 + 2);
  ImVec2 item{};
  // The row's position is measured again in each frame, since the popup has its final place and
  // size only after it has been laid out.
  rig.after = [&](PanelContext&) { item = popup_row(3); };
  rig.click(box.x, box.y);
  rig.frame(box.x, box.y, false);  // the list sizes itself
  rig.frame(box.x, box.y, false);
  // With no popup open the helper returns (0, 0), so this catches a list that failed to open as
  // well as one that opened above the box.
  ASSERT_GT(item.y, box.y);
  rig.take_events();
  // The hook keeps updating item during the click and sets it to (0, 0) once the list closes. That
  // does no harm, because click takes its coordinates by value.
  rig.click(item.x, item.y);
  rig.take_events();
  EXPECT_EQ(rig.events_of("noise_type"), one_shot(3));
  EXPECT_EQ(rig.h.live("noise_type"), 3.0);
}

TEST(RetroPanel, AShortPanelDrawsNoPictures) {
  // The noise trace of the panel's geometry is in the cache after a tall frame, not after a short one.
  for (const float height : {600.0f, 200.0f}) {
    ColourRig rig("retro");
    rig.set("noise", 0.37);  // a key no other test makes
    rig.frame(-10, -10, false, 900, height);
    const RetroLayout l = retro_layout(ImVec2(0, 0), ImVec2(900, height));
    // Rebuilds the input the panel makes for its first column. The cache is looked up by a hash of
    // these values, so a field that differs from the panel's own reads as a picture that was not
    // drawn.
    RetroPicture in;
    in.e = 0.37f;
    in.noise_type = 0;
    in.wobble_rate = 0.6f;
    in.bits = 10;
    in.rate_hz = 12000;
    in.vx0 = l.column_x(0) + 6;
    in.vy0 = l.well_top();
    in.vx1 = l.column_x(0) + l.column_width - 6;
    in.vy1 = l.well_bottom();
    std::vector<ImVec2> pts;
    const bool drawn = curve_cache_get(hash_label("plugin", 20), retro_picture_hash(in), pts);
    // The rule under test: the trace is drawn when its well is more than 12 tall. The next check
    // ties the outcome to the two heights, so that the test cannot pass with both panels on the
    // same side of the rule.
    EXPECT_EQ(drawn, in.vy1 - in.vy0 > 12) << height;
    EXPECT_EQ(drawn, height == 600.0f);
    EXPECT_EQ(drawn_knobs().size(), 13u);  // the knobs stay
  }
}

TEST(RetroPanel, PicturesAllocateNothingOnceWarm) {
  test::FakeFrames h(test::catalog_store("retro"));
  const auto tap = Tap::make(1, 1024);
  for (int i = 0; i < 300; ++i) tap_ring_push(tap->ring(0), 10.0f * std::sin(0.1f * static_cast<float>(i)));
  tap->set_slot(1, 0.9f);
  tap->set_slot(2, 0.2f);
  uint64_t counted = 1;
  for (int frame = 0; frame < 3; ++frame) {
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      // The painter is made before the scope opens, so the count covers the calls to retro_picture
      // alone.
      test::AllocationScope scope;
      for (int i = 0; i < 6; ++i)
        for (const float e : {0.0f, 0.6f}) {  // inactive and active pictures
          RetroPicture in;
          in.column = i;
          in.e = e;
          in.active = e > 0.001f;
          in.base = in.accent = 0xff45a5e3;
          in.vx0 = 10 + 150.0f * static_cast<float>(i);
          in.vy0 = 30;
          in.vx1 = in.vx0 + 130;
          in.vy1 = 200;
          in.x0 = in.vx0 - 6;
          in.c = 142;
          // The six columns run through types 0, 1, 2, 3, 0, 1, so each of the four is given to at
          // least one column.
          in.noise_type = i % 4;
          in.wobble_rate = 0.6f;
          in.bits = 10;
          in.rate_hz = 12000;
          retro_picture(p, ctx.fonts, in, tap.get(), "plugin");
        }
      counted = scope.count();
    });
  }
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is compiled out";
  EXPECT_EQ(counted, 0u);
}

// [SECTION] Tube EQ

// The graph of a 900 x 600 tube EQ panel.
struct TubeGraph {
  // The bottom edge is 402: 600 less the 12 margin, the 178 of the controls card and a gap of 8.
  // The 178 is two knob rows of 34 + 44 + 7 = 85 with 8 between them.
  FreqGraph plot{12, 33, 888, 600 - 12 - 178 - 8, 16, 24000};
  // A logarithmic axis from 16 Hz at the left edge to 24000 Hz at the right, a ratio of 1500. 8000
  // Hz is ln 500 / ln 1500 = 0.85 of the way, at about x 756.
  float x_of(double hz) const {
    return static_cast<float>(plot.left + std::log(hz / 16.0) / std::log(1500.0) * (plot.right - plot.left));
  }
  // The 0 dB line lies 4 above the middle of the plot: (33 + 402) / 2 - 4 = 213.5.
  float mid() const { return (plot.top + plot.bottom) / 2 - 4; }
  // Points per decibel for a graph that shows plus and minus range. At a range of 6 this is (184.5
  // - 16) / 6, about 28.1.
  float scale(float range) const { return ((plot.bottom - plot.top) / 2 - 16) / range; }
};

TEST(CurveGrab, DragWritesItsParameterInOneGesture) {
  ColourRig rig("tubeeq");
  for (const char* g : {"low_boost_db", "low_atten_db", "high_boost_db", "high_atten_db"}) rig.set(g, 0);
  rig.set("low_freq", 2);  // 60 Hz: the BOOST handle sits at 45 Hz
  const TubeGraph g;
  const ImVec2 at(g.x_of(45), g.mid());  // a flat response: every handle on the 0 dB line
  rig.frame(at.x, at.y, false);
  rig.take_events();
  // Three decibels upward is about 84 points, spread over six frames. The handle follows the
  // pointer one to one, so the gesture ends at exactly 3.
  rig.drag(at, ImVec2(at.x, at.y - 3 * g.scale(6)), 6);
  rig.take_events();
  expect_one_gesture(rig.events_of("low_boost_db"), 3.0);
  EXPECT_DOUBLE_EQ(rig.h.live("low_boost_db"), 3.0);
  // The other handles lie on the same flat line, so this shows that the press caught the nearest
  // one alone and that a vertical drag leaves the frequency switch as it was.
  for (const char* other : {"low_atten_db", "high_boost_db", "high_atten_db", "low_freq"})
    EXPECT_TRUE(rig.events_of(other).empty()) << other;

  // The low CUT handle at 198 Hz: down is more cut, 0.6 dB of curve per dB; Shift makes it finer.
  const ImVec2 cut(g.x_of(3.3 * 60), g.mid());
  // A new rig is needed because the first drag left 3 dB of boost behind. The curve is no longer
  // flat there, and the CUT handle would not be on the 0 dB line.
  ColourRig rig2("tubeeq");
  for (const char* n : {"low_boost_db", "low_atten_db", "high_boost_db", "high_atten_db"}) rig2.set(n, 0);
  rig2.set("low_freq", 2);
  rig2.frame(cut.x, cut.y, false);
  rig2.take_events();
  // The distance stands for 8 dB of cut at normal speed: 0.6 x 28.1 x 8, about 135 points. With
  // Shift held the result is 2, a quarter of that.
  rig2.drag(cut, ImVec2(cut.x, cut.y + 0.6f * g.scale(6) * 8), 4, true);
  rig2.take_events();
  expect_one_gesture(rig2.events_of("low_atten_db"), 2.0);
}

TEST(CurveGrab, AQuickFlickEndsWithOneWriteOfItsValue) {
  ColourRig rig("tubeeq");
  for (const char* g : {"low_boost_db", "low_atten_db", "high_boost_db", "high_atten_db"}) rig.set(g, 0);
  const TubeGraph g;
  // 15000 Hz is 0.75 times the 20 kHz of the switch, so the handle does not sit at the switch
  // frequency itself.
  const ImVec2 at(g.x_of(15000), g.mid());  // the high CUT handle (20 kHz switch): down is more cut
  rig.frame(at.x, at.y, false);
  rig.take_events();
  rig.drag(at, ImVec2(at.x, at.y + 2 * g.scale(6)), 1);  // one frame of movement, 17 ms
  rig.take_events();
  // Strict equality matters here: the value of the single moving frame must be written, and the
  // release must not write it a second time.
  EXPECT_EQ(rig.events_of("high_atten_db"), one_shot(2.0));
}

TEST(CurveGrab, AClickWithoutMovingWritesNothing) {
  ColourRig rig("tubeeq");
  for (const char* g : {"low_boost_db", "low_atten_db", "high_boost_db", "high_atten_db"}) rig.set(g, 0);
  rig.set("high_freq", 3);  // 8 kHz
  const TubeGraph g;
  const ImVec2 at(g.x_of(8000), g.mid());
  rig.frame(at.x, at.y, false);
  rig.take_events();
  rig.click(at.x, at.y);
  rig.take_events();
  // The press opens a gesture and the release closes it even though no value changed. An end left
  // out would keep the parameter's gesture open.
  EXPECT_EQ(rig.events_of("high_boost_db"),
            (std::vector<std::pair<int, double>>{{test::FakeStore::Event::GestureBegin, 0.0},
                                                 {test::FakeStore::Event::GestureEnd, 0.0}}));
}

TEST(TubeEqPanel, CurvesComeFromTheCacheWhileParametersStandStill) {
  ColourRig rig("tubeeq");
  rig.frame(-10, -10, false);
  const TubeGraph g;
  const float pw = g.plot.right - g.plot.left, ph = g.plot.bottom - g.plot.top;
  // Rebuilds the panel's cache key with the low boost as the one variable. The order of the
  // thirteen values is part of the key, and the others are the catalogue's starting values.
  const auto key_of = [&](float low_boost) {
    // lf, low boost, low cut, hf, high boost, width, haf, high cut, rate, plot left, top, width, height.
    const float v[13] = {60, low_boost, 2, 10000, 2, 0.6f, 20000, 0, 48000, g.plot.left, g.plot.top, pw, ph};
    return hash_floats(v);
  };
  // These two checks guard the key above: if the starting values in the catalogue change, the test
  // fails here and not with an unexplained cache miss.
  EXPECT_EQ(rig.h.live("low_boost_db"), 3.0);
  EXPECT_EQ(rig.h.live("high_freq"), 4.0);  // 10 kHz
  std::vector<ImVec2> pts;
  for (uint8_t tag = 0; tag < 4; ++tag) {
    ASSERT_TRUE(curve_cache_get(hash_label("plugin", tag), key_of(3), pts)) << int(tag);
    // One point for every 2 of width and one to close the curve: 876 / 2 + 1 = 439.
    EXPECT_EQ(pts.size(), static_cast<size_t>(std::floor(pw / 2)) + 1);
  }
  // A still frame draws what is stored: a marker put under the same hash stays.
  const std::vector<ImVec2> marker = {{1, 2}, {3, 4}};
  // The marker has two points where the real curve has 439, so its size alone tells whether the
  // next frame recomputed the entry.
  curve_cache_put(hash_label("plugin", 0), key_of(3), marker);
  rig.frame(-10, -10, false);
  ASSERT_TRUE(curve_cache_get(hash_label("plugin", 0), key_of(3), pts));
  EXPECT_EQ(pts.size(), 2u);
  // A moved parameter recomputes all four.
  rig.set("low_boost_db", 4);
  rig.frame(-10, -10, false);
  for (uint8_t tag = 0; tag < 4; ++tag) {
    // The old key must miss: a label keeps its newest curve only, so moving a parameter replaces
    // the entry instead of adding another.
    EXPECT_FALSE(curve_cache_get(hash_label("plugin", tag), key_of(3), pts)) << int(tag);
    EXPECT_TRUE(curve_cache_get(hash_label("plugin", tag), key_of(4), pts)) << int(tag);
  }
}

TEST(TubeEqPanel, KnobsFollowTheWideAndNarrowLayouts) {
  const char* names[7] = {"low_boost_db",  "low_atten_db", "high_boost_db", "high_bw",
                          "high_atten_db", "drive",        "output_db"};
  for (const float width : {780.0f, 779.0f}) {
    ColourRig rig("tubeeq");
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const bool wide = width >= 780;
    // Wide, H is 34 + 44 + 7 = 85 and the card starts at 600 - 12 - 178 = 410. Narrow, H is 71 and
    // the card starts at 600 - 8 - 150 = 442.
    const float P = wide ? 12 : 8, K = wide ? 44 : 30, H = 34 + K + 7, Ct = 600 - P - (2 * H + 8);
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 7u) << width;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(knobs[i].name, names[i]);
    const float xs = P + 0.36f * (width - 2 * P), wl = xs - P;
    // The large knobs take the smallest of three limits: the height left in the card, 0.3 of the
    // left section and 1.6 K. At 780 these are 86, 81.6 and 70.4, so the knob is 70.4; at 779 the
    // last limit wins again with 48.
    const float d = std::min({(600 - P) - (Ct + 44) - 48, 0.3f * wl, 1.6f * K});
    EXPECT_FLOAT_EQ(knobs[0].size, d) << width;
    EXPECT_NEAR(knobs[0].cx, P + 0.3f * wl, 1e-3) << width;
    EXPECT_NEAR(knobs[1].cx, P + 0.7f * wl, 1e-3) << width;
    EXPECT_FLOAT_EQ(knobs[0].cy, Ct + 52 + d / 2) << width;
    // The right section starts 10 past the split. 0.3472 of its width is set aside first, and the
    // three knobs checked below share the remainder in equal thirds, each centred in its own.
    const float hx = xs + 10, wh = (width - P - 6) - hx, dk = 0.82f * K, rem = wh - 0.3472f * wh;
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(knobs[4 + k].size, dk);
      EXPECT_NEAR(knobs[4 + k].cx, hx + 0.3472f * wh + rem / 6 + k * rem / 3, 1e-3) << width << " " << k;
      EXPECT_FLOAT_EQ(knobs[4 + k].cy, Ct + 8 + H + dk / 2 + 2);
    }
  }
}

TEST(TubeEqPanel, SwitchPickIsOneWrite) {
  ColourRig rig("tubeeq");
  rig.set("low_freq", 2);
  // 900 wide: the LOW FREQUENCY strip spans x 24 .. 12 + 0.36 * 876 - 12, y Ct + 22 .. Ct + 44 (Ct 410).
  const float x0 = 24, x1 = 12 + 0.36f * 876 - 12, quarter = (x1 - x0) / 4;
  rig.take_events();
  rig.click(x0 + 3.5f * quarter, 443);
  rig.take_events();
  EXPECT_EQ(rig.events_of("low_freq"), one_shot(3));
}

// [SECTION] Parameter menu

// Right-clicks at `at` and picks row `row` of the parameter menu that opens.
void pick_menu_row(ColourRig& rig, ImVec2 at, int row) {
  ImVec2 item{};
  // Unlike popup_row, this leaves item alone while no popup is open. The last measured position
  // therefore survives, and an item still at 0 means that the menu never appeared.
  rig.after = [&](PanelContext&) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return;
    const ImGuiWindow* w = g.OpenPopupStack.back().Window;
    item = ImVec2(w->Pos.x + 20, w->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                     ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(row) +
                                     ImGui::GetFontSize() * 0.5f);
  };
  rig.frame(at.x, at.y, false);
  rig.frame(at.x, at.y, false, 900, 600, false, true);
  rig.frame(at.x, at.y, false);
  // The hook holds a reference to the local item, so it must be gone before this function returns.
  // It is cleared ahead of the ASSERT because a failure there returns at once.
  rig.after = nullptr;
  ASSERT_GT(item.x, 0.0f) << "the parameter menu did not open";
  rig.click(item.x, item.y);
}

// Searches the vertices of the last rendered frame for the highlight colour. The colour bytes must
// match exactly while the alpha, held in the top byte, needs to be at least 114, so fainter uses
// of the same colour do not count.
bool learn_highlight_drawn() {
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      if ((v.col & 0x00ffffffu) == 0x00ffd65cu && (v.col >> 24) >= 114) return true;
  return false;
}

TEST(ColourPanels, HandlesOfferTheParameterMenu) {
  const TubeGraph g;
  const BassenhLayout l = bassenh_layout(ImVec2(0, 0), ImVec2(900, 600));
  const struct {
    const char* row;
    const char* name;
    ImVec2 at;
  } cases[] = {{"tubeeq", "high_boost_db", ImVec2(g.x_of(10000), g.mid())},
               {"bassenh", "freq", ImVec2(l.x_of(100), l.pt + 40)}};
  for (const auto& c : cases) {
    ColourRig rig(c.row);
    // Zero gains flatten the response and put the handles on the 0 dB line, where the table
    // expects them. The bass enhancer's handle depends on the frequency alone and needs no
    // preparation.
    if (std::string_view(c.row) == "tubeeq")
      for (const char* n : {"low_boost_db", "low_atten_db", "high_boost_db", "high_atten_db"}) rig.set(n, 0);
    rig.frame(c.at.x, c.at.y, false);
    EXPECT_FALSE(learn_highlight_drawn()) << c.row;
    pick_menu_row(rig, c.at, 0);  // "MIDI Learn"
    EXPECT_EQ(rig.h.store.learning, rig.h.store.param_index(c.name)) << c.row;
    // The pick happens through a click in the menu, so one more frame is drawn with learning
    // active before the highlight is looked for.
    rig.frame(c.at.x, c.at.y, false);
    EXPECT_TRUE(learn_highlight_drawn()) << c.row;
    rig.take_events();
    EXPECT_TRUE(rig.events_of(c.name).empty()) << c.row;  // learning writes nothing
  }
}

// [SECTION] Bass enhancer

TEST(BassenhPanel, CrossoverDragIsOneGestureAndStopsAtTheRange) {
  ColourRig rig("bassenh");
  const BassenhLayout l = bassenh_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float xc = l.x_of(100), y = l.pt + 40;
  rig.frame(xc, y, false);
  rig.take_events();
  // The target is 300 beyond the right edge of the graph, so the unclamped frequency would pass
  // the end of the range. The last write has to be the limit of 250.
  rig.drag(ImVec2(xc, y), ImVec2(l.gx1 + 300, y), 5);
  rig.take_events();
  expect_one_gesture(rig.events_of("freq"), 250.0);
  EXPECT_DOUBLE_EQ(rig.h.live("freq"), 250.0);

  rig.set("freq", 100);
  // Lets the panel draw once with the reset value, so the handle is back at 100 Hz before the next
  // press.
  rig.frame(-10, -10, false);
  rig.take_events();
  const float x_small = l.x_of(100);
  // One point of travel in three frames is a third of a point each. The result must equal a single
  // move of one point, which fails if the small steps are rounded or lost.
  rig.drag(ImVec2(x_small, y), ImVec2(x_small + 1, y), 3);
  rig.take_events();
  expect_one_gesture(rig.events_of("freq"), bassenh_drag_freq("bassenh", 100, 1, l));
}

TEST(BassenhPanel, KnobsFollowTheWideAndNarrowLayouts) {
  const char* names[4] = {"harmonics", "freq", "bass_db", "output_db"};
  for (const float width : {780.0f, 779.0f, 500.0f}) {
    ColourRig rig("bassenh");
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const BassenhLayout l = bassenh_layout(ImVec2(0, 0), ImVec2(width, 600));
    EXPECT_EQ(l.knob, width >= 780 ? 44 : 30);
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 4u) << width;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(knobs[i].name, names[i]);
    const float a = l.card_min.x, b = l.card_max.x, cw = b - a, ct = l.card_min.y, K = l.knob;
    EXPECT_FLOAT_EQ(knobs[0].size, 1.2f * K);
    EXPECT_NEAR(knobs[0].cx, a + 0.16f * cw, 1e-3);
    EXPECT_FLOAT_EQ(knobs[0].cy, ct + 8 + 0.5f * K - 2);
    // The group of three spans the card from 0.32 of its width to its right edge, one slot each.
    const float left = a + 0.32f * cw, slot = (b - left) / 3;
    for (int n = 0; n < 3; ++n) {
      EXPECT_FLOAT_EQ(knobs[1 + n].size, 0.9f * K);
      EXPECT_NEAR(knobs[1 + n].cx, (left + b) / 2 - 1.5f * slot + (n + 0.5f) * slot, 1e-3)
          << width << " " << n;
      EXPECT_FLOAT_EQ(knobs[1 + n].cy, ct + 8 + 0.45f * K + 2);
    }
    // No gap in the row stands out: HARMONICS to FREQUENCY is within a quarter of the group's spacing.
    EXPECT_LE(knobs[1].cx - knobs[0].cx, 1.25f * slot) << width;
  }
}

TEST(BassenhPanel, AddedMeterRisesAtOnceAndFallsEightPercent) {
  ColourRig rig("bassenh");
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.bassenh_added_db, -90.0f);  // no tap: -90 dB, where it starts
  rig.tap = Tap::make(3, 8192);
  rig.tap->set_slot(1, 0.5f);
  rig.frame(-10, -10, false);
  // The meter jumps from -90 to -6.02 dB in one frame; a rise is not smoothed.
  EXPECT_NEAR(rig.state.memory.bassenh_added_db, 20 * std::log10(0.5f), 1e-4);
  rig.tap->set_slot(1, 0.0f);
  const float before = rig.state.memory.bassenh_added_db;
  rig.frame(-10, -10, false);
  // Silence reads as -140 dB, below the resting value of -90. One frame covers 8 % of the way:
  // -6.02 - 0.08 x 133.98 is about -16.7.
  EXPECT_NEAR(rig.state.memory.bassenh_added_db, before + (-140 - before) * 0.08f, 1e-3);
}

TEST(BassenhPanel, HarmonicPairsAreCachedUnderTheGeometry) {
  ColourRig rig("bassenh");
  rig.frame(-10, -10, false);
  const BassenhLayout l = bassenh_layout(ImVec2(0, 0), ImVec2(900, 600));
  // The plot's position and size are part of the key next to the parameters and the sample rate,
  // which is why the resize below misses.
  const float key[8] = {100, 0.5f, 0, 48000, l.gx0, l.pt, l.pw, l.ph};
  std::vector<ImVec2> pairs;
  ASSERT_TRUE(curve_cache_get(hash_label("plugin", 30), hash_floats(key), pairs));
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_NEAR(pairs[1].x, 110, 1e-3);
  rig.frame(-10, -10, false, 800, 600);  // a resize recomputes them
  EXPECT_FALSE(curve_cache_get(hash_label("plugin", 30), hash_floats(key), pairs));
}

// [SECTION] Saturator

// 900 x 600: the header row is y 12..38.
TEST(SaturatorPanel, HeaderChoicesWriteTheMode) {
  ColourRig rig("saturator");
  rig.set("mode", 4);
  // Here seg1 is the smaller of 658 and 572, so the five segments are 112 wide each. The click at
  // x 516 is the middle of the fifth.
  const float seg1 = std::min(888.0f - 230, 12.0f + 560), w = (seg1 - 12) / 5;
  rig.take_events();
  rig.click(12 + 4.5f * w, 25);  // "Transistor"
  rig.take_events();
  // The fifth segment writes 8 and not its own index 4, so the header maps positions to mode
  // values.
  EXPECT_EQ(rig.events_of("mode"), one_shot(8));
  rig.click(12 + 4.5f * w, 25);  // the present one: nothing
  rig.take_events();
  EXPECT_TRUE(rig.events_of("mode").empty());
}

TEST(SaturatorPanel, ClassicDropdownWritesItsCurveButNotItsTitle) {
  // With seg1 at 572 this is x 616, 38 into the dropdown that starts 6 after the segments.
  const float seg1 = std::min(888.0f - 230, 12.0f + 560), box = seg1 + 6 + 38;
  const struct {
    int row;
    std::vector<std::pair<int, double>> want;
  } cases[] = {{0, {}}, {2, one_shot(1)}, {4, one_shot(3)}};  // "Classic…", "Warm", "Fuzz"
  // Row 0 is the title and writes nothing, so row r stands for mode r - 1: row 2 writes 1 and row
  // 4 writes 3. Starting from mode 6 makes both picks a real change.
  for (const auto& c : cases) {
    ColourRig rig("saturator");
    rig.set("mode", 6);
    ImVec2 item{};
    rig.after = [&](PanelContext&) { item = popup_row(c.row); };
    rig.click(box, 25);
    rig.frame(box, 25, false);
    rig.frame(box, 25, false);
    ASSERT_GT(item.y, 38.0f) << c.row;
    rig.take_events();
    rig.click(item.x, item.y);
    rig.take_events();
    EXPECT_EQ(rig.events_of("mode"), c.want) << c.row;
  }
}

TEST(SaturatorPanel, PillsFlipTheirParameter) {
  ColourRig rig("saturator");
  const float seg1 = std::min(888.0f - 230, 12.0f + 560), pill = seg1 + 6 + 76 + 6;
  EXPECT_EQ(rig.h.live("auto_gain"), 1.0);
  rig.take_events();
  rig.click(pill + 40, 25);
  rig.take_events();
  EXPECT_EQ(rig.events_of("auto_gain"), one_shot(0));
  // The second click must flip the value written by the first, which shows that the pill reads the
  // current state in each frame.
  rig.click(pill + 40, 25);
  rig.take_events();
  EXPECT_EQ(rig.events_of("auto_gain"), one_shot(1));

  const SaturatorLayout l = saturator_layout(ImVec2(0, 0), ImVec2(900, 600));
  // Adds up to the right edge of the drive knob plus a gap of 18: two halves of 0.65 k after the
  // knob's left edge. The click goes 40 further, to the middle of the pill, which is 80 wide.
  const float px0 = l.left + 24 + 0.65f * l.k + 0.65f * l.k + 18, py = l.strip_top + 8 + 0.5f * l.k;
  rig.click(px0 + 40, py);
  rig.take_events();
  EXPECT_EQ(rig.events_of("punish"), one_shot(1));
}

TEST(SaturatorPanel, WithoutAnAutoGainEntryTheCurveIsDrawnWithAutoGainOff) {
  for (const bool entry : {true, false}) {
    ColourRig rig("saturator");
    // The entry is erased from the frame's snapshot only, so the panel finds no value for it
    // although the store still has one.
    if (!entry) rig.edit = [](DeviceSnapshot& s) { s.params.erase("auto_gain"); };
    rig.frame(-10, -10, false);
    const SaturatorLayout l = saturator_layout(ImVec2(0, 0), ImVec2(900, 600));
    // The fourth value is the auto gain flag. Finding the curve under 0 when the entry is missing
    // shows that the panel falls back to off, although the parameter itself starts at 1.
    const float key[10] = {4, 6, 0, entry ? 1.0f : 0.0f, 1, 0, l.left, l.y0, l.curve_right - l.left, l.gh};
    std::vector<ImVec2> curve;
    ASSERT_TRUE(curve_cache_get(hash_label("plugin", 11), hash_floats(key), curve)) << entry;
    ASSERT_EQ(curve.size(), 201u);
    // The curve's end point is the transfer function at an input of 1.
    const SaturatorCurve y = saturator_curve_of(4, 6, false, entry, 1, 0);
    const float cy = (l.y0 + l.y1) / 2 + 6, hh = l.gh / 2 - 14;
    EXPECT_NEAR(curve.back().y, cy - hh * std::clamp(y(1), -1.25f, 1.25f), 1e-3) << entry;
  }
}

TEST(SaturatorPanel, MetersSmoothTheTapAndFallBackWithoutIt) {
  ColourRig rig("saturator");
  rig.frame(-10, -10, false);
  EXPECT_EQ(rig.state.memory.saturator_peak, 0.0f);
  EXPECT_EQ(rig.state.memory.saturator_level_db, -140.0f);
  rig.tap = Tap::make(1, 8192);
  rig.tap->set_slot(0, 1.5f);  // clamped to 1
  rig.tap->set_slot(2, 2.0f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.saturator_peak, 1.0f);
  // The level is not clamped like the peak: a slot of 2 reads as +6.02 dB.
  EXPECT_NEAR(rig.state.memory.saturator_level_db, 20 * std::log10(2.0f), 1e-4);
  rig.tap->set_slot(0, 0.0f);
  rig.tap->set_slot(2, 0.0f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.saturator_peak, 1.0f - 0.08f);
  const float l0 = 20 * std::log10(2.0f);
  // The level falls by 6 % of the distance per frame and the peak above by 8 %. From 6.02 towards
  // -140 one frame gives about -2.7 dB.
  EXPECT_NEAR(rig.state.memory.saturator_level_db, l0 + (-140 - l0) * 0.06f, 1e-3);
}

TEST(SaturatorPanel, KnobsFollowTheWideAndNarrowLayouts) {
  const char* names[6] = {"drive_db", "tilt_db", "low_cut_hz", "tone_hz", "mix", "output_db"};
  for (const float width : {780.0f, 779.0f}) {
    ColourRig rig("saturator");
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const SaturatorLayout l = saturator_layout(ImVec2(0, 0), ImVec2(width, 600));
    EXPECT_EQ(l.k, width >= 780 ? 44 : 30);
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 6u) << width;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(knobs[i].name, names[i]);
    EXPECT_FLOAT_EQ(knobs[0].size, 1.3f * l.k);
    EXPECT_FLOAT_EQ(knobs[0].cx, l.left + 24 + 0.65f * l.k);
    EXPECT_FLOAT_EQ(knobs[0].cy, l.strip_top + 6 + 0.5f * l.k);
    // Walks from the drive knob's centre to its edge, then over a gap of 18, the pill of 80 and
    // another 18. The remaining five knobs share what is left.
    const float x0 = knobs[0].cx + 0.65f * l.k + 18 + 80 + 18;
    // A slot is at most 0.85 k + 62, or 99.4 when k is 44. On a roomy strip the group stops
    // growing there and is centred in the free space instead of spreading out.
    const float slot = std::min((l.right - x0) / 5, 0.85f * l.k + 62);
    for (int i = 1; i < 6; ++i) {
      EXPECT_FLOAT_EQ(knobs[i].size, 0.85f * l.k);
      EXPECT_NEAR(knobs[i].cx, (x0 + l.right) / 2 - 2.5f * slot + slot * (i - 0.5f), 1e-3)
          << width << " " << i;
      EXPECT_FLOAT_EQ(knobs[i].cy, l.strip_top + 10 + 0.425f * l.k);
    }
  }
}

TEST(SaturatorPanel, SineAndHarmonicsFollowTheLevelInHalfDecibels) {
  ColourRig rig("saturator");
  rig.tap = Tap::make(1, 8192);
  rig.tap->set_slot(0, 0.5f);
  rig.frame(-10, -10, false);
  const SaturatorLayout l = saturator_layout(ImVec2(0, 0), ImVec2(900, 600));
  const ImVec2 b0 = l.sine_min(), b1 = l.sine_max();
  // The seventh value is the level after rounding to half decibels. Small changes of the meter
  // therefore keep the same key, and the cached wave and harmonics are used again.
  const auto key_of = [&](float level) {
    const float v[11] = {4, 6, 0, 1, 1, 0, level, b0.x, b0.y, b1.x - b0.x, b1.y - b0.y};
    return hash_floats(v);
  };
  std::vector<ImVec2> amps;
  ASSERT_TRUE(curve_cache_get(hash_label("plugin", 14), key_of(-6.0f), amps));  // -6.02 dB rounds to -6
  ASSERT_EQ(amps.size(), 11u);
  EXPECT_EQ(amps[0].x, 0.0f);
  std::vector<ImVec2> wave;
  ASSERT_TRUE(curve_cache_get(hash_label("plugin", 13), key_of(-6.0f), wave));
  // The wave has one point per 2 of width plus the end point, while the harmonics list above has a
  // fixed 11 entries whatever the size.
  EXPECT_EQ(wave.size(), static_cast<size_t>(std::floor((b1.x - b0.x) / 2)) + 1);
}

}  // namespace
}  // namespace vq
