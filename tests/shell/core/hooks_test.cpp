// The kind hooks seam: every row's instance asks its kind's record (empty for most kinds), and the shell
// runs what a record holds at init, at each slot build and from the main thread, whatever the row.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

#include "clap-plugins/src/snapshot.h"
#include "engine/factory.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

// Which hooks each row's kind fills; every row not listed has an empty record.
struct Filled {
  const char* row;
  bool state, prepare, setup, keep, generation, extra, params, carrier;
};
constexpr Filled kFilled[] = {
    {"yorl", false, true, false, true, false, false, true, false},
    {"moravel", false, true, false, false, false, false, true, false},
    {"kottel", true, false, false, false, true, false, false, false},
    {"sampled", true, false, false, false, false, false, false, false},
    {"fenwyr", true, false, true, false, false, false, false, false},
    {"tune", false, false, false, false, false, true, false, false},
    {"voice", false, false, false, false, false, true, false, false},
    {"vocoder", false, false, false, false, false, true, false, true},
};

TEST(KindHooks, EveryRowFindsItsKindsRecordThroughTheFactory) {
  FakeHost host;
  const auto rows = plugin_rows();
  std::set<std::string> listed;
  for (const Filled& f : kFilled) listed.insert(f.row);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& id = rows[i].id;
    EXPECT_NE(make_device(id), nullptr) << id;
    const clap_plugin_t* plugin = instance_create(&host.host, i);
    EXPECT_EQ(instance_of(plugin)->hooks, &kind_hooks(id)) << id;
    plugin->destroy(plugin);

    Filled want{id.c_str(), false, false, false, false, false, false, false, false};
    for (const Filled& f : kFilled)
      if (id == f.row) want = f;
    const KindHooks& h = kind_hooks(id);
    EXPECT_EQ(h.default_state != nullptr, want.state) << id;
    EXPECT_EQ(h.prepare != nullptr, want.prepare) << id;
    EXPECT_EQ(h.setup_message != nullptr, want.setup) << id;
    EXPECT_EQ(h.keep_alive != nullptr, want.keep) << id;
    EXPECT_EQ(h.generation != nullptr, want.generation) << id;
    EXPECT_EQ(h.extra_params != nullptr, want.extra) << id;
    EXPECT_EQ(!h.stepped_units.empty() || h.param_choices != nullptr, want.params) << id;
    EXPECT_EQ(h.second_input_always_fed, want.carrier) << id;
    EXPECT_EQ(h.second_input_name != nullptr, want.carrier) << id;
    EXPECT_EQ(h.plays_notes, want.carrier) << id;
    // A carrier needs the second port, and then has no sc_external switch.
    EXPECT_TRUE(!want.carrier || has_external_sidechain(rows[i])) << id;
    EXPECT_EQ(param_tables()[i].index_of_name("sc_external").has_value(),
              has_external_sidechain(rows[i]) && !want.carrier)
        << id;
  }
  for (const std::string& id : listed) {
    size_t found = 0;
    for (const PluginRow& r : rows) found += r.id == id ? 1 : 0;
    EXPECT_EQ(found, 1u) << id;
  }
  // The old Moravel id shares its parameters and so its texts; an unknown kind gets the empty record.
  EXPECT_EQ(&kind_hooks("tessiv"), &kind_hooks("moravel"));
  EXPECT_EQ(&kind_hooks("no-such-kind"), &kind_hooks("compressor"));
}

// Counting hooks any row can be given in place of its own.
struct Counts {
  int state = 0, prepare = 0, setup = 0, keep = 0;
  size_t keep_map_size = 0;
};
Counts g_counts;
std::atomic<uint64_t> g_generation{7};

KindHooks counting_hooks() {
  KindHooks h;
  h.default_state = [] {
    ++g_counts.state;
    return std::optional<std::string>("seeded");
  };
  h.prepare = [] { ++g_counts.prepare; };
  h.setup_message = [](const ParamMap&, const std::optional<std::string>& state) -> std::unique_ptr<Message> {
    ++g_counts.setup;
    EXPECT_EQ(state, std::optional<std::string>("seeded"));
    return std::make_unique<Message>();
  };
  h.keep_alive = [](const ParamMap& params, std::vector<std::shared_ptr<const void>>& kept) {
    ++g_counts.keep;
    g_counts.keep_map_size = params.size();
    kept.push_back(std::make_shared<int>(g_counts.keep));
  };
  h.generation = []() -> std::atomic<uint64_t>& { return g_generation; };
  h.second_input_name = "Key";
  h.plays_notes = true;
  return h;
}

TEST(KindHooks, TheShellRunsARecordsHooksAtInitSlotBuildsAndPrepare) {
  g_counts = {};
  const KindHooks hooks = counting_hooks();
  TestInstance t("compressor", true, &hooks);
  EXPECT_EQ(g_counts.prepare, 1);
  EXPECT_EQ(g_counts.state, 1);
  EXPECT_EQ(t.inst->device_state, std::optional<std::string>("seeded"));
  EXPECT_TRUE(t.inst->takes_setup_message);
  EXPECT_EQ(g_counts.setup, 0);  // asked for at init, built only when a change needs it
  clap_audio_port_info_t port{};
  ASSERT_TRUE(t.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS)->get(t.plugin, 1, true, &port));
  EXPECT_STREQ(port.name, "Key");
  clap_note_port_info_t notes{};
  ASSERT_TRUE(t.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS)->get(t.plugin, 0, true, &notes));
  EXPECT_STREQ(notes.name, "Notes");

  ASSERT_TRUE(t.activate());
  EXPECT_EQ(g_counts.keep, 1);  // once per slot build, with the map the device was given
  EXPECT_EQ(g_counts.keep_map_size, param_map_from_instance(*t.inst).size());
  EXPECT_EQ(t.inst->kept_tables.size(), 1u);

  // A set-up message replaces the parameter re-apply; it is built on the main thread only.
  t.inst->shared->raise(InstanceShared::PREPARE);
  Block b(32);
  b.run(t);
  EXPECT_EQ(g_counts.setup, 0);
  t.main_thread();
  EXPECT_EQ(g_counts.setup, 1);
  Block next(32);
  next.run(t);
  EXPECT_EQ(t.probe->messages_seen.size(), 1u);
}

TEST(KindHooks, AMovedGenerationRebuildsTheDeviceFromTheMainThread) {
  g_counts = {};
  const KindHooks hooks = counting_hooks();
  TestInstance t("compressor", true, &hooks);
  ASSERT_TRUE(t.activate());
  Block b(32);
  b.run(t);
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::KIT_CHANGED));
  const int callbacks = t.host.callbacks;

  g_generation.fetch_add(1);
  b.run(t);
  EXPECT_TRUE(t.inst->shared->raised(InstanceShared::KIT_CHANGED));
  EXPECT_EQ(t.host.callbacks, callbacks + 1);
  EXPECT_EQ(t.probe->made, 1);  // nothing is built on the audio thread
  t.main_thread();
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::KIT_CHANGED));
  EXPECT_EQ(t.probe->made, 2);
  EXPECT_EQ(g_counts.keep, 2);
  b.run(t);  // seen once: no second request
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::KIT_CHANGED));
  // Every instance of the kind rebuilds, sounding or not: the old device fades out beneath the new one.
  EXPECT_NE(t.inst->processing->retiring[0].slot, nullptr) << "a crossfaded replacement";
}

// Every state update the editor sends a playing device is freed, also in a host that never serves the
// plug-in's callback: the device hands each back on a ring of 8 that only the callback emptied, and
// from the ninth knob step of a drag on every update was abandoned there (a Gravik rig with a capture
// is megabytes).
std::atomic<int> g_live_messages{0};
struct CountedMessage : Message {
  CountedMessage() { ++g_live_messages; }
  ~CountedMessage() override { --g_live_messages; }
};

TEST(KindHooks, StateUpdatesAreFreedInAHostThatServesNoCallback) {
  KindHooks hooks;
  hooks.state_update = [](const std::optional<std::string>&,
                          const std::optional<std::string>&) -> std::unique_ptr<Message> {
    return std::make_unique<CountedMessage>();
  };
  {
    TestInstance t("compressor", true, &hooks);
    ASSERT_TRUE(t.activate());
    Block b(32);
    b.run(t);
    for (int i = 0; i < 40; ++i) {
      const DeviceSnapshot before = snapshot_build(*t.inst);
      DeviceSnapshot after = before;
      after.state = "edit " + std::to_string(i);
      ASSERT_TRUE(apply_device_snapshot(*t.inst, before, std::move(after)));
      b.run(t);  // the device takes it and hands it back
    }
    EXPECT_EQ(t.probe->messages_seen.size(), 40u);
    EXPECT_LE(g_live_messages.load(), 9);
  }
  EXPECT_EQ(g_live_messages.load(), 0);
}

}  // namespace
}  // namespace vq::test
