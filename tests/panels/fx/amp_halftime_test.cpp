// The single-effect dispatch, and the amp and halftime panels: their layout and value rules, what their
// controls write, and what they keep between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/fx/fx_panels.h"
#include "panels/fx/single_effect.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

// A plain effect row drawn through the dispatcher over (0, 0)..(width, height), as the editor root does.
struct PanelRig {
  // Builds the row through the fake store, then fills what the panel memory needs before a first
  // draw: new spectrum states and a project.
  explicit PanelRig(std::string_view row) : h(test::catalog_store(row)) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    // A real object rather than null: use_count() of a null pointer stays 0, so the reference
    // check in the dispatch test would have nothing to count.
    state.project = std::make_shared<ProjectInfo>();
  }
  // Draws one frame. Tests change tap, kind and after between calls, and the next frame picks them
  // up, because all three are read inside the callback.
  void frame(float x, float y, bool down, float width = 900.0f, float height = 600.0f) {
    h.frame(x, y, down, [&](PanelContext& ctx) {
      ctx.meter = tap;
      // The panel context and the kept memory get the same tap each frame, so assigning tap, or
      // leaving it null, changes both together.
      state.memory.tap = ctx.meter;
      DeviceSnapshot snapshot = h.store.snapshot();
      // Changes only this frame's snapshot; the store keeps the kind its row gave it. That lets a
      // test pair one row with another kind text.
      if (kind) snapshot.kind = *kind;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                        state.project);
      // Runs inside the same frame, after the panel has drawn, while toolkit IDs and memory can
      // still be looked up.
      if (after) after(ctx);
    });
  }
  // Hover, press, release at (x, y).
  void click(float x, float y, float width = 900.0f, float height = 600.0f) {
    // The pointer arrives with the button up, so the second frame is a true up-to-down change on
    // the control and the third completes the click. Pass the same size as the layout under test,
    // or the control will sit elsewhere.
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  // The (type, value) of every event of one parameter since the last call.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    // Copies the matching events in the order they were logged, then empties the whole log. Events
    // of other parameters are dropped too, so two parameters cannot be read one after the other
    // from the same click.
    std::vector<std::pair<int, double>> out;
    for (const test::FakeStore::Event& e : h.store.events)
      if (e.name == name) out.emplace_back(e.type, e.value);
    h.store.events.clear();
    h.store.calls.clear();
    return out;
  }

  test::FakeFrames h;
  EffectPanelState state;
  // Null until a test sets it, which is how the panels are drawn without metering.
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  std::optional<std::string> kind;  // another kind text than the row's
};

// Gesture begin, the value, gesture end: a write that leaves no gesture open.
std::vector<std::pair<int, double>> one_shot(double v) {
  // The gesture events are compared with value 0.0 as well as by type, and the vector comparison
  // also fixes their order and count.
  return {{test::FakeStore::Event::GestureBegin, 0.0},
          {test::FakeStore::Event::SetValue, v},
          {test::FakeStore::Event::GestureEnd, 0.0}};
}

// ---- dispatch ----

TEST(FxDispatch, KindTableInTestOrder) {
  using P = FxPanelId;
  using L = FxArgList;
  // The rows go by length of the kind text, from 2 characters (eq) to 10 (compressor), followed by
  // the texts that fall back to Rack with argument list A. Amp and halftime are the two with the
  // list Own.
  const struct {
    const char* kind;
    P panel;
    L args;
  } cases[] = {
      {"eq", P::Eq, L::B},
      {"amp", P::Amp, L::Own},
      {"fet", P::Fet, L::C},
      {"gate", P::Gate, L::A},
      {"tune", P::Tune, L::B},
      {"opto", P::Opto, L::C},
      {"delay", P::Delay, L::A},
      {"synth", P::Synth, L::A},
      {"drums", P::Drums, L::F},
      {"retro", P::Retro, L::G},
      {"voice", P::Voice, L::B},
      {"rider", P::Rider, L::C},
      {"reverb", P::Reverb, L::A},
      {"phaser", P::Phaser, L::A},
      {"imager", P::Imager, L::F},
      {"chorus", P::Chorus, L::E},
      {"tubeeq", P::Tubeeq, L::B},
      {"limiter", P::Limiter, L::A},
      {"deesser", P::Deesser, L::D},
      {"flanger", P::Flanger, L::A},
      {"tremolo", P::Tremolo, L::A},
      {"buscomp", P::Buscomp, L::A},
      {"clipper", P::Clipper, L::B},
      {"bassenh", P::Bassenh, L::B},
      {"halftime", P::Halftime, L::Own},
      {"multiband", P::Multiband, L::B},
      {"saturator", P::Saturator, L::D},
      {"transient", P::Transient, L::E},
      {"resonance", P::Resonance, L::B},
      {"compressor", P::Compressor, L::H},
      // Effect kinds without a panel of their own, a wrong case, and lengths outside 2..10.
      {"ott", P::Rack, L::A},
      {"pump", P::Rack, L::A},
      {"gater", P::Rack, L::A},
      {"shimmer", P::Rack, L::A},
      {"autowah", P::Rack, L::A},
      {"shifter", P::Rack, L::A},
      {"distortion", P::Rack, L::A},
      {"EQ", P::Rack, L::A},
      {"Amp", P::Rack, L::A},
      {"e", P::Rack, L::A},
      {"compressors", P::Rack, L::A},
      {"", P::Rack, L::A},
  };
  for (const auto& c : cases) {
    // The route is a plain lookup with nothing drawn, so the whole table runs without a frame.
    // EXPECT lets the remaining rows run after a mismatch, and the kind text names the failing
    // one.
    const FxPanelRoute r = fx_panel_route(c.kind);
    EXPECT_EQ(r.panel, c.panel) << c.kind;
    EXPECT_EQ(r.args, c.args) << c.kind;
  }
}

// What is drawn can differ from the route: "EQ" routes to Rack in the table above, yet here it
// draws nothing. "ott", whose text matches its row, does draw the rack.
TEST(FxDispatch, DrawsByKindAndGivesTheProjectReferenceBack) {
  const struct {
    const char* row;
    const char* kind;
    FxPanelDrawn drawn;
  } cases[] = {{"amp", "amp", FxPanelDrawn::Amp},  {"halftime", "halftime", FxPanelDrawn::Halftime},
               {"ott", "ott", FxPanelDrawn::Rack}, {"synth", "synth", FxPanelDrawn::Synth},
               {"eq", "eq", FxPanelDrawn::Eq},     {"amp", "utility", FxPanelDrawn::None},
               {"eq", "EQ", FxPanelDrawn::None}};
  for (const auto& c : cases) {
    PanelRig rig(c.row);
    rig.kind = c.kind;
    // Taken before drawing; an equal count afterwards shows that any reference the dispatch took
    // was released by the end of the frame. A copy kept somewhere would leave it one higher.
    const long before = rig.state.project.use_count();
    // (-10, -10) lies outside the panel, so no control is hovered or pressed. Other tests use the
    // same spot for frames that should only draw.
    rig.frame(-10, -10, false);
    EXPECT_EQ(fx_dispatch_probe().kind, c.kind);
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    EXPECT_EQ(rig.state.project.use_count(), before) << c.row;
  }
}

// ---- amp ----

TEST(AmpPanel, ToneBandsWithAndWithoutTheCabinet) {
  // The four gain arguments become the last field of these bands in order: 1.5 at 130 Hz, -2 at
  // 650, 3 at 3200 and -4 at 4200. Frequency, q and type are fixed.
  const std::vector<CurveBand> stack = {
      {130, 0.707f, 3, 1.5f}, {650, 0.7f, 2, -2}, {3200, 0.707f, 4, 3}, {4200, 0.9f, 2, -4}};
  // The cabinet adds six fixed bands after the four tone bands, ten in all, and none of them
  // depends on the gain arguments.
  const std::vector<CurveBand> cabinet = {{85, 0.9f, 1, 0},   {115, 1.2f, 2, 3},  {420, 1.0f, 2, -3.5f},
                                          {2700, 1.3f, 2, 4}, {5200, 0.8f, 0, 0}, {6000, 0.6f, 0, 0}};
  for (const bool cab : {false, true}) {
    std::vector<CurveBand> want = stack;
    if (cab) want.insert(want.end(), cabinet.begin(), cabinet.end());
    const std::vector<CurveBand> got = amp_tone_bands(1.5f, -2, 3, -4, cab);
    // Must stop the test on a mismatch: the loop runs to got.size() and indexes want with it.
    ASSERT_EQ(got.size(), want.size()) << cab;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].freq_hz, want[i].freq_hz) << i;
      EXPECT_EQ(got[i].q, want[i].q) << i;
      EXPECT_EQ(got[i].type, want[i].type) << i;
      EXPECT_EQ(got[i].gain_db, want[i].gain_db) << i;
    }
  }
}

// The card is rows * row_h + 8 tall and ends one inset above the bottom; the graph stops 8 above
// the card. With two rows at 900: 2 * 85 + 8 = 178, so the card starts at 388 - 178 = 210 and the
// graph ends at 202.
TEST(AmpPanel, CardRowsSwitchesToWideAtExactly780) {
  test::FakeFrames h(test::catalog_store("amp"));
  const struct {
    float width;
    int rows;
    bool wide;
    float knob, row_h, rows_top, graph_bottom, inset;
  } cases[] = {
      {780, 1, true, 44, 78, 388 - 86, 388 - 86 - 8, 12},
      {779, 1, false, 30, 64, 392 - 72, 392 - 72 - 8, 8},
      {900, 2, true, 44, 85, 388 - 178, 388 - 178 - 8, 12},
  };
  for (const auto& c : cases) {
    CardRows r;
    // card_rows takes a painter, and the painter needs a window's draw list, so the call has to
    // happen inside a frame. The result is copied out and checked afterwards.
    h.frame(0, 0, false, [&](PanelContext&) {
      Painter p(ImGui::GetWindowDrawList());
      r = card_rows(p, ImVec2(0, 0), ImVec2(c.width, 400), c.rows);
    });
    EXPECT_EQ(r.wide, c.wide) << c.width;
    EXPECT_EQ(r.knob, c.knob) << c.width;
    EXPECT_EQ(r.row_height, c.row_h) << c.width;
    EXPECT_FLOAT_EQ(r.rows_min.x, c.inset);
    EXPECT_FLOAT_EQ(r.rows_max.x, c.width - c.inset);
    EXPECT_FLOAT_EQ(r.rows_max.y, 400 - c.inset);
    EXPECT_FLOAT_EQ(r.rows_min.y, c.rows_top) << c.width;
    EXPECT_FLOAT_EQ(r.graph_min.x, c.inset);
    EXPECT_FLOAT_EQ(r.graph_min.y, c.inset);
    EXPECT_FLOAT_EQ(r.graph_max.x, c.width - c.inset);
    EXPECT_FLOAT_EQ(r.graph_max.y, c.graph_bottom) << c.width;
  }
}

TEST(AmpPanel, HistoryPointsSpreadAcrossTheRectangleAndClamp) {
  const FreqGraph g{10, 20, 110, 120, 30, 16000};
  const std::vector<float> v = {-84, -6, 40, -200};
  const std::vector<ImVec2> pts = history_points(v, g, -84, -6);
  ASSERT_EQ(pts.size(), 4u);
  // Each value sits in the middle of its equal share of the width: 100 wide for four values gives
  // 25 each, so the first is at 10 + 12.5 = 22.5.
  const float xs[4] = {22.5f, 47.5f, 72.5f, 97.5f};
  const float ys[4] = {120, 20, 20, 122};  // above the range: the top; far below: 2 % under the bottom
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(pts[i].x, xs[i]) << i;
    EXPECT_FLOAT_EQ(pts[i].y, ys[i]) << i;
  }
  EXPECT_TRUE(history_points({}, g, -84, -6).empty());
}

// The middle stage multiplies the limited drive by the model's factor and holds the result at 3:
// 0.8 * 6 = 4.8 becomes 3, while a drive of 7 on model 1 counts as 1 and gives 2.5.
TEST(AmpPanel, StageRangesByModel) {
  const struct {
    int stage, model;
    float drive, range;
  } cases[] = {
      {0, 0, 0.4f, 0.4f}, {0, 2, 5.0f, 3.0f},                      // the drive itself, at most 3
      {1, 0, 0.4f, 0.4f}, {1, 1, 0.4f, 1.0f}, {1, 2, 0.4f, 2.4f},  // times 1, 2.5, 6
      {1, 2, 0.8f, 3.0f}, {1, 1, 7.0f, 2.5f},                      // the drive counted at most 1
      {2, 2, 0.0f, 2.5f}, {2, 2, 9.0f, 2.5f},                      // CLIP is fixed
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(amp_stage_range(c.stage, c.model, c.drive), c.range) << c.stage << " " << c.model;
  // The parameter value is rounded to the nearest model and held within 0..2, so 1.4 stays at 1,
  // 1.5 moves up to 2, and -3 and 7 land on the ends.
  EXPECT_EQ(amp_model(-3), 0);
  EXPECT_EQ(amp_model(1.4), 1);
  EXPECT_EQ(amp_model(1.5), 2);
  EXPECT_EQ(amp_model(7), 2);
  EXPECT_FLOAT_EQ(amp_stage_curve(0, 0), 0.0f);
  // Checked with a tolerance, unlike the stage before it, so a tiny rounding remainder at zero
  // input is accepted.
  EXPECT_NEAR(amp_stage_curve(1, 0), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(amp_stage_curve(2, 1), std::tanh(1.0f));
}

TEST(AmpPanel, ResponsesAreClampedBeforePlotting) {
  // 0 dB line at 100, 200 tall: 24 dB is 80 points.
  EXPECT_FLOAT_EQ(amp_response_y(0, 100, 200), 100);
  // 80 points for 24 dB means 60 dB fill the 200 point height, and larger y is lower on screen, so
  // a boost subtracts from the line's y.
  EXPECT_FLOAT_EQ(amp_response_y(24, 100, 200), 20);
  EXPECT_FLOAT_EQ(amp_response_y(-24, 100, 200), 180);
  // Beyond the limits the height stops changing: -200 dB plots where -60 does, and 45 dB where 30
  // does, so an extreme response cannot run off without bound.
  EXPECT_FLOAT_EQ(amp_response_y(-200, 100, 200), amp_response_y(-60, 100, 200));
  EXPECT_FLOAT_EQ(amp_response_y(45, 100, 200), amp_response_y(30, 100, 200));
}

TEST(AmpPanel, ReadoutsAndHints) {
  // Without a tap the levels read -140 dB, the same as silence, since 20 * log10(1e-7) = -140. The
  // hint can then be built without a special case.
  const AmpReadouts none = amp_readouts(nullptr);
  EXPECT_EQ(none.in_db, -140.0f);
  EXPECT_EQ(none.out_db, -140.0f);
  EXPECT_EQ(none.drive, 0.0f);
  EXPECT_EQ(amp_level_hint(none.in_db, none.out_db), "in -140 dB   out -140 dB");

  // Slots 0 and 2 hold linear levels that are turned into decibels (0.1 gives -20 dB); slot 1 is
  // the drive and is passed on unchanged.
  const auto tap = Tap::make(1, 64);
  tap->set_slot(0, 0.1f);
  tap->set_slot(1, 2.5f);
  tap->set_slot(2, 0.0f);  // silence reads at the 1e-7 floor
  const AmpReadouts r = amp_readouts(tap.get());
  EXPECT_NEAR(r.in_db, -20.0f, 1e-4);
  EXPECT_EQ(r.drive, 2.5f);
  EXPECT_NEAR(r.out_db, -140.0f, 1e-4);
  // Levels are rounded to whole decibels, not cut: -3.6 shows as -4 and -20.4 as -20.
  EXPECT_EQ(amp_level_hint(-20.4f, -3.6f), "in -20 dB   out -4 dB");

  // The hint shows the gain as a linear factor rounded to a whole number: 10^(24/20) = 15.85 gives
  // x16, and 10^(48/20) = 251.2 gives x251.
  EXPECT_EQ(amp_gain_hint(24), "x16 into V1");
  EXPECT_EQ(amp_gain_hint(0), "x1 into V1");
  EXPECT_EQ(amp_gain_hint(48), "x251 into V1");
}

TEST(AmpPanel, DriveFollowsUpAtOnceAndDecaysEightPercentPerFrame) {
  PanelRig rig("amp");
  // Seeds the kept value directly. With no tap the target is 0, so one frame gives 1 + (0 - 1) *
  // 0.08 = 0.92. The step is taken once per drawn frame, so an extra frame here would change the
  // expected numbers.
  rig.state.memory.amp_drive = 1.0f;
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 0.92f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 0.92f * 0.92f);

  rig.tap = Tap::make(1, 8192);
  // 1.7 is above the decayed 0.8464, so it is taken over whole in one frame. The later drop to 0.2
  // moves just 8 % of the distance, to 1.58.
  rig.tap->set_slot(1, 1.7f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 1.7f);
  rig.tap->set_slot(1, 0.2f);
  rig.frame(-10, -10, false);
  EXPECT_FLOAT_EQ(rig.state.memory.amp_drive, 1.7f + (0.2f - 1.7f) * 0.08f);
}

TEST(AmpPanel, LiveSpectrumOnlyWithATap) {
  PanelRig rig("amp");
  rig.frame(-10, -10, false);
  // The panel has drawn once by now, so an empty curve means the analysis was skipped, not that it
  // had no chance to run.
  EXPECT_TRUE(rig.state.memory.spectra[0].curve.empty());

  rig.tap = Tap::make(1, 8192);
  for (int i = 0; i < 8192; ++i)
    tap_ring_push(rig.tap->ring(0), 0.5f * std::sin(0.05f * static_cast<float>(i)));
  rig.frame(-10, -10, false);
  // 900 wide: G is 876, the stage area min(0.36 * 876, G height), T the rest less 8; one point per 2 px.
  const float gh = 600 - 12 - 86 - 8 - 12;
  // With these sizes the width decides: 0.36 * 876 = 315.36 is less than the height of 482. That
  // leaves 876 - 315.36 - 8 = 552.64 for the tone graph, hence 276 points.
  const float sw = std::min(0.36f * 876, gh);
  const float tw = 876 - sw - 8;
  EXPECT_EQ(rig.state.memory.spectra[0].curve.size(), static_cast<size_t>(std::floor(tw / 2)));
  EXPECT_TRUE(rig.state.memory.spectra[1].curve.empty());  // the amp analyses one ring
}

TEST(AmpPanel, KnobsFollowTheWideAndNarrowLayouts) {
  const char* names[6] = {"gain_db", "bass", "mid", "treble", "presence", "level_db"};
  for (const float width : {780.0f, 779.0f}) {
    PanelRig rig("amp");
    // Two frames: the knob list starts anew when the frame number moves on, and each rig counts from 1.
    rig.frame(-10, -10, false, width, 600);
    rig.frame(-10, -10, false, width, 600);
    const bool wide = width >= 780;
    // These lines repeat the panel's layout arithmetic, so a changed margin or knob size there
    // must be changed here too. At 780 the card top is 600 - 12 - 86 = 502, and the knob centres
    // lie at y 534.
    const float g = wide ? 12 : 8, d = wide ? 44 : 30;
    const float w0 = g, w1 = width - g, wy0 = 600 - g - (34 + d + 8);
    const float start = wide ? w0 + 254 : w0 + 12 - 8 + 224 + 12;  // narrow: past the selector and toggle
    // Six equal cells are centred in the space right of the selector, with a cell at most 62 + d
    // wide. At 780 the space is 768 - 266 = 502, so a cell is 83.67 wide, under the limit of 106,
    // and the row fills the space.
    const float span = w1 - start, c = std::min(span / 6, 62 + d), centre = start + span / 2;
    const auto& knobs = drawn_knobs();
    // Stops the test if the count is off, as the loop indexes six entries. The list lives outside
    // the rig, so it must be read before another rig draws.
    ASSERT_EQ(knobs.size(), 6u) << width;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(knobs[i].name, names[i]);
      EXPECT_FLOAT_EQ(knobs[i].size, d) << width;
      EXPECT_NEAR(knobs[i].cx, centre - 3 * c + (i + 0.5f) * c, 1e-3) << width << " " << i;
      EXPECT_FLOAT_EQ(knobs[i].cy, wy0 + 8 + d / 2 + 2) << width;
    }
  }
}

TEST(AmpPanel, ModelChoiceIsAOneShotWrite) {
  PanelRig rig("amp");
  // Fixes the starting model, because a click on the present choice writes nothing and the first
  // half of the test relies on that.
  rig.set("model", 1);
  // Wide at 900: the rows card spans x 12..888 from y 502; yc = 532; the choice covers x 24..254 in thirds.
  const float y = 534, third = 230.0f / 3.0f;
  rig.click(24 + 1.5f * third, y);  // "Crunch", the present model: nothing written
  EXPECT_TRUE(rig.events_of("model").empty());
  // 2.5 thirds is the middle of the last segment, whose index 2 is the value written. The earlier
  // events_of call emptied the log, so only this click is seen.
  rig.click(24 + 2.5f * third, y);  // "High Gain"
  EXPECT_EQ(rig.events_of("model"), one_shot(2));
  EXPECT_EQ(rig.h.live("model"), 2.0);
  EXPECT_FALSE(rig.h.store.open_gestures.contains("model"));
}

TEST(AmpPanel, NarrowModelChoiceSitsInTheControlRow) {
  PanelRig rig("amp");
  // Starts from another model than the one clicked, so that the click is a real change and
  // produces a write.
  rig.set("model", 0);
  // 700 x 600, narrow: the rows card from y 520, its row centre at 520 + 8 + 15; the choice from x 20, 170
  // wide, left of the knobs and out of the tone graph.
  rig.click(20 + 170.0f * 2.5f / 3.0f, 543, 700, 600);  // "High"
  // The click was at x 20 + 141.67 = 161.67, the middle of the third segment. The narrow layout
  // shortens the label but writes the same index as the wide one.
  EXPECT_EQ(rig.events_of("model"), one_shot(2));
}

// ---- halftime ----

TEST(HalftimePanel, ReadPositionsOfEachMode) {
  // Positions are fractions of a window. Mode 0 reads at half speed; mode 1 repeats the first
  // slice (0.3 with slice 0.25 gives 0.05); mode 2 runs backwards from each slice start (0.25 -
  // 0.05 = 0.2); mode 3 slows down along (1 - (1 - t)^2.5) / 2.5 and ends at 0.4.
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
  // Slice length over window length, held within 0.005..1: 8 / 4 = 2 becomes 1, and 0.01 / 8 =
  // 0.00125 is raised to 0.005. The lower limit keeps the ratio usable as a divisor.
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(1, 4), 0.25);
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(8, 4), 1.0);
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(0.0625, 8), 0.0078125);
  EXPECT_DOUBLE_EQ(halftime_slice_ratio(0.01, 8), 0.005);
  // Reverse reads back to -r, at most half a window; the other modes start at 0.
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, halftime_slice_ratio(2, 4)), -0.5);
  // The ratio here is 1, yet the floor stays at -0.5, which shows the half-window limit at work.
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, halftime_slice_ratio(2, 2)), -0.5);
  EXPECT_DOUBLE_EQ(halftime_read_floor(2, halftime_slice_ratio(1, 4)), -0.25);
  for (const int mode : {0, 1, 3}) EXPECT_DOUBLE_EQ(halftime_read_floor(mode, 0.25), 0.0) << mode;

  // Modes 0 and 3 draw four divisions whatever the ratio. The slicing modes draw the rounded
  // number of slices, so 1 / 0.375 = 2.67 gives 3.
  EXPECT_EQ(halftime_divisions(0, 0.1), 4);
  EXPECT_EQ(halftime_divisions(3, 0.1), 4);
  EXPECT_EQ(halftime_divisions(1, 0.25), 4);
  EXPECT_EQ(halftime_divisions(2, 0.375), 3);
  EXPECT_EQ(halftime_divisions(1, 1.0), 1);
  EXPECT_EQ(halftime_divisions(1, 0.005), 64);  // 200 slices still draw 64 divisions
  EXPECT_EQ(halftime_mode(-1), 0);
  EXPECT_EQ(halftime_mode(2.6), 3);
  // Rounded and held to 255, the largest value of eight pattern bits; a half rounds up, so 126.5
  // gives 127.
  EXPECT_EQ(halftime_pattern(300), 255);
  EXPECT_EQ(halftime_pattern(126.5), 127);
}

TEST(HalftimePanel, ReadCurveBreaksAtEachJumpBack) {
  // Stutter with a quarter-window slice: four rising pieces of 60 samples; the last sample (t = 1) jumps
  // back and stays alone, so it is not drawn.
  const std::vector<ReadStroke> stutter = halftime_read_curve(1, 0.25);
  // Sample i stands at t = i / 240, so a slice of 0.25 holds 60 samples and the last one in a
  // piece reads 59 / 240 = 0.2458, just above the 0.24 checked below.
  ASSERT_EQ(stutter.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(stutter[k].size(), 60u) << k;
    EXPECT_FLOAT_EQ(stutter[k].front().x, static_cast<float>(k) * 0.25f);
    EXPECT_NEAR(stutter[k].front().y, 0.0f, 1e-6);
    EXPECT_GT(stutter[k].back().y, 0.24f);
    // Strictly rising values prove that no jump back is hidden inside a piece, which would be
    // drawn as a steep line.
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
  // In slot order: phase, read position, window number, activity level, window length in seconds,
  // capped flag. The window number is cut to a whole number, so 3.7 gives 3.
  const float slots[6] = {0.5f, 0.3f, 3.7f, 0.02f, 2.0f, 0.5f};
  for (int k = 0; k < 6; ++k) tap->set_slot(k, slots[k]);
  HalftimeReadouts r = halftime_readouts(tap.get());
  EXPECT_EQ(r.phase, 0.5f);
  EXPECT_EQ(r.read, 0.3f);
  EXPECT_EQ(r.window, 3);
  EXPECT_FALSE(r.affecting);  // 0.02 is not above 0.02
  EXPECT_EQ(r.window_s, 2.0f);
  EXPECT_FALSE(r.capped);  // nor 0.5 above 0.5
  EXPECT_EQ(r.ring_rate, 120.0f);
  EXPECT_TRUE(r.has_ring);
  tap->set_slot(3, 0.021f);
  tap->set_slot(5, 1.0f);
  tap->set_slot(2, 9.0f);
  r = halftime_readouts(tap.get());
  EXPECT_TRUE(r.affecting);
  EXPECT_TRUE(r.capped);
  // A window number of 9 matches none of the eight pattern cells and reads as -1.
  EXPECT_EQ(r.window, -1);
}

TEST(HalftimePanel, TraceCount) {
  // Entries are meter rate * window seconds * phase, here 120 * 2 * 0.5 = 120. The result is held
  // within 1..1023, so it stays below the 1024 entries of the rings these tests make.
  EXPECT_EQ(halftime_trace_count(120, 2, 0.5f), 120u);
  EXPECT_EQ(halftime_trace_count(120, 2, 0), 1u);       // 0 counts as 1
  EXPECT_EQ(halftime_trace_count(120, 0, 1), 6u);       // the window counts at least 0.05 s
  EXPECT_EQ(halftime_trace_count(120, 2, 0.004f), 1u);  // 0.96 entries
  EXPECT_EQ(halftime_trace_count(48000, 10, 1), 1023u);
}

TEST(HalftimePanel, HeaderRuleAndCellHint) {
  test::FakeFrames h(test::catalog_store("halftime"));
  // The header takes 21 points off the top, 40 to 61; the other three edges come back unchanged.
  PanelArea below{};
  h.frame(0, 0, false, [&](PanelContext&) {
    Painter p(ImGui::GetWindowDrawList());
    below = header_rule(p, ImVec2(10, 40), ImVec2(300, 200));
  });
  EXPECT_FLOAT_EQ(below.min.x, 10);
  EXPECT_FLOAT_EQ(below.min.y, 61);
  EXPECT_FLOAT_EQ(below.max.x, 300);
  EXPECT_FLOAT_EQ(below.max.y, 200);
  // The cell index counts from 0 while the text counts from 1, and a window of 4 is shown as 1
  // bar.
  EXPECT_EQ(halftime_cell_hint(0, 4),
            "Window 1 of every 8 (1 bar each): click to switch the effect on or off there");
}

// 900 x 600, wide: the main area is (12, 12)..(710, 498), the side card (718, 12)..(888, 498).
const ImVec2 kMain0(12, 12), kMain1(710, 498), kSide0(718, 12), kSide1(888, 498);

TEST(HalftimePanel, PatternCellClickFlipsItsBit) {
  PanelRig rig("halftime");
  rig.set("pattern", 255);
  // Cells start 64 in from the left and share the rest: (698 - 64) / 8 = 79.25 each, of which the
  // last 4 are a gap.
  const PanelArea cell8 = halftime_pattern_cell(kMain0, kMain1, 7);
  EXPECT_FLOAT_EQ(cell8.min.x, 12 + 64 + 7 * 79.25f);
  EXPECT_FLOAT_EQ(cell8.max.x, 12 + 64 + 8 * 79.25f - 4);
  EXPECT_FLOAT_EQ(cell8.min.y, 468);
  rig.click((cell8.min.x + cell8.max.x) / 2, (cell8.min.y + cell8.max.y) / 2);
  // Cell k stands for bit k, so index 7 clears 128 from 255 and leaves 127. Below, index 1 sets 2
  // in the value 5 and gives 7.
  EXPECT_EQ(rig.events_of("pattern"), one_shot(127));

  rig.set("pattern", 5);
  const PanelArea cell2 = halftime_pattern_cell(kMain0, kMain1, 1);
  rig.click((cell2.min.x + cell2.max.x) / 2, (cell2.min.y + cell2.max.y) / 2);
  EXPECT_EQ(rig.events_of("pattern"), one_shot(7));
  // A narrow strip keeps cells 10 wide.
  const PanelArea tight = halftime_pattern_cell(ImVec2(0, 0), ImVec2(100, 50), 3);
  // An equal share would be 36 / 8 = 4.5, so the minimum step of 10 applies; less the gap of 4,
  // the visible cell is 6 wide. The strip may then run past its area.
  EXPECT_FLOAT_EQ(tight.min.x, 64 + 30);
  EXPECT_FLOAT_EQ(tight.max.x, 64 + 36);
}

TEST(HalftimePanel, ModeButtonWritesItsIndex) {
  PanelRig rig("halftime");
  rig.set("mode", 0);
  // A height of 44 and a gap of 6 make the step of 50 between buttons. The first starts 22 below
  // the card's top.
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
    // The left part takes a share of the width held within 0.26..0.4; the rest is split in
    // quarters, and the two knobs sit in the third and fourth. At 780: 98 / 756 = 0.13 is raised
    // to 0.26, so start is 208.56, q is 139.86 and the first knob is at x 558.21.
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
  // Each value tells its own position in the ring, so the first and last kept entries show exactly
  // which stretch was copied.
  for (int i = 0; i < 1024; ++i) tap_ring_push(rig.tap->ring(0), static_cast<float>(i) / 1024.0f);
  rig.tap->set_slot(0, 0.25f);  // a quarter through a 2 s window: 60 entries
  rig.tap->set_slot(4, 2.0f);
  const std::vector<float>* kept = nullptr;
  rig.after = [&](PanelContext&) {
    // The ID depends on the stack it is made under, so this must repeat the panel's own scope to
    // find its entry, and must pop it again to leave the stack balanced.
    ImGui::PushID("ht_scr");
    const ImGuiID id = ImGui::GetID("plugin");
    ImGui::PopID();
    kept = memory_get<std::vector<float>>(id);
  };
  rig.frame(-10, -10, false);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->size(), 60u);
  EXPECT_FLOAT_EQ(kept->back(), 1023.0f / 1024.0f);
  // The newest 60 entries end at 1023, so the oldest of them is 1023 - 59 = 964; the order is
  // oldest first.
  EXPECT_FLOAT_EQ(kept->front(), 964.0f / 1024.0f);
  const float* storage = kept->data();
  rig.frame(-10, -10, false);
  EXPECT_EQ(kept->data(), storage);  // the same allocation next frame
}

TEST(HalftimePanel, NoTraceWithoutATap) {
  PanelRig rig("halftime");
  // Must be called inside a frame, as the ID is hashed from the current window's ID stack.
  const auto trace_id = [] {
    ImGui::PushID("ht_scr");
    const ImGuiID id = ImGui::GetID("plugin");
    ImGui::PopID();
    return id;
  };
  // Memory is keyed by the toolkit context, whose address an earlier test may have used.
  rig.h.frame(-10, -10, false, [&](PanelContext&) { memory_remove<std::vector<float>>(trace_id()); });
  // Starts true so that the test fails if the hook never runs.
  bool kept = true;
  rig.after = [&](PanelContext&) { kept = memory_get<std::vector<float>>(trace_id()) != nullptr; };
  rig.frame(-10, -10, false);
  EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace vq
