// The Halvin commands through the dispatcher: loading, articulations, the library listing and the SFZ
// import of a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "engine/commands/dispatch.h"
#include "engine/halvin/manifest.h"
#include "engine/halvin/sampled_commands.h"
#include "tests/engine/halvin/halvin_fixture.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Each test gets a temporary library holding two instruments, an environment variable that points
// the commands at it, and a snapshot of one sampled device. A test sets up the snapshot, sends a
// command through `run`, then checks both the reply and what the command did to the snapshot. The
// snapshot carries over between calls within a test, so a test that needs a known start writes the
// state again. `lib` has to stay declared above `env`, because members are initialised in
// declaration order and `env` takes its value from the library's path.
class SampledCommands : public ::testing::Test {
 protected:
  TempDir lib;
  EnvOverride env{"VELQUOR_INSTRUMENTS_DIR", lib.path().string()};
  DeviceSnapshot snap;
  void SetUp() override {
    snap.kind = "sampled";
    snap.params = builtin_default_params("sampled");
    // The manifest holds values the tests expect to be altered or left out: a release time above
    // the accepted range, a `reverb` that is no parameter of the device, and two articulations,
    // legato and release, that cannot be chosen by hand.
    write_text(
        lib.path() / "upright" / "instrument.json",
        R"({"id":"upright","name":"Upright","family":"bass","tags":["jazz"],"range":[28,67],"play":{"release_ms":5000,"reverb":1,"tone":-0.5},
                  "articulations":[{"id":"sustain","kind":"sustain"},{"id":"pizz","name":"Pizzicato","kind":"oneshot"},
                                   {"id":"legato","kind":"legato"},{"id":"rel","kind":"release"}]})");
    write_text(lib.path() / "grand" / "instrument.json",
               R"({"id":"grand","name":"Grand Piano","family":"Piano","about":"concert"})");
  }
  CommandReply run(const std::string& name, const Json& args) { return dispatch_command(name, args, snap); }
};

TEST_F(SampledCommands, LoadWritesTheStateAndTheInstrumentsParameters) {
  // The old state names an articulation and the load below asks for none. The exact comparison of
  // the new text shows that nothing of the old one is merged in.
  snap.state = R"({"instrument":"/old","articulation":"x"})";
  snap.params["blend"] = 0.9;
  auto reply = run("sampled_load", {{"instrument", "Upright"}});
  ASSERT_TRUE(reply.is_value()) << reply.error_text();
  EXPECT_EQ(reply.json(), (Json{{"id", "upright"}, {"loaded", "Upright"}}));
  EXPECT_EQ(snap.state, "{\"instrument\":\"" + (lib.path() / "upright").string() + "\",\"id\":\"upright\"}");
  EXPECT_TRUE(snap.rebuild);
  // The manifest asks for 5000 ms and the load limits it to 2000, while the tone of -0.5 passes
  // unchanged. `blend` is not in the manifest's `play` object, so it drops from 0.9 to 0.0 instead
  // of keeping the previous sound's setting.
  EXPECT_EQ(snap.params.at("release_ms"), 2000.0);
  EXPECT_EQ(snap.params.at("tone"), -0.5);
  EXPECT_EQ(snap.params.at("blend"), 0.0);
  EXPECT_EQ(snap.params.count("reverb"), 0u);

  snap.params["blend"] = 0.9;
  // Matching ignores case and punctuation, so "Pizz-icato" finds the name "Pizzicato", but the
  // state stores the id `pizz`. With `keep_params` the 0.9 set just above survives, where the
  // first load reset it.
  reply =
      run("sampled_load", {{"instrument", "upright"}, {"articulation", "Pizz-icato"}, {"keep_params", true}});
  ASSERT_TRUE(reply.is_value());
  EXPECT_NE(snap.state->find("\"articulation\":\"pizz\""), std::string::npos);
  EXPECT_EQ(snap.params.at("blend"), 0.9);
}

TEST_F(SampledCommands, ErrorsLeaveTheSnapshotAlone) {
  // This text is not JSON, which also serves the `sampled_articulation` case: no instrument can be
  // read from it, so the command answers that none is loaded.
  snap.state = "keep";
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"sampled_load", Json::object(), "missing 'instrument'"},
      {"sampled_load", {{"instrument", "Harp"}}, "no instrument 'Harp' in " + lib.path().string()},
      {"sampled_load",
       {{"instrument", "upright"}, {"articulation", "Slap"}},
       "Upright has no articulation 'Slap'. Articulations: sustain, pizz"},
      {"sampled_load",
       {{"instrument", "upright"}, {"articulation", "rel"}},
       "Upright has no articulation 'rel'. Articulations: sustain, pizz"},
      {"sampled_articulation", {{"articulation", "pizz"}}, "this Halvin has no instrument loaded"},
      {"sampled_import_sfz", Json::object(), "missing 'path'"},
  };
  // All cases share one snapshot, so a command that wrote the state before finding its error would
  // show at once. The articulation `rel` does exist in the manifest; it is refused because its
  // kind is release, and the list in the error leaves out the legato one too.
  for (const Case& c : cases) {
    auto reply = run(c.name, c.args);
    ASSERT_TRUE(reply.is_error()) << c.name << c.args.dump();
    EXPECT_EQ(reply.error_text(), c.error);
    EXPECT_EQ(snap.state, "keep");
  }
  // For a device of another kind the reply is "not handled", which is distinct from an error, even
  // though the arguments would be valid for a sampled device.
  DeviceSnapshot other;
  other.kind = "synth";
  EXPECT_TRUE(dispatch_command("sampled_load", {{"instrument", "upright"}}, other).is_not_handled());
}

TEST_F(SampledCommands, ArticulationKeepsTheInstrumentAndParameters) {
  // The state starts without an articulation, so the `pizz` read back below can only come from the
  // command.
  snap.state = sampled_state_write({(lib.path() / "upright").string(), "upright", std::nullopt});
  snap.params["blend"] = 0.4;
  auto reply = run("sampled_articulation", {{"articulation", "PIZZ"}});
  ASSERT_TRUE(reply.is_value()) << reply.error_text();
  EXPECT_EQ(reply.json(), (Json{{"articulation", "pizz"}}));
  EXPECT_EQ(sampled_state_read(snap.state).articulation, "pizz");
  EXPECT_EQ(sampled_state_read(snap.state).id, "upright");
  EXPECT_EQ(snap.params.at("blend"), 0.4);
}

// A keyswitch moves the device off the state's articulation without a new state text; asking for the
// state's own articulation must still reach the device, so the command asks for it to be loaded afresh.
TEST_F(SampledCommands, ArticulationNamedByTheStateIsStillLoadedAfresh) {
  snap.state = sampled_state_write({(lib.path() / "upright").string(), "upright", "sustain"});
  // The copy is taken before the command runs, as the command may write to `snap.state`. With
  // equal text before and after, the rebuild flag is what still tells the device to load.
  const std::optional<std::string> before = snap.state;
  auto reply = run("sampled_articulation", {{"articulation", "sustain"}});
  ASSERT_TRUE(reply.is_value()) << reply.error_text();
  EXPECT_EQ(snap.state, before);
  EXPECT_TRUE(snap.rebuild);
}

// Names that are other articulations' ids: an exact id wins wherever it stands; a name still matches
// when no id does.
TEST_F(SampledCommands, ArticulationTakesAnExactIdBeforeAnyName) {
  // The ids and names of two entries are crossed: `long` is named "Short" and `short` is named
  // "Long". Asking for "short" meets the entry `long` first, by its name, so a single pass that
  // took the first id or name to match would choose wrongly. "SHORT" shows that ids are compared
  // without regard to case.
  write_text(
      lib.path() / "col" / "instrument.json",
      R"({"id":"col","name":"Collide","articulations":[{"id":"sustain","name":"Sustain","kind":"sustain"},
                 {"id":"long","name":"Short","kind":"sustain"},{"id":"short","name":"Long","kind":"sustain"},
                 {"id":"stac","name":"Staccato","kind":"oneshot"}]})");
  const struct {
    std::string asked, chosen;
  } cases[] = {
      {"short", "short"}, {"Long", "long"}, {"SHORT", "short"}, {"Staccato", "stac"}, {"sustain", "sustain"}};
  for (const auto& c : cases) {
    // The state is written afresh for each case, so an articulation chosen by the previous one
    // cannot make this one pass.
    snap.state = sampled_state_write({(lib.path() / "col").string(), "col", std::nullopt});
    auto reply = run("sampled_articulation", {{"articulation", c.asked}});
    ASSERT_TRUE(reply.is_value()) << c.asked << ": " << reply.error_text();
    EXPECT_EQ(reply.json(), (Json{{"articulation", c.chosen}})) << c.asked;
    EXPECT_EQ(sampled_state_read(snap.state).articulation, c.chosen) << c.asked;
  }
}

TEST_F(SampledCommands, InstrumentsFiltersByWordsAndFamily) {
  // Query words are split at runs of spaces, compared without case, and may match in different
  // fields: "upright bass" takes one word from the name and one from the family, and "jazz" stands
  // only in the tags. The family filter is stricter, as "bass guitar" does not find the family
  // "bass".
  struct Case {
    Json args;
    std::vector<std::string> ids;
  } cases[] = {
      {Json::object(), {"grand", "upright"}},     {{{"query", "  Grand   PIANO "}}, {"grand"}},
      {{{"query", "upright bass"}}, {"upright"}}, {{{"query", "jazz"}}, {"upright"}},
      {{{"family", "PIANO"}}, {"grand"}},         {{{"family", "bass guitar"}}, {}},
  };
  for (const Case& c : cases) {
    auto reply = run("sampled_instruments", c.args);
    ASSERT_TRUE(reply.is_value());
    std::vector<std::string> ids;
    for (const auto& e : reply.json()["installed"]) ids.push_back(e["id"]);
    EXPECT_EQ(ids, c.ids) << c.args.dump();
  }
  const Json upright = run("sampled_instruments", {{"query", "upright"}}).json()["installed"][0];
  // The range [28,67] is shown as note names. 28 is 2 * 12 + 4, the fifth note of its octave, E,
  // and the octave number is 2 - 1 = 1. 67 is 5 * 12 + 7, which gives G4.
  EXPECT_EQ(upright["range"], (Json{"E1", "G4"}));
  EXPECT_EQ(upright["articulations"], (Json{"sustain", "pizz"}));
  // Nothing has loaded this instrument yet, so the key is absent altogether and not present as
  // zero.
  EXPECT_EQ(upright.count("memory_mb"), 0u);
  EXPECT_EQ(note_name(0), "C-1");
  EXPECT_EQ(note_name(59), "B3");
  EXPECT_EQ(note_name(127), "G9");
}

// The registry walk behind the listing while a job runs and after it finished: the running job is
// labelled with its folder's name and gives the entry no memory; the finished one gives it.
TEST_F(SampledCommands, ALoadingInstrumentIsLabelledAndShowsItsMemoryOnlyOnceLoaded) {
  std::promise<void> go;
  // The future is shared because the hook below captures it by value and a plain `std::future`
  // cannot be copied.
  std::shared_future<void> released = go.get_future().share();
  // The hook takes the place of the real build and blocks until the test releases it, which holds
  // the job in its loading stage for as long as the checks need. It also fixes the memory at
  // 1572864 bytes, or 1.5 * 1024 * 1024, the 1.5 MB expected later.
  load_registry_set_build_hook(
      [released](const fs::path&, double, uint64_t key, LoadProgress&) -> Result<LoadedInstrument> {
        released.wait();
        LoadedInstrument inst;
        inst.manifest.name = "Upright";
        inst.memory_bytes = 1572864;
        inst.load_key = key;
        return inst;
      });
  auto target = std::make_shared<LoadTarget>();
  instrument_start_load(target, lib.path() / "upright", 44100.0, false);
  const auto find = [](const std::string& name) -> std::optional<LoadSummary> {
    for (const LoadSummary& s : loading_label())
      if (s.name == name) return s;
    return std::nullopt;
  };
  // While the job runs the label comes from the folder, "upright" in lower case. The manifest's
  // name "Upright" appears only once the build has returned, so the two lookups tell the stages
  // apart.
  const auto running = find("upright (loading)");
  ASSERT_TRUE(running);
  EXPECT_TRUE(running->loading);
  EXPECT_EQ(running->memory_bytes, 0u);
  EXPECT_FALSE(find("Upright"));
  const auto memory_of_upright = [&] {
    const Json entry = run("sampled_instruments", {{"query", "upright"}}).json()["installed"][0];
    return entry.contains("memory_mb") ? std::optional<double>(entry["memory_mb"].get<double>())
                                       : std::nullopt;
  };
  EXPECT_EQ(memory_of_upright(), std::nullopt);

  // The release must come before the wait, since the job cannot end while the hook is blocked. The
  // hook is cleared only after the job is done, so that later loads build normally.
  go.set_value();
  load_wait(*target);
  load_registry_set_build_hook(nullptr);
  ASSERT_TRUE(target->instrument.load());
  EXPECT_FALSE(find("upright (loading)"));
  auto done = find("Upright");
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->loading);
  EXPECT_EQ(done->memory_bytes, 1572864u);
  EXPECT_EQ(done->holders, 1u);  // the target; the registry's own reference is not counted
  EXPECT_EQ(memory_of_upright(), std::optional<double>(1.5));
  // Dropping the target's reference brings the holders to zero, yet the entry is still found: the
  // registry keeps a loaded instrument that no one is using.
  target->instrument.store(nullptr);
  EXPECT_EQ(find("Upright")->holders, 0u);
}

TEST_F(SampledCommands, ImportOfAFolderInPathOrderWithPerFileNames) {
  TempDir src;
  // The folder covers the edge cases of the search. Extensions match in any case, a file called
  // just `.sfz` counts as neither imported nor failed, and `bad.sfz` has a group but no region, so
  // it fails without stopping the others.
  write_text(src.path() / "a.wav", "x");
  write_text(src.path() / "a.sfz", "<region> sample=a.wav\n");
  write_text(src.path() / "B.SFZ", "<region> sample=a.wav\n");
  write_text(src.path() / "sub" / "c.Sfz", "<region> sample=../a.wav\n");
  write_text(src.path() / ".sfz", "<region> sample=a.wav\n");
  write_text(src.path() / "bad.sfz", "<group>\n");
  auto reply = run("sampled_import_sfz", {{"path", src.path().string()}, {"id", "kit"}, {"name", "Kit"}});
  ASSERT_TRUE(reply.is_value()) << reply.error_text();
  std::vector<std::string> ids;
  for (const auto& e : reply.json()["imported"]) ids.push_back(e["id"]);
  // "B.SFZ" comes before "a.sfz" because the order goes by bytes, where upper case sorts first.
  // Each id is the given one joined to the file's stem in lower case.
  EXPECT_EQ(ids, (std::vector<std::string>{"kit-b", "kit-a", "kit-c"}));
  EXPECT_EQ(reply.json()["imported"][1]["name"], "Kit A");
  EXPECT_EQ(reply.json()["imported"][0]["report"]["regions"], 1);
  ASSERT_EQ(reply.json()["failed"].size(), 1u);
  EXPECT_EQ(reply.json()["failed"][0]["sfz"], (src.path() / "bad.sfz").string());
  EXPECT_EQ(run("sampled_import_sfz", {{"path", (src.path() / "sub").string() + "/none"}}).error_text(),
            (src.path() / "sub" / "none").string() + " is not an SFZ file");
  TempDir empty;
  // A folder without a single SFZ file is an error of the whole command, unlike one bad file among
  // good ones, which is reported under `failed`.
  EXPECT_EQ(run("sampled_import_sfz", {{"path", empty.path().string()}}).error_text(),
            "no .sfz files in " + empty.path().string());
}

// One folder per mic or articulation gives files of one stem; stems may also differ only in case or
// punctuation. Each must reach its own folder, and a second run must land on the same folders.
TEST_F(SampledCommands, ImportOfAFolderGivesFilesOfOneStemTheirOwnFolders) {
  TempDir src;
  // The first file to claim an id keeps it. `room/piano.sfz` finds `piano` taken and puts its
  // folder's name in front, while `grand_piano.sfz` and `harp.sfz` lie directly in the source
  // folder and get the number 2. The pair `Harp.sfz` and `harp.sfz` needs a file system that tells
  // case apart.
  struct Case {
    std::string sfz;
    std::string id;
    std::string name;
  };
  // Path order, name by name: upper case before lower, '-' before '_'.
  const std::vector<Case> cases = {
      {"Harp.sfz", "harp", "Harp"},
      {"close/piano.sfz", "piano", "Piano"},
      {"grand-piano.sfz", "grand-piano", "Grand Piano"},
      {"grand_piano.sfz", "grand-piano-2", "Grand Piano 2"},
      {"harp.sfz", "harp-2", "Harp 2"},
      {"room/piano.sfz", "room-piano", "Room Piano"},
  };
  // A sample of its own per file: the converted copy's name tells whose import a folder holds.
  const auto take = [](size_t i) { return "take" + std::to_string(i); };
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path sfz = src.path() / cases[i].sfz;
    // With `copy` the samples are converted to FLAC, so they have to be real audio. Each is
    // written beside its SFZ file, where the relative `sample=` path looks for it.
    ASSERT_TRUE(sox_sine(sfz.parent_path() / (take(i) + ".wav"), 220.0, 0.05));
    write_text(sfz, "<region> sample=" + take(i) + ".wav key=60\n");
  }
  const auto library_folders = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(lib.path())) names.push_back(e.path().filename().string());
    // A directory iterator gives no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto reply = run("sampled_import_sfz", {{"path", src.path().string()}, {"copy", true}});
    ASSERT_TRUE(reply.is_value()) << reply.error_text();
    EXPECT_EQ(reply.json()["failed"], Json::array());
    const Json& imported = reply.json()["imported"];
    ASSERT_EQ(imported.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const Json& e = imported[i];
      const std::string sfz = (src.path() / c.sfz).string();
      EXPECT_EQ(e["report"]["sfz"], sfz);
      EXPECT_EQ(e["id"], c.id) << c.sfz;
      EXPECT_EQ(e["name"], c.name) << c.sfz;
      const fs::path folder = e["path"].get<std::string>();
      EXPECT_EQ(folder, lib.path() / c.id);
      // The manifest is read back from disk, so the check covers what was stored and not just what
      // the reply claims.
      auto m = instrument_manifest_read(folder);
      ASSERT_TRUE(m) << m.error();
      EXPECT_EQ(m->id, c.id);
      EXPECT_EQ(m->source, sfz);
      // `harp.sfz` is case 4, so the folder `harp-2` must hold `0000-take4.flac`. Had it been
      // given the import of `Harp.sfz`, the file would be named after `take0`.
      EXPECT_FALSE(read_bytes(folder / "samples" / ("0000-" + take(i) + ".flac")).empty()) << c.sfz;
    }
    // Nothing else: the second run replaces the first run's folders.
    std::vector<std::string> want = {"grand", "upright"};
    // Six imports and the two instruments from `SetUp` make eight folders after either round.
    for (const Case& c : cases) want.push_back(c.id);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(library_folders(), want);
  }
}

}  // namespace
}  // namespace vq
