// The Moravel state text and the step pattern text.
#include "engine/moravel/moravel_pattern.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/util/json.h"
#include "engine/util/record_reader.h"

namespace vq {

namespace {

// A fixed ASCII set, so the split into tokens does not change with the C locale, and a negative
// char is simply not a space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_flag(char c) { return c == '!' || c == '/' || c == '~'; }

std::string not_a_step(std::string_view token) {
  return "'" + std::string(token) +
         "' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie";
}

// Matches the member defaults of SeqStep, so a map that lacks a step's rows reads as a sounding
// step at note 0 rather than a rest.
double row_default(std::string_view field) { return field == "on" ? 1.0 : 0.0; }

}  // namespace

namespace {

// The state text's reader: the preset name (none for a null or missing one), or why the text is not such
// an object. The lenient entry point reads a fault as no preset.
Result<std::optional<std::string>> read_state(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && is_space(text[first])) ++first;
  if (first >= text.size() || text[first] != '{') return fail("the state is not an object");
  // Texts must be valid UTF-8 and numbers finite anywhere. A top-level "preset" given twice, or given
  // anything but a string or null, makes the state unreadable.
  RecordReader in(text);
  try {
    std::optional<std::string> name;
    bool seen = false;
    // The first fault about the preset is held here instead of returned, so the rest of the object
    // is still read. A syntax error further on throws and is the one reported.
    std::optional<std::string> fault;
    in.string_map([&](std::string key) {
      if (!is_valid_utf8(key)) in.fail("invalid UTF-8 in a string");
      if (key != "preset") {
        in.skip_strict();
        return;
      }
      if (seen && !fault) fault = "the preset is given twice";
      seen = true;
      // A null clears the name but has already set `seen`, so a second "preset" after it still
      // counts as given twice.
      if (in.null_next()) {
        name.reset();
      } else if (in.peek() == '"') {
        name = in.utf8_string();
      } else {
        if (!fault) fault = "the preset is not a name";
        in.skip_strict();
      }
    });
    // Must run before the held fault is looked at: it makes text after the closing brace an error
    // too.
    in.end_of_document();
    if (fault) return fail(*fault);
    return name;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

}  // namespace

std::optional<std::string> moravel_state_preset(const std::optional<std::string>& state) {
  if (!state) return std::nullopt;
  Result<std::optional<std::string>> read = read_state(*state);
  // A read failure and a readable state without a name both come out as none here;
  // moravel_state_fault tells them apart.
  return read ? *read : std::nullopt;
}

std::optional<std::string> moravel_state_fault(std::string_view text) { return error_of(read_state(text)); }

std::optional<std::string> moravel_state_json(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  Json j = Json::object();
  j["preset"] = *name;
  // The replace handler swaps invalid UTF-8 in the name for the replacement character; the default
  // handler would throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::vector<SeqStep>> moravel_parse_pattern(std::string_view text) {
  std::vector<SeqStep> steps;
  size_t i = 0;
  while (true) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    // Tested before the token is parsed, so a 17th token gets this message even when it is
    // malformed itself.
    if (steps.size() >= 16) return fail("a pattern has at most 16 steps");
    SeqStep step;
    std::string_view body = token;
    // Flags come off the end in any order and may repeat: "0!/~" loses ~, then /, then !, and
    // leaves "0". A token of flags alone leaves an empty body, which is refused below.
    while (!body.empty() && is_flag(body.back())) {
      const char f = body.back();
      if (f == '!') step.accent = true;
      if (f == '/') step.glide = true;
      if (f == '~') step.tie = true;
      body.remove_suffix(1);
    }
    // A rest keeps the flags already taken off, so "r~" is an off step with tie set. A lone "-" is
    // caught here, before the number test.
    if (body == "r" || body == "R" || body == "_" || body == "-" || body == "." || body == "rest") {
      step.on = false;
      step.note = 0;
    } else {
      while (!body.empty() && body.front() == '+') body.remove_prefix(1);
      int32_t value = 0;
      const char* b = body.data();
      const char* e = body.data() + body.size();
      // Requires a digit first, or a minus followed by one. Any leading plus signs are already
      // gone, because from_chars does not accept them.
      const bool digits =
          !body.empty() &&
          (std::isdigit(static_cast<unsigned char>(body.front())) ||
           (body.front() == '-' && body.size() > 1 && std::isdigit(static_cast<unsigned char>(body[1]))));
      if (!digits) return fail(not_a_step(token));
      // On overflow from_chars still moves `end` past all the digits but leaves `value` unchanged.
      // So "12x" fails on the leftover x, while "99999999999" passes this test and takes its
      // limit, 24, from the sign.
      const auto [end, ec] = std::from_chars(b, e, value);
      if (end != e) return fail(not_a_step(token));
      int64_t v = value;
      if (ec == std::errc::result_out_of_range)
        v = body.front() == '-' ? -24 : 24;
      else if (ec != std::errc())
        return fail(not_a_step(token));
      // Numbers past two octaves are pulled in, not refused: "30" becomes 24. The range also keeps
      // the narrowing to int8_t exact.
      step.note = static_cast<int8_t>(std::clamp<int64_t>(v, -24, 24));
      step.on = true;
    }
    steps.push_back(step);
  }
  if (steps.empty()) return fail("the pattern is empty");
  return steps;
}

void moravel_write_steps(ParamMap& map, const std::vector<SeqStep>& steps) {
  char name[24];
  // Covers all 16 steps whatever the list's length, so a short pattern leaves nothing of a longer
  // one behind.
  for (size_t s = 0; s < 16; ++s) {
    const SeqStep st = s < steps.size() ? steps[s] : SeqStep{};
    const auto put = [&](const char* field, double v) {
      std::snprintf(name, sizeof name, "seq_s%zu_%s", s + 1, field);
      map.insert_or_assign(std::string(name), v);
    };
    put("note", st.note);
    put("on", st.on ? 1.0 : 0.0);
    put("tie", st.tie ? 1.0 : 0.0);
    put("accent", st.accent ? 1.0 : 0.0);
    put("glide", st.glide ? 1.0 : 0.0);
  }
  // An empty list still stores a length of 1, and its first step holds the defaults.
  map.insert_or_assign("seq_length", static_cast<double>(std::clamp<size_t>(steps.size(), 1, 16)));
}

std::vector<SeqStep> moravel_seq_steps(const ParamMap* map) {
  const auto read = [&](const std::string& name, double def) {
    if (map == nullptr) return def;
    const auto it = map->find(name);
    return it == map->end() ? def : it->second;
  };
  const double raw_length = read("seq_length", 16.0);
  // NaN lengths read as one step.
  const double rounded = std::round(raw_length);
  // NaN is sorted out first because clamp would pass it through and converting it to int is
  // undefined. Infinity clamps to 16, and 12.5 has already rounded to 13.
  const int length = std::isnan(rounded) ? 1 : static_cast<int>(std::clamp(rounded, 1.0, 16.0));
  std::vector<SeqStep> steps;
  steps.reserve(static_cast<size_t>(length));
  char name[24];
  for (int s = 1; s <= length; ++s) {
    const auto field = [&](const char* f) {
      std::snprintf(name, sizeof name, "seq_s%d_%s", s, f);
      return read(name, row_default(f));
    };
    SeqStep st;
    const double note = std::round(field("note"));
    // Wider than the parser's 24 semitones: the limits here are those of int8_t, so a stored 130
    // reads as 127 and the cast stays defined.
    st.note = static_cast<int8_t>(std::isnan(note) ? 0 : std::clamp(note, -128.0, 127.0));
    // Switch rows count as on only above one half, so exactly 0.5 and NaN both read as off.
    st.on = field("on") > 0.5;
    st.tie = field("tie") > 0.5;
    st.accent = field("accent") > 0.5;
    st.glide = field("glide") > 0.5;
    steps.push_back(st);
  }
  return steps;
}

}  // namespace vq
