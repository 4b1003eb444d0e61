// The drum-kit commands served by the dispatcher: kit load, mix and kit-bus values, pack installs, and
// the relative number reader.
#include "engine/kottel/kottel_command.h"

#include <gtest/gtest.h>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/kottel/kit_state.h"
#include "engine/util/text.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Runs kit commands by name through the dispatcher against one device snapshot, then checks both
// the reply and what was written back into the snapshot's state and params. A test builds on its
// own earlier commands, because they share that snapshot: loading a kit comes first, and mix, pad,
// mic and sample commands work on the state it left. Failing commands are checked against a copy
// of the state taken just before them. GoogleTest makes a new fixture object per test, so kit
// folders, environment and snapshot don't carry over from one test to the next.
class KottelCommands : public ::testing::Test {
 protected:
  // Two kits are enough for the contrasts below: "mixed" has a pad and two mixes, the first with
  // glue 0.5 and the second with an empty bus, while "plain" has neither pads nor mixes. No state
  // is set, so a test starts with no kit loaded.
  void SetUp() override {
    dir_.write("kits/mixed/kit.json", R"({"id":"mixed","name":"Mixed Kit","pads":[{"note":36,"name":"Kick"}],
      "mixes":[{"name":"Glued","about":"one","bus":{"glue":0.5}},{"name":"Open","about":"two","bus":{}}]})");
    dir_.write("kits/plain/kit.json", R"({"id":"plain","name":"Plain Kit"})");
    snapshot_.kind = "kottel";
    snapshot_.params = builtin_default_params("kottel");
  }
  // The snapshot is handed over to be changed in place, so consecutive calls act like consecutive
  // commands to one device. Arguments must be well-formed JSON, since a parse error would throw
  // here before the dispatcher is reached.
  CommandReply run(std::string_view name, const std::string& args) {
    return dispatch_command(name, Json::parse(args), snapshot_);
  }
  TempDir dir_;
  // Must stay below dir_: members are initialized in declaration order and this one reads
  // dir_.path().
  ScopedEnv kits_{"VELQUOR_KITS_DIR", (dir_.path() / "kits").string()};
  DeviceSnapshot snapshot_;
};

TEST_F(KottelCommands, KitLoadPointsTheStateAtTheKitAndKeepsShapingOnlyWhenAsked) {
  KitState shaped;
  shaped.kit_id = "plain";
  shaped.pads[38]["level_db"] = -6;
  // "Open" is also the name of a mix in the kit loaded next, so finding no mix afterwards shows
  // that the choice is dropped on a kit change and not merely for want of a match.
  shaped.mix = "Open";
  shaped.samples.push_back({36, "a.wav", "replace", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  snapshot_.state = kit_state_write(shaped);
  // The kit is given by its name in another case; the reply carries the id "mixed" and the name as
  // the kit file spells it.
  const CommandReply keep = run("kottel_kit_load", R"({"kit":"mixed kit","keep_shaping":true})");
  ASSERT_TRUE(keep.is_value()) << keep.error_text();
  EXPECT_EQ(keep.json(), Json::parse(R"({"id":"mixed","kit":"Mixed Kit"})"));
  const KitState kept = kit_state_read(snapshot_.state);
  EXPECT_EQ(kept.kit, std::optional<std::string>((dir_.path() / "kits" / "mixed").string()));
  EXPECT_EQ(kept.pads.at(38).at("level_db"), -6.0);
  EXPECT_TRUE(kept.samples.empty()) << "a kit change drops the sample assignments";
  EXPECT_EQ(kept.mix, std::nullopt);
  ASSERT_TRUE(run("kottel_kit_load", R"({"kit":"plain"})").is_value());
  EXPECT_TRUE(kit_state_read(snapshot_.state).pads.empty());

  // An unknown kit and a kit of the wrong type must both leave the state as it stands here.
  const auto before = snapshot_.state;
  EXPECT_EQ(run("kottel_kit_load", R"({"kit":"nowhere-at-all"})").error_text(), "no kit 'nowhere-at-all'");
  EXPECT_EQ(run("kottel_kit_load", R"({"kit":3})").error_text(), "missing 'kit'");
  EXPECT_EQ(snapshot_.state, before);
  // Command names are matched with their case, unlike kit names: a capital K makes it a command
  // the dispatcher doesn't handle, which is a different outcome from an error.
  EXPECT_TRUE(run("Kottel_kit_load", R"({"kit":"plain"})").is_not_handled());
}

TEST_F(KottelCommands, MixChoosesByNameAndStoresBusValuesRelativeToIt) {
  ASSERT_TRUE(run("kottel_kit_load", R"({"kit":"mixed"})").is_value());
  // With no arguments the command changes nothing asked for and reports. No mix has been chosen,
  // so the kit's first one, Glued, is in force and its glue of 0.5 shows in the settings.
  const CommandReply report = run("kottel_mix", "{}");
  ASSERT_TRUE(report.is_value()) << report.error_text();
  EXPECT_EQ(report.json()["mix"], "Glued");
  EXPECT_EQ(report.json()["kit_settings"]["glue"], 0.5);
  EXPECT_EQ(report.json()["mixes"],
            Json::parse(R"([{"about":"one","name":"Glued"},{"about":"two","name":"Open"}])"));
  EXPECT_EQ(report.json()["track"], "");

  const CommandReply glue = run("kottel_mix", R"({"bus":{"glue":0.7}})");
  ASSERT_TRUE(glue.is_value()) << glue.error_text();
  // The param holds the distance from the mix's value: 0.7 asked less 0.5 from Glued is 0.2. The
  // tolerance covers the rounding of that subtraction in binary floating point.
  EXPECT_NEAR(snapshot_.params.at("glue"), 0.2, 1e-12);
  EXPECT_EQ(glue.json()["kit_settings"]["glue"], 0.7);
  // 0.3 would need an offset of -0.2, but the param stops at 0, so the setting that results is the
  // mix's own 0.5. The reply gives the value reached, not the one asked for.
  EXPECT_EQ(run("kottel_mix", R"({"bus":{"glue":0.3}})").json()["kit_settings"]["glue"], 0.5);
  EXPECT_EQ(snapshot_.params.at("glue"), 0.0);

  ASSERT_TRUE(run("kottel_mix", R"({"mix":"OPEN"})").is_value());
  EXPECT_EQ(kit_state_read(snapshot_.state).mix, std::optional<std::string>("Open"));
  ASSERT_TRUE(run("kottel_mix", R"({"mix":"glued"})").is_value());
  // Choosing the first mix and never choosing one therefore give the same state, as both play that
  // mix.
  EXPECT_EQ(kit_state_read(snapshot_.state).mix, std::nullopt) << "the first mix is stored as none";
  // Raw plays the kit without a mix, hence the null name in the reply. Signed texts are steps from
  // the current value: room goes from 0 to 0.1, and level_db from -3 down by 3 to -6.
  const CommandReply raw = run("kottel_mix", R"({"raw":true,"bus":{"room":"+0.1","level_db":"-3 dB"}})");
  ASSERT_TRUE(raw.is_value());
  EXPECT_EQ(raw.json()["mix"], nullptr);
  EXPECT_EQ(raw.json()["kit_settings"]["room"], 0.1);
  EXPECT_EQ(raw.json()["kit_settings"]["level_db"], -6.0);

  // State and params are stored apart, so a refused command has to leave both alone and both are
  // copied.
  const auto kept = snapshot_.state;
  const auto params = snapshot_.params;
  EXPECT_EQ(run("kottel_mix", R"({"mix":"wet"})").error_text(),
            "Mixed Kit has no mix 'wet'. Mixes: Glued, Open");
  // Bus keys keep their case although mix names don't, so "Glue" is unknown. Finding the text at
  // position 0 with rfind tests a prefix, which leaves the rest of the listed controls open to
  // change.
  EXPECT_EQ(run("kottel_mix", R"({"bus":{"Glue":1}})")
                .error_text()
                .rfind("the kit bus has no 'Glue'. Bus: level_db, glue, room,", 0),
            0u);
  // The valid room value beside the bad glue must not be applied either, which the check of room
  // below confirms.
  EXPECT_EQ(run("kottel_mix", R"({"bus":{"glue":"lots","room":0.5}})").error_text(),
            "glue: 'lots' is not a number (use 3, \"+2\" or \"-1.5\")");
  EXPECT_EQ(snapshot_.state, kept);
  EXPECT_EQ(snapshot_.params.at("room"), params.at("room"));
  ASSERT_TRUE(run("kottel_kit_load", R"({"kit":"plain"})").is_value());
  // A kit with no mixes gets its own message, in place of an empty list of names.
  EXPECT_EQ(run("kottel_mix", R"({"mix":"x"})").error_text(), "Plain Kit has no mixes");
  snapshot_.state.reset();
  EXPECT_EQ(run("kottel_mix", "{}").error_text(), "this Kottel has no kit loaded (kottel_kit_load)");
}

TEST_F(KottelCommands, PackInstallStartsAndAnswersAtOnce) {
  // The URL names a folder that this test doesn't create, so there is no pack to fetch. The
  // command still succeeds, because its reply says that an install has begun and not how it ended.
  ScopedEnv packs("VELQUOR_PACKS_URL", "file://" + (dir_.path() / "no-packs").string() + "/");
  const CommandReply r = run("kottel_pack_install", R"({"id":"anything"})");
  ASSERT_TRUE(r.is_value());
  EXPECT_EQ(r.json(), Json::parse(R"({"installing":"anything"})"));
  // Arguments that aren't an object are treated as lacking the id.
  EXPECT_EQ(run("kottel_pack_install", "[]").error_text(), "missing 'id'");
}

TEST_F(KottelCommands, PadSetStoresOnlyWhatDiffersFromTheKitAndFailsWhole) {
  // Kick has a level of its own, -2, so that relative steps and the return to the kit's value can
  // be told from steps around 0.
  dir_.write("kits/shaped/kit.json", R"({"id":"shaped","name":"Shaped","mics":["close","OH left"],
    "pads":[{"note":36,"name":"Kick","settings":{"level_db":-2}},{"note":38,"name":"Snare"}]})");
  ASSERT_TRUE(run("kottel_kit_load", R"({"kit":"shaped"})").is_value());
  const CommandReply up =
      run("kottel_pad_set", R"({"pad":"kick","set":{"level_db":"+3","character":"TAPE","choke":3.5}})");
  ASSERT_TRUE(up.is_value()) << up.error_text();
  KitState s = kit_state_read(snapshot_.state);
  // The kick's level becomes -2 + 3 = 1. "character" is another word for sat_type, and TAPE, in
  // any case, is stored as its place in the list soft, tape, tube, hard, counted from 0. Choke
  // takes whole numbers, so 3.5 becomes 4.
  EXPECT_EQ(s.pads.at(36), (ParamMap{{"choke", 4.0}, {"level_db", 1.0}, {"sat_type", 1.0}}));
  EXPECT_EQ(up.json()["pads"][0]["shaped"], Json::parse(R"({"choke":4.0,"level_db":1.0,"sat_type":1.0})"));
  // Level steps back from 1 to the kit's -2, and the other two also end at the kit's values. A pad
  // with no differences left loses its whole entry, not just the values in it.
  ASSERT_TRUE(
      run("kottel_pad_set", R"({"pads":[36],"set":{"level_db":"-3","sat_type":0,"choke":-1}})").is_value());
  EXPECT_TRUE(kit_state_read(snapshot_.state).pads.empty()) << "back at the kit's own values: nothing stored";

  // 99 is beyond the range and is held at 24, as read back after the failing commands. It also
  // gives those commands a non-empty state that they could damage.
  ASSERT_TRUE(run("kottel_pad_set", R"({"pad":"snare","set":{"tune_st":99}})").is_value());
  const auto kept = snapshot_.state;
  // The first pad is valid and the second isn't, so writing pads one after another as they are
  // found would leave the snare changed.
  EXPECT_EQ(run("kottel_pad_set", R"({"pads":["snare","tom 9"],"set":{"tune_st":1}})").error_text(),
            "no pad 'tom 9' in Shaped. Pads: Kick (36), Snare (38)");
  // Choice names must be complete: "tap" isn't taken as short for tape.
  EXPECT_EQ(run("kottel_pad_set", R"({"pads":["kick","snare"],"set":{"sat_type":"tap"}})").error_text(),
            "sat_type is one of soft, tape, tube, hard");
  EXPECT_EQ(run("kottel_pad_set", R"({"pad":"kick","set":{"wobble":1}})")
                .error_text()
                .rfind("pads have no control 'wobble'. Controls: level_db, pan,", 0),
            0u);
  EXPECT_EQ(run("kottel_pad_set", R"({"pad":36,"set":{}})")
                .error_text()
                .rfind("nothing to set: set takes level_db,", 0),
            0u);
  EXPECT_EQ(run("kottel_pad_set", R"({"set":{"pan":1}})").error_text(), "say which pad (pad) or pads");
  EXPECT_EQ(snapshot_.state, kept) << "a failing command changes nothing";
  EXPECT_EQ(kit_state_read(snapshot_.state).pads.at(38).at("tune_st"), 24.0);
  // "ALL" stands for the kit's pads in any case, and reset needs no set values beside it.
  ASSERT_TRUE(run("kottel_pad_set", R"({"pads":["ALL"],"reset":true})").is_value());
  EXPECT_TRUE(kit_state_read(snapshot_.state).pads.empty());

  // A mic may be given by part of its name in any case, so "oh" finds "OH left". The level is held
  // at -60, and a pan given as a word doesn't fail the command: pan reads 0.
  const CommandReply mics = run("kottel_mic_set", R"({"mic":"oh","level_db":-80,"pan":"left"})");
  ASSERT_TRUE(mics.is_value()) << mics.error_text();
  EXPECT_EQ(mics.json()["mics"], Json::parse(R"([{"level_db":0.0,"mic":"close","mute":false,"pan":0.0},
                                                  {"level_db":-60.0,"mic":"OH left","mute":false,"pan":0.0}])"));
  // Muting all mics adds to what is stored: OH left keeps the -60 it was given before.
  ASSERT_TRUE(run("kottel_mic_set", R"({"mic":"All","mute":true})").is_value());
  s = kit_state_read(snapshot_.state);
  EXPECT_EQ(s.mics.at("close").at("mute"), 1.0);
  EXPECT_EQ(s.mics.at("OH left").at("level_db"), -60.0);
  EXPECT_EQ(run("kottel_mic_set", R"({"mic":"room"})").error_text(),
            "Shaped has no mic 'room'. Mics: close, OH left");
  snapshot_.state.reset();
  EXPECT_EQ(run("kottel_pad_set", R"({"pad":"kick","set":{"pan":1}})").error_text(),
            "this Kottel has no kit loaded (kottel_kit_load)");
}

TEST_F(KottelCommands, KitListFiltersInstalledKitsAndPacksNotInstalled) {
  // The folder behind this URL isn't created, so fetching the list fails while the cached index
  // written below can still be read.
  const std::string url = "file://" + (dir_.path() / "packs").string() + "/";
  ScopedEnv packs("VELQUOR_PACKS_URL", url);
  dir_.write("kits/user/mine/kit.json",
             R"({"id":"mine","name":"Mine","category":"acoustic","tags":["Deep","room"]})");
  // The cache pairs the URL with the list of packs, so the URL here has to be the one set in the
  // environment. Its three packs cover one already installed, one that shares a category with the
  // user's kit and one that shares nothing.
  dir_.write("kits/.packs-index.json",
             R"([")" + url + R"(",[{"id":"plain","name":"P"},{"id":"deep-one","name":"Deep One",
      "category":"ACOUSTIC","tags":[],"bytes":1572864},{"id":"other","name":"Other","category":"electronic"}]])");
  const CommandReply all = run("kottel_kits", R"({"online":"true"})");
  ASSERT_TRUE(all.is_value());
  // mixed and plain from the fixture, and the one under the user folder.
  EXPECT_EQ(all.json()["installed"].size(), 3u);
  EXPECT_FALSE(all.json().contains("note")) << "online given as a text is not online";
  ASSERT_EQ(all.json()["downloadable"].size(), 2u) << "the installed plain pack is not downloadable";
  // 1572864 bytes / 1048576 = 1.5, so the size is in units of 1024 * 1024 bytes.
  EXPECT_EQ(all.json()["downloadable"][0]["download_mb"], 1.5);
  // The query is split into words at runs of spaces, and a kit must contain all of them in any
  // case. "mine" has both as tags; deep-one matches the category and "deep" but not "room".
  const CommandReply deep = run("kottel_kits", R"({"query":"  Deep   ROOM ","category":"Acoustic"})");
  ASSERT_EQ(deep.json()["installed"].size(), 1u);
  EXPECT_EQ(deep.json()["installed"][0]["id"], "mine");
  EXPECT_TRUE(deep.json()["downloadable"].empty()) << "deep-one has no room in its text";
  // The kit's own category is acoustic, yet "user" finds it: that word selects by where the kit is
  // installed.
  const CommandReply user = run("kottel_kits", R"({"category":"user"})");
  ASSERT_EQ(user.json()["installed"].size(), 1u);
  EXPECT_EQ(user.json()["installed"][0]["user"], true);
  // A failed fetch isn't an error of the command; it adds a note and the reply falls back on the
  // cache.
  const CommandReply failed = run("kottel_kits", R"({"online":true})");
  EXPECT_EQ(failed.json()["note"].get<std::string>().rfind("could not fetch the pack list: ", 0), 0u);
  EXPECT_EQ(failed.json()["downloadable"].size(), 2u) << "the cached index still lists";
}

TEST_F(KottelCommands, SampleAssignAddsAndRemovesTheUsersSamplesOnPads) {
  // The sample has to be a real, readable file, because the command opens it before it stores
  // anything.
  const std::string wav = (dir_.path() / "hit.wav").string();
  {
    const std::vector<std::vector<float>> ch{std::vector<float>(480, 0.5f)};
    ASSERT_EQ(wav_write(wav, ch, 48000.0), std::nullopt);
  }
  ASSERT_TRUE(run("kottel_kit_load", R"({"kit":"mixed"})").is_value());
  // The kit has no pad for note 120, so this makes a new one with the given name.
  const CommandReply added =
      run("kottel_sample_assign", R"({"pad":120,"file":")" + wav + R"(","name":"Zap"})");
  ASSERT_TRUE(added.is_value()) << added.error_text();
  EXPECT_EQ(
      added.json(),
      Json::parse(R"({"layers":[{"round_robins":1,"vel":[1,127]}],"note":120,"pad":"Zap","track":""})"));
  // A signed note number in a text is still a plain note here, not a step, so this goes to the
  // same pad as 120 and "120".
  ASSERT_TRUE(
      run("kottel_sample_assign", R"({"pad":"+120","file":")" + wav + R"(","mode":"rr"})").is_value());
  // Velocities are held to the MIDI range, so [0,300] is stored as 0 to 127, while the reply shows
  // the layer from 1, the lowest velocity of a sounding note.
  const CommandReply layered = run(
      "kottel_sample_assign", R"({"pad":"120","file":")" + wav + R"(","mode":"add_layer","vel":[0,300]})");
  EXPECT_EQ(layered.json()["layers"], Json::parse(R"([{"round_robins":1,"vel":[1,127]}])"))
      << "the new layer takes the whole range";
  // Assignments are kept as a list in the order given, even when a later one covers the earlier
  // ones in what the reply shows.
  EXPECT_EQ(kit_state_read(snapshot_.state).samples.size(), 3u);
  EXPECT_EQ(kit_state_read(snapshot_.state).samples[2].vel,
            (std::optional<std::pair<uint8_t, uint8_t>>(std::pair<uint8_t, uint8_t>{0, 127})));
  // Unlike 120, this note doesn't open a new pad: it resolves to the kick, and the state records
  // the resolved note.
  ASSERT_TRUE(run("kottel_sample_assign", R"({"pad":35,"file":")" + wav + R"("})").is_value());
  EXPECT_EQ(kit_state_read(snapshot_.state).samples.back().note, 36) << "35 falls back to the kick";

  const auto kept = snapshot_.state;
  // 300 lies outside the MIDI notes 0 to 127, so it can't become a new pad.
  EXPECT_EQ(run("kottel_sample_assign", R"({"pad":300,"file":")" + wav + R"("})").error_text(),
            "no pad '300' in Mixed Kit: give a pad name, or a MIDI note number to add a new pad");
  EXPECT_EQ(run("kottel_sample_assign", R"({"pad":36,"file":")" + wav + R"(","mode":"swap"})").error_text(),
            "mode is replace, layer, rr or add_layer");
  EXPECT_EQ(run("kottel_sample_assign", R"({"pad":36,"file":"/no/such.wav"})")
                .error_text()
                .rfind("cannot use /no/such.wav: ", 0),
            0u);
  EXPECT_EQ(run("kottel_sample_assign", R"({"pad":36})").error_text(), "missing 'file'");
  EXPECT_EQ(snapshot_.state, kept);
  // One removal clears the three assignments made to note 120, which is why the second one below
  // finds nothing.
  const CommandReply removed = run("kottel_sample_assign", R"({"pad":120,"remove":true})");
  ASSERT_TRUE(removed.is_value());
  EXPECT_EQ(removed.json()["pad"], nullptr) << "a pad added by note number goes with its samples";
  EXPECT_EQ(run("kottel_sample_assign", R"({"pad":120,"remove":true})").error_text(),
            "that pad has no user samples");
}

// A pad that a user's sample adds takes the mix's values for all pads or its group on the device as in
// the pad commands and in a saved kit: the device played it at the table's defaults, 12 dB over the
// commands' level, and a level set through them stored nothing.
TEST_F(KottelCommands, APadAddedByASamplePlaysAtTheLevelThePadCommandsGive) {
  const std::string wav = (dir_.path() / "hit.wav").string();
  kottel_test::write_level(wav, 0.5f, 4800);
  // The mix's levels reach the two pads by different routes: through all pads, through the group
  // the added pad falls in, through both with the kick named as well, and through the kick alone,
  // which leaves the added pad without one.
  const char* const selectors[] = {
      R"({"all":{"level_db":-12}})",
      R"({"group:perc":{"level_db":-12}})",
      R"({"all":{"level_db":-6},"group:perc":{"level_db":-12},"kick":{"level_db":-3}})",
      R"({"kick":{"level_db":-6}})",
  };
  int n = 0;
  for (const char* pads : selectors) {
    // The kits share the name "Quiet", so a distinct id is what lets the load find the one just
    // written.
    const std::string id = "quiet-" + std::to_string(n++);
    kottel_test::write_level(dir_.path() / "kits" / id / "k.wav", 0.5f, 4800);
    const std::string kick = R"({"note":36,"name":"Kick","group":"kick",
      "layers":[{"vel":[1,127],"rr":[{"files":{"main":"k.wav"}}]}]})";
    dir_.write("kits/" + id + "/kit.json", R"({"id":")" + id + R"(","name":"Quiet","pads":[)" + kick +
                                               R"(],"mixes":[{"name":"First","about":"","pads":)" + pads +
                                               "}]}");
    ASSERT_TRUE(run("kottel_kit_load", R"({"kit":")" + id + R"("})").is_value()) << pads;
    ASSERT_TRUE(run("kottel_sample_assign", R"({"pad":60,"file":")" + wav + R"("})").is_value()) << pads;
    // Builds a new device from the snapshot's state at the moment of the call, so a call after the
    // save hears the saved kit. The bus level is set to 0 dB so that only pad levels enter the
    // result.
    const auto level = [&](uint8_t note) {
      auto d = kottel_test::make_kottel(snapshot_.state, {{"level_db", 0.0}});
      return kottel_test::run(*d, 64, {kottel_test::note_on(0, note, 127)}).l[8];
    };
    // Setting pan to 0 serves to get the reply for both pads, which come in the order asked: kick
    // first, then note 60.
    const CommandReply r = run("kottel_pad_set", R"({"pads":[36,60],"set":{"pan":0}})");
    ASSERT_TRUE(r.is_value()) << r.error_text();
    // A level missing from the reply counts as 0 dB, no change.
    const double kick_db = r.json()["pads"][0]["shaped"].value("level_db", 0.0);
    const double added_db = r.json()["pads"][1]["shaped"].value("level_db", 0.0);
    // The same sample content on both pads: their levels differ by what the commands say.
    const float kick_level = level(36);
    // The expected levels come from the reply, so this tests that sound and commands agree. With a
    // reported -6 dB the kick should give about 0.5 * 0.501 = 0.25.
    EXPECT_NEAR(kick_level, 0.5f * kottel_test::db(kick_db), 1e-4f) << pads;
    EXPECT_NEAR(level(60), kick_level * kottel_test::db(added_db - kick_db), 1e-4f) << pads;
    const float before_save = level(60);
    ASSERT_TRUE(run("kottel_kit_save", R"({"name":"Saved )" + id + R"("})").is_value()) << pads;
    EXPECT_NEAR(level(60), before_save, 1e-4f) << "the saved kit plays as the instance did: " << pads;
  }
}

// A file named in an old single-byte encoding: stored with U+FFFD its path would name no file, and the
// pad it replaced would fall silent.
TEST_F(KottelCommands, SampleAssignRefusesAPathThatIsNotUtf8) {
  // Byte E9 on its own, followed by a space, is not valid UTF-8. The space also ends the hex
  // escape, which would otherwise take in any hex digits after it.
  const std::string wav = (dir_.path() / "Caf\xE9 hit.wav").string();
  {
    const std::vector<std::vector<float>> ch{std::vector<float>(480, 0.5f)};
    ASSERT_EQ(wav_write(wav, ch, 48000.0), std::nullopt);
  }
  ASSERT_TRUE(run("kottel_kit_load", R"({"kit":"mixed"})").is_value());
  const auto kept = snapshot_.state;
  // Built by hand and not through run(): the JSON parser rejects text that isn't UTF-8, while
  // assigning the string keeps its bytes as they are.
  Json args = Json::object();
  args["pad"] = 36;
  args["file"] = wav;
  const CommandReply r = dispatch_command("kottel_sample_assign", args, snapshot_);
  ASSERT_TRUE(r.is_error());
  // The message shows the path with its links resolved and the bad byte replaced by U+FFFD, the
  // bytes EF BF BD, so the reply itself can be sent as text.
  EXPECT_EQ(
      r.error_text().rfind(
          "cannot use " + (std::filesystem::canonical(dir_.path()) / "Caf\xEF\xBF\xBD hit.wav").string() +
              ": its name is not UTF-8 text",
          0),
      0u)
      << r.error_text();
  EXPECT_TRUE(is_valid_utf8(r.error_text()));
  // The replaced path may appear in the message but must not reach the state.
  EXPECT_EQ(snapshot_.state, kept);
  // A link of a good name to it keeps the link's name, which finds the file again.
  const std::filesystem::path link = std::filesystem::canonical(dir_.path()) / "linked hit.wav";
  std::filesystem::create_symlink(wav, link);
  args["file"] = link.string();
  ASSERT_TRUE(dispatch_command("kottel_sample_assign", args, snapshot_).is_value());
  ASSERT_EQ(kit_state_read(snapshot_.state).samples.size(), 1u);
  EXPECT_EQ(kit_state_read(snapshot_.state).samples[0].file, link.string());
  // Typed relative to the host's folder, the link is kept as a whole path: a relative one would be read
  // from the kit's folder.
  const std::filesystem::path was = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back before the ASSERT, which
  // would leave the test at once on failure and skip the restoring.
  std::filesystem::current_path(link.parent_path());
  args["file"] = "./linked hit.wav";
  const CommandReply relative = dispatch_command("kottel_sample_assign", args, snapshot_);
  std::filesystem::current_path(was);
  ASSERT_TRUE(relative.is_value()) << relative.error_text();
  EXPECT_EQ(kit_state_read(snapshot_.state).samples.back().file, link.string());
  // Through a folder link and "..", the stored path still names the file the system opened, not one that
  // the text alone leads to.
  const std::filesystem::path deep = link.parent_path() / "deep" / "a";
  std::filesystem::create_directories(deep / "b");
  std::filesystem::create_symlink(wav, deep / "other hit.wav");
  std::filesystem::create_directory_symlink(deep / "b", link.parent_path() / "via");
  {
    // The decoy is a valid sample of its own, so the wrong reading would be accepted and not
    // caught as a missing file.
    const std::vector<std::vector<float>> ch{std::vector<float>(960, 0.9f)};
    ASSERT_EQ(wav_write(link.parent_path() / "other hit.wav", ch, 48000.0), std::nullopt);
  }
  const std::string typed = (link.parent_path() / "via" / ".." / "other hit.wav").string();
  args["file"] = typed;
  ASSERT_TRUE(dispatch_command("kottel_sample_assign", args, snapshot_).is_value());
  const std::string stored = kit_state_read(snapshot_.state).samples.back().file;
  // Compares the files reached and not the texts, since several spellings of the path can name the
  // right file.
  EXPECT_TRUE(std::filesystem::equivalent(stored, typed)) << stored;
}

// Giving the same kit or the same file again leaves the state text as it was; the device must still be
// built anew, or a file that was missing when the kit loaded stays unheard after it came back.
TEST_F(KottelCommands, TheSameKitOrSampleGivenAgainIsLoadedAfresh) {
  const std::string wav = (dir_.path() / "hit.wav").string();
  {
    const std::vector<std::vector<float>> ch{std::vector<float>(480, 0.5f)};
    ASSERT_EQ(wav_write(wav, ch, 48000.0), std::nullopt);
  }
  // The order matters: a sample can be assigned once the first command has loaded a kit.
  const std::pair<const char*, std::string> commands[] = {
      {"kottel_kit_load", R"({"kit":"mixed"})"},
      {"kottel_sample_assign", R"({"pad":36,"file":")" + wav + R"(","name":"Mine"})"},
  };
  for (const auto& [name, args] : commands) {
    ASSERT_TRUE(run(name, args).is_value()) << name;
    const auto text = snapshot_.state;
    // Cleared after the first run, or its flag would still be set and the check below would pass
    // whatever the second run did.
    snapshot_.rebuild = false;
    ASSERT_TRUE(run(name, args).is_value()) << name;
    EXPECT_EQ(snapshot_.state, text) << name;
    EXPECT_TRUE(snapshot_.rebuild) << name;
  }
}

TEST(ArgNumberRelative, NumbersSignedTextsAndUnits) {
  // The current value is 1. A sign in a text makes it a step, so "+2" gives 3 and "-1.5" gives
  // -0.5, while the JSON number -3 is taken as it is. Spaces and a unit after the number are
  // ignored, and a doubled plus counts as one.
  const std::pair<Json, double> ok[] = {
      {Json(" +2 dB "), 3.0}, {Json("2"), 2.0},     {Json("++2"), 3.0}, {Json(true), 1.0},
      {Json(-3), -3.0},       {Json("-1.5"), -0.5}, {Json("4ms"), 4.0},
  };
  for (const auto& [value, expected] : ok) {
    const auto r = arg_number_relative(value, 1.0, "x");
    ASSERT_TRUE(r) << value.dump();
    EXPECT_EQ(*r, expected) << value.dump();
  }
  // A sign or a unit without digits is no number, and "0x10" is refused instead of being read as 0
  // with a unit or as hexadecimal.
  for (const char* bad : {"+", "dB", "0x10", ""})
    EXPECT_FALSE(arg_number_relative(Json(bad), 1.0, "x")) << bad;
  // The last argument is the name put in front of the message, so the user can tell which value
  // was wrong.
  EXPECT_EQ(arg_number_relative(Json(nullptr), 1.0, "room").error(), "room: give a number");
}

}  // namespace
}  // namespace vq
