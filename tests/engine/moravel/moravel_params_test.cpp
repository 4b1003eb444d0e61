// The Moravel parameter table: row positions, kinds, choice labels and lookup.
#include "engine/moravel/moravel_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq {
namespace {

// The catalog and the table have to share storage: the data pointers are compared, not the rows,
// so a copy with equal contents would fail. With the size, this pins the spec to the whole table.
TEST(MoravelParams, CatalogRowIsTheTableAndTheOldIdFindsIt) {
  const DeviceSpec* spec = builtin_spec("moravel");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->params.data(), moravel_param_table().data());
  EXPECT_EQ(spec->params.size(), 195u);
  // The pointers are compared here too, so the second name has to reach the same spec object, not
  // a duplicate entry.
  EXPECT_EQ(builtin_spec("Tessiv"), spec);
}

// Positions are pinned by number, so a row inserted or removed in the middle shifts those after it
// and fails here. Repeated blocks keep a fixed stride: modulation slots take 4 rows, so mod6_wheel
// is 67 + 5 * 4 + 3 = 90, and sequencer steps take 5, so seq_s16_glide is 104 + 15 * 5 + 4 = 183.
TEST(MoravelParams, RowsAtTheirPositions) {
  const struct {
    size_t row;
    const char* name;
    const char* unit;
    double min, max, def;
  } cases[] = {
      {0, "level_db", "dB", -36, 12, -6},        {5, "glide_curve", "enum", 0, 1, 1},
      {11, "env_trigger", "enum", 0, 1, 0},      {12, "osc1_wave", "enum", 0, 6, 2},
      {14, "osc1_octave", "enum", 0, 4, 2},      {16, "osc1_fine", "cents", -100, 100, 0},
      {17, "osc2_wave", "enum", 0, 6, 2},        {21, "osc2_fine", "cents", -100, 100, 6},
      {22, "osc3_wave", "enum", 0, 5, 0},        {26, "osc3_fine", "cents", -100, 100, -5},
      {27, "osc2_sync", "bool", 0, 1, 0},        {29, "osc3_keytrack", "bool", 0, 1, 1},
      {39, "cutoff", "Hz", 20, 20000, 1200},     {41, "slope", "enum", 0, 3, 3},
      {43, "keytrack", "enum", 0, 3, 1},         {46, "filter_velocity", "", 0, 1, 0.2},
      {47, "fenv_attack_ms", "ms", 0, 10000, 1}, {48, "fenv_decay_ms", "ms", 1, 10000, 320},
      {49, "fenv_sustain", "", 0, 1, 0.25},      {50, "fenv_release_ms", "ms", 1, 10000, 220},
      {53, "aenv_attack_ms", "ms", 0, 10000, 1}, {54, "aenv_decay_ms", "ms", 1, 10000, 300},
      {55, "aenv_sustain", "", 0, 1, 1},         {56, "aenv_release_ms", "ms", 1, 10000, 110},
      {58, "aenv_velocity", "", 0, 1, 0.3},      {59, "lfo1_shape", "enum", 0, 6, 0},
      {60, "lfo1_rate", "Hz", 0.02, 50, 5.5},    {64, "lfo2_rate", "Hz", 0.02, 50, 0.4},
      {66, "lfo2_retrig", "bool", 0, 1, 0},      {67, "mod1_src", "enum", 0, 10, 1},
      {68, "mod1_dst", "enum", 0, 8, 1},         {69, "mod1_amount", "", -1, 1, 0.02},
      {70, "mod1_wheel", "bool", 0, 1, 1},       {71, "mod2_src", "enum", 0, 10, 0},
      {73, "mod2_amount", "", -1, 1, 0},         {90, "mod6_wheel", "bool", 0, 1, 0},
      {91, "arp_on", "bool", 0, 1, 0},           {93, "arp_octaves", "oct", 1, 4, 1},
      {100, "seq_length", "steps", 1, 16, 16},   {103, "seq_latch", "bool", 0, 1, 0},
      {104, "seq_s1_note", "st", -24, 24, 0},    {105, "seq_s1_on", "bool", 0, 1, 1},
      {108, "seq_s1_glide", "bool", 0, 1, 0},    {109, "seq_s2_note", "st", -24, 24, 0},
      {183, "seq_s16_glide", "bool", 0, 1, 0},   {184, "out_drive", "", 0, 1, 0},
      {186, "delay_sync", "enum", 0, 13, 9},     {190, "delay_tone", "Hz", 500, 12000, 3500},
      {194, "spring_tone", "", 0, 1, 0.5},
  };
  const auto t = moravel_param_table();
  // An assertion rather than an expectation, because the loop below indexes up to row 194 and must
  // not run on a shorter table.
  ASSERT_EQ(t.size(), 195u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamSpec& p = t[c.row];
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(p.min, c.min);
    EXPECT_EQ(p.max, c.max);
    // Equality is exact, with no tolerance, so a default such as 0.02 has to keep double
    // precision; the same value rounded to float would differ.
    EXPECT_EQ(p.def, c.def);
  }
}

TEST(MoravelParams, HelpTexts) {
  const auto t = moravel_param_table();
  const std::string octave =
      "footage: 32, 16, 8, 4, 2 (8 = the played note). moravel_patch takes the footage (8 or \"8\"); fx_set "
      "takes "
      "it by name or as the index 0-4";
  // The oscillator blocks start at rows 12, 17 and 22, and the octave row sits two further on in
  // each, so all three must carry the same text.
  EXPECT_EQ(t[14].help, octave);
  EXPECT_EQ(t[19].help, octave);
  EXPECT_EQ(t[24].help, octave);
  EXPECT_EQ(t[47].help, "filter envelope: attack, the time to the peak");
  EXPECT_EQ(t[53].help, "amp envelope: attack, the time to the peak");
  // Row is compared with row, so the wave help stays shared although row 22 has one choice fewer
  // than row 12 (maximum 5 against 6).
  EXPECT_EQ(t[22].help, t[12].help);
}

TEST(MoravelParams, LookupIsExact) {
  EXPECT_EQ(moravel_param_index("cutoff"), 39u);
  EXPECT_EQ(moravel_param_index("seq_s16_glide"), 183u);
  // Near misses: wrong case, an empty name, a trailing space, one past the last step and the last
  // modulation slot, and a device name in place of a parameter's.
  for (const char* miss : {"Cutoff", "", "cutoff ", "seq_s17_note", "mod7_src", "tessiv"}) {
    EXPECT_FALSE(moravel_param_index(miss).has_value()) << '"' << miss << '"';
  }
  const auto t = moravel_param_table();
  // The round trip also proves the names unique: if two rows shared one, the lookup could return
  // only one of them and the other would fail.
  for (size_t r = 0; r < t.size(); ++r) EXPECT_EQ(moravel_param_index(t[r].name), r) << t[r].name;
}

// A whole-number range doesn't make a row stepped: arp_octaves in "oct" is, while cutoff, 20 to
// 20000 in "Hz", is continuous.
TEST(MoravelParams, KindsFollowTheUnit) {
  const struct {
    const char* name;
    MoravelParamKind kind;
  } cases[] = {
      {"transpose", MoravelParamKind::Stepped},  {"arp_octaves", MoravelParamKind::Stepped},
      {"seq_length", MoravelParamKind::Stepped}, {"seq_s3_note", MoravelParamKind::Stepped},
      {"bass_comp", MoravelParamKind::Boolean},  {"slope", MoravelParamKind::Choice},
      {"osc2_octave", MoravelParamKind::Choice}, {"cutoff", MoravelParamKind::Continuous},
      {"tune", MoravelParamKind::Continuous},    {"glide_ms", MoravelParamKind::Continuous},
      {"age", MoravelParamKind::Continuous},
  };
  for (const auto& c : cases) EXPECT_EQ(moravel_param_kind(*moravel_param_index(c.name)), c.kind) << c.name;
}

// Label order matters, since a choice's value is its label's index: delay_sync defaults to 9,
// which is "1/8", and slope to 3, which is "24".
TEST(MoravelParams, ChoiceLabels) {
  const struct {
    const char* name;
    std::vector<std::string> labels;
  } cases[] = {
      {"voicing", {"mono", "duo"}},
      {"priority", {"last", "low", "high"}},
      {"osc1_wave", {"triangle", "sharktooth", "saw", "square", "wide_pulse", "narrow_pulse", "variable"}},
      {"osc3_wave", {"triangle", "sharktooth", "saw", "square", "wide_pulse", "narrow_pulse"}},
      {"osc3_octave", {"32", "16", "8", "4", "2"}},
      {"sub_octave", {"-1", "-2"}},
      {"slope", {"6", "12", "18", "24"}},
      {"keytrack", {"off", "third", "two_thirds", "full"}},
      {"lfo2_shape", {"triangle", "square", "saw_up", "saw_down", "sine", "sample_hold", "smooth_random"}},
      {"delay_sync",
       {"off", "4/1", "2/1", "1/1", "1/2", "1/4d", "1/4", "1/4t", "1/8d", "1/8", "1/8t", "1/16", "1/16t",
        "1/32"}},
      {"mod4_src",
       {"none", "lfo1", "lfo2", "osc3", "filter_env", "amp_env", "noise", "velocity", "keytrack", "modwheel",
        "aftertouch"}},
      {"mod6_dst", {"none", "pitch", "osc2_pitch", "cutoff", "resonance", "wave", "pwm", "amp", "drive"}},
      {"arp_mode", {"up", "down", "up_down", "order", "random"}},
      {"seq_rate", {"1/4", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(moravel_param_choices(*moravel_param_index(c.name)), c.labels) << c.name;

  // The whole table is then swept, so that rows without a case above are held to the same rule:
  // labels exist exactly where the kind is Choice.
  const auto t = moravel_param_table();
  size_t choice_rows = 0;
  for (size_t r = 0; r < t.size(); ++r) {
    const auto labels = moravel_param_choices(r);
    if (moravel_param_kind(r) != MoravelParamKind::Choice) {
      EXPECT_FALSE(labels.has_value()) << t[r].name;
      continue;
    }
    ++choice_rows;
    // Stops before the dereference below if a choice row has no labels.
    ASSERT_TRUE(labels.has_value()) << t[r].name;
    // Choice values run from 0 to the maximum, so there is one label more than the maximum:
    // osc3_wave has maximum 5 and six labels.
    EXPECT_EQ(labels->size(), static_cast<size_t>(t[r].max) + 1) << t[r].name;
  }
  // The sweep alone would accept a row that lost both its Choice kind and its labels; the total
  // catches that.
  EXPECT_EQ(choice_rows, 36u);
}

// Unlike a name lookup, which reports a miss as an empty result, a bad row number ends the
// process. Row 195 is the first invalid one, as the table ends at 194.
TEST(MoravelParamsDeath, RowsPastTheTableStopTheProcess) {
  // The threadsafe style runs the test binary afresh for the dying statement instead of continuing
  // in a bare fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)moravel_param_choices(195), "moravel parameter row 195");
  EXPECT_DEATH((void)moravel_param_kind(1000), "moravel parameter row 1000");
}

}  // namespace
}  // namespace vq
