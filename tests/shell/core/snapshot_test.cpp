#include "clap-plugins/src/snapshot.h"

#include <gtest/gtest.h>

#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

size_t pending_events(PluginInstance& inst) {
  size_t n = 0;
  ParamEvent ev;
  while (inst.param_events_rx.try_pop(ev)) ++n;
  return n;
}

TEST(Snapshot, BuildTakesTheDeviceParametersAndTheSidechainSource) {
  TestInstance t("compressor");
  const uint32_t sc = t.param_index("sc_external");
  t.inst->shared->set_live(sc, 1.0);
  t.inst->device_state = "st";
  DeviceSnapshot s = snapshot_build(*t.inst);
  EXPECT_EQ(s.track, "plugin");
  EXPECT_EQ(s.kind, "compressor");
  EXPECT_EQ(s.label, "compressor");
  EXPECT_FALSE(s.bypass);
  EXPECT_EQ(s.params.size(), t.inst->table->params.size() - 1);
  EXPECT_EQ(s.params.count("sc_external"), 0u);
  ASSERT_TRUE(s.sidechain.has_value());
  EXPECT_EQ(s.sidechain->source, "host");
  EXPECT_EQ(s.state, std::optional<std::string>("st"));
  t.inst->shared->set_live(sc, 0.49);
  EXPECT_FALSE(snapshot_build(*t.inst).sidechain.has_value());
  TestInstance eq("eq");
  EXPECT_FALSE(snapshot_build(*eq.inst).sidechain.has_value());
}

TEST(Snapshot, RefreshFollowsValuesAlwaysAndTheStateOnlyByGeneration) {
  TestInstance t("compressor");
  const uint32_t thr = t.param_index("threshold_db");
  CachedSnapshot cache;
  refresh_device_snapshot(*t.inst, cache);
  ASSERT_TRUE(cache.snapshot.has_value());
  EXPECT_EQ(cache.generation, 1u);
  t.inst->shared->set_live(thr, -33.0);
  t.inst->device_state = "changed without a generation step";
  refresh_device_snapshot(*t.inst, cache);
  EXPECT_EQ(cache.snapshot->params.at("threshold_db"), -33.0);
  EXPECT_FALSE(cache.snapshot->state.has_value());
  ++t.inst->generation;
  refresh_device_snapshot(*t.inst, cache);
  EXPECT_EQ(cache.snapshot->state, t.inst->device_state);
  EXPECT_EQ(cache.generation, 2u);
}

TEST(Snapshot, ApplyWritesOnlyRealParameterChanges) {
  TestInstance t("compressor");
  const uint32_t thr = t.param_index("threshold_db");
  const DeviceSnapshot before = snapshot_build(*t.inst);
  DeviceSnapshot same = before;
  same.params["threshold_db"] += 1e-13;
  same.params["not_a_param"] = 3.0;
  apply_device_snapshot(*t.inst, before, same);
  EXPECT_EQ(pending_events(*t.inst), 0u);
  EXPECT_EQ(t.live(thr), t.inst->table->params[thr].def);

  DeviceSnapshot after = before;
  after.params["threshold_db"] = -25.0;
  after.bypass = true;
  after.kind = "gate";
  apply_device_snapshot(*t.inst, before, after);
  EXPECT_EQ(t.live(thr), -25.0);
  EXPECT_EQ(pending_events(*t.inst), 3u);  // one-shot: begin, value, end
  EXPECT_EQ(t.inst->generation, 1u);
  EXPECT_EQ(t.host.dirty, 0);
}

TEST(Snapshot, ApplyReplacesAChangedStateAndRebuilds) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  t.inst->device_state = "a";
  const DeviceSnapshot before = snapshot_build(*t.inst);
  // A handler that writes the same text changes nothing.
  apply_device_snapshot(*t.inst, before, before);
  EXPECT_EQ(t.inst->generation, 1u);
  EXPECT_EQ(t.host.dirty, 0);

  DeviceSnapshot cleared = before;
  cleared.state.reset();
  apply_device_snapshot(*t.inst, before, cleared);
  EXPECT_FALSE(t.inst->device_state.has_value());
  EXPECT_EQ(t.inst->generation, 2u);
  EXPECT_EQ(t.host.dirty, 1);
  EXPECT_FALSE(t.inst->rebuild_pending);
  EXPECT_EQ(t.probe->made, 2);
  const SlotPtr slot = t.inst->processing->slot_box->take();
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->replaces);

  // A job that started from "a" and left it untouched never overwrites what the instance took meanwhile.
  t.inst->device_state = "loaded";
  apply_device_snapshot(*t.inst, before, before);
  EXPECT_EQ(t.inst->device_state, std::optional<std::string>("loaded"));
  // Two jobs from the same start: the one that finishes last decides.
  DeviceSnapshot job1 = before, job2 = before;
  job1.state = "one";
  job2.state = "two";
  apply_device_snapshot(*t.inst, before, job1);
  apply_device_snapshot(*t.inst, before, job2);
  EXPECT_EQ(t.inst->device_state, std::optional<std::string>("two"));
  EXPECT_TRUE(t.inst->rebuild_pending);  // the second came within 40 ms of the first
}

}  // namespace
}  // namespace vq::test
