// Sound favourites: loaded once per process; each change is made to the file as it is at that moment
// (another process may have changed it) and written through at once.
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
};

SoundFavorites& favorites_record() {
  static SoundFavorites& record = *new SoundFavorites();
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
    }
  }
  f.path = path;
}

// Caller holds the mutex. Takes up what another process wrote since, so its favourites survive this
// change. A file that is not wholly a favourites file goes aside first: it may be the user's only copy.
// False when it could not go aside (every name for a copy taken): it must not be written over then.
bool reread_favorites(SoundFavorites& f) {
  if (!f.path) return false;
  bool whole = false;
  if (const std::optional<std::string> text = read_whole_file(*f.path)) {
    if (std::optional<SoundsFile> file = sounds_file_read(*text, &whole); file && whole) {
      f.favorites = std::move(file->favorites);
      f.folders = std::move(file->folders);
    }
  }
  return whole || !keep_file_aside(*f.path);
}

// Caller holds the mutex. Written to a temporary name and renamed, so a crash never leaves half a file.
void write_favorites(SoundFavorites& f) {
  if (!f.path) return;
  std::error_code ec;
  std::filesystem::create_directories(f.path->parent_path(), ec);
  (void)write_file_atomic(*f.path, sounds_file_write({f.favorites, f.folders}));
}

}  // namespace

std::optional<SoundsFile> sounds_file_read(std::string_view text, bool* whole) {
  if (whole) *whole = false;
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
    // Whole: nothing here that a rewrite of the two lists would drop.
    bool plain = doc.size() == text.size();
    std::optional<size_t> favorites, folders;
    if (!in.take('}')) {
      do {
        const std::string key = in.string_value();
        in.expect(':');
        const size_t at = (in.ws(), in.pos());
        if (key == "favorites") {
          plain = plain && !favorites;
          favorites = at;
        } else if (key == "folders") {
          plain = plain && !folders;
          folders = at;
        } else {
          plain = false;
        }
        strict_walk(in, 0, false);
      } while (in.take(','));
    }
    const auto texts = [&](std::optional<size_t> at) {
      std::vector<std::string> out;
      if (!at) return out;
      in.seek(*at);
      if (!in.take('[')) {
        plain = false;
        return out;
      }
      if (in.take(']')) return out;
      do {
        if (in.peek() == '"') {
          out.push_back(in.string_value());
        } else {
          plain = false;
          strict_walk(in, 0, false);
        }
      } while (in.take(','));
      return out;
    };
    for (auto& id : texts(favorites)) file.favorites.push_back(sound_id_normalize(id));
    file.folders = texts(folders);
    if (whole) *whole = plain;
    return file;
  } catch (const RecordError&) {
    return std::nullopt;
  }
}

std::string sounds_file_write(const SoundsFile& file) {
  Json doc = Json::object();
  doc["favorites"] = file.favorites;
  doc["folders"] = file.folders;
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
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
    const bool writable = reread_favorites(f);
    std::erase(f.favorites, id);
    if (on) f.favorites.push_back(id);
    if (writable) write_favorites(f);
  }
  return CommandReply::value(Json{{"favorite", on}, {"id", id}});
}

void sound_favorites_reset_for_tests() {
  SoundFavorites& f = favorites_record();
  std::lock_guard lock(f.mutex);
  f.path.reset();
  f.favorites.clear();
  f.folders.clear();
}

}  // namespace vq
