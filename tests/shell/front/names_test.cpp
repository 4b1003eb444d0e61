// Parameter ids, display names, module paths, choice labels and the UTF-8 helpers behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clap-plugins/src/param_table.h"
#include "engine/util/text.h"

namespace vq {
namespace {

// Computes the same hash in 64-bit arithmetic with explicit remainders, so it shares no
// wrap-around behaviour with a 32-bit version. Before each multiplication h is below 2^32 and the
// prime is below 2^25, so the product cannot overflow. The last remainder, by 2^31, is what clears
// bit 31.
uint32_t fnv1a_reference(std::string_view s) {
  uint64_t h = 2166136261u;
  for (unsigned char c : s) h = ((h ^ c) * 16777619u) % 4294967296u;
  return static_cast<uint32_t>(h % 2147483648u);
}

TEST(ParamId, KnownValuesAndBit31) {
  // An empty name leaves just the FNV start value with bit 31 cleared: 2166136261 - 2147483648 =
  // 18652613.
  EXPECT_EQ(param_id(""), 18652613u);
  // The id of the shell's own sidechain switch, pinned as a number because tables_test.cpp expects
  // the same value in the built tables.
  EXPECT_EQ(param_id("sc_external"), 9333635u);
  // A name whose plain FNV-1a has bit 31 set must come back with it cleared.
  bool saw_high_bit = false;
  for (const char* name : {"a", "b", "threshold_db", "ratio", "osc1_table", "b24_dyn_range", "\xc3\xa9"}) {
    const uint32_t id = param_id(name);
    EXPECT_LT(id, 0x80000000u) << name;
    EXPECT_EQ(id, fnv1a_reference(name)) << name;
    uint32_t full = 2166136261u;
    // Plain 32-bit FNV-1a without the clearing step. The bytes have to be unsigned: a signed 0xC3
    // would be sign-extended and flip the upper 24 bits too, which the last sample name would
    // show.
    for (unsigned char c : std::string_view(name)) full = (full ^ c) * 16777619u;
    saw_high_bit = saw_high_bit || (full & 0x80000000u) != 0;
  }
  // Without at least one such name, the range check above would pass even if param_id never
  // cleared the bit.
  EXPECT_TRUE(saw_high_bit) << "the sample names should exercise the cleared bit";
}

TEST(DisplayName, Table) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // A unit is dropped only as the last word, and only when another word is left: "decay_s" gives
  // "Decay", but "s" stays "S" and "ms_hz_level" keeps all three words. Digits make a different
  // word, so "lfo1_s1" keeps its S1. Empty pieces between underscores vanish, known abbreviations
  // go to full capitals, and the other words get just their first character raised, which may be
  // more than one byte long.
  const Case cases[] = {
      {"threshold_db", "Threshold"},
      {"attack_ms", "Attack"},
      {"tune_st", "Tune"},
      {"lfo1_fade_ms", "LFO1 Fade"},
      {"lfo1_s1", "LFO1 S1"},
      {"env1_attack_ms", "ENV1 Attack"},
      {"fx_eq_mid_db", "FX EQ Mid"},
      {"eq_mid1_q", "EQ Mid1 Q"},
      {"key_hpf_hz", "Key HPF"},
      {"osc1_table", "OSC1 Table"},
      {"b1_type", "B1 Type"},
      {"db", "Db"},
      {"", ""},
      {"s", "S"},
      {"decay_s", "Decay"},
      {"q_strength_pct", "Q Strength"},
      {"ms_hz_level", "Ms Hz Level"},
      {"__a__b_", "A B"},
      {"___", ""},
      {"adsr_bpm_sc", "ADSR BPM SC"},
      {"mix", "Mix"},
      {"fx_comp_ratio", "FX Comp Ratio"},
      {"\xc3\xa9t\xc3\xa9_level", "\xc3\x89t\xc3\xa9 Level"},  // été -> Été
      {"\xc3\x9f_x", "SS X"},                                  // ß upper-cases to two letters
      {"\xc5\x82\xc3\xb3"
       "d\xc5\xba",
       "\xc5\x81\xc3\xb3"
       "d\xc5\xba"},                     // łódź -> Łódź
      {"\xce\xb1lpha", "\xce\x91lpha"},  // Greek alpha
      {"9lives", "9lives"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_name_of(c.name), c.expected) << c.name;
}

TEST(ModuleOf, Table) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // The module is the text before the first underscore, or the whole name if there is none. Only
  // the exact first word "fx" takes a second piece: "fx_comp_ratio" gives "fx/comp", while "fxa_b"
  // gives just "fxa". With nothing after the underscore, "fx_" still yields the slash, and a
  // leading underscore yields an empty module.
  const Case cases[] = {
      {"fx_comp_ratio", "fx/comp"},
      {"fx_reverb", "fx/reverb"},
      {"fx_", "fx/"},
      {"fx", "fx"},
      {"osc1_level", "osc1"},
      {"b3_gain", "b3"},
      {"level_db", "level"},
      {"voicing", "voicing"},
      {"_x", ""},
      {"fxa_b", "fxa"},
  };
  for (const auto& c : cases) EXPECT_EQ(module_of(c.name), c.expected) << c.name;
}

TEST(StepKind, ByUnit) {
  struct Case {
    const char* device;
    const char* unit;
    StepKind expected;
  };
  // Units are matched exactly, so "Band" and "oct." fall through to Continuous like an unknown or
  // empty unit. The device matters only for moravel, which has its own set: there "st" is stepped
  // and "voices" and "note" are continuous, the reverse of the other devices, while "enum" and
  // "bool" mean the same everywhere.
  const Case cases[] = {
      {"eq", "band", StepKind::Stepped},
      {"kottel", "voices", StepKind::Stepped},
      {"delay", "oct", StepKind::Stepped},
      {"x", "slot", StepKind::Stepped},
      {"x", "steps", StepKind::Stepped},
      {"x", "notes", StepKind::Stepped},
      {"tune", "note", StepKind::Stepped},
      {"x", "bands", StepKind::Stepped},
      {"x", "stages", StepKind::Stepped},
      {"retro", "bits", StepKind::Stepped},
      {"pellam", "int", StepKind::Stepped},
      {"x", "bool", StepKind::Bool},
      {"x", "enum", StepKind::Choice},
      {"x", "", StepKind::Continuous},
      {"x", "st", StepKind::Continuous},
      {"x", "Band", StepKind::Continuous},
      {"x", "dB", StepKind::Continuous},
      {"x", "oct.", StepKind::Continuous},
      {"moravel", "st", StepKind::Stepped},
      {"moravel", "steps", StepKind::Stepped},
      {"moravel", "voices", StepKind::Continuous},
      {"moravel", "note", StepKind::Continuous},
      {"moravel", "enum", StepKind::Choice},
      {"moravel", "bool", StepKind::Bool},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unit_step_kind(c.device, c.unit), c.expected) << c.device << " / '" << c.unit << "'";
}

using Labels = std::optional<std::vector<std::string>>;

TEST(ChoiceLabels, ParsedFromHelpTexts) {
  struct Case {
    const char* help;
    double min, max;
    Labels expected;
  };
  // Numbered lists are read by looking for the next expected number, starting at the rounded
  // minimum. In "0 a, 2 c, 1 b" over 0 to 1, the 2 is passed over while 1 is awaited, so the
  // result is a, b. The parse counts only if it ends with one label for each value, max - min + 1
  // of them; one too few, one too many or an empty one gives nullopt for the whole list, never a
  // partial result.
  const Case cases[] = {
      {"0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt", 0, 7,
       std::vector<std::string>{"bell", "low shelf", "high shelf", "low cut", "high cut", "notch",
                                "band-pass", "tilt"}},
      {"0 off, 1 1/8, 2 1/16, 3 1/32, 4 1/8 triplet, 5 1/16 triplet", 0, 5,
       std::vector<std::string>{"off", "1/8", "1/16", "1/32", "1/8 triplet", "1/16 triplet"}},
      // A comma inside a parenthesis leaves an unnumbered piece between numbered ones.
      {"0 clean (soft, warm); 1 crunch (mid gain); 2 lead", 0, 2,
       std::vector<std::string>{"clean", "crunch", "lead"}},
      // A lead-in before the first label is read past.
      {"mode: 0 = stereo; 1 = mid/side", 0, 1, std::vector<std::string>{"stereo", "mid/side"}},
      {"round robins: 0 cycle in order, 1 random (never the same twice in a row)", 0, 1,
       std::vector<std::string>{"cycle in order", "random"}},
      // A sentence ends a piece before the next number, and a colon ends the label's name.
      {"0 live: no added latency, for tracking through it. 1 mix: looks ahead 10-20 ms", 0, 1,
       std::vector<std::string>{"live", "mix"}},
      // A sentence after the last label is no part of it.
      {"oversampling: 0 off (the original sound), 1 2x, 2 4x. Takes out the fizz; adds 1 ms", 0, 2,
       std::vector<std::string>{"off", "2x", "4x"}},
      // Labels in quotes lose them.
      {"playback heads: 0 '1', 1 '2', 2 '1+2' (multiples of the time)", 0, 2,
       std::vector<std::string>{"1", "2", "1+2"}},
      // Numbering starts at the minimum.
      {"cycle length: 1 = 4 bars, 2 = 2 bars, 3 = 1 bar", 1, 3,
       std::vector<std::string>{"4 bars", "2 bars", "1 bar"}},
      {"tonic: 0 C, 1 C#/Db, 2 D ... 9 A, 10 Bb, 11 B", 0, 11, std::nullopt},  // a gap in the list
      {"16-step pattern: 0 eighths, 1 sixteenths", 0, 1, std::vector<std::string>{"eighths", "sixteenths"}},
      // Lists without numbers: items after the lead-in, parentheses and a closing sentence left out.
      {"synth wave: saw, square, pulse (narrow, reedy), super (five saws)", 0, 3,
       std::vector<std::string>{"saw", "square", "pulse", "super"}},
      {"what speaks: synth (the built-in one) or sidechain (another track)", 0, 1,
       std::vector<std::string>{"synth", "sidechain"}},
      {"stacked: unison, fifth, open. Triads are built from the key", 0, 2,
       std::vector<std::string>{"unison", "fifth", "open"}},
      {"major, minor, major_pentatonic", 0, 2,
       std::vector<std::string>{"major", "minor", "major pentatonic"}},
      {"what to do: keep the first one, then the others", 0, 1, std::nullopt},  // descriptions, not names
      {"0 = stereo; 1 = mid/side", 0, 1, std::vector<std::string>{"stereo", "mid/side"}},
      {"0: a;1:b", 0, 1, std::vector<std::string>{"a", "b"}},
      {"fretted: 0 = the player picks strings; 1..N = every note on that string (1 = highest string)", 0, 8,
       std::nullopt},
      {"0 a, 1 b", 0, 70, std::nullopt},                            // too many values to be described
      {"0 a, 1 b", 1, 2, std::nullopt},                             // value 2 undescribed
      {"0 a, 1 b", 0, 2, std::nullopt},                             // one value undescribed
      {"0 a, 1 b, 2 c", 0, 1, std::nullopt},                        // more labels than values
      {"0 a, 1 (x), 2 c", 0, 2, std::nullopt},                      // an empty label spoils the parse
      {"0 a, 2 c, 1 b", 0, 1, std::vector<std::string>{"a", "b"}},  // out-of-order numbers are skipped
      {"0 a, 1 b", 0.4, 1.4, std::vector<std::string>{"a", "b"}},   // bounds are rounded
      {"0 a", 0, 0, std::nullopt},
      {"", 0, 1, std::nullopt},
  };
  // Compares optionals, so "no labels" and an empty list of labels would count as different
  // results.
  for (const auto& c : cases)
    EXPECT_EQ(parse_choice_labels(c.help, c.min, c.max), c.expected)
        << c.help << " [" << c.min << ", " << c.max << "]";
}

TEST(ChoiceLabels, KeysNameTheirPitchClasses) {
  // One spelling for each pitch class, sharps and flats mixed, with C at value 0.
  const Labels names =
      std::vector<std::string>{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  // The name has to be "key" or end in "_key", which "monkey" does not, and the range has to cover
  // all twelve values: 0 to 6 is refused even for "key".
  EXPECT_EQ(key_choice_labels("key", 0, 11), names);
  EXPECT_EQ(key_choice_labels("scale_key", 0, 11), names);
  EXPECT_EQ(key_choice_labels("key", 0, 6), std::nullopt);
  EXPECT_EQ(key_choice_labels("keys", 0, 11), std::nullopt);
  EXPECT_EQ(key_choice_labels("monkey", 0, 11), std::nullopt);
}

// For yorl the answer comes from the name for the oscillator table and from the position for two
// blocks, 417 to 421 and 436 to 440. Both ends of each block and their outer neighbours are
// checked. Because the blocks are fixed positions, inserting a parameter before them in the yorl
// list would move the flag onto other parameters.
TEST(NeedsMainThread, OnlyYorlTablesAndRackReverbAndComp) {
  EXPECT_TRUE(param_needs_main_thread("yorl", "osc1_table", 12));
  EXPECT_TRUE(param_needs_main_thread("yorl", "anything", 417));
  EXPECT_TRUE(param_needs_main_thread("yorl", "anything", 421));
  EXPECT_TRUE(param_needs_main_thread("yorl", "anything", 436));
  EXPECT_TRUE(param_needs_main_thread("yorl", "anything", 440));
  EXPECT_FALSE(param_needs_main_thread("yorl", "anything", 416));
  EXPECT_FALSE(param_needs_main_thread("yorl", "anything", 422));
  EXPECT_FALSE(param_needs_main_thread("yorl", "anything", 435));
  EXPECT_FALSE(param_needs_main_thread("yorl", "anything", 441));
  EXPECT_FALSE(param_needs_main_thread("yorl", "anything", 600));
  EXPECT_FALSE(param_needs_main_thread("yorl", "table_mix", 3));
  // Name and position would each qualify on yorl, so this shows that the device is checked too.
  EXPECT_FALSE(param_needs_main_thread("moravel", "osc1_table", 418));
}

TEST(Unicode, UpperFirstAndCut) {
  // U+0149 has no single capital: it becomes two characters, U+02BC and N. The x after it stays
  // small, since only the first character is raised.
  EXPECT_EQ(upper_first_unicode("\xc5\x89x"), "\xca\xbcNx");
  // Cutting never splits a sequence: "aé€" is 1 + 2 + 3 bytes.
  const std::string s = "a\xc3\xa9\xe2\x82\xac";
  // Characters begin at bytes 0, 1 and 3 and the text ends at 6, so those are the only lengths
  // allowed. A limit of 2 falls inside the é and goes back to 1; 4 and 5 fall inside the € and go
  // back to 3; 7 is past the end and gives the full length.
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6};
  for (size_t max = 0; max < 8; ++max) EXPECT_EQ(utf8_cut_length(s, max), expected[max]) << max;
}

}  // namespace
}  // namespace vq
