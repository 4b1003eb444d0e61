// The row table, the predicates on rows and the plug-in id rule, in a process where no row is selected.
#include "clap-plugins/src/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/util/text.h"

namespace vq {
namespace {

TEST(Rows, TableHasTheFortyNineRowsInOrder) {
  // The order is part of the contract: other tests address rows by position, such as 16 for nolla
  // and 48 for pump. A row inserted in the middle shifts all of those numbers.
  static const char* const kIds[] = {
      "yorl",     "moravel",   "kottel",     "wexl",      "sampled", "synth",     "drums",
      "vocoder",  "fenwyr",    "tune",       "gravik",    "voice",   "resonance", "rider",
      "halftime", "thessel",   "nolla",      "pellam",    "peregal", "eq",        "compressor",
      "gate",     "deesser",   "limiter",    "multiband", "fet",     "opto",      "buscomp",
      "clipper",  "transient", "imager",     "tubeeq",    "bassenh", "saturator", "retro",
      "amp",      "delay",     "reverb",     "chorus",    "phaser",  "flanger",   "tremolo",
      "shimmer",  "ott",       "distortion", "shifter",   "gater",   "autowah",   "pump"};
  const auto rows = plugin_rows();
  // Fatal on purpose, because the loop indexes kIds by the size of the row table and would read
  // past its end if the table were longer.
  ASSERT_EQ(rows.size(), 49u);
  // A set drops duplicates, so 49 codes at the end mean that no two rows share one.
  std::set<std::string> codes;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, kIds[i]) << "row " << i;
    EXPECT_EQ(rows[i].code.size(), 4u) << rows[i].id;
    codes.insert(rows[i].code);
    EXPECT_EQ(std::count(rows[i].vst3_category.begin(), rows[i].vst3_category.end(), '|'), 1) << rows[i].id;
    // Comparing the two truth values checks both directions: rows 0 to 6 have to be instruments
    // and no later row may be one.
    const bool instrument = i <= 6;
    EXPECT_EQ(rows[i].kind == RowKind::Instrument, instrument) << rows[i].id;
  }
  EXPECT_EQ(codes.size(), 49u) << "four-character codes must be unique";
  EXPECT_FALSE(selected_row().has_value());
}

TEST(Rows, SampleRowsCarryTheirFields) {
  struct Case {
    size_t index;
    const char* code;
    std::vector<std::string> features;
    const char* vst3;
    RowKind kind;
  };
  // Picks at least one row of each kind. The feature lists are compared as vectors, so their order
  // counts as well.
  const Case cases[] = {
      {0, "Yorl", {"synthesizer", "stereo"}, "Instrument|Synth", RowKind::Instrument},
      {2, "Ktll", {"drum-machine", "sampler", "drum", "stereo"}, "Instrument|Drum", RowKind::Instrument},
      {8, "Fwyq", {"chords", "utility"}, "Fx|Tools", RowKind::NoteEffect},
      {9, "Tune", {"pitch-correction", "pitch-shifter", "stereo"}, "Fx|Pitch Shift", RowKind::AudioEffect},
      {14, "HTim", {"glitch", "stereo"}, "Fx|Modulation", RowKind::AudioEffect},
      {17, "Pllm", {"analyzer", "mastering", "mixing", "stereo"}, "Fx|Analyzer", RowKind::AudioEffect},
      {32, "BsEn", {"mixing", "stereo"}, "Fx|Restoration", RowKind::AudioEffect},
      {48, "Pump", {"compressor", "stereo"}, "Fx|Dynamics", RowKind::AudioEffect},
  };
  for (const auto& c : cases) {
    const PluginRow& r = plugin_rows()[c.index];
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.features, c.features) << r.id;
    EXPECT_EQ(r.vst3_category, c.vst3) << r.id;
    EXPECT_EQ(r.kind, c.kind) << r.id;
  }
}

TEST(Rows, InvalidSelectionsSelectNothing) {
  // Near misses of the real id "pellam" (case, trailing space, a mere beginning), then null, the
  // empty string and malformed UTF-8: a stray byte, a cut-off sequence, an overlong form and a
  // surrogate.
  const char* const bad[] = {nullptr, "",         "Pellam",   "pellam ",     "pell",
                             "\xff",  "pell\xc3", "\xc0\xaf", "\xed\xa0\x80"};
  for (const char* id : bad) {
    EXPECT_FALSE(select_plugin_row(id)) << (id ? id : "(null)");
    // Checked after each attempt because the selection is shared by the whole process: one that
    // stuck would also break the other tests here that expect none.
    EXPECT_FALSE(selected_row().has_value());
  }
}

TEST(Rows, Utf8Validation) {
  struct Case {
    // A std::string and not a char pointer, so that the last case can hold a NUL. That case passes
    // its length, 3, since the text would otherwise end after the "a".
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9t\xc3\xa9", true},      // été
      {"\xe2\x82\xac", true},           // €
      {"\xf0\x9f\x8e\xb9", true},       // 🎹
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"\xc3", false},                  // truncated
      {"\xc3\x28", false},              // bad continuation
      {"\xc0\x80", false},              // overlong NUL
      {"\xe0\x80\xaf", false},          // overlong
      {"\xed\xa0\x80", false},          // surrogate
      {"\xf4\x90\x80\x80", false},      // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", false},  // five-byte form
      {"\x80", false},                  // lone continuation
      {std::string("a\0b", 3), true},   // NUL is a valid character
  };
  // PrintToString escapes the malformed bytes, which keeps a failure message readable.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Rows, PluginIdRule) {
  EXPECT_EQ(plugin_id(plugin_rows()[0]), "org.velquor.yorl");
  EXPECT_EQ(plugin_id(plugin_rows()[17]), "org.velquor.pellam");
  struct Case {
    const char* id;
    const char* expected;
  };
  // Only a leading, lower-case "vlq:" is swapped for the community prefix; "vlq" without the
  // colon, "VLQ:" and "xvlq:" are ordinary ids that keep their text. "vlq:" alone leaves an empty
  // name after the prefix.
  const Case cases[] = {
      {"vlq:granular", "org.velquor.community.granular"},
      {"vlq:", "org.velquor.community."},
      {"vlq", "org.velquor.vlq"},
      {"VLQ:x", "org.velquor.VLQ:x"},
      {"xvlq:a", "org.velquor.xvlq:a"},
  };
  for (const auto& c : cases) {
    PluginRow row;
    row.id = c.id;
    EXPECT_EQ(plugin_id(row), c.expected) << c.id;
  }
}

TEST(Rows, PluginIdLookupFindsEveryRow) {
  const auto rows = plugin_rows();
  // A round trip: the lookup has to undo plugin_id for each row. An empty optional never equals i,
  // so a failed lookup shows up here too.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(row_index_of_plugin_id(plugin_id(rows[i])), i);
  EXPECT_FALSE(row_index_of_plugin_id("org.velquor.Pellam").has_value());
  EXPECT_FALSE(row_index_of_plugin_id("pellam").has_value());
  EXPECT_FALSE(row_index_of_plugin_id("org.velquor.pellam\n").has_value());
}

TEST(Rows, ExternalSidechainRows) {
  // By position: vocoder, compressor, gate, multiband, buscomp and pump. The vocoder belongs here
  // although its parameter table gets no sidechain switch, so the two lists must not be taken for
  // one another.
  const std::set<size_t> expected = {7, 20, 21, 24, 27, 48};
  const auto rows = plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(has_external_sidechain(rows[i]), expected.count(i) == 1) << rows[i].id;
  // Only audio effects: an instrument row named like a sidechain row does not qualify.
  PluginRow odd{"gate", "Gate", {}, "Fx|Dynamics", RowKind::Instrument};
  // Has the id of row 21, which qualifies, so only its kind can make the difference.
  EXPECT_FALSE(has_external_sidechain(odd));
}

TEST(Rows, EffectRowsAreThoseWithoutABrandedEditor) {
  // Twelve of the 49 rows, which leaves the 37 counted below. The instruments synth and drums are
  // not among them, so "effect row" here is about the editor and not about RowKind.
  const std::set<std::string> branded = {"yorl",   "moravel", "kottel",  "wexl",  "sampled", "vocoder",
                                         "fenwyr", "gravik",  "thessel", "nolla", "pellam",  "peregal"};
  size_t effect_rows = 0;
  for (const PluginRow& r : plugin_rows()) {
    EXPECT_EQ(is_effect_row(r.id), branded.count(r.id) == 0) << r.id;
    effect_rows += is_effect_row(r.id) ? 1 : 0;
  }
  EXPECT_EQ(effect_rows, 37u);
  EXPECT_TRUE(is_effect_row("synth"));
  EXPECT_TRUE(is_effect_row("drums"));
  // An id outside the table is no effect row either, so the predicate is not simply the opposite
  // of having a branded editor.
  for (const char* id : {"EQ", "", "eq ", "orvane", "utility", "click"})
    EXPECT_FALSE(is_effect_row(id)) << id;
}

TEST(Rows, EveryRowHasExactlyOneKindOfEditor) {
  // For two booleans, "not equal" means exactly one is true, so a row with both editors or with
  // neither fails.
  for (const PluginRow& r : plugin_rows()) EXPECT_NE(has_branded_editor(r.id), is_effect_row(r.id)) << r.id;
  for (const char* id : {"YORL", "", "orvane", "utility"}) EXPECT_FALSE(has_branded_editor(id)) << id;
}

}  // namespace
}  // namespace vq
