#include "clap-plugins/src/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/commands/dispatch.h"
#include "engine/gravik/rig_doc.h"
#include "tests/shell/core/test_support.h"
#include "tools/alloc_counter/alloc_counter.h"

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

// A rig edit on the editor's road, as its synchronous command entry applies one.
void rig_command(TestInstance& t, const char* name, const char* args) {
  const DeviceSnapshot before = snapshot_build(*t.inst);
  DeviceSnapshot after = before;
  ASSERT_FALSE(dispatch_command(name, Json::parse(args), after).is_error()) << name << " " << args;
  apply_device_snapshot(*t.inst, before, std::move(after));
}

// The left output of a run of 256-frame blocks: a burst of noise for 0.3 s, then silence, with `edit`
// applied before the first block after 1.0 s, while only the tails ring. `heap` counts what the
// process calls from there on allocate and free.
template <typename Edit>
std::vector<float> tail_run(TestInstance& t, Edit edit, AllocCounts& heap) {
  constexpr uint32_t kFrames = 256;
  Block b(kFrames);
  std::vector<float> out;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  for (uint32_t at = 0; at < 48000 * 2; at += kFrames) {
    if (at == 48128) edit();
    for (uint32_t i = 0; i < kFrames; ++i) b.in[0][i] = b.in[1][i] = at + i < 14400 ? noise(rng) : 0.0f;
    {
      AllocationProbe probe;
      b.run(t);
      if (at >= 48128) {
        heap.allocations += probe.allocations();
        heap.frees += probe.frees();
      }
    }
    t.main_thread();
    out.insert(out.end(), b.out[0].begin(), b.out[0].end());
  }
  return out;
}

double rms_db(const std::vector<float>& x, double from_s, double to_s) {
  double sum = 0.0;
  const auto a = static_cast<size_t>(from_s * 48000.0), e = static_cast<size_t>(to_s * 48000.0);
  for (size_t i = a; i < e; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(sum / static_cast<double>(e - a) + 1e-30);
}

// A pedal's knob or switch moved while a rig plays reaches the running device: its echo and hall ring
// on (a new device started them empty: the tail fell to digital silence on every knob step of a drag),
// without the heap on the audio thread. A change of the amp, cabinet or pedals still builds a device.
TEST(Snapshot, ARigEditTheRunningDeviceCanTakeKeepsItsTails) {
  struct Case {
    const char* args;
    bool in_place;
  };
  for (const Case& c :
       {Case{R"({"op":"set","slot":4,"values":{"mix":43}})", true},
        Case{R"({"op":"set","slot":3,"values":{"feedback":56}})", true},
        Case{R"({"op":"set","slot":3,"on":false})", true}, Case{R"({"op":"cab","mic_dist":9})", false}}) {
    std::vector<float> runs[2];
    for (int edited = 0; edited < 2; ++edited) {
      TestInstance t("gravik", false);
      ASSERT_TRUE(t.activate());
      rig_command(t, "gravik_load", R"({"rig":"Ambient swells"})");
      rebuild_if_pending(*t.inst, true);
      const uint64_t generation = t.inst->generation;
      AllocCounts heap;
      runs[edited] = tail_run(
          t,
          [&] {
            if (!edited) return;
            rig_command(t, "gravik_rig", c.args);
            // Where a device is owed, the editor's next frame builds it.
            rebuild_if_pending(*t.inst, true);
            EXPECT_EQ(t.inst->generation, generation + 1) << c.args;
            EXPECT_EQ(t.inst->slot_box->waiting(), !c.in_place) << c.args;
          },
          heap);
      if (alloc_counting_available() && c.in_place) {
        EXPECT_EQ(heap.allocations, 0u) << c.args;
        EXPECT_EQ(heap.frees, 0u) << c.args;
      }
    }
    const double before = rms_db(runs[0], 0.9, 1.0);
    ASSERT_GT(before, -60.0) << "the rig's tails ring at the edit";
    const double unedited = rms_db(runs[0], 1.05, 1.15), edited = rms_db(runs[1], 1.05, 1.15);
    if (c.in_place) {
      EXPECT_GT(edited, unedited - 12.0) << c.args;
      EXPECT_NE(runs[0], runs[1]) << c.args << ": the edit reached the device";
    } else {
      EXPECT_LT(edited, unedited - 40.0) << c.args << ": a new device starts empty";
    }
  }
}

}  // namespace
}  // namespace vq::test
