// The capture store, its chunk reservation, arming and the capture thread.
#include "engine/nolla/record_buffer.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "engine/tap.h"
#include "platform/threads.h"

namespace vq {

namespace {

// The strong references here keep a store alive when no one else holds it, until
// find_record_buffer sees that its Tap has expired and drops it. The lock guards the list only,
// not the stores in it.
struct Registry {
  std::mutex lock;
  std::vector<std::shared_ptr<RecordBuffer>> entries;
};

// Never destroyed, so a call made while the process shuts down still finds a live registry.
Registry& registry() {
  static Registry& r = *new Registry();
  return r;
}

// Holds the store only weakly between rounds, so a sleeping thread never keeps it alive; the
// thread ends when the store is gone or disarmed.
void capture_loop(std::weak_ptr<RecordBuffer> weak) {
  name_current_thread("nolla-capture");
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::shared_ptr<RecordBuffer> b = weak.lock();
    if (!b) return;
    if (!b->armed.load()) {
      std::lock_guard<std::mutex> guard(b->capture_lock);
      // Checked again under capture_lock, which recorder_arm also holds to set the flag. Either
      // arming came first and this thread carries on, or capture_running is cleared first and
      // arming starts a new thread.
      if (!b->armed.load()) {
        b->capture_running = false;
        return;
      }
    }
    recorder_reserve(*b, b->write_pos.load());
  }
}

}  // namespace

RecordBuffer::~RecordBuffer() {
  for (auto& c : chunks) delete[] c.load();
}

void recorder_reserve(RecordBuffer& b, uint64_t position) {
  const uint64_t c = position / kRecordChunk;
  // Clamped to the table's end: chunk 5 gives 5 to 20, chunk 2040 gives 2040 to 2047, and a
  // position at or past the capacity gives none.
  const uint64_t end = std::min(c, kRecordChunks - kRecordAhead) + kRecordAhead;
  for (uint64_t i = c; i < end; ++i) {
    if (b.chunks[i].load() != nullptr) continue;
    auto* chunk = new float[kRecordChunk];
    std::fill(chunk, chunk + kRecordChunk, 0.0f);  // written here, so the pages are mapped here
    b.chunks[i].store(chunk);
  }
}

std::optional<std::string> recorder_arm(const std::shared_ptr<RecordBuffer>& b) {
  b->armed.store(false);
  // A block that saw the store armed may still be writing; after this no block writes until armed.
  while (b->in_write.load()) std::this_thread::yield();
  for (auto& c : b->chunks) {
    float* chunk = c.load();
    if (chunk != nullptr) std::fill(chunk, chunk + kRecordChunk, 0.0f);
  }
  b->write_pos.store(0);
  b->lost.store(0);
  b->finished.store(false);
  b->capturing.store(false);
  // Has to come before arming, so the first block finds its chunks: 16 x 65,536 samples, about
  // 21.8 s at 48 kHz.
  recorder_reserve(*b, 0);
  {
    std::lock_guard<std::mutex> guard(b->capture_lock);
    if (!b->capture_running) {
      try {
        std::thread(capture_loop, std::weak_ptr<RecordBuffer>(b)).detach();
      } catch (const std::system_error&) {
        return std::string("Recording could not start: the capture thread could not be made.");
      }
      b->capture_running = true;
    }
    b->armed.store(true);
  }
  return std::nullopt;
}

void recorder_disarm(RecordBuffer& b) { b.armed.store(false); }

bool recorder_capture_running(RecordBuffer& b) {
  std::lock_guard<std::mutex> guard(b.capture_lock);
  return b.capture_running;
}

// Copies one chunk's share per round: 10 samples from 65,530 are 6 from chunk 0 and 4 from chunk
// 1. Whatever lies past the capacity stays 0.
std::vector<float> recorder_copy(const RecordBuffer& b, uint64_t from, uint64_t count) {
  std::vector<float> out(count, 0.0f);
  for (uint64_t k = 0; k < count;) {
    const uint64_t p = from + k;
    if (p >= kRecordCapacity) break;
    const uint64_t in_chunk = std::min(kRecordChunk - p % kRecordChunk, count - k);
    if (const float* chunk = b.chunks[p / kRecordChunk].load())
      std::copy_n(chunk + p % kRecordChunk, in_chunk, out.begin() + static_cast<std::ptrdiff_t>(k));
    k += in_chunk;
  }
  return out;
}

std::shared_ptr<RecordBuffer> record_buffer_new(const std::shared_ptr<Tap>& tap) {
  auto b = std::make_shared<RecordBuffer>();
  b->tap = tap;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.entries.push_back(b);
  return b;
}

// Sweeps the whole list before searching it, so even a null `tap`, which finds nothing, clears out
// expired entries.
std::shared_ptr<RecordBuffer> find_record_buffer(const std::shared_ptr<Tap>& tap) {
  Registry& r = registry();
  std::vector<std::shared_ptr<RecordBuffer>> gone;  // freed after the lock
  std::shared_ptr<RecordBuffer> found;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto keep = r.entries.begin();
    for (auto& e : r.entries) {
      if (e->tap.expired()) {
        gone.push_back(std::move(e));
        continue;
      }
      *keep++ = std::move(e);
    }
    r.entries.erase(keep, r.entries.end());
    if (tap) {
      for (const auto& e : r.entries) {
        if (e->tap.lock() == tap) {
          found = e;
          break;
        }
      }
    }
  }
  return found;
}

}  // namespace vq
