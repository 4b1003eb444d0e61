// The 16 kit-bus values (the drum-kit device's catalog parameters) and how a mix's bus values move
// them: stored value to the value heard and back. Any thread; no allocation.
#pragma once

#include <array>
#include <cstddef>

#include "engine/device.h"

namespace vq {

struct ResolvedKit;

inline constexpr size_t kKitBusRows = 16;
enum KitBusRow : size_t {
  kBusLevelDb = 0,
  kBusGlue,
  kBusRoom,
  kBusRoomSize,
  kBusRoomDecayS,
  kBusHumanizeMs,
  kBusHumanizeVel,
  kBusLayerXfade,
  kBusPolyphony,
  kBusRrMode,
  kBusLowDb,
  kBusMidDb,
  kBusPresenceDb,
  kBusAirDb,
  kBusParallel,
  kBusDrive,
};

// The value heard: the stored value (the row default when absent), moved by the applied mix's offset
// from the row default and then limited to the row; unchanged and unclamped without a mix value.
double kit_bus_value(const ResolvedKit& kit, const ParamMap& stored, size_t row);
// The applied mix's value of every row, taken once when the mix changes, so the audio thread moves the
// stored values by index.
struct KitBusMix {
  std::array<double, kKitBusRows> value{};
  std::array<bool, kKitBusRows> set{};  // false where the mix leaves the row alone (always for a raw kit)
};
// Main thread; no allocation.
KitBusMix kit_bus_mix(const ResolvedKit& kit);
// What kit_bus_value gives for the stored value `stored` of `row` under `mix`.
double kit_bus_heard(const KitBusMix& mix, size_t row, double stored);
// The value to store so that kit_bus_value gives `wanted`, limited to the row.
double kit_bus_stored_value(const ResolvedKit& kit, size_t row, double wanted);

}  // namespace vq
