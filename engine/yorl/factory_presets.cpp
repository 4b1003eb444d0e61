// The Yorl presets text: headers ("= name | category | description | tags | level_db"), base lines
// ("@ earlier preset"), and "section: key=value ..." setting lines, each value going through the same
// checked by-name path as a command's.
#include "engine/yorl/factory_presets.h"

#include <algorithm>
#include <array>

#include "engine/presets/migration.h"
#include "engine/util/text.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/param_names.h"
#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// A header's category must equal one of these words exactly, case included, or its line fails. The
// public accessor hands out a view of this array, so the order here is the order callers see.
constexpr std::array<std::string_view, 23> kCategories = {
    "bass",  "lead",    "supersaw", "pluck", "keys",    "pad",   "strings",  "brass",
    "bell",  "arp",     "vocal",    "fx",    "texture", "drums", "huge",     "funk",
    "house", "electro", "dubstep",  "dnb",   "drone",   "edm",   "synthwave"};

// Each word opens an effect section and also names its settings: "delay" leads to "fx_delay_".
// "fxfilter" is the exception, since plain "filter" words are taken by another section.
constexpr std::array<std::string_view, 17> kFxSections = {
    "dist",    "fxfilter",  "chorus",  "phaser",    "flanger", "eq",   "comp", "delay", "reverb",
    "shimmer", "dimension", "shifter", "resonator", "gate",    "tape", "wah",  "pump"};

struct ShortKey {
  std::string_view key;
  std::string_view suffix;
};
// Short spellings accepted in envelope sections only, so "env1: a=5" sets env1_attack_ms. No
// suffix may equal another row's key: the lookup keeps scanning after a match and would translate
// it a second time.
constexpr ShortKey kEnvKeys[] = {{"a", "attack_ms"},    {"h", "hold_ms"},       {"d", "decay_ms"},
                                 {"s", "sustain"},      {"r", "release_ms"},    {"ac", "attack_curve"},
                                 {"dc", "decay_curve"}, {"rc", "release_curve"}};

// Keeps empty pieces: "a,,b" gives three and an empty text gives one empty piece, so callers must
// drop or reject empties themselves. The pieces are slices of `text`.
std::vector<std::string_view> split_on(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::string quoted(std::string_view what, std::string_view text) {
  return std::string(what) + " '" + std::string(text) + "'";
}

// Wraps the value in a one-entry map so that it is checked and merged as a command's would be.
// Answers the problem, or nothing on success.
std::optional<std::string> apply_one(ParamMap& settings, std::string_view name, double v) {
  ParamMap one;
  one.emplace(std::string(name), v);
  return yorl_apply_params(settings, one);
}

// What a section word turns into: the text put before each key, and the parameter switched on when
// the section is named.
struct Section {
  std::string prefix;
  std::string switch_name;  // empty: no switch
  // The short envelope keys apply.
  bool env = false;
  // `steps` may be a comma-separated list.
  bool lfo = false;
};

// "set" has an empty prefix, so its keys are full parameter names. "osc1" gives the prefix "osc1_"
// and the switch "osc1_on". The osc, filter, env and lfo tests look only at how the word starts;
// whether a key under it exists is left to yorl_preset_set.
std::optional<Section> section_of(std::string_view s) {
  const std::string sec(s);
  if (s == "set") return Section{};
  if (s == "sub" || s == "noise") return Section{sec + "_", sec + "_on"};
  if (std::find(kFxSections.begin(), kFxSections.end(), s) != kFxSections.end()) {
    const std::string unit = s == "fxfilter" ? "filter" : sec;
    return Section{"fx_" + unit + "_", "fx_" + unit + "_on"};
  }
  if ((s.size() >= 3 && s.starts_with("osc")) || (s.size() >= 6 && s.starts_with("filter")))
    return Section{sec + "_", sec + "_on"};
  if (s.starts_with("env")) return Section{sec + "_", "", true, false};
  if (s.starts_with("lfo")) return Section{sec + "_", "", false, true};
  return std::nullopt;
}

// Spreads a list over several parameters: "1,0,0.5" under "lfo1_" sets lfo1_steps to 3, lfo1_shape
// to "steps", then lfo1_s1 to 1, lfo1_s2 to 0 and lfo1_s3 to 0.5. It stops at the first error with
// the earlier values already written, which is harmless because the parser then gives up the whole
// text.
std::optional<std::string> steps_list(ParamMap& settings, const std::string& prefix, std::string_view value) {
  const std::vector<std::string_view> parts = split_on(value, ',');
  if (auto e = yorl_preset_set(settings, prefix + "steps", std::to_string(parts.size()))) return e;
  if (auto e = yorl_preset_set(settings, prefix + "shape", "steps")) return e;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (auto e = yorl_preset_set(settings, prefix + "s" + std::to_string(i + 1), parts[i])) return e;
  }
  return std::nullopt;
}

// Carried from a preset's header to its later lines, so that a base line can put the header's
// level back.
struct Open {
  std::optional<double> header_level;  // as stored after the merge: none at the default
};

// Expects a trimmed, non-empty line that is no comment; the first character picks its kind.
// Answers the problem without a line number, which the caller adds.
std::optional<std::string> parse_line(std::string_view line, std::vector<FactoryPreset>& presets,
                                      Open& open) {
  if (line.front() == '=') {
    std::vector<std::string_view> fields = split_on(line.substr(1), '|');
    for (std::string_view& f : fields) f = trim_white_space(f);
    if (fields.size() < 4) return "header needs name | category | description | tags";
    if (std::find(kCategories.begin(), kCategories.end(), fields[1]) == kCategories.end())
      return "unknown category '" + std::string(fields[1]) + "'";
    FactoryPreset p;
    p.name = fields[0];
    p.category = fields[1];
    p.description = fields[2];
    for (std::string_view tag : split_on(fields[3], ',')) {
      tag = trim_white_space(tag);
      if (!tag.empty()) p.tags.push_back(tag);
    }
    // Cleared before the optional level is read, or a preset without one would take over its
    // predecessor's.
    open = {};
    if (fields.size() >= 5) {
      const std::optional<double> level = yorl_read_decimal(fields[4]);
      if (!level) return "bad level";
      if (auto e = apply_one(p.settings, "level_db", *level)) return e;
      // Read back from the map, not taken from the text, so a base line restores exactly what the
      // merge stored.
      if (const auto it = p.settings.find("level_db"); it != p.settings.end()) open.header_level = it->second;
    }
    // Added before its settings are known: the lines that follow edit the last preset in the list.
    presets.push_back(std::move(p));
    return std::nullopt;
  }
  if (presets.empty()) return "settings before the first preset";
  FactoryPreset& p = presets.back();
  if (line.front() == '@') {
    const std::string_view base_name = trim_white_space(line.substr(1));
    // With duplicate names the first one in the text is used.
    const auto base = std::find_if(presets.begin(), presets.end(),
                                   [&](const FactoryPreset& q) { return q.name == base_name; });
    if (base == presets.end()) return "no earlier preset '" + std::string(base_name) + "'";
    // The copy replaces everything set so far, so a base line belongs directly under the header;
    // settings or tables written above it are lost. Tags, category and description stay the
    // header's.
    ParamMap settings = base->settings;
    std::vector<std::string_view> tables = base->tables;
    // Level is not inherited. With a base at -6 and a header saying -3 the result is -3; with no
    // level in the header the entry is absent, which means the default.
    settings.erase("level_db");
    if (open.header_level) settings.insert_or_assign("level_db", *open.header_level);
    p.settings = std::move(settings);
    p.tables = std::move(tables);
    return std::nullopt;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "expected 'section: key=value'";
  const std::string_view section = trim_white_space(line.substr(0, colon));
  const std::vector<std::string_view> tokens = split_white_space(line.substr(colon + 1));
  if (section == "tables") {
    if (tokens.size() > kYorlMaxPresetTables)
      return "a preset carries at most " + std::to_string(kYorlMaxPresetTables) + " tables";
    // Replaces the list, inherited tables included, so an empty "tables:" line clears it.
    p.tables = tokens;
    return std::nullopt;
  }
  if (section == "mod") {
    // A token reads source>target=amount*via, the via part being optional: "x>y=0.5*z" splits into
    // "x", "y", 0.5 and "z".
    for (std::string_view token : tokens) {
      const size_t eq = token.find('=');
      if (eq == std::string_view::npos) return quoted("bad mod", token);
      const std::string_view left = token.substr(0, eq);
      const size_t gt = left.find('>');
      if (gt == std::string_view::npos) return quoted("bad mod", token);
      const std::string_view right = token.substr(eq + 1);
      const size_t star = right.find('*');
      // Without a star `star` is npos and the slice is the whole right side.
      const std::optional<double> amount = yorl_read_decimal(right.substr(0, star));
      if (!amount) return quoted("bad amount in", token);
      std::optional<std::string_view> via;
      if (star != std::string_view::npos && star + 1 < right.size()) via = right.substr(star + 1);
      const Result<unsigned> r =
          yorl_mod_apply(p.settings, left.substr(0, gt), left.substr(gt + 1), *amount, via);
      if (!r) return r.error();
    }
    return std::nullopt;
  }
  const std::optional<Section> sec = section_of(section);
  if (!sec) return "unknown section '" + std::string(section) + "'";
  // Naming a section is enough to switch it on, even with no keys after it. This comes before the
  // keys, so an "on=0" on the same line still wins.
  if (!sec->switch_name.empty()) {
    if (auto e = apply_one(p.settings, sec->switch_name, 1)) return e;
  }
  for (std::string_view token : tokens) {
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos) return "expected key=value, got '" + std::string(token) + "'";
    std::string_view key = token.substr(0, eq);
    const std::string_view value = token.substr(eq + 1);
    std::optional<std::string> err;
    // Only a list takes this path; "steps=8" sets the count alone and leaves the shape as it was.
    if (sec->lfo && key == "steps" && value.find(',') != std::string_view::npos) {
      err = steps_list(p.settings, sec->prefix, value);
    } else {
      if (sec->env) {
        for (const ShortKey& k : kEnvKeys)
          if (k.key == key) key = k.suffix;
      }
      err = yorl_preset_set(p.settings, sec->prefix + std::string(key), value);
    }
    if (err) return std::string(section) + ": " + std::string(token) + ": " + *err;
  }
  return std::nullopt;
}

}  // namespace

std::span<const std::string_view> yorl_preset_categories() { return kCategories; }

// The name is checked first, so a wrong name is reported even when the value is bad too. Numbers
// are tried before words, and both end in the same merge.
std::optional<std::string> yorl_preset_set(ParamMap& settings, std::string_view name,
                                           std::string_view value) {
  if (!yorl_param_index(name)) return "no parameter '" + std::string(name) + "'";
  std::optional<double> v = yorl_read_decimal(value);
  if (!v) {
    // An empty optional means the parameter is unknown; an error inside it means the word does not
    // fit the parameter.
    const std::optional<Result<double>> r = yorl_param_from_text(name, value);
    if (!r) return "no parameter '" + std::string(name) + "'";
    if (!r->ok()) return r->error();
    v = r->value();
  }
  return apply_one(settings, name, *v);
}

// All or nothing: one bad line discards every preset parsed before it. `index` starts at 0 and
// also counts blank and comment lines, so it matches the line's place in the text.
Result<std::vector<FactoryPreset>> yorl_presets_parse(std::string_view text) {
  std::vector<FactoryPreset> presets;
  Open open;
  size_t index = 0;
  size_t start = 0;
  while (start <= text.size()) {
    // Clamping npos to the size lets the last line go without a newline. Trimming must also take
    // off the carriage returns that end the built-in text's lines.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim_white_space(text.substr(start, end - start));
    if (!line.empty() && line.front() != '#') {
      if (std::optional<std::string> e = parse_line(line, presets, open))
        return fail(preset_line_error(index, *e));
    }
    ++index;
    if (end == text.size()) break;
    start = end + 1;
  }
  return presets;
}

std::span<const FactoryPreset> yorl_preset_library() {
  // Allocated once and never freed, so spans handed out stay valid even while statics are
  // destroyed at exit. The parse error is dropped here.
  static const std::vector<FactoryPreset>& library = *new std::vector<FactoryPreset>([] {
    Result<std::vector<FactoryPreset>> r = yorl_presets_parse(yorl_factory_presets_text());
    return r.ok() ? std::move(r.value()) : std::vector<FactoryPreset>{};
  }());
  return library;
}

}  // namespace vq
