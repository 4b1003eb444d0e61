/*
 * Exercises editor commands from the argument helpers through dispatch to the favourites file on
 * disk. A dispatch test builds a device snapshot, passes it to dispatch_command with a name and
 * JSON arguments, and inspects the reply, the snapshot, which a command may change in place, and
 * sounds.json. Favourites live in the process as well as in the file, so tests that touch them
 * need a private settings folder and a reset of the held list before and after. The last tests
 * call sounds_file_read and sounds_file_write directly to pin down which texts are accepted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/commands/sounds.h"

namespace vq {
namespace {

// The single parameter a is a filler; a test whose command works on real parameters, such as the
// eq one, has to replace params. The kind decides which commands are served.
DeviceSnapshot snapshot_of(std::string kind) {
  DeviceSnapshot s;
  s.kind = kind;
  s.label = kind;
  s.params = {{"a", 1.0}};
  return s;
}

// A settings folder of its own for each test, so favourites never touch the user's.
class SettingsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vq-commands-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers but does not create the folder, so a test that writes there directly has to
    // create it first.
    std::filesystem::remove_all(dir_);
    ::setenv("VELQUOR_SETTINGS_DIR", dir_.c_str(), 1);
    // The process holds favourites between commands. Dropping them after the variable is set makes
    // the next command load from the new folder; without it the previous test's list could show
    // through.
    sound_favorites_reset_for_tests();
  }
  void TearDown() override {
    ::unsetenv("VELQUOR_SETTINGS_DIR");
    sound_favorites_reset_for_tests();
    std::filesystem::remove_all(dir_);
  }
  std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_file(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

TEST(Args, TextGettersRefuseOtherTypes) {
  // Arguments that are no object at all get the same answer as a value of the wrong type: missing,
  // not an exception.
  for (const Json& args : {Json::array({1}), Json(nullptr), Json(3), Json{{"name", 5}}}) {
    EXPECT_FALSE(arg_str(args, "name").has_value()) << args.dump();
    auto r = arg_str_required(args, "name");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "missing 'name'");
  }
  auto ok = arg_str_required(Json{{"name", "x"}}, "name");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "x");
}

TEST(Args, StringListTakesOnlyTexts) {
  Json v = {{"tags", Json::array({"a", 3, nullptr, "b"})}, {"one", "x"}};
  EXPECT_EQ(json_arg_string_list(v, "tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(json_arg_string_list(v, "one").empty());
  EXPECT_TRUE(json_arg_string_list(Json::array(), "tags").empty());
}

TEST(Args, TakePresetRemovesOnlyPreset) {
  Json args = {{"cutoff", 0.5}};
  EXPECT_FALSE(take_preset_arg(args).has_value());
  EXPECT_EQ(args.size(), 1u);
  args["preset"] = "Init";
  // Returns the text and erases the key from args itself; when the key is absent, args stays as it
  // was.
  auto p = take_preset_arg(args);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, "Init");
  EXPECT_EQ(args.dump(), R"({"cutoff":0.5})");
}

TEST(Args, RangePairAndLevelText) {
  EXPECT_EQ(json_range_pair(36, 72).dump(), "[36,72]");
  // The text is appended to what out already holds. The flag marks the first key of an object,
  // which gets no comma before its line break, and the number is the indent in spaces.
  std::string out = "{";
  json_write_level_db(out, true, 2, -6.0f);
  EXPECT_EQ(out, "{\n  \"level_db\": -6.0");
  out.clear();
  json_write_level_db(out, false, 4, 0.25f);
  EXPECT_EQ(out, ",\n    \"level_db\": 0.25");
  for (float bad : {NAN, INFINITY}) {
    out.clear();
    json_write_level_db(out, true, 0, bad);
    EXPECT_EQ(out, "\n\"level_db\": null");
  }
  EXPECT_EQ(f32_shortest_text(0.1f), "0.1");
}

TEST(Args, ReplyObjectsListKeysInByteOrder) {
  Json reply = Json::object();
  // Inserted in the other order than the dump shows. The exact reply texts compared elsewhere
  // depend on this sorting.
  reply["saved"] = "x";
  reply["file"] = "y";
  EXPECT_EQ(reply.dump(), R"({"file":"y","saved":"x"})");
}

TEST(Args, SoundIdNormalize) {
  // A replaced device name is mapped in the inst and the preset form alike, and one yorl preset
  // has a mapping of its own. Present names, an empty preset name and an empty text come through
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"inst:tessiv", "inst:moravel"},
      {"inst:moravel", "inst:moravel"},
      {"preset:tessiv:Warm Lead", "preset:moravel:Warm Lead"},
      {"preset:yorl:", "preset:yorl:"},
      {"preset:yorl:moog bass", "preset:yorl:Ladder Bass"},
      {"preset:yorl:Glass Pad", "preset:yorl:Glass Pad"},
      {"kit:boom-room", "kit:boom-room"},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(sound_id_normalize(in), want) << in;
}

TEST(Dispatch, KindGatesAndOrder) {
  struct Case {
    const char* name;
    const char* kind;
    bool served;
  };
  // A command needs the right kind and an exact name: the match is case-sensitive, and
  // thessel_open is not served even by thessel, so a fitting prefix is not enough.
  const Case cases[] = {
      {"thessel_status", "nolla", false},  {"synth_patch", "moravel", false},
      {"moravel_patch", "yorl", false},    {"sound_preview", "yorl", false},
      {"Sound_list", "yorl", false},       {"", "eq", false},
      {"fenwyr_set", "yorl", false},       {"eq_band_add", "compressor", false},
      {"eq_band_add", "eq", true},         {"thessel_status", "thessel", true},
      {"thessel_cancel", "thessel", true}, {"thessel_open", "thessel", false},
  };
  for (const Case& c : cases) {
    DeviceSnapshot s = snapshot_of(c.kind);
    // Not handled differs from an error. The arguments are empty, so a command may answer with an
    // error here and still count as served.
    EXPECT_EQ(!dispatch_command(c.name, Json::object(), s).is_not_handled(), c.served)
        << c.name << " " << c.kind;
  }
}

TEST(Dispatch, EqBandAddTakesTheFirstFreeBandOfTheSnapshot) {
  DeviceSnapshot s = snapshot_of("eq");
  // The command looks for a free band among the snapshot's own parameters and writes the result
  // back into them, so the eq defaults are loaded here: band 1 is taken and band 2 stays off.
  s.params = builtin_default_params("eq");
  CommandReply r =
      dispatch_command("eq_band_add", Json{{"type", "bell"}, {"freq", 1000.0}, {"gain", 3.0}}, s);
  ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
  EXPECT_EQ(s.params.at("b1_on"), 1.0);
  EXPECT_EQ(s.params.at("b1_freq"), 1000.0);
  EXPECT_EQ(s.params.at("b2_on"), 0.0);
}

TEST(Dispatch, FenwyrMatchSongKeyIsRefusedAndLeavesSnapshot) {
  DeviceSnapshot s = snapshot_of("fenwyr");
  s.state = "{\"set\":\"deep-house\"}";
  // Kept for comparison, since commands can change the snapshot in place and a refused one must
  // leave it untouched.
  DeviceSnapshot before = s;
  CommandReply r = dispatch_command("fenwyr_set", Json{{"match_song_key", true}}, s);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "matching the song's key happens in Velquor, the free DAW");
  EXPECT_EQ(s.state, before.state);
  EXPECT_EQ(s.params, before.params);
  DeviceSnapshot t = snapshot_of("fenwyr");
  EXPECT_FALSE(dispatch_command("fenwyr_set", Json{{"match_song_key", 1}}, t).is_error());
}

TEST_F(SettingsDirTest, SoundListStartsEmptyAndFavoriteCreatesTheFile) {
  DeviceSnapshot s = snapshot_of("moravel");
  CommandReply list = dispatch_command("sound_list", Json::object(), s);
  ASSERT_TRUE(list.is_value());
  EXPECT_EQ(list.json().dump(), R"({"items":[]})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sounds.json"));

  CommandReply fav = dispatch_command("sound_favorite", Json{{"id", "inst:yorl"}}, s);
  ASSERT_TRUE(fav.is_value());
  EXPECT_EQ(fav.json().dump(), R"({"favorite":true,"id":"inst:yorl"})");
  EXPECT_EQ(read_file(dir_ / "sounds.json"),
            "{\n  \"favorites\": [\n    \"inst:yorl\"\n  ],\n  \"folders\": []\n}\n");
}

TEST_F(SettingsDirTest, FavoriteMovesToEndAndOffRemoves) {
  DeviceSnapshot s = snapshot_of("eq");
  // Marking inst:a again moves it behind inst:b instead of adding a second entry.
  for (const char* id : {"inst:a", "inst:b", "inst:a"})
    dispatch_command("sound_favorite", Json{{"id", id}}, s);
  EXPECT_EQ(dispatch_command("sound_list", Json::object(), s).json().dump(),
            R"({"items":[{"id":"inst:b"},{"id":"inst:a"}]})");
  CommandReply off = dispatch_command("sound_favorite", Json{{"id", "inst:zzz"}, {"on", false}}, s);
  EXPECT_EQ(off.json().dump(), R"({"favorite":false,"id":"inst:zzz"})");
  dispatch_command("sound_favorite", Json{{"id", "inst:b"}, {"on", 1}}, s);  // not a boolean: true
  EXPECT_EQ(dispatch_command("sound_list", Json::object(), s).json().dump(),
            R"({"items":[{"id":"inst:a"},{"id":"inst:b"}]})");
  CommandReply missing = dispatch_command("sound_favorite", Json{{"id", 3}}, s);
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error_text(), "missing 'id'");
}

TEST_F(SettingsDirTest, OldIdentifiersTakeTheirPresentFormOnLoad) {
  std::filesystem::create_directories(dir_);
  // The 7 is dropped and inst:tessiv mapped on loading. The folders appear in no reply here, yet
  // the rewrite has to carry them over.
  std::ofstream(dir_ / "sounds.json") << R"({"favorites":["inst:tessiv",7],"folders":["/x"]})";
  DeviceSnapshot s = snapshot_of("yorl");
  EXPECT_EQ(dispatch_command("sound_list", Json::object(), s).json().dump(),
            R"({"items":[{"id":"inst:moravel"}]})");
  dispatch_command("sound_favorite", Json{{"id", "inst:yorl"}}, s);
  EXPECT_EQ(read_file(dir_ / "sounds.json"),
            "{\n  \"favorites\": [\n    \"inst:moravel\",\n    \"inst:yorl\"\n  ],\n  \"folders\": [\n    "
            "\"/x\"\n  ]\n}\n");
}

TEST_F(SettingsDirTest, BrokenFavoritesFileIsLeftAloneUntilAChange) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "sounds.json") << "{not json";
  DeviceSnapshot s = snapshot_of("yorl");
  EXPECT_EQ(dispatch_command("sound_list", Json::object(), s).json().dump(), R"({"items":[]})");
  EXPECT_EQ(read_file(dir_ / "sounds.json"), "{not json");
  // The change sets the unreadable file aside under the .broken name before writing a new one.
  dispatch_command("sound_favorite", Json{{"id", "inst:yorl"}}, s);
  EXPECT_EQ(read_file(dir_ / "sounds.json.broken"), "{not json");
  EXPECT_EQ(dispatch_command("sound_list", Json::object(), s).json().dump(),
            R"({"items":[{"id":"inst:yorl"}]})");
}

// Each damage, or a file of another shape, is kept under a name of its own before a change replaces it;
// the favourites this process holds carry on.
TEST_F(SettingsDirTest, EveryFileAFavouriteWouldReplaceAndLoseIsKeptAside) {
  DeviceSnapshot s = snapshot_of("yorl");
  const struct {
    const char* content;
    const char* kept_as;  // none: a favourites file, rewritten in place
  } rounds[] = {
      {"{not json", "sounds.json.broken"},
      {"{\"favorites\": [\"inst:a\"", "sounds.json.broken-2"},
      {R"({"favourites":["inst:x"]})", "sounds.json.broken-3"},
      {R"(["inst:x"])", "sounds.json.broken-4"},
      {R"("inst:x")", "sounds.json.broken-5"},
      {R"({"favorites":["inst:1", 7],"folders":["/f"]})", "sounds.json.broken-6"},
      {R"({"favorites":["inst:1"],"folders":["/f"]})", nullptr},
  };
  // What the file must hold after each round. While the content is rejected, the process keeps its
  // own growing list: after round 5 it is r0 to r5, without the inst:1 the file offered.
  std::vector<std::string> ids;
  for (size_t i = 0; i < std::size(rounds); ++i) {
    write_file(dir_ / "sounds.json", rounds[i].content);
    const std::string id = "inst:r" + std::to_string(i);
    ASSERT_TRUE(dispatch_command("sound_favorite", Json{{"id", id}}, s).is_value());
    if (rounds[i].kept_as) {
      ids.push_back(id);
    } else {
      // A proper favourites file takes the place of the held list, so r0 to r5 are gone and only
      // its own entry and the new one remain.
      ids = {"inst:1", id};
    }
    const std::optional<SoundsFile> now = sounds_file_read(read_file(dir_ / "sounds.json"));
    ASSERT_TRUE(now.has_value()) << rounds[i].content;
    EXPECT_EQ(now->favorites, ids) << rounds[i].content;
    for (size_t k = 0; k <= i; ++k) {
      if (rounds[k].kept_as) {
        EXPECT_EQ(read_file(dir_ / rounds[k].kept_as), rounds[k].content) << "after " << rounds[i].content;
      }
    }
  }
  size_t kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    kept += e.path().filename() != "sounds.json";
  EXPECT_EQ(kept, 6u) << "a favourites file is rewritten without a copy";
}

// A file that cannot go aside (every name for a copy is taken) is not written over: it may be the only
// copy of what is in it.
TEST_F(SettingsDirTest, AFavouritesFileWithNoRoomForACopyIsNotWrittenOver) {
  DeviceSnapshot s = snapshot_of("yorl");
  // Takes .broken and .broken-2 to .broken-99, 99 names in all.
  for (int n = 1; n < 100; ++n)
    write_file(
        dir_ / (n == 1 ? std::string("sounds.json.broken") : "sounds.json.broken-" + std::to_string(n)),
        "kept");
  // The unknown version key would be lost in a rewrite, so this file needs a copy first even
  // though its lists are well formed.
  const std::string theirs = R"({"favorites":["inst:theirs"],"folders":[],"version":7})";
  write_file(dir_ / "sounds.json", theirs);
  // The command still answers with a value; only the file shows that nothing was saved.
  EXPECT_TRUE(dispatch_command("sound_favorite", Json{{"id", "inst:mine"}}, s).is_value());
  EXPECT_EQ(read_file(dir_ / "sounds.json"), theirs);
}

// Another process changed the file since this one loaded it: a change is made to the file as it is now.
TEST_F(SettingsDirTest, AFavouriteKeepsWhatAnotherProcessWroteSince) {
  DeviceSnapshot s = snapshot_of("yorl");
  const struct {
    const char* other_wrote;
    Json args;
    std::vector<std::string> favorites;
  } cases[] = {
      {R"({"favorites":["inst:b"],"folders":["/theirs"]})", Json{{"id", "inst:a"}}, {"inst:b", "inst:a"}},
      {R"({"favorites":["inst:a","inst:b"],"folders":["/theirs"]})",
       Json{{"id", "inst:a"}, {"on", false}},
       {"inst:b"}},
      {R"({"favorites":[],"folders":["/theirs"]})", Json{{"id", "inst:c"}}, {"inst:c"}},
  };
  // Each case loads inst:a and /mine into the process, lets the file change behind it, then
  // applies one command. The third file has no favourites, and the inst:a still held must not come
  // back: the result is inst:c alone.
  for (const auto& c : cases) {
    sound_favorites_reset_for_tests();
    write_file(dir_ / "sounds.json", R"({"favorites":["inst:a"],"folders":["/mine"]})");
    ASSERT_TRUE(dispatch_command("sound_list", Json::object(), s).is_value());  // loaded here
    write_file(dir_ / "sounds.json", c.other_wrote);
    ASSERT_TRUE(dispatch_command("sound_favorite", c.args, s).is_value());
    const std::optional<SoundsFile> now = sounds_file_read(read_file(dir_ / "sounds.json"));
    ASSERT_TRUE(now.has_value()) << c.other_wrote;
    EXPECT_EQ(now->favorites, c.favorites) << c.other_wrote;
    EXPECT_EQ(now->folders, std::vector<std::string>{"/theirs"}) << c.other_wrote;
    Json items = Json::array();
    for (const std::string& id : c.favorites) items.push_back(Json{{"id", id}});
    const Json listed = Json{{"items", items}};
    EXPECT_EQ(dispatch_command("sound_list", Json::object(), s).json(), listed)
        << c.other_wrote << ": the process lists the result";
  }
}

TEST(SoundsFile, ReadsWhatItWritesAndRefusesOnlyNonJson) {
  // Entries that are no text are skipped one by one, and a folders value that is no list counts as
  // empty; neither makes the whole file unreadable.
  const std::optional<SoundsFile> read =
      sounds_file_read(R"({"favorites":["inst:tessiv",{"id":1},"inst:a"],"folders":"not a list"})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->favorites, (std::vector<std::string>{"inst:moravel", "inst:a"}));
  EXPECT_TRUE(read->folders.empty());
  const SoundsFile file{{"inst:b", "preset:moravel:Hearth Organ"}, {"/x", "/y \"\u00e9"}};
  const std::optional<SoundsFile> back = sounds_file_read(sounds_file_write(file));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->favorites, file.favorites);
  EXPECT_EQ(back->folders, file.folders);
  // A folder named in an old single-byte encoding is written with U+FFFD, not thrown out of the writer.
  const SoundsFile latin{{"inst:b"}, {"/old/Caf\xE9"}};
  // The single byte E9 is not valid UTF-8 here and comes back as the three bytes EF BF BD, so this
  // round trip changes the name.
  std::string written;
  ASSERT_NO_THROW(written = sounds_file_write(latin));
  const std::optional<SoundsFile> replaced = sounds_file_read(written);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->folders, (std::vector<std::string>{"/old/Caf\xEF\xBF\xBD"}));
  EXPECT_FALSE(sounds_file_read("{not json").has_value());
  EXPECT_FALSE(sounds_file_read("").has_value());
}

// Any strict JSON is a favourites file, at any depth; what is no list of texts reads as none.
TEST(SoundsFile, TakesAnyStrictJsonAndTheLastOfAKeyGivenTwice) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::vector<std::string>> folders;  // none when refused
  };
  // The refused cases fail as JSON as a whole: a number in the list would merely be skipped, but
  // 1e999 already stops the parsing. The NUL case gives its length explicitly, because a plain
  // literal would end at the NUL and never test what follows it.
  const Case cases[] = {
      {"a key given twice", R"({"folders":["a"],"folders":["b"]})", std::vector<std::string>{"b"}},
      {"an array as the file", R"(["folders"])", std::vector<std::string>{}},
      {"a list of mixed values", R"({"folders":[1,"a",[["b"]],null,"c"]})",
       std::vector<std::string>{"a", "c"}},
      {"nested a thousand levels",
       R"({"folders":["a"],"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}",
       std::vector<std::string>{"a"}},
      {"ended by a NUL byte", std::string("{\"folders\":[\"a\"]}\0 junk", 22), std::vector<std::string>{"a"}},
      {"invalid UTF-8 in an unknown value", "{\"folders\":[],\"x\":\"\xC0\x80\"}", std::nullopt},
      {"a number past the double range", R"({"folders":[1e999]})", std::nullopt},
      {"a trailing comma", R"({"folders":["a",]})", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SoundsFile> read = sounds_file_read(c.text);
    ASSERT_EQ(read.has_value(), c.folders.has_value()) << c.what;
    if (read) {
      EXPECT_EQ(read->folders, *c.folders) << c.what;
    }
  }
}

}  // namespace
}  // namespace vq
