// The loader's conversions and tables, and the load registry's sharing, failures and eviction.
#include "engine/halvin/loader.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/halvin/load_registry.h"
#include "tests/engine/halvin/halvin_fixture.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Checks instrument_build directly, then the load registry around it, on small instruments written
// to a temporary folder. The build tests use this helper, which reads the manifest, builds at 48
// kHz unless told otherwise and requires progress to end on exactly 1. The registry tests that
// load hand a LoadTarget to instrument_start_load: the result appears in the target's instrument,
// and a failure is looked up in load_status by its wanted_key. With true as the last argument the
// call returns only once the load is over.
LoadedInstrument build(const fs::path& folder, double rate = 48000.0) {
  auto m = instrument_manifest_read(folder);
  EXPECT_TRUE(m) << m.error();
  LoadProgress progress;
  LoadedInstrument inst = instrument_build(folder, *m, rate, 7, progress);
  EXPECT_EQ(progress.value.load(), 1.0f);
  return inst;
}

TEST(InstrumentBuild, FramesAtTheDeviceRateTuningGainsAndSharedFiles) {
  TempDir dir;
  const fs::path f = dir.path() / "i";
  ASSERT_TRUE(sox_sine(f / "a44.wav", 440.0, 1.0, 44100));
  std::vector<std::string> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(take_json("a44.wav"));
  write_text(
      f / "instrument.json",
      manifest_json(
          "i",
          {articulation_json(
               "sus", "sustain",
               {zone_json(60, 60, 60,
                          {layer_json(1, 127,
                                      {take_json("a44.wav", R"("offset":441,"loop_frames":[0,50])"),
                                       take_json("a44.wav", R"("root":62,"tune_cents":250,"gain_db":60)"),
                                       take_json("a44.wav", R"("offset":99999)")}),
                           layer_json(1, 127, forty)})}),
           articulation_json("gone", "sustain",
                             {zone_json(50, 50, 50, {layer_json(1, 127, {take_json("missing.wav")})})},
                             R"("keyswitch":150)")},
          R"("level_db":60)"));
  const LoadedInstrument inst = build(f);
  ASSERT_EQ(inst.articulations.size(), 2u);
  const auto& layers = inst.articulations[0].zones[0].layers;
  ASSERT_EQ(layers.size(), 2u);
  ASSERT_EQ(layers[0].takes.size(), 2u);  // the offset past the end drops the third
  const LoadedSample& first = layers[0].takes[0];
  // Offsets are written in file frames and kept in device frames: 441 x 48000 / 44100 = 480.
  EXPECT_DOUBLE_EQ(first.start_frame, 480.0);
  EXPECT_NEAR(first.end_frame, 48000.0, 1.0);
  EXPECT_FALSE(first.looped);  // about 54 frames at 48 kHz
  const LoadedSample& second = layers[0].takes[1];
  // The take's root 62 is two semitones above the zone's 60, hence 2^(-2/12). The 250 cents are
  // held to 100 and lower the pitch, hence 2^(-100/1200).
  EXPECT_NEAR(second.pitch_ratio, std::pow(2.0, -2.0 / 12.0) * std::pow(2.0, -100.0 / 1200.0), 1e-12);
  // Take gain and instrument level multiply. Both are written as 60 dB but one counts as 48, which
  // makes 108 dB, a factor of about 251189.
  EXPECT_NEAR(second.take_gain, std::pow(10.0f, 60.0f / 20.0f) * std::pow(10.0f, 48.0f / 20.0f), 1.0f);
  EXPECT_EQ(layers[1].takes.size(), 40u);
  // The same pointer, not merely equal samples: 42 takes in two layers share one buffer, so
  // memory_bytes counts it once.
  for (const auto& t : layers[1].takes) EXPECT_EQ(t.pcm[0].get(), first.pcm[0].get());
  EXPECT_EQ(inst.memory_bytes, pcm_memory_bytes(*first.pcm[0]));
  EXPECT_EQ(layers[0].rr_slot, 0);
  EXPECT_EQ(layers[1].rr_slot, 1);
  // The articulation whose only file is missing keeps its place, so indices still match the
  // manifest; playable leaves it out.
  EXPECT_TRUE(inst.articulations[1].zones.empty());
  EXPECT_EQ(inst.playable, std::vector<size_t>{0});
  // 150 modulo 128 is 22, the slot this key switch would fall in. 0xFFFF marks a slot without an
  // articulation.
  EXPECT_EQ(inst.keyswitch_table[22], 0xFFFF);  // its articulation has no zones
}

TEST(InstrumentBuild, OutputsKeyswitchesAndCompanionLists) {
  TempDir dir;
  const fs::path f = dir.path() / "i";
  ASSERT_TRUE(sox_sine(f / "a.wav", 440.0, 0.2));
  const std::string z =
      zone_json(60, 0, 127, {layer_json(1, 127, {R"({"files":{"close":"missing.wav","room":"a.wav"}})"})});
  write_text(
      f / "instrument.json",
      manifest_json(
          "i",
          {articulation_json("a", "sustain", {z}, R"("keyswitch":24)"),
           articulation_json("b", "oneshot", {z}, R"("keyswitch":24)"),
           articulation_json("leg", "legato", {z}, R"("keyswitch":30)"),
           articulation_json("rel0", "release", {z}, R"("for":"a")"),
           articulation_json("relall", "release", {z})},
          R"("outputs":["close","room","third"],"profile":"fretted","fretted":{"strings":[)"
          R"({"name":"1","open":1},{"name":"2","open":2},{"name":"3","open":3},{"name":"4","open":4},{"name":"5","open":5},)"
          R"({"name":"6","open":6},{"name":"7","open":7},{"name":"8","open":8},{"name":"9","open":9},{"name":"10","open":10}]})"));
  const LoadedInstrument inst = build(f);
  // Three outputs are listed, two are counted. The position in outputs indexes pcm, so the missing
  // close file leaves 0 null and does not move room forward from 1.
  EXPECT_EQ(inst.output_count, 2u);
  const LoadedSample& t = inst.articulations[0].zones[0].layers[0].takes[0];
  EXPECT_FALSE(t.pcm[0]);
  EXPECT_TRUE(t.pcm[1]);
  // Articulations 0 and 1 both ask for 24 and the later one gets it. The legato one gets no slot,
  // just as it is absent from playable.
  EXPECT_EQ(inst.keyswitch_table[24], 1);
  EXPECT_EQ(inst.keyswitch_table[30], 0xFFFF);
  // rel0 names a and joins index 0 alone; relall names none and joins both.
  EXPECT_EQ(inst.release_for[0], (std::vector<size_t>{3, 4}));
  EXPECT_EQ(inst.release_for[1], std::vector<size_t>{4});
  EXPECT_EQ(inst.string_count, 8u);
  EXPECT_EQ(inst.open_notes[7], 8);
  EXPECT_EQ(inst.playable, (std::vector<size_t>{0, 1}));
}

TEST(LoadRegistry, KeysFollowFolderRateAndManifestTime) {
  TempDir dir;
  write_text(dir.path() / "k" / "instrument.json", "{}");
  const uint64_t k = instrument_load_key(dir.path() / "k", 48000.0);
  EXPECT_NE(k, 0u);
  // Backslashes, a trailing separator and a rate that rounds to 48000 must not change the key, or
  // one instrument would be loaded twice.
  std::string back = dir.path().string() + "\\k\\";
  std::replace(back.begin(), back.end(), '/', '\\');
  EXPECT_EQ(instrument_load_key(back, 48000.4), k);
  EXPECT_NE(instrument_load_key(dir.path() / "k", 44100.0), k);
  fs::last_write_time(dir.path() / "k" / "instrument.json",
                      fs::last_write_time(dir.path() / "k" / "instrument.json") + std::chrono::seconds(2));
  EXPECT_NE(instrument_load_key(dir.path() / "k", 48000.0), k);
}

TEST(LoadRegistry, TwoTargetsShareOneJobAndAFailureIsReported) {
  TempDir dir;
  ASSERT_TRUE(sox_sine(dir.path() / "s" / "a.wav", 440.0, 0.2));
  write_text(dir.path() / "s" / "instrument.json",
             manifest_json("s", {articulation_json(
                                    "a", "sustain",
                                    {zone_json(60, 0, 127, {layer_json(1, 127, {take_json("a.wav")})})})}));
  auto t1 = std::make_shared<LoadTarget>(), t2 = std::make_shared<LoadTarget>();
  // This call does not wait and the next one does. Whether the first job is still running or
  // already done by then, both targets must end up with the same object.
  instrument_start_load(t1, dir.path() / "s", 48000.0, false);
  instrument_start_load(t2, dir.path() / "s", 48000.0, true);
  load_wait(*t1);
  ASSERT_TRUE(t1->instrument.load());
  EXPECT_EQ(t1->instrument.load().get(), t2->instrument.load().get());

  write_text(dir.path() / "bad" / "instrument.json", "{");
  auto t3 = std::make_shared<LoadTarget>();
  instrument_start_load(t3, dir.path() / "bad", 48000.0, true);
  EXPECT_FALSE(t3->instrument.load());
  const LoadStatus st = load_status(t3->wanted_key.load());
  EXPECT_EQ(st.state, LoadStatus::State::Failed);
  EXPECT_NE(st.message.find("is not a valid instrument"), std::string::npos);
}

TEST(LoadRegistry, ABuildThatThrowsBecomesAFailedLoad) {
  TempDir dir;
  write_text(dir.path() / "t" / "instrument.json", "{}");
  // The hook serves the whole registry, so it is removed below once the waiting load has returned;
  // left in place it would fail the loads of later tests.
  load_registry_set_build_hook(
      [](const fs::path&, double, uint64_t, LoadProgress&) -> Result<LoadedInstrument> {
        throw std::runtime_error("decoder exploded");
      });
  auto t = std::make_shared<LoadTarget>();
  instrument_start_load(t, dir.path() / "t", 48000.0, true);
  load_registry_set_build_hook(nullptr);
  const LoadStatus st = load_status(t->wanted_key.load());
  ASSERT_EQ(st.state, LoadStatus::State::Failed);
  EXPECT_EQ(st.message, "could not load " + (dir.path() / "t").string() + ": decoder exploded");
}

TEST(LoadRegistry, KeepsTheTwoMostRecentlyUsedIdleInstruments) {
  TempDir dir;
  // Weak pointers, since strong ones would keep the instruments in use and hide whether the
  // registry let them go.
  std::vector<std::weak_ptr<const LoadedInstrument>> seen;
  for (const char* name : {"A", "B", "C", "D"}) {
    write_text(dir.path() / name / "instrument.json", "{}");
    // The target dies at the end of the pass, which leaves its instrument idle.
    auto t = std::make_shared<LoadTarget>();
    instrument_start_load(t, dir.path() / name, 48000.0, true);
    seen.push_back(t->instrument.load());
  }
  // D's request evicted A only; B and C stay decoded, D is held by the registry.
  EXPECT_TRUE(seen[0].expired());
  EXPECT_FALSE(seen[1].expired());
  EXPECT_FALSE(seen[2].expired());
  EXPECT_FALSE(seen[3].expired());
}

TEST(LoadRegistry, JobStress) {
  TempDir dir;
  write_text(dir.path() / "x" / "instrument.json", "{}");
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < 8; ++i) {
    // Each thread has its own target but asks for the same key; whichever starts the job, each
    // call must return with its target filled.
    threads.emplace_back([&] {
      auto t = std::make_shared<LoadTarget>();
      instrument_start_load(t, dir.path() / "x", 96000.0, true);
      if (t->instrument.load()) ++ready;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ready.load(), 8);
}

}  // namespace
}  // namespace vq
