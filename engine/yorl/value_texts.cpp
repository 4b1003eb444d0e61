// Value texts of the Yorl rows. Numbers are printed in their shortest plain form after rounding by
// magnitude, so a knob and a command reply show the same text.
#include "engine/yorl/value_texts.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/util/saturate.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/param_names.h"
#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// A value that rounds to zero shows as "0", never "-0": that text would read back as zero and show
// differently.
double shown_value(double x) {
  // Comparing with 0.0 is true for both signed zeros, so -0.0004, which rounds to -0.0, comes back
  // as plain 0.0.
  const double r = magnitude_decimals(x);
  return r == 0.0 ? 0.0 : r;
}

std::string with_unit(double x, const char* unit) { return yorl_number_text(shown_value(x)) + unit; }

}  // namespace

double magnitude_decimals(double x) {
  const double a = std::fabs(x);
  const double factor = a >= 100 ? 1 : a >= 10 ? 10 : a >= 1 ? 100 : 1000;
  return std::round(x * factor) / factor;
}

std::string yorl_number_text(double x) {
  // Fixed notation of the largest doubles takes 309 digits and the smallest need over 320
  // characters, hence a buffer this long.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}

// The row is not range-checked here, so callers must pass a valid table index.
double yorl_row_value(const ParamMap& params, size_t row) {
  const ParamSpec& spec = yorl_param_table()[row];
  const auto it = params.find(spec.name);
  return it == params.end() ? spec.def : it->second;
}

std::string yorl_value_text(size_t row, double value) {
  const ParamSpec& spec = yorl_param_table()[row];
  switch (yorl_param_kind(row)) {
    case kYorlStepped:
      return std::to_string(round_saturate<int64_t>(value));
    case kYorlBool:
      return value > 0.5 ? "on" : "off";
    case kYorlEnum: {
      const std::span<const std::string_view> labels = yorl_param_labels(row);
      // Negative values fall back to the first label, while values past the end give "?": with
      // three labels, -1 shows label 0 and 3 shows "?".
      int64_t i = round_saturate<int64_t>(value);
      if (i < 0) i = 0;
      return static_cast<uint64_t>(i) < labels.size() ? std::string(labels[static_cast<size_t>(i)]) : "?";
    }
    default:
      break;
  }
  // The larger unit is chosen on the value as it shows, so 999.7 ms shows as "1 s", not "1000 ms".
  const bool large = shown_value(value) >= 1000;
  // The division uses the unrounded value, which is then rounded by its new magnitude: 1234 Hz
  // becomes 1.234 and shows as "1.23 kHz".
  if (spec.unit == "Hz") return large ? with_unit(value / 1000, " kHz") : with_unit(value, " Hz");
  if (spec.unit == "ms") return large ? with_unit(value / 1000, " s") : with_unit(value, " ms");
  if (spec.unit == "dB") return with_unit(value, " dB");
  if (spec.unit == "st") return with_unit(value, " st");
  if (spec.unit == "cents") return with_unit(value, " ct");
  return yorl_number_text(shown_value(value));
}

std::string yorl_mod_amount_text(size_t row, double depth) {
  const ParamSpec& spec = yorl_param_table()[row];
  // The sign is split off here and everything below works on the absolute depth, so a depth of
  // zero reads "+0" with its unit.
  const std::string sign = depth >= 0 ? "+" : "-";
  const double d = std::fabs(depth);
  // A frequency row that reaches 0 or below (the shifter's -2000..2000 Hz) moves linearly: log2 of its
  // range's ends would be NaN ("+-nan oct").
  if (spec.unit == "Hz" && spec.min > 0) return sign + with_unit(d * std::log2(spec.max / spec.min), " oct");
  // Depth is a fraction of the whole span: 0.5 on a -2000..2000 row is 0.5 x 4000 = 2000, shown as
  // "+2 kHz".
  if (spec.unit == "Hz") {
    const double hz = d * (spec.max - spec.min);
    return sign + (shown_value(hz) >= 1000 ? with_unit(hz / 1000, " kHz") : with_unit(hz, " Hz"));
  }
  // Under the default rounding mode nearbyint takes halves to the even number, unlike
  // magnitude_decimals, so a depth of 0.125 shows 12%.
  if (spec.unit == "ms") return sign + yorl_number_text(std::nearbyint(d * 100)) + "% of range";
  const double v = d * (spec.max - spec.min);
  if (spec.unit == "dB") return sign + with_unit(v, " dB");
  if (spec.unit == "st") return sign + with_unit(v, " st");
  if (spec.unit == "cents") return sign + with_unit(v, " ct");
  return sign + yorl_number_text(magnitude_decimals(v));
}

std::string yorl_env_text(const ParamMap& params, size_t envelope) {
  // Each envelope owns eight rows, so envelope 2 starts at row 118. Hold sits at offset 1, between
  // A and D, but is printed last and only when above zero.
  const size_t first = 102 + 8 * envelope;
  std::string out = "A " + yorl_value_text(first, yorl_row_value(params, first));
  out += " D " + yorl_value_text(first + 2, yorl_row_value(params, first + 2));
  out += " S " + yorl_number_text(magnitude_decimals(yorl_row_value(params, first + 3)));
  out += " R " + yorl_value_text(first + 4, yorl_row_value(params, first + 4));
  const double hold = yorl_row_value(params, first + 1);
  if (hold > 0) out += " hold " + yorl_value_text(first + 1, hold);
  return out;
}

std::string yorl_dest_short_name(size_t row) {
  std::string_view name = yorl_param_table()[row].name;
  // Dropping the prefix makes the effect's own name the group, so a name like "fx_reverb_mix" ends
  // up as "reverb".
  if (name.starts_with("fx_")) name.remove_prefix(3);
  const size_t cut = name.find('_');
  const std::string_view group = name.substr(0, cut);
  // Without the npos test, cut + 1 would wrap to 0 and the whole name would be taken as the rest.
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
  // The tails include their underscore, so a rest of "time_ms" shrinks to "time" but a rest that
  // is just "ms" stays.
  for (std::string_view tail : {"_ms", "_db", "_hz"}) {
    while (rest.ends_with(tail)) rest.remove_suffix(tail.size());
  }
  // Underscores turn into spaces before the comparisons below, which is why "warp amt" is matched
  // with a space.
  std::string r(rest);
  for (char& c : r)
    if (c == '_') c = ' ';
  if (r.empty() || r == "mix" || r == "level") return std::string(group);
  if (r == "pos") return "wave";
  if (r == "res") return "resonance";
  if (r == "warp amt") return "warp";
  return r;
}

std::string yorl_macro_name(const ParamMap& params, size_t macro) {
  std::vector<std::string> names;
  for (const ModRow& m : yorl_mod_rows(params)) {
    // Modulation sources 15 to 18 are macros 0 to 3.
    if (m.src != 15 + macro) continue;
    std::string n = yorl_dest_short_name(m.dst);
    // Duplicates are judged by short name, not by row, so two different rows that both shorten to
    // "cutoff" take up only one of the two places.
    bool seen = false;
    for (const std::string& s : names) seen = seen || s == n;
    if (!seen) names.push_back(std::move(n));
  }
  std::string out;
  for (size_t i = 0; i < names.size() && i < 2; ++i) {
    if (i > 0) out += " + ";
    out += names[i];
  }
  return out;
}

// The value goes through yorl_apply_params as a one-entry map instead of being written directly,
// so its rules hold here too. The result is dropped, so callers do not learn of a refusal.
void yorl_patch_set_row(ParamMap& params, size_t row, double value) {
  ParamMap one;
  one.emplace(std::string(yorl_param_table()[row].name), value);
  (void)yorl_apply_params(params, one);
}

void yorl_mod_slot_clear(ParamMap& params, size_t slot) {
  // Slots are packed four rows apart, so slot 3 begins 12 rows after the first modulation row.
  const size_t first = kYorlFirstModRow + 4 * slot;
  for (size_t r = first; r < first + 4; ++r) yorl_patch_set_row(params, r, yorl_param_table()[r].def);
}

}  // namespace vq
