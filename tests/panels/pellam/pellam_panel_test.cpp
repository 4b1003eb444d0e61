// The Pellam panel's logic without a window: the advice lines and their thresholds, and the Tap reader
// that takes only whole read-outs.
#include "panels/pellam/pellam_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/genre_targets.h"
#include "engine/pellam/pellam_meter.h"
#include "engine/pellam/reference_list.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

// A measured mix sitting in the middle of every range of the target.
struct Fixture {
  Target target;
  MeterSnapshot raw;
  MixStats mix;

  // All bands get the same range, so a test that moves one band makes a clear departure there. The
  // true peak is not in the middle: -2.0 lies below its range of -1.0 to 0.0, and
  // InsideEveryRangeSaysSo shows that a low peak earns no line.
  Fixture() {
    target.label = "most Pop releases";
    for (auto& b : target.bands) b = {-22, -20, -18};
    for (auto& w : target.width) w = {-12, -9, -6};
    target.top_hz = 12700;
    target.lufs = {-11.4f, -8.9f, -7.6f};
    target.true_peak = {-1.0f, -0.5f, 0.0f};
    target.plr = {7, 8.5f, 10};
    target.width_overall = {-10, -8, -6};
    target.low_side = {-30, -25, -20};
    target.low_level = {-8, -5, -3};
    target.sub_tilt = {-8, -4, -1};
    raw.tone.fill(-20.0f);
    raw.width.fill(-9.0f);
    raw.correlation.fill(0.8f);
    // Thirty seconds is past both time limits the tests probe: at 3.9 s the advice only asks to
    // play on, and at 9 s loudness and dynamics are still left out.
    raw.seconds = 30;
    raw.frames = 300;
    mix.lufs = -8.9;
    mix.true_peak = -2.0;
    mix.plr = 8.5;
    mix.width_overall = -8;
    mix.low_side = -25;
  }
  std::vector<Advice> lines() const { return pellam_build_advice({&target, mix, &raw}); }
};

std::vector<uint8_t> kinds(const std::vector<Advice>& lines) {
  std::vector<uint8_t> k;
  for (const Advice& a : lines) k.push_back(a.kind);
  return k;
}

TEST(PellamPanelAdvice, InsideEveryRangeSaysSo) {
  const std::vector<Advice> lines = Fixture().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Inside the range of most Pop releases on tone, loudness, dynamics and width.");
  const Fixture f;
  // Without a target there is nothing to compare with, and the list stays empty: not even the
  // "inside" line comes.
  EXPECT_TRUE(pellam_build_advice({nullptr, f.mix, &f.raw}).empty());
}

TEST(PellamPanelAdvice, TooLittleMeasuredAsksToPlayOn) {
  Fixture f;
  f.raw.seconds = 3.9f;
  const std::vector<Advice> lines = f.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, 7);
  // rfind with position 0 can only match at the start, so this checks the opening words and leaves
  // the rest free.
  EXPECT_EQ(lines[0].text.rfind("Play the mix for a while", 0), 0u);
}

TEST(PellamPanelAdvice, EachComparisonMakesItsLine) {
  struct Case {
    const char* name;
    void (*change)(Fixture&);
    uint8_t kind;
    const char* starts;
  };
  // Loudness texts give the rounded distance from the target's middle: -6 against -8.9 is 2.9,
  // told as about 3 LU, and -14 is 5.1 below, told as about 5. In the tone case three bands rise
  // by 5 dB but the line says 4, so that figure is not the plain difference. Bands 20 and 21 share
  // one phase line whose span covers both.
  const Case cases[] = {
      {"true peak", [](Fixture& f) { f.mix.true_peak = -0.5; }, 2, "True peak reaches -0.5 dBTP: with less"},
      {"louder", [](Fixture& f) { f.mix.lufs = -6; }, 1,
       "About 3 LU louder than most Pop releases (-6 against about -9"},
      {"quieter", [](Fixture& f) { f.mix.lufs = -14; }, 1, "About 5 LU quieter than most Pop releases"},
      {"open", [](Fixture& f) { f.mix.plr = 12; }, 3,
       "Peaks stand 12 dB over the average loudness, against about 8"},
      {"almost mono", [](Fixture& f) { f.mix.width_overall = -45; }, 4,
       "The mix is almost mono, where most Pop"},
      {"narrow", [](Fixture& f) { f.mix.width_overall = -13; }, 4,
       "The stereo image is narrower than most Pop"},
      {"phase", [](Fixture& f) { f.raw.correlation[20] = f.raw.correlation[21] = -0.4f; }, 5,
       "Left and right work against each other at 2.2\u20133.6 kHz"},
      {"low stereo", [](Fixture& f) { f.mix.low_side = -10; }, 6, "There is stereo spread below 120 Hz"},
      {"tone", [](Fixture& f) { f.raw.tone[10] = f.raw.tone[11] = f.raw.tone[12] = -15.0f; }, 0,
       "The low mids sit 4 dB above the target (220\u2013560 Hz)"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.change(f);
    const std::vector<Advice> lines = f.lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].kind, c.kind) << c.name;
    EXPECT_EQ(lines[0].text.rfind(c.starts, 0), 0u) << c.name << ": " << lines[0].text;
  }
}

TEST(PellamPanelAdvice, LoudnessNeedsTenSecondsAndTheListKeepsTheFiveHeaviest) {
  Fixture f;
  // Both figures are far off, 4.9 LU too loud and a PLR of 14 against 8.5, yet at 9 s neither
  // makes a line.
  f.mix.lufs = -4;
  f.mix.plr = 14;
  f.raw.seconds = 9;
  EXPECT_EQ(kinds(f.lines()), std::vector<uint8_t>{7});  // nothing at 9 s but the "inside" line
  f.raw.seconds = 30;
  // With loudness and PLR now counted, these changes make seven departures, one for each of the
  // kinds 0 to 6. Five lines may remain, so two have to be dropped.
  f.mix.true_peak = 0.5;
  f.mix.width_overall = -45;
  f.mix.low_side = -5;
  f.raw.correlation[22] = -0.9f;
  f.raw.tone[25] = f.raw.tone[26] = -10.0f;
  const std::vector<Advice> lines = f.lines();
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i - 1].weight, lines[i].weight);
}

// A signal measured by the meter itself, against a target centred on its own figures so that only a
// phase line can stand out.
std::vector<Advice> measured_advice(test::Stereo s, MeterSnapshot& raw) {
  auto meter = pellam_new();
  meter->set_sample_rate(48000, 512);
  meter->load_state(std::nullopt);
  meter->set_params({});
  ProcessContext ctx = test::transport(true);
  test::run(*meter, s, {.block = 512, .transport = &ctx});
  const std::optional<MeterSnapshot> read = pellam_read_tap(*meter->tap());
  // An empty list stands for a reading that was not whole. A good one gives at least the "inside"
  // line, so the caller can tell the two apart.
  if (!read) return {};
  raw = *read;
  const MixStats mix = low_end_stats(kPellamBandHz, raw.tone, raw.width, raw.integrated, raw.true_peak,
                                     raw.range, raw.overall_correlation);
  // Three units to each side: a figure of -9 gets the range -12, -9, -6. The cast comes first
  // because braces do not accept a double where a float is stored.
  const auto around = [](double v) {
    const float c = static_cast<float>(v);
    return TargetRange{c - 3.0f, c, c + 3.0f};
  };
  Target t;
  t.label = "the reference";
  for (int b = 0; b < kPellamBands; ++b) {
    t.bands[b] = around(raw.tone[b]);
    t.width[b] = around(raw.width[b]);
  }
  t.lufs = around(mix.lufs);
  t.true_peak = around(mix.true_peak);
  t.plr = around(mix.plr);
  t.width_overall = around(mix.width_overall);
  t.low_side = around(mix.low_side);
  t.low_level = around(mix.low_level);
  t.sub_tilt = around(mix.sub_tilt);
  return pellam_build_advice({&t, mix, &raw});
}

// A tone or noise on one side is not opposed to anything: with the other channel silent, the
// product of the two is 0. Only the tone against its own negative, whose product is never above 0,
// should get the line.
TEST(PellamPanelAdvice, OnlyChannelsWorkingAgainstEachOtherMakeThePhaseLine) {
  const size_t n = 48000 * 12;
  const std::vector<float> tone = test::sine({.rate = 48000, .hz = 2000, .amp = 0.3, .frames = n});
  std::vector<float> noise(n), minus_tone(n);
  std::mt19937 rng(5);
  std::normal_distribution<float> gauss(0.0f, 0.05f);
  for (size_t i = 0; i < n; ++i) {
    noise[i] = gauss(rng);
    minus_tone[i] = -tone[i];
  }
  const std::vector<float> silence(n, 0.0f);
  struct Case {
    const char* name;
    const std::vector<float>& l;
    const std::vector<float>& r;
    bool phase;
  };
  const Case cases[] = {
      {"tone left", tone, silence, false},         {"tone right", silence, tone, false},
      {"noise left", noise, silence, false},       {"noise right", silence, noise, false},
      {"anti-phase tone", tone, minus_tone, true},
  };
  for (const Case& c : cases) {
    MeterSnapshot raw;
    const std::vector<Advice> lines = measured_advice(test::Stereo(c.l, c.r), raw);
    ASSERT_FALSE(lines.empty()) << c.name;
    const auto phase = std::find_if(lines.begin(), lines.end(), [](const Advice& a) { return a.kind == 5; });
    if (!c.phase) {
      // The message is only evaluated when the check fails, so phase->text is not read while phase
      // is end().
      EXPECT_EQ(phase, lines.end()) << c.name << ": " << phase->text;
      continue;
    }
    EXPECT_LT(raw.correlation[19], -0.99f) << c.name;  // the 2 kHz band
    ASSERT_NE(phase, lines.end()) << c.name;
    EXPECT_EQ(phase->text.rfind("Left and right work against each other at 1.8\u20132.2 kHz:", 0), 0u)
        << phase->text;
  }
}

TEST(PellamPanelTap, ReadsOnlyWholeReadouts) {
  auto meter = pellam_new();
  meter->set_sample_rate(48000, 1024);
  const auto tap = meter->tap();
  std::vector<float> l(512, 0.1f), r(512, 0.1f);
  ProcessContext ctx;
  // A hundred blocks of 512 are 51200 samples, a little over one second at 48 kHz. The check after
  // the loop proves that they gave a whole reading, so the empty result further down can only come
  // from the extra push.
  for (int i = 0; i < 100; ++i) meter->process(l, r, ctx);
  ASSERT_TRUE(pellam_read_tap(*tap).has_value());
  tap_ring_push(tap->ring(pellam_ring::kLoudTone), 1.0f);  // a group begun but not finished
  EXPECT_FALSE(pellam_read_tap(*tap).has_value());
}

TEST(PellamPanelText, LevelsUseTheMinusSignAndOneDecimal) {
  struct Case {
    float v;
    const char* text;
  };
  // -14.26 rounds to 14.3 behind the minus sign. A value that rounds to zero keeps its sign, so
  // -0.04 shows as minus 0.0. Somewhere between -99.0 and -99.5 the text turns from a number into
  // a dash.
  const Case cases[] = {{-14.26f, "\u221214.3"},
                        {3.0f, "3.0"},
                        {-0.04f, "\u22120.0"},
                        {-99.5f, "\u2013"},
                        {-99.0f, "\u221299.0"}};
  for (const Case& c : cases) EXPECT_EQ(pellam_format_level(c.v), c.text) << c.v;
}

TEST(PellamPanelCurves, SplinePassesThroughTheSamplesAndHoldsAtTheEnds) {
  const float v[] = {0.0f, 10.0f, 4.0f, -2.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pellam_spline_at(v, static_cast<float>(i)), v[i]) << i;
  EXPECT_FLOAT_EQ(pellam_spline_at(v, -3.0f), 0.0f);
  EXPECT_FLOAT_EQ(pellam_spline_at(v, 9.0f), -2.0f);
  const float one[] = {7.0f};
  EXPECT_FLOAT_EQ(pellam_spline_at(one, 0.5f), 7.0f);
  EXPECT_FLOAT_EQ(pellam_spline_at({}, 1.0f), 0.0f);
  // Between two samples the curve lies between their neighbours' pull: above the chord toward 10.
  EXPECT_GT(pellam_spline_at(v, 1.5f), 7.0f);
}

TEST(PellamPanelCurves, TheFineCurveIsRefinedFourTimesBetweenNeighbours) {
  // Heights along a line: between the inner neighbours the spline stays on it, and it passes through
  // every given point.
  const float xs[] = {0.0f, 10.0f, 20.0f, 30.0f}, ys[] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::vector<ImVec2> out;
  pellam_refine_curve(xs, ys, out);
  // Three gaps of four steps and the closing point make 3 x 4 + 1 = 13 points, and a gap of 10 in
  // x gives steps of 2.5.
  ASSERT_EQ(out.size(), 13u);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_FLOAT_EQ(out[i].x, 2.5f * static_cast<float>(i)) << i;
    // Indices 4 to 8 are the middle gap, which has a given point beyond it on both sides. The
    // outer gaps lack one, and the curve may leave the line there, so only the given points, at
    // multiples of 4, are checked.
    if ((i >= 4 && i <= 8) || i % 4 == 0) {
      EXPECT_NEAR(out[i].y, 1.0f + 0.25f * static_cast<float>(i), 1e-5) << i;
    }
  }
  // A peak: the refined points between its neighbours follow the spline, not the straight chord.
  const float peak[] = {0.0f, 10.0f, 4.0f, -2.0f};
  pellam_refine_curve(xs, peak, out);
  ASSERT_EQ(out.size(), 13u);
  EXPECT_GT(out[6].y, 7.0f);
  EXPECT_FLOAT_EQ(out[4].y, 10.0f);
  EXPECT_FLOAT_EQ(out[12].y, -2.0f);
  // Fewer than three points draw nothing.
  pellam_refine_curve(std::span<const float>(xs, 2), std::span<const float>(ys, 2), out);
  // The vector still held 13 points before this call, so a curve too short to draw must also clear
  // the old one.
  EXPECT_TRUE(out.empty());
}

TEST(PellamPanelGenres, RowsCountTheReleasesAndAClickPicksTheRow) {
  const std::span<const std::string> rows = pellam_genre_rows();
  ASSERT_EQ(rows.size(), 14u);
  const GenreTargets& g = genre_targets();
  EXPECT_EQ(rows[0], "All genres   \u00b7  " + std::to_string(g.genres[0].songs) + " releases");
  EXPECT_EQ(rows[6].rfind("Rock   \u00b7  ", 0), 0u);
  EXPECT_EQ(rows[13].rfind("Singer-songwriter   \u00b7  ", 0), 0u);

  // Comparing with a reference song: a click on "Rock" still yields its index.
  test::FakeStore store("pellam", {});
  test::ToolkitFrames frames;
  float top = 0.0f, row = 0.0f;
  std::optional<int> picked;
  // Each frame notes where the menu starts and how tall one of its 14 rows came out, so the test
  // need not know the font or the spacing.
  const auto draw = [&](PanelContext&) {
    top = ImGui::GetCursorScreenPos().y;
    genre_menu_items(3, false, picked);
    row = (ImGui::GetCursorScreenPos().y - top) / 14.0f;
  };
  frames.frame_over(store, 1, 1, false, draw);
  // Row 6 reaches from 6 to 7 row heights, so 6.5 is its middle. The frame before is needed first,
  // as top and row are 0 until something is drawn.
  const float y = top + row * 6.5f;
  frames.frame_over(store, 40, y, false, draw);
  frames.frame_over(store, 40, y, true, draw);
  EXPECT_FALSE(picked);
  frames.frame_over(store, 40, y, false, draw);
  EXPECT_EQ(picked, 6);
}

TEST(PellamPanelButton, ADisabledButtonNeitherClicksNorHovers) {
  test::FakeStore store("pellam", {});
  test::ToolkitFrames frames;
  for (const bool enabled : {true, false}) {
    std::vector<Response> seen;
    const auto draw = [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      seen.push_back(pellam_button(ctx, p, ImVec2(100, 100), ImVec2(228, 130), "pl_add", "+ Reference song",
                                   false, enabled, 0xffa9a695u));
    };
    // Up, down, up over the button, which spans 100 to 228 by 100 to 130. The last frame is the
    // release, where a click would show.
    for (const bool down : {false, true, false}) frames.frame_over(store, 150, 115, down, draw);
    EXPECT_EQ(seen.back().clicked, enabled);
    EXPECT_EQ(seen.back().hovered, enabled);
    EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand, enabled);
    frames.frame_over(store, 400, 400, false, draw);
    EXPECT_FALSE(seen.back().hovered);
  }
}

TEST(PellamPanelFrame, TheDropOverlayShowsWhileFilesHoverAndRoomIsLeft) {
  struct Case {
    size_t references;
    bool hovering;
    bool overlay;
  };
  // Three references still leave room and four do not: with four the overlay stays away even while
  // files hover.
  for (const Case c :
       {Case{0, false, false}, Case{0, true, true}, Case{3, true, true}, Case{4, true, false}}) {
    test::FakeStore store("pellam", {{"genre", 0, 13, 1}, {"reference", 0, 4, 0}});
    test::ToolkitFrames frames;
    RefList list;
    for (size_t i = 0; i < c.references; ++i) list.push_back({"s" + std::to_string(i), "s", std::nullopt});
    DeviceSnapshot snapshot = store.snapshot();
    // The references reach the panel as written state inside this snapshot, which is a local
    // object; the store's own state is not touched.
    snapshot.state = ref_list_write(list);
    PellamPanelState panel;
    frames.services.drop_hovering = c.hovering;
    frames.frame_over(store, 10, 10, false, [&](PanelContext& ctx) {
      pellam_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), snapshot, panel);
    });
    EXPECT_EQ(pellam_panel_probe().overlay, c.overlay) << c.references << " " << c.hovering;
    EXPECT_EQ(pellam_panel_probe().chips.size(), c.references);
  }
}

TEST(PellamPanelFrame, TheAddReplyNamesTheSongOrFallsBackToTheSong) {
  struct Case {
    CommandReply reply;
    std::string notice;
    bool error;
  };
  // Only an object whose "name" is a string gives the song's name. A number, another key, an array
  // or a bare string fall back to "the song" and still count as success, while an error's text is
  // shown unchanged with the error flag.
  const Case cases[] = {
      {CommandReply::value(Json::parse(R"({"name":"Blue Hour"})")), "Added Blue Hour", false},
      {CommandReply::value(Json::parse(R"({"name":7})")), "Added the song", false},
      {CommandReply::value(Json::parse(R"({"title":"Blue Hour"})")), "Added the song", false},
      {CommandReply::value(Json::parse(R"(["Blue Hour"])")), "Added the song", false},
      {CommandReply::value(Json("Blue Hour")), "Added the song", false},
      {CommandReply::error("cannot read /x.wav"), "cannot read /x.wav", true},
  };
  for (const Case& c : cases) {
    test::FakeStore store("pellam", {{"genre", 0, 13, 1}, {"reference", 0, 4, 0}});
    test::ToolkitFrames frames;
    PellamPanelState panel;
    // Stands for an add already sent, so that the panel takes the reply waiting under "pl_add" in
    // this frame. Success and error alike must clear it.
    panel.add_pending = true;
    frames.services.replies["pl_add"] = c.reply;
    frames.frame_over(store, 10, 10, false, [&](PanelContext& ctx) {
      pellam_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), panel);
    });
    EXPECT_FALSE(panel.add_pending) << c.notice;
    ASSERT_TRUE(frames.services.status) << c.notice;
    EXPECT_EQ(frames.services.status->text, c.notice);
    EXPECT_EQ(frames.services.status->error, c.error);
  }
}

}  // namespace
}  // namespace vq
