// Moravel's presets and favourites moved from the old device id, and the renamed factory presets.
#include "engine/presets/migration.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/presets/settings.h"
#include "engine/util/atomic_file.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOldKind = "tessiv";
constexpr std::string_view kNewKind = "moravel";

struct Rename {
  std::string_view old_name;
  std::string_view new_name;
};
constexpr Rename kRenamedPresets[] = {
    {"Moravel Organ", "Hearth Organ"},
    {"Clavinet Bite", "Clav Bite"},
};

// Footage 16: index 1 of 32, 16, 8, 4, 2. Old presets were voiced an octave below today's default.
constexpr double kOldOctaveIndex = 1.0;
constexpr std::string_view kOctaveKeys[] = {"osc1_octave", "osc2_octave", "osc3_octave"};

// Lines separated by LF, a CR before the LF dropped; a final LF does not start another line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (eol != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
  }
  return lines;
}

void migrate_folder(const fs::path& presets) {
  const fs::path old_dir = presets / kOldKind;
  std::error_code ec;
  if (!fs::is_directory(fs::status(old_dir, ec)) || ec) return;
  const fs::path new_dir = presets / kNewKind;
  fs::create_directories(new_dir, ec);
  // The new folder may be a link to the old one (or both name one folder): nothing can move, so the old
  // presets are brought up to date where they are, and the folder then takes the new name.
  std::error_code same_ec;
  const bool same = fs::equivalent(old_dir, new_dir, same_ec) && !same_ec;

  bool unwritten = false;  // a preset that could not be brought up to date where it is
  std::vector<fs::path> entries;
  fs::directory_iterator it(old_dir, ec);
  if (!ec) {
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      entries.push_back(it->path());
    }
  }
  for (const fs::path& from : entries) {
    const std::optional<std::string> text = read_whole_file(from);
    if (!text) continue;
    Result<UserPreset> preset = user_preset_read(*text);
    if (!preset) continue;
    if (same) {
      if (!equals_ignoring_ascii_case(preset->type, kOldKind)) continue;
      preset->type = std::string(kNewKind);
      for (std::string_view key : kOctaveKeys) preset->params.emplace(std::string(key), kOldOctaveIndex);
      if (write_file_atomic(from, user_preset_write(*preset))) unwritten = true;
      continue;
    }
    const fs::path target = new_dir / from.filename();
    // Something already stands there (or cannot be looked at): never overwrite it.
    std::error_code exists_ec;
    if (fs::symlink_status(target, exists_ec).type() != fs::file_type::not_found) continue;
    preset->type = std::string(kNewKind);
    for (std::string_view key : kOctaveKeys) preset->params.emplace(std::string(key), kOldOctaveIndex);
    if (write_file_atomic(target, user_preset_write(*preset))) continue;
    std::error_code ignore;
    fs::remove(from, ignore);
  }
  std::error_code ignore;
  const bool old_is_link = fs::is_symlink(fs::symlink_status(old_dir, ignore));
  if (same) {
    // Both names stay while a preset is left unconverted, so that a later run tries it again.
    if (unwritten) return;
    // A link is only another name for the new folder: it goes, or every preset list would look through
    // it again. A folder the new name links to takes the new name in the link's place.
    if (old_is_link) {
      std::error_code e1;
      const fs::path old_target = fs::read_symlink(old_dir, e1);
      if (e1) return;
      fs::remove(old_dir, ignore);
      if (fs::exists(new_dir, ignore)) return;
      // The new name led through the old link (moravel -> tessiv -> elsewhere): it now links where the
      // old link did, in the same words (a relative link keeps working when the settings folder moves),
      // or both links come back as they were.
      const fs::path new_target = fs::read_symlink(new_dir, ignore);
      if (!ignore && fs::remove(new_dir, ignore)) {
        fs::create_directory_symlink(old_target, new_dir, ignore);
        if (!ignore) return;
        fs::create_directory_symlink(new_target, new_dir, ignore);
      }
      fs::create_directory_symlink(old_target, old_dir, ignore);
    } else if (fs::is_symlink(fs::symlink_status(new_dir, ignore))) {
      const fs::path link = fs::read_symlink(new_dir, ignore);
      if (ignore || !fs::remove(new_dir, ignore)) return;
      fs::rename(old_dir, new_dir, ignore);
      if (ignore) fs::create_directory_symlink(link, new_dir, ignore);  // as it was
    }
    return;
  }
  // A linked folder goes only once nothing is left behind it: removing a link succeeds whatever its
  // folder still holds, and the presets that could not move would never be tried again.
  if (old_is_link && !(fs::is_empty(old_dir, ignore) && !ignore)) return;
  fs::remove(old_dir, ignore);  // fails while files that could not move are left in it
}

void migrate_favourites(const fs::path& presets) {
  const fs::path old_fav = presets / (std::string(kOldKind) + "-favourites.txt");
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(old_fav, ec)) || ec) return;
  const fs::path new_fav = presets / (std::string(kNewKind) + "-favourites.txt");

  std::vector<std::string> merged = split_lines(read_whole_file(new_fav).value_or(std::string()));
  for (const std::string& line : split_lines(read_whole_file(old_fav).value_or(std::string()))) {
    std::string name = legacy_preset_name(line);
    if (trim_white_space(name).empty()) continue;
    if (std::find(merged.begin(), merged.end(), name) != merged.end()) continue;
    merged.push_back(std::move(name));
  }
  std::string out;
  for (size_t i = 0; i < merged.size(); ++i) {
    if (i > 0) out += '\n';
    out += merged[i];
  }
  out += '\n';
  if (write_file_atomic(new_fav, out)) return;
  std::error_code ignore;
  fs::remove(old_fav, ignore);
}

}  // namespace

std::mutex& preset_files_mutex() {
  static std::mutex mutex;
  return mutex;
}

void migrate_legacy_presets() {
  std::lock_guard lock(preset_files_mutex());
  migrate_legacy_presets_locked();
}

void migrate_legacy_presets_locked() {
  const fs::path presets = settings_dir() / "presets";
  migrate_folder(presets);
  migrate_favourites(presets);
}

std::string legacy_preset_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  for (const Rename& r : kRenamedPresets) {
    if (equals_ignoring_ascii_case(trimmed, r.old_name)) return std::string(r.new_name);
  }
  return std::string(name);
}

std::string preset_line_error(std::size_t line_index, std::string_view message) {
  char head[48];
  std::snprintf(head, sizeof head, "presets.txt line %zu: ", line_index + 1);
  return head + std::string(message);
}

}  // namespace vq
