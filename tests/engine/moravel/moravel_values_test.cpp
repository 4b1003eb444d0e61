// Reading Moravel values from texts, applying maps with their sentences, the state text and the step
// pattern text.
#include "engine/moravel/moravel_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"

namespace vq {
namespace {

// The result is dereferenced without a check, so `name` must be spelled as in the parameter table.
size_t row(const char* name) { return *moravel_param_index(name); }

TEST(MoravelValues, ChoiceTextsFindTheirLabels) {
  // `index` is the label's position from 0, which a bare number is not: "1" means the label -1 for
  // sub_octave, at 0, and full tracking for keytrack, at 3. Short names depend on the row as well:
  // "key" is 3 for keytrack but 8 for mod1_src. Case, spaces and dashes make no difference in "1/8
  // D" or "up-down".
  const struct {
    const char* row;
    const char* text;
    size_t index;
  } cases[] = {
      {"slope", "24", 3},           {"slope", "24 dB", 3},
      {"slope", "4pole", 3},        {"slope", "12dB", 1},
      {"sub_octave", "1", 0},       {"sub_octave", "-1", 0},
      {"sub_octave", "2", 1},       {"sub_octave", "-2", 1},
      {"keytrack", "on", 3},        {"keytrack", "1", 3},
      {"keytrack", "100", 3},       {"keytrack", "key", 3},
      {"keytrack", "13", 1},        {"keytrack", "1/3", 1},
      {"keytrack", "0", 0},         {"keytrack", "Two Thirds", 2},
      {"mod1_src", "mw", 9},        {"mod1_src", "fenv", 4},
      {"mod1_src", "key", 8},       {"mod1_dst", "filter", 3},
      {"mod1_dst", "osc2", 2},      {"lfo1_shape", "S&H", 5},
      {"lfo1_shape", "random", 5},  {"lfo1_shape", "Sample & Hold", 5},
      {"arp_mode", "random", 4},    {"arp_mode", "up-down", 2},
      {"arp_mode", "as played", 3}, {"lfo1_shape", "ramp", 2},
      {"osc1_wave", "ramp", 2},     {"lfo1_shape", "Saw Up", 2},
      {"lfo2_sync", "free", 0},     {"delay_sync", "1/8 D", 8},
      {"osc1_wave", "pwm", 6},      {"mod1_dst", "pwm", 6},
      {"osc1_octave", "8'", 2},     {"voicing", "paraphonic", 1},
      {"glide_curve", "lin", 0},    {"priority", "Highest", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " <- " + c.text);
    Result<size_t> r = moravel_choice_index(row(c.row), c.text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.index);
  }
}

TEST(MoravelValues, ChoiceFailuresListTheLabels) {
  // A number between the labels is refused, not moved to the nearest one, and a row that holds a
  // plain number has its own sentence.
  const struct {
    const char* row;
    const char* text;
    const char* sentence;
  } cases[] = {
      {"slope", "20", "'20' is not a choice for slope. Use one of: 6, 12, 18, 24"},
      {"sub_octave", "0", "'0' is not a choice for sub_octave. Use one of: -1, -2"},
      {"osc3_wave", "variable",
       "'variable' is not a choice for osc3_wave. Use one of: triangle, sharktooth, saw, square, wide_pulse, "
       "narrow_pulse"},
      {"cutoff", "high", "'cutoff' is a number, not a named choice"},
  };
  for (const auto& c : cases) {
    Result<size_t> r = moravel_choice_index(row(c.row), c.text);
    ASSERT_FALSE(r) << c.row;
    EXPECT_EQ(r.error(), c.sentence);
  }
}

TEST(MoravelValues, ParamFromTextReadsSwitchesChoicesAndNumbers) {
  // A unit after the number is dropped and does not scale it, so "2 kHz" reads as 2. A percent
  // sign is not taken as a unit, and "inf" is refused. For a choice row the text is looked up
  // among the labels first to last, so "12dB" gives position 1 for slope, while "-6dB" gives -6
  // for level_db.
  const struct {
    const char* name;
    const char* text;
    double value;  // NaN: fails with `sentence`
    const char* sentence;
  } cases[] = {
      {"osc2_sync", "Yes", 1, ""},
      {"osc2_sync", "off", 0, ""},
      {"osc2_sync", "maybe", NAN, "osc2_sync is on/off"},
      {"cutoff", " 880 hz ", 880, ""},
      {"level_db", "-6dB", -6, ""},
      {"delay_ms", "350ms", 350, ""},
      {"cutoff", "2 kHz", 2, ""},
      {"cutoff", "1.5e3", 1500, ""},
      {"cutoff", "+20", 20, ""},
      {"cutoff", "inf", NAN, "cutoff needs a number"},
      {"mix_osc1", "50%", NAN, "mix_osc1 needs a number"},
      {"level_db", "loud", NAN, "level_db needs a number"},
      {"slope", "12dB", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " <- " + c.text);
    // There are two layers: the optional is empty for an unknown name, and the Result inside it
    // fails when the name is known but the text cannot be read.
    std::optional<Result<double>> r = moravel_param_from_text(c.name, c.text);
    ASSERT_TRUE(r.has_value());
    // NaN is unequal even to itself, so the marker has to be tested with isnan.
    if (std::isnan(c.value)) {
      ASSERT_FALSE(*r);
      EXPECT_EQ(r->error(), c.sentence);
    } else {
      ASSERT_TRUE(*r) << r->error();
      EXPECT_EQ(**r, c.value);
    }
  }
  EXPECT_FALSE(moravel_param_from_text("cutof", "500").has_value());
}

TEST(MoravelValues, ApplyClampsRoundsAndStopsAtTheFirstFault) {
  ParamMap target;
  // 50000 is cut to the cutoff's upper limit. Whole-number rows round halves away from zero, so
  // -2.5 becomes -3, where floor(x + 0.5) would give -2. tune is continuous and keeps 3.25.
  ASSERT_TRUE(moravel_apply_params(
      target,
      {{"cutoff", 50000}, {"osc1_semi", 2.5}, {"osc2_semi", -2.5}, {"bass_comp", 0.6}, {"tune", 3.25}}));
  EXPECT_EQ(target["cutoff"], 20000);
  EXPECT_EQ(target["osc1_semi"], 3);
  EXPECT_EQ(target["osc2_semi"], -3);
  EXPECT_EQ(target["bass_comp"], 1);
  EXPECT_EQ(target["tune"], 3.25);

  // NaN needs a check of its own, because every ordered comparison with it is false and a clamp by
  // comparisons would let it through.
  Result<bool> nan = moravel_apply_params(target, {{"tune", std::numeric_limits<double>::quiet_NaN()}});
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error(), "tune must be a finite number");

  // "zzz" sorts after "cutoff": the valid entry is stored before the failure.
  ParamMap partial;
  // Applying a map is not all or nothing: a caller that needs the old values after a failure has
  // to keep a copy.
  Result<bool> r = moravel_apply_params(partial, {{"cutoff", 500}, {"zzz", 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(partial["cutoff"], 500);
}

TEST(MoravelValues, UnknownNamesNameWhatComesClosest) {
  // "attack" and "cutof" are parts of the names they suggest. "note" lists step 2 before step 10,
  // which is not alphabetical order. When nothing resembles the name, as with "xyz", the sections
  // are listed instead.
  const struct {
    const char* name;
    const char* sentence;
  } cases[] = {
      {"attack", "Moravel has no parameter 'attack'. Close: fenv_attack_ms, aenv_attack_ms"},
      {"cutof", "Moravel has no parameter 'cutof'. Close: cutoff"},
      {"note",
       "Moravel has no parameter 'note'. Close: seq_s1_note, seq_s2_note, seq_s3_note, seq_s4_note, "
       "seq_s5_note, "
       "seq_s6_note, seq_s7_note, seq_s8_note, seq_s9_note, seq_s10_note, seq_s11_note, seq_s12_note, "
       "seq_s13_note, seq_s14_note, seq_s15_note, seq_s16_note"},
      {"seq_s17_note",
       "Moravel has no parameter 'seq_s17_note'. Close: seq_on, seq_rate, seq_length, seq_gate, seq_swing, "
       "seq_latch"},
      {"lfo_rate",
       "Moravel has no parameter 'lfo_rate'. Close: lfo1_shape, lfo1_rate, lfo1_sync, lfo1_retrig, "
       "lfo2_shape, "
       "lfo2_rate, lfo2_sync, lfo2_retrig"},
      {"xyz",
       "Moravel has no parameter 'xyz'. Sections: osc1-3_*, osc2_sync, osc3_lfo, sub_*, noise_type, mix_*, "
       "feedback, cutoff, resonance, slope, drive, keytrack, env_amount, fenv_*, aenv_*, lfo1-2_*, mod1-6_*, "
       "glide_*, voicing, arp_*, seq_*, out_drive, delay_*, spring_*"},
  };
  for (const auto& c : cases) {
    ParamMap target;
    Result<bool> r = moravel_apply_params(target, {{c.name, 1.0}});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.sentence);
  }
}

TEST(MoravelValues, DefaultsMapHoldsEveryRow) {
  const ParamMap d = moravel_default_params();
  // The presets test expects the same 195 rows in each preset, so adding a parameter changes both
  // numbers.
  ASSERT_EQ(d.size(), 195u);
  EXPECT_EQ(d.at("cutoff"), 1200);
  // Row 1 of the modulation starts out in use, so new connections begin at row 2.
  EXPECT_EQ(d.at("mod1_amount"), 0.02);
  EXPECT_EQ(d.at("seq_s16_on"), 1);
}

TEST(MoravelPattern, TokensGiveStepsWithTheirFlags) {
  Result<std::vector<SeqStep>> p = moravel_parse_pattern("0 0! 12/ 0 r 0 3! 0 0/ 12 r 7 0 0! r 10/");
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->size(), 16u);
  EXPECT_TRUE((*p)[1].accent);
  // The fields are note, on, tie, accent and glide, so "12/" sets the first, second and last.
  EXPECT_EQ((*p)[2], (SeqStep{12, true, false, false, true}));
  EXPECT_FALSE((*p)[4].on);
  EXPECT_EQ((*p)[15], (SeqStep{10, true, false, false, true}));

  // Notes are limited to -24 to 24, and a number too large for a 32-bit integer still ends at 24
  // instead of wrapping or failing. A rest has note 0 and keeps its accent, as "r!" shows.
  const struct {
    const char* token;
    SeqStep step;
  } singles[] = {
      {"7~", {7, true, true, false, false}},     {"r!", {0, false, false, true, false}},
      {"0!/~", {0, true, true, true, true}},     {"+5", {5, true, false, false, false}},
      {"30", {24, true, false, false, false}},   {"-40", {-24, true, false, false, false}},
      {"rest", {0, false, false, false, false}}, {"99999999999", {24, true, false, false, false}},
  };
  for (const auto& c : singles) {
    Result<std::vector<SeqStep>> one = moravel_parse_pattern(c.token);
    ASSERT_TRUE(one) << c.token << ": " << one.error();
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front(), c.step) << c.token;
  }
}

TEST(MoravelPattern, BadPatternsSayWhy) {
  // Flags or a sign need digits beside them, and fractions are refused. The good "0 " in front
  // shows that the sentence quotes the faulty token, not the whole pattern.
  for (const char* token : {"x", "1.5", "!", "12a", "--3", "+"}) {
    Result<std::vector<SeqStep>> r = moravel_parse_pattern(std::string("0 ") + token);
    ASSERT_FALSE(r) << token;
    EXPECT_EQ(r.error(),
              std::string("'") + token +
                  "' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / "
                  "glide, ~ tie");
  }
  for (const char* blank : {"", "  \t "}) {
    Result<std::vector<SeqStep>> r = moravel_parse_pattern(blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the pattern is empty");
  }
  // Seventeen steps, one over the limit: the pattern is refused, not cut short.
  Result<std::vector<SeqStep>> r = moravel_parse_pattern("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "a pattern has at most 16 steps");
}

TEST(MoravelPattern, WrittenStepsReadBack) {
  // Step 14 starts with a note and switched off, so that the 12-step pattern has something old to
  // clear.
  ParamMap m = {{"seq_s14_note", 5.0}, {"seq_s14_on", 0.0}, {"cutoff", 300.0}};
  moravel_write_steps(m, *moravel_parse_pattern("0 12 7 0 15 12 7 3 0 12 7 0"));
  EXPECT_EQ(m["seq_length"], 12);
  EXPECT_EQ(m["seq_s5_note"], 15);
  // Steps past the pattern go back to their defaults; other rows stay.
  EXPECT_EQ(m["seq_s14_note"], 0);
  // operator[] gives 0 for a missing row, so a 1 here proves that the row was written with its
  // default and not erased.
  EXPECT_EQ(m["seq_s14_on"], 1);
  EXPECT_EQ(m["cutoff"], 300);
  const std::vector<SeqStep> back = moravel_seq_steps(&m);
  ASSERT_EQ(back.size(), 12u);
  EXPECT_EQ(back[4].note, 15);

  // Without a map the steps come from the defaults, at the full length of 16.
  EXPECT_EQ(moravel_seq_steps(nullptr).size(), 16u);
  // The length is rounded, then held to 1 to 16: 0.4 becomes 0 and is raised to 1, and 2.5 becomes
  // 3. NaN gives 1.
  const struct {
    double length;
    size_t steps;
  } lengths[] = {{0.4, 1}, {20, 16}, {2.5, 3}, {NAN, 1}};
  for (const auto& c : lengths) {
    const ParamMap l = {{"seq_length", c.length}};
    EXPECT_EQ(moravel_seq_steps(&l).size(), c.steps) << c.length;
  }
  // Notes round halves away from zero, as in moravel_apply_params, but a switch at exactly 0.5
  // counts as off.
  const ParamMap rounding = {
      {"seq_length", 3}, {"seq_s1_note", 3.5}, {"seq_s2_note", -2.5}, {"seq_s3_on", 0.5}};
  const std::vector<SeqStep> r = moravel_seq_steps(&rounding);
  EXPECT_EQ(r[0].note, 4);
  EXPECT_EQ(r[1].note, -3);
  EXPECT_FALSE(r[2].on);
}

TEST(MoravelState, PresetNameTextRoundTrips) {
  // Any fault in the text gives no name, even if "preset" itself could be read: a repeated key, a
  // trailing comma, text after the object, bytes that are not UTF-8, or a number like 1e400 that
  // overflows a double. Integers beyond 64 bits are accepted, and a "preset" inside a nested
  // object is ignored.
  const struct {
    std::optional<std::string> text;
    std::optional<std::string> name;
  } cases[] = {
      {R"({"preset":"Rubber Funk"})", "Rubber Funk"},
      {R"({"other":1,"preset":"X"} )", "X"},
      {R"({"preset":null})", std::nullopt},
      {"{}", std::nullopt},
      {"not json", std::nullopt},
      {R"({"preset":3})", std::nullopt},
      {R"({"preset":"A","preset":"B"})", std::nullopt},
      {R"({"preset":"A"} x)", std::nullopt},
      {R"(["preset"])", std::nullopt},
      {R"({"a":{"preset":3,"b":[1,{"c":null}]},"preset":"Deep"})", "Deep"},
      {R"({"preset":"A","preset":null})", std::nullopt},
      {R"({"preset":{"name":"A"}})", std::nullopt},
      {"{\"preset\":\"bad \xC3\"}", std::nullopt},
      {R"({"preset":"caf\u00e9"})", "caf\xC3\xA9"},
      {R"({"preset":"A",})", std::nullopt},
      {R"(  {"preset":"A"})", "A"},
      {R"({"x":[1e400],"preset":"A"})", std::nullopt},
      {"{\"x\xff\":1,\"preset\":\"A\"}", std::nullopt},
      {R"({"x":[18446744073709551616,-9223372036854775809],"preset":"A"})", "A"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(moravel_state_preset(c.text), c.name) << c.text.value_or("(none)");
  EXPECT_EQ(moravel_state_json("Rubber Funk"), R"({"preset":"Rubber Funk"})");
  // The quotes must be escaped on writing, or the text would end early and read back as no name.
  EXPECT_EQ(moravel_state_preset(moravel_state_json("say \"hi\"")), "say \"hi\"");
  EXPECT_FALSE(moravel_state_json(std::nullopt).has_value());
}

}  // namespace
}  // namespace vq
