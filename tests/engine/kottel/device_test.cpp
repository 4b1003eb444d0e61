// The drum-kit device playing kits written by the tests: levels, pad lookup, velocity layers and their
// crossfade, round robins, choke groups, mics, humanize, offline start, allocation-free playing and the
// updates a playing device takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "engine/kottel/kit_loader.h"
#include "engine/kottel/pack_installer.h"
#include "engine/tap.h"
#include "tests/engine/framework/alloc_count.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/support/folder_opens.h"
#include "tests/support/signals.h"

namespace vq::kottel_test {
namespace {

class KottelDevice : public ::testing::Test {
 protected:
  void SetUp() override { write_test_kit(dir_.path() / "kit"); }
  std::filesystem::path kit() const { return dir_.path() / "kit"; }
  test::TempDir dir_;
  // Kits that are not found are fetched: from an empty local pack folder, never the network.
  test::ScopedEnv kits_{"VELQUOR_KITS_DIR", (dir_.path() / "kits").string()};
  test::ScopedEnv packs_{"VELQUOR_PACKS_URL", "file://" + (dir_.path() / "no-packs").string() + "/"};
};

TEST_F(KottelDevice, ANotePlaysItsPadAtTheKitBusLevel) {
  for (const double level_db : {-3.0, 0.0, -12.0}) {
    auto d = make_kottel(state_for(kit()), {{"level_db", level_db}});
    const Block b = run(*d, 256, {note_on(0, 38, 100)});
    // The snare is close-mic only: 0.3 through a centred pan (gain 1) and the kit level.
    EXPECT_NEAR(b.l[10], 0.3f * db(level_db), 1e-4) << level_db;
    EXPECT_NEAR(b.r[10], 0.3f * db(level_db), 1e-4) << level_db;
    EXPECT_NEAR(b.l[0], 0.3f * db(level_db), 1e-4) << "a hit at frame 0 sounds at frame 0";
  }
}

TEST_F(KottelDevice, UnmappedNotesAreSilentAndGeneralMidiNeighboursFallBack) {
  auto d = make_kottel(state_for(kit()), {{"level_db", 0.0}});
  for (const uint8_t note : {37, 60, 0, 127}) {
    const Block b = run(*d, 128, {note_on(0, note, 100)});
    EXPECT_TRUE(std::all_of(b.l.begin(), b.l.end(), [](float v) { return v == 0.0f; })) << int(note);
  }
  // 35 has no pad and stands for the kick on 36: the kick's first round robin of its top layer.
  const Block b = run(*d, 128, {note_on(0, 35, 100)});
  EXPECT_NEAR(b.l[5], 0.2f * 1.25f, 1e-4);
  EXPECT_EQ(d->tap()->slot(5), 36.0f);
}

TEST_F(KottelDevice, VelocityPicksTheLayerAndTheCrossfadeBlendsItsNeighbour) {
  struct Case {
    uint8_t velocity;
    double xfade;
    float layer;  // Tap slot 6
    float level;  // both mics
  };
  const float x = (64.0f - 63.5f) / 8.0f + 0.5f;
  const Case cases[] = {
      {1, 0, 0, 0.10f * 1.25f},
      {63, 0, 0, 0.10f * 1.25f},
      {64, 0, 1, 0.20f * 1.25f},
      {127, 0, 1, 0.20f * 1.25f},
      {64, 8, 1, (std::sqrt(x) * 0.20f + std::sqrt(1.0f - x) * 0.10f) * 1.25f},
      {100, 8, 1, 0.20f * 1.25f},  // far from the border: no crossfade
  };
  for (const Case& c : cases) {
    auto d = make_kottel(state_for(kit()), {{"level_db", 0.0}, {"layer_xfade", c.xfade}});
    const Block b = run(*d, 64, {note_on(0, 36, c.velocity)});
    EXPECT_EQ(d->tap()->slot(6), c.layer) << int(c.velocity) << " xfade " << c.xfade;
    EXPECT_NEAR(b.l[3], c.level, 1e-4) << int(c.velocity) << " xfade " << c.xfade;
  }
}

TEST_F(KottelDevice, OneVelocityStepAcrossTheLayerEdgeNeverDropsTheLevel) {
  // With velocity sensitivity each layer is quieter below its top velocity. Velocity 64 starts the
  // louder layer: in a crossfade or at a hard switch it sounds at least as loud as 63, and close to it.
  const std::string sens = R"(,"pads":{"36":{"vel_sens":0.75}})";
  const auto level = [&](double xfade, uint8_t vel) {
    auto d = make_kottel(state_for(kit(), sens), {{"level_db", 0.0}, {"layer_xfade", xfade}});
    return run(*d, 64, {note_on(0, 36, vel)}).l[3];
  };
  for (const double xfade : {0.0, 4.0, 8.0, 16.0, 32.0}) {
    const float below = level(xfade, 63), above = level(xfade, 64);
    EXPECT_GE(above, below) << "xfade " << xfade;
    EXPECT_LT(20.0f * std::log10(above / below), 1.0f) << "xfade " << xfade;
  }
}

TEST_F(KottelDevice, PolyphonyStealsAVoiceThatCannotBeHeardBeforeAnAudibleOne) {
  // The snare rings; then the kick and the closed hat, which cannot be heard (or barely), fill the
  // polyphony of 4 and a fifth hit steals one voice. The snare must keep sounding.
  struct Case {
    const char* pads;
    float quiet;  // level of each kick and hat voice in the output
  };
  const Case cases[] = {
      {R"({"36":{"mute":1},"42":{"mute":1}})", 0.0f},
      {R"({"38":{"solo":1}})", 0.0f},
      {R"({"36":{"level_db":-48},"42":{"level_db":-48}})", db(-48)},
  };
  for (const Case& c : cases) {
    auto d = make_kottel(state_for(kit(), std::string(R"(,"pads":)") + c.pads),
                         {{"level_db", 0.0}, {"polyphony", 4.0}});
    run(*d, 64, {note_on(0, 38, 100)});
    for (const uint8_t note : {36, 36, 42, 36}) run(*d, 64, {note_on(0, note, 100)});
    const Block b = run(*d, 512);
    // After the 4 ms steal fade: the snare, the two newer kicks (0.21 and 0.22 on two mics) and the hat, or
    // without the snare if it was stolen.
    const float kicks = (0.21f + 0.22f) * 1.25f * c.quiet, hat = 0.4f * c.quiet;
    EXPECT_NEAR(b.l[500], 0.3f + kicks + hat, 1e-3) << c.pads;
  }
}

// Two pads struck in one frame at the polyphony limit: the second stole the first before it sounded,
// since a voice not yet rendered had no level. Both must sound, as when they land a frame apart.
TEST_F(KottelDevice, TwoHitsInOneFrameAtThePolyphonyLimitBothSound) {
  const auto after = [&](uint32_t second_at) {
    auto d = make_kottel(state_for(kit()), {{"level_db", 0.0}, {"polyphony", 2.0}});
    run(*d, 64, {note_on(0, 36, 100)});
    run(*d, 64, {note_on(0, 42, 100)});
    run(*d, 64, {note_on(0, 38, 100), note_on(second_at, 36, 100)});
    return run(*d, 512).l[500];
  };
  const float apart = after(1);
  EXPECT_GT(apart, 0.3f);  // the snare and a kick
  EXPECT_NEAR(after(0), apart, 1e-3);
}

std::vector<int> round_robins_played(Device& d, int hits) {
  std::vector<int> played;
  for (int i = 0; i < hits; ++i) {
    run(d, 32, {note_on(0, 36, 100)});
    played.push_back(static_cast<int>(d.tap()->slot(7)));
  }
  return played;
}

TEST_F(KottelDevice, RoundRobinsCycleDrawWithoutRepeatsOrStayOnTheFixedHit) {
  {
    auto d = make_kottel(state_for(kit()));
    EXPECT_EQ(round_robins_played(*d, 7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  }
  {
    auto d = make_kottel(state_for(kit()), {{"rr_mode", 1.0}});
    const std::vector<int> played = round_robins_played(*d, 60);
    for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]) << i;
    EXPECT_EQ(std::set<int>(played.begin(), played.end()), (std::set<int>{0, 1, 2}));
  }
  {
    auto d = make_kottel(state_for(kit(), R"(,"pads":{"36":{"hit":2}})"));
    EXPECT_EQ(round_robins_played(*d, 4), (std::vector<int>{1, 1, 1, 1}));
  }
}

TEST_F(KottelDevice, AChokeGroupSilencesTheOtherPadWithinItsFade) {
  auto d = make_kottel(state_for(kit()), {{"level_db", 0.0}});
  run(*d, 256, {note_on(0, 46, 100)});  // the open hat rings
  const Block b = run(*d, 512, {note_on(0, 42, 100)});
  EXPECT_GT(b.l[0], 0.4f) << "both hats at the closed hat's first frame";
  // 2.5 ms at 48 kHz is 120 frames; afterwards only the closed hat sounds.
  for (size_t i = 121; i < 512; ++i) ASSERT_NEAR(b.l[i], 0.4f, 1e-4) << i;
  // Hits of the same pad do not choke each other.
  const Block again = run(*d, 256, {note_on(0, 42, 100)});
  EXPECT_NEAR(again.l[200], 0.8f, 1e-4);
}

// A pad's compressor and transient shaper let go over the silence after a hit cut off at full level
// (choked, or a sample that stops): struck seconds later the pad plays as a fresh device's first hit.
// They held the cut-off hit's levels: the compressed hat came back at 0.06 against 0.29.
TEST_F(KottelDevice, APadStruckLongAfterACutOffHitPlaysAsAFirstHit) {
  const char* pads[] = {
      R"("comp_threshold_db":-30,"comp_ratio":8,"comp_attack_ms":1)",
      R"("trans_attack_db":12,"trans_sustain_db":-12)",
      R"("comp_threshold_db":-30,"comp_ratio":8,"trans_attack_db":-6,"trans_sustain_db":9)"};
  constexpr uint32_t kBlock = 64;
  constexpr size_t kAgain = 48000 * 12, kSpan = 4800;
  for (const char* pad : pads) {
    for (const bool choke : {true, false}) {
      SCOPED_TRACE(std::string(pad) + (choke ? ", choked" : ", to the sample's end"));
      auto d = make_kottel(state_for(kit(), std::string(R"(,"pads":{"46":{)") + pad + "}}"),
                           {{"level_db", 0.0}, {"room", 0.0}});
      auto fresh = make_kottel(state_for(kit(), std::string(R"(,"pads":{"46":{)") + pad + "}}"),
                               {{"level_db", 0.0}, {"room", 0.0}});
      std::vector<float> again, first;
      for (size_t at = 0; at < kAgain + kSpan; at += kBlock) {
        std::vector<BlockEvent> events;
        if (at == 0 || at == kAgain) events.push_back(note_on(0, 46, 100));
        if (choke && at == 4800) events.push_back(note_on(0, 42, 100));
        const Block b = run(*d, kBlock, events);
        if (at >= kAgain) again.insert(again.end(), b.l.begin(), b.l.end());
        if (at < kSpan) {
          const Block f =
              run(*fresh, kBlock,
                  at == 0 ? std::vector<BlockEvent>{note_on(0, 46, 100)} : std::vector<BlockEvent>{});
          first.insert(first.end(), f.l.begin(), f.l.end());
        }
      }
      ASSERT_GT(test::peak(first), 0.05f);
      float apart = 0.0f;
      for (size_t i = 0; i < kSpan; ++i) apart = std::max(apart, std::fabs(again[i] - first[i]));
      EXPECT_LT(apart, 1e-4f);
    }
  }
}

TEST_F(KottelDevice, MicMuteAndPanComeFromTheState) {
  struct Case {
    const char* mics;
    float left, right;
  };
  const float close = 0.2f, room = 0.05f;
  const Case cases[] = {
      {"{}", close + room, close + room},
      {R"({"room":{"mute":1}})", close, close},
      {R"({"close":{"pan":-1}})", close * std::sqrt(2.0f) + room, room},
      {R"({"close":{"level_db":-6},"room":{"pan":1}})", close * db(-6),
       close * db(-6) + room * std::sqrt(2.0f)},
      // Values a hand-edited state may hold are limited to the mic table: no infinite gain.
      {R"({"close":{"level_db":1e308}})", close * db(12) + room, close * db(12) + room},
  };
  for (const Case& c : cases) {
    auto d = make_kottel(state_for(kit(), std::string(R"(,"mics":)") + c.mics), {{"level_db", 0.0}});
    const Block b = run(*d, 64, {note_on(0, 36, 100)});
    EXPECT_NEAR(b.l[4], c.left, 1e-4) << c.mics;
    EXPECT_NEAR(b.r[4], c.right, 1e-4) << c.mics;
  }
}

TEST_F(KottelDevice, PadValuesOutOfRangeInTheStateAreLimited) {
  auto d =
      make_kottel(state_for(kit(), R"(,"pads":{"38":{"level_db":1e308,"pan":-7}})"), {{"level_db", 0.0}});
  const Block b = run(*d, 64, {note_on(0, 38, 100)});
  EXPECT_NEAR(b.l[4], 0.3f * db(12) * std::sqrt(2.0f), 1e-3);
  EXPECT_NEAR(b.r[4], 0.0f, 1e-6);
}

// A round robin's gain in a hand-edited kit.json is held to the kit level's range: at 1000 dB a hit
// came out infinite.
TEST_F(KottelDevice, ARoundRobinGainOutOfRangeIsLimited) {
  const std::pair<const char*, float> cases[] = {
      {"-20", db(-20)}, {"40", db(40)},   {"48", db(48)},
      {"1000", db(48)}, {"3e38", db(48)}, {"-3e38", db(-48)},
  };
  int n = 0;
  for (const auto& [gain_db, gain] : cases) {
    const auto folder = dir_.path() / ("gain-" + std::to_string(n++));
    write_level(folder / "k.wav", 0.001f, 4800);
    const std::string rr = R"({"files":{"main":"k.wav"},"gain_db":)" + std::string(gain_db) + "}";
    test::write_file(folder / "kit.json", R"({"id":"g","name":"G","pads":[{"note":36,"name":"Kick",
      "settings":{"vel_sens":0},"layers":[{"vel":[1,127],"rr":[)" +
                                              rr + "]}]}]}");
    auto d = make_kottel(state_for(folder), {{"level_db", 0.0}});
    const Block b = run(*d, 256, {note_on(0, 36, 100)});
    EXPECT_TRUE(std::all_of(b.l.begin(), b.l.end(), [](float v) { return std::isfinite(v); })) << gain_db;
    EXPECT_NEAR(b.l[8], 0.001f * gain, 1e-4f * 0.001f * gain) << gain_db;
  }
}

TEST_F(KottelDevice, HumanizeDelaysEachHitWithinItsRange) {
  auto d = make_kottel(state_for(kit()), {{"humanize_ms", 10.0}});
  std::set<size_t> onsets;
  for (int hit = 0; hit < 30; ++hit) {
    run(*d, 24000);  // let the previous hit end
    const Block b = run(*d, 1024, {note_on(0, 38, 100)});
    const auto first = std::find_if(b.l.begin(), b.l.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, b.l.end());
    const size_t at = static_cast<size_t>(first - b.l.begin());
    EXPECT_LT(at, 480u) << "10 ms at 48 kHz";
    onsets.insert(at);
  }
  EXPECT_GT(onsets.size(), 10u) << "the delays vary";
}

TEST_F(KottelDevice, AMissingKitStaysSilentAndIsFetchedByIdOrFolderName) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kit":null,"kit_id":"no-such-kit-anywhere"})", "no-such-kit-anywhere"},
      {R"({"kit":"/nowhere/lost-folder-kit","kit_id":null})", "lost-folder-kit"},
  };
  for (const auto& [state, fetched] : cases) {
    auto d = make_kottel(std::string(state));
    const Block b = run(*d, 256, {note_on(0, 36, 100)});
    EXPECT_TRUE(std::all_of(b.l.begin(), b.l.end(), [](float v) { return v == 0.0f; })) << state;
    EXPECT_EQ(d->tap()->slot(4), 0.0f) << "no kit requested";
    std::optional<PackStatus> s;
    for (int i = 0; i < 500 && !(s && s->stage == "failed"); ++i) {
      s = pack_install_status(fetched);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(s) << "the kit's pack was asked for: " << fetched;
    EXPECT_EQ(s->stage, "failed") << "no pack server holds it";
  }
}

TEST_F(KottelDevice, TheSameStateRendersBitIdenticallyOnASecondDevice) {
  const std::string state = state_for(kit(), R"(,"pads":{"36":{"eq_low_db":6,"drive":0.4,"comp_ratio":4}})");
  const ParamMap params{{"glue", 0.5}, {"room", 0.3}, {"bus_drive", 0.2}, {"bus_air_db", 3.0}};
  std::vector<float> first, second;
  for (auto* out : {&first, &second}) {
    auto d = make_kottel(state, params);
    for (int block = 0; block < 8; ++block) {
      const Block b = run(*d, 512,
                          block % 3 == 0 ? std::vector<BlockEvent>{note_on(7, 36, 90), note_on(300, 38, 60)}
                                         : std::vector<BlockEvent>{});
      out->insert(out->end(), b.l.begin(), b.l.end());
      out->insert(out->end(), b.r.begin(), b.r.end());
    }
  }
  EXPECT_EQ(first, second);
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](float v) { return v != 0.0f; }));
}

// An update worked out for the state a device plays reaches it as it plays: the next hit takes the pad
// and mic values of the new state. One worked out from another state (a rebuild overtook it) is refused
// and changes nothing; a mic muted, which changes what is loaded, gets none.
TEST_F(KottelDevice, AnUpdateReachesOnlyADevicePlayingTheStateItWasMadeFrom) {
  // The kick on its first round robin (0.2 close, 0.05 room) whatever it played before.
  const std::string s0 = state_for(kit(), R"(,"pads":{"36":{"hit":1}})");
  const std::string s1 =
      state_for(kit(), R"(,"pads":{"36":{"hit":1,"level_db":-12}},"mics":{"room":{"pan":1}})");
  const std::string s2 = state_for(kit(), R"(,"pads":{"36":{"hit":1,"level_db":-6}})");
  EXPECT_EQ(
      kottel_update_message(s0, state_for(kit(), R"(,"pads":{"36":{"hit":1}},"mics":{"room":{"mute":1}})")),
      nullptr);
  const float close = 0.2f, room = 0.05f;
  const auto hit = [](Device& d) {
    for (int i = 0; i < 30; ++i) (void)run(d, 1024);  // past the last hit's 0.5 s
    const Block b = run(d, 64, {note_on(0, 36, 100)});
    return std::make_pair(b.l[4], b.r[4]);
  };
  auto d = make_kottel(s0, {{"level_db", 0.0}});
  const auto stale = kottel_update_message(s2, s1);
  ASSERT_NE(stale, nullptr);
  EXPECT_FALSE(d->handle_message(*stale));
  EXPECT_NEAR(hit(*d).first, close + room, 1e-4);
  const auto update = kottel_update_message(s0, s1);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(d->handle_message(*update));
  EXPECT_FALSE(d->handle_message(*update)) << "the device plays s1 now";
  const auto [left, right] = hit(*d);
  EXPECT_NEAR(left, close * db(-12), 1e-4);
  EXPECT_NEAR(right, (close + room * std::sqrt(2.0f)) * db(-12), 1e-4);
  auto built = make_kottel(s1, {{"level_db", 0.0}});
  EXPECT_EQ(hit(*built), std::make_pair(left, right)) << "as a device built from s1";
}

TEST_F(KottelDevice, PlayingAndSwitchingKitsNeitherAllocatesNorFreesOnTheAudioThread) {
  write_test_kit(dir_.path() / "other");
  auto d =
      make_kottel(state_for(kit()), {{"glue", 0.4}, {"room", 0.5}, {"parallel", 0.3}, {"bus_drive", 0.3}});
  run(*d, 512, {note_on(0, 36, 100)});  // warm every chain once
  d->load_state(state_for(dir_.path() / "other", R"(,"pads":{"36":{"drive":0.5,"eq_high_db":4}})"));
  std::vector<float> l(512), r(512);
  std::vector<BlockEvent> events(3);
  ProcessContext ctx;
  ctx.events = events;
  const test::AllocationScope scope;
  AllocationProbe probe;
  for (int block = 0; block < 40; ++block) {
    events[0] = note_on(0, 36, static_cast<uint8_t>(20 + block));
    events[1] = note_on(100, 42, 90);
    events[2] = note_on(200, 46, 90);
    d->process(l, r, ctx);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(probe.frees(), 0u);
}

TEST_F(KottelDevice, ASwitchedKitIsKeptWhileItsVoicesFadeAndLetGoOfOffTheAudioThreadAfter) {
  write_test_kit(dir_.path() / "other");
  auto d = make_kottel(state_for(kit()));
  const std::shared_ptr<KitSlot> slot = kottel_kit_slot(*d);
  std::vector<float> l(128), r(128);
  std::vector<BlockEvent> hit{note_on(0, 36, 100)};
  uint64_t allocations = 0, frees = 0;
  const auto block = [&](bool with_hit) {
    ProcessContext ctx;
    if (with_hit) ctx.events = hit;
    AllocationProbe probe;
    d->process(l, r, ctx);
    allocations += probe.allocations();
    frees += probe.frees();
  };
  const std::string states[] = {state_for(dir_.path() / "other"), state_for(kit())};
  for (int round = 0; round < 6; ++round) {
    block(true);  // a voice of the current kit is sounding at the switch
    d->load_state(states[round % 2]);
    kit_wait_ready(*slot);
    ASSERT_EQ(slot->kit.retired_count(), 1u) << round;
    block(false);
    slot->kit.collect();
    EXPECT_EQ(slot->kit.retired_count(), 1u) << "the fading voice still reads the old kit, round " << round;
    for (int i = 0; i < 8; ++i) block(false);
    slot->kit.collect();
    EXPECT_EQ(slot->kit.retired_count(), 0u) << round;
    EXPECT_EQ(slot->kit.current()->folder, round % 2 == 0 ? dir_.path() / "other" : kit());
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
}

TEST_F(KottelDevice, ALoadedKitIsSharedByDevicesAskingForTheSameKey) {
  auto a = make_kottel(state_for(kit()));
  auto b = make_kottel(state_for(kit()));
  const auto ka = kottel_kit_slot(*a)->kit.current();
  const auto kb = kottel_kit_slot(*b)->kit.current();
  ASSERT_NE(ka, nullptr);
  EXPECT_EQ(ka, kb);
  EXPECT_EQ(kit_cache_status(ka->key).state, KitCacheStatus::State::Loaded);
}

// A sample file that was not there when its kit loaded (a drive not mounted yet, a file moved away and
// back) played silence, or another round robin, in every device built from that state until the host
// process ended: the cache went on handing out the kit that had missed it.
TEST_F(KottelDevice, AKitThatMissedAFilePlaysItOnceTheFileIsBack) {
  const std::filesystem::path drive = dir_.path() / "drive";
  write_level(drive / "mine.wav", 0.35f, 24000);
  struct Case {
    const char* what;
    std::string rest;  // of the state, after the kit
    std::vector<std::string> files;
    uint8_t note;
    float missing, back;  // the hit's level without the files and with them
  };
  const Case cases[] = {
      {"a pad's only sample", "", {"samples/snare.wav"}, 38, 0.0f, 0.3f},
      {"a round robin",
       R"(,"pads":{"36":{"hit":1}})",
       {"samples/kick_l1_r0_close.wav", "samples/kick_l1_r0_room.wav"},
       36,
       0.21f * 1.25f,
       0.20f * 1.25f},
      {"a user sample",
       R"(,"samples":[{"note":60,"file":")" + (drive / "mine.wav").string() +
           R"(","mode":"replace"}],"pads":{"60":{"vel_sens":0}})",
       {(drive / "mine.wav").string()},
       60,
       0.0f,
       0.35f},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path folder = dir_.path() / ("kit" + std::to_string(++n));  // a key of its own
    write_test_kit(folder);
    const std::string state = state_for(folder, c.rest);
    for (const auto& f : c.files) std::filesystem::rename(folder / f, (folder / f).string() + ".away");
    auto held = make_kottel(state, {{"level_db", 0.0}});  // goes on holding the kit that missed them
    EXPECT_NEAR(run(*held, 64, {note_on(0, c.note, 100)}).l[10], c.missing, 1e-4) << c.what;
    for (const auto& f : c.files) std::filesystem::rename((folder / f).string() + ".away", folder / f);
    auto again = make_kottel(state, {{"level_db", 0.0}});
    auto second = make_kottel(state, {{"level_db", 0.0}});
    EXPECT_NEAR(run(*again, 64, {note_on(0, c.note, 100)}).l[10], c.back, 1e-4) << c.what;
    EXPECT_NEAR(run(*second, 64, {note_on(0, c.note, 100)}).l[10], c.back, 1e-4) << c.what;
    EXPECT_EQ(kottel_kit_slot(*again)->kit.current(), kottel_kit_slot(*second)->kit.current())
        << c.what << ": loaded once again, then shared";
    EXPECT_TRUE(kottel_kit_slot(*again)->kit.current()->errors.empty()) << c.what;
  }
}

// A project whose kit folder moved names the kit by its id: the state load lists the library to find it,
// and the kit it opens is the one found then, not a second listing's.
TEST_F(KottelDevice, AKitNamedByItsIdIsFoundWithOneListingOfTheLibrary) {
  const std::filesystem::path kits = dir_.path() / "kits";
  write_test_kit(kits / "test-kit");
  test::write_file(kits / "other" / "kit.json", R"({"id":"other","name":"Other"})");
  test::FolderOpens opens({kits / "other"});
  ASSERT_EQ(opens.watched(), 1u);
  auto d = make_kottel(state_for(dir_.path() / "moved" / "test-kit"), {{"level_db", 0.0}});
  const auto loaded = kottel_kit_slot(*d)->kit.current();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->folder, kits / "test-kit");
  EXPECT_NEAR(run(*d, 64, {note_on(0, 38, 100)}).l[10], 0.3f, 1e-4);
  EXPECT_EQ(opens.take("kit.json"), 1u) << "each listing reads every kit.json";
}

// A sample the kit could not read when it loaded, made readable with its write time and size as they were
// (a chmod, a copy that keeps the times): the cache went on handing out the kit that had missed it.
TEST_F(KottelDevice, AMissedFileMadeReadableWithItsWriteTimeAndSizeKeptIsReadAgain) {
  const std::filesystem::path snare = kit() / "samples" / "snare.wav";
  const std::string good = test::read_file(snare);
  const auto written = std::filesystem::last_write_time(snare);
  test::write_file(snare, "JUNK" + good.substr(4));  // the same size, no longer audio
  std::filesystem::last_write_time(snare, written);
  const FileStamp stamp = file_stamp(snare);
  auto missed = make_kottel(state_for(kit()), {{"level_db", 0.0}});
  ASSERT_EQ(run(*missed, 64, {note_on(0, 38, 100)}).l[10], 0.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the step of the file system's clock
  test::write_file(snare, good);
  std::filesystem::last_write_time(snare, written);
  ASSERT_EQ(file_stamp(snare), stamp);
  auto again = make_kottel(state_for(kit()), {{"level_db", 0.0}});
  EXPECT_NEAR(run(*again, 64, {note_on(0, 38, 100)}).l[10], 0.3f, 1e-4);
}

// Only a kit that missed files looks at the disk again, and only those files: a kit that read them all,
// or whose unreadable file is unchanged, is the one the cache already holds.
TEST_F(KottelDevice, AKitIsReusedWhileTheFilesItMissedAreUnchanged) {
  test::write_file(kit() / "samples" / "hat.wav", "not audio");
  std::shared_ptr<const LoadedKit> first;
  {
    auto d = make_kottel(state_for(kit()));
    first = kottel_kit_slot(*d)->kit.current();
  }
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->errors.size(), 2u) << "both hats name the broken file";
  EXPECT_EQ(kottel_kit_slot(*make_kottel(state_for(kit())))->kit.current(), first);

  write_test_kit(dir_.path() / "whole");
  const auto complete = kottel_kit_slot(*make_kottel(state_for(dir_.path() / "whole")))->kit.current();
  ASSERT_NE(complete, nullptr);
  EXPECT_TRUE(complete->errors.empty());
  EXPECT_EQ(kottel_kit_slot(*make_kottel(state_for(dir_.path() / "whole")))->kit.current(), complete);
}

// A bus band turned up from flat starts from cleared states: its gain glides in small steps, whatever the
// host's block. A block's first step (+4.2 dB of a +12 dB Air) ticked at 15 times the signal's own step.
TEST_F(KottelDevice, ABusBandTurnedUpFromFlatDoesNotTick) {
  for (const uint32_t block : {64u, 256u, 1024u}) {
    for (const char* band : {"bus_air_db", "bus_presence_db", "bus_low_db"}) {
      auto d = make_kottel(state_for(kit()));
      std::vector<float> out;
      const auto play = [&](uint32_t frames, std::vector<BlockEvent> events) {
        for (uint32_t at = 0; at < frames; at += block) {
          std::vector<BlockEvent> here;
          for (const BlockEvent& e : events)
            if (e.offset >= at && e.offset < at + block)
              here.push_back({e.offset - at, e.status, e.data1, e.data2, 3});
          const Block b = run(*d, block, here);
          out.insert(out.end(), b.l.begin(), b.l.end());
        }
      };
      play(4096, {note_on(0, 46, 100)});  // the open hat: a steady 0.4 for a second
      ParamMap p = builtin_default_params("kottel");
      p[band] = 12.0;
      d->set_params(p);
      const size_t changed = out.size();
      play(8192, {});
      float worst = 0.0f;
      for (size_t i = changed; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - out[i - 1]));
      EXPECT_LT(worst, 0.02f) << band << " in blocks of " << block;
    }
  }
}

// A pad's EQ rings out after its last voice ends, and a later hit starts clean: the chain stopped with
// the voice, the ring of a low bell stepped to 0 at the end of that call (0.05, -25 dB under the peak)
// and came back stale on the next hit's first frame. All Sound Off silences the ring with the voices,
// within 4 ms, and a host's reset the bus EQ's ring too (a low shelf at +12 dB thumped at 0.4 with no
// note playing).
TEST_F(KottelDevice, AnEqRingsOutAfterItsLastVoiceAndAllSoundOffOrAResetSilencesIt) {
  const std::filesystem::path folder = dir_.path() / "kick";
  const size_t len = 19200;  // 0.4 s of 55 Hz decaying by 60 dB
  std::vector<std::vector<float>> ch{std::vector<float>(len)};
  for (size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i);
    ch[0][i] =
        static_cast<float>(0.8 * std::exp(-6.9078 * t / len) * std::sin(2.0 * M_PI * 55.0 * t / 48000.0));
  }
  std::filesystem::create_directories(folder);
  ASSERT_EQ(wav_write(folder / "k.wav", ch, 48000.0), std::nullopt);
  test::write_file(folder / "kit.json", R"({"id":"kick-kit","name":"Kick Kit","mics":["close"],"pads":[
    {"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"close":"k.wav"}}]}],"settings":{"vel_sens":0}}]})");
  const auto state = [&](const std::string& pad) {
    return R"({"kit":")" + folder.string() + R"(","kit_id":"kick-kit","pads":{"36":{)" + pad + "}}}";
  };
  constexpr uint32_t kBlock = 64;
  constexpr size_t kAgain = 48000 * 3;  // the second hit, long after the ring has died away
  // The left output of `frames` frames of the pad with a ringing bell, struck at `hits` (block starts),
  // All Sound Off at `off` (none past the end).
  const auto play = [&](const std::vector<size_t>& hits, size_t off, size_t frames) {
    auto d =
        make_kottel(state(R"("eq_on":1,"eq_mid1_hz":50,"eq_mid1_q":8,"eq_mid1_db":18)"), {{"room", 0.0}});
    d->settle();
    std::vector<float> out;
    for (size_t at = 0; at < frames; at += kBlock) {
      std::vector<BlockEvent> events;
      if (std::find(hits.begin(), hits.end(), at) != hits.end()) events.push_back(note_on(0, 36, 127));
      if (at == off) events.push_back(BlockEvent{0, 0xB0, 120, 0, 3});
      const Block b = run(*d, kBlock, events);
      out.insert(out.end(), b.l.begin(), b.l.end());
    }
    return out;
  };
  // How far the `n` frames from `at` are from the first `n`.
  const auto apart = [](const std::vector<float>& out, size_t at, size_t n) {
    float most = 0.0f;
    for (size_t i = 0; i < n; ++i) most = std::max(most, std::fabs(out[at + i] - out[i]));
    return most;
  };
  {
    const std::vector<float> out = play({0, kAgain}, SIZE_MAX, kAgain + len);
    const float ringing = test::max_second_difference(out, 0, len);
    EXPECT_LT(test::max_second_difference(out, len - 4800, kAgain), 1.5f * ringing);
    EXPECT_LT(apart(out, kAgain, len), 1e-6f);
  }
  // All Sound Off while the voice sounds and in the ring after it; the pad struck again later plays as a
  // fresh device's first hit (a voice left over from the fade restarted the EQ's glide: 2 dB low).
  for (const size_t off : {size_t{9600}, len + 960}) {
    const std::vector<float> out = play({0, kAgain}, off, kAgain + len);
    EXPECT_GT(test::peak(std::span<const float>(out).subspan(off - 480, 480)), 0.01f) << off;
    EXPECT_EQ(test::peak(std::span<const float>(out).subspan(off + 240, kAgain - off - 240)), 0.0f) << off;
    EXPECT_LT(apart(out, kAgain, 9600), 1e-5f) << off;
  }
  // Struck again within the fade: what still sounds goes on from where the fade had taken it, without a
  // step, beside a first hit (let go of, the ring the EQ held came back at its full level, 1.7 on a 55 Hz
  // bell; cut off, it stepped to 0).
  {
    constexpr size_t kHit = 9600 + 64;
    const std::vector<float> out = play({0, kHit}, 9600, kHit + len);
    const std::vector<float> fresh = play({0}, SIZE_MAX, 4800);
    float step = 0.0f, steady = 0.0f, left = 0.0f, before = 0.0f;
    for (size_t i = kHit - 32; i < kHit + 32; ++i) step = std::max(step, std::fabs(out[i] - out[i - 1]));
    for (size_t i = 1; i < 4800; ++i) steady = std::max(steady, std::fabs(fresh[i] - fresh[i - 1]));
    for (size_t i = 0; i < 9600; ++i) left = std::max(left, std::fabs(out[kHit + i] - out[i]));
    for (size_t i = kHit - 64; i < kHit; ++i) before = std::max(before, std::fabs(out[i]));
    EXPECT_LT(step, 2.0f * steady);
    EXPECT_LT(left, 1.1f * before);
  }
  auto d = make_kottel(state(""), {{"bus_low_db", 12.0}});
  d->settle();
  for (size_t at = 0; at < 9600; at += kBlock)
    (void)run(*d, kBlock, at == 0 ? std::vector<BlockEvent>{note_on(0, 36, 127)} : std::vector<BlockEvent>{});
  d->reset();
  const Block after = run(*d, 4096);
  EXPECT_EQ(test::peak(after.l), 0.0f);
}

// All Sound Off fades a pad once: sent again during its fade, or followed by a hit on the pad, what still
// sounds never steps back up (both restarted the fade at full level: 0.075 to 0.148 in a frame).
TEST_F(KottelDevice, AllSoundOffFadesOnceWhateverFollowsIt) {
  // The snare's steady 0.3, its hit after the fade coming in over 200 ms; plain and driven (a fade of the
  // drive's output, moved onto its input at the hit, stepped up by 0.09).
  for (const auto& [again, pad] :
       {std::pair{true, ""}, std::pair{false, ""}, std::pair{false, R"(,"drive":0.6,"sat_type":3)"}}) {
    auto d = make_kottel(state_for(kit(), std::string(R"(,"pads":{"38":{"attack_ms":200)") + pad + "}}"),
                         {{"room", 0.0}});
    d->settle();
    std::vector<float> out;
    for (uint32_t at = 0; at < 9600; at += 32) {
      std::vector<BlockEvent> events;
      if (at == 0) events.push_back(note_on(0, 38, 127));
      if (at == 4800) events.push_back(BlockEvent{0, 0xB0, 120, 0, 3});
      if (at == 4896) events.push_back(again ? BlockEvent{0, 0xB0, 120, 0, 3} : note_on(0, 38, 127));
      const Block b = run(*d, 32, events);
      out.insert(out.end(), b.l.begin(), b.l.end());
    }
    ASSERT_GT(out[4790], 0.1f);
    float rise = 0.0f;
    for (size_t i = 4800; i < 5400; ++i) rise = std::max(rise, out[i] - out[i - 1]);
    EXPECT_LT(rise, 1e-3f) << (again ? "All Sound Off twice" : "a hit after it") << pad;
  }
}

// The first hit of a pad whose EQ is on plays through the EQ as set, whatever the host's block: it
// used to glide in from 0 dB by a step per render call (a whole 2048-frame call at 0 dB).
TEST_F(KottelDevice, TheFirstHitOfAPadPlaysThroughItsEqAsSet) {
  for (const double low_db : {12.0, -12.0}) {
    std::vector<float> first;  // the block of 32
    for (const uint32_t block : {32u, 256u, 2048u}) {
      const std::string eq = R"(,"pads":{"46":{"eq_on":1,"eq_low_db":)" + std::to_string(low_db) + "}}";
      auto d = make_kottel(state_for(kit(), eq), {{"level_db", 0.0}});
      std::vector<float> out;
      for (uint32_t at = 0; at < 4096; at += block) {
        const Block b = run(
            *d, block, at == 0 ? std::vector<BlockEvent>{note_on(0, 46, 100)} : std::vector<BlockEvent>{});
        out.insert(out.end(), b.l.begin(), b.l.end());
      }
      // The open hat is a steady 0.4: after the shelf's own settling it sounds at the shelf's gain.
      EXPECT_NEAR(out[1000], 0.4f * db(low_db), 0.02f * 0.4f * db(low_db)) << low_db << " block " << block;
      if (first.empty()) first = out;
      for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(out[i], first[i], 1e-5) << low_db << " block " << block << " at " << i;
    }
  }
}

// A pad value moved by an update while the pad rings glides there, whatever the host's block: a stage
// switched in or out fades with its states warm and an amount eases. The click is the largest second
// difference in the 0.1 s after the update over the larger of the steady one before it and that of a
// device built with the new value, struck alike. Taken at once they clicked: a drive from 0 to 0.1 came
// in through freshly cleared oversamplers (about 2000 times), the compressor's makeup (600) and bypass
// (1900) and the transient shaper's switch jumped, and the EQ stepped its coefficients every 16 frames.
TEST_F(KottelDevice, APadValueMovedOnARingingPadGlidesThere) {
  const std::filesystem::path folder = dir_.path() / "tone";
  {
    std::vector<std::vector<float>> ch(1, std::vector<float>(96000));
    for (size_t i = 0; i < ch[0].size(); ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      ch[0][i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 157.0 * t) * std::exp(-t / 0.6));
    }
    std::filesystem::create_directories(folder);
    ASSERT_EQ(wav_write(folder / "tone.wav", ch, 48000.0), std::nullopt);
    test::write_file(folder / "kit.json", R"({"id":"tone-kit","name":"Tone","mics":["close"],"pads":[
      {"note":49,"name":"Crash","layers":[{"vel":[1,127],"rr":[{"files":{"close":"tone.wav"}}]}],
       "settings":{"vel_sens":0}}]})");
  }
  const auto state = [&](const std::string& set) {
    return R"({"kit":")" + folder.string() + R"(","kit_id":"tone-kit","pads":{"49":{)" + set + "}}}";
  };
  struct Case {
    const char *from, *to;
    double most;
  };
  const Case cases[] = {
      {R"("drive":0)", R"("drive":0.1)", 3},
      {R"("drive":1)", R"("drive":0)", 3},
      {R"("drive":0.4)", R"("drive":0.6)", 3},
      {R"("drive":1,"sat_type":0)", R"("drive":1,"sat_type":1)", 3},
      {R"("comp_ratio":4,"comp_makeup_db":0)", R"("comp_ratio":4,"comp_makeup_db":3)", 3},
      {R"("comp_threshold_db":-30,"comp_ratio":20)", R"("comp_threshold_db":-30,"comp_ratio":1)", 3},
      {R"("trans_sustain_db":12)", R"("trans_sustain_db":0)", 3},
      {R"("trans_attack_db":0)", R"("trans_attack_db":12)", 3},
      {R"("eq_mid2_db":0)", R"("eq_mid2_db":18)", 3},
      {R"("eq_high_db":0)", R"("eq_high_db":18)", 6},
  };
  constexpr size_t kEdit = 24576, kSpan = 4800;
  for (const Case& c : cases) {
    for (const uint32_t block : {1u, 64u, 1024u}) {
      SCOPED_TRACE(std::string(c.from) + " to " + c.to + " in blocks of " + std::to_string(block));
      const auto play = [&](const std::string& s, bool update) {
        auto d = make_kottel(s, {{"level_db", 0.0}});
        std::vector<float> out;
        for (size_t at = 0; at < kEdit + kSpan; at += block) {
          if (update && at == kEdit) {
            const auto m = kottel_update_message(s, state(c.to));
            EXPECT_TRUE(m && d->handle_message(*m));
          }
          const Block b = run(
              *d, block, at == 0 ? std::vector<BlockEvent>{note_on(0, 49, 100)} : std::vector<BlockEvent>{});
          out.insert(out.end(), b.l.begin(), b.l.end());
        }
        return out;
      };
      const std::vector<float> moved = play(state(c.from), true), built = play(state(c.to), false);
      const float steady = std::max(test::max_second_difference(moved, kEdit - 9600, kEdit),
                                    test::max_second_difference(built, kEdit, kEdit + kSpan));
      EXPECT_LT(test::max_second_difference(moved, kEdit, kEdit + kSpan) / steady, c.most);
    }
  }
}

// Values a host sends at the first frame (after an activation, or after a reset that follows use) play
// as loaded ones once the kit settles, as the shell has it do; and a loaded bus EQ is where the first
// hit starts (its gains glided in from flat over 12 ms, 4 dB off in the first 10 ms).
TEST_F(KottelDevice, ValuesSentAtTheFirstFramePlayAsLoadedOnesOnceSettled) {
  const ParamMap cases[] = {
      {{"bus_low_db", 12.0}}, {{"bus_presence_db", -12.0}}, {{"glue", 1.0}}, {{"level_db", -36.0}}};
  const auto hat = [](Device& d) {
    std::vector<float> out;
    for (uint32_t at = 0; at < 4096; at += 256) {
      const Block b =
          run(d, 256, at == 0 ? std::vector<BlockEvent>{note_on(0, 46, 100)} : std::vector<BlockEvent>{});
      out.insert(out.end(), b.l.begin(), b.l.end());
    }
    return out;
  };
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(changes.begin()->first);
    auto loaded = make_kottel(state_for(kit()), changes);
    loaded->settle();
    loaded->reset();
    const std::vector<float> want = hat(*loaded);
    for (const bool after_use : {false, true}) {
      auto sent = make_kottel(state_for(kit()));
      sent->settle();
      sent->reset();
      if (after_use) {
        (void)hat(*sent);
        sent->reset();
      }
      ASSERT_TRUE(test::send_and_settle(*sent, "kottel", {}, changes));
      EXPECT_EQ(hat(*sent), want) << (after_use ? "after a reset" : "after the build");
    }
  }
  // The first hit sounds through the loaded shelf as a later one does (the open hat rings a second).
  auto shelf = make_kottel(state_for(kit()), {{"bus_low_db", 12.0}, {"level_db", 0.0}, {"glue", 0.0}});
  shelf->settle();
  shelf->reset();
  const std::vector<float> first = hat(*shelf);
  for (int i = 0; i < 24; ++i) (void)run(*shelf, 4096);
  const std::vector<float> later = hat(*shelf);
  for (size_t i = 0; i < 480; i += 40) EXPECT_NEAR(first[i], later[i], 1e-3f) << "frame " << i;
}

// A kit saved again over its own folder keeps its files' names; the decoded store must not serve the
// old audio under them while something still holds it (a playing device, the cache's idle kits).
TEST_F(KottelDevice, ASampleReplacedUnderItsNamePlaysItsNewSound) {
  auto playing = make_kottel(state_for(kit()));
  const float old_hit = run(*playing, 256, {note_on(0, 38, 100)}).l[10];
  ASSERT_GT(old_hit, 0.1f);
  const auto before = std::filesystem::last_write_time(kit() / "kit.json");
  write_level(kit() / "samples" / "snare.wav", 0.5f, 24000);
  // Past the file system's clock step, so that the rewrite shows in the write times as a save does.
  std::filesystem::last_write_time(kit() / "kit.json", before + std::chrono::seconds(2));
  std::filesystem::last_write_time(kit() / "samples" / "snare.wav", before + std::chrono::seconds(2));
  auto fresh = make_kottel(state_for(kit()));
  EXPECT_NEAR(run(*fresh, 256, {note_on(0, 38, 100)}).l[10] / old_hit, 0.5f / 0.3f, 1e-3);
}

// A kit folder that is a link names its samples from where the link points: "../shared" beside the real
// folder, not beside the link, as the system opens the path.
TEST(KottelKitFiles, ARelativeSampleIsReadWhereTheSystemFindsIt) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  write_level(dir.path() / "drive/shared/kick.wav", 0.5f, 480);
  write_level(dir.path() / "kits/shared/kick.wav", 0.9f, 960);  // where the text alone would lead
  fs::create_directories(dir.path() / "drive/kit");
  {
    std::ofstream(dir.path() / "drive/kit/kit.json")
        << R"({"id":"linked","name":"Linked","pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],)"
           R"("rr":[{"files":{"main":"../shared/kick.wav"}}]}]}]})";
  }
  const fs::path linked = dir.path() / "kits/linked";
  fs::create_directory_symlink(dir.path() / "drive/kit", linked);
  const Result<Manifest> manifest = parse_kit_manifest(linked);
  ASSERT_TRUE(manifest) << manifest.error();
  const LoadedKit kit = kit_decode_samples(1, linked, *manifest, {}, 48000.0, nullptr);
  ASSERT_TRUE(kit.errors.empty()) << kit.errors.front();
  ASSERT_EQ(kit.pads.size(), 1u);
  const PcmPtr& pcm = kit.pads[0].layers.at(0).round_robins.at(0).mic_samples.at(0);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->frames, 480u);
}

// One file by two spellings, and a pack's shared sample named from two kits: decoded and held once.
TEST(KottelKitFiles, OneFileByAnySpellingIsDecodedOnce) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  write_level(dir.path() / "pack/shared/kick.wav", 0.5f, 480);
  write_level(dir.path() / "pack/a/samples/snare.wav", 0.3f, 480);
  const auto kit_json = [](const char* id, const char* second) {
    return std::string(R"({"id":")") + id + R"(","name":")" + id +
           R"(","pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":"../shared/kick.wav"}}]}]},)"
           R"({"note":38,"name":"Snare","layers":[{"vel":[1,127],"rr":[{"files":{"main":")" +
           second + R"("}}]}]}]})";
  };
  fs::create_directories(dir.path() / "pack/a/sub");
  fs::create_directories(dir.path() / "pack/b");
  std::ofstream(dir.path() / "pack/a/kit.json") << kit_json("a", "./samples/snare.wav");
  std::ofstream(dir.path() / "pack/b/kit.json") << kit_json("b", "../a/sub/../samples/snare.wav");
  const auto load = [&](const char* id) {
    const fs::path folder = dir.path() / "pack" / id;
    const Result<Manifest> manifest = parse_kit_manifest(folder);
    EXPECT_TRUE(manifest) << manifest.error();
    return kit_decode_samples(1, folder, *manifest, {}, 48000.0, nullptr);
  };
  const auto pcm = [](const LoadedKit& kit, size_t pad) {
    return kit.pads.at(pad).layers.at(0).round_robins.at(0).mic_samples.at(0).get();
  };
  const LoadedKit a = load("a");
  const LoadedKit b = load("b");  // while a still holds its samples
  ASSERT_TRUE(a.errors.empty() && b.errors.empty());
  ASSERT_NE(pcm(a, 0), nullptr);
  EXPECT_EQ(pcm(a, 0), pcm(b, 0)) << "../shared/kick.wav from two kits";
  EXPECT_EQ(pcm(a, 1), pcm(b, 1)) << "./samples/snare.wav and ../a/sub/../samples/snare.wav";
}

}  // namespace
}  // namespace vq::kottel_test
