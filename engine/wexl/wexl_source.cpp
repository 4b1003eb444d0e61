// Decoding, caching and handing over Wexl recordings.
#include "engine/wexl/wexl_source.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/tap.h"
#include "engine/util/paths.h"
#include "engine/wexl/recording_range.h"

namespace vq {

namespace {

inline constexpr int kLoadingSlot = 7;
inline constexpr std::chrono::milliseconds kRetryPoll{100};

struct SourceCache {
  std::mutex lock;
  std::condition_variable added;       // a recording came in: waiting retries look for theirs
  std::vector<WexlSourcePtr> entries;  // oldest first
};

SourceCache& cache() {
  // Never destroyed: a detached source thread may still wait on it while the process exits.
  static SourceCache* c = new SourceCache;
  return *c;
}

WexlSourcePtr find_locked(const SourceCache& c, const std::string& path) {
  for (const WexlSourcePtr& s : c.entries) {
    if (s->path == path) return s;
  }
  return nullptr;
}

// After a failed decode: true once `path` is worth trying again, that is once the panel or a command
// decoded it (the device then plays as soon as the panel draws it), or once its file changed and then
// held still for a poll (a copy under way is not decoded half-written). False once the engine let go
// of `slot`: nobody reads it any more.
bool wait_for_retry(const std::string& path, std::pair<int64_t, uintmax_t> tried,
                    const std::shared_ptr<WexlSourceSlot>& slot) {
  SourceCache& c = cache();
  std::pair<int64_t, uintmax_t> seen = tried;
  for (;;) {
    {
      // A deadline, as other paths' arrivals wake the wait too.
      const auto until = std::chrono::steady_clock::now() + kRetryPoll;
      std::unique_lock<std::mutex> guard(c.lock);
      if (c.added.wait_until(guard, until, [&] { return find_locked(c, path) != nullptr; })) return true;
    }
    if (slot.use_count() == 1) return false;
    const std::pair<int64_t, uintmax_t> now = file_stamp(path);
    if (now == seen && now != tried) return true;
    seen = now;
  }
}

}  // namespace

WexlSourcePtr wexl_source_cached(const std::string& path) {
  SourceCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return find_locked(c, path);
}

size_t wexl_source_cache_size() {
  SourceCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.entries.size();
}

Result<WexlSourcePtr> wexl_source_load(const std::string& path) {
  if (WexlSourcePtr hit = wexl_source_cached(path)) return hit;
  // Recordings are ranges this instrument wrote; a state that names a longer file is not decoded whole.
  Result<DecodedAudio> decoded = audio_open_capped(path, kWexlLongestSeconds + 0.5);
  if (!decoded && decoded.error() == kAudioTooLong) return fail(std::string(kWexlRecordingTooLong));
  if (!decoded) return fail(decoded.error());
  auto source = std::make_shared<WexlSource>();
  source->path = path;
  source->pcm = pcm_from_f32(decoded->channels, static_cast<float>(decoded->sample_rate));
  decoded->channels.clear();
  WexlSourcePtr shared = std::move(source);

  SourceCache& c = cache();
  std::vector<WexlSourcePtr> dropped;  // released after the lock, the last reference may free a lot
  {
    std::lock_guard<std::mutex> guard(c.lock);
    c.entries.push_back(shared);
    while (c.entries.size() > kWexlCacheKeep) {
      auto unused = std::find_if(c.entries.begin(), c.entries.end(),
                                 [](const WexlSourcePtr& s) { return s.use_count() == 1; });
      if (unused == c.entries.end()) break;
      dropped.push_back(std::move(*unused));
      c.entries.erase(unused);
    }
  }
  c.added.notify_all();
  return shared;
}

bool wexl_source_start_thread(const std::string& path, std::shared_ptr<WexlSourceSlot> slot,
                              std::shared_ptr<Tap> tap) {
  tap->set_slot(kLoadingSlot, 1.0f);
  try {
    std::thread([path, slot = std::move(slot), tap]() mutable {
      for (;;) {
        const std::pair<int64_t, uintmax_t> tried = file_stamp(path);
        Result<WexlSourcePtr> loaded = wexl_source_load(path);
        if (loaded) {
          slot->keep = std::move(*loaded);
          slot->ready.store(slot->keep.get(), std::memory_order_release);
          break;
        }
        tap->set_slot(kLoadingSlot, 0.0f);
        if (!wait_for_retry(path, tried, slot)) return;
        tap->set_slot(kLoadingSlot, 1.0f);
      }
      tap->set_slot(kLoadingSlot, 0.0f);
    }).detach();
  } catch (const std::system_error&) {
    tap->set_slot(kLoadingSlot, 0.0f);
    return false;
  }
  return true;
}

}  // namespace vq
