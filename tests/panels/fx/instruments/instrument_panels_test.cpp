// The synth and drums panels without a window: their layout, pictures and value rules, and what their
// controls write through a fake port.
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
#include "panels/fx/single_effect.h"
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
using test::Written;
using test::written;

// Numeric checks of the synth and drums helpers alternate with whole frames drawn and clicked
// through a Rig. The frame tests share one order: set the parameters, draw with the pointer parked
// at (-50, -50), call take_events, act with the pointer, call take_events again, then read
// events_of or the live value. Pointer targets come from the layout functions or from the list of
// drawn knobs, so a change of geometry moves the targets with it. Expected values are written as
// formulas where the arithmetic is the rule under test.
TEST(SynthPanel, LayoutSwitchesAtExactly780) {
  const struct {
    float width;
    float pad, knob;
  } cases[] = {{779, 8, 30}, {780, 12, 44}, {1280, 12, 44}};
  for (const auto& c : cases) {
    // Worked at 780 by 560: strip_top = 560 - 12 - (42 + 44) = 462, cards_bottom = 454, and each
    // of the three cards is (780 - 24 - 16) / 3 = 246.67 wide, with 8 points between neighbours.
    const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(c.width, 560));
    EXPECT_EQ(l.pad, c.pad) << c.width;
    EXPECT_EQ(l.knob, c.knob) << c.width;
    EXPECT_FLOAT_EQ(l.strip_top, 560 - c.pad - (42 + c.knob));
    EXPECT_FLOAT_EQ(l.cards_bottom, l.strip_top - 8);
    const float w = (c.width - 2 * c.pad - 16) / 3;
    EXPECT_FLOAT_EQ(l.card_width, w);
    EXPECT_FLOAT_EQ(l.card_x(2), c.pad + 2 * (w + 8));
    // The knob pitch is a seventh of the padded width, capped at the knob size plus 62. The cap
    // decides in all three cases: at 1280 a seventh is 179.4 but the pitch is 106, so the group of
    // seven is centred and its first knob sits at 640 - 371 + 53 = 322.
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
    // Seven entries after two frames also show that the list describes the latest frame and does
    // not grow from one to the next. The assertion stops the test before the loop could index past
    // a shorter list.
    ASSERT_EQ(drawn_knobs().size(), 7u) << width;
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(drawn_knobs()[i].name, names[i]);
      // 780 itself belongs to the wide layout, as in synth_layout, so the drawn size and the
      // computed positions have to switch at the same width.
      EXPECT_EQ(drawn_knobs()[i].size, width >= 780 ? 44.0f : 30.0f);
      EXPECT_FLOAT_EQ(drawn_knobs()[i].cx, l.knob_x(i));
      EXPECT_FLOAT_EQ(drawn_knobs()[i].cy, l.knob_y);
    }
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Synth);
  }
  // Degenerate rectangles draw without failing.
  for (const ImVec2 size : {ImVec2(120, 90), ImVec2(0, 0), ImVec2(30, 400)}) {
    // There is nothing to compare here: the case passes when the frame completes. The pointer at
    // (10, 10) lies inside the two non-empty rectangles, so hover code runs there too.
    Rig rig("synth");
    rig.frame(10, 10, false, size.x, size.y);
  }
}

TEST(SynthPanel, WaveLabelsAndShapes) {
  // The two widths are neighbours, which pins the change from short to full labels between 230 and
  // 231.
  EXPECT_EQ(synth_wave_labels(230)[1], "Sq");
  EXPECT_EQ(synth_wave_labels(231)[1], "Square");
  EXPECT_EQ(synth_wave_labels(231)[3], "Triangle");
  // A stored wave value may be fractional or out of range. It is rounded to the nearest index and
  // held to 0..3, so 2.6 gives 3, -1 gives 0 and 7 gives 3.
  EXPECT_EQ(synth_wave_index(2.6), 3);
  EXPECT_EQ(synth_wave_index(-1), 0);
  EXPECT_EQ(synth_wave_index(7), 3);
  // Phase runs over 0..1. Wave 0 is a ramp rising from -1 (2 x 0.75 - 1 = 0.5), wave 1 flips to -1
  // at exactly 0.5, wave 2 is a sine, and wave 3 starts at its top, reaches the bottom halfway and
  // is back at 0 by 0.75.
  const struct {
    int n;
    float phase, v;
  } cases[] = {{0, 0.0f, -1.0f},  {0, 0.75f, 0.5f}, {1, 0.49f, 1.0f}, {1, 0.5f, -1.0f}, {2, 0.25f, 1.0f},
               {2, 0.75f, -1.0f}, {3, 0.0f, 1.0f},  {3, 0.5f, -1.0f}, {3, 0.75f, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(synth_wave_value(c.n, c.phase), c.v, 1e-6) << c.n << " " << c.phase;
}

TEST(SynthPanel, EnvelopeGivesTheSustainAtLeastFiftyMs) {
  // Times adding up to 125 ms are short enough to get the floor of 50; the second set adds up to
  // 800 ms and gets 200, above the floor.
  EXPECT_FLOAT_EQ(synth_envelope_hold(5, 20, 100), 50.0f);
  EXPECT_FLOAT_EQ(synth_envelope_hold(400, 200, 200), 200.0f);
  // Point 0 is the start, 1 the peak, 1 to 25 the decay, 26 the end of the hold and 50 the end of
  // the release. y grows downwards, so full level is y 0 and silence is y 100.
  const auto pts = synth_envelope_points(10, 40, 0.5f, 50, ImVec2(0, 0), ImVec2(150, 100));
  // total = 10 + 40 + 50 + 50 ms over 150 points: one point per ms.
  EXPECT_FLOAT_EQ(pts[0].x, 0);
  EXPECT_FLOAT_EQ(pts[0].y, 100);
  EXPECT_FLOAT_EQ(pts[1].x, 10);
  EXPECT_FLOAT_EQ(pts[1].y, 0);
  EXPECT_FLOAT_EQ(pts[25].x, 50);
  // The decay curve still has exp(-4), about 1.8%, of its drop left at its last point: the level
  // is 0.509 and y is 49.08. Point 26 then lands on the sustain level exactly, at y 50.
  EXPECT_NEAR(pts[25].y, 100 - 100 * (0.5f + 0.5f * std::exp(-4.0f)), 1e-3);
  EXPECT_FLOAT_EQ(pts[26].x, 100);
  EXPECT_FLOAT_EQ(pts[26].y, 50);
  EXPECT_FLOAT_EQ(pts[50].x, 150);
  // The release also ends slightly short of silence: 50 x exp(-6.9) is about 0.05, so y is 99.95
  // and not 100.
  EXPECT_NEAR(pts[50].y, 100 - 50 * std::exp(-6.9f), 1e-3);
}

TEST(SynthPanel, HandleSitsOnTheLogAxisAtThePeakHeight) {
  const float x0 = 100, w = 300, T = 20, G = 220;  // 0 dB line at 100; 24 dB is 60 points
  EXPECT_NEAR(synth_handle_centre(6000, 1, x0, w, T, G).y, 100, 1e-4);
  // Resonance is a linear gain drawn in dB at 2.5 points per dB: 20 log10(8) = 18.06 dB lifts the
  // handle 45.2 points, to y 54.8. A resonance below 1 puts it under the 0 dB line.
  EXPECT_NEAR(synth_handle_centre(6000, 8, x0, w, T, G).y, 100 - 60 * 18.0618f / 24, 1e-3);
  EXPECT_NEAR(synth_handle_centre(6000, 0.3, x0, w, T, G).y, 100 + 60 * 10.4576f / 24, 1e-3);
  // Both fractions fit a log axis from 30 Hz to 20 kHz: log(60 / 30) / log(20000 / 30) = 0.107 and
  // log(18000 / 30) / log(20000 / 30) = 0.984.
  EXPECT_NEAR((synth_handle_centre(60, 1, x0, w, T, G).x - x0) / w, 0.107, 5e-4);
  EXPECT_NEAR((synth_handle_centre(18000, 1, x0, w, T, G).x - x0) / w, 0.984, 5e-4);
  // Dragging follows the axis: the handle moves with the pointer.
  EXPECT_NEAR(synth_cutoff_after(1000, 0, w), 1000, 1e-9);
  // A round trip through both functions: the cutoff after a move of 40 points must place the
  // handle 40 points further right. Changing the axis in only one of them breaks this.
  const double moved = synth_cutoff_after(1000, 40, w);
  EXPECT_NEAR(synth_handle_centre(moved, 1, x0, w, T, G).x - synth_handle_centre(1000, 1, x0, w, T, G).x, 40,
              1e-3);
  // Up is negative y and raises the resonance by a ratio, not a fixed amount: 100 points multiply
  // it by exp(1.2), about 3.32, so 2 becomes 6.64.
  EXPECT_NEAR(synth_resonance_after(2, -100), 2 * std::exp(1.2), 1e-12);
}

TEST(SynthPanel, ScopeStartsAtTheFirstRisingCrossing) {
  std::vector<float> s(2048, -0.5f);
  EXPECT_EQ(synth_scope_start(s), 0u);  // none: the oldest sample
  // Starting no later than the first 1024 samples leaves at least 1024 of the 2048 to draw after
  // the start, so this rise is ignored.
  s[1500] = 0.5f;                       // only past the first 1024 samples
  EXPECT_EQ(synth_scope_start(s), 0u);
  // Index 5 is not a crossing because 0 is not positive. Index 6 is, since its predecessor is not
  // above 0 and it is itself above 0.
  s[5] = 0.0f;
  s[6] = 0.25f;  // 0 then positive counts
  EXPECT_EQ(synth_scope_start(s), 6u);
}

TEST(SynthPanel, LiveSamplesNeedSoundingVoicesAndSound) {
  std::array<float, 2048> s;
  // Starts at a value the signal does not have, so the 0.3 expected further down must have been
  // written by the call.
  float peak = 1;
  EXPECT_FALSE(synth_live_samples(nullptr, s, peak));
  const auto tap = Tap::make(1, 8192);
  // 3000 pushes are more than the 2048 samples read, and 0.05 radians per sample gives about 16
  // periods in that span, so the measured peak comes very close to 0.3.
  for (int i = 0; i < 3000; ++i) tap_ring_push(tap->ring(0), 0.3f * std::sin(0.05f * static_cast<float>(i)));
  // The ring already holds audible samples, so slot 0 alone decides here: 0.4 is refused and 1.0
  // is accepted.
  tap->set_slot(0, 0.4f);
  EXPECT_FALSE(synth_live_samples(tap.get(), s, peak));
  tap->set_slot(0, 1.0f);
  EXPECT_TRUE(synth_live_samples(tap.get(), s, peak));
  EXPECT_NEAR(peak, 0.3f, 1e-3);
  const auto silent = Tap::make(1, 8192);
  silent->set_slot(0, 3.0f);
  // The opposite case: slot 0 reads 3, but a level of 0.00005 counts as silence, so the voices
  // alone are not enough.
  for (int i = 0; i < 4096; ++i) tap_ring_push(silent->ring(0), 0.00005f);
  EXPECT_FALSE(synth_live_samples(silent.get(), s, peak));
}

TEST(SynthPanel, FadedColoursScaleEveryChannel) {
  // Each byte, alpha included, is multiplied by 45 / 255 and rounded to nearest: 255 gives 45
  // (2d), 200 gives 35 (23), 179 gives 31.6 and so 32 (20), 79 gives 14 (0e).
  EXPECT_EQ(fade_colour(0xffc8b34f, 45), 0x2d23200eu);
  EXPECT_EQ(fade_colour(0xffc8b34f, 5), 0x05040402u);
  EXPECT_EQ(fade_colour(0xff6a6ad4, 255), 0xff6a6ad4u);
  EXPECT_EQ(fade_colour(0xff6a6ad4, 0), 0u);
}

TEST(SynthPanel, OneDragOfTheHandleWritesCutoffAndResonance) {
  Rig rig("synth");
  rig.set("cutoff", 1000);
  rig.set("resonance", 2);
  rig.frame(-50, -50, false);
  rig.take_events();
  // The size must equal the one the rig draws at when none is passed, because the handle position
  // below is computed from this layout and the drag has to start on the drawn handle.
  const SynthLayout l = synth_layout(ImVec2(0, 0), ImVec2(1040, 640));
  const float x2 = l.card_x(2), w = l.card_width;
  const ImVec2 h = synth_handle_centre(1000, 2, x2, w, l.top, l.cards_bottom);
  const float dx = 30, dy = -25;
  rig.drag(h, ImVec2(h.x + dx, h.y + dy));
  rig.take_events();
  // With cards 333.3 wide, 30 points right turn 1000 Hz into about 1795 Hz, which snaps to 1800.
  // The 25 points up turn resonance 2 into 2 x exp(0.3) = 2.6997, which snaps to 2.70.
  const double cutoff = std::round(synth_cutoff_after(1000, dx, w) / 10) * 10;  // 10 Hz steps above 1 kHz
  const double resonance = std::round(synth_resonance_after(2, dy) / 0.01) * 0.01;
  const Written c = written(rig.events_of("cutoff"));
  const Written r = written(rig.events_of("resonance"));
  // One pointer drag drives two parameters, and each needs its own single gesture around its
  // writes; both must be closed once the drag is over.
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
  // Far past both ends: unclamped, the resonance would be 7 x exp(3.6), about 256. The cutoff ends
  // at 18000, short of the end of the drawn axis, so the parameter's range is the limit and not
  // the graph.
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
  // Four equal segments fill the card less 8 points on each side; 2.5 segments in is the middle of
  // the third, index 2.
  const float seg = (w - 16) / 4;
  rig.click(x0 + 8 + 2.5f * seg, y);  // "Sine"
  rig.take_events();
  // The whole event list is compared, so a second write or a gesture meant for drags would fail as
  // well.
  EXPECT_EQ(rig.events_of("wave"), one_shot(2));
}

TEST(SynthPanel, KnobDragsWriteExactValues) {
  // "up" is the distance dragged upwards in points, with 190 points covering the full range: 0.7 +
  // 47.5 / 190 = 0.95 and -12 + 42 x 19 / 190 = -7.8. A negative value drags down.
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
    // The centre is copied before the drag, whose own frames draw the knobs again.
    const ImVec2 at(k->cx, k->cy);
    rig.take_events();
    rig.drag(at, ImVec2(at.x, at.y - c.up));
    rig.take_events();
    const Written got = written(rig.events_of(c.name));
    EXPECT_TRUE(got.one_gesture) << c.name;
    EXPECT_NEAR(got.last, c.want, 1e-9) << c.name;
    EXPECT_NEAR(rig.h.live(c.name), c.want, 1e-9) << c.name;
  }
}

TEST(DrumsPanel, LayoutAndPadOrder) {
  const DrumsLayout l = drums_layout(ImVec2(0, 0), ImVec2(800, 300));
  // d is held between 150 and 200: a height of 260 gives the lower limit, 1000 the upper, and 300
  // falls between them.
  EXPECT_FLOAT_EQ(l.d, 156);
  EXPECT_FLOAT_EQ(l.pads_max.y, 300 - 156 - 6);
  ImVec2 a, b;
  drums_pad_rect(l, 0, a, b);
  // The pad area ends at y 138. Less the 36 point header and the insets, 84 points remain for two
  // rows of 42, and 2.5 points of margin on each side leave 37.
  EXPECT_FLOAT_EQ(b.y - a.y, 37);  // tall enough for the note
  EXPECT_FLOAT_EQ(a.x, 10 + 8 + 2.5f);
  EXPECT_FLOAT_EQ(b.y, 138 - 8 - 2.5f);  // kick at the bottom left
  // Twelve pads in two rows of six, numbered from the bottom left: 0 to 5 along the bottom, 6
  // directly above 0, and 11 at the top right.
  ImVec2 c, d;
  drums_pad_rect(l, 11, c, d);
  EXPECT_FLOAT_EQ(d.x, 800 - 10 - 8 - 2.5f);  // perc at the top right
  EXPECT_FLOAT_EQ(c.y, 10 + 36 + 2.5f);
  drums_pad_rect(l, 6, c, d);
  EXPECT_FLOAT_EQ(c.x, a.x);  // the low tom above the kick
  EXPECT_LT(d.y, a.y);
  const DrumsLayout small = drums_layout(ImVec2(0, 0), ImVec2(800, 260));
  // With the same insets the pad area now ends at 104, leaving (104 - 8 - 46) / 2 - 5 = 20 points
  // per pad.
  drums_pad_rect(small, 3, a, b);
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
        EXPECT_GE(k.size, 24.0f);
        EXPECT_LE(k.size, 44.0f);
        // The five knobs sit in the middle of equal cells. The second row holds six smaller knobs,
        // and only their sizes and height are checked.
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
  // Light is 2.2 times the glow, capped at 1: 0.455 is just enough for full light and 0.25 gives
  // 0.55.
  EXPECT_EQ(drums_light(0.455f), 1.0f);
  EXPECT_NEAR(drums_light(0.25f), 0.55f, 1e-6);
  Rig rig("drums");
  rig.tap = Tap::make(0, 2);
  rig.tap->set_slot(0, 1.0f);
  rig.tap->set_slot(11, 0.3f);
  rig.frame(-50, -50, false, 1280, 778);
  EXPECT_EQ(rig.state.drum_glow[0], 1.0f);
  EXPECT_FLOAT_EQ(rig.state.drum_glow[11], 0.3f);
  EXPECT_EQ(rig.state.drum_glow[5], 0.0f);
  rig.tap->set_slot(0, 0.0f);
  int full = 0, lit = 0;
  // Each silent frame multiplies the glow by 0.86. Frame 5 leaves 0.470, light 1.03, and frame 6
  // only 0.89; frame 20 gives 0.108 and frame 21 gives 0.093. The light only falls, so each
  // variable ends on the last frame that met its limit.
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
  EXPECT_FLOAT_EQ(rig.state.drum_glow[4], 0.43f);
}

TEST(DrumsPanel, KitChoiceRoundsAndWritesOnce) {
  const DrumsLayout l = drums_layout(ImVec2(0, 0), ImVec2(1280, 778));
  // The choice starts 40 points into the pad area and is capped at 344, so here it is 304 points
  // wide with segments of 76.
  const float x0 = l.pads_min.x + 40, x1 = std::min(l.pads_max.x - 8, l.pads_min.x + 344);
  const float seg = (x1 - x0) / 4, y = l.pads_min.y + 17;
  Rig rig("drums");
  // 2.6 rounds to 3, so the fourth segment already counts as chosen and clicking it must write
  // nothing.
  rig.set("kit", 2.6);  // Dusty
  rig.frame(-50, -50, false, 1280, 778);
  rig.take_events();
  rig.click(x0 + 3.5f * seg, y, 1280, 778);
  rig.take_events();
  EXPECT_TRUE(rig.events_of("kit").empty());
  rig.click(x0 + 0.5f * seg, y, 1280, 778);
  rig.take_events();
  EXPECT_EQ(rig.events_of("kit"), one_shot(0));
  // -1 is shown as index 0, so a click on the first segment is again no change, and the stored
  // value is left as it is.
  rig.set("kit", -1);  // Studio
  rig.click(x0 + 0.5f * seg, y, 1280, 778);
  rig.take_events();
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
  // The frame size is passed again so that the knob stays where it was found. A tenth of the
  // travel adds 3.6, a tenth of a 36 dB range.
  rig.drag(ImVec2(k->cx, k->cy), ImVec2(k->cx, k->cy - 19), 6, 1280, 778);  // a tenth of 190 points
  rig.take_events();
  const Written w = written(rig.events_of("kick_db"));
  EXPECT_TRUE(w.one_gesture);
  EXPECT_NEAR(w.last, 3.6, 1e-9);
  EXPECT_NEAR(rig.h.live("kick_db"), 3.6, 1e-9);
}

}  // namespace
}  // namespace vq
