// Saving the played kit as a user kit through the kottel_kit_save command: 48 kHz 24-bit FLAC samples
// that keep their timing and level, a kit.json with the user's pad values, file and folder names that
// never collide, and a second save of a kit replacing it whole.
#include "engine/kottel/kit_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/assets/audio_decode.h"
#include "engine/assets/flac_writer.h"
#include "engine/commands/dispatch.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_env.h"
#include "tests/support/wav_bytes.h"

namespace vq::kottel_test {
namespace {

namespace fs = std::filesystem;

class KitSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 44.1 kHz sample that starts with 1000 silent frames, on 27 round robins and two mics whose names
    // share one slug.
    std::vector<float> hit(4410, 0.0f);
    for (size_t i = 1000; i < hit.size(); ++i) hit[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    for (int r = 0; r < 27; ++r) {
      std::vector<std::vector<float>> ch{hit};
      ch[0][1000] = 0.4f + 0.001f * static_cast<float>(r);  // each file its own
      ASSERT_EQ(wav_write(source() / "samples" / ("r" + std::to_string(r) + ".wav"), ch, 44100.0),
                std::nullopt);
    }
    std::string rr;
    for (int r = 0; r < 27; ++r) {
      rr += std::string(r ? "," : "") + R"({"files":{"Room":"samples/r)" + std::to_string(r) +
            R"(.wav","room!":"samples/r)" + std::to_string((r + 1) % 27) + R"(.wav"}})";
    }
    test::write_file(source() / "kit.json",
                     R"({"id":"src","name":"Source","category":"acoustic","mics":["Room","room!"],
      "pads":[{"note":38,"name":"Snare Top","layers":[{"vel":[1,127],"rr":[)" +
                         rr + R"(]}],"settings":{"tune_st":3}}]})");
    test::write_file(source() / "LICENSE.txt", "licence");
    fs::create_directories(source() / "LICENSE");
    snapshot_.kind = "kottel";
    KitState s;
    s.kit = source().string();
    s.pads[38]["level_db"] = -6;
    snapshot_.state = kit_state_write(s);
  }
  fs::path source() const { return dir_.path() / "source"; }
  fs::path kits() const { return dir_.path() / "kits"; }
  // A save of the played kit under `name`, leaving the fixture's instance as it was.
  CommandReply save_as(const std::string& name) const {
    DeviceSnapshot s = snapshot_;
    return dispatch_command("kottel_kit_save", Json{{"name", name}}, s);
  }
  test::TempDir dir_;
  test::ScopedEnv env_{"VELQUOR_KITS_DIR", (dir_.path() / "kits").string()};
  DeviceSnapshot snapshot_;
};

TEST_F(KitSave, WritesA48kHz24BitKitAndPointsTheStateAtIt) {
  const CommandReply r = dispatch_command("kottel_kit_save", Json{{"name", "  My Snares "}}, snapshot_);
  ASSERT_TRUE(r.is_value()) << r.error_text();
  const fs::path folder = kits() / "user" / "my-snares";
  EXPECT_EQ(r.json(),
            (Json{{"id", "my-snares"}, {"pads", 1}, {"path", folder.string()}, {"saved", "My Snares"}}));
  const KitState s = kit_state_read(snapshot_.state);
  EXPECT_EQ(s.kit, std::optional<std::string>(folder.string()));
  EXPECT_EQ(s.kit_id, std::optional<std::string>("my-snares"));

  const auto m = parse_kit_manifest(folder);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->about, "Made from Source");
  EXPECT_EQ(m->pads[0].settings, (ParamMap{{"level_db", -6.0}})) << "the user's values, not the source's";
  std::set<std::string> names;
  for (const RrDef& rr : m->pads[0].layers[0].rr) {
    for (const auto& [mic, file] : rr.files) names.insert(file);
  }
  EXPECT_EQ(names.size(), 27u) << "27 distinct sources, 27 distinct files (each source written once)";
  EXPECT_TRUE(names.contains("samples/38-snare-top-v1-a-room.flac"));
  EXPECT_TRUE(names.contains("samples/38-snare-top-v1-a-room-2.flac"))
      << "a second file of one name (a mic of the same slug, the 27th round robin) takes a suffix";
  EXPECT_TRUE(fs::is_regular_file(folder / "LICENSE.txt"));
  EXPECT_FALSE(fs::exists(folder / "LICENSE"));

  const auto audio = audio_open(folder / "samples/38-snare-top-v1-a-room.flac");
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->sample_rate, 48000.0);
  // The 1000 silent frames at 44.1 kHz stay: the hit's step of 0.4 is half way up 1088.4 frames in.
  const auto& ch = audio->channels[0];
  const auto loud = std::find_if(ch.begin(), ch.end(), [](float v) { return std::fabs(v) > 0.2f; });
  EXPECT_NEAR(static_cast<double>(loud - ch.begin()), 1000.0 * 48000.0 / 44100.0, 1.0);
  EXPECT_EQ(ch.size(), 4800u) << "0.1 s long, as the source";
  // 24-bit: the resampled values are read back within 2^-23 (16 bits would miss by up to 2^-16).
  const auto again = kit_resample(audio_open(source() / "samples/r0.wav")->channels, 44100.0, 48000.0);
  ASSERT_EQ(again[0].size(), ch.size());
  for (size_t i = 0; i < ch.size(); ++i) ASSERT_NEAR(ch[i], again[0][i], 2.0 / 8388608.0) << i;
}

TEST_F(KitSave, ASecondSaveReplacesTheFirstWholeAndFailuresChangeNothing) {
  ASSERT_TRUE(dispatch_command("kottel_kit_save", Json{{"name", "Twice"}}, snapshot_).is_value());
  test::write_file(kits() / "user" / "twice" / "stale.txt", "from an older save");
  KitState other = kit_state_read(snapshot_.state);
  other.kit = source().string();
  snapshot_.state = kit_state_write(other);
  ASSERT_TRUE(dispatch_command("kottel_kit_save", Json{{"name", "Twice"}, {"category", "Mine"}}, snapshot_)
                  .is_value());
  EXPECT_FALSE(fs::exists(kits() / "user" / "twice" / "stale.txt"));
  EXPECT_EQ(parse_kit_manifest(kits() / "user" / "twice")->category, "mine");
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(kits() / "user"))
    entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"twice"}) << "no temporary folder is left";

  const auto kept = snapshot_.state;
  EXPECT_EQ(dispatch_command("kottel_kit_save", Json{{"name", "!!!"}}, snapshot_).error_text(),
            "give the kit a name");
  EXPECT_EQ(dispatch_command("kottel_kit_save", Json::object(), snapshot_).error_text(), "missing 'name'");
  EXPECT_EQ(
      dispatch_command("kottel_kit_save", Json{{"name", std::string(300, 'k')}}, snapshot_).error_text(),
      "the kit's name is too long for a folder name: shorten it");
  EXPECT_EQ(snapshot_.state, kept);
  snapshot_.state.reset();
  EXPECT_EQ(dispatch_command("kottel_kit_save", Json{{"name", "x"}}, snapshot_).error_text(),
            "this Kottel has no kit to save");
}

// The folders a long name's save makes on the way (the new kit's, the old one moved aside) must not pass
// the limit of a folder name, in the first save or in a save again.
TEST_F(KitSave, TheLongestNameAllowedIsSavedAndSavedAgain) {
  const std::string name(220, 'k');
  for (int save = 0; save < 2; ++save) {
    const CommandReply r = dispatch_command("kottel_kit_save", Json{{"name", name}}, snapshot_);
    ASSERT_TRUE(r.is_value()) << save << ": " << r.error_text();
  }
  EXPECT_EQ(parse_kit_manifest(kits() / "user" / name)->name, name);
  EXPECT_EQ(
      dispatch_command("kottel_kit_save", Json{{"name", std::string(221, 'k')}}, snapshot_).error_text(),
      "the kit's name is too long for a folder name: shorten it");
}

// The disk fills while a kit is saved again: the save fails with a sentence, the kit saved before keeps
// every file as it was, no half-built folder is left and the instance still points at the old kit.
TEST_F(KitSave, ASaveThatFillsTheDiskKeepsTheKitSavedBefore) {
  fs::create_directories(kits() / "user");
  const auto run = test::run_on_small_disk(kits() / "user", 1 << 20, false, [&]() -> std::string {
    const CommandReply first = dispatch_command("kottel_kit_save", Json{{"name", "Full"}}, snapshot_);
    if (!first.is_value()) return "the first save did not fit: " + first.error_text();
    const fs::path folder = kits() / "user" / "full";
    const std::string manifest = test::read_file(folder / "kit.json");
    // Ten seconds of noise in one round robin: more than the disk has left.
    std::vector<float> noise(441000);
    uint32_t seed = 1;
    for (float& v : noise)
      v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    if (wav_write(source() / "samples" / "r0.wav", std::vector<std::vector<float>>{noise}, 44100.0))
      return "no long source";
    KitState again = kit_state_read(snapshot_.state);
    again.kit = source().string();
    snapshot_.state = kit_state_write(again);
    const auto pointed = snapshot_.state;
    const CommandReply second = dispatch_command("kottel_kit_save", Json{{"name", "Full"}}, snapshot_);
    if (second.is_value()) return "the save that filled the disk was reported as done";
    const std::string err = second.error_text();
    std::string wrong;
    if (err.find("the disk is full") == std::string::npos) wrong += " does not say the disk is full;";
    for (const char* library : {"No space left", "FLAC__"})
      if (err.find(library) != std::string::npos) wrong += std::string(" carries \"") + library + "\";";
    if (test::read_file(folder / "kit.json") != manifest) wrong += " the saved kit changed;";
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(kits() / "user"))
      entries.push_back(e.path().filename().string());
    if (entries != std::vector<std::string>{"full"})
      wrong += " " + std::to_string(entries.size()) + " entries left;";
    if (snapshot_.state != pointed) wrong += " the state moved;";
    return wrong.empty() ? "" : err + ":" + wrong;
  });
  if (!run.ran) GTEST_SKIP() << "no small disk here: " << run.reason;
  EXPECT_EQ(run.failure, "");
}

// Names that differ only in case or punctuation share a folder name: each new kit gets a folder of its
// own and the first kit's samples stay as they were; saving a kit of the same name again replaces that
// kit and no other.
TEST_F(KitSave, AKitWhoseNameSharesAFolderNameNeverReplacesAnother) {
  const fs::path user = kits() / "user";
  ASSERT_TRUE(save_as("My Kit").is_value());
  const std::string first_sample = test::read_file(user / "my-kit" / "samples/38-snare-top-v1-a-room.flac");
  test::write_file(user / "my-kit" / "notes.txt", "the first kit's own file");
  struct Case {
    std::string name, folder;
  };
  const Case cases[] = {
      {"my kit!", "my-kit-2"}, {"MY-KIT", "my-kit-3"}, {"My Kit", "my-kit"}, {"MY-KIT", "my-kit-3"}};
  for (const Case& c : cases) {
    const CommandReply r = save_as(c.name);
    ASSERT_TRUE(r.is_value()) << c.name << ": " << r.error_text();
    EXPECT_EQ(r.json()["id"], c.folder) << c.name;
    EXPECT_EQ(r.json()["path"], (user / c.folder).string()) << c.name;
    const auto m = parse_kit_manifest(user / c.folder);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->id, c.folder) << "the id names the folder, so every kit is found by its own";
  }
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(user)) folders.insert(e.path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{"my-kit", "my-kit-2", "my-kit-3"}));
  EXPECT_FALSE(fs::exists(user / "my-kit" / "notes.txt")) << "saving My Kit again replaced My Kit whole";
  EXPECT_EQ(test::read_file(user / "my-kit" / "samples/38-snare-top-v1-a-room.flac"), first_sample);
  EXPECT_EQ(kit_find(kits(), "my kit!")->folder, user / "my-kit-2");

  // A file, or a folder whose kit.json cannot be read, is nobody's kit to replace either.
  test::write_file(user / "solo", "a file of the user's");
  fs::create_directories(user / "broken");
  test::write_file(user / "broken" / "kit.json", "{");
  EXPECT_EQ(save_as("Solo").json()["id"], "solo-2");
  EXPECT_EQ(save_as("Broken").json()["id"], "broken-2");
  EXPECT_EQ(test::read_file(user / "solo"), "a file of the user's");

  // With every folder of the name taken by other kits, the save is refused naming the kit there.
  for (int n = 1; n <= 99; ++n) {
    const std::string folder = n == 1 ? "full" : "full-" + std::to_string(n);
    test::write_file(user / folder / "kit.json", R"({"id":")" + folder + R"(","name":"Full House"})");
  }
  const DeviceSnapshot kept = snapshot_;
  const CommandReply refused = dispatch_command("kottel_kit_save", Json{{"name", "FULL"}}, snapshot_);
  EXPECT_EQ(refused.error_text(),
            "the kit \"Full House\" already has the folder full in " + user.string() +
                ", and full-2 to full-99 hold other kits too: give the kit another name");
  EXPECT_EQ(snapshot_.state, kept.state);
  EXPECT_EQ(parse_kit_manifest(user / "full")->name, "Full House");
}

// Earlier saves named the folder of an accented name by the plain slug (Café Kit: caf-kit); saving that
// kit again made a second folder beside it (cafe-kit), and its name then found either copy.
TEST_F(KitSave, AKitSavedInAnEarlierFolderOfItsNameIsReplacedThere) {
  const fs::path user = kits() / "user";
  ASSERT_TRUE(save_as("Café Kit").is_value());
  fs::rename(user / "cafe-kit", user / "caf-kit");
  test::write_file(user / "caf-kit" / "notes.txt", "the earlier save's");
  // Another kit of the plain slug is still nobody's to replace.
  test::write_file(user / "stra-e" / "kit.json", R"({"id":"stra-e","name":"Stra-E"})");
  const CommandReply again = save_as("Café Kit");
  ASSERT_TRUE(again.is_value()) << again.error_text();
  EXPECT_EQ(again.json()["id"], "caf-kit");
  EXPECT_FALSE(fs::exists(user / "caf-kit" / "notes.txt")) << "replaced whole";
  EXPECT_EQ(parse_kit_manifest(user / "caf-kit")->name, "Café Kit");
  EXPECT_EQ(save_as("Straße").json()["id"], "strasse");
  EXPECT_EQ(parse_kit_manifest(user / "stra-e")->name, "Stra-E");
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(user)) folders.insert(e.path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{"caf-kit", "stra-e", "strasse"}));
}

// The display name stays as typed; the folder name keeps accented Latin letters as their base letters and
// gives a name of other letters a folder name of its own.
TEST_F(KitSave, EveryNameWithALetterGetsAFolderAndKeepsItsSpelling) {
  struct Case {
    std::string name, folder;
  };
  const Case cases[] = {
      {"Übung Kit", "ubung-kit"},
      {"U\xCC\x88"
       "bung Kit",
       "ubung-kit"},  // decomposed Ü
      {"Straße Æther", "strasse-aether"},
      {"Łódź Øst — 2", "lodz-ost-2"},
      {"Ænima", "aenima"},
      {"  Crème Brûlée  ", "creme-brulee"},
      {"!!!", ""},
      {" \t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kit_folder_name(c.name), c.folder) << c.name;
  const std::string drum = kit_folder_name("ドラム");
  EXPECT_EQ(drum.size(), 12u);
  EXPECT_TRUE(drum.starts_with("kit-")) << drum;
  EXPECT_EQ(drum.find_first_not_of("0123456789abcdef", 4), std::string::npos) << drum;
  EXPECT_EQ(kit_folder_name(" ドラム "), drum) << "the same name, the same folder";
  EXPECT_NE(kit_folder_name("ベース"), drum);

  for (const std::string name : {"ドラム", "Übung Kit"}) {
    DeviceSnapshot s = snapshot_;
    const CommandReply r = dispatch_command("kottel_kit_save", Json{{"name", name}}, s);
    ASSERT_TRUE(r.is_value()) << name << ": " << r.error_text();
    EXPECT_EQ(r.json()["saved"], name);
    const fs::path folder = kits() / "user" / kit_folder_name(name);
    EXPECT_EQ(parse_kit_manifest(folder)->name, name);
    // Found again by its name, and loaded.
    DeviceSnapshot other;
    other.kind = "kottel";
    const CommandReply load = dispatch_command("kottel_kit_load", Json{{"kit", name}}, other);
    ASSERT_TRUE(load.is_value()) << load.error_text();
    EXPECT_EQ(kit_state_read(other.state).kit, std::optional<std::string>(folder.string()));
  }
  DeviceSnapshot other;
  EXPECT_EQ(dispatch_command("kottel_kit_load", Json{{"kit", "ベース"}}, other).error_text(),
            "no kit 'ベース'")
      << "a name of other letters finds only its own kit";
}

// A kit saved unchanged plays as the instance played it: the kit's own mic balance (room 4 dB down)
// is kept, and the state's mic settings still lie over it.
TEST(KitSaveSound, ASavedKitRendersBitIdenticallyToTheInstanceThatSavedIt) {
  test::TempDir dir;
  test::ScopedEnv env{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  const fs::path room = dir.path() / "boom-room";
  write_level(room / "samples" / "kick_close.wav", 0.5f, 24000);
  write_level(room / "samples" / "kick_room.wav", 0.3f, 24000);
  write_level(room / "samples" / "snare.wav", 0.2f, 24000);
  test::write_file(room / "kit.json", R"({"id":"boom-room","name":"Boom Room","mics":["close","room"],
    "mix":{"room":{"level_db":-4}},
    "pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"close":"samples/kick_close.wav",
      "room":"samples/kick_room.wav"}}]}]},
      {"note":38,"name":"Snare","layers":[{"vel":[1,127],"rr":[{"files":{"room":"samples/snare.wav"}}]}]}]})");
  const auto render = [](const std::string& state) {
    auto d = make_kottel(state, {{"level_db", 0.0}});
    std::vector<float> out;
    for (int block = 0; block < 6; ++block) {
      const Block b = run(*d, 512,
                          block % 2 == 0 ? std::vector<BlockEvent>{note_on(5, 36, 110), note_on(200, 38, 70)}
                                         : std::vector<BlockEvent>{});
      out.insert(out.end(), b.l.begin(), b.l.end());
      out.insert(out.end(), b.r.begin(), b.r.end());
    }
    return out;
  };
  const char* const mics[] = {"", R"(,"mics":{"close":{"pan":-0.5},"room":{"level_db":-2}})"};
  for (const char* m : mics) {
    DeviceSnapshot snapshot;
    snapshot.kind = "kottel";
    snapshot.state = R"({"kit":")" + room.string() + "\"" + m + "}";
    const std::vector<float> played = render(*snapshot.state);
    ASSERT_TRUE(std::any_of(played.begin(), played.end(), [](float v) { return v != 0.0f; })) << m;
    const CommandReply r = dispatch_command("kottel_kit_save", Json{{"name", "Boom Copy"}}, snapshot);
    ASSERT_TRUE(r.is_value()) << r.error_text();
    EXPECT_EQ(kit_state_read(snapshot.state).kit, (dir.path() / "kits" / "user" / "boom-copy").string());
    EXPECT_EQ(render(*snapshot.state), played) << "mics " << m;
  }
}

// A drum hit of low partials with a 2 ms rounded attack after `lead_s` of silence: smooth enough that
// any two good interpolations of it agree far below 1e-3, so what differs is timing or level.
std::vector<float> soft_hit(double rate, double lead_s, double length_s, float level) {
  std::vector<float> out(static_cast<size_t>(std::llround(length_s * rate)), 0.0f);
  constexpr double kPi = 3.14159265358979323846;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate - lead_s;
    if (t <= 0.0) continue;
    const double attack = t < 0.002 ? 0.5 - 0.5 * std::cos(kPi * t / 0.002) : 1.0;
    const double body = 0.7 * std::sin(2.0 * kPi * 180.0 * t) + 0.3 * std::sin(2.0 * kPi * 900.0 * t);
    out[i] = static_cast<float>(level * attack * std::exp(-t / 0.08) * body);
  }
  return out;
}

// First frame above 1e-3, or -1.
int64_t onset(const std::vector<float>& v) {
  const auto it = std::find_if(v.begin(), v.end(), [](float x) { return std::fabs(x) > 1e-3f; });
  return it == v.end() ? -1 : static_cast<int64_t>(it - v.begin());
}

// A kit saved unchanged plays as the instance played, whatever the rate of its files and of the host:
// the room mic's 100 ms lead-in stays (a per-file trim played it 94 ms early), the kit, mix and round
// robin levels hold, and a 44.1 or 96 kHz file resampled once to 48 kHz renders within 1e-3 of the
// instance. 48 kHz files (a FLAC copied, a WAV converted) render bit-identically.
TEST(KitSaveSound, EveryFileAndHostRateRendersAsTheInstanceWithEveryMicOnItsOnset) {
  const double rates[] = {44100.0, 48000.0, 96000.0};
  for (const double file_rate : rates) {
    test::TempDir dir;
    test::ScopedEnv env{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
    const fs::path src = dir.path() / "src";
    const std::vector<std::vector<float>> close{soft_hit(file_rate, 0.0, 0.4, 0.8f)};
    const std::vector<std::vector<float>> room{soft_hit(file_rate, 0.1, 0.5, 0.5f),
                                               soft_hit(file_rate, 0.1012, 0.5, 0.45f)};
    ASSERT_EQ(wav_write(src / "samples" / "close.wav", close, file_rate), std::nullopt);
    ASSERT_EQ(flac_write(src / "samples" / "room.flac", room, static_cast<uint32_t>(file_rate)),
              std::nullopt);
    test::write_file(src / "kit.json", R"({"id":"src","name":"Src","mics":["close","room"],"level_db":-3,
      "mix":{"room":{"level_db":-4}},
      "pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"gain_db":-2,
        "files":{"close":"samples/close.wav","room":"samples/room.flac"}}]}]}]})");
    DeviceSnapshot snapshot;
    snapshot.kind = "kottel";
    snapshot.state = R"({"kit":")" + src.string() + R"("})";
    const CommandReply r = dispatch_command("kottel_kit_save", Json{{"name", "Rates"}}, snapshot);
    ASSERT_TRUE(r.is_value()) << r.error_text();
    const fs::path saved = dir.path() / "kits" / "user" / "rates";
    for (const char* file : {"samples/36-kick-v1-a-close.flac", "samples/36-kick-v1-a-room.flac"})
      EXPECT_EQ(audio_open(saved / file)->sample_rate, 48000.0) << file;

    for (const double host : rates) {
      const auto render = [&](const fs::path& kit, const std::string& mics) {
        auto d = make_kottel(R"({"kit":")" + kit.string() + "\"" + mics + "}", {{"level_db", 0.0}},
                             static_cast<float>(host));
        std::vector<float> l, r;
        const auto blocks = static_cast<int>(0.45 * host / 512.0);
        for (int b = 0; b < blocks; ++b) {
          const Block out =
              run(*d, 512, b == 0 ? std::vector<BlockEvent>{note_on(7, 36, 127)} : std::vector<BlockEvent>{});
          l.insert(l.end(), out.l.begin(), out.l.end());
          r.insert(r.end(), out.r.begin(), out.r.end());
        }
        return std::pair{l, r};
      };
      const std::string solo[] = {"", R"(,"mics":{"room":{"mute":1}})", R"(,"mics":{"close":{"mute":1}})"};
      for (const std::string& mics : solo) {
        const auto [pl, pr] = render(src, mics);
        const auto [sl, sr] = render(saved, mics);
        const std::string where = "file " + std::to_string(static_cast<int>(file_rate)) + " Hz, host " +
                                  std::to_string(static_cast<int>(host)) + " Hz, mics " + mics;
        ASSERT_EQ(sl.size(), pl.size());
        ASSERT_GT(*std::max_element(pl.begin(), pl.end()), 0.05f) << where;
        if (file_rate == 48000.0) {
          EXPECT_EQ(sl, pl) << where;
          EXPECT_EQ(sr, pr) << where;
        }
        float worst = 0.0f;
        for (size_t i = 0; i < pl.size(); ++i)
          worst = std::max({worst, std::fabs(sl[i] - pl[i]), std::fabs(sr[i] - pr[i])});
        EXPECT_LT(worst, 1e-3f) << where;
        EXPECT_NEAR(static_cast<double>(onset(sl)), static_cast<double>(onset(pl)), 1.0) << where;
        EXPECT_NEAR(static_cast<double>(onset(sr)), static_cast<double>(onset(pr)), 1.0) << where;
      }
      // The room alone starts 100 ms after the hit, as its file does.
      const auto [room_l, room_r] = render(saved, R"(,"mics":{"close":{"mute":1}})");
      EXPECT_NEAR(static_cast<double>(onset(room_l)), 7.0 + 0.1 * host, 0.002 * host) << host;
    }
  }
}

// A hit whose samples stay below full scale but whose wave between them rises to 1.4 (a quarter-rate tone
// at 45 degrees) peaks above full scale once resampled to 48 kHz: the saved files are brought in lower
// and the kit's level raised by as much, so nothing is clipped and the kit renders as the instance.
TEST(KitSaveSound, AFileThatPeaksAboveFullScaleOnceResampledIsNotClipped) {
  test::TempDir dir;
  test::ScopedEnv env{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  const fs::path src = dir.path() / "hot";
  constexpr double kPi = 3.14159265358979323846;
  std::vector<float> hot(13230);
  for (size_t i = 0; i < hot.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double env = std::sin(kPi * t / 0.3);  // 0 at both ends, 1 in the middle
    hot[i] = static_cast<float>(1.4 * env * std::sin(2.0 * kPi * 11025.0 * t + kPi / 4.0));
  }
  ASSERT_LT(*std::max_element(hot.begin(), hot.end()), 0.99f);
  ASSERT_EQ(wav_write(src / "samples" / "hot.wav", std::vector<std::vector<float>>{hot}, 44100.0),
            std::nullopt);
  test::write_file(src / "kit.json", R"({"id":"hot","name":"Hot","mics":["main"],"level_db":-1,
    "pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/hot.wav"}}]}]}]})");
  DeviceSnapshot snapshot;
  snapshot.kind = "kottel";
  snapshot.state = R"({"kit":")" + src.string() + R"("})";
  const auto render = [](const std::string& state) {
    auto d = make_kottel(state, {{"level_db", 0.0}}, 44100.0f);
    std::vector<float> out;
    for (int b = 0; b < 30; ++b) {
      const Block blk =
          run(*d, 512, b == 0 ? std::vector<BlockEvent>{note_on(3, 36, 127)} : std::vector<BlockEvent>{});
      out.insert(out.end(), blk.l.begin(), blk.l.end());
    }
    return out;
  };
  const std::vector<float> played = render(*snapshot.state);
  ASSERT_TRUE(dispatch_command("kottel_kit_save", Json{{"name", "Hot Copy"}}, snapshot).is_value());
  const fs::path saved = dir.path() / "kits" / "user" / "hot-copy";
  const auto file = audio_open(saved / "samples/36-kick-v1-a-main.flac");
  ASSERT_TRUE(file) << file.error();
  float file_peak = 0.0f;
  for (float v : file->channels[0]) file_peak = std::max(file_peak, std::fabs(v));
  EXPECT_GT(file_peak, 0.99f) << "brought down only as far as needed";
  EXPECT_LE(file_peak, 1.0f);
  const float lift = parse_kit_manifest(saved)->level_db + 1.0f;
  EXPECT_GT(lift, 2.0f) << "the kit level makes up for the files";
  EXPECT_LT(lift, 3.2f);
  const std::vector<float> again = render(*snapshot.state);
  ASSERT_EQ(again.size(), played.size());
  float worst = 0.0f;
  for (size_t i = 0; i < played.size(); ++i) worst = std::max(worst, std::fabs(again[i] - played[i]));
  EXPECT_LT(worst, 1e-3f);
  EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.5f);
}

// A sample longer than a kit holds ends the save with a sentence naming it, and leaves nothing behind;
// so does a file whose header lies about its rate.
TEST(KitSaveLimits, AnOverlongOrLyingSampleEndsTheSaveWithItsSentence) {
  struct Case {
    test::WavHeader header;
    size_t data_bytes;
    std::string error;
  };
  const Case cases[] = {
      {{.rate = 1000}, 2 * 1000 * 601, "long.wav is longer than 10 minutes, the most a kit's sample holds"},
      {{.rate = 1},
       9600,
       "long.wav declares a sample rate of 1 Hz; audio from 1,000 to 768,000 Hz can be read"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::ScopedEnv env{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
    const fs::path src = dir.path() / "src";
    fs::create_directories(src / "samples");
    test::write_file(src / "samples" / "long.wav", test::wav_with_header(c.header, c.data_bytes));
    test::write_file(src / "kit.json", R"({"id":"src","name":"Source","mics":["main"],
      "pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/long.wav"}}]}]}]})");
    DeviceSnapshot snapshot;
    snapshot.kind = "kottel";
    snapshot.state = R"({"kit":")" + src.string() + R"("})";
    const CommandReply r = dispatch_command("kottel_kit_save", Json{{"name", "Long"}}, snapshot);
    EXPECT_EQ(r.error_text(), c.error);
    EXPECT_FALSE(fs::exists(dir.path() / "kits" / "user" / "long"));
    if (fs::exists(dir.path() / "kits" / "user")) {
      EXPECT_TRUE(fs::is_empty(dir.path() / "kits" / "user")) << "no temporary folder is left";
    }
  }
}

}  // namespace
}  // namespace vq::kottel_test
