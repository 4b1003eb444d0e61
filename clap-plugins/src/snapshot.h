// The instance seen as a device on a track: building the snapshot that command handlers work on, keeping
// the editor's cached copy current, and carrying a handler's changes back into the instance.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/commands/snapshot.h"
#include "panels/port/param_store.h"

namespace vq {

struct PluginInstance;

// A new snapshot of the instance. Main thread; allocates; never fails.
DeviceSnapshot snapshot_build(const PluginInstance& inst);

// Rebuilds the cache when empty or stale (generation moved), then refreshes its parameter values.
// Main thread; allocates only when rebuilding.
void refresh_device_snapshot(const PluginInstance& inst, CachedSnapshot& cache);

// Applies what a command changed (parameters beyond 1e-12, a changed state text) to the instance; false,
// applying nothing, when the host loaded another device state since `before` was taken. Main thread;
// allocates.
bool apply_device_snapshot(PluginInstance& inst, const DeviceSnapshot& before, DeviceSnapshot after);

}  // namespace vq
