// Sound favourites: loaded once per process, every change written through at once.
#include "engine/commands/sounds.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/presets/settings.h"
#include "engine/util/atomic_file.h"
#include "engine/util/paths.h"
#include "engine/util/record_reader.h"
#include "engine/util/strict_walk.h"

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
  // Taken as the JSON library first read it: any strict JSON value (a NUL byte ending it), a key given
  // twice counting with its last value, the lists' texts kept and anything else in them passed over.
  const std::string_view doc = text.substr(0, text.find('\0'));
  try {
    RecordReader in(doc);
    strict_walk(in, 0, false);
    in.end_of_document();
    SoundsFile file;
    in.seek(0);
    if (!in.take('{')) return file;
    std::optional<size_t> favorites, folders;
    if (!in.take('}')) {
      do {
        const std::string key = in.string_value();
        in.expect(':');
        const size_t at = (in.ws(), in.pos());
        if (key == "favorites") favorites = at;
        if (key == "folders") folders = at;
        strict_walk(in, 0, false);
      } while (in.take(','));
    }
    const auto texts = [&](std::optional<size_t> at) {
      std::vector<std::string> out;
      if (!at) return out;
      in.seek(*at);
      if (!in.take('[') || in.take(']')) return out;
      do {
        if (in.peek() == '"')
          out.push_back(in.string_value());
        else
          strict_walk(in, 0, false);
      } while (in.take(','));
      return out;
    };
    for (auto& id : texts(favorites)) file.favorites.push_back(sound_id_normalize(id));
    file.folders = texts(folders);
    return file;
  } catch (const RecordError&) {
    return std::nullopt;
  }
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
