// kit.json reading and writing, the device state text, pad controls and references, pad voice values
// and the kit-bus mapping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/catalog.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/kottel_bus.h"
#include "engine/kottel/pad_settings.h"

namespace vq {
namespace {

// Checks the text formats and value mappings that carry a drum kit from disk to the voices. Kit
// text goes in through the manifest parser and out through the writer, and saved text must come
// back byte for byte, so any change to key order, number form or defaults shows up here. Device
// state text gets the same treatment, except that broken state gives an empty state where a broken
// manifest gives an error message. Later tests take parsed kits and states on through control
// lookup, voice values and the mix that shifts the bus. Apart from the size test, which writes a
// temporary file, they work on text and values in memory.
TEST(KitManifest, ReadsDefaultsAndTidiesPadsAndLayers) {
  // Each pad breaks one expectation. Velocity bounds [90, 30] are swapped to 30..90, and [0, 200]
  // is clamped to 1..127. Note 36 comes twice, and note 200 is a legal byte but no MIDI note.
  const auto m = parse_kit_manifest_text(R"({
    "version": 3,
    "mics": [],
    "pads": [
      {"note": 38, "layers": [{"vel": [90, 30], "rr": [{"files": {"main": "a.wav"}}]}, {"vel": [0, 200], "rr": []}]},
      {"note": 36, "name": "First"},
      {"note": 36, "name": "Second"},
      {"note": 200, "name": "Dropped"},
      {"note": 40, "choke": 0, "layers": [{"vel": [20, 30], "rr": [{}]}, {"vel": [0, 200], "rr": [{}]}]}
    ]})",
                                         "folder-name");
  ASSERT_TRUE(m) << m.error();
  // The text gives neither id nor name, so both fall back to the second argument. The empty mic
  // list likewise becomes the single mic "main".
  EXPECT_EQ(m->id, "folder-name");
  EXPECT_EQ(m->name, "folder-name");
  EXPECT_EQ(m->mics, std::vector<std::string>{"main"});
  // Five pads go in; the second 36 and the 200 are dropped, leaving 36, 38 and 40 sorted by note.
  // The indices below rely on that order, not on the document's.
  ASSERT_EQ(m->pads.size(), 3u);
  EXPECT_EQ(m->pads[0].name, "First") << "the first pad of a note in the document wins";
  EXPECT_EQ(m->pads[1].name, "Pad 38");
  ASSERT_EQ(m->pads[1].layers.size(), 1u) << "a layer without round robins is dropped";
  EXPECT_EQ(m->pads[1].layers[0].vel_lo, 30);
  EXPECT_EQ(m->pads[1].layers[0].vel_hi, 90);
  // Choke 0 is a stored value, distinct from a pad without a choke.
  EXPECT_EQ(m->pads[2].choke, std::optional<int64_t>(0));
  EXPECT_EQ(m->pads[2].layers[0].vel_lo, 1) << "layers sorted by their low bound";
  EXPECT_EQ(m->pads[2].layers[0].vel_hi, 127);
  EXPECT_EQ(m->pads[2].layers[1].vel_lo, 20);
}

TEST(KitManifest, RefusesWhatTheFormatDoesNotAllow) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // Each text must fail with a message containing the given part. Note 256 is an error because it
  // does not fit a byte, while 200 in the test above is parsed and then dropped. A number written
  // 36.0 or "36" is refused too, and a byte order mark before the braces is not skipped.
  const Case cases[] = {
      {R"({"pads":[{"note":256}]})", "u8"},
      {R"({"pads":[{"note":-1}]})", "u8"},
      {R"({"pads":[{"note":36.0}]})", "u8"},
      {R"({"pads":[{"note":"36"}]})", "u8"},
      {R"({"pads":[{"name":"x"}]})", "missing field `note`"},
      {R"({"pads":[{"note":36,"note":37}]})", "duplicate field `note`"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"pads":[{"note":36,"choke":1.5}]})", "i64"},
      {R"({"pads":[{"note":36,"layers":[{"vel":[1],"rr":[]}]}]})", "invalid length 1"},
      {R"({"pads":[{"note":36,"layers":[{"vel":[1,2,3]}]}]})", "invalid length 3"},
      {R"({"pads":{"36":{}}})", "expected a sequence"},
      {R"({"mics":"main"})", "expected a sequence"},
      {R"({"pads":[[36,"a","",null,[],{},1]]})", "struct PadDef with 6 elements"},
      {R"({} x)", "line 1 column"},
      {"", "line 1 column"},
      {"\xEF\xBB\xBF{}", "line 1 column"},
  };
  for (const Case& c : cases) {
    const auto m = parse_kit_manifest_text(c.text, "k");
    ASSERT_FALSE(m) << c.text;
    EXPECT_NE(m.error().find(c.error_part), std::string::npos) << c.text << " -> " << m.error();
  }
  // Maps keep their last value; unknown keys are skipped whatever they hold.
  const auto ok = parse_kit_manifest_text(
      R"({"x":[{"y":1,"y":2}],"pads":[{"note":36,"settings":{"gain":1,"gain":2}}]})", "k");
  // A repeated field of a record is an error, as with `note` above, but settings are a free map,
  // so gain ends as 2. The repeated y passes because it sits inside an unknown key.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->pads[0].settings.at("gain"), 2.0);
  // The array form of records.
  const auto arr =
      parse_kit_manifest_text(R"([1, "arr-kit", "", "acoustic", [], "", "", "", "", ["a","b"]])", "k");
  // In the array form the position names the field: the tenth element is the mic list, as in the
  // order the writer uses. Fields after the last element given keep their defaults.
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->id, "arr-kit");
  EXPECT_EQ(arr->mics, (std::vector<std::string>{"a", "b"}));
}

TEST(KitManifest, WrittenKitsReadBackUnchanged) {
  const auto m = parse_kit_manifest_text(R"({"id":"tiny","name":"Tiny","category":"acoustic","level_db":-3,
    "mics":["close","room"],"pads":[{"note":36,"name":"Kick","group":"kick","choke":-5,"layers":[{"vel":[1,127],
    "rr":[{"files":{"room":"r.flac","close":"c.flac"},"gain_db":0.1}]}],"settings":{"level_db":-6}}],
    "mix":{"room":{"level_db":-4}},"mixes":[{"name":"Dry","pads":{"all":{"room":0}},"mics":{},"bus":{"glue":0.3}}]})",
                                         "tiny");
  ASSERT_TRUE(m) << m.error();
  // Whole numbers in decimal fields gain a ".0", so -3 is saved as -3.0. The newline after 0.1 in
  // the search below proves that no further digits follow, which a value widened from float to
  // double would show.
  const std::string text = kit_json_write(*m);
  EXPECT_NE(text.find("\"level_db\": -3.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"gain_db\": 0.1\n"), std::string::npos) << text;
  // The fallback name differs on purpose: the id and name in the text must win over it, or the
  // second save would not equal the first.
  const auto again = parse_kit_manifest_text(text, "other");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(kit_json_write(*again), text);
  EXPECT_EQ(again->pads[0].choke, std::optional<int64_t>(-5));
}

// Mixes both record forms. Pad 36 is an array whose repeated tune ends as 1, pad 38 has an empty
// name and a reversed, out-of-range velocity pair, one layer has no round robins, note 200 is to
// be dropped, and the mix ["Wet"] gives only its first field.
const char* const kHandWrittenKit =
    "{\"x\":[{\"y\":1,\"y\":2}],\"id\":\"tiny\",\"name\":\"Tiny \\u00e9\\t\",\"category\":\"acoustic\",\"t"
    "ags\":[\"a\",\"b\"],\"level_db\":-3,\"mics\":[\"close\",\"room\"],\"pads\":[{\"note\":38,\"name\":\"\""
    ",\"choke\":-5,\"layers\":[{\"vel\":[127,0],\"rr\":[{\"files\":{\"room\":\"r.flac\",\"close\":\"c.flac"
    "\"},\"gain_db\":0.1}]},{\"vel\":[20,30],\"rr\":[]}],\"settings\":{\"level_db\":-6,\"b\":1e-9,\"a\":1e"
    "22}},[36,\"Kick\",\"kick\",null,[[[1,64],[[{\"main\":\"k.wav\"},-1.5]]]],{\"tune\":0.5,\"tune\":1}],{"
    "\"note\":200}],\"mix\":{\"room\":{\"level_db\":-4}},\"mixes\":[{\"name\":\"Dry\",\"pads\":{\"all\":{\""
    "room\":0}},\"mics\":{},\"bus\":{\"glue\":0.3}},[\"Wet\"]]}";
// Records are written in a fixed field order and maps in key order, so close comes before room and
// a before level_db. Exponents take a sign and at least two digits: 1e22 becomes 1e+22 and 1e-9
// becomes 1e-09. A missing choke is still written, as null.
const char* const kHandWrittenKitSaved =
    "{\n  \"format\": 1,\n  \"id\": \"tiny\",\n  \"name\": \"Tiny \xc3\xa9\\t\",\n  \"category\": \"acoust"
    "ic\",\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ],\n  \"about\": \"\",\n  \"license\": \"\",\n  \"cred"
    "it\": \"\",\n  \"source\": \"\",\n  \"mics\": [\n    \"close\",\n    \"room\"\n  ],\n  \"level_db\": "
    "-3.0,\n  \"pads\": [\n    {\n      \"note\": 36,\n      \"name\": \"Kick\",\n      \"group\": \"kick\""
    ",\n      \"choke\": null,\n      \"layers\": [\n        {\n          \"vel\": [\n            1,\n    "
    "        64\n          ],\n          \"rr\": [\n            {\n              \"files\": {\n           "
    "     \"main\": \"k.wav\"\n              },\n              \"gain_db\": -1.5\n            }\n         "
    " ]\n        }\n      ],\n      \"settings\": {\n        \"tune\": 1.0\n      }\n    },\n    {\n      "
    "\"note\": 38,\n      \"name\": \"Pad 38\",\n      \"group\": \"\",\n      \"choke\": -5,\n      \"lay"
    "ers\": [\n        {\n          \"vel\": [\n            1,\n            127\n          ],\n          \""
    "rr\": [\n            {\n              \"files\": {\n                \"close\": \"c.flac\",\n         "
    "       \"room\": \"r.flac\"\n              },\n              \"gain_db\": 0.1\n            }\n       "
    "   ]\n        }\n      ],\n      \"settings\": {\n        \"a\": 1e+22,\n        \"b\": 1e-09,\n     "
    "   \"level_db\": -6.0\n      }\n    }\n  ],\n  \"mix\": {\n    \"room\": {\n      \"level_db\": -4.0\n"
    "    }\n  },\n  \"mixes\": [\n    {\n      \"name\": \"Dry\",\n      \"about\": \"\",\n      \"pads\":"
    " {\n        \"all\": {\n          \"room\": 0.0\n        }\n      },\n      \"mics\": {},\n      \"bu"
    "s\": {\n        \"glue\": 0.3\n      }\n    },\n    {\n      \"name\": \"Wet\",\n      \"about\": \"\""
    ",\n      \"pads\": {},\n      \"mics\": {},\n      \"bus\": {}\n    }\n  ]\n}";
// Unlike the longer save above, this one has no level_db, mix or mixes: those keys are left out
// when they hold nothing beyond their defaults.
const char* const kOddKitSaved =
    "{\n  \"format\": 1,\n  \"id\": \"bad\xef\xbf\xbdid\",\n  \"name\": \"n\x7f\",\n  \"category\": \"\",\n"
    "  \"tags\": [],\n  \"about\": \"\",\n  \"license\": \"\",\n  \"credit\": \"\",\n  \"source\": \"\",\n"
    "  \"mics\": [],\n  \"pads\": []\n}";

// Every record form, unknown keys, maps with repeated keys, pads out of order: the save of such a kit is
// the writer's one form, byte for byte, and that saved file loads and saves unchanged.
TEST(KitManifest, StoredKitsLoadAndSaveByteForByte) {
  const auto m = parse_kit_manifest_text(kHandWrittenKit, "k");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(kit_json_write(*m), kHandWrittenKitSaved);
  const auto again = parse_kit_manifest_text(kHandWrittenKitSaved, "k");
  ASSERT_TRUE(again) << again.error();
  // Loading and saving the writer's own output must change nothing more, or a kit would drift with
  // every save.
  EXPECT_EQ(kit_json_write(*again), kHandWrittenKitSaved);
  // Malformed UTF-8 in a name is written as U+FFFD; DEL is no control character.
  Manifest odd;
  odd.id =
      "bad\xff"
      "id";
  odd.name = "n\x7f";
  // The writer keeps an empty mic list as it is; putting in "main" is the reader's work.
  odd.mics = {};
  EXPECT_EQ(kit_json_write(odd), kOddKitSaved);
}

TEST(KitManifest, ErrorsSayWhere) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\n  \"pads\": [{\"note\": 300}]}", "invalid value: integer `300`, expected u8 at line 2 column 20"},
      {"{\"id\": \"a\",\n\"id\": \"b\"}", "duplicate field `id` at line 2 column 0"},
      {"{\"pads\": [[36, \"a\", \"\", null, [], {}, 1]]}",
       "invalid length 7, expected struct PadDef with 6 elements at line 1 column "},
      {"{\"pads\": [{\"note\": -0, \"choke\": \"1\"}]}",
       "invalid type: a string, expected i64 at line 1 column "},
      {"{\"level_db\": 1e300}", "number out of range at line 1 column 12"},
      {"{} {}", "trailing characters at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    const auto m = parse_kit_manifest_text(c.text, "k");
    ASSERT_FALSE(m) << c.text;
    // The message must begin with the expected text, not just contain it. Entries that end in
    // "column " leave the number open.
    EXPECT_EQ(m.error().find(c.error), 0u) << c.text << " -> " << m.error();
  }
}

// Kits are read on the host's main thread: an oversized kit.json is refused before a byte is read (a
// 2 GB one stalled the host's start for 14 s and took 4 GB). Exactly the limit is read.
TEST(KitManifest, AFileFarTooLargeIsRefusedUnread) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("kit_size_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "kit.json") << "{}"; }
  fs::resize_file(dir / "kit.json", kKitManifestLimit + 1);  // sparse: costs no disk
  const auto huge = parse_kit_manifest(dir);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "cannot read " + (dir / "kit.json").string() +
                              ": it is larger than 64 MiB, far more than a kit manifest holds");
  fs::resize_file(dir / "kit.json", kKitManifestLimit);
  // Growing the file filled it with zero bytes after "{}", so it cannot parse. The different error
  // is the proof that a file of exactly the limit was read and reached the parser.
  const auto at_limit = parse_kit_manifest(dir);
  ASSERT_FALSE(at_limit);
  EXPECT_NE(at_limit.error().find("is not a valid kit"), std::string::npos) << at_limit.error();
  fs::remove_all(dir);
}

// State text has no spaces or line breaks. Pad 9 comes before 100 by number, each malformed byte
// of the kit path turns into its own U+FFFD, and the control character in the mic name is written
// as an escape.
const char* const kStoredState =
    "{\"kit\":\"/kits/a \\\"b\\\"\xef\xbf\xbd\xef\xbf\xbd\",\"kit_id\":\"a\",\"pads\":{\"9\":{\"level_db\""
    ":-6.0,\"pan\":1e-07},\"100\":{\"tune_st\":0.5}},\"mics\":{\"room\":{\"mute\":1.0},\"\xc3\xa9t\\u0001\""
    ":{\"level_db\":1e+300}},\"samples\":[{\"note\":36,\"file\":\"/x/kick.wav\",\"mode\":\"add_layer\",\"l"
    "ayer\":1,\"vel\":[90,60],\"mic\":\"room\",\"name\":\"Boom\"},{\"note\":40,\"file\":\"y.wav\",\"mode\""
    ":\"replace\",\"layer\":null,\"vel\":null,\"mic\":null,\"name\":null}],\"mix\":\"Dry\",\"raw\":true}";
// Keys come in any order, with unknown ones among them, and the first sample names no mode.
const char* const kHandWrittenState =
    "{\"samples\":[{\"file\":\"f\",\"note\":1,\"other\":{}},{\"name\":null,\"vel\":[1,2],\"mic\":\"m\",\"l"
    "ayer\":null,\"note\":2,\"file\":\"g\",\"mode\":\"rr\"}],\"pads\":{\"36\":{\"b\":1,\"a\":2,\"a\":3},\""
    "7\":{}},\"mics\":{\"x\":{\"pan\":-1}},\"raw\":false,\"kit_id\":null,\"kit\":\"/k\",\"junk\":[1,2]}";
// The missing mode is saved as "replace" and the repeated a as its last value, 3.0. Missing
// kit_id, layer, vel, mic and name are written as null, but an absent mix and a false raw are left
// out altogether.
const char* const kHandWrittenStateSaved =
    "{\"kit\":\"/k\",\"kit_id\":null,\"pads\":{\"7\":{},\"36\":{\"a\":3.0,\"b\":1.0}},\"mics\":{\"x\":{\"p"
    "an\":-1.0}},\"samples\":[{\"note\":1,\"file\":\"f\",\"mode\":\"replace\",\"layer\":null,\"vel\":null,"
    "\"mic\":null,\"name\":null},{\"note\":2,\"file\":\"g\",\"mode\":\"rr\",\"layer\":null,\"vel\":[1,2],\""
    "mic\":\"m\",\"name\":null}]}";

TEST(KitState, StoredStatesLoadAndSaveByteForByte) {
  KitState s;
  s.kit = "/kits/a \"b\"\xff\xfe";
  s.kit_id = "a";
  s.pads[9]["level_db"] = -6;
  s.pads[100]["tune_st"] = 0.5;
  s.pads[9]["pan"] = 1e-7;
  s.mics["room"]["mute"] = 1;
  s.mics["\xc3\xa9t\x01"]["level_db"] = 1e300;
  // The velocity pair 90, 60 is stored reversed and must stay so: state text keeps it as given,
  // unlike a kit's layers, whose bounds are put in order.
  s.samples.push_back(
      {36, "/x/kick.wav", "add_layer", 1, std::pair<uint8_t, uint8_t>{90, 60}, "room", "Boom"});
  s.samples.push_back({40, "y.wav", "replace", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  s.mix = "Dry";
  s.raw = true;
  EXPECT_EQ(kit_state_write(s), kStoredState);
  // The state read back cannot equal s, since the malformed bytes of its path were replaced in
  // writing. The comparison therefore goes through the text, and through the samples, which hold
  // plain ASCII.
  const KitState back = kit_state_read(std::string(kStoredState));
  EXPECT_EQ(kit_state_write(back), kStoredState);
  EXPECT_EQ(back.samples, s.samples);
  EXPECT_EQ(kit_state_write(kit_state_read(std::string(kHandWrittenState))), kHandWrittenStateSaved);
  // A state that is not valid UTF-8 breaks a rule like any other.
  EXPECT_FALSE(kit_state_read(std::string("{\"kit\":\"\xff\"}")).kit.has_value());
}

TEST(KitState, WritesAndReadsBackEveryField) {
  KitState s;
  s.kit = "/kits/a \"b\"";
  s.kit_id = "a";
  s.pads[9]["level_db"] = -6;
  s.pads[10]["tune_st"] = 0.5;
  s.mics["room"]["mute"] = 1;
  s.samples.push_back(
      {36, "/x/kick.wav", "add_layer", 1, std::pair<uint8_t, uint8_t>{90, 60}, "room", "Boom"});
  s.samples.push_back({40, "y.wav", "replace", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  s.mix = "Dry";
  s.raw = true;
  const auto text = kit_state_write(s);
  // The writer returns an optional, which the lines below dereference.
  ASSERT_TRUE(text);
  // As text "10" would sort before "9", so this fails if the pads were ordered by their keys as
  // strings.
  EXPECT_LT(text->find("\"9\""), text->find("\"10\"")) << "notes in number order";
  EXPECT_NE(text->find("\"level_db\":-6.0"), std::string::npos) << *text;
  const KitState back = kit_state_read(text);
  EXPECT_EQ(kit_state_write(back), text);
  EXPECT_EQ(back.samples, s.samples);
  // The raw flag alone, with no kit, is enough for a state to be written.
  KitState raw_only;
  raw_only.raw = true;
  EXPECT_EQ(kit_state_write(raw_only),
            R"({"kit":null,"kit_id":null,"pads":{},"mics":{},"samples":[],"raw":true})");
}

TEST(KitState, AnyBrokenRuleGivesTheEmptyState) {
  // One fault anywhere discards the whole state, not just the entry holding it. Pad keys must be
  // plain note numbers, so "036", "-1" and "300" fail like "kick". Records refuse repeated fields,
  // and a sample needs both note and file.
  const char* unreadable[] = {
      "null",
      R"({"raw":null})",
      R"({"pads":{"036":{}}})",
      R"({"pads":{"-1":{}}})",
      R"({"pads":{"300":{}}})",
      R"({"pads":{"kick":{}}})",
      R"({"kit":"a","kit":"b"})",
      R"({"kit":"a"} x)",
      R"({"samples":[{"note":36}]})",
      R"({"samples":[{"note":36,"file":"a","file":"b"}]})",
      R"({"samples":[{"note":36,"file":"a","vel":[100]}]})",
      R"({"pads":{"36":{"level_db":"loud"}}})",
  };
  for (const char* text : unreadable) {
    const KitState s = kit_state_read(std::string(text));
    EXPECT_FALSE(s.kit || s.kit_id || s.raw || !s.pads.empty() || !s.samples.empty()) << text;
  }
  // Neither an unknown key nor a repeated key inside a pad's values counts as a broken rule; the
  // last value, 2, is kept.
  const KitState ok =
      kit_state_read(std::string(R"({"kit":"/k","other":[1,2],"pads":{"36":{"a":1,"a":2}}})"));
  EXPECT_EQ(ok.kit, std::optional<std::string>("/k"));
  EXPECT_EQ(ok.pads.at(36).at("a"), 2.0);
  EXPECT_EQ(kit_state_read(std::string(R"({"samples":[{"note":1,"file":"f"}]})")).samples[0].mode, "replace");
}

TEST(PadSettings, ControlWordsAndPadReferences) {
  // The lookup ignores case and outer spaces and gives the control's row index. Whole phrases
  // decide: "Saturation" is the drive control, while "saturation_type" is another row.
  EXPECT_EQ(pad_control_lookup("  Volume "), std::optional<size_t>(kPadLevelDb));
  EXPECT_EQ(pad_control_lookup("Saturation"), std::optional<size_t>(kPadDrive));
  EXPECT_EQ(pad_control_lookup("saturation_type"), std::optional<size_t>(kPadSatType));
  EXPECT_EQ(pad_control_lookup("q"), std::optional<size_t>(kPadResonance));
  EXPECT_EQ(pad_control_lookup("velocity sensitivity"), std::nullopt);
  EXPECT_EQ(pad_control_lookup(""), std::nullopt);

  const PadRef pads[] = {{36, "Kick", ""}, {38, "Snare", ""}, {42, "Hi-Hat", ""}};
  // A number without a pad can still find one with the same role: 35 and 36 are both bass drums in
  // General MIDI, 38 and 40 both snares, but 37 is a side stick and finds nothing. Part of a name
  // matches ("ick"), but a longer text does not ("snare 2"). An empty reference gives 36, the
  // first pad.
  const std::pair<const char*, std::optional<uint8_t>> refs[] = {
      {"36", 36},
      {"+036", 36},
      {"35", 36},
      {"40", 38},
      {"37", std::nullopt},
      {"hi hat", 42},
      {"HI_HAT", 42},
      {"bd", 36},
      {"kick drum", 36},
      {"oh", std::nullopt},
      {"ick", 36},
      {"snare 2", std::nullopt},
      {"300", std::nullopt},
      {"", 36},
  };
  for (const auto& [ref, note] : refs) EXPECT_EQ(pad_lookup(pads, ref), note) << ref;
  // Note 41 is a floor tom in General MIDI and is listed first, so matching by role could pick it
  // ahead of the pad actually named Tom.
  const PadRef tom[] = {{41, "Low", ""}, {50, "Tom", ""}};
  EXPECT_EQ(pad_lookup(tom, "tom"), std::optional<uint8_t>(50)) << "a name before the role";
}

TEST(PadSettings, VoiceValuesFromSettings) {
  PadSettings s = pad_settings_defaults();
  // Changes one row in a copy of the defaults, so no check depends on the one before it.
  auto with = [&](size_t row, double v) {
    PadSettings c = s;
    c[row] = v;
    return pad_voice_params(c);
  };
  // The pan keeps power constant with unity at the centre: 1 and 1 in the middle, the square root
  // of 2 and 0 at hard left, so the squares add up to 2 either way.
  EXPECT_NEAR(with(kPadPan, -1).pan_l, std::sqrt(2.0f), 1e-6);
  EXPECT_NEAR(with(kPadPan, -1).pan_r, 0.0f, 1e-6);
  EXPECT_NEAR(with(kPadPan, 0).pan_l, 1.0f, 1e-6);
  // Twelve semitones are one octave, which doubles the playback ratio.
  EXPECT_DOUBLE_EQ(with(kPadTuneSt, 12).pitch_ratio, 2.0);
  EXPECT_NEAR(with(kPadDecayMs, 9999.4).decay_s, 9.9994f, 1e-6);
  // From 9999.5 ms the decay is infinite, so the voice does not fade; just below, 9999.4 ms is
  // still a timed 9.9994 s.
  EXPECT_TRUE(std::isinf(with(kPadDecayMs, 9999.5).decay_s));
  EXPECT_NEAR(with(kPadResonance, 1).damping, 0.084f, 1e-6);
  // Stepped controls must give whole numbers: a type of 2.5 goes up to 3, yet a hit of 8.6 gives
  // 8, not 9.
  EXPECT_EQ(with(kPadSatType, 2.5).sat_type, 3);
  EXPECT_EQ(with(kPadHit, 8.6).hit, 8);
  EXPECT_EQ(with(kPadChoke, -1).choke, -1);
  // The compressor and the equaliser switch on only past a small margin around their neutral
  // value, so 1.0 and 0.01 dB leave them off while 1.002 and 0.02 dB do not.
  EXPECT_FALSE(with(kPadCompRatio, 1.0).comp_on);
  EXPECT_TRUE(with(kPadCompRatio, 1.002).comp_on);
  EXPECT_FALSE(with(kPadEqLowDb, 0.01).eq_on);
  EXPECT_TRUE(with(kPadEqLowDb, 0.02).eq_on);
  // A hand-edited state may hold anything; the voices get values inside the rows.
  EXPECT_NEAR(with(kPadLevelDb, 1e308).level_gain, std::pow(10.0f, 12.0f / 20.0f), 1e-4);
  // NaN cannot be clamped to either end of a row, so it must come out as unity gain instead of
  // reaching the audio.
  EXPECT_EQ(with(kPadLevelDb, std::nan("")).level_gain, 1.0f);
  EXPECT_EQ(with(kPadChoke, 1e300).choke, 16);
  // The state's own values are laid over exactly by name.
  PadValues values;
  // Both spellings are present to show that only the exact one counts: -80 is taken and the 5
  // under "Level_DB" is ignored. A note without stored values, such as 37, gets the base settings
  // unchanged.
  values[36] = {{"Level_DB", 5.0}, {"level_db", -80.0}};
  EXPECT_EQ(pad_settings_for_note(values, 36, s)[kPadLevelDb], -80.0);
  EXPECT_EQ(pad_settings_for_note(values, 37, s), s);
}

TEST(KitBuild, MixPassesStateAndBusValues) {
  const auto m = parse_kit_manifest_text(R"({"mics":["close","room"],"pads":[
      {"note":36,"name":"Kick","settings":{"level_db":40,"q":0.5,"nonsense":1}},
      {"note":41,"name":"Floor","group":"toms"},
      {"note":45,"name":"Rack","group":"Toms"}],
    "mix":{"room":{"level_db":-6}},
    "mixes":[{"name":"first","pads":{"kick":{"pan":0.5},"Group:Toms":{"pan":0.25}," ALL ":{"pan":-1,"tune":2}},
              "mics":{"room":{"mute":1}},"bus":{"room":0.4,"level_db":-6}},
             {"name":"dry","pads":{},"mics":{},"bus":{}}]})",
                                         "k");
  ASSERT_TRUE(m) << m.error();
  KitState state;
  // The state names no mix, so the kit's first one applies.
  const ResolvedKit first = kit_build(state, *m);
  EXPECT_EQ(first.mix, std::optional<std::string>("first"));
  EXPECT_EQ(first.pads.at(36)[kPadLevelDb], 12.0) << "clamped to the row";
  // The kit may use a control's other words: "q" sets resonance here and "tune" sets the tuning
  // below, while "nonsense" is skipped without an error.
  EXPECT_EQ(first.pads.at(36)[kPadResonance], 0.5);
  EXPECT_EQ(first.pads.at(36)[kPadPan], 0.5) << "all, then groups, then single pads";
  // Floor has group "toms" and Rack "Toms", and the mix says "Group:Toms": matching ignores case.
  // The group's pan replaces the -1 from " ALL ", whose tuning of 2 stays because the group does
  // not set it.
  EXPECT_EQ(first.pads.at(41)[kPadPan], 0.25);
  EXPECT_EQ(first.pads.at(45)[kPadPan], 0.25);
  EXPECT_EQ(first.pads.at(45)[kPadTuneSt], 2.0);
  // The room's level comes from the kit's own mix and its mute from the chosen one: the two are
  // merged, not swapped.
  EXPECT_EQ(first.mics.at("room").level_db, -6.0);
  EXPECT_EQ(first.mics.at("room").mute, 1.0);
  ParamMap stored{{"room", 0.3}, {"level_db", 6.0}, {"polyphony", 100.0}};
  // For room the mix adds to the stored value: 0.3 + 0.4 = 0.7, and 0.8 + 0.4 = 1.2 is held at
  // 1.0. The level is no plain sum, since 6 and -6 give 3, not 0.
  EXPECT_NEAR(kit_bus_value(first, stored, kBusRoom), 0.7, 1e-12);
  EXPECT_EQ(kit_bus_value(first, stored, kBusLevelDb), 3.0);
  EXPECT_EQ(kit_bus_value(first, {{"room", 0.8}}, kBusRoom), 1.0);
  EXPECT_EQ(kit_bus_value(first, stored, kBusPolyphony), 100.0) << "rows the mix does not set stay unclamped";
  // The reverse mapping turns a heard value into the one to store: 0.25 - 0.4 would be -0.15, so
  // it is held at 0.
  EXPECT_EQ(kit_bus_stored_value(first, kBusRoom, 0.25), 0.0);
  state.mix = "DRY";
  const ResolvedKit dry = kit_build(state, *m);
  EXPECT_EQ(dry.mix, std::optional<std::string>("dry"));
  // The pan of 0 shows that nothing of the first mix is left once another is chosen.
  EXPECT_EQ(dry.pads.at(36)[kPadPan], 0.0);
  // The state still names "DRY" here, so this also shows that raw overrides a chosen mix.
  state.raw = true;
  const ResolvedKit raw = kit_build(state, *m);
  EXPECT_EQ(raw.mix, std::nullopt);
  EXPECT_TRUE(raw.bus.empty());
  EXPECT_EQ(kit_bus_value(raw, {{"room", 0.3}}, kBusRoom), 0.3);
  // Storing clamps even without a mix, taking 100 voices down to 64, whereas reading passed the
  // stored 100 through.
  EXPECT_EQ(kit_bus_stored_value(raw, kBusPolyphony, 100.0), 64.0);
  // The device reads its stored values by index through the mix taken once: the same values heard.
  const DeviceSpec* spec = builtin_spec("kottel");
  // The loop below uses one index for both the bus rows and the device's parameters, so the two
  // lists must have equal length and order.
  ASSERT_EQ(spec->params.size(), kKitBusRows);
  ParamMap odd = stored;
  // A stored NaN must come out the same by both ways of reading. It needs its own check below,
  // because NaN never compares equal to itself.
  odd["level_db"] = std::numeric_limits<double>::quiet_NaN();
  for (const ResolvedKit* kit : {&first, &dry, &raw}) {
    const KitBusMix mix = kit_bus_mix(*kit);
    for (const ParamMap* map : {&stored, &odd}) {
      for (size_t row = 0; row < kKitBusRows; ++row) {
        const auto it = map->find(spec->params[row].name);
        // A value missing from the map is replaced by the parameter's default here, because the
        // by-index call takes a plain number and cannot see that it was absent.
        const double v = it != map->end() ? it->second : spec->params[row].def;
        const double want = kit_bus_value(*kit, *map, row);
        const double got = kit_bus_heard(mix, row, v);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got)) << spec->params[row].name;
        } else {
          EXPECT_EQ(got, want) << spec->params[row].name;
        }
      }
    }
  }
  // The flag tells whether the mix sets a row, so a row it leaves alone can be told from one it
  // shifts by nothing.
  EXPECT_TRUE(kit_bus_mix(first).set[kBusRoom]);
  EXPECT_FALSE(kit_bus_mix(raw).set[kBusRoom]);
  EXPECT_EQ(mic_id("Room"), mic_id("room"));
  EXPECT_NE(mic_id("room"), mic_id("close"));
}

}  // namespace
}  // namespace vq
