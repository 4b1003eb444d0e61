// The pack installer: requests, the install thread, the install steps and the status map.
#include "engine/kottel/pack_installer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/pack_index.h"
#include "engine/net/download.h"
#include "engine/util/atomic_file.h"
#include "engine/util/folder_swap.h"
#include "engine/util/paths.h"
#include "engine/util/sha256.h"
#include "engine/util/text.h"
#include "platform/threads.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

struct Installs {
  std::mutex lock;
  std::condition_variable ended;
  std::map<std::string, PackStatus, std::less<>> map;
  std::set<std::string, std::less<>> running;  // ids whose install thread has not ended
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_end;  // per id
  // The packs an install is writing, by kits folder and index id; a request that names one of them in
  // other words ("Boom Room", "boom-room") waits for that install and takes its outcome.
  std::map<std::pair<fs::path, std::string>, std::shared_ptr<std::optional<Result<fs::path>>>> writing;
};

// A failed install is asked for again by the next load of a kit that needs it, but not by the loads
// right after the failure: every instance of a song asks for its kit as the song opens.
constexpr std::chrono::milliseconds kAskAgainAfter{1000};

Installs& installs() {
  static Installs* i = new Installs;
  return *i;
}

// The entry of `id`, inserted fresh when missing. Install lock held.
PackStatus& entry(Installs& in, const std::string& id) {
  auto it = in.map.find(id);
  if (it == in.map.end()) {
    PackStatus s;
    s.id = id;
    s.stage = "downloading";
    s.name = slug_words(id);
    it = in.map.emplace(id, std::move(s)).first;
  }
  return it->second;
}

template <typename F>
void update(const std::string& id, F&& f) {
  Installs& in = installs();
  std::lock_guard lock(in.lock);
  f(entry(in, id));
}

void record_outcome(PackStatus& s, const Result<fs::path>& result) {
  if (result) {
    s.stage = "done";
    s.path = *result;
    s.error.reset();
  } else {
    s.stage = "failed";
    s.error = result.error();
  }
}

struct ProgressIds {
  std::string index_id;
  std::string requested_id;
};

void pack_download_progress(void* context, uint64_t received, uint64_t total) {
  const auto* ids = static_cast<const ProgressIds*>(context);
  for (const std::string* id : {&ids->index_id, &ids->requested_id}) {
    update(*id, [&](PackStatus& s) {
      s.bytes = received;
      if (total != 0) s.total = total;
    });
  }
}

// A folder name the installer may write: slug-shaped, not hidden and not the user kits' folder.
bool pack_id_is_folder_name(const std::string& id) {
  const auto rel = inner_relative_path(id);
  if (!rel || std::distance(rel->begin(), rel->end()) != 1) return false;
  return id != "user" && !id.starts_with(".") && folder_slug(id) == id;
}

// One file of the pack being written; a failure names the file and the system's reason (a full disk).
class PackFile {
 public:
  explicit PackFile(fs::path path)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) error_ = failure(errno);
  }
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;
  ~PackFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::optional<std::string>& error() const { return error_; }
  std::optional<std::string> write(std::span<const uint8_t> bytes) {
    while (!error_ && !bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = failure(n < 0 ? errno : EIO);
        break;
      }
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return error_;
  }
  // Some file systems report a failed write only here.
  std::optional<std::string> close() {
    if (fd_ >= 0 && ::close(fd_) != 0 && !error_) error_ = failure(errno);
    fd_ = -1;
    return error_;
  }

 private:
  std::string failure(int err) const {
    return "cannot write " + to_valid_utf8(path_.string()) + ": " + std::strerror(err);
  }
  fs::path path_;
  int fd_;
  std::optional<std::string> error_;
};

// Every sample file a downloaded kit names must stay inside its folder.
std::optional<std::string> unsafe_sample_path(const Manifest& m) {
  for (const PadDef& pad : m.pads) {
    for (const LayerDef& layer : pad.layers) {
      for (const RrDef& rr : layer.rr) {
        for (const auto& [mic, file] : rr.files) {
          if (!inner_relative_path(file)) return file;
        }
      }
    }
  }
  return std::nullopt;
}

// The sentence refusing to replace `folder`, unless it is absent or a pack of this id installed it.
std::optional<std::string> foreign_kit_folder(const fs::path& folder, const std::string& id) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return std::nullopt;
  if (pack_marker_id(folder) == id) return std::nullopt;
  return "the folder " + to_valid_utf8(folder.string()) + " was not installed from the pack '" + id +
         "': move or rename it, then install the pack again";
}

Result<fs::path> install_steps(const fs::path& kits, const std::string& url, const std::string& requested,
                               const PackInfo& pack, const ZipLimits& limits, FetchLimits fetch) {
  const std::string& id = pack.id;
  // A pack that does not match its index entry: the next request reads the index anew, whether this
  // one read it from the copy kept earlier (a maker's new version) or from the server (a maker's mend
  // to come).
  const auto mismatch = [&](std::string text) -> Result<fs::path> {
    pack_index_forget(kits, url);
    return fail(std::move(text));
  };
  const auto size_mismatch = [&](uint64_t size) {
    return mismatch("download size " + std::to_string(size) + " does not match the index (" +
                    std::to_string(pack.bytes) + ")");
  };
  update(id, [&](PackStatus& s) {
    s = PackStatus{};
    s.id = id;
    s.stage = "downloading";
    s.name = pack.name;
    s.total = pack.bytes;
  });
  // A folder of the user's own under the pack's name is never downloaded over.
  if (auto refused = foreign_kit_folder(kits / id, id)) return fail(*refused);
  ProgressIds ids{id, requested};
  // The body may not outgrow what the index promises: the download stops there.
  if (pack.bytes != 0) fetch.max_body_bytes = pack.bytes;
  FetchHead head;
  Result<std::vector<uint8_t>> body =
      fetch_url(url + id + ".zip", &ids, pack_download_progress, fetch, &head);
  if (!body) {
    if (pack.bytes == 0 || !head.over_limit) return fail(body.error());
    // Longer than the index says: named with its length when that was known.
    return head.length != 0 ? size_mismatch(head.length) : mismatch(body.error());
  }
  update(id, [](PackStatus& s) { s.stage = "verifying"; });
  if (pack.bytes != 0 && body->size() != pack.bytes) return size_mismatch(body->size());
  if (!pack.sha256.empty()) {
    const std::string got = sha256_hex(*body);
    if (!equals_ignoring_ascii_case(got, trim_white_space(pack.sha256))) {
      return mismatch("checksum mismatch: the download is damaged or not the published pack (got " + got +
                      ")");
    }
  }
  update(id, [](PackStatus& s) { s.stage = "unpacking"; });
  Result<std::vector<ZipEntryInfo>> dir = zip_directory(*body, limits);
  if (!dir) return fail(dir.error());
  std::string prefix;
  bool found = false;
  for (const ZipEntryInfo& e : *dir) found |= e.name == "kit.json";
  if (!found) {
    for (const ZipEntryInfo& e : *dir) {
      if (e.name.size() > 8 && e.name.ends_with("/kit.json") &&
          std::count(e.name.begin(), e.name.end(), '/') == 1) {
        prefix = e.name.substr(0, e.name.size() - 8);
        found = true;
        break;
      }
    }
  }
  if (!found) return fail("the pack has no kit.json");
  // An entry outside the kit root is left out, but one that would point outside any folder, or a link
  // that could, refuses the pack all the same: such an archive is not a published pack.
  for (const ZipEntryInfo& e : *dir) {
    if (!inner_relative_path(e.name)) return fail("unsafe path in pack: " + e.name);
    if (e.link) return fail("unsafe path in pack: " + e.name + " is a symbolic link");
  }
  // A staging folder of this install alone, so that two installs never write the same files.
  const fs::path staging = hidden_sibling(kits, ".installing-" + id + "-");
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return fail(ec.message());
  const auto failed = [&](std::string text) -> Result<fs::path> {
    std::error_code e2;
    fs::remove_all(staging, e2);
    return fail(std::move(text));
  };
  // Every path is tested before anything is written.
  std::vector<std::pair<const ZipEntryInfo*, fs::path>> files;
  for (const ZipEntryInfo& e : *dir) {
    if (!e.name.starts_with(prefix)) continue;
    const std::string rest = e.name.substr(prefix.size());
    const size_t slash = rest.rfind('/');
    const std::string last = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (rest.starts_with("__MACOSX") || last.starts_with("._")) continue;
    const auto rel = inner_relative_path(rest);
    if (!rel) return failed("unsafe path in pack: " + e.name);
    files.emplace_back(&e, staging / *rel);
  }
  for (const auto& [e, target] : files) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return failed(ec.message());
    PackFile out(target);
    if (out.error()) return failed(*out.error());
    if (auto err = zip_extract(*body, *e, [&](std::span<const uint8_t> piece) { return out.write(piece); }))
      return failed(*err);
    if (auto err = out.close()) return failed(*err);
  }
  Result<Manifest> manifest = parse_kit_manifest(staging);
  if (!manifest) return failed(manifest.error());
  if (auto bad = unsafe_sample_path(*manifest)) return failed("unsafe sample path in pack: " + *bad);
  const fs::path folder = kits / id;
  if (auto refused = foreign_kit_folder(folder, id)) return failed(*refused);
  if (auto err = write_file_atomic(staging / std::string(kPackMarker), id + "\n")) return failed(*err);
  if (auto err = kit_folder_replace(staging, folder)) return failed(*err);
  return folder;
}

// Runs `steps` unless an install of the same pack into the same kits folder is under way; then waits for
// that one and gives its outcome, so that two installs never write one pack's folders at once. The
// waiting request's entry shows the running install's progress.
template <typename F>
Result<fs::path> install_once(const fs::path& kits, const std::string& id, const std::string& requested,
                              F&& steps) {
  Installs& in = installs();
  const std::pair<fs::path, std::string> key{kits.lexically_normal(), id};
  std::shared_ptr<std::optional<Result<fs::path>>> outcome;
  {
    std::unique_lock lock(in.lock);
    if (const auto it = in.writing.find(key); it != in.writing.end()) {
      outcome = it->second;
      for (bool ended = false; !ended;) {
        ended = in.ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return outcome->has_value(); });
        const PackStatus& running = entry(in, id);  // map references stay valid as entries are added
        PackStatus& mine = entry(in, requested);
        mine.bytes = running.bytes;
        mine.total = running.total;
      }
      return **outcome;
    }
    outcome = std::make_shared<std::optional<Result<fs::path>>>();
    in.writing.emplace(key, outcome);
  }
  // Released however the steps end, an exception included.
  struct Release {
    Installs& in;
    const std::pair<fs::path, std::string>& key;
    std::optional<Result<fs::path>>& outcome;
    ~Release() {
      {
        std::lock_guard lock(in.lock);
        if (!outcome) outcome = fail("the install stopped");
        in.writing.erase(key);
      }
      in.ended.notify_all();
    }
  } release{in, key, *outcome};
  Result<fs::path> result = steps();
  {
    std::lock_guard lock(in.lock);
    *outcome = result;
  }
  return result;
}

void pack_install_thread(const fs::path& kits, const std::string& url, const std::string& id,
                         const FetchLimits& fetch) {
  Result<fs::path> result = fail("the install stopped");
  try {
    result = install_pack(kits, url, id, {}, fetch);
  } catch (const std::exception& e) {
    result = fail("the install stopped: " + exception_sentence(e));
  } catch (...) {
  }
  {
    Installs& in = installs();
    std::lock_guard lock(in.lock);
    record_outcome(entry(in, id), result);
    in.running.erase(id);
    in.last_end.insert_or_assign(id, std::chrono::steady_clock::now());
  }
  installs().ended.notify_all();
  if (result) kit_library_generation().fetch_add(1);
}

// At process exit, gives installs under way a moment to end before the download library and its TLS
// layer are torn down under them.
void drain_installs() {
  Installs& in = installs();
  std::unique_lock lock(in.lock);
  in.ended.wait_for(lock, std::chrono::seconds(3), [&] { return in.running.empty(); });
}

}  // namespace

void kit_library_refresh(std::string_view text) {
  const fs::path kits = kits_dir();
  if (kit_find(kits, text)) return;
  const std::string id(text);
  // The pack's folder is there but its kit does not read: most likely an edit of kit.json gone wrong.
  // Installing again would replace the folder and all the user keeps in it, so the load leaves it as it
  // is and says why; installing the pack by hand still replaces it.
  std::optional<std::string> damaged;
  if (const fs::path folder = kits / id; inner_relative_path(id) && pack_marker_id(folder) == id) {
    const std::string shown = to_valid_utf8(folder.string());
    Result<Manifest> manifest = parse_kit_manifest(folder);
    if (!manifest) {
      damaged = "the kit.json in " + shown + " cannot be read: " + manifest.error();
    } else {
      damaged = "the folder " + shown + " now holds the kit '" + to_valid_utf8(manifest->id) +
                "': give it back its id, or move the folder and install the pack again";
    }
  }
  {
    Installs& in = installs();
    std::lock_guard lock(in.lock);
    if (in.running.contains(id)) return;
    if (damaged) {
      PackStatus& s = entry(in, id);
      s.stage = "damaged";
      s.error = std::move(damaged);
      s.path = kits / id;
      s.missing = false;
      return;
    }
    // An install that succeeded here is not repeated for a kit it did not bring (a pack of another id).
    if (const auto it = in.map.find(id);
        it != in.map.end() && it->second.stage == "done" && it->second.path) {
      std::error_code ec;
      const fs::path& done = *it->second.path;
      if (done.parent_path().lexically_normal() == kits.lexically_normal() &&
          fs::is_regular_file(done / "kit.json", ec))
        return;
    }
    if (const auto it = in.last_end.find(id);
        it != in.last_end.end() && std::chrono::steady_clock::now() - it->second < kAskAgainAfter)
      return;
  }
  pack_install_start(kits, packs_url(), id);
}

void pack_install_start(const fs::path& kits, const std::string& url, const std::string& id,
                        const FetchLimits& fetch) {
  // The download library first, so that the drain registered after it runs before its own exit handlers.
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(drain_installs);
  });
  {
    Installs& in = installs();
    std::lock_guard lock(in.lock);
    if (in.running.contains(id)) return;
    PackStatus& s = entry(in, id);
    s.stage = "downloading";
    s.error.reset();
    s.bytes = 0;
    s.missing = false;
    in.running.insert(id);
  }
  try {
    start_named_detached("kottel-pack-install",  // cut to the system's 15 bytes
                         [kits, url, id, fetch] { pack_install_thread(kits, url, id, fetch); });
  } catch (const std::exception& e) {
    Installs& in = installs();
    std::lock_guard lock(in.lock);
    PackStatus& s = entry(in, id);
    s.stage = "failed";
    s.error = std::string("could not start the pack install: ") + e.what();
    in.running.erase(id);
  }
}

Result<fs::path> install_pack(const fs::path& kits, const std::string& url, const std::string& requested,
                              const ZipLimits& limits, const FetchLimits& fetch) {
  std::vector<PackInfo> list;
  {
    Result<std::vector<PackInfo>> offline = pack_index_fetch(kits, url, false);
    const bool has = offline && std::any_of(offline->begin(), offline->end(),
                                            [&](const PackInfo& p) { return p.id == requested; });
    if (has) {
      list = std::move(*offline);
    } else {
      Result<std::vector<PackInfo>> online = pack_index_fetch(kits, url, true);
      if (!online) return fail(online.error());
      list = std::move(*online);
    }
  }
  const PackInfo* pack = nullptr;
  for (const PackInfo& p : list) {
    if (p.id == requested || equals_ignoring_ascii_case(p.name, requested)) {
      pack = &p;
      break;
    }
  }
  if (!pack) {
    update(requested, [](PackStatus& s) { s.missing = true; });
    std::string ids;
    for (const PackInfo& p : list) ids += (ids.empty() ? "" : ", ") + p.id;
    return fail("no pack '" + requested + "' in the index. Packs: " + ids);
  }
  update(requested, [&](PackStatus& s) {
    s.name = pack->name;
    s.total = pack->bytes;
    s.missing = false;
  });
  if (!pack_id_is_folder_name(pack->id)) return fail("pack id '" + pack->id + "' is not a folder name");
  Result<fs::path> result = install_once(
      kits, pack->id, requested, [&] { return install_steps(kits, url, requested, *pack, limits, fetch); });
  if (pack->id != requested) {
    update(pack->id, [&](PackStatus& s) { record_outcome(s, result); });
  }
  return result;
}

std::optional<PackStatus> pack_install_status(std::string_view id) {
  Installs& in = installs();
  std::lock_guard lock(in.lock);
  const auto it = in.map.find(id);
  if (it == in.map.end()) return std::nullopt;
  return it->second;
}

// A damaged pack folder that the user has mended, removed or made their own since: its entry goes, or
// the kits list would show it as an install under way for the rest of the process. The library moves as
// after an install, so that the instances that gave up on the kit load it again: a mended one plays, a
// folder that is gone is asked for as any missing kit.
bool damage_mended(const PackStatus& s) {
  if (s.stage != "damaged" || !s.path) return false;
  return pack_marker_id(*s.path) != s.id || kit_find(s.path->parent_path(), s.id).has_value();
}

std::vector<PackStatus> pack_install_statuses() {
  Installs& in = installs();
  std::vector<PackStatus> out;
  {
    std::lock_guard lock(in.lock);
    for (const auto& [id, s] : in.map) out.push_back(s);
  }
  std::vector<std::string> mended;
  for (const PackStatus& s : out)
    if (damage_mended(s)) mended.push_back(s.id);
  if (mended.empty()) return out;
  bool erased = false;
  {
    std::lock_guard lock(in.lock);
    for (const std::string& id : mended) {
      if (const auto it = in.map.find(id); it != in.map.end() && it->second.stage == "damaged") {
        in.map.erase(it);
        erased = true;
      }
    }
  }
  // Only the list that took the entry away raises it, once.
  if (erased) kit_library_generation().fetch_add(1);
  std::erase_if(out, [&](const PackStatus& s) {
    return std::find(mended.begin(), mended.end(), s.id) != mended.end();
  });
  return out;
}

std::string slug_words(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("-_", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty()) {
      if (!out.empty()) out += ' ';
      out += upper_first_unicode(part);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

std::optional<std::string> pack_marker_id(const fs::path& folder) {
  std::error_code ec;
  const fs::path marker = folder / std::string(kPackMarker);
  if (!fs::is_regular_file(fs::symlink_status(marker, ec))) return std::nullopt;
  std::ifstream in(marker, std::ios::binary);
  std::string id;
  if (!std::getline(in, id)) return std::nullopt;
  return id;
}

std::string kit_move_error(const std::error_code& ec) {
  return "cannot move the kit into place: " + ec.message();
}

std::optional<std::string> kit_folder_replace(const fs::path& fresh, const fs::path& target) {
  const fs::path aside =
      hidden_sibling(target.parent_path(), ".replaced-" + target.filename().string() + "-");
  if (auto failed = folder_swap(fresh, target, aside)) return kit_move_error(failed->error);
  return std::nullopt;
}

}  // namespace vq
