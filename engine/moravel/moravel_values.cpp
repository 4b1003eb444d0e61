// Reading Moravel parameter values from texts and applying maps of them.
#include "engine/moravel/moravel_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/moravel/moravel_params.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Text for a choice row is normalised, mapped through the aliases and matched against the row's
// own labels, while text for a number loses its unit and is then parsed strictly. Reading a value
// leaves it unclamped; range and whole steps are enforced in moravel_apply_params, so a value read
// here should pass through it on its way into a map. The parameter table supplies names, kinds,
// ranges and defaults, and the functions keep no changing state of their own.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A b of '\0' means that only a is removed.
std::string without(std::string s, char a, char b = '\0') {
  s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return c == a || (b != '\0' && c == b); }),
          s.end());
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test must come first: with a longer p the subtraction would wrap and substr would
// throw.
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// `to` is written in normalised form because it is compared with normalised labels. `only` limits
// an entry to the rows where the word has that meaning.
struct Alias {
  std::string_view keys[4];
  std::string_view to;
  enum class Only : uint8_t { Any, Keytrack, Lfo, Wave, Sync } only = Only::Any;
};

// Keys are compared after normalising, so "S&H", "Sample & Hold" and "sample-hold" meet here.
constexpr Alias kAliases[] = {
    {{"1", "on", "100"}, "full", Alias::Only::Keytrack},
    {{"0"}, "off", Alias::Only::Keytrack},
    {{"13", "1/3", "onethird"}, "third"},
    {{"23", "2/3", "twothirds"}, "twothirds"},
    {{"sh", "random", "samplehold", "sampleandhold"}, "samplehold", Alias::Only::Lfo},
    {{"smooth"}, "smoothrandom"},
    {{"rampdown"}, "sawdown"},
    {{"tri"}, "triangle"},
    {{"shark", "trisaw", "sharktoothwave"}, "sharktooth"},
    {{"wide", "pulse"}, "widepulse"},
    {{"narrow"}, "narrowpulse"},
    {{"var", "pwm", "morph"}, "variable", Alias::Only::Wave},
    {{"pw", "pulsewidth"}, "pwm"},
    {{"mw", "mod", "wheel"}, "modwheel"},
    {{"at", "pressure"}, "aftertouch"},
    {{"vel"}, "velocity"},
    {{"fenv", "contour", "filterenv", "filterenvelope"}, "filterenv"},
    {{"aenv", "loudness", "ampenv", "ampenvelope"}, "ampenv"},
    {{"osc2", "osc2pitch"}, "osc2pitch"},
    {{"cut", "filter"}, "cutoff"},
    {{"res", "emphasis"}, "resonance"},
    {{"vca", "level", "volume"}, "amp"},
    {{"shape", "waveform"}, "wave"},
    {{"free", "none"}, "off", Alias::Only::Sync},
    {{"6db", "1pole"}, "6"},
    {{"12db", "2pole"}, "12"},
    {{"18db", "3pole"}, "18"},
    {{"24db", "4pole"}, "24"},
    {{"exp"}, "exponential"},
    {{"lin"}, "linear"},
    {{"para", "duophonic", "paraphonic"}, "duo"},
    {{"updown", "pingpong"}, "updown"},
    {{"played", "asplayed"}, "order"},
    {{"lowest"}, "low"},
    {{"highest"}, "high"},
};

// Returns the key unchanged when no entry applies. "1" becomes "full" on keytrack, but stays "1"
// on a row such as lfo1_wave.
std::string alias_of(std::string key, std::string_view row) {
  const bool keytrack = row == "keytrack";
  const bool lfo = starts_with(row, "lfo");
  // These two pairs of words have a different meaning on each kind of row, so they are settled
  // before the table.
  if (key == "key" || key == "kbd") return keytrack ? "full" : "keytrack";
  if (key == "ramp" || key == "sawtooth") return lfo ? "sawup" : "saw";
  for (const Alias& a : kAliases) {
    bool hit = false;
    // Entries with fewer than four keys leave empty slots. Without the empty test, a text that
    // normalises to nothing would hit the first unrestricted entry with a free slot and become
    // "third".
    for (std::string_view k : a.keys) hit = hit || (!k.empty() && k == key);
    if (!hit) continue;
    bool holds = true;
    switch (a.only) {
      case Alias::Only::Keytrack:
        holds = keytrack;
        break;
      case Alias::Only::Lfo:
        holds = lfo;
        break;
      case Alias::Only::Wave:
        holds = ends_with(row, "_wave");
        break;
      case Alias::Only::Sync:
        holds = ends_with(row, "_sync");
        break;
      case Alias::Only::Any:
        break;
    }
    if (holds) return std::string(a.to);
  }
  return key;
}

std::string joined(const std::vector<std::string>& items, size_t limit = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// The 80 step rows (seq_s1_note .. seq_s16_glide), not seq_swing.
bool is_step_row(std::string_view name) {
  // The sixth character separates the two: '1' in seq_s1_note, 'w' in seq_swing.
  return starts_with(name, "seq_s") && name.size() > 5 && ascii_digit(name[5]);
}

}  // namespace

std::optional<double> moravel_parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // from_chars takes no leading '+', so the sign is handled here. The next test then refuses a
  // second sign, as in "+-5", and the words "inf" and "nan", which from_chars would accept.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !(ascii_digit(s.front()) || s.front() == '.')) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Both tests are needed: "12x" parses as 12 but stops before the end, and "1e999" is out of
  // range.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

std::string moravel_norm_text(std::string_view text) {
  const std::string lower = lower_case(text);
  std::string out;
  out.reserve(lower.size());
  for (char c : lower) {
    // Spaces, underscores, points and the bytes of non-ASCII characters all drop out: "S&H" gives
    // "sh" and "24 dB" gives "24db".
    if (ascii_letter(c) || ascii_digit(c) || c == '-' || c == '/') out += c;
  }
  return out;
}

Result<size_t> moravel_choice_index(size_t row, std::string_view text) {
  // The row is used as an index without a check, so it must come from moravel_param_index or a
  // loop over the table.
  const ParamSpec& spec = moravel_param_table()[row];
  const std::optional<std::vector<std::string>> labels = moravel_param_choices(row);
  if (!labels) return fail("'" + std::string(spec.name) + "' is a number, not a named choice");
  std::string key;
  if (spec.name == "sub_octave") {
    key = moravel_norm_text(text);
    // The dash is part of the choice on this row, so it is kept, and added when left out: "1" and
    // "-1" both become "-1".
    if (key.empty() || key.front() != '-') key.insert(key.begin(), '-');
  } else {
    key = without(moravel_norm_text(text), '-', '\'');
  }
  key = alias_of(std::move(key), spec.name);
  const std::string bare_key = without(key, '_');
  for (size_t i = 0; i < labels->size(); ++i) {
    const std::string label = moravel_norm_text((*labels)[i]);
    // The first comparison ignores dashes in the label, so "sawup" meets a label written "Saw-Up".
    // A sub_octave key starts with a dash and can match only through the second. The first label
    // that fits wins.
    if (without(label, '-', '_') == bare_key || label == key) return i;
  }
  return fail("'" + std::string(text) + "' is not a choice for " + std::string(spec.name) +
              ". Use one of: " + joined(*labels));
}

std::optional<Result<double>> moravel_param_from_text(std::string_view name, std::string_view text) {
  // One result built in place and returned as it is: no Result is moved on the way out.
  std::optional<Result<double>> out;
  const std::optional<size_t> row = moravel_param_index(name);
  // An empty optional means an unknown name; a known name with unreadable text gives a filled
  // optional holding an error.
  if (!row) return out;
  switch (moravel_param_kind(*row)) {
    case MoravelParamKind::Boolean: {
      const std::string n = moravel_norm_text(text);
      if (n == "1" || n == "on" || n == "yes" || n == "true") {
        out.emplace(1.0);
      } else if (n == "0" || n == "no" || n == "off" || n == "false") {
        out.emplace(0.0);
      } else {
        out.emplace(fail(std::string(name) + " is on/off"));
      }
      break;
    }
    case MoravelParamKind::Choice: {
      const Result<size_t> i = moravel_choice_index(*row, text);
      if (i) {
        out.emplace(static_cast<double>(*i));
      } else {
        out.emplace(fail(i.error()));
      }
      break;
    }
    default: {
      // Trailing letters and spaces are taken as the unit: "440 Hz" leaves "440", while "1e3" ends
      // in a digit and stays whole. A text of letters alone becomes empty and fails to parse.
      std::string_view t = trim_white_space(text);
      while (!t.empty() && (ascii_letter(t.back()) || t.back() == ' ')) t.remove_suffix(1);
      if (const std::optional<double> v = moravel_parse_number(t)) {
        out.emplace(*v);
      } else {
        out.emplace(fail(std::string(name) + " needs a number"));
      }
      break;
    }
  }
  return out;
}

std::string moravel_no_such_param(std::string_view name) {
  const auto rows = moravel_param_table();
  std::vector<std::string> close;
  const std::string q = without(moravel_norm_text(name), '_');
  // An empty query would be found inside every name and list the whole table.
  if (!q.empty()) {
    for (const ParamSpec& r : rows) {
      if (without(std::string(r.name), '_').find(q) != std::string::npos) close.emplace_back(r.name);
    }
  }
  if (close.empty()) {
    // With no name containing the query, fall back to its section: "lfo1_speeed" lists the rows
    // starting with "lfo1". Without an underscore the whole name is the prefix.
    const std::string_view prefix = name.substr(0, name.find('_'));
    if (!prefix.empty()) {
      for (const ParamSpec& r : rows) {
        // The step rows would otherwise crowd the other seq_ rows out of the 16 names shown.
        if (starts_with(r.name, prefix) && !is_step_row(r.name)) close.emplace_back(r.name);
      }
    }
  }
  if (!close.empty())
    return "Moravel has no parameter '" + std::string(name) + "'. Close: " + joined(close, 16);
  return "Moravel has no parameter '" + std::string(name) +
         "'. Sections: osc1-3_*, osc2_sync, osc3_lfo, sub_*, noise_type, mix_*, feedback, cutoff, resonance, "
         "slope, drive, keytrack, env_amount, fenv_*, aenv_*, lfo1-2_*, mod1-6_*, glide_*, voicing, arp_*, "
         "seq_*, out_drive, delay_*, spring_*";
}

Result<bool> moravel_apply_params(ParamMap& target, const ParamMap& changes) {
  for (const auto& [name, value] : changes) {
    const std::optional<size_t> row = moravel_param_index(name);
    if (!row) return fail(moravel_no_such_param(name));
    // Must precede the clamp, which would let NaN through and turn an infinity into an ordinary
    // limit.
    if (!std::isfinite(value)) return fail(name + " must be a finite number");
    const ParamSpec& spec = moravel_param_table()[*row];
    double v = std::clamp(value, spec.min, spec.max);
    // On a discrete row with a maximum of 4, 9.7 is clamped to 4 and 2.5 rounds to 3, since
    // std::round takes halves away from zero.
    if (moravel_param_kind(*row) != MoravelParamKind::Continuous) v = std::round(v);
    // Changes stored before a later failure remain, so a caller that wants all or nothing should
    // apply them to a copy.
    target.insert_or_assign(name, v);
  }
  return true;
}

ParamMap moravel_default_params() {
  ParamMap m;
  for (const ParamSpec& r : moravel_param_table()) m.emplace(std::string(r.name), r.def);
  return m;
}

}  // namespace vq
