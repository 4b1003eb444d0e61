// Yorl value texts: units and magnitude rounding, modulation depths, envelopes, short names and macros.
#include "engine/yorl/value_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/yorl/mod_rows.h"
#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// An unknown name records a failure but does not stop the test: the lookup goes on with row 0, so
// a mistyped name can cause a second, misleading text mismatch. ASSERT_TRUE cannot be used here
// because it needs a function returning void.
size_t row_of(std::string_view name) {
  const auto r = yorl_param_index(name);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows pin the edges. Rounding comes before the choice of unit, so 999.5 reads "1 kHz" while
// 999.4 stays "999 Hz". A tiny negative value loses its sign once it rounds to zero. Choices round
// to the nearest index, and an index past the last one gives "?". NaN reads as 0, off or the first
// choice. Table indices 0 to 159 are factory tables, so 161 is the second user slot.
TEST(YorlValueText, EveryKindAndUnit) {
  const struct {
    const char* row;
    double value;
    const char* text;
  } cases[] = {
      {"filter1_cutoff", 999.5, "1 kHz"},
      {"filter1_cutoff", 999.4, "999 Hz"},
      {"filter1_cutoff", 1000, "1 kHz"},
      {"filter1_cutoff", 1234.5, "1.23 kHz"},
      {"filter1_cutoff", 12345, "12.3 kHz"},
      {"filter1_cutoff", 19999, "20 kHz"},
      {"filter1_cutoff", 632.456, "632 Hz"},
      {"fx_shifter_hz", -1500, "-1500 Hz"},
      {"env1_release_ms", 999.7, "1 s"},
      {"env1_release_ms", 1500, "1.5 s"},
      {"env1_release_ms", 15000, "15 s"},
      {"env1_release_ms", 2.5, "2.5 ms"},
      {"level_db", -6, "-6 dB"},
      {"pitch", 7.25, "7.25 st"},
      {"osc1_fine", -12.345, "-12.3 ct"},
      {"osc1_pos", 0.0004, "0"},
      {"osc1_pos", -0.0004, "0"},
      {"level_db", -0.0004, "0 dB"},
      {"osc1_pos", 1.0 / 3.0, "0.333"},
      {"fx_wah_range", 12.345, "12.3"},
      {"fx_eq_mid_q", 2.3456, "2.35"},
      {"fx_comp_ratio", 123.456, "123"},
      {"osc1_pan", -2.5, "-2.5"},
      {"fx_shimmer_decay_s", 6, "6"},
      {"voices", 12, "12"},
      {"osc1_octave", -1, "-1"},
      {"voices", 2.5, "3"},
      {"voices", kNaN, "0"},
      {"soft_clip", 0.5, "off"},
      {"soft_clip", 0.51, "on"},
      {"soft_clip", kNaN, "off"},
      {"mode", -0.4, "poly"},
      {"mode", 2.4, "legato"},
      {"mode", 3, "?"},
      {"mode", kNaN, "poly"},
      {"osc1_table", 0, "Basic Shapes"},
      {"osc1_table", 161, "User 2"},
      {"mod2_dst", 146, "fx_pump_mix"},
      {"mod2_dst", 147, "?"},
      {"fx_gate_rate", 13, "1/16"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(yorl_value_text(row_of(c.row), c.value), c.text) << c.row << " " << c.value;
}

// Three decimals below 1, two below 10, one below 100 and none from there on, with halves rounded
// away from zero. The input's size picks the decimals, not the result's: 9.996 still gets two and
// becomes 10.
TEST(YorlValueText, MagnitudeDecimalsRoundsByMagnitude) {
  const struct {
    double in, out;
  } cases[] = {{0.12345, 0.123}, {0.0005, 0.001}, {-0.0005, -0.001}, {1.2345, 1.23},   {9.996, 10.0},
               {-12.36, -12.4},  {99.96, 100.0},  {100.5, 101.0},    {-100.5, -101.0}, {123456.7, 123457.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(magnitude_decimals(c.in), c.out) << c.in;
  // Plain decimals without an exponent, however large or small the number. Unlike the value texts
  // above, negative zero keeps its sign here.
  EXPECT_EQ(yorl_number_text(20000), "20000");
  EXPECT_EQ(yorl_number_text(1e-7), "0.0000001");
  EXPECT_EQ(yorl_number_text(-0.0), "-0");
}

// A depth is a fraction of the destination's whole range. Cutoff moves by ratio, so its depth
// reads in octaves, while the shifter spans 4000 Hz and 0.25 of that is +1 kHz. Percentages round
// halves to even: 12.5 gives 12 and 37.5 gives 38.
TEST(YorlModAmountText, DepthInTheDestinationsTerms) {
  const struct {
    const char* row;
    double depth;
    const char* text;
  } cases[] = {
      {"filter1_cutoff", 0.25, "+2.49 oct"},
      {"fx_shifter_hz", 0.25, "+1 kHz"},  // -2000..2000 Hz moves linearly
      {"fx_shifter_hz", -0.1, "-400 Hz"},
      {"env2_attack_ms", -0.5, "-50% of range"},
      {"env2_attack_ms", 0.125, "+12% of range"},
      {"env2_attack_ms", 0.375, "+38% of range"},
      {"osc1_fine", 0.1, "+20 ct"},
      {"osc1_level", 0, "+0"},
      {"osc1_level", -0.25, "-0.25"},
      {"pitch", 1, "+48 st"},
      {"fx_dist_drive_db", -0.5, "-18 dB"},
      {"mod1_dst", 0.5, "+128"},
  };
  for (const auto& c : cases) EXPECT_EQ(yorl_mod_amount_text(row_of(c.row), c.depth), c.text) << c.row;
  // Only the leading sign is pinned for a NaN depth, which does not count as positive.
  EXPECT_EQ(yorl_mod_amount_text(row_of("osc1_level"), kNaN).front(), '-');
}

// The envelope index counts from 0, so index 2 reads the env3 rows. Parameters absent from the map
// show their defaults, which differ between envelopes, and the hold part is left out at its
// default.
TEST(YorlEnvText, DefaultsAndHold) {
  EXPECT_EQ(yorl_env_text({}, 0), "A 2 ms D 300 ms S 1 R 120 ms");
  EXPECT_EQ(yorl_env_text({}, 1), "A 2 ms D 400 ms S 0 R 200 ms");
  const ParamMap held{{"env3_hold_ms", 5}, {"env3_decay_ms", 2500}, {"env3_sustain", 0.4567}};
  EXPECT_EQ(yorl_env_text(held, 2), "A 2 ms D 2.5 s S 0.457 R 200 ms hold 5 ms");
}

// Most names drop their prefix and turn underscores into spaces, but some rows get their own word,
// such as "wave" for a position. A level or mix is named after its oscillator or effect.
TEST(YorlDestShortName, NamesFromTheParameterName) {
  const struct {
    const char* row;
    const char* name;
  } cases[] = {
      {"filter1_cutoff", "cutoff"}, {"filter1_res", "resonance"},      {"osc2_pos", "wave"},
      {"osc1_level", "osc1"},       {"fx_reverb_mix", "reverb"},       {"osc1_warp_amt", "warp"},
      {"env1_attack_ms", "attack"}, {"fx_dist_drive_db", "drive"},     {"fx_eq_low_hz", "low"},
      {"lfo2_rate", "rate"},        {"mpe_bend_range", "bend range"},  {"glide_ms", "ms"},
      {"pitch", "pitch"},           {"fx_shimmer_decay_s", "decay s"}, {"fx_tape_stop", "stop"},
  };
  for (const auto& c : cases) EXPECT_EQ(yorl_dest_short_name(row_of(c.row)), c.name) << c.row;
}

TEST(YorlMacroName, FirstTwoDistinctDestinationsOfTheMacro) {
  ParamMap p;
  ASSERT_TRUE(yorl_mod_apply(p, "macro1", "filter1_cutoff", 0.3, std::nullopt).ok());
  // A different row with the same short name: distinctness is judged by the text shown, so
  // "cutoff" is not repeated.
  ASSERT_TRUE(yorl_mod_apply(p, "macro1", "filter2_cutoff", 0.3, std::nullopt).ok());
  EXPECT_EQ(yorl_macro_name(p, 0), "cutoff");
  ASSERT_TRUE(yorl_mod_apply(p, "macro1", "fx_reverb_mix", 0.3, std::nullopt).ok());
  // A third distinct destination does not lengthen the name.
  ASSERT_TRUE(yorl_mod_apply(p, "macro1", "osc1_pos", 0.3, std::nullopt).ok());
  EXPECT_EQ(yorl_macro_name(p, 0), "cutoff + reverb");
  // Used only as a via: no name.
  ASSERT_TRUE(yorl_mod_apply(p, "lfo1", "pitch", 0.1, "macro2").ok());
  EXPECT_EQ(yorl_macro_name(p, 1), "");
  EXPECT_EQ(yorl_macro_name(p, 3), "");
}

TEST(YorlPatchSetRow, FollowsTheMergeRules) {
  ParamMap p;
  // Out-of-range values are clamped to the row's limit, here 32, rather than refused.
  yorl_patch_set_row(p, row_of("voices"), 40);
  EXPECT_EQ(p, (ParamMap{{"voices", 32}}));
  yorl_patch_set_row(p, row_of("osc1_pos"), kNaN);  // refused: nothing changes
  EXPECT_EQ(p, (ParamMap{{"voices", 32}}));
  // 12 is the default, and the map holds only values that differ from it, so the entry is erased.
  yorl_patch_set_row(p, row_of("voices"), 12);
  EXPECT_TRUE(p.empty());

  p = {{"mod7_src", 3}, {"mod7_dst", 4}, {"mod7_amt", 0.5}, {"mod7_via", 2}, {"mod8_src", 1}};
  // Slots count from 0, so 6 clears the mod7 rows, via included. Later slots keep their place
  // instead of moving up.
  yorl_mod_slot_clear(p, 6);
  EXPECT_EQ(p, (ParamMap{{"mod8_src", 1}}));
}

}  // namespace
}  // namespace vq
