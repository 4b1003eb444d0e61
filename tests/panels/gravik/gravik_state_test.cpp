// The Gravik page's rig cache, rig list rows and gear faces, and the page's tabs and layouts in
// window-less frames over a fake store of the Gravik parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/gravik/gravik_commands.h"
#include "engine/gravik/rig.h"
#include "engine/gravik/rig_doc.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/gravik/gravik_fixtures.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

// Only kind, track and state are set; the other fields keep their defaults. Snapshots made without
// a track argument share "plugin", so successive ones look like the same device to the rig cache.
DeviceSnapshot snapshot_of(std::optional<std::string> state, std::string track = "plugin") {
  DeviceSnapshot s;
  s.kind = "gravik";
  s.track = std::move(track);
  s.state = std::move(state);
  return s;
}

TEST(GravikRigCache, WithoutAStateTextItHoldsTheCrunchStartingRig) {
  GravikPanelState st;
  rig_cache_refresh(st, snapshot_of(std::nullopt), 1);
  EXPECT_TRUE(st.rig.valid);
  EXPECT_EQ(st.rig.voicing_label, "Crunch");
  EXPECT_EQ(st.rig.instrument, 0);
  EXPECT_FALSE(st.rig.report);
  EXPECT_FALSE(st.rig.capture_line);
  EXPECT_EQ(amp_head_art(st).title, "Brit");
  EXPECT_FALSE(amp_head_art(st).captured);
}

// The text decides whether the cache is rebuilt, not the generation: generation 2 with the same
// text leaves the mark alone, generation 3 with a new name replaces it. The track counts as well,
// so the last refresh rebuilds although its text and generation match the previous one.
TEST(GravikRigCache, AnUnchangedTextUnderANewGenerationIsNotParsedAgain) {
  GravikPanelState st;
  gravik::Rig rig = gravik::starting_rig(0, "clean");
  rig.name = "First";
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 1);
  ASSERT_EQ(st.rig.loaded_rig_name, "First");
  // A mark in the cache that only a rebuild would overwrite.
  st.rig.loaded_rig_name = "kept";
  // This relies on rig_write giving identical text for an unchanged rig; any difference would
  // force a rebuild and wipe the mark.
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 2);
  EXPECT_EQ(st.rig.loaded_rig_name, "kept");
  // The generation moves on even when parsing is skipped, so the cache does not stay behind at 1.
  EXPECT_EQ(st.rig.generation, 2u);
  rig.name = "Second";
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 3);
  EXPECT_EQ(st.rig.loaded_rig_name, "Second");
  // A new track rebuilds even at the same generation and text.
  st.rig.loaded_rig_name = "kept";
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig), "other"), 3);
  EXPECT_EQ(st.rig.loaded_rig_name, "Second");
}

TEST(GravikRigCache, VoicingLabels) {
  struct Case {
    uint8_t instrument;
    const char* voicing;
    const char* label;
  };
  // "linear" reads "EQ only" for both instruments, and "nothing" falls back to the instrument's
  // own label, Crunch for 0 and Driven for 1. The other names are shown with a capital and spaces:
  // "high_gain" becomes "High gain".
  const Case cases[] = {{0, "linear", "EQ only"}, {1, "linear", "EQ only"},      {0, "nothing", "Crunch"},
                        {1, "nothing", "Driven"}, {0, "high_gain", "High gain"}, {1, "grit", "Grit"}};
  for (const Case& c : cases) {
    gravik::Rig rig = gravik::starting_rig(c.instrument, c.instrument == 1 ? "driven" : "crunch");
    rig.voicing = c.voicing;
    GravikPanelState st;
    rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 1);
    EXPECT_EQ(st.rig.voicing_label, c.label) << c.voicing;
  }
}

// The menu's "start from an amp" items: each loads a rig of its own instrument and voicing. The bass head
// "Deep Blue" (voicing "clean") loaded the clean guitar rig.
TEST(GravikRigCache, EachAmpHeadLoadsItsOwnInstrumentsRig) {
  for (const AmpHead& h : amp_heads()) {
    SCOPED_TRACE(std::string(h.label));
    const Result<LoadedRig> loaded = gravik_load_by_name(amp_head_rig_name(h));
    ASSERT_TRUE(loaded) << loaded.error();
    // The voicing alone could not catch a mix-up, since a guitar rig and a bass rig can both be
    // "clean".
    EXPECT_EQ(loaded->rig.instrument, h.instrument);
    EXPECT_EQ(loaded->rig.voicing, h.voicing);
  }
}

TEST(GravikRigCache, TheCaptureLineSaysWhetherGraviksCabinetFollows) {
  // The entries straddle the 0.01 limit: 0 and 0.009 count as no cabinet, 0.02 and -0.5 as one.
  // The negative entry shows that size matters and not sign.
  for (const float entry : {0.0f, 0.009f, 0.02f, -0.5f}) {
    gravik::Rig rig = gravik::starting_rig(0, "crunch");
    rig.nam = a_capture();
    // One entry of the 60 past the limit is enough to make the cabinet count.
    rig.cab_db.assign(60, 0.0f);
    rig.cab_db[17] = entry;
    GravikPanelState st;
    rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 1);
    ASSERT_TRUE(st.rig.capture_line) << entry;
    const bool after = std::fabs(entry) > 0.01f;
    const std::string tail = after ? ", with Gravik's cabinet after it" : ", with no cabinet added";
    EXPECT_TRUE(st.rig.capture_line->ends_with(tail)) << *st.rig.capture_line;
    EXPECT_EQ(st.rig.capture_file, "/tmp/plexi.nam");
    EXPECT_EQ(amp_head_art(st).title, "NAM capture");
    EXPECT_EQ(cabinet_art(st).title, after ? "Stock cabinet" : "In the capture");
  }
}

// A cabinet named in the chain picks its own face; with none named, the voicing's usual cabinet is
// shown, or the captured one if the rig has a report.
TEST(GravikRigCache, CabinetFaces) {
  GravikPanelState st;
  gravik::Rig rig = gravik::starting_rig(0, "clean");
  rig.chain.cab.reset();
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 1);
  EXPECT_EQ(cabinet_art(st).key, "own");
  EXPECT_EQ(cabinet_art(st).art, "cab_c212") << "clean comes with the 2x12";
  rig.chain.cab = "4x12";
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 2);
  EXPECT_EQ(cabinet_art(st).key, "4x12_closed");
  // The named cabinet is cleared first, so that the report is the only thing left to choose the
  // face.
  rig.chain.cab.reset();
  // An empty report will do: its mere presence turns both the cabinet and the amp into captured
  // ones, though the voicing is still "clean".
  rig.report = gravik::Report{};
  rig_cache_refresh(st, snapshot_of(gravik::rig_write(rig)), 3);
  EXPECT_EQ(cabinet_art(st).title, "Captured cabinet");
  EXPECT_EQ(amp_head_art(st).title, "Captured amp");
}

TEST(GravikRigEntries, RowsOfTheRigListReply) {
  // The user rigs try the subtitle sources in turn: "Mine" has both a capture and a source file
  // and shows the capture, "Song" shows its source, and "Plain" has only a voicing to show.
  const Json reply = Json::parse(R"({
    "user_rigs": [
      {"name": "Mine", "nam": "plexi", "source": "song.wav", "score": 87},
      {"name": "Song", "source": "song.wav", "score": 87.5},
      {"name": "Plain", "voicing": "high_gain", "score": "90"}
    ],
    "starting_rigs": [{"name": "Crunch guitar", "about": "A British crunch", "instrument": "guitar"},
                      {"name": "Bare"}],
    "rig_presets": [{"name": "Not listed"}]
  })");
  const std::vector<RigEntry> rows = rig_entries(reply);
  // Three user rigs come first, then two starting rigs; "rig_presets" adds no row. The assertion
  // also guards the indexing below.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].subtitle, "NAM capture: plexi");
  EXPECT_EQ(rows[0].score, 87.0);
  EXPECT_EQ(rows[1].subtitle, "captured from song.wav");
  EXPECT_EQ(rows[1].score, 87.5);
  EXPECT_EQ(rows[2].subtitle, "high gain voicing");
  EXPECT_FALSE(rows[2].score) << "a score given as text is none";
  EXPECT_TRUE(rows[0].user && rows[1].user && rows[2].user);
  EXPECT_EQ(rows[3].subtitle, "A British crunch");
  EXPECT_EQ(rows[3].instrument, "guitar");
  EXPECT_FALSE(rows[3].user);
  EXPECT_EQ(rows[4].subtitle, "");

  const std::vector<RigEntry> only_start = rig_entries(Json::parse(R"({"starting_rigs":[{"name":"a"}]})"));
  ASSERT_EQ(only_start.size(), 1u);
  EXPECT_FALSE(only_start[0].user);
  // A value of the wrong shape, a number for a list or an array for the whole reply, gives no rows
  // instead of an error.
  EXPECT_TRUE(rig_entries(Json::parse(R"({"user_rigs": 3})")).empty());
  EXPECT_TRUE(rig_entries(Json::array()).empty());
}

// Keeps one panel state across frames, so a click in one frame shows in the next. Places are
// recorded by drawing: run a frame before asking the state for one.
struct Page {
  FakeStore store = gravik_store();
  ToolkitFrames tk;
  GravikPanelState state;
  DeviceSnapshot snapshot = snapshot_of(std::nullopt);
  Page() {
    ImGui::SetCurrentContext(tk.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    // No rig list job: these frames are about layout, and a job thread must not outlive the test.
    state.rigs_requested = true;
  }
  // The default mouse position lies outside the page, so a plain frame hovers nothing.
  void frame(float w, float h, float mx = -1, float my = -1, bool down = false) {
    tk.frame_over(store, mx, my, down, [&](PanelContext& ctx) {
      // Cleared before the page draws, so drawn_knobs() afterwards holds this frame's knobs alone.
      forget_drawn_knobs();
      gravik_panel(ctx, ImVec2(0, 0), ImVec2(w, h), snapshot, state, 1);
    });
  }
  void click(float w, float h, const GravikPlace& p) {
    // The centre is worked out before any frame runs, because `p` may point into the state that
    // those frames redraw.
    const float x = (p.min.x + p.max.x) * 0.5f, y = (p.min.y + p.max.y) * 0.5f;
    // Hover, press and release each need their own frame, since ImGui sees a click as a change of
    // the button between frames.
    frame(w, h, x, y, false);
    frame(w, h, x, y, true);
    frame(w, h, x, y, false);
  }
};

// The two names are read independently, and a number, a null or a reply that is not an object
// gives an empty name.
TEST(GravikRigEntries, SaveAndLoadRepliesNameTheirRig) {
  const struct {
    const char* reply;
    const char* saved;
    const char* loaded;
  } cases[] = {
      {R"({"saved": "Crunchy", "rig": "Other"})", "Crunchy", "Other"},
      {R"({"saved": 3, "rig": null})", "", ""},
      {R"("Crunchy")", "", ""},
      {R"([{"saved": "x"}])", "", ""},
  };
  for (const auto& c : cases) {
    const Json reply = Json::parse(c.reply);
    EXPECT_EQ(rig_saved_name(reply), c.saved) << c.reply;
    EXPECT_EQ(rig_loaded_name(reply), c.loaded) << c.reply;
  }
}

TEST(GravikPage, TabsStartByWidthAndSwitchThePage) {
  struct Case {
    float w, h;
    float first_tab_x;
  };
  // The tabs' start changes between these widths: 14 at 799, 26 from 800.
  for (const Case c : {Case{799, 700, 14}, Case{800, 700, 26}}) {
    Page page;
    page.frame(c.w, c.h);
    const GravikPlace* rig = page.state.place("gv_tab", 0);
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->min.x, c.first_tab_x);
    EXPECT_NE(page.state.place("rv_amp"), nullptr) << "a new editor starts on the rig view";
    page.click(c.w, c.h, *page.state.place("gv_tab", 1));
    EXPECT_EQ(page.state.page_tab, 1);
    // One more frame draws the page wholly under the new tab, after the click's last frame made
    // the switch.
    page.frame(c.w, c.h);
    // Both forms of the capture page head it with the A/B row (only the wide one has the load column).
    EXPECT_NE(page.state.place("gv_ab"), nullptr);
    EXPECT_EQ(page.state.place("rv_amp"), nullptr);
  }
}

TEST(GravikPage, RigViewLayoutsByRegion) {
  // The body is 31 below the page top: 760 x 461 is the normal layout, 759 wide the compact one.
  struct Case {
    float w, h;
    bool shelf;
    size_t knobs;
  };
  // Either side can force the compact layout: 759 is too narrow despite its height, and 1280 x 460
  // leaves a body of 429, one short of the 430 that 461 gives. Compact drops the shelf and two of
  // the seven knobs.
  for (const Case c : {Case{760, 461, true, 7}, Case{759, 600, false, 5}, Case{1280, 460, false, 5}}) {
    Page page;
    page.frame(c.w, c.h);
    EXPECT_EQ(page.state.place("rv_shelf") != nullptr, c.shelf) << c.w << "x" << c.h;
    EXPECT_EQ(drawn_knobs().size(), c.knobs) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace vq::test
