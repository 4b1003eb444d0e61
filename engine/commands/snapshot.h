// The instance seen as a device on a track: what command handlers read and change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/device.h"

namespace vq {

struct SidechainSource {
  std::string source;  // "host" in the plug-in
  uint8_t mode = 0;
};

struct DeviceSnapshot {
  std::string track = "plugin";
  uint8_t track_slot = 0;
  std::string kind;   // the row id / device kind
  std::string label;  // the row id again
  bool bypass = false;
  ParamMap params;  // device parameters only (never sc_external)
  std::optional<std::string> state;
  // Set by a command whose state must be loaded afresh even when its text did not change (an instrument
  // re-imported into the same folder).
  bool rebuild = false;
  std::optional<SidechainSource> sidechain;
  // Three flag bytes of the track device follow the map, all clear as the instance builds it. Only
  // `greyed` means something here (it greys a panel's accents); the two around it are track-level bytes
  // the plug-in carries along and never sets or reads.
  uint8_t unused_track_flag_before = 0;
  uint8_t greyed = 0;
  uint8_t unused_track_flag_after = 0;
  // The device states the host had loaded into the instance when this was taken: a job's result made
  // from an older count is not applied.
  uint64_t host_loads = 0;
};

// What a job whose result came after a host's load says instead of applying it.
inline constexpr std::string_view kHostLoadedMeanwhile =
    "the host loaded another state while this ran, so the plug-in was left as the host loaded it";

}  // namespace vq
