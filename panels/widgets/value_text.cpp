// Value texts, parsing and snapping by unit.
#include "panels/widgets/value_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/keys.h"
#include "engine/util/saturate.h"
#include "engine/util/text.h"
#include "platform/c_locale.h"

namespace vq {

namespace {

// Indexed by note number modulo 12, so C has to come first.
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// printf's fixed notation rounds the exact binary value, ties to even. A value that rounds to zero shows
// as zero ("0.0", "+0.0"), never "-0.0": that text would read back as zero and show differently.
std::string fixed(double v, int decimals, const char* suffix = "", bool sign = false) {
  char buf[64];
  std::snprintf(buf, sizeof buf, sign ? "%+.*f%s" : "%.*f%s", decimals, v, suffix);
  std::string out = buf;
  // The text itself is tested, not v: -0.04 with one decimal prints "-0.0", which reads back as
  // zero and loses its minus, or gets a plus when signs are asked for. The parse stops at the
  // suffix.
  if (out.starts_with('-') && c_strtod(buf, nullptr) == 0.0) {
    if (sign)
      out[0] = '+';
    else
      out.erase(0, 1);
  }
  return out;
}

// Whether v, shown with `decimals` decimals, reads `limit` or more: a unit is chosen on the value as it
// shows, so 999.6 Hz shows as "1.00 kHz" and not as "1000 Hz".
bool shows_at_least(double v, int decimals, double limit) {
  return c_strtod(fixed(v, decimals).c_str(), nullptr) >= limit;
}

// 69 gives index 9 and octave 69 / 12 - 1 = 4, "A4"; 0 gives "C-1". n must not be negative, since
// the remainder would then index before the table.
std::string note_text(int n) { return std::string(kNoteNames[n % 12]) + std::to_string(n / 12 - 1); }

// NaN and out-of-range values are dealt with before the cast, which is undefined for a double that
// does not fit an int.
int note_number(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  return r < 0.0 ? 0 : r > 127.0 ? 127 : static_cast<int>(r);
}

// Returns a view into the given text, so that text must outlive the result. The casts are needed
// because isspace is undefined for negative chars.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Removes repeats too: "5hzhz" gives "5". The suffix must not be empty, as an empty one would
// match forever.
std::string_view strip_all(std::string_view s, std::string_view suffix) {
  while (s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix)
    s.remove_suffix(suffix.size());
  return s;
}

// A decimal number (or inf / infinity / nan) and nothing else; leading plus signs are dropped.
std::optional<double> read_number(std::string_view s) {
  while (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
  const std::string lower = ascii_lower(s);
  // The minus is set aside just for the word and character checks; the conversion below reads the
  // whole of lower.
  const std::string_view word = std::string_view(lower).substr(lower[0] == '-' ? 1 : 0);
  if (word == "inf" || word == "infinity") return lower[0] == '-' ? -INFINITY : INFINITY;
  if (word == "nan") return NAN;
  // Only digits, one sign, a point and an exponent: strtod would take hex and nan(...) too.
  for (char c : word)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '-' || c == '+'))
      return std::nullopt;
  char* end = nullptr;
  const double v = c_strtod(lower.c_str(), &end);
  // The conversion must use up the whole text: "1.5.2" stops after "1.5" and "1e" after "1", so
  // both are refused.
  if (end != lower.c_str() + lower.size() || end == lower.c_str()) return std::nullopt;
  return v;
}

// Under 0.05 one decimal would show a signed zero, so the caller's own zero text is used; 2 gives
// "+2.0" and the suffix.
std::string signed_or_zero(double v, const char* zero, const char* suffix) {
  if (std::fabs(v) < 0.05) return zero;
  return fixed(v, 1, suffix, true);
}

}  // namespace

// Cents, Semitones and Note have no unit text here, so a caller wanting them names the kind
// itself. Unknown units, "beats" among them, become Plain.
UnitKind unit_kind_of(std::string_view unit) {
  if (unit.empty()) return UnitKind::Percent;
  if (unit == "Hz") return UnitKind::Hz;
  if (unit == "dB") return UnitKind::Db;
  if (unit == "ms") return UnitKind::Ms;
  if (unit == ":1") return UnitKind::Ratio;
  return UnitKind::Plain;
}

// For Hz and ms the step grows with the value: 440 Hz moves by 1, 2500 Hz by 10, 12000 Hz by 100.
double unit_step(UnitKind kind, double v) {
  switch (kind) {
    case UnitKind::Hz:
      return v >= 10000.0 ? 100.0 : v >= 1000.0 ? 10.0 : v >= 100.0 ? 1.0 : 0.1;
    case UnitKind::Db:
      return 0.1;
    case UnitKind::Plain:
      return 0.01;
    case UnitKind::Percent:
      return 0.01;
    case UnitKind::Ms:
      return v >= 100.0 ? 1.0 : 0.1;
    case UnitKind::Ratio:
      return 0.1;
    case UnitKind::Cents:
      return 1.0;
    case UnitKind::Semitones:
      return 0.1;
    case UnitKind::Note:
      return 1.0;
  }
  return 0.01;
}

// The step is chosen from the value before snapping: 2503 Hz has step 10 and gives 2500. Steps
// such as 0.1 are not exact in binary, so the result can differ from the decimal in its last bits.
double snap_to_step(UnitKind kind, double v) {
  const double step = unit_step(kind, v);
  return std::round(v / step) * step;
}

std::string format_hz(double v) {
  if (v >= 10000.0) return fixed(v / 1000.0, 1, " kHz");
  if (shows_at_least(v, 0, 1000.0)) return fixed(v / 1000.0, 2, " kHz");
  if (v >= 100.0) return fixed(v, 0, " Hz");
  return fixed(v, 1, " Hz");
}

std::string format_unit_value(UnitKind kind, double v) {
  switch (kind) {
    case UnitKind::Hz:
      return format_hz(v);
    case UnitKind::Db:
      return signed_or_zero(v, "0.0 dB", " dB");
    case UnitKind::Plain:
      return fixed(v, 2);
    case UnitKind::Percent:
      // Percent values are stored as fractions: 0.25 shows "25 %".
      return fixed(v * 100.0, 0, " %");
    case UnitKind::Ms:
      return v >= 100.0 ? fixed(v, 0, " ms") : fixed(v, 1, " ms");
    case UnitKind::Ratio:
      return fixed(v, 1, ":1");
    case UnitKind::Cents:
      return std::fabs(v) < 0.5 ? std::string("0 ct") : fixed(v, 0, " ct", true);
    case UnitKind::Semitones:
      return signed_or_zero(v, "0.0 st", " st");
    case UnitKind::Note:
      return note_text(note_number(v));
  }
  return fixed(v, 2);
}

// Differs from format_unit_value in its details: percent has no space, dB carries a sign even at
// zero ("+0.0 dB"), and Hz below 100 shows no decimals.
std::string format_param_value(double v, std::string_view unit) {
  if (unit.empty()) return fixed(v * 100.0, 0, "%");
  if (unit == "Q") return "Q " + fixed(v, 2);
  if (unit == "Hz") {
    if (v >= 10000.0) return fixed(v / 1000.0, 1, " kHz");
    if (shows_at_least(v, 0, 1000.0)) return fixed(v / 1000.0, 2, " kHz");
    return fixed(v, 0, " Hz");
  }
  if (unit == "dB") return fixed(v, 1, " dB", true);
  if (unit == "ms") return v >= 100.0 ? fixed(v, 0, " ms") : fixed(v, 1, " ms");
  if (unit == ":1") return fixed(v, 1, ":1");
  // Written as a negated comparison so that NaN reads "free" as well as zero and negative lengths.
  if (unit == "beats") return !(v > 0.0) ? std::string("free") : fixed(v, 2, " bt");
  return fixed(v, 2) + " " + std::string(unit);
}

// Twelve semitones to the octave from A4 = 440 Hz = note 69. 450 Hz gives 69.389, so the text is
// "A4 +39c".
std::string hz_to_note_name(double hz) {
  // Zero, negative and NaN frequencies have no note and give an empty text.
  if (!(hz > 0.0)) return {};
  const double m = std::log2(hz / 440.0) * 12.0 + 69.0;
  const double n = std::round(m);
  const int32_t cents = round_saturate<int32_t>((m - n) * 100.0);
  const double k = n < 0.0 ? 0.0 : n > 127.0 ? 127.0 : n;
  const std::string name = note_text(static_cast<int>(k));
  if (cents == 0) return name;
  char buf[32];
  std::snprintf(buf, sizeof buf, " %+dc", cents);
  return name + buf;
}

std::optional<double> parse_unit_value(UnitKind kind, std::string_view text) {
  // Owns the lowercased text that s views, so it has to live until the function returns.
  const std::string lower = ascii_lower(trim(text));
  std::string_view s = lower;
  switch (kind) {
    case UnitKind::Hz: {
      s = trim(strip_all(s, "hz"));
      // "1.5 kHz" loses "hz", leaving "1.5 k", and the k multiplies by 1000 to give 1500. The "hz"
      // is optional, so "2k" gives 2000.
      if (!s.empty() && s.back() == 'k') {
        const auto v = read_number(trim(s.substr(0, s.size() - 1)));
        if (!v) return std::nullopt;
        return *v * 1000.0;
      }
      return read_number(s);
    }
    case UnitKind::Db:
      return read_number(trim(strip_all(s, "db")));
    case UnitKind::Plain:
      return read_number(trim(s));
    case UnitKind::Percent: {
      const auto v = read_number(trim(strip_all(s, "%")));
      if (!v) return std::nullopt;
      // "25 %" and a bare "25" both give 0.25.
      return *v / 100.0;
    }
    case UnitKind::Ms:
      return read_number(trim(strip_all(s, "ms")));
    case UnitKind::Ratio:
      // Reads the part before the colon: "4:1" gives 4. With no colon, find returns npos and
      // substr takes the whole text.
      return read_number(trim(s.substr(0, s.find(':'))));
    case UnitKind::Cents:
      return read_number(trim(strip_all(strip_all(strip_all(s, "cents"), "ct"), "c")));
    case UnitKind::Semitones:
      return read_number(trim(strip_all(s, "st")));
    case UnitKind::Note: {
      // A bare number is taken as the note number; other text goes on as it was typed, not
      // lowercased.
      if (auto v = read_number(trim(s))) return v;
      return parse_note_text(text);
    }
  }
  return std::nullopt;
}

std::string percent_text(double v) { return format_unit_value(UnitKind::Percent, v); }
std::string percent_tight_text(double v) { return fixed(v * 100.0, 0, "%"); }
std::string hz_text(double v) { return format_hz(v); }
std::string ms_text(double v) { return format_unit_value(UnitKind::Ms, v); }
// Rounds first because printf takes ties to even: 2.5 gives "3" here, where fixed alone would give
// "2".
std::string whole_text(double v) { return fixed(std::round(v), 0); }

}  // namespace vq
