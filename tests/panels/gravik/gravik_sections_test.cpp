// The Gravik capture page's sections and the rig view's knobs in window-less frames over a fake store
// whose device state the gravik commands rewrite: texts, layouts, what each control sends.
// Index of sections:
// [SECTION] Rigs and frames
// [SECTION] Capture and match texts
// [SECTION] Response plot and the A/B row
// [SECTION] Start page, match and NAM sections, rig library
// [SECTION] Knobs and the detail strip
// [SECTION] Slot menu, knob art and add tiles
// [SECTION] Allocation
// [SECTION] Capture page and headers
// [SECTION] Slot strip
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog.h"
#include "engine/gravik/rig.h"
#include "engine/gravik/rig_doc.h"
#include "panels/commands/commands.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/widgets/knob.h"
#include "tests/engine/framework/alloc_count.h"
#include "tests/panels/drawn_glyphs.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/gravik/gravik_fixtures.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

// [SECTION] Rigs and frames

gravik::Report a_report() {
  gravik::Report r;
  r.score = 73.6;
  r.confidence = 0.8;
  r.target_env.assign(60, -3.0f);
  r.result_env.assign(60, -4.0f);
  r.used_seconds = 12.34;
  r.isolation = "model";
  r.fitted_with = "di";
  r.source = "song.wav";
  return r;
}

// The page's display copy of a rig.
RigCache cache_of(const gravik::Rig& rig) {
  GravikPanelState st;
  DeviceSnapshot s;
  s.kind = "gravik";
  s.track = "plugin";
  s.state = gravik::rig_write(rig);
  rig_cache_refresh(st, s, 1);
  return st.rig;
}

// The crunch starting rig, with a NAM capture over a flat cabinet curve and with the test report as asked.
gravik::Rig crunch_rig(bool nam, bool report) {
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  if (nam) rig.nam = a_capture("plexi.nam"), rig.cab_db.assign(60, 0.0f);
  if (report) rig.report = a_report();
  return rig;
}

bool has(const GravikPanelState& s, std::string_view t) {
  return std::find(s.texts.begin(), s.texts.end(), t) != s.texts.end();
}

// A page memory over a fake store: every frame rebuilds the cache from the store's state text, so a
// command's effect shows in the next frame.
struct Frames {
  FakeStore store = gravik_store();
  ToolkitFrames tk;
  GravikPanelState state;
  uint64_t generation = 1;
  Frames() {
    ImGui::SetCurrentContext(tk.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    state.rigs_requested = true;  // no rig list job
  }
  void set_rig(const gravik::Rig& rig) { store.state = gravik::rig_write(rig); }
  std::optional<gravik::Rig> rig() const { return gravik::rig_read(store.state); }
  template <typename F>
  void frame(float x, float y, bool down, F&& draw, bool right = false, bool shift = false) {
    tk.frame_over(
        store, x, y, down,
        [&](PanelContext& ctx) {
          DeviceSnapshot s = store.snapshot();
          s.track = "plugin";
          rig_cache_refresh(state, s, ++generation);
          state.places.clear();
          state.texts.clear();
          forget_drawn_knobs();
          draw(ctx);
        },
        right, shift);
  }
  template <typename F>
  void idle(F&& draw) {
    frame(-1, -1, false, draw);
  }
  template <typename F>
  void click(ImVec2 at, F&& draw) {
    frame(at.x, at.y, false, draw);
    frame(at.x, at.y, true, draw);
    frame(at.x, at.y, false, draw);
  }
  // A press at `from`, moves to `to` in `steps` frames, and the release there.
  template <typename F>
  void drag(ImVec2 from, ImVec2 to, F&& draw, bool shift = false, int steps = 4) {
    frame(from.x, from.y, false, draw, false, shift);
    frame(from.x, from.y, true, draw, false, shift);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, true, draw, false, shift);
    }
    frame(to.x, to.y, false, draw, false, shift);
  }
  size_t writes(std::string_view name) const {
    return static_cast<size_t>(
        std::count_if(store.calls.begin(), store.calls.end(),
                      [&](const FakeStore::Call& c) { return c.what == "write" && c.name == name; }));
  }
  double value(std::string_view name) const { return store.snapshot().params.at(std::string(name)); }
};

ImVec2 mid(const GravikPlace& p) { return ImVec2((p.min.x + p.max.x) * 0.5f, (p.min.y + p.max.y) * 0.5f); }

// [SECTION] Capture and match texts

TEST(GravikCaptureTexts, WhatPlaysInTheRig) {
  struct Case {
    const char* what;
    bool nam, report;
    int learned;  // 2: none
    std::vector<std::string> limits;
    double parametric, learned_score;
    const char* learn;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"the capture line wins over a report",
       true,
       true,
       2,
       {},
       80,
       70,
       "",
       "NAM capture",
       "Linear, 4 taps, with no cabinet added. Gain drives it harder or softer; the tone knobs and cabinet "
       "work "
       "around it."},
      {"starting rig",
       false,
       false,
       2,
       {},
       0,
       0,
       "",
       "A starting rig",
       "Crunch voicing with a generic cabinet. Nothing has been captured into it yet."},
      {"learned from the DI, no quick-match note",
       false,
       true,
       0,
       {},
       0,
       70,
       "",
       "Learned amp, from the DI of the same take",
       "Learned by comparing your DI with the record directly: the closest a match gets. "},
      {"learned from the DI with both scores",
       false,
       true,
       0,
       {},
       80.4,
       69.6,
       "",
       "Learned amp, from the DI of the same take",
       "Learned by comparing your DI with the record directly: the closest a match gets. Quick match 80, "
       "learned "
       "amp 70."},
      {"solo learned",
       false,
       true,
       1,
       {},
       80,
       70,
       "",
       "Learned amp, read from the section by the trained model",
       "On real amps with a known answer it comes out closer than the quick match far more often than not, "
       "from "
       "clean to high gain, so it is what plays. It is not scored: A/B it against the record."},
      {"saturated beats too little, whatever the order",
       false,
       true,
       2,
       {"Too little of the guitar", "A saturated tone, so"},
       0,
       0,
       "",
       "Quick match",
       "A saturated tone (crunch or more): here the fitted gain stages measure as close as the learned amp "
       "or "
       "closer, so the quick match plays, with its gain set from the learned reading. "},
      {"the second learning sentence",
       false,
       true,
       2,
       {"The learned amp did not help"},
       81,
       79,
       "",
       "Quick match",
       "The learned amp did not come out closer on this section, so the quick match plays. Quick match 81, "
       "learned amp 79."},
      {"too little",
       false,
       true,
       2,
       {"Too little of the bass"},
       0,
       0,
       "",
       "Quick match",
       "Too little of the guitar in the section to learn the amp from."},
      {"a prefix longer than the entry never matches",
       false,
       true,
       2,
       {"A saturated"},
       0,
       0,
       "off",
       "Quick match",
       "A fitted amp and cabinet. Learning the amp was switched off for this capture."},
      {"learn differs from off only in case",
       false,
       true,
       2,
       {},
       0,
       0,
       "Off",
       "Quick match",
       "A fitted amp and cabinet. The amp was not learned from this section."},
  };
  for (const Case& c : cases) {
    gravik::Rig rig = crunch_rig(c.nam, c.report);
    if (c.report) {
      rig.report->limits = c.limits;
      rig.report->score_parametric = c.parametric;
      rig.report->score_learned = c.learned_score;
      rig.report->learn = c.learn;
    }
    if (c.learned != 2) {
      rig.learned = gravik::Learned{};
      rig.learned->solo = c.learned == 1;
    }
    const RigCache cache = cache_of(rig);
    const CaptureExplanation e = capture_explanation(cache);
    EXPECT_EQ(e.title, c.title) << c.what;
    EXPECT_EQ(e.text, c.text) << c.what;
    EXPECT_EQ(cache.explain_text, c.text) << "the cache holds the same texts: " << c.what;
  }
}

TEST(GravikMatchTexts, DetailsLineAndLimits) {
  struct Case {
    const char* isolation;
    const char* fitted;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {"model", "di", 12.34,
       "12.3 s used  \xC2\xB7  isolated by the separation model  \xC2\xB7  fitted with your DI"},
      {"", "strings", 4.0, "4.0 s used  \xC2\xB7  fitted with built-in string signals"},
      {"", "", 4.0, "4.0 s used  \xC2\xB7  fitted with built-in string signals"},
      {"exposed", "di", 2.25, "2.2 s used  \xC2\xB7  taken as it is  \xC2\xB7  fitted with your DI"},
      {"a comb", "x", 1.0,
       "1.0 s used  \xC2\xB7  isolated by a comb  \xC2\xB7  fitted with built-in string signals"},
  };
  for (const Case& c : cases) {
    gravik::Report r;
    r.isolation = c.isolation;
    r.fitted_with = c.fitted;
    r.used_seconds = c.seconds;
    EXPECT_EQ(details_line(r), c.line) << c.isolation;
  }
  EXPECT_EQ(limit_text("Keep (di) the (di) DI (di)"), "Keep the DI");
  EXPECT_EQ(limit_text("(di) stays without its blank"), "(di) stays without its blank");
}

// [SECTION] Response plot and the A/B row

TEST(GravikResponsePlot, ModeAndLevelRange) {
  struct Case {
    const char* what;
    bool report;
    size_t result_points;
    float cab_level;
    uint8_t instrument;
    bool report_mode;
    double top, bottom, lo, hi;
  };
  const Case cases[] = {
      {"a flat cabinet", false, 60, 0.0f, 0, false, 12, -30, 75, 9000},
      {"59 points fall back to the cabinet", true, 59, 0.0f, 0, false, 12, -30, 75, 9000},
      {"a report: 54 dB shown", true, 60, 0.0f, 0, true, 6, -48, 75, 9000},
      {"bass band", false, 60, -7.0f, 1, false, 0, -42, 30, 5000},
  };
  for (const Case& c : cases) {
    gravik::Rig rig = gravik::starting_rig(c.instrument, c.instrument == 1 ? "driven" : "crunch");
    rig.cab_db.assign(60, c.cab_level);
    rig.cab_db[58] = 40.0f;  // above 16 kHz: never visible, never scaled by
    if (c.report) {
      rig.report = a_report();
      rig.report->result_env.resize(c.result_points, -4.0f);
    }
    const PlotLevels l = response_plot_levels(cache_of(rig));
    EXPECT_EQ(l.report_mode, c.report_mode) << c.what;
    EXPECT_DOUBLE_EQ(l.top_db, c.top) << c.what;
    EXPECT_DOUBLE_EQ(l.bottom_db, c.bottom) << c.what;
    EXPECT_DOUBLE_EQ(l.band_lo, c.lo) << c.what;
    EXPECT_DOUBLE_EQ(l.band_hi, c.hi) << c.what;
  }
}

TEST(GravikAbRow, TextsAndTheSwitchFollowTheRig) {
  const auto draw = [](GravikPanelState& st) {
    return [&st](PanelContext& ctx) { ab_section(ctx, ImVec2(20, 20), ImVec2(1200, 50), st, false); };
  };
  {
    Frames f;  // the starting rig: nothing to compare
    f.idle(draw(f.state));
    EXPECT_TRUE(has(f.state, "nothing to compare yet"));
    EXPECT_TRUE(has(f.state, "Crunch voicing  \xC2\xB7  a starting rig, nothing captured yet"));
    const GravikPlace tabs = *f.state.place("gv_ab");
    f.click(ImVec2(tabs.max.x - 20, mid(tabs).y), draw(f.state));
    EXPECT_FALSE(f.tk.services.status) << "a disabled switch sends nothing (gravik_ab would refuse it)";
  }
  {
    Frames f;  // a loaded captured rig: a report, no target
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    rig.report = a_report();
    rig.learned = gravik::Learned{};  // not solo: the voicing line
    f.set_rig(rig);
    f.idle(draw(f.state));
    EXPECT_TRUE(has(f.state, "no record to compare: this rig was loaded"));
    EXPECT_TRUE(has(f.state, "Crunch voicing  \xC2\xB7  captured from song.wav"));
  }
  {
    Frames f;  // a captured rig with its target section: the record tab sends gravik_ab
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    rig.report = a_report();
    rig.target = "section-1";
    rig.learned = gravik::Learned{};
    rig.learned->solo = true;
    f.set_rig(rig);
    f.idle(draw(f.state));
    EXPECT_TRUE(has(f.state, "Learned amp  \xC2\xB7  captured from song.wav"));
    EXPECT_FALSE(has(f.state, "nothing to compare yet"));
    const GravikPlace tabs = *f.state.place("gv_ab");
    f.click(ImVec2(tabs.max.x - 20, mid(tabs).y), draw(f.state));
    EXPECT_DOUBLE_EQ(f.value("ab"), 1.0);
  }
  {
    Frames f;  // a NAM capture always shows the NAM line, and a long name is cut before the instrument
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    rig.nam = a_capture("plexi.nam");
    rig.report = a_report();
    rig.name = std::string(80, 'W');
    f.set_rig(rig);
    f.idle(draw(f.state));
    EXPECT_TRUE(has(f.state, "NAM capture  \xC2\xB7  Plexi"));
    const GravikPlace inst = *f.state.place("gv_ab_inst");
    // Mark 32 wide, a gap of 14, at most 340 of title, then 16 to the instrument label.
    EXPECT_NEAR(inst.min.x, 20 + 32 + 14 + 340 + 16, 1.0);
  }
}

// [SECTION] Start page, match and NAM sections, rig library

TEST(GravikStartPage, ChipsAreTheStartingRigsOfTheInstrument) {
  Frames f;
  gravik::Rig bass = gravik::starting_rig(1, "grit");
  f.set_rig(bass);
  f.state.rig_list = rig_entries(Json::parse(R"({
    "user_rigs": [{"name": "Mine bass", "instrument": "bass"}],
    "starting_rigs": [{"name": "Crunch guitar", "instrument": "guitar"},
                      {"name": "Grit bass", "instrument": "bass", "about": "grit"},
                      {"name": "Driven bass", "instrument": "bass", "about": "driven"}]})"));
  const auto draw = [&](PanelContext& ctx) { start_page(ctx, ImVec2(20, 20), ImVec2(400, 500), f.state); };
  f.idle(draw);
  EXPECT_TRUE(has(f.state, "Play your bass through the tone of a record."));
  EXPECT_TRUE(has(f.state, "Grit"));
  EXPECT_TRUE(has(f.state, "Driven"));
  EXPECT_FALSE(has(f.state, "Crunch")) << "no guitar rigs for a bass rig";
  EXPECT_FALSE(has(f.state, "Mine")) << "no user rigs";
  EXPECT_EQ(f.state.place("gv_start", 2), nullptr);
  // The lit chip (the loaded rig) sends nothing; the other one loads its rig by its full name.
  const std::string before = *f.store.state;
  f.click(mid(*f.state.place("gv_start", 0)), draw);
  EXPECT_EQ(*f.store.state, before);
  f.click(mid(*f.state.place("gv_start", 1)), draw);
  ASSERT_TRUE(f.rig());
  EXPECT_EQ(f.rig()->name, "Driven bass");

  // Without a rig list the page ends with its label.
  f.state.rig_list.reset();
  f.idle(draw);
  EXPECT_TRUE(has(f.state, "OR PLAY A STARTING RIG"));
  EXPECT_EQ(f.state.place("gv_start", 0), nullptr);
}

TEST(GravikMatchSection, ConfidenceAndTheLimitsThatFit) {
  Frames f;
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.report = a_report();
  rig.report->confidence = 0.44;
  // Long limits: only the first two fit in the section below.
  const std::string lorem(150, 'x');
  for (int i = 0; i < 5; ++i) rig.report->limits.push_back("Limit " + std::to_string(i) + " (di) " + lorem);
  f.set_rig(rig);
  const auto draw = [&](PanelContext& ctx) { match_section(ctx, ImVec2(40, 40), ImVec2(240, 470), f.state); };
  f.idle(draw);
  EXPECT_TRUE(has(f.state, "low: 44 % of what was read was the guitar"));
  const GravikPlace track = *f.state.place("gv_confidence");
  EXPECT_FLOAT_EQ(track.min.x, 40 + 150) << "a 200-wide section puts the confidence 150 in";
  EXPECT_FLOAT_EQ(track.max.x - track.min.x, 50);
  size_t drawn = 0;
  for (int i = 0; i < 5; ++i) drawn += has(f.state, f.state.rig.limit_texts[static_cast<size_t>(i)]);
  ASSERT_GE(drawn, 1u);
  ASSERT_LT(drawn, 5u);
  char more[16];
  std::snprintf(more, sizeof more, "%zu more", 5 - drawn);
  EXPECT_TRUE(has(f.state, more));
  EXPECT_EQ(f.state.rig.limit_texts[0].find("(di)"), std::string::npos);
  EXPECT_NE(f.state.place("gv_limits_more"), nullptr);
}

// The whole page on its capture tab, fed the store's snapshot each frame.
auto page_draw(Frames& f) {
  return [&f](PanelContext& ctx) {
    DeviceSnapshot s = f.store.snapshot();
    s.track = "plugin";
    gravik_panel(ctx, ImVec2(0, 0), ImVec2(1280, 769), s, f.state, f.generation);
  };
}

// A rig that plays a capture with no cabinet added, so the page shows the NAM section.
gravik::Rig plexi_rig() {
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.nam = a_capture("plexi.nam");
  rig.name = "Plexi rig";
  rig.cab_db.assign(60, 0.0f);
  return rig;
}

TEST(GravikNamSection, TheCabinetChoiceRunsAsAJobAndItsReplyIsTaken) {
  Frames f;
  f.set_rig(plexi_rig());
  const auto draw = page_draw(f);
  f.state.page_tab = 1;
  f.idle(draw);
  ASSERT_TRUE(has(f.state, "NAM CAPTURE"));
  ASSERT_TRUE(f.state.rig.capture_line);
  EXPECT_TRUE(has(f.state, *f.state.rig.capture_line));
  const GravikPlace tabs = *f.state.place("gv_nam_cab");
  const std::string before = *f.store.state;
  f.click(ImVec2(tabs.min.x + 20, mid(tabs).y), draw);  // "Add Gravik's"
  // The frame did not wait for the tone analysis: the device state is as it was, a job is out.
  EXPECT_EQ(*f.store.state, before);
  EXPECT_TRUE(f.state.nam_job_pending);
  ASSERT_TRUE(f.tk.services.jobs);
  f.click(ImVec2(tabs.min.x + 20, mid(tabs).y), draw);  // a second click while it runs starts nothing
  std::vector<JobResult> results;
  for (int i = 0; i < 6000 && results.empty(); ++i) {
    results = f.tk.services.jobs->take_all();
    if (results.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, "gv_nam_cab");
  f.tk.frame_over(f.store, -1, -1, false,
                  [&](PanelContext& ctx) { receive_job_result(ctx, std::move(results[0])); });
  f.idle(draw);
  EXPECT_FALSE(f.state.nam_job_pending);
  EXPECT_TRUE(f.state.rig.cab_after_capture) << "the capture now has Gravik's cabinet after it";
  ASSERT_TRUE(f.tk.services.status);
  EXPECT_FALSE(f.tk.services.status->error) << f.tk.services.status->text;
  EXPECT_EQ(f.tk.services.status->text, "Loaded NAM capture Plexi rig");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(f.tk.services.jobs->take_all().empty()) << "only one job ran";
}

// Runs every job the page starts to its end. Each round waits until no job is left running, then hands the
// editor that round's results with the newest choice's first, so an older job that finished late lands
// last, as it may in a real editor.
template <typename F>
void run_jobs(Frames& f, F&& draw, std::string_view newest) {
  for (int round = 0; round < 8; ++round) {
    f.idle(draw);
    if (!f.tk.services.jobs) return;
    // Every running job holds a share of the channel until its result is sent.
    for (int i = 0; i < 6000 && f.tk.services.jobs.use_count() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(f.tk.services.jobs.use_count(), 1) << "a job never finished";
    std::vector<JobResult> results = f.tk.services.jobs->take_all();
    if (results.empty()) return;
    std::stable_partition(results.begin(), results.end(), [&](const JobResult& r) {
      const std::optional<gravik::Rig> rig = gravik::rig_read(r.after.state);
      return rig && rig->nam && rig->nam->name == newest;
    });
    f.tk.frame_over(f.store, -1, -1, false, [&](PanelContext& ctx) {
      for (JobResult& r : results) receive_job_result(ctx, std::move(r));
    });
  }
  FAIL() << "the page kept starting jobs";
}

TEST(GravikNamSection, TheCaptureChosenLastIsTheOneLoadedShownAndSaved) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "gv_pick_nam";
  fs::create_directories(dir);
  const fs::path linear = fs::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik/linear.nam";
  for (const char* stem : {"one", "two", "three"})
    fs::copy_file(linear, dir / (std::string(stem) + ".nam"), fs::copy_options::overwrite_existing);
  // Each step picks a capture in the file dialog, or (nullptr) clicks "Add Gravik's" under the capture
  // shown; all steps come before any job has finished.
  struct Case {
    const char* what;
    std::vector<const char*> steps;
    const char* loaded;
  };
  const Case cases[] = {
      {"a second capture while the first loads", {"one", "two"}, "two"},
      {"three captures in a row", {"one", "two", "three"}, "three"},
      {"a capture while the cabinet choice renders", {nullptr, "two"}, "two"},
      {"a cabinet click while a capture loads", {"one", nullptr}, "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames f;
    f.set_rig(plexi_rig());
    f.state.page_tab = 1;
    const auto draw = page_draw(f);
    f.idle(draw);
    ASSERT_NE(f.state.place("gv_nam_cab"), nullptr);
    for (const char* step : c.steps) {
      if (step) {
        store_dialog_result(f.tk.services, "gv_pick_nam", (dir / (std::string(step) + ".nam")).string());
        f.idle(draw);
      } else {
        const GravikPlace tabs = *f.state.place("gv_nam_cab");
        f.click(ImVec2(tabs.min.x + 20, mid(tabs).y), draw);
      }
    }
    run_jobs(f, draw, c.loaded);
    const std::optional<gravik::Rig> saved = f.rig();
    ASSERT_TRUE(saved && saved->nam);
    EXPECT_EQ(saved->nam->name, c.loaded) << "the device state holds the capture chosen last";
    EXPECT_EQ(f.state.rig.capture_name, c.loaded) << "and the page shows it";
    ASSERT_TRUE(f.tk.services.status);
    EXPECT_FALSE(f.tk.services.status->error) << f.tk.services.status->text;
    EXPECT_EQ(f.tk.services.status->text, "Loaded NAM capture " + saved->name);
  }
}

TEST(GravikRigLibrary, NoUserRigsAndScrolling) {
  Frames f;
  std::string starting = R"({"starting_rigs": [)";
  for (int i = 0; i < 12; ++i)
    starting += std::string(i ? "," : "") + R"({"name": "Rig )" + std::to_string(i) + R"("})";
  f.state.rig_list = rig_entries(Json::parse(starting + "]}"));
  const auto draw = [&](PanelContext& ctx) { rig_library(ctx, ImVec2(100, 100), ImVec2(400, 400), f.state); };
  f.idle(draw);
  EXPECT_TRUE(has(f.state, "None saved yet. A captured tone saved here loads in any project."));
  // List top 138: heading 24, the note 26, so the first starting row starts 138 + 24 + 26 + 4 + 24.
  ASSERT_NE(f.state.place("gv_rig_row", 0), nullptr);
  EXPECT_FLOAT_EQ(f.state.place("gv_rig_row", 0)->min.y, 138 + 24 + 26 + 4 + 24);
  // Content 12 x 38 + 48 + 12 + 26 = 542 over a 262-point view: the scroll stops at 280.
  for (int i = 0; i < 40; ++i) {
    ImGui::GetIO().MouseWheel = -5.0f;
    f.frame(200, 300, false, draw);
  }
  EXPECT_FLOAT_EQ(f.state.list_scroll, 542.0f - 262.0f);
  EXPECT_EQ(f.state.place("gv_rig_row", 0), nullptr) << "rows above the list are not drawn";
  ImGui::GetIO().MouseWheel = 50.0f;
  f.frame(200, 300, false, draw);
  EXPECT_FLOAT_EQ(f.state.list_scroll, 0.0f);
  // With content shorter than the view nothing scrolls.
  f.state.rig_list = rig_entries(Json::parse(R"({"starting_rigs": [{"name": "One"}]})"));
  ImGui::GetIO().MouseWheel = -5.0f;
  f.frame(200, 300, false, draw);
  EXPECT_FLOAT_EQ(f.state.list_scroll, 0.0f);
}

// [SECTION] Knobs and the detail strip

TEST(GravikToneKnobs, DragLawStripsAndReset) {
  struct Case {
    bool shift;
    double expect;
  };
  for (const Case c : {Case{false, 24.0}, Case{true, 4.6}}) {
    Frames f;
    const auto draw = [&](PanelContext& ctx) { tone_knob(ctx, 200, 200, 34, "gain", "GAIN"); };
    f.drag(ImVec2(200, 200), ImVec2(200, 105), draw, c.shift);
    EXPECT_NEAR(f.value("gain"), c.expect, 1e-9) << c.shift;
    const size_t begins =
        static_cast<size_t>(std::count_if(f.store.calls.begin(), f.store.calls.end(),
                                          [](const FakeStore::Call& k) { return k.what == "begin"; }));
    EXPECT_EQ(begins, 1u);
  }
  {
    Frames f;  // a double-click writes the default once; at the default it writes nothing
    const ParamWrite moved[] = {{"bass", 3.0}};
    f.store.write_values(moved, true);
    const auto draw = [&](PanelContext& ctx) { tone_knob(ctx, 200, 200, 34, "bass", "BASS"); };
    f.click(ImVec2(200, 200), draw);
    f.click(ImVec2(200, 200), draw);
    EXPECT_DOUBLE_EQ(f.value("bass"), 0.0);
    EXPECT_EQ(f.writes("bass"), 2u) << "the set-up write and the reset";
    for (int i = 0; i < 20; ++i) f.idle(draw);  // past the double-click time
    f.click(ImVec2(200, 200), draw);
    f.click(ImVec2(200, 200), draw);
    EXPECT_EQ(f.writes("bass"), 2u);
  }
  struct Strip {
    float width;
    size_t knobs;
  };
  for (const Strip s : {Strip{520, 6}, Strip{521, 9}}) {
    Frames f;
    f.idle([&](PanelContext& ctx) { tone_strip_compact(ctx, 10, 10 + s.width, 100); });
    EXPECT_EQ(drawn_knobs().size(), s.knobs) << s.width;
  }
  Frames f;
  f.idle([&](PanelContext& ctx) { tone_strip_wide(ctx, 0, 1400, 100); });
  ASSERT_EQ(drawn_knobs().size(), 9u);
  // The slot width stops at 132: the strip is 1248 wide and centred.
  EXPECT_FLOAT_EQ(drawn_knobs().front().cx, 700 - 624 + 66);
  EXPECT_FLOAT_EQ(drawn_knobs().back().cx, 700 + 624 - 66);
}

TEST(GravikRigKnobs, AmpKnobDragAndValueTexts) {
  for (const bool shift : {false, true}) {
    Frames f;
    const auto draw = [&](PanelContext& ctx) { amp_knob(ctx, 300, 300, 50, "bass", "Bass", true); };
    f.drag(ImVec2(300, 300), ImVec2(300, 205), draw, shift);
    EXPECT_NEAR(f.value("bass"), shift ? 2.3 : 12.0, 1e-9);
  }
  struct Text {
    double v;
    const char* unit;
    const char* text;
  };
  for (const Text t : {Text{12.34, "%", "12%"}, Text{12.34, "s", "12.3 s"}, Text{12.34, "dB", "+12.3 dB"},
                       Text{0.05, "dB", "0.1 dB"}, Text{0.06, "dB", "+0.1 dB"}, Text{-3, "dB", "-3.0 dB"},
                       Text{12.34, "ms", "12 ms"}, Text{12.34, "Hz", "12.3 Hz"}, Text{12.34, "cm", "12 cm"},
                       Text{12.34, "x", "12.3"}})
    EXPECT_EQ(knob_value_text(t.v, t.unit), t.text) << t.v << t.unit;
}

// The crunch rig with one overdrive (slot 1) and nothing else in its chain.
gravik::Rig overdrive_rig() {
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.chain.pre.clear();
  rig.chain.post.clear();
  gravik::Slot od;
  od.id = 1;
  od.kind = "overdrive";
  rig.chain.pre.push_back(od);
  return rig;
}

TEST(GravikDetailStrip, PedalKnobsSendSetOpsUnderOneGesture) {
  Frames f;
  f.set_rig(overdrive_rig());
  f.state.selection = 2;
  f.state.selected_slot = 1;
  const auto draw = [&](PanelContext& ctx) {
    rig_detail_strip(ctx, ImVec2(0, 600), ImVec2(1200, 796), f.state, false);
  };
  f.idle(draw);
  EXPECT_EQ(f.state.shown_title, "Overdrive");
  const GravikPlace drive = *f.state.place("rv_pedal_knob", 1);  // the first knob: Drive, 0..10 from 4
  // Up 90 points of the 180 for the whole range: 4 + 5.
  f.drag(mid(drive), ImVec2(mid(drive).x, mid(drive).y - 90), draw);
  f.idle(draw);
  ASSERT_TRUE(f.rig());
  EXPECT_NEAR(f.rig()->chain.pre[0].values.at("drive"), 9.0, 1e-6);
  EXPECT_TRUE(f.state.drag_gesture.starts_with("ui-")) << f.state.drag_gesture;
  EXPECT_FALSE(f.state.detail_drag) << "the rig has caught up with the held value";
  // A double-click sends the default, without a gesture.
  f.click(mid(drive), draw);
  f.click(mid(drive), draw);
  f.idle(draw);
  EXPECT_NEAR(f.rig()->chain.pre[0].values.at("drive"), 4.0, 1e-6);
  // The switch bypasses the slot; Remove takes it out and shows the amp.
  f.click(mid(*f.state.place("rv_by", 1)), draw);
  EXPECT_FALSE(f.rig()->chain.pre[0].on);
  f.click(mid(*f.state.place("rv_rm", 1)), draw);
  EXPECT_TRUE(f.rig()->chain.pre.empty());
  EXPECT_EQ(f.state.selection, 0u);
}

// A double click resets the pedal's Drive and the microphone's distance, and the rest of its press does
// not drag: a point of jitter dragged from the value before the reset and sent it back (Drive 9 -> 3.9).
TEST(GravikDetailStrip, TheRestOfADoubleClicksPressDoesNotDragTheResetBack) {
  struct Case {
    const char* place;
    uint32_t index;
    double away, def;
    std::function<double(const gravik::Rig&)> read;
  };
  const Case cases[] = {
      {"rv_pedal_knob", 1, 9.0, 4.0, [](const gravik::Rig& r) { return r.chain.pre[0].values.at("drive"); }},
      {"rv_mic_dist", 0, 20.0, 4.0, [](const gravik::Rig& r) { return r.chain.mic_dist; }},
  };
  for (const Case& c : cases) {
    for (const float jitter : {2.0f, -1.0f}) {
      Frames f;
      gravik::Rig rig = overdrive_rig();
      rig.chain.pre[0].values["drive"] = c.away;
      rig.chain.mic_dist = c.away;
      f.set_rig(rig);
      const bool pedal = c.index == 1;
      f.state.selection = pedal ? 2 : 1;
      f.state.selected_slot = 1;
      const auto draw = [&](PanelContext& ctx) {
        rig_detail_strip(ctx, ImVec2(0, 600), ImVec2(1200, 796), f.state, false);
      };
      f.idle(draw);
      ASSERT_NEAR(c.read(*f.rig()), c.away, 1e-9) << c.place;
      const ImVec2 at = mid(*f.state.place(c.place, c.index));
      f.click(at, draw);
      f.frame(at.x, at.y, true, draw);  // the double click's press, held
      for (int i = 0; i < 12; ++i) f.frame(at.x, at.y + jitter, true, draw);
      f.frame(at.x, at.y + jitter, false, draw);
      for (int i = 0; i < 4; ++i) f.idle(draw);
      EXPECT_NEAR(c.read(*f.rig()), c.def, 1e-9) << c.place << " " << jitter;
      EXPECT_FALSE(f.state.detail_drag) << c.place;
    }
  }
}

TEST(GravikCabinetDetail, MicrophonePositionKindAndDistance) {
  Frames f;
  f.state.selection = 1;
  const auto draw = [&](PanelContext& ctx) {
    rig_detail_strip(ctx, ImVec2(0, 600), ImVec2(1200, 796), f.state, false);
  };
  f.idle(draw);
  const GravikPlace mic = *f.state.place("rv_mic");
  const ImVec2 c = mid(mic);
  // Dragged past the rim the position stops at 1, and is sent once at the release.
  f.drag(c, ImVec2(mic.max.x + 200, c.y), draw);
  f.idle(draw);
  EXPECT_DOUBLE_EQ(f.rig()->chain.mic_pos, 1.0);
  EXPECT_FALSE(f.state.mic_pos_drag) << "dropped once the rig reports it";
  // A click left of the centre puts it on the cap at once.
  f.click(ImVec2(c.x - 10, c.y), draw);
  EXPECT_DOUBLE_EQ(f.rig()->chain.mic_pos, 0.0);
  // The kind tabs.
  const GravikPlace kinds = *f.state.place("rv_mic_kind");
  f.click(ImVec2(kinds.min.x + (kinds.max.x - kinds.min.x) * 0.5f, mid(kinds).y), draw);
  EXPECT_EQ(f.rig()->chain.mic, "ribbon");
  // Distance: up 180 points adds 29 cm, stopping at 30; a double-click sends 4.
  const GravikPlace dist = *f.state.place("rv_mic_dist");
  f.drag(mid(dist), ImVec2(mid(dist).x, mid(dist).y - 200), draw);
  f.idle(draw);
  EXPECT_DOUBLE_EQ(f.rig()->chain.mic_dist, 30.0);
  f.click(mid(dist), draw);
  f.click(mid(dist), draw);
  EXPECT_DOUBLE_EQ(f.rig()->chain.mic_dist, 4.0);
  EXPECT_NE(std::find_if(drawn_knobs().begin(), drawn_knobs().end(),
                         [](const KnobPlace& k) { return k.name == "cab_blend"; }),
            drawn_knobs().end());
  // Position words change at 0.2 and 0.6.
  struct Word {
    double pos;
    const char* word;
  };
  for (const Word w : {Word{0.19, "on the cap"}, Word{0.2, "cap edge"}, Word{0.59, "cap edge"},
                       Word{0.6, "toward the edge"}}) {
    gravik::Rig rig = *f.rig();
    rig.chain.mic_pos = w.pos;
    f.set_rig(rig);
    f.idle(draw);
    EXPECT_TRUE(has(f.state, w.word)) << w.pos;
  }
  // Compact: no Cabinet knob.
  f.idle([&](PanelContext& ctx) { rig_detail_strip(ctx, ImVec2(0, 600), ImVec2(700, 720), f.state, true); });
  EXPECT_TRUE(drawn_knobs().empty());
}

// [SECTION] Slot menu, knob art and add tiles

TEST(GravikSlotMenu, ASecondaryClickOffersBypassAndRemove) {
  Frames f;
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.chain.pre.clear();
  rig.chain.post.clear();
  for (uint32_t id : {3u, 7u}) {
    gravik::Slot s;
    s.id = id;
    s.kind = "fuzz";
    s.on = id == 3;
    rig.chain.pre.push_back(s);
  }
  f.set_rig(rig);
  const auto draw = [&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(1280, 769), f.state); };
  f.idle(draw);
  // The menu's first entry lies just inside the popup, which opens at the pointer.
  const auto choose_first = [&](uint32_t id) {
    const ImVec2 at = mid(*f.state.place("rv_slot", id));
    f.frame(at.x, at.y, false, draw, true);
    f.frame(at.x, at.y, false, draw, false);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 item(at.x + style.WindowPadding.x + 8, at.y + style.WindowPadding.y + 4);
    f.click(item, draw);
  };
  choose_first(3);  // on: "Bypass"
  EXPECT_FALSE(f.rig()->chain.pre[0].on);
  choose_first(7);  // off: "Turn on"
  EXPECT_TRUE(f.rig()->chain.pre[1].on);
  EXPECT_EQ(f.rig()->chain.pre.size(), 2u);
}

// Vertices of the frame's panel window in the given colour (as the renderer blends it).
size_t vertices_in(uint32_t premultiplied) {
  const ImDrawData* d = ImGui::GetDrawData();
  const uint32_t want = straight_alpha(premultiplied);
  size_t n = 0;
  for (int l = 0; l < d->CmdListsCount; ++l)
    for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) n += v.col == want;
  return n;
}

TEST(GravikRigKnobs, KnobArtLightsTicksUpToTheValueAndKeepsItsPointerWithoutACap) {
  const uint32_t lit = rgb_word(171, 171, 171, 190);
  const auto lit_vertices = [&](float v, bool chrome) {
    Frames f;
    f.idle([&](PanelContext&) {
      Painter p(ImGui::GetWindowDrawList());
      knob_art(p, 200, 200, 60, v, chrome, false, false, nullptr);
    });
    return std::pair{vertices_in(lit), vertices_in(rgb_word(235, 235, 235))};
  };
  const size_t one = lit_vertices(0.0f, false).first;
  ASSERT_GT(one, 0u);
  EXPECT_EQ(lit_vertices(0.5f, false).first, 6 * one);
  EXPECT_EQ(lit_vertices(0.999f, false).first, 11 * one) << "the 0.001 tolerance lights the last tick";
  // Without its cap picture the chrome knob draws the dark disc; its pointer stays light to be seen.
  EXPECT_GT(lit_vertices(0.3f, true).second, 0u);
}

TEST(GravikRigView, TwoClicksOnAnAddTileOpenAndCloseItsMenu) {
  Frames f;
  const auto draw = [&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(1280, 769), f.state); };
  f.idle(draw);
  const auto open = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
  const ImVec2 tile = mid(*f.state.place("rv_add_ped"));
  f.click(tile, draw);
  f.idle(draw);
  EXPECT_EQ(open(), 1);
  f.click(tile, draw);
  f.idle(draw);
  EXPECT_EQ(open(), 0);
}

// [SECTION] Allocation

TEST(GravikPage, FramesAllocateNothingOnceWarm) {
  struct Case {
    const char* what;
    uint8_t tab;
    uint32_t selection;
    bool report, nam;
    float w, h;
  };
  const Case cases[] = {
      {"capture page, match", 1, 0, true, false, 1280, 769},
      {"capture page, NAM", 1, 0, false, true, 1280, 769},
      {"capture page, start", 1, 0, false, false, 1280, 769},
      {"compact capture page", 1, 0, true, false, 700, 500},
      {"rig view, amp", 0, 0, false, false, 1280, 769},
      {"rig view, cabinet", 0, 1, false, false, 1280, 769},
      {"rig view, pedal", 0, 2, false, false, 1280, 769},
  };
  for (const Case& c : cases) {
    Frames f;
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    rig.chain.cab = "4x12_closed";
    gravik::Slot od;
    od.id = 1;
    od.kind = "overdrive";
    rig.chain.pre = {od};
    if (c.report) {
      rig.report = a_report();
      rig.report->limits = {"A saturated tone (di) here.", "Too little of the guitar."};
    }
    if (c.nam) rig.nam = a_capture("plexi.nam");
    f.set_rig(rig);
    f.state.rig_list =
        rig_entries(Json::parse(R"({"starting_rigs": [{"name": "Crunch guitar", "instrument": "guitar"}]})"));
    f.state.page_tab = c.tab;
    f.state.selection = c.selection;
    f.state.selected_slot = 1;
    DeviceSnapshot snapshot = f.store.snapshot();
    snapshot.track = "plugin";
    uint64_t counted = 0;
    bool count = false;
    const auto draw = [&](PanelContext& ctx) {
      AllocationScope scope;
      gravik_panel(ctx, ImVec2(0, 0), ImVec2(c.w, c.h), snapshot, f.state, 7);
      if (count) counted += scope.count();
    };
    for (int i = 0; i < 10; ++i) f.idle(draw);
    count = true;
    for (int i = 0; i < 3; ++i) f.idle(draw);
    EXPECT_EQ(counted, 0u) << c.what;
  }
}

// [SECTION] Capture page and headers

TEST(GravikCapturePage, HeadingsAndTextsByRigAndForm) {
  struct Case {
    const char* what;
    bool compact, nam, report, scored;
    double confidence;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"wide, starting rig",
       false,
       false,
       false,
       true,
       0,
       {"START HERE", "Play your guitar through the tone of a record."}},
      {"wide, NAM capture", false, true, false, true, 0, {"NAM CAPTURE", "CABINET AFTER THE CAPTURE"}},
      {"wide, NAM capture and report", false, true, true, true, 0.8, {"MATCH", "NAM capture"}},
      {"compact, starting rig",
       true,
       false,
       false,
       true,
       0,
       {"STARTING RIG", "Crunch voicing, generic cabinet.", "Expand to capture a tone from a song."}},
      {"compact, NAM capture",
       true,
       true,
       false,
       true,
       0,
       {"STARTING RIG", "NAM capture", "Linear, 4 taps, with no cabinet added"}},
      {"compact, scored 73.6", true, false, true, true, 0.7, {"MATCH", "74", "confidence high"}},
      {"compact, not scored", true, false, true, false, 0.69, {"MATCH", "Not scored", "confidence fair"}},
      {"compact, fair at 0.45", true, false, true, true, 0.45, {"confidence fair"}},
      {"compact, low below", true, false, true, true, 0.449, {"confidence low"}},
  };
  for (const Case& c : cases) {
    Frames f;
    gravik::Rig rig = crunch_rig(c.nam, c.report);
    if (c.report) {
      rig.report->scored = c.scored;
      rig.report->confidence = c.confidence;
    }
    f.set_rig(rig);
    f.state.page_tab = 1;
    f.idle([&](PanelContext& ctx) {
      DeviceSnapshot s = f.store.snapshot();
      s.track = "plugin";
      gravik_panel(ctx, ImVec2(0, 0), c.compact ? ImVec2(799, 600) : ImVec2(1280, 769), s, f.state,
                   f.generation);
    });
    for (const std::string& t : c.texts) EXPECT_TRUE(has(f.state, t)) << c.what << ": " << t;
    EXPECT_EQ(f.state.place("gv_load") != nullptr, !c.compact) << c.what;
  }
}

TEST(GravikCapturePage, TheCompactPlotNeedsRoom) {
  struct Case {
    float w, h;
    bool plot;
  };
  // The plot needs more than 60 points right of the text column N = L + clamp(0.34 W, 150, 230) and more
  // than 30 above the knob row K; K is at least 60 below the text column's top, so a short page keeps it.
  for (const Case c :
       {Case{799, 600, true}, Case{799, 140, true}, Case{260, 600, true}, Case{250, 600, false}}) {
    Frames f;
    f.state.page_tab = 1;
    f.idle([&](PanelContext& ctx) {
      DeviceSnapshot s = f.store.snapshot();
      s.track = "plugin";
      gravik_panel(ctx, ImVec2(0, 0), ImVec2(c.w, c.h), s, f.state, f.generation);
    });
    EXPECT_EQ(f.state.place("gv_plot") != nullptr, c.plot) << c.w << "x" << c.h;
  }
}

TEST(GravikRigViewHeader, SaveSuggestsANameAndTheAbTabsNeedATarget) {
  struct Case {
    const char* rig;
    const char* suggested;
  };
  for (const Case c : {Case{"Classic rock", "My classic rock"}, Case{"Bass grit", "My bass grit"},
                       Case{"Night rig", "Night rig"}, Case{"", ""}}) {
    Frames f;
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    rig.name = c.rig;
    f.set_rig(rig);
    const auto draw = [&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(1280, 769), f.state); };
    f.idle(draw);
    f.click(mid(*f.state.place("rv_save")), draw);
    EXPECT_TRUE(f.state.naming) << c.rig;
    EXPECT_EQ(f.state.typed_save_name, c.suggested) << c.rig;
  }
  for (const bool target : {false, true}) {
    Frames f;
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    if (target) rig.target = "section";
    f.set_rig(rig);
    f.idle([&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(1280, 769), f.state); });
    EXPECT_EQ(has(f.state, "The record"), target);
    f.idle([&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(700, 769), f.state); });
    EXPECT_EQ(has(f.state, "Record"), target) << "the compact header's label";
  }
}

// A rig name longer than its box is cut with "…" inside it: it ran on under the clip, its last letters
// cut in half at the box's edge.
TEST(GravikRigViewHeader, ALongRigNameIsCutToItsBox) {
  Frames f;
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.name = "Rig " + std::string(90, 'x') + " end";
  f.set_rig(rig);
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  f.idle([&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(1280, 769), f.state); });
  ASSERT_EQ(f.state.rig.loaded_rig_name, rig.name);
  const GravikPlace box = *f.state.place("rv_name");
  size_t letters = 0;
  for (const DrawnGlyph& g : drawn_glyphs()) {
    const float mid_y = (g.box.y + g.box.w) * 0.5f;
    if (g.box.x < box.min.x || g.box.x >= box.max.x || mid_y < box.min.y || mid_y > box.max.y) continue;
    ++letters;
    EXPECT_LE(g.box.z, box.max.x) << "a letter past the box";
  }
  EXPECT_GT(letters, 10u);
}

TEST(GravikHeaderMark, TheDrawnWaveSpansTheRing) {
  ImVec2 w[29];
  const ImVec2 c(100, 100);
  const float r = 48.0f / 2.0f - 0.5f;
  mark_wave(c, r, w);
  EXPECT_FLOAT_EQ(r, 23.5f);
  EXPECT_NEAR(w[0].x, c.x - 14.57f, 1e-3);
  EXPECT_NEAR(w[28].x, c.x + 14.57f, 1e-3);
  EXPECT_FLOAT_EQ(w[0].y, c.y + 1.5f);
  EXPECT_FLOAT_EQ(w[28].y, c.y + 1.5f);
  // It rises over its first sixth (screen y upwards) and dies away toward its end.
  const auto lift = [&](int i) { return c.y + 1.5f - w[i].y; };
  EXPECT_GT(lift(3), 0.0f);
  EXPECT_GT(std::fabs(lift(3)), std::fabs(lift(26)));
}

}  // namespace
}  // namespace vq::test

// [SECTION] Slot strip

namespace vq::test {
namespace {

// A click in a pedal's top two thirds selects it, one in its bottom third switches it and leaves the
// selection alone; a drag carries the pedal and drops it by its centre among the others.
TEST(GravikSlotStrip, FootswitchIsTheBottomThirdAndADragDropsByCentre) {
  Frames f;
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.chain.pre.clear();
  rig.chain.post.clear();
  for (uint32_t id : {1u, 2u, 3u, 4u}) {
    gravik::Slot s;
    s.id = id;
    s.kind = "overdrive";
    s.on = true;
    rig.chain.pre.push_back(s);
  }
  f.set_rig(rig);
  const auto draw = [&](PanelContext& ctx) { rig_view(ctx, ImVec2(0, 31), ImVec2(1280, 769), f.state); };
  f.idle(draw);
  const auto ids = [&] {
    std::vector<uint32_t> out;
    const std::optional<gravik::Rig> now = f.rig();
    for (const gravik::Slot& s : now->chain.pre) out.push_back(s.id);
    return out;
  };
  const GravikPlace second = *f.state.place("rv_slot", 2);
  const float x = (second.min.x + second.max.x) * 0.5f, h = second.max.y - second.min.y;
  f.click(ImVec2(x, second.min.y + 0.3f * h), draw);
  EXPECT_EQ(f.state.selection, 2u);
  EXPECT_EQ(f.state.selected_slot, 2u);
  EXPECT_TRUE(f.rig()->chain.pre[1].on) << "the top two thirds only select";
  f.click(ImVec2(x, second.min.y + 0.9f * h), draw);
  EXPECT_FALSE(f.rig()->chain.pre[1].on) << "the bottom third is the footswitch";
  f.state.selected_slot = 3;
  f.click(ImVec2(x, second.min.y + 0.9f * h), draw);
  EXPECT_TRUE(f.rig()->chain.pre[1].on);
  EXPECT_EQ(f.state.selected_slot, 3u) << "a footswitch click leaves the selection";

  // The first pedal carried past the centres of the three others lands last; nudged a little, it stays.
  const GravikPlace first = *f.state.place("rv_slot", 1), last = *f.state.place("rv_slot", 4);
  const float y = first.min.y + 0.3f * (first.max.y - first.min.y);
  f.drag(ImVec2(first.min.x + 10, y), ImVec2(first.min.x + 30, y), draw);
  f.idle(draw);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3, 4}));
  f.drag(ImVec2(first.min.x + 10, y), ImVec2(last.max.x + 10, y), draw);
  f.idle(draw);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{2, 3, 4, 1}));
}

}  // namespace
}  // namespace vq::test
