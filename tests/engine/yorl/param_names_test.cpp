// Yorl parameters by name: merging into sparse maps, value texts, choice names and the sentences for
// names that do not exist.
#include "engine/yorl/param_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// Checks how Yorl parameter values reach a sparse name-to-value map and how text becomes a value.
// Numbers go through yorl_apply_params, which gives nothing on success and an error sentence
// otherwise; text goes through yorl_param_from_text by name or yorl_choice_from_text by row index.
// row_of supplies that index: it records a failure for an unknown name but still returns row 0, so
// the test runs on. The tests share no state, since each builds its own map or reads text without
// one.
size_t row_of(std::string_view name) {
  const auto r = yorl_param_index(name);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(0);
}

// Turns success into an empty string, so one comparison covers both outcomes: "" when the value
// was taken, the full sentence when it was refused. The map is changed in place and keeps what was
// merged.
std::string apply_error(ParamMap& map, std::string name, double v) {
  return yorl_apply_params(map, ParamMap{{std::move(name), v}}).value_or("");
}

TEST(YorlApplyParams, ClampsRoundsAndDropsDefaults) {
  const struct {
    const char* name;
    double value;
    std::optional<double> stored;  // none: the name is absent afterwards
  } cases[] = {
      {"filter1_cutoff", 20000, std::nullopt},  // the default
      {"filter1_cutoff", 25000, std::nullopt},  // clamped to the default
      {"filter1_cutoff", 5, 20},
      {"filter1_cutoff", 440.25, 440.25},  // continuous rows keep fractions
      {"voices", 12.4, std::nullopt},
      {"voices", 12.6, 13},
      {"voices", 2.5, 3},  // halves away from zero
      {"osc1_octave", -2.5, -3},
      {"osc1_table", 170, 162},
      {"mod1_src", -3, std::nullopt},
      {"mod1_dst", 255, 146},  // kept below the label count, not the row maximum
      {"mode", 2.6, 2},
      {"soft_clip", 0.2, 0},
      {"osc2_on", 0.7, 1},
  };
  for (const auto& c : cases) {
    // Starts from a value that no case expects. A default result must therefore erase the old
    // entry; merely skipping the write would leave 1234.5 behind and fail.
    ParamMap map{{c.name, 1234.5}};
    EXPECT_EQ(apply_error(map, c.name, c.value), "") << c.name;
    const auto it = map.find(c.name);
    if (c.stored) {
      // Has to stop the test here, because the next check dereferences the iterator.
      ASSERT_NE(it, map.end()) << c.name << " " << c.value;
      EXPECT_EQ(it->second, *c.stored) << c.name << " " << c.value;
    } else {
      EXPECT_EQ(it, map.end()) << c.name << " " << c.value;
    }
  }
}

TEST(YorlApplyParams, StopsAtTheFirstBadEntryInNameOrder) {
  ParamMap map;
  const ParamMap values{{"aaa_nothing", 1}, {"filter1_res", 0.5}, {"zzz", 2}};
  const auto err = yorl_apply_params(map, values);
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(map.empty());  // "aaa_nothing" comes first in byte order

  // The bad entry sits in the middle: filter1_res is merged before it, osc2_pos after it is not. A
  // failed merge is not rolled back, so callers can't take an error to mean an unchanged map.
  const ParamMap later{
      {"filter1_res", 0.5}, {"osc1_pos", std::numeric_limits<double>::quiet_NaN()}, {"osc2_pos", 0.5}};
  EXPECT_EQ(yorl_apply_params(map, later).value_or(""), "osc1_pos must be a finite number");
  EXPECT_EQ(map, (ParamMap{{"filter1_res", 0.5}}));
  // Infinity is refused like NaN and not clamped to the end of the range.
  EXPECT_EQ(apply_error(map, "level_db", -std::numeric_limits<double>::infinity()),
            "level_db must be a finite number");
}

TEST(YorlApplyParams, UnknownNamesGetCloseNamesOrSections) {
  // Ending used when no row name is close enough to suggest.
  const std::string sections =
      ". Sections: osc1-3_*, sub_*, noise_*, filter1-2_*, env1-4_*, lfo1-4_*, mod1-32_*, macro1-4, "
      "fx_<unit>_* "
      "(fx_params all=true lists everything)";
  ParamMap map;
  // Closeness is not spelling distance: two swapped letters already lose filter1_cutoff and lead
  // to the section list.
  EXPECT_EQ(apply_error(map, "fliter1_cutoff", 1), "Yorl has no parameter 'fliter1_cutoff'" + sections);
  EXPECT_EQ(apply_error(map, "xy_speed", 1), "Yorl has no parameter 'xy_speed'" + sections);
  EXPECT_EQ(apply_error(map, "cutoff", 1),
            "Yorl has no parameter 'cutoff'. Close: filter1_cutoff, filter2_cutoff, fx_filter_cutoff");
  // Folded containment: capitals and punctuation do not matter.
  EXPECT_EQ(apply_error(map, "Phaser-Stages", 1),
            "Yorl has no parameter 'Phaser-Stages'. Close: fx_phaser_stages");
  // No row name contains lfo1speed, so the suggestions are rows that share the lfo1_ start.
  EXPECT_EQ(
      apply_error(map, "lfo1_speed", 1),
      "Yorl has no parameter 'lfo1_speed'. Close: lfo1_shape, lfo1_rate, lfo1_sync, lfo1_retrig, lfo1_poly, "
      "lfo1_phase, lfo1_fade_ms, lfo1_smooth, lfo1_steps, lfo1_s2, lfo1_s3, lfo1_s4, lfo1_s5, lfo1_s6, "
      "lfo1_s7, lfo1_s8, lfo1_s9");
  // An empty folded name is in every row name: the first 24 rows are listed.
  const std::string empty = apply_error(map, "__", 1);
  // rfind with position 0 can match only at the start, so this is a prefix test. Together with the
  // ending below it pins both ends of the capped list without spelling out the middle.
  EXPECT_EQ(empty.rfind("Yorl has no parameter '__'. Close: level_db, voices, mode, ", 0), 0u) << empty;
  EXPECT_TRUE(empty.ends_with(", osc1_octave, osc1_semi")) << empty;
  EXPECT_TRUE(map.empty());
}

// The result has two layers: an empty optional means the name is unknown, a failed Result inside
// it means the name exists but the text does not fit.
TEST(YorlParamFromText, ReadsNumbersSwitchesAndChoices) {
  const struct {
    const char* name;
    const char* text;
    double value;
  } good[] = {
      {"osc1_on", "  Yes ", 1},        {"osc1_on", "OFF", 0},
      {"osc1_on", "true", 1},          {"osc1_on", "0", 0},
      {"filter1_cutoff", "1e3", 1000}, {"filter1_cutoff", " -2.5 ", -2.5},
      {"filter1_cutoff", "+.5", 0.5},  {"voices", "12", 12},
      {"mode", "legato", 2},           {"filter1_type", "Lowpass", 0},
      {"lfo1_sync", "1/4", 7},         {"lfo1_shape", "Saw", 2},
      {"sub_shape", "ramp", 2},        {"lfo1_sync", "2 bars", 2},
      {"osc1_warp", "PD", 8},          {"mod3_src", "mw", 12},
      {"mod3_dst", "cutoff", 33},      {"osc2_table", "basic shapes", 0},
      {"osc2_table", "user 3", 162},
  };
  // Values come back as read, without clamping: -2.5 is accepted for filter1_cutoff, although the
  // merge would raise it to 20. Choices come back as the index of their label.
  for (const auto& c : good) {
    const auto r = yorl_param_from_text(c.name, c.text);
    ASSERT_TRUE(r.has_value()) << c.name;
    ASSERT_TRUE(r->ok()) << c.name << " '" << c.text << "': " << r->error();
    EXPECT_EQ(r->value(), c.value) << c.name << " '" << c.text << "'";
  }
  // Words the later merge refuses are still read as numbers here.
  for (const char* word : {"inf", "-Infinity", "NaN"}) {
    const auto r = yorl_param_from_text("osc1_pos", word);
    ASSERT_TRUE(r.has_value() && r->ok()) << word;
    // NaN is not equal even to itself, so the three words share this check in place of a
    // comparison.
    EXPECT_FALSE(std::isfinite(r->value())) << word;
  }

  // A number has to fill the whole trimmed text, so a unit, a second sign or a hex prefix is
  // refused. Switches take 0 but not 1.0, as they match words and don't parse numbers.
  const struct {
    const char* name;
    const char* text;
    const char* sentence;
  } bad[] = {
      {"osc1_on", "1.0", "osc1_on is on/off"},
      {"osc1_on", "maybe", "osc1_on is on/off"},
      {"filter1_cutoff", "300 Hz", "filter1_cutoff needs a number"},
      {"filter1_cutoff", "", "filter1_cutoff needs a number"},
      {"filter1_cutoff", "+-3", "filter1_cutoff needs a number"},
      {"filter1_cutoff", "0x10", "filter1_cutoff needs a number"},
      {"filter1_cutoff", "nan(1)", "filter1_cutoff needs a number"},
  };
  for (const auto& c : bad) {
    const auto r = yorl_param_from_text(c.name, c.text);
    ASSERT_TRUE(r.has_value() && !r->ok()) << c.name << " '" << c.text << "'";
    EXPECT_EQ(r->error(), c.sentence);
  }
  // Names must match exactly, capitals included, unlike the texts.
  EXPECT_FALSE(yorl_param_from_text("Level_db", "1").has_value());
  EXPECT_FALSE(yorl_param_from_text("", "1").has_value());
}

// Several spellings may lead to one index: saw_down and rampdown both give 3, and lad is enough
// for ladder because just one label fits.
TEST(YorlChoiceFromText, AliasesAndUniquePartialMatches) {
  const struct {
    const char* row;
    const char* text;
    double index;
  } cases[] = {
      {"filter2_type", "hpf", 2},    {"filter1_type", "lowpass24", 1}, {"filter1_type", "Vowel", 9},
      {"filter1_type", "ladder", 7}, {"filter1_type", "lad", 7},       {"lfo2_shape", "S&H", 5},
      {"lfo2_shape", "tri", 1},      {"lfo2_shape", "saw_down", 3},    {"lfo2_shape", "rampdown", 3},
      {"lfo1_sync", "free", 0},      {"fx_gate_rate", "bar", 3},       {"fx_pump_rate", "4 bars", 1},
      {"mod1_via", "pressure", 11},  {"mod1_src", "AmpEnv", 1},        {"osc3_warp_src", "osc3", 2},
      {"mod1_dst", "vibrato", 45},   {"mod1_dst", "Level", 46},        {"mod1_dst", "shimmer_decay", 116},
      {"osc1_warp", "bend", 2},      {"osc1_warp", "am", 7},           {"fx_dist_type", "bit", 5},
  };
  for (const auto& c : cases) {
    const Result<double> r = yorl_choice_from_text(row_of(c.row), c.text);
    ASSERT_TRUE(r.ok()) << c.row << " '" << c.text << "': " << r.error();
    EXPECT_EQ(*r, c.index) << c.row << " '" << c.text << "'";
  }
}

// The help depends on the row and the text. Short label lists are written out, mod destinations
// and wavetables point to a listing command, and a text that fits several labels of a long list
// gets those labels, as osc1_w does.
TEST(YorlChoiceFromText, SentencesNameTheRowAndWhatItTakes) {
  // Used for both 16 and the empty text. 16 occurs in 1/16d, 1/16 and 1/16t, yet the answer is the
  // whole list and not those three.
  const std::string sync_labels =
      "off, 4/1, 2/1, 1/1, 1/2, 1/2t, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16d, 1/16, 1/16t, 1/32";
  const struct {
    const char* row;
    const char* text;
    std::string sentence;
  } cases[] = {
      {"lfo1_sync", "16", "'16' is not a choice for lfo1_sync. Use one of: " + sync_labels},
      {"lfo1_sync", "", "'' is not a choice for lfo1_sync. Use one of: " + sync_labels},
      // The shape family turns "saw" into saw_up, which the pump's shapes do not hold.
      {"fx_pump_shape", "saw",
       "'saw' is not a choice for fx_pump_shape. Use one of: sidechain, hard, swell, reverse, offbeat, chop, "
       "tremolo"},
      {"sub_shape", "zig", "'zig' is not a choice for sub_shape. Use one of: sine, triangle, saw, square"},
      {"mod5_dst", "wobble", "'wobble' is not a choice for mod5_dst. See fx_params with all=true"},
      {"osc2_table", "nothing like it", "'nothing like it' is not a choice for osc2_table. See synth_tables"},
      {"osc1_table", "Drift",
       "'Drift' is not a choice for osc1_table. Use one of: Drift A, Drift B, Drift C, "
       "Glass Drift, Deep Drift"},
      {"mod1_dst", "osc1_w", "'osc1_w' is not a choice for mod1_dst. Use one of: osc1_width, osc1_warp_amt"},
  };
  for (const auto& c : cases) {
    const Result<double> r = yorl_choice_from_text(row_of(c.row), c.text);
    ASSERT_FALSE(r.ok()) << c.row << " '" << c.text << "'";
    EXPECT_EQ(r.error(), c.sentence);
  }
}

}  // namespace
}  // namespace vq
