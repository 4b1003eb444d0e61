// Device snapshots of an instance for the command layer.
#include "clap-plugins/src/snapshot.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/instance.h"

namespace vq {

namespace {
constexpr double kParamEpsilon = 1e-12;

// Hands the running device a state change it can take as it plays, where the kind offers that; false
// when a new device must be built. Only while no device waits to take over: one built from an older
// state would otherwise take the update's place.
bool update_running_device(PluginInstance& inst, const std::optional<std::string>& next) {
  if (!inst.hooks->state_update || inst.rebuild_pending || inst.swap_pending) return false;
  if (!inst.shared->active.load(std::memory_order_acquire) || !inst.slot_box || inst.slot_box->waiting())
    return false;
  MessagePtr message = inst.hooks->state_update(inst.device_state, next);
  if (!message) return false;
  // The messages the device handed back are freed here as well as in the callback: a host that serves
  // it late or never left the return ring full, and the audio thread abandoned every later one there.
  MessagePtr returned;
  while (inst.message_return_rx.try_pop(returned)) returned.reset();
  // A device built later from the same state text (an undo, a preset recall) must not take it.
  message->for_build = inst.builds;
  if (!inst.message_tx.try_push(std::move(message))) return false;
  host_request_process(inst.host);
  return true;
}

// The key from the host's side-chain input while External Sidechain is on.
std::optional<SidechainSource> sidechain_of(const PluginInstance& inst) {
  const auto sc = inst.table->index_of_name("sc_external");
  if (sc && inst.shared->live_value(*sc) >= 0.5) return SidechainSource{"host", 0};
  return std::nullopt;
}
}  // namespace

DeviceSnapshot snapshot_build(const PluginInstance& inst) {
  DeviceSnapshot s;
  const auto& params = inst.table->params;
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].tag != ParamTag::Device) continue;
    s.params.emplace(params[i].name, inst.shared->live_value(i));
  }
  s.sidechain = sidechain_of(inst);
  s.track = "plugin";
  s.track_slot = 0;
  s.kind = inst.row->id;
  s.label = inst.row->id;
  s.bypass = false;
  s.state = inst.device_state;
  s.unused_track_flag_before = s.greyed = s.unused_track_flag_after = 0;
  s.host_loads = inst.host_loads;
  return s;
}

void refresh_device_snapshot(const PluginInstance& inst, CachedSnapshot& cache) {
  if (!cache.snapshot || cache.generation != inst.generation) {
    cache.snapshot = snapshot_build(inst);
    cache.generation = inst.generation;
  }
  const auto& params = inst.table->params;
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].tag != ParamTag::Device) continue;
    const auto it = cache.snapshot->params.find(params[i].name);
    if (it != cache.snapshot->params.end()) it->second = inst.shared->live_value(i);
  }
  // The switch is no device value, and its change builds nothing anew: the panels' key views follow it.
  cache.snapshot->sidechain = sidechain_of(inst);
}

bool apply_device_snapshot(PluginInstance& inst, const DeviceSnapshot& before, DeviceSnapshot after) {
  std::vector<ParamWrite> changed;
  for (const auto& [name, value] : after.params) {
    const auto it = before.params.find(name);
    if (it == before.params.end() || std::fabs(it->second - value) > kParamEpsilon)
      changed.emplace_back(name, value);
  }
  if (changed.empty() && !after.rebuild && after.state == before.state) return true;
  // A job that started before the host loaded another device state (an undo, a preset recall) would
  // put back what the load replaced, with the job's change on top. One that changes nothing here (an
  // import into the library) keeps its reply.
  if (before.host_loads != inst.host_loads) return false;
  if (!changed.empty()) set_param_values(inst, changed, true);

  if (!after.rebuild) {
    if (after.state == before.state) return true;
    if (after.state == inst.device_state) return true;
  }
  const bool taken = !after.rebuild && update_running_device(inst, after.state);
  inst.device_state = std::move(after.state);
  ++inst.generation;
  if (inst.host && inst.host_state && inst.host_state->mark_dirty) inst.host_state->mark_dirty(inst.host);
  if (taken) return true;
  inst.rebuild_pending = true;
  rebuild_if_pending(inst, false);
  return true;
}

}  // namespace vq
