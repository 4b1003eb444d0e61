// The kits folder and the kits installed in it. Main or command threads; allocates and reads files.
#include "engine/kottel/kit_library.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/folders.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The kit described by folder/kit.json, or none when that file cannot be read as a JSON object.
std::optional<InstalledKit> kit_info_read(const fs::path& folder, bool user) {
  std::ifstream in(folder / "kit.json", std::ios::binary);
  if (!in) return std::nullopt;
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  InstalledKit kit;
  kit.folder = folder;
  kit.user = user;
  kit.id = folder.filename().string();
  if (auto it = doc.find("id"); it != doc.end() && it->is_string() && !it->get<std::string>().empty()) {
    kit.id = it->get<std::string>();
  }
  if (auto it = doc.find("category"); it != doc.end() && it->is_string() && !it->get<std::string>().empty()) {
    kit.category = ascii_lower(it->get<std::string>());
  } else {
    kit.category = user ? "user" : "electronic";
  }
  return kit;
}

std::vector<InstalledKit> kit_folder_scan(const fs::path& folder, bool user) {
  std::vector<InstalledKit> kits;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return kits;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (!user && name == "user") continue;  // the user kits are listed on their own
    std::error_code e2;
    if (!fs::is_directory(entry, e2) || !fs::is_regular_file(entry / "kit.json", e2)) continue;
    if (auto kit = kit_info_read(entry, user)) kits.push_back(std::move(*kit));
  }
  std::stable_sort(kits.begin(), kits.end(),
                   [](const InstalledKit& a, const InstalledKit& b) { return a.id < b.id; });
  return kits;
}

}  // namespace

fs::path kits_dir() {
  if (const char* dir = std::getenv("VELQUOR_KITS_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
  if (auto music = music_dir()) return *music / "Velquor" / "Kits";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "Velquor" / "Kits";
}

std::vector<InstalledKit> kit_library_list(const fs::path& folder) {
  std::vector<InstalledKit> kits = kit_folder_scan(folder, false);
  std::vector<InstalledKit> user = kit_folder_scan(folder / "user", true);
  kits.insert(kits.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  return kits;
}

void kit_library_refresh(std::string_view kit_id) {
  std::lock_guard lock(library_mutex());
  // Only the listing happens for now: installing a missing kit's pack belongs to the pack installer,
  // which is not part of this library yet, so a missing kit stays missing and the generation stays put.
  (void)kit_id;
  (void)kit_library_list(kits_dir());
}

std::string kit_state_write(const KitState& state) {
  nlohmann::json doc = nlohmann::json::object();
  if (state.kit) doc["kit"] = *state.kit;
  if (state.kit_id) doc["kit_id"] = *state.kit_id;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::atomic<uint64_t>& kit_library_generation() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

}  // namespace vq
