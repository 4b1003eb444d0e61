// Yorl parameters by name. Every text comparison here is between folded texts (lower-case ASCII letters
// and digits only), so "Saw Up", "saw_up" and "sawup" name the same label.
#include "engine/yorl/param_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/yorl/yorl_params.h"
#include "platform/c_locale.h"

namespace vq {
namespace {

// Turns parameter names and typed text into values, and merges named values into a sparse
// parameter map. Text goes first through yorl_param_from_text, which picks a reader by the row's
// kind: fixed on/off words, yorl_choice_from_text for labels, or yorl_read_decimal for numbers. A
// choice is folded, swapped for an alias where the row's name allows one, then matched against
// labels folded in advance. The readers do not check a number's range; yorl_apply_params refuses
// non-finite values, then clamps and rounds before storing. Errors name the candidates that could
// have been meant.
constexpr size_t kMaxCloseNames = 24;
constexpr size_t kMaxListedLabels = 40;

std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string_view first_segment(std::string_view name) {
  return name.substr(0, std::min(name.find('_'), name.size()));
}

// Searches for the whole folded name inside each folded row name, so "Cut Off" finds rows
// containing "cutoff". An empty folded name is contained in every row, and the size cap then keeps
// the list short.
std::string no_such_parameter(std::string_view name) {
  const std::string folded = fold_name(name);
  std::vector<std::string_view> close;
  for (const ParamSpec& r : yorl_param_table()) {
    if (fold_name(r.name).find(folded) != std::string::npos) close.push_back(r.name);
  }
  if (close.empty()) {
    const std::string_view section = first_segment(name);
    // With no containing row, the text before the first underscore is tried as a section:
    // "filter1_foo" asks for the rows of "filter1". Shorter segments than three characters go
    // straight to the general list.
    if (section.size() >= 3) close = yorl_param_section_rows(section);
  }
  if (close.empty()) {
    return "Yorl has no parameter '" + std::string(name) +
           "'. Sections: osc1-3_*, sub_*, noise_*, filter1-2_*, env1-4_*, lfo1-4_*, mod1-32_*, macro1-4, "
           "fx_<unit>_* (fx_params all=true lists everything)";
  }
  if (close.size() > kMaxCloseNames) close.resize(kMaxCloseNames);
  return "Yorl has no parameter '" + std::string(name) + "'. Close: " + join(close, ", ");
}

// Both sides must be written in folded form, since from is compared with folded text and to with
// folded labels; an entry with a capital, space or underscore would never match.
struct Alias {
  std::string_view from;
  std::string_view to;
};

constexpr Alias kFilterTypeAliases[] = {
    {"lp", "lp12"},       {"lpf", "lp12"},        {"lowpass", "lp12"},    {"lowpass12", "lp12"},
    {"lp4", "lp24"},      {"lowpass24", "lp24"},  {"hp", "hp12"},         {"hpf", "hp12"},
    {"highpass", "hp12"}, {"highpass12", "hp12"}, {"highpass24", "hp24"}, {"bp12", "bp"},
    {"bandpass", "bp"},   {"ladder24", "ladder"}, {"moog", "ladder"},     {"vowel", "formant"},
};
// "saw" is handled apart: the sub's label is saw, every other shape row's saw_up.
constexpr Alias kShapeAliases[] = {
    {"sh", "samplehold"},         {"random", "samplehold"},
    {"samplehold", "samplehold"}, {"sampleandhold", "samplehold"},
    {"tri", "triangle"},          {"rampdown", "sawdown"},
    {"pulse", "square"},          {"noise", "smoothrandom"},
    {"smooth", "smoothrandom"},   {"step", "steps"},
    {"drawn", "steps"},           {"custom", "steps"},
};
// Folding keeps digits but drops a slash, so targets such as "11" and "41" are label text and not
// numbers.
constexpr Alias kSyncAliases[] = {
    {"0", "off"},   {"none", "off"}, {"free", "off"}, {"bar", "11"},   {"1bar", "11"},
    {"2bar", "21"}, {"2bars", "21"}, {"4bar", "41"},  {"4bars", "41"},
};
constexpr Alias kSourceAliases[] = {
    {"at", "aftertouch"},  {"pressure", "aftertouch"}, {"mw", "modwheel"},          {"mod", "modwheel"},
    {"wheel", "modwheel"}, {"pb", "pitchbend"},        {"bend", "pitchbend"},       {"vel", "velocity"},
    {"key", "keytrack"},   {"note", "keytrack"},       {"keytracking", "keytrack"}, {"rand", "random"},
    {"ampenv", "env1"},
};
constexpr Alias kDestinationAliases[] = {
    {"res", "filter1res"}, {"resonance", "filter1res"}, {"cutoff", "filter1cutoff"},
    {"level", "leveldb"},  {"volume", "leveldb"},       {"vibrato", "fine"},
};
constexpr Alias kWarpAliases[] = {
    {"pd", "phasedist"},
    {"phasedistortion", "phasedist"},
    {"am", "ring"},
    {"bend", "bendplus"},
};

// The row's raw name, underscores included, selects the table, because one word can mean different
// things: "bend" becomes "pitchbend" on a _src row but "bendplus" on a _warp row. There is one
// lookup with no chaining. The result may view the caller's folded text, which must outlive it.
std::string_view apply_alias(std::string_view name, std::string_view folded) {
  auto find = [&](std::span<const Alias> table) -> std::string_view {
    for (const Alias& a : table)
      if (a.from == folded) return a.to;
    return folded;
  };
  if (name.starts_with("filter") && name.ends_with("_type")) return find(kFilterTypeAliases);
  if (name.ends_with("_shape")) {
    if (folded == "saw" || folded == "ramp" || folded == "rampup")
      return name == "sub_shape" ? "saw" : "sawup";
    return find(kShapeAliases);
  }
  if (name.ends_with("_sync") || name == "fx_gate_rate" || name == "fx_pump_rate") return find(kSyncAliases);
  if (name.ends_with("_src") || name.ends_with("_via")) return find(kSourceAliases);
  if (name.ends_with("_dst")) return find(kDestinationAliases);
  if (name.ends_with("_warp")) return find(kWarpAliases);
  return folded;
}

// The folded labels of every enum row, folded once per process: the preset parse reads thousands of choices.
const std::vector<std::string>& folded_labels_of(size_t row) {
  // Built on first use under the language's thread-safe static initialisation and deliberately
  // never destroyed, so returned references stay valid even during process exit.
  static const std::vector<std::vector<std::string>>& folded = *new std::vector<std::vector<std::string>>([] {
    std::vector<std::vector<std::string>> all(kYorlParamCount);
    for (size_t r = 0; r < kYorlParamCount; ++r)
      for (std::string_view l : yorl_param_labels(r)) all[r].push_back(fold_name(l));
    return all;
  }());
  return folded[row];
}

}  // namespace

std::optional<double> yorl_read_decimal(std::string_view text) {
  std::string_view t = trim_white_space(text);
  bool plus = false;
  if (!t.empty() && t.front() == '+') {
    plus = true;
    t.remove_prefix(1);
  }
  // from_chars takes no leading plus, so it was stripped above; without this check "+-5" would
  // then read as -5.
  if (t.empty() || (plus && t.front() == '-')) return std::nullopt;
  // from_chars would also take "nan(...)"; the payload form is no decimal.
  if (t.find('(') != std::string_view::npos) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The number must use up the whole text, so "12abc" is refused instead of read as 12.
  if (end != t.data() + t.size()) return std::nullopt;
  // An out-of-range literal still names a number: infinite (refused later) or 0.
  if (ec == std::errc::result_out_of_range) return c_strtod(std::string(t).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Stops at the first unknown name or non-finite value and returns its message; entries handled
// before it stay applied. The two maps must be different objects, because erasing from target
// would disturb the loop over values.
std::optional<std::string> yorl_apply_params(ParamMap& target, const ParamMap& values) {
  for (const auto& [name, value] : values) {
    const std::optional<size_t> row = yorl_param_index(name);
    if (!row) return no_such_parameter(name);
    if (!std::isfinite(value)) return name + " must be a finite number";
    const ParamSpec& spec = yorl_param_table()[*row];
    double v = std::min(spec.max, std::max(spec.min, value));
    const uint8_t kind = yorl_param_kind(*row);
    // Rounding follows the clamp and sends halves away from zero, so 2.5 becomes 3.
    if (kind != kYorlContinuous) v = std::round(v);
    if (kind == kYorlEnum) {
      const size_t labels = yorl_param_labels(*row).size();
      // Caps an enum at its last label index: five labels allow at most 4, even if the row's
      // maximum is higher.
      const double last = labels > 0 ? static_cast<double>(labels) - 1.0 : spec.max;
      v = std::min(v, last);
    }
    // The target holds only values that differ from the default, so a missing entry means the
    // default and setting one back to it removes the entry.
    if (v == spec.def) {
      const auto it = target.find(name);
      if (it != target.end()) target.erase(it);
    } else {
      target.insert_or_assign(name, v);
    }
  }
  return std::nullopt;
}

// An empty optional means the name is unknown; a failed Result inside it means the name is known
// but the text is not usable.
std::optional<Result<double>> yorl_param_from_text(std::string_view name, std::string_view text) {
  const std::optional<size_t> row = yorl_param_index(name);
  if (!row) return std::nullopt;
  switch (yorl_param_kind(*row)) {
    case kYorlBool: {
      // Matching is on folded text, not on numeric value: "1" is on, while "1.0" folds to "10" and
      // is refused.
      const std::string f = fold_name(text);
      if (f == "0" || f == "no" || f == "off" || f == "false") return Result<double>(0.0);
      if (f == "1" || f == "on" || f == "yes" || f == "true") return Result<double>(1.0);
      return Result<double>(fail(std::string(name) + " is on/off"));
    }
    case kYorlEnum:
      return yorl_choice_from_text(*row, text);
    default:
      break;
  }
  const std::optional<double> v = yorl_read_decimal(text);
  if (!v) return Result<double>(fail(std::string(name) + " needs a number"));
  return Result<double>(*v);
}

Result<double> yorl_choice_from_text(size_t row, std::string_view text) {
  const std::string_view name = yorl_param_table()[row].name;
  const std::span<const std::string_view> labels = yorl_param_labels(row);
  const std::string folded = fold_name(text);
  const std::string_view wanted = apply_alias(name, folded);

  const std::vector<std::string>& folded_labels = folded_labels_of(row);
  // Exact matches come before partial ones, so a label that is also part of a longer label can
  // still be chosen. The folded list runs parallel to labels, so i is the value.
  for (size_t i = 0; i < labels.size(); ++i)
    if (folded_labels[i] == wanted) return static_cast<double>(i);

  std::vector<std::string_view> partial;
  size_t only = 0;
  // Empty text is contained in every label and would select the sole label of a one-label row, so
  // it skips the partial search.
  if (!wanted.empty()) {
    for (size_t i = 0; i < labels.size(); ++i) {
      if (folded_labels[i].find(wanted) != std::string::npos) {
        partial.push_back(labels[i]);
        only = i;
      }
    }
  }
  // A fragment is accepted only when exactly one label contains it; two or more are ambiguous and
  // become suggestions below.
  if (partial.size() == 1) return static_cast<double>(only);

  const std::string head = "'" + std::string(text) + "' is not a choice for " + std::string(name) + ".";
  if (labels.size() <= kMaxListedLabels) {
    std::vector<std::string_view> all(labels.begin(), labels.end());
    return fail(head + " Use one of: " + join(all, ", "));
  }
  // Rows with over 40 labels list just the ambiguous matches; with no match at all, the message
  // points to a listing instead.
  if (partial.size() >= 2) return fail(head + " Use one of: " + join(partial, ", "));
  return fail(head + " See " + (name.ends_with("_table") ? "synth_tables" : "fx_params with all=true"));
}

}  // namespace vq
