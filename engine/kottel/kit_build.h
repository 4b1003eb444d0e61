// From a device state and a kit's manifest to the kit's effective settings: which folder, the per-pad
// settings after kit.json and the chosen mix, the mic settings and the mix's kit-bus offsets.
// Any thread; read_kit_manifest shares a process-wide memo under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/pad_settings.h"

namespace vq {

struct MicSettings {
  double level_db = 0.0;
  double pan = 0.0;
  double mute = 0.0;
};

struct ResolvedKit {
  std::optional<std::string> mix;  // the applied mix as kit.json names it
  std::map<uint8_t, PadSettings> pads;
  std::map<std::string, MicSettings, std::less<>> mics;
  ParamMap bus;  // the mix's kit-bus values
  bool raw = false;
};

// The kit folder the state names: its `kit` when that holds a kit.json file, else a lookup of the id
// (or the folder's last name) in the kits folder.
std::optional<std::filesystem::path> kit_resolve(const KitState& state);
// Changes whenever kit_resolve's answer for the state can have changed (the kits folder's stamp and the
// state's own folder), at the cost of a few folder reads: for callers that ask again and again.
uint64_t kit_resolve_stamp(const KitState& state);
// The folder's manifest, from a memo while kit.json keeps its modification time.
Result<std::shared_ptr<const Manifest>> read_kit_manifest(const std::filesystem::path& folder);
ResolvedKit kit_build(const KitState& state, const Manifest& manifest);
// `base` with the state's level_db, pan and mute of that exact mic name laid over it (not clamped).
MicSettings mic_settings(const ParamMaps& state_mics, std::string_view name, const MicSettings& base);
// SipHash-1-3 of the lower-cased name followed by 0xFF: how a loaded kit and a device match mics.
uint64_t mic_id(std::string_view name);

// The pad references of a manifest, for pad_lookup.
std::vector<PadRef> pad_refs(const Manifest& manifest);

}  // namespace vq
