// Device slots: a complete device built on the main thread and handed to the audio thread, at once or
// as a crossfaded replacement, with the values it was given by catalog index (and by name for a device that
// reads maps), plus what the row's kind hooks add to a build.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"

namespace vq {

struct PluginInstance;

struct DeviceSlot {
  std::unique_ptr<Device> device;
  std::vector<double> values;  // the values the device was last given, by catalog index
  // The same values by name, with the entries the kind's hooks add, for a device that reads only maps;
  // `entries` holds each catalog row's place in it, so the audio thread writes it without a lookup.
  ParamMap params;
  std::vector<double*> entries;
  bool external_sidechain = false;  // sc_external as the audio thread sees it
  bool replaces = false;            // fade the old device out instead of dropping it
  bool moves_own_rows = false;      // the device may move its own rows (Device::moves_own_rows)

  // One row's new value, by catalog index (an index past the rows is ignored). Audio thread; no
  // allocation.
  void put(size_t index, double value) {
    if (index >= values.size()) return;
    values[index] = value;
    *entries[index] = value;
  }
  // The whole set to the device: by index where it takes it, else its map. Audio thread; no allocation.
  void give_all() {
    if (!device->set_values(values)) device->set_params(params);
  }
};

using SlotPtr = std::unique_ptr<DeviceSlot>;
using MessagePtr = std::unique_ptr<Message>;

inline constexpr std::chrono::milliseconds kRebuildInterval{40};

// A new configured slot for the instance's row, not marked as a replacement; publishes the device's Tap.
// Main thread; allocates.
SlotPtr build_device_slot(PluginInstance& inst);

// Frees the slots the audio thread handed back. Main thread. The swaps and rebuilds below do it first,
// so that a host slow to serve the callback never leaves the return ring full, where the audio thread
// would have to abandon the slot it lets go of.
void free_returned_slots(PluginInstance& inst);

// Hands a new slot over for an immediate swap, or with `crossfade` as a replacement that the old device
// sounds beneath until it fades; true when done (or nothing to do while inactive). Main thread; allocates.
bool swap_device_slot(PluginInstance& inst, bool crossfade = false);

// Hands a crossfaded replacement over when a rebuild is pending, at most once per 40 ms unless forced.
// Main thread; allocates.
void rebuild_if_pending(PluginInstance& inst, bool force);
void rebuild_if_pending_at(PluginInstance& inst, bool force, std::chrono::steady_clock::time_point now);

// The device parameters by name with their live values, plus the entries the kind's hooks add.
// Main thread; allocates.
ParamMap param_map_from_instance(const PluginInstance& inst);

// Keeps alive what the instance's present values select from process-wide tables, through the kind's
// hooks; nothing (not even the parameter map) for a kind without them. Main thread; allocates.
void keep_kind_tables(PluginInstance& inst);

}  // namespace vq
