// The synth, drums, Peregal and rack panels without a window: their layout and value rules, and what their
// controls write through a fake port.
// Index of sections:
// [SECTION] Rig and helpers
// [SECTION] Synth layout and pictures
// [SECTION] Synth writes
// [SECTION] Drums
// [SECTION] Peregal pictures
// [SECTION] Peregal controls
// [SECTION] Rack panel
// [SECTION] Rack visuals
// [SECTION] Elided text and allocation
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
#include "panels/fx/instruments/drums_panel.h"
#include "panels/fx/instruments/synth_panel.h"
#include "panels/fx/rack_panel.h"
#include "panels/fx/single_effect.h"
#include "panels/peregal/peregal_panel.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

// [SECTION] Rig and helpers

// A row drawn over (0, 0)..(width, height): plain effect rows through the dispatcher, Peregal as the
// editor root draws it.
struct Rig {
  // The store is built from one catalog row, and the row name also picks the drawing path in
  // frame: "peregal" goes to its own panel function, every other name through the effect
  // dispatcher.
  explicit Rig(std::string_view row) : h(test::catalog_store(row)), peregal_row(row == "peregal") {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
    // GetIO works on the current context, so the rig's own context has to be made current before
    // the display size is set.
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 1000);  // room for every panel size drawn here
  }
  // Runs one toolkit frame with the pointer at (x, y) and the button up or down. Tests pass (-50,
  // -50) for a pointer that is over nothing, since the panel starts at (0, 0).
  void frame(float x, float y, bool down, float width = 1040.0f, float height = 640.0f, bool right = false) {
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          // Handed over anew on every frame, so a test can set, change or reset the rig's Tap
          // between two frames and the next one sees it.
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          const DeviceSnapshot snapshot = h.store.snapshot();
          // The probe starts after the snapshot is taken and is read before the frame callback
          // returns, so neither the snapshot's copies nor the toolkit's own frame work count
          // against the panel.
          const AllocationProbe probe;
          if (peregal_row)
            peregal_panel(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, peregal);
          else
            fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state,
                              playhead, state.project);
          allocations = probe.allocations();
        },
        right);
  }
  // Press at a, move in `steps` frames to b, release there.
  void drag(ImVec2 a, ImVec2 b, int steps = 6, float width = 1040.0f, float height = 640.0f) {
    // The first frame only hovers, so the control has been seen under the pointer before the
    // button goes down.
    frame(a.x, a.y, false, width, height);
    frame(a.x, a.y, true, width, height);
    for (int i = 1; i <= steps; ++i) {
      // t ends at exactly 1, so the last step lands on b. With 6 steps and a distance of (30, -25)
      // the pointer moves 5 points right and about 4.2 up per frame.
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, true, width, height);
    }
    // One more held frame at b comes before the release, so the final value is written while the
    // button is still down. The frame after the release lets anything delayed by one frame reach
    // the store before the test looks.
    frame(b.x, b.y, true, width, height);
    frame(b.x, b.y, false, width, height);
    frame(b.x, b.y, false, width, height);
  }
  void click(float x, float y, float width = 1040.0f, float height = 640.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  // Sets a starting value without leaving an event: the kit and rate tests preset a value, click
  // the segment it already selects and expect an empty list.
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  // The (type, value) of every event of one parameter since the last call.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    // Reads only what the last take_events moved into pending, in the order sent. Nothing is
    // consumed, so the same question can be asked twice, but without a take_events after the
    // action the answer is stale.
    std::vector<std::pair<int, double>> out;
    for (const test::FakeStore::Event& e : pending)
      if (e.name == name) out.emplace_back(e.type, e.value);
    return out;
  }
  // Takes what the port sent, so events_of can be asked about several parameters.
  void take_events() {
    // Replaces whatever was pending, so calling this before an action throws the earlier events
    // away and calling it afterwards leaves only that action's. The clear after the move puts the
    // moved-from vector into a known empty state.
    pending = std::move(h.store.events);
    h.store.events.clear();
    h.store.calls.clear();
  }
  bool gesture_open(std::string_view name) { return h.store.open_gestures.contains(name); }

  test::FakeFrames h;
  bool peregal_row;
  EffectPanelState state;
  PeregalPanelState peregal;
  // Null stands for a device that is not running.
  std::shared_ptr<Tap> tap;
  double playhead = 0.0;
  std::vector<test::FakeStore::Event> pending;
  uint64_t allocations = 0;  // what the panel alone allocated in the last frame
};

// What a click on a choice or switch must send: begin, one value, end. The begin and end events
// carry 0.0 as their value, so whole lists can be compared with ==.
std::vector<std::pair<int, double>> one_shot(double v) {
  return {{test::FakeStore::Event::GestureBegin, 0.0},
          {test::FakeStore::Event::SetValue, v},
          {test::FakeStore::Event::GestureEnd, 0.0}};
}

// The last value written and whether the writes sit inside one gesture.
struct Written {
  // NAN compares unequal to everything, so a test that expects a value fails if nothing was
  // written.
  double last = NAN;
  int sets = 0;
  bool one_gesture = false;
};
Written written(const std::vector<std::pair<int, double>>& ev) {
  Written w;
  for (const auto& [type, value] : ev)
    if (type == test::FakeStore::Event::SetValue) {
      w.last = value;
      ++w.sets;
    }
  // At least three events are needed, opening with a begin and closing with an end, and the loop
  // then requires every event between them to be a value. Begin, set, end, begin, set, end passes
  // the first check and fails at index 2. Writing i + 1 < size avoids an unsigned wrap on an empty
  // list.
  w.one_gesture = ev.size() >= 3 && ev.front().first == test::FakeStore::Event::GestureBegin &&
                  ev.back().first == test::FakeStore::Event::GestureEnd;
  for (size_t i = 1; w.one_gesture && i + 1 < ev.size(); ++i)
    if (ev[i].first != test::FakeStore::Event::SetValue) w.one_gesture = false;
  return w;
}

// Looks through the knobs recorded by the last drawing and returns null if the name was not drawn,
// so callers assert before using it. The pointer leads into that shared list: take the centre from
// it before drawing another frame.
const KnobPlace* knob_named(std::string_view name) {
  for (const KnobPlace& k : drawn_knobs())
    if (k.name == name) return &k;
  return nullptr;
}

// [SECTION] Synth layout and pictures

TEST(SynthPanel, LayoutSwitchesAtExactly780) {
  // 779 and 780 stand on either side of the switch. At 780 by 560 the knob strip is 42 + 44 = 86
  // high, so it starts at 560 - 12 - 86 = 462, the cards end at 454 and the knob centres lie at
  // 462 + 22 + 10 = 494.
  const struct {
    float width;
    float pad, knob;
  } cases[] = {{779, 8, 30}, {780, 12, 44}, {1280, 12, 44}};
  for (const auto& c : cases) {
    const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(c.width, 560));
    EXPECT_EQ(l.pad, c.pad) << c.width;
    EXPECT_EQ(l.knob, c.knob) << c.width;
    EXPECT_FLOAT_EQ(l.strip_top, 560 - c.pad - (42 + c.knob));
    EXPECT_FLOAT_EQ(l.cards_bottom, l.strip_top - 8);
    // Three cards share the width less both margins and two gaps of 8, which is where the 16 comes
    // from. At 779 that is (779 - 16 - 16) / 3 = 249.
    const float w = (c.width - 2 * c.pad - 16) / 3;
    EXPECT_FLOAT_EQ(l.card_width, w);
    EXPECT_FLOAT_EQ(l.card_x(2), c.pad + 2 * (w + 8));
    // A knob's cell is a seventh of the inner width but no wider than the knob plus 62, and the
    // seven cells are centred as a group. At 780 the cap wins (106 against 108), so the first knob
    // sits at 390 - 371 + 53 = 72.
    const float sw = std::min((c.width - 2 * c.pad) / 7, c.knob + 62);
    EXPECT_FLOAT_EQ(l.knob_x(0), c.width / 2 - 3.5f * sw + 0.5f * sw) << c.width;
    EXPECT_FLOAT_EQ(l.knob_y, l.strip_top + c.knob / 2 + 10);
  }
}

TEST(SynthPanel, NarrowRectanglesDrawTheSmallKnobsWhereTheLayoutPutsThem) {
  // The row's smallest editor is 900 wide, so the narrow layout is reached only by smaller rectangles.
  for (const float width : {779.0f, 600.0f, 780.0f}) {
    Rig rig("synth");
    rig.frame(-50, -50, false, width, 420);
    rig.frame(-50, -50, false, width, 420);
    const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(width, 420));
    const char* names[7] = {"attack_ms", "decay_ms",  "sustain", "release_ms",
                            "cutoff",    "resonance", "gain_db"};
    // An assert and not an expect, because the loop below indexes seven entries.
    ASSERT_EQ(drawn_knobs().size(), 7u) << width;
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(drawn_knobs()[i].name, names[i]);
      EXPECT_EQ(drawn_knobs()[i].size, width >= 780 ? 44.0f : 30.0f);
      EXPECT_FLOAT_EQ(drawn_knobs()[i].cx, l.knob_x(i));
      EXPECT_FLOAT_EQ(drawn_knobs()[i].cy, l.knob_y);
    }
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Synth);
  }
  // Degenerate rectangles draw without failing.
  for (const ImVec2 size : {ImVec2(120, 90), ImVec2(0, 0), ImVec2(30, 400)}) {
    // There is nothing to check but that the call returns: at these sizes the cards and the strip
    // have little or no room, and a zero-sized panel has none. The pointer is at (10, 10), so
    // hover code can run in the larger ones.
    Rig rig("synth");
    rig.frame(10, 10, false, size.x, size.y);
  }
}

TEST(SynthPanel, WaveLabelsAndShapes) {
  // The short captions end at 230 points and the full words start at 231.
  EXPECT_EQ(synth_wave_labels(230)[1], "Sq");
  EXPECT_EQ(synth_wave_labels(231)[1], "Square");
  EXPECT_EQ(synth_wave_labels(231)[3], "Triangle");
  // The stored value is a double: it is rounded to the nearest wave and held within 0..3, so 2.6
  // gives 3, -1 gives 0 and 7 gives 3.
  EXPECT_EQ(synth_wave_index(2.6), 3);
  EXPECT_EQ(synth_wave_index(-1), 0);
  EXPECT_EQ(synth_wave_index(7), 3);
  // One cycle runs over phase 0..1. Wave 0 rises from -1 (0.75 gives 2 * 0.75 - 1 = 0.5), wave 1
  // changes sign exactly at 0.5, wave 2 is a sine, and wave 3 starts at its top, reaches -1
  // halfway and is back at 0 by 0.75.
  const struct {
    int n;
    float phase, v;
  } cases[] = {{0, 0.0f, -1.0f},  {0, 0.75f, 0.5f}, {1, 0.49f, 1.0f}, {1, 0.5f, -1.0f}, {2, 0.25f, 1.0f},
               {2, 0.75f, -1.0f}, {3, 0.0f, 1.0f},  {3, 0.5f, -1.0f}, {3, 0.75f, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(synth_wave_value(c.n, c.phase), c.v, 1e-6) << c.n << " " << c.phase;
}

TEST(SynthPanel, EnvelopeGivesTheSustainAtLeastFiftyMs) {
  // Both results fit a quarter of attack + decay + release with a floor of 50: 125 / 4 is 31.25
  // and becomes 50, while 800 / 4 = 200 stands.
  EXPECT_FLOAT_EQ(synth_envelope_hold(5, 20, 100), 50.0f);
  EXPECT_FLOAT_EQ(synth_envelope_hold(400, 200, 200), 200.0f);
  // Point 0 is the start, 1 the peak, 25 the end of the decay, 26 the end of the sustain and 50
  // the end of the release; the points between trace the two exponential falls.
  const auto pts = synth_envelope_points(10, 40, 0.5f, 50, ImVec2(0, 0), ImVec2(150, 100));
  // total = 10 + 40 + 50 + 50 ms over 150 points: one point per ms.
  EXPECT_FLOAT_EQ(pts[0].x, 0);
  EXPECT_FLOAT_EQ(pts[0].y, 100);
  EXPECT_FLOAT_EQ(pts[1].x, 10);
  EXPECT_FLOAT_EQ(pts[1].y, 0);
  EXPECT_FLOAT_EQ(pts[25].x, 50);
  // The decay has not quite arrived after its time: e^-4 of the way is left, so y is about 49.1,
  // and point 26 then stands on the sustain level at 50.
  EXPECT_NEAR(pts[25].y, 100 - 100 * (0.5f + 0.5f * std::exp(-4.0f)), 1e-3);
  EXPECT_FLOAT_EQ(pts[26].x, 100);
  EXPECT_FLOAT_EQ(pts[26].y, 50);
  EXPECT_FLOAT_EQ(pts[50].x, 150);
  // The release likewise stops e^-6.9, about a thousandth, short of silence: y is 99.95 and not
  // 100.
  EXPECT_NEAR(pts[50].y, 100 - 50 * std::exp(-6.9f), 1e-3);
}

TEST(SynthPanel, HandleSitsOnTheLogAxisAtThePeakHeight) {
  const float x0 = 100, w = 300, T = 20, G = 220;  // 0 dB line at 100; 24 dB is 60 points
  EXPECT_NEAR(synth_handle_centre(6000, 1, x0, w, T, G).y, 100, 1e-4);
  // The peak height is the resonance in decibels: 20 * log10(8) = 18.06 dB, and at 60 points per
  // 24 dB that is 45.2 points above the line. A resonance below 1, as in the next check, puts the
  // handle under the line.
  EXPECT_NEAR(synth_handle_centre(6000, 8, x0, w, T, G).y, 100 - 60 * 18.0618f / 24, 1e-3);
  EXPECT_NEAR(synth_handle_centre(6000, 0.3, x0, w, T, G).y, 100 + 60 * 10.4576f / 24, 1e-3);
  // The two positions fit a logarithmic axis from 30 Hz to 20 kHz: ln(60 / 30) / ln(20000 / 30) =
  // 0.107, and 18 kHz comes out at 0.984.
  EXPECT_NEAR((synth_handle_centre(60, 1, x0, w, T, G).x - x0) / w, 0.107, 5e-4);
  EXPECT_NEAR((synth_handle_centre(18000, 1, x0, w, T, G).x - x0) / w, 0.984, 5e-4);
  // Dragging follows the axis: the handle moves with the pointer.
  EXPECT_NEAR(synth_cutoff_after(1000, 0, w), 1000, 1e-9);
  // Equal distances multiply the frequency by equal factors. Placing the moved cutoff again must
  // give the same 40 points, so synth_cutoff_after and synth_handle_centre have to be changed
  // together.
  const double moved = synth_cutoff_after(1000, 40, w);
  EXPECT_NEAR(synth_handle_centre(moved, 1, x0, w, T, G).x - synth_handle_centre(1000, 1, x0, w, T, G).x, 40,
              1e-3);
  // Screen y grows downwards, so -100 is a drag upwards and raises the resonance, by a factor of
  // e^0.012 per point.
  EXPECT_NEAR(synth_resonance_after(2, -100), 2 * std::exp(1.2), 1e-12);
}

TEST(SynthPanel, ScopeStartsAtTheFirstRisingCrossing) {
  std::vector<float> s(2048, -0.5f);
  EXPECT_EQ(synth_scope_start(s), 0u);  // none: the oldest sample
  // A start no later than 1024 leaves at least 1024 of the 2048 samples to draw after it, which is
  // why a later crossing is not used.
  s[1500] = 0.5f;                       // only past the first 1024 samples
  EXPECT_EQ(synth_scope_start(s), 0u);
  s[5] = 0.0f;
  s[6] = 0.25f;  // 0 then positive counts
  // The result is the index of the first positive sample, 6, not of the zero before it.
  EXPECT_EQ(synth_scope_start(s), 6u);
}

TEST(SynthPanel, LiveSamplesNeedSoundingVoicesAndSound) {
  std::array<float, 2048> s;
  float peak = 1;
  // No Tap is an ordinary state, not an error. The function needs both a sounding voice in slot 0
  // and an audible signal in the ring, and the steps below withhold one of them at a time.
  EXPECT_FALSE(synth_live_samples(nullptr, s, peak));
  const auto tap = Tap::make(1, 8192);
  // 3000 samples are more than the 2048 that are read, so the output is filled with the sine and
  // its peak comes out close to 0.3.
  for (int i = 0; i < 3000; ++i) tap_ring_push(tap->ring(0), 0.3f * std::sin(0.05f * static_cast<float>(i)));
  tap->set_slot(0, 0.4f);
  // The sound is there, but a voice count of 0.4 is taken as no voice; 1.0 is enough.
  EXPECT_FALSE(synth_live_samples(tap.get(), s, peak));
  tap->set_slot(0, 1.0f);
  EXPECT_TRUE(synth_live_samples(tap.get(), s, peak));
  EXPECT_NEAR(peak, 0.3f, 1e-3);
  const auto silent = Tap::make(1, 8192);
  silent->set_slot(0, 3.0f);
  // The opposite case: three voices, but a peak of 0.00005 counts as silence.
  for (int i = 0; i < 4096; ++i) tap_ring_push(silent->ring(0), 0.00005f);
  EXPECT_FALSE(synth_live_samples(silent.get(), s, peak));
}

TEST(SynthPanel, FadedColoursScaleEveryChannel) {
  // Alpha is scaled along with the three colour bytes, each to the nearest whole number: 0xc8 =
  // 200 gives 200 * 45 / 255 = 35.3, so 0x23, and 0xb3 = 179 gives 31.6, so 0x20.
  EXPECT_EQ(fade_colour(0xffc8b34f, 45), 0x2d23200eu);
  EXPECT_EQ(fade_colour(0xffc8b34f, 5), 0x05040402u);
  EXPECT_EQ(fade_colour(0xff6a6ad4, 255), 0xff6a6ad4u);
  EXPECT_EQ(fade_colour(0xff6a6ad4, 0), 0u);
}

// [SECTION] Synth writes

TEST(SynthPanel, OneDragOfTheHandleWritesCutoffAndResonance) {
  Rig rig("synth");
  rig.set("cutoff", 1000);
  rig.set("resonance", 2);
  rig.frame(-50, -50, false);
  // Drops what the set-up frame may have sent, so the list below holds the drag alone.
  rig.take_events();
  const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(1040, 640));
  const float x2 = l.card_x(2), w = l.card_width;
  // The handle is found from the preset values, so the presets and these arguments must agree or
  // the press misses it.
  const ImVec2 h = synth_handle_centre(1000, 2, x2, w, l.top, l.cards_bottom);
  // Whole points, because the toolkit floors the pointer: both ends of the drag then lose the same
  // fraction and the distance stays exactly 30 and -25.
  const float dx = 30, dy = -25;
  rig.drag(h, ImVec2(h.x + dx, h.y + dy));
  rig.take_events();
  const double cutoff = std::round(synth_cutoff_after(1000, dx, w) / 10) * 10;  // 10 Hz steps above 1 kHz
  // Steps of 0.01: 2 * e^(0.012 * 25) = 2.6997, which is written as 2.70.
  const double resonance = std::round(synth_resonance_after(2, dy) / 0.01) * 0.01;
  const Written c = written(rig.events_of("cutoff"));
  const Written r = written(rig.events_of("resonance"));
  EXPECT_TRUE(c.one_gesture);
  EXPECT_TRUE(r.one_gesture);
  EXPECT_DOUBLE_EQ(c.last, cutoff);
  EXPECT_DOUBLE_EQ(r.last, resonance);
  EXPECT_DOUBLE_EQ(rig.h.live("cutoff"), cutoff);
  EXPECT_DOUBLE_EQ(rig.h.live("resonance"), resonance);
  EXPECT_FALSE(rig.gesture_open("cutoff"));
  EXPECT_FALSE(rig.gesture_open("resonance"));
}

TEST(SynthPanel, HandleDragClampsToTheCatalogRange) {
  Rig rig("synth");
  rig.set("cutoff", 17000);
  rig.set("resonance", 7);
  rig.frame(-50, -50, false);
  const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(1040, 640));
  const ImVec2 h = synth_handle_centre(17000, 7, l.card_x(2), l.card_width, l.top, l.cards_bottom);
  // The end point lies outside the panel, so the drag has to keep following the pointer there.
  // Both values would pass their limits and must stop at 18000 Hz and 8.
  rig.drag(h, ImVec2(h.x + 400, h.y - 300));
  EXPECT_DOUBLE_EQ(rig.h.live("cutoff"), 18000);
  EXPECT_DOUBLE_EQ(rig.h.live("resonance"), 8);
}

TEST(SynthPanel, WavePickIsAOneShotWrite) {
  Rig rig("synth");
  rig.set("wave", 0);
  rig.frame(-50, -50, false);
  rig.take_events();
  const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(1040, 640));
  const float x0 = l.card_x(0), w = l.card_width, y = l.cards_bottom - 18;
  // The row has 8 points of margin on each side and four equal segments: (333.3 - 16) / 4 = 79.3.
  // A click at 2.5 segments hits the middle of the third, index 2.
  const float seg = (w - 16) / 4;
  rig.click(x0 + 8 + 2.5f * seg, y);  // "Sine"
  rig.take_events();
  EXPECT_EQ(rig.events_of("wave"), one_shot(2));
}

TEST(SynthPanel, KnobDragsWriteExactValues) {
  const struct {
    const char* name;
    double start;
    float up;
    double want;
  } cases[] = {
      {"sustain", 0.7, 47.5f, 0.95},   // a quarter of 190 points over 0..1
      {"gain_db", -12, 19.0f, -7.8},   // a tenth of the 42 dB range
      {"sustain", 0.2, -500.0f, 0.0},  // past the end: the minimum
  };
  for (const auto& c : cases) {
    Rig rig("synth");
    rig.set(c.name, c.start);
    rig.frame(-50, -50, false);
    rig.frame(-50, -50, false);
    const KnobPlace* k = knob_named(c.name);
    ASSERT_NE(k, nullptr);
    // Copied out of the knob list, because the drag below draws new frames.
    const ImVec2 at(k->cx, k->cy);
    rig.take_events();
    // up is positive upwards, so it is subtracted from the screen y; the -500 case drags down.
    rig.drag(at, ImVec2(at.x, at.y - c.up));
    rig.take_events();
    const Written got = written(rig.events_of(c.name));
    EXPECT_TRUE(got.one_gesture) << c.name;
    EXPECT_NEAR(got.last, c.want, 1e-9) << c.name;
    EXPECT_NEAR(rig.h.live(c.name), c.want, 1e-9) << c.name;
  }
}

// [SECTION] Drums

TEST(DrumsPanel, LayoutAndPadOrder) {
  const DrumsLayout l = drums_layout(ImVec2(0, 0), ImVec2(800, 300));
  // The three heights tested fit 0.52 of the panel height held within 150..200: 300 gives 156, 260
  // would give 135 and becomes 150, and 1000 becomes 200.
  EXPECT_FLOAT_EQ(l.d, 156);
  EXPECT_FLOAT_EQ(l.pads_max.y, 300 - 156 - 6);
  ImVec2 a, b;
  // The twelve pads lie in two rows of six, counted from the bottom left: 0 to 5 below, 6 to 11
  // above. Here the rows share 138 - 8 - 46 = 84 points, 42 each, and a gap of 2.5 on every side
  // leaves 37.
  drums_pad_rect(l, 0, a, b);
  EXPECT_FLOAT_EQ(b.y - a.y, 37);  // tall enough for the note
  EXPECT_FLOAT_EQ(a.x, 10 + 8 + 2.5f);
  EXPECT_FLOAT_EQ(b.y, 138 - 8 - 2.5f);  // kick at the bottom left
  ImVec2 c, d;
  drums_pad_rect(l, 11, c, d);
  EXPECT_FLOAT_EQ(d.x, 800 - 10 - 8 - 2.5f);  // perc at the top right
  EXPECT_FLOAT_EQ(c.y, 10 + 36 + 2.5f);
  drums_pad_rect(l, 6, c, d);
  EXPECT_FLOAT_EQ(c.x, a.x);  // the low tom above the kick
  EXPECT_LT(d.y, a.y);
  const DrumsLayout small = drums_layout(ImVec2(0, 0), ImVec2(800, 260));
  drums_pad_rect(small, 3, a, b);
  // At 260 high the pad area ends at 104, which leaves each pad 20 points, too low for the note.
  EXPECT_LT(b.y - a.y, 30);
  EXPECT_FLOAT_EQ(small.d, 150);
  EXPECT_FLOAT_EQ(drums_layout(ImVec2(0, 0), ImVec2(800, 1000)).d, 200);
}

TEST(DrumsPanel, KnobRowsStayInTheirSizesAtEveryHeight) {
  const char* row1[5] = {"tune_st", "decay", "tone", "drive", "gain_db"};
  const char* row2[6] = {"kick_db", "snare_db", "hats_db", "toms_db", "cymbals_db", "perc_db"};
  for (const auto& [width, height] :
       {std::pair{800.0f, 300.0f}, std::pair{800.0f, 480.0f}, std::pair{900.0f, 538.0f},
        std::pair{1280.0f, 778.0f}, std::pair{800.0f, 1000.0f}}) {
    Rig rig("drums");
    rig.frame(-50, -50, false, width, height);
    rig.frame(-50, -50, false, width, height);
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Drums);
    const DrumsLayout l = drums_layout(ImVec2(0, 0), ImVec2(width, height));
    ASSERT_EQ(drawn_knobs().size(), 11u) << height;
    for (int i = 0; i < 11; ++i) {
      const KnobPlace& k = drawn_knobs()[static_cast<size_t>(i)];
      EXPECT_EQ(k.name, i < 5 ? row1[i] : row2[i - 5]);
      if (i < 5) {
        // The knobs shrink and grow with the panel but keep to 24..44 in the first row and 20..34
        // in the second, while their centres stay where drums_layout puts them.
        EXPECT_GE(k.size, 24.0f);
        EXPECT_LE(k.size, 44.0f);
        EXPECT_FLOAT_EQ(k.cx, l.row1_left + l.cell1 * (static_cast<float>(i) + 0.5f));
        EXPECT_FLOAT_EQ(k.cy, l.row1_y);
      } else {
        EXPECT_GE(k.size, 20.0f);
        EXPECT_LE(k.size, 34.0f);
        EXPECT_FLOAT_EQ(k.cy, l.row2_y);
      }
    }
  }
}

TEST(DrumsPanel, PadsGlowFromTheTapAndFadePerFrame) {
  // Both values fit 2.2 times the glow, capped at 1: 0.25 gives 0.55 and 0.455 is just enough for
  // full light.
  EXPECT_EQ(drums_light(0.455f), 1.0f);
  EXPECT_NEAR(drums_light(0.25f), 0.55f, 1e-6);
  Rig rig("drums");
  rig.tap = Tap::make(0, 2);
  // Slot k of the Tap drives pad k, so slots 0 and 11 must light the first and last pads and leave
  // pad 5 dark.
  rig.tap->set_slot(0, 1.0f);
  rig.tap->set_slot(11, 0.3f);
  rig.frame(-50, -50, false, 1280, 778);
  EXPECT_EQ(rig.state.drum_glow[0], 1.0f);
  EXPECT_FLOAT_EQ(rig.state.drum_glow[11], 0.3f);
  EXPECT_EQ(rig.state.drum_glow[5], 0.0f);
  rig.tap->set_slot(0, 0.0f);
  // Each frame keeps 0.86 of the glow. Full light needs a glow of 0.4545: 0.86^5 = 0.470 still has
  // it and 0.86^6 = 0.405 does not. A tenth needs 0.0455: 0.86^20 = 0.049 and 0.86^21 = 0.042.
  // Both variables keep the last frame that passed.
  int full = 0, lit = 0;
  for (int frame = 1; frame <= 30; ++frame) {
    rig.frame(-50, -50, false, 1280, 778);
    if (drums_light(rig.state.drum_glow[0]) >= 1.0f) full = frame;
    if (drums_light(rig.state.drum_glow[0]) >= 0.1f) lit = frame;
  }
  EXPECT_EQ(full, 5);  // fully lit for five frames after it falls silent
  EXPECT_EQ(lit, 20);  // below a tenth from the 21st
  // Without a Tap the glows go on decaying from what they held.
  rig.tap.reset();
  rig.state.drum_glow[4] = 0.5f;
  rig.frame(-50, -50, false, 1280, 778);
  // One step of the same decay: 0.5 * 0.86.
  EXPECT_FLOAT_EQ(rig.state.drum_glow[4], 0.43f);
}

TEST(DrumsPanel, KitChoiceRoundsAndWritesOnce) {
  const DrumsLayout l = drums_layout(ImVec2(0, 0), ImVec2(1280, 778));
  const float x0 = l.pads_min.x + 40, x1 = std::min(l.pads_max.x - 8, l.pads_min.x + 344);
  // The four kit segments share at most 304 points: here x runs from 50 to 354, so each is 76
  // wide, and y is 27.
  const float seg = (x1 - x0) / 4, y = l.pads_min.y + 17;
  Rig rig("drums");
  rig.set("kit", 2.6);  // Dusty
  rig.frame(-50, -50, false, 1280, 778);
  rig.take_events();
  rig.click(x0 + 3.5f * seg, y, 1280, 778);
  rig.take_events();
  // 2.6 rounds to 3, so the fourth segment is already selected and clicking it must not write, not
  // even to tidy the stored 2.6 into 3.
  EXPECT_TRUE(rig.events_of("kit").empty());
  rig.click(x0 + 0.5f * seg, y, 1280, 778);
  rig.take_events();
  EXPECT_EQ(rig.events_of("kit"), one_shot(0));
  rig.set("kit", -1);  // Studio
  rig.click(x0 + 0.5f * seg, y, 1280, 778);
  rig.take_events();
  // A value below the range counts as the first kit, so a click on the first segment changes
  // nothing.
  EXPECT_TRUE(rig.events_of("kit").empty());
}

TEST(DrumsPanel, GroupKnobDragWritesAnExactValue) {
  Rig rig("drums");
  rig.set("kick_db", 0);
  rig.frame(-50, -50, false, 1280, 778);
  rig.frame(-50, -50, false, 1280, 778);
  const KnobPlace* k = knob_named("kick_db");
  ASSERT_NE(k, nullptr);
  rig.take_events();
  // 19 of 190 points is a tenth of the range, and 3.6 dB is a tenth of 36 dB. The knob's centre is
  // read before the drag starts drawing.
  rig.drag(ImVec2(k->cx, k->cy), ImVec2(k->cx, k->cy - 19), 6, 1280, 778);  // a tenth of 190 points
  rig.take_events();
  const Written w = written(rig.events_of("kick_db"));
  EXPECT_TRUE(w.one_gesture);
  EXPECT_NEAR(w.last, 3.6, 1e-9);
  EXPECT_NEAR(rig.h.live("kick_db"), 3.6, 1e-9);
}

// [SECTION] Peregal pictures

TEST(PeregalPanel, TargetsComeFromTheParametersUntilTheTapeMoves) {
  // With no Tap the picture is made from the speed, stutter and build parameters: a control of -1
  // means a stopped tape, and 0.5 further down means one at full speed.
  PeregalTargets t = peregal_targets(nullptr, -1.0, 0.3, 0.6);
  EXPECT_FALSE(t.live);
  EXPECT_EQ(t.tape_speed, 0.0f);
  EXPECT_EQ(t.speed_control, -1.0f);
  EXPECT_FLOAT_EQ(t.stutter, 0.3f);
  EXPECT_FLOAT_EQ(t.build, 0.6f);
  EXPECT_EQ(t.drop_hit, 0.0f);

  const auto tap = Tap::make(0, 2);
  // Slot 5, the drop hit, is read even while the other readouts are 0, and does not by itself make
  // the targets live.
  tap->set_slot(5, 0.4f);
  t = peregal_targets(tap.get(), 0.5, 0.2, 0);  // all readouts 0: still the parameters
  EXPECT_FALSE(t.live);
  EXPECT_EQ(t.tape_speed, 1.0f);
  EXPECT_FLOAT_EQ(t.drop_hit, 0.4f);

  // From here the Tap takes over: slot 0 is the tape speed, 4 the build and 7 the speed control.
  // Slot 8 is the stutter, of which the larger of readout and parameter is used: max(0.1, 0.2) =
  // 0.2.
  tap->set_slot(1, 0.25f);  // seconds behind
  tap->set_slot(0, -0.5f);
  tap->set_slot(4, 0.7f);
  tap->set_slot(7, 0.9f);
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
  // peregal_advance takes an absolute time and works out the step itself, so the loop passes i /
  // 60 and not 1 / 60.
  for (int i = 1; i <= 60; ++i) peregal_advance(s, brake, i / 60.0);
  EXPECT_NEAR(s.tape_speed, 0.0f, 1e-3);
  EXPECT_STREQ(peregal_state_word(s.speed_control, s.tape_speed), "BRAKING");
  EXPECT_EQ(peregal_accent(s.tape_speed), peregal_accent(0));
  EXPECT_EQ(peregal_accent(0), rgb_word(240, 74, 62));

  PeregalPanelState back;
  const PeregalTargets spin = peregal_targets(nullptr, 0.5, 0, 0);
  for (int i = 1; i <= 120; ++i) peregal_advance(back, spin, i / 60.0);
  // The word depends on both the control and the tape: this tape runs at full speed like one that
  // is "AT SPEED", and only the control at 0.5 tells them apart.
  EXPECT_STREQ(peregal_state_word(back.speed_control, back.tape_speed), "SPINNING BACK");
  EXPECT_EQ(peregal_speed_text(back.tape_speed), "1.00\xC3\x97");
}

TEST(PeregalPanel, SmoothingStepsAndTheClampedFrameTime) {
  PeregalPanelState s;
  PeregalTargets t;
  t.tape_speed = 1.0f;
  t.build = 1.0f;
  peregal_advance(s, t, 0.05);
  // A new state starts at speed 0 and time 0, so the first call is a step of 0.05 s: 1 - e^-1.5 =
  // 0.777 of the way for the speed and 1 - e^-1.25 = 0.713 for the build.
  EXPECT_NEAR(s.tape_speed, 1 - std::exp(-30 * 0.05f), 1e-6);
  EXPECT_NEAR(s.build_level, 1 - std::exp(-25 * 0.05f), 1e-6);
  const float before = s.tape_speed;
  peregal_advance(s, t, 10.0);  // a long pause counts as 0.1 s
  // Of the 9.95 s only 0.1 counts, so the speed goes from 0.777 to about 0.989 and does not jump
  // to its target.
  EXPECT_NEAR(s.tape_speed, before + (1 - before) * (1 - std::exp(-3.0f)), 1e-6);
  peregal_advance(s, t, 5.0);  // time going back counts as 0
  // The earlier time is still stored; otherwise every later step would count as 0 until the clock
  // had passed 10 again.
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
    // Exact equality on purpose: exponential smoothing only creeps closer, and with steps of 0.5
    // ms it could stall a rounding error away, so the state must take over the target itself once
    // it is near.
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
  for (const auto& c : cases) {
    PeregalPanelState s;
    PeregalTargets t;
    t.drop_hit = c.from;
    // The first call only makes the state remember c.from. It may flash by itself, as when going
    // from 0 to 1, so the flash is cleared before the call under test. Both calls pass time 0, so
    // no decay touches a flash of exactly 1.
    peregal_advance(s, t, 0.0);
    s.flash = 0;
    t.drop_hit = c.to;
    peregal_advance(s, t, 0.0);
    EXPECT_EQ(s.flash == 1.0f, c.flash) << c.from << " -> " << c.to;
  }
  PeregalPanelState s;
  s.flash = 1;
  peregal_advance(s, PeregalTargets{}, 0.1);
  // The flash fades at 3.5 per second: after 0.1 s, e^-0.35 = 0.705 is left.
  EXPECT_NEAR(s.flash, std::exp(-0.35f), 1e-6);
}

TEST(PeregalPanel, TextsCellsAndAccent) {
  EXPECT_EQ(peregal_speed_text(1.0f), "1.00\xC3\x97");
  EXPECT_EQ(peregal_speed_text(-0.5f), "-0.50\xC3\x97");
  EXPECT_EQ(peregal_speed_text(0.004f), "0.00\xC3\x97");
  // The bytes C3 97 are the multiplication sign in UTF-8. A small negative speed must not be shown
  // as "-0.00".
  EXPECT_EQ(peregal_speed_text(-0.004f), "0.00\xC3\x97");
  EXPECT_STREQ(peregal_state_word(0, 0.98f), "SPINNING UP");
  // A control of 0.01 still counts as centred, and then the tape's speed decides: 1.0 is at speed,
  // while 0.98 is still spinning up.
  EXPECT_STREQ(peregal_state_word(0.01f, 1.0f), "AT SPEED");
  EXPECT_EQ(peregal_lit_cells(0.06f), 0.0f);
  EXPECT_EQ(peregal_lit_cells(1.0f), 5.0f);
  // These values fit (level - 0.06) / 0.94 * 5: for 0.53 that is 0.47 / 0.94 = 0.5, so two and a
  // half of the five cells.
  EXPECT_NEAR(peregal_lit_cells(0.53f), 2.5f, 1e-5);
  EXPECT_EQ(peregal_accent(1.0f), rgb_word(244, 162, 60));   // at speed: amber
  EXPECT_EQ(peregal_accent(-0.5f), rgb_word(92, 200, 242));  // reversing: blue
  // Halfway to -0.5 gives the mean of amber and blue: (244 + 92) / 2 = 168, (162 + 200) / 2 = 181,
  // (60 + 242) / 2 = 151. The red of a stopped tape has no part in it.
  EXPECT_EQ(peregal_accent(-0.25f), rgb_word(168, 181, 151));
}

TEST(PeregalPanel, LayoutOfTheDefaultSize) {
  const PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(1040, 578));
  const float inner_h = 578 - 24;
  // 0.32 of 554 would be 177, so the cap of 104 applies and the bottom edge lies at 578 - 12 - 104
  // - 10 = 452.
  EXPECT_FLOAT_EQ(l.strip_height, std::min(0.32f * inner_h, 104.0f));
  EXPECT_FLOAT_EQ(l.bottom, 578 - 12 - l.strip_height - 10);
  EXPECT_FLOAT_EQ(l.column, 170);  // 0.17 of 1016, capped
  EXPECT_FLOAT_EQ(l.tape_right, 1040 - 12 - 2 * 180);
  const PeregalLayout narrow = peregal_layout(ImVec2(0, 0), ImVec2(500, 400));
  // 0.17 of 476 is 81, so the lower limit of 96 takes over.
  EXPECT_FLOAT_EQ(narrow.column, 96);
}

// [SECTION] Peregal controls

// The three spring controls of a 1040 x 578 panel.
struct Springs {
  // The positions below repeat the panel's own spacing on top of peregal_layout. If the panel
  // moves a control, these have to move too, or the presses miss it.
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
  // The centre of the strip is speed 0, so the press itself must write 0.
  const float xs = (s.strip_left() + s.strip_right()) / 2;
  // Dragged past the left end and let go far outside the strip.
  rig.drag(ImVec2(xs, s.strip_y()), ImVec2(-200, 500), 6, 1040, 578);
  rig.take_events();
  const auto ev = rig.events_of("speed");
  // The indexing below needs four events: begin, the value at the press, the 0 at the release, and
  // end.
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev.front().first, test::FakeStore::Event::GestureBegin);
  EXPECT_EQ(ev.back().first, test::FakeStore::Event::GestureEnd);
  EXPECT_EQ(ev[ev.size() - 2], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue), 0.0));
  EXPECT_EQ(ev[1], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue),
                                  0.0));  // pressed at the centre
  double lowest = 0;
  for (const auto& [type, v] : ev)
    if (type == test::FakeStore::Event::SetValue) lowest = std::min(lowest, v);
  // Exactly -1: the pointer goes far past the strip's left end and the value must be clamped
  // there.
  EXPECT_EQ(lowest, -1.0);
  // The spring back belongs to the same gesture, so the whole movement opens only one.
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(),
                          [](auto& e) { return e.first == test::FakeStore::Event::GestureBegin; }),
            1);
  EXPECT_EQ(rig.h.live("speed"), 0.0);
  EXPECT_FALSE(rig.gesture_open("speed"));
  EXPECT_FALSE(rig.peregal.speed.dragging);

  // To the right end: 1; a pointer that does not move sends nothing more.
  rig.frame(xs, s.strip_y(), false, 1040, 578);
  rig.frame(xs, s.strip_y(), true, 1040, 578);
  // Three frames with the pointer at the same place: the first writes 1 and the other two must
  // stay silent.
  rig.frame(s.strip_right() + 40, s.strip_y(), true, 1040, 578);
  rig.frame(s.strip_right() + 40, s.strip_y(), true, 1040, 578);
  rig.frame(s.strip_right() + 40, s.strip_y(), true, 1040, 578);
  rig.take_events();
  const auto held = rig.events_of("speed");
  ASSERT_EQ(held.size(), 3u);  // begin, 0 at the press, 1
  EXPECT_EQ(held[2], std::make_pair(static_cast<int>(test::FakeStore::Event::SetValue), 1.0));
  EXPECT_TRUE(rig.gesture_open("speed"));
  // rfind with position 0 matches only at the start of the string, so this asks whether the id
  // begins with "ui-".
  EXPECT_EQ(rig.peregal.speed.drag_id.rfind("ui-", 0), 0u);
  rig.frame(s.strip_right() + 40, s.strip_y(), false, 1040, 578);
  rig.take_events();
  // The 0 is written before the gesture ends, so it is still part of the drag.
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
    // The expected values come from the floored positions, not from 0.25 and 0.75, because up to a
    // point is lost to the flooring.
    const double low = (bottom - a.y) / s.control_h(), high = (bottom - b.y) / s.control_h();
    rig.drag(a, b, 4, 1040, 578);
    rig.take_events();
    const auto ev = rig.events_of(name);
    ASSERT_GE(ev.size(), 4u) << name;
    EXPECT_EQ(ev.front().first, test::FakeStore::Event::GestureBegin) << name;
    EXPECT_NEAR(ev[1].second, low, 1e-6) << name;
    // The 0 written at the release cannot disturb the maximum, so this finds the value at the top
    // of the drag.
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

TEST(PeregalPanel, ALostPointerSendsNothingUntilTheRelease) {
  Rig rig("peregal");
  const Springs s;
  rig.frame(-50, -50, false, 1040, 578);
  const ImVec2 at(s.stutter_x(), std::floor(s.l.bottom - 26 - 0.5f * s.control_h()));
  rig.frame(at.x, at.y, false, 1040, 578);
  rig.frame(at.x, at.y, true, 1040, 578);
  rig.take_events();
  ASSERT_EQ(rig.events_of("stutter").size(), 2u);  // begin and the value under the press
  // -FLT_MAX is how the toolkit marks a mouse position that is not available. Read as a real
  // height it would send the control to an end of its range, so the held value has to stay.
  rig.frame(-FLT_MAX, -FLT_MAX, true, 1040, 578);
  rig.frame(-FLT_MAX, -FLT_MAX, true, 1040, 578);
  rig.take_events();
  EXPECT_TRUE(rig.events_of("stutter").empty());
  rig.frame(-FLT_MAX, -FLT_MAX, false, 1040, 578);
  rig.take_events();
  // The release counts even while the pointer is lost; without it the gesture would stay open and
  // the control would stay pressed.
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
  rig.drag(ImVec2(k->cx, k->cy), ImVec2(k->cx, k->cy + 47.5f), 6, 1040, 578);
  EXPECT_NEAR(rig.h.live("mix"), 0.75, 1e-9);
  const PeregalLayout l = peregal_layout(ImVec2(0, 0), ImVec2(1040, 578));
  // The right-hand block of the bottom strip is at most 150 wide: 0.22 of 1016 is 223, so it
  // starts at 1028 - 150 = 878, and the switch is clicked at (918, 487).
  const float ml = 1040 - 12 - std::min(0.22f * l.inner_width, 150.0f);
  rig.set("midi", 1);
  rig.take_events();
  rig.click(ml + 40, l.bottom + 35, 1040, 578);
  rig.take_events();
  // The switch was on, so one click writes 0.
  EXPECT_EQ(rig.events_of("midi"), one_shot(0));
}

// [SECTION] Rack panel

TEST(RackPanel, ChoiceLabelsFromHelpTexts) {
  // The text is cut at commas, and each piece loses what stands up to its last colon, one leading
  // number, any "=" and everything from "(" or ". " on. Commas inside brackets cut as well, hence
  // "e.g" and the piece that keeps its ")". Only the first number goes, so "1 2x" gives "2x". A
  // bare sign is no number, nor is 4294967296, one past the 32-bit maximum. An empty text gives
  // one empty label.
  const struct {
    const char* help;
    std::vector<std::string> labels;
  } cases[] = {
      {"cycle length: 1 = 4 bars, 2 = 2 bars", {"4 bars", "2 bars"}},
      {"0 soft (tape), 1 tube", {"soft", "tube"}},
      {"0 tempo, 1 sidechain (ducks when its sidechain source plays, e.g. the kick, instead of on the beat)",
       {"tempo", "sidechain", "e.g", "instead of on the beat)"}},
      {"0 octave up, 1 fifth up, 2 two octaves up, 3 octave down",
       {"octave up", "fifth up", "two octaves up", "octave down"}},
      {"oversampling: 0 off (the original sound), 1 2x, 2 4x. Takes out the harsh fizz; adds (a little)",
       {"off", "2x", "4x"}},
      {"0 off, 1 on. Then more", {"off", "on"}},
      {"+3 three, + plus, - minus, 4294967296 big, 4294967295 max",
       {"three", "+ plus", "- minus", "4294967296 big", "max"}},
      {"a: b: = = x, lone", {"x", "lone"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(help_choice_labels(c.help), c.labels) << c.help;
}

TEST(RackPanel, KnobLabelsDropUnitEndings) {
  // Unit endings are taken off repeatedly, so "time_ms_ms" and "gain_db_ms" lose both. Other
  // underscores become spaces: "low_cut" keeps its second word.
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"decay_s", "DECAY"},  {"predelay_ms", "PREDELAY"}, {"low_cut", "LOW CUT"}, {"drive_db", "DRIVE"},
      {"shift_hz", "SHIFT"}, {"time_ms_ms", "TIME"},      {"gain_db_ms", "GAIN"}, {"mix", "MIX"}};
  for (const auto& c : cases) EXPECT_EQ(rack_knob_label(c.name), c.label) << c.name;
}

// Two knobs never share a caption: names that lose their unit to the same label take a word of their
// help text.
TEST(RackPanel, KnobLabelsOfARowAreUnique) {
  for (const char* kind : {"ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion"}) {
    const DeviceSpec* spec = builtin_spec(kind);
    ASSERT_NE(spec, nullptr) << kind;
    const std::vector<std::string> labels = rack_knob_labels(*spec);
    for (size_t i = 0; i < labels.size(); ++i)
      for (size_t j = i + 1; j < labels.size(); ++j) EXPECT_NE(labels[i], labels[j]) << kind;
  }
  // "low_hz" and "low_db" would both be "LOW", and likewise for "high", so these four get a second
  // word, while "drive_db" and "tone_hz" keep their short captions.
  EXPECT_EQ(rack_knob_labels(*builtin_spec("distortion")),
            (std::vector<std::string>{"DRIVE", "TONE", "MIX", "PRE", "DYNAMICS", "LOW SPLIT", "HIGH SPLIT",
                                      "LOW DRIVE", "HIGH DRIVE"}));
  EXPECT_EQ(rack_knob_labels(*builtin_spec("ott")),
            (std::vector<std::string>{"AMOUNT", "ATTACK", "RELEASE", "MAKEUP", "MIX"}));
}

TEST(RackPanel, LayoutOfKnobsAndRows) {
  EXPECT_EQ(rack_layout(0, 0, 700, 4).knob, 32.0f);
  EXPECT_EQ(rack_layout(0, 0, 701, 4).knob, 46.0f);
  // The rows move down by exactly what the knob grows, 46 - 32 = 14.
  EXPECT_FLOAT_EQ(rack_layout(0, 0, 701, 4).rows_y - rack_layout(0, 0, 700, 4).rows_y, 14.0f);
  // A cell is the width divided by the number of knobs, at most the knob plus 70: 500 / 8 = 62.5,
  // but 1000 / 2 is cut to 116. With no knobs the cell is that cap, 32 + 70 = 102, and nothing is
  // divided by zero.
  EXPECT_FLOAT_EQ(rack_layout(0, 0, 500, 8).cell, 62.5f);
  EXPECT_FLOAT_EQ(rack_layout(0, 0, 1000, 2).cell, 46 + 70);
  EXPECT_FLOAT_EQ(rack_layout(0, 100, 500, 0).cell, 102);
  EXPECT_FLOAT_EQ(rack_layout(0, 100, 500, 3).knob_y, 100 + 42 + 16);
}

TEST(RackPanel, EachKindGetsItsRowsAndAWell) {
  const struct {
    const char* kind;
    std::vector<std::string> knobs;
    size_t choices, switches;
  } cases[] = {
      {"ott", {"amount", "attack_ms", "release_ms", "makeup_db", "mix"}, 0, 0},
      {"pump", {"depth", "smooth", "mix"}, 3, 0},
      {"gater", {"depth", "smooth", "mix"}, 2, 0},
      {"shimmer", {"decay_s", "size", "damping", "shimmer", "mod", "predelay_ms", "low_cut", "mix"}, 1, 1},
      {"shifter", {"shift_hz", "feedback", "spread", "mix"}, 1, 0},
      {"autowah", {"low_hz", "range", "sensitivity", "res", "speed_ms", "mix"}, 2, 0},
      {"distortion",
       {"drive_db", "tone_hz", "mix", "pre_hz", "dynamics", "low_hz", "high_hz", "low_db", "high_db"},
       2,
       1},
  };
  for (const auto& c : cases) {
    // Run with and without a Tap, because the live marks must not change which rows, knobs or well
    // a kind gets.
    for (const bool live : {false, true}) {
      Rig rig(c.kind);
      if (live) {
        rig.tap = Tap::make(0, 2);
        for (int k = 0; k < 6; ++k) rig.tap->set_slot(k, k < 3 ? -30.0f : 0.5f);
      }
      rig.frame(-50, -50, false);
      rig.frame(-50, -50, false);
      EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Rack) << c.kind;
      std::vector<std::string> names;
      for (const KnobPlace& k : drawn_knobs()) names.push_back(k.name);
      EXPECT_EQ(names, c.knobs) << c.kind;
      // 1040 wide: C is 1004 wide, so 46-point knobs, from the left edge of C.
      ASSERT_FALSE(drawn_knobs().empty());
      EXPECT_EQ(drawn_knobs()[0].size, 46.0f);
      // Five knobs would get 200.8 points each and are cut to 116, so the first centre is 18 + 58
      // = 76. The distortion's nine get 111.6.
      const float cell = std::min(1004.0f / static_cast<float>(c.knobs.size()), 116.0f);
      EXPECT_FLOAT_EQ(drawn_knobs()[0].cx, 18 + 0.5f * cell) << c.kind;
      const RackProbe& pr = rack_probe();
      EXPECT_EQ(pr.choice_rows, c.choices) << c.kind;
      EXPECT_EQ(pr.fields, 0u) << c.kind;
      EXPECT_EQ(pr.switches, c.switches) << c.kind;
      EXPECT_TRUE(pr.well) << c.kind;
      EXPECT_FLOAT_EQ(pr.well_max.y, 640 - 16);
      // Every choice row adds 28 points, switches add none: pump, with three rows, has its well
      // start at 166 + 84 + 34 = 284, and shimmer, with one row and one switch, at 228.
      EXPECT_FLOAT_EQ(pr.well_min.y, 34 + 42 + 46 + 44 + 28.0f * static_cast<float>(c.choices) + 34)
          << c.kind;
    }
  }
}

TEST(RackPanel, ShortPanelsDropChoicesSwitchesAndTheWell) {
  // pump: rows start at 34 + 42 + 46 + 44 = 166 (C from 34), so the first choice row needs C to reach 188.
  const struct {
    // A row is 22 high and 16 points stay free at the bottom, so the first row needs 166 + 22 + 16
    // = 204. The well must be more than 70 high: with three rows, 371 leaves it 71 and 370 leaves
    // it 70.
    float height;
    size_t choices;
    bool well;
  } cases[] = {{188 + 16 - 1, 0, false},
               {188 + 16, 1, false},
               {166 + 3 * 28 + 34 + 71 + 16, 3, true},
               {166 + 3 * 28 + 34 + 70 + 16, 3, false}};
  for (const auto& c : cases) {
    Rig rig("pump");
    rig.frame(-50, -50, false, 1040, c.height);
    EXPECT_EQ(rack_probe().choice_rows, c.choices) << c.height;
    EXPECT_EQ(rack_probe().well, c.well) << c.height;
  }
  Rig rig("shimmer");
  // 21 points are left for a row of 22, so neither the choice nor the switch is drawn.
  rig.frame(-50, -50, false, 1040, 166 + 21 + 16);
  EXPECT_EQ(rack_probe().choice_rows, 0u);
  EXPECT_EQ(rack_probe().switches, 0u);
}

TEST(RackPanel, ChoiceSegmentsWriteFromTheRowMinimum) {
  Rig rig("pump");
  rig.set("rate", 7);
  rig.frame(-50, -50, false);
  rig.take_events();
  // The rate row: y 166..188 from x 96 (C.x0 18 + 78); its 15 segments share the 924 points left.
  const float seg = 924.0f / 15.0f;
  rig.click(96 + seg * 6.5f, 177);  // the seventh ("1/4"), already selected: nothing
  rig.take_events();
  EXPECT_TRUE(rig.events_of("rate").empty());
  rig.click(96 + seg / 2, 177);
  rig.take_events();
  // The rate row's values start at 1, so the first segment writes 1, not its index 0.
  EXPECT_EQ(rig.events_of("rate"), one_shot(1));  // "4 bars"
  rig.set("rate", -3);                            // below the minimum: the first segment is selected
  rig.click(96 + seg / 2, 177);
  rig.take_events();
  EXPECT_TRUE(rig.events_of("rate").empty());
  // The shape row below: index 3 writes 3, its row starting at 0.
  rig.click(96 + 86 * 3.5f, 177 + 28);
  rig.take_events();
  EXPECT_EQ(rig.events_of("shape"), one_shot(3));
}

TEST(RackPanel, AKindWithoutACatalogRowDrawsNothing) {
  Rig rig("ott");
  rig.h.frame(-50, -50, false, [&](PanelContext& ctx) {
    FxPanelArgs args{0.0, ctx, rig.state.project, rig.state, 0.0, 1};
    DeviceSnapshot snapshot = rig.h.store.snapshot();
    // Only the snapshot's kind is changed, after it was taken. The panel looks up its rows by that
    // name, finds none and must return before painting, which the unchanged vertex count shows.
    snapshot.kind = "no-such-kind";
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int before = list->VtxBuffer.Size;
    rack_panel(args, ImVec2(0, 0), ImVec2(1040, 640), snapshot, nullptr);
    EXPECT_EQ(list->VtxBuffer.Size, before);
  });
}

TEST(RackPanel, OtherKindsGetTheirRowsFieldsAndAnEmptyWell) {
  Rig rig("ott");
  int visual_vertices = 0;
  const auto draw = [&](const char* kind) {
    rig.h.frame(-50, -50, false, [&](PanelContext& ctx) {
      FxPanelArgs args{0.0, ctx, rig.state.project, rig.state, 0.0, 1};
      DeviceSnapshot snapshot = rig.h.store.snapshot();
      snapshot.kind = kind;
      rack_panel(args, ImVec2(0, 0), ImVec2(1040, 1000), snapshot, nullptr);
      // The picture of a kind without one draws nothing into its well.
      ImDrawList* list = ImGui::GetWindowDrawList();
      Painter p(list);
      const RackWell well{p,          ImVec2(0, 0), ImVec2(500, 300), ImVec2(14, 22), ImVec2(486, 278),
                          0xff6a6ad4, true,         nullptr,          args,           snapshot.track};
      // Counted after rack_panel has drawn, so the difference is what the direct call of
      // rack_visual adds and nothing from the panel itself.
      const int before = list->VtxBuffer.Size;
      rack_visual(kind, well);
      visual_vertices = list->VtxBuffer.Size - before;
    });
  };
  draw("utility");  // gain and delay knobs, polarity and mono choices
  EXPECT_EQ(rack_probe().choice_rows, 2u);
  EXPECT_EQ(rack_probe().fields, 0u);
  EXPECT_TRUE(rack_probe().well);
  EXPECT_EQ(visual_vertices, 0);
  draw("fenwyr");  // "top" names 6 of its 10 values: a numeric field
  EXPECT_GE(rack_probe().fields, 1u);
  draw("shifter");
  EXPECT_GT(visual_vertices, 0);
}

// [SECTION] Rack visuals

TEST(RackVisuals, DistortionCurves) {
  for (const float drive : {0.0f, 12.0f, 36.0f})
    EXPECT_NEAR(rack_curve_value(9, 0, drive), 0.0f, 1e-6) << drive;
  EXPECT_NEAR(rack_curve_value(4, 1.0f, 0), 1.0f, 1e-6);
  // The fold is a triangle that repeats every 4 units of input: it climbs to 1 at 1 and is back at
  // 0 by 2, so 1.5 gives 0.5.
  EXPECT_NEAR(rack_curve_value(4, 1.5f, 0), 0.5f, 1e-6);
  EXPECT_NEAR(rack_curve_value(4, 2.0f, 0), 0.0f, 1e-6);
  EXPECT_NEAR(rack_curve_value(4, -2.0f, 0), 0.0f, 1e-6);  // negative remainders wrap by 4
  EXPECT_NEAR(rack_curve_value(4, -1.5f, 0), -0.5f, 1e-6);
  for (const float x : {-0.7f, 0.0f, 0.33f}) {
    EXPECT_EQ(rack_curve_value(8, x, 30), x);
    // An index past the table gives the same as curve 9.
    EXPECT_EQ(rack_curve_value(12, x, 6), rack_curve_value(9, x, 6));
  }
  EXPECT_FLOAT_EQ(rack_curve_value(5, 0.30001f, 0), std::round(0.30001f * 4096) / 4096);
  const float steps = std::exp2(2.5f);  // 2^(12 - 9.5) steps at full drive
  // Here the drive makes the steps coarser and not the signal louder: 2^2.5 = 5.66 steps per unit,
  // so 0.3 becomes round(1.70) / 5.66 = 0.354.
  EXPECT_FLOAT_EQ(rack_curve_value(5, 0.3f, 36), std::round(0.3f * steps) / steps);
  EXPECT_NEAR(rack_curve_value(0, 0.5f, 0), std::tanh(0.5f), 1e-6);
  EXPECT_NEAR(rack_curve_value(2, 3.0f, 0), 1.0f, 1e-6);
  EXPECT_NEAR(rack_curve_value(6, 1.0f, 0), 1 - std::exp(-1.6f), 1e-6);
  EXPECT_NEAR(rack_curve_value(7, 1.0f, 0), 1.0f, 1e-6);
  // Drive 20 dB: x10 into the curve, 1/sqrt(10) out.
  EXPECT_NEAR(rack_curve_value(2, 0.05f, 20), 0.5f / std::sqrt(10.0f), 1e-6);
}

TEST(RackVisuals, PumpShapesGaterPatternsAndRates) {
  EXPECT_FLOAT_EQ(rack_shape_value(0, 0.625f), 1.0f);
  EXPECT_FLOAT_EQ(rack_shape_value(5, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(rack_shape_value(5, 0.49f), 1.0f);
  EXPECT_FLOAT_EQ(rack_shape_value(1, 0.3f), 0.0f);
  EXPECT_FLOAT_EQ(rack_shape_value(2, 2.0f), 1.0f);  // clamped to 1
  EXPECT_NEAR(rack_shape_value(4, 0.5f), 1.0f, 1e-6);
  // Shape numbers past the last one behave like shape 6.
  EXPECT_FLOAT_EQ(rack_shape_value(9, 0.25f), rack_shape_value(6, 0.25f));
  EXPECT_NEAR(rack_shape_value(6, 0.5f), 0.0f, 1e-6);

  // The steps of a 16-step bar on which each pattern is open. Pattern 11 repeats the list of 7,
  // because numbers past the end use the last pattern; pattern 1 is open throughout and is checked
  // on its own.
  const struct {
    int pattern;
    std::vector<int> open;
  } patterns[] = {{0, {0, 2, 4, 6, 8, 10, 12, 14}},
                  {2, {2, 3, 6, 7, 10, 11, 14, 15}},
                  {3, {0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15}},
                  {4, {0, 3, 6, 8, 11, 14}},
                  {5, {0, 1, 3, 5, 6, 8, 9, 11, 13, 14}},
                  {6, {0, 2, 3, 5, 7, 8, 10, 13, 14, 15}},
                  {7, {0, 1, 2, 4, 5, 7, 8, 9, 10, 12, 14}},
                  {11, {0, 1, 2, 4, 5, 7, 8, 9, 10, 12, 14}}};
  for (const auto& c : patterns)
    for (int step = 0; step < 16; ++step)
      EXPECT_EQ(rack_gate_open(c.pattern, step), std::count(c.open.begin(), c.open.end(), step) == 1)
          << c.pattern << " " << step;
  for (int step = 0; step < 16; ++step) EXPECT_TRUE(rack_gate_open(1, step));

  EXPECT_EQ(rack_rate_beats(7), 1.0);
  // The fraction is cut off, not rounded: 7.9 is still rate 7, one beat. Rates below 1 give the 16
  // beats of rate 1, and rates far above the range the shortest length, 0.125.
  EXPECT_EQ(rack_rate_beats(7.9), 1.0);
  EXPECT_EQ(rack_rate_beats(1), 16.0);
  EXPECT_EQ(rack_rate_beats(0), 16.0);
  EXPECT_EQ(rack_rate_beats(-4), 16.0);
  EXPECT_EQ(rack_rate_beats(13), 0.25);
  EXPECT_EQ(rack_rate_beats(40), 0.125);
  EXPECT_DOUBLE_EQ(rack_rate_beats(5), 4.0 / 3.0);
}

TEST(RackVisuals, SquashCurveWithFullAmount) {
  // The figures fit a lift of 0.6 dB per dB below -34, at most 18, that fades out between -60 and
  // -80: at -60 it is 26 * 0.6 = 15.6, at -64 it is 18 * 0.8 = 14.4 and at -70 it is 18 * 0.5 = 9.
  // From -34 to -16 nothing changes, and louder levels are turned down.
  const struct {
    float level, gain;
  } cases[] = {{-80, 0}, {-64, 14.4f}, {-60, 15.6f}, {-34, 0}, {-16, 0}, {0, -12}, {-70, 9}};
  for (const auto& c : cases) EXPECT_NEAR(rack_ott_gain(c.level, 1), c.gain, 1e-4) << c.level;
  float peak = -100;
  for (int L = -80; L <= 0; ++L) peak = std::max(peak, rack_ott_gain(static_cast<float>(L), 1));
  EXPECT_NEAR(peak, 15.6f, 1e-4);
  // With an amount of 0 the gain is exactly 0 at every level.
  for (int L = -80; L <= 0; L += 7) EXPECT_EQ(rack_ott_gain(static_cast<float>(L), 0), 0.0f);
}

// A legend names a colour only while something of that colour is drawn: the white "now" curves need a
// running device, the shimmer's halo a shimmer amount above 0.
TEST(RackVisuals, CaptionsNameOnlyWhatIsDrawn) {
  // A Tap alone is not enough for the "white" part: 10 in slot 0 for the autowah and 0.002 for the
  // distortion still count as nothing to show.
  const struct {
    const char* kind;
    const char* param;  // preset before the frame, or null
    double value;
    float slot0;  // the Tap's slot 0; NAN: no Tap
    const char* caption;
  } cases[] = {
      {"shimmer", nullptr, 0, NAN, "TAIL DECAY  \xC2\xB7  WHITE = THE PITCHED-UP HALO"},
      {"shimmer", "shimmer", 0.0, NAN, "TAIL DECAY"},
      {"shimmer", "freeze", 1.0, NAN, "FROZEN: THE TAIL IS HELD"},
      {"autowah", nullptr, 0, NAN, "THE FILTER'S TRAVEL"},
      {"autowah", nullptr, 0, 10.0f, "THE FILTER'S TRAVEL"},
      {"autowah", nullptr, 0, 800.0f, "THE FILTER'S TRAVEL  \xC2\xB7  WHITE = NOW"},
      {"distortion", nullptr, 0, NAN, "TRANSFER CURVE"},
      {"distortion", nullptr, 0, 0.002f, "TRANSFER CURVE"},
      {"distortion", nullptr, 0, 0.5f, "TRANSFER CURVE  \xC2\xB7  WHITE = THE PART THE SIGNAL IS USING"},
      {"pump", nullptr, 0, NAN, "LEVEL OVER ONE BAR"},
      {"shifter", nullptr, 0, NAN, "EVERY PARTIAL MOVES BY THE SAME HZ  \xC2\xB7  GREY = IN"},
  };
  for (const auto& c : cases) {
    Rig rig(c.kind);
    if (c.param) rig.set(c.param, c.value);
    // NAN is not equal to itself, so it has to be found with isnan.
    if (!std::isnan(c.slot0)) {
      rig.tap = Tap::make(0, 2);
      rig.tap->set_slot(0, c.slot0);
    }
    rig.frame(-50, -50, false);
    rig.frame(-50, -50, false);
    EXPECT_EQ(rack_probe().caption, c.caption) << c.kind << " " << c.slot0;
  }
}

// With no device the squash measures nothing: each band's gain bar stands at the floor of its level axis
// (the column's left end), not at 0 dB (its right end).
TEST(RackVisuals, SquashBarsSitAtTheFloorWithoutADevice) {
  for (const bool device : {false, true}) {
    Rig rig("ott");
    if (device) {
      rig.tap = Tap::make(0, 2);
      for (int k = 0; k < 6; ++k) rig.tap->set_slot(k, k < 3 ? 0.0f : 1.0f);  // 0 dB in, lifted 1 dB
    }
    rig.frame(-50, -50, false);
    rig.frame(-50, -50, false);
    std::vector<float> xs;
    // The draw data stays readable after the frame has been rendered, until the next one begins.
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (int l = 0; l < drawn->CmdListsCount; ++l)
      for (const ImDrawVert& v : drawn->CmdLists[l]->VtxBuffer)
        if (v.col == straight_alpha(fx_style::rack_visuals::kLifted)) xs.push_back(v.pos.x);
    ASSERT_FALSE(xs.empty()) << device;
    const RackProbe& pr = rack_probe();
    const float x0 = pr.well_min.x + fx_style::rack::kPictureInsetX;
    const float b = (pr.well_max.x - fx_style::rack::kPictureInsetX - x0) / 3.0f;
    for (const float x : xs) {
      // The remainder folds the three columns onto one. Without the added 6, a bar at the floor
      // would reach to -5, and fmod would keep that negative; with it the range starts at 1.
      const float in_column = std::fmod(x - x0 + 6.0f, b);  // a bar reaches 5 px left of its level
      if (device)
        EXPECT_GT(in_column, b - 30.0f) << x;
      else
        EXPECT_LT(in_column, 18.0f) << x;
    }
  }
}

TEST(RackVisuals, StillPanelsReuseTheirCachedCurves) {
  for (const char* kind : {"ott", "pump", "gater", "shimmer", "autowah", "distortion"}) {
    Rig rig(kind);
    rig.frame(-50, -50, false);
    const size_t cached = curve_cache_size();
    EXPECT_GT(cached, 0u) << kind;
    rig.frame(-50, -50, false);
    // The second frame must find every curve it needs. If a curve's key held anything that changes
    // from frame to frame, the cache would grow here.
    EXPECT_EQ(curve_cache_size(), cached) << kind;
  }
}

// [SECTION] Elided text and allocation

TEST(ElidedText, CutTextEndsInsideTheRectangleWithoutAllocatingOnceWarm) {
  test::FakeFrames h(test::catalog_store("ott"));
  const std::string text = "Long, lush reverb with a pitch-shifted halo fed back into the tail";
  const struct {
    float width;
    bool cut;
  } cases[] = {{2000, false}, {150, true}, {4, true}};
  for (const auto& c : cases) {
    float right = 0;
    int vertices = 0;
    // Starts at 1, so the check for 0 fails if the drawing callback never ran.
    uint64_t allocations = 1;
    // Every frame overwrites the figures, so only the third is judged, after the first two have
    // warmed the glyphs and buffers.
    for (int frame = 0; frame < 3; ++frame)
      h.frame(-50, -50, false, [&](PanelContext&) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        Painter p(list);
        const int before = list->VtxBuffer.Size;
        const AllocationProbe probe;
        paint_text_elided(p, ImGui::GetFont(), ImVec2(10, 10), ImVec2(10 + c.width, 30), text, 13.0f,
                          0xffffffff);
        allocations = probe.allocations();
        vertices = list->VtxBuffer.Size - before;
        right = 0;
        for (int i = before; i < list->VtxBuffer.Size; ++i) right = std::max(right, list->VtxBuffer[i].pos.x);
      });
    // Each visible character is one quad of four vertices and a space draws none, so uncut text
    // has a known vertex count.
    const int full =
        4 * static_cast<int>(std::count_if(text.begin(), text.end(), [](char ch) { return ch != ' '; }));
    if (c.cut) {
      EXPECT_LT(vertices, full) << c.width;
      EXPECT_GT(vertices, 0) << c.width;  // at least the ellipsis
      // At 4 points wide the ellipsis itself may not fit, so only its presence is checked there.
      if (c.width > 20) {
        EXPECT_LE(right, 10 + c.width) << c.width;
      }
    } else {
      EXPECT_EQ(vertices, full);
    }
    if (alloc_counting_available()) {
      EXPECT_EQ(allocations, 0u) << c.width;
    }
  }
}

TEST(InstrumentRackPanels, AWarmPanelAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the heap is not counted in this build";
  for (const char* row :
       {"synth", "drums", "peregal", "ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion"}) {
    Rig rig(row);
    // A Tap with every readout up, so that the live parts draw: the synth's scope, lit pads, the rolling
    // stutter and the build, the pictures' live marks.
    rig.tap = Tap::make(1, 8192);
    for (int i = 0; i < 8192; ++i)
      tap_ring_push(rig.tap->ring(0), 0.4f * std::sin(0.03f * static_cast<float>(i)));
    for (int k = 0; k < 12; ++k) rig.tap->set_slot(k, 0.6f);
    // Slot 0 means something different to each panel, and 300 is large enough to count as active
    // for all of them. It overwrites the 0.6 from the loop, so it has to come after it.
    rig.tap->set_slot(0, 300.0f);  // voices, a tape speed, a cutoff
    rig.tap->set_slot(2, 2.0f);    // the stutter division
    rig.playhead = 1.3;
    // Twenty frames fill the caches and let buffers reach their size. Each frame overwrites
    // rig.allocations, so only the one after them is judged.
    for (int i = 0; i < 20; ++i) rig.frame(-50, -50, false);
    rig.frame(-50, -50, false);
    EXPECT_EQ(rig.allocations, 0u) << row;
  }
}

}  // namespace
}  // namespace vq
