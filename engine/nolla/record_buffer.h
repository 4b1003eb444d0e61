// The Nolla capture store: a table of fixed chunks the audio thread writes the track into, a capture
// thread that keeps the chunks ahead of the write position ready, and the process-wide registry through
// which a device's Tap finds its store again after a rebuild.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/nolla/detect.h"

namespace vq {

class Tap;

inline constexpr uint64_t kRecordChunk = 65536;  // samples per chunk
inline constexpr uint64_t kRecordChunks = 2048;
inline constexpr uint64_t kRecordCapacity = kRecordChunk * kRecordChunks;
inline constexpr uint64_t kRecordAhead = 16;  // chunks kept ready from the write position on

struct RecordBuffer {
  RecordBuffer() = default;
  ~RecordBuffer();
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  std::weak_ptr<Tap> tap;                                   // the Tap of the device that made it
  std::array<std::atomic<float*>, kRecordChunks> chunks{};  // owned; filled by the capture side only
  std::atomic<uint64_t> write_pos{0};                       // samples written since the recording began
  std::atomic<uint64_t> lost{0};                            // samples lost to a missing chunk
  std::atomic<uint64_t> start_pos{0};                       // song position (samples) of the first sample
  std::atomic<double> tempo{120.0};                         // BPM at the start
  std::atomic<double> preview_position{0.0};                // song seconds where a take audition begins
  std::atomic<uint32_t> sample_rate{48000};
  std::atomic<uint16_t> time_sig{4 * 256 + 4};  // numerator * 256 + denominator
  std::atomic<uint32_t> seek_counter{0};        // raised with each audition request
  // Capture wanted; samples being written; a capture ended and waits to become a take; the take
  // audition plays.
  std::atomic<bool> armed{false}, capturing{false}, finished{false}, preview_playing{false};
  std::atomic<bool> in_write{false};  // the audio thread is inside a block's recording step

  std::mutex capture_lock;
  bool capture_running = false;  // under capture_lock

  CaptureJob job;  // the take job of the last finished capture
};

// Makes the chunk of `position` and the 15 after it exist (never past the last), each zero-filled on
// this thread so the audio thread never touches a fresh page. Capture thread or main thread; allocates.
void recorder_reserve(RecordBuffer& b, uint64_t position);

// Arms a recording: waits out a block that is still writing, zeroes the chunks already there (they are
// reused, never freed while the audio thread may hold one), resets the positions, flags and the lost
// count, reserves from 0, and starts the capture thread unless one runs. The error sentence when no
// thread could be started (then nothing is armed). Main thread; allocates.
std::optional<std::string> recorder_arm(const std::shared_ptr<RecordBuffer>& b);
// Ends arming; the capture thread stops within about 10 ms. Any thread.
void recorder_disarm(RecordBuffer& b);
// `count` recorded samples from `from` (missing chunks read 0). Main thread; allocates.
std::vector<float> recorder_copy(const RecordBuffer& b, uint64_t from, uint64_t count);
// Whether the capture thread of `b` runs. Any thread but the audio thread.
bool recorder_capture_running(RecordBuffer& b);

// A new store for `tap`, listed in the registry. Main thread; allocates.
std::shared_ptr<RecordBuffer> record_buffer_new(const std::shared_ptr<Tap>& tap);
// The store made for this very Tap, dropping entries whose Tap is gone. Main thread.
std::shared_ptr<RecordBuffer> find_record_buffer(const std::shared_ptr<Tap>& tap);

}  // namespace vq
