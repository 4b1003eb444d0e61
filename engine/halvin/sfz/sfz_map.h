// Turning a parsed SFZ document into an instrument: each region checked and converted, regions grouped
// into articulations by keyswitch and trigger, zones, layers and round robins built, and the profile,
// family and playing values guessed. Command threads; allocates; reads sample file headers only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/halvin/manifest.h"
#include "engine/halvin/sfz/sfz_import.h"
#include "engine/halvin/sfz/sfz_parse.h"

namespace vq {

// More samples than this in one instrument are skipped with their own reason.
inline constexpr uint64_t kSfzMaxSamples = 65536;
inline constexpr const char* kSkipTooManySamples = "more samples than one instrument holds (65536)";

struct MappedRegion {
  std::optional<std::pair<uint64_t, uint64_t>> loop;
  std::optional<uint64_t> offset;
  std::optional<uint64_t> end;
  std::string path;  // the sample file as the system names it, not always UTF-8
  std::string label;
  std::optional<float> ampeg_release;
  double root = 60.0;
  double tune_cents = 0.0;
  double keytrack = 100.0;
  int32_t seq_position = 1;
  int32_t lorand_milli = 0;
  float gain_db = 0.0f;
  std::optional<uint8_t> sw_last;
  bool one_shot = false;
  uint8_t trigger = 0;  // 0 attack, 1 release, 2 legato
  uint8_t lokey = 0, hikey = 127;
  uint8_t lovel = 1, hivel = 127;
};

struct SfzMapState {
  std::array<double, 128> cc_defaults{};
  std::map<std::filesystem::path, WavSmplInfo> smpl_cache;
  std::set<std::string> missing;
  std::optional<uint8_t> default_keyswitch;
  uint64_t samples_left = kSfzMaxSamples;
};

std::optional<int32_t> sfz_note_value(std::string_view text);
// A finite decimal number (sign, fraction, exponent); anything else, infinities included, is none.
std::optional<double> sfz_number(std::string_view text);

void read_control(const SfzDocument& doc, SfzMapState& state, SfzImportReport& report);
std::optional<MappedRegion> map_region(const SfzRegion& region, const std::filesystem::path& folder,
                                       SfzMapState& state, SfzImportReport& report);
// The zones of one articulation, in key order; `used` collects the indices (into `regions`) that landed
// in a kept zone; `capped` those dropped because the instrument's sample budget ran out.
std::vector<Zone> build_zones(const std::vector<const MappedRegion*>& regions,
                              std::map<std::string, uint64_t>& notes, SfzMapState& state,
                              std::set<const MappedRegion*>& used, std::set<const MappedRegion*>& capped);

// The manifest's sample files are named as MappedRegion::path names them.
struct SfzMapped {
  InstrumentManifest manifest;
  SfzImportReport report;
};
SfzMapped sfz_map_regions(const std::filesystem::path& sfz, const SfzDocument& doc, const std::string& name);

}  // namespace vq
