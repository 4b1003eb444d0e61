// The voice, rider and resonance panels: their rules, the drags of the rider's level handles and the
// resonance focus edges (the last movement before the release is kept), the resonance band frame taken
// whole from the ring, and drawing at narrow and wide sizes.
#include "panels/fx/vocal/vocal_panels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "panels/fx/card_layout.h"
#include "panels/param/access.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"
#include "tests/panels/fx/vocal/vocal_rig.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::VocalRig;

// Names keep the order of drawn_knobs(), so comparing them with a literal list checks the order of
// the knobs as well as their presence. Call it after the frame under test.
std::vector<std::string> knob_names() {
  std::vector<std::string> names;
  for (const auto& k : drawn_knobs()) names.push_back(k.name);
  return names;
}

// Presses at `from`, moves by `step` per frame for `moves` frames of `dt` seconds, then releases in the next
// frame without moving.
void drag(VocalRig& rig, ImVec2 from, ImVec2 step, int moves, float dt, bool shift = false) {
  // The button is up in this first frame, so the next one is seen as a fresh press at `from`.
  rig.frame(from.x, from.y, false, 900, 600, shift, dt);
  rig.frame(from.x, from.y, true, 900, 600, shift, dt);
  ImVec2 at = from;
  for (int i = 0; i < moves; ++i) {
    at = ImVec2(at.x + step.x, at.y + step.y);
    rig.frame(at.x, at.y, true, 900, 600, shift, dt);
  }
  // The pointer stays where the last move left it. A value held back by the send interval can
  // therefore reach the parameter only through the release itself.
  rig.frame(at.x, at.y, false, 900, 600, shift, dt);
}

// ---- voice ----

TEST(VoicePanel, ViewStartsFromThePitchThenFollowsTheVoice) {
  const std::vector<float> silent(360, 0.0f);
  float centre = 0.0f, span = 0.0f;
  // A span of zero marks a view that has not been set up yet, and only then does the pitch
  // argument choose the centre.
  voice_view_step(centre, span, silent, silent, -12.0, 0.016f);
  EXPECT_EQ(centre, 51.0f);
  EXPECT_EQ(span, 20.0f);
  // The pitch goes from -12 to 3 here, but the span is already 20, so the centre must not jump.
  voice_view_step(centre, span, silent, silent, 3.0, 0.016f);  // a silent voice leaves it
  EXPECT_EQ(centre, 51.0f);
  std::vector<float> sung(360, 0.0f), out(360, 0.0f);
  sung[3] = 60.0f;
  out[4] = 64.0f;
  float c2 = 0.0f, s2 = 0.0f;
  // The sung 60 and the output 64 sit at different indices with zeros around them. The centre is
  // their midpoint, 62, so the zeros must not be averaged in.
  voice_view_step(c2, s2, sung, out, 0.0, 0.016f);
  EXPECT_EQ(c2, 62.0f);
  EXPECT_EQ(s2, 14.0f);
  // A step of zero seconds must leave the centre exactly where it was.
  voice_view_step(c2, s2, sung, out, 0.0, 0.0f);
  EXPECT_EQ(c2, 62.0f);
}

TEST(VoicePanel, PitchKnobText) {
  // Values very close to zero lose both sign and decimal: 0.004 reads "0 st", while 0.04 still
  // gets the signed format and rounds to "+0.0 st".
  EXPECT_EQ(voice_pitch_text(0.004, false, 9), "0 st");
  EXPECT_EQ(voice_pitch_text(0.04, false, 9), "+0.0 st");
  EXPECT_EQ(voice_pitch_text(3.0, false, 9), "+3.0 st");
  // 7.25 is exact in binary, so one decimal is a true tie, and it goes to the even digit: 7.2, not
  // 7.3.
  EXPECT_EQ(voice_pitch_text(-7.25, false, 9), "-7.2 st");
  // In robot mode the semitones are not shown. The last argument names the note counted from C as
  // 0, so 9 is A and 1 is C#.
  EXPECT_EQ(voice_pitch_text(3.0, true, 9), "ROBOT A");
  EXPECT_EQ(voice_pitch_text(3.0, true, 1), "ROBOT C#");
}

TEST(VoicePanel, KeyAndLookAheadCaptions) {
  char text[64];
  // With `follow` set the project's key and scale are used, otherwise the numeric parameters. An
  // unknown scale name still keeps the project's key A, although key 0 would be C. An unknown key
  // name drops both project values, so "H?" with "major" falls back to 7 and 10, which is G BLUES.
  const struct {
    bool follow;
    const char *pkey, *pscale;
    double key, scale;
    const char* caption;
  } keys[] = {
      {true, "C", "major", 9, 1, "KEY C MAJOR"},
      {false, "C", "major", 9, 1, "KEY A MINOR"},
      {false, "C", "major", 13.2, 40, "KEY B MELODIC MINOR"},  // both clamped
      {true, "A", "no such scale", 0, 0, "KEY A CHROMATIC"},
      {true, "H?", "major", 7, 10, "KEY G BLUES"},
  };
  // The caption function fills `text` and returns the length. Both happen before the string
  // constructor copies that many characters.
  for (const auto& k : keys)
    EXPECT_EQ(
        std::string(text, voice_key_caption(k.follow, k.pkey, k.pscale, k.key, k.scale, text, sizeof text)),
        k.caption)
        << k.pkey << " " << k.key;
  // The plug-in's project view has no key: the device quantizes to its own, which the caption names.
  const ProjectInfo plugin;
  EXPECT_EQ(std::string(text, voice_key_caption(true, plugin.key, plugin.scale, 2, 1, text, sizeof text)),
            "KEY D MINOR");
  const auto ahead = [&](const ParamMap& m, double rate) {
    return std::string(text, voice_lookahead_caption(m, rate, text, sizeof text));
  };
  EXPECT_EQ(ahead({{"mode", 0}, {"voice", 1}}, 48000), "NO LATENCY");
  EXPECT_EQ(ahead({{"mode", 1}, {"voice", 1}}, 48000), "LOOK-AHEAD 16 MS");
  EXPECT_EQ(ahead({{"mode", 1}, {"voice", 2}}, 44100), "LOOK-AHEAD 10 MS");
  // Six bytes hold five characters and the terminator. The returned length must be the cut one, 5,
  // or the string would take in characters that were never written.
  EXPECT_EQ(std::string(text, voice_key_caption(true, "C", "major", 0, 0, text, 6)), "KEY C");  // cut to fit
}

TEST(VoicePanel, EnvelopeHasItsFormantsAndFallingTilt) {
  // Each formant is a local peak; the tilt falls 6 dB an octave far from them.
  for (const float f : {700.0f, 2700.0f}) {
    // The lower neighbour is the harder test, because the falling tilt lifts it: at 700 Hz the
    // formant must still rise above the curve at 595 Hz.
    EXPECT_GT(voice_envelope_db(f), voice_envelope_db(f * 0.85f)) << f;
    EXPECT_GT(voice_envelope_db(f), voice_envelope_db(f * 1.15f)) << f;
  }
  EXPECT_NEAR(voice_envelope_db(100.0f) - voice_envelope_db(200.0f), 6.0f, 0.01f);
}

// 779 and 780 are the two sides of the switch from the narrow to the wide layout, seen in the knob
// size of 30 or 40.
TEST(VoicePanel, DrawsNarrowAndWide) {
  VocalRig rig("voice");
  for (const float width : {779.0f, 780.0f}) {
    // Clearing the span makes the view start afresh at this width. Without it the second pass
    // would only see the centre and span left by the first.
    rig.state.voice_span = 0.0f;
    rig.frame(-10, -10, false, width, 520);
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Voice);
    EXPECT_EQ(rig.state.voice_centre, 57.0f);
    EXPECT_EQ(rig.state.voice_span, 14.0f);
    EXPECT_EQ(knob_names(), (std::vector<std::string>{"drive_db", "mix", "output_db"}));
    for (const auto& k : drawn_knobs()) EXPECT_EQ(k.size, width >= 780 ? 40.0f : 30.0f);
  }
}

// ---- rider ----

TEST(RiderPanel, HandleValueFromTheWholeTravel) {
  // The travel of 132 pixels stands for 66 dB, so one pixel is 0.5 dB, and moving up (negative)
  // raises the level. From -18, 20 pixels up add 10 dB and give -8; with Shift they add 2.5 dB and
  // give -15.5.
  EXPECT_DOUBLE_EQ(rider_handle_value(-18, -66, false, 132, -40, -6), -6.0);  // clamped at the top
  EXPECT_DOUBLE_EQ(rider_handle_value(-18, -20, false, 132, -40, -6), -8.0);
  EXPECT_DOUBLE_EQ(rider_handle_value(-18, -20, true, 132, -40, -6), -15.5);  // a quarter with Shift
  EXPECT_DOUBLE_EQ(rider_handle_value(-18, 13, false, 132, -40, -6), -24.5);  // -24.5 after rounding
  EXPECT_DOUBLE_EQ(rider_handle_value(-50, 500, false, 132, -80, -20), -80.0);
  // The axis runs from 0 dB at the top to -66 dB at the bottom. Between 10 and 76 that is one
  // pixel per dB, so -33 lands at 43, and -80 stops at the bottom edge.
  EXPECT_FLOAT_EQ(rider_level_y(0, 10, 76), 10.0f);
  EXPECT_FLOAT_EQ(rider_level_y(-33, 10, 76), 43.0f);
  EXPECT_FLOAT_EQ(rider_level_y(-80, 10, 76), 76.0f);
}

// Where the tests press the rider's handles: the middle of the graph across, and the top and
// bottom of the level axis.
struct RiderGeometry {
  float x, top, bottom;
};
// Works out the rider's level area for a 900 by 600 panel, the size used by drag() and by default
// in VocalRig::frame(). It repeats the panel's own layout figures, so a change to either must be
// made in both, or the presses miss the handles.
RiderGeometry rider_geometry() {
  const CardLayout l = card_layout(ImVec2(0, 0), ImVec2(900, 600), 170.0f);
  // The strip below the level area takes 34 % of what is left under the top 21 pixels, but at
  // least 40. With 300 pixels left it takes 102.
  const float L = std::max(0.34f * (l.graph_max.y - l.graph_min.y - 21.0f), 40.0f);
  return {(l.graph_min.x + l.graph_max.x) * 0.5f, l.graph_min.y + 21.0f, l.graph_max.y - L - 1.0f};
}

TEST(RiderPanel, HandlesKeepTheirFinalValue) {
  // Moves every 10 ms, sends at most every 33 ms: the last two moves come after the last send.
  const struct {
    const char* name;
    double start;
    float step;
    int moves;
    bool shift;
  } cases[] = {
      {"target_db", -18, -3, 10, false}, {"gate_db", -50, 2.5f, 10, false}, {"target_db", -18, -5, 6, true}};
  for (const auto& c : cases) {
    VocalRig rig("rider");
    const RiderGeometry g = rider_geometry();
    const float y = rider_level_y(static_cast<float>(c.start), g.top, g.bottom);
    rig.frame(-10, -10, false);
    // Called only to discard events from the first frame, so that the list read later holds the
    // drag alone.
    rig.events_of(c.name);
    drag(rig, ImVec2(g.x, y), ImVec2(0, c.step), c.moves, 0.01f, c.shift);
    const ParamSpec* spec = catalog_param("rider", c.name);
    ASSERT_NE(spec, nullptr);
    // The expected value comes from the whole distance in one call. Rounding after every step
    // instead could drift away from it.
    const double want = rider_handle_value(c.start, c.step * static_cast<float>(c.moves), c.shift,
                                           g.bottom - g.top, spec->min, spec->max);
    // If the expected value equalled the start, a drag that did nothing would pass.
    EXPECT_NE(want, c.start) << c.name;
    EXPECT_DOUBLE_EQ(rig.live(c.name), want) << c.name;
    const auto events = rig.events_of(c.name);
    // Begin, one value and end are the least a drag can send. Stopping here also keeps the index
    // `size() - 2` below valid.
    ASSERT_GE(events.size(), 3u) << c.name;
    EXPECT_EQ(events.front().first, test::GestureBegin);
    EXPECT_EQ(events.back().first, test::GestureEnd);
    // The final value must come before the gesture ends, not after it.
    EXPECT_EQ(events[events.size() - 2], std::make_pair(static_cast<int>(test::SetValue), want));
    int begins = 0, ends = 0;
    // Checking the first and last events alone would miss a gesture that was closed and reopened
    // during the drag.
    for (const auto& e : events) {
      begins += e.first == test::GestureBegin;
      ends += e.first == test::GestureEnd;
    }
    EXPECT_EQ(begins, 1) << c.name;
    EXPECT_EQ(ends, 1) << c.name;
  }
}

TEST(RiderPanel, AMoveInTheFrameOfTheReleaseCounts) {
  VocalRig rig("rider");
  const RiderGeometry g = rider_geometry();
  const float y = rider_level_y(-18, g.top, g.bottom);
  rig.frame(g.x, y, false);
  rig.frame(g.x, y, true);
  rig.frame(g.x, y - 10, true);
  rig.frame(g.x, y - 40, false);  // the last move and the release in one frame
  const double want = rider_handle_value(-18, -40, false, g.bottom - g.top, -40, -6);
  // Makes sure the two positions give different values, so the check below can tell whether the
  // last 30 pixels were used.
  EXPECT_NE(want, rider_handle_value(-18, -10, false, g.bottom - g.top, -40, -6));
  EXPECT_DOUBLE_EQ(rig.live("target_db"), want);
}

TEST(RiderPanel, ADragBackToTheStartStillEndsThere) {
  VocalRig rig("rider");
  const RiderGeometry g = rider_geometry();
  const float y = rider_level_y(-18, g.top, g.bottom);
  rig.frame(g.x, y, false, 900, 600, false, 0.05f);
  rig.frame(g.x, y, true, 900, 600, false, 0.05f);
  rig.frame(g.x, y - 30, true, 900, 600, false, 0.05f);  // sent
  rig.frame(g.x, y, true, 900, 600, false, 0.01f);       // back, too soon to send
  rig.frame(g.x, y, false, 900, 600, false, 0.01f);
  // The value 30 pixels up has already been sent. A release that compared the final value with the
  // start, not with what was last sent, would see no change and leave the parameter there.
  EXPECT_DOUBLE_EQ(rig.live("target_db"), -18.0);
}

TEST(RiderPanel, DrawsNarrowAndWideWithAndWithoutATap) {
  VocalRig rig("rider");
  // The knobs take the card after at least 26 % of its width.
  const struct { float width, knob, first_x; } sizes[] = {{779, 30, 276.9575f}, {780, 40, 278.49f}};
  for (const auto& c : sizes) {
    rig.frame(-10, -10, false, c.width, 480);
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Rider);
    EXPECT_EQ(knob_names(), (std::vector<std::string>{"range_db", "speed_ms", "gate_db", "output_db"}));
    for (const auto& k : drawn_knobs()) EXPECT_EQ(k.size, c.knob);
    // The size loop above passes on an empty list, and front() on an empty vector is undefined, so
    // the test has to stop here.
    ASSERT_FALSE(drawn_knobs().empty());
    EXPECT_NEAR(drawn_knobs().front().cx, c.first_x, 1e-3) << c.width;
  }
  auto [meters, tap] = Tap::with_meters(3, 0);
  for (int i = 0; i < 600; ++i) {
    tap_ring_push(tap->ring(0), 0.1f);
    tap_ring_push(tap->ring(1), 0.12f);
    tap_ring_push(tap->ring(2), 1.5f);
  }
  tap->set_slot(0, 1.5f);
  rig.tap = tap;
  rig.frame(-10, -10, false, 1040, 600);
  rig.frame(-10, -10, false, 1040, 600);
  EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Rider);
}

// ---- resonance ----

TEST(ResonancePanel, TakesTheNewestWholeFrame) {
  TapRing ring(8192);
  std::vector<float> tail;
  float frame[128];
  EXPECT_FALSE(resonance_newest_frame(ring, tail, frame));
  for (int i = 0; i < 50; ++i) tap_ring_push(ring, 1.0f);
  EXPECT_FALSE(resonance_newest_frame(ring, tail, frame));  // no frame complete yet
  // The array was never initialised, so these zeros show that the function clears its output even
  // when it returns false.
  for (float v : frame) EXPECT_EQ(v, 0.0f);
  for (int i = 50; i < 128; ++i) tap_ring_push(ring, 1.0f);
  // Every bin gets its own value, so a frame taken one sample too early or too late would show.
  for (int i = 0; i < 128; ++i) tap_ring_push(ring, 2.0f + static_cast<float>(i) / 1000.0f);
  for (int i = 0; i < 50; ++i) tap_ring_push(ring, 3.0f);  // a frame being written
  EXPECT_TRUE(resonance_newest_frame(ring, tail, frame));
  for (int b = 0; b < 128; ++b) EXPECT_FLOAT_EQ(frame[b], 2.0f + static_cast<float>(b) / 1000.0f) << b;
  // Two frames' worth is enough wherever the writer stands: of 306 values pushed, the last 256 are
  // numbers 50 to 305, which contain the whole frame 128 to 255.
  EXPECT_EQ(tail.size(), 256u);
  // 78 more values bring the total to 384, three whole frames, so the third becomes the newest.
  for (int i = 50; i < 128; ++i) tap_ring_push(ring, 3.0f);
  EXPECT_TRUE(resonance_newest_frame(ring, tail, frame));
  for (float v : frame) EXPECT_EQ(v, 3.0f);
}

TEST(ResonancePanel, FramesReadWhileTheDeviceWritesAreNeverMixed) {
  TapRing ring(8192);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // A frame holds one number throughout, so a reader can spot a mixture by comparing its values
    // with the first.
    float frame_number = 1.0f;
    while (!stop.load(std::memory_order_relaxed)) {
      for (int b = 0; b < 128; ++b) tap_ring_push(ring, frame_number);
      frame_number += 1.0f;
      // Wrapping well below 2^24 keeps every whole number exact in a float, so successive frames
      // stay distinct.
      if (frame_number > 1e6f) frame_number = 1.0f;
    }
  });
  while (ring.pos.load(std::memory_order_acquire) < 4 * 128) std::this_thread::yield();
  std::vector<float> tail;
  float frame[128];
  int checked = 0, mixed = 0, frames_seen = 0;
  float last = 0.0f;
  // The deadline turns a stalled run into failed counts below, not an endless loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((checked < 1000 || frames_seen < 200) && std::chrono::steady_clock::now() < until) {
    // The position is read before and after the copy to see how far the writer moved. Data up to
    // 256 values old is overwritten after 7936 more pushes, so accepting at most 7680 leaves a
    // margin.
    const uint64_t before = ring.pos.load(std::memory_order_acquire);
    const bool complete = resonance_newest_frame(ring, tail, frame);
    // A reader so slow that the writer went round the ring may read a torn copy; that is not this case.
    if (!complete || ring.pos.load(std::memory_order_acquire) - before > 8192 - 512) continue;
    ++checked;
    frames_seen += frame[0] != last;
    last = frame[0];
    for (float v : frame) mixed += v != frame[0];
  }
  // The writer must be joined before the test returns, since destroying a running std::thread ends
  // the program.
  stop = true;
  writer.join();
  EXPECT_GE(checked, 1000);
  EXPECT_GE(frames_seen, 200);  // the reader met many frames as they were written
  EXPECT_EQ(mixed, 0);
}

TEST(ResonancePanel, SmoothingRisesQuicklyAndFallsThirtyDbASecond) {
  std::vector<float> display = {0.0f, 12.0f, 5.0f};
  const std::vector<float> target = {10.0f, 0.0f, 4.9f};
  resonance_smooth(display, target, 0.01f);
  EXPECT_FLOAT_EQ(display[0], 4.0f);   // 40 dt of the way up
  EXPECT_FLOAT_EQ(display[1], 11.7f);  // 0.3 dB down in 10 ms
  EXPECT_FLOAT_EQ(display[2], 4.9f);   // not below the target
  // At 0.1 s the rise factor would be 4, so it has to stop at 1. Unlimited, it would carry 4 dB
  // past the target of 10 to 28.
  resonance_smooth(display, target, 0.1f);
  EXPECT_FLOAT_EQ(display[0], 10.0f);
}

TEST(ResonancePanel, EdgeValuesStepByDecadeAndStopAtTheRange) {
  // 20 Hz to 20 kHz is three decades, so at this width a decade is 200 pixels and one pixel
  // multiplies the frequency by about 1.0116.
  const float w = 600.0f;
  EXPECT_EQ(resonance_edge_value(200.0, 5000.0f, w, 20, 20000), 20000.0);
  EXPECT_EQ(resonance_edge_value(200.0, -5000.0f, w, 20, 20000), 20.0);
  EXPECT_NEAR(resonance_edge_value(200.0, 0.0f, w, 20, 20000), 200.0, 1e-9);
  // One pixel takes 3000 to about 3035, which rounds to a step of 10 Hz. The step must not swallow
  // the move.
  const double near3k = resonance_edge_value(3000.0, 1.0f, w, 20, 20000);
  EXPECT_NEAR(std::fmod(near3k, 10.0), 0.0, 1e-6);
  EXPECT_NE(near3k, 3000.0);
  const double near15k = resonance_edge_value(15000.0, 1.0f, w, 20, 20000);
  EXPECT_NEAR(std::fmod(near15k, 100.0), 0.0, 1e-6);
  // One pixel gives about 15174 before rounding to 100 Hz, so the result may differ by half a
  // step, 50.
  EXPECT_NEAR(near15k, 15000.0 * std::pow(1000.0, 1.0 / 600.0), 50.0);
}

TEST(ResonancePanel, LatencyNote) {
  const struct {
    double rate;
    int ms;
  } cases[] = {{48000, 21}, {96000, 21}, {44100, 23}, {88200, 23}, {192000, 11}, {0, 0}};
  // Equal times at 48000 and 96000 mean twice the samples at the higher rate. A rate of 0 must
  // give 0, not a division by zero.
  for (const auto& c : cases) EXPECT_EQ(resonance_latency_ms(c.rate), c.ms) << c.rate;
}

TEST(ResonancePanel, FocusEdgeKeepsItsFinalValue) {
  VocalRig rig("resonance");
  const CardLayout l = card_layout(ImVec2(0, 0), ImVec2(900, 600), 170.0f);
  const float width = l.graph_max.x - l.graph_min.x;
  // The axis is logarithmic: 200 Hz is one of three decades above 20, so the edge lies a third of
  // the way across.
  const float x = l.graph_min.x + static_cast<float>(std::log(200.0 / 20.0) / std::log(1000.0)) * width;
  const float y = (l.graph_min.y + 21.0f + l.graph_max.y) * 0.5f;
  rig.frame(-10, -10, false);
  rig.events_of("low_hz");
  // Ten moves of 7 pixels make the 70 used for the expected value below.
  drag(rig, ImVec2(x, y), ImVec2(7, 0), 10, 0.01f);
  const double want = resonance_edge_value(200.0, 70.0f, width, 20, 20000);
  EXPECT_DOUBLE_EQ(rig.live("low_hz"), want);
  const auto events = rig.events_of("low_hz");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().first, test::GestureBegin);
  EXPECT_EQ(events.back().first, test::GestureEnd);
  EXPECT_EQ(events[events.size() - 2], std::make_pair(static_cast<int>(test::SetValue), want));
}

TEST(ResonancePanel, DrawsAtSmallRectanglesAndOverAPublishingTap) {
  VocalRig rig("resonance");
  // The row's minimum size is wide; the narrow layout shows only in smaller rectangles.
  // The first knob sits after the stereo strip and the DELTA switch (160 + 56 narrow, 220 + 70 wide), or
  // after 60 % of the card on a small one.
  const struct {
    float width, knob, first_x;
  } sizes[] = {{400, 30, 251.2f}, {779, 30, 293.41667f}, {780, 40, 364.66667f}};
  for (const auto& c : sizes) {
    rig.frame(-10, -10, false, c.width, 300);
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Resonance);
    EXPECT_EQ(knob_names(), (std::vector<std::string>{"sharpness", "selectivity", "attack_ms", "release_ms",
                                                      "mix", "output_db"}));
    for (const auto& k : drawn_knobs()) EXPECT_EQ(k.size, c.knob) << c.width;
    ASSERT_FALSE(drawn_knobs().empty());
    EXPECT_NEAR(drawn_knobs().front().cx, c.first_x, 1e-3) << c.width;
  }
  rig.frame(-10, -10, false, 100, 120);  // smaller than its cards: still draws
  const auto tap = Tap::make(3, 8192);
  for (int i = 0; i < 8192; ++i) {
    const float s = 0.5f * std::sin(static_cast<float>(i) * 0.06f);
    tap_ring_push(tap->ring(0), s);
    tap_ring_push(tap->ring(1), 0.5f * s);
  }
  // Only bin 40 is raised, so the display can be checked for both the right level and the right
  // bin.
  for (int f = 0; f < 2; ++f)
    for (int b = 0; b < 128; ++b) tap_ring_push(tap->ring(2), b == 40 ? 6.0f : 0.0f);
  tap->set_slot(0, 6.0f);
  tap->set_slot(1, 24000.0f);
  tap->set_slot(3, 1.0f);
  rig.tap = tap;
  std::vector<float> display;
  // The scratch lives in the panel's widget memory, so it is copied out in the hook that runs
  // within the frame, and only if the panel has created it.
  rig.after = [&](PanelContext&) {
    if (ResonanceScratch* s = memory_get<ResonanceScratch>(widget_id("res_scr", "plugin", "")))
      display = s->display;
  };
  // At 1/60 s a rise covers two thirds of the remaining distance per frame, so 30 frames bring bin
  // 40 well within 0.01 of 6.
  for (int i = 0; i < 30; ++i) rig.frame(-10, -10, false, 1040, 600);
  ASSERT_EQ(display.size(), 128u);
  EXPECT_NEAR(display[40], 6.0f, 0.01f);
  EXPECT_EQ(display[41], 0.0f);
  EXPECT_FALSE(rig.state.memory.spectra[0].curve.empty());
}

// ---- allocation ----

TEST(VocalPanels, AFrameAllocatesNothingOnceWarm) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not installed";
  for (const char* row : {"tune", "voice", "rider", "resonance"}) {
    VocalRig rig(row);
    std::shared_ptr<Tap> tap;
    if (std::string_view(row) == "resonance") {
      tap = Tap::make(3, 8192);
    } else {
      tap = Tap::with_meters(4, 0).second;
    }
    // The resonance panel's audio rings stay unwritten, so its analysers rest: the shared analyser's
    // transform allocates inside FFTW while it runs, which is not the panel's own doing.
    const size_t first = std::string_view(row) == "resonance" ? 2 : 0;
    // The values cycle from 57.00 to 57.06, so the meters hold slightly moving data and not a
    // constant.
    for (int i = 0; i < 1000; ++i)
      for (size_t r = first; r < tap->ring_count(); ++r) tap_ring_push(tap->ring(r), 57.0f + 0.01f * (i % 7));
    tap->set_slot(3, 1.0f);
    tap->set_slot(0, 57.0f);
    rig.tap = tap;
    // Twenty frames at 1/60 s are about 0.33 s, which gives buffers time to reach their full size
    // before counting starts.
    for (int i = 0; i < 20; ++i) rig.frame(-10, -10, false, 1040, 600);  // past the analysers' 0.15 s
    // Counting covers the next frame only, and in it the dispatch alone, so what the rig itself
    // allocates is left out.
    rig.count_allocations = true;
    rig.frame(-10, -10, false, 1040, 600);
    EXPECT_EQ(rig.dispatch_allocations, 0u) << row;
  }
}

}  // namespace
}  // namespace vq
