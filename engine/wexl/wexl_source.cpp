// Decoding, caching and handing over Wexl recordings.
#include "engine/wexl/wexl_source.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/tap.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/wexl/recording_range.h"

namespace vq {

namespace {

inline constexpr int kLoadingSlot = 7;
inline constexpr std::chrono::milliseconds kRetryPoll{100};

using Stamp = std::pair<int64_t, uintmax_t>;

struct SourceCache {
  std::mutex lock;
  std::condition_variable added;       // a recording came in: waiting retries look for theirs
  std::vector<WexlSourcePtr> entries;  // oldest first
  // Decodings under way: a second caller for the same file waits for the first and takes its outcome,
  // a refusal too (a project of twelve tracks on one take decoded it twelve times and kept every copy).
  struct Decoding {
    std::string path;
    Stamp stamp;
    bool done = false;
    Result<WexlSourcePtr> outcome = fail("");
  };
  std::vector<std::shared_ptr<Decoding>> decoding;
};

SourceCache& cache() {
  // Never destroyed: a detached source thread may still wait on it while the process exits.
  static SourceCache* c = new SourceCache;
  return *c;
}

// A decoding of `path` whose file had `stamp`: one of an older state of the file is no longer its
// recording, and is never handed out again.
WexlSourcePtr find_locked(const SourceCache& c, const std::string& path, const Stamp& stamp) {
  for (const WexlSourcePtr& s : c.entries) {
    if (s->path == path && s->stamp == stamp) return s;
  }
  return nullptr;
}

// After a decode that did not settle it: true once `path` is worth trying again, that is once its
// file changed from `tried` and then held still for a poll (a copy under way is not decoded
// half-written), or, when nothing was handed over yet (`waiting`), once the panel or a command decoded
// the file as it stands (the device then plays as soon as the panel draws it). False once the engine let
// go of `slot`: nobody reads it any more.
bool wait_for_retry(const std::string& path, Stamp tried, bool waiting,
                    const std::shared_ptr<WexlSourceSlot>& slot) {
  SourceCache& c = cache();
  Stamp seen = tried;
  for (;;) {
    {
      // A deadline, as other paths' arrivals wake the wait too.
      const auto until = std::chrono::steady_clock::now() + kRetryPoll;
      std::unique_lock<std::mutex> guard(c.lock);
      if (c.added.wait_until(guard, until, [&] { return waiting && find_locked(c, path, seen) != nullptr; }))
        return true;
    }
    if (slot.use_count() == 1) return false;
    const Stamp now = file_stamp(path);
    if (now == seen && now != tried) return true;
    seen = now;
  }
}

// Offers `source` to the audio thread and lets go of what it can no longer reach: an offer it never
// took, or, once it took the last offer, everything before that one.
void hand_over(WexlSourceSlot& slot, WexlSourcePtr source) {
  const WexlSource* untaken = slot.ready.exchange(source.get(), std::memory_order_acq_rel);
  if (untaken != nullptr) {
    slot.keep.pop_back();
  } else if (slot.keep.size() > 1) {
    slot.keep.erase(slot.keep.begin(), slot.keep.end() - 1);
  }
  slot.keep.push_back(std::move(source));
}

}  // namespace

WexlSourcePtr wexl_source_cached(const std::string& path) {
  const Stamp stamp = file_stamp(path);
  SourceCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return find_locked(c, path, stamp);
}

size_t wexl_source_cache_size() {
  SourceCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.entries.size();
}

namespace {

// Decodes the file as it stood at `stamp` and caches it unless the file changed meanwhile.
Result<WexlSourcePtr> decode_and_keep(const std::string& path, const Stamp& stamp) {
  SourceCache& c = cache();
  // Recordings are ranges this instrument wrote; a state that names a longer file is not decoded whole.
  Result<DecodedAudio> decoded = audio_open_capped(path, kWexlLongestSeconds + 0.5);
  if (!decoded && decoded.error() == kAudioTooLong) return fail(std::string(kWexlRecordingTooLong));
  if (!decoded) return fail(decoded.error());
  auto source = std::make_shared<WexlSource>();
  source->path = path;
  try {
    source->pcm = pcm_from_f32(decoded->channels, static_cast<float>(decoded->sample_rate));
  } catch (const std::bad_alloc&) {
    return fail(std::string(kAudioNoMemory));  // ended the host from the loader's thread
  }
  source->stamp = stamp;
  source->cut_short = decoded->cut_short;
  decoded->channels.clear();
  WexlSourcePtr shared = std::move(source);
  // A file written while it was read: this decoding is of no state the file will be found in.
  if (file_stamp(path) != stamp) return shared;

  std::vector<WexlSourcePtr> dropped;  // released after the lock, the last reference may free a lot
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // Unused decodings of the file as it was before serve nobody again.
    for (auto it = c.entries.begin(); it != c.entries.end();) {
      if ((*it)->path == path && (*it)->stamp != stamp && it->use_count() == 1) {
        dropped.push_back(std::move(*it));
        it = c.entries.erase(it);
      } else {
        ++it;
      }
    }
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

}  // namespace

Result<WexlSourcePtr> wexl_source_load(const std::string& path) {
  const Stamp stamp = file_stamp(path);
  SourceCache& c = cache();
  auto mine = std::make_shared<SourceCache::Decoding>();
  {
    std::unique_lock<std::mutex> guard(c.lock);
    if (WexlSourcePtr hit = find_locked(c, path, stamp)) return hit;
    const auto under_way = std::find_if(c.decoding.begin(), c.decoding.end(),
                                        [&](const auto& d) { return d->path == path && d->stamp == stamp; });
    if (under_way != c.decoding.end()) {
      const std::shared_ptr<SourceCache::Decoding> theirs = *under_way;
      c.added.wait(guard, [&] { return theirs->done; });
      return theirs->outcome;
    }
    mine->path = path;
    mine->stamp = stamp;
    c.decoding.push_back(mine);
  }
  // Its waiters hear of the outcome below whatever happened.
  Result<WexlSourcePtr> outcome = fail("the recording could not be read");
  try {
    outcome = decode_and_keep(path, stamp);
  } catch (const std::exception& e) {
    outcome = fail(exception_sentence(e));
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> guard(c.lock);
    mine->outcome = outcome;
    mine->done = true;
    c.decoding.erase(std::find(c.decoding.begin(), c.decoding.end(), mine));
  }
  c.added.notify_all();
  return outcome;
}

bool wexl_source_start_thread(const std::string& path, std::shared_ptr<WexlSourceSlot> slot,
                              std::shared_ptr<Tap> tap) {
  tap->set_slot(kLoadingSlot, 1.0f);
  try {
    std::thread([path, slot = std::move(slot), tap]() mutable {
      bool waiting = true;  // nothing handed over yet
      for (;;) {
        Stamp tried = file_stamp(path);
        Result<WexlSourcePtr> loaded = wexl_source_load(path);
        if (loaded) {
          tried = (*loaded)->stamp;
          // What a file being written gave is no recording; one cut short plays as far as it goes
          // while the rest may still come.
          if (file_stamp(path) == tried) {
            const bool whole = !(*loaded)->cut_short;
            hand_over(*slot, std::move(*loaded));
            waiting = false;
            if (whole) break;
          }
        }
        tap->set_slot(kLoadingSlot, 0.0f);
        if (!wait_for_retry(path, tried, waiting, slot)) return;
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
