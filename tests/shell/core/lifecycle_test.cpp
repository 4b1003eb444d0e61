#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "clap-plugins/src/fp_guard.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

TEST(Lifecycle, ActivateRefusesUnusableRatesAndChangesNothing) {
  const double refused[] = {0.0,
                            -44100.0,
                            std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            2e6,
                            1536000.5};
  TestInstance t("compressor");
  for (double r : refused) {
    EXPECT_FALSE(t.activate(r)) << r;
    EXPECT_EQ(t.inst->processing, nullptr) << r;
    EXPECT_FALSE(t.inst->shared->active.load()) << r;
  }
  EXPECT_EQ(t.probe->made, 0);
  EXPECT_TRUE(t.activate(44100.0));
  EXPECT_EQ(t.inst->sample_rate, 44100.0);
  EXPECT_TRUE(t.activate(1536000.0));
}

TEST(Lifecycle, ActivateReportsLatencyToTheHostOnlyWhenItChanged) {
  TestInstance t("compressor");
  t.probe->latency = 64;
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(t.plugin), 64u);
  EXPECT_EQ(t.host.latency_changed, 1);
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.host.latency_changed, 1);
}

TEST(Lifecycle, LatencyChangeWhileProcessingAsksForOneRestartPerActivation) {
  TestInstance t("compressor");
  t.probe->latency = 64;
  ASSERT_TRUE(t.activate());
  t.probe->latency = 128;
  Block b(64);
  b.run(t);
  EXPECT_EQ(t.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(t.plugin), 128u);
  EXPECT_TRUE(t.inst->shared->raised(InstanceShared::LATENCY_CHANGED));
  t.probe->latency = 256;  // no further value is stored while the bit is raised
  b.run(t);
  EXPECT_EQ(t.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(t.plugin), 128u);
  t.main_thread();
  t.main_thread();
  EXPECT_EQ(t.host.restarts, 1);
  // The restart: the new device reports 256, which differs from 128, so the host hears of it.
  t.deactivate();
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.host.latency_changed, 2);
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::LATENCY_CHANGED));
  t.probe->latency = 512;
  b.run(t);
  t.main_thread();
  EXPECT_EQ(t.host.restarts, 2);
}

// A latency change the host deactivated before its callback asks for no restart: the next activation
// tells the host, and a restart asked of an inactive instance may have the host activate it.
TEST(Lifecycle, ALatencyChangeServedAfterADeactivateAsksForNoRestart) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  t.probe->latency = 64;
  Block b(64);
  b.run(t);
  t.deactivate();
  t.main_thread();
  EXPECT_EQ(t.host.restarts, 0);
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.host.latency_changed, 1);
  t.main_thread();
  EXPECT_EQ(t.host.restarts, 0);
}

// A latency that moved while active is published for the restart it asks for; the restart tells the
// host, which may take it only from there (a mode with 768 samples was never announced).
TEST(Lifecycle, TheRestartAfterALatencyChangeTellsTheHost) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.host.latency_changed, 0);
  t.probe->latency = 768;
  Block b(64);
  b.run(t);
  t.main_thread();
  EXPECT_EQ(t.host.restarts, 1);
  t.deactivate();
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(t.plugin), 768u);
  EXPECT_EQ(t.host.latency_changed, 1);
  // And back: the next restart tells it again.
  t.probe->latency = 0;
  b.run(t);
  t.main_thread();
  t.deactivate();
  ASSERT_TRUE(t.activate());
  EXPECT_EQ(t.host.latency_changed, 2);
}

TEST(Lifecycle, DeactivateDestroysWaitingDevicesOnTheMainThread) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  ASSERT_TRUE(swap_device_slot(*t.inst));  // waits in the slot ring
  EXPECT_EQ(t.probe->made, 2);
  EXPECT_TRUE(t.probe->destroyed.empty());
  t.deactivate();
  EXPECT_EQ(t.probe->destroyed.size(), 2u);
  EXPECT_EQ(t.inst->processing, nullptr);
  EXPECT_FALSE(t.inst->shared->active.load());
  Block b(16);
  EXPECT_EQ(b.run(t), CLAP_PROCESS_ERROR);
}

TEST(Lifecycle, ResetClearsTheDeviceAndAbandonsRetiringDevicesThatDoNotFit) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  ASSERT_EQ(t.probe->resets, std::vector<int>{0});  // the device starts at its values
  t.probe->resets.clear();
  Block b(0);
  // Two crossfaded replacements: devices 0 and 1 retire.
  for (int i = 0; i < 2; ++i) {
    t.inst->rebuild_pending = true;
    rebuild_if_pending(*t.inst, true);
    b.run(t);
  }
  // Fill the return ring with eight more slots so that nothing fits.
  ProcessingState& ps = *t.inst->processing;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ps.slot_return_tx.try_push(std::make_unique<DeviceSlot>()));
  const size_t destroyed_before = t.probe->destroyed.size();
#if defined(__SANITIZE_ADDRESS__)
  for (const auto& r : ps.retiring)
    if (r.slot) __lsan_ignore_object(r.slot.get());  // abandoned on purpose below
#endif
  t.plugin->reset(t.plugin);
  EXPECT_EQ(t.probe->resets, std::vector<int>{2});
  EXPECT_EQ(t.probe->destroyed.size(), destroyed_before);  // abandoned, not freed on the audio thread
  for (const auto& r : ps.retiring) EXPECT_EQ(r.slot, nullptr);
}

TEST(Lifecycle, ExtensionsOfferedByRowKind) {
  TestInstance effect("compressor");
  TestInstance chords("fenwyr");
  for (const char* id : {"clap.tail", "clap.state", "clap.params", "clap.render", "clap.latency",
                         "clap.note-ports", "clap.audio-ports"}) {
    EXPECT_NE(effect.plugin->get_extension(effect.plugin, id), nullptr) << id;
  }
  EXPECT_EQ(chords.plugin->get_extension(chords.plugin, "clap.audio-ports"), nullptr);
  EXPECT_NE(chords.plugin->get_extension(chords.plugin, "clap.note-ports"), nullptr);
  EXPECT_EQ(effect.plugin->get_extension(effect.plugin, "clap.params.draft"), nullptr);
  EXPECT_EQ(effect.plugin->get_extension(effect.plugin, "CLAP.PARAMS"), nullptr);
  EXPECT_EQ(effect.plugin->get_extension(effect.plugin, nullptr), nullptr);
  EXPECT_TRUE(chords.inst->takes_setup_message);
  EXPECT_FALSE(effect.inst->takes_setup_message);
}

TEST(Lifecycle, InitKeepsTheHostExtensionsAndSeedsTheChordState) {
  TestInstance t("fenwyr");
  EXPECT_EQ(t.inst->host_params, &t.host.params);
  EXPECT_EQ(t.inst->host_latency, &t.host.latency);
  EXPECT_EQ(t.inst->host_state, &t.host.state);
  ASSERT_TRUE(t.inst->device_state.has_value());
  EXPECT_EQ(*t.inst->device_state, fenwyr_default_state_json());
  TestInstance plain("compressor");
  EXPECT_FALSE(plain.inst->device_state.has_value());
}

TEST(Lifecycle, PrepareOnAnInactiveChordInstanceDropsTheMessageAndRequestsProcess) {
  TestInstance t("fenwyr");
  t.inst->shared->raise(InstanceShared::PREPARE);
  t.main_thread();
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::PREPARE));
  EXPECT_EQ(t.host.process_requests, 1);
}

TEST(Lifecycle, PrepareSendsTheChordSetUpToTheDevice) {
  TestInstance t("fenwyr");
  ASSERT_TRUE(t.activate());
  // Any chord-tool parameter change goes through the main thread.
  Block b(32, 0, 0);
  b.events.param(0, t.inst->table->params[0].id, t.inst->table->params[0].max);
  b.run(t);
  EXPECT_TRUE(t.inst->shared->raised(InstanceShared::PREPARE));
  EXPECT_TRUE(t.probe->set_param_calls.empty());
  t.main_thread();
  Block next(32, 0, 0);
  next.run(t);
  ASSERT_EQ(t.probe->messages_seen.size(), 1u);
  EXPECT_NE(t.probe->messages_seen[0].find("PerformanceSetup"), std::string::npos);
  EXPECT_TRUE(t.inst->shared->raised(InstanceShared::RETURNS_WAITING));
  t.main_thread();
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::RETURNS_WAITING));
}

TEST(Lifecycle, ProcessRunsTheDeviceWithFlushToZeroAndRestoresTheHostMode) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t before = fp_control_word();
  Block b(32);
  b.run(t);
#ifdef VQ_HAVE_MXCSR
  EXPECT_EQ(t.probe->control_word_seen & (ScopedFlushDenormals::kFtz | ScopedFlushDenormals::kDaz),
            ScopedFlushDenormals::kFtz | ScopedFlushDenormals::kDaz);
  EXPECT_EQ(before & ScopedFlushDenormals::kFtz, 0u);
#endif
  EXPECT_EQ(fp_control_word(), before);
}

#ifdef VQ_HAVE_MXCSR
TEST(Lifecycle, EachBlockFlushesOnTheHostsPresentModeAndPutsThatModeBack) {
  constexpr uint32_t kBoth = ScopedFlushDenormals::kFtz | ScopedFlushDenormals::kDaz;
  constexpr uint32_t kFlags = 0x3F;         // exception flags, raised by any arithmetic
  constexpr uint32_t kTowardZero = 0x6000;  // a rounding mode of the host's own
  constexpr uint32_t kMasked = 0x1F80;      // the default: every exception masked
  const uint32_t modes[] = {kMasked,
                            kMasked,  // the same word again
                            kMasked | kTowardZero,
                            kMasked | kBoth,  // a host that flushes already
                            kMasked | ScopedFlushDenormals::kDaz,
                            kMasked | kTowardZero,
                            kMasked};
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t outer = fp_control_word();
  for (uint32_t mode : modes) {
    _mm_setcsr(mode);
    Block b(32);
    b.run(t);
    const uint32_t after = fp_control_word();
    _mm_setcsr(outer);
    EXPECT_EQ(t.probe->control_word_seen & ~kFlags, mode | kBoth) << std::hex << mode;
    EXPECT_EQ(after & ~kFlags, mode) << std::hex << mode;
  }
}
#endif

}  // namespace
}  // namespace vq::test
