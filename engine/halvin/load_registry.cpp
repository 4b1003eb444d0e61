// Load jobs keyed by folder, rate and manifest time; one lock and one condition variable, never taken by
// the audio thread.
#include "engine/halvin/load_registry.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// Splits a path into comparable parts, taking both slash kinds as separators and dropping empty
// and "." parts: "/a//b/./c/" becomes "/", "a", "b", "c". A ".." is kept as it stands, and links
// are not resolved.
std::vector<std::string> folder_parts(const fs::path& p) {
  std::vector<std::string> parts;
  const std::string& s = p.native();
  // The root is kept as its own part, so "/a" and "a" stay different.
  if (!s.empty() && (s[0] == '/' || s[0] == '\\')) parts.emplace_back("/");
  std::string cur;
  const auto flush = [&] {
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    cur.clear();
  };
  for (char c : s) {
    if (c == '/' || c == '\\')
      flush();
    else
      cur += c;
  }
  // The last component has no separator after it unless the path ends in one, so it is flushed
  // here.
  flush();
  return parts;
}

// Running 64-bit hash: each byte is mixed in by xor and multiply, and finish() scrambles the
// result once more. The order of calls matters, as the same values fed in another order give
// another key.
struct Hasher {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  void bytes(const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001B3ull;
    }
    h ^= h >> 29;
  }
  void u64(uint64_t v) { bytes(&v, sizeof v); }
  uint64_t finish() const {
    uint64_t z = h + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Waiters are held weakly, so a pending load does not keep a closed target alive. The loader
// thread shares `progress` and updates it without the registry lock.
struct Loading {
  std::vector<std::weak_ptr<LoadTarget>> waiters;
  std::string name;
  std::shared_ptr<LoadProgress> progress;
};
// The registry's own reference keeps the instrument cached after its last user lets go. `last_use`
// is a tick count rather than a time, and eviction ranks by it.
struct Ready {
  InstrumentPtr instrument;
  uint64_t last_use = 0;
};
// A failure is remembered, so asking again for the same key does not repeat the load until the
// entry is evicted. A changed manifest time gives a new key and so a new attempt.
struct Failed {
  std::string message;
};
using Entry = std::variant<Loading, Ready, Failed>;

// `lock` guards the entries, the tick and the hook. `changed` is signalled whenever a load ends,
// whatever its key.
struct Registry {
  std::mutex lock;
  std::condition_variable changed;
  std::unordered_map<uint64_t, Entry> entries;
  uint64_t tick = 0;
  InstrumentBuildHook hook;
};

Registry& registry() {
  static Registry* r = new Registry();  // lives until the process ends; job threads may outlive statics
  return *r;
}

void publish(LoadTarget& target, InstrumentPtr inst) { target.instrument.store(std::move(inst)); }

// The loader used when no hook is set: parses the manifest, then builds from it, passing on the
// first error.
Result<LoadedInstrument> build_default(const fs::path& folder, double rate, uint64_t key,
                                       LoadProgress& progress) {
  auto manifest = instrument_manifest_read(folder);
  if (!manifest) return fail(manifest.error());
  return instrument_build(folder, *manifest, rate, key, progress);
}

// Called on the loader thread to turn the Loading entry into Ready or Failed and wake everyone in
// load_wait. Storing, publishing and notifying happen under one lock, so no request can join the
// waiter list after it was taken.
void load_finish(uint64_t key, Result<InstrumentPtr> result) {
  Registry& r = registry();
  std::vector<std::weak_ptr<LoadTarget>> waiters;
  std::unique_lock lock(r.lock);
  if (auto it = r.entries.find(key); it != r.entries.end()) {
    if (auto* l = std::get_if<Loading>(&it->second)) waiters = std::move(l->waiters);
    // The old entry must go first, because emplace leaves an existing key unchanged and the load
    // would then seem to run forever.
    r.entries.erase(it);
  }
  ++r.tick;
  if (result) {
    for (const auto& w : waiters) {
      // A target may have been closed or have asked for another instrument meanwhile. Comparing
      // the wanted key keeps a late result from replacing the newer choice.
      if (auto t = w.lock(); t && t->wanted_key.load() == key) publish(*t, *result);
    }
    // Moved, not copied: once the lock is released this thread holds no reference, so the instrument
    // counts as idle at once for the next request's eviction.
    r.entries.emplace(key, Ready{std::move(*result), r.tick});
  } else {
    // On failure only the message is stored, for load_status to report; nothing is published to
    // the waiters.
    r.entries.emplace(key, Failed{result.error()});
  }
  // All waiters share one condition variable, so each must wake and check its own key.
  r.changed.notify_all();
  lock.unlock();
}

// The arguments are taken by value because the thread is detached and outlives the call that
// started it.
void load_thread(fs::path folder, double rate, uint64_t key, std::shared_ptr<LoadProgress> progress) {
  pthread_setname_np(pthread_self(), "sampled-load");
  Result<InstrumentPtr> out = fail("");
  // An exception leaving a thread ends the process, so each one is turned into a failure. That
  // also guarantees load_finish is reached; otherwise the entry would stay in loading.
  try {
    InstrumentBuildHook hook;
    {
      // The hook is copied under the lock and called outside it, so a long build does not block
      // other requests.
      std::lock_guard lock(registry().lock);
      hook = registry().hook;
    }
    Result<LoadedInstrument> built =
        hook ? hook(folder, rate, key, *progress) : build_default(folder, rate, key, *progress);
    if (built) {
      out = InstrumentPtr(std::make_shared<const LoadedInstrument>(std::move(*built)));
    } else {
      out = fail(built.error());
    }
  } catch (const std::exception& e) {
    out = fail("could not load " + to_valid_utf8(folder.string()) + ": " + exception_sentence(e));
  } catch (...) {
    out = fail("could not load " + to_valid_utf8(folder.string()) + ": the loader stopped unexpectedly");
  }
  load_finish(key, std::move(out));
}

// Keeps the two most recently used idle entries; loading entries and instruments in use stay.
void evict_idle(Registry& r) {
  std::vector<std::pair<uint64_t, uint64_t>> idle;  // use, key
  for (const auto& [key, entry] : r.entries) {
    if (const auto* ready = std::get_if<Ready>(&entry)) {
      // A count of 1 means only the registry still holds the instrument. The caller must hold the
      // lock, so that no new reference can be taken from the registry between this test and the
      // erase.
      if (ready->instrument.use_count() == 1) idle.emplace_back(ready->last_use, key);
    } else if (std::holds_alternative<Failed>(entry)) {
      // Failures rank with use 0, below every Ready entry, since the tick is raised before it is
      // first stored. They are therefore the first to go.
      idle.emplace_back(0, key);
    }
  }
  if (idle.size() < 3) return;
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The list runs from most to least recent, so idle entries last used at 9, 7, 4 and 0 lose the
  // last two.
  for (size_t i = 2; i < idle.size(); ++i) r.entries.erase(idle[i].second);
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) { return folder_parts(a) == folder_parts(b); }

// Combines folder, rounded rate and manifest time. Saving instrument.json again changes the key,
// so the next request loads afresh instead of reusing the old build; a changed sample file alone
// does not.
uint64_t instrument_load_key(const fs::path& folder, double rate) {
  Hasher h;
  for (const std::string& part : folder_parts(folder)) {
    h.bytes(part.data(), part.size());
    // Marks the end of a part, so the parts "ab", "c" and "a", "bc" are fed in as different input.
    h.u64(0xFF);
  }
  uint64_t r = 0;
  // NaN, zero and negative rates all share the value 0, which keeps them away from the rounding
  // below.
  if (std::isnan(rate) || rate <= 0.0) {
    r = 0;
  } else if (rate >= 18446744073709551615.0) {
    r = std::numeric_limits<uint64_t>::max();
  } else {
    // Rates that round to the same whole number share one load: 44100.2 and 44100 give the same
    // key.
    r = static_cast<uint64_t>(std::llround(rate));
  }
  h.u64(r);
  // Stat the folder as its parts name it, so either separator finds the same file.
  std::string joined;
  for (const std::string& part : folder_parts(folder)) {
    if (part == "/") {
      joined = "/";
      continue;
    }
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  std::error_code ec;
  const auto t = fs::last_write_time(fs::path(joined) / "instrument.json", ec);
  if (ec) {
    // The leading 0 or 1 keeps a manifest whose time cannot be read distinct from one with any
    // real time.
    h.u64(0);
  } else {
    h.u64(1);
    h.u64(static_cast<uint64_t>(t.time_since_epoch().count()));
  }
  const uint64_t k = h.finish();
  // Zero is reserved as the wanted key of a target that wants no instrument, so a hash of 0 is
  // moved to 1.
  return k == 0 ? 1 : k;
}

// Points a target at an instrument, reusing a finished load, joining a running one or starting a
// new thread. With `offline` set the call also blocks in load_wait.
void instrument_start_load(const std::shared_ptr<LoadTarget>& target, const std::optional<fs::path>& folder,
                           double rate, bool offline) {
  if (!folder) {
    // The wanted key is cleared before publishing, so a load finishing later for the previous
    // folder no longer matches this target.
    target->wanted_key.store(0);
    publish(*target, nullptr);
    return;
  }
  const uint64_t key = instrument_load_key(*folder, rate);
  // Set before the registry is consulted, because load_finish compares against it when it serves
  // the waiters.
  target->wanted_key.store(key);
  Registry& r = registry();
  std::unique_lock lock(r.lock);
  ++r.tick;
  if (auto it = r.entries.find(key); it != r.entries.end()) {
    if (auto* ready = std::get_if<Ready>(&it->second)) {
      ready->last_use = r.tick;
      // The copy is taken under the lock and raises the use count, so eviction cannot drop the
      // instrument before it is published.
      InstrumentPtr inst = ready->instrument;
      lock.unlock();
      publish(*target, std::move(inst));
    } else if (auto* loading = std::get_if<Loading>(&it->second)) {
      // A second request for the same key joins the running load instead of starting another
      // thread.
      loading->waiters.push_back(target);
      lock.unlock();
    } else {
      lock.unlock();
      // A remembered failure clears the target at once and is not tried again.
      publish(*target, nullptr);
    }
    if (offline) load_wait(*target);
    return;
  }
  // Eviction runs only when a new load is about to be added, after the lookup, so a cached
  // instrument that was asked for is never dropped by its own request.
  evict_idle(r);
  auto progress = std::make_shared<LoadProgress>();
  fs::path f = *folder;
  if (!f.has_filename()) f = f.parent_path();
  // The entry must exist before the thread starts: load_finish takes its waiters from it, and
  // further requests for this key join through it.
  r.entries.emplace(key, Loading{{target}, to_valid_utf8(f.filename().string()), progress});
  lock.unlock();
  try {
    std::thread(load_thread, *folder, rate, key, progress).detach();
  } catch (const std::system_error& e) {
    // The thread could not be created, so nobody will call load_finish. The Loading entry is
    // replaced here, as otherwise later requests would join a load that never ends.
    lock.lock();
    r.entries.erase(key);
    r.entries.emplace(key, Failed{std::string("could not start the instrument loader: ") + e.what()});
    r.changed.notify_all();
    lock.unlock();
    publish(*target, nullptr);
  }
  if (offline) load_wait(*target);
}

// Blocks until the target's current load has ended or the timeout has passed. It returns at once
// when nothing is wanted, and a timeout leaves the target as it was.
void load_wait(LoadTarget& target, double timeout_s) {
  const uint64_t key = target.wanted_key.load();
  if (key == 0) return;
  Registry& r = registry();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(timeout_s));
  {
    std::unique_lock lock(r.lock);
    while (true) {
      // Looked up anew on each pass, since the wait releases the lock and the map may change
      // meanwhile. A wake-up may also belong to another key.
      auto it = r.entries.find(key);
      if (it == r.entries.end() || !std::holds_alternative<Loading>(it->second)) break;
      if (r.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        // The load may have ended just as the deadline passed, so the entry is checked once more
        // before giving up.
        it = r.entries.find(key);
        if (it != r.entries.end() && std::holds_alternative<Loading>(it->second)) return;
        break;
      }
    }
  }
  // load_status takes the same non-recursive lock, so the block above must have released it first.
  LoadStatus st = load_status(key);
  // Published only if the target still wants this key, as it may have been pointed elsewhere
  // during the wait.
  if (st.state == LoadStatus::State::Ready && target.wanted_key.load() == key)
    publish(target, std::move(st.instrument));
}

// Returns a snapshot for one key; an unknown or evicted key gives a default LoadStatus.
LoadStatus load_status(uint64_t key) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  LoadStatus s;
  auto it = r.entries.find(key);
  if (it == r.entries.end()) return s;
  if (const auto* l = std::get_if<Loading>(&it->second)) {
    s.state = LoadStatus::State::Loading;
    s.progress = l->progress->value.load();
  } else if (const auto* ready = std::get_if<Ready>(&it->second)) {
    s.state = LoadStatus::State::Ready;
    s.progress = 1.0f;
    // The status shares ownership, so holding on to it keeps the instrument counted as in use and
    // out of eviction.
    s.instrument = ready->instrument;
  } else {
    s.state = LoadStatus::State::Failed;
    s.message = std::get<Failed>(it->second).message;
  }
  return s;
}

std::vector<LoadSummary> loading_label() {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  std::vector<LoadSummary> out;
  for (const auto& [key, entry] : r.entries) {
    if (const auto* l = std::get_if<Loading>(&entry)) {
      out.push_back({l->name + " (loading)", 0, 0, true});
    } else if (const auto* ready = std::get_if<Ready>(&entry)) {
      // The registry's own reference is taken off, so a count of 3 is shown as 2 users. Failed
      // entries are not listed.
      const long count = ready->instrument.use_count();
      out.push_back({ready->instrument->manifest.name, ready->instrument->memory_bytes,
                     count > 1 ? static_cast<uint64_t>(count - 1) : 0, false});
    }
  }
  return out;
}

// Applies to loads whose thread has not yet copied the hook; an empty hook brings back
// build_default.
void load_registry_set_build_hook(InstrumentBuildHook hook) {
  std::lock_guard lock(registry().lock);
  registry().hook = std::move(hook);
}

}  // namespace vq
