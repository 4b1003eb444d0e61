// The editor port over a plug-in instance.
#include "clap-plugins/gui/instance_store.h"

#include <atomic>

#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/rows.h"
#include "clap-plugins/src/snapshot.h"

namespace vq {

// Answers a panel's calls by forwarding them to the one instance it refers to, and keeps no state
// of its own, so the instance must outlive it. Reads come from the row, the parameter table and
// the shared atomics; value writes, gestures and notes go through the editor-write functions. MIDI
// learn works directly on two shared atomics: `learning` holds the parameter waiting for a
// controller, and `cc_map` holds the parameter bound to each controller slot. Both store the index
// plus one, so that 0 can mean none.
std::string_view InstanceStore::row_id() const { return inst_.row->id; }

// Falls back to the row id when the plug-in has no descriptor or the descriptor has no name.
std::string_view InstanceStore::display_name() const {
  if (inst_.plugin.desc && inst_.plugin.desc->name) return inst_.plugin.desc->name;
  return inst_.row->id;
}

std::string_view InstanceStore::maker_url() const { return kMakerUrl; }

bool InstanceStore::is_effect_row(std::string_view id) const { return vq::is_effect_row(id); }

size_t InstanceStore::param_count() const { return inst_.table->params.size(); }

ParamView InstanceStore::param(size_t index) const {
  const ParamInfo& p = inst_.table->params[index];
  return ParamView{p.name, p.display_name, p.min, p.max, p.step == StepKind::Continuous};
}

std::optional<uint32_t> InstanceStore::param_index(std::string_view name) const {
  return inst_.table->index_of_name(name);
}

double InstanceStore::live_value(uint32_t index) const { return inst_.shared->live_value(index); }

void InstanceStore::write_values(std::span<const ParamWrite> pairs, bool one_shot) {
  set_param_values(inst_, pairs, one_shot);
}

void InstanceStore::begin_gesture(std::string_view name) { vq::begin_gesture(inst_, name); }

void InstanceStore::end_gesture(std::string_view name) { vq::end_gesture(inst_, name); }

bool InstanceStore::send_note_on(uint8_t note, uint8_t velocity, uint8_t channel, bool pad) {
  return audition_note_on(inst_, note, velocity, channel, pad);
}

void InstanceStore::request_process() { host_request_process(inst_.host); }

// Parameter 4 is looked for as 5. The scan runs upward and stops at the first match, so a
// parameter bound to several controllers reports the lowest.
std::optional<uint32_t> InstanceStore::learned_controller(uint32_t index) const {
  const uint32_t k = index + 1;
  for (size_t slot = 0; slot < kMidiCcSlots; ++slot)
    if (inst_.shared->cc_map[slot].load(std::memory_order_relaxed) == k) return static_cast<uint32_t>(slot);
  return std::nullopt;
}

bool InstanceStore::is_learning(uint32_t index) const {
  return inst_.shared->learning.load(std::memory_order_acquire) == index + 1;
}

void InstanceStore::learn(uint32_t index) {
  inst_.shared->learning.store(index + 1, std::memory_order_release);
}

// Clears the wait only if it is still for this parameter: a learn since started for another one
// makes the exchange fail and stays armed.
void InstanceStore::cancel_learn(uint32_t index) {
  uint32_t k = index + 1;
  inst_.shared->learning.compare_exchange_strong(k, 0, std::memory_order_acq_rel);
}

void InstanceStore::forget_controllers(uint32_t index) {
  for (auto& slot : inst_.shared->cc_map) {
    // Set afresh for each slot, because a failed exchange overwrites it with the slot's own value
    // and the next comparison would then match the wrong parameter.
    uint32_t expected = index + 1;
    slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  }
  // The host is told whether or not a slot was cleared, and only if it offers the state extension.
  if (inst_.host && inst_.host_state && inst_.host_state->mark_dirty)
    inst_.host_state->mark_dirty(inst_.host);
}

DeviceSnapshot InstanceStore::snapshot() const { return snapshot_build(inst_); }

void InstanceStore::refresh_snapshot(CachedSnapshot& cache) const { refresh_device_snapshot(inst_, cache); }

uint64_t InstanceStore::state_loads() const { return inst_.state_loads; }

void InstanceStore::apply_snapshot(const DeviceSnapshot& before, DeviceSnapshot after) {
  (void)apply_device_snapshot(inst_, before, std::move(after));
}

double InstanceStore::tempo() const { return inst_.shared->tempo.load(std::memory_order_relaxed); }

double InstanceStore::song_position() const {
  return inst_.shared->song_position.load(std::memory_order_relaxed);
}

double InstanceStore::sample_rate() const { return inst_.sample_rate; }

}  // namespace vq
