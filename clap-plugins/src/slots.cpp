// Building device slots on the main thread and handing them to the audio thread.
#include "clap-plugins/src/slots.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clap-plugins/src/instance.h"
#include "engine/factory.h"

namespace vq {

namespace {

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// Above the kind's limit, the oldest kept objects that nothing else holds are let go of (here, on the
// main thread); one that a device still holds stays, so that the audio thread never drops its last
// reference when the device moves on.
void trim_kept(PluginInstance& inst) {
  const size_t limit = inst.hooks->keep_limit;
  auto& kept = inst.kept_tables;
  if (limit == 0) return;
  for (auto it = kept.begin(); kept.size() > limit && it != kept.end();) {
    if (it->use_count() == 1)
      it = kept.erase(it);
    else
      ++it;
  }
}

void keep_and_trim(PluginInstance& inst, const ParamMap& map) {
  if (!inst.hooks->keep_alive) return;
  inst.hooks->keep_alive(map, inst.kept_tables);
  trim_kept(inst);
}

// Builds and configures the device; the Tap it publishes is handed back instead of being published, so
// that a slot that never reaches the audio thread leaves the running device's Tap in place.
SlotPtr build_slot_unpublished(PluginInstance& inst, std::shared_ptr<Tap>& tap_out) {
  std::unique_ptr<Device> device =
      inst.device_maker ? inst.device_maker(inst.row->id) : make_device(inst.row->id);
  if (!device) stop("every plugin row names a built-in");
  if (std::shared_ptr<Tap> previous = inst.shared->tap.load()) device->adopt_tap(previous);
  device->set_sample_rate(static_cast<float>(inst.sample_rate), kMaxSubBlock);
  tap_out = device->tap();
  device->load_state(inst.device_state);
  ParamMap map = param_map_from_instance(inst);
  device->set_params(map);
  // A device that replaces one (a state loaded while playing) starts at its values, not gliding in from
  // the ones its rate left it at.
  device->settle();
  if (inst.offline) device->set_offline(true);
  keep_and_trim(inst, map);
  bool external = false;
  if (const auto sc = inst.table->index_of_name("sc_external"))
    external = inst.shared->live_value(*sc) >= 0.5;
  auto slot = std::make_unique<DeviceSlot>();
  slot->build = ++inst.builds;
  slot->device = std::move(device);
  slot->params = std::move(map);
  const auto& params = inst.table->params;
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].tag != ParamTag::Device) continue;
    const size_t at = params[i].device_index;
    if (at >= slot->values.size()) {
      slot->values.resize(at + 1, 0.0);
      slot->entries.resize(at + 1, nullptr);
    }
    // From the map, which is what set_params would read (a kind's hooks may set a row there).
    slot->entries[at] = &slot->params.find(params[i].name)->second;
    slot->values[at] = *slot->entries[at];
  }
  slot->external_sidechain = external;
  slot->replaces = false;
  slot->moves_own_rows = slot->device->moves_own_rows();
  return slot;
}

void publish_tap(PluginInstance& inst, std::shared_ptr<Tap> tap) {
  std::shared_ptr<Tap> replaced = inst.shared->tap.exchange(std::move(tap));
  replaced.reset();
}

}  // namespace

SlotPtr build_device_slot(PluginInstance& inst) {
  std::shared_ptr<Tap> tap;
  SlotPtr slot = build_slot_unpublished(inst, tap);
  publish_tap(inst, std::move(tap));
  return slot;
}

void free_returned_slots(PluginInstance& inst) {
  SlotPtr slot;
  while (inst.slot_return_rx.try_pop(slot)) slot.reset();
}

bool swap_device_slot(PluginInstance& inst, bool crossfade) {
  if (!inst.shared->active.load(std::memory_order_acquire)) return true;
  free_returned_slots(inst);
  if (!inst.slot_box) return false;
  std::shared_ptr<Tap> tap;
  SlotPtr slot = build_slot_unpublished(inst, tap);
  slot->replaces = crossfade;
  inst.slot_box->post(std::move(slot)).reset();
  publish_tap(inst, std::move(tap));
  return true;
}

void rebuild_if_pending(PluginInstance& inst, bool force) {
  rebuild_if_pending_at(inst, force, std::chrono::steady_clock::now());
}

void rebuild_if_pending_at(PluginInstance& inst, bool force, std::chrono::steady_clock::time_point now) {
  if (!inst.rebuild_pending) return;
  if (!inst.shared->active.load(std::memory_order_acquire)) {
    inst.rebuild_pending = false;
    return;
  }
  if (!force && inst.last_rebuild &&
      (now < *inst.last_rebuild || now - *inst.last_rebuild < kRebuildInterval))
    return;
  free_returned_slots(inst);
  if (!inst.slot_box) return;
  std::shared_ptr<Tap> tap;
  SlotPtr slot = build_slot_unpublished(inst, tap);
  slot->replaces = true;
  inst.slot_box->post(std::move(slot)).reset();
  publish_tap(inst, std::move(tap));
  inst.rebuild_pending = false;
  inst.last_rebuild = now;
  host_request_process(inst.host);
}

ParamMap param_map_from_instance(const PluginInstance& inst) {
  ParamMap map;
  const auto& params = inst.table->params;
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].tag != ParamTag::Device) continue;
    map.emplace(params[i].name, inst.shared->live_value(i));
  }
  if (inst.hooks->extra_params) inst.hooks->extra_params(map);
  return map;
}

void keep_kind_tables(PluginInstance& inst) {
  if (!inst.hooks->keep_alive) return;
  keep_and_trim(inst, param_map_from_instance(inst));
}

}  // namespace vq
