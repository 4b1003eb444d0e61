// The process-wide record of one Thessel device id: its recording by song position, the stem bank the
// audio thread plays, the status of its split job and its stem loads. Every device whose state carries
// the id, the commands, the split job and the stem loader share it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/thessel/stem_bank.h"
#include "engine/thessel/stem_set.h"

namespace vq {

inline constexpr uint64_t kThesselRecordLength = 57'600'000;  // samples per channel: 1,200 s at 48 kHz
inline constexpr uint64_t kNothingRecorded = std::numeric_limits<uint64_t>::max();

// The two recording channels, made whole (and every page written) on the arming thread.
struct ThesselRecording {
  explicit ThesselRecording(uint64_t length);
  std::unique_ptr<std::atomic<float>[]> left, right;  // written by the audio thread with relaxed stores
  uint64_t length = 0;
};

struct SplitJob {
  explicit SplitJob(std::string id_text) : id(std::move(id_text)) {}
  SplitJob(const SplitJob&) = delete;
  SplitJob& operator=(const SplitJob&) = delete;

  const std::string id;

  // Devices linked to the record now, and whether one ever was: the recording is freed only after
  // devices have let go, never in the moment between a fresh device's first command and its link.
  std::atomic<uint32_t> devices{0};
  std::atomic<bool> linked_once{false};
  uint64_t unused_epoch = 0;  // under the registry lock: raised each time the last user goes

  // Recording. `recording` is set once per arming cycle and never replaced while a user holds the job.
  std::atomic<ThesselRecording*> recording{nullptr};
  std::atomic<uint64_t> rec_first{kNothingRecorded};
  std::atomic<uint64_t> rec_end{0};
  std::atomic<double> rec_rate{0.0};  // the rate the recorded range was made at; 0 while it is empty
  std::atomic<bool> armed{false};
  std::atomic<bool> played_past_end{false};  // armed, the song played on past the recording's length
  std::atomic<uint32_t> writers{0};          // audio-thread blocks inside their recording copy
  std::atomic<double> rate{0.0};             // the linked device's rate; 0 until a device has told it
  std::atomic<uint64_t> song_position{0};
  std::atomic<bool> playing{false};
  std::atomic<float> input_peak{0.0f};
  std::array<std::atomic<float>, kStemCount> stem_peaks{};

  // Playback: the active bank and the count of its replacements.
  std::atomic<const StemBank*> active{nullptr};
  std::atomic<uint64_t> generation{0};
  std::atomic<uint32_t> loading{0};  // readers between loading `active` and pinning what they loaded

  // Status of the split job, under `status_lock`.
  std::mutex status_lock;
  std::string stage;
  std::optional<std::string> error;
  std::optional<StemSet> result;
  double progress = 0.0;  // 0..1
  double elapsed = 0.0;   // seconds the last job took
  bool running = false;
  std::atomic<bool> cancel{false};

  // Stem loads, under `load_lock`: the latest request (loaders and splits publish under the lock, a
  // loader only while its request is the latest), the loaders still running and whether none runs
  // (read without the lock).
  std::mutex load_lock;
  std::optional<std::pair<std::vector<std::string>, double>> load_request;
  uint32_t loaders = 0;
  std::atomic<bool> loader_idle{true};

  // Every bank ever published, under `retained_lock`; pruned on the main thread.
  std::mutex retained_lock;
  std::vector<std::shared_ptr<const StemBank>> retained;

  std::mutex recording_lock;  // makes the recording once when two threads arm together
  std::unique_ptr<ThesselRecording> recording_owned;

  // The instance the id belongs to (its Tap, which outlives its devices), under `owner_lock`. A host
  // that duplicates a track loads the same id into a second instance; that one takes an id of its own.
  std::mutex owner_lock;
  std::weak_ptr<const void> owner;
};

// The record of `id`, made and registered when there is none. Any thread but the audio thread; takes
// the registry lock. When the last reference other than the registry's goes after the record's devices
// have let go of it, and nobody takes the record up again within the grace time (a host that
// deactivates and activates an instance at once keeps its recording), its recording and its banks are
// freed and its load request forgotten on the one thread that waits for every record; a later reference
// finds the record without them, and a state load of the id loads its stems again.
std::shared_ptr<SplitJob> split_job_for_id(const std::string& id);
// The grace time above; 10 s unless changed. Any thread.
void split_job_set_unused_grace(std::chrono::milliseconds grace);
// The record of `id` when some device or command made it; never makes one. Any thread but the audio
// thread.
std::shared_ptr<SplitJob> split_job_find(const std::string& id);

// The active bank, pinned by a new reference, or null. Audio thread: lock-free, no allocation; the
// reference it drops later never frees a bank, since the record's retained list holds every bank.
std::shared_ptr<const StemBank> split_job_load_bank(SplitJob& job);
// Makes `bank` the active one, keeps it on the retained list and raises the generation; returns the
// bank for the caller to release. Any thread but the audio thread.
std::shared_ptr<const StemBank> publish_stems(SplitJob& job, std::shared_ptr<const StemBank> bank);
// Replaces the active bank by none, forgets the load request and raises the generation (the panel's and
// command's clear). Takes the load lock.
void thessel_clear(SplitJob& job);
// Drops the retained banks that are not active and that nothing but the list holds. Main thread.
void split_job_prune(SplitJob& job);
// On: makes the recording if there is none (2 x 57,600,000 zeroed samples), else silences what the last
// take recorded, and empties the recorded range; in every case sets `armed`. Any thread but the audio
// thread; allocates once per record.
void thessel_record(SplitJob& job, bool on);
// Why a split of the recording finds nothing: the song never played while armed, or only past the
// length the recording holds at the job's rate. Any thread.
std::string nothing_recorded_text(const SplitJob& job);
// Clears `armed` and waits out a recording block that is still copying. Any thread but the audio one.
void split_job_disarm(SplitJob& job);

// Makes `instance` (an instance's Tap) the record's owner when it has none or its owner is gone
// (taken); kept when it owns it already, refused when another instance still does. Any thread but the
// audio thread.
enum class SplitJobClaim : uint8_t { kept, taken, refused };
SplitJobClaim split_job_claim(SplitJob& job, const std::shared_ptr<const void>& instance);

// Raised each time a split job leaves a result for its device state; the shell lands it from the
// instance's main-thread callback. Any thread.
std::atomic<uint64_t>& thessel_landing_counter();

// The job's rate, or the one a device runs at when none has linked yet. Any thread.
inline double split_job_rate(const SplitJob& job) {
  const double rate = job.rate.load();
  return rate > 0.0 ? rate : 48000.0;
}

}  // namespace vq
