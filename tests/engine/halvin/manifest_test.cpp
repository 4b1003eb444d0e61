// instrument.json: the strict record reader (forms, defaults, refusals with their texts), the
// normalisation, the writer's layout and the save.
#include "engine/halvin/manifest.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Feeds JSON text to the manifest parser and checks the struct or the error that comes back, then
// writes structs out and reads them again. This helper touches no disk: the folder only supplies
// the fallback id through its last part, and the separate file path appears in the errors. The
// save and file tests at the end work on real folders, because permissions, links and file size
// matter there.
Result<InstrumentManifest> parse(const std::string& text, const fs::path& folder = "/lib/Nylon Guitar") {
  return instrument_manifest_parse(text, folder, "/lib/x/instrument.json");
}

TEST(ManifestRead, EmptyObjectAndEmptyArrayGiveTheDefaults) {
  // An empty array is a record with its fields left out, so it fills in just as an empty object
  // does.
  for (const char* text : {"{}", "[]", " \n{ }\t"}) {
    auto m = parse(text);
    ASSERT_TRUE(m) << text << ": " << m.error();
    EXPECT_EQ(m->format, 1u);
    EXPECT_EQ(m->id, "Nylon Guitar");
    EXPECT_EQ(m->name, "Nylon Guitar");
    EXPECT_EQ(m->profile, "generic");
    EXPECT_EQ(m->outputs, std::vector<std::string>{"main"});
    EXPECT_EQ(m->range, (std::array<uint8_t, 2>{0, 127}));
    EXPECT_FALSE(m->fretted);
    EXPECT_FALSE(m->art);
    EXPECT_TRUE(m->articulations.empty());
  }
}

TEST(ManifestRead, FillsAndKeepsWhatIsWritten) {
  // The empty name is filled from the id, not from the folder, and null leaves the optional
  // fretted and art unset. The reversed range is kept as written, neither sorted nor refused.
  auto m = parse(R"({"id":"upright","name":"","outputs":["close","room"],"level_db":-3,
                     "play":{"b":1,"a":2},"range":[60,40],"fretted":null,"art":null})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "upright");
  EXPECT_EQ(m->outputs, (std::vector<std::string>{"close", "room"}));
  EXPECT_FLOAT_EQ(m->level_db, -3.0f);
  EXPECT_EQ(m->range, (std::array<uint8_t, 2>{60, 40}));
  ASSERT_EQ(m->play.size(), 2u);
  // play is ordered by key, so a comes first though b was written first.
  EXPECT_EQ(m->play.begin()->first, "a");
}

TEST(ManifestRead, ArticulationDefaultsAndArrayForms) {
  // A record written as an array is matched by position: the fifth element lands in keyswitch, the
  // eighth in via. The fretted array holds only its strings, which leaves frets at 24, and the
  // strings mix both forms.
  auto m = parse(
      R"({"articulations":[{"id":"sus","kind":"sustain"},["pizz","Pizz","oneshot","stack",36,null,null,"slide",[]]],
                     "fretted":[[["E",40],{"open":45,"name":"A"}]]})");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->articulations.size(), 2u);
  EXPECT_EQ(m->articulations[0].mode, "switch");
  EXPECT_FALSE(m->articulations[0].keyswitch);
  EXPECT_EQ(m->articulations[1].keyswitch, 36);
  EXPECT_EQ(m->articulations[1].via, "slide");
  ASSERT_TRUE(m->fretted);
  ASSERT_EQ(m->fretted->strings.size(), 2u);
  EXPECT_EQ(m->fretted->strings[1].open, 45);
  EXPECT_EQ(m->fretted->frets, 24);
}

// Each document is refused; the text after the path holds the given part.
TEST(ManifestRead, RefusesWithTheRecordRules) {
  // An articulation with neither id nor kind is reported for its id. A float does not pass as an
  // integer even when whole, as 36.0 shows, and null is refused for fields such as name and
  // level_db, which have a default but are not optional.
  struct Case {
    const char* doc;
    const char* part;
  } cases[] = {
      {R"({"id":"a","id":"a"})", "duplicate field `id`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"articulations":[{"kind":"sustain"}]})", "missing field `id`"},
      {R"({"articulations":[{}]})", "missing field `id`"},
      {R"({"articulations":[{"id":"a"}]})", "missing field `kind`"},
      {R"({"articulations":[["a"]]})", "invalid length 1, expected struct Articulation with 9 elements"},
      {R"({"fretted":[]})", "invalid length 0, expected struct Fretted with 2 elements"},
      {R"({"fretted":{}})", "missing field `strings`"},
      {R"({"articulations":[{"id":"a","kind":"s","keyswitch":300}]})", "expected u8"},
      {R"({"articulations":[{"id":"a","kind":"s","keyswitch":36.0}]})", "floating point"},
      {R"({"range":[1]})", "invalid length 1"},
      {R"({"range":[1,2,3]})", "invalid length 3"},
      {R"({"level_db":null})", "invalid type: null"},
      {R"({"level_db":1e999})", "number out of range"},
      {R"({"format":-1})", "expected u32"},
      {R"({} x)", "trailing characters"},
      {"\xEF\xBB\xBF{}", "expected struct Manifest"},
      {R"(null)", "struct Manifest"},
      {R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19])", "invalid type"},
      {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60}]}]})", "missing field `layers`"},
      {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60.0,"layers":[]}]}]})", "floating point"},
      {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"layers":[{"vel":[1],"rr":[]}]}]}]})",
       "invalid length 1"},
      {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"layers":[{"vel":[1,2],"rr":[{}]}]}]}]})",
       "missing field `files`"},
  };
  for (const Case& c : cases) {
    auto m = parse(c.doc);
    ASSERT_FALSE(m) << c.doc;
    EXPECT_TRUE(m.error().starts_with("/lib/x/instrument.json is not a valid instrument: ")) << m.error();
    EXPECT_NE(m.error().find(c.part), std::string::npos) << c.doc << " -> " << m.error();
    // These refusals carry a position; the one for text that is not UTF-8, tested further down,
    // has none.
    EXPECT_NE(m.error().find(" at line "), std::string::npos) << m.error();
  }
}

TEST(ManifestRead, UnknownKeysAreSkippedAtEveryLevel) {
  auto m = parse(R"({"Name":"x","comment":{"deep":[1,2,{"a":null}]},
                     "articulations":[{"id":"a","kind":"sustain","zones":[{"root":60,"what":1,"layers":[
                       {"vel":[1,127],"rr":[{"files":{"main":"a.wav"},"extra":true}]}]}]}]})");
  ASSERT_TRUE(m) << m.error();
  // Keys are matched by case, so Name is one more unknown key and the name falls back to the
  // folder's.
  EXPECT_EQ(m->name, "Nylon Guitar");
  EXPECT_EQ(m->articulations[0].zones[0].layers[0].rr.size(), 1u);
}

TEST(ManifestRead, DeepNestingIsRefusedNotFollowed) {
  // Skipping this unclosed run with one call per bracket could exhaust the stack, so the reader
  // must stop at a nesting limit and return an error.
  std::string deep = R"({"x":)";
  for (int i = 0; i < 100000; ++i) deep += '[';
  auto m = parse(deep);
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().find("is not a valid instrument"), std::string::npos);
  // Unknown values nested within the limit are still skipped.
  std::string fine = R"({"x":)" + std::string(60, '[') + std::string(60, ']') + "}";
  // The object and its 60 arrays make 61 levels.
  EXPECT_TRUE(parse(fine)) << parse(fine).error();
}

TEST(ManifestRead, NormalisesLayersAndZones) {
  auto m = parse(R"({"articulations":[{"id":"a","kind":"sustain","zones":[
      {"root":60,"layers":[{"vel":[100,127],"rr":[{"files":{"main":"c"}}]},{"vel":[0,63],"rr":[{"files":{"main":"a"}}]},
                           {"vel":[64,99],"rr":[{"files":{"main":"b"}}]},{"vel":[1,2],"rr":[]}]},
      {"root":40,"position":{"string":2,"fret":0},"layers":[{"vel":[1,127],"rr":[{"files":{"main":"s2"}}]}]},
      {"root":40,"layers":[{"vel":[1,127],"rr":[{"files":{"main":"none"}}]}]},
      {"root":40,"position":{"string":0,"fret":0},"layers":[{"vel":[1,127],"rr":[{"files":{"main":"s0"}}]}]},
      {"root":30,"layers":[{"vel":[1,127],"rr":[]}]}]},
      {"id":"empty","kind":"release","zones":[{"root":1,"layers":[{"vel":[1,1],"rr":[]}]}]}]})");
  ASSERT_TRUE(m) << m.error();
  const auto& zones = m->articulations[0].zones;
  ASSERT_EQ(zones.size(), 4u);
  // Zones are sorted by root, then by position, with no position ahead of string 0 and string 0
  // ahead of string 2. Root 40 thus gives none, s0, s2 before root 60. The root 30 zone would come
  // first, but its only layer has no takes, so it is dropped.
  EXPECT_EQ(zones[0].layers[0].rr[0].files.at("main"), "none");
  EXPECT_EQ(zones[1].layers[0].rr[0].files.at("main"), "s0");
  EXPECT_EQ(zones[2].layers[0].rr[0].files.at("main"), "s2");
  ASSERT_EQ(zones[3].layers.size(), 3u);
  // Layers go by their lowest velocity: 100, 0, 64 become 0, 64, 100, and the layer for 1 to 2 is
  // gone because it has no takes. The 0 is not raised to 1.
  EXPECT_EQ(zones[3].layers[0].vel[0], 0);
  EXPECT_EQ(zones[3].layers[1].vel[0], 64);
  EXPECT_EQ(zones[3].layers[2].vel[0], 100);
  ASSERT_EQ(m->articulations.size(), 2u);
  // An articulation that loses its last zone stays in the list, so the indices of the others do
  // not shift.
  EXPECT_TRUE(m->articulations[1].zones.empty());
}

TEST(ManifestWrite, LayoutLeavesDefaultsOutAndReadsBack) {
  InstrumentManifest m;
  m.id = "grand";
  m.name = "Grand \"Piano\"";
  m.outputs = {"main"};
  m.level_db = -1.5f;
  Articulation a;
  a.id = "sus";
  a.kind = "sustain";
  Zone z;
  z.root = 60;
  z.keys = std::array<uint8_t, 2>{55, 65};
  Layer l;
  l.vel = {1, 127};
  Sample s;
  s.files["main"] = "samples/c4.flac";
  s.loop_frames = std::array<uint64_t, 2>{100, 5000};
  s.tune_cents = 3.5f;
  l.rr.push_back(s);
  z.layers.push_back(l);
  a.zones.push_back(z);
  m.articulations.push_back(a);
  m.play["release_ms"] = 400;
  m.art = Art{};
  m.art->thumb = "t.png";
  const std::string text = instrument_manifest_write(m);
  EXPECT_TRUE(
      text.starts_with("{\n  \"format\": 1,\n  \"id\": \"grand\",\n  \"name\": \"Grand \\\"Piano\\\"\","));
  EXPECT_NE(text.find("\"level_db\": -1.5,"), std::string::npos);
  // format and range are written even at their defaults, while gain_db and made, left unset here,
  // are not.
  EXPECT_NE(text.find("\"range\": [\n    0,\n    127\n  ]"), std::string::npos);
  EXPECT_NE(text.find("\"art\": {\n    \"thumb\": \"t.png\"\n  }\n}"), std::string::npos) << text;
  EXPECT_EQ(text.find("gain_db"), std::string::npos);
  EXPECT_EQ(text.find("made"), std::string::npos);
  // The value was set from an integer, but play values are written as floating point.
  EXPECT_NE(text.find("\"release_ms\": 400.0"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  auto back = parse(text);
  ASSERT_TRUE(back) << back.error();
  // Comparing the two texts covers the written fields at once: a value lost in reading would be
  // missing from the second.
  EXPECT_EQ(instrument_manifest_write(*back), text);
}

// A name taken from a file in an old single-byte encoding: the file written must still read.
TEST(ManifestWrite, MalformedUtf8IsReplacedSoTheFileReadsBack) {
  InstrumentManifest m;
  m.id = "gu-tarra";
  // ED and F1 open multi-byte sequences in UTF-8, but a plain letter follows each, and the E9
  // below ends its string, so none of them forms a character.
  m.name = "Gu\xEDtarra espa\xF1ola";
  m.family = "Caf\xE9";
  const std::string text = instrument_manifest_write(m);
  auto back = parse(text);
  ASSERT_TRUE(back) << back.error();
  // Each stray byte becomes one U+FFFD (EF BF BD) and must not swallow the letter after it.
  EXPECT_EQ(back->name, "Gu\xEF\xBF\xBDtarra espa\xEF\xBF\xBDola");
  EXPECT_EQ(back->family, "Caf\xEF\xBF\xBD");
  // Read as the file's read does: two such keys would write back as one.
  const auto raw = parse("{\"name\":\"Caf\xE9\"}");
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error(), "/lib/x/instrument.json is not a valid instrument: it is not UTF-8 text");
}

TEST(ManifestSave, ReplacesTheFileWhole) {
  TempDir dir;
  InstrumentManifest m;
  m.id = "one";
  // The return value holds an error, so false means saved. The folder does not exist yet; saving
  // creates it.
  ASSERT_FALSE(instrument_manifest_save(dir.path() / "inst", m));
  // Saved again, the file keeps who may read it (one kept to its owner became readable by every user).
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(dir.path() / "inst" / "instrument.json", owner_only);
  m.id = "two";
  ASSERT_FALSE(instrument_manifest_save(dir.path() / "inst", m));
  auto read = instrument_manifest_read(dir.path() / "inst");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "two");
  // No temporary file may stay beside the manifest.
  EXPECT_FALSE(fs::exists(dir.path() / "inst" / "instrument.json.tmp"));
  // The mask leaves the read, write and execute bits, which must equal the owner's two exactly,
  // not merely include them.
  EXPECT_EQ(fs::status(dir.path() / "inst" / "instrument.json").permissions() & fs::perms::all, owner_only);
}

TEST(ManifestRead, FileErrors) {
  TempDir dir;
  auto missing = instrument_manifest_read(dir.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot read " +
                                          (dir.path() / "none" / "instrument.json").string() + ": "));
  // FF never occurs in UTF-8. The file reader refuses it in other words than the parser uses for
  // text handed to it.
  dir.write("bad/instrument.json", "{\"id\":\"\xFF\"}");
  auto bad = instrument_manifest_read(dir.path() / "bad");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("stream did not contain valid UTF-8"), std::string::npos);
  // A link to a regular instrument.json is followed.
  dir.write("real/instrument.json", R"({"id":"linked"})");
  fs::create_directories(dir.path() / "link");
  fs::create_symlink(dir.path() / "real" / "instrument.json", dir.path() / "link" / "instrument.json");
  auto linked = instrument_manifest_read(dir.path() / "link");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->id, "linked");
  // The library listing reads every manifest on the host's main thread: one far too large is refused
  // unread (a 2 GB one stalled the host's start for 13 s; a 4 GB one ended it out of memory).
  dir.write("huge/instrument.json", "{}");
  // One byte past the limit is already refused, although the file still begins with a valid
  // manifest.
  fs::resize_file(dir.path() / "huge" / "instrument.json", kInstrumentManifestLimit + 1);  // sparse
  auto huge = instrument_manifest_read(dir.path() / "huge");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "cannot read " + (dir.path() / "huge" / "instrument.json").string() +
                              ": it is larger than 64 MiB, far more than an instrument manifest holds");
}

}  // namespace
}  // namespace vq
