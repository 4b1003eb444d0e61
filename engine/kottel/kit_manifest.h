// kit.json: a drum kit's manifest (mics, pads with velocity layers and round robins, the kit's own pad
// settings and mic balance, named mixes), its strict reader, its tidying step and its writer.
// Any thread; plain functions that allocate and keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/library_header.h"
#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

using ParamMaps = std::map<std::string, ParamMap, std::less<>>;

struct RrDef {
  std::map<std::string, std::string, std::less<>> files;  // mic name -> path (relative to the kit folder)
  float gain_db = 0.0f;
};

struct LayerDef {
  uint8_t vel_lo = 1;
  uint8_t vel_hi = 127;
  std::vector<RrDef> rr;
};

struct PadDef {
  uint8_t note = 0;  // 0..255 as read; kept pads are 0..127
  std::string name;
  std::string group;
  std::optional<int64_t> choke;  // the kit's choke group; groups compare their low 32 bits
  std::vector<LayerDef> layers;
  ParamMap settings;
};

struct MixDef {
  std::string name;
  std::string about;
  ParamMaps pads;  // selector -> settings
  ParamMaps mics;
  ParamMap bus;
};

// The header (format, id, name, tags, about, license, credit, source), then the kit's own fields.
struct Manifest : LibraryHeader {
  std::string category;
  std::vector<std::string> mics;  // 1..8 names after reading
  float level_db = 0.0f;
  std::vector<PadDef> pads;
  ParamMaps mix;  // the kit's own mic balance
  std::vector<MixDef> mixes;
};

inline constexpr size_t kMaxKitMics = 8;

// Reads folder/kit.json (a regular file, links followed). "cannot read {}: {}" or
// "{} is not a valid kit: {}". A file over kKitManifestLimit is refused unread.
inline constexpr uint64_t kKitManifestLimit = 64ull << 20;
Result<Manifest> parse_kit_manifest(const std::filesystem::path& folder);
// The same reading of a text already in memory; `folder_name` fills an empty id. The error is the
// reader's own message (without the path).
Result<Manifest> parse_kit_manifest_text(std::string_view text, std::string_view folder_name);
// Drops pads above note 127, sorts pads by note (the first of a note wins), orders and limits velocity
// bounds, drops layers without round robins, sorts layers and names unnamed pads.
void kit_manifest_normalize(Manifest& manifest);
// The indented document, keys in table order.
std::string kit_json_write(const Manifest& manifest);

}  // namespace vq
