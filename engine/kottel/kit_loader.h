// Loading kits in the background into one process-wide cache that every drum-kit device shares: the
// request and its key, the slot a device plays from, the loader thread, the sample map and decoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/assets/sample_store.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "engine/util/handoff.h"
#include "engine/util/paths.h"

namespace vq {

struct LoadedRoundRobin {
  std::vector<PcmPtr> mic_samples;                // one per kit mic, null where silent
  std::vector<std::pair<float, float>> overview;  // (min, max), 16..1024 points
  double duration_s = 0.0;
  float gain = 1.0f;  // linear: the round robin's gain times the kit's level
  float peak = 0.0f;
};

struct LoadedKitLayer {
  std::vector<LoadedRoundRobin> round_robins;
  uint8_t vel_lo = 1;
  uint8_t vel_hi = 127;
};

struct LoadedPad {
  std::optional<int64_t> choke;
  std::string name;
  std::string group;
  std::vector<LoadedKitLayer> layers;
  uint8_t note = 0;
};

inline constexpr uint16_t kNoPad = 0xFFFF;

// The longest sample file a kit plays or saves: every sample is held whole in memory.
inline constexpr double kKottelLongestSampleSeconds = 600.0;
// "{file} is longer than 10 minutes, ..." for a sample that passes it. Any thread.
std::string kottel_sample_too_long(const std::filesystem::path& file);

// A file a kit could not read: its write time and size, and its status change time, the only one of them
// that a chmod, a chown or a copy that keeps the times moves.
struct MissedFileStamp {
  FileStamp written{};
  int64_t changed = 0;
  bool operator==(const MissedFileStamp&) const = default;
};
MissedFileStamp missed_file_stamp(const std::filesystem::path& file);

// A kit decoded for one sample rate; read-only once built, shared by the cache, the devices and panels.
struct LoadedKit {
  std::filesystem::path folder;
  Manifest manifest;  // the mapped manifest it was built from
  std::vector<LoadedPad> pads;
  std::vector<uint64_t> mic_hashes;  // mic_id of each kit mic, in kit order
  std::vector<std::string> errors;   // "{file}: {sentence}" per file that failed
  // Each file that failed as the load saw it (zeros: not there). A change in any of them (a drive
  // mounted again, a file put back, a chmod) makes the cache load the key afresh.
  std::vector<std::pair<std::filesystem::path, MissedFileStamp>> unread;
  uint64_t key = 0;
  std::array<uint16_t, 128> note_to_pad{};
  uint64_t memory_bytes = 0;
  double load_ms = 0.0;
  float sample_rate = 48000.0f;
};

struct KitRequest {
  std::filesystem::path folder;
  std::vector<Assign> samples;
  std::vector<std::string> muted_mics;  // kit order
  double sample_rate = 48000.0;

  // The rate takes no part.
  bool same_as(const KitRequest& other) const;
};

// What a device plays from; the loader publishes into it, the audio thread reads it without a lock and
// acknowledges, and a replaced kit is let go of off the audio thread.
struct KitSlot {
  std::atomic<uint64_t> wanted_key{0};  // 0: no kit wanted
  Handoff<LoadedKit> kit;
};

struct KitCacheStatus {
  enum class State { Missing, Loading, Loaded, Failed } state = State::Missing;
  float progress = 0.0f;
  std::shared_ptr<const LoadedKit> kit;
  std::string message;
};

// Main thread (or a command thread); reads files. None when the kit is not found or kit.json cannot be read.
std::optional<KitRequest> kit_open(const KitState& state, double sample_rate);
// The same for the folder kit_resolve gave for `state`: a caller that resolved it lists the library once.
std::optional<KitRequest> kit_open(const KitState& state, const std::filesystem::path& folder,
                                   double sample_rate);
// Never 0.
uint64_t kit_cache_key(const KitRequest& request);
// Main thread; never blocks unless `offline` (then up to 60 s). Returns at once when `request` is none.
void kit_load_start(const std::optional<KitRequest>& request, float device_rate,
                    const std::shared_ptr<KitSlot>& slot, bool offline);
// Blocks until the wanted kit is loaded, failed, or 60 s passed; stores a loaded kit in the slot.
void kit_wait_ready(KitSlot& slot);
// Any thread but the audio thread; takes the cache lock briefly.
KitCacheStatus kit_cache_status(uint64_t key);
// What the cache holds for listings: per loaded kit its name, decoded bytes and holders besides the
// cache; per loading kit "{label} (loading)" with zeros. Failed entries are left out.
struct KitCacheUse {
  std::string kit;
  uint64_t bytes = 0;
  uint64_t users = 0;
};
std::vector<KitCacheUse> kit_cache_uses();

// A kit sample's channels at another rate through the engine's resampler, every frame where it was in
// time: frame k stands at k / rate on both sides, as the voices read a sample, so a kit resampled for
// saving or for playing keeps each mic's onset and plays as the file did. Rates within 0.5 Hz hand the
// channels back. Any thread; allocates.
std::vector<std::vector<float>> kit_resample(std::vector<std::vector<float>> channels, double from_rate,
                                             double to_rate);

// The manifest with the user's samples placed on its pads, tidied again.
Manifest kit_sample_map(const Manifest& manifest, const std::vector<Assign>& samples);
// Decodes every sample file of the mapped manifest (worker threads, or inline when none can start).
// Never fails: files that fail become messages.
LoadedKit kit_decode_samples(uint64_t key, const std::filesystem::path& folder, const Manifest& manifest,
                             const std::vector<std::string>& muted_mics, double sample_rate,
                             std::atomic<float>* progress);

}  // namespace vq
