// The Kottel page, window-less over a test instance: a warm frame of the full page with the fixture's kit
// loaded allocates nothing; the card of a kit that is not installed leaves the library unread.
#include "panels/kottel/kottel_panel.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

#include "clap-plugins/src/snapshot.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/pack_installer.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/shell/toolkit/toolkit_support.h"
#include "tests/support/temp_env.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

// Puts `state` in the test instance, as a state the host loads would.
void give_state(test::UiHarness& h, std::string state) {
  const DeviceSnapshot before = snapshot_build(*h.t.inst);
  DeviceSnapshot after = before;
  after.state = std::move(state);
  h.store.apply_snapshot(before, std::move(after));
}

// A page over a test instance whose kit library holds the fixture's test kit.
class KottelPageWithKit : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  }
  std::filesystem::path kit() const { return dir.path() / "kits" / "test-kit"; }
  // One frame of the page over the instance's state, the pointer resting on the page.
  void frame() {
    h.frame(300, 300, false, [&](PanelContext& ctx) {
      kottel_panel(ctx, ImVec2(0, 0), ImVec2(1280, 778), snapshot_build(*h.t.inst), page_, peaks_);
    });
  }
  bool shown(std::string_view title) const {
    return std::find(page_.titles.begin(), page_.titles.end(), title) != page_.titles.end();
  }
  // The device would start the kit's decoding; here the test does, and frames run until it has loaded.
  // The instance's state names the test kit (or `state`), the kits list has answered, a pad is picked.
  void show_kit(uint8_t pad, const std::string& state = {}) {
    give_state(h, state.empty() ? Json{{"kit", kit().string()}, {"kit_id", "test-kit"}}.dump() : state);
    page_.kits_reply.emplace();
    page_.selected_pad = pad;
  }
  void load_kit() {
    slot_ = std::make_shared<KitSlot>();
    kit_load_start(kit_open(kit_state_read(snapshot_build(*h.t.inst).state), 48000.0), 48000.0f, slot_, true);
    for (int i = 0; i < 500 && kit_cache_status(page_.kit_key).state != KitCacheStatus::State::Loaded; ++i) {
      frame();
      usleep(10000);
    }
  }

  test::TempDir dir;
  bool written = (kottel_test::write_test_kit(dir.path() / "kits" / "test-kit"), true);
  test::ScopedEnv kits{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  test::ScopedEnv settings{"VELQUOR_SETTINGS_DIR", (dir.path() / "settings").string()};
  test::UiHarness h{"kottel"};
  KottelPanelState page_;
  std::array<float, 2> peaks_{};
  std::shared_ptr<KitSlot> slot_;
};

TEST_F(KottelPageWithKit, AWarmFrameOfTheWholePageAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not installed";
  KottelPanelState page;
  std::array<float, 2> peaks{};
  const auto draw = [&](PanelContext& ctx) {
    const DeviceSnapshot snap = snapshot_build(*h.t.inst);
    kottel_panel(ctx, ImVec2(0, 0), ImVec2(1280, 778), snap, page, peaks);
  };
  // The device would start the kit's decoding; here the test does, and the loader's threads run it.
  auto slot = std::make_shared<KitSlot>();
  kit_load_start(kit_open(kit_state_read(snapshot_build(*h.t.inst).state), 48000.0), 48000.0f, slot, true);
  for (int i = 0; i < 500; ++i) {
    h.frame(300, 300, false, draw);
    const auto st = kit_cache_status(page.kit_key).state;
    if (st == KitCacheStatus::State::Loaded) break;
    usleep(10000);
  }
  ASSERT_EQ(kit_cache_status(page.kit_key).state, KitCacheStatus::State::Loaded);
  for (int i = 0; i < 5; ++i) h.frame(300, 300, false, draw);
  const DeviceSnapshot snap = snapshot_build(*h.t.inst);
  // Made once: a std::function over this many captures allocates.
  const std::function<void(PanelContext&)> warm = [&](PanelContext& ctx) {
    kottel_panel(ctx, ImVec2(0, 0), ImVec2(1280, 778), snap, page, peaks);
  };
  h.frame(300, 300, false, warm);
  {
    AllocationProbe probe;
    h.frame(300, 300, false, warm);
    EXPECT_EQ(probe.allocations(), 0u) << "the pad editor";
  }
  // The kit browser filters its rows by the search every frame.
  page.browser_open = true;
  page.kits_reply = kits_reply_read(Json::parse(R"({"installed":[
      {"id":"test-kit","name":"Test Kit","category":"Acoustic","tags":["Dry","Studio"],"path":"/k/a",
       "about":"A small kit with a long description that no short string holds"},
      {"id":"b","name":"Tape Machine Breaks","category":"lofi","tags":["dusty"],"path":"/k/b","about":""}]})"));
  const char kSearch[] = "studio ACOUSTIC";
  std::copy(std::begin(kSearch), std::end(kSearch), page.kit_search.begin());
  for (int i = 0; i < 3; ++i) h.frame(900, 300, false, warm);
  AllocationProbe probe;
  h.frame(900, 300, false, warm);
  EXPECT_EQ(probe.allocations(), 0u) << "the kit browser";
  ASSERT_EQ(page.kit_rows.size(), 1u) << "one kit passes the search";
}

// Counts the opens of a kit.json in the watched kit folders: each one is a read of the library.
class KitJsonOpens {
 public:
  explicit KitJsonOpens(const std::vector<std::filesystem::path>& folders) : fd_(inotify_init1(IN_NONBLOCK)) {
    for (const auto& f : folders) EXPECT_GE(inotify_add_watch(fd_, f.c_str(), IN_OPEN), 0) << f;
  }
  ~KitJsonOpens() { close(fd_); }
  KitJsonOpens(const KitJsonOpens&) = delete;
  KitJsonOpens& operator=(const KitJsonOpens&) = delete;

  size_t take() {
    size_t n = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t len; (len = read(fd_, buf, sizeof buf)) > 0;) {
      for (const char* q = buf; q < buf + len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(q);
        if (e->len > 0 && std::string_view(e->name) == "kit.json") ++n;
        q += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }

 private:
  int fd_;
};

// A state naming a kit that is not installed: the page shows its card, and a second of such frames reads
// no kit of the library (each frame used to read all of them, twice). However the kit then lands, the
// page shows it within a second.
TEST(KottelPage, TheKitCardLeavesTheLibraryUnreadAndTheKitShowsSoonAfterItLands) {
  namespace fs = std::filesystem;
  test::TempDir home;
  kottel_test::write_test_kit(home.path() / "kits" / "test-kit");
  std::optional<test::ScopedEnv> kits_env(std::in_place, "VELQUOR_KITS_DIR", (home.path() / "kits").string());
  test::ScopedEnv settings{"VELQUOR_SETTINGS_DIR", (home.path() / "settings").string()};
  test::UiHarness h("kottel");
  ImGui::SetCurrentContext(h.imgui);
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);

  struct Case {
    const char* how;
    const char* before;  // made before the first frame, under the case's folder
    const char* lands;   // where the kit is written
    bool by_folder;      // the state names that folder itself rather than the kit id
  };
  const Case cases[] = {
      {"copied into the kits folder", "", "kits/test-kit", false},
      {"its folder there first, its kit.json last", "kits/test-kit/samples", "kits/test-kit", false},
      {"copied into the user kits", "", "kits/user/test-kit", false},
      {"the state's own folder, outside the kits folder", "mine/test-kit", "mine/test-kit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    test::TempDir dir;
    const fs::path kits = dir.path() / "kits";
    dir.write("kits/aa/kit.json", R"({"id":"aa","name":"Zed"})");
    dir.write("kits/b1/kit.json", R"({"id":"b1","name":"Beta"})");
    dir.write("kits/user/mine/kit.json", R"({"id":"mine","name":"Alpha"})");
    if (*c.before) fs::create_directories(dir.path() / c.before);
    kits_env.emplace("VELQUOR_KITS_DIR", kits.string());
    DeviceSnapshot snap = snapshot_build(*h.t.inst);
    snap.state = c.by_folder ? Json{{"kit", (dir.path() / c.lands).string()}}.dump()
                             : std::string(R"({"kit":null,"kit_id":"test-kit"})");
    KottelPanelState page;
    page.kits_reply.emplace();  // the browser's list job reads the library on a thread of its own
    std::array<float, 2> peaks{};
    const auto draw = [&](PanelContext& ctx) {
      kottel_panel(ctx, ImVec2(0, 0), ImVec2(1280, 778), snap, page, peaks);
    };
    const auto shows_card = [&] {
      return std::any_of(page.titles.begin(), page.titles.end(),
                         [](const std::string& t) { return t.starts_with("Getting Test Kit"); });
    };
    h.frame(300, 300, false, draw);
    KitJsonOpens opens({kits / "aa", kits / "b1", kits / "user" / "mine"});
    for (int i = 0; i < 60; ++i) h.frame(300, 300, false, draw);
    EXPECT_TRUE(shows_card());
    EXPECT_EQ(page.shown_name, "Test Kit");
    EXPECT_EQ(opens.take(), 0u) << "kit.json reads over a second of the card's frames";

    kottel_test::write_test_kit(dir.path() / c.lands);
    const double landed = h.time;
    while (!page.kit_manifest && h.time - landed < 1.0) h.frame(300, 300, false, draw);
    EXPECT_EQ(page.kit_manifest ? page.kit_manifest->id : "", "test-kit") << "a second after the kit landed";
    EXPECT_FALSE(shows_card());
  }
}

// A pack's folder whose kit.json the user broke: the card says it cannot be loaded, not that it downloads.
TEST(KottelPage, APackFolderWhoseKitNoLongerReadsShowsWhyOnItsCard) {
  test::TempDir dir;
  dir.write("kits/damaged-kit/kit.json", R"({"id":"damaged-kit",)");
  dir.write("kits/damaged-kit/" + std::string(kPackMarker), "damaged-kit\n");
  test::ScopedEnv kits_env("VELQUOR_KITS_DIR", (dir.path() / "kits").string());
  test::ScopedEnv settings{"VELQUOR_SETTINGS_DIR", (dir.path() / "settings").string()};
  kit_library_refresh("damaged-kit");
  test::UiHarness h("kottel");
  ImGui::SetCurrentContext(h.imgui);
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  DeviceSnapshot snap = snapshot_build(*h.t.inst);
  snap.state = R"({"kit":null,"kit_id":"damaged-kit"})";
  KottelPanelState page;
  page.kits_reply.emplace();
  std::array<float, 2> peaks{};
  for (int i = 0; i < 3; ++i) {
    h.frame(300, 300, false, [&](PanelContext& ctx) {
      kottel_panel(ctx, ImVec2(0, 0), ImVec2(1280, 778), snap, page, peaks);
    });
  }
  const auto shown = [&](std::string_view title) {
    return std::any_of(page.titles.begin(), page.titles.end(),
                       [&](const std::string& t) { return t == title; });
  };
  EXPECT_TRUE(shown("Damaged Kit can't be loaded from its folder."));
  EXPECT_FALSE(std::any_of(page.titles.begin(), page.titles.end(),
                           [](const std::string& t) { return t.starts_with("Getting"); }));
}

// The card of a missing kit promises that the pad settings stay: a kit picked in its place keeps them, so a
// project saved on a computer without its kit still has them when the kit is back. With the project's kit
// loaded, another kit brings its own.
TEST(KottelPage, AKitPickedForAMissingOneKeepsThePadSettings) {
  test::TempDir dir;
  dir.write("kits/damaged-kit/kit.json", R"({"id":"damaged-kit",)");
  dir.write("kits/damaged-kit/" + std::string(kPackMarker), "damaged-kit\n");
  kottel_test::write_test_kit(dir.path() / "kits" / "test-kit");
  kottel_test::write_test_kit(dir.path() / "kits" / "second");
  test::ScopedEnv kits_env("VELQUOR_KITS_DIR", (dir.path() / "kits").string());
  test::ScopedEnv settings{"VELQUOR_SETTINGS_DIR", (dir.path() / "settings").string()};
  kit_library_refresh("damaged-kit");
  struct Case {
    const char* kit_id;
    bool keeps;
  };
  for (const Case c : {Case{"damaged-kit", true}, Case{"test-kit", false}}) {
    SCOPED_TRACE(c.kit_id);
    test::UiHarness h("kottel");
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    give_state(h,
               std::string(R"({"kit":null,"kit_id":")") + c.kit_id + R"(","pads":{"36":{"level_db":-6.0}}})");
    KottelPanelState page;
    page.kits_reply.emplace();
    KitListing other;
    other.id = "test-kit";
    other.name = "Test Kit";
    other.path = (dir.path() / "kits" / (c.keeps ? "test-kit" : "second")).string();
    page.kits_reply->installed.push_back(other);
    std::array<float, 2> peaks{};
    const auto draw = [&](PanelContext& ctx) {
      const DeviceSnapshot snap = snapshot_build(*h.t.inst);
      kottel_panel(ctx, ImVec2(0, 0), ImVec2(1280, 778), snap, page, peaks);
    };
    for (int i = 0; i < 3; ++i) h.frame(300, 300, false, draw);
    EXPECT_EQ(page.card.has_value(), c.keeps);
    const ImVec2 next((page.steps[1].min.x + page.steps[1].max.x) / 2,
                      (page.steps[1].min.y + page.steps[1].max.y) / 2);
    h.frame(next.x, next.y, false, draw);
    h.frame(next.x, next.y, true, draw);
    h.frame(next.x, next.y, false, draw);
    const KitState now = kit_state_read(snapshot_build(*h.t.inst).state);
    EXPECT_EQ(now.kit, other.path);
    EXPECT_EQ(now.pads.contains(36), c.keeps);
  }
}

// A pad whose own sample is missing (a project from another computer) says so once the kit has loaded,
// rather than "Loading samples…" for good.
TEST_F(KottelPageWithKit, APadWhoseSampleIsMissingShowsNoSampleOnceTheKitLoaded) {
  show_kit(40, Json{{"kit", kit().string()},
                    {"kit_id", "test-kit"},
                    {"samples", Json::array({Json{{"note", 40},
                                                  {"file", (dir.path() / "elsewhere" / "clap.wav").string()},
                                                  {"name", "Gone Clap"}}})}}
                   .dump());
  load_kit();
  ASSERT_EQ(kit_cache_status(page_.kit_key).state, KitCacheStatus::State::Loaded);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(shown("No sample"));
  EXPECT_FALSE(shown("Loading samples\xE2\x80\xA6"));
}

// A kit whose load failed (its kit.json broken after the page read it, its time and size kept) will not
// bring its samples either.
TEST_F(KottelPageWithKit, APadOfAKitWhoseLoadFailedShowsNoSample) {
  namespace fs = std::filesystem;
  show_kit(36);
  for (int i = 0; i < 3; ++i) frame();
  const auto request = kit_open(kit_state_read(snapshot_build(*h.t.inst).state), page_.kit_rate);
  ASSERT_TRUE(request);
  // Broken with its size and write time kept: the same kit to the cache, unreadable to the loader.
  const fs::path json = kit() / "kit.json";
  const auto size = fs::file_size(json);
  const auto time = fs::last_write_time(json);
  std::ofstream(json, std::ios::trunc) << std::string(size, '{');
  fs::last_write_time(json, time);
  auto slot = std::make_shared<KitSlot>();
  kit_load_start(request, static_cast<float>(page_.kit_rate), slot, true);
  ASSERT_EQ(kit_cache_status(page_.kit_key).state, KitCacheStatus::State::Failed);
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(page_.kit_manifest) << "the page still shows the kit it read";
  EXPECT_TRUE(shown("No sample"));
  EXPECT_FALSE(shown("Loading samples\xE2\x80\xA6"));
}

// No device asks for the kit (an instance not activated, or a failed load the cache has let go): the pad
// says "Loading samples…" only while a load could still be starting.
TEST_F(KottelPageWithKit, APadOfAKitNothingLoadsStopsSayingLoading) {
  show_kit(36);
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_NE(page_.kit_key, 0u);
  ASSERT_EQ(kit_cache_status(page_.kit_key).state, KitCacheStatus::State::Missing);
  EXPECT_TRUE(shown("Loading samples\xE2\x80\xA6")) << "the device's load may start a few frames late";
  const double start = h.time;
  while (h.time - start < 2.0) frame();
  EXPECT_TRUE(shown("No sample"));
  EXPECT_FALSE(shown("Loading samples\xE2\x80\xA6"));
}

// The kit's kit.json written again while it plays (its key for the cache moves with the write time): the
// device keeps the kit it opened until the state changes, and the page goes on showing that one.
TEST_F(KottelPageWithKit, AKitWrittenAgainOnDiskShowsTheKitTheDevicePlays) {
  namespace fs = std::filesystem;
  show_kit(36);
  load_kit();
  ASSERT_EQ(kit_cache_status(page_.kit_key).state, KitCacheStatus::State::Loaded);
  const uint64_t opened = page_.kit_key;
  const fs::path json = kit() / "kit.json";
  fs::last_write_time(json, fs::last_write_time(json) + std::chrono::seconds(5));
  const double start = h.time;
  while (h.time - start < 4.0) frame();
  ASSERT_NE(page_.kit_key, opened) << "the page read the kit again";
  EXPECT_FALSE(shown("Loading samples\xE2\x80\xA6"));
  EXPECT_FALSE(shown("No sample"));
  EXPECT_NE(page_.shown_status.find(" MB"), std::string::npos) << page_.shown_status;
}

}  // namespace
}  // namespace vq
