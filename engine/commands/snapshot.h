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
  std::optional<SidechainSource> sidechain;
  // Three flag bytes follow the map; the second greys a panel's accents. All clear as the instance builds it.
  uint8_t flag0 = 0;
  uint8_t greyed = 0;
  uint8_t flag2 = 0;
};

}  // namespace vq
