// Parameter lists: built from inline catalog entries, and the real lists of every row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "clap-plugins/src/param_table.h"
#include "clap-plugins/src/rows.h"
#include "engine/catalog.h"

namespace vq {
namespace {

// Has to return a reference even when the id is unknown, so it records a failure and falls back to
// row 0. The test then runs on with that row's data, and later failures may only follow from the
// first.
const PluginRow& row_named(std::string_view id) {
  for (const PluginRow& r : plugin_rows())
    if (r.id == id) return r;
  ADD_FAILURE() << "no row " << id;
  return plugin_rows()[0];
}

// Relies on table i belonging to row i; ParamTables.OnePerRowMatchingTheCatalog checks that
// pairing.
const ParamTable& table_named(std::string_view id) {
  const auto rows = plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == id) return param_tables()[i];
  ADD_FAILURE() << "no row " << id;
  return param_tables()[0];
}

// The result refers into t.params, so the table has to outlive it. One test also works out a
// parameter's position from its address. On an unknown name it records a failure and returns the
// first parameter, which needs a table that is not empty.
const ParamInfo& param_named(const ParamTable& t, std::string_view name) {
  const auto i = t.index_of_name(name);
  if (!i) {
    ADD_FAILURE() << t.device_id << " has no " << name;
    return t.params[0];
  }
  return t.params[*i];
}

TEST(BuildParamTable, FromAnInlineEntry) {
  // After the name, unit and help text, the numbers are minimum, maximum and default.
  static const ParamSpec kParams[] = {
      {"threshold_db", "dB", "", -60, 0, -18},
      {"ratio", ":1", "", 1, 20, 3},
      {"mode", "enum", "0 soft, 1 hard (fast), 2 brick", 0, 2, 5},  // default above max is clamped
      {"shape", "enum", "how hard it bites", 0, 3, 1},
      {"listen", "bool", "", 0, 1, 0},
      {"voices", "voices", "", 1, 8, 4},
  };
  static const DeviceSpec kSpec{"compressor", "Compressor", "About.", kParams, false};
  const ParamTable t = build_param_table(row_named("compressor"), kSpec);
  // Six device parameters and the shell's sidechain switch, which the compressor row gets because
  // it takes an external sidechain.
  ASSERT_EQ(t.params.size(), 7u);
  EXPECT_EQ(t.device_id, "compressor");
  EXPECT_FALSE(t.snaps_classic);

  const ParamInfo& thr = t.params[0];
  EXPECT_EQ(thr.tag, ParamTag::Device);
  EXPECT_EQ(thr.device_index, 0u);
  EXPECT_EQ(thr.step, StepKind::Continuous);
  EXPECT_EQ(thr.display_name, "Threshold");
  EXPECT_EQ(thr.module, "") << "devices with at most 40 parameters get no module";
  EXPECT_EQ(thr.id, param_id("threshold_db"));
  EXPECT_EQ(thr.def, -18);
  EXPECT_EQ(t.params[1].step, StepKind::Continuous);
  EXPECT_EQ(t.params[2].step, StepKind::Choice);
  EXPECT_EQ(t.params[2].choices, (std::vector<std::string>{"soft", "hard", "brick"}));
  EXPECT_EQ(t.params[2].def, 2);
  EXPECT_EQ(t.params[3].step, StepKind::Choice) << "an enum without labels is still a choice";
  EXPECT_FALSE(t.params[3].choices.has_value());
  EXPECT_EQ(t.params[4].step, StepKind::Bool);
  EXPECT_EQ(t.params[5].step, StepKind::Stepped);
  EXPECT_EQ(t.params[5].device_index, 5u);

  // The switch comes after the device's parameters, so their positions in the table stay equal to
  // their device_index; in front, it would shift them all by one.
  const ParamInfo& sc = t.params.back();
  EXPECT_EQ(sc.tag, ParamTag::Shell);
  EXPECT_EQ(sc.name, "sc_external");
  EXPECT_EQ(sc.display_name, "External Sidechain");
  EXPECT_EQ(sc.id, 9333635u);
  EXPECT_EQ(sc.step, StepKind::Bool);
  EXPECT_EQ(sc.unit, "bool");
  EXPECT_EQ(sc.def, 0);
  EXPECT_FALSE(sc.needs_main_thread);
  // Covers the shell's switch as well: each id has to lead back to its own position.
  for (size_t i = 0; i < t.params.size(); ++i) EXPECT_EQ(t.index_of_id(t.params[i].id), i);
  EXPECT_FALSE(t.index_of_id(param_id("nope")).has_value());
  EXPECT_EQ(t.index_of_name("voices"), 5u);
}

TEST(BuildParamTable, ModulesOnlyAboveFortyParameters) {
  static std::vector<std::string> names;
  static std::vector<ParamSpec> params;
  // The lists are static, so this guard keeps a repeated run in the same process from adding
  // another 41 entries.
  if (params.empty()) {
    for (int i = 0; i < 41; ++i) names.push_back("b" + std::to_string(i) + "_gain");
    // Replaces the 41st name, so that position 40 also shows the two-part "fx" module.
    names.back() = "fx_comp_ratio";
    for (const auto& n : names) params.push_back({n, "dB", "", -1, 1, 0});
  }
  const DeviceSpec spec{"eq", "EQ", "", params, false};
  const ParamTable t = build_param_table(row_named("eq"), spec);
  ASSERT_EQ(t.params.size(), 41u) << "eq has no external sidechain";
  EXPECT_EQ(t.params[0].module, "b0");
  EXPECT_EQ(t.params[40].module, "fx/comp");
  // The same entries without the last one. Exactly 40 is still a small device, so b0_gain, which
  // had module "b0" above, now has none.
  const DeviceSpec small{"eq", "EQ", "", std::span<const ParamSpec>(params).first(40), false};
  EXPECT_EQ(build_param_table(row_named("eq"), small).params[0].module, "");
}

TEST(BuildParamTable, VocoderAndClipperGetNoSidechainParameter) {
  static const ParamSpec kParams[] = {{"mix", "", "", 0, 1, 1}};
  // The vocoder is the special case, since has_external_sidechain is true for its row; clipper and
  // eq simply do not qualify. Each ends up with its one device parameter.
  for (const char* id : {"vocoder", "clipper", "eq"}) {
    const DeviceSpec spec{id, id, "", kParams, false};
    const ParamTable t = build_param_table(row_named(id), spec);
    EXPECT_EQ(t.params.size(), 1u) << id;
  }
  const DeviceSpec clip{"clipper", "Clipper", "", kParams, false};
  // snaps_classic does not depend on the sidechain: clipper has it without the switch, while the
  // compressor table above has the switch without it.
  EXPECT_TRUE(build_param_table(row_named("clipper"), clip).snaps_classic);
}

TEST(BuildParamTableDeathTest, BrokenEntriesStop) {
  // Another parameter stands between the twins, so a check of neighbours alone would miss the
  // collision.
  static const ParamSpec kTwins[] = {
      {"mix", "", "", 0, 1, 1}, {"gain", "", "", 0, 1, 0}, {"mix", "", "", 0, 1, 0}};
  const DeviceSpec twins{"gate", "Gate", "", kTwins, false};
  // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
  // so the stop does not end the test program. The message has to name both the device and the
  // parameter.
  EXPECT_DEATH(build_param_table(row_named("gate"), twins), "gate: parameter id collision on 'mix'");
  static const ParamSpec kInverted[] = {{"mix", "", "", 1, 0, 0}};
  const DeviceSpec inverted{"gate", "Gate", "", kInverted, false};
  EXPECT_DEATH(build_param_table(row_named("gate"), inverted), "maximum below its minimum");
  // A device parameter that collides with the shell's own sidechain switch.
  static const ParamSpec kShell[] = {{"sc_external", "bool", "", 0, 1, 0}};
  // The pump row takes an external sidechain, so the shell adds its own sc_external and meets the
  // device's parameter of the same name, and so of the same id.
  const DeviceSpec shell{"pump", "Pump", "", kShell, false};
  EXPECT_DEATH(build_param_table(row_named("pump"), shell), "pump: parameter id collision on 'sc_external'");
}

TEST(ParamTables, OnePerRowMatchingTheCatalog) {
  const auto rows = plugin_rows();
  const auto tables = param_tables();
  // Fatal because the loop below uses one index for both lists.
  ASSERT_EQ(tables.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const ParamTable& t = tables[r];
    const DeviceSpec* spec = builtin_spec(rows[r].id);
    ASSERT_NE(spec, nullptr) << rows[r].id;
    EXPECT_EQ(t.device_id, rows[r].id);
    // The vocoder is left out by id: its row accepts an external sidechain but gets no switch for
    // it.
    const bool sc = has_external_sidechain(rows[r]) && rows[r].id != "vocoder";
    ASSERT_EQ(t.params.size(), spec->params.size() + (sc ? 1 : 0)) << rows[r].id;
    // Runs over the catalog's parameters only. The shell's switch, if there is one, lies behind
    // them and has no catalog entry to compare with.
    for (size_t i = 0; i < spec->params.size(); ++i) {
      const ParamInfo& p = t.params[i];
      EXPECT_EQ(p.name, spec->params[i].name);
      EXPECT_EQ(p.device_index, i);
      EXPECT_LT(p.id, 0x80000000u);
      // The default has to lie within the bounds even where a catalog entry puts it outside, since
      // the builder clamps it.
      EXPECT_LE(p.min, p.def) << rows[r].id << "." << p.name;
      EXPECT_LE(p.def, p.max) << rows[r].id << "." << p.name;
      if (p.choices) {
        EXPECT_EQ(p.step, StepKind::Choice);
        // Each whole value of the range needs a label: a range of 1 to 15 has 15 values and so
        // needs at least 15 labels. The small allowance only absorbs rounding in the
        // floating-point sum.
        EXPECT_LE(p.max - p.min + 1, static_cast<double>(p.choices->size()) + 1e-9)
            << rows[r].id << "." << p.name;
        // The synth tables' labels read "_" as a space; help-text labels are taken as written.
        if (t.device_id == "yorl" || t.device_id == "moravel") {
          for (const auto& label : *p.choices) EXPECT_EQ(label.find('_'), std::string::npos) << label;
        }
      }
      // Checks both directions, and counts the device's own parameters: the shell's switch does
      // not help a device over the limit of 40.
      EXPECT_EQ(p.module.empty(), spec->params.size() <= 40) << rows[r].id << "." << p.name;
    }
    if (sc) {
      EXPECT_EQ(t.params.back().name, "sc_external");
    }
    // Exactly these four rows snap; any other row with the flag set fails here.
    EXPECT_EQ(t.snaps_classic, rows[r].id == "fet" || rows[r].id == "opto" || rows[r].id == "buscomp" ||
                                   rows[r].id == "clipper");
  }
  EXPECT_EQ(table_named("compressor").params.back().id, 9333635u);
  EXPECT_NE(table_named("vocoder").params.back().name, "sc_external");
  EXPECT_NE(table_named("clipper").params.back().name, "sc_external");
}

TEST(ParamTables, TellingParameters) {
  const ParamTable& comp = table_named("compressor");
  EXPECT_EQ(param_named(comp, "threshold_db").step, StepKind::Continuous);
  EXPECT_EQ(param_named(comp, "threshold_db").display_name, "Threshold");
  EXPECT_EQ(param_named(comp, "ratio").step, StepKind::Continuous);
  EXPECT_EQ(param_named(comp, "key_listen").step, StepKind::Bool);

  const ParamTable& eq = table_named("eq");
  const ParamInfo& b1_type = param_named(eq, "b1_type");
  EXPECT_EQ(b1_type.step, StepKind::Choice);
  EXPECT_EQ(b1_type.module, "b1");
  // Compares the labels parsed from the catalog's real help text, so rewording that text can
  // change what a host shows and fail this check.
  EXPECT_EQ(b1_type.choices, (std::vector<std::string>{"bell", "low shelf", "high shelf", "low cut",
                                                       "high cut", "notch", "band-pass", "tilt"}));
  EXPECT_EQ(param_named(eq, "solo_band").step, StepKind::Stepped);
  EXPECT_EQ(param_named(eq, "output_db").module, "output");

  // Whole-number units stay on whole numbers.
  EXPECT_EQ(param_named(table_named("tune"), "range_low").step, StepKind::Stepped);
  EXPECT_EQ(param_named(table_named("pellam"), "reference").step, StepKind::Stepped);
  EXPECT_EQ(param_named(table_named("retro"), "bits").step, StepKind::Stepped);
  EXPECT_EQ(param_named(table_named("kottel"), "polyphony").step, StepKind::Stepped);

  const ParamTable& yorl = table_named("yorl");
  const ParamInfo& table = param_named(yorl, "osc1_table");
  EXPECT_EQ(table.step, StepKind::Choice);
  EXPECT_TRUE(table.needs_main_thread);
  ASSERT_TRUE(table.choices.has_value());
  // The values start at 0, so the last label belongs to the number of labels minus one. A larger
  // maximum would leave a value without a name.
  EXPECT_EQ(table.max, static_cast<double>(table.choices->size()) - 1);
  EXPECT_EQ(table.choices->back(), "User 3");
  // The gate and pump rates run 1 ("4/1") to 15 ("1/32"): the list starts at the minimum, and bounds the
  // range from there (the last length fell off the range).
  for (const char* name : {"fx_gate_rate", "fx_pump_rate"}) {
    const ParamInfo& rate = param_named(yorl, name);
    EXPECT_EQ(rate.min, 1.0) << name;
    EXPECT_EQ(rate.max, 15.0) << name;
    // Works only because param_named returns a reference into yorl.params: the distance from the
    // first element is the parameter's position.
    const auto index = static_cast<uint32_t>(&rate - yorl.params.data());
    // With a minimum of 1, value v is label v - 1 counting from 0: 15 is the fifteenth and last
    // label, "1/32", and 13 is "1/16". Treating the value itself as the position would run past
    // the end at 15.
    EXPECT_EQ(param_value_text(yorl, index, 15.0), "1/32") << name;
    EXPECT_EQ(param_value_text(yorl, index, 13.0), "1/16") << name;
    // The way back has to add the minimum again: "1/4" is the seventh label, value 7 and not 6.
    EXPECT_EQ(param_text_value(yorl, index, "1/4"), 7.0) << name;
  }
  EXPECT_TRUE(param_named(yorl, "fx_comp_ratio").needs_main_thread);
  EXPECT_TRUE(param_named(yorl, "fx_reverb_width").needs_main_thread);
  EXPECT_EQ(param_named(yorl, "fx_comp_ratio").module, "fx/comp");
  EXPECT_EQ(param_named(yorl, "osc1_table").module, "osc1");
  size_t yorl_main_thread = 0;
  for (const ParamInfo& p : yorl.params) yorl_main_thread += p.needs_main_thread ? 1 : 0;
  // Part of the yorl rule goes by fixed positions, so parameters moving within the list could keep
  // this total and still flag the wrong ones. The total therefore has to be read together with the
  // checks by name above.
  EXPECT_EQ(yorl_main_thread, 13u);
  for (const ParamTable& t : param_tables()) {
    if (t.device_id == "yorl") continue;
    for (const ParamInfo& p : t.params) EXPECT_FALSE(p.needs_main_thread) << t.device_id << "." << p.name;
  }
}

TEST(ParamTables, FetRatioSnapsOnlyOnClassicRows) {
  const ParamTable& fet = table_named("fet");
  // 9 goes to the nearby classic step 8 on fet, while the compressor below keeps 9, which shows
  // that clamping to the range is not what changes it. The dereference needs the row to have a
  // "ratio" parameter.
  EXPECT_EQ(param_clamp(fet, *fet.index_of_name("ratio"), 9), 8);
  const ParamTable& comp = table_named("compressor");
  EXPECT_EQ(param_clamp(comp, *comp.index_of_name("ratio"), 9), 9);
}

// A host lists parameters by name alone: within a row, no two may read the same.
TEST(ParamTables, NoTwoParametersOfARowShareAHostFacingName) {
  const auto rows = plugin_rows();
  const auto tables = param_tables();
  for (size_t r = 0; r < rows.size(); ++r) {
    // A new set for each row: names may repeat between plug-ins, only not within one. insert()
    // reports false in .second when the name is already there.
    std::set<std::string> seen;
    for (const ParamInfo& p : tables[r].params)
      EXPECT_TRUE(seen.insert(p.display_name).second)
          << rows[r].id << ": " << p.display_name << " (" << p.name << ")";
  }
}

// On its own, display_name_of turns "fx_eq_mid_db" into "FX EQ Mid"; the finished table adds the
// quantity back when names in one row would read the same, Hz as "Freq" and dB as "Gain".
// "preview" and "preview_db" show that a name without a unit stays as it is and only the other one
// grows. Where nothing clashes, as with "drive_db", the short form remains.
TEST(ParamTables, NamesThatReadAlikeTakeTheirQuantityBackAndKeepTheirIds) {
  const struct {
    const char* row;
    const char* param;
    const char* shown;
  } cases[] = {
      {"yorl", "fx_dist_low_hz", "FX Dist Low Freq"},
      {"yorl", "fx_dist_low_db", "FX Dist Low Gain"},
      {"yorl", "fx_dist_high_hz", "FX Dist High Freq"},
      {"yorl", "fx_dist_high_db", "FX Dist High Gain"},
      {"yorl", "fx_eq_low_hz", "FX EQ Low Freq"},
      {"yorl", "fx_eq_mid_db", "FX EQ Mid Gain"},
      {"yorl", "fx_eq_high_hz", "FX EQ High Freq"},
      {"yorl", "fx_eq_mid_q", "FX EQ Mid Q"},
      {"distortion", "low_hz", "Low Freq"},
      {"distortion", "high_db", "High Gain"},
      {"nolla", "preview", "Preview"},
      {"nolla", "preview_db", "Preview Gain"},
      {"distortion", "drive_db", "Drive"},
      {"compressor", "threshold_db", "Threshold"},
  };
  for (const auto& c : cases) {
    const ParamInfo& p = param_named(table_named(c.row), c.param);
    EXPECT_EQ(p.display_name, c.shown) << c.row << "." << c.param;
    // The id is hashed from the full parameter name and not from the text shown. Hosts refer to
    // parameters by id, so a changed display name leaves saved automation pointing at the same
    // parameter.
    EXPECT_EQ(p.id, param_id(c.param)) << c.row << "." << c.param;
  }
}

}  // namespace
}  // namespace vq
