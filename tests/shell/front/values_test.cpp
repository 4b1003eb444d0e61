// The value rule, MIDI mapping, value texts and text reading, on small hand-made parameter tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "clap-plugins/src/param_table.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/param_taper.h"

namespace vq {
namespace {

// Builds one table row by hand. The id is derived from the name through param_id, so two rows with
// the same name would share an id. Leaving choices out is not a mistake in a Choice row: the text
// tests use that to reach the form without labels, where the number itself is shown.
ParamInfo param(const char* name, const char* unit, double min, double max, double def, StepKind step,
                std::optional<std::vector<std::string>> choices = std::nullopt) {
  ParamInfo p;
  p.name = name;
  p.display_name = display_name_of(name);
  p.unit = unit;
  p.min = min;
  p.max = max;
  p.def = def;
  p.id = param_id(name);
  p.step = step;
  p.choices = std::move(choices);
  return p;
}

// Fills by_id from the moved list, so the loop has to read t.params and not the emptied argument.
// emplace keeps the first entry on a repeated id, so a second row of the same name would stay in
// params but not be found by id.
ParamTable table_of(std::vector<ParamInfo> params, const char* device = "test") {
  ParamTable t;
  t.device_id = device;
  t.params = std::move(params);
  for (size_t i = 0; i < t.params.size(); ++i) t.by_id.emplace(t.params[i].id, static_cast<uint32_t>(i));
  return t;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParamClamp, FiniteRangeAndSteps) {
  // The defaults -6, 1 and 2 differ from their range's minimum, so a result that fell back to the
  // default can be told from one held to the low end.
  const ParamTable t = table_of({
      param("gain_db", "dB", -24, 24, -6, StepKind::Continuous),
      param("octave", "oct", -4, 4, 0, StepKind::Stepped),
      param("on", "bool", 0, 1, 1, StepKind::Bool),
      param("mode", "enum", 0, 7, 2, StepKind::Choice),
  });
  struct Case {
    uint32_t index;
    double in, out;
  };
  // Input that is not finite gives the default, even infinity, which is not held to the near end:
  // +inf on gain_db is -6, while 30 is 24. Stepped kinds round halves away from zero, so 2.5
  // becomes 3 and -2.5 becomes -3, and the result stays in range, so 9 becomes 4. A Bool turns on
  // at 0.5.
  const Case cases[] = {
      {0, kNaN, -6}, {0, kInf, -6}, {0, -kInf, -6}, {0, 30, 24}, {0, -30, -24}, {0, 1.25, 1.25},
      {1, 2.5, 3},   {1, -2.5, -3}, {1, 2.49, 2},   {1, 9, 4},   {1, kNaN, 0},  {2, 0.49, 0},
      {2, 0.5, 1},   {2, -1, 0},    {2, kNaN, 1},   {3, 6.5, 7}, {3, 100, 7},   {3, 1.4, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(param_clamp(t, c.index, c.in), c.out) << t.params[c.index].name << " " << c.in;
}

TEST(ParamClamp, ClassicSnapOnlyWhereTheTableSaysSo) {
  ParamTable fet = table_of({param("ratio", ":1", 4, 20, 4, StepKind::Continuous)}, "fet");
  // Both inputs below lie inside 4 to 20, so the range alone would leave them as they are; the
  // change from 9 to 8 and from 15 to 12 comes from this flag.
  fet.snaps_classic = true;
  EXPECT_EQ(param_clamp(fet, 0, 9), 8);
  EXPECT_EQ(param_clamp(fet, 0, 15), 12);
  // The device id is "fet" here too, which shows that the flag and not the id switches the snap
  // on.
  const ParamTable comp = table_of({param("ratio", ":1", 4, 20, 4, StepKind::Continuous)}, "fet");
  EXPECT_EQ(param_clamp(comp, 0, 9), 9) << "without the flag no snap is applied";
}

TEST(ParamClampDeathTest, IndexOutsideTheTableStops) {
  const ParamTable t = table_of({param("x", "", 0, 1, 0, StepKind::Continuous)});
  // EXPECT_DEATH runs the call in a child process and wants it to die with "outside" in its error
  // output. Index 1 is the first one past a table of one row.
  EXPECT_DEATH(param_clamp(t, 1, 0.5), "outside");
  EXPECT_DEATH(param_from_midi(t, 7, 3), "outside");
}

TEST(ParamFromMidi, LinearAndExponentialSweeps) {
  const ParamTable t = table_of({
      param("freq", "Hz", 20, 20000, 1000, StepKind::Continuous),
      param("gain_db", "dB", -24, 24, 0, StepKind::Continuous),
      param("q", "Q", 0.5, 8, 1, StepKind::Continuous),
      param("offset_hz", "Hz", 0, 400, 0, StepKind::Continuous),  // min 0: linear
      param("pitch", "st", -12, 12, 0, StepKind::Continuous),
  });
  EXPECT_DOUBLE_EQ(param_from_midi(t, 0, 0), 20);
  EXPECT_DOUBLE_EQ(param_from_midi(t, 0, 127), 20000);
  // Controller values end at 127, but the argument is a byte; anything above 127 has to count as
  // 127 instead of sweeping past the maximum.
  EXPECT_DOUBLE_EQ(param_from_midi(t, 0, 255), 20000);
  // The range spans a factor of 1000, so step 64 gives 20 * 1000^(64/127), about 649.9 Hz. A
  // linear sweep would already be near 10 kHz there. The rounded figure guards the formula on the
  // next line against a shared mistake.
  EXPECT_NEAR(param_from_midi(t, 0, 64), 649.9, 0.05);
  EXPECT_NEAR(param_from_midi(t, 0, 64), 20.0 * std::pow(1000.0, 64.0 / 127.0), 1e-9);
  EXPECT_DOUBLE_EQ(param_from_midi(t, 1, 0), -24);
  // There is no whole step halfway between 0 and 127, so 64 on a symmetric range lands slightly
  // above the middle: -24 + 48 * 64 / 127 is about 0.19 dB, not 0.
  EXPECT_NEAR(param_from_midi(t, 1, 64), -24 + 48.0 * 64 / 127, 1e-12);
  EXPECT_DOUBLE_EQ(param_from_midi(t, 1, 200), 24);
  EXPECT_NEAR(param_from_midi(t, 2, 127), 8, 1e-12);
  EXPECT_NEAR(param_from_midi(t, 2, 32), 0.5 * std::pow(16.0, 32.0 / 127.0), 1e-12);
  // 127 / 2 is integer division and gives 63. An exponential sweep needs a minimum above zero,
  // since it multiplies the minimum by a power of max / min; this Hz row starts at 0 and so runs
  // linearly, to about 198.4.
  EXPECT_NEAR(param_from_midi(t, 3, 127 / 2), 400.0 * 63 / 127, 1e-12);
  EXPECT_NEAR(param_from_midi(t, 4, 64), -12 + 24.0 * 64 / 127, 1e-12);
}

TEST(ParamFromMidi, LandsWhereTheKnobTaperPutsTheSamePosition) {
  const ParamTable t = table_of({
      param("freq", "Hz", 20, 20000, 1000, StepKind::Continuous),
      param("release_ms", "ms", 10, 2000, 120, StepKind::Continuous),
      param("gain_db", "dB", -24, 24, 0, StepKind::Continuous),
  });
  for (uint32_t i = 0; i < t.params.size(); ++i) {
    const ParamInfo& p = t.params[i];
    for (int cc = 0; cc <= 127; ++cc) {
      const double v = param_from_midi(t, i, static_cast<uint8_t>(cc));
      // param_taper_position turns the value back into a knob position from 0 to 1, so the check
      // fails as soon as the MIDI sweep and the knob taper use different curves for a unit, even
      // if their ends agree.
      EXPECT_NEAR(param_taper_position(p.unit, p.min, p.max, v), cc / 127.0, 1e-12) << p.name << " " << cc;
    }
  }
}

// One parameter per unit, wide ranges so the text forms are reachable.
ParamTable unit_table() {
  // The tests address these rows by position, as the trailing numbers show. Add new rows at the
  // end; one put in between would shift the indices in the case tables that follow.
  return table_of({
      param("plain", "", -10, 10, 0, StepKind::Continuous),              // 0
      param("amount", "%", -100, 100, 0, StepKind::Continuous),          // 1
      param("decay_s", "s", 0, 100, 1, StepKind::Continuous),            // 2
      param("gain_db", "dB", -60, 24, 0, StepKind::Continuous),          // 3
      param("time_ms", "ms", -5000, 5000, 10, StepKind::Continuous),     // 4
      param("freq_hz", "Hz", -20000, 20000, 440, StepKind::Continuous),  // 5
      param("ratio", ":1", 1, 20, 2, StepKind::Continuous),              // 6
      param("tune_st", "st", -24, 24, 0, StepKind::Continuous),          // 7
      param("q", "Q", 0.05, 40, 1, StepKind::Continuous),                // 8
      param("width", "deg", 0, 360, 0, StepKind::Continuous),            // 9
      param("octave", "oct", -4, 4, 0, StepKind::Stepped),               // 10
      param("voices", "voices", 1, 16, 8, StepKind::Stepped),            // 11
      param("solo_band", "band", 0, 24, 0, StepKind::Stepped),           // 12
      param("count", "", 0, 100, 0, StepKind::Stepped),                  // 13
      param("on", "bool", 0, 1, 0, StepKind::Bool),                      // 14
      param("type", "enum", 1, 3, 1, StepKind::Choice,
            std::vector<std::string>{"bell", "notch", "band pass"}),  // 15
      param("shape", "enum", 0, 5, 0, StepKind::Choice),              // 16: no labels
      param("wave", "enum", 0, 3, 0, StepKind::Choice, std::vector<std::string>{"sine", "saw"}),     // 17
      param("freq", "Hz", 20, 20000, 1000, StepKind::Continuous),                                    // 18
      param("root", "note", 24, 108, 60, StepKind::Stepped),                                         // 19
      param("oversample", "enum", 0, 1, 0, StepKind::Choice, std::vector<std::string>{"2x", "4x"}),  // 20
      param("low_freq", "enum", 0, 3, 0, StepKind::Choice,
            std::vector<std::string>{"20 Hz", "30 Hz", "60 Hz", "100 Hz"}),  // 21
      param("rate", "enum", 0, 5, 0, StepKind::Choice,
            std::vector<std::string>{"1/4", "1/2", "1 bar", "2 bars", "4 bars", "10k"}),  // 22
  });
}

TEST(ParamValueText, Table) {
  const ParamTable t = unit_table();
  struct Case {
    uint32_t index;
    double value;
    const char* text;
  };
  // The value goes through the clamp before it is written, so 100 dB shows as 24.0 dB and NaN as
  // the default. A label is picked by the distance from the minimum: "type" starts at 1, so 1 is
  // "bell" and 3.2 rounds to 3, "band pass". A choice beyond the labels, such as 3 for "wave",
  // shows its number.
  const Case cases[] = {
      {0, 0.5, "0.500"},       {0, -1.23456, "-1.235"},  {1, 42.4, "42%"},     {1, 42.6, "43%"},
      {2, 1.5, "1.50 s"},      {3, -6, "-6.0 dB"},       {3, 100, "24.0 dB"},  {3, kNaN, "0.0 dB"},
      {4, 250, "250.0 ms"},    {4, 999.9, "999.9 ms"},   {4, 1000, "1.00 s"},  {4, 1500, "1.50 s"},
      {4, -1000, "-1.00 s"},   {4, -999.9, "-999.9 ms"}, {5, 440, "440.0 Hz"}, {5, 2500, "2.50 kHz"},
      {5, -1500, "-1.50 kHz"}, {5, 999.94, "999.9 Hz"},  {6, 4, "4.0:1"},      {7, 3, "+3.00 st"},
      {7, -12, "-12.00 st"},   {7, 0, "+0.00 st"},       {8, 0.3, "0.30 Q"},   {9, 90, "90.00 deg"},
      {10, 2, "2 oct"},        {10, -1.6, "-2 oct"},     {11, 8, "8 voices"},  {12, 3, "3"},
      {13, 42.5, "43"},        {14, 0.49, "Off"},        {14, 0.5, "On"},      {14, 1, "On"},
      {15, 1, "bell"},         {15, 3.2, "band pass"},   {15, 2, "notch"},     {16, 2.4, "2"},
      {16, 4.6, "5"},          {17, 1, "saw"},           {17, 3, "3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(param_value_text(t, c.index, c.value), c.text) << t.params[c.index].name << " " << c.value;
}

// A value that rounds to zero shows no sign, and the unit is chosen on the value as rounded, so that the
// text reads back as a value with the same text.
TEST(ParamValueText, ZeroWithoutSignAndTheUnitOfTheRoundedValue) {
  const ParamTable t = unit_table();
  struct Case {
    uint32_t index;
    double value;
    const char* text;
  };
  // With the unit chosen before rounding, 999.96 ms would print as "1000.0 ms", which reads back
  // as 1000 and then prints as "1.00 s". 999.94 rounds to 999.9 and keeps its unit. Semitones
  // carry a plus sign at zero too, so -0.001 must become "+0.00 st".
  const Case cases[] = {
      {3, -0.0232, "0.0 dB"},  {0, -0.0004, "0.000"}, {1, -0.4, "0%"},         {7, -0.001, "+0.00 st"},
      {9, -0.0, "0.00 deg"},   {4, 999.96, "1.00 s"}, {4, -999.95, "-1.00 s"}, {5, 999.96, "1.00 kHz"},
      {4, 999.94, "999.9 ms"}, {6, 1.0, "1.0:1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(param_value_text(t, c.index, c.value), c.text) << t.params[c.index].name << " " << c.value;
}

TEST(ParamTextValue, Table) {
  const ParamTable t = unit_table();
  struct Case {
    uint32_t index;
    const char* text;
    // Empty means the text is refused, which is different from a text that reads as 0.
    std::optional<double> value;
  };
  // A known unit is converted to the parameter's own, then the result is clamped: "30 kHz" ends at
  // 20000. An unknown one is ignored on a continuous row, so "2.5 kH" is 2.5 Hz, held to 20. "C-1"
  // is note 0, held to 24. "1e400" overflows and gives the default. The byte strings are split in
  // two because a hex escape would otherwise swallow the digit after it.
  const Case cases[] = {
      {18, " 2.5 kHz ", 2500},
      {18, "2.5khz", 2500},
      {18, "2.5 KHZ", 2500},
      {18, "30 kHz", 20000},
      {18, "440", 440},
      {18, "440 Hz", 440},
      {18, "5", 20},
      {18, "2.5 kH", 20},
      {18, "5k", 5000},  // as the editor's own fields read it
      {18, "2.5 K", 2500},
      {18, "2.5 \xe2\x84\xaaHz", 2500},  // Kelvin sign: lower-cased as k
      {4, "1.2 s", 1200},
      {4, "1.2 S", 1200},
      {4, "1.2 sec", 1200},  // seconds however written, not a number of milliseconds
      {4, "2 seconds", 2000},
      {2, "800 ms", 0.8},  // not 800 s
      {2, "800MS", 0.8},
      {2, "1.5 sec", 1.5},
      {19, "C4", 60},  // a note as the editor's own fields take it
      {19, "f#3", 54},
      {19, " A4 ", 69},
      {19, "C-1", 24},
      {19, "60 note", 60},
      {19, "H4", std::nullopt},
      {4, "250 ms", 250},
      {4, "-1.5 s", -1500},
      {3, "-6 dB", -6},
      {1, "50%", 50},
      {7, "3 st", 3},
      {7, "+3.00 st", 3},
      {0, "1e-1", 0.1},
      {0, ".5", 0.5},
      {0, "5.", 5},
      {0, "1.E0", 1},
      {0, "1e", std::nullopt},
      {0, "--1", std::nullopt},
      {0, "abc", std::nullopt},
      {0, "", std::nullopt},
      {0, "   ", std::nullopt},
      {0, ".", std::nullopt},
      {0, "e5", std::nullopt},
      {0, "1-2", std::nullopt},
      {0,
       "\xff"
       "1",
       std::nullopt},
      {3, "1e400", 0},
      {0,
       "\xc2\xa0"
       "2",
       2},
      {14, "yes", 1},
      {14, "YES", 1},
      {14, " Off ", 0},
      {14, "TRUE", 1},
      {14, "no", 0},
      {14, "1", 1},
      {14, "0", 0},
      {14, "0.7", 1},
      {14, "maybe", std::nullopt},
      {15, "Band Pass", 3},
      {15, "BAND_pass", 3},
      {15, "band-pass", std::nullopt},
      {15, "notch", 2},
      {15, " bell ", 1},
      {15, "2", 2},
      {15, "9", 3},
      {10, "2.6 oct", 3},
      {16, "3", 3},
      {16, "sine", std::nullopt},
      // A decimal comma is refused, not read as the number before it ("1,11 s" was 1 ms).
      {4, "1,11 s", std::nullopt},
      {3, "-13,8 dB", std::nullopt},
      {18, "7,41 kHz", std::nullopt},
      {0, "1, 2", 1},
      // Labels that are numbers: the number names its label, not the index ("2" was "4x").
      {20, "2", 0},
      {20, "4X", 1},
      {20, "3", 1},  // no such label: the index, held to the range
      {21, "60", 2},
      {21, "60Hz", 2},
      {21, "100 hz", 3},
      {21, "1", 1},  // no label of that number: the index
      {22, "1", 2},  // "1 bar", not "1/4" nor "10k"
      {22, "1bar", 2},
      {22, "4bars", 4},
      {22, "2", 3},
      {22, "10", 5},
      // A number with a unit that names no label is refused, not read as an index.
      {21, "60 kHz", std::nullopt},
      {22, "4 bar", std::nullopt},
      {20, "2x oversampling", std::nullopt},
      {15, "2 bells", 2},  // labels that are no numbers: the index, as before
  };
  for (const auto& c : cases) {
    const auto got = param_text_value(t, c.index, c.text);
    // Two optionals are compared exactly, without a tolerance, so "800 ms" has to give the very
    // double that 0.8 is written as.
    EXPECT_EQ(got, c.value) << t.params[c.index].name << " '" << c.text << "'";
  }
}

TEST(ParamText, RoundTripsWithinTheShownPrecision) {
  const ParamTable t = unit_table();
  struct Case {
    uint32_t index;
    std::vector<double> values;
    // The ms and Hz rows need two tolerances, since from 1000 on the text changes to s or kHz with
    // two decimals. One last digit is then 10 ms, so 1234.5 shows as "1.23 s" and returns as 1230,
    // 4.5 off.
    double tolerance;  // half a unit of the last shown digit
  };
  const Case cases[] = {
      {0, {-9.87654, 0.0004, 3.14159}, 0.0005},
      {1, {-99.6, 0, 42.4}, 0.5},
      {2, {0.123, 1.5, 99.999}, 0.005},
      {3, {-59.96, -6.04, 23.95}, 0.05},
      {4, {-999.94, 0.04, 999.9}, 0.05},
      {4, {-4999, -1000, 1000, 1234.5, 4999.9}, 5},
      {5, {-19999, 20000, 2500.4}, 5},
      {5, {-999, 0, 440.04}, 0.05},
      {6, {1, 4.04, 19.99}, 0.05},
      {7, {-23.999, 0, 11.994}, 0.005},
      {8, {0.05, 0.333, 39.9}, 0.005},
      {9, {0, 123.456}, 0.005},
      {10, {-4, 3}, 0},
      {11, {1, 16}, 0},
      {12, {0, 24}, 0},
      {14, {0, 1}, 0},
      {15, {1, 2, 3}, 0},
      {16, {0, 5}, 0},
      {17, {0, 1, 2, 3}, 0},
  };
  for (const auto& c : cases) {
    for (const double v : c.values) {
      const std::string text = param_value_text(t, c.index, v);
      const auto back = param_text_value(t, c.index, text);
      // Has to stop the test here, because the next check dereferences the optional.
      ASSERT_TRUE(back.has_value()) << text;
      // The extra 1e-9 absorbs floating-point error at the edge of the tolerance.
      EXPECT_NEAR(*back, param_clamp(t, c.index, v), c.tolerance + 1e-9)
          << t.params[c.index].name << " '" << text << "'";
    }
  }
}

// Every parameter of every row: a value's text reads back as a value whose text is the same text, and no
// text shows a signed zero. The values are the range's ends and default, the places where a unit or sign
// changes, and a spread of others.
TEST(ParamText, EveryRowsTextsReadBackAsThemselves) {
  // Many of these lie outside a given parameter's range. That is harmless, as the text is made
  // from the clamped value, and they then repeat a range end.
  const double edges[] = {0.0,     -0.0232, 0.0232, -0.0004,  -0.004,  -0.049, 999.94, 999.95, 999.96,
                          -999.96, 999.999, 1000.0, 1000.004, 19995.0, 99.5,   -99.5,  0.5,    -0.5};
  // A fixed seed makes each run draw the same values, so a failure can be repeated. It must not be
  // zero, a state xorshift cannot leave.
  uint32_t seed = 0x2545f491u;
  size_t checked = 0;
  for (const ParamTable& t : param_tables()) {
    for (uint32_t i = 0; i < t.params.size(); ++i) {
      const ParamInfo& p = t.params[i];
      std::vector<double> values = {p.min, p.max, p.def};
      for (const double e : edges) values.push_back(e);
      // Dividing by 2 to the 32nd scales a 32-bit draw to a fraction below 1, which spreads the
      // values from the minimum towards the maximum.
      for (int k = 0; k < 24; ++k)
        values.push_back(p.min + (p.max - p.min) * (xorshift_draw(seed) / 4294967296.0));
      for (const double v : values) {
        const std::string text = param_value_text(t, i, v);
        const auto back = param_text_value(t, i, text);
        ASSERT_TRUE(back.has_value()) << t.device_id << " " << p.name << " '" << text << "'";
        // Compares texts and not values, because digits are lost on the way: -0.0004 may show as
        // "0.000" and come back as 0, which is fine as long as 0 shows as "0.000" again.
        EXPECT_EQ(param_value_text(t, i, *back), text) << t.device_id << " " << p.name << " " << v;
        // strtod stops at the unit, so "-0.0 dB" would give -0.0, which equals 0.0 and fails here.
        // "+0.00 st" passes, as it starts with a plus.
        EXPECT_FALSE(text.starts_with('-') && std::strtod(text.c_str(), nullptr) == 0.0)
            << t.device_id << " " << p.name << " '" << text << "'";
        ++checked;
      }
    }
  }
  // Without this the test would pass on an empty list of tables. A parameter adds 45 values (3
  // from its range, 18 edges, 24 draws), so 23 parameters are enough to pass 1000.
  EXPECT_GT(checked, 1000u);
}

TEST(CopyTextCut, CutsAtCharacterBoundaries) {
  char buf[16];
  // Filling the buffer with a visible character makes a missing terminator show up in the string
  // comparisons.
  std::memset(buf, 'x', sizeof buf);
  // The size counts the terminator, so 3 leaves room for two bytes of text.
  copy_text_cut("-6.0 dB", buf, 3);
  EXPECT_STREQ(buf, "-6");
  copy_text_cut("-6.0 dB", buf, sizeof buf);
  EXPECT_STREQ(buf, "-6.0 dB");
  copy_text_cut("a\xc3\xa9", buf, 3);  // room for 2 bytes: "a" and half of é
  EXPECT_STREQ(buf, "a");
  // One byte more than before, and the two bytes of the last character now fit whole.
  copy_text_cut("a\xc3\xa9", buf, 4);
  EXPECT_STREQ(buf, "a\xc3\xa9");
  copy_text_cut("abc", buf, 1);
  EXPECT_STREQ(buf, "");
  buf[0] = 'q';
  copy_text_cut("abc", buf, 0);  // no room at all: nothing written
  EXPECT_EQ(buf[0], 'q');
  // No expectation follows: the call only has to return without writing through the null pointer.
  copy_text_cut("abc", nullptr, 8);
}

TEST(ParamFillInfo, FlagsNamesAndCuts) {
  ParamInfo long_name = param("long", "", 0, 1, 0.25, StepKind::Continuous);
  // The name field holds 256 bytes with its terminator. After 254 letters one byte is left, too
  // little for the two-byte character, so the cut falls before it.
  long_name.display_name = std::string(254, 'n') + "\xc3\xa9" + "tail";  // é straddles byte 255
  ParamInfo long_module = param("mod", "", 0, 1, 0, StepKind::Continuous);
  // The same at the module field's 1024 bytes: one byte is left for a character of three, so 1022
  // letters remain.
  long_module.module = std::string(1022, 'm') + "\xe2\x82\xac";  // € starts at byte 1023
  ParamInfo sc = param("sc_external", "bool", 0, 1, 0, StepKind::Bool);
  sc.display_name = "External Sidechain";
  // One label for a range of eight values: the enum flag expected below follows from the step
  // kind, not from a full set of labels.
  ParamInfo band = param("b1_type", "enum", 0, 7, 0, StepKind::Choice, std::vector<std::string>{"bell"});
  band.module = "b1";
  const ParamTable t =
      table_of({long_name, long_module, sc, band, param("n", "oct", -2, 2, 1, StepKind::Stepped)});

  clap_param_info_t info;
  // Starts from junk so that a field left unwritten is noticed; the null cookie and the empty
  // module have to be stored explicitly.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_TRUE(param_fill_info(t, 0, &info));
  EXPECT_EQ(info.id, param_id("long"));
  // In CLAP's flag bits 32 is automatable, 1 is stepped and 65536 is enum. A continuous row
  // therefore has 32, a Bool or Stepped row 33, and a Choice row 65536 + 32 + 1 = 65569.
  EXPECT_EQ(info.flags, 32u);
  EXPECT_EQ(info.cookie, nullptr);
  EXPECT_EQ(std::string(info.name), std::string(254, 'n'));
  EXPECT_STREQ(info.module, "");
  EXPECT_EQ(info.min_value, 0);
  EXPECT_EQ(info.max_value, 1);
  EXPECT_EQ(info.default_value, 0.25);

  ASSERT_TRUE(param_fill_info(t, 1, &info));
  EXPECT_EQ(std::string(info.module), std::string(1022, 'm'));

  ASSERT_TRUE(param_fill_info(t, 2, &info));
  EXPECT_EQ(info.flags, 33u);
  EXPECT_STREQ(info.name, "External Sidechain");
  // A literal, since comparing with param_id again would not notice a change in how ids are made.
  // It belongs to the name "sc_external"; the display name set above has no part in it.
  EXPECT_EQ(info.id, 9333635u);

  ASSERT_TRUE(param_fill_info(t, 3, &info));
  EXPECT_EQ(info.flags, 65569u);
  EXPECT_STREQ(info.module, "b1");

  ASSERT_TRUE(param_fill_info(t, 4, &info));
  EXPECT_EQ(info.flags, 33u);
  EXPECT_EQ(info.min_value, -2);
  EXPECT_EQ(info.default_value, 1);

  // Index 5 is one past the last row. Unlike param_clamp, which stops the process on a bad index,
  // this call answers false, and does so for a null target as well.
  EXPECT_FALSE(param_fill_info(t, 5, &info));
  EXPECT_FALSE(param_fill_info(t, 0, nullptr));
}

}  // namespace
}  // namespace vq
