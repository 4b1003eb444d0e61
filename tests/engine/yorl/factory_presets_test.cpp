// The Yorl presets text: headers, base presets, setting sections, modulation rows, steps lists and the
// line-numbered sentences of bad lines.
#include "engine/yorl/factory_presets.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/yorl/preset_fixture.h"

namespace vq {
namespace {

// Records a failed parse as a test failure but carries on with an empty list, so callers check the
// size before they index. Names, tags and tables in the result are views into `text`, which
// therefore has to outlive the presets.
std::vector<FactoryPreset> parse_ok(std::string_view text) {
  Result<std::vector<FactoryPreset>> r = yorl_presets_parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r.value()) : std::vector<FactoryPreset>{};
}

// Puts a header without a level field in front of `body`, so the returned map holds just what the
// body sets. A failed parse also gives an empty map, which would match a case that expects no
// settings; the failure recorded in `parse_ok` still fails the test then.
ParamMap settings_of(std::string_view body) {
  const std::string text = "= P | pad | d | t\n" + std::string(body);
  const std::vector<FactoryPreset> p = parse_ok(text);
  return p.empty() ? ParamMap{} : p.back().settings;
}

TEST(YorlPresetsParse, SubSineAsTheTextWritesIt) {
  // A text of our own: a constant's literal may exist twice in a binary, so its address proves nothing.
  const std::string text(test::kSubSineBody);
  const std::vector<FactoryPreset> presets = parse_ok(text);
  // Stops the test here on a wrong count, because the next line indexes the first preset.
  ASSERT_EQ(presets.size(), 1u);
  const FactoryPreset& p = presets[0];
  EXPECT_EQ(p.name, "Sub Sine");
  EXPECT_EQ(p.category, "bass");
  EXPECT_EQ(p.description, "Pure sine sub with a soft click; sits under anything");
  EXPECT_EQ(p.tags, (std::vector<std::string_view>{"sub", "clean", "deep", "808", "simple"}));
  EXPECT_TRUE(p.tables.empty());
  // Choices are stored as their index in the choice list, counted from none = 0: source 2 is env2,
  // 15 is macro1 and 18 is macro4.
  const ParamMap expected{
      {"level_db", -2.2},       {"osc1_phase_rand", 0},  {"osc1_level", 0.9},    {"filter1_on", 1},
      {"filter1_cutoff", 300},  {"filter1_drive", 0.15}, {"env1_decay_ms", 400}, {"env1_sustain", 0.9},
      {"env1_release_ms", 140}, {"env2_attack_ms", 0},   {"env2_decay_ms", 30},  {"mode", 1},
      {"glide_ms", 40},         {"glide_legato", 1},     {"voices", 1},          {"mod1_src", 2},
      {"mod1_dst", 44},         {"mod1_amt", 0.08},      {"mod2_src", 15},       {"mod2_dst", 35},
      {"mod2_amt", 0.6},        {"mod3_src", 15},        {"mod3_dst", 33},       {"mod3_amt", 0.25},
      {"mod4_src", 16},         {"mod4_dst", 1},         {"mod4_amt", 0.34},     {"mod5_src", 18},
      {"mod5_dst", 47},         {"mod5_amt", 0.4},
  };
  // Compares the whole map, so a parameter written in excess fails just as a missing one does.
  EXPECT_EQ(p.settings, expected);
  // The texts are slices of the parsed text, not copies.
  EXPECT_GE(p.name.data(), text.data());
  EXPECT_LT(p.name.data(), text.data() + text.size());
}

TEST(YorlPresetsParse, APresetBuiltOnABaseKeepsItsOwnLevelAndEditsInheritedRows) {
  const std::vector<FactoryPreset> presets = parse_ok(test::k808Bodies);
  ASSERT_EQ(presets.size(), 2u);
  // The full result of the first preset, which also serves as the starting point for the second
  // one below.
  const ParamMap long_expected{
      {"level_db", -2.9},       {"osc1_phase_rand", 0},    {"osc1_level", 0.9},
      {"filter1_on", 1},        {"filter1_cutoff", 260},   {"filter1_drive", 0.45},
      {"env1_attack_ms", 0},    {"env1_decay_ms", 2600},   {"env1_sustain", 0},
      {"env1_release_ms", 220}, {"env1_decay_curve", 0.3}, {"env2_attack_ms", 0},
      {"env2_decay_ms", 55},    {"env2_decay_curve", 0.7}, {"fx_dist_on", 1},
      {"fx_dist_drive_db", 8},  {"fx_dist_mix", 0.6},      {"mode", 2},
      {"glide_ms", 70},         {"glide_legato", 1},       {"velocity_amp", 0.4},
      {"mod1_src", 2},          {"mod1_dst", 44},          {"mod1_amt", 0.2},
      {"mod2_src", 15},         {"mod2_dst", 33},          {"mod2_amt", 0.3},
      {"mod3_src", 15},         {"mod3_dst", 72},          {"mod3_amt", 0.4},
      {"mod4_src", 16},         {"mod4_dst", 50},          {"mod4_amt", -0.35},
      {"mod5_src", 18},         {"mod5_dst", 55},          {"mod5_amt", 0.3},
  };
  EXPECT_EQ(presets[0].settings, long_expected);

  // Starts from the base's settings and applies just the differences, so an inherited value that
  // gets lost or altered along the way shows up as a mismatch.
  ParamMap punchy = long_expected;
  // The level comes from the second preset's own header; the base's -2.9 must not come through.
  punchy["level_db"] = 0.2;
  punchy["env1_decay_ms"] = 700;
  // The map holds only values that differ from their defaults. Setting an inherited parameter back
  // to its default therefore removes the entry instead of storing the number.
  punchy.erase("env1_release_ms");   // 120 is the default
  punchy.erase("env1_decay_curve");  // 0.5 is the default
  punchy["env2_decay_ms"] = 40;
  punchy["env2_decay_curve"] = 0.8;
  punchy["fx_dist_type"] = 1;
  punchy.erase("fx_dist_drive_db");  // 12 is the default
  punchy["fx_dist_mix"] = 0.8;
  // The same source and destination as the base's first row, so that row's amount goes from 0.2 to
  // 0.3 while mod1_src and mod1_dst stay as they were. A parser that appended instead would fill a
  // sixth row.
  punchy["mod1_amt"] = 0.3;  // the inherited row, no new slot
  EXPECT_EQ(presets[1].name, "808 Punchy");
  EXPECT_EQ(presets[1].tags, (std::vector<std::string_view>{"808", "trap", "punch", "short", "drill"}));
  EXPECT_EQ(presets[1].settings, punchy);
}

// A base hands on its settings and tables but not its level: A has -3, B names no level, so B has
// no level_db entry and plays at the default.
TEST(YorlPresetsParse, BaseWithoutALevelOfItsOwnDropsTheInheritedOne) {
  // The texts are string literals, which live for the whole program, so the views in the presets
  // stay valid after the call.
  const std::vector<FactoryPreset> p =
      parse_ok("= A | pad | d | t | -3\ntables: One Two\nsub: level=0.5\n= B | pad | d | t\n@ A\n");
  ASSERT_EQ(p.size(), 2u);
  // The text sets just the level; naming the section is what adds sub_on.
  EXPECT_EQ(p[1].settings, (ParamMap{{"sub_on", 1}, {"sub_level", 0.5}}));
  EXPECT_EQ(p[1].tables, (std::vector<std::string_view>{"One", "Two"}));
  // A preset may name itself as its base: its settings stay as they are.
  const std::vector<FactoryPreset> self = parse_ok("= A | pad | d | t | -3\nsub: level=0.5\n@ A\n");
  ASSERT_EQ(self.size(), 1u);
  // With the usual rule for bases the -3 would be dropped, since an inherited level is not kept;
  // naming itself must leave it in place.
  EXPECT_EQ(self[0].settings, (ParamMap{{"level_db", -3}, {"sub_on", 1}, {"sub_level", 0.5}}));
}

TEST(YorlPresetsParse, SectionsWriteTheirParameters) {
  // Each body is parsed alone under a fresh header. Values equal to the default leave no entry, as
  // with osc1 level=0.7, and values out of range are clamped: voices=40 gives 32. Short keys and
  // full names reach the same parameter and the later one wins, so a=5 attack_ms=7 gives 7. A
  // steps list with commas sets the count, shape 7 and the non-zero steps: 1,0 gives a count of 2
  // and s1 = 1, with s2 left out as zero. A single number such as steps=4 is the plain count and
  // leaves the shape alone.
  const struct {
    const char* body;
    // Modulation entries fill rows in order. In lfo1>fine=0.5*modwheel the part after the star
    // becomes the via, index 12; a star with nothing after it sets no via. The amount 0 of
    // env2>pitch takes no row at all, and an amount of 5 is clamped to 1.
    ParamMap settings;
  } cases[] = {
      {"osc2: level=0.5", {{"osc2_on", 1}, {"osc2_level", 0.5}}},
      {"osc1: level=0.7", {}},
      {"reverb: mix=0.2", {{"fx_reverb_on", 1}}},
      {"fxfilter: cutoff=500", {{"fx_filter_on", 1}, {"fx_filter_cutoff", 500}}},
      {"noise: color=-0.5 type=pink", {{"noise_on", 1}, {"noise_color", -0.5}, {"noise_type", 1}}},
      {"env1: a=5 attack_ms=7", {{"env1_attack_ms", 7}}},
      {"env3: h=10 ac=-0.5 rc=0",
       {{"env3_hold_ms", 10}, {"env3_attack_curve", -0.5}, {"env3_release_curve", 0}}},
      {"lfo2: steps=1,0", {{"lfo2_steps", 2}, {"lfo2_shape", 7}, {"lfo2_s1", 1}}},
      {"lfo1: steps=4", {{"lfo1_steps", 4}}},
      {"lfo1: sync=1/1 retrig=0 smooth=0.15 steps=1,-1,1,1,-1,1,-1,1,1,-1,1,-1,1,1,-1,-1",
       {{"lfo1_sync", 3}, {"lfo1_retrig", 0}, {"lfo1_smooth", 0.15}, {"lfo1_steps", 16}, {"lfo1_shape", 7},
        {"lfo1_s1", 1},   {"lfo1_s2", -1},    {"lfo1_s3", 1},        {"lfo1_s4", 1},     {"lfo1_s5", -1},
        {"lfo1_s6", 1},   {"lfo1_s7", -1},    {"lfo1_s8", 1},        {"lfo1_s9", 1},     {"lfo1_s10", -1},
        {"lfo1_s11", 1},  {"lfo1_s12", -1},   {"lfo1_s13", 1},       {"lfo1_s14", 1},    {"lfo1_s15", -1},
        {"lfo1_s16", -1}}},
      {"set: voices=40 osc3_on=yes", {{"voices", 32}, {"osc3_on", 1}}},
      {"mod: lfo1>fine=0.5*modwheel velocity>level_db=0.3* env2>pitch=0",
       {{"mod1_src", 5},
        {"mod1_dst", 45},
        {"mod1_amt", 0.5},
        {"mod1_via", 12},
        {"mod2_src", 9},
        {"mod2_dst", 46},
        {"mod2_amt", 0.3}}},
      {"mod: lfo1>fine=5", {{"mod1_src", 5}, {"mod1_dst", 45}, {"mod1_amt", 1}}},
      {"  set:   mode=mono   ", {{"mode", 1}}},
  };
  // Prints the body with a mismatch, since all the cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(settings_of(c.body), c.settings) << c.body;
}

TEST(YorlPresetsParse, HeaderForms) {
  const std::vector<FactoryPreset> p = parse_ok(
      "# comment\n\n=  Four Fields |lead|  a line | x, ,y ,\n= Five | keys | d | t | -6 | ignored\n"
      "= Low | bass | d | t | -99\n");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].name, "Four Fields");
  EXPECT_EQ(p[0].description, "a line");
  // Tags are trimmed and empty ones dropped, so "x, ,y ," gives two tags, not four.
  EXPECT_EQ(p[0].tags, (std::vector<std::string_view>{"x", "y"}));
  EXPECT_TRUE(p[0].settings.empty());
  EXPECT_TRUE(p[1].settings.empty());  // -6 is the default level
  // The level is clamped to its parameter's range like other values: -99 becomes -36.
  EXPECT_EQ(p[2].settings, (ParamMap{{"level_db", -36}}));
  // A final line without its end counts; a bare LF ends a line as CR LF does.
  EXPECT_EQ(parse_ok("= A | pad | d | t\r\nsub: level=0.5").at(0).settings.count("sub_level"), 1u);
  // A text without presets is valid and gives an empty list, not an error.
  EXPECT_TRUE(parse_ok("").empty());
  EXPECT_TRUE(parse_ok("# only a comment\r\n").empty());
}

TEST(YorlPresetsParse, BadLinesNameTheirLineAndProblem) {
  const struct {
    std::string text;
    // Compared in full, including the listed choices and sections, so adding a modulation source
    // or a section means updating these sentences too.
    std::string sentence;
  } cases[] = {
      {"# a\n\n= A | pad | d", "presets.txt line 3: header needs name | category | description | tags"},
      {"= A | Bass | d | t", "presets.txt line 1: unknown category 'Bass'"},
      {"= A | pad | d | t | ", "presets.txt line 1: bad level"},
      {"= A | pad | d | t | loud", "presets.txt line 1: bad level"},
      {"= A | pad | d | t | nan", "presets.txt line 1: level_db must be a finite number"},
      {"set: voices=3", "presets.txt line 1: settings before the first preset"},
      {"@ A", "presets.txt line 1: settings before the first preset"},
      {"= A | pad | d | t\n@ B\n= B | pad | d | t", "presets.txt line 2: no earlier preset 'B'"},
      {"= A | pad | d | t\nvoices=3", "presets.txt line 2: expected 'section: key=value'"},
      {"= A | pad | d | t\nwobble: x=1", "presets.txt line 2: unknown section 'wobble'"},
      {"= A | pad | d | t\nos: x=1", "presets.txt line 2: unknown section 'os'"},
      {"= A | pad | d | t\ntables: a b c d", "presets.txt line 2: a preset carries at most 3 tables"},
      {"= A | pad | d | t\nsub: level", "presets.txt line 2: expected key=value, got 'level'"},
      {"= A | pad | d | t\nmod: lfo1-pitch=0.5", "presets.txt line 2: bad mod 'lfo1-pitch=0.5'"},
      {"= A | pad | d | t\nmod: lfo1>pitch", "presets.txt line 2: bad mod 'lfo1>pitch'"},
      {"= A | pad | d | t\nmod: pitch=lfo1>0.5", "presets.txt line 2: bad mod 'pitch=lfo1>0.5'"},
      {"= A | pad | d | t\nmod: lfo1>pitch=half", "presets.txt line 2: bad amount in 'lfo1>pitch=half'"},
      {"= A | pad | d | t\nmod: lfo1>pitch=0.5*env",
       "presets.txt line 2: 'env' is not a choice for mod1_via. Use one of: none, env1, env2, env3, env4, "
       "lfo1, "
       "lfo2, lfo3, lfo4, velocity, keytrack, aftertouch, modwheel, pitchbend, random, macro1, macro2, "
       "macro3, "
       "macro4, chaos, follower, note_pressure, note_slide"},
      {"= A | pad | d | t\nenv1: x=1", "presets.txt line 2: env1: x=1: no parameter 'env1_x'"},
      {"= A | pad | d | t\nenv9: a=1", "presets.txt line 2: env9: a=1: no parameter 'env9_attack_ms'"},
      {"= A | pad | d | t\nosc1: level=loud",
       "presets.txt line 2: osc1: level=loud: osc1_level needs a number"},
      {"= A | pad | d | t\nosc1: on=maybe", "presets.txt line 2: osc1: on=maybe: osc1_on is on/off"},
      {"= A | pad | d | t\nlfo1: steps=" + std::string("1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"),
       "presets.txt line 2: lfo1: steps=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1: no parameter 'lfo1_s17'"},
      {"= A | pad | d | t\n\n# c\nfilter: cutoff=300",
       "presets.txt line 4: Yorl has no parameter 'filter_on'. Close: fx_filter_on"},
      {"= A | pad | d | t\nosc4: level=1",
       "presets.txt line 2: Yorl has no parameter 'osc4_on'. Sections: osc1-3_*, sub_*, noise_*, "
       "filter1-2_*, "
       "env1-4_*, lfo1-4_*, mod1-32_*, macro1-4, fx_<unit>_* (fx_params all=true lists everything)"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<FactoryPreset>> r = yorl_presets_parse(c.text);
    // Has to stop the test, because the next line reads the error, which a successful result does
    // not have.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.sentence) << c.text;
  }
}

TEST(YorlPresetLibrary, BuiltInTextParsesAndTheLibraryIsStable) {
  EXPECT_TRUE(yorl_presets_parse(yorl_factory_presets_text()).ok());
  const std::span<const FactoryPreset> a = yorl_preset_library();
  // Two calls must return the same storage, so a span or a view taken from the library stays good
  // across later calls.
  EXPECT_EQ(a.data(), yorl_preset_library().data());
  for (const FactoryPreset& p : a) {
    EXPECT_LE(p.tables.size(), kYorlMaxPresetTables);
    // Begin and end come from separate calls, so the category list must be the same stored range
    // each time, not a fresh copy.
    EXPECT_NE(std::find(yorl_preset_categories().begin(), yorl_preset_categories().end(), p.category),
              yorl_preset_categories().end());
  }
}

}  // namespace
}  // namespace vq
