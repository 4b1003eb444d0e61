#include "clap-plugins/src/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clap-plugins/src/state.h"
#include "engine/assets/wav_writer.h"
#include "engine/commands/dispatch.h"
#include "engine/gravik/rig_doc.h"
#include "engine/kottel/kit_loader.h"
#include "tests/shell/core/test_support.h"
#include "tests/support/temp_env.h"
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

// A refresh follows the live values and the side-chain switch every time (the switch steps no
// generation, and the key legend and traces missed it), the state only by generation.
TEST(Snapshot, RefreshFollowsValuesAlwaysAndTheStateOnlyByGeneration) {
  TestInstance t("compressor");
  const uint32_t thr = t.param_index("threshold_db");
  CachedSnapshot cache;
  refresh_device_snapshot(*t.inst, cache);
  ASSERT_TRUE(cache.snapshot.has_value());
  EXPECT_EQ(cache.generation, 1u);
  t.inst->shared->set_live(thr, -33.0);
  t.inst->device_state = "changed without a generation step";
  // External Sidechain is no device value: the panels' key views read it from the snapshot.
  const uint32_t sc = t.param_index("sc_external");
  t.inst->shared->set_live(sc, 1.0);
  refresh_device_snapshot(*t.inst, cache);
  EXPECT_EQ(cache.snapshot->params.at("threshold_db"), -33.0);
  EXPECT_FALSE(cache.snapshot->state.has_value());
  EXPECT_TRUE(cache.snapshot->sidechain.has_value());
  t.inst->shared->set_live(sc, 0.0);
  refresh_device_snapshot(*t.inst, cache);
  EXPECT_FALSE(cache.snapshot->sidechain.has_value());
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

// An active Gravik with the rig of long tails (an echo and a hall) built and handed over.
void play_ambient_rig(TestInstance& t) {
  ASSERT_TRUE(t.activate());
  rig_command(t, "gravik_load", R"({"rig":"Ambient swells"})");
  rebuild_if_pending(*t.inst, true);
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
      ASSERT_NO_FATAL_FAILURE(play_ambient_rig(t));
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

// An update made for one device never reaches one built after it from the same state text: a knob edit,
// then the state it started from loaded back before a block ran (an undo, a preset recall), plays that
// state, as if the edit had never been.
TEST(Snapshot, ARigUpdateReachesOnlyTheDeviceItWasMadeFor) {
  std::vector<float> runs[2];
  for (int edited = 0; edited < 2; ++edited) {
    TestInstance t("gravik", false);
    ASSERT_NO_FATAL_FAILURE(play_ambient_rig(t));
    Block b(256);
    b.run(t);
    t.main_thread();
    const std::string saved = state_document(*t.inst);
    if (edited) {
      rig_command(t, "gravik_rig", R"({"op":"set","slot":4,"values":{"mix":90}})");
      ASSERT_FALSE(t.inst->slot_box->waiting()) << "the edit went as a message";
    }
    ASSERT_FALSE(state_load_bytes(*t.inst, saved).has_value());
    AllocCounts heap;
    runs[edited] = tail_run(
        t, [] {}, heap);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// A job's result made from a state the host has since replaced (an undo, a preset recall while a capture
// loaded) is not applied: applied, it put the replaced state back with the job's change on top.
TEST(Snapshot, AJobFromBeforeAHostLoadIsNotApplied) {
  TestInstance t("gravik", false);
  ASSERT_NO_FATAL_FAILURE(play_ambient_rig(t));
  const std::string loaded = state_document(*t.inst);
  const std::optional<std::string> undone = t.inst->device_state;
  rig_command(t, "gravik_rig", R"({"op":"set","slot":4,"values":{"mix":90}})");
  ASSERT_NE(t.inst->device_state, undone);
  // A job that starts now, the host loading `loaded` while it runs; whether its result was applied.
  DeviceSnapshot after;
  const auto job_over_a_load = [&] {
    const DeviceSnapshot before = snapshot_build(*t.inst);
    after = before;
    EXPECT_FALSE(
        dispatch_command("gravik_rig", Json::parse(R"({"op":"set","slot":4,"values":{"mix":40}})"), after)
            .is_error());
    EXPECT_FALSE(state_load_bytes(*t.inst, loaded).has_value());
    return apply_device_snapshot(*t.inst, before, after);
  };
  EXPECT_FALSE(job_over_a_load());
  EXPECT_EQ(t.inst->device_state, undone);
  // A host load that leaves the device state as it was does not stand in a job's way.
  EXPECT_TRUE(job_over_a_load());
  EXPECT_EQ(t.inst->device_state, after.state);
  // Nor one that changes nothing of the instance (an import into the library): its reply stands.
  const DeviceSnapshot before = snapshot_build(*t.inst);
  ++t.inst->host_loads;
  EXPECT_TRUE(apply_device_snapshot(*t.inst, before, before));
}

// A sine of `seconds` at `hz` and `level` falling by e every `decay_s` (none when 0), as a kit's mono
// sample.
void write_sine(const std::filesystem::path& path, double hz, float level, double seconds, double decay_s) {
  std::vector<std::vector<float>> ch(1, std::vector<float>(static_cast<size_t>(seconds * 48000.0)));
  for (size_t i = 0; i < ch[0].size(); ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    ch[0][i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * t) *
                                          (decay_s > 0.0 ? std::exp(-t / decay_s) : 1.0));
  }
  ASSERT_EQ(wav_write(path, ch, 48000.0), std::nullopt);
}

// A crash on 49 ringing 3 kHz for 4 s at a steady level and a hat on 42 at 6 kHz for 0.3 s, falling, on
// the close mic, and a snare on 38 at 200 Hz for 0.5 s, falling, on the close and room mics (the room at
// half the close).
void write_drag_kit(const std::filesystem::path& folder, const std::string& id) {
  write_sine(folder / "crash.wav", 3000.0, 0.3f, 4.0, 0.0);
  write_sine(folder / "hat.wav", 6000.0, 0.2f, 0.3, 0.08);
  write_sine(folder / "snare_close.wav", 200.0, 0.3f, 0.5, 0.08);
  write_sine(folder / "snare_room.wav", 200.0, 0.15f, 0.5, 0.08);
  test::write_file(folder / "kit.json", R"({"id":")" + id + R"(","name":")" + id +
                                            R"(","mics":["close","room"],"pads":[
    {"note":49,"name":"Crash","layers":[{"vel":[1,127],"rr":[{"files":{"close":"crash.wav"}}]}],
     "settings":{"vel_sens":0}},
    {"note":42,"name":"Hat","layers":[{"vel":[1,127],"rr":[{"files":{"close":"hat.wav"}}]}],
     "settings":{"vel_sens":0}},
    {"note":38,"name":"Snare","layers":[{"vel":[1,127],"rr":[{"files":{"close":"snare_close.wav",
     "room":"snare_room.wav"}}]}],"settings":{"vel_sens":0}}]})");
}

// A kit command on the editor's road; `rebuild` as a load of a kit asks.
void kit_command(TestInstance& t, const char* name, const std::string& args) {
  const DeviceSnapshot before = snapshot_build(*t.inst);
  DeviceSnapshot after = before;
  ASSERT_FALSE(dispatch_command(name, Json::parse(args), after).is_error()) << name << " " << args;
  apply_device_snapshot(*t.inst, before, std::move(after));
  rebuild_if_pending(*t.inst, true);
}

// Blocks until the kit of the instance's state is decoded and its device plays from it.
void wait_for_kit(TestInstance& t) {
  const std::optional<KitRequest> request = kit_open(kit_state_read(t.inst->device_state), 48000.0);
  ASSERT_TRUE(request);
  const uint64_t key = kit_cache_key(*request);
  for (int i = 0; i < 2000 && kit_cache_status(key).state != KitCacheStatus::State::Loaded; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(kit_cache_status(key).state, KitCacheStatus::State::Loaded);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 4; ++i) {
    Block b(256);
    b.run(t);
    t.main_thread();
  }
}

// The left output of 1.5 s in 256-frame blocks: the crash hit at 0.1 s, `step(i)` applied before the
// first block at or after 0.5 + 0.06 i s for i below `steps`, a hat 30 ms after each of the first eight
// step times (a device that took a hit rings on when it retires), the snare hit at 1.2 s. `heap` counts
// what the process calls from the first step on allocate and free.
template <typename Step>
std::vector<float> drag_run(TestInstance& t, int steps, Step step, AllocCounts& heap) {
  constexpr uint32_t kFrames = 256;
  std::vector<float> out;
  int next = 0;
  for (uint32_t at = 0; at < 72000; at += kFrames) {
    while (next < steps && at >= static_cast<uint32_t>(48000.0 * (0.5 + 0.06 * next))) step(next++);
    Block b(kFrames);
    std::vector<std::pair<uint32_t, int16_t>> hits{{4800, 49}, {57600, 38}};
    for (int i = 0; i < 8; ++i) hits.emplace_back(static_cast<uint32_t>(48000.0 * (0.53 + 0.06 * i)), 42);
    for (const auto& [when, key] : hits) {
      if (when >= at && when < at + kFrames) b.events.note(CLAP_EVENT_NOTE_ON, when - at, key, 0, 1.0);
    }
    {
      AllocationProbe probe;
      b.run(t);
      if (next > 0) {
        heap.allocations += probe.allocations();
        heap.frees += probe.frees();
      }
    }
    t.main_thread();
    out.insert(out.end(), b.out[0].begin(), b.out[0].end());
  }
  return out;
}

// The level in dB of the `hz` component of `x` over [from_s, to_s).
double tone_db(const std::vector<float>& x, double hz, double from_s, double to_s) {
  double re = 0.0, im = 0.0;
  const auto a = static_cast<size_t>(from_s * 48000.0), e = static_cast<size_t>(to_s * 48000.0);
  for (size_t i = a; i < e; ++i) {
    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / 48000.0;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return 20.0 * std::log10(2.0 * std::hypot(re, im) / static_cast<double>(e - a) + 1e-12);
}

// A pad or mic knob dragged while a kit plays (every step a state edit) reaches the running device: the
// ringing crash plays on at its level (each step built a device, and after four retired ones the oldest,
// which held the crash, was cut), the next snare hit plays as a device built from the final state plays
// it, and the audio thread takes the steps without the heap. A change of the kit or of a mic's mute,
// which changes what is loaded, still builds a device.
TEST(Snapshot, AKitEditTheRunningDeviceCanTakeKeepsItsRingingVoices) {
  SettingsFolder settings;
  TempDir kits;
  ScopedEnv kits_env("VELQUOR_KITS_DIR", kits.path().string());
  write_drag_kit(kits.path() / "drag-kit", "drag-kit");
  write_drag_kit(kits.path() / "other-kit", "other-kit");
  struct Case {
    const char* command;
    const char* args;  // '#' stands for the step's number, from 1
    int steps;
    bool in_place;
  };
  const Case cases[] = {
      {"kottel_pad_set", R"({"pad":"snare","set":{"level_db":-#}})", 8, true},
      {"kottel_mic_set", R"({"mic":"room","level_db":-3#})", 8, true},
      {"kottel_pad_set", R"({"pad":"snare","set":{"comp_ratio":8,"comp_threshold_db":-2#}})", 8, true},
      {"kottel_pad_set", R"({"pad":"snare","set":{"trans_attack_db":#,"trans_sustain_db":-#}})", 8, true},
      {"kottel_mic_set", R"({"mic":"room","mute":true})", 1, false},
      {"kottel_kit_load", R"({"kit":"other-kit"})", 1, false},
  };
  const auto args_of = [](const Case& c, int step) {
    std::string text = c.args;
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#'))
      text.replace(at, 1, std::to_string(step + 1));
    return text;
  };
  // A run of the kit as loaded, with `steps` of a case, or from a device built from `state`.
  const auto play = [&](const Case* c, const std::optional<std::string>& state, AllocCounts& heap) {
    TestInstance t("kottel", false);
    EXPECT_TRUE(t.activate());
    kit_command(t, "kottel_kit_load", R"({"kit":"drag-kit"})");
    if (state) {
      const DeviceSnapshot before = snapshot_build(*t.inst);
      DeviceSnapshot after = before;
      after.state = state;
      after.rebuild = true;
      apply_device_snapshot(*t.inst, before, std::move(after));
      rebuild_if_pending(*t.inst, true);
    }
    wait_for_kit(t);
    const uint64_t generation = t.inst->generation;
    std::vector<float> out = drag_run(
        t, c ? c->steps : 0,
        [&](int step) {
          kit_command(t, c->command, args_of(*c, step));
          EXPECT_EQ(t.inst->generation, generation + static_cast<uint64_t>(step) + 1) << c->args;
          EXPECT_EQ(t.inst->slot_box->waiting(), !c->in_place) << c->args << " step " << step;
        },
        heap);
    return std::make_pair(std::move(out), t.inst->device_state);
  };
  AllocCounts unused;
  const std::vector<float> unedited = play(nullptr, std::nullopt, unused).first;
  const double crash = tone_db(unedited, 3000.0, 1.0, 1.15), snare = tone_db(unedited, 200.0, 1.2, 1.4);
  ASSERT_GT(crash, -20.0) << "the crash rings after the drag";
  ASSERT_GT(snare, -20.0) << "the snare sounds";
  for (const Case& c : cases) {
    AllocCounts heap;
    const auto [edited, final_state] = play(&c, std::nullopt, heap);
    if (!c.in_place) continue;
    EXPECT_NEAR(tone_db(edited, 3000.0, 1.0, 1.15), crash, 0.1) << c.args << ": the crash rings on";
    const std::vector<float> built = play(nullptr, final_state, unused).first;
    const double hit = tone_db(edited, 200.0, 1.2, 1.4);
    EXPECT_NEAR(hit, tone_db(built, 200.0, 1.2, 1.4), 0.1) << c.args << ": the hit as a new device plays it";
    EXPECT_GT(std::fabs(hit - snare), 0.5) << c.args << ": the edit reached the device";
    if (alloc_counting_available()) {
      EXPECT_EQ(heap.allocations, 0u) << c.args;
      EXPECT_EQ(heap.frees, 0u) << c.args;
    }
  }
}

}  // namespace
}  // namespace vq::test
