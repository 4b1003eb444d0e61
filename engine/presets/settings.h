// The per-user settings folder and the user presets kept in it: one pretty-printed JSON file per preset
// under presets/<kind>/<safe name>.json. Nothing is cached: every call works on what is on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

// One user preset; a file holds exactly these keys, written in this order.
struct UserPreset {
  std::string name;                  // shown to the user; found without regard to case
  std::string type;                  // device kind ("yorl", "moravel", "gravik"); the save's folder
  std::string category;              // browser category, may be empty
  std::string about;                 // free description, may be empty
  std::vector<std::string> tags;     // search tags
  ParamMap params;                   // parameter values by name, written in byte order of the names
  std::optional<std::string> state;  // the device's own state text; none for parameter-only presets

  bool operator==(const UserPreset&) const = default;
};

// Any thread; allocates; reads the environment. VELQUOR_SETTINGS_DIR when set and not empty, else the
// roaming data folder joined with "Velquor" ("./Velquor" when that folder cannot be had). Never created.
std::filesystem::path settings_dir();

// Any thread; may do I/O (runs the legacy migration first). settings_dir()/presets/<safe kind>; the
// folder need not exist.
std::filesystem::path user_preset_dir(std::string_view kind);

// Any thread; as user_preset_dir. The kind's folder joined with "<safe name>.json".
std::filesystem::path user_preset_path(std::string_view kind, std::string_view name);

// Any thread; does I/O. Every readable "*.json" preset of the kind's folder, sorted by type and then by
// lower-cased name (ties keep the folder's order). Unreadable files and folders shrink the list silently.
std::vector<UserPreset> user_preset_list(std::string_view kind);

// Any thread; does I/O. The first listed preset whose user_preset_key equals the key of the trimmed
// wanted name; none when there is no such preset.
std::optional<UserPreset> user_preset_find(std::string_view kind, std::string_view name);

// Any thread; allocates. The form user_preset_find compares names in (Unicode lower case), so a save can
// refuse a name that a lookup of a factory preset would take for its own.
std::string user_preset_key(std::string_view name);

// Any thread; does I/O; serialised with other saves and the migration. Writes the preset to its own
// temporary (partial_name) in the folder of the preset's type, renames it over "<name>.json" and then removes
// an older preset of the same name stored under another file name. Returns the final path or an error
// sentence.
Result<std::filesystem::path> user_preset_save(const UserPreset& preset);

// Any thread; allocates. Parses one preset file; the error sentence says what is wrong with it.
Result<UserPreset> user_preset_read(std::string_view json_text);

// Any thread; allocates. The file text: two-space pretty JSON, no final line break. Never fails.
std::string user_preset_write(const UserPreset& preset);

// Any thread; does I/O. Moves a regular file to the first free name of "<path>.broken",
// "<path>.broken-2" ... "<path>.broken-99", so a copy kept earlier is never replaced; a missing file,
// a link or a folder stays where it is. A file name too long for the ending is cut, at a whole
// character, to the 255 bytes one name holds. The error when a regular file could not be moved.
std::error_code keep_file_aside(const std::filesystem::path& path);

// Any thread; does I/O. Advances the listing to the next entry that is a folder (links followed) and
// returns its path; entries that cannot be read or queried are skipped; none at the end.
std::optional<std::filesystem::path> next_subfolder(std::filesystem::directory_iterator& listing);

}  // namespace vq
