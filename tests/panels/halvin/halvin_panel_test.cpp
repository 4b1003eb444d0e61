// The Halvin panel in window-less frames over the fake port: the import reply and its notice, the
// inert import while one runs, the load states in the header, the keyboard's and fret board's clicks
// (auditions with the string as the MIDI channel, keyswitches as commands), the chip row's widths, chips
// and keys after a host keyswitch, the name's cut once the serif face arrives, the knob list, and the
// look's rules (legible accent, keyboard window, fret positions).
#include "panels/halvin/halvin_panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "engine/assets/wav_writer.h"
#include "engine/halvin/instrument_library.h"
#include "engine/halvin/load_registry.h"
#include "panels/commands/commands.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

// An instrument folder with one short sample, x.wav, that every zone plays.
fs::path instrument(const TempDir& dir, const std::string& name, const std::string& extra,
                    const std::string& articulations = "") {
  fs::create_directories(dir.path() / name);
  std::vector<std::vector<float>> sample(1, std::vector<float>(4800, 0.25f));
  EXPECT_FALSE(wav_write(dir.path() / name / "x.wav", sample, 48000.0));
  const std::string arts =
      articulations.empty()
          ? R"([{"id":"sus","name":"Sustain","kind":"sustain","zones":[{"root":60,"keys":[0,127],"layers":[{"vel":[1,127],"rr":[{"files":{"main":"x.wav"}}]}]}]}])"
          : articulations;
  dir.write(name + "/instrument.json", R"({"id":")" + name + R"(","name":")" + name + "\"," + extra +
                                           R"(,"articulations":)" + arts + "}");
  return dir.path() / name;
}

std::string zone(int root) {
  return R"({"root":)" + std::to_string(root) +
         R"(,"keys":[0,127],"layers":[{"vel":[1,127],"rr":[{"files":{"main":"x.wav"}}]}]})";
}

// Loads the folder at 48 kHz into the process-wide registry, as a device would.
void preload(const fs::path& folder) {
  auto target = std::make_shared<LoadTarget>();
  instrument_start_load(target, folder, 48000.0, true);
}

std::string state_for(const fs::path& folder) { return R"({"instrument":")" + folder.string() + R"("})"; }

struct Rig {
  Rig() : store("sampled", {}) {
    Json empty = Json::object();
    empty["installed"] = Json::array();
    frames.services.replies["sm_list"] = CommandReply::value(empty);
  }
  // Frames with the pointer at (x, y), pressed then released there when `click`.
  void frame(float x = -100, float y = -100, bool click = false) {
    const auto draw = [&](PanelContext& ctx) {
      ctx.meter = meter;
      halvin_panel(ctx, ImVec2(0, 0), ImVec2(width, height), store.snapshot(), state);
    };
    frames.frame_over(store, x, y, false, draw);
    if (!click) return;
    frames.frame_over(store, x, y, true, draw);
    frames.frame_over(store, x, y, false, draw);
  }
  void size(float w, float h) {
    width = w;
    height = h;
    ImGui::SetCurrentContext(frames.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
  }
  FakeStore store;
  ToolkitFrames frames;
  HalvinPanelState state;
  std::shared_ptr<Tap> meter;  // the running device's read-outs, when a test plays one
  float width = 900, height = 600;
};

// The header's picture is a file of the instrument's own folder; a shared instrument naming one
// elsewhere (a path out of the folder, an absolute one) gets its family's built-in picture.
TEST(HalvinPanel, AHeroImageOutsideTheInstrumentsFolderIsNotRead) {
  TempDir dir;
  dir.write("outside.png", "12345");
  dir.write("inst/hero.png", "12345");
  const struct {
    std::string hero;
    bool own;
  } cases[] = {{"hero.png", true}, {"../outside.png", false}, {(dir.path() / "outside.png").string(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hero);
    LoadedInstrument inst;
    inst.folder = dir.path() / "inst";
    inst.manifest.art = Art{};
    inst.manifest.art->hero = c.hero;
    HalvinPanelState st;
    halvin_look_derive(st, inst);
    ASSERT_TRUE(st.hero);
    EXPECT_EQ(st.hero->path.has_value(), c.own);
    EXPECT_EQ(st.hero->key.starts_with("bundled:"), !c.own) << st.hero->key;
  }
}

// A picture named as both the hero and the thumbnail is loaded for each at its own size: with one slot
// for both, a thumbnail loaded 192 wide for the picker first was the banner, stretched and blurred.
TEST(HalvinPanel, AHeroAndAThumbnailOfOneFileKeepTheirOwnPictures) {
  TempDir dir;
  dir.write("inst/cover.png", "12345");
  LoadedInstrument inst;
  inst.folder = dir.path() / "inst";
  inst.manifest.art = Art{};
  inst.manifest.art->hero = inst.manifest.art->thumb = "cover.png";
  HalvinPanelState st;
  halvin_look_derive(st, inst);
  ASSERT_TRUE(st.hero && st.hero->path);
  EXPECT_EQ(*st.hero->path, (dir.path() / "inst" / "cover.png").string());
  EXPECT_NE(st.hero->key, thumb_art_source((dir.path() / "inst" / "cover.png").string(), "piano").first);
}

TEST(HalvinPanel, ImportReplyPostsItsNoticeAndLoadsTheInstrument) {
  TempDir dir;
  const fs::path upright = instrument(dir, "Upright", R"("family":"upright bass")");
  Json named = Json::object();
  named["name"] = "Upright";
  named["path"] = upright.string();
  named["report"] = Json::object();
  named["report"]["ignored"] = Json::object();
  for (const char* op : {"a", "b", "c"}) named["report"]["ignored"][op] = 1;
  Json unnamed = Json::object();
  unnamed["path"] = upright.string();
  const std::pair<Json, std::string> cases[] = {
      {named, "Imported Upright (3 opcodes not used; sfz-import.json in its folder lists them)"},
      {unnamed, "Imported SFZ (0 opcodes not used; sfz-import.json in its folder lists them)"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.state.importing = true;
    Json reply = Json::object();
    reply["imported"] = Json::array();
    reply["imported"].push_back(c.first);
    rig.frames.services.replies["sm_import"] = CommandReply::value(reply);
    rig.frame();
    ASSERT_TRUE(rig.frames.services.status);
    EXPECT_EQ(rig.frames.services.status->text, c.second);
    EXPECT_FALSE(rig.frames.services.status->error);
    EXPECT_FALSE(rig.state.importing);
    ASSERT_TRUE(rig.store.state);  // sampled_load set the device state to the new folder
    EXPECT_EQ(sampled_state_read(rig.store.state).instrument, upright.string());
    EXPECT_TRUE(rig.state.list_pending);  // the list is asked again
  }
}

TEST(HalvinPanel, ImportErrorIsAnErrorNotice) {
  Rig rig;
  rig.frames.services.replies["sm_import"] =
      CommandReply::error("cannot read /x.sfz: No such file or directory");
  rig.frame();
  ASSERT_TRUE(rig.frames.services.status);
  EXPECT_TRUE(rig.frames.services.status->error);
  EXPECT_EQ(rig.frames.services.status->text, "cannot read /x.sfz: No such file or directory");
}

TEST(HalvinPanel, ListReplyBecomesThePickerRowsAndAMalformedOneNoRows) {
  Rig rig;
  rig.frames.services.replies["sm_list"] = CommandReply::value(Json::parse(R"({"installed":[
      {"name":"Upright","path":"/lib/upright","family":"upright bass","thumb":"/lib/upright/t.png"},
      7,
      {"name":3,"path":"/lib/x"}]})"));
  rig.frame();
  EXPECT_FALSE(rig.state.list_pending);
  ASSERT_TRUE(rig.state.instruments);
  ASSERT_EQ(rig.state.instruments->size(), 2u);  // the entry that is no object is skipped
  const InstrumentListEntry& a = (*rig.state.instruments)[0];
  EXPECT_EQ(a.name, "Upright");
  EXPECT_EQ(a.path, "/lib/upright");
  EXPECT_EQ(a.family, "upright bass");
  EXPECT_EQ(a.thumb, "/lib/upright/t.png");
  EXPECT_EQ(a.art_key, thumb_art_source(a.thumb, a.family).first);
  const InstrumentListEntry& b = (*rig.state.instruments)[1];
  EXPECT_EQ(b.name, "");  // a name of another type reads as empty
  EXPECT_EQ(b.path, "/lib/x");
  EXPECT_FALSE(b.thumb);

  for (const char* bad : {R"([1,2])", R"({"installed":"many"})", R"("x")"}) {
    Rig r2;
    r2.frames.services.replies["sm_list"] = CommandReply::value(Json::parse(bad));
    r2.frame();
    EXPECT_FALSE(r2.state.list_pending) << bad;
    ASSERT_TRUE(r2.state.instruments) << bad;
    EXPECT_TRUE(r2.state.instruments->empty()) << bad;
    EXPECT_EQ(r2.state.drawn.body, HalvinDrawn::Body::EmptyLibrary) << bad;
  }
}

TEST(HalvinPanel, MalformedImportReplyNamesTheSfzAndLoadsNothing) {
  for (const char* bad : {R"({"imported":[]})", R"({"imported":["x"]})", R"({"imported":{"name":"A"}})",
                          R"([{"name":"A","path":"/a"}])",
                          R"({"imported":[{"name":5,"path":9,"report":{"ignored":[1,2]}}]})"}) {
    Rig rig;
    rig.state.importing = true;
    rig.frames.services.replies["sm_import"] = CommandReply::value(Json::parse(bad));
    rig.frame();
    ASSERT_TRUE(rig.frames.services.status) << bad;
    EXPECT_EQ(rig.frames.services.status->text,
              "Imported SFZ (0 opcodes not used; sfz-import.json in its folder lists them)")
        << bad;
    EXPECT_FALSE(rig.frames.services.status->error) << bad;
    EXPECT_FALSE(rig.state.importing) << bad;
    EXPECT_FALSE(rig.store.state) << bad;  // no sampled_load
  }
}

TEST(HalvinPanel, EmptyLibraryButtonAsksForTheDialogUnlessAnImportRuns) {
  Rig rig;
  rig.frame();
  ASSERT_EQ(rig.state.drawn.body, HalvinDrawn::Body::EmptyLibrary);
  const ImVec2 a = rig.state.drawn.import_min, b = rig.state.drawn.import_max;
  const float x = (a.x + b.x) * 0.5f, y = (a.y + b.y) * 0.5f;
  rig.state.importing = true;
  rig.frame(x, y, true);
  EXPECT_FALSE(rig.frames.services.file_dialog);
  rig.state.importing = false;
  rig.frame(x, y, true);
  ASSERT_TRUE(rig.frames.services.file_dialog);
  const FileDialogRequest& r = *rig.frames.services.file_dialog;
  EXPECT_EQ(r.id, "sm_sfz");
  EXPECT_EQ(r.title, "Import an SFZ instrument");
  EXPECT_EQ(r.filter_name, "SFZ");
  EXPECT_EQ(r.extensions, std::vector<std::string>{"sfz"});
  // A cancelled dialog starts nothing.
  rig.frames.services.file_dialog.reset();
  store_dialog_result(rig.frames.services, "sm_sfz", std::nullopt);
  rig.frame();
  EXPECT_FALSE(rig.state.importing);
  EXPECT_FALSE(rig.frames.services.jobs);
}

TEST(HalvinPanel, AMissingFolderShowsNoInstrumentAndTheEmptyLibrary) {
  Rig rig;
  rig.store.state = R"({"instrument":"/no/such/instrument"})";
  rig.frame();
  EXPECT_EQ(rig.state.load_key, 0u);
  EXPECT_EQ(rig.state.drawn.name, "No instrument loaded");
  EXPECT_EQ(rig.state.drawn.body, HalvinDrawn::Body::EmptyLibrary);
}

TEST(HalvinPanel, HeaderFollowsTheLoadFromProgressToFailure) {
  TempDir dir;
  const fs::path f = instrument(dir, "Slow", R"("family":"keys")");
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  load_registry_set_build_hook(
      [&](const fs::path&, double, uint64_t, LoadProgress& progress) -> Result<LoadedInstrument> {
        progress.value.store(0.456f);
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        return fail("the samples folder is gone");
      });
  auto target = std::make_shared<LoadTarget>();
  instrument_start_load(target, f, 48000.0, false);
  const uint64_t key = instrument_load_key(f, 48000.0);
  for (int i = 0; i < 500 && load_status(key).progress < 0.4f; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Rig rig;
  rig.size(1280, 800);  // the large header has room for the whole status
  rig.store.state = state_for(f);
  rig.frame();
  EXPECT_EQ(rig.state.drawn.name, "Loading 46%");
  EXPECT_EQ(rig.state.drawn.body, HalvinDrawn::Body::Message);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  for (int i = 0; i < 200 && rig.state.drawn.name.rfind("Could not load", 0) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig.frame();
  }
  EXPECT_EQ(rig.state.drawn.name, "Could not load: the samples folder is gone");
  load_registry_set_build_hook(nullptr);
}

// A loaded keyboard instrument over 48..72 with keyswitches on C1 and D1.
struct KeysRig : Rig {
  KeysRig() {
    folder = instrument(
        dir, "Keys", R"("family":"keys","range":[48,72],"about":"About the keys.")",
        "[" + std::string(R"({"id":"sus","name":"Sustain","kind":"sustain","zones":[)") + zone(60) +
            R"(]},{"id":"soft","name":"Soft","kind":"sustain","keyswitch":24,"zones":[)" + zone(60) +
            R"(]},{"id":"hard","name":"Hard","kind":"sustain","keyswitch":26,"zones":[)" + zone(60) + "]}]");
    preload(folder);
    store.state = state_for(folder);
    size(1000, 600);
    frame();
  }
  TempDir dir;
  fs::path folder;
};

TEST(HalvinPanel, KeyboardAuditionsInRangeSwitchesOnKeyswitchesAndIgnoresDarkKeys) {
  KeysRig rig;
  ASSERT_EQ(rig.state.drawn.body, HalvinDrawn::Body::Instrument);
  EXPECT_EQ(rig.state.keys_lo, 24);
  EXPECT_EQ(rig.state.keys_hi, 83);
  const ImVec2 a = rig.state.drawn.keys_min, b = rig.state.drawn.keys_max;
  const float w = (b.x - a.x) / 35.0f;  // C1..B5: five octaves of 7 white keys
  const float y = b.y - 4.0f;
  const auto key_x = [&](int white) { return a.x + (static_cast<float>(white) + 0.5f) * w; };
  rig.frame(key_x(14), y, true);  // C3 = 48, the lowest note in range
  ASSERT_EQ(rig.store.note_channels.size(), 1u);
  const auto note = std::find_if(rig.store.calls.begin(), rig.store.calls.end(),
                                 [](const auto& c) { return c.what == "note"; });
  EXPECT_EQ(note->value, 48.0);
  EXPECT_EQ(rig.store.note_channels.back(), 0);
  rig.frame(key_x(7), y, true);  // C2 = 36: outside the range, no keyswitch
  EXPECT_EQ(rig.store.note_channels.size(), 1u);
  rig.frame(key_x(1), y, true);  // D1 = 26: the "hard" keyswitch
  EXPECT_EQ(sampled_state_read(rig.store.state).articulation, "hard");
  EXPECT_EQ(rig.store.note_channels.size(), 1u);
}

TEST(HalvinPanel, ChipRowWidthsAndTheHighlightedChipSendsNothing) {
  KeysRig rig;
  ASSERT_EQ(rig.state.drawn.chips.size(), 3u);
  // Three chips in a 1000-wide panel: 118 each (the drawn chip is its slot shrunk by 1).
  EXPECT_FLOAT_EQ(rig.state.drawn.chips[0].second.x - rig.state.drawn.chips[0].first.x, 116.0f);
  EXPECT_EQ(rig.state.chips[1].second, "Soft  C1");
  const auto mid = [&](size_t i) {
    const auto& [a, b] = rig.state.drawn.chips[i];
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  };
  const std::optional<std::string> before = rig.store.state;
  rig.frame(mid(0).x, mid(0).y, true);  // the selected one
  EXPECT_EQ(rig.store.state, before);
  rig.frame(mid(2).x, mid(2).y, true);
  EXPECT_EQ(sampled_state_read(rig.store.state).articulation, "hard");
}

// The device plays `live` (a keyswitch moved it there) while the state names `saved`. A chip or a
// keyswitch key of another articulation than the one sounding reaches the device even when its id is
// already the state's; the key of the sounding and saved one sends nothing.
TEST(HalvinPanel, ChipsAndKeyswitchKeysReachADeviceAKeyswitchMoved) {
  const struct {
    const char* what;
    size_t live;
    std::string saved;
    bool chip;  // else the keyswitch key
    size_t target;
    size_t rebuilds;
  } cases[] = {
      {"the saved articulation's chip", 1, "hard", true, 2, 1},
      {"the saved articulation's key", 1, "hard", false, 2, 1},
      {"another articulation's key", 2, "hard", false, 1, 1},
      {"the sounding and saved key", 2, "hard", false, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeysRig rig;
    rig.meter = Tap::make(1, 128);
    rig.meter->set_slot(2, static_cast<float>(c.live));
    rig.store.state = state_for(rig.folder).substr(0, state_for(rig.folder).size() - 1) +
                      R"(,"articulation":")" + c.saved + "\"}";
    rig.frame();
    ASSERT_EQ(rig.state.drawn.chips.size(), 3u);
    if (c.chip) {
      const auto& [a, b] = rig.state.drawn.chips[c.target];
      rig.frame((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, true);
    } else {
      const ImVec2 a = rig.state.drawn.keys_min, b = rig.state.drawn.keys_max;
      const float w = (b.x - a.x) / 35.0f;  // C1..B5; the keys are C1 (soft) and D1 (hard)
      rig.frame(a.x + (static_cast<float>(c.target - 1) + 0.5f) * w, b.y - 4.0f, true);
    }
    EXPECT_EQ(rig.store.rebuilds, c.rebuilds);
    const std::string ids[] = {"sus", "soft", "hard"};
    EXPECT_EQ(sampled_state_read(rig.store.state).articulation, c.rebuilds ? ids[c.target] : c.saved);
  }
}

// Chip labels that are other chips' ids: the highlighted chip is the one whose id the state names.
TEST(HalvinPanel, TheHighlightedChipIsTheStatesIdBeforeAName) {
  TempDir dir;
  const fs::path folder =
      instrument(dir, "Col", R"("family":"keys","range":[48,72])",
                 "[" + std::string(R"({"id":"sustain","name":"Sustain","kind":"sustain","zones":[)") +
                     zone(60) + R"(]},{"id":"long","name":"Short","kind":"sustain","zones":[)" + zone(60) +
                     R"(]},{"id":"short","name":"Long","kind":"sustain","zones":[)" + zone(60) + "]}]");
  preload(folder);
  Rig rig;
  rig.size(1000, 600);
  rig.store.state = R"({"instrument":")" + folder.string() + R"(","articulation":"short"})";
  rig.frame();
  ASSERT_EQ(rig.state.drawn.chips.size(), 3u);
  const auto click_chip = [&](size_t i) {
    const auto& [a, b] = rig.state.drawn.chips[i];
    rig.frame((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, true);
  };
  const auto applied = [&] {
    return std::count_if(rig.store.calls.begin(), rig.store.calls.end(),
                         [](const auto& c) { return c.what == "apply"; });
  };
  click_chip(2);  // "Long", id short: the highlighted one sends nothing
  EXPECT_EQ(applied(), 0);
  click_chip(1);  // "Short", id long
  EXPECT_EQ(sampled_state_read(rig.store.state).articulation, "long");
}

// The serif face arrives with a new bake, which may put it at the address the fallback face had: the
// long name is cut again for the face and size it is now drawn with, as by a panel that had the serif
// face from its first frame.
TEST(HalvinPanel, TheNameIsCutAgainWhenTheSerifFaceArrives) {
  TempDir dir;
  const std::string name =
      "A Very Long Instrument Name That Runs On Past Any Header Room There Is, Twice Over";
  const fs::path folder = instrument(dir, name, R"("family":"keys","range":[48,72])");
  preload(folder);
  const auto with_serif = [](Rig& rig) {  // the face the fallback drew with, as a new bake may place it
    ImGui::SetCurrentContext(rig.frames.imgui);
    rig.frames.fonts.serif = rig.frames.fonts.serif_small = ImGui::GetIO().Fonts->Fonts[0];
    ++rig.frames.fonts.generation;
  };
  Rig late;
  late.store.state = state_for(folder);
  late.frame();
  ASSERT_EQ(late.state.drawn.body, HalvinDrawn::Body::Instrument);
  ASSERT_FALSE(late.state.drawn.serif);
  const std::string fallback_cut = late.state.drawn.name;
  with_serif(late);
  late.frame();
  ASSERT_TRUE(late.state.drawn.serif);

  Rig early;
  early.store.state = state_for(folder);
  with_serif(early);
  early.frame();
  ASSERT_TRUE(early.state.drawn.serif);
  ASSERT_NE(early.state.drawn.name, fallback_cut) << "the two faces must cut the name apart";
  EXPECT_EQ(late.state.drawn.name, early.state.drawn.name);
}

TEST(HalvinPanel, TwelveChipsShareA760Panel) {
  TempDir dir;
  std::string arts = "[";
  for (int i = 0; i < 12; ++i)
    arts += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) +
            R"(","kind":"sustain","zones":[)" + zone(60) + "]}";
  const fs::path f = instrument(dir, "Twelve", R"("family":"keys")", arts + "]");
  preload(f);
  Rig rig;
  rig.store.state = state_for(f);
  rig.size(760, 600);
  rig.frame();
  ASSERT_EQ(rig.state.drawn.chips.size(), 12u);
  EXPECT_FLOAT_EQ(rig.state.drawn.chips[0].second.x - rig.state.drawn.chips[0].first.x, 52.0f);
  EXPECT_FLOAT_EQ(rig.state.drawn.chips[11].second.x, 10.0f + 92.0f + 648.0f - 1.0f);
}

TEST(HalvinPanel, KnobListFollowsTheInstrument) {
  KeysRig keys;
  std::vector<std::string> shown;
  for (const KnobPlace& k : drawn_knobs()) shown.push_back(k.name);
  EXPECT_EQ(shown, (std::vector<std::string>{"level_db", "tone", "release_ms", "vel_curve", "humanize"}));
}

// A six-string guitar: E2 A2 D3 G3 B3 E4, 12 frets.
TEST(HalvinPanel, FretBoardClickAuditionsTheStringAsItsChannel) {
  TempDir dir;
  const fs::path f = instrument(
      dir, "Guitar",
      R"("family":"guitar","profile":"fretted","range":[40,76],"fretted":{"frets":12,"strings":[{"name":"E","open":40},{"name":"A","open":45},{"name":"D","open":50},{"name":"G","open":55},{"name":"B","open":59},{"name":"e","open":64}]})");
  preload(f);
  Rig rig;
  rig.store.state = state_for(f);
  rig.size(1000, 600);
  rig.frame();
  ASSERT_EQ(rig.state.drawn.body, HalvinDrawn::Body::Instrument);
  const ImVec2 a = rig.state.drawn.neck_min, b = rig.state.drawn.neck_max;
  ASSERT_GT(b.x - a.x, 100.0f);
  const float s = (b.y - a.y) / 6.0f;
  const float open_w = std::clamp((b.x - a.x) / 14.0f, 22.0f, 44.0f);
  std::vector<float> x;
  halvin_fret_positions(a.x + open_w, b.x - a.x - open_w, 12, x);
  // Top row, fret 3: the highest string (e = 64) + 3 on channel 0; second row, open: B = 59 on channel 1.
  rig.frame((x[2] + x[3]) * 0.5f, a.y + 0.5f * s, true);
  rig.frame(a.x + 4.0f, a.y + 1.5f * s, true);
  ASSERT_EQ(rig.store.note_channels.size(), 2u);
  std::vector<double> notes;
  for (const auto& c : rig.store.calls)
    if (c.what == "note") notes.push_back(c.value);
  EXPECT_EQ(notes, (std::vector<double>{67.0, 59.0}));
  EXPECT_EQ(rig.store.note_channels, (std::vector<uint8_t>{0, 1}));
  // Right of the last fret nothing plays.
  rig.frame(b.x + 2.0f, a.y + 0.5f * s, true);
  EXPECT_EQ(rig.store.note_channels.size(), 2u);
}

TEST(HalvinLook, AccentIsLightenedUntilLegible) {
  const auto contrast = [](uint32_t c) {
    const auto lin = [](uint32_t v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * lin(c & 0xFF) + 0.7152 * lin((c >> 8) & 0xFF) + 0.0722 * lin((c >> 16) & 0xFF);
    const double h = 0.010842765;
    return (std::max(l, h) + 0.05) / (std::min(l, h) + 0.05);
  };
  const uint32_t black = halvin_legible_accent(hex_word(0x000000));
  EXPECT_GE(contrast(black), 4.5);
  // The step before it did not reach the contrast: the accent moved no further than it had to.
  const double t = static_cast<double>(black & 0xFF) / 255.0;
  EXPECT_LT(contrast(lerp_color(hex_word(0x000000), hex_word(0xFFFFFF), static_cast<float>(t - 0.04))), 4.5);
  EXPECT_EQ(halvin_legible_accent(hex_word(0xBA7740)), hex_word(0xBA7740));
}

TEST(HalvinLook, KeyboardWindowShowsWholeOctavesAndAtLeastTwo) {
  const struct {
    uint8_t low, high;
    std::optional<uint8_t> lowest_switch;
    uint8_t lo, hi;
  } cases[] = {{28, 55, std::nullopt, 24, 59},
               {36, 72, 12, 12, 83},
               {60, 64, std::nullopt, 60, 83},
               {100, 127, std::nullopt, 96, 127}};
  for (const auto& c : cases)
    EXPECT_EQ(halvin_keyboard_window(c.low, c.high, c.lowest_switch),
              (std::pair<uint8_t, uint8_t>(c.lo, c.hi)))
        << int(c.low) << ".." << int(c.high);
}

TEST(HalvinLook, FretPositionsRunFromTheNutToTheNeckEnd) {
  std::vector<float> x;
  halvin_fret_positions(100.0f, 500.0f, 20, x);
  ASSERT_EQ(x.size(), 21u);
  EXPECT_FLOAT_EQ(x.front(), 100.0f);
  EXPECT_FLOAT_EQ(x.back(), 600.0f);
  for (size_t f = 1; f + 1 < x.size(); ++f) EXPECT_LT(x[f + 1] - x[f], x[f] - x[f - 1]) << f;  // frets narrow
  halvin_fret_positions(100.0f, 0.0f, 0, x);
  EXPECT_EQ(x, std::vector<float>{100.0f});
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// The picker alone over a list of instruments without thumbnail files.
struct PickerRig {
  explicit PickerRig(size_t count) : store("sampled", {}) {
    state.instruments.emplace();
    const char* families[] = {"bass", "Grand Piano", "synth pad"};
    for (size_t i = 0; i < count; ++i) {
      InstrumentListEntry e;
      e.name = "Instrument " + std::to_string(i);
      e.path = "/lib/instrument-" + std::to_string(i);
      e.family = families[i % 3];
      e.art_key = thumb_art_source(std::nullopt, e.family).first;
      state.instruments->push_back(std::move(e));
    }
  }
  // One press and release at (x, y); answers what the picker returned in any of the frames.
  std::optional<std::string> click(float x, float y) {
    std::optional<std::string> got;
    for (bool down : {false, true, false}) {
      frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
        if (auto r = halvin_instrument_picker(ctx, state, min, max, std::nullopt, std::nullopt)) got = r;
      });
    }
    return got;
  }
  FakeStore store;
  ToolkitFrames frames;
  HalvinPanelState state;
  ImVec2 min{500, 20}, max{668, 46};  // the narrow 168-wide picker
};

TEST(HalvinPicker, RowsReturnTheirPathOnceAndTheButtonToggles) {
  PickerRig rig(2);
  const float bx = (rig.min.x + rig.max.x) * 0.5f, by = (rig.min.y + rig.max.y) * 0.5f;
  // Rows are 260 wide under this narrower button; the second one starts 44 below the first.
  const float row_x = rig.min.x + 250.0f;
  const float row1_y = rig.max.y + 2.0f + ImGui::GetStyle().WindowPadding.y + 44.0f + 21.0f;
  EXPECT_FALSE(rig.click(bx, by));  // opens the list
  EXPECT_EQ(rig.click(row_x, row1_y), "/lib/instrument-1");
  EXPECT_FALSE(rig.click(row_x, row1_y));  // the list closed with the choice
  EXPECT_FALSE(rig.click(bx, by));         // open
  EXPECT_FALSE(rig.click(bx, by));         // and closed again by the button
  EXPECT_FALSE(rig.click(row_x, row1_y));
}

TEST(HalvinPicker, EmptyLibraryIsAnImportLink) {
  PickerRig rig(0);
  EXPECT_EQ(rig.click(rig.max.x - 20.0f, (rig.min.y + rig.max.y) * 0.5f), std::string(kHalvinImportMarker));
  EXPECT_TRUE(rig.state.art_cache.empty());
}

TEST(HalvinPicker, TwentyEntriesOfThreeFamiliesShareThreeThumbnails) {
  PickerRig rig(20);
  (void)rig.click((rig.min.x + rig.max.x) * 0.5f, (rig.min.y + rig.max.y) * 0.5f);
  EXPECT_EQ(rig.state.art_cache.size(), 3u);
  EXPECT_TRUE(rig.state.art_cache.count("bundled:bass-thumb"));
  EXPECT_TRUE(rig.state.art_cache.count("bundled:piano-thumb"));
  EXPECT_TRUE(rig.state.art_cache.count("bundled:generic-thumb"));
  rig.frames.frame_over(rig.store, 0, 0, false, [&](PanelContext& ctx) {
    (void)halvin_instrument_picker(ctx, rig.state, rig.min, rig.max, std::nullopt, std::nullopt);
  });
  EXPECT_EQ(rig.state.art_cache.size(), 3u);
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

TEST(HalvinPanel, ANewDeviceRateIsFollowedLikeANewState) {
  TempDir dir;
  const fs::path f = instrument(dir, "Rated", R"("family":"keys")");
  preload(f);  // a device at 48 kHz
  Rig rig;
  rig.store.state = state_for(f);
  auto tap = Tap::make(1, 128);
  tap->set_sample_rate(44100.0f);  // the host activated the device at 44.1 kHz
  const auto draw = [&](PanelContext& ctx) {
    ctx.meter = tap;
    halvin_panel(ctx, ImVec2(0, 0), ImVec2(rig.width, rig.height), rig.store.snapshot(), rig.state);
  };
  rig.frames.frame_over(rig.store, -100, -100, false, draw);
  EXPECT_EQ(rig.state.load_key, instrument_load_key(f, 44100.0));
  EXPECT_EQ(rig.state.drawn.name, "Waiting");
  tap->set_sample_rate(48000.0f);  // back at the rate whose load is done
  rig.frames.frame_over(rig.store, -100, -100, false, draw);
  EXPECT_EQ(rig.state.drawn.name, "Rated");
}

}  // namespace
}  // namespace vq::test
