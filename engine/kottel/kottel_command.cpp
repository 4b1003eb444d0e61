// kottel_kit_load, kottel_mix and kottel_pack_install, and the relative number reader.
#include "engine/kottel/kottel_command.h"

#include <cmath>
#include <cstdlib>

#include "engine/assets/audio_decode.h"
#include "engine/catalog.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_save.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/kottel_bus.h"
#include "engine/kottel/pack_index.h"
#include "engine/kottel/pack_installer.h"
#include "engine/kottel/pad_settings.h"
#include "engine/net/download.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "platform/c_locale.h"

namespace vq {

namespace {

// The kit is found and its manifest read before the snapshot is touched, so an unknown or
// unreadable kit leaves the device with the state it had.
CommandReply kit_load(const Json& args, DeviceSnapshot& snapshot) {
  const auto text = arg_str_required(args, "kit");
  if (!text) return CommandReply::error(text.error());
  const auto found = kit_find(kits_dir(), *text);
  if (!found) return CommandReply::error("no kit '" + *text + "'");
  const auto manifest = parse_kit_manifest(found->folder);
  if (!manifest) return CommandReply::error(manifest.error());
  bool keep = false;
  if (args.is_object()) {
    if (auto it = args.find("keep_shaping"); it != args.end() && it->is_boolean()) keep = it->get<bool>();
  }
  // A state text that cannot be read counts as empty here, so loading a kit also works on a device
  // with a broken state; keep_shaping then has nothing to carry over.
  const KitState old = kit_state_read(snapshot.state);
  KitState next;
  next.kit = to_valid_utf8(found->folder.string());
  next.kit_id = manifest->id;
  // Pad values, mic values and the raw switch can follow to the new kit. The user's samples and
  // the chosen mix are dropped either way, since `next` starts empty and neither is copied.
  if (keep) {
    next.pads = old.pads;
    next.mics = old.mics;
    next.raw = old.raw;
  }
  snapshot.state = kit_state_write(next);
  // The same kit loaded again must reach the device: files it missed may be back.
  snapshot.rebuild = true;
  Json reply = Json::object();
  reply["id"] = manifest->id;
  reply["kit"] = manifest->name;
  return CommandReply::value(std::move(reply));
}

std::string bus_names() {
  std::string out;
  for (const ParamSpec& row : builtin_spec("kottel")->params)
    out += (out.empty() ? "" : ", ") + std::string(row.name);
  return out;
}

// Both the query and the edit: without arguments it changes no setting and just reports. The
// arguments are applied in a fixed order, mix, then raw, then bus, and each step works on what the
// one before left.
CommandReply mix(const Json& args, DeviceSnapshot& snapshot) {
  KitState state = kit_state_read(snapshot.state);
  const auto folder = kit_resolve(state);
  if (!folder) return CommandReply::error("this Kottel has no kit loaded (kottel_kit_load)");
  const auto manifest = read_kit_manifest(*folder);
  if (!manifest) return CommandReply::error(manifest.error());
  const Manifest& m = **manifest;
  const auto rows = builtin_spec("kottel")->params;
  if (args.is_object() && !args.empty()) {
    if (auto it = args.find("mix"); it != args.end() && it->is_string()) {
      const std::string wanted = it->get<std::string>();
      if (m.mixes.empty()) return CommandReply::error(m.name + " has no mixes");
      const MixDef* found = nullptr;
      for (const MixDef& x : m.mixes) {
        if (equals_ignoring_ascii_case(x.name, wanted)) {
          found = &x;
          break;
        }
      }
      if (!found) {
        std::string names;
        for (const MixDef& x : m.mixes) names += (names.empty() ? "" : ", ") + x.name;
        return CommandReply::error(m.name + " has no mix '" + wanted + "'. Mixes: " + names);
      }
      // The kit's first mix is stored as no mix at all, so choosing it by name and never having
      // chosen a mix give the same state.
      state.mix =
          found->name == m.mixes.front().name ? std::nullopt : std::optional<std::string>(found->name);
      // A raw kit ignores the mix's bus values, so picking a mix switches raw off. A `raw`
      // argument in the same call is read afterwards and has the last word.
      state.raw = false;
    }
    if (auto it = args.find("raw"); it != args.end() && it->is_boolean()) state.raw = it->get<bool>();
    if (auto it = args.find("bus"); it != args.end() && it->is_object()) {
      // Built after mix and raw have been put into `state`, so the bus values below are read and
      // stored against the mix just chosen and not the previous one.
      const ResolvedKit kit = kit_build(state, m);
      for (const auto& [key, value] : it->items()) {
        // The list's size stands for "not found". The index found is the same row number that the
        // kit-bus functions take.
        size_t row = rows.size();
        for (size_t r = 0; r < rows.size(); ++r) {
          if (rows[r].name == key) row = r;
        }
        if (row == rows.size())
          return CommandReply::error("the kit bus has no '" + key + "'. Bus: " + bus_names());
        // Callers speak in values heard, while params holds values before the mix's offset. With a
        // default of 0, a mix value of 3 and a stored 1, `before` is 4; "+1" asks for 5, and 2 is
        // stored, provided the row's limits allow it.
        const double before = kit_bus_value(kit, snapshot.params, row);
        const Result<double> wanted = arg_number_relative(value, before, key);
        if (!wanted) return CommandReply::error(wanted.error());
        snapshot.params[key] = kit_bus_stored_value(kit, row, *wanted);
      }
    }
  }
  snapshot.state = kit_state_write(state);
  // Built from the final state, so the reply shows what is heard after all edits, rounded to two
  // decimals. A value that is not finite becomes null, as JSON has no number for it.
  const ResolvedKit kit = kit_build(state, m);
  Json settings = Json::object();
  for (size_t r = 0; r < rows.size(); ++r) {
    const double v = kit_bus_value(kit, snapshot.params, r);
    settings[std::string(rows[r].name)] =
        std::isfinite(v) ? Json(std::round(v * 100.0) / 100.0) : Json(nullptr);
  }
  Json mixes = Json::array();
  for (const MixDef& x : m.mixes) mixes.push_back(Json{{"about", x.about}, {"name", x.name}});
  Json reply = Json::object();
  reply["kit_settings"] = std::move(settings);
  reply["mix"] = kit.mix ? Json(*kit.mix) : Json(nullptr);
  reply["mixes"] = std::move(mixes);
  reply["raw"] = kit.raw;
  reply["track"] = "";
  return CommandReply::value(std::move(reply));
}

CommandReply kit_save_command(const Json& args, DeviceSnapshot& snapshot) {
  const auto name = arg_str_required(args, "name");
  if (!name) return CommandReply::error(name.error());
  std::optional<std::string> category = arg_str(args, "category");
  KitState state = kit_state_read(snapshot.state);
  const auto folder = kit_save(kits_dir(), state, *name, category);
  if (!folder) return CommandReply::error(folder.error());
  // Read back from the new folder because kit_save picks the id: it is the folder's name, which
  // may have gained a suffix such as "-2" when another kit holds the plain one.
  const auto manifest = parse_kit_manifest(*folder);
  if (!manifest) return CommandReply::error(manifest.error());
  // The device moves over to the kit just saved. Its user samples are now files of that kit, so
  // the list has to be emptied, or they would be mapped onto the pads a second time. Pad values,
  // mic values, mix and raw stay in the state.
  state.kit = to_valid_utf8(folder->string());
  state.kit_id = manifest->id;
  state.samples.clear();
  snapshot.state = kit_state_write(state);
  Json reply = Json::object();
  reply["id"] = manifest->id;
  reply["pads"] = manifest->pads.size();
  reply["path"] = to_valid_utf8(folder->string());
  reply["saved"] = manifest->name;
  return CommandReply::value(std::move(reply));
}

Json rounded(double v) { return std::isfinite(v) ? Json(std::round(v * 100.0) / 100.0) : Json(nullptr); }

std::string control_names() {
  std::string out;
  for (const ParamSpec& row : pad_control_table()) out += (out.empty() ? "" : ", ") + std::string(row.name);
  return out;
}

// Controls of these units take whole numbers; pad_set rounds their values after limiting them.
bool stepped(const ParamSpec& row) { return row.unit == "bool" || row.unit == "enum" || row.unit == "group"; }

// The frame shared by the pad and mic commands: the state, the kit as mapped with the user's samples, and
// the kit's own settings. The branch edits `state`; on success the whole state text is written back.
struct PadFrame {
  KitState state;
  // The kit as it is on disk, without the user's samples. sample_assign maps its edited list onto
  // this one, since `mapped` already contains the samples from before the edit.
  std::shared_ptr<const Manifest> manifest;
  // Pads and mics are looked up here and not in `manifest`, so pads that exist solely through user
  // samples can be addressed too.
  Manifest mapped;
  // Built once from the state as it was read. Edits to `state` do not reach it, which keeps it a
  // fixed base to compare new values with.
  ResolvedKit kit;
};

Result<PadFrame> pad_frame(const DeviceSnapshot& snapshot) {
  PadFrame f;
  f.state = kit_state_read(snapshot.state);
  const auto folder = kit_resolve(f.state);
  if (!folder) return fail("this Kottel has no kit loaded (kottel_kit_load)");
  const auto manifest = read_kit_manifest(*folder);
  if (!manifest) return fail(manifest.error());
  f.manifest = *manifest;
  f.mapped = kit_sample_map(**manifest, f.state.samples);
  f.kit = kit_build(f.state, f.mapped);
  return f;
}

// A pad the kit gives no settings of its own starts from the control defaults.
PadSettings kit_pad(const ResolvedKit& kit, uint8_t note) {
  const auto it = kit.pads.find(note);
  return it != kit.pads.end() ? it->second : pad_settings_defaults();
}

// Works in two passes: every pad reference is resolved to a note before the first edit, then each
// note is reset, set and reported. The snapshot is written at the very end, so an unknown pad,
// control or value returns an error with the device unchanged.
CommandReply pad_set(const Json& args, DeviceSnapshot& snapshot) {
  Result<PadFrame> frame = pad_frame(snapshot);
  if (!frame) return CommandReply::error(frame.error());
  PadFrame& f = *frame;
  std::vector<std::string> refs;
  if (args.is_object()) {
    if (auto it = args.find("pads"); it != args.end() && it->is_array()) {
      for (const Json& item : *it) {
        if (item.is_string()) refs.push_back(item.get<std::string>());
        // Whole numbers from 0 up become their decimal text, 36 giving "36", and are looked up
        // like names. Negative numbers, fractions and other types in the list are skipped without
        // an error.
        if (item.is_number_unsigned() || (item.is_number_integer() && item.get<int64_t>() >= 0)) {
          refs.push_back(std::to_string(item.get<uint64_t>()));
        }
      }
    }
    if (auto it = args.find("pad"); it != args.end())
      refs.push_back(it->is_string() ? it->get<std::string>() : it->dump());
  }
  if (refs.empty()) return CommandReply::error("say which pad (pad) or pads");
  const std::vector<PadRef> pads = pad_refs(f.mapped);
  std::vector<uint8_t> notes;
  // One "all" among the references takes every pad, and the other references are then not looked
  // up, so a misspelt one beside it raises no error.
  if (std::any_of(refs.begin(), refs.end(),
                  [](const std::string& r) { return equals_ignoring_ascii_case(r, "all"); })) {
    for (const PadDef& p : f.mapped.pads) notes.push_back(p.note);
  } else {
    for (const std::string& r : refs) {
      const auto note = pad_lookup(pads, r);
      if (!note) {
        std::string list;
        for (const PadDef& p : f.mapped.pads)
          list += (list.empty() ? "" : ", ") + p.name + " (" + std::to_string(p.note) + ")";
        return CommandReply::error("no pad '" + r + "' in " + f.mapped.name + ". Pads: " + list);
      }
      notes.push_back(*note);
    }
  }
  const Json* set = nullptr;
  bool reset = false;
  // An empty `set` object counts as absent, so without `reset` it ends in the error below.
  if (auto it = args.find("set"); it != args.end() && it->is_object() && !it->empty()) set = &*it;
  if (auto it = args.find("reset"); it != args.end() && it->is_boolean()) reset = it->get<bool>();
  if (!set && !reset) return CommandReply::error("nothing to set: set takes " + control_names());
  const auto table = pad_control_table();
  Json replies = Json::array();
  for (const uint8_t note : notes) {
    // Reset comes before set, so a call with both starts from the kit's own values: with a kit
    // value of 2, "+1" gives 3 whatever the user had stored.
    if (reset) f.state.pads.erase(note);
    const PadSettings base = kit_pad(f.kit, note);
    if (set) {
      for (const auto& [key, value] : set->items()) {
        const auto row = pad_control_lookup(key);
        if (!row)
          return CommandReply::error("pads have no control '" + key + "'. Controls: " + control_names());
        // The value now in force, the user's where there is one and otherwise the kit's, is what a
        // relative text such as "+2" is added to.
        const double before = pad_settings_for_note(f.state.pads, note, base)[*row];
        double v = 0.0;
        if (*row == kPadSatType && value.is_string()) {
          static constexpr std::string_view kTypes[] = {"soft", "tape", "tube", "hard"};
          const std::string text = value.get<std::string>();
          size_t type = 4;
          for (size_t t = 0; t < 4; ++t) {
            if (equals_ignoring_ascii_case(text, kTypes[t])) type = t;
          }
          if (type == 4) return CommandReply::error("sat_type is one of soft, tape, tube, hard");
          // The position in kTypes is the stored value, so "tube" becomes 2 and the order of the
          // names must not change. Numbers take the other branch, where they are limited and
          // rounded like any stepped control.
          v = static_cast<double>(type);
        } else {
          const Result<double> r = arg_number_relative(value, before, key);
          if (!r) return CommandReply::error(r.error());
          v = *r;
        }
        const ParamSpec& spec = table[*row];
        v = std::clamp(v, spec.min, spec.max);
        if (stepped(spec)) v = std::round(v);
        ParamMap& values = f.state.pads[note];
        const std::string name(spec.name);
        // Just the differences from the kit are stored. Setting a control back to the kit's own
        // value removes the entry, so the state holds no copies of what the kit already says.
        if (std::fabs(v - base[*row]) >= 1e-9) {
          values[name] = v;
        } else {
          values.erase(name);
        }
        // Indexing the map above creates an entry for the pad even when nothing ends up stored in
        // it. An empty one is removed so that it does not count as a user edit; `values` refers to
        // that entry and must not be used after this.
        if (values.empty()) f.state.pads.erase(note);
      }
    }
    const PadSettings now = pad_settings_for_note(f.state.pads, note, base);
    Json shaped = Json::object();
    for (size_t i = 0; i < kPadControls; ++i) {
      // Compared with the control defaults and not with the kit's values, so the reply also lists
      // shaping that comes from the kit itself.
      if (std::fabs(now[i] - table[i].def) > 1e-9) shaped[std::string(table[i].name)] = rounded(now[i]);
    }
    std::string pad_name;
    for (const PadDef& p : f.mapped.pads) {
      if (p.note == note) pad_name = p.name;
    }
    replies.push_back(Json{{"note", note}, {"pad", pad_name}, {"shaped", std::move(shaped)}});
  }
  snapshot.state = kit_state_write(f.state);
  return CommandReply::value(Json{{"pads", std::move(replies)}, {"track", ""}});
}

// Follows the same pattern as pad_set: edits collect in the frame's state as differences from the
// kit, and the snapshot gets them in one piece at the end.
CommandReply mic_set(const Json& args, DeviceSnapshot& snapshot) {
  Result<PadFrame> frame = pad_frame(snapshot);
  if (!frame) return CommandReply::error(frame.error());
  PadFrame& f = *frame;
  const auto text = arg_str_required(args, "mic");
  if (!text) return CommandReply::error(text.error());
  std::vector<std::string> targets;
  if (equals_ignoring_ascii_case(*text, "all")) {
    targets = f.mapped.mics;
  } else {
    const std::string lower = lower_case(*text);
    for (const std::string& mic : f.mapped.mics) {
      // The start of a name is enough, in any case of ASCII letters: "ov" finds a mic called
      // "Overhead". The first match in the kit's order is taken and the search stops.
      if (equals_ignoring_ascii_case(mic, *text) || lower_case(mic).starts_with(lower)) {
        targets.push_back(mic);
        break;
      }
    }
    if (targets.empty()) {
      std::string list;
      for (const std::string& mic : f.mapped.mics) list += (list.empty() ? "" : ", ") + mic;
      return CommandReply::error(f.mapped.name + " has no mic '" + *text + "'. Mics: " + list);
    }
  }
  const auto table = mic_control_table();
  for (const std::string& mic : targets) {
    const auto it = f.kit.mics.find(mic);
    const MicSettings own = it != f.kit.mics.end() ? it->second : MicSettings{};
    // Indexed by the same row number as the mic control table, so level, pan and mute must stand
    // in the table's order; row 2 is the one read as a switch.
    const double own_values[3] = {own.level_db, own.pan, own.mute};
    for (size_t row = 0; row < 3; ++row) {
      const auto a = args.find(table[row].name);
      if (a == args.end()) continue;
      double v = 0.0;
      if (row == 2) {
        // An argument of the wrong type is passed over without an error. Relative texts such as
        // "+2" are therefore not read here, unlike in pad_set.
        if (!a->is_boolean()) continue;
        v = a->get<bool>() ? 1.0 : 0.0;
      } else {
        if (!a->is_number()) continue;
        v = std::clamp(a->get<double>(), table[row].min, table[row].max);
      }
      ParamMap& values = f.state.mics[mic];
      const std::string name(table[row].name);
      // As with pads, a value equal to the kit's own is removed instead of stored, and a mic left
      // with no values is dropped from the state.
      if (std::fabs(v - own_values[row]) >= 1e-9) {
        values[name] = v;
      } else {
        values.erase(name);
      }
      if (values.empty()) f.state.mics.erase(mic);
    }
  }
  Json mics = Json::array();
  // The reply covers all mics of the kit, not just the ones changed, each with the user's values
  // laid over the kit's own.
  for (const std::string& mic : f.mapped.mics) {
    const auto it = f.kit.mics.find(mic);
    const MicSettings s =
        mic_settings(f.state.mics, mic, it != f.kit.mics.end() ? it->second : MicSettings{});
    mics.push_back(Json{
        {"level_db", rounded(s.level_db)}, {"mic", mic}, {"mute", s.mute > 0.5}, {"pan", rounded(s.pan)}});
  }
  snapshot.state = kit_state_write(f.state);
  return CommandReply::value(Json{{"mics", std::move(mics)}, {"track", ""}});
}

Json megabytes(uint64_t bytes) {
  // Counts 1048576 bytes to the megabyte and keeps one decimal: 1572864 bytes give 1.5.
  const double v = std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0;
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// A category must equal `candidate` exactly, so the caller settles upper and lower case. Every
// word must occur somewhere in the search text, also inside a longer word; with no words, all
// entries of the category match.
bool list_matches(const std::optional<std::string>& category, const std::vector<std::string>& words,
                  const std::string& search, const std::string& candidate) {
  if (category && *category != candidate) return false;
  const std::string text = lower_case(search);
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : " ") + s;
  return out;
}

CommandReply kits_list(const Json& args) {
  const std::filesystem::path kits = kits_dir();
  const std::string url = packs_url();
  bool online = false;
  std::optional<std::string> query, category;
  if (args.is_object()) {
    if (auto it = args.find("online"); it != args.end() && it->is_boolean()) online = it->get<bool>();
    query = arg_str(args, "query");
    if (auto c = arg_str(args, "category")) category = lower_case(*c);
  }
  std::optional<std::string> note;
  std::vector<PackInfo> packs;
  // A failed fetch does not fail the command. The error goes into the reply's note and a second
  // call with online off is tried; if that fails as well, the list of packs stays empty and the
  // installed kits are still reported.
  if (auto fetched = pack_index_fetch(kits, url, online)) {
    packs = std::move(*fetched);
  } else {
    note = "could not fetch the pack list: " + fetched.error();
    if (auto cached = pack_index_fetch(kits, url, false)) packs = std::move(*cached);
  }
  std::vector<std::string> words;
  if (query) {
    std::string word;
    // The space added at the end closes the last word, which would otherwise never be pushed.
    for (char c : *query + " ") {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        if (!word.empty()) words.push_back(lower_case(word));
        word.clear();
      } else {
        word += c;
      }
    }
  }
  const std::vector<InstalledKit> installed = kit_library_list(kits);
  const std::vector<KitCacheUse> uses = kit_cache_uses();
  Json installed_json = Json::array();
  for (const InstalledKit& k : installed) {
    const std::string search = k.id + " " + k.name + " " + k.category + " " + joined(k.tags) + " " + k.about;
    // A user kit is listed under "user" when that category is asked for, and under the category of
    // its manifest in every other case.
    const std::string candidate =
        (k.user && category == std::optional<std::string>("user")) ? "user" : k.category;
    if (!list_matches(category, words, search, candidate)) continue;
    Json e{{"id", k.id},
           {"name", k.name},
           {"category", k.category},
           {"tags", k.tags},
           {"about", k.about},
           {"license", k.license},
           {"credit", k.credit},
           {"source", k.source},
           {"mics", k.mics},
           {"pads", k.pad_count},
           {"user", k.user},
           {"path", to_valid_utf8(k.folder.string())},
           {"disk_mb", megabytes(k.sample_bytes)}};
    for (const KitCacheUse& u : uses) {
      // Cache use is matched by the kit's name, not its id or folder, and the first entry of that
      // name is taken. A kit without one gets no memory_mb key.
      if (u.kit == k.name) {
        e["memory_mb"] = megabytes(u.bytes);
        break;
      }
    }
    installed_json.push_back(std::move(e));
  }
  Json downloadable = Json::array();
  for (const PackInfo& p : packs) {
    // A pack counts as installed when its id equals a kit's id or the name of a kit's folder, so a
    // kit whose manifest carries a different id is still recognised by where it lies.
    const bool is_installed = std::any_of(installed.begin(), installed.end(), [&](const InstalledKit& k) {
      const std::string last = k.folder.filename().string();
      return k.id == p.id || (!last.empty() && last != "." && last != ".." && last == p.id);
    });
    if (is_installed) continue;
    const std::string search = p.id + " " + p.name + " " + p.category + " " + joined(p.tags) + " " + p.about;
    if (!list_matches(category, words, search, lower_case(p.category))) continue;
    downloadable.push_back(Json{{"id", p.id},
                                {"name", p.name},
                                {"category", p.category},
                                {"tags", p.tags},
                                {"about", p.about},
                                {"license", p.license},
                                {"credit", p.credit},
                                {"download_mb", megabytes(p.bytes)}});
  }
  Json installing = Json::array();
  for (const PackStatus& s : pack_install_statuses()) {
    // Finished installs are left out here. The others keep their entry, with `error` filled in
    // when there is one.
    if (s.stage == "done") continue;
    installing.push_back(Json{{"id", s.id},
                              {"stage", s.stage},
                              {"bytes", s.bytes},
                              {"total", s.total},
                              {"error", s.error ? Json(*s.error) : Json(nullptr)},
                              {"path", s.path ? Json(to_valid_utf8(s.path->string())) : Json(nullptr)},
                              {"name", s.name},
                              {"missing", s.missing}});
  }
  Json memory = Json::array();
  for (const KitCacheUse& u : uses)
    memory.push_back(Json{{"kit", u.kit}, {"mb", megabytes(u.bytes)}, {"users", u.users}});
  Json reply = Json::object();
  reply["installed"] = std::move(installed_json);
  reply["downloadable"] = std::move(downloadable);
  reply["folder"] = to_valid_utf8(kits.string());
  reply["installing"] = std::move(installing);
  reply["in_memory"] = std::move(memory);
  if (note) reply["note"] = *note;
  return CommandReply::value(std::move(reply));
}

CommandReply sample_assign(const Json& args, DeviceSnapshot& snapshot) {
  // The file must open as audio before anything else is looked at; a probe says so without decoding
  // it here (the kit loader decodes it on its own threads).
  const bool remove = args.is_object() && args.contains("remove") && args["remove"].is_boolean() &&
                      args["remove"].get<bool>();
  std::string stored;  // the path the state keeps: where the file resolves to
  if (!remove) {
    const auto file = arg_str_required(args, "file");
    if (!file) return CommandReply::error(file.error());
    const std::string path = expand_home(*file);
    if (auto no = audio_probe(path))
      return CommandReply::error("cannot use " + to_valid_utf8(path) + ": " + *no);
    std::error_code ec;  // a link of a good name to a file of another encoding keeps its own name
    stored = std::filesystem::canonical(path, ec).string();
    // The resolved path is given up when the file system reports an error or when it is not valid
    // UTF-8, since the state text can hold nothing else; the path as given is then made whole and
    // checked once more below.
    if (ec || !is_valid_utf8(stored)) stored = whole_path(path);
    if (auto refused = path_not_text_refusal(stored)) return CommandReply::error(*refused);
  }
  Result<PadFrame> frame = pad_frame(snapshot);
  if (!frame) return CommandReply::error(frame.error());
  PadFrame& f = *frame;
  std::string text;
  if (args.is_object()) {
    if (auto it = args.find("pad"); it != args.end()) {
      if (it->is_string()) text = it->get<std::string>();
      if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)) {
        text = std::to_string(it->get<uint64_t>());
      }
    }
  }
  // Pads of the kit are tried first, so a number that pad_lookup resolves means that pad. What it
  // does not know may still be a new note.
  std::optional<uint8_t> note = pad_lookup(pad_refs(f.mapped), text);
  if (!note) {
    std::string_view t = trim_white_space(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // At most three digits are let through, which keeps stoi within range. "+36" and "36" both
    // give note 36, while "128" is refused because MIDI notes end at 127.
    const bool digits =
        !t.empty() && t.size() <= 3 && t.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits && std::stoi(std::string(t)) < 128) note = static_cast<uint8_t>(std::stoi(std::string(t)));
  }
  if (!note) {
    return CommandReply::error("no pad '" + text + "' in " + f.mapped.name +
                               ": give a pad name, or a MIDI note number to add a new pad");
  }
  auto& samples = f.state.samples;
  const auto of_note = [&](const Assign& a) { return a.note == *note; };
  if (remove) {
    if (std::none_of(samples.begin(), samples.end(), of_note))
      return CommandReply::error("that pad has no user samples");
    std::erase_if(samples, of_note);
  } else {
    Assign a;
    a.note = *note;
    a.file = stored;
    // Without a mode argument the entry keeps the default of Assign, "replace", so a plain
    // assignment clears the pad's earlier user samples below.
    if (auto mode = arg_str(args, "mode")) {
      if (*mode != "replace" && *mode != "layer" && *mode != "rr" && *mode != "add_layer") {
        return CommandReply::error("mode is replace, layer, rr or add_layer");
      }
      a.mode = *mode;
    }
    if (auto it = args.find("vel"); it != args.end() && it->is_array() && it->size() == 2) {
      // Velocities are capped at 127, and a bound that is negative or no whole number falls back
      // to the end of the range: [-5, 200] becomes 1 to 127.
      const auto bound = [](const Json& v, uint8_t fallback) -> uint8_t {
        if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
          return static_cast<uint8_t>(std::min<uint64_t>(v.get<uint64_t>(), 127));
        }
        return fallback;
      };
      a.vel = std::pair{bound((*it)[0], 1), bound((*it)[1], 127)};
    }
    // Must run before the new entry is added, or it would be erased with the old ones. The other
    // modes leave the pad's earlier entries in place and add to them.
    if (a.mode == "replace") std::erase_if(samples, of_note);
    if (auto it = args.find("layer"); it != args.end() && it->is_number()) {
      // Layers count from 1 in the command and from 0 in the state: 3 is stored as 2, and 0 is
      // raised to 1 and stored as 0. The upper limit keeps the conversion from double within 64
      // bits.
      a.layer = static_cast<uint64_t>(std::clamp(it->get<double>(), 1.0, 9.2e18)) - 1;
    }
    a.mic = arg_str(args, "mic");
    a.name = arg_str(args, "name");
    samples.push_back(std::move(a));
  }
  // Maps the edited list onto the untouched manifest, so the layers in the reply are those the pad
  // has after this call.
  const Manifest mapped = kit_sample_map(*f.manifest, samples);
  // Layers and pad start as null and stay so when no pad has the note any more, as after removing
  // the samples of a pad that existed only through them.
  Json reply{{"layers", nullptr}, {"note", *note}, {"pad", nullptr}, {"track", ""}};
  for (const PadDef& p : mapped.pads) {
    if (p.note != *note) continue;
    Json layers = Json::array();
    for (const LayerDef& l : p.layers)
      layers.push_back(Json{{"round_robins", l.rr.size()}, {"vel", json_range_pair(l.vel_lo, l.vel_hi)}});
    reply["layers"] = std::move(layers);
    reply["pad"] = p.name;
  }
  snapshot.state = kit_state_write(f.state);
  // A file assigned again leaves the text as it was, yet it may be back on disk since the kit missed it.
  snapshot.rebuild = true;
  return CommandReply::value(std::move(reply));
}

CommandReply pack_install(const Json& args) {
  const auto id = arg_str_required(args, "id");
  if (!id) return CommandReply::error(id.error());
  // Only starts the install. The reply names the pack at once, and progress or an error shows up
  // under `installing` in the kottel_kits reply.
  pack_install_start(kits_dir(), packs_url(), *id);
  return CommandReply::value(Json{{"installing", *id}});
}

}  // namespace

// Numbers and booleans are absolute; a text is relative when it begins with a sign. With a present
// value of 3, the text "-1.5" gives 1.5 while the JSON number -1.5 gives -1.5, so a negative
// absolute value has to come as a number.
Result<double> arg_number_relative(const Json& value, double present, std::string_view key) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return fail(std::string(key) + ": give a number");
  const std::string original = value.get<std::string>();
  std::string t(trim_white_space(original));
  // Units written after the number (dB, ms, st) fall away with spaces.
  while (!t.empty()) {
    // Bytes from 0x80 up count as letters, which covers a sign such as the micro sign in UTF-8. "3
    // dB" shrinks to "3"; a percent sign stops the loop and makes the text fail further down.
    const unsigned char c = static_cast<unsigned char>(t.back());
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!letter && c != ' ') break;
    t.pop_back();
  }
  // Decided before the plus signs are skipped. A minus stays in the number, so the sum in the
  // return statement works for both signs.
  const bool relative = !t.empty() && (t.front() == '+' || t.front() == '-');
  size_t start = 0;
  while (start < t.size() && t[start] == '+') ++start;
  const std::string number = t.substr(start);
  // Decimal only: strtod would also take hexadecimal.
  const bool decimal = number.find_first_not_of("0123456789.eE+-") == std::string::npos;
  char* end = nullptr;
  const double v = number.empty() || !decimal ? 0.0 : c_strtod(number.c_str(), &end);
  // The whole text has to be consumed: "1-2" passes the character test but stops at the second
  // sign and is refused. The last condition catches a number too large for a double, such as
  // "1e999".
  if (number.empty() || !decimal || end != number.c_str() + number.size() || !std::isfinite(v)) {
    return fail(std::string(key) + ": '" + original + "' is not a number (use 3, \"+2\" or \"-1.5\")");
  }
  return relative ? present + v : v;
}

// The names are matched exactly, and one that is not listed gives not_handled, which is distinct
// from an error. pack_install and kits_list are not given the snapshot, so they cannot change the
// device.
CommandReply kottel_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name == "kottel_kit_load") return kit_load(args, snapshot);
  if (name == "kottel_mix") return mix(args, snapshot);
  if (name == "kottel_pack_install") return pack_install(args);
  if (name == "kottel_kit_save") return kit_save_command(args, snapshot);
  if (name == "kottel_pad_set") return pad_set(args, snapshot);
  if (name == "kottel_mic_set") return mic_set(args, snapshot);
  if (name == "kottel_kits") return kits_list(args);
  if (name == "kottel_sample_assign") return sample_assign(args, snapshot);
  return CommandReply::not_handled();
}

}  // namespace vq
