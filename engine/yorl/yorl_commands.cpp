// synth_patch runs its steps in a fixed order (user preset, category, factory preset, start patch,
// params, mods, effect order, state) and stops at the first sentence; synth_preset_save stores the whole
// map with the state's user tables.
#include "engine/yorl/yorl_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/presets/settings.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/param_names.h"
#include "engine/yorl/patch_describe.h"
#include "engine/yorl/preset_lookup.h"
#include "engine/yorl/presets_alias.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

// Turns the JSON arguments of two commands into edits of a DeviceSnapshot, whose parameter map and
// state text carry the sound from step to step. The apply_ helpers each check one argument and
// write it into a ParamMap, answering nullopt on success or the sentence to show.
// yorl_patch_command picks a starting sound, runs those helpers over it and writes the state text
// once they have all passed. yorl_preset_save_command checks the name, writes the preset file and
// only then puts the new name into the snapshot.
constexpr std::string_view kKind = "yorl";

// The order the unknown-category sentence lists them in.
constexpr std::array<std::string_view, 23> kCategoryWords = {
    "bass",  "lead",    "supersaw", "pluck", "keys",  "pad",     "strings",  "brass",
    "bell",  "arp",     "fx",       "drums", "vocal", "texture", "huge",     "funk",
    "house", "electro", "dubstep",  "dnb",   "drone", "edm",     "synthwave"};

// Chain units by index.
constexpr std::array<std::string_view, kYorlFxUnitCount> kUnitNames = {
    "dist",    "filter",    "chorus",  "phaser",    "flanger", "eq",   "comp", "delay", "reverb",
    "shimmer", "dimension", "shifter", "resonator", "gate",    "tape", "wah",  "pump"};

template <size_t N>
std::string joined(const std::array<std::string_view, N>& words) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// Null when args is not an object or lacks the key; a key holding JSON null is still found. The
// pointer leads into args, so it must not be used after args changes.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A value of another type counts as absent: "preset": 5 is passed over, not refused.
const std::string* text_member(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Only a JSON true counts; 1 and "true" read as false.
bool true_member(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The first of the keys that holds a text.
const std::string* first_text(const Json& o, std::initializer_list<std::string_view> keys) {
  // The order of the keys is their priority. A key whose value is not text is passed over, so
  // {"from": 1, "src": "lfo1"} gives lfo1.
  for (std::string_view k : keys)
    if (const std::string* s = text_member(o, k)) return s;
  return nullptr;
}

// Step 4 with a category: the named preset when it is of the category, else the best word match in it.
Result<const FactoryPreset*> preset_in_category(const std::string& text, const std::string& category) {
  // A preset found by name but filed under another category does not end the search: its words are
  // then tried against the whole library, and the first hit of the wanted category wins.
  const Result<const FactoryPreset*> found = yorl_preset_find(text);
  if (found && (*found)->category == category) return *found;
  std::vector<std::string> words;
  for (std::string_view piece : split_white_space(text)) words.push_back(fold_name(piece));
  for (const FactoryPreset* p : yorl_preset_search(words))
    if (p->category == category) return p;
  return fail("no '" + category + "' preset matches '" + text + "' (synth_presets category=" + category +
              " lists them)");
}

// Collects every entry in `values` and hands them over in one call, so an entry refused inside the
// loop leaves target as it was.
std::optional<std::string> apply_params(ParamMap& target, const Json& params) {
  if (!params.is_object()) return "'params' must be an object of parameter name to number or name";
  ParamMap values;
  for (const auto& [name, v] : params.items()) {
    if (v.is_boolean()) {
      values[name] = v.get<bool>() ? 1.0 : 0.0;
    } else if (v.is_number()) {
      values[name] = v.get<double>();
    } else if (v.is_string()) {
      // Two layers of failure: an empty optional means no parameter has this name, an error inside
      // it means the text is not a value of that parameter.
      const std::optional<Result<double>> r = yorl_param_from_text(name, v.get_ref<const std::string&>());
      if (!r) return "Yorl has no parameter '" + name + "'";
      if (!*r) return r->error();
      values[name] = **r;
    } else {
      return name + " must be a number or a name";
    }
  }
  return yorl_apply_params(target, values);
}

// Unlike apply_params, this writes each entry as it is read, so the mods before a refused one are
// already in target when the sentence comes back.
std::optional<std::string> apply_mods(ParamMap& target, const Json& mods) {
  if (!mods.is_array()) return "'mods' must be an array of { from, to, amount, via? }";
  for (const Json& m : mods) {
    const std::string* from = m.is_object() ? first_text(m, {"from", "source", "src"}) : nullptr;
    if (!from) return "each mod needs \"from\" (a source such as lfo1, env2, velocity, macro1)";
    const std::string* to = first_text(m, {"to", "destination", "dst"});
    if (!to) return "each mod needs \"to\" (a parameter name such as filter1_cutoff)";
    const Json* depth = nullptr;
    // The first key present decides, whatever its type: {"amt": "x", "depth": 1} is refused
    // instead of falling through to depth.
    for (std::string_view k : {"amount", "amt", "depth"})
      if (!depth) depth = member(m, k);
    if (!depth || !depth->is_number()) return "each mod needs a numeric \"amount\" (-1 to 1; 0 removes it)";
    std::optional<std::string_view> via;
    if (const std::string* v = text_member(m, "via")) via = *v;
    const Result<unsigned> r = yorl_mod_apply(target, *from, *to, depth->get<double>(), via);
    if (!r) return r.error();
  }
  return std::nullopt;
}

// Gives the unit's index in the chain list. The two long names are spelled out because the list
// holds only "dist" (0) and "comp" (6).
std::optional<size_t> unit_named(std::string_view name) {
  if (name == "distortion") return 0;
  if (name == "compressor") return 6;
  const auto it = std::find(kUnitNames.begin(), kUnitNames.end(), name);
  if (it == kUnitNames.end()) return std::nullopt;
  return static_cast<size_t>(it - kUnitNames.begin());
}

// Puts the listed units first and lets the others follow in their present order: ["reverb",
// "delay"] gives reverb position 1 and delay 2, and the rest move up behind them.
std::optional<std::string> apply_fx_order(ParamMap& target, const Json& order) {
  if (!order.is_array()) return "'fx_order' must be an array of unit names";
  std::vector<size_t> units;
  for (const Json& e : order) {
    if (!e.is_string()) return "fx_order takes unit names";
    std::string name = lower_case(e.get_ref<const std::string&>());
    while (name.starts_with("fx_")) name.erase(0, 3);
    const std::optional<size_t> unit = unit_named(name);
    if (!unit) return "unknown effects unit '" + name + "'. Units: " + joined(kUnitNames);
    // A unit named twice keeps its first place, so it cannot take two positions.
    if (std::find(units.begin(), units.end(), *unit) == units.end()) units.push_back(*unit);
  }
  for (size_t unit : yorl_fx_chain_order(target))
    if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  for (size_t i = 0; i < units.size(); ++i)
    yorl_patch_set_row(target, yorl_fx_unit_first_row(units[i]) + 1, static_cast<double>(i + 1));
  return std::nullopt;
}

}  // namespace

// Edits snapshot.params in place but keeps the state in a local until the end, so an error reply
// can leave the map partly changed while the state text is still the old one.
CommandReply yorl_patch_command(const Json& received, DeviceSnapshot& snapshot) {
  YorlState state = yorl_state_read(snapshot.state);
  ParamMap& params = snapshot.params;
  // A copy, so that taking the preset argument out below does not touch the caller's object.
  Json args = received;

  bool user_loaded = false;
  if (const std::string* name = text_member(args, "preset"); name && !member(args, "category")) {
    if (std::optional<UserPreset> user = user_preset_find(kKind, *name)) {
      take_preset_arg(args);
      // Emptied first, so that rows the user preset does not name end up at their defaults and not
      // at the values of the previous sound.
      params.clear();
      if (auto e = yorl_apply_params(params, user->params)) return CommandReply::error(*e);
      state = yorl_state_read(user->state);
      state.preset = user->name;
      user_loaded = true;
    }
  }

  std::optional<std::string> category;
  if (const std::string* c = text_member(args, "category")) {
    category = lower_case(*c);
    if (std::find(kCategoryWords.begin(), kCategoryWords.end(), *category) == kCategoryWords.end())
      return CommandReply::error("unknown category '" + *c + "'. Categories: " + joined(kCategoryWords));
  }

  const FactoryPreset* chosen = nullptr;
  if (const std::string* name = text_member(args, "preset")) {
    const Result<const FactoryPreset*> r =
        category ? preset_in_category(*name, *category) : yorl_preset_find(*name);
    if (!r) return CommandReply::error(r.error());
    chosen = *r;
  } else if (category) {
    // A category without a preset name loads the first preset of that category in library order.
    for (const FactoryPreset& p : yorl_preset_library()) {
      if (p.category == *category) {
        chosen = &p;
        break;
      }
    }
  }

  // A loaded user preset counts as the start patch just as a factory one does: init does not wipe it.
  const bool init = true_member(args, "init") && !chosen && !user_loaded;
  // With neither a preset nor init, the map is left alone and the steps below edit the current
  // sound.
  if (chosen) {
    params = chosen->settings;
  } else if (init) {
    params.clear();
  }

  if (const Json* p = member(args, "params"); p && !p->is_null()) {
    if (auto e = apply_params(params, *p)) return CommandReply::error(*e);
  }
  // The slots are emptied before `mods` is read; the other way round, the new entries would be
  // wiped too.
  if (true_member(args, "mods_replace")) {
    for (size_t slot = 0; slot < kYorlModSlots; ++slot) yorl_mod_slot_clear(params, slot);
  }
  if (const Json* m = member(args, "mods"); m && !m->is_null()) {
    if (auto e = apply_mods(params, *m)) return CommandReply::error(*e);
  }
  if (const Json* o = member(args, "fx_order"); o && !o->is_null()) {
    if (auto e = apply_fx_order(params, *o)) return CommandReply::error(*e);
  }

  if (chosen) {
    state.preset = std::string(chosen->name);
    if (!chosen->tables.empty()) {
      // Gives every table slot an entry to assign into; tables of the preset beyond that number
      // are ignored.
      state.user.resize(kYorlMaxPresetTables);
      for (size_t i = 0; i < chosen->tables.size() && i < kYorlMaxPresetTables; ++i) {
        Result<UserTable> t = yorl_preset_table(chosen->name, chosen->tables[i]);
        if (!t) return CommandReply::error(t.error());
        state.user[i] = std::move(*t);
      }
    }
  } else if (init) {
    state.preset.reset();
  }
  snapshot.state = yorl_state_write(state);

  const std::span<const ParamSpec> rows = yorl_param_table();
  // try_emplace adds only the rows that are absent, so set values survive and the map ends up
  // complete.
  for (const ParamSpec& row : rows) params.try_emplace(std::string(row.name), row.def);

  const std::optional<std::string> preset_name = yorl_state_read(snapshot.state).preset;
  return CommandReply::value(yorl_patch_describe(params, preset_name));
}

CommandReply yorl_preset_save_command(const Json& args, DeviceSnapshot& snapshot) {
  const Result<std::string> given = arg_str_required(args, "name");
  if (!given) return CommandReply::error(given.error());
  const std::string name(trim_white_space(*given));
  // User presets are looked up first: one whose name folds as a factory name would hide that preset.
  const std::string key = user_preset_key(name);
  // Names are compared by their folded keys, the form user presets are looked up by.
  for (const FactoryPreset& p : yorl_preset_library()) {
    if (user_preset_key(p.name) == key)
      return CommandReply::error("'" + *given + "' is a factory preset; save yours under another name");
  }
  // An old factory name still finds the renamed preset (favourites, lookups): a user preset under it
  // would be lost behind that one.
  if (const std::string renamed = yorl_preset_alias(name); renamed != name) {
    return CommandReply::error("'" + *given + "' is the old name of the factory preset '" + renamed +
                               "'; save yours under another name");
  }
  // The file is written from a state without a preset name; the snapshot gets the name after the
  // save succeeds, so a failed save leaves it unchanged.
  YorlState state = yorl_state_read(snapshot.state);
  state.preset.reset();

  UserPreset preset;
  preset.name = name;
  preset.type = snapshot.kind;
  if (const std::string* c = text_member(args, "category")) preset.category = lower_case(*c);
  if (const std::string* a = text_member(args, "about")) preset.about = *a;
  // Entries that are not text are dropped without an error, and so is a `tags` value that is not
  // an array.
  if (const Json* tags = member(args, "tags"); tags && tags->is_array()) {
    for (const Json& t : *tags)
      if (t.is_string()) preset.tags.push_back(t.get<std::string>());
  }
  preset.params = snapshot.params;
  preset.state = yorl_state_write(state);

  const Result<std::filesystem::path> file = user_preset_save(preset);
  if (!file) return CommandReply::error(file.error());
  state.preset = name;
  snapshot.state = yorl_state_write(state);
  return CommandReply::value(Json{{"file", file->string()}, {"saved", name}});
}

}  // namespace vq
