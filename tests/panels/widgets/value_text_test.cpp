// Value texts, parsing and snapping by unit.
#include "panels/widgets/value_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vq {
namespace {

// The value is in the stored scale, not the shown one: 0.5 is 50 %, and a note is a MIDI number,
// 58 being A#3.
struct TextCase {
  UnitKind kind;
  double v;
  const char* text;
};

TEST(ValueText, FormatsByUnitKind) {
  // The Hz rows sit at the edges of the ranges. Decimals follow the value before rounding, so
  // 99.95 shows 100.0 Hz but 100 shows 100 Hz; the move to kHz follows the rounded value, so 999.6
  // is already 1.00 kHz. A negative that rounds to zero loses its minus, and notes are held to
  // 0..127, with NaN giving 0.
  const TextCase cases[] = {
      {UnitKind::Db, 0.04, "0.0 dB"},      {UnitKind::Db, -0.05, "-0.1 dB"},
      {UnitKind::Db, 0.05, "+0.1 dB"},     {UnitKind::Db, 3, "+3.0 dB"},
      {UnitKind::Percent, 0.125, "12 %"},  {UnitKind::Percent, 0.5, "50 %"},
      {UnitKind::Ms, 99.96, "100.0 ms"},   {UnitKind::Ms, 99.94, "99.9 ms"},
      {UnitKind::Ms, 150.4, "150 ms"},     {UnitKind::Ratio, 4, "4.0:1"},
      {UnitKind::Cents, -0.49, "0 ct"},    {UnitKind::Cents, -12.3, "-12 ct"},
      {UnitKind::Cents, 0.5, "+0 ct"},     {UnitKind::Cents, 0.7, "+1 ct"},
      {UnitKind::Semitones, 7, "+7.0 st"}, {UnitKind::Note, 60.5, "C#4"},
      {UnitKind::Note, -3, "C-1"},         {UnitKind::Note, 300, "G9"},
      {UnitKind::Note, 58, "A#3"},         {UnitKind::Note, NAN, "C-1"},
      {UnitKind::Plain, 0.125, "0.12"},    {UnitKind::Hz, 99.95, "100.0 Hz"},
      {UnitKind::Hz, 100, "100 Hz"},       {UnitKind::Hz, 999.6, "1.00 kHz"},
      {UnitKind::Hz, 1000, "1.00 kHz"},    {UnitKind::Hz, 9999, "10.00 kHz"},
      {UnitKind::Hz, 10000, "10.0 kHz"},   {UnitKind::Hz, 12345, "12.3 kHz"},
      {UnitKind::Hz, 1234.5, "1.23 kHz"},  {UnitKind::Hz, 20, "20.0 Hz"},
      {UnitKind::Hz, -5, "-5.0 Hz"},       {UnitKind::Hz, 999.4, "999 Hz"},
      {UnitKind::Plain, -0.004, "0.00"},   {UnitKind::Hz, -0.04, "0.0 Hz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_unit_value(c.kind, c.v), c.text) << static_cast<int>(c.kind) << " " << c.v;
}

// These texts differ from the ones by kind, so the two formatters can't be swapped: 0.5 is 50%
// without a space, 0 dB takes a plus, and beats at or below zero read free.
TEST(ValueText, FormatsByCatalogUnitText) {
  const struct {
    double v;
    const char* unit;
    const char* text;
  } cases[] = {{0.5, "", "50%"},          {0.7071, "Q", "Q 0.71"}, {500, "Hz", "500 Hz"},
               {20, "Hz", "20 Hz"},       {0, "dB", "+0.0 dB"},    {0, "beats", "free"},
               {0.5, "beats", "0.50 bt"}, {3, "st", "3.00 st"},    {-1, "beats", "free"},
               {12345, "Hz", "12.3 kHz"}, {150.4, "ms", "150 ms"}, {2.5, ":1", "2.5:1"},
               {-0.04, "dB", "+0.0 dB"},  {-0.004, "", "0%"},      {999.7, "Hz", "1.00 kHz"}};
  for (const auto& c : cases) EXPECT_EQ(format_param_value(c.v, c.unit), c.text) << c.v << " " << c.unit;
}

// Cents count from the nearest note and are left out when they round to zero: 445 Hz is 1200 *
// log2(445 / 440) = 19.6 cents above A4, hence +20c. Zero, negative and NaN input gives an empty
// text.
TEST(ValueText, NamesTheNearestNote) {
  const struct {
    double hz;
    const char* text;
  } cases[] = {{0, ""},          {-1, ""},          {NAN, ""},        {440, "A4"},       {261.6256, "C4"},
               {445, "A4 +20c"}, {1000, "B5 +21c"}, {20, "D#0 +49c"}, {30000, "G9 +10c"}};
  for (const auto& c : cases) EXPECT_EQ(hz_to_note_name(c.hz), c.text) << c.hz;
}

// The suffix may be missing but the number may not. Results are in the stored scale, so 50% gives
// 0.5. A note name is 12 * (octave + 1) plus its semitone: C10 gives 132, so parsing does not stop
// at 127 as formatting does.
TEST(ValueText, ParsesTypedValues) {
  const struct {
    UnitKind kind;
    const char* text;
    std::optional<double> v;
  } cases[] = {
      {UnitKind::Hz, "  2.5 kHz ", 2500},
      {UnitKind::Hz, "440hz", 440},
      {UnitKind::Hz, "1.5k", 1500},
      {UnitKind::Hz, "k", std::nullopt},
      {UnitKind::Db, "+3 dB", 3},
      {UnitKind::Db, "-6", -6},
      {UnitKind::Percent, "50%", 0.5},
      {UnitKind::Ratio, "4:1", 4},
      {UnitKind::Ratio, ":1", std::nullopt},
      {UnitKind::Cents, "10c", 10},
      {UnitKind::Cents, "7 cents", 7},
      {UnitKind::Semitones, "-2 st", -2},
      {UnitKind::Note, "61", 61},
      {UnitKind::Note, "A4", 69},
      {UnitKind::Note, "c#4", 61},
      {UnitKind::Note, "Bb-1", 10},
      {UnitKind::Note, "C 4", 60},
      {UnitKind::Note, "C10", 132},
      {UnitKind::Note, "A", std::nullopt},
      {UnitKind::Note, "H4", std::nullopt},
      {UnitKind::Plain, "abc", std::nullopt},
      {UnitKind::Plain, "++1.5", 1.5},
      {UnitKind::Plain, "0x10", std::nullopt},
      {UnitKind::Plain, "", std::nullopt},
      {UnitKind::Ms, "12.5 ms", 12.5},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unit_value(c.kind, c.text), c.v) << c.text;
  // A result that is present may still not be finite.
  const auto inf = parse_unit_value(UnitKind::Plain, "Infinity");
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isinf(*inf));
}

// What a field shows reads back as the same value at the shown precision.
TEST(ValueText, DisplayedTextsReadBack) {
  // Each value already lies on its shown precision, like 1230 for 1.23 kHz; 1234.5 would read back
  // as 1230.
  const struct {
    UnitKind kind;
    double v;
  } cases[] = {{UnitKind::Db, -3.1},   {UnitKind::Db, 6.0},    {UnitKind::Percent, 0.37},
               {UnitKind::Ms, 12.3},   {UnitKind::Ms, 250},    {UnitKind::Hz, 440},
               {UnitKind::Hz, 1230},   {UnitKind::Hz, 12300},  {UnitKind::Hz, 55.5},
               {UnitKind::Ratio, 4.5}, {UnitKind::Cents, -12}, {UnitKind::Semitones, 7.5},
               {UnitKind::Note, 61},   {UnitKind::Plain, 0.25}};
  for (const auto& c : cases) {
    const std::string text = format_unit_value(c.kind, c.v);
    const auto back = parse_unit_value(c.kind, text);
    // Ends the test on a failed parse, since the next check dereferences the optional.
    ASSERT_TRUE(back) << text;
    EXPECT_NEAR(*back, c.v, 1e-9) << text;
  }
}

// Unit texts match by exact case, and st gives Plain even though a Semitones kind exists.
TEST(ValueText, KindsStepsAndSnapping) {
  EXPECT_EQ(unit_kind_of(""), UnitKind::Percent);
  EXPECT_EQ(unit_kind_of("Hz"), UnitKind::Hz);
  EXPECT_EQ(unit_kind_of("hz"), UnitKind::Plain);
  EXPECT_EQ(unit_kind_of("Q"), UnitKind::Plain);
  EXPECT_EQ(unit_kind_of("st"), UnitKind::Plain);
  EXPECT_EQ(unit_kind_of(":1"), UnitKind::Ratio);
  // The Hz step grows with the value to keep three digits: 100 at 12345, 0.1 at 12.345. The half
  // in 0.125 snaps up to 0.13, though its text is 0.12.
  const struct {
    UnitKind kind;
    double v, snapped;
  } cases[] = {{UnitKind::Hz, 12345, 12300},   {UnitKind::Hz, 1234.5, 1230}, {UnitKind::Hz, 123.45, 123},
               {UnitKind::Hz, 12.345, 12.3},   {UnitKind::Ms, 150.4, 150},   {UnitKind::Db, -3.14, -3.1},
               {UnitKind::Plain, 0.125, 0.13}, {UnitKind::Cents, 7.5, 8},    {UnitKind::Note, 60.4, 60}};
  for (const auto& c : cases) EXPECT_NEAR(snap_to_step(c.kind, c.v), c.snapped, 1e-9) << c.v;
  // Halves round away from zero on both sides.
  EXPECT_EQ(whole_text(2.5), "3");
  EXPECT_EQ(whole_text(-2.5), "-3");
  EXPECT_EQ(whole_text(0.4), "0");
  EXPECT_EQ(percent_tight_text(0.5), "50%");
}

}  // namespace
}  // namespace vq
