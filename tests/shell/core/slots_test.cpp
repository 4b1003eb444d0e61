#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/factory.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/performance.h"
#include "engine/yorl/wavetable_cache.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;

TEST(Slots, CrossfadedRebuildsAreRateLimitedTo40Milliseconds) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  t.inst->rebuild_pending = true;
  rebuild_if_pending_at(*t.inst, false, t0);
  EXPECT_FALSE(t.inst->rebuild_pending);
  EXPECT_EQ(t.probe->made, 2);
  EXPECT_EQ(t.host.process_requests, 1);

  t.inst->rebuild_pending = true;  // a second change 10 ms later waits
  for (auto at : {t0 + 10ms, t0 + 39ms, t0 - 1ms}) {
    rebuild_if_pending_at(*t.inst, false, at);
    EXPECT_TRUE(t.inst->rebuild_pending);
    EXPECT_EQ(t.probe->made, 2);
  }
  rebuild_if_pending_at(*t.inst, false, t0 + 40ms);
  EXPECT_FALSE(t.inst->rebuild_pending);
  EXPECT_EQ(t.probe->made, 3);

  t.inst->rebuild_pending = true;
  rebuild_if_pending_at(*t.inst, true, t0 + 41ms);  // forced
  EXPECT_FALSE(t.inst->rebuild_pending);
  EXPECT_EQ(t.probe->made, 4);

  // Each took the place of the one before, never run: the newest waits, a replacement.
  EXPECT_EQ(t.probe->destroyed.size(), 2u);
  const SlotPtr queued = t.inst->processing->slot_box->take();
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->replaces);
  EXPECT_FALSE(t.inst->processing->slot_box->take());
}

TEST(Slots, InactiveInstancesBuildNothing) {
  TestInstance t("compressor");
  EXPECT_TRUE(swap_device_slot(*t.inst));
  t.inst->rebuild_pending = true;
  rebuild_if_pending(*t.inst, true);
  EXPECT_FALSE(t.inst->rebuild_pending);
  EXPECT_EQ(t.probe->made, 0);
}

// However many devices are built before a block (nine presets stepped through while the host does not
// process), each takes the place of the one waiting: the ring of eight was full at the ninth, which then
// came a block late and ended the notes of the block before. The Tap is the newest device's.
TEST(Slots, ADeviceBuiltWhileAnotherWaitsTakesItsPlace) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());  // device 0
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(swap_device_slot(*t.inst));
  EXPECT_EQ(t.probe->destroyed.size(), 11u) << "the superseded ones, never run";
  const auto tap = t.inst->shared->tap.load();
  Block b(32);
  b.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 0.8);
  b.run(t);
  Block(32).run(t);
  EXPECT_EQ(t.probe->calls.back().device, 12);
  ASSERT_EQ(t.probe->events.size(), 1u);
  EXPECT_EQ(t.probe->events[0].first, 12) << "the note stays with the device that plays on";
  EXPECT_EQ(t.inst->shared->tap.load(), tap);
}

// A host that never serves the callback while states load one after another (an undo run, a preset
// browser): the devices the audio thread lets go of are all freed on the main thread, none abandoned.
TEST(Slots, DevicesLetGoOfAreFreedEvenWhenTheCallbackNeverComes) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(swap_device_slot(*t.inst));
    Block(32).run(t);
  }
  EXPECT_GE(t.probe->destroyed.size() + 2, static_cast<size_t>(t.probe->made));
  t.plugin->deactivate(t.plugin);
  EXPECT_EQ(t.probe->destroyed.size(), static_cast<size_t>(t.probe->made));
}

// Devices waiting together took over one a block: each older one ran for a block, and the next, swapped
// in at once, ended the notes begun in it (two state loads before a block lost the first note).
TEST(Slots, OnlyTheNewestOfDevicesWaitingTogetherTakesOverAndAMessageBehindThemStillArrives) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());  // device 0
  Block(32).run(t);
  ASSERT_TRUE(swap_device_slot(*t.inst));  // devices 1, 2 and 3 wait, all pushed before the next block
  ASSERT_TRUE(swap_device_slot(*t.inst));
  ASSERT_TRUE(swap_device_slot(*t.inst));
  struct Note : Message {};
  ASSERT_TRUE(t.inst->message_tx.try_push(std::make_unique<Note>()));
  const size_t first_call = t.probe->calls.size();
  for (int block = 0; block < 4; ++block) {
    Block b(32);
    if (block == 0) b.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 0.8);
    b.run(t);
  }
  std::vector<int> ran;
  for (size_t i = first_call; i < t.probe->calls.size(); ++i) ran.push_back(t.probe->calls[i].device);
  EXPECT_EQ(ran, (std::vector<int>{3, 3, 3, 3}));
  ASSERT_EQ(t.probe->events.size(), 1u);
  EXPECT_EQ(t.probe->events[0].first, 3) << "the note stays with the device that plays on";
  ASSERT_EQ(t.probe->messages_seen.size(), 1u) << "the message reached the device that ran then";
  EXPECT_EQ(t.probe->destroyed.size(), 2u) << "the older ones went unrun";
  t.main_thread();
  EXPECT_EQ(t.probe->destroyed.size(), 3u) << "and the one they replaced";
}

// Of devices waiting together, the newest fades the running one out only when none before it was meant to
// replace it at once.
TEST(Slots, DevicesWaitingTogetherSwapAtOnceWhenOneOfThemWould) {
  for (const bool first_at_once : {false, true}) {
    TestInstance t("compressor");
    ASSERT_TRUE(t.activate());  // device 0
    Block(32).run(t);
    ASSERT_TRUE(swap_device_slot(*t.inst, !first_at_once));  // device 1
    ASSERT_TRUE(swap_device_slot(*t.inst, true));            // device 2, a crossfaded rebuild
    const size_t first_call = t.probe->calls.size();
    Block(32).run(t);
    std::vector<int> ran;
    for (size_t i = first_call; i < t.probe->calls.size(); ++i) ran.push_back(t.probe->calls[i].device);
    const std::vector<int> want = first_at_once ? std::vector<int>{2} : std::vector<int>{2, 0};
    EXPECT_EQ(ran, want) << first_at_once;
  }
}

// A swap or rebuild still owed when the host restarts the instance was built later from the same values
// and replaced the new activation's device at the next callback, cutting a note held on it.
TEST(Slots, ARestartDropsADeviceOwedFromBefore) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  t.inst->swap_pending = true;  // as a state load that found no room left it
  t.inst->rebuild_pending = true;
  t.deactivate();
  ASSERT_TRUE(t.activate());
  const int made = t.probe->made;
  t.main_thread();
  rebuild_if_pending(*t.inst, true);
  EXPECT_EQ(t.probe->made, made);
}

TEST(Slots, EachNewDeviceAdoptsThePreviousTapBeforeItsOwnIsPublished) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const auto first = t.inst->shared->tap.load();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(swap_device_slot(*t.inst));
  ASSERT_EQ(t.probe->adopted.size(), 1u);
  EXPECT_EQ(t.probe->adopted[0], first);
  EXPECT_NE(t.inst->shared->tap.load(), first);
}

TEST(Slots, ThePitchRowsGetTheirKeyEntries) {
  for (const char* row : {"vocoder", "voice", "tune"}) {
    TestInstance t(row);
    const ParamMap map = param_map_from_instance(*t.inst);
    EXPECT_EQ(map.at("_pkey"), -1.0) << row;
    EXPECT_EQ(map.at("_pscale"), 2.0) << row;
    EXPECT_EQ(map.count("sc_external"), 0u);
  }
  TestInstance plain("compressor");
  const ParamMap map = param_map_from_instance(*plain.inst);
  EXPECT_EQ(map.count("_pkey"), 0u);
  EXPECT_EQ(map.count("sc_external"), 0u);
  EXPECT_EQ(map.size(), plain.inst->table->params.size() - 1);
}

TEST(Slots, ChordSetUpFallsBackToDeepHouse) {
  const ParamMap none;
  EXPECT_EQ(kind_hooks("compressor").setup_message, nullptr);
  const MessagePtr m = kind_hooks("fenwyr").setup_message(none, std::string(R"({"tonic":"C"})"));
  ASSERT_NE(m, nullptr);
  const auto* setup = dynamic_cast<const PerformanceSetup*>(m.get());
  ASSERT_NE(setup, nullptr);
  FenwyrState deep;
  deep.set = "deep-house";
  deep.tonic = "C";
  EXPECT_EQ(setup->chords, fenwyr_performance_from_params(&none, deep).chords);
  FenwyrState pop = deep;
  pop.set = "pop";
  EXPECT_NE(setup->chords, fenwyr_performance_from_params(&none, pop).chords);
}

TEST(Slots, YorlKeepsTheSelectedTablesUpToTwelve) {
  TestInstance t("yorl");
  const uint32_t o1 = t.param_index("osc1_table");
  const uint32_t o2 = t.param_index("osc2_table");
  const uint32_t o3 = t.param_index("osc3_table");
  t.inst->kept_tables.clear();
  t.inst->shared->set_live(o1, 3.4);
  t.inst->shared->set_live(o2, 3.6);
  t.inst->shared->set_live(o3, 200.0);
  keep_kind_tables(*t.inst);
  ASSERT_EQ(t.inst->kept_tables.size(), 2u);
  EXPECT_EQ(t.inst->kept_tables[0], yorl_factory_table(3));
  EXPECT_EQ(t.inst->kept_tables[1], yorl_factory_table(4));
  keep_kind_tables(*t.inst);  // the same tables are not kept twice
  EXPECT_EQ(t.inst->kept_tables.size(), 2u);

  t.inst->kept_tables.clear();
  t.inst->shared->set_live(o2, 200.0);
  for (int n = 10; n < 23; ++n) {  // 13 selections over time
    t.inst->shared->set_live(o1, n);
    keep_kind_tables(*t.inst);
  }
  ASSERT_EQ(t.inst->kept_tables.size(), 12u);
  EXPECT_EQ(t.inst->kept_tables.front(), yorl_factory_table(11));
  EXPECT_EQ(t.inst->kept_tables.back(), yorl_factory_table(22));
}

// Above the limit only tables that nothing else holds are let go of, oldest first: one a device still
// plays stays kept, so the audio thread never drops its last reference.
TEST(Slots, YorlLetsGoOnlyOfTablesNothingElseHolds) {
  TestInstance t("yorl");
  const uint32_t o1 = t.param_index("osc1_table");
  t.inst->shared->set_live(t.param_index("osc2_table"), 200.0);
  t.inst->shared->set_live(t.param_index("osc3_table"), 200.0);
  t.inst->kept_tables.clear();
  t.inst->shared->set_live(o1, 30);
  keep_kind_tables(*t.inst);
  std::shared_ptr<const Wavetable> playing = yorl_factory_table(30);  // as a device would hold it
  for (int n = 31; n < 44; ++n) {                                     // 13 more selections
    t.inst->shared->set_live(o1, n);
    keep_kind_tables(*t.inst);
  }
  ASSERT_EQ(t.inst->kept_tables.size(), 12u);
  EXPECT_EQ(t.inst->kept_tables.front(), playing) << "the played table is kept although it is the oldest";
  EXPECT_EQ(t.inst->kept_tables[1], yorl_factory_table(33));
  EXPECT_EQ(t.inst->kept_tables.back(), yorl_factory_table(43));
  playing.reset();
  t.inst->shared->set_live(o1, 44);
  keep_kind_tables(*t.inst);
  ASSERT_EQ(t.inst->kept_tables.size(), 12u);
  EXPECT_EQ(t.inst->kept_tables.front(), yorl_factory_table(33)) << "now table 30 may go";
}

TEST(Slots, RenderModeSwapsOnceAndTellsTheDevice) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const auto* render = t.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
  EXPECT_FALSE(render->has_hard_realtime_requirement(t.plugin));
  EXPECT_TRUE(render->set(t.plugin, CLAP_RENDER_OFFLINE));
  EXPECT_EQ(t.probe->made, 2);
  EXPECT_TRUE(t.probe->offline_seen);
  EXPECT_TRUE(render->set(t.plugin, CLAP_RENDER_OFFLINE));
  EXPECT_EQ(t.probe->made, 2);
  // With other devices waiting, the switch's device takes their place.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(swap_device_slot(*t.inst));
  EXPECT_TRUE(render->set(t.plugin, CLAP_RENDER_REALTIME));
  EXPECT_FALSE(t.inst->swap_pending);
  EXPECT_FALSE(t.inst->offline);
  Block b(16);
  b.run(t);
  EXPECT_EQ(t.probe->calls.back().device, t.probe->made - 1);
}

}  // namespace
}  // namespace vq::test
