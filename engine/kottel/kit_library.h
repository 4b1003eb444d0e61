// The kits folder and its installed kits (what the shell needs to seed a new drum-kit instance).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct InstalledKit {
  std::string id;
  std::filesystem::path folder;
  std::string category;  // the kit's own, or "user" / "electronic" when it names none
  bool user = false;
};

// VELQUOR_KITS_DIR when set and not empty, else Music/Velquor/Kits.
std::filesystem::path kits_dir();
// One entry per folder holding a kit.json, from the folder and its "user" sub-folder.
std::vector<InstalledKit> kit_library_list(const std::filesystem::path& folder);
// Lists the installed kits and starts installing the named kit's pack when it is missing.
void kit_library_refresh(std::string_view kit_id);

struct KitState {
  std::optional<std::string> kit;  // folder path
  std::optional<std::string> kit_id;
};
std::string kit_state_write(const KitState& state);

// Incremented when a pack install ends; the audio thread of a kit instance reads it once per block.
std::atomic<uint64_t>& kit_library_generation();

}  // namespace vq
