// An instrument folder made playable: every sample file decoded once at the device rate into a shared
// Pcm, the articulations rebuilt with device-rate frame positions, pitch ratios and gains, and the
// lookup tables the player reads. Immutable once built; shared by reference count.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/sample_store.h"
#include "engine/halvin/manifest.h"

namespace vq {

// A load job's progress, 0..1; written by the decode workers, read without a lock.
struct LoadProgress {
  std::atomic<float> value{0.0f};
};

enum ArticulationKind : uint8_t {
  kKindSustain = 0,
  kKindOneshot = 1,
  kKindLegato = 2,
  kKindRelease = 3,
  kKindNoise = 4
};
// Kinds whose voices never loop and ignore note-off.
inline bool kind_is_one_shot(uint8_t kind) { return (kind & 5) != 0; }

struct LoadedSample {
  bool looped = false;
  double loop_start = 0.0;  // device-rate frames
  double loop_end = 0.0;
  std::array<PcmPtr, 2> pcm;  // outputs 1 and 2; either may be empty
  double pitch_ratio = 1.0;
  double end_frame = 0.0;
  double start_frame = 0.0;
  float take_gain = 1.0f;  // linear
};

struct LoadedLayer {
  std::vector<LoadedSample> takes;
  uint16_t rr_slot = 0;
  uint8_t vel_lo = 0;
  uint8_t vel_hi = 0;
};

struct LoadedZone {
  std::vector<LoadedLayer> layers;
  uint16_t from = 0xFFFF;
  uint8_t root = 0;
  uint8_t lo_key = 0;
  uint8_t hi_key = 0;
  uint8_t string = 0xFF;
  uint8_t fret = 0;
};

struct LoadedArticulation {
  std::optional<size_t> for_index;
  std::string id;
  std::string name;
  std::vector<LoadedZone> zones;
  std::optional<uint8_t> keyswitch;
  bool stacked = false;
  uint8_t via = 3;         // 0 hammer, 1 pull, 2 slide, 3 none
  uint8_t kind = 0;        // ArticulationKind
  uint8_t on = 5;          // 0 shift, 1 slide, 2 release, 3 pedal_down, 4 pedal_up, 5 none
  uint64_t id_hash = 0;    // articulation_hash_of(id), so the audio thread matches without allocating
  uint64_t name_hash = 0;  // articulation_hash_of(name)
};

// A 64-bit hash of the Unicode lower-cased text, never 0 (0 means no articulation saved). Allocates.
uint64_t articulation_hash_of(std::string_view text);

struct LoadedInstrument {
  std::filesystem::path folder;
  InstrumentManifest manifest;
  std::vector<LoadedArticulation> articulations;
  std::vector<size_t> playable;  // selectable: kind 0 or 1, not stacked, with zones
  std::vector<std::vector<size_t>> legato_for;
  std::vector<std::vector<size_t>> release_for;
  std::vector<std::vector<size_t>> noise_for;
  uint64_t load_key = 0;
  std::array<uint16_t, 128> keyswitch_table{};
  std::array<uint8_t, 8> open_notes{};
  uint64_t string_count = 0;
  uint64_t output_count = 1;
  uint64_t memory_bytes = 0;
  uint8_t frets = 0;
};

// For every articulation i: the ascending indices j of `kind` with zones whose for_index is absent or i.
std::vector<std::vector<size_t>> articulations_for_kind(const std::vector<LoadedArticulation>& articulations,
                                                        uint8_t kind);

// The longest sample file a zone plays: its whole length is held in memory at the device rate.
inline constexpr double kHalvinLongestSampleSeconds = 600.0;
inline constexpr std::string_view kHalvinSampleTooLong =
    "is longer than 10 minutes, the most a zone's sample holds";

// Decodes on up to four workers and assembles the instrument; a file that fails only leaves its take
// outputs empty. Load thread; allocates; blocks until every file is decoded.
LoadedInstrument instrument_build(const std::filesystem::path& folder, const InstrumentManifest& manifest,
                                  double device_rate, uint64_t key, LoadProgress& progress);

}  // namespace vq
