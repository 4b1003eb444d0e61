// The audio path must not touch the allocator: every operator new on a thread that counts is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "clap-plugins/src/editor_writes.h"
#include "tests/shell/core/test_support.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

// All set-up that may allocate (instance, block, events, pending work) happens before a probe
// opens, so the counts cover just the audio-side calls inside its scope.
TEST(NoAllocation, ProcessFlushAndResetWithTheFactoryDevices) {
  // Where nothing can be counted the zero checks below would pass without proving anything, so the
  // test is skipped.
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  struct Row {
    const char* id;
    const char* declined;  // a parameter the device declines by index, or none
  };
  for (const Row& row : {Row{"compressor", nullptr}, Row{"synth", nullptr}, Row{"fenwyr", nullptr},
                         Row{"vocoder", nullptr}, Row{"yorl", "fx_reverb_mix"}}) {
    TestInstance t(row.id, false);
    ASSERT_TRUE(t.activate());
    const auto& params = t.inst->table->params;
    // 2500 frames are processed as sub-blocks of 1024, 1024 and 452, so events and fades cross
    // sub-block borders while counted. The second input port feeds a sidechain or carrier.
    Block b(2500, 2);
    b.events.note(CLAP_EVENT_NOTE_ON, 3, 60, 0, 0.7);
    b.events.param(40, params[0].id, params[0].max);
    if (row.declined) {
      const ParamInfo& d = params[t.param_index(row.declined)];
      b.events.param(90, d.id, d.min + 0.5 * (d.max - d.min));
    }
    b.events.midi(50, 0xB0, 7, 64);
    b.events.note(CLAP_EVENT_NOTE_OFF, 2000, 60, 0, 0.0);
    clap_event_transport_t tr{};
    tr.header = {sizeof(tr), 0, 0, CLAP_EVENT_TRANSPORT, 0};
    tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    tr.tempo = 128.0;
    b.transport = tr;
    t.inst->shared->cc_map[7] = 1;
    // A crossfaded replacement and an immediate swap waiting, an editor write and a lost write.
    t.inst->rebuild_pending = true;
    // Built here, the replacement's own allocations stay out of the count; the first run inside
    // the probe takes it over.
    rebuild_if_pending(*t.inst, true);
    const std::vector<ParamWrite> w = {{params[0].name, params[0].min}};
    set_param_values(*t.inst, w, true);
    panel_note_on(*t.inst, 64, 80);
    t.inst->shared->raise(InstanceShared::RESYNC_PARAMS | InstanceShared::REAPPLY_PARAMS);
    b.out_events.clear();
    {
      AllocationProbe probe;
      // An effect's crossfade lasts 20 ms, 960 frames at 48 kHz, so it starts and ends within the
      // first run.
      for (int i = 0; i < 3; ++i) b.run(t);
      t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, b.events.list(), nullptr);
      t.plugin->reset(t.plugin);
      EXPECT_EQ(probe.allocations(), 0u) << row.id;
      EXPECT_EQ(probe.frees(), 0u) << row.id;
    }
    // The swap itself is made outside the probe. If it were refused, the second count would only
    // measure an ordinary block.
    ASSERT_TRUE(swap_device_slot(*t.inst));
    {
      AllocationProbe probe;
      b.run(t);
      EXPECT_EQ(probe.allocations(), 0u) << row.id << " (swap)";
      EXPECT_EQ(probe.frees(), 0u) << row.id << " (swap)";
    }
  }
}

}  // namespace
}  // namespace vq::test
