// The audio path must not touch the allocator: every operator new on a thread that counts is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "clap-plugins/src/editor_writes.h"
#include "tests/shell/core/test_support.h"

// The sanitizers bring their own allocator; the count runs in plain builds only.
#if !defined(__SANITIZE_ADDRESS__)

namespace {
thread_local bool g_counting = false;
thread_local size_t g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vq::test {
namespace {

struct Counting {
  Counting() {
    g_allocations = 0;
    g_counting = true;
  }
  ~Counting() { g_counting = false; }
};

TEST(NoAllocation, ProcessFlushAndResetWithTheFactoryDevices) {
  {
    Counting c;  // the counter itself sees allocations
    auto probe = std::make_unique<int>(1);
    EXPECT_EQ(g_allocations, 1u);
  }
  for (const char* row : {"compressor", "synth", "fenwyr", "vocoder"}) {
    TestInstance t(row, false);
    ASSERT_TRUE(t.activate());
    const auto& params = t.inst->table->params;
    Block b(2500, 2);
    b.events.note(CLAP_EVENT_NOTE_ON, 3, 60, 0, 0.7);
    b.events.param(40, params[0].id, params[0].max);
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
    rebuild_if_pending(*t.inst, true);
    const std::vector<ParamWrite> w = {{params[0].name, params[0].min}};
    set_param_values(*t.inst, w, true);
    panel_note_on(*t.inst, 64, 80);
    t.inst->shared->raise(InstanceShared::RESYNC_PARAMS | InstanceShared::REAPPLY_PARAMS);
    b.out_events.clear();
    {
      Counting c;
      for (int i = 0; i < 3; ++i) b.run(t);
      t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, b.events.list(), nullptr);
      t.plugin->reset(t.plugin);
      EXPECT_EQ(g_allocations, 0u) << row;
    }
    ASSERT_TRUE(swap_device_slot(*t.inst));
    {
      Counting c;
      b.run(t);
      EXPECT_EQ(g_allocations, 0u) << row << " (swap)";
    }
  }
}

}  // namespace
}  // namespace vq::test

#endif  // !__SANITIZE_ADDRESS__
