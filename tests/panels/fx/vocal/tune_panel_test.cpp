// The tune panel and its helpers: key and scale resolution, note states, look-ahead and note names, the
// centre-zero meter, the pitch graph's axis, target boxes and readout, and what the panel's keys write.
#include "panels/fx/vocal/tune_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "panels/fx/effect_painters.h"
#include "panels/fx/key_scale.h"
#include "panels/fx/vocal/pitch_view.h"
#include "panels/fx/vocal/tune_style.h"
#include "panels/theme/colour.h"
#include "tests/panels/fx/vocal/vocal_rig.h"

namespace vq {
namespace {

using test::VocalRig;

ScaleMask mask_of(std::initializer_list<int> on) {
  ScaleMask m{};
  for (int p : on) m[static_cast<size_t>(p)] = kNoteOn;
  return m;
}

// ---- key and scale ----

TEST(KeyScale, ResolvesOwnOrProjectKeyAndScale) {
  const struct {
    ParamMap params;
    const char *pkey, *pscale;
    uint32_t key, scale;
  } cases[] = {
      {{}, "C", "major", 0, 0},                                                   // empty map follows
      {{{"follow_project", 0.5}, {"key", 4}, {"scale", 1}}, "C", "major", 4, 1},  // 0.5 is not on
      {{{"follow_project", 0.51}, {"key", 4}, {"scale", 1}}, "A", "minor", 9, 1},
      {{{"follow_project", 0}, {"key", 11.6}, {"scale", 20}}, "C", "major", 11, 13},
      {{{"follow_project", 0}, {"key", -3}, {"scale", 12.5}}, "C", "major", 0, 13},
      {{{"key", 5}, {"scale", 0}}, "C", "no such scale", 0, 2},  // unreadable project scale: chromatic
      // No project key, as in the plug-in: the device keeps its own key and scale.
      {{{"key", 5}, {"scale", 0}}, "H?", "minor", 5, 0},
      {{{"key", 2}, {"scale", 1}}, "", "", 2, 1},
  };
  for (const auto& c : cases) {
    const KeyScale ks = panel_key_scale(c.params, c.pkey, c.pscale);
    EXPECT_EQ(ks.key, c.key) << c.pkey << " " << c.pscale;
    EXPECT_EQ(ks.scale, c.scale) << c.pkey << " " << c.pscale;
  }
}

TEST(KeyScale, MasksByPitchClass) {
  EXPECT_EQ(tune_scale_mask({}, 9, 1), mask_of({9, 11, 0, 2, 4, 5, 7}));  // A minor
  EXPECT_EQ(tune_scale_mask({}, 0, 0), mask_of({0, 2, 4, 5, 7, 9, 11}));
  ScaleMask all;
  all.fill(kNoteOn);
  EXPECT_EQ(tune_scale_mask({}, 3, kCustomScale), all);
  // Custom notes name absolute pitch classes: the key plays no part.
  const ParamMap custom = {{"note_cs", 1.6}, {"note_d", -1}, {"note_e", 0}};
  for (const uint32_t key : {0u, 7u}) {
    const ScaleMask m = tune_scale_mask(custom, key, kCustomScale);
    EXPECT_EQ(m[1], kNoteBypass);
    EXPECT_EQ(m[2], kNoteOff);
    EXPECT_EQ(m[4], kNoteOff);
    EXPECT_EQ(m[0], kNoteOn);
  }
}

TEST(KeyScale, LookAheadOfTheMixMode) {
  const struct {
    ParamMap params;
    float rate;
    uint32_t samples;
  } cases[] = {
      {{}, 48000, 0},
      {{{"mode", 1}, {"voice", 1}}, 48000, 768},
      {{{"mode", 1}, {"voice", 2}}, 44100, 441},
      {{{"mode", 1}, {"voice", 7}}, 48000, 960},  // counts as the instrument range, 20 ms
      {{{"mode", 1}}, 48000, 768},                // missing voice: mid
      {{{"mode", 0.4}, {"voice", 0}}, 48000, 0},
      {{{"mode", 1}, {"voice", 0}}, -48000, 0},
      {{{"mode", 1}, {"voice", 0}}, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tune_lookahead_samples(c.params, c.rate), c.samples) << c.rate;
}

TEST(KeyScale, MidiNoteNames) {
  const struct {
    int32_t note;
    const char* name;
  } cases[] = {{60, "C4"}, {69, "A4"}, {61, "C#4"}, {0, "C-1"}, {-1, "B-2"}, {-13, "B-3"}, {127, "G9"}};
  for (const auto& c : cases) EXPECT_EQ(midi_note_name(c.note), c.name) << c.note;
}

// ---- centre-zero meter ----

TEST(BipolarMeter, BarFromTheCentre) {
  const BipolarBar zero = bipolar_bar(0, 100, 0.0f);
  EXPECT_EQ(zero.left, zero.right);  // no bar
  const BipolarBar full = bipolar_bar(0, 100, 1.7f);
  EXPECT_FLOAT_EQ(full.left, 50.0f);
  EXPECT_FLOAT_EQ(full.right, 99.0f);  // 1 point inside the right edge
  const BipolarBar neg = bipolar_bar(0, 100, -0.5f);
  EXPECT_FLOAT_EQ(neg.left, 25.5f);
  EXPECT_FLOAT_EQ(neg.right, 50.0f);
  EXPECT_TRUE(neg.negative);
  EXPECT_FALSE(bipolar_bar(0, 100, -0.0f).negative);
  const BipolarBar nan = bipolar_bar(0, 100, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(nan.negative);
  EXPECT_EQ(nan.left, nan.right);
}

TEST(EffectPainters, DimmedColoursScaleEveryChannel) {
  EXPECT_EQ(dim_color(0xff4a6ae0, 140), 0x8c293a7bu);
  EXPECT_EQ(dim_color(0xff4a6ae0, 63), 0x3f121a37u);
  EXPECT_EQ(dim_color(0xff4a6ae0, 153), 0x992c4086u);
  EXPECT_EQ(dim_color(0xff4a6ae0, 229), 0xe5425fc9u);
  EXPECT_EQ(dim_color(0xff7f756e, 127), 0x7f3f3a37u);
  EXPECT_EQ(dim_color(0x12345678, 255), 0x12345678u);
  EXPECT_EQ(dim_color(0x12345678, 0), 0u);
}

// ---- pitch graph ----

TEST(TunePitchView, AxisStartsOnTheKeyThenFollowsTheVoice) {
  const std::vector<float> silent(480, 0.0f);
  TuneViewState v;
  tune_axis_step(v, silent, silent, 9, 0.0f, false, 0.016f);
  EXPECT_EQ(v.centre, 69.0f);
  EXPECT_EQ(v.span, 11.0f);
  tune_axis_step(v, silent, silent, 2, 0.0f, true, 0.016f);  // set: it stays
  EXPECT_EQ(v.centre, 69.0f);

  TuneViewState fresh;
  std::vector<float> sung(900, 0.0f), tuned(900, 0.0f);
  sung[10] = 57.0f;
  tuned[20] = 59.0f;
  tune_axis_step(fresh, sung, tuned, 0, 0.0f, true, 0.016f);  // the first voice jumps there
  EXPECT_FLOAT_EQ(fresh.centre, 58.0f);
  EXPECT_FLOAT_EQ(fresh.span, 14.0f);  // 2 + 5 is below the wide minimum
  sung[30] = 80.0f;
  tune_axis_step(fresh, sung, tuned, 0, 0.0f, true, 0.2f);  // k = 0.5
  EXPECT_FLOAT_EQ(fresh.centre, 58.0f + 0.5f * (68.5f - 58.0f));
  EXPECT_FLOAT_EQ(fresh.span, 14.0f + 0.5f * (28.0f - 14.0f));
}

TEST(TunePitchView, TargetBoxesStayWithinAHundredthOfTheirFirstValue) {
  std::vector<float> drifting(9);
  for (size_t i = 0; i < drifting.size(); ++i) drifting[i] = 60.0f + static_cast<float>(i) / 256.0f;
  std::vector<std::pair<uint32_t, uint32_t>> boxes;
  tune_target_steps(drifting, boxes);
  const std::vector<std::pair<uint32_t, uint32_t>> every_third = {{0, 2}, {3, 5}, {6, 8}};
  EXPECT_EQ(boxes, every_third);

  const std::vector<float> runs = {0, 62, 62, 62, 0, 0, 64, 64, 0.5f, 64};
  tune_target_steps(runs, boxes);
  const std::vector<std::pair<uint32_t, uint32_t>> by_run = {{1, 3}, {6, 7}, {9, 9}};
  EXPECT_EQ(boxes, by_run);
}

TEST(TunePitchView, SecondsShown) {
  EXPECT_FLOAT_EQ(tune_seconds_shown(tune_history_length(true), 0.0f), 7.5f);
  EXPECT_FLOAT_EQ(tune_seconds_shown(tune_history_length(true), 1.0f), 7.5f);
  EXPECT_FLOAT_EQ(tune_seconds_shown(tune_history_length(false), 1.0f), 4.0f);
  EXPECT_FLOAT_EQ(tune_seconds_shown(tune_history_length(false), 240.0f), 2.0f);
}

TEST(TunePitchView, ReadoutHoldsForAShortWhileAfterTheVoice) {
  TuneViewState v;
  TuneReadout r = tune_readout_step(v, true, 60.2f, 60.0f, 35.0f, 0.0f, 0.016f);
  EXPECT_TRUE(r.show);
  EXPECT_FLOAT_EQ(r.note, 60.0f);
  EXPECT_NEAR(r.cents, 20.0f, 1e-3);  // the first frame is not smoothed
  EXPECT_FLOAT_EQ(r.moved, 35.0f);
  r = tune_readout_step(v, true, 60.0f, 60.0f, 0.0f, 0.0f, 0.05f);  // smoothed by min(14 dt, 1) = 0.7
  EXPECT_NEAR(r.cents, 20.0f * 0.3f, 1e-3);
  r = tune_readout_step(v, true, 61.7f, 0.0f, 0.0f, 0.0f, 0.016f);  // no target: the rounded sung note
  EXPECT_FLOAT_EQ(r.note, 62.0f);
  float held = 0.0f;
  for (int i = 0; i < 4; ++i) {
    r = tune_readout_step(v, false, 0, 0, 0, 0, 0.1f);
    EXPECT_TRUE(r.show) << i;
    EXPECT_FLOAT_EQ(r.note, 62.0f);
    held += 0.1f;
  }
  r = tune_readout_step(v, false, 0, 0, 0, 0, 0.1f);  // 0.5 s after the voice
  EXPECT_FALSE(r.show);
  EXPECT_GT(held, 0.0f);
}

TEST(TunePitchView, CentsColourAndText) {
  EXPECT_EQ(tune_cents_colour(10.0f), 0xff8ab958u);
  EXPECT_EQ(tune_cents_colour(-10.0f), 0xff8ab958u);
  EXPECT_EQ(tune_cents_colour(25.0f), 0xff4ac2d8u);
  EXPECT_EQ(tune_cents_colour(25.1f), 0xff4a6ae0u);
  char text[32];
  EXPECT_EQ(std::string(text, tune_cents_text(0.4f, text, sizeof text)), "in tune");
  EXPECT_EQ(std::string(text, tune_cents_text(-0.4f, text, sizeof text)), "in tune");
  EXPECT_EQ(std::string(text, tune_cents_text(12.4f, text, sizeof text)), "+12 cents");
  EXPECT_EQ(std::string(text, tune_cents_text(-30.0f, text, sizeof text)), "-30 cents");
}

// ---- the panel ----

TEST(TunePanel, SwitchesToWideAt780) {
  const TuneLayout narrow = tune_layout(ImVec2(0, 0), ImVec2(779, 500));
  const TuneLayout wide = tune_layout(ImVec2(0, 0), ImVec2(780, 500));
  EXPECT_FALSE(narrow.wide);
  EXPECT_TRUE(wide.wide);
  EXPECT_EQ(narrow.knob, 30.0f);
  EXPECT_EQ(wide.knob, 46.0f);
  // From the bottom: knob strip, control row, key row, graph and readout.
  EXPECT_FLOAT_EQ(wide.strip_min.y, 488.0f - (46 + 34 + 40 + 12));
  EXPECT_FLOAT_EQ(wide.control_max.y, wide.strip_min.y - 6);
  EXPECT_FLOAT_EQ(wide.keys_max.y - wide.keys_min.y, 44.0f);
  EXPECT_FLOAT_EQ(narrow.keys_max.y - narrow.keys_min.y, 30.0f);
  EXPECT_FLOAT_EQ(narrow.strip_min.y, 492.0f - (30 + 34 + 76 + 12));  // two rows of fields
  EXPECT_FLOAT_EQ(narrow.readout_max.x - narrow.readout_min.x, 124.0f);
  EXPECT_FLOAT_EQ(wide.readout_max.x - wide.readout_min.x, 210.0f);  // 0.26 x 756 clamped up
  EXPECT_FLOAT_EQ(wide.graph_max.x, wide.readout_min.x - 6);
  EXPECT_FLOAT_EQ(wide.key_w * 12.0f + 2 * 108 + 12, 756.0f);
}

TEST(TunePanel, NoteKeysCycleOnOffBypass) {
  EXPECT_EQ(tune_next_note_state(kNoteOn), kNoteOff);
  EXPECT_EQ(tune_next_note_state(kNoteOff), kNoteBypass);
  EXPECT_EQ(tune_next_note_state(kNoteBypass), kNoteOn);
  const ScaleMask major = mask_of({0, 2, 4, 5, 7, 9, 11});
  const Json j = tune_note_click(major, 0, 1);
  EXPECT_EQ(j["follow_project"], 0.0);
  EXPECT_EQ(j["key"], 0.0);
  EXPECT_EQ(j["scale"], 13.0);
  EXPECT_EQ(j["note_cs"], 2.0);
  EXPECT_EQ(j["note_c"], 1.0);
  EXPECT_EQ(j["note_d"], 1.0);
  EXPECT_EQ(j["note_ds"], 0.0);
  // Picking the custom scale keeps the notes shown; another scale writes no notes.
  const Json custom = tune_scale_pick(major, 2, kCustomScale);
  EXPECT_EQ(custom["note_e"], 1.0);
  EXPECT_EQ(custom["note_f"], 1.0);
  EXPECT_EQ(custom["note_fs"], 0.0);
  EXPECT_FALSE(tune_scale_pick(major, 2, 1).contains("note_e"));
}

TEST(TunePanel, KnobsShowWhatHardTuneImposes) {
  const struct {
    int i;
    double v;
    const char *soft, *hard;
  } cases[] = {
      {0, 0.04, "0 ms", "0 ms"}, {0, 20, "20.0 ms", "0 ms"},    {0, 150, "150 ms", "0 ms"},
      {1, 0.3, "30 %", "0 %"},   {2, 1.0, "keep", "0 %"},       {2, 0.001, "flat", "0 %"},
      {2, 0.5, "50 %", "0 %"},   {3, 0.04, "0.0 st", "0.0 st"}, {3, -2.5, "-2.5 st", "-2.5 st"},
      {4, 0.8, "80 %", "100 %"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tune_knob_text(c.i, c.v, false), c.soft) << c.i << " " << c.v;
    EXPECT_EQ(tune_knob_text(c.i, c.v, true), c.hard) << c.i << " " << c.v;
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tune_knob_colour(i, false), tune_style::kAccent);
    EXPECT_EQ(tune_knob_colour(i, true), i == 3 ? tune_style::kAccent : 0xff7f756eu) << i;
  }
}

// The plug-in hands the device no song key, so while following it corrects to its own key and scale: a
// note click starts from those.
TEST(TunePanel, ClickingANoteKeyWhileFollowingWritesTheCustomScale) {
  const struct {
    double key, scale;
    std::array<double, 12> notes;  // after the click on C#, by pitch class
  } cases[] = {
      {0, 0, {1, 2, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1}},  // C major: C# was off, now bypass
      {2, 1, {1, 2, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0}},  // D minor: B flat stays a target, B stays off
      {9, 8, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1}},  // A major pentatonic: C# was on, now off
  };
  for (const auto& c : cases) {
    VocalRig rig("tune");
    rig.set("key", c.key);
    rig.set("scale", c.scale);
    const TuneLayout l = tune_layout(ImVec2(0, 0), ImVec2(900, 600));
    rig.frame(-10, -10, false);
    rig.drain();
    const float x = l.keys_min.x + 1.5f * l.key_w, y = (l.keys_min.y + l.keys_max.y) * 0.5f;  // C#
    rig.click(x, y);
    EXPECT_EQ(rig.live("follow_project"), 0.0);
    EXPECT_EQ(rig.live("key"), c.key);
    EXPECT_EQ(rig.live("scale"), 13.0);
    for (size_t p = 0; p < 12; ++p) EXPECT_EQ(rig.live(kNoteParams[p]), c.notes[p]) << c.key << " " << p;
  }
  // The next click on the same key: bypass becomes on.
  VocalRig rig("tune");
  const TuneLayout l = tune_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float x = l.keys_min.x + 1.5f * l.key_w, y = (l.keys_min.y + l.keys_max.y) * 0.5f;
  rig.click(x, y);
  rig.click(x, y);
  EXPECT_EQ(rig.live("note_cs"), 1.0);
}

TEST(TunePanel, DrawsAtEverySizeWithAndWithoutATap) {
  VocalRig rig("tune");
  rig.frame(-10, -10, false, 779, 480);  // narrow, no Tap
  EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Tune);
  EXPECT_EQ(rig.state.tune_view.centre, 60.0f);  // C4 with the narrow minimum span
  EXPECT_EQ(rig.state.tune_view.span, 11.0f);
  std::vector<std::string> knobs;
  for (const auto& k : drawn_knobs()) knobs.push_back(k.name);
  EXPECT_EQ(knobs, (std::vector<std::string>{"speed_ms", "humanize", "vibrato", "formant", "amount"}));

  auto [meters, tap] = Tap::with_meters(4, 0);
  tap->set_meter_rate(120.0f);
  for (int i = 0; i < 200; ++i) {
    const float sung = 57.0f + 0.3f * std::sin(static_cast<float>(i) * 0.2f);
    tap_ring_push(tap->ring(0), sung);
    tap_ring_push(tap->ring(1), 57.0f);
    tap_ring_push(tap->ring(2), 57.0f);
  }
  tap->set_slot(0, 57.2f);
  tap->set_slot(1, 57.0f);
  tap->set_slot(3, 1.0f);
  rig.tap = tap;
  rig.state.tune_view = {};
  rig.frame(-10, -10, false, 1040, 600);
  EXPECT_NEAR(rig.state.tune_view.centre, 57.0f, 0.01f);
  EXPECT_EQ(rig.state.tune_view.span, 14.0f);
  EXPECT_FLOAT_EQ(rig.state.tune_view.note, 57.0f);
  EXPECT_NEAR(rig.state.tune_view.cents, 20.0f, 0.01f);
  EXPECT_FLOAT_EQ(rig.state.tune_view.hold, 0.45f);
}

// What one frame of the tune panel drew of its notes: the pitch lanes (the rects across the whole plot,
// from the bottom up), the height of the target line, and where the key row marks the sung and target note.
struct TuneDrawn {
  struct Lane {
    float top, bottom;
    uint32_t colour;
  };
  std::vector<Lane> lanes;
  float target_y = -1.0f;  // mean height of the target line; -1 without one
  float sung_x = -1.0f;    // centre of the sung mark in the key row; -1 without one
  float target_x = -1.0f;  // centre of the target key's white outline; -1 without one
};

TuneDrawn tune_drawn(const TuneLayout& l) {
  using namespace tune_style::pitch_view;
  TuneDrawn d;
  const ImVector<ImDrawVert>& v = ImGui::GetWindowDrawList()->VtxBuffer;
  const float lane_left = l.graph_min.x + kClipInset, lane_right = l.graph_max.x - kClipInset;
  for (int i = 0; i + 3 < v.Size; ++i)
    if (v[i].pos.x == lane_left && v[i + 1].pos.x == lane_right && v[i + 2].pos.x == lane_right &&
        v[i + 3].pos.x == lane_left && v[i].col == v[i + 2].col && v[i].pos.y < v[i + 2].pos.y)
      d.lanes.push_back({v[i].pos.y, v[i + 2].pos.y, v[i].col});
  const auto mean = [&](uint32_t colour, ImVec2 lo, ImVec2 hi, bool x) {
    double sum = 0.0;
    int n = 0;
    for (const ImDrawVert& w : v)
      if (w.col == straight_alpha(colour) && w.pos.x >= lo.x && w.pos.x <= hi.x && w.pos.y >= lo.y &&
          w.pos.y <= hi.y) {
        sum += x ? w.pos.x : w.pos.y;
        ++n;
      }
    return n ? static_cast<float>(sum / n) : -1.0f;
  };
  d.target_y = mean(kTargetLine, l.graph_min, l.graph_max, false);
  const ImVec2 keys_hi(l.keys_min.x + 12.0f * l.key_w, l.keys_max.y);
  d.sung_x = mean(tune_style::panel::kSungMark, l.keys_min, keys_hi, true);
  d.target_x = mean(tune_style::panel::kWhite, l.keys_min, keys_hi, true);
  return d;
}

// A device tuned off A = 440 publishes its targets off whole numbers (its reference and detune shift the
// whole grid): the readout names the grid's note, the keys mark it, and the target sits in the middle of
// a lane of the key that carries its name. C major throughout.
TEST(TunePanel, NamesMarksAndLaysLanesOnTheDevicesGrid) {
  const struct {
    double reference, detune;
    float sung, target;  // as the device publishes them; target 0: none
    const char* name;
    float cents;
    int sung_key, target_key;  // -1: not marked
  } cases[] = {
      {440, 0, 57.1f, 57.0f, "A3", 10.0f, 9, 9},
      // 220 Hz on the 415 grid is its A#3; the device tunes it to its B3 at 232.9 Hz.
      {415, 0, 57.0f, 59.0f - 1.012706f, "B3", -98.73f, 10, 11},
      {415, 0, 57.0f, 0.0f, "A#3", 1.27f, 10, -1},
      // On the 466 grid 220 Hz lies just above its G#3 and goes to its A3.
      {466, 0, 57.0f, 57.0f + 0.993917f, "A3", -99.39f, 8, 9},
      {440, 50, 57.3f, 57.5f, "A3", -20.0f, 9, 9},
      {440, -50, 58.3f, 0.0f, "B3", -20.0f, 11, -1},
      {466, -50, 62.0f, 62.0f + 0.493917f, "D4", -49.39f, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reference << " Hz " << c.detune << " cents, sung " << c.sung);
    VocalRig rig("tune");
    rig.set("reference_hz", c.reference);
    rig.set("detune", c.detune);
    const TuneLayout l = tune_layout(ImVec2(0, 0), ImVec2(1040, 600));
    TuneDrawn d;
    rig.after = [&](PanelContext&) { d = tune_drawn(l); };

    // Without a voice the key's own lane, C4 on the grid, is the middle of the plot (the axis moves with
    // the lanes).
    rig.frame(-10, -10, false, 1040, 600);
    const float plot_middle = (l.graph_min.y + tune_style::pitch_view::kPlotTop + l.graph_max.y -
                               tune_style::pitch_view::kClipInset) *
                              0.5f;
    const uint32_t key_lane = lerp_color(tune_style::pitch_view::kBackground, tune_style::kAccent, 0.1f);
    bool key_in_middle = false;
    for (const TuneDrawn::Lane& lane : d.lanes)
      key_in_middle |=
          lane.colour == key_lane && std::fabs((lane.top + lane.bottom) * 0.5f - plot_middle) < 1.0f;
    EXPECT_TRUE(key_in_middle);

    auto [meters, tap] = Tap::with_meters(4, 0);
    tap->set_meter_rate(120.0f);
    for (int i = 0; i < 200; ++i) {
      tap_ring_push(tap->ring(0), c.sung);
      tap_ring_push(tap->ring(1), c.target > 1.0f ? c.target : c.sung);
      tap_ring_push(tap->ring(2), c.target);
    }
    tap->set_slot(0, c.sung);
    tap->set_slot(1, c.target);
    tap->set_slot(3, 1.0f);
    rig.tap = tap;
    rig.state.tune_view = {};
    rig.frame(-10, -10, false, 1040, 600);

    EXPECT_EQ(midi_note_name(static_cast<int32_t>(std::lround(rig.state.tune_view.note))), c.name);
    EXPECT_NEAR(rig.state.tune_view.cents, c.cents, 0.05f);
    const auto key_at = [&](float x) {
      return x < 0.0f ? -1 : static_cast<int>((x - l.keys_min.x) / l.key_w);
    };
    EXPECT_EQ(key_at(d.sung_x), c.sung_key);
    EXPECT_EQ(key_at(d.target_x), c.target_key);
    if (c.target > 1.0f) {
      ASSERT_GT(d.target_y, 0.0f);
      const TuneDrawn::Lane* under = nullptr;
      for (const TuneDrawn::Lane& lane : d.lanes)
        if (lane.top <= d.target_y && d.target_y < lane.bottom) under = &lane;
      ASSERT_NE(under, nullptr);
      EXPECT_NEAR((under->top + under->bottom) * 0.5f, d.target_y, 1.0f);
      // A note of the key, not one that is off.
      EXPECT_NE(under->colour, tune_style::pitch_view::kBackground);
    }
  }
}

TEST(TunePanel, PitchesNoVoiceCanSingLeaveTheAxisAlone) {
  VocalRig rig("tune");
  auto [meters, tap] = Tap::with_meters(4, 0);
  for (const float v : {1e30f, std::numeric_limits<float>::infinity(), 62.0f})
    for (size_t r = 0; r < 3; ++r) tap_ring_push(tap->ring(r), v);
  rig.tap = tap;
  rig.frame(-10, -10, false, 1040, 600);
  EXPECT_EQ(rig.state.tune_view.centre, 62.0f);
  EXPECT_EQ(rig.state.tune_view.span, 14.0f);
}

}  // namespace
}  // namespace vq
