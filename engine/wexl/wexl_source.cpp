// Decoding, caching and handing over Wexl recordings.
#include "engine/wexl/wexl_source.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/tap.h"
#include "engine/wexl/recording_range.h"

namespace vq {

namespace {

inline constexpr int kLoadingSlot = 7;

struct SourceCache {
  std::mutex lock;
  std::vector<WexlSourcePtr> entries;  // oldest first
};

SourceCache& cache() {
  static SourceCache c;
  return c;
}

WexlSourcePtr find_locked(const SourceCache& c, const std::string& path) {
  for (const WexlSourcePtr& s : c.entries) {
    if (s->path == path) return s;
  }
  return nullptr;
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
  return shared;
}

bool wexl_source_start_thread(const std::string& path, std::shared_ptr<WexlSourceSlot> slot,
                              std::shared_ptr<Tap> tap) {
  tap->set_slot(kLoadingSlot, 1.0f);
  try {
    std::thread([path, slot = std::move(slot), tap]() mutable {
      Result<WexlSourcePtr> loaded = wexl_source_load(path);
      if (loaded) {
        slot->keep = std::move(*loaded);
        slot->ready.store(slot->keep.get(), std::memory_order_release);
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
