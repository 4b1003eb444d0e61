// The instrument library: listing order, finding by folder or typed name, the manifest checks, the
// player's state document and the resolution of a saved instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "engine/halvin/halvin_hooks.h"
#include "engine/halvin/instrument_library.h"
#include "tests/support/folder_opens.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The tests write small `instrument.json` files into a temporary folder, or parse a manifest from
// text, and compare what the library code returns with exact values. Functions that take a library
// path are given the folder directly; the default state and the resolving of a saved instrument
// find it through an environment variable set for the scope. The helper here joins the names of a
// listing with commas, so that one string comparison checks the entries and their order together.
std::string names(const std::vector<InstalledInstrument>& list) {
  std::string out;
  for (const auto& e : list) out += (out.empty() ? "" : ",") + e.name;
  return out;
}

TEST(InstrumentLibraryList, UnicodeLowerCaseOrderKeepsDiscoveryOrderOfEqualNames) {
  TempDir dir;
  dir.write("1/instrument.json", R"({"name":"Zither"})");
  // "banjo" and "Banjo" are equal once in lower case, so they stay in the order of their folders,
  // 2 before 3.
  dir.write("2/instrument.json", R"({"name":"banjo"})");
  dir.write("3/instrument.json", R"({"name":"Banjo"})");
  dir.write("4/instrument.json", R"({"name":"Épinette"})");  // É lower-cases to é, after z in bytes
  dir.write("5/instrument.json", R"({"name":"ezel"})");
  // A manifest that cannot be parsed is left out, and its folder still counts as an instrument's
  // folder: the search does not go below it, so the valid manifest in `6/inner` is not listed
  // either.
  dir.write("6/instrument.json", "{broken");
  dir.write("6/inner/instrument.json", R"({"name":"hidden below a broken one"})");
  EXPECT_EQ(names(instrument_library_list(dir.path())), "banjo,Banjo,ezel,Zither,Épinette");
}

TEST(InstrumentFind, ByFolderExactSlugOrOneContainingMatch) {
  TempDir dir;
  dir.write("a/instrument.json", R"({"id":"nylon","name":"Classical"})");
  dir.write("b/instrument.json", R"({"id":"ng","name":"Nylon Guitar"})");
  dir.write("c/instrument.json", R"({"id":"steel-strings","name":"Steel"})");
  dir.write("d/instrument.json", R"({"id":"steel-2","name":"Steel Two"})");
  dir.write("broken/instrument.json", "[1");
  // An exact match beats a partial one: "nylon" is the id of the first instrument and also part of
  // "Nylon Guitar", and the id wins. A part of a name counts only if it fits one instrument, so
  // "ste" finds nothing, as both steel entries contain it. "--" has no letters or digits left to
  // match, and must not be taken as contained in everything.
  struct Case {
    std::string query;
    std::optional<std::string> id;
  } cases[] = {
      {"nylon", "nylon"},
      {"Nylon-Guitar", "ng"},
      {"classical", "nylon"},
      {"strings", "steel-strings"},
      {"ste", std::nullopt},
      {"", std::nullopt},
      {"--", std::nullopt},
      {"guit", "ng"},
      {(dir.path() / "c").string(), "steel-strings"},
      {(dir.path() / "broken").string(), std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = instrument_find(dir.path(), c.query);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.query;
  }
}

// A new instance's instrument and an instrument found by its text come from the manifests alone: with
// thousands of samples, sizing every instrument's folder held the host for tens of milliseconds per
// instance. The instruments list, which shows the sizes, still reads them.
TEST(InstrumentLibraryList, PickingAndFindingAnInstrumentLeaveItsFolderUnlisted) {
  TempDir dir;
  ScopedEnv lib("VELQUOR_INSTRUMENTS_DIR", dir.path().string());
  // The instrument that sorts first, banjo, lies one level deeper than the others and is not in
  // the first folder, so a pick by folder order would be noticed.
  const std::pair<std::string, std::string> written[] = {
      {"1", R"("id":"zither","name":"Zither","family":"strings")"},
      {"group/2", R"("id":"banjo","name":"banjo","family":"plucked")"},
      {"3", R"("id":"cello","name":"Cello")"},
  };
  std::vector<fs::path> folders;
  for (const auto& [folder, fields] : written) {
    dir.write(folder + "/instrument.json",
              "{" + fields + R"(,"articulations":[{"id":"sus","kind":"sustain","zones":[{"root":60,"layers":[
              {"vel":[1,127],"rr":[{"files":{"main":"samples/a.wav"}},{"files":{"main":"samples/more/b.wav"}}]}]}]}]})");
    // The two samples take 100 and 23 bytes, the 123 that the full listing must add to the size of
    // the manifest.
    dir.write(folder + "/samples/a.wav", std::string(100, 'x'));
    dir.write(folder + "/samples/more/b.wav", std::string(23, 'x'));
    // Three folders per instrument are watched, nine in all, so that listing any level of an
    // instrument would be counted.
    for (const char* sub : {"", "samples", "samples/more"}) folders.push_back(dir.path() / folder / sub);
  }
  // Watching starts once the files are written, which keeps the setup out of the counts. The check
  // that every folder is watched matters because the zeros expected below would otherwise prove
  // nothing.
  test::FolderOpens opens(folders);
  ASSERT_EQ(opens.watched(), folders.size());

  const std::vector<InstalledInstrument> full = instrument_library_list(dir.path());
  ASSERT_EQ(names(full), "banjo,Cello,Zither");
  for (const InstalledInstrument& e : full)
    EXPECT_EQ(e.bytes, fs::file_size(e.folder / "instrument.json") + 123) << e.name;
  // Each `take` gives the openings since the one before. This first count of nine also shows that
  // the watch does notice a listing, and it clears the count for the checks that follow.
  EXPECT_EQ(opens.take(), folders.size()) << "the full listing sizes every instrument's folder";

  // A new device's state names the first instrument in listing order, with both its folder and its
  // id.
  const SampledState state = sampled_state_read(kHalvinHooks.default_state());
  EXPECT_EQ(state.instrument, std::optional<std::string>((dir.path() / "group" / "2").string()));
  EXPECT_EQ(state.id, std::optional<std::string>("banjo"));
  EXPECT_EQ(opens.take(), 0u) << "the default state";

  // The queries go through each way of finding: id, name, part of a name, folder path, and no
  // match, for which an empty path stands.
  const std::pair<std::string, fs::path> finds[] = {
      {"zither", dir.path() / "1"},        {"Cello", dir.path() / "3"},
      {"ban", dir.path() / "group" / "2"}, {(dir.path() / "1").string(), dir.path() / "1"},
      {"no such instrument", fs::path()},
  };
  for (const auto& [query, folder] : finds) {
    const std::optional<InstalledInstrument> e = instrument_find(dir.path(), query);
    EXPECT_EQ(e ? e->folder : fs::path(), folder) << query;
    EXPECT_EQ(opens.take(), 0u) << query;
    if (!e) continue;
    // The entry found is compared with the same folder's entry in the full listing. Every compared
    // field has to agree; the size is left out of the tuple because finding does not read it and
    // leaves it at zero.
    const auto same =
        std::find_if(full.begin(), full.end(), [&](const auto& f) { return f.folder == folder; });
    ASSERT_NE(same, full.end()) << query;
    EXPECT_EQ(
        std::tie(e->id, e->name, e->family, e->articulations, e->samples, e->problems),
        std::tie(same->id, same->name, same->family, same->articulations, same->samples, same->problems))
        << query;
    EXPECT_EQ(e->bytes, 0u) << query << ": the size is not read";
  }
}

TEST(InstrumentInfo, CountsAndSizes) {
  TempDir dir;
  // Of four articulations two are listed: the release one and the one in `stack` mode are left
  // out, although the latter is of kind sustain.
  dir.write("p/instrument.json",
            R"({"id":"p","tags":["x"],"art":{"thumb":"t.png"},"fretted":{"strings":[{"name":"E","open":40}]},
    "articulations":[{"id":"sus","kind":"sustain","zones":[{"root":60,"layers":[{"vel":[1,127],"rr":[{"files":{"main":"a"}},{"files":{"main":"b"}}]}]}]},
                     {"id":"st","kind":"sustain","mode":"stack"},{"id":"rel","kind":"release"},{"id":"one","kind":"oneshot"}]})");
  dir.write("p/t.png", "12345");
  auto m = instrument_manifest_read(dir.path() / "p");
  ASSERT_TRUE(m) << m.error();
  const InstalledInstrument e = instrument_info_build(dir.path() / "p", *m);
  EXPECT_EQ(e.articulations, (std::vector<std::string>{"sus", "one"}));
  EXPECT_EQ(e.strings, std::vector<std::string>{"E"});
  // The samples are counted from the manifest, so both count though neither file exists. The size
  // comes from the files really there: the manifest and the five bytes of the picture.
  EXPECT_EQ(e.samples, 2u);
  EXPECT_EQ(e.bytes, fs::file_size(dir.path() / "p" / "instrument.json") + 5);
  ASSERT_TRUE(e.thumb);
  EXPECT_EQ(*e.thumb, dir.path() / "p" / "t.png");
}

// An instrument someone shares names its pictures: never a file outside its own folder.
TEST(InstrumentInfo, AThumbOutsideTheFolderIsNotShown) {
  TempDir dir;
  // The picture exists, so a missing file cannot be the reason it is refused. The two paths reach
  // it in different ways, by climbing out with `..` and as an absolute path, which replaces the
  // folder when the two are joined.
  dir.write("outside.png", "12345");
  for (const std::string& thumb : {std::string("../outside.png"), (dir.path() / "outside.png").string()}) {
    SCOPED_TRACE(thumb);
    InstrumentManifest m;
    m.id = "p";
    m.art = Art{};
    m.art->thumb = thumb;
    dir.write("p/instrument.json", "{}");
    EXPECT_FALSE(instrument_info_build(dir.path() / "p", m).thumb);
  }
}

TEST(InstrumentProblems, TextsInOrder) {
  // Strings are numbered from 0, so string 1 is the A at 45 and its fret 2 is note 47: the zone at
  // 47 passes and the one at 48 is reported. With two strings, string 2 does not exist. Velocities
  // 1..60 and 70..127 leave 61..69 uncovered, while layers that merely end early get a text of
  // their own. Release zones need not cover all velocities, and a zone whose keys miss its root
  // gets only that message.
  struct Case {
    const char* doc;
    std::vector<std::string> expected;
  } cases[] = {
      {R"({"profile":"Fretted"})", {"unknown profile Fretted (plays as generic)"}},
      {R"({"profile":"fretted"})", {"fretted profile without strings"}},
      {R"({"articulations":[{"id":"a","kind":"pad","for":"zz"}]})",
       {"a: unknown kind pad", "a: `for` names missing articulation zz"}},
      {R"({"articulations":[{"id":"a","kind":"sustain","zones":[{"root":60,"layers":[
          {"vel":[1,60],"rr":[{"files":{"main":"x"}}]},{"vel":[70,127],"rr":[{"files":{"main":"x"}}]}]}]}]})",
       {"a zone 60: velocity layers must cover 1..127 without gaps"}},
      {R"({"articulations":[{"id":"a","kind":"sustain","zones":[{"root":60,"layers":[
          {"vel":[1,60],"rr":[{"files":{"main":"x"}}]},{"vel":[61,100],"rr":[{"files":{"main":"x"}}]}]}]}]})",
       {"a zone 60: velocity layers stop at 100"}},
      {R"({"articulations":[{"id":"a","kind":"sustain","zones":[{"root":60,"keys":[61,70],"layers":[
          {"vel":[1,100],"rr":[{"files":{"main":"x"}}]}]}]}]})",
       {"a zone 60: keys 61..70 do not contain the root"}},
      {R"({"articulations":[{"id":"r","kind":"release","zones":[{"root":60,"layers":[{"vel":[5,6],"rr":[{"files":{"main":"x"}}]}]}]}]})",
       {}},
      {R"({"profile":"fretted","fretted":{"strings":[{"name":"E","open":40},{"name":"A","open":45}]},"articulations":[{"id":"a","kind":"sustain","zones":[
          {"root":47,"position":{"string":1,"fret":2},"layers":[{"vel":[1,127],"rr":[{"files":{"main":"x"}}]}]},
          {"root":48,"position":{"string":1,"fret":2},"layers":[{"vel":[1,127],"rr":[{"files":{"main":"x"}}]}]},
          {"root":50,"position":{"string":2,"fret":0},"layers":[{"vel":[1,127],"rr":[{"files":{"main":"x"}}]}]}]}]})",
       {"a zone 48: string 1 fret 2 is note 47", "a zone 50: string 2 does not exist"}},
  };
  for (const Case& c : cases) {
    auto m = instrument_manifest_parse(c.doc, "/lib/x", "x");
    ASSERT_TRUE(m) << c.doc << m.error();
    // No folder is given, so the samples called `x`, which are not there, add no message.
    EXPECT_EQ(instrument_problems(*m, std::nullopt), c.expected) << c.doc;
  }
}

TEST(InstrumentProblems, MissingSamplesOnlyWithAFolder) {
  TempDir dir;
  dir.write("i/here.wav", "x");
  // One take has two files and only `here.wav` exists. Without a folder there is nothing to
  // compare with, so the list is empty; with it, just the missing file is named.
  auto m =
      instrument_manifest_parse(R"({"articulations":[{"id":"a","kind":"sustain","zones":[{"root":60,"layers":[
      {"vel":[1,127],"rr":[{"files":{"main":"here.wav","room":"gone.wav"}}]}]}]}]})",
                                dir.path() / "i", "x");
  ASSERT_TRUE(m);
  EXPECT_TRUE(instrument_problems(*m, std::nullopt).empty());
  EXPECT_EQ(instrument_problems(*m, dir.path() / "i"), std::vector<std::string>{"missing sample gone.wav"});
}

TEST(ArticulationSlug, KeepsUnicodeLettersAndDigits) {
  EXPECT_EQ(articulation_slug("Nylon Guitar"), "nylonguitar");
  EXPECT_EQ(articulation_slug("sustain_legato"), "sustainlegato");
  // The ß stays a single letter and does not become "ss", so a name typed with "ss" gives a
  // different slug.
  EXPECT_EQ(articulation_slug("Straße 2"), "straße2");
  EXPECT_EQ(articulation_slug("--"), "");
}

TEST(SampledStateDoc, WriterOrderAndReaderRules) {
  // The fields are written in a fixed order and an unset one is left out. With none set there is
  // no text at all, instead of an empty object.
  EXPECT_EQ(sampled_state_write({"/lib/piano", "grand", "sustain"}),
            R"({"instrument":"/lib/piano","id":"grand","articulation":"sustain"})");
  EXPECT_EQ(sampled_state_write({std::nullopt, "x", std::nullopt}), R"({"id":"x"})");
  EXPECT_FALSE(sampled_state_write({}));
  // Any of these faults empties the whole result: a repeated key, an array at the top, text after
  // the object, or a field of the wrong type. No field that was read before the fault is kept.
  const std::optional<std::string> empty[] = {R"({"id":"a","id":"a"})", R"(["/p","id"])", R"({"id":"a"} x)",
                                              R"({"articulation":3})"};
  for (const auto& t : empty) {
    const SampledState s = sampled_state_read(t);
    EXPECT_FALSE(s.instrument || s.id || s.articulation) << *t;
  }
  // Spaces around the object and unknown keys are accepted. The `id` nested inside `other` is not
  // taken for the state's own, and a null field reads as unset.
  const SampledState s = sampled_state_read(R"( {"articulation":"legato","other":[1,{"id":2}],"id":null} )");
  EXPECT_EQ(s.articulation, "legato");
  EXPECT_FALSE(s.id);
}

// A saved state is refused unless a strict JSON parser takes it, at any depth, a NUL byte ending it.
TEST(SampledStateDoc, TheFaultCheckTakesStrictJsonAtAnyDepth) {
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // The texts with a NUL byte are built with an explicit length, since a string made from a plain
  // literal would end at that byte. In the first the object is already complete when the NUL ends
  // it, so it is taken; in the second the text breaks off after the colon.
  const Case cases[] = {
      {"an unknown key nested a thousand levels",
       R"({"id":"a","x":)" + std::string(1000, '[') + std::string(1000, ']') + "}", true},
      {"ended by a NUL byte", std::string("{\"id\":\"a\"}\0 junk", 15), true},
      {"a NUL byte inside", std::string("{\"id\":\0}", 8), false},
      {"the empty key twice", R"({"":1,"":2})", false},
      {"a key twice deep down", R"({"x":[{"k":1,"k":2}]})", false},
      {"a number past the double range", R"({"x":1e999})", false},
      {"invalid UTF-8 in a text", "{\"id\":\"\xC0\x80\"}", false},
      {"a text as the state", R"("a")", false},
      {"each field null", R"({"instrument":null,"id":null,"articulation":null})", true},
      {"a field of another kind", R"({"instrument":["/p"]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!sampled_state_fault(c.text), c.taken) << c.what;
}

TEST(InstrumentResolve, FolderThenIdThenFolderName) {
  TempDir dir;
  ScopedEnv lib("VELQUOR_INSTRUMENTS_DIR", dir.path().string());
  dir.write("upright/instrument.json", R"({"id":"upright"})");
  dir.write("grand/instrument.json", R"({"id":"grand"})");
  // The folder exists, so it wins even though the id names another instrument.
  EXPECT_EQ(instrument_resolve({(dir.path() / "grand").string(), "upright", std::nullopt}),
            dir.path() / "grand");
  EXPECT_EQ(instrument_resolve({"/gone/grand", std::nullopt, std::nullopt}), dir.path() / "grand");
  // With the folder gone, the id comes before the folder's last name: `/gone/grand` alone gives
  // `grand`, as above, but here `upright` is chosen.
  EXPECT_EQ(instrument_resolve({"/gone/grand", "upright", std::nullopt}), dir.path() / "upright");
  EXPECT_FALSE(instrument_resolve({"/gone/harp", std::nullopt, std::nullopt}));
  EXPECT_FALSE(instrument_resolve({}));
}

}  // namespace
}  // namespace vq
