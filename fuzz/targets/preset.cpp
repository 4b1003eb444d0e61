// User presets: the file reader, its writer's round trip, and the migration of the synth's old folder
// (the same file moved from presets/tessiv into presets/moravel, its favourites list merged).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/presets/migration.h"
#include "engine/presets/settings.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {

fs::path g_presets;

void put(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::optional<std::string> get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The migration works in the settings folder: a private one under the temporary folder.
  // In memory when the system has a RAM folder: the migration writes and syncs files on every input.
  const fs::path tmp = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const std::string base = vq::fuzz::private_dir("preset", tmp).string();
  setenv("VELQUOR_SETTINGS_DIR", base.c_str(), 1);
  g_presets = fs::path(base) / "presets";
  std::atexit([] { fs::remove_all(g_presets.parent_path()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  (void)vq::legacy_preset_name(text);

  vq::Result<vq::UserPreset> read = vq::user_preset_read(text);
  if (read) {
    const std::string written = vq::user_preset_write(*read);
    const vq::Result<vq::UserPreset> again = vq::user_preset_read(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == *read);
  }

  // The old folder holds this file and an old favourites list made of the same bytes.
  std::error_code ec;
  fs::remove_all(g_presets, ec);
  fs::create_directories(g_presets / "tessiv");
  put(g_presets / "tessiv" / "p.json", text);
  put(g_presets / "tessiv-favourites.txt", text);
  vq::migrate_legacy_presets();
  const std::optional<std::string> moved = get(g_presets / "moravel" / "p.json");
  FUZZ_CHECK(moved.has_value() == read.ok());
  if (moved) {
    const vq::Result<vq::UserPreset> migrated = vq::user_preset_read(*moved);
    FUZZ_CHECK(migrated.ok());
    FUZZ_CHECK(migrated->type == "moravel");
    FUZZ_CHECK(migrated->name == read->name && migrated->state == read->state);
    FUZZ_CHECK(migrated->params.size() >= read->params.size());
  }
  FUZZ_CHECK(get(g_presets / "moravel-favourites.txt").has_value());
  return 0;
}
