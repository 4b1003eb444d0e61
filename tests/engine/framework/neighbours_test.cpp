// Kit and instrument libraries on temporary folders, the chord tool's and the player's state
// documents, and the wavetable cache.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/performance.h"
#include "engine/halvin/instrument_library.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/pack_installer.h"
#include "engine/yorl/wavetable_cache.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Each test feeds literal files, JSON text or numbers to the engine and compares the answer with
// exact expected values, down to list order and key order. The folder tests build their tree in a
// TempDir and steer the lookup through ScopedEnv, so the variables have to be set before the
// library call that reads them. The state tests mostly pair a reader with its writer and pin down
// which input gives an empty state. The kit generation counter belongs to the whole process, so
// tests compare it with a value read beforehand. The wavetable tests depend on who still holds a
// shared_ptr at each step.
TEST(KitLibrary, KitsDirFromEnvironmentOrMusic) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv kits("VELQUOR_KITS_DIR", "/data/kits");
    EXPECT_EQ(kits_dir(), fs::path("/data/kits"));
  }
  // Unset and empty have to behave alike: both fall back to the Music folder below HOME.
  for (const auto& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ScopedEnv kits("VELQUOR_KITS_DIR", value);
    EXPECT_EQ(kits_dir(), dir.path() / "Music" / "Velquor" / "Kits");
  }
  // With XDG_CONFIG_HOME unset the user-dirs file is looked up in .config below HOME. Its
  // "$HOME/Sound" has to be expanded, so Sound takes the place of Music in the result.
  dir.write(".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Sound\"\n");
  ScopedEnv kits("VELQUOR_KITS_DIR", std::nullopt);
  EXPECT_EQ(kits_dir(), dir.path() / "Sound" / "Velquor" / "Kits");
}

TEST(KitLibrary, ListsInstalledKitsThenUserKits) {
  TempDir dir;
  // Folder names and ids are in different orders on purpose: b-kit holds "zeta" and c-kit holds
  // "alpha", so a listing by folder would fail. a-kit has no id and takes its folder's name.
  dir.write("b-kit/kit.json", R"({"id":"zeta","category":"Acoustic"})");
  dir.write("a-kit/kit.json", R"({"name":"A"})");
  dir.write("c-kit/kit.json", R"({"id":"alpha","category":""})");
  // From here to the loose file, no entry may be listed: a dot folder, a folder without kit.json,
  // malformed JSON, and JSON whose root is an array. One bad kit must not stop the others from
  // being listed.
  dir.write(".hidden/kit.json", R"({"id":"hidden"})");
  dir.write("nokit/readme.txt", "no kit here");
  dir.write("broken/kit.json", "{");
  dir.write("array/kit.json", "[1,2]");
  fs::create_directories(dir.path() / "dirjson" / "kit.json");  // a folder of that name is no kit file
  dir.write("loose-file.json", "{}");
  dir.write("user/u2/kit.json", R"({"id":"mine"})");
  dir.write("user/u1/kit.json", R"({"id":"beats","category":"HipHop"})");

  const auto kits = kit_library_list(dir.path());
  struct Expected {
    std::string id;
    std::string category;
    bool user;
    fs::path folder;
  };
  // Installed kits come first and user kits second, each group ordered by id. An absent or empty
  // category becomes "electronic" for an installed kit, an absent one becomes "user" for a user
  // kit, and given ones are lower-cased, as "HipHop" to "hiphop".
  const Expected expected[] = {
      {"a-kit", "electronic", false, dir.path() / "a-kit"},
      {"alpha", "electronic", false, dir.path() / "c-kit"},
      {"zeta", "acoustic", false, dir.path() / "b-kit"},
      {"beats", "hiphop", true, dir.path() / "user" / "u1"},
      {"mine", "user", true, dir.path() / "user" / "u2"},
  };
  // This has to be an ASSERT: with a longer list the loop below would index past the end of
  // expected.
  ASSERT_EQ(kits.size(), std::size(expected));
  for (size_t i = 0; i < kits.size(); ++i) {
    EXPECT_EQ(kits[i].id, expected[i].id) << i;
    EXPECT_EQ(kits[i].category, expected[i].category) << i;
    EXPECT_EQ(kits[i].user, expected[i].user) << i;
    EXPECT_EQ(kits[i].folder, expected[i].folder) << i;
  }
  EXPECT_TRUE(kit_library_list(dir.path() / "missing").empty());
}

TEST(KitLibrary, RefreshOfAMissingKitFailsItsInstallWithoutRaisingTheGeneration) {
  TempDir dir;
  ScopedEnv kits("VELQUOR_KITS_DIR", (dir.path() / "kits").string());
  // A pack library with no index: the install starts, fails, and nothing is installed.
  ScopedEnv packs("VELQUOR_PACKS_URL", "file://" + (dir.path() / "packs").string() + "/");
  // Read before the refresh, since other tests in the same process may already have raised the
  // counter.
  const uint64_t before = kit_library_generation().load();
  kit_library_refresh("refresh-missing");
  std::optional<PackStatus> status;
  // The install is followed by polling its status, for at most 500 waits of 10 ms, about five
  // seconds, and the loop ends as soon as the stage reads "failed".
  for (int i = 0; i < 500; ++i) {
    status = pack_install_status("refresh-missing");
    if (status && status->stage == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stops the test if no status ever appeared, because the next line dereferences the optional.
  ASSERT_TRUE(status);
  EXPECT_EQ(status->stage, "failed");
  EXPECT_EQ(kit_library_generation().load(), before);
  EXPECT_TRUE(kit_library_list(dir.path() / "kits").empty());
}

TEST(KitLibrary, GenerationIsOneProcessWideCounter) {
  std::atomic<uint64_t>& g = kit_library_generation();
  EXPECT_EQ(&g, &kit_library_generation());
  const uint64_t before = g.load();
  // The join makes the increment complete before the counter is loaded again. The exact +1 holds
  // as long as nothing else raises the counter in between.
  std::thread([] { kit_library_generation().fetch_add(1); }).join();
  EXPECT_EQ(kit_library_generation().load(), before + 1);
}

TEST(KitLibrary, StateWritesEveryKeyOfAStateAndNothingForTheEmptyOne) {
  KitState boom;
  boom.kit = "/k/boom";
  boom.kit_id = "boom-room";
  // Pads, mics and samples were not set, yet they are written as empty containers, so a reader
  // finds the same five keys whatever the state holds.
  EXPECT_EQ(kit_state_write(boom),
            R"({"kit":"/k/boom","kit_id":"boom-room","pads":{},"mics":{},"samples":[]})");
  EXPECT_EQ(kit_state_write({}), std::nullopt);
  KitState quoted;
  quoted.kit = std::string("/k/\"q\"\\");
  // Quotes and backslashes in the path are escaped, and an unset kit_id is written as null rather
  // than left out.
  EXPECT_EQ(kit_state_write(quoted),
            R"({"kit":"/k/\"q\"\\","kit_id":null,"pads":{},"mics":{},"samples":[]})");
  // A folder path with invalid UTF-8 is written with the replacement character, not refused.
  KitState invalid;
  // The byte 0xFF cannot occur in valid UTF-8. It comes out as U+FFFD, which is the three bytes EF
  // BF BD.
  invalid.kit = std::string("/k/\xFF");
  EXPECT_EQ(kit_state_write(invalid),
            "{\"kit\":\"/k/\xEF\xBF\xBD\",\"kit_id\":null,\"pads\":{},\"mics\":{},\"samples\":[]}");
}

TEST(InstrumentLibrary, InstrumentsDirFromEnvironmentOrMusic) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv inst("VELQUOR_INSTRUMENTS_DIR", "/data/inst");
    EXPECT_EQ(instruments_dir(), fs::path("/data/inst"));
  }
  ScopedEnv inst("VELQUOR_INSTRUMENTS_DIR", "");
  EXPECT_EQ(instruments_dir(), dir.path() / "Music" / "Velquor" / "Instruments");
}

TEST(InstrumentLibrary, ListsTwoLevelsSortedByName) {
  TempDir dir;
  dir.write("piano/instrument.json", R"({"id":"grand","name":"Grand Piano"})");
  dir.write("piano/deeper/instrument.json",
            R"({"id":"hidden-inside"})");  // inside an instrument: not searched
  dir.write("group/strings/instrument.json", R"({"name":"strings ensemble"})");
  dir.write("group/notes/readme.txt", "x");
  dir.write("group/bad/instrument.json", "not json");
  dir.write("organ/instrument.json", R"({"id":"organ1"})");
  dir.write("broken/instrument.json", "{\"id\":");
  // Three levels down is one too deep, while group/strings at two levels is found.
  dir.write("a/b/c/instrument.json", R"({"id":"too-deep"})");
  dir.write("zed/instrument.json", R"({"id":"z","name":"a harp"})");
  fs::create_directories(dir.path() / "fake" / "instrument.json");

  const auto list = instrument_library_list(dir.path());
  struct Expected {
    std::string id, name;
    fs::path folder;
  };
  // The order ignores case: by plain byte values "Grand Piano" would come before "a harp", as
  // capitals sort first. An instrument without a name shows its id, as organ1 does, and one
  // without an id takes its folder's name, as strings does.
  const Expected expected[] = {
      {"z", "a harp", dir.path() / "zed"},
      {"grand", "Grand Piano", dir.path() / "piano"},
      {"organ1", "organ1", dir.path() / "organ"},
      {"strings", "strings ensemble", dir.path() / "group" / "strings"},
  };
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, expected[i].id) << i;
    EXPECT_EQ(list[i].name, expected[i].name) << i;
    EXPECT_EQ(list[i].folder, expected[i].folder) << i;
  }
  EXPECT_TRUE(instrument_library_list(dir.path() / "missing").empty());
}

TEST(SampledState, ReadAndWrite) {
  const SampledState full{"/lib/piano", "grand", "sustain"};
  const std::optional<std::string> text = sampled_state_write(full);
  EXPECT_EQ(text, R"({"instrument":"/lib/piano","id":"grand","articulation":"sustain"})");
  const SampledState back = sampled_state_read(text);
  EXPECT_EQ(back.instrument, full.instrument);
  EXPECT_EQ(back.id, full.id);
  EXPECT_EQ(back.articulation, full.articulation);

  // An unset articulation is left out of the text altogether, unlike the null that the kit state
  // writes for its id.
  EXPECT_EQ(sampled_state_write({"/lib/x", "x", std::nullopt}), R"({"instrument":"/lib/x","id":"x"})");
  EXPECT_FALSE(sampled_state_write({}));

  // Absent, empty, truncated or wrongly typed text gives a state with nothing set, so a caller
  // gets a usable value instead of an error.
  const std::optional<std::string> unreadable[] = {std::nullopt, "", "{", "[]", R"({"id":5})", "\"text\""};
  for (const auto& t : unreadable) {
    const SampledState s = sampled_state_read(t);
    EXPECT_FALSE(s.instrument || s.id || s.articulation) << t.value_or("(none)");
  }
  const SampledState partial = sampled_state_read(R"({"id":"y","other":1,"articulation":null})");
  EXPECT_EQ(partial.id, "y");
  EXPECT_FALSE(partial.instrument);
  EXPECT_FALSE(partial.articulation);
}

TEST(FenwyrState, DefaultText) {
  EXPECT_EQ(fenwyr_default_state_json(), R"({"set":"deep-house","tonic":"A"})");
  const FenwyrState s = fenwyr_state_from_json(fenwyr_default_state_json());
  EXPECT_EQ(s.set, "deep-house");
  EXPECT_EQ(s.tonic, "A");
  EXPECT_TRUE(s.custom.empty());
  EXPECT_EQ(fenwyr_state_to_json(s), fenwyr_default_state_json());
}

TEST(FenwyrState, ReadingRefusesWhatIsNotAState) {
  // The custom field is the expected number of chord entries, not their content.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> set;
    std::optional<std::string> tonic;
    size_t custom;
  };
  // A fault anywhere empties the whole state: a repeated key, even inside the unknown "x", text
  // after the closing brace, or a custom list that is null or holds a number all lose the valid
  // "pop" too. The same key in two separate objects is no repeat. The array form is positional,
  // with tonic, set and custom chords in that order.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 0},
      {R"({"set":"deep-house","tonic":"A"})", "deep-house", "A", 0},
      {R"({"set":null})", std::nullopt, std::nullopt, 0},
      {R"({"set":"pop","colour":1})", "pop", std::nullopt, 0},
      {R"({"set":"pop","set":"rock"})", std::nullopt, std::nullopt, 0},
      {R"({"set":"pop"} x)", std::nullopt, std::nullopt, 0},
      {R"({"tonic":5})", std::nullopt, std::nullopt, 0},
      {R"({"set":"pop","custom":null})", std::nullopt, std::nullopt, 0},
      {R"({"set":"pop","custom":[1]})", std::nullopt, std::nullopt, 0},
      {R"({"x":{"a":1,"a":2},"set":"pop"})", std::nullopt, std::nullopt, 0},
      {R"({"x":[{"a":1},{"a":2}],"set":"pop"})", "pop", std::nullopt, 0},
      {R"(["Eb","lofi",["ii"]])", "lofi", "Eb", 1},
      {"  {\"tonic\":\"F#\"}\n", std::nullopt, "F#", 0},
      {"", std::nullopt, std::nullopt, 0},
      {"42", std::nullopt, std::nullopt, 0},
  };
  for (const Case& tc : cases) {
    const FenwyrState s = fenwyr_state_from_json(tc.text);
    SCOPED_TRACE(tc.text.value_or("(none)"));
    EXPECT_EQ(s.set, tc.set);
    EXPECT_EQ(s.tonic, tc.tonic);
    EXPECT_EQ(s.custom.size(), tc.custom);
  }
}

TEST(FenwyrState, CustomChordsKeepTheirPositions) {
  // The null has to keep its slot, otherwise "IV" would move from index 2 to index 1.
  const FenwyrState s = fenwyr_state_from_json(R"({"custom":["Am7",null,"IV"]})");
  ASSERT_EQ(s.custom.size(), 3u);
  EXPECT_EQ(s.custom[0], "Am7");
  EXPECT_FALSE(s.custom[1].has_value());
  EXPECT_EQ(s.custom[2], "IV");
  // An unset set is written as null, while an unset tonic and an empty custom list are omitted.
  EXPECT_EQ(fenwyr_state_to_json(s), R"({"set":null,"custom":["Am7",null,"IV"]})");
  EXPECT_EQ(fenwyr_state_to_json(FenwyrState{}), R"({"set":null})");
}

TEST(FenwyrState, PerformanceSetupFromStateAndParams) {
  struct Case {
    FenwyrState state;
    ParamMap params;
    int tonic;
    uint16_t scale_mask;
  };
  // Bit n of the mask stands for pitch class n, with C as 0, whatever the tonic is. 0xad5 has bits
  // 0, 2, 4, 6, 7, 9 and 11, which are C D E F# G A B. The state's "F#" does not change the tonic
  // here: without a key it is 9. Keys 2.4, 11.6 and -3 land on 2, 11 and 0.
  const Case cases[] = {
      {{}, {}, 9, 0xad5},  // A dorian: A B C D E F# G
      {{"F#", "pop", {}}, {}, 9, 0xad5},
      {{"F#", std::nullopt, {}}, {{"key", 2.4}}, 2, 0xab5},  // the key parameter rules: D dorian
      {{"F#", std::nullopt, {}}, {{"key", 11.6}, {"scale", 0.0}}, 11, 0xd5a},  // B major
      {{"F#", std::nullopt, {}}, {{"key", -3.0}, {"scale", 1.0}}, 0, 0x5ad},   // C minor
      {{"H", std::nullopt, {}}, {}, 9, 0xad5},
  };
  for (const Case& tc : cases) {
    // Copied because the case is const and strum_ms is added to the map.
    ParamMap params = tc.params;
    params["strum_ms"] = 12.0;
    const PerformanceSetup setup = fenwyr_performance_from_params(&params, tc.state);
    EXPECT_EQ(setup.tonic, tc.tonic);
    EXPECT_EQ(setup.scale_mask, tc.scale_mask);
    EXPECT_FLOAT_EQ(setup.strum_ms, 12.0f);
    EXPECT_EQ(setup.chord_count, 24u);
  }
}

TEST(WavetableCache, KeepsOneLiveTablePerNumber) {
  auto a = yorl_factory_table(3);
  auto b = yorl_factory_table(3);
  // Comparing shared_ptrs compares addresses, so this asks for the same object and not merely
  // equal content.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->number, 3u);
  EXPECT_NE(yorl_factory_table(4), a);
  EXPECT_EQ(yorl_factory_table(159)->number, 159u);
  // A number past the last table is held at 159 instead of failing.
  EXPECT_EQ(yorl_factory_table(100000)->number, 159u);

  std::weak_ptr<const Wavetable> weak = a;
  // Both owners have to let go before the weak pointer can tell whether the cache holds a
  // reference of its own.
  a.reset();
  b.reset();
  EXPECT_TRUE(weak.expired()) << "the cache must not keep a table alive";
  auto c = yorl_factory_table(3);
  EXPECT_EQ(c->number, 3u);
}

TEST(WavetableCache, ConcurrentCallersShareTheTable) {
  // Sized before the threads start and not resized after, so each thread can write its own slot
  // without a lock.
  std::vector<std::shared_ptr<const Wavetable>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i] {
      // The new pointer is fetched before the slot drops its old one, so after its first pass a
      // thread keeps the table alive without a gap. Later calls from the other threads must then
      // return that same object.
      for (int k = 0; k < 1000; ++k) got[i] = yorl_factory_table(77);
    });
  }
  // The slots may be read only after every writer has been joined.
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

}  // namespace
}  // namespace vq
