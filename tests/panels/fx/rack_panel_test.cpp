// The rack panel without a window: its rows, well and pictures, the elided text, and a warm frame of every
// instrument and rack row allocating nothing.
#include "panels/fx/rack_panel.h"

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
#include "panels/peregal/peregal_panel.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fx/row_rig.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using Rig = test::RowRig;
using test::one_shot;

// [SECTION] Rack panel

TEST(RackPanel, ChoiceLabelsFromHelpTexts) {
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
  EXPECT_EQ(rack_knob_labels(*builtin_spec("distortion")),
            (std::vector<std::string>{"DRIVE", "TONE", "MIX", "PRE", "DYNAMICS", "LOW SPLIT", "HIGH SPLIT",
                                      "LOW DRIVE", "HIGH DRIVE"}));
  EXPECT_EQ(rack_knob_labels(*builtin_spec("ott")),
            (std::vector<std::string>{"AMOUNT", "ATTACK", "RELEASE", "MAKEUP", "MIX"}));
}

TEST(RackPanel, LayoutOfKnobsAndRows) {
  EXPECT_EQ(rack_layout(0, 0, 700, 4).knob, 32.0f);
  EXPECT_EQ(rack_layout(0, 0, 701, 4).knob, 46.0f);
  EXPECT_FLOAT_EQ(rack_layout(0, 0, 701, 4).rows_y - rack_layout(0, 0, 700, 4).rows_y, 14.0f);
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
      const float cell = std::min(1004.0f / static_cast<float>(c.knobs.size()), 116.0f);
      EXPECT_FLOAT_EQ(drawn_knobs()[0].cx, 18 + 0.5f * cell) << c.kind;
      const RackProbe& pr = rack_probe();
      EXPECT_EQ(pr.choice_rows, c.choices) << c.kind;
      EXPECT_EQ(pr.fields, 0u) << c.kind;
      EXPECT_EQ(pr.switches, c.switches) << c.kind;
      EXPECT_TRUE(pr.well) << c.kind;
      EXPECT_FLOAT_EQ(pr.well_max.y, 640 - 16);
      EXPECT_FLOAT_EQ(pr.well_min.y, 34 + 42 + 46 + 44 + 28.0f * static_cast<float>(c.choices) + 34)
          << c.kind;
    }
  }
}

TEST(RackPanel, ShortPanelsDropChoicesSwitchesAndTheWell) {
  // pump: rows start at 34 + 42 + 46 + 44 = 166 (C from 34), so the first choice row needs C to reach 188.
  const struct {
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
  EXPECT_NEAR(rack_curve_value(4, 1.5f, 0), 0.5f, 1e-6);
  EXPECT_NEAR(rack_curve_value(4, 2.0f, 0), 0.0f, 1e-6);
  EXPECT_NEAR(rack_curve_value(4, -2.0f, 0), 0.0f, 1e-6);  // negative remainders wrap by 4
  EXPECT_NEAR(rack_curve_value(4, -1.5f, 0), -0.5f, 1e-6);
  for (const float x : {-0.7f, 0.0f, 0.33f}) {
    EXPECT_EQ(rack_curve_value(8, x, 30), x);
    EXPECT_EQ(rack_curve_value(12, x, 6), rack_curve_value(9, x, 6));
  }
  EXPECT_FLOAT_EQ(rack_curve_value(5, 0.30001f, 0), std::round(0.30001f * 4096) / 4096);
  const float steps = std::exp2(2.5f);  // 2^(12 - 9.5) steps at full drive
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
  EXPECT_FLOAT_EQ(rack_shape_value(9, 0.25f), rack_shape_value(6, 0.25f));
  EXPECT_NEAR(rack_shape_value(6, 0.5f), 0.0f, 1e-6);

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
  EXPECT_EQ(rack_rate_beats(7.9), 1.0);
  EXPECT_EQ(rack_rate_beats(1), 16.0);
  EXPECT_EQ(rack_rate_beats(0), 16.0);
  EXPECT_EQ(rack_rate_beats(-4), 16.0);
  EXPECT_EQ(rack_rate_beats(13), 0.25);
  EXPECT_EQ(rack_rate_beats(40), 0.125);
  EXPECT_DOUBLE_EQ(rack_rate_beats(5), 4.0 / 3.0);
}

TEST(RackVisuals, SquashCurveWithFullAmount) {
  const struct {
    float level, gain;
  } cases[] = {{-80, 0}, {-64, 14.4f}, {-60, 15.6f}, {-34, 0}, {-16, 0}, {0, -12}, {-70, 9}};
  for (const auto& c : cases) EXPECT_NEAR(rack_ott_gain(c.level, 1), c.gain, 1e-4) << c.level;
  float peak = -100;
  for (int L = -80; L <= 0; ++L) peak = std::max(peak, rack_ott_gain(static_cast<float>(L), 1));
  EXPECT_NEAR(peak, 15.6f, 1e-4);
  for (int L = -80; L <= 0; L += 7) EXPECT_EQ(rack_ott_gain(static_cast<float>(L), 0), 0.0f);
}

// A legend names a colour only while something of that colour is drawn: the white "now" curves need a
// running device, the shimmer's halo a shimmer amount above 0.
TEST(RackVisuals, CaptionsNameOnlyWhatIsDrawn) {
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
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (int l = 0; l < drawn->CmdListsCount; ++l)
      for (const ImDrawVert& v : drawn->CmdLists[l]->VtxBuffer)
        if (v.col == straight_alpha(fx_style::rack_visuals::kLifted)) xs.push_back(v.pos.x);
    ASSERT_FALSE(xs.empty()) << device;
    const RackProbe& pr = rack_probe();
    const float x0 = pr.well_min.x + fx_style::rack::kPictureInsetX;
    const float b = (pr.well_max.x - fx_style::rack::kPictureInsetX - x0) / 3.0f;
    for (const float x : xs) {
      const float in_column = std::fmod(x - x0 + 6.0f, b);  // a bar reaches 5 px left of its level
      if (device)
        EXPECT_GT(in_column, b - 30.0f) << x;
      else
        EXPECT_LT(in_column, 18.0f) << x;
    }
  }
}

// A squash editor resized draws its band curves at the new size: the low band's curve kept the width it
// was first drawn at (its column's left edge does not move with the width), and ran into the middle
// column or stopped short of its own. Where the low curve ends before the middle one starts stays the gap.
TEST(RackVisuals, SquashCurvesFollowTheEditorsWidth) {
  Rig r("ott");
  const auto extent_x = [&](uint32_t rgb) {
    float x0 = FLT_MAX, x1 = -FLT_MAX;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
        if ((v.col >> 24) >= 100 && (v.col & 0xFFFFFF) == rgb && v.pos.y >= 300) {
          x0 = std::min(x0, v.pos.x);
          x1 = std::max(x1, v.pos.x);
        }
    return std::pair{x0, x1};
  };
  std::vector<float> gaps;
  for (const float width : {1040.0f, 900.0f, 1600.0f, 1040.0f}) {
    for (int i = 0; i < 3; ++i) r.frame(-100, -100, false, width, 640);
    ImGui::SetCurrentContext(r.h.imgui);
    const float low_end = extent_x(0x6a6ad4).second, mid_start = extent_x(0xa5e2 | 0x450000).first;
    gaps.push_back(mid_start - low_end);
  }
  for (const float g : gaps) EXPECT_NEAR(g, gaps[0], 0.5f);
}

TEST(RackVisuals, StillPanelsReuseTheirCachedCurves) {
  for (const char* kind : {"ott", "pump", "gater", "shimmer", "autowah", "distortion"}) {
    Rig rig(kind);
    rig.frame(-50, -50, false);
    const size_t cached = curve_cache_size();
    EXPECT_GT(cached, 0u) << kind;
    rig.frame(-50, -50, false);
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
    uint64_t allocations = 1;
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
    const int full =
        4 * static_cast<int>(std::count_if(text.begin(), text.end(), [](char ch) { return ch != ' '; }));
    if (c.cut) {
      EXPECT_LT(vertices, full) << c.width;
      EXPECT_GT(vertices, 0) << c.width;  // at least the ellipsis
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
    rig.tap->set_slot(0, 300.0f);  // voices, a tape speed, a cutoff
    rig.tap->set_slot(2, 2.0f);    // the stutter division
    rig.playhead = 1.3;
    for (int i = 0; i < 20; ++i) rig.frame(-50, -50, false);
    rig.frame(-50, -50, false);
    EXPECT_EQ(rig.allocations, 0u) << row;
  }
}

}  // namespace
}  // namespace vq
