// The Moravel presets text parser, the library and the matrix placement of modulation connections.
#include "engine/moravel/moravel_presets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"
#include "engine/moravel/moravel_values.h"
#include "engine/presets/migration.h"
#include "engine/util/text.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 11> kCategories = {
    "bass", "lead", "brass", "keys", "pad", "sequence", "arp", "sync", "fx", "perc", "modern"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Gives one part more than there are separators, keeping empty ones: "a||b" makes three parts and
// an empty string makes one. The parts are views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// A map need not hold every row. A missing one reads as its table default, so the matrix searches
// below see the value in effect; a name the table lacks reads as 0.
double row_value(const ParamMap& map, const std::string& name) {
  const auto it = map.find(name);
  if (it != map.end()) return it->second;
  const std::optional<size_t> row = moravel_param_index(name);
  return row ? moravel_param_table()[*row].def : 0.0;
}

// One settings token of a preset's line; the sentence on failure.
std::optional<std::string> apply_token(ParamMap& params, std::string_view token) {
  // Splits at the first equals sign only; later ones stay in the value.
  const size_t eq = token.find('=');
  if (eq == std::string_view::npos) return "'" + std::string(token) + "' is not name=value";
  const std::string_view key = token.substr(0, eq);
  const std::string_view value = token.substr(eq + 1);
  if (key == "fenv" || key == "aenv") {
    // Shorthand for four rows: fenv=5,200,0.4,300 sets fenv_attack_ms to 5, fenv_decay_ms to 200,
    // fenv_sustain to 0.4 and fenv_release_ms to 300. An empty part still counts, so a missing
    // number can't shift the others.
    const std::vector<std::string_view> parts = split(value, ',');
    if (parts.size() != 4) return std::string(key) + "=attack,decay,sustain,release";
    static constexpr std::string_view kFields[4] = {"attack_ms", "decay_ms", "sustain", "release_ms"};
    for (size_t i = 0; i < 4; ++i) {
      const std::optional<double> v = moravel_parse_number(parts[i]);
      if (!v) return "bad number in " + std::string(token);
      // Fields go in one by one, so an error in the third leaves the first two in `params`.
      // moravel_presets_parse then drops its whole result, so no half-set envelope reaches a
      // caller.
      ParamMap one{{std::string(key) + "_" + std::string(kFields[i]), *v}};
      Result<bool> r = moravel_apply_params(params, one);
      if (!r) return r.error();
    }
    return std::nullopt;
  }
  if (key == "mod" || key == "wmod") {
    const size_t colon = value.find(':');
    // The arrow is searched for only left of the colon. In "a>bc:0.5" the arrow is at 1 and the
    // colon at 4, so the destination is the two characters from 2.
    const size_t arrow =
        colon == std::string_view::npos ? std::string_view::npos : value.substr(0, colon).find('>');
    if (colon == std::string_view::npos || arrow == std::string_view::npos)
      return std::string(key) + "=source>destination:amount";
    const std::optional<double> amount = moravel_parse_number(value.substr(colon + 1));
    if (!amount) return "bad amount in " + std::string(token);
    Json conn = Json::object();
    conn["from"] = std::string(value.substr(0, arrow));
    conn["to"] = std::string(value.substr(arrow + 1, colon - arrow - 1));
    // An amount that is not finite becomes null, which moravel_apply_mods refuses as not a number.
    // A NaN passed on as a number would go through its clamp and into the map.
    conn["amount"] = std::isfinite(*amount) ? Json(*amount) : Json(nullptr);
    // Set for both keys, so a plain mod also clears the wheel flag on a row that it reuses.
    conn["wheel"] = key == "wmod";
    Result<bool> r = moravel_apply_mods(params, conn);
    if (!r) return r.error();
    return std::nullopt;
  }
  const std::optional<size_t> row = moravel_param_index(key);
  if (!row) return "no parameter '" + std::string(key) + "'";
  double v = 0.0;
  // Choice rows skip the number parse, so their value is always read as text, even when it looks
  // like a number. Other rows try the number first and fall back to text.
  const std::optional<double> number =
      moravel_param_kind(*row) == MoravelParamKind::Choice ? std::nullopt : moravel_parse_number(value);
  if (number) {
    v = *number;
  } else {
    std::optional<Result<double>> t = moravel_param_from_text(key, value);
    if (!*t) return t->error();
    v = **t;
  }
  Result<bool> r = moravel_apply_params(params, ParamMap{{std::string(key), v}});
  if (!r) return r.error();
  return std::nullopt;
}

}  // namespace

std::span<const std::string_view> moravel_preset_categories() { return kCategories; }

Result<std::vector<MoravelPreset>> moravel_presets_parse(std::string_view text) {
  std::vector<MoravelPreset> library;
  std::optional<MoravelPreset> open;
  std::optional<double> open_level;
  // Closes the open preset, if there is one. The header's level is written last, so it wins over a
  // level_db set by a token or brought in by an @ line; without one, whatever those left stands.
  const auto finish = [&] {
    if (!open) return;
    if (open_level) open->params.insert_or_assign("level_db", *open_level);
    library.push_back(std::move(*open));
    open.reset();
    open_level.reset();
  };
  size_t line_index = 0;
  size_t start = 0;
  // A last line without a newline moves `start` one past the size, which ends the loop. Text that
  // ends in a newline gets one more pass over an empty line, which is skipped.
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Counted before blank and comment lines are skipped, so the index in an error matches the
    // line in the text.
    const size_t index = line_index++;
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    const auto failed = [&](const std::string& sentence) { return fail(preset_line_error(index, sentence)); };

    if (line.front() == '=') {
      // Comes first so that the preset before this header is in the library by the time an @ line
      // looks for it.
      finish();
      std::vector<std::string_view> parts = split(line.substr(1), '|');
      for (auto& p : parts) p = trim_white_space(p);
      if (parts.size() < 4) return failed("header is = Name | category | about | tags | level");
      bool known = false;
      for (std::string_view c : kCategories) known = known || c == parts[1];
      if (!known) return failed("unknown category '" + std::string(parts[1]) + "'");
      MoravelPreset preset;
      preset.name = std::string(parts[0]);
      preset.category = std::string(parts[1]);
      preset.about = std::string(parts[2]);
      for (std::string_view tag : split(parts[3], ',')) {
        tag = trim_white_space(tag);
        if (!tag.empty()) preset.tags.emplace_back(tag);
      }
      // Every preset starts from the full defaults, so its lines need to state only what differs.
      preset.params = moravel_default_params();
      if (parts.size() >= 5) open_level = moravel_parse_number(parts[4]);
      open = std::move(preset);
      continue;
    }
    if (!open) return failed("settings before the first header");
    if (line.front() == '@') {
      const std::string_view base = trim_white_space(line.substr(1));
      const MoravelPreset* found = nullptr;
      // Only finished presets are searched, so a preset can't build on itself or on a later one.
      // If two share a name, the earlier is taken.
      for (const MoravelPreset& p : library) {
        if (p.name == base) {
          found = &p;
          break;
        }
      }
      if (found == nullptr) return failed("no earlier preset '" + std::string(base) + "'");
      // Replaces the whole map: settings above the @ line in the same preset are lost, so it
      // belongs directly under the header.
      open->params = found->params;
      continue;
    }
    // Takes the rest of the line as one pattern and rewrites all the sequencer steps; settings
    // tokens can't follow it on the same line.
    if (line.substr(0, 4) == "seq:") {
      Result<std::vector<SeqStep>> steps = moravel_parse_pattern(line.substr(4));
      if (!steps) return failed(steps.error());
      moravel_write_steps(open->params, *steps);
      continue;
    }
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_space(line[i])) ++i;
      if (i >= line.size()) break;
      size_t j = i;
      while (j < line.size() && !is_space(line[j])) ++j;
      // Tokens apply from left to right onto the same map, so a later one overrides an earlier one
      // for the same parameter.
      if (std::optional<std::string> error = apply_token(open->params, line.substr(i, j - i)))
        return failed(*error);
      i = j;
    }
  }
  // No header follows the last preset, so it is closed here.
  finish();
  return library;
}

const std::vector<MoravelPreset>& moravel_presets_library() {
  // Parsed once, on the first call, with other threads waiting for the result. The vector is never
  // deleted, so references to it stay valid even while other static objects are destroyed at exit.
  static const std::vector<MoravelPreset>* const library = [] {
    Result<std::vector<MoravelPreset>> parsed = moravel_presets_parse(moravel_presets_text());
    if (!parsed) {
      // Text that does not parse stops the process at first use, so callers never have to handle a
      // missing library.
      std::fprintf(stderr, "velquor: %s\n", parsed.error().c_str());
      std::fflush(stderr);
      std::abort();
    }
    return new std::vector<MoravelPreset>(std::move(*parsed));
  }();
  return *library;
}

std::string moravel_mod_key(int row, MoravelModField field) {
  // Indexed by the enumerator's number, so this order must match MoravelModField. Row numbers
  // start at 1: row 1 with Src gives "mod1_src".
  static constexpr std::string_view kFields[4] = {"_src", "_dst", "_amount", "_wheel"};
  return "mod" + std::to_string(row) + std::string(kFields[static_cast<size_t>(field)]);
}

std::optional<int> moravel_find_mod_row(const ParamMap& map, double src, double dst) {
  for (int n = 1; n <= 6; ++n) {
    // Comparing doubles exactly works because both sides are choice indices, small whole numbers
    // that a double holds exactly. The lowest matching row is returned.
    if (row_value(map, moravel_mod_key(n, MoravelModField::Src)) == src &&
        row_value(map, moravel_mod_key(n, MoravelModField::Dst)) == dst)
      return n;
  }
  return std::nullopt;
}

std::optional<int> moravel_free_mod_row(const ParamMap& map) {
  for (int n = 1; n <= 6; ++n) {
    // One zero among source, destination and amount is enough to make a row free, so setting only
    // the amount to 0 releases it. The wheel flag has no say.
    if (row_value(map, moravel_mod_key(n, MoravelModField::Src)) == 0.0 ||
        row_value(map, moravel_mod_key(n, MoravelModField::Dst)) == 0.0 ||
        row_value(map, moravel_mod_key(n, MoravelModField::Amount)) == 0.0)
      return n;
  }
  return std::nullopt;
}

// Every check comes before the first write, so a refused connection leaves the map as it was.
Result<bool> moravel_apply_mods(ParamMap& map, const Json& connection) {
  if (!connection.is_object()) return fail("each mod needs 'from'");
  const auto from = connection.find("from");
  if (from == connection.end() || !from->is_string()) return fail("each mod needs 'from'");
  const auto to = connection.find("to");
  if (to == connection.end() || !to->is_string()) return fail("each mod needs 'to'");
  // Looked up once and kept. The labels of the first matrix row serve for whichever row the
  // connection ends up in.
  static const size_t kSrcRow = *moravel_param_index("mod1_src");
  static const size_t kDstRow = *moravel_param_index("mod1_dst");
  Result<size_t> src = moravel_choice_index(kSrcRow, from->get<std::string>());
  if (!src) return fail(src.error());
  Result<size_t> dst = moravel_choice_index(kDstRow, to->get<std::string>());
  if (!dst) return fail(dst.error());
  const auto amount_it = connection.find("amount");
  if (amount_it == connection.end() || !amount_it->is_number())
    return fail("each mod needs 'amount' (-1 to 1)");
  // Stays empty when "wheel" is missing or not a boolean, and then the row keeps the flag it has.
  std::optional<bool> wheel;
  if (const auto w = connection.find("wheel"); w != connection.end() && w->is_boolean())
    wheel = w->get<bool>();
  const double s = static_cast<double>(*src);
  const double d = static_cast<double>(*dst);
  // A row that already joins this pair is reused before a free one is taken. Sending the same pair
  // with 0.3 and then 0.6 leaves one row at 0.6, not two that add up.
  std::optional<int> row = moravel_find_mod_row(map, s, d);
  if (!row) row = moravel_free_mod_row(map);
  if (!row) return fail("all six modulation rows are in use; set one's amount to 0 to free it");
  // Amounts beyond the range are limited, not refused: 1.7 is stored as 1.
  const double amount = std::clamp(amount_it->get<double>(), -1.0, 1.0);
  if (amount != 0.0) {
    map.insert_or_assign(moravel_mod_key(*row, MoravelModField::Src), s);
    map.insert_or_assign(moravel_mod_key(*row, MoravelModField::Dst), d);
    map.insert_or_assign(moravel_mod_key(*row, MoravelModField::Amount), amount);
    if (wheel) map.insert_or_assign(moravel_mod_key(*row, MoravelModField::Wheel), *wheel ? 1.0 : 0.0);
  } else {
    // An amount of 0 removes the connection: all four fields go to zero, so the row counts as free
    // and no old wheel flag is left for its next user.
    for (MoravelModField f :
         {MoravelModField::Src, MoravelModField::Dst, MoravelModField::Amount, MoravelModField::Wheel})
      map.insert_or_assign(moravel_mod_key(*row, f), 0.0);
  }
  return true;
}

}  // namespace vq
