// The halftime panel: its layout and value rules, what its controls write, and what it keeps between
// frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/rhythm/halftime.h"
#include "panels/fx/fx_panels.h"
#include "panels/fx/single_effect.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fx/dispatch_rig.h"
#include "tests/shell/editor/glyph_check.h"

namespace vq {
namespace {

using test::one_shot;
using test::PanelRig;

TEST(HalftimePanel, ReadPositionsOfEachMode) {
  const struct {
    int mode;
    double t, r, v;
  } cases[] = {
      {0, 0.0, 0.25, 0.0},  {0, 0.5, 0.25, 0.25}, {0, 1.0, 0.25, 0.5},
      {1, 0.1, 0.25, 0.1},  {1, 0.3, 0.25, 0.05}, {1, 0.9, 0.25, 0.15},
      {2, 0.1, 0.25, -0.1}, {2, 0.3, 0.25, 0.2},  {2, 0.9, 0.5, 0.1},
      {3, 0.0, 0.25, 0.0},  {3, 1.0, 0.25, 0.4},  {3, 0.5, 0.25, (1 - std::pow(0.5, 2.5)) / 2.5},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(halftime_read_position(c.mode, c.t, c.r), c.v, 1e-12) << c.mode << " " << c.t;
}

TEST(HalftimePanel, SliceRatioReadFloorAndDivisions) {
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(1, 4), 0.25);
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(8, 4), 1.0);
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(0.0625, 8), 0.0078125);
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(0.01, 8), 0.005);
  // Reverse reads back to -r, at most half a window; the other modes start at 0.
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, halftime_slice_ratio(2, 4)), -0.5);
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, halftime_slice_ratio(2, 2)), -0.5);
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, halftime_slice_ratio(1, 4)), -0.25);
  for (const int mode : {0, 1, 3}) EXPECT_DOUBLE_EQ(halftime_read_floor(mode, 0.25), 0.0) << mode;

  EXPECT_EQ(halftime_divisions(0, 0.1), 4);
  EXPECT_EQ(halftime_divisions(3, 0.1), 4);
  EXPECT_EQ(halftime_divisions(1, 0.25), 4);
  EXPECT_EQ(halftime_divisions(2, 0.375), 3);
  EXPECT_EQ(halftime_divisions(1, 1.0), 1);
  EXPECT_EQ(halftime_divisions(1, 0.005), 64);  // 200 slices still draw 64 divisions
  EXPECT_EQ(halftime_mode(-1), 0);
  EXPECT_EQ(halftime_mode(2.6), 3);
  EXPECT_EQ(halftime_pattern(300), 255);
  EXPECT_EQ(halftime_pattern(126.5), 127);
}

TEST(HalftimePanel, ReadCurveBreaksAtEachJumpBack) {
  // Stutter with a quarter-window slice: four rising pieces of 60 samples; the last sample (t = 1) jumps
  // back and stays alone, so it is not drawn.
  const std::vector<ReadStroke> stutter = halftime_read_curve(1, 0.25);
  ASSERT_EQ(stutter.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(stutter[k].size(), 60u) << k;
    EXPECT_FLOAT_EQ(stutter[k].front().x, static_cast<float>(k) * 0.25f);
    EXPECT_NEAR(stutter[k].front().y, 0.0f, 1e-6);
    EXPECT_GT(stutter[k].back().y, 0.24f);
    for (size_t i = 1; i < stutter[k].size(); ++i) EXPECT_GT(stutter[k][i].y, stutter[k][i - 1].y);
  }
  // Reverse jumps up at each slice start.
  EXPECT_EQ(halftime_read_curve(2, 0.25).size(), 4u);
  // Smooth modes are one piece over all 241 samples.
  for (const int mode : {0, 3}) {
    const std::vector<ReadStroke> one = halftime_read_curve(mode, 0.25);
    ASSERT_EQ(one.size(), 1u) << mode;
    EXPECT_EQ(one[0].size(), 241u);
  }
  // A slice so short that every wrap stays under 0.08 never breaks.
  EXPECT_EQ(halftime_read_curve(1, 0.005).size(), 1u);
}

TEST(HalftimePanel, ReadoutsWithAndWithoutATap) {
  const HalftimeReadouts none = halftime_readouts(nullptr);
  EXPECT_EQ(none.phase, 0.0f);
  EXPECT_EQ(none.window, 0);
  EXPECT_FALSE(none.affecting);
  EXPECT_FALSE(none.capped);
  EXPECT_FALSE(none.has_ring);

  const auto tap = Tap::make(1, 1024);
  tap->set_meter_rate(120.0f);
  const float slots[7] = {0.5f, 0.3f, 3.7f, 0.02f, 2.0f, 0.5f, 3.0f};
  for (int k = 0; k < 7; ++k) tap->set_slot(k, slots[k]);
  HalftimeReadouts r = halftime_readouts(tap.get());
  EXPECT_EQ(r.phase, 0.5f);
  EXPECT_EQ(r.read, 0.3f);
  EXPECT_EQ(r.window, 3);
  EXPECT_FALSE(r.affecting);  // 0.02 is not above 0.02
  EXPECT_EQ(r.held_s, 2.0f);
  EXPECT_EQ(r.window_s, 3.0f);
  EXPECT_FALSE(r.capped);  // nor 0.5 above 0.5
  EXPECT_EQ(r.ring_rate, 120.0f);
  EXPECT_TRUE(r.has_ring);
  tap->set_slot(3, 0.021f);
  tap->set_slot(5, 1.0f);
  tap->set_slot(2, 9.0f);
  r = halftime_readouts(tap.get());
  EXPECT_TRUE(r.affecting);
  EXPECT_TRUE(r.capped);
  EXPECT_EQ(r.window, -1);
}

TEST(HalftimePanel, TraceCount) {
  EXPECT_EQ(halftime_trace_count(120, 2, 0.5f), 120u);
  EXPECT_EQ(halftime_trace_count(120, 2, 0), 1u);       // 0 counts as 1
  EXPECT_EQ(halftime_trace_count(120, 0, 1), 6u);       // the window counts at least 0.05 s
  EXPECT_EQ(halftime_trace_count(120, 2, 0.004f), 1u);  // 0.96 entries
  EXPECT_EQ(halftime_trace_count(48000, 10, 1), 1023u);
}

TEST(HalftimePanel, HeaderRuleAndCellHint) {
  test::FakeFrames h(test::catalog_store("halftime"));
  PanelArea below{};
  h.frame(0, 0, false, [&](PanelContext&) {
    Painter p(ImGui::GetWindowDrawList());
    below = header_rule(p, ImVec2(10, 40), ImVec2(300, 200));
  });
  EXPECT_FLOAT_EQ(below.min.x, 10);
  EXPECT_FLOAT_EQ(below.min.y, 61);
  EXPECT_FLOAT_EQ(below.max.x, 300);
  EXPECT_FLOAT_EQ(below.max.y, 200);
  EXPECT_EQ(halftime_cell_hint(0, 4),
            "Window 1 of every 8 (1 bar each): click to switch the effect on or off there");
}

// 900 x 600, wide: the main area is (12, 12)..(710, 498), the side card (718, 12)..(888, 498).
const ImVec2 kMain0(12, 12), kMain1(710, 498), kSide0(718, 12), kSide1(888, 498);

// The device, `beats` of a window of `length_beats` in, and its Tap.
std::shared_ptr<Tap> halftime_tap_after(float rate, double tempo, int mode, double length_beats,
                                        double slice_beats, double beats) {
  auto d = make_halftime_device();
  if (rate != 48000.0f) d->set_sample_rate(rate, 512);
  ParamMap m = builtin_default_params("halftime");
  m["mode"] = mode;
  m["length_beats"] = length_beats;
  m["slice_beats"] = slice_beats;
  d->set_params(m);
  ProcessContext ctx;
  ctx.playing = true;
  ctx.tempo = tempo;
  const auto frames = static_cast<size_t>(beats * 60.0 / tempo * rate);
  std::vector<float> l(512), r(512);
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min<size_t>(512, frames - done);
    d->process(std::span(l).first(n), std::span(r).first(n), ctx);
    ctx.position += n;
    done += n;
  }
  return d->tap();
}

// The live marker sits on the read curve the panel draws, in every mode, also in a window longer than the
// device's ring holds, where it floated off: the device gave its read position over the part it holds.
TEST(HalftimePanel, TheMarkerSitsOnTheDrawnCurveAlsoInAWindowCutToTheRing) {
  for (const double tempo : {120.0, 60.0}) {  // 8 beats: 4 s fits the ring, 8 s does not
    for (int mode = 0; mode < kHalftimeModes; ++mode) {
      const double slice = 0.5;
      const std::shared_ptr<Tap> tap = halftime_tap_after(48000.0f, tempo, mode, 8.0, slice, 8.0 + 4.7);
      const HalftimeReadouts live = halftime_readouts(tap.get());
      ASSERT_NEAR(live.phase, 4.7 / 8.0, 1e-3);
      EXPECT_EQ(live.capped, tempo < 90.0) << tempo;
      const double ratio = halftime_slice_ratio(slice, 8.0);
      EXPECT_NEAR(live.read, halftime_read_position(mode, live.phase, ratio), 1e-3)
          << "mode " << mode << " at " << tempo << " BPM";
      EXPECT_NEAR(live.window_s, 8.0 * 60.0 / tempo, 1e-4) << tempo;
    }
  }
}

// The warning over a cut window gives the length the ring holds and sits clear of the window's length
// below the plot. It read "10 S" at every rate, over "2 bars".
TEST(HalftimePanel, TheCapWarningStatesWhatTheRingHolds) {
  struct Case {
    float rate;
    double tempo;
    const char* warning;  // as drawn: the spaces are no glyphs; empty: none
  } cases[] = {
      {48000, 60, "WINDOWCAPPEDAT4.9S"},
      {44100, 60, "WINDOWCAPPEDAT5.3S"},
      {8000, 60, "WINDOWCAPPEDAT3.7S"},
      {48000, 120, ""},
  };
  for (const Case& c : cases) {
    PanelRig rig("halftime");
    rig.set("length_beats", 8);
    rig.tap = halftime_tap_after(c.rate, c.tempo, 0, 8.0, 0.25, 1.0);
    test::DrawnTexts texts;
    rig.after = [&](PanelContext&) { texts = test::drawn_texts_of_window(); };
    rig.frame(-10, -10, false);
    // A word space may part a text into runs: the runs of one line, a space or so apart, make one text.
    std::vector<test::DrawnText> lines;
    for (const test::DrawnText& t : texts.runs) {
      test::DrawnText* last = lines.empty() ? nullptr : &lines.back();
      if (last && std::fabs(t.y0 - last->y0) < 1.5f && t.x0 > last->x1 && t.x0 - last->x1 < 8.0f) {
        last->text += t.text;
        last->x1 = t.x1;
        last->y1 = std::max(last->y1, t.y1);
      } else {
        lines.push_back(t);
      }
    }
    const test::DrawnText *warning = nullptr, *length = nullptr;
    for (const test::DrawnText& t : lines) {
      if (t.text.starts_with("WINDOWCAPPED")) warning = &t;
      if (t.text == "2bars" && t.x1 < kMain1.x) length = &t;  // below the plot, not in the side card
    }
    ASSERT_NE(length, nullptr) << c.rate;
    if (*c.warning == 0) {
      EXPECT_EQ(warning, nullptr) << c.rate << " Hz " << c.tempo;
      continue;
    }
    ASSERT_NE(warning, nullptr) << c.rate << " Hz " << c.tempo;
    EXPECT_EQ(warning->text, c.warning);
    const bool apart = warning->x1 < length->x0 || length->x1 < warning->x0 || warning->y1 < length->y0 ||
                       length->y1 < warning->y0;
    EXPECT_TRUE(apart) << test::place_of(*warning) << " on " << test::place_of(*length);
    for (const std::string& fault : test::unreadable_texts(texts)) ADD_FAILURE() << c.rate << ": " << fault;
  }
}

TEST(HalftimePanel, PatternCellClickFlipsItsBit) {
  PanelRig rig("halftime");
  rig.set("pattern", 255);
  const PanelArea cell8 = halftime_pattern_cell(kMain0, kMain1, 7);
  EXPECT_FLOAT_EQ(cell8.min.x, 12 + 64 + 7 * 79.25f);
  EXPECT_FLOAT_EQ(cell8.max.x, 12 + 64 + 8 * 79.25f - 4);
  EXPECT_FLOAT_EQ(cell8.min.y, 468);
  rig.click((cell8.min.x + cell8.max.x) / 2, (cell8.min.y + cell8.max.y) / 2);
  EXPECT_EQ(rig.events_of("pattern"), one_shot(127));

  rig.set("pattern", 5);
  const PanelArea cell2 = halftime_pattern_cell(kMain0, kMain1, 1);
  rig.click((cell2.min.x + cell2.max.x) / 2, (cell2.min.y + cell2.max.y) / 2);
  EXPECT_EQ(rig.events_of("pattern"), one_shot(7));
  // A narrow strip keeps cells 10 wide.
  const PanelArea tight = halftime_pattern_cell(ImVec2(0, 0), ImVec2(100, 50), 3);
  EXPECT_FLOAT_EQ(tight.min.x, 64 + 30);
  EXPECT_FLOAT_EQ(tight.max.x, 64 + 36);
}

TEST(HalftimePanel, ModeButtonWritesItsIndex) {
  PanelRig rig("halftime");
  rig.set("mode", 0);
  EXPECT_FLOAT_EQ(halftime_button_height(kSide0, kSide1), 44);
  const PanelArea b0 = halftime_mode_button(kSide0, kSide1, 0), b3 = halftime_mode_button(kSide0, kSide1, 3);
  EXPECT_FLOAT_EQ(b0.min.y, 34);
  EXPECT_FLOAT_EQ(b3.min.y, 34 + 3 * 50);
  EXPECT_FLOAT_EQ(b3.max.x, 880);
  rig.click((b0.min.x + b0.max.x) / 2, (b0.min.y + b0.max.y) / 2);  // the present mode
  EXPECT_TRUE(rig.events_of("mode").empty());
  rig.click((b3.min.x + b3.max.x) / 2, (b3.min.y + b3.max.y) / 2);
  EXPECT_EQ(rig.events_of("mode"), one_shot(3));
  EXPECT_EQ(rig.h.live("mode"), 3.0);
  // A short card keeps buttons 20 tall.
  EXPECT_FLOAT_EQ(halftime_button_height(ImVec2(0, 0), ImVec2(100, 100)), 20);
}

TEST(HalftimePanel, WideLayoutAtExactly780) {
  for (const float width : {780.0f, 779.0f}) {
    PanelRig rig("halftime");
    // Two frames: the knob list starts anew when the frame number moves on, and each rig counts from 1.
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const bool wide = width >= 780;
    const float g = wide ? 12 : 8, d = wide ? 40 : 30, w = wide ? 80 : 64;
    const float ww = width - 2 * g, wy0 = 600 - g - (42 + d);
    const float f = std::clamp((w + 18) / ww, 0.26f, 0.4f), start = g + f * ww, q = (1 - f) * ww / 4;
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 2u) << width;
    EXPECT_EQ(knobs[0].name, "mix");
    EXPECT_EQ(knobs[1].name, "smooth_ms");
    for (int j = 0; j < 2; ++j) {
      EXPECT_FLOAT_EQ(knobs[j].size, d) << width;
      EXPECT_NEAR(knobs[j].cx, start + (j + 2.5f) * q, 1e-3) << width;
      EXPECT_FLOAT_EQ(knobs[j].cy, wy0 + 8 + d / 2 + 2) << width;
    }
  }
}

TEST(HalftimePanel, LevelTraceReadsTheWindowSoFarIntoKeptMemory) {
  PanelRig rig("halftime");
  rig.tap = Tap::make(1, 1024);
  rig.tap->set_meter_rate(120.0f);
  for (int i = 0; i < 1024; ++i) tap_ring_push(rig.tap->ring(0), static_cast<float>(i) / 1024.0f);
  rig.tap->set_slot(0, 0.25f);  // a quarter through a 2 s window: 60 entries
  rig.tap->set_slot(6, 2.0f);
  rig.tap->set_slot(4, 1.5f);  // of which the ring holds less: the trace still spans the window
  rig.tap->set_slot(5, 1.0f);
  const std::vector<float>* kept = nullptr;
  rig.after = [&](PanelContext&) {
    ImGui::PushID("ht_scr");
    const ImGuiID id = ImGui::GetID("plugin");
    ImGui::PopID();
    kept = memory_get<std::vector<float>>(id);
  };
  rig.frame(-10, -10, false);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->size(), 60u);
  EXPECT_FLOAT_EQ(kept->back(), 1023.0f / 1024.0f);
  EXPECT_FLOAT_EQ(kept->front(), 964.0f / 1024.0f);
  const float* storage = kept->data();
  rig.frame(-10, -10, false);
  EXPECT_EQ(kept->data(), storage);  // the same allocation next frame
}

TEST(HalftimePanel, NoTraceWithoutATap) {
  PanelRig rig("halftime");
  const auto trace_id = [] {
    ImGui::PushID("ht_scr");
    const ImGuiID id = ImGui::GetID("plugin");
    ImGui::PopID();
    return id;
  };
  // Memory is keyed by the toolkit context, whose address an earlier test may have used.
  rig.h.frame(-10, -10, false, [&](PanelContext&) { memory_remove<std::vector<float>>(trace_id()); });
  bool kept = true;
  rig.after = [&](PanelContext&) { kept = memory_get<std::vector<float>>(trace_id()) != nullptr; };
  rig.frame(-10, -10, false);
  EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace vq
