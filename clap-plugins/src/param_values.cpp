// The one value rule for every parameter value that enters an instance, the MIDI controller mapping,
// and the texts a host shows for values and reads back from its users.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "clap-plugins/src/param_table.h"
#include "clap-plugins/src/rows.h"
#include "engine/dsp/dynamics/classic_snap.h"
#include "engine/keys.h"
#include "engine/param_taper.h"
#include "engine/util/saturate.h"
#include "engine/util/text.h"
#include "platform/c_locale.h"

namespace vq {
namespace {

// Newer than the CLAP headers we build against; the value is part of the CLAP ABI.
constexpr uint32_t kParamIsEnum = 1u << 16;

const ParamInfo& checked_param(const ParamTable& table, uint32_t index) {
  if (index >= table.params.size()) {
    std::fprintf(stderr, "velquor: parameter index %u outside the %zu parameters of '%s'\n", index,
                 table.params.size(), table.device_id.c_str());
    std::fflush(stderr);
    std::abort();
  }
  return table.params[index];
}

std::string integer_text(int64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

// A number with `decimals` decimals; a value that rounds to zero is shown without a sign ("0.0", never
// "-0.0"), since its text reads back as zero and would then show differently.
std::string fixed_text(double v, int decimals, bool sign_always = false) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, sign_always ? "%+.*f" : "%.*f", decimals, v);
  n = n > 0 ? std::min(n, static_cast<int>(sizeof buf) - 1) : 0;
  std::string out(buf, static_cast<size_t>(n));
  if (out.find_first_of("123456789") == std::string::npos && !out.empty() && out[0] == '-') {
    if (sign_always)
      out[0] = '+';
    else
      out.erase(0, 1);
  }
  return out;
}

// A magnitude of 1000 or more takes the larger unit; the choice is made on the value as rounded for the
// smaller unit, so a value that shows as "1000.0" shows in the larger unit instead.
std::string scaled_text(double v, const char* small_unit, const char* large_unit) {
  const std::string small = fixed_text(v, 1);
  if (std::fabs(c_strtod(small.c_str(), nullptr)) < 1000.0) return small + small_unit;
  return fixed_text(v / 1000.0, 2) + large_unit;
}

std::string continuous_text(std::string_view unit, double v) {
  if (unit.empty()) return fixed_text(v, 3);
  if (unit == "%") return fixed_text(v, 0) + "%";
  if (unit == "s") return fixed_text(v, 2) + " s";
  if (unit == "dB") return fixed_text(v, 1) + " dB";
  if (unit == "ms") return scaled_text(v, " ms", " s");
  if (unit == "Hz") return scaled_text(v, " Hz", " kHz");
  if (unit == ":1") return fixed_text(v, 1) + ":1";
  if (unit == "st") return fixed_text(v, 2, true) + " st";
  return fixed_text(v, 2) + " " + std::string(unit);
}

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A decimal number in the form Sign? (Digits | Digits '.' Digits? | '.' Digits) (('e'|'E') Sign? Digits)?
bool is_decimal_number(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Lower case without spaces: "60 Hz", "60hz" and "60 HZ" name one label.
std::string without_spaces(std::string_view lower) {
  std::string out;
  for (const char c : lower)
    if (c != ' ') out += c;
  return out;
}

// What a typed number says of a choice whose labels are numbers with a unit ("60 Hz", "2x", "1 bar").
struct NumberLabel {
  std::optional<size_t> label;
  bool refused = false;
};

// The typed text, spaces aside, is a label; or it is a label's number alone and names no other. A bare
// number that names no label is still a choice's index; a number with anything after it that is no
// label is refused, not read as an index ("3 kHz" was the fourth label, "8k").
NumberLabel label_by_number(const std::vector<std::string>& labels, std::string_view lower) {
  const std::string typed = without_spaces(lower);
  if (typed.empty() || !(typed.front() >= '0' && typed.front() <= '9')) return {};
  const bool bare = typed.find_first_not_of("0123456789.") == std::string::npos;
  std::optional<size_t> found;
  bool ambiguous = false, numbered = false;
  for (size_t k = 0; k < labels.size(); ++k) {
    const std::string label = without_spaces(lower_case(labels[k]));
    if (label == typed) return {k};
    numbered |= !label.empty() && label.front() >= '0' && label.front() <= '9';
    if (!bare || label.size() <= typed.size() || !label.starts_with(typed)) continue;
    const char next = label[typed.size()];
    if ((next >= '0' && next <= '9') || next == '.' || next == '/') continue;  // "10k", "1.5x", "1/4"
    ambiguous |= found.has_value();
    found = k;
  }
  if (!bare) return {std::nullopt, numbered};
  return {ambiguous ? std::nullopt : found};
}

std::optional<double> parse_decimal(std::string_view run) {
  if (!is_decimal_number(run)) return std::nullopt;
  std::string_view body = run;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: a large exponent overflows to infinity, a small one to zero.
    const size_t e = body.find_first_of("eE");
    const bool big = e == std::string_view::npos || body[e + 1] != '-';
    value = big ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

double param_clamp(const ParamTable& table, uint32_t index, double x) {
  const ParamInfo& p = checked_param(table, index);
  if (!std::isfinite(x)) x = p.def;
  x = std::min(p.max, std::max(p.min, x));
  if (p.step != StepKind::Continuous) x = std::round(x);
  if (table.snaps_classic) x = classic_param_snap(table.device_id, p.name, x);
  return x;
}

double param_from_midi(const ParamTable& table, uint32_t index, uint8_t b) {
  const ParamInfo& p = checked_param(table, index);
  // The knobs' taper, so a controller and a drag agree on every position.
  return param_taper_value(p.unit, p.min, p.max, static_cast<double>(std::min<uint8_t>(b, 127)) / 127.0);
}

std::string param_value_text(const ParamTable& table, uint32_t index, double value) {
  const ParamInfo& p = checked_param(table, index);
  const double v = param_clamp(table, index, value);
  switch (p.step) {
    case StepKind::Stepped: {
      const int64_t n = round_saturate<int64_t>(v);
      if (p.unit.empty() || p.unit == "band" || p.unit == "int") return integer_text(n);
      return integer_text(n) + " " + p.unit;
    }
    case StepKind::Bool:
      return v >= 0.5 ? "On" : "Off";
    case StepKind::Choice: {
      const double r = std::round(v);
      if (p.choices) {
        const int64_t k = std::max<int64_t>(0, saturate_cast<int64_t>(r - p.min));
        if (static_cast<uint64_t>(k) < p.choices->size()) return (*p.choices)[static_cast<size_t>(k)];
      }
      return integer_text(saturate_cast<int64_t>(r));
    }
    case StepKind::Continuous:
      break;
  }
  return continuous_text(p.unit, v);
}

std::optional<double> param_text_value(const ParamTable& table, uint32_t index, std::string_view text) {
  const ParamInfo& p = checked_param(table, index);
  if (!is_valid_utf8(text)) return std::nullopt;
  const std::string_view s = trim_white_space(text);
  const std::string lower = lower_case(s);

  if (p.step == StepKind::Bool) {
    if (lower == "on" || lower == "yes" || lower == "true" || lower == "1") return 1.0;
    if (lower == "off" || lower == "no" || lower == "false" || lower == "0") return 0.0;
  }
  if (p.step == StepKind::Choice && p.choices) {
    const auto& labels = *p.choices;
    for (size_t k = 0; k < labels.size(); ++k) {
      std::string underscored = labels[k];
      std::replace(underscored.begin(), underscored.end(), ' ', '_');
      if (equals_ignoring_ascii_case(s, labels[k]) || equals_ignoring_ascii_case(s, underscored))
        return p.min + static_cast<double>(k);
    }
    const NumberLabel named = label_by_number(labels, lower);
    if (named.refused) return std::nullopt;
    if (named.label) return p.min + static_cast<double>(*named.label);
  }

  size_t run = 0;
  while (run < s.size() && is_number_char(s[run])) ++run;
  // "1,5 s" is not 1 ms: a decimal comma is refused rather than read as the end of the number.
  if (run < s.size() && s[run] == ',' && run + 1 < s.size() && s[run + 1] >= '0' && s[run + 1] <= '9')
    return std::nullopt;
  std::optional<double> number = parse_decimal(s.substr(0, run));
  // A note as the editor's own fields take it: "C4" is 60.
  if (!number && p.unit == "note") number = parse_note_text(s);
  if (!number) return std::nullopt;

  // The run is ASCII, so it has the same length in the lower-cased text.
  const std::string_view rest = trim_white_space(std::string_view(lower).substr(std::min(run, lower.size())));
  // "5k" as the editor's own fields read it, not 5 Hz; a time in the other of seconds and milliseconds
  // as that time, not as a number of the parameter's unit ("800 ms" on a decay in seconds is not 800 s).
  const bool seconds =
      rest == "s" || rest == "sec" || rest == "secs" || rest == "second" || rest == "seconds";
  const bool millis = rest == "ms" || rest == "msec" || rest == "msecs";
  if (p.unit == "Hz" && ((rest.size() >= 3 && rest.substr(0, 3) == "khz") || rest == "k")) *number *= 1000.0;
  if (p.unit == "ms" && seconds) *number *= 1000.0;
  if (p.unit == "s" && millis) *number /= 1000.0;
  return param_clamp(table, index, *number);
}

void copy_text_cut(std::string_view text, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  const size_t n = utf8_cut_length(text, capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

bool param_fill_info(const ParamTable& table, uint32_t index, clap_param_info_t* info) {
  if (info == nullptr || index >= table.params.size()) return false;
  const ParamInfo& p = table.params[index];
  info->id = p.id;
  info->cookie = nullptr;
  uint32_t flags = CLAP_PARAM_IS_AUTOMATABLE;
  if (p.step != StepKind::Continuous) flags |= CLAP_PARAM_IS_STEPPED;
  if (p.step == StepKind::Choice) flags |= kParamIsEnum;
  info->flags = flags;
  copy_text_cut(p.display_name, info->name, sizeof info->name);
  copy_text_cut(p.module, info->module, sizeof info->module);
  info->min_value = p.min;
  info->max_value = p.max;
  info->default_value = p.def;
  return true;
}

}  // namespace vq
