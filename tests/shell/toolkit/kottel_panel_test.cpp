// The Kottel page, window-less over a test instance with the fixture's kit loaded: a warm frame of the
// full page allocates nothing.
#include "panels/kottel/kottel_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "clap-plugins/src/snapshot.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_state.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/shell/toolkit/toolkit_support.h"
#include "tests/support/temp_env.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

TEST(KottelPage, AWarmFrameOfTheWholePageAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not installed";
  test::TempDir dir;
  kottel_test::write_test_kit(dir.path() / "kits" / "test-kit");
  test::ScopedEnv kits{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  test::ScopedEnv settings{"VELQUOR_SETTINGS_DIR", (dir.path() / "settings").string()};
  test::UiHarness h("kottel");
  ImGui::SetCurrentContext(h.imgui);
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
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

}  // namespace
}  // namespace vq
