// The settings folder and the user presets in it, read from and written to disk on every call.
#include "engine/presets/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/presets/migration.h"
#include "engine/util/paths.h"
#include "engine/util/record_reader.h"
#include "engine/util/sha256.h"
#include "engine/util/strict_walk.h"
#include "engine/util/text.h"
#include "engine/util/user_file.h"
#include "platform/folders.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// The folder and list operations come in two flavours: the public ones take the preset lock for the
// migration, the save holds it already for its whole run.
fs::path preset_dir(std::string_view kind, bool locked) {
  if (locked) {
    migrate_legacy_presets_locked();
  } else {
    migrate_legacy_presets();
  }
  return settings_dir() / "presets" / safe_file_name(kind);
}

// A name past what one file name holds (255 bytes with ".json") could not be saved at all: it is cut at
// a character and told apart from other names cut alike by a hash of its key. Every name that fitted
// keeps the file it was saved in.
std::string preset_file_stem(std::string_view name) {
  constexpr size_t kLongest = 250, kHash = 8;
  std::string stem = safe_file_name(name);
  if (stem.size() <= kLongest) return stem;
  const size_t cut = utf8_cut_length(stem, kLongest - kHash - 1);
  const std::string key = user_preset_key(trim_white_space(name));
  const std::string hash = sha256_hex({reinterpret_cast<const uint8_t*>(key.data()), key.size()});
  return stem.substr(0, cut) + "~" + hash.substr(0, kHash);
}

fs::path preset_path(std::string_view kind, std::string_view name, bool locked) {
  return preset_dir(kind, locked) / (preset_file_stem(name) + ".json");
}

bool has_json_extension(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  return dot != std::string::npos && dot != 0 && file_name.compare(dot + 1, std::string::npos, "json") == 0;
}

std::vector<UserPreset> preset_list(std::string_view kind, bool locked) {
  if (locked) {
    migrate_legacy_presets_locked();
  } else {
    migrate_legacy_presets();
  }
  std::vector<UserPreset> out;
  std::error_code ec;
  fs::directory_iterator it(preset_dir(kind, locked), ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (!has_json_extension(path.filename().string())) continue;
    const std::optional<std::string> text = read_whole_file(path);
    if (!text) continue;
    Result<UserPreset> preset = user_preset_read(*text);
    if (preset) out.push_back(std::move(*preset));
  }
  struct Keyed {
    std::string lowered;
    UserPreset* preset;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(out.size());
  for (UserPreset& p : out) keyed.push_back({lower_case(p.name), &p});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.preset->type != b.preset->type) return a.preset->type < b.preset->type;
    return a.lowered < b.lowered;
  });
  std::vector<UserPreset> sorted;
  sorted.reserve(out.size());
  for (Keyed& k : keyed) sorted.push_back(std::move(*k.preset));
  return sorted;
}

std::optional<UserPreset> preset_find(std::string_view kind, std::string_view name, bool locked) {
  const std::string wanted = user_preset_key(trim_white_space(name));
  for (UserPreset& p : preset_list(kind, locked)) {
    if (user_preset_key(p.name) == wanted) return std::move(p);
  }
  return std::nullopt;
}

// Writes the whole text and flushes it to the disk, so that the rename that follows never exposes an
// empty file after a crash.
std::error_code write_synced(const fs::path& path, std::string_view text) {
  if (std::error_code ec = write_file_bytes(path, text)) return ec;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  if (::fsync(fd) != 0) ec = {errno, std::generic_category()};
  ::close(fd);
  return ec;
}

// A file under the final name that is not a readable preset may be the only copy of a user's work
// (edited by hand, cut short by a full disk): move it aside rather than replace it.
std::error_code keep_unreadable_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return {};
  const std::optional<std::string> text = read_whole_file(path);
  if (text && user_preset_read(*text)) return {};
  return keep_file_aside(path);
}

std::string in_quotes(std::string_view key) { return "'" + std::string(key) + "'"; }

// Where a syntax fault of the record reader ("... at line L column C") lies, as the preset sentences say it.
std::string not_valid_json(const std::string& message) {
  constexpr std::string_view kAt = " at line ";
  const size_t at = message.rfind(kAt);
  if (at == std::string::npos) return "not valid JSON: " + message;
  std::string where = message.substr(at + kAt.size());
  if (const size_t column = where.find(" column "); column != std::string::npos) where.insert(column, ",");
  return "not valid JSON at line " + where + ": " + message.substr(0, at);
}

}  // namespace

std::error_code keep_file_aside(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return {};
  constexpr size_t kNameBytes = 255;
  const std::string name = path.filename().string();
  for (int n = 1; n < 100; ++n) {
    const std::string ending = n == 1 ? std::string(".broken") : ".broken-" + std::to_string(n);
    std::string kept = name;
    kept.resize(utf8_cut_length(kept, kNameBytes - ending.size()));
    const fs::path aside = path.parent_path() / (kept + ending);
    std::error_code exists_ec;
    if (fs::symlink_status(aside, exists_ec).type() != fs::file_type::not_found) continue;
    fs::rename(path, aside, ec);
    return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}

fs::path settings_dir() {
  if (const char* dir = std::getenv("VELQUOR_SETTINGS_DIR"); dir != nullptr && *dir != '\0') {
    return fs::path(dir);
  }
  const std::optional<fs::path> base = roaming_data_dir();
  return (base ? *base : fs::path(".")) / "Velquor";
}

fs::path user_preset_dir(std::string_view kind) { return preset_dir(kind, false); }

fs::path user_preset_path(std::string_view kind, std::string_view name) {
  return preset_path(kind, name, false);
}

std::vector<UserPreset> user_preset_list(std::string_view kind) { return preset_list(kind, false); }

std::optional<UserPreset> user_preset_find(std::string_view kind, std::string_view name) {
  return preset_find(kind, name, false);
}

std::string user_preset_key(std::string_view name) { return lower_case(name); }

Result<fs::path> user_preset_save(const UserPreset& preset) {
  if (trim_white_space(preset.name).empty()) return fail("the preset needs a name");
  // A value that JSON cannot hold would be written as null and make the saved file unreadable.
  for (const auto& [key, value] : preset.params) {
    if (!std::isfinite(value)) return fail("parameter '" + key + "' is not a finite number");
  }

  std::lock_guard lock(preset_files_mutex());
  const fs::path dir = preset_dir(preset.type, true);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("could not create " + dir.string() + ": " + ec.message());

  const std::optional<UserPreset> older = preset_find(preset.type, preset.name, true);
  const fs::path final_path = preset_path(preset.type, preset.name, true);
  // The writer's own temporary (another process saving the same name at once must not write into it),
  // beside the file a link there names, or beside the link when no file can be made there.
  fs::path dest = write_destination(final_path);
  remove_dead_partials(dest);
  fs::path temp_path = partial_name(dest);
  const std::string text = user_preset_write(preset);
  std::error_code err = write_synced(temp_path, text);
  if (err && dest != final_path) {
    std::error_code ignore;
    fs::remove(temp_path, ignore);
    dest = final_path;
    temp_path = partial_name(dest);
    err = write_synced(temp_path, text);
  }
  if (err) {
    std::error_code ignore;
    fs::remove(temp_path, ignore);
    return fail("could not write " + dest.string() + ": " + err.message());
  }
  // A file that cannot go aside is the user's only copy of whatever it held: the save does not replace it.
  if (const std::error_code kept = keep_unreadable_file(dest)) {
    std::error_code ignore;
    fs::remove(temp_path, ignore);
    const std::string why = kept == std::errc::file_exists
                                ? "the 99 copies kept beside it already take every name; move some away"
                                : kept.message();
    return fail("could not keep the unreadable " + dest.string() + " aside: " + why);
  }
  keep_permissions(dest, temp_path);
  fs::rename(temp_path, dest, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp_path, ignore);  // the writer's own: nothing would ever take it up again
    return fail("could not write " + final_path.string() + ": " + ec.message());
  }

  // The older namesake goes only once the new file is in place, and only when its file is another file
  // that still holds that preset (a case-blind file system may have given both names one file).
  if (older) {
    const fs::path old_path = preset_path(preset.type, older->name, true);
    std::error_code same_ec;
    const bool same_file = old_path == final_path || fs::equivalent(old_path, final_path, same_ec);
    if (!same_file) {
      const std::optional<std::string> text = read_whole_file(old_path);
      const Result<UserPreset> on_disk = text ? user_preset_read(*text) : Result<UserPreset>(fail(""));
      if (on_disk && lower_case(on_disk->name) == lower_case(older->name)) {
        std::error_code ignore;
        fs::remove(old_path, ignore);
      }
    }
  }
  return final_path;
}

Result<UserPreset> user_preset_read(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return fail("not a preset: the file starts with a byte-order mark");
  if (!is_valid_utf8(text)) return fail("not a preset: the file is not valid UTF-8");
  // A NUL byte ends the document, as it did for the JSON library the files were first read with.
  const std::string_view doc = text.substr(0, text.find('\0'));
  try {
    RecordReader in(doc);
    const StrictWalk walk = strict_walk(in, 0, false);
    in.end_of_document();
    if (walk.repeated) return fail("not a preset: the key " + in_quotes(walk.duplicate) + " is given twice");
    in.seek(0);
    if (in.peek() != '{') return fail("not a preset: expected a JSON object");

    // Where each known key's value begins; the fields are then read in a fixed order, so that of two
    // faults the same one is named whatever the order of the keys.
    std::map<std::string, size_t, std::less<>> at;
    in.expect('{');
    if (!in.take('}')) {
      do {
        std::string key = in.string_value();
        in.expect(':');
        at.emplace(std::move(key), (in.ws(), in.pos()));
        strict_walk(in, 0, false);
      } while (in.take(','));
    }
    const auto find = [&](std::string_view key) -> std::optional<size_t> {
      const auto it = at.find(key);
      if (it == at.end()) return std::nullopt;
      in.seek(it->second);
      return it->second;
    };

    UserPreset p;
    const auto text_key = [&](const char* key, std::string& out,
                              bool required) -> std::optional<std::string> {
      if (!find(key)) {
        if (required) return "not a preset: missing " + in_quotes(key);
        return std::nullopt;
      }
      if (in.peek() != '"') return "not a preset: " + in_quotes(key) + " must be a text";
      out = in.string_value();
      return std::nullopt;
    };
    if (auto e = text_key("name", p.name, true)) return fail(*e);
    if (auto e = text_key("type", p.type, true)) return fail(*e);
    if (auto e = text_key("category", p.category, false)) return fail(*e);
    if (auto e = text_key("about", p.about, false)) return fail(*e);

    if (find("tags")) {
      bool texts = in.peek() == '[';
      if (texts) {
        in.expect('[');
        if (!in.take(']')) {
          do {
            if (in.peek() != '"') {
              texts = false;
              break;
            }
            p.tags.push_back(in.string_value());
          } while (in.take(','));
        }
      }
      if (!texts) return fail("not a preset: 'tags' must be a list of texts");
    }

    if (!find("params")) return fail("not a preset: missing 'params'");
    if (in.peek() != '{') return fail("not a preset: 'params' must be an object of numbers");
    std::set<std::string> not_numbers;
    in.expect('{');
    if (!in.take('}')) {
      do {
        std::string key = in.string_value();
        in.expect(':');
        const char c = in.peek();
        if (c == '-' || (c >= '0' && c <= '9')) {
          p.params.emplace(std::move(key), in.dom_number("a number"));
        } else {
          strict_walk(in, 0, false);
          not_numbers.insert(std::move(key));
        }
      } while (in.take(','));
    }
    // The first by name, as the keys were once visited.
    if (!not_numbers.empty())
      return fail("not a preset: parameter " + in_quotes(*not_numbers.begin()) + " is not a number");

    if (find("state")) {
      if (in.peek() == '"') {
        p.state = in.string_value();
      } else if (!in.null_next()) {
        return fail("not a preset: 'state' must be a text or null");
      }
    }
    return p;
  } catch (const RecordError& e) {
    return fail(not_valid_json(e.message));
  }
}

std::string user_preset_write(const UserPreset& preset) {
  using nlohmann::ordered_json;
  ordered_json doc = ordered_json::object();
  doc["name"] = preset.name;
  doc["type"] = preset.type;
  doc["category"] = preset.category;
  doc["about"] = preset.about;
  doc["tags"] = ordered_json::array();
  for (const std::string& tag : preset.tags) doc["tags"].push_back(tag);
  ordered_json params = ordered_json::object();
  for (const auto& [key, value] : preset.params) params[key] = value;  // ParamMap iterates in byte order
  doc["params"] = std::move(params);
  doc["state"] = preset.state ? ordered_json(*preset.state) : ordered_json(nullptr);
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<fs::path> next_subfolder(fs::directory_iterator& listing) {
  const fs::directory_iterator end;
  while (listing != end) {
    const fs::path path = listing->path();
    std::error_code ec;
    listing.increment(ec);
    if (ec) listing = end;
    std::error_code status_ec;
    if (fs::is_directory(fs::status(path, status_ec)) && !status_ec) return path;
  }
  return std::nullopt;
}

}  // namespace vq
