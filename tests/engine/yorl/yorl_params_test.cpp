// The Yorl parameter table: layout, kinds, normalised positions, choice labels, destinations and lookup.
#include "engine/yorl/yorl_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/yorl/value_texts.h"

namespace vq {
namespace {

// Fixes the 501-row parameter table by number and by name, then checks what goes with it: kinds,
// normalised positions, choice labels, modulation destinations and section lists. Numbers that
// stand for rows, choices or destinations are pinned outright, since a moved entry would make the
// same number mean something else. Loops over the whole table check that separate lookups agree
// with one another, up to the names the host and the editor give a value. Tests by name go through
// row_of, which reports an unknown name and then goes on with row 0.
size_t row_of(std::string_view name) {
  const auto r = yorl_param_index(name);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(0);
}

TEST(YorlParams, CatalogRowIsTheTable) {
  const DeviceSpec* spec = builtin_spec("yorl");
  ASSERT_NE(spec, nullptr);
  // Comparing the data pointers asks for the same storage, not an equal copy, so the catalog
  // cannot drift away from the table.
  EXPECT_EQ(spec->params.data(), yorl_param_table().data());
  EXPECT_EQ(spec->params.size(), 501u);
  EXPECT_TRUE(spec->instrument);
}

TEST(YorlParams, RowsSitAtTheirLayoutPositions) {
  // These rows anchor blocks of equal length. An oscillator takes 18 rows (19, 37, 55, then sub at
  // 73), an envelope 8 (102, 110), an LFO 25 (rates at 135, 160, 185, 210) and a modulation slot
  // 4. The 32 slots from 234 thus end at 234 + 128 - 1 = 361, and the effects begin at 362. A row
  // inserted in one block shifts the blocks after it.
  const struct {
    size_t row;
    const char* name;
  } cases[] = {
      {0, "level_db"},
      {18, "soft_clip"},
      {19, "osc1_on"},
      {20, "osc1_table"},
      {37, "osc2_on"},
      {38, "osc2_table"},
      {55, "osc3_on"},
      {56, "osc3_table"},
      {72, "osc3_route"},
      {73, "sub_on"},
      {79, "noise_on"},
      {85, "noise_route"},
      {86, "filter1_on"},
      {94, "filter2_on"},
      {101, "filter2_mix"},
      {102, "env1_attack_ms"},
      {110, "env2_attack_ms"},
      {133, "env4_release_curve"},
      {134, "lfo1_shape"},
      {135, "lfo1_rate"},
      {143, "lfo1_s1"},
      {158, "lfo1_s16"},
      {160, "lfo2_rate"},
      {185, "lfo3_rate"},
      {210, "lfo4_rate"},
      {233, "lfo4_s16"},
      {234, "mod1_src"},
      {361, "mod32_via"},
      {362, "fx_dist_on"},
      {363, "fx_dist_pos"},
      {376, "fx_filter_on"},
      {382, "fx_chorus_on"},
      {389, "fx_phaser_on"},
      {397, "fx_flanger_on"},
      {404, "fx_eq_on"},
      {413, "fx_comp_on"},
      {417, "fx_comp_threshold_db"},
      {421, "fx_comp_makeup_db"},
      {423, "fx_delay_on"},
      {434, "fx_reverb_on"},
      {436, "fx_reverb_size"},
      {440, "fx_reverb_width"},
      {442, "fx_shimmer_on"},
      {454, "fx_dimension_on"},
      {459, "fx_shifter_on"},
      {466, "fx_resonator_on"},
      {473, "fx_gate_on"},
      {480, "fx_tape_on"},
      {482, "fx_tape_stop"},
      {483, "fx_wah_on"},
      {493, "fx_pump_on"},
      {500, "fx_pump_trigger"},
  };
  const auto table = yorl_param_table();
  ASSERT_EQ(table.size(), 501u);
  for (const auto& c : cases) {
    EXPECT_EQ(table[c.row].name, c.name) << c.row;
    EXPECT_EQ(yorl_param_index(c.name), c.row) << c.name;
  }
}

TEST(YorlParams, FamilyDefaultsThatDiffer) {
  const auto t = yorl_param_table();
  EXPECT_EQ(t[row_of("osc1_on")].def, 1);
  EXPECT_EQ(t[row_of("osc2_on")].def, 0);
  EXPECT_EQ(t[row_of("osc3_on")].def, 0);
  EXPECT_EQ(t[row_of("osc1_warp_src")].def, 1);
  EXPECT_EQ(t[row_of("osc2_warp_src")].def, 0);
  EXPECT_EQ(t[row_of("osc3_level")].def, 0.7);
  EXPECT_EQ(t[row_of("env1_decay_ms")].def, 300);
  EXPECT_EQ(t[row_of("env1_sustain")].def, 1);
  EXPECT_EQ(t[row_of("env1_release_ms")].def, 120);
  EXPECT_EQ(t[row_of("env1_attack_ms")].def, 2);
  EXPECT_EQ(t[row_of("env2_decay_ms")].def, 400);
  EXPECT_EQ(t[row_of("env4_sustain")].def, 0);
  EXPECT_EQ(t[row_of("env1_attack_ms")].help, "amp envelope: attack");
  EXPECT_EQ(t[row_of("env3_attack_ms")].help, "modulation envelope 3: attack");
  EXPECT_EQ(t[row_of("env4_attack_ms")].help, "modulation envelope 4: attack");
  EXPECT_EQ(t[row_of("lfo3_s9")].min, -1);
  EXPECT_EQ(t[row_of("lfo2_steps")].def, 8);
  EXPECT_EQ(t[row_of("mod32_dst")].max, 255);
  EXPECT_EQ(t[row_of("sub_route")].def, 3);
  size_t units = 0;
  for (const ParamSpec& p : t) {
    // Rows with the unit slot hold a unit's place in the effects chain. Their defaults must run 1,
    // 2, 3 and on in table order, so the default chain follows the table and gives no place twice.
    // The count after the loop keeps the test from passing when no row has that unit.
    if (p.unit != "slot") continue;
    ++units;
    EXPECT_EQ(p.def, static_cast<double>(units)) << p.name;
    EXPECT_EQ(p.help, "place in the effects chain, 1 = first");
  }
  EXPECT_EQ(units, 17u);
}

TEST(YorlParams, KindsFollowTheUnit) {
  const struct {
    const char* name;
    // Written as plain numbers, so renumbering the constants fails here: 0 is continuous, 1 a
    // whole number, 2 a switch and 3 a choice from a list.
    uint8_t kind;
  } cases[] = {
      {"voices", 1},      {"osc1_octave", 1},        {"fx_phaser_stages", 1},
      {"fx_dist_pos", 1}, {"osc2_unison", 1},        {"soft_clip", 2},
      {"mode", 3},        {"osc3_table", 3},         {"level_db", 0},
      {"fx_eq_mid_q", 0}, {"fx_comp_ratio", 0},      {"fine", 0},
      {"lfo1_s3", 0},     {"fx_shimmer_decay_s", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(yorl_param_kind(row_of(c.name)), c.kind) << c.name;
}

TEST(YorlParams, ValueToNormFollowsTheRowCurve) {
  // The cutoff runs from 20 to 20000 on a logarithmic curve, so its middle is the square root of
  // 20 x 20000, about 632.5. Values outside the range are held at the ends and NaN goes to 0;
  // those cases allow no tolerance, while points along a curve leave room for float rounding.
  const struct {
    const char* name;
    float value;
    float norm;
    float tolerance;
  } cases[] = {
      {"filter1_cutoff", 20.0f, 0.0f, 0.0f},
      {"filter1_cutoff", 20000.0f, 1.0f, 1e-6f},
      {"filter1_cutoff", 632.5f, 0.5f, 1e-3f},
      {"filter1_cutoff", 5.0f, 0.0f, 0.0f},
      {"filter1_cutoff", NAN, 0.0f, 0.0f},
      {"filter1_cutoff", 1e9f, 1.0f, 0.0f},
      {"fx_shimmer_decay_s", 6.0f, 0.6123f, 1e-3f},
      {"fx_eq_mid_q", 4.1f, 0.5f, 1e-6f},
      {"env1_attack_ms", 1250.0f, 0.5f, 1e-5f},
      {"env1_attack_ms", -5.0f, 0.0f, 0.0f},
      {"mono_below", 250.0f, 0.5f, 1e-6f},
      {"fx_shifter_hz", 0.0f, 0.5f, 1e-6f},
      {"level_db", -6.0f, 0.5f, 1e-6f},
      {"level_db", 100.0f, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(yorl_value_to_norm(row_of(c.name), c.value), c.norm, c.tolerance) << c.name << " " << c.value;
  }
}

TEST(YorlParams, NormToValueInvertsThePosition) {
  EXPECT_NEAR(yorl_norm_to_value(row_of("filter1_cutoff"), 0.5f), 632.5f, 0.5f);
  EXPECT_NEAR(yorl_norm_to_value(row_of("env1_attack_ms"), 0.5f), 1250.0f, 0.01f);
  EXPECT_EQ(yorl_norm_to_value(row_of("level_db"), 2.0f), 24.0f);
  for (const char* name :
       {"filter1_cutoff", "env2_decay_ms", "fx_shimmer_decay_s", "fx_comp_ratio", "osc1_pan"}) {
    const size_t r = row_of(name);
    // Going from position to value and back must return the start, at both ends as well as between
    // them. The tolerance covers float rounding in the two conversions.
    for (float x : {0.0f, 0.1f, 0.37f, 0.8f, 1.0f}) {
      EXPECT_NEAR(yorl_value_to_norm(r, yorl_norm_to_value(r, x)), x, 1e-4f) << name << " " << x;
    }
  }
}

TEST(YorlParams, ChoiceLabels) {
  const auto tables = yorl_param_choices(row_of("osc2_table"));
  ASSERT_TRUE(tables.has_value());
  // Tables 0 to 159 come first, then three user places, 163 in all. A sound that plays a user
  // table stores a number from 160 to 162, so these labels must not move.
  ASSERT_EQ(tables->size(), 163u);
  EXPECT_EQ(tables->front(), "Basic Shapes");
  EXPECT_EQ((*tables)[51], "Metal Clusters");
  EXPECT_EQ((*tables)[52], "Soft Saw Stack");
  EXPECT_EQ((*tables)[159], "Shift Register");
  EXPECT_EQ((*tables)[160], "User 1");
  EXPECT_EQ((*tables)[161], "User 2");
  EXPECT_EQ((*tables)[162], "User 3");

  const auto dst = yorl_param_choices(row_of("mod5_dst"));
  ASSERT_TRUE(dst.has_value());
  // Choice 0 is none, so the 146 destinations sit one place further on than in
  // yorl_mod_destinations(): its entry 0 is choice 1 and its entry 145 is choice 146.
  ASSERT_EQ(dst->size(), 147u);
  EXPECT_EQ((*dst)[0], "none");
  EXPECT_EQ((*dst)[1], "osc1_pos");
  EXPECT_EQ((*dst)[146], "fx_pump_mix");

  const auto gate = yorl_param_choices(row_of("fx_gate_rate"));
  ASSERT_TRUE(gate.has_value());
  ASSERT_EQ(gate->size(), 16u);
  EXPECT_EQ(gate->front(), "off");
  EXPECT_EQ(gate->back(), "1/32");

  const struct {
    const char* name;
    std::vector<std::string> labels;
  } lists[] = {
      {"mode", {"poly", "mono", "legato"}},
      {"routing", {"serial", "parallel"}},
      {"osc3_warp_src", {"osc1", "osc2", "osc3", "sub"}},
      {"noise_route", {"filter1", "filter2", "both", "direct", "dry"}},
      {"filter2_type", {"lp12", "lp24", "hp12", "hp24", "bp", "notch", "peak", "ladder", "comb", "formant"}},
      {"fx_comp_mode", {"compressor", "multiband"}},
      {"fx_shimmer_pitch", {"octave", "fifth", "two_octaves", "octave_down"}},
      {"fx_pump_trigger", {"tempo", "sidechain"}},
  };
  for (const auto& c : lists) EXPECT_EQ(yorl_param_choices(row_of(c.name)), c.labels) << c.name;
  EXPECT_EQ(yorl_param_choices(row_of("mod9_via")), yorl_param_choices(row_of("mod1_src")));
  EXPECT_EQ(yorl_param_choices(row_of("mod1_src"))->back(), "note_slide");
  EXPECT_EQ(yorl_param_choices(row_of("lfo4_shape"))->back(), "steps");

  // Labels belong to the choice kind alone. A switch such as soft_clip has none, although a patch
  // may set a switch by a word.
  EXPECT_FALSE(yorl_param_choices(row_of("level_db")).has_value());
  EXPECT_FALSE(yorl_param_choices(row_of("voices")).has_value());
  EXPECT_FALSE(yorl_param_choices(row_of("soft_clip")).has_value());
}

TEST(YorlParams, EveryEnumRowHasLabelsForItsRange) {
  const auto t = yorl_param_table();
  for (size_t r = 0; r < t.size(); ++r) {
    const auto labels = yorl_param_choices(r);
    if (yorl_param_kind(r) != kYorlEnum) {
      EXPECT_FALSE(labels.has_value()) << t[r].name;
      continue;
    }
    ASSERT_TRUE(labels.has_value()) << t[r].name;
    // The length test has to come first: for a name shorter than four letters, size() - 4 would
    // wrap round and substr would throw. Destination rows are set apart because their maximum is
    // 255, which does not match their 147 labels.
    if (t[r].name.size() > 4 && t[r].name.substr(t[r].name.size() - 4) == "_dst") {
      EXPECT_EQ(labels->size(), 147u) << t[r].name;  // values above 146 name nothing
    } else {
      // Choices count from 0, so a maximum of 2, as for mode, needs three labels.
      EXPECT_EQ(labels->size(), static_cast<size_t>(t[r].max) + 1) << t[r].name;
    }
  }
}

TEST(YorlParams, ModulationDestinationsInTheirFixedOrder) {
  // A modulation row's destination is a number that counts into this list, 1 for osc1_pos up to
  // 146 for fx_pump_mix. The order is written out because an entry put in the middle would make
  // the later numbers mean another parameter.
  const char* const expected[] = {
      "osc1_pos",
      "osc1_semi",
      "osc1_fine",
      "osc1_level",
      "osc1_pan",
      "osc1_detune",
      "osc1_blend",
      "osc1_width",
      "osc1_warp_amt",
      "osc2_pos",
      "osc2_semi",
      "osc2_fine",
      "osc2_level",
      "osc2_pan",
      "osc2_detune",
      "osc2_blend",
      "osc2_width",
      "osc2_warp_amt",
      "osc3_pos",
      "osc3_semi",
      "osc3_fine",
      "osc3_level",
      "osc3_pan",
      "osc3_detune",
      "osc3_blend",
      "osc3_width",
      "osc3_warp_amt",
      "sub_level",
      "sub_pan",
      "noise_level",
      "noise_pan",
      "noise_color",
      "filter1_cutoff",
      "filter1_res",
      "filter1_drive",
      "filter1_morph",
      "filter1_mix",
      "filter2_cutoff",
      "filter2_res",
      "filter2_drive",
      "filter2_morph",
      "filter2_mix",
      "filter_balance",
      "pitch",
      "fine",
      "level_db",
      "glide_ms",
      "env1_attack_ms",
      "env1_hold_ms",
      "env1_decay_ms",
      "env1_sustain",
      "env1_release_ms",
      "env2_attack_ms",
      "env2_hold_ms",
      "env2_decay_ms",
      "env2_sustain",
      "env2_release_ms",
      "env3_attack_ms",
      "env3_hold_ms",
      "env3_decay_ms",
      "env3_sustain",
      "env3_release_ms",
      "env4_attack_ms",
      "env4_hold_ms",
      "env4_decay_ms",
      "env4_sustain",
      "env4_release_ms",
      "lfo1_rate",
      "lfo2_rate",
      "lfo3_rate",
      "lfo4_rate",
      "fx_dist_drive_db",
      "fx_dist_tone_hz",
      "fx_dist_mix",
      "fx_dist_pre_hz",
      "fx_dist_dynamics",
      "fx_dist_low_hz",
      "fx_dist_high_hz",
      "fx_dist_low_db",
      "fx_dist_high_db",
      "fx_filter_cutoff",
      "fx_filter_res",
      "fx_filter_mix",
      "fx_chorus_rate_hz",
      "fx_chorus_depth_ms",
      "fx_chorus_delay_ms",
      "fx_chorus_feedback",
      "fx_chorus_mix",
      "fx_phaser_rate_hz",
      "fx_phaser_depth",
      "fx_phaser_center_hz",
      "fx_phaser_feedback",
      "fx_phaser_mix",
      "fx_flanger_rate_hz",
      "fx_flanger_depth_ms",
      "fx_flanger_delay_ms",
      "fx_flanger_feedback",
      "fx_flanger_mix",
      "fx_eq_low_hz",
      "fx_eq_low_db",
      "fx_eq_mid_hz",
      "fx_eq_mid_db",
      "fx_eq_mid_q",
      "fx_eq_high_hz",
      "fx_eq_high_db",
      "fx_comp_amount",
      "fx_comp_mix",
      "fx_delay_time_ms",
      "fx_delay_feedback",
      "fx_delay_low_cut",
      "fx_delay_high_cut",
      "fx_delay_mix",
      "fx_delay_diffusion",
      "fx_delay_duck",
      "fx_reverb_mix",
      "fx_shimmer_decay_s",
      "fx_shimmer_size",
      "fx_shimmer_damping",
      "fx_shimmer_amount",
      "fx_shimmer_mod",
      "fx_shimmer_predelay_ms",
      "fx_shimmer_mix",
      "fx_dimension_amount",
      "fx_dimension_rate_hz",
      "fx_dimension_mix",
      "fx_shifter_hz",
      "fx_shifter_feedback",
      "fx_shifter_spread",
      "fx_shifter_mix",
      "fx_resonator_tune",
      "fx_resonator_decay",
      "fx_resonator_damping",
      "fx_resonator_mix",
      "fx_gate_depth",
      "fx_gate_smooth",
      "fx_gate_mix",
      "fx_tape_stop",
      "fx_wah_low_hz",
      "fx_wah_range",
      "fx_wah_sensitivity",
      "fx_wah_res",
      "fx_wah_speed_ms",
      "fx_wah_mix",
      "fx_pump_depth",
      "fx_pump_smooth",
      "fx_pump_mix",
  };
  const auto dst = yorl_mod_destinations();
  ASSERT_EQ(dst.size(), std::size(expected));
  ASSERT_EQ(dst.size(), 146u);
  const auto t = yorl_param_table();
  for (size_t i = 0; i < dst.size(); ++i) {
    EXPECT_EQ(t[dst[i]].name, expected[i]) << "entry " << i + 1;
    // Destinations must be continuous rows, which keeps switches, choices and whole-number rows
    // such as voices out of the list.
    EXPECT_EQ(yorl_param_kind(dst[i]), kYorlContinuous) << expected[i];
  }
}

TEST(YorlParams, LookupIsExact) {
  EXPECT_EQ(yorl_param_index("fx_pump_trigger"), 500u);
  EXPECT_EQ(yorl_param_index("level_db"), 0u);
  // Effect units and destinations in a patch may be given by short names, but this lookup takes
  // the exact spelling only. osc4_on and lfo1_s17 lie just past the last oscillator and the last
  // step.
  for (const char* miss : {"LEVEL_DB", "Level_db", "", "level_db ", " level_db", "osc4_on", "lfo1_s17"}) {
    EXPECT_FALSE(yorl_param_index(miss).has_value()) << '"' << miss << '"';
  }
  const auto t = yorl_param_table();
  // Finding each name at its own row also proves the names unique, since a repeated name could
  // lead to only one of its rows.
  for (size_t r = 0; r < t.size(); ++r) EXPECT_EQ(yorl_param_index(t[r].name), r) << t[r].name;
}

TEST(YorlParams, SectionRows) {
  const auto lfo1 = yorl_param_section_rows("lfo1");
  // Nine rows from shape to steps and then s2 to s9 make 17; s1 and s10 to s16 are not in this
  // list.
  ASSERT_EQ(lfo1.size(), 17u);
  EXPECT_EQ(lfo1.front(), "lfo1_shape");
  EXPECT_EQ(lfo1[8], "lfo1_steps");
  EXPECT_EQ(lfo1[9], "lfo1_s2");
  EXPECT_EQ(lfo1.back(), "lfo1_s9");
  EXPECT_EQ(yorl_param_section_rows("mod1"),
            (std::vector<std::string_view>{"mod1_src", "mod1_dst", "mod1_amt", "mod1_via"}));
  // The start of a section name is no section: osc lacks its number, so the answer is an empty
  // list and not the rows of the three oscillators.
  EXPECT_TRUE(yorl_param_section_rows("osc").empty());
  const auto comp = yorl_param_section_rows("fx_comp");
  ASSERT_EQ(comp.size(), 10u);
  EXPECT_EQ(comp.front(), "fx_comp_on");
  EXPECT_EQ(comp.back(), "fx_comp_mix");
}

TEST(YorlParamsDeath, RowsPastTheTableStopTheProcess) {
  // The threadsafe style starts the test program again for each death statement instead of going
  // on from a plain fork, which can hang when other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Rows go from 0 to 500, so 501 is the first one past the end. The text is matched against what
  // the dying process writes to stderr, so the message has to name the bad row.
  EXPECT_DEATH((void)yorl_param_kind(501), "yorl parameter row 501");
  EXPECT_DEATH((void)yorl_param_choices(600), "yorl parameter row 600");
  EXPECT_DEATH((void)yorl_value_to_norm(501, 0.0f), "yorl parameter row 501");
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// The host names value min + k by choice k; the editor's text names a value by its own label. They
// must agree, or a host's lane shows another note length than the editor (the gate rate's 1/16 read
// "1/16d").
TEST(YorlParams, TheHostsChoiceListNamesEachValueAsTheEditorDoes) {
  const KindHooks& hooks = kind_hooks("yorl");
  // The hook is called in the loop, so a null one has to end the test here.
  ASSERT_NE(hooks.param_choices, nullptr);
  for (size_t row = 0; row < kYorlParamCount; ++row) {
    const auto choices = hooks.param_choices(row);
    ASSERT_EQ(choices.has_value(), yorl_param_choices(row).has_value()) << row;
    if (!choices) continue;
    const ParamSpec& spec = yorl_param_table()[row];
    // Value and label are paired by k alone, so the right names in another order fail too. Adding
    // spec.min keeps the pairing correct for a row whose range does not begin at 0.
    for (size_t k = 0; k < choices->size(); ++k)
      EXPECT_EQ((*choices)[k], yorl_value_text(row, spec.min + static_cast<double>(k)))
          << spec.name << " " << k;
  }
}

TEST(YorlParams, LabelViewsMatchTheChoiceLists) {
  for (size_t row = 0; row < kYorlParamCount; ++row) {
    const auto choices = yorl_param_choices(row);
    const std::span<const std::string_view> labels = yorl_param_labels(row);
    // An empty span is how yorl_param_labels says that a row has no choices, and it must do so
    // exactly where yorl_param_choices gives no list.
    ASSERT_EQ(choices.has_value(), !labels.empty()) << row;
    if (choices) {
      // Passing both end iterators compares the lengths as well; with only the start of labels, a
      // longer span would go unnoticed.
      EXPECT_TRUE(std::equal(choices->begin(), choices->end(), labels.begin(), labels.end())) << row;
    }
  }
}

}  // namespace
}  // namespace vq
