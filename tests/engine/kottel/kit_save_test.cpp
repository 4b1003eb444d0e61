// Saving the played kit as a user kit through the kottel_kit_save command: 48 kHz 24-bit FLAC samples
// with their leading silence trimmed, a kit.json with the user's pad values, names that never collide,
// and a second save replacing the first whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/assets/audio_decode.h"
#include "engine/commands/dispatch.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "tests/engine/kottel/kit_fixture.h"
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
  // 1000 silent frames at 44.1 kHz are about 1088 at 48 kHz; 48 are kept before the hit.
  const auto& ch = audio->channels[0];
  const auto loud = std::find_if(ch.begin(), ch.end(), [](float v) { return std::fabs(v) > 0.003f; });
  EXPECT_NEAR(static_cast<double>(loud - ch.begin()), 48.0, 2.0);
  // 24-bit: a value written is read back within 2^-23 (16 bits would miss by up to 2^-16).
  const auto again = audio_decode(audio_open(source() / "samples/r0.wav")->channels, 44100.0, 48000.0);
  const size_t offset = static_cast<size_t>(std::find_if(again[0].begin(), again[0].end(),
                                                         [](float v) { return std::fabs(v) > 0.003f; }) -
                                            again[0].begin()) -
                        48;
  for (size_t i = 100; i < 2000; ++i) ASSERT_NEAR(ch[i], again[0][i + offset], 2.0 / 8388608.0) << i;
}

TEST_F(KitSave, ASecondSaveReplacesTheFirstWholeAndFailuresChangeNothing) {
  ASSERT_TRUE(dispatch_command("kottel_kit_save", Json{{"name", "Twice"}}, snapshot_).is_value());
  test::write_file(kits() / "user" / "twice" / "stale.txt", "from an older save");
  KitState other = kit_state_read(snapshot_.state);
  other.kit = source().string();
  snapshot_.state = kit_state_write(other);
  ASSERT_TRUE(dispatch_command("kottel_kit_save", Json{{"name", "twice"}, {"category", "Mine"}}, snapshot_)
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
  EXPECT_EQ(snapshot_.state, kept);
  snapshot_.state.reset();
  EXPECT_EQ(dispatch_command("kottel_kit_save", Json{{"name", "x"}}, snapshot_).error_text(),
            "this Kottel has no kit to save");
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
