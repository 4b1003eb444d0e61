// Sound favourites: loaded once per process, every change written through at once.
#include "engine/commands/sounds.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/presets/settings.h"
#include "engine/util/atomic_file.h"
#include "engine/util/paths.h"

namespace vq {
namespace {

struct SoundFavorites {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  std::vector<std::string> favorites;
  std::vector<std::string> folders;
  bool unreadable = false;  // the file exists but is not JSON: kept aside before the first rewrite
};

SoundFavorites& favorites_record() {
  static SoundFavorites record;
  return record;
}

void load_favorites(SoundFavorites& f) {
  {
    std::lock_guard lock(f.mutex);
    if (f.path) return;
  }
  const std::filesystem::path path = settings_dir() / "sounds.json";
  std::lock_guard lock(f.mutex);
  if (f.path) return;
  if (const std::optional<std::string> text = read_whole_file(path)) {
    if (std::optional<SoundsFile> file = sounds_file_read(*text)) {
      f.favorites = std::move(file->favorites);
      f.folders = std::move(file->folders);
    } else {
      f.unreadable = true;
    }
  }
  f.path = path;
}

// Caller holds the mutex. Written to a temporary name and renamed, so a crash never leaves half a file.
void write_favorites(SoundFavorites& f) {
  if (!f.path) return;
  std::error_code ec;
  std::filesystem::create_directories(f.path->parent_path(), ec);
  if (f.unreadable) {
    // A file we could not read may still hold the user's favourites: keep it rather than overwrite it.
    std::filesystem::path aside = *f.path;
    aside += ".unreadable";
    std::filesystem::rename(*f.path, aside, ec);
    f.unreadable = false;
  }
  (void)write_file_atomic(*f.path, sounds_file_write({f.favorites, f.folders}));
}

}  // namespace

std::optional<SoundsFile> sounds_file_read(std::string_view text) {
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  SoundsFile file;
  for (auto& id : json_arg_string_list(doc, "favorites")) file.favorites.push_back(sound_id_normalize(id));
  file.folders = json_arg_string_list(doc, "folders");
  return file;
}

std::string sounds_file_write(const SoundsFile& file) {
  Json doc = Json::object();
  doc["favorites"] = file.favorites;
  doc["folders"] = file.folders;
  return doc.dump(2) + "\n";
}

CommandReply sound_list_command() {
  SoundFavorites& f = favorites_record();
  load_favorites(f);
  std::vector<std::string> copy;
  {
    std::lock_guard lock(f.mutex);
    copy = f.favorites;
  }
  Json items = Json::array();
  for (auto& id : copy) items.push_back(Json{{"id", id}});
  return CommandReply::value(Json{{"items", std::move(items)}});
}

CommandReply sound_favorite_command(const Json& args) {
  SoundFavorites& f = favorites_record();
  load_favorites(f);
  auto given = arg_str(args, "id");
  if (!given) return CommandReply::error("missing 'id'");
  const std::string id = sound_id_normalize(*given);
  bool on = true;
  if (args.is_object()) {
    auto it = args.find("on");
    if (it != args.end() && it->is_boolean()) on = it->get<bool>();
  }
  {
    std::lock_guard lock(f.mutex);
    std::erase(f.favorites, id);
    if (on) f.favorites.push_back(id);
    write_favorites(f);
  }
  return CommandReply::value(Json{{"favorite", on}, {"id", id}});
}

void sound_favorites_reset_for_tests() {
  SoundFavorites& f = favorites_record();
  std::lock_guard lock(f.mutex);
  f.path.reset();
  f.favorites.clear();
  f.folders.clear();
  f.unreadable = false;
}

}  // namespace vq
