// The Moravel patch command and the Moravel user-preset save.
#include "engine/moravel/moravel_command.h"

#include <cmath>

#include "engine/moravel/moravel_describe.h"
#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"
#include "engine/moravel/moravel_presets.h"
#include "engine/moravel/moravel_values.h"
#include "engine/presets/migration.h"
#include "engine/presets/settings.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Carries out the two Moravel commands on a device snapshot. The patch command picks a starting
// sound (the current one, a user preset, a factory preset or the defaults), fills in missing
// parameters, then lays parameter changes, modulation connections and a step pattern over it, in
// that order, and answers with a description. The save command refuses names that clash with
// factory presets, writes the non-default parameters and then records the new name in the state.
// The helpers above them resolve preset names and turn JSON values into parameter numbers;
// failures come back as sentences for the reply.
constexpr std::string_view kKind = "moravel";

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

bool is_category(std::string_view c) {
  for (std::string_view k : moravel_preset_categories()) {
    if (k == c) return true;
  }
  return false;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    // Trailing white space leaves i and j both at the end, and the test keeps that from adding an
    // empty word.
    if (j > i) words.push_back(lower_case(text.substr(i, j - i)));
    i = j;
  }
  return words;
}

// Choice rows whose numbers are their labels: 24 is the 24 dB slope, 16 the 16' footage.
bool numbers_are_labels(std::string_view name) {
  return name == "slope" || name == "sub_octave" || name == "osc1_octave" || name == "osc2_octave" ||
         name == "osc3_octave";
}

// The factory preset by name (no category): exact fold, then a unique part, then the close names.
Result<const MoravelPreset*> find_by_name(const std::vector<MoravelPreset>& library, std::string_view query) {
  // Old factory names are translated first, so a request under a former name reaches the renamed
  // preset.
  const std::string wanted = legacy_preset_name(query);
  const std::string key = fold_name(wanted);
  for (const MoravelPreset& p : library) {
    if (fold_name(p.name) == key) return &p;
  }
  std::vector<const MoravelPreset*> candidates;
  // An empty key is found inside every name, so without this test an empty query would make the
  // whole library a candidate.
  if (!key.empty()) {
    for (const MoravelPreset& p : library) {
      if (fold_name(p.name).find(key) != std::string::npos) candidates.push_back(&p);
    }
  }
  // A part of a name loads a preset only when it fits exactly one. If it fits three, the request
  // fails and those three are listed as close; at most eight are named.
  if (candidates.size() == 1) return candidates.front();
  std::vector<std::string> close;
  if (candidates.size() > 1) {
    for (size_t i = 0; i < candidates.size() && i < 8; ++i) close.push_back(candidates[i]->name);
  } else {
    // With no name containing the query, its separate words are tried against names and tags, but
    // only to suggest, not to load.
    const std::vector<std::string> words = words_of(wanted);
    MoravelPresetSuggestions suggestions = moravel_preset_suggestions(library, words, 8);
    while (std::optional<std::string> n = suggestions.next()) close.push_back(std::move(*n));
    if (close.empty()) return fail("no Moravel preset '" + wanted + "' (moravel_presets lists them)");
  }
  return fail("no Moravel preset '" + wanted + "'. Close: " + join(close));
}

const MoravelPreset* first_of(const std::vector<MoravelPreset>& library, std::string_view category) {
  for (const MoravelPreset& p : library) {
    if (p.category == category) return &p;
  }
  return nullptr;
}

// Takes the first preset in library order that fits, so several matches are not an error here,
// unlike in find_by_name. The name must contain the query, but for tags it is the other way round:
// the query "fat bass" finds a preset tagged "bass". Tags are compared as they stand with the
// lower-cased query.
const MoravelPreset* find_in_category(const std::vector<MoravelPreset>& library, std::string_view category,
                                      std::string_view query) {
  const std::string q = lower_case(query);
  for (const MoravelPreset& p : library) {
    if (p.category != category) continue;
    if (lower_case(p.name).find(q) != std::string::npos) return &p;
    for (const std::string& tag : p.tags) {
      if (q.find(tag) != std::string::npos) return &p;
    }
  }
  return nullptr;
}

// One "params" entry as a number, or the sentence.
Result<double> param_entry(const std::string& name, const Json& value) {
  if (value.is_number()) {
    // On ordinary rows the number is the value itself, which for a choice row means its index. On
    // rows whose labels are numbers it is matched against the labels instead, and the index of the
    // match is returned.
    if (!numbers_are_labels(name)) return value.get<double>();
    const std::optional<size_t> row = moravel_param_index(name);
    const std::vector<std::string> labels =
        row ? moravel_param_choices(*row).value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    const double whole = std::trunc(value.get<double>());
    char text[64];
    // Dropping the fraction turns 24.9 into "24", and -0.5 into negative zero, which would print
    // as "-0" and miss a "0" label; hence the replacement with plain zero.
    std::snprintf(text, sizeof text, "%.0f", whole == 0.0 ? 0.0 : whole);
    for (size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == text) return static_cast<double>(i);
    }
    return fail(name + " is one of: " + join(labels));
  }
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    // There are two layers of failure: no value at all means the parameter is unknown, while a
    // failed Result carries the sentence about the text.
    std::optional<Result<double>> v = moravel_param_from_text(name, value.get<std::string>());
    if (!v) return fail("Moravel has no parameter '" + name + "'");
    return std::move(*v);
  }
  return fail("'" + name + "' needs a number or a name");
}

}  // namespace

CommandReply moravel_patch_command(const Json& given, DeviceSnapshot& snapshot) {
  std::optional<std::string> name = moravel_state_preset(snapshot.state);
  // This is a reference, so edits reach the snapshot at once and an error further down leaves it
  // partly changed. The caller must drop the snapshot when the reply is an error.
  ParamMap& work = snapshot.params;
  const std::vector<MoravelPreset>& library = moravel_presets_library();
  // Anything but an object counts as no arguments, which leaves the sound's values in place and
  // simply describes it.
  Json args = given.is_object() ? given : Json::object();

  // User presets come first, unless a category narrows the search to the factory.
  if (args.contains("preset") && args["preset"].is_string() && !args.contains("category")) {
    if (std::optional<UserPreset> user = user_preset_find(kKind, args["preset"].get<std::string>())) {
      (void)take_preset_arg(args);
      // A user preset stores only what differs from the defaults, so it has to be laid over them;
      // over the current sound, old values would remain wherever the preset is silent.
      work = moravel_default_params();
      Result<bool> applied = moravel_apply_params(work, user->params);
      if (!applied) return CommandReply::error(applied.error());
      name = user->name;
    }
  }

  std::optional<std::string> category;
  if (args.contains("category") && args["category"].is_string()) {
    category = lower_case(args["category"].get<std::string>());
    if (!is_category(*category)) {
      std::vector<std::string> all(moravel_preset_categories().begin(), moravel_preset_categories().end());
      return CommandReply::error("no category '" + *category + "'. Categories: " + join(all));
    }
  }

  const MoravelPreset* loaded = nullptr;
  const bool preset_given = args.contains("preset") && args["preset"].is_string();
  if (preset_given) {
    const std::string query = args["preset"].get<std::string>();
    // Without a category the name must match exactly or be a unique part. Within a category the
    // first fit is enough, and an empty name takes the category's first preset.
    if (!category) {
      Result<const MoravelPreset*> found = find_by_name(library, query);
      if (!found) return CommandReply::error(found.error());
      loaded = *found;
    } else {
      loaded = query.empty() ? first_of(library, *category) : find_in_category(library, *category, query);
      if (loaded == nullptr) return CommandReply::error("no " + *category + " preset like '" + query + "'");
    }
  } else if (category) {
    loaded = first_of(library, *category);
    if (loaded == nullptr) return CommandReply::error("empty category");
  }
  const bool init = args.contains("init") && args["init"].is_boolean() && args["init"].get<bool>();
  if (loaded != nullptr) {
    // A loaded factory preset takes precedence over init.
    work = loaded->params;
  } else if (!preset_given && !category && init) {
    work = moravel_default_params();
  }

  for (const ParamSpec& row : moravel_param_table()) {
    // Only absent rows are filled, so the edits below start from a value for every table row.
    if (work.find(row.name) == work.end()) work.emplace(std::string(row.name), row.def);
  }

  if (const auto it = args.find("params"); it != args.end() && it->is_object()) {
    // All values are converted before any is applied, so one bad entry stops the whole set before
    // it touches the sound.
    ParamMap changes;
    for (const auto& [key, value] : it->items()) {
      Result<double> v = param_entry(key, value);
      if (!v) return CommandReply::error(v.error());
      changes.emplace(key, *v);
    }
    Result<bool> applied = moravel_apply_params(work, changes);
    if (!applied) return CommandReply::error(applied.error());
  }

  if (const auto it = args.find("mods"); it != args.end() && it->is_array()) {
    for (const Json& conn : *it) {
      // Connections are placed one after another in array order, on top of the parameter changes,
      // and the first failure ends the command.
      Result<bool> placed = moravel_apply_mods(work, conn);
      if (!placed) return CommandReply::error(placed.error());
    }
  }

  if (const auto it = args.find("pattern"); it != args.end() && it->is_string()) {
    // The text is parsed completely before any step is written, so a bad pattern leaves the steps
    // alone.
    Result<std::vector<SeqStep>> steps = moravel_parse_pattern(it->get<std::string>());
    if (!steps) return CommandReply::error(steps.error());
    moravel_write_steps(work, *steps);
  }

  // Editing parameters, connections or steps does not clear the name: a changed preset is still
  // reported under the name it was loaded from.
  if (loaded != nullptr) {
    name = loaded->name;
  } else if (init) {
    name.reset();
  }
  snapshot.state = moravel_state_json(name);
  return CommandReply::value(moravel_describe_patch(work, name));
}

CommandReply moravel_preset_save_command(const Json& args, DeviceSnapshot& snapshot) {
  Result<std::string> given = arg_str_required(args, "name");
  if (!given) return CommandReply::error(given.error());
  const std::string trimmed(trim_white_space(*given));
  // User presets are looked up first: one whose name folds as a factory name would hide that preset
  // ("Pulse Keys" with the Kelvin sign for its K folds to "pulse keys" too).
  const std::string key = user_preset_key(trimmed);
  for (const MoravelPreset& p : moravel_presets_library()) {
    if (user_preset_key(p.name) == key)
      return CommandReply::error("'" + *given + "' is a factory preset; save yours under another name");
  }
  // An old factory name still finds the renamed preset (favourites, lookups): a user preset under it
  // would be lost behind that one.
  if (const std::string renamed = legacy_preset_name(trimmed); renamed != trimmed) {
    return CommandReply::error("'" + *given + "' is the old name of the factory preset '" + renamed +
                               "'; save yours under another name");
  }
  UserPreset preset;
  preset.name = trimmed;
  preset.type = std::string(kKind);
  // The category is stored lower-cased, without being limited to the factory categories.
  if (std::optional<std::string> c = arg_str(args, "category")) preset.category = lower_case(*c);
  if (std::optional<std::string> a = arg_str(args, "about")) preset.about = *a;
  preset.tags = json_arg_string_list(args, "tags");
  // Leaving out default values works because loading starts from the defaults again.
  preset.params = moravel_non_default_params(snapshot.params);
  Result<std::filesystem::path> saved = user_preset_save(preset);
  if (!saved) return CommandReply::error(saved.error());
  // The snapshot takes the new name only once the file is written, so a failed save keeps the
  // previous one.
  snapshot.state = moravel_state_json(trimmed);
  Json reply = Json::object();
  reply["file"] = saved->string();
  reply["saved"] = trimmed;
  reply["type"] = std::string(kKind);
  return CommandReply::value(std::move(reply));
}

}  // namespace vq
