// The Moravel factory presets: the embedded text, the given presets' exact values, the library's shape,
// the line format's errors and the placing of modulation connections.
#include "engine/moravel/moravel_presets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_values.h"
#include "engine/util/paths.h"

namespace vq {
namespace {

// Matches the exact name, capitals and spaces included, and returns a reference into the library.
// A missing name is reported without stopping the test, which goes on with the first preset, so
// later mismatches may just follow from that.
const MoravelPreset& preset(std::string_view name) {
  for (const MoravelPreset& p : moravel_presets_library()) {
    if (p.name == name) return p;
  }
  ADD_FAILURE() << "no preset " << name;
  return moravel_presets_library().front();
}

// The rows of `p` that differ from `base`.
std::map<std::string, double> diff(const ParamMap& p, const ParamMap& base) {
  // The walk is over `p` and keeps its values: a row found in `base` alone goes unnoticed, and one
  // missing from `base` makes at() throw.
  std::map<std::string, double> out;
  for (const auto& [k, v] : p) {
    if (base.at(k) != v) out[k] = v;
  }
  return out;
}

TEST(MoravelPresets, LibraryHoldsTheListedPresetsInOrder) {
  const auto& lib = moravel_presets_library();
  // Fatal, because lib[33] and the loop below index without a check.
  ASSERT_EQ(lib.size(), 138u);
  EXPECT_EQ(lib.front().name, "Rubber Funk");
  EXPECT_EQ(lib.back().name, "Sidestep Sub");
  EXPECT_EQ(lib[33].name, "Glide Lead");  // the third lead
  const std::map<std::string_view, size_t> counts = {
      {"bass", 31}, {"lead", 19}, {"brass", 10}, {"keys", 8}, {"pad", 10},   {"sequence", 14},
      {"arp", 10},  {"sync", 8},  {"fx", 10},    {"perc", 8}, {"modern", 10}};
  // Categories come in one run each, in library order.
  size_t at = 0;
  // `at` runs on from one category to the next, so bass covers 0 to 30 and lead starts at 31. The
  // order has to come from moravel_preset_categories(), since the map sorts its keys by name.
  for (std::string_view category : moravel_preset_categories()) {
    for (size_t k = 0; k < counts.at(category); ++k, ++at)
      EXPECT_EQ(lib[at].category, category) << lib[at].name;
  }
  const char* spots[][2] = {
      {"Elastic Thumb", "bass"},     {"Sawtooth Engine", "bass"},      {"Velocity Whip", "lead"},
      {"Brass Duo Fifths", "brass"}, {"Rubber Pluck", "keys"},         {"Hearth Organ", "pad"},
      {"Glass Arcade", "sequence"},  {"Eighth Note Pulse Arp", "arp"}, {"Sync Arp Sparks", "sync"},
      {"Static Sweep", "fx"},        {"Cowbell Clank", "perc"},        {"Wobble Machine", "modern"}};
  for (const auto& s : spots) EXPECT_EQ(preset(s[0]).category, s[1]);
}

TEST(MoravelPresets, EveryPresetStaysInsideTheTableAndTheLevelBounds) {
  const auto rows = moravel_param_table();
  size_t with_pattern = 0;
  for (const MoravelPreset& p : moravel_presets_library()) {
    SCOPED_TRACE(p.name);
    // The count rejects extra names, which the loop over the table would not see; a table row that
    // the preset lacks makes at() throw there.
    ASSERT_EQ(p.params.size(), 195u);
    EXPECT_FALSE(p.about.empty());
    EXPECT_GE(p.tags.size(), 1u);
    for (const ParamSpec& r : rows) {
      const double v = p.params.at(std::string(r.name));
      EXPECT_GE(v, r.min) << r.name;
      EXPECT_LE(v, r.max) << r.name;
    }
    // The parser stores a header's level as written, even 40, so the finished presets are held to
    // their bounds here.
    const double level = p.params.at("level_db");
    EXPECT_GE(level, -19.2);
    EXPECT_LE(level, 9.6);
    // Exactly the sequence presets run the sequencer.
    EXPECT_EQ(p.params.at("seq_on") == 1.0, p.category == "sequence");
    // With no sequence presets at all the comparison above would still pass, so the count shows
    // that it met some.
    if (p.category == "sequence") ++with_pattern;
  }
  EXPECT_EQ(with_pattern, 14u);
}

TEST(MoravelPresets, TheGivenPresetsHoldExactlyTheirValues) {
  // Comparing whole differences works both ways: a listed row with another value fails, and so
  // does a row that left its default without being listed. A row equal to its default must stay
  // out of the expected map.
  const ParamMap defaults = moravel_default_params();
  const std::map<std::string, double> rubber = {
      {"osc2_wave", 3},         {"osc2_fine", 4},        {"mix_osc1", 0.85},
      {"mix_osc2", 0.55},       {"cutoff", 800},         {"resonance", 0.5},
      {"env_amount", 0.55},     {"fenv_attack_ms", 0},   {"fenv_decay_ms", 200},
      {"fenv_sustain", 0.1},    {"fenv_release_ms", 80}, {"fenv_velocity", 0.35},
      {"filter_velocity", 0.3}, {"drive", 0.5},          {"out_drive", 0.2},
      {"aenv_decay_ms", 320},   {"aenv_sustain", 0.72},  {"aenv_release_ms", 55},
      {"glide_ms", 40},         {"glide_mode", 1},       {"age", 0.15},
      {"level_db", -8.9},
  };
  // osc1_wave=saw, slope=24, keytrack=third, mix_sub=0, aenv attack 1, aenv_velocity 0.3 and bass_comp=0.3
  // (stored as 0) equal their defaults.
  EXPECT_EQ(diff(preset("Rubber Funk").params, defaults), rubber);

  // Elastic Thumb inherits from Rubber Funk, so its expectation is a changed copy. Of 22 rows
  // osc2_wave goes, 11 get another value, and osc1_wave and aenv_attack_ms are new, which makes
  // 23.
  std::map<std::string, double> elastic = rubber;
  // osc2 goes back to the default saw, so it is no longer a difference.
  elastic.erase("osc2_wave");
  for (const auto& [k, v] : std::map<std::string, double>{{"osc1_wave", 3},
                                                          {"cutoff", 650},
                                                          {"resonance", 0.48},
                                                          {"env_amount", 0.62},
                                                          {"fenv_decay_ms", 130},
                                                          {"fenv_sustain", 0},
                                                          {"filter_velocity", 0.6},
                                                          {"fenv_velocity", 0.6},
                                                          {"aenv_attack_ms", 0},
                                                          {"aenv_decay_ms", 260},
                                                          {"aenv_sustain", 0.6},
                                                          {"aenv_release_ms", 50},
                                                          {"level_db", -9}})
    elastic[k] = v;
  EXPECT_EQ(diff(preset("Elastic Thumb").params, defaults), elastic);

  const ParamMap& berlin = preset("Berlin Night Train").params;
  std::map<std::string, double> berlin_expected = {
      {"seq_on", 1},           {"seq_gate", 0.45},       {"cutoff", 500},
      {"resonance", 0.55},     {"env_amount", 0.45},     {"fenv_attack_ms", 0},
      {"fenv_decay_ms", 160},  {"fenv_sustain", 0.05},   {"fenv_release_ms", 80},
      {"aenv_attack_ms", 0},   {"aenv_decay_ms", 200},   {"aenv_sustain", 0.2},
      {"aenv_release_ms", 80}, {"delay_on", 1},          {"delay_sync", 8},
      {"delay_mix", 0.25},     {"delay_feedback", 0.45}, {"lfo2_rate", 0.08},
      {"lfo2_shape", 4},       {"mod2_src", 2},          {"mod2_dst", 3},
      {"mod2_amount", 0.18},   {"level_db", -2.4}};
  const int notes[16] = {0, 12, 7, 0, 15, 12, 7, 3, 0, 12, 7, 0, 15, 12, 10, 7};
  // Step rows are numbered from 1, so notes[1] = 12 becomes seq_s2_note. The four zeros equal the
  // default note and are skipped, because diff() leaves such rows out.
  for (int s = 0; s < 16; ++s) {
    if (notes[s] != 0) berlin_expected["seq_s" + std::to_string(s + 1) + "_note"] = notes[s];
  }
  EXPECT_EQ(diff(berlin, defaults), berlin_expected);
  // These rows equal their defaults, so the difference cannot show them. Row 1 still carries the
  // default connection from lfo1, and the preset's own one from lfo2 sits in row 2.
  EXPECT_EQ(berlin.at("mod2_wheel"), 0);
  EXPECT_EQ(berlin.at("mod1_src"), 1);
  EXPECT_EQ(berlin.at("mod1_amount"), 0.02);
}

TEST(MoravelPresets, HeirsStartFromTheirBases) {
  const char* pairs[][2] = {{"Elastic Thumb", "Rubber Funk"},     {"Stadium Drive", "Fat Fingers"},
                            {"Acid Square", "Acid Wire"},         {"Vinegar Line", "Acid Wire"},
                            {"Undertow Reese", "Reese Fenwyr"},   {"Cathedral Solo", "Long Solo"},
                            {"Triplet Wobble", "Wobble Machine"}, {"Short Boom", "Long Boom"}};
  for (const auto& pr : pairs) {
    // The heir's values against its base: Elastic Thumb gives 14 rows, the 13 set in the test
    // above and osc2_wave, which returns to saw.
    const auto d = diff(preset(pr[0]).params, preset(pr[1]).params);
    // An heir changes a few rows of its base, never rebuilds it from the defaults.
    EXPECT_LE(d.size(), 16u) << pr[0];
    EXPECT_GE(d.size(), 1u) << pr[0];
  }
  // Step flags have rows of their own: an accent on step 2, an octave jump with glide on step 3, a
  // rest on step 5.
  EXPECT_EQ(preset("Warehouse Acid").params.at("seq_s2_accent"), 1);
  EXPECT_EQ(preset("Warehouse Acid").params.at("seq_s3_note"), 12);
  EXPECT_EQ(preset("Warehouse Acid").params.at("seq_s3_glide"), 1);
  EXPECT_EQ(preset("Warehouse Acid").params.at("seq_s5_on"), 0);
}

TEST(MoravelPresets, NamesTheLookupsRelyOn) {
  std::vector<std::string> wobble;
  std::vector<std::string> berlin;
  for (const MoravelPreset& p : moravel_presets_library()) {
    if (fold_name(p.name).find("wobble") != std::string::npos) wobble.push_back(p.name);
    if (fold_name(p.name).find("berlin") != std::string::npos) berlin.push_back(p.name);
  }
  // The whole list is compared in library order, so a new preset with one of these words anywhere
  // in its name fails here.
  EXPECT_EQ(wobble, (std::vector<std::string>{"Wobble Machine", "Triplet Wobble", "Wheel Wobble"}));
  EXPECT_EQ(berlin, (std::vector<std::string>{"Berlin Night Train"}));
}

TEST(MoravelPresets, LineFaultsNameTheirLine) {
  const struct {
    const char* text;
    const char* sentence;
  } cases[] = {
      {"# c\n\n= A | bass | x | t\n\n\n\n\n\n\n\n\ncutoff=fast\n",
       "presets.txt line 12: cutoff needs a number"},
      {"= A | drums | x | t\n", "presets.txt line 1: unknown category 'drums'"},
      {"= A | bass | x\n", "presets.txt line 1: header is = Name | category | about | tags | level"},
      {"cutoff=1\n", "presets.txt line 1: settings before the first header"},
      {"= A | bass | x | t\n@ B\n", "presets.txt line 2: no earlier preset 'B'"},
      {"= A | bass | x | t\nseq: 0 q\n",
       "presets.txt line 2: 'q' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, "
       "/ "
       "glide, ~ tie"},
      {"= A | bass | x | t\ncutoff\n", "presets.txt line 2: 'cutoff' is not name=value"},
      {"= A | bass | x | t\nfenv=1,2,3\n", "presets.txt line 2: fenv=attack,decay,sustain,release"},
      {"= A | bass | x | t\naenv=1,2,x,4\n", "presets.txt line 2: bad number in aenv=1,2,x,4"},
      {"= A | bass | x | t\nmod=lfo1:0.2\n", "presets.txt line 2: mod=source>destination:amount"},
      {"= A | bass | x | t\nmod=lfo1>cutoff:lots\n",
       "presets.txt line 2: bad amount in mod=lfo1>cutoff:lots"},
      {"= A | bass | x | t\ncutof=1\n", "presets.txt line 2: no parameter 'cutof'"},
      {"= A | bass | x | t\nslope=20\n",
       "presets.txt line 2: '20' is not a choice for slope. Use one of: 6, 12, 18, 24"},
  };
  for (const auto& c : cases) {
    Result<std::vector<MoravelPreset>> r = moravel_presets_parse(c.text);
    // Fatal, since error() is read next and needs a failed result.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.sentence);
  }
}

TEST(MoravelPresets, LineFormatReadsLabelsLevelsAndCarriageReturns) {
  Result<std::vector<MoravelPreset>> r = moravel_presets_parse(
      "= One | bass | About | a, ,b | 40\r\nosc3_octave=16 slope=24 delay_sync=1/8d bass_comp=0.3 "
      "level_db=3\r\n"
      "= Two | lead | About | t | not a number\n@ One\nbass_comp=0.6 wmod=modwheel>osc2_pitch:0.8\n");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  const MoravelPreset& one = (*r)[0];
  EXPECT_EQ(one.tags, (std::vector<std::string>{"a", "b"}));
  // Choice rows store the position of the label, not the number written: slope=24 is the last of
  // 6, 12, 18, 24 and becomes 3.
  EXPECT_EQ(one.params.at("osc3_octave"), 1);
  EXPECT_EQ(one.params.at("slope"), 3);
  EXPECT_EQ(one.params.at("delay_sync"), 8);
  // A switch is rounded to 0 or 1, so 0.3 is off here and 0.6 is on in the second preset.
  EXPECT_EQ(one.params.at("bass_comp"), 0);
  // The settings line asks for level_db=3, yet the header's 40 wins although it comes first.
  EXPECT_EQ(one.params.at("level_db"), 40);  // the header's level is stored as written
  const MoravelPreset& two = (*r)[1];
  EXPECT_EQ(two.params.at("level_db"), 40);  // a level that is not a number keeps the inherited one
  EXPECT_EQ(two.params.at("bass_comp"), 1);
  // wmod also sets the wheel flag. The default connection occupies row 1, so this one lands in row
  // 2, with modwheel as 9, counting from none as 0.
  EXPECT_EQ(two.params.at("mod2_src"), 9);
  EXPECT_EQ(two.params.at("mod2_dst"), 2);
  EXPECT_EQ(two.params.at("mod2_wheel"), 1);
}

TEST(MoravelMods, ConnectionsFillFreeRowsAndReuseTheirOwn) {
  ParamMap m = moravel_default_params();
  // `mw` and `filter` are other names for modwheel and cutoff. Row 1 is taken by default, so row 2
  // is filled, and the amount 2 is limited to 1.
  ASSERT_TRUE(moravel_apply_mods(m, Json{{"from", "mw"}, {"to", "filter"}, {"amount", 2}}));
  EXPECT_EQ(m["mod2_src"], 9);
  EXPECT_EQ(m["mod2_dst"], 3);
  EXPECT_EQ(m["mod2_amount"], 1);
  EXPECT_EQ(m["mod2_wheel"], 0);  // untouched without a wheel key
  // The full names find the row that the short ones filled. Amount 0 clears all four fields, which
  // frees the row.
  ASSERT_TRUE(moravel_apply_mods(m, Json{{"from", "modwheel"}, {"to", "cutoff"}, {"amount", 0}}));
  for (const char* k : {"mod2_src", "mod2_dst", "mod2_amount", "mod2_wheel"}) EXPECT_EQ(m[k], 0) << k;

  // Each refused connection must leave the map equal to this copy, so no field may be written
  // before the whole connection has been checked.
  const ParamMap before = m;
  // A null amount counts as missing, and text in place of an object fails at 'from'. An unknown
  // source is reported with the labels of mod1_src, although row 2 is the free one.
  const struct {
    Json conn;
    const char* sentence;
  } bad[] = {
      {Json{{"to", "cutoff"}, {"amount", 0.1}}, "each mod needs 'from'"},
      {Json{{"from", "lfo1"}, {"amount", 0.1}}, "each mod needs 'to'"},
      {Json{{"from", "lfo1"}, {"to", "cutoff"}}, "each mod needs 'amount' (-1 to 1)"},
      {Json{{"from", "lfo1"}, {"to", "cutoff"}, {"amount", nullptr}}, "each mod needs 'amount' (-1 to 1)"},
      {Json{{"from", "lfo9"}, {"to", "cutoff"}, {"amount", 0.1}},
       "'lfo9' is not a choice for mod1_src. Use one of: none, lfo1, lfo2, osc3, filter_env, amp_env, noise, "
       "velocity, keytrack, modwheel, aftertouch"},
      {Json("text"), "each mod needs 'from'"},
  };
  for (const auto& c : bad) {
    Result<bool> r = moravel_apply_mods(m, c.conn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
    EXPECT_EQ(m, before);
  }

  // Rows 2..6 taken by other pairs: a seventh pair is refused, a repeated pair still changes its row.
  const char* sources[] = {"lfo2", "osc3", "noise", "velocity", "aftertouch"};
  // Fills rows 2 to 6 in this order, so noise, third in the list, gets row 4.
  for (const char* s : sources)
    ASSERT_TRUE(moravel_apply_mods(m, Json{{"from", s}, {"to", "drive"}, {"amount", 0.2}}));
  // lfo2 has a row already, but for drive; source and destination together make the pair, so this
  // one needs another row.
  Result<bool> full = moravel_apply_mods(m, Json{{"from", "lfo2"}, {"to", "amp"}, {"amount", 0.2}});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "all six modulation rows are in use; set one's amount to 0 to free it");
  ASSERT_TRUE(
      moravel_apply_mods(m, Json{{"from", "noise"}, {"to", "drive"}, {"amount", -0.5}, {"wheel", true}}));
  EXPECT_EQ(m["mod4_amount"], -0.5);
  EXPECT_EQ(m["mod4_wheel"], 1);
  // 6 is noise and 8 is drive; the answer is a row number counted from 1.
  EXPECT_EQ(moravel_find_mod_row(m, 6, 8), 4);
  EXPECT_FALSE(moravel_free_mod_row(m).has_value());
  EXPECT_EQ(moravel_mod_key(3, MoravelModField::Amount), "mod3_amount");
}

}  // namespace
}  // namespace vq
