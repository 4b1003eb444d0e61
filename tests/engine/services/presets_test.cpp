// The settings folder, user presets and the migration of the old Moravel folder, each test in a
// settings folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "engine/presets/migration.h"
#include "engine/presets/settings.h"
#include "engine/util/text.h"
#include "engine/util/user_file.h"
#include "tests/engine/services/test_env.h"
#include "tests/support/file_size_limit.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_file;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempDir;
using ::testing::UnorderedElementsAre;
using testing::write_file;

UserPreset make_preset(std::string name, std::string type = "yorl", ParamMap params = {{"cutoff", 0.5}}) {
  UserPreset p;
  p.name = std::move(name);
  p.type = std::move(type);
  p.params = std::move(params);
  return p;
}

std::vector<std::string> names(const std::vector<UserPreset>& list) {
  std::vector<std::string> out;
  for (const UserPreset& p : list) out.push_back(p.name);
  return out;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

class PresetTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv settings_{"VELQUOR_SETTINGS_DIR", dir_.path().string()};
  fs::path presets() const { return dir_.path() / "presets"; }
};

TEST(SettingsDirTest, OverrideRoamingFolderAndFallbacks) {
  ScopedEnv home("HOME", "/home/me");
  struct Case {
    std::optional<std::string> override_dir;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {"/data/velquor-settings", "/xdg", "/data/velquor-settings"},  // used unchanged, no maker folder
      {"", "/xdg", "/xdg/Velquor"},                                  // empty counts as unset
      {std::nullopt, "/xdg", "/xdg/Velquor"},
      {std::nullopt, std::nullopt, "/home/me/.config/Velquor"},
      {std::nullopt, "relative/xdg", "/home/me/.config/Velquor"},  // a relative XDG folder is ignored
  };
  for (const Case& c : cases) {
    ScopedEnv settings("VELQUOR_SETTINGS_DIR", c.override_dir);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(settings_dir(), fs::path(c.expected)) << c.override_dir.value_or("(unset)");
  }
}

TEST_F(PresetTest, FoldersAndPathsLieUnderTheSettingsFolder) {
  EXPECT_EQ(user_preset_dir("gravik"), presets() / "gravik");
  EXPECT_EQ(user_preset_dir("a/b"), presets() / "a_b");
  EXPECT_EQ(user_preset_dir(".."), presets() / "__");
  EXPECT_EQ(user_preset_path("yorl", "  My Pad: take 2/3 "), presets() / "yorl" / "My Pad_ take 2_3.json");
  EXPECT_FALSE(fs::exists(presets()));  // resolving creates nothing
}

TEST_F(PresetTest, SaveWritesTheFileFormatAndReadsBack) {
  UserPreset p = make_preset("Glass Pad", "yorl", {{"b_gain", 1.0}, {"a_cutoff", 0.1}, {"Z", -2.5e-7}});
  p.category = "Pads";
  p.about = "soft \"glass\" — ünïcode";
  p.tags = {"airy", "wide"};
  auto saved = user_preset_save(p);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, presets() / "yorl" / "Glass Pad.json");
  EXPECT_EQ(read_file(*saved), R"({
  "name": "Glass Pad",
  "type": "yorl",
  "category": "Pads",
  "about": "soft \"glass\" — ünïcode",
  "tags": [
    "airy",
    "wide"
  ],
  "params": {
    "Z": -2.5e-07,
    "a_cutoff": 0.1,
    "b_gain": 1.0
  },
  "state": null
})");
  auto back = user_preset_read(read_file(*saved));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);

  p.state = "{\"osc\":[1,2]}";
  p.tags.clear();
  p.params.clear();
  const std::string text = user_preset_write(p);
  EXPECT_THAT(text, HasSubstr("\"tags\": [],\n  \"params\": {},\n  \"state\": \"{\\\"osc\\\":[1,2]}\"\n}"));
  auto with_state = user_preset_read(text);
  ASSERT_TRUE(with_state.ok()) << with_state.error();
  EXPECT_EQ(with_state->state, p.state);
}

TEST_F(PresetTest, SaveRefusesBlankNamesAndValuesJsonCannotHold) {
  auto blank = user_preset_save(make_preset(" \t "));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "the preset needs a name");
  EXPECT_FALSE(fs::exists(presets()));

  auto nan = user_preset_save(make_preset("Bad", "yorl", {{"cutoff", std::nan("")}}));
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error(), "parameter 'cutoff' is not a finite number");
  EXPECT_TRUE(user_preset_list("yorl").empty());
}

TEST_F(PresetTest, SaveReportsFoldersThatCannotBeCreated) {
  write_file(presets(), "a file where the presets folder should be");
  auto saved = user_preset_save(make_preset("Pad"));
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), StartsWith("could not create " + (presets() / "yorl").string() + ": "));
}

TEST_F(PresetTest, FindIgnoresCaseAndOuterBlanksOfTheWantedName) {
  ASSERT_TRUE(user_preset_save(make_preset("Bass")).ok());
  write_file(presets() / "yorl" / "other.json", user_preset_write(make_preset("Lead ")));
  const std::pair<const char*, const char*> cases[] = {
      {"  bass ", "Bass"}, {"BASS", "Bass"},  {"Bass", "Bass"},   {"Bas", nullptr},
      {"", nullptr},       {"Lead", nullptr}, {"Lead ", nullptr},  // the stored name keeps its blank, the
                                                                   // wanted one is trimmed
  };
  for (const auto& [wanted, found] : cases) {
    const auto hit = user_preset_find("yorl", wanted);
    ASSERT_EQ(hit.has_value(), found != nullptr) << wanted;
    if (found) {
      EXPECT_EQ(hit->name, found) << wanted;
    }
  }
  EXPECT_FALSE(user_preset_find("moravel", "Bass").has_value());
}

TEST_F(PresetTest, SavingANamesakeReplacesTheOlderPreset) {
  ASSERT_TRUE(user_preset_save(make_preset("Bass", "yorl", {{"cutoff", 0.1}})).ok());
  auto saved = user_preset_save(make_preset("BASS", "yorl", {{"cutoff", 0.9}}));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(files_in(presets() / "yorl"), std::set<std::string>{"BASS.json"});
  const auto list = user_preset_list("yorl");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "BASS");
  EXPECT_EQ(list[0].params.at("cutoff"), 0.9);

  // Saving the same name again rewrites the one file.
  ASSERT_TRUE(user_preset_save(make_preset("BASS", "yorl", {{"cutoff", 0.3}})).ok());
  EXPECT_EQ(files_in(presets() / "yorl"), std::set<std::string>{"BASS.json"});
  EXPECT_EQ(user_preset_find("yorl", "bass")->params.at("cutoff"), 0.3);
}

// A name longer than one file name holds is saved under a shortened file name that no other name
// shares: 90 letters of three bytes each ("File name too long" before).
TEST_F(PresetTest, ANameLongerThanAFileNameHoldsIsSaved) {
  std::string longest;
  for (int i = 0; i < 90; ++i) longest += "\xE6\xBC\xA2";  // U+6F22
  const std::string other = longest.substr(0, longest.size() - 3) + "x";
  ASSERT_TRUE(user_preset_save(make_preset(longest, "yorl", {{"cutoff", 0.1}})).ok());
  ASSERT_TRUE(user_preset_save(make_preset(other, "yorl", {{"cutoff", 0.2}})).ok());
  ASSERT_TRUE(user_preset_save(make_preset(longest, "yorl", {{"cutoff", 0.3}})).ok());
  const std::set<std::string> files = files_in(presets() / "yorl");
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) {
    EXPECT_LE(f.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(f)) << f;
  }
  EXPECT_EQ(user_preset_find("yorl", longest)->params.at("cutoff"), 0.3);
  EXPECT_EQ(user_preset_find("yorl", other)->params.at("cutoff"), 0.2);
  // A name that fitted keeps its file: 83 letters, 249 bytes (saved again, it was left twice, and a
  // load could bring back the older values).
  const std::string fitted = longest.substr(0, 83 * 3);
  ASSERT_TRUE(user_preset_save(make_preset(fitted, "yorl", {{"cutoff", 0.4}})).ok());
  EXPECT_TRUE(std::filesystem::exists(presets() / "yorl" / (fitted + ".json")));
}

TEST_F(PresetTest, AnOlderNamesakeFileHoldingAnotherPresetIsKept) {
  // "bass.json" holds "Other" although its file name says otherwise; a preset named "bass" lives
  // in a file of another name. Saving "Bass" must not delete "Other".
  write_file(presets() / "yorl" / "bass.json", user_preset_write(make_preset("Other")));
  write_file(presets() / "yorl" / "renamed.json", user_preset_write(make_preset("bass")));
  ASSERT_TRUE(user_preset_save(make_preset("Bass")).ok());
  EXPECT_THAT(names(user_preset_list("yorl")), UnorderedElementsAre("bass", "Bass", "Other"));
  EXPECT_EQ(files_in(presets() / "yorl"), (std::set<std::string>{"Bass.json", "bass.json", "renamed.json"}));
}

TEST_F(PresetTest, ListKeepsOnlyReadableJsonFiles) {
  const fs::path kind = presets() / "yorl";
  write_file(kind / "a.json", user_preset_write(make_preset("A")));
  write_file(kind / "b.json", "{\"name\": \"B\", \"type\": \"yorl\", \"params\": {");
  write_file(kind / "c.JSON", user_preset_write(make_preset("C")));
  write_file(kind / "d.json.tmp", user_preset_write(make_preset("D")));
  write_file(kind / ".json", user_preset_write(make_preset("E")));
  write_file(kind / "sub.json" / "f.json", user_preset_write(make_preset("F")));
  write_file(kind / "g.json", "\xEF\xBB\xBF" + user_preset_write(make_preset("G")));
  write_file(kind / "h.json", R"({"name": "H", "type": "yorl"})");
  write_file(kind / "other-type.json", user_preset_write(make_preset("I", "gravik")));
  EXPECT_THAT(names(user_preset_list("yorl")), ElementsAre("I", "A"));  // "gravik" sorts before "yorl"
  EXPECT_TRUE(user_preset_list("missing-kind").empty());
}

TEST_F(PresetTest, ListSortsByTypeThenLowerCasedName) {
  for (const char* n : {"beta", "Alpha", "alpha2", "Éclair", "zeta"})
    ASSERT_TRUE(user_preset_save(make_preset(n)).ok());
  EXPECT_THAT(names(user_preset_list("yorl")), ElementsAre("Alpha", "alpha2", "beta", "zeta", "Éclair"));
}

TEST_F(PresetTest, OptionalKeysDefaultAndOtherKeysAreIgnored) {
  auto p = user_preset_read(R"( {"params": {"a": 1, "b": -2.5, "c": 18446744073709551615},
      "type": "gravik", "name": "Rig", "extra": [1, 2], "state": null} )");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->name, "Rig");
  EXPECT_EQ(p->category, "");
  EXPECT_EQ(p->about, "");
  EXPECT_TRUE(p->tags.empty());
  EXPECT_FALSE(p->state.has_value());
  EXPECT_EQ(p->params, (ParamMap{{"a", 1.0}, {"b", -2.5}, {"c", 18446744073709551615.0}}));
}

TEST_F(PresetTest, UnreadablePresetsGiveASentence) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name": "A", "type": "yorl", "params": {)", "not valid JSON at line 1, column "},
      {R"({"name": "A", "type": "yorl", "params": {}} x)", "not valid JSON at line 1, column "},
      {"{\n  \"name\": \"A\",\n  oops\n}", "not valid JSON at line 3, column "},
      {R"({"name": "A", "type": "yorl", "params": {"x": 1e999}})", "not valid JSON"},
      {"\xEF\xBB\xBF{\"name\": \"A\", \"type\": \"yorl\", \"params\": {}}",
       "not a preset: the file starts with a byte-order mark"},
      {"{\"name\": \"A\xff\", \"type\": \"yorl\", \"params\": {}}",
       "not a preset: the file is not valid UTF-8"},
      {R"({"name": "A", "name": "B", "type": "yorl", "params": {}})",
       "not a preset: the key 'name' is given twice"},
      {R"({"name": "A", "type": "yorl", "params": {"x": 1, "x": 2}})",
       "not a preset: the key 'x' is given twice"},
      {R"([1, 2])", "not a preset: expected a JSON object"},
      {R"({"type": "yorl", "params": {}})", "not a preset: missing 'name'"},
      {R"({"name": "A", "params": {}})", "not a preset: missing 'type'"},
      {R"({"name": "A", "type": "yorl"})", "not a preset: missing 'params'"},
      {R"({"name": 5, "type": "yorl", "params": {}})", "not a preset: 'name' must be a text"},
      {R"({"name": "A", "type": "yorl", "category": null, "params": {}})",
       "not a preset: 'category' must be a text"},
      {R"({"name": "A", "type": "yorl", "tags": ["a", 1], "params": {}})",
       "not a preset: 'tags' must be a list of texts"},
      {R"({"name": "A", "type": "yorl", "params": {"x": "1"}})",
       "not a preset: parameter 'x' is not a number"},
      {R"({"name": "A", "type": "yorl", "params": []})",
       "not a preset: 'params' must be an object of numbers"},
      {R"({"name": "A", "type": "yorl", "params": {}, "state": 3})",
       "not a preset: 'state' must be a text or null"},
  };
  for (const auto& [text, error] : cases) {
    auto p = user_preset_read(text);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_THAT(p.error(), StartsWith(error)) << text;
  }
}

// What a strict JSON parser takes is a preset's JSON, at any depth; a NUL byte ends the text.
TEST_F(PresetTest, TheReaderTakesStrictJsonAtAnyDepth) {
  const std::string head = R"({"name": "A", "type": "yorl", "params": {}, )";
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"an unknown key nested a thousand levels",
       head + R"("x": )" + std::string(1000, '[') + std::string(1000, ']') + "}", true},
      {"ended by a NUL byte", head + std::string(R"("x": 1})") + std::string("\0 not JSON", 10), true},
      {"a NUL byte inside", head + std::string("\"x\": \0}", 7), false},
      {"the empty key twice", head + R"("": 1, "": 2})", false},
      {"a key twice deep down", head + R"("x": [{"k": 1, "k": 2}]})", false},
      {"a trailing comma", head + R"("x": [1,]})", false},
      {"a lone surrogate escape", head + R"("x": "\udc00"})", false},
      {"an unknown key of any kind", head + R"("x": [true, false, null, -0.5e-3, "t"]})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(user_preset_read(c.text).ok(), c.taken) << c.what;
  EXPECT_THAT(user_preset_read(head + R"("": 1, "": 2})").error(),
              StartsWith("not a preset: the key '' is given twice"));

  // Numbers as the parser gave them: a whole number's zero has no sign, a value below the range is zero.
  auto p = user_preset_read(R"({"name": "A", "type": "yorl", "params": {"a": -0, "b": -0.0, "c": 1e-400}})");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_FALSE(std::signbit(p->params.at("a")));
  EXPECT_TRUE(std::signbit(p->params.at("b")));
  EXPECT_EQ(p->params.at("c"), 0.0);
  // Of several values that are no numbers, the first by name is named.
  EXPECT_EQ(
      user_preset_read(R"({"name": "A", "type": "yorl", "params": {"b": "1", "a": [], "c": 1}})").error(),
      "not a preset: parameter 'a' is not a number");
}

// Two processes saving one preset at the same moment (two hosts, or a host that runs each plug-in in a
// process of its own): both saves succeed and the file holds one of the two whole.
TEST_F(PresetTest, TwoProcessesSavingOnePresetAtOnceBothSucceedWhole) {
  UserPreset ours = make_preset("Shared", "yorl", {{"cutoff", 0.25}});
  UserPreset theirs = make_preset("Shared", "yorl", {{"cutoff", 0.75}});
  ours.state = std::string(100000, 'o');  // long enough for the two writes to overlap
  theirs.state = std::string(100000, 't');
  for (int round = 0; round < 40; ++round) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char c = 0;
      ::close(go[1]);
      const bool got = ::read(go[0], &c, 1) == 1;
      ::_exit(got && user_preset_save(theirs).ok() ? 0 : 1);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    const auto saved = user_preset_save(ours);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(saved.ok()) << round << ": " << saved.error();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    const auto on_disk = user_preset_read(read_file(presets() / "yorl" / "Shared.json"));
    ASSERT_TRUE(on_disk.ok()) << round << ": " << on_disk.error();
    EXPECT_TRUE(*on_disk == ours || *on_disk == theirs) << round;
    EXPECT_EQ(files_in(presets() / "yorl"), std::set<std::string>{"Shared.json"}) << round;
  }
}

// A preset kept as a link stays one: the file it names gets the save. A link into a place where no file
// can be made beside its target is replaced, as a file would be, and the save still lands. A save whose
// rename fails leaves no temporary behind.
TEST_F(PresetTest, SavesThroughALinkAndLeaveNothingBehindWhenTheyFail) {
  const fs::path kind = presets() / "yorl";
  fs::create_directories(kind);
  const fs::path mine = dir_.path() / "elsewhere" / "mine.json";
  write_file(mine, user_preset_write(make_preset("Lead", "yorl", {{"cutoff", 0.25}})));
  fs::create_symlink(mine, kind / "Lead.json");
  ASSERT_TRUE(user_preset_save(make_preset("Lead", "yorl", {{"cutoff", 0.75}})).ok());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(kind / "Lead.json")));
  EXPECT_EQ(user_preset_read(read_file(mine))->params.at("cutoff"), 0.75);

  fs::create_symlink("/proc/self/comm", kind / "Odd.json");
  ASSERT_TRUE(user_preset_save(make_preset("Odd")).ok());
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(kind / "Odd.json")));
  EXPECT_EQ(user_preset_read(read_file(kind / "Odd.json"))->name, "Odd");

  fs::create_directories(kind / "Pad.json" / "inside");
  EXPECT_FALSE(user_preset_save(make_preset("Pad")).ok());
  EXPECT_EQ(files_in(kind), (std::set<std::string>{"Lead.json", "Odd.json", "Pad.json"}));
}

// A save that fails part-way (a full disk) keeps the preset saved before and its sentence names the
// preset's file: it named the writer's hidden temporary, already removed.
TEST_F(PresetTest, ASaveThatFailsPartWayKeepsTheOlderAndNamesThePreset) {
  ASSERT_TRUE(user_preset_save(make_preset("Bass", "yorl", {{"cutoff", 0.25}})).ok());
  const fs::path file = presets() / "yorl" / "Bass.json";
  const std::string older = read_file(file);
  ParamMap many;
  for (int i = 0; i < 200; ++i) many["p" + std::to_string(i)] = 0.5;
  Result<fs::path> saved = fail("not run");
  {
    test::FileSizeLimit limit(static_cast<rlim_t>(older.size() + 16));
    saved = user_preset_save(make_preset("Bass", "yorl", many));
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "could not write " + file.string() + ": File too large");
  EXPECT_EQ(read_file(file), older);
  EXPECT_EQ(files_in(presets() / "yorl"), (std::set<std::string>{"Bass.json"}));
}

TEST_F(PresetTest, ALeftoverTemporaryFileNeverHidesOrReplacesThePreset) {
  // A crash between writing the temporary and the rename leaves it behind, whole or cut.
  ASSERT_TRUE(user_preset_save(make_preset("Pad", "yorl", {{"cutoff", 0.25}})).ok());
  const fs::path real = presets() / "yorl" / "Pad.json";
  const std::string before = read_file(real);
  for (const std::string& leftover : {user_preset_write(make_preset("Pad", "yorl", {{"cutoff", 0.75}})),
                                      std::string("{\"name\": \"Pad\", \"ty")}) {
    write_file(partial_name(real), leftover);
    const auto list = user_preset_list("yorl");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].params.at("cutoff"), 0.25);
    EXPECT_EQ(user_preset_find("yorl", "pad")->params.at("cutoff"), 0.25);
    EXPECT_EQ(read_file(real), before);
  }
  // The next save writes over the leftover and renames it into place.
  ASSERT_TRUE(user_preset_save(make_preset("Pad", "yorl", {{"cutoff", 0.5}})).ok());
  EXPECT_EQ(files_in(presets() / "yorl"), std::set<std::string>{"Pad.json"});
  EXPECT_EQ(user_preset_find("yorl", "Pad")->params.at("cutoff"), 0.5);
}

TEST_F(PresetTest, ABrokenPresetFileIsNeverLost) {
  const fs::path kind = presets() / "yorl";
  const std::string broken = "{\"name\": \"Lead\", \"type\": \"yorl\", \"params\": {\"cutoff\": 0.5,}}";
  write_file(kind / "Lead.json", broken);
  auto why = user_preset_read(broken);
  ASSERT_FALSE(why.ok());
  EXPECT_THAT(why.error(), StartsWith("not valid JSON at line 1, column "));

  // Listing, finding, migrating and saving other presets leave it alone.
  EXPECT_TRUE(user_preset_list("yorl").empty());
  EXPECT_FALSE(user_preset_find("yorl", "Lead").has_value());
  migrate_legacy_presets();
  ASSERT_TRUE(user_preset_save(make_preset("Bass")).ok());
  EXPECT_EQ(read_file(kind / "Lead.json"), broken);

  // Saving a preset of that very name keeps the broken text beside it.
  ASSERT_TRUE(user_preset_save(make_preset("Lead")).ok());
  EXPECT_EQ(read_file(kind / "Lead.json.broken"), broken);
  EXPECT_EQ(user_preset_find("yorl", "Lead")->name, "Lead");
  EXPECT_THAT(names(user_preset_list("yorl")), ElementsAre("Bass", "Lead"));
}

// The broken file of a long name goes aside too: "<file>.broken" would pass the 255 bytes one name
// holds, the move failed and the save wrote over the only copy (names of 244 bytes and more).
TEST_F(PresetTest, ABrokenPresetFileOfALongNameIsKeptAside) {
  std::string cjk;
  for (int i = 0; i < 90; ++i) cjk += "\xE6\xBC\xA2";  // U+6F22: saved under a shortened, hashed name
  for (const std::string& name : {std::string(248, 'a'), cjk}) {
    SCOPED_TRACE(name.size());
    const fs::path kind = presets() / "yorl";
    fs::remove_all(kind);
    ASSERT_TRUE(user_preset_save(make_preset(name)).ok());
    const std::set<std::string> saved = files_in(kind);
    ASSERT_EQ(saved.size(), 1u);
    const std::string broken = "{\"name\": \"half a preset";
    write_file(kind / *saved.begin(), broken);
    ASSERT_TRUE(user_preset_save(make_preset(name, "yorl", {{"cutoff", 0.7}})).ok());
    const std::set<std::string> files = files_in(kind);
    ASSERT_EQ(files.size(), 2u);
    std::set<std::string> texts;
    for (const std::string& f : files) {
      EXPECT_LE(f.size(), 255u);
      EXPECT_TRUE(is_valid_utf8(f)) << f;
      texts.insert(read_file(kind / f));
    }
    EXPECT_TRUE(texts.contains(broken)) << "the broken text is kept";
    EXPECT_EQ(user_preset_find("yorl", name)->params.at("cutoff"), 0.7);
  }
}

// With every name beside it taken by earlier copies, a save refuses rather than write over the file.
TEST_F(PresetTest, ABrokenPresetFileWithNoNameLeftBesideItIsNotReplaced) {
  const fs::path kind = presets() / "yorl";
  write_file(kind / "Lead.json.broken", "old");
  for (int n = 2; n < 100; ++n) write_file(kind / ("Lead.json.broken-" + std::to_string(n)), "old");
  write_file(kind / "Lead.json", "{\"name\": \"Le");
  const auto saved = user_preset_save(make_preset("Lead"));
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), HasSubstr("copies kept beside it already take every name"));
  EXPECT_EQ(read_file(kind / "Lead.json"), "{\"name\": \"Le");
}

// A preset saved again keeps its file's permissions (one kept to its owner became readable by all).
TEST_F(PresetTest, APresetSavedAgainKeepsItsFilesPermissions) {
  ASSERT_TRUE(user_preset_save(make_preset("Lead")).ok());
  const fs::path file = presets() / "yorl" / "Lead.json";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(user_preset_save(make_preset("Lead", "yorl", {{"cutoff", 0.9}})).ok());
  EXPECT_EQ(user_preset_find("yorl", "Lead")->params.at("cutoff"), 0.9);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PresetTest, ConcurrentSavesAndListsNeverSeeAPartialPreset) {
  ASSERT_TRUE(user_preset_save(make_preset("Pad", "yorl", {{"step", 0.0}})).ok());
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto writer = [&](int offset) {
    for (int i = 0; i < 60; ++i) {
      ParamMap params{{"step", static_cast<double>(offset + i)}};
      for (int k = 0; k < 40; ++k) params["p" + std::to_string(k)] = k * 0.5;
      if (!user_preset_save(make_preset("Pad", "yorl", params)).ok()) ++failures;
    }
  };
  std::thread reader([&] {
    while (!done) {
      const auto list = user_preset_list("yorl");
      if (list.size() != 1 || (list[0].params.size() != 1 && list[0].params.size() != 41)) ++failures;
    }
  });
  std::thread a(writer, 0), b(writer, 1000);
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(user_preset_list("yorl").size(), 1u);
}

TEST_F(PresetTest, NextSubfolderYieldsFoldersAndLinksToFolders) {
  const fs::path lib = dir_.path() / "lib";
  fs::create_directories(lib / "Piano");
  fs::create_directories(lib / "Strings");
  write_file(lib / "notes.txt", "x");
  fs::create_directory_symlink(lib / "Piano", lib / "Linked");
  fs::create_symlink(lib / "gone", lib / "Dangling");
  fs::directory_iterator listing(lib);
  std::set<std::string> found;
  while (auto next = next_subfolder(listing)) found.insert(next->filename().string());
  EXPECT_EQ(found, (std::set<std::string>{"Linked", "Piano", "Strings"}));
  EXPECT_FALSE(next_subfolder(listing).has_value());
}

// The old Moravel places.
class MigrationTest : public PresetTest {
 protected:
  fs::path old_dir() const { return presets() / "tessiv"; }
  fs::path new_dir() const { return presets() / "moravel"; }
};

TEST_F(MigrationTest, NothingToMigrateChangesNothing) {
  EXPECT_TRUE(user_preset_list("moravel").empty());
  migrate_legacy_presets();
  EXPECT_FALSE(fs::exists(presets()));
}

TEST_F(MigrationTest, MovesOldPresetsWithTheOctaveFixUps) {
  write_file(old_dir() / "Pad.json", user_preset_write(make_preset("Pad", "tessiv", {{"cutoff", 0.5}})));
  write_file(old_dir() / "Keys.json",
             user_preset_write(make_preset("Keys", "tessiv", {{"osc2_octave", 3.0}, {"cutoff", 0.2}})));
  const auto list = user_preset_list("moravel");
  EXPECT_THAT(names(list), ElementsAre("Keys", "Pad"));
  EXPECT_FALSE(fs::exists(old_dir()));

  UserPreset pad = make_preset(
      "Pad", "moravel", {{"cutoff", 0.5}, {"osc1_octave", 1.0}, {"osc2_octave", 1.0}, {"osc3_octave", 1.0}});
  EXPECT_EQ(read_file(new_dir() / "Pad.json"), user_preset_write(pad));
  const auto keys = user_preset_read(read_file(new_dir() / "Keys.json"));
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys->params,
            (ParamMap{{"cutoff", 0.2}, {"osc1_octave", 1.0}, {"osc2_octave", 3.0}, {"osc3_octave", 1.0}}));
  EXPECT_EQ(files_in(new_dir()), (std::set<std::string>{"Keys.json", "Pad.json"}));
}

TEST_F(MigrationTest, NeverOverwritesAndKeepsWhatCannotMove) {
  const std::string mine = user_preset_write(make_preset("Pad", "moravel", {{"cutoff", 0.9}}));
  write_file(new_dir() / "Pad.json", mine);
  write_file(old_dir() / "Pad.json", user_preset_write(make_preset("Pad", "tessiv")));
  write_file(old_dir() / "broken.json", "{ not json");
  write_file(old_dir() / "readme.txt", "hello");
  write_file(old_dir() / "Lead.json", user_preset_write(make_preset("Lead", "tessiv")));
  for (int run = 0; run < 2; ++run) {
    migrate_legacy_presets();
    EXPECT_EQ(read_file(new_dir() / "Pad.json"), mine);
    EXPECT_EQ(files_in(old_dir()), (std::set<std::string>{"Pad.json", "broken.json", "readme.txt"}));
    EXPECT_EQ(files_in(new_dir()), (std::set<std::string>{"Lead.json", "Pad.json"}));
  }
}

// The old folder a link to a folder elsewhere: the link stays while presets that clashed are left in
// it (it was removed, and they were never tried again), and goes once they have all moved.
TEST_F(MigrationTest, ALinkedOldFolderStaysWhileSomethingIsLeftInIt) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  const std::string mine = user_preset_write(make_preset("Pad", "moravel", {{"cutoff", 0.9}}));
  write_file(new_dir() / "Pad.json", mine);
  write_file(elsewhere / "Pad.json", user_preset_write(make_preset("Pad", "tessiv")));
  write_file(elsewhere / "Lead.json", user_preset_write(make_preset("Lead", "tessiv")));
  fs::create_directory_symlink(elsewhere, old_dir());
  migrate_legacy_presets();
  EXPECT_TRUE(fs::is_symlink(old_dir()));
  EXPECT_EQ(files_in(old_dir()), (std::set<std::string>{"Pad.json"}));
  EXPECT_EQ(files_in(new_dir()), (std::set<std::string>{"Lead.json", "Pad.json"}));
  fs::remove(new_dir() / "Pad.json");  // the user makes room
  migrate_legacy_presets();
  EXPECT_FALSE(fs::exists(fs::symlink_status(old_dir())));
  EXPECT_EQ(files_in(new_dir()), (std::set<std::string>{"Lead.json", "Pad.json"}));
  // A link to the new folder itself is another name for it: it goes, and the presets stay.
  fs::create_directory_symlink(new_dir(), old_dir());
  migrate_legacy_presets();
  EXPECT_FALSE(fs::exists(fs::symlink_status(old_dir())));
  EXPECT_EQ(files_in(new_dir()), (std::set<std::string>{"Lead.json", "Pad.json"}));
}

// The new folder a link to the old one: the old folder was removed once empty, leaving the link
// dangling and every save failing ("File exists"), and its presets were listed unconverted (and read
// again by every preset list). The old folder takes the new name, its presets brought up to date.
TEST_F(MigrationTest, AnOldFolderTheNewNameLinksToTakesTheNewName) {
  write_file(old_dir() / "Pad.json", user_preset_write(make_preset("Pad", "tessiv", {{"cutoff", 0.5}})));
  fs::create_directory_symlink(old_dir(), new_dir());
  const auto list = user_preset_list("moravel");
  EXPECT_THAT(names(list), ElementsAre("Pad"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(old_dir())));
  EXPECT_FALSE(fs::is_symlink(new_dir()));
  const auto pad = user_preset_read(read_file(new_dir() / "Pad.json"));
  ASSERT_TRUE(pad.ok());
  EXPECT_EQ(pad->type, "moravel");
  EXPECT_EQ(pad->params,
            (ParamMap{{"cutoff", 0.5}, {"osc1_octave", 1.0}, {"osc2_octave", 1.0}, {"osc3_octave", 1.0}}));
  // Emptied by the user, the folder still takes the next save.
  fs::remove(new_dir() / "Pad.json");
  EXPECT_TRUE(user_preset_list("moravel").empty());
  const Result<fs::path> saved = user_preset_save(make_preset("Lead", "moravel"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(files_in(new_dir()), (std::set<std::string>{"Lead.json"}));
}

// The new name a link to the old one, itself a link elsewhere: removing the old link left the new one
// dangling, every Moravel preset out of sight and every save failing.
TEST_F(MigrationTest, ANewFolderLinkedThroughTheOldLinkLinksStraightToTheFolder) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  write_file(elsewhere / "Pad.json", user_preset_write(make_preset("Pad", "tessiv")));
  fs::create_directories(presets());
  const fs::path relative = fs::relative(elsewhere, presets());
  fs::create_directory_symlink(relative, old_dir());
  fs::create_directory_symlink("tessiv", new_dir());
  EXPECT_THAT(names(user_preset_list("moravel")), ElementsAre("Pad"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(old_dir())));
  EXPECT_TRUE(fs::equivalent(new_dir(), elsewhere));
  // In the old link's words: a settings folder moved with the folder it links to still finds it.
  EXPECT_EQ(fs::read_symlink(new_dir()), relative);
  EXPECT_EQ(user_preset_read(read_file(elsewhere / "Pad.json"))->type, "moravel");
  const Result<fs::path> saved = user_preset_save(make_preset("Lead", "moravel"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(files_in(elsewhere), (std::set<std::string>{"Lead.json", "Pad.json"}));
}

// The new name a link to the old folder, and a preset there that cannot be rewritten (a folder stands
// at its temporary name): both names stay and a later run converts it, where the folder took the new
// name at once and the preset was never brought up to date.
TEST_F(MigrationTest, APresetThatCannotBeRewrittenWhereItIsKeepsBothNamesForALaterRun) {
  write_file(old_dir() / "Pad.json", user_preset_write(make_preset("Pad", "tessiv", {{"cutoff", 0.5}})));
  fs::create_directories(partial_name(old_dir() / "Pad.json"));
  fs::create_directory_symlink(old_dir(), new_dir());
  migrate_legacy_presets();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(old_dir())));
  EXPECT_TRUE(fs::is_symlink(new_dir()));
  EXPECT_EQ(user_preset_read(read_file(old_dir() / "Pad.json"))->type, "tessiv");
  fs::remove(partial_name(old_dir() / "Pad.json"));
  migrate_legacy_presets();
  EXPECT_FALSE(fs::exists(fs::symlink_status(old_dir())));
  EXPECT_FALSE(fs::is_symlink(new_dir()));
  const auto pad = user_preset_read(read_file(new_dir() / "Pad.json"));
  ASSERT_TRUE(pad.ok());
  EXPECT_EQ(pad->type, "moravel");
  EXPECT_EQ(pad->params.at("osc1_octave"), 1.0);
}

TEST_F(MigrationTest, MergesOldFavouritesWithRenamedNames) {
  write_file(presets() / "tessiv-favourites.txt", "Moravel Organ\r\nFoo\n\nFoo");
  write_file(presets() / "moravel-favourites.txt", "Foo\nBar");
  migrate_legacy_presets();
  EXPECT_EQ(read_file(presets() / "moravel-favourites.txt"), "Foo\nBar\nHearth Organ\n");
  EXPECT_FALSE(fs::exists(presets() / "tessiv-favourites.txt"));
  EXPECT_FALSE(fs::exists(partial_name(presets() / "moravel-favourites.txt")));
}

TEST_F(MigrationTest, FavouritesWithoutANewFileAreCreated) {
  write_file(presets() / "tessiv-favourites.txt", " clavinet bite \nPad\nPad\n");
  user_preset_dir("yorl");
  EXPECT_EQ(read_file(presets() / "moravel-favourites.txt"), "Clav Bite\nPad\n");
}

TEST_F(MigrationTest, ConcurrentRunsMoveEverythingOnce) {
  for (int i = 0; i < 30; ++i) {
    const std::string n = "P" + std::to_string(i);
    write_file(old_dir() / (n + ".json"), user_preset_write(make_preset(n, "tessiv")));
  }
  write_file(presets() / "tessiv-favourites.txt", "P1\nMoravel Organ\n");
  write_file(presets() / "moravel-favourites.txt", "Bar\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([] { user_preset_list("moravel"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(user_preset_list("moravel").size(), 30u);
  EXPECT_FALSE(fs::exists(old_dir()));
  EXPECT_EQ(read_file(presets() / "moravel-favourites.txt"), "Bar\nP1\nHearth Organ\n");
}

TEST(LegacyNameTest, OldNamesMapTrimmedAndCaseBlind) {
  const std::pair<const char*, const char*> cases[] = {
      {"  moravel organ ", "Hearth Organ"},
      {"CLAVINET BITE", "Clav Bite"},
      {"Moravel Organ", "Hearth Organ"},
      {"Clavinet  Bite", "Clavinet  Bite"},
      {"Pad ", "Pad "},
      {"", ""},
      {"Moravel Organs", "Moravel Organs"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(legacy_preset_name(in), out) << in;
}

TEST(PresetLineErrorTest, CountsLinesFromOne) {
  EXPECT_EQ(preset_line_error(41, "unknown parameter 'x'"), "presets.txt line 42: unknown parameter 'x'");
  EXPECT_EQ(preset_line_error(0, ""), "presets.txt line 1: ");
}

}  // namespace
}  // namespace vq
