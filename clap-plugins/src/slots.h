// Device slots: a complete device built on the main thread and handed to the audio thread, at once or
// as a crossfaded replacement, with the values it was given by catalog index (and by name for a device that
// reads maps), plus what the row's kind hooks add to a build.
#pragma once

#include <atomic>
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
  uint64_t build = 0;               // the instance's count of builds when this one was made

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

// The device the main thread has built for the audio thread to take over, in one place: a device built
// later takes the place of one still waiting, which goes back unrun (run for a block, it would end that
// block's notes when the next came), and a wait never fills up.
class SlotMailbox {
 public:
  // `bell` counts up after each post; it outlives the mailbox. Main thread.
  explicit SlotMailbox(std::atomic<uint64_t>* bell) : bell_(bell) {}
  ~SlotMailbox() { delete waiting_.exchange(nullptr, std::memory_order_acq_rel); }
  SlotMailbox(const SlotMailbox&) = delete;
  SlotMailbox& operator=(const SlotMailbox&) = delete;

  // Puts `slot` in and gives back the one it took the place of, never run, for the caller to free. A swap
  // at once (not `replaces`) waiting keeps the takeover at once. Main thread.
  SlotPtr post(SlotPtr slot) {
    const bool crossfade = slot->replaces;
    DeviceSlot* was = waiting_.load(std::memory_order_acquire);
    do {
      // Only the main thread frees slots and only it writes this flag, so `was` is readable here even
      // once the audio thread has taken it.
      slot->replaces = crossfade && (was == nullptr || was->replaces);
    } while (!waiting_.compare_exchange_weak(was, slot.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire));
    (void)slot.release();
    if (bell_) bell_->fetch_add(1, std::memory_order_release);
    return SlotPtr(was);
  }
  // The waiting device, or none. Audio thread; no allocation.
  SlotPtr take() { return SlotPtr(waiting_.exchange(nullptr, std::memory_order_acq_rel)); }
  // Whether a posted device is still waiting. Main thread: only it posts, so a false stays false.
  bool waiting() const { return waiting_.load(std::memory_order_acquire) != nullptr; }

 private:
  std::atomic<DeviceSlot*> waiting_{nullptr};
  std::atomic<uint64_t>* const bell_;
};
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
