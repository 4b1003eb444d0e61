// The recording a Wexl engine plays: decoded once at its own rate, kept in a small process-wide cache so
// rebuilt devices, commands and panels find it at once, and handed to a running engine without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/sample_store.h"
#include "engine/util/result.h"

namespace vq {

class Tap;

// One decoded recording; immutable once built.
struct WexlSource {
  std::string path;                     // as given to wexl_source_load
  Pcm pcm;                              // at the file's own rate
  std::pair<int64_t, uintmax_t> stamp;  // the file's write time and size when its decoding began
  bool cut_short = false;               // its data ended before the length its header declares
};
using WexlSourcePtr = std::shared_ptr<const WexlSource>;

// Where a source thread leaves recordings for the audio thread: `ready` offers the newest as a plain
// pointer, and the audio thread takes it by swapping in null, without a lock or a count. `keep` holds
// what the audio thread may read (the one it took last and the one offered); only the source thread
// changes it. The slot owns them until it is dropped, on the main thread or the source thread, never the
// audio thread.
struct WexlSourceSlot {
  std::vector<WexlSourcePtr> keep;
  std::atomic<const WexlSource*> ready{nullptr};
};

// Unused recordings the cache keeps decoded.
inline constexpr size_t kWexlCacheKeep = 12;

// The cached recording of `path` as its file stands now (same write time and size), or decodes it
// (never under the cache's lock) and caches it unless the file changed meanwhile; the error is the
// decoder's sentence. Any thread but the audio thread; allocates, does I/O.
Result<WexlSourcePtr> wexl_source_load(const std::string& path);
// The cached recording of `path` as its file stands now, or null. Any thread but the audio thread.
WexlSourcePtr wexl_source_cached(const std::string& path);
// Entries the cache holds now. Any thread but the audio thread.
size_t wexl_source_cache_size();

// Decodes `path` on a detached thread into `slot`, holding Tap slot 7 at 1.0 while it decodes. A file that
// fails is tried again when another caller decoded it or the file changed; one that changed while it was
// read, or whose data ends before its header says, is decoded again once it changed and held still,
// each newer decoding offered in `slot`. It ends with a whole recording or once nobody else holds
// `slot`. False (and slot 7 at 0.0) when no thread could be started. Main thread.
bool wexl_source_start_thread(const std::string& path, std::shared_ptr<WexlSourceSlot> slot,
                              std::shared_ptr<Tap> tap);

}  // namespace vq
