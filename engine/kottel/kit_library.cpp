// The kits folder and the kits installed in it. Main or command threads; allocates and reads files.
#include "engine/kottel/kit_library.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/kottel/kit_manifest.h"
#include "engine/util/folder_swap.h"
#include "engine/util/paths.h"
#include "engine/util/siphash.h"
#include "engine/util/text.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

uint64_t folder_size_walk(const fs::path& folder, std::set<fs::path>& seen, int depth) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(folder, ec);
  if (depth > 64 || (!ec && !seen.insert(canonical).second)) return 0;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  uint64_t total = 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (it->is_directory(e2)) {
      total += folder_size_walk(it->path(), seen, depth + 1);
    } else {
      const uint64_t size = it->file_size(e2);
      if (!e2) total += size;
    }
  }
  return total;
}

// Whether `folder` is `user` or lies inside it, compared component by component.
bool inside(const fs::path& folder, const fs::path& user) {
  auto f = folder.lexically_normal();
  auto u = user.lexically_normal();
  auto fi = f.begin();
  for (auto ui = u.begin(); ui != u.end(); ++ui, ++fi) {
    if (ui->empty()) continue;  // a trailing separator
    if (fi == f.end() || *fi != *ui) return false;
  }
  return true;
}

bool holds_kit_json(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "kit.json", ec);
}

}  // namespace

fs::path kits_dir() {
  if (const char* dir = std::getenv("VELQUOR_KITS_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
  if (auto music = music_dir()) return *music / "Velquor" / "Kits";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "Velquor" / "Kits";
}

uint64_t folder_size(const fs::path& folder) {
  std::set<fs::path> seen;
  return folder_size_walk(folder, seen, 0);
}

std::optional<InstalledKit> kit_info_read(const fs::path& folder, bool user, KitSizes sizes) {
  Result<Manifest> m = parse_kit_manifest(folder);
  if (!m) return std::nullopt;
  InstalledKit kit;
  kit.id = m->id;
  kit.name = m->name;
  kit.category = m->category.empty() ? (user ? "user" : "electronic") : lower_case(m->category);
  kit.tags = m->tags;
  kit.about = m->about;
  kit.license = m->license;
  kit.credit = m->credit;
  kit.source = m->source;
  kit.mics = m->mics;
  kit.folder = folder;
  kit.pad_count = m->pads.size();
  if (sizes == KitSizes::read) kit.sample_bytes = folder_size(folder / "samples");
  kit.user = user;
  return kit;
}

void kit_folder_tidy(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> hidden;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) hidden.push_back(it->path());
  }
  // Kits are put back first; of two stale copies of one kit, the first in name order is put back.
  std::sort(hidden.begin(), hidden.end());
  for (const fs::path& p : hidden) {
    const std::string name = p.filename().string();
    std::error_code e2;
    if (auto r = leftover_of(name, ".replaced-"); r && !process_is_running(r->second)) {
      const fs::path kit = folder / r->first;
      if (!r->first.empty() && !r->first.starts_with(".") && !fs::exists(fs::symlink_status(kit, e2)))
        fs::rename(p, kit, e2);
      else
        fs::remove_all(p, e2);
    }
  }
  for (const fs::path& p : hidden) {
    const std::string name = p.filename().string();
    std::error_code e2;
    for (std::string_view prefix : {".saving-", ".installing-"}) {
      if (auto r = leftover_of(name, prefix); r && !process_is_running(r->second)) fs::remove_all(p, e2);
    }
  }
}

std::vector<InstalledKit> kit_folder_scan(const fs::path& folder, bool user, KitSizes sizes) {
  kit_folder_tidy(folder);
  std::vector<InstalledKit> kits;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return kits;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::error_code e2;
    if (!it->is_directory(e2) || !holds_kit_json(entry)) continue;
    const std::string name = entry.filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (auto kit = kit_info_read(entry, user, sizes)) kits.push_back(std::move(*kit));
  }
  std::vector<std::string> keys;
  std::vector<size_t> order(kits.size());
  for (size_t i = 0; i < kits.size(); ++i) {
    keys.push_back(lower_case(kits[i].name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<InstalledKit> sorted;
  sorted.reserve(kits.size());
  for (size_t i : order) sorted.push_back(std::move(kits[i]));
  return sorted;
}

std::vector<InstalledKit> kit_library_list(const fs::path& folder, KitSizes sizes) {
  std::vector<InstalledKit> kits = kit_folder_scan(folder, false, sizes);
  std::vector<InstalledKit> user = kit_folder_scan(folder / "user", true, sizes);
  kits.insert(kits.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  return kits;
}

std::optional<InstalledKit> kit_find(const fs::path& kits, std::string_view text) {
  const fs::path candidate(expand_home(text));
  if (!text.empty() && holds_kit_json(candidate))
    return kit_info_read(candidate, inside(candidate, kits / "user"), KitSizes::skip);
  const std::vector<InstalledKit> list = kit_library_list(kits, KitSizes::skip);
  const std::string query = lower_case(trim_white_space(text));
  const std::string slug = folder_slug(query);
  // An id given exactly first (a state's kit_id, a pack's: an installed kit before a user kit), then a
  // name given exactly, since kits whose names differ only in case or punctuation share a slug. Names
  // first, a user kit named like an installed kit's id took that kit's place in every project naming it.
  for (const InstalledKit& k : list) {
    if (k.id == trim_white_space(text)) return k;
  }
  for (const InstalledKit& k : list) {
    if (k.name == trim_white_space(text)) return k;
  }
  for (const InstalledKit& k : list) {
    if (lower_case(k.id) == query || k.id == slug) return k;
  }
  for (const InstalledKit& k : list) {
    if (lower_case(k.name) == query) return k;
  }
  for (const InstalledKit& k : list) {
    // An empty slug (a name of other letters) is part of every id: only the name is searched then.
    if (lower_case(k.name).find(query) != std::string::npos ||
        (!slug.empty() && k.id.find(slug) != std::string::npos))
      return k;
  }
  return std::nullopt;
}

uint64_t kits_folder_stamp(const fs::path& folder) {
  // Entries are summed, so the order a folder lists them in does not matter.
  uint64_t sum = 0;
  const auto time_of = [](SipHash13& h, const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    h.write_u8(static_cast<uint8_t>(st.type()));
    if (!fs::exists(st)) return;
    const fs::file_time_type t = fs::last_write_time(p, ec);
    h.write_u64(ec ? 0 : static_cast<uint64_t>(t.time_since_epoch().count()));
  };
  for (const fs::path& f : {folder, folder / "user"}) {
    SipHash13 h;
    h.write(f.native());
    time_of(h, f);
    sum += h.finish();
    std::error_code ec;
    fs::directory_iterator it(f, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      SipHash13 e;
      e.write(it->path().native());
      time_of(e, it->path() / "kit.json");
      sum += e.finish();
    }
  }
  return sum;
}

std::atomic<uint64_t>& kit_library_generation() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

}  // namespace vq
