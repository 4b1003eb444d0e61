// Builds each row's host-facing parameter list from the catalog: ids, display names, modules, step
// kinds and choice labels, plus the shell's own sc_external parameter.
#include "clap-plugins/src/param_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "clap-plugins/src/rows.h"
#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/util/text.h"

namespace vq {
namespace {

// Never returns, so a caller may go on to use what it has just checked, as param_tables does with
// a spec pointer. The message is flushed first because abort need not flush open streams.
[[noreturn]] void table_stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

template <size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Labels from a kind's own table; "_" reads as a space, and an empty list as none.
std::optional<std::vector<std::string>> table_labels(std::optional<std::vector<std::string>> src) {
  // An empty list has to become none here: under choices_bound_max, a list of length 0 would move
  // the parameter's maximum to its minimum - 1 and stop the process.
  if (!src || src->empty()) return std::nullopt;
  for (std::string& text : *src) std::replace(text.begin(), text.end(), '_', ' ');
  return src;
}

}  // namespace

// The id depends on the name alone, so reordering the catalog keeps every id, while renaming a
// parameter gives it a new one and cuts it off from automation a host saved. With bit 31 clear,
// the result can never equal CLAP's invalid id, which has all bits set.
uint32_t param_id(std::string_view name) {
  uint32_t h = 2166136261u;
  for (const char c : name) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and flip the
    // upper bits too, giving different ids on different platforms.
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h & 0x7FFFFFFFu;
}

std::string display_name_of(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kDroppedTails = {"s", "pct", "db", "ms", "hz", "st"};
  static constexpr std::array<std::string_view, 24> kUpperWords = {
      "eq",   "sc",   "fx",   "fm",   "am",   "rm",   "lfo",  "env",  "osc",  "hpf",  "lpf",  "bpm",
      "lfo1", "lfo2", "lfo3", "lfo4", "env1", "env2", "env3", "env4", "osc1", "osc2", "osc3", "adsr"};
  std::vector<std::string_view> words;
  size_t start = 0;
  // The last word ends at name.size(), which puts start one past it and ends the loop. Doubled,
  // leading or trailing underscores give empty pieces, and these are skipped.
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  // A lone word is kept even when it is a unit, so "ms" still has a name. Just one tail goes.
  if (words.size() >= 2 && one_of(words.back(), kDroppedTails)) words.pop_back();
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    if (one_of(words[i], kUpperWords)) {
      for (const char c : words[i]) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    } else {
      out += upper_first_unicode(words[i]);
    }
  }
  return out;
}

// Compares the display names with and without the last piece: they match when display_name_of
// dropped it. "fx_eq_low_hz" and "fx_eq_low" both read "FX EQ Low", so the answer is "Freq". A
// name such as "osc1_level" differs from "osc1" and gets nothing.
std::string_view dropped_tail_quantity(std::string_view name) {
  const size_t cut = name.rfind('_');
  if (cut == std::string_view::npos || cut == 0) return {};
  if (display_name_of(name) != display_name_of(name.substr(0, cut))) return {};
  const std::string_view tail = name.substr(cut + 1);
  if (tail == "hz") return "Freq";
  if (tail == "db") return "Gain";
  if (tail == "ms" || tail == "s") return "Time";
  if (tail == "st") return "Semitones";
  if (tail == "pct") return "Percent";
  return {};
}

std::string module_of(std::string_view name) {
  const size_t first = name.find('_');
  if (first == std::string_view::npos) return std::string(name);
  const std::string_view head = name.substr(0, first);
  // Effects are grouped one level deeper, by the word after "fx". With no further underscore the
  // whole rest is taken, so "fx_mix" gives "fx/mix".
  if (head == "fx") {
    const std::string_view rest = name.substr(first + 1);
    return "fx/" + std::string(rest.substr(0, rest.find('_')));
  }
  return std::string(head);
}

StepKind unit_step_kind(std::string_view device_id, std::string_view unit) {
  // "bool" and "enum" are settled before the kind's own list is looked at, so that list cannot
  // change them.
  if (unit == "bool") return StepKind::Bool;
  if (unit == "enum") return StepKind::Choice;
  // A non-empty list replaces the common one below instead of adding to it: a unit such as
  // "voices" is then continuous unless the kind lists it as well.
  const std::span<const std::string_view> own = kind_hooks(device_id).stepped_units;
  if (!own.empty())
    return std::find(own.begin(), own.end(), unit) != own.end() ? StepKind::Stepped : StepKind::Continuous;
  // Every unit the catalog uses for whole numbers.
  static constexpr std::array<std::string_view, 11> kStepped = {
      "oct", "band", "slot", "steps", "notes", "voices", "note", "bands", "stages", "bits", "int"};
  return one_of(unit, kStepped) ? StepKind::Stepped : StepKind::Continuous;
}

namespace {

// A list without numbers ("synth wave: saw, square, pulse (narrow, reedy), super"): after an optional
// lead-in, one label per item separated by "," or " or " outside parentheses; a sentence after the last
// item ends it. Used only when it gives exactly one label per value.
std::optional<std::vector<std::string>> unnumbered_choice_labels(std::string_view help, size_t wanted) {
  // A colon counts as the end of a lead-in only when no comma or parenthesis comes before it;
  // otherwise it belongs to one of the items and nothing is removed.
  const size_t colon = help.find(": ");
  if (colon != std::string_view::npos && help.substr(0, colon).find_first_of(",(") == std::string_view::npos)
    help.remove_prefix(colon + 2);
  std::vector<std::string> labels;
  int depth = 0;
  size_t start = 0;
  // Reads `start` as it stands at the call, so the callers move it past the separator only
  // afterwards.
  const auto take = [&](size_t end) {
    std::string_view label = trim_white_space(help.substr(start, end - start));
    label = label.substr(0, label.find('('));
    label = label.substr(0, label.find(". "));
    label = trim_white_space(label);
    if (label.ends_with('.')) label.remove_suffix(1);
    labels.emplace_back(label);
  };
  for (size_t i = 0; i < help.size(); ++i) {
    if (help[i] == '(') ++depth;
    // Held at 0 because a stray ")" would otherwise leave the depth negative, and no later
    // separator would be seen.
    if (help[i] == ')') depth = std::max(0, depth - 1);
    if (depth != 0) continue;
    if (help[i] == ',' || help[i] == ';') {
      take(i);
      start = i + 1;
    } else if (help.substr(i, 4) == " or ") {
      take(i);
      start = i + 4;
    }
  }
  // The last item has no separator behind it. An empty text gives one empty label here, which is
  // refused below.
  take(help.size());
  if (labels.size() != wanted) return std::nullopt;
  for (auto& label : labels) {
    // An item of more than three words is a description, not a name.
    if (label.empty() || (label.front() >= '0' && label.front() <= '9') ||
        std::count(label.begin(), label.end(), ' ') > 2)
      return std::nullopt;
    // Done after the word count, so a label joined by underscores counts as one word however many
    // parts it has.
    std::replace(label.begin(), label.end(), '_', ' ');
  }
  return labels;
}

}  // namespace

// Walks the pieces and accepts one only if it starts with the next expected number; others are
// passed over as description. In "0 bell (soft, round), 1 shelf" the pieces are "0 bell (soft",
// "round)" and "1 shelf", which give "bell" and "shelf" for the range 0 to 1.
std::optional<std::vector<std::string>> parse_choice_labels(std::string_view help, double min, double max) {
  const double first = std::round(min);
  const double top = std::round(max);
  // Written as negated ranges so that NaN fails as well. Both checks must come before the casts,
  // since converting a negative or huge double to size_t is undefined. From 2 to 65 values pass.
  if (!(first >= 0.0 && first <= 64.0)) return std::nullopt;
  if (!(top - first >= 1.0 && top - first <= 64.0)) return std::nullopt;
  const size_t base = static_cast<size_t>(first);
  const size_t wanted = static_cast<size_t>(top - first) + 1;

  // Pieces end at ";" and ",", and at ". " before a number ("0 live: no latency. 1 mix: ...").
  const auto piece_end = [&](size_t from) {
    for (size_t i = from; i < help.size(); ++i) {
      if (help[i] == ';' || help[i] == ',') return i;
      if (help[i] == '.' && i + 2 < help.size() && help[i + 1] == ' ' && help[i + 2] >= '0' &&
          help[i + 2] <= '9')
        return i;
    }
    return help.size();
  };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };

  std::vector<std::string> labels;
  size_t start = 0;
  while (start <= help.size()) {
    const size_t end = piece_end(start);
    std::string_view piece = trim_white_space(help.substr(start, end - start));
    start = end + 1;

    // The first label may follow a lead-in ("round robins: 0 cycle in order, ...", "16-step pattern: 0 ...").
    if (labels.empty() && !piece.empty() && !piece.starts_with(std::to_string(base) + " ") &&
        !piece.starts_with(std::to_string(base) + "=") && !piece.starts_with(std::to_string(base) + ":")) {
      const size_t colon = piece.find(": ");
      if (colon != std::string_view::npos) {
        const std::string_view rest = trim_white_space(piece.substr(colon + 1));
        if (!rest.empty() && is_digit(rest.front())) piece = rest;
      }
    }

    size_t digits = 0;
    size_t number = 0;
    while (digits < piece.size() && is_digit(piece[digits])) {
      // Anything beyond the label count cannot match; stop growing before it could overflow.
      if (number <= 1000) number = number * 10 + static_cast<size_t>(piece[digits] - '0');
      ++digits;
    }
    // With base 1 and two labels taken, only a piece numbered 3 is accepted. A repeated or skipped
    // number therefore leaves the count short, and the check after the loop notices it.
    if (digits == 0 || number != base + labels.size()) continue;

    std::string_view label = trim_white_space(piece.substr(digits));
    while (!label.empty() && (label.front() == ' ' || label.front() == ':' || label.front() == '='))
      label.remove_prefix(1);
    label = label.substr(0, label.find('('));
    // "1 mix: looks ahead ..." names the value "mix"; what follows describes it.
    label = label.substr(0, label.find(": "));
    // "2 4x. Takes out the fizz ...": a sentence after the last label says what the choice does.
    label = label.substr(0, label.find(". "));
    label = trim_white_space(label);
    // The length check keeps a single quote mark from counting as both the opening and the closing
    // one.
    if (label.size() >= 2 && label.front() == '\'' && label.back() == '\'')
      label = label.substr(1, label.size() - 2);
    if (label.empty()) return std::nullopt;
    labels.emplace_back(label);
  }
  // A wrong count discards the numbered labels altogether; the text is then read afresh as a plain
  // list, which must match the count too.
  if (labels.size() != wanted) return unnumbered_choice_labels(help, wanted);
  return labels;
}

std::optional<std::vector<std::string>> key_choice_labels(std::string_view name, double min, double max) {
  const bool key = name == "key" || name.ends_with("_key") || name.ends_with("_note");
  if (!key || std::round(min) != 0.0 || std::round(max) != 11.0) return std::nullopt;
  return std::vector<std::string>{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
}

bool param_needs_main_thread(std::string_view device_id, std::string_view name, size_t position) {
  const auto rule = kind_hooks(device_id).param_needs_main_thread;
  return rule != nullptr && rule(name, position);
}

// Device parameters come first, in catalog order, so their table index equals their device_index;
// the shell's own parameter, if there is one, is last.
ParamTable build_param_table(const PluginRow& row, const DeviceSpec& spec) {
  ParamTable table;
  table.device_id = std::string(spec.id);
  const bool with_modules = spec.params.size() > 40;
  const KindHooks& hooks = kind_hooks(spec.id);
  table.params.reserve(spec.params.size() + 1);

  for (size_t i = 0; i < spec.params.size(); ++i) {
    const ParamSpec& ps = spec.params[i];
    ParamInfo p;
    p.tag = ParamTag::Device;
    p.device_index = static_cast<uint32_t>(i);
    p.name = std::string(ps.name);
    p.unit = std::string(ps.unit);
    p.min = ps.min;
    p.max = ps.max;
    // The negated form also stops on a NaN limit, which `p.max < p.min` would let through.
    if (!(p.max >= p.min))
      table_stop(table.device_id + ": parameter '" + p.name + "' has its maximum below its minimum");

    if (hooks.param_step) {
      // The hook's answer is checked as a plain number before it becomes a StepKind; 0 to 3 are
      // the enum's values.
      const int kind = static_cast<int>(hooks.param_step(i));
      if (kind < 0 || kind > 3) table_stop(table.device_id + ": parameter '" + p.name + "' has no step kind");
      p.step = static_cast<StepKind>(kind);
    } else {
      p.step = unit_step_kind(spec.id, ps.unit);
    }
    if (p.step == StepKind::Choice) {
      // A kind with this hook is the only source of its labels: when the hook gives none, the help
      // text is not tried.
      if (hooks.param_choices) {
        p.choices = table_labels(hooks.param_choices(i));
        // Label k names value min + k, so the list ends at min + its length - 1.
        if (p.choices && hooks.choices_bound_max)
          p.max = std::min(p.max, p.min + static_cast<double>(p.choices->size()) - 1.0);
      } else {
        p.choices = parse_choice_labels(ps.help, ps.min, ps.max);
        if (!p.choices) p.choices = key_choice_labels(ps.name, ps.min, ps.max);
      }
    }
    if (!(p.max >= p.min))
      table_stop(table.device_id + ": parameter '" + p.name + "' has fewer labels than its minimum");

    p.id = param_id(ps.name);
    p.display_name = display_name_of(ps.name);
    if (with_modules) p.module = module_of(ps.name);
    // Clamped after the labels may have lowered the maximum: with 5 labels from 0, a maximum of 7
    // becomes 4 and a default of 6 follows it down to 4.
    p.def = std::max(p.min, std::min(p.max, ps.def));
    p.needs_main_thread = param_needs_main_thread(spec.id, ps.name, i);
    table.params.push_back(std::move(p));
  }

  // Names that read alike once their unit tails are dropped ("fx_eq_low_hz", "fx_eq_low_db", or "preview"
  // beside "preview_db") take the quantity back, so a host's automation list tells them apart.
  std::map<std::string, size_t> uses;
  // Counted in a pass of its own, before any name changes, so that the first of two equal names is
  // seen as shared as well.
  for (const ParamInfo& p : table.params) ++uses[p.display_name];
  for (ParamInfo& p : table.params) {
    if (uses[p.display_name] < 2) continue;
    const std::string_view quantity = dropped_tail_quantity(p.name);
    // A name without a unit tail stays as it is: beside "preview", only "preview_db" changes, to
    // "Preview Gain".
    if (!quantity.empty()) p.display_name += " " + std::string(quantity);
  }

  // A second input that is always fed has no switch.
  if (has_external_sidechain(row) && !kind_hooks(row.id).second_input_always_fed) {
    // device_index keeps its default 0 here and points at no device parameter, so the tag has to
    // be checked before that index is used.
    ParamInfo sc;
    sc.tag = ParamTag::Shell;
    sc.name = "sc_external";
    sc.display_name = "External Sidechain";
    sc.unit = "bool";
    sc.min = 0.0;
    sc.max = 1.0;
    sc.def = 0.0;
    sc.id = param_id(sc.name);
    sc.step = StepKind::Bool;
    table.params.push_back(std::move(sc));
  }

  // Runs once the order is final, because by_id stores positions. Two equal ids would leave one
  // parameter out of the host's reach, so a collision stops the process.
  for (size_t i = 0; i < table.params.size(); ++i) {
    const auto [it, inserted] = table.by_id.emplace(table.params[i].id, static_cast<uint32_t>(i));
    if (!inserted) table_stop(table.device_id + ": parameter id collision on '" + table.params[i].name + "'");
  }
  table.snaps_classic = snaps_to_classic_steps(spec.id);
  return table;
}

std::span<const ParamTable> param_tables() {
  // The static's initialiser runs once even when several threads arrive together. The vector is
  // held by reference and never destroyed, so spans handed out stay valid while the process exits.
  static const std::vector<ParamTable>& tables = *new std::vector<ParamTable>([] {
    std::vector<ParamTable> out;
    const auto rows = plugin_rows();
    out.reserve(rows.size());
    for (const PluginRow& row : rows) {
      const DeviceSpec* spec = builtin_spec(row.id);
      if (spec == nullptr) table_stop("every plugin row names a built-in");
      out.push_back(build_param_table(row, *spec));
    }
    return out;
  }());
  return tables;
}

std::optional<uint32_t> ParamTable::index_of_id(uint32_t id) const {
  const auto it = by_id.find(id);
  if (it == by_id.end()) return std::nullopt;
  return it->second;
}

// A linear scan comparing strings, dearer than the id lookup. At most one entry can match, since
// equal names hash to equal ids and would have stopped the build.
std::optional<uint32_t> ParamTable::index_of_name(std::string_view name) const {
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i].name == name) return static_cast<uint32_t>(i);
  return std::nullopt;
}

}  // namespace vq
