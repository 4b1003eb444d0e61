// The instrument library folder, its installed instruments and the player's state document.
// Main or command threads; allocates and reads files.
#include "engine/halvin/instrument_library.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/folders.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

bool holds_instrument(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "instrument.json", ec);
}

// Sub-folders of `folder` sorted by name bytes; empty when it cannot be listed.
std::vector<fs::path> sub_folders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (fs::is_directory(it->path(), e2)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Reads id and name from folder/instrument.json; an empty id becomes the folder name, an empty name the id.
std::optional<InstalledInstrument> instrument_read(const fs::path& folder) {
  std::ifstream in(folder / "instrument.json", std::ios::binary);
  if (!in) return std::nullopt;
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  InstalledInstrument inst;
  inst.folder = folder;
  if (auto it = doc.find("id"); it != doc.end() && it->is_string()) inst.id = it->get<std::string>();
  if (auto it = doc.find("name"); it != doc.end() && it->is_string()) inst.name = it->get<std::string>();
  if (inst.id.empty()) inst.id = folder.filename().string();
  if (inst.name.empty()) inst.name = inst.id;
  return inst;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::optional<std::string> text_key(const nlohmann::json& doc, const char* key, bool& ok) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

fs::path instruments_dir() {
  if (const char* dir = std::getenv("VELQUOR_INSTRUMENTS_DIR"); dir != nullptr && *dir != '\0')
    return fs::path(dir);
  if (auto music = music_dir()) return *music / "Velquor" / "Instruments";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "Velquor" / "Instruments";
}

std::vector<InstalledInstrument> instrument_library_list(const fs::path& folder) {
  std::vector<InstalledInstrument> list;
  for (const fs::path& sub : sub_folders(folder)) {
    if (holds_instrument(sub)) {
      if (auto inst = instrument_read(sub)) list.push_back(std::move(*inst));
      continue;  // an instrument folder is not searched further
    }
    for (const fs::path& inner : sub_folders(sub)) {
      if (!holds_instrument(inner)) continue;
      if (auto inst = instrument_read(inner)) list.push_back(std::move(*inst));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const InstalledInstrument& a, const InstalledInstrument& b) {
    return ascii_lower(a.name) < ascii_lower(b.name);
  });
  return list;
}

SampledState sampled_state_read(const std::optional<std::string>& text) {
  if (!text) return {};
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  bool ok = true;
  SampledState s;
  s.instrument = text_key(doc, "instrument", ok);
  s.id = text_key(doc, "id", ok);
  s.articulation = text_key(doc, "articulation", ok);
  return ok ? s : SampledState{};
}

std::string sampled_state_write(const SampledState& state) {
  nlohmann::json doc = nlohmann::json::object();  // keys in byte order
  if (state.instrument) doc["instrument"] = *state.instrument;
  if (state.id) doc["id"] = *state.id;
  if (state.articulation) doc["articulation"] = *state.articulation;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vq
