// The Yorl editor window-less over a fake store: pages and their closing, the preset browser by keyboard
// and double-click, saving, the recent file, the sources strip's drag, the wavetable picker's write, the
// state fingerprint and the layouts that need small rectangles.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/commands/sounds.h"
#include "engine/presets/settings.h"
#include "engine/util/base64.h"
#include "engine/util/user_file.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/yorl_state.h"
#include "panels/commands/commands.h"
#include "panels/yorl/browser/yorl_browser.h"
#include "panels/yorl/browser/yorl_presets.h"
#include "panels/yorl/compact/yorl_compact.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_wavetable.h"
#include "tests/panels/yorl/yorl_fixture.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

// One frame with a key held, then one with it released (the toolkit's old key input).
void key_frame(YorlEditor& e, ImGuiKey key) {
  ImGui::SetCurrentContext(e.tk.imgui);
  const int i = ImGui::GetKeyIndex(key);
  ImGui::GetIO().KeysDown[i] = true;
  e.frame();
  ImGui::SetCurrentContext(e.tk.imgui);
  ImGui::GetIO().KeysDown[i] = false;
  e.frame();
}

// Runs `f` with a panel context inside one frame.
template <class F>
void in_frame(YorlEditor& e, F&& f) {
  e.tk.frame_over(e.store, -1, -1, false, [&](PanelContext& ctx) { f(ctx); });
}

TEST(YorlPanel, ANewEditorStartsOnSynthWithNothingOpen) {
  YorlEditor e;
  e.frame();
  EXPECT_EQ(e.state.page, kYorlPageSynth);
  EXPECT_FALSE(e.state.picker_open);
  EXPECT_FALSE(e.state.browser_loaded);
  EXPECT_FALSE(e.state.audition_off);
  EXPECT_EQ(e.state.preset_name, "Init");
  // The synth page draws its knobs: the filter's cutoff and the four macros among them.
  EXPECT_TRUE(knob_of("filter1_cutoff"));
  for (const char* m : {"macro1", "macro2", "macro3", "macro4"}) EXPECT_TRUE(knob_of(m)) << m;
}

TEST(YorlPanel, ClosingTheBrowserReturnsToThePageItWasOpenedFrom) {
  YorlEditor e;
  e.frame();
  e.state.page = kYorlPageMod;
  in_frame(e, [&](PanelContext& ctx) { yorl_browser_toggle(ctx, e.state); });
  EXPECT_EQ(e.state.page, kYorlPagePresets);
  EXPECT_EQ(e.state.previous_page, kYorlPageMod);
  e.frame();
  EXPECT_TRUE(e.state.browser_loaded);
  in_frame(e, [&](PanelContext& ctx) { yorl_browser_toggle(ctx, e.state); });
  EXPECT_EQ(e.state.page, kYorlPageMod);
  EXPECT_FALSE(e.state.browser_loaded);
  // Escape closes it too, and a stored PRESETS counts as SYNTH.
  e.state.page = kYorlPagePresets;
  e.state.previous_page = kYorlPagePresets;
  key_frame(e, ImGuiKey_Escape);
  EXPECT_EQ(e.state.page, kYorlPageSynth);
}

TEST(YorlPanel, FavouritesOutliveTheEditor) {
  YorlEditor e;
  sound_favorites_reset_for_tests();  // the favourites file of this test's settings folder
  const std::string name(yorl_preset_library()[3].name);
  in_frame(e, [&](PanelContext& ctx) { yorl_favourite_set(ctx, e.state, name, true); });
  // A new editor asks for the list and takes the answer at the start of a later frame.
  YorlPanelState reopened;
  in_frame(e, [&](PanelContext& ctx) { yorl_favourites_request(ctx, reopened); });
  ASSERT_TRUE(e.tk.services.jobs);
  std::vector<JobResult> results;
  for (int i = 0; i < 500 && results.empty(); ++i) {
    results = e.tk.services.jobs->take_all();
    if (results.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(results.size(), 1u);
  in_frame(e, [&](PanelContext& ctx) {
    receive_job_result(ctx, std::move(results[0]));
    yorl_take_job_answers(ctx, reopened);
  });
  EXPECT_EQ(reopened.favourites, (std::vector<std::string>{name}));
  sound_favorites_reset_for_tests();
}

TEST(YorlPanel, TheFavouritesReplyKeepsYorlPresetIdsAndAMalformedOneClearsTheList) {
  struct Case {
    const char* reply;
    std::vector<std::string> favourites;
  };
  const Case cases[] = {
      {R"({"items":[{"id":"preset:yorl:Glass Keys"},{"id":"preset:moravel:Warm"},{"id":3},{"name":"x"},
                    "preset:yorl:Loose",{"id":"preset:yorl:Deep Sub"}]})",
       {"Glass Keys", "Deep Sub"}},
      {R"({"items":{"id":"preset:yorl:Glass Keys"}})", {}},
      {R"([{"id":"preset:yorl:Glass Keys"}])", {}},
      {R"("preset:yorl:Glass Keys")", {}},
  };
  for (const Case& c : cases) {
    YorlEditor e;
    e.state.favourites = {"Old"};
    e.state.browser_cache_key = YorlBrowserKey{};
    e.tk.services.replies["yorl_favs"] = CommandReply::value(Json::parse(c.reply));
    in_frame(e, [&](PanelContext& ctx) { yorl_take_job_answers(ctx, e.state); });
    EXPECT_EQ(e.state.favourites, c.favourites) << c.reply;
    EXPECT_FALSE(e.state.browser_cache_key) << c.reply;  // the browser filters again
  }
}

TEST(YorlPanel, PreviousAndNextWrapAndStartFromTheFirstForOtherNames) {
  const auto lib = yorl_preset_library();
  ASSERT_GT(lib.size(), 2u);
  EXPECT_EQ(yorl_step_preset(lib.front().name, -1), lib.size() - 1);
  EXPECT_EQ(yorl_step_preset(lib.back().name, 1), 0u);
  EXPECT_EQ(yorl_step_preset(lib[1].name, 1), 2u);
  EXPECT_EQ(yorl_step_preset("Init", -1), 0u);
  EXPECT_EQ(yorl_step_preset("my own", 1), 0u);
}

TEST(YorlPanel, CompactAndWideFollowTheSize) {
  EXPECT_TRUE(yorl_compact(779, 500));
  EXPECT_TRUE(yorl_compact(900, 429));
  EXPECT_FALSE(yorl_compact(780, 430));
  EXPECT_FALSE(yorl_wide(false, 1180));
  EXPECT_TRUE(yorl_wide(false, 1181));
  EXPECT_FALSE(yorl_wide(true, 1400));
}

TEST(YorlPanel, TheBrowserLoadsByKeyboardAndTheStateNamesThePreset) {
  YorlEditor e;
  e.state.page = kYorlPagePresets;
  e.frame();
  ASSERT_FALSE(e.state.browser_shown.empty());
  key_frame(e, ImGuiKey_DownArrow);
  ASSERT_EQ(e.state.browser_selection, 0u);
  key_frame(e, ImGuiKey_Enter);
  const std::string first(yorl_preset_library().front().name);
  ASSERT_TRUE(e.store.state.has_value());
  EXPECT_EQ(yorl_state_read(e.store.state).preset, first);
  e.frame();
  EXPECT_EQ(e.state.preset_name, first);
  EXPECT_EQ(e.state.page, kYorlPagePresets);  // the browser stays open
}

TEST(YorlPanel, ADoubleClickOnARowLoadsIt) {
  YorlEditor e;
  e.state.page = kYorlPagePresets;
  e.frame();
  // The list starts below the search row; the second row of the wide layout.
  const ImVec4 body(10, 10 + 36 + 12, 1270, 768);
  const float lt = body.y + (e.state.browser_tags.empty() ? 42.0f : 68.0f);
  const ImVec2 at(body.x + 206 + 8 + 60, lt + 44 + 20);
  e.frame(at.x, at.y, false);
  e.frame(at.x, at.y, true);
  e.frame(at.x, at.y, false);
  e.frame(at.x, at.y, true);
  e.frame(at.x, at.y, false);
  const std::string second = e.state.browser_presets[e.state.browser_shown[1]].name;
  EXPECT_EQ(e.state.browser_selection, 1u);
  EXPECT_EQ(yorl_state_read(e.store.state).preset, second);
}

TEST(YorlPanel, EnterInTheSaveFieldSavesAndLoadsNothing) {
  YorlEditor e;
  e.state.page = kYorlPagePresets;
  e.frame();
  key_frame(e, ImGuiKey_DownArrow);  // a row is selected: Enter elsewhere would load it
  // Put the keyboard into the save field by clicking it (its box is at the detail pane's bottom).
  const float S = 768 - 82, CL = 1270 - 320;
  const ImVec2 field(CL + 40, S + 43);
  e.frame(field.x - 5, field.y, false);  // a real move: the keys above left the mouse hover off
  e.frame(field.x, field.y, false);
  e.frame(field.x, field.y, true);
  e.frame(field.x, field.y, false);
  e.state.save_name = "  My Warm Pad  ";
  key_frame(e, ImGuiKey_Enter);
  EXPECT_FALSE(e.store.state.has_value() &&
               yorl_state_read(e.store.state).preset == std::string(yorl_preset_library().front().name));
  const auto saved = user_preset_find("yorl", "My Warm Pad");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->name, "My Warm Pad");
  EXPECT_EQ(e.state.browser_library.kind, YorlLibrary::Yours);
  EXPECT_TRUE(e.state.save_name.empty());
  // The file was renamed into place: no temporary is left beside it.
  for (const auto& f : std::filesystem::directory_iterator(user_preset_dir("yorl")))
    EXPECT_EQ(f.path().extension(), ".json") << f.path();
}

TEST(YorlPanel, SavingUnderAFactoryNameIsRefusedWithTheSentence) {
  YorlEditor e;
  e.frame();
  std::string name(yorl_preset_library().front().name);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  in_frame(e, [&](PanelContext& ctx) { EXPECT_TRUE(yorl_preset_save(ctx, name)); });
  ASSERT_TRUE(e.tk.services.status.has_value());
  EXPECT_TRUE(e.tk.services.status->error);
  EXPECT_EQ(e.tk.services.status->text, "'" + name + "' is a factory preset; save yours under another name");
  EXPECT_FALSE(user_preset_find("yorl", name).has_value());
  in_frame(e, [&](PanelContext& ctx) { EXPECT_FALSE(yorl_preset_save(ctx, "   ")); });
}

// A listed user preset whose file went while the browser was up loads nothing and says so: the
// command took "Lofi Keys 2" for the factory "Lofi Keys", another sound, without a word.
TEST(YorlPanel, AListedUserPresetWhoseFileWentLoadsNothing) {
  YorlEditor e;
  e.frame();
  in_frame(e, [&](PanelContext& ctx) { EXPECT_TRUE(yorl_preset_save(ctx, "Lofi Keys 2")); });
  const std::optional<std::string> before = e.store.state;
  e.state.page = kYorlPagePresets;
  e.frame();
  ASSERT_TRUE(std::any_of(e.state.browser_presets.begin(), e.state.browser_presets.end(),
                          [](const YorlBrowserPreset& p) { return !p.factory && p.name == "Lofi Keys 2"; }));
  std::filesystem::remove(user_preset_path("yorl", "Lofi Keys 2"));
  e.tk.services.status.reset();
  in_frame(e, [&](PanelContext& ctx) { yorl_preset_load(ctx, e.state, "Lofi Keys 2"); });
  EXPECT_EQ(e.store.state, before);
  ASSERT_TRUE(e.tk.services.status.has_value());
  EXPECT_TRUE(e.tk.services.status->error);
  EXPECT_NE(e.tk.services.status->text.find("'Lofi Keys 2'"), std::string::npos);
  e.frame();  // listed again, without it
  EXPECT_FALSE(std::any_of(e.state.browser_presets.begin(), e.state.browser_presets.end(),
                           [](const YorlBrowserPreset& p) { return p.name == "Lofi Keys 2"; }));
}

TEST(YorlPanel, TypingInTheSearchAndSwitchingPagesChangeNoParameter) {
  YorlEditor e;
  e.frame();
  e.store.calls.clear();
  e.state.page = kYorlPagePresets;
  e.frame();
  e.frame();  // the search field takes the keyboard
  ImGui::SetCurrentContext(e.tk.imgui);
  ImGui::GetIO().AddInputCharactersUTF8("bass");
  e.frame();
  e.frame();
  EXPECT_EQ(e.state.browser_search, "bass");
  for (size_t i : e.state.browser_shown)
    EXPECT_NE(e.state.browser_presets[i].search_text.find("bass"), std::string::npos);
  in_frame(e, [&](PanelContext& ctx) { yorl_browser_toggle(ctx, e.state); });
  e.state.page = kYorlPageFx;
  e.frame();
  e.state.page = kYorlPageSynth;
  e.frame();
  EXPECT_EQ(e.count("write"), 0u);
  EXPECT_EQ(e.count("begin"), 0u);
}

TEST(YorlBrowser, TheFilterFollowsLibraryAndWords) {
  YorlPanelState st;
  st.browser_presets = {
      {"Deep Bass", "bass", "", {"dark", "sub"}, "deep bass bass dark sub", true, 0, 0},
      {"Warm Pad", "pad", "soft", {"warm"}, "warm pad pad warm soft", true, 1, 0},
      {"Mine", "user", "", {"warm"}, "mine  warm  user", false, 0, 0},
  };
  st.browser_search = "  ";
  yorl_browser_refilter(st);
  EXPECT_EQ(st.browser_shown.size(), 3u);
  st.browser_search = "Bass";
  yorl_browser_refilter(st);
  EXPECT_EQ(st.browser_shown, (std::vector<size_t>{0}));
  // A search word is never offered as a tag chip.
  for (const auto& [tag, n] : st.browser_tags) EXPECT_NE(tag, "bass");
  st.browser_search = "user";
  yorl_browser_refilter(st);
  EXPECT_EQ(st.browser_shown, (std::vector<size_t>{2}));
  st.browser_search.clear();
  st.browser_library = {YorlLibrary::Category, 5};  // "pad"
  yorl_browser_refilter(st);
  EXPECT_EQ(st.browser_shown, (std::vector<size_t>{1}));
  st.browser_library = {YorlLibrary::Recent, 0};
  st.recent = {"Mine", "gone", "Deep Bass"};
  st.browser_cache_key.reset();
  yorl_browser_refilter(st);
  EXPECT_EQ(st.browser_shown, (std::vector<size_t>{2, 0}));
  EXPECT_EQ(yorl_library_count(st, {YorlLibrary::Recent, 0}), 3u);
  EXPECT_EQ(yorl_library_count(st, {YorlLibrary::Yours, 0}), 1u);
  ASSERT_FALSE(st.browser_tags.empty());
  // Equal counts sort by the word.
  EXPECT_EQ(st.browser_tags.front(), (std::pair<std::string, size_t>{"dark", 1}));
}

TEST(YorlBrowser, APresetOnAUserSlotShowsNoFactoryPicture) {
  // The detail pane draws the picture of a factory table; a user slot (160..162) gets none.
  for (const int16_t table : {int16_t{7}, int16_t{161}}) {
    YorlEditor e;
    e.state.page = kYorlPagePresets;
    e.frame();
    e.state.browser_presets.push_back({"Slot", "user", "", {}, "slot user", false, 0, table});
    e.state.browser_cache_key.reset();
    e.state.browser_library = {YorlLibrary::Yours, 0};
    yorl_browser_refilter(e.state);
    e.state.browser_selection = 0;
    e.frame();
    ASSERT_EQ(e.state.browser_presets[e.state.browser_shown[0]].name, "Slot");
    EXPECT_EQ(e.state.preview_cache.count(ui_id_index("pdetail", 0)), table < 160 ? 1u : 0u) << table;
  }
}

TEST(YorlRecent, TheListEntersNewPresetsAndRewritesItsFile) {
  SettingsFolder folder;
  const auto path = folder.dir() / "yorl-recent.json";
  YorlPanelState st;
  const auto provider = [&] { return path; };
  st.preset_name = "First";
  yorl_recent_update(st, provider);  // the preset open when the editor opened is not entered
  EXPECT_TRUE(st.recent.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  for (int i = 0; i < 32; ++i) {
    st.preset_name = "P" + std::to_string(i);
    yorl_recent_update(st, provider);
  }
  st.preset_name = "Init";
  yorl_recent_update(st, provider);
  st.preset_name = "P5";
  yorl_recent_update(st, provider);
  ASSERT_EQ(st.recent.size(), 30u);
  EXPECT_EQ(st.recent[0], "P5");
  EXPECT_EQ(st.recent[1], "P31");
  const auto read = yorl_recent_read(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, st.recent);
  EXPECT_FALSE(std::filesystem::exists(partial_name(path)));
}

// Two Yorl editors of one process: each entry goes onto the file as the other editor left it, and an
// editor whose file has become unreadable builds on its own list.
TEST(YorlRecent, EachEntryBuildsOnTheFileAsAnotherEditorLeftIt) {
  SettingsFolder folder;
  const auto path = folder.dir() / "yorl-recent.json";
  const auto provider = [&] { return path; };
  YorlPanelState a, b;
  for (YorlPanelState* st : {&a, &b}) yorl_recent_update(*st, provider);  // both editors open
  const struct {
    YorlPanelState* editor;
    const char* loads;
    const char* damage;  // written over the file first
    std::vector<std::string> file;
  } steps[] = {
      {&a, "A1", nullptr, {"A1"}},
      {&b, "B1", nullptr, {"B1", "A1"}},
      {&a, "A2", nullptr, {"A2", "B1", "A1"}},
      {&b, "A1", nullptr, {"A1", "A2", "B1"}},
      {&b, "B2", "[1]", {"B2", "A1", "A2", "B1"}},
  };
  for (const auto& step : steps) {
    if (step.damage) std::ofstream(path, std::ios::binary) << step.damage;
    step.editor->preset_name = step.loads;
    yorl_recent_update(*step.editor, provider);
    EXPECT_EQ(yorl_recent_read(path), step.file) << step.loads;
    EXPECT_EQ(step.editor->recent, step.file) << step.loads;
  }
}

TEST(YorlRecent, AnOversizedOrMalformedFileIsUnreadable) {
  SettingsFolder folder;
  const auto path = folder.dir() / "yorl-recent.json";
  const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  write("[\"a\", \"b\"]");
  EXPECT_EQ(yorl_recent_read(path), (std::vector<std::string>{"a", "b"}));
  std::string big = "[\"" + std::string(kYorlRecentFileLimit, 'x') + "\"]";
  write(big);
  EXPECT_FALSE(yorl_recent_read(path).has_value());
  for (const char* bad : {"[1, 2]", "{\"a\": 1}", "[\"a\"] x", "", "[\"a\""}) {
    write(bad);
    EXPECT_FALSE(yorl_recent_read(path).has_value()) << bad;
  }
  EXPECT_FALSE(yorl_recent_read(folder.dir() / "missing.json").has_value());
}

TEST(YorlRecent, TheFileIsAListOfTextsInStrictJson) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::vector<std::string>> names;  // none when unreadable
  };
  const Case cases[] = {
      {"an empty list", " [ ] ", std::vector<std::string>{}},
      {"escapes", R"(["\u00e9\ud83d\ude00","a\"b"])", std::vector<std::string>{"\u00e9\U0001F600", "a\"b"}},
      {"ended by a NUL byte", std::string("[\"a\"]\0 junk", 10), std::vector<std::string>{"a"}},
      {"a NUL byte inside", std::string("[\"a\",\0]", 7), std::nullopt},
      {"invalid UTF-8", "[\"\xC0\x80\"]", std::nullopt},
      {"a trailing comma", R"(["a",])", std::nullopt},
      {"a list inside", R"(["a",["b"]])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(yorl_recent_parse(c.text), c.names) << c.what;
}

TEST(YorlPanel, AChangeInTheMiddleOfAStateOfEqualLengthRefreshesTheNames) {
  // Two states of the same length that differ only in their middle: a renamed user table.
  UserTable table;
  table.name = std::string(600, 'a') + "X" + std::string(600, 'a');
  table.frames = 1;
  table.harm = 1;
  table.data = "AAAAAA==";
  YorlState s;
  s.preset = "Mine";
  s.user = {table};
  DeviceSnapshot snap;
  snap.state = yorl_state_write(s);
  YorlPanelState st;
  yorl_refresh_preset(st, snap);
  ASSERT_TRUE(st.user_tables[0]);
  s.user[0]->name[600] = 'Y';
  const std::string before = *snap.state;
  snap.state = yorl_state_write(s);
  ASSERT_EQ(snap.state->size(), before.size());
  yorl_refresh_preset(st, snap);
  EXPECT_EQ(st.user_tables[0]->name[600], 'Y');
}

TEST(YorlStrip, APressThatMovesStartsADragAndAClickSelects) {
  YorlEditor e;
  e.frame();
  // The strip's first tab (envelope 2) sits at the strip's top left.
  const float W = 1260, H = 778 - 10 - 58;
  const float S = std::clamp((H - 20) * 0.25f, 150.0f, 230.0f);
  const float top = 58 + H - S;
  const float left = 10 + std::clamp(0.22f * W, 240.0f, 400.0f) + 10;
  const ImVec2 tab(left + 14, top + 17);
  e.click(tab);
  EXPECT_FALSE(e.state.mod_drag_active);
  EXPECT_EQ(e.state.mod_source, 2u);
  // Press, move past the threshold: the drag starts and ends once no button is held.
  e.frame(tab.x, tab.y, true);
  e.frame(tab.x + 2, tab.y, true);
  EXPECT_FALSE(e.state.mod_drag_active);
  e.frame(tab.x + 30, tab.y - 40, true);
  EXPECT_TRUE(e.state.mod_drag_active);
  EXPECT_EQ(e.state.mod_drag_source, 2u);
  // Released over the cutoff knob: one modulation row from envelope 2.
  const auto cutoff = knob_of("filter1_cutoff");
  ASSERT_TRUE(cutoff);
  e.frame(cutoff->cx, cutoff->cy, true);
  e.frame(cutoff->cx, cutoff->cy, false);
  EXPECT_FALSE(e.state.mod_drag_active);
  EXPECT_EQ(e.get("mod1_src"), 2.0);
  EXPECT_NEAR(e.get("mod1_amt"), 0.3, 1e-9);
}

TEST(YorlPicker, ChoosingATableWritesItAndTheOscillatorsSwitchInOneWrite) {
  YorlEditor e;
  e.state.picker_open = true;
  e.state.picker_osc = 1;
  e.frame();
  e.store.calls.clear();
  // The first row of the first block: the first "analog" table.
  const std::vector<size_t> analog = yorl_table_category_indices(0, 163, "analog");
  ASSERT_FALSE(analog.empty());
  const ImVec2 row(10 + 10 + 30, 58 + 28 + 18 + 8);
  e.click(row);
  EXPECT_EQ(e.get("osc2_table"), static_cast<double>(analog[0]));
  EXPECT_EQ(e.get("osc2_on"), 1.0);
  EXPECT_EQ(e.count("begin"), 0u);
  std::vector<std::string> written;
  for (const auto& c : e.store.calls)
    if (c.what == "write") written.push_back(c.name);
  EXPECT_EQ(written, (std::vector<std::string>{"osc2_on", "osc2_table"}));
  EXPECT_TRUE(e.state.picker_open);  // a single click keeps it open
  EXPECT_EQ(yorl_table_category_indices(0, 163, "user"), (std::vector<size_t>{160, 161, 162}));
}

TEST(YorlWavetable, AUserTableChangedInItsMiddleGetsANewOutlineAndPictureKey) {
  // Two frames of two harmonics (amplitude, phase: 16-bit little-endian each): the first harmonic alone,
  // then the second alone. Same name, frame count and length.
  const auto table = [](uint8_t first, uint8_t second) {
    const uint8_t frame[8] = {first, first, 0, 0, second, second, 0, 0};
    std::vector<uint8_t> bytes(frame, frame + 8);
    bytes.insert(bytes.end(), frame, frame + 8);
    return std::make_shared<const UserTable>(UserTable{"Mine", "", 2, 2, base64_encode(bytes)});
  };
  YorlPanelState st;
  st.user_tables[0] = table(0xff, 0);
  const auto first = yorl_table_preview_for(st, 160);
  const uint64_t first_key = yorl_table_picture_key(st, 160);
  st.user_tables[0] = table(0, 0xff);
  ASSERT_EQ(st.user_tables[0]->data.size(), table(0xff, 0)->data.size());
  const auto second = yorl_table_preview_for(st, 160);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->points, second->points);
  EXPECT_NE(yorl_table_picture_key(st, 160), first_key);
  // A new record of the same table (the state read again) keeps the outline and its pictures.
  const uint64_t second_key = yorl_table_picture_key(st, 160);
  st.user_tables[0] = table(0, 0xff);
  EXPECT_EQ(yorl_table_preview_for(st, 160), second);
  EXPECT_EQ(yorl_table_picture_key(st, 160), second_key);
  // An empty slot shows factory table 0, under its key.
  st.user_tables[1] = nullptr;
  EXPECT_EQ(yorl_table_preview_for(st, 161), yorl_table_preview(0));
  EXPECT_EQ(yorl_table_picture_key(st, 161), yorl_table_picture_key(st, 0));
}

TEST(YorlCompact, SmallRectanglesGetTheirLayouts) {
  const struct {
    float w, h;
    const char* present;
    const char* absent;
  } cases[] = {
      {699, 300, "osc1_pos", "env1_attack_ms"},  // one card, no AMP card
      {700, 300, "osc3_pos", nullptr},           // three cards and the AMP card
      {600, 235, "macro1", "osc1_unison"},       // the single row
  };
  for (const auto& c : cases) {
    YorlEditor e;
    e.tk.frame_over(e.store, -1, -1, false, [&](PanelContext& ctx) {
      yorl_compact_view(ctx, e.state, YorlLiveView{}, ImVec4(0, 0, c.w, c.h), e.store.snapshot());
    });
    EXPECT_TRUE(knob_of(c.present)) << c.w << " x " << c.h;
    if (c.absent) {
      EXPECT_FALSE(knob_of(c.absent)) << c.w << " x " << c.h;
    }
  }
  // The short row holds four to eight knobs.
  YorlEditor narrow;
  narrow.tk.frame_over(narrow.store, -1, -1, false, [&](PanelContext& ctx) {
    yorl_compact_view(ctx, narrow.state, YorlLiveView{}, ImVec4(0, 0, 200, 120), narrow.store.snapshot());
  });
  EXPECT_EQ(drawn_knobs().size(), 4u);
}

TEST(YorlPanel, DragsEndOnceNoButtonIsHeld) {
  YorlEditor e;
  e.frame();
  e.state.mod_drag_active = true;
  e.state.effect_drag = 3;
  e.frame(100, 100, true);
  EXPECT_TRUE(e.state.mod_drag_active);
  EXPECT_TRUE(e.state.effect_drag.has_value());
  e.frame(100, 100, false);
  EXPECT_FALSE(e.state.mod_drag_active);
  EXPECT_FALSE(e.state.effect_drag.has_value());
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// Once every picture and list is cached, a frame of each page allocates nothing.
TEST(YorlPanel, WarmFramesOfEveryPageAllocateNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not installed";
  YorlEditor e;
  e.set("mod1_src", 5);
  e.set("mod1_dst", 20);
  const DeviceSnapshot snap = e.store.snapshot();
  const std::function<void(PanelContext&)> draw = [&](PanelContext& ctx) {
    yorl_panel(ctx, e.rect, snap, e.peaks, e.state);
  };
  for (const uint8_t page : {kYorlPageSynth, kYorlPageMod, kYorlPageFx, kYorlPagePresets}) {
    e.state.page = page;
    for (int i = 0; i < 4; ++i) e.tk.frame_over(e.store, 640, 420, false, draw);
    AllocationProbe probe;
    e.tk.frame_over(e.store, 640, 420, false, draw);
    EXPECT_EQ(probe.allocations(), 0u) << "page " << int(page);
  }
}

}  // namespace
}  // namespace vq::test
