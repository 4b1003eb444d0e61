// sampled_load, sampled_articulation, sampled_instruments and sampled_import_sfz.
#include "engine/halvin/sampled_commands.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "engine/catalog.h"
#include "engine/halvin/sfz/sfz_import.h"
#include "engine/halvin/sfz/sfz_parse.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

bool is_playable_kind(const std::string& kind) { return kind == "sustain" || kind == "oneshot"; }

// Units of 1048576 bytes, rounded to one decimal: 2500000 bytes is 2.38 and comes out as 2.4.
double megabytes(uint64_t bytes) { return std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0; }

// A file name may hold bytes that are not UTF-8, which JSON text must be.
std::string path_text(const fs::path& p) { return to_valid_utf8(p.string()); }

// Splits at Unicode white space and lower-cases the pieces, as instrument_search_next compares
// against lower-case text. Bytes that do not decode stay in the word. Blank text gives no words,
// which matches all instruments.
std::vector<std::string> query_words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (c.valid && is_white_space(c.cp)) {
      if (!cur.empty()) out.push_back(lower_case(cur));
      cur.clear();
    } else {
      cur.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  if (!cur.empty()) out.push_back(lower_case(cur));
  return out;
}

bool arg_true(const Json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

bool has_sfz_extension(const fs::path& p) {
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_lower(name.substr(dot + 1)) == "sfz";
}

// Gathers files from the folder and up to three levels of sub-folders. A folder that cannot be
// opened is passed over without an error. Directory tests follow links, so the depth limit also
// ends a walk through a link that points back up. The order is whatever the file system gives, so
// the caller sorts.
void collect_sfz(const fs::path& folder, int level, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (fs::is_directory(it->path(), e2)) {
      if (level < 3) collect_sfz(it->path(), level + 1, out);
    } else if (has_sfz_extension(it->path())) {
      out.push_back(it->path());
    }
  }
}

// The snapshot is written only after the instrument, its manifest and the wanted articulation have
// been found, so those errors leave the device as it was. Without an articulation argument the
// state stores none.
CommandReply cmd_load(const Json& args, DeviceSnapshot& snapshot) {
  const fs::path library = instruments_dir();
  auto text = arg_str_required(args, "instrument");
  if (!text) return CommandReply::error(text.error());
  auto found = instrument_find(library, *text);
  if (!found) return CommandReply::error("no instrument '" + *text + "' in " + path_text(library));
  auto manifest = instrument_manifest_read(found->folder);
  if (!manifest) return CommandReply::error(manifest.error());
  std::optional<std::string> articulation;
  if (auto wanted = arg_str(args, "articulation")) {
    auto picked = articulation_pick(*manifest, *wanted);
    if (!picked) return CommandReply::error(picked.error());
    articulation = picked->id;
  }
  snapshot.state = sampled_state_write({path_text(found->folder), manifest->id, articulation});
  snapshot.rebuild = true;  // a re-imported instrument under the same folder must load afresh
  if (!arg_true(args, "keep_params")) snapshot.params = sampled_params_apply(*manifest);
  Json reply = Json::object();
  reply["id"] = manifest->id;
  reply["loaded"] = manifest->name;
  return CommandReply::value(std::move(reply));
}

// Reads the manifest from disk again, so the choice is made among the articulations the file has
// now. Only the state's articulation changes; the parameters stay, unlike in cmd_load.
CommandReply cmd_articulation(const Json& args, DeviceSnapshot& snapshot) {
  SampledState state = sampled_state_read(snapshot.state);
  const auto folder = instrument_resolve(state);
  if (!folder) return CommandReply::error("this Halvin has no instrument loaded");
  auto manifest = instrument_manifest_read(*folder);
  if (!manifest) return CommandReply::error(manifest.error());
  auto text = arg_str_required(args, "articulation");
  if (!text) return CommandReply::error(text.error());
  auto picked = articulation_pick(*manifest, *text);
  if (!picked) return CommandReply::error(picked.error());
  state.articulation = picked->id;
  snapshot.state = sampled_state_write(state);
  // A keyswitch may have moved the device off the state's articulation: the same text must still reach it.
  snapshot.rebuild = true;
  Json reply = Json::object();
  reply["articulation"] = picked->id;
  return CommandReply::value(std::move(reply));
}

CommandReply cmd_instruments(const Json& args) {
  const fs::path library = instruments_dir();
  const std::vector<std::string> words = query_words(arg_str(args, "query").value_or(""));
  std::optional<std::string> family;
  if (auto f = arg_str(args, "family")) family = lower_case(*f);
  const auto loads = loading_label();
  const std::vector<InstalledInstrument> list = instrument_library_list(library);
  Json installed = Json::array();
  size_t position = 0;
  while (auto entry = instrument_search_next(list, position, words, family, loads))
    installed.push_back(std::move(*entry));
  Json reply = Json::object();
  reply["folder"] = path_text(library);
  reply["installed"] = std::move(installed);
  return CommandReply::value(std::move(reply));
}

// Imports one file, or those found under a folder, each on its own: a failure is noted and the
// next file goes on. The reply is an error only when nothing was imported; otherwise the failures
// are listed beside the successes.
CommandReply cmd_import(const Json& args) {
  const fs::path library = instruments_dir();
  auto text = arg_str_required(args, "path");
  if (!text) return CommandReply::error(text.error());
  fs::path path{*text};
  if (path.is_relative()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) path = cwd / path;
  }
  SfzImportOptions options;
  options.id = arg_str(args, "id");
  options.name = arg_str(args, "name");
  options.license = arg_str(args, "license");
  options.credit = arg_str(args, "credit");
  options.copy = arg_true(args, "copy");

  std::error_code ec;
  // A path that does not exist is not a folder either, so it goes to sfz_import as a single file
  // and is answered there.
  const bool is_folder = fs::is_directory(path, ec);
  std::vector<fs::path> files;
  if (is_folder) {
    collect_sfz(path, 0, files);
    std::sort(files.begin(), files.end());
    if (files.empty()) return CommandReply::error("no .sfz files in " + path_text(path));
  } else {
    files.push_back(path);
  }
  const auto loads = loading_label();
  Json failed = Json::array();
  Json imported = Json::array();
  std::vector<std::string> errors;
  // Library folders this command has used. One sub-folder per mic or articulation repeats a stem, and a
  // later file must not replace an earlier one's import; path order makes a re-run pick the same names.
  std::set<std::string> taken;
  for (const fs::path& file : files) {
    SfzImportOptions o = options;
    if (is_folder) {
      const std::string stem = sfz_file_stem(file);
      // Sets this file's id and name from the tag and tells whether the folder they lead to is
      // still unused. A given id becomes a prefix: "gtr" with tag "lead" makes "gtr-lead". An
      // empty slug clashes with nothing, so it ends the search for a name.
      const auto per_file = [&](const std::string& tag) {
        o.id = options.id ? *options.id + "-" + tag : tag;
        o.name = options.name ? *options.name + " " + title_words(tag) : title_words(tag);
        const std::string slug = sfz_import_slug(file, o);
        return slug.empty() || !taken.contains(slug);
      };
      const fs::path parent = file.parent_path();
      // Appending an empty part gives both paths a trailing separator, so a folder typed as "lib/"
      // equals the parent "lib".
      const bool in_sub_folder = parent / "" != path / "";
      // For close/soft.sfz and room/soft.sfz the first gets "soft" and the second "room-soft". If
      // that is taken too, the tags go on with "soft-2", "soft-3" and so on.
      bool unused = per_file(stem);
      if (!unused && in_sub_folder) unused = per_file(parent.filename().string() + "-" + stem);
      for (int n = 2; !unused; ++n) unused = per_file(stem + "-" + std::to_string(n));
      // Held even when the import fails: a failed copy leaves the folder behind.
      taken.insert(sfz_import_slug(file, o));
    }
    auto result = sfz_import(file, library, o);
    if (!result) {
      Json f = Json::object();
      f["error"] = result.error();
      f["sfz"] = path_text(file);
      failed.push_back(std::move(f));
      errors.push_back(result.error());
      continue;
    }
    const InstalledInstrument entry = instrument_info_build(result->folder, result->manifest);
    Json j = instrument_entry_json(entry, loads);
    j["report"] = sfz_import_report_json(result->report);
    const auto problems = instrument_problems(result->manifest, result->folder);
    // Replaces the plain count that instrument_entry_json may have put under the same key with the
    // messages themselves, twelve at most.
    if (!problems.empty()) {
      Json list = Json::array();
      for (size_t i = 0; i < problems.size() && i < 12; ++i) list.push_back(problems[i]);
      j["problems"] = std::move(list);
    }
    imported.push_back(std::move(j));
  }
  // The file list is not empty here, so with no import there is at least one error to join.
  if (imported.empty()) {
    std::string joined;
    for (size_t i = 0; i < errors.size(); ++i) joined += (i ? "; " : "") + errors[i];
    return CommandReply::error(joined);
  }
  Json reply = Json::object();
  reply["failed"] = std::move(failed);
  reply["folder"] = path_text(library);
  reply["imported"] = std::move(imported);
  return CommandReply::value(std::move(reply));
}

}  // namespace

// Tries the playable articulations in three passes, from strict to loose: equal id, equal name,
// then partial text. All comparisons use slugs, so spelling differences that the slug removes do
// not matter. The result is a copy and outlives the manifest. A miss lists the ids that would have
// worked.
Result<Articulation> articulation_pick(const InstrumentManifest& m, std::string_view text) {
  std::vector<const Articulation*> playable;
  for (const Articulation& a : m.articulations) {
    if (is_playable_kind(a.kind)) playable.push_back(&a);
  }
  const std::string want = articulation_slug(text);
  // Every id before any name: the panel sends ids, and one articulation's name may be another's id.
  for (const Articulation* a : playable) {
    if (articulation_slug(a->id) == want) return *a;
  }
  for (const Articulation* a : playable) {
    if (articulation_slug(a->name) == want) return *a;
  }
  // An empty slug is found inside any text, so it would match everything. A partial match counts
  // only when exactly one articulation has it; with two or more the error below lists the choices
  // instead of guessing.
  if (!want.empty()) {
    const Articulation* only = nullptr;
    size_t count = 0;
    for (const Articulation* a : playable) {
      const std::string id = articulation_slug(a->id);
      const std::string name = articulation_slug(a->name);
      // Also accepts text that contains the id, so "palm-mute" can reach an articulation whose id
      // is "mute".
      if (id.find(want) != std::string::npos || name.find(want) != std::string::npos ||
          (!id.empty() && want.find(id) != std::string::npos)) {
        only = a;
        ++count;
      }
    }
    if (count == 1) return *only;
  }
  std::string ids;
  for (size_t i = 0; i < playable.size(); ++i) ids += (i ? ", " : "") + playable[i]->id;
  return fail(m.name + " has no articulation '" + std::string(text) + "'. Articulations: " + ids);
}

ParamMap sampled_params_apply(const InstrumentManifest& m) {
  ParamMap params = builtin_default_params("sampled");
  const DeviceSpec* spec = builtin_spec("sampled");
  for (const auto& [name, value] : m.play) {
    for (const ParamSpec& row : spec->params) {
      if (row.name == name) params[std::string(name)] = std::clamp(value, row.min, row.max);
    }
  }
  return params;
}

Json instrument_entry_json(const InstalledInstrument& e, const std::vector<LoadSummary>& loads) {
  Json j = Json::object();
  j["about"] = e.about;
  j["articulations"] = e.articulations;
  j["credit"] = e.credit;
  j["disk_mb"] = megabytes(e.bytes);
  j["family"] = e.family;
  j["id"] = e.id;
  j["license"] = e.license;
  // memory_mb appears only for an instrument that has finished loading, so a missing key means
  // there is no figure, not zero.
  for (const LoadSummary& l : loads) {
    if (!l.loading && l.name == e.name) {
      j["memory_mb"] = megabytes(l.memory_bytes);
      break;
    }
  }
  j["name"] = e.name;
  j["outputs"] = e.outputs;
  j["path"] = path_text(e.folder);
  if (e.problems > 0) j["problems"] = e.problems;
  j["profile"] = e.profile;
  j["range"] = Json::array({note_name(e.range[0]), note_name(e.range[1])});
  j["samples"] = e.samples;
  j["strings"] = e.strings;
  j["tags"] = e.tags;
  if (e.thumb) j["thumb"] = path_text(*e.thumb);
  return j;
}

// Returns the next matching entry, or nothing at the end of the list. `position` is moved past an
// entry before it is tested, so the next call resumes after the one returned; start it at 0 and
// keep the list unchanged between calls. `words` and `family` must already be lower case.
std::optional<Json> instrument_search_next(const std::vector<InstalledInstrument>& list, size_t& position,
                                           const std::vector<std::string>& words,
                                           const std::optional<std::string>& family,
                                           const std::vector<LoadSummary>& loads) {
  while (position < list.size()) {
    const InstalledInstrument& e = list[position++];
    if (family && lower_case(e.family) != *family) continue;
    std::string tags;
    for (size_t i = 0; i < e.tags.size(); ++i) tags += (i ? " " : "") + e.tags[i];
    // The spaces keep a query word from matching across two fields, since query_words leaves no
    // white space inside a word.
    const std::string hay =
        lower_case(e.id + " " + e.name + " " + e.family + " " + e.profile + " " + tags + " " + e.about);
    const bool all = std::all_of(words.begin(), words.end(),
                                 [&](const std::string& w) { return hay.find(w) != std::string::npos; });
    if (all) return instrument_entry_json(e, loads);
  }
  return std::nullopt;
}

// Loading and choosing an articulation edit the snapshot, so they are declined as not handled
// unless the device is of kind "sampled"; listing and importing work with any device. Standard
// exceptions from the commands, such as those of the file system, become an error reply instead of
// reaching the caller.
CommandReply sampled_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  try {
    if (name == "sampled_load")
      return snapshot.kind == "sampled" ? cmd_load(args, snapshot) : CommandReply::not_handled();
    if (name == "sampled_articulation")
      return snapshot.kind == "sampled" ? cmd_articulation(args, snapshot) : CommandReply::not_handled();
    if (name == "sampled_instruments") return cmd_instruments(args);
    if (name == "sampled_import_sfz") return cmd_import(args);
  } catch (const std::exception& e) {
    return CommandReply::error("the command failed: " + exception_sentence(e));
  }
  return CommandReply::not_handled();
}

}  // namespace vq
