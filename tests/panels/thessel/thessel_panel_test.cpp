// The Thessel panel in window-less frames over the fake port: the song time text, the ruler's ticks, the
// fader's mapping and drag, the latches, the stems view's rows and bottom bar, the header's result line
// and controls, the start page's texts, and the dialogs the panel asks for and takes back.
#include "panels/thessel/thessel_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "panels/commands/commands.h"
#include "tests/panels/thessel/thessel_rig.h"

namespace vq::test {
namespace {

// Draws the panel, or its stems view alone, frame by frame and reads back what the panel noted in
// `state.drawn`: texts, flags and rectangles. Tests aim the pointer at those rectangles, so a
// frame must run before a rectangle is used, and each later frame may change it. The results of a
// click or drag are then read from the fake store's call log or from the requests left in
// `frames.services`. The plain functions for texts, tick intervals and the fader's scale are
// called directly, without a frame. Most cases share one state text of four files and 8,640,000
// frames at 48 kHz, which is 180 s.
std::string four_stems(const std::string& extra = "") {
  return R"({"id":"","name":"Song","files":["/s/v.wav","/s/d.wav","/s/b.wav","/s/o.wav"],"start":0,"sr":48000,)"
         R"("frames":8640000)" +
         extra + "}";
}

using Rig = ThesselRig;

TEST(ThesselWidgets, SongTimeText) {
  // Fractions of a second are cut off, not rounded (59.5 gives 0:59), and minutes run on past the
  // hour (3600 gives 60:00). Negative and NaN times both read 0:00.
  const std::pair<double, const char*> cases[] = {
      {75.9, "1:15"}, {3600.0, "60:00"}, {0.0, "0:00"},   {-4.0, "0:00"},
      {59.5, "0:59"}, {NAN, "0:00"},     {105.0, "1:45"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(song_time_text(t), text) << t;
}

TEST(ThesselWidgets, CommandArgumentsAndStageTitles) {
  const Json args = track_command_args("plugin");
  // Comparing the dumped text also fixes the order of the keys and the absence of spaces.
  EXPECT_EQ(args.dump(), R"({"plugin":"plugin","target":"plugin"})");
  // Different stages may share one title, and a stage without a title of its own is shown word for
  // word, as the last case checks.
  const std::pair<const char*, const char*> stages[] = {
      {"starting", "Getting ready"},
      {"reading the file", "Reading the file"},
      {"downloading the stem splitter", "Downloading the splitter (once)"},
      {"getting the stem splitter", "Getting ready"},
      {"splitting", "Splitting"},
      {"finishing", "Writing the stems"},
      {"saving the stems", "Writing the stems"},
      {"thinking hard", "thinking hard"},
  };
  for (const auto& [stage, shown] : stages) EXPECT_EQ(thessel_stage_title(stage), shown);
}

TEST(ThesselStems, RulerIntervalKeepsTicksSeventyPixelsApart) {
  struct Case {
    double width, duration, interval;
  };
  // An interval's spacing is width / duration * interval. For the first case that is 900 / 180 = 5
  // px a second, so 15 s gives 75 px and is the first to reach 70. At 50.01 s, ticks 5 s apart
  // fall just under 70 px and the next step is taken. In the last case even 300 s is only 6 px, so
  // it is the end of the list and not a fit.
  const Case cases[] = {
      {900, 180, 15},                      // 5 s and 10 s ticks would be 25 and 50 px apart
      {900, 10, 5},                        // 450 px apart: the finest interval
      {700, 50, 5},                        // exactly 70 px
      {700, 50.01, 10}, {100, 5000, 300},  // even 120 s ticks would crowd
  };
  for (const Case& c : cases)
    EXPECT_EQ(thessel_tick_interval(c.width, c.duration), c.interval) << c.width << " " << c.duration;
}

TEST(ThesselStems, FaderMapping) {
  const float L = 200.0f;
  // The map takes the value at the start of the drag, the pixels moved since then, and whether the
  // fine mode is on. The two limits bound its result.
  const DragMap map = stem_fader_map(L, -60.0, 12.0);
  // 0.6944444 is (60 / 72) squared: 0 dB sits about 69 % along the track, where a scale linear in
  // dB would put it at 83 %.
  EXPECT_NEAR(stem_fader_position(0.0), 0.6944444, 1e-6);
  EXPECT_DOUBLE_EQ(stem_fader_position(-60.0), 0.0);
  EXPECT_DOUBLE_EQ(stem_fader_position(12.0), 1.0);
  EXPECT_DOUBLE_EQ(map(0.0, L, false), 12.0);                 // the whole track to the right
  EXPECT_DOUBLE_EQ(map(0.0, -0.6944444f * L, false), -60.0);  // back to the left end
  EXPECT_DOUBLE_EQ(map(0.0, -2.0f * L, false), -60.0);        // clamped at the end
  // A drag adds its share of the track to the position, not to the dB value: 20 px of 200 add 0.1.
  // The position is then turned back into dB and rounded to a tenth.
  const double pos = stem_fader_position(-20.0) + 0.1;
  EXPECT_DOUBLE_EQ(map(-20.0, 0.1f * L, false), std::round(stem_fader_db(pos) * 10.0) / 10.0);
  const double fine = stem_fader_position(-20.0) + 0.02;  // Shift moves a fifth as far
  EXPECT_DOUBLE_EQ(map(-20.0, 0.1f * L, true), std::round(stem_fader_db(fine) * 10.0) / 10.0);
  EXPECT_DOUBLE_EQ(map(-20.03, 0.0f, false), -20.0);  // a start off the grid comes back rounded
  // With limits narrower than the track's own -60 to 12 dB, a full-length drag stops at those
  // limits.
  const DragMap narrow = stem_fader_map(L, -10.0, 6.0);
  EXPECT_DOUBLE_EQ(narrow(0.0, L, false), 6.0);
  EXPECT_DOUBLE_EQ(narrow(0.0, -L, false), -10.0);
}

TEST(ThesselStems, FaderTooltip) {
  // The switch to "-inf" lies between -59.8 and -59.9 dB, just above the bottom of the scale. Zero
  // and positive values carry a plus sign.
  const std::pair<double, const char*> cases[] = {
      {0.0, "+0.0 dB  (double-click: 0 dB)"},   {-12.5, "-12.5 dB  (double-click: 0 dB)"},
      {12.0, "+12.0 dB  (double-click: 0 dB)"}, {-59.8, "-59.8 dB  (double-click: 0 dB)"},
      {-59.9, "-inf  (double-click: 0 dB)"},    {-60.0, "-inf  (double-click: 0 dB)"},
  };
  char buf[64];
  for (const auto& [db, text] : cases) EXPECT_STREQ(stem_fader_tooltip(db, buf), text) << db;
}

TEST(ThesselPanel, AnythingButFourStemsIsTheStartPage) {
  // Only the number of files varies. The name, rate and length are valid each time, so the count
  // alone must send the panel to the start page. A new rig for each count keeps panel state from
  // carrying over.
  for (int n : {0, 1, 2, 3, 5}) {
    Rig rig;
    Json files = Json::array();
    for (int i = 0; i < n; ++i) files.push_back("/s/" + std::to_string(i) + ".wav");
    Json state = Json::object();
    state["name"] = "Song";
    state["files"] = files;
    state["sr"] = 48000;
    state["frames"] = 480000;
    rig.store.state = state.dump();
    rig.frame();
    EXPECT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Start) << n;
    EXPECT_FALSE(rig.state.drawn.result_controls) << n;
    EXPECT_EQ(rig.state.drawn.result_line, "Vocals, drums, bass and everything else") << n;
  }
  Rig broken;
  // State text that cannot be parsed has to end on the start page as well, without an exception
  // leaving the frame.
  broken.store.state = "{not json";
  broken.frame();
  EXPECT_EQ(broken.state.drawn.body, ThesselDrawn::Body::Start);
}

TEST(ThesselPanel, ResultLineNamesTheSongOrTheRecordedStretch) {
  struct Case {
    std::string state, line;
  };
  // In the capture case 4,800,000 / 48,000 = 100 s gives 1:40, and 1,440,000 frames add 30 s,
  // which gives 2:10. Its source also replaces the name "Take" in the line. The bytes C2 B7 are a
  // middle dot in UTF-8; the space after them ends the hex escape, which would otherwise swallow a
  // following hex digit.
  const Case cases[] = {
      {four_stems(), "Song  \xC2\xB7  3:00, from the start of the song"},
      {R"({"name":"Take","files":["a","b","c","d"],"start":4800000,"sr":48000,"frames":1440000,"source":"capture"})",
       "Recorded from this track  \xC2\xB7  1:40 to 2:10 of the song"},
      // A rate of 0 counts as 1.
      {R"({"name":"Odd","files":["a","b","c","d"],"sr":0,"frames":90})",
       "Odd  \xC2\xB7  1:30, from the start of the song"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.store.state = c.state;
    rig.frame();
    EXPECT_EQ(rig.state.drawn.result_line, c.line);
    EXPECT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Stems);
    EXPECT_TRUE(rig.state.drawn.result_controls);
  }
}

TEST(ThesselPanel, PadFollowsThePanelWidth) {
  // The wider pad starts at exactly 1100 px, so the two widths stand on either side of the step.
  for (const auto& [w, pad] : {std::pair{1100.0f, 20.0f}, std::pair{1099.0f, 14.0f}}) {
    Rig rig;
    rig.size(w, 700);
    rig.store.state = four_stems();
    rig.frame();
    EXPECT_FLOAT_EQ(rig.state.drawn.tile_max.x, w - pad);
    // The tile's top follows the pad too: 27 px for a pad of 20, and 21 px for a pad of 14.
    EXPECT_FLOAT_EQ(rig.state.drawn.tile_min.y, pad + 22.0f - 15.0f);
  }
}

TEST(ThesselPanel, WithoutAJobTheResultControlsWaitForTheStems) {
  Rig rig;
  rig.store.state = four_stems();
  rig.frame();
  EXPECT_FALSE(rig.state.drawn.tile_live);
  // "Save stems…" is disabled until the stem audio is loaded.
  rig.click(mid(rig.state.drawn.save_min, rig.state.drawn.save_max));
  EXPECT_FALSE(rig.frames.services.file_dialog);
  // The tile neither drags nor asks for anything.
  const ImVec2 t = mid(rig.state.drawn.tile_min, rig.state.drawn.tile_max);
  // 40 px is more than the 30 px that start a chip's drag in BottomBarButtons, so a short movement
  // is not what keeps the tile still.
  rig.drag(t, 40);
  EXPECT_FALSE(rig.frames.services.drag_out);
}

TEST(ThesselPanel, PlaySwitchWritesOnlyAChange) {
  Rig rig;
  rig.store.state = four_stems();
  rig.frame();
  const ImVec2 a = rig.state.drawn.switch_min, b = rig.state.drawn.switch_max;
  // The points at a quarter and three quarters of the switch's width are the centres of its two
  // halves.
  const ImVec2 stems((a.x * 3 + b.x) / 4, (a.y + b.y) / 2), original((a.x + b.x * 3) / 4, (a.y + b.y) / 2);
  rig.click(stems);  // already selected
  EXPECT_TRUE(rig.writes().empty());
  rig.click(original);
  ASSERT_EQ(rig.writes().size(), 1u);
  EXPECT_EQ(rig.writes()[0].name, "play");
  EXPECT_EQ(rig.writes()[0].value, 0.0);
  EXPECT_TRUE(rig.writes()[0].one_shot);
  // The log is emptied so that the count below covers the next click alone.
  rig.store.calls.clear();
  rig.click(stems);
  ASSERT_EQ(rig.writes().size(), 1u);
  EXPECT_EQ(rig.writes()[0].value, 1.0);
}

TEST(ThesselPanel, OpenButtonAsksForTheSongDialogAndACancelDoesNothing) {
  Rig rig;
  rig.frame();
  ASSERT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Start);
  rig.click(mid(rig.state.drawn.open_min, rig.state.drawn.open_max));
  // This must be an ASSERT, because the next line dereferences the request.
  ASSERT_TRUE(rig.frames.services.file_dialog);
  const FileDialogRequest& r = *rig.frames.services.file_dialog;
  EXPECT_EQ(r.id, "tsl_open");
  EXPECT_EQ(r.title, "Choose a song to split");
  EXPECT_EQ(r.filter_name, "Audio");
  EXPECT_EQ(r.extensions, (std::vector<std::string>{"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"}));
  EXPECT_FALSE(r.default_file_name);
  // An empty reply stands for a cancelled dialog. The save reply is stored although this test
  // never asked for that dialog, and the panel has to take both.
  store_dialog_result(rig.frames.services, "tsl_open", std::nullopt);
  store_dialog_result(rig.frames.services, "tsl_save", std::nullopt);
  rig.frame();
  EXPECT_TRUE(rig.frames.services.replies.empty());  // taken
  EXPECT_FALSE(rig.frames.services.status);          // and dropped without a word
  EXPECT_EQ(rig.store.state, std::nullopt);
}

TEST(ThesselPanel, FreshDeviceShowsNothingRecorded) {
  Rig rig;
  rig.frame();
  EXPECT_EQ(rig.state.drawn.headline, "Record, then play the song");
  EXPECT_EQ(rig.state.drawn.detail, "The stems will play back in time with it");
  EXPECT_FALSE(rig.state.drawn.split_enabled);
  EXPECT_TRUE(rig.state.drawn.error_line.empty());
  // The flag is set between frames, so the overlay appears only once the next frame has read it.
  rig.frames.services.drop_hovering = true;
  rig.frame();
  EXPECT_TRUE(rig.state.drawn.overlay);
}

// The stems view alone, without a job.
struct StemsRig : Rig {
  // Draws from the set passed in and not from the store's state text, so a test can alter the
  // start or length directly. The default pointer position is off the display and hovers over
  // nothing.
  void view(float w, float h, const StemSet& stems, float x = -100, float y = -100, bool down = false) {
    frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      thessel_stems_view(ctx, ImVec2(0, 0), ImVec2(w, h), "plugin", stems, nullptr, state);
    });
  }
  StemSet stems() const { return stem_set_read(four_stems()); }
};

TEST(ThesselStems, RowsHideChipsAndLinksWhenShortOrNarrow) {
  struct Case {
    float w, h;
    bool chips, links;
  };
  const Case cases[] = {
      {1250, 88 + 4 * 60 + 34, false, false},  // rows of 60
      {1250, 88 + 4 * 70 + 34, true, true},    // rows of 70
      {900, 88 + 4 * 70 + 34, true, false},    // the label column is too narrow for the links
  };
  for (const Case& c : cases) {
    StemsRig rig;
    rig.size(c.w, c.h);
    // The 34 in the table's heights is taken off again here. The view gets 88 px plus four rows:
    // 328 px for rows of 60, and 368 px for rows of 70.
    rig.view(c.w, c.h - 34, rig.stems());
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(rig.state.drawn.rows[i].chip, c.chips) << c.w << "x" << c.h << " row " << i;
      EXPECT_TRUE(rig.state.drawn.rows[i].loading);  // no job: every lane waits for its stems
    }
    EXPECT_EQ(rig.state.drawn.rows[0].link, c.links) << c.w << "x" << c.h;
    EXPECT_EQ(rig.state.drawn.rows[1].link, c.links) << c.w << "x" << c.h;
    // The bass row has no link even in the case that has room for the other rows' links.
    EXPECT_FALSE(rig.state.drawn.rows[2].link);
  }
}

TEST(ThesselStems, RulerStartsAtTheFirstWholeIntervalOfTheSong) {
  StemsRig rig;
  rig.size(1250, 600);
  StemSet s = rig.stems();
  s.start = 4'800'000;                 // 100 s into the song
  s.frames = 8'640'000;                // 180 s
  const float lane = 1250 - 300 - 10;  // R = x0 + 300
  rig.view(1250, 600, s);
  // 940 px over 180 s is about 5.2 px a second, so the interval is 15 s. The stems cover 100 s to
  // 280 s of the song, which puts the first tick at 105 s (1:45) and the last at 270 s (4:30).
  const double interval = thessel_tick_interval(lane, 180.0);
  ASSERT_FALSE(rig.state.drawn.ticks.empty());
  EXPECT_EQ(rig.state.drawn.ticks.front(), song_time_text(std::ceil(100.0 / interval) * interval));
  EXPECT_EQ(rig.state.drawn.ticks.back(), song_time_text(std::floor(280.0 / interval) * interval));
  EXPECT_FALSE(rig.state.drawn.playhead);  // song position 0 lies before the stems
  s.start = 0;
  rig.view(1250, 600, s);
  EXPECT_TRUE(rig.state.drawn.playhead);
  // Song position 0 is now the stems' first moment, so the playhead stands on the lane's left
  // edge, 310 px in.
  EXPECT_FLOAT_EQ(rig.state.drawn.playhead_x, 310.0f);
}

TEST(ThesselStems, SoloAndMuteSilenceRowsAndTheHint) {
  struct Case {
    std::vector<std::pair<const char*, double>> set;
    std::array<bool, 4> audible;
    bool hint;
  };
  // A solo silences the rows that are not soloed, and a mute wins over a solo on the same row,
  // which leaves the third case with no audible row. The hint shows only while no latch is set.
  const Case cases[] = {
      {{}, {true, true, true, true}, true},
      {{{"vocals_solo", 1}}, {true, false, false, false}, false},
      {{{"vocals_solo", 1}, {"vocals_mute", 1}}, {false, false, false, false}, false},
      {{{"vocals_mute", 1}}, {false, true, true, true}, false},
      {{{"bass_mute", 1}, {"drums_solo", 1}, {"other_solo", 1}}, {false, true, false, true}, false},
  };
  for (const Case& c : cases) {
    StemsRig rig;
    for (const auto& [name, v] : c.set) rig.set(name, v);
    rig.view(1180, 600, rig.stems());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rig.state.drawn.rows[i].audible, c.audible[i]) << i;
    EXPECT_EQ(rig.state.drawn.hint, c.hint);
    EXPECT_EQ(rig.state.drawn.again_label, "Record again");
    EXPECT_FALSE(rig.state.drawn.split2);
  }
}

TEST(ThesselStems, LatchesToggleTheirParameter) {
  StemsRig rig;
  const StemSet s = rig.stems();
  rig.view(1180, 600, s);
  // The rig's own click() would draw the whole panel, so this one repeats hover, press and release
  // over the stems view alone. The point is passed by value because each of these frames may
  // rewrite the rectangle it came from.
  const auto click = [&](ImVec2 at) {
    rig.view(1180, 600, s, at.x, at.y);
    rig.view(1180, 600, s, at.x, at.y, true);
    rig.view(1180, 600, s, at.x, at.y);
  };
  click(mid(rig.state.drawn.rows[2].mute_min, rig.state.drawn.rows[2].mute_max));
  click(mid(rig.state.drawn.rows[3].solo_min, rig.state.drawn.rows[3].solo_max));
  EXPECT_EQ(rig.value("bass_mute"), 1.0);
  EXPECT_EQ(rig.value("other_solo"), 1.0);
  click(mid(rig.state.drawn.rows[2].mute_min, rig.state.drawn.rows[2].mute_max));
  EXPECT_EQ(rig.value("bass_mute"), 0.0);
  for (const auto& w : rig.writes()) EXPECT_TRUE(w.one_shot) << w.name;
  // One write for each of the three clicks: hovering and pressing add none of their own.
  EXPECT_EQ(rig.writes().size(), 3u);
}

TEST(ThesselStems, FaderDragWritesInTheGestureAndDoubleClickResets) {
  StemsRig rig;
  const StemSet s = rig.stems();
  // set() also empties the call log, so the gesture's "begin" can be checked as the first call.
  rig.set("drums_db", -20.0);
  rig.view(1180, 600, s);
  // A copy, not a reference: the thumb moves during the drag, and the start position must stay as
  // it was.
  const ThesselDrawn::Row row = rig.state.drawn.rows[1];
  const float L = row.fader_max.x - row.fader_min.x;  // the track spans the sensed width
  const float y = (row.fader_min.y + row.fader_max.y) * 0.5f;
  const float x = row.thumb_x;
  // Drag right by the whole track: +12 dB, written under one gesture, the final value last.
  rig.view(1180, 600, s, x, y);
  rig.view(1180, 600, s, x, y, true);
  // From -20 dB a full track length overshoots the right end, so the value is clamped to 12 dB.
  // Six moves and the release make seven frames, and the write limit must let fewer than seven
  // writes through.
  for (int k = 1; k <= 6; ++k) rig.view(1180, 600, s, x + L * static_cast<float>(k) / 6.0f, y, true);
  rig.view(1180, 600, s, x + L, y);
  const auto& calls = rig.store.calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().what, "begin");
  EXPECT_EQ(calls.back().what, "end");
  const auto writes = rig.writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_LT(writes.size(), 7u);  // at most one write per 0.033 s, plus the last
  EXPECT_EQ(writes.back().name, "drums_db");
  EXPECT_DOUBLE_EQ(writes.back().value, 12.0);
  for (const auto& w : writes) EXPECT_FALSE(w.one_shot);

  // A drag that comes back to its start, on the grid, writes nothing.
  rig.store.calls.clear();
  // This moves only the clock handed to the panel. The toolkit keeps its own time from the frames'
  // DeltaTime.
  rig.frames.time += 1.0;
  rig.view(1180, 600, s);
  // The thumb is read again after the redraw, since the first drag left it at +12 dB.
  const float x2 = rig.state.drawn.rows[1].thumb_x;
  rig.view(1180, 600, s, x2, y, true);
  rig.view(1180, 600, s, x2, y, true);
  rig.view(1180, 600, s, x2, y);
  EXPECT_TRUE(rig.writes().empty());

  // Double-click: exactly 0 dB as a one-shot write.
  rig.store.calls.clear();
  rig.set("drums_db", -20.0);
  // Thirty frames of 1/60 s are 0.5 s on the toolkit's clock, more than its default double-click
  // time of 0.3 s. Without them the earlier press could count as the first half of this
  // double-click.
  for (int k = 0; k < 30; ++k) rig.view(1180, 600, s);  // past the double-click time
  const float x3 = rig.state.drawn.rows[1].thumb_x;
  rig.view(1180, 600, s, x3, y, true);
  rig.view(1180, 600, s, x3, y);
  rig.view(1180, 600, s, x3, y, true);
  rig.view(1180, 600, s, x3, y);
  ASSERT_FALSE(rig.writes().empty());
  EXPECT_EQ(rig.writes().front().value, 0.0);
  EXPECT_TRUE(rig.writes().front().one_shot);
  EXPECT_EQ(rig.value("drums_db"), 0.0);
}

TEST(ThesselStems, BottomBarButtons) {
  StemsRig rig;
  const StemSet s = rig.stems();
  rig.view(1180, 600, s);
  const ImVec2 at = mid(rig.state.drawn.open2_min, rig.state.drawn.open2_max);
  rig.view(1180, 600, s, at.x, at.y);
  rig.view(1180, 600, s, at.x, at.y, true);
  rig.view(1180, 600, s, at.x, at.y);
  ASSERT_TRUE(rig.frames.services.file_dialog);
  EXPECT_EQ(rig.frames.services.file_dialog->id, "tsl_open");
  // The bottom bar takes the last 34 px of the height given to the view.
  EXPECT_EQ(rig.state.drawn.again_min.y, 600.0f - 34.0f);

  // A chip drags its one stem file out.
  const ImVec2 chip = mid(rig.state.drawn.rows[2].chip_min, rig.state.drawn.rows[2].chip_max);
  rig.view(1180, 600, s, chip.x, chip.y);
  rig.view(1180, 600, s, chip.x, chip.y, true);
  // The pointer has to move with the button held for the press to become a drag.
  rig.view(1180, 600, s, chip.x + 30, chip.y, true);
  rig.view(1180, 600, s, chip.x + 30, chip.y);
  ASSERT_TRUE(rig.frames.services.drag_out);
  // Row 2 stands for the third file of the set, and the list must hold that path and nothing else.
  EXPECT_EQ(*rig.frames.services.drag_out, std::vector<std::string>{"/s/b.wav"});
}

}  // namespace
}  // namespace vq::test
