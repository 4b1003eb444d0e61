// The plug-in instance: creation, init, activation, deactivation, reset, the extension table and the
// main-thread callback that serves the flag word.
#include "clap-plugins/src/instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/src/descriptors.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/snapshot.h"
#include "clap-plugins/src/state.h"
#include "engine/catalog.h"
#include "engine/factory.h"
#include "platform/c_locale.h"

namespace vq {

InstanceShared::InstanceShared(const ParamTable& table)
    : param_count(table.params.size()), live(new std::atomic<double>[table.params.size() + 1]) {
  for (size_t i = 0; i < param_count; ++i) live[i].store(table.params[i].def, std::memory_order_relaxed);
  for (auto& slot : cc_map) slot.store(0, std::memory_order_relaxed);
}

ProcessingState::ProcessingState(const PluginRow& r, const ParamTable& t, InstanceShared& s,
                                 const clap_host_t* h)
    : row(&r),
      table(&t),
      shared(&s),
      host(h),
      changes(kBlockEventCapacity),
      block_events(kBlockEventCapacity),
      sub_events(kBlockEventCapacity),
      note_output(kBlockEventCapacity),
      held_notes(kHeldNoteCapacity),
      withheld_gestures(t.params.size()),
      retiring_events(kBlockEventCapacity),
      main_left(kMaxSubBlock, 0.0f),
      main_right(kMaxSubBlock, 0.0f),
      sc_left(kMaxSubBlock, 0.0f),
      sc_right(kMaxSubBlock, 0.0f),
      retiring_left(kMaxSubBlock, 0.0f),
      retiring_right(kMaxSubBlock, 0.0f),
      retiring_in_left(kMaxSubBlock, 0.0f),
      retiring_in_right(kMaxSubBlock, 0.0f),
      sidechain_row(has_external_sidechain(r)) {
  key_note_ids.fill(-1);
}

namespace {

// The editor window's tables: "clap.gui" and the timer (or fd) ticks that drive its frames.
const void* editor_gui_extension(const PluginInstance& inst, std::string_view id) {
  (void)inst;
  return editor_extension(id);
}

bool gui_offered_for(std::string_view id) {
  return has_branded_editor(id) || is_effect_row(id) || id.substr(0, 4) == "vlq:";
}

bool op_init(const clap_plugin_t* plugin) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return false;
  (void)builtin_spec(inst->row->id);
  if (inst->hooks->prepare) inst->hooks->prepare();
  const clap_host_t* host = inst->host;
  if (host && host->get_extension) {
    inst->host_latency = static_cast<const clap_host_latency_t*>(host->get_extension(host, CLAP_EXT_LATENCY));
    inst->host_params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    inst->host_state = static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
    inst->host_log = static_cast<const clap_host_log_t*>(host->get_extension(host, CLAP_EXT_LOG));
  }
  inst->takes_setup_message = inst->hooks->setup_message != nullptr;
  inst->device_state = inst->hooks->default_state ? inst->hooks->default_state() : std::nullopt;
  return true;
}

void op_destroy(const clap_plugin_t* plugin) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return;
  // An open editor is closed first: its gestures and held notes are ended before the instance goes.
  editor_release(*inst);
  delete inst;
}

bool op_activate(const clap_plugin_t* plugin, double sample_rate, uint32_t, uint32_t) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return false;
  if (!(sample_rate > 0.0) || !std::isfinite(sample_rate) || sample_rate > kMaxSampleRate) return false;
  inst->sample_rate = sample_rate;
  SlotPtr first = build_device_slot(*inst);
  // A project's values (its state) are where the first block starts: a device's smoothed values were
  // taken to its defaults when its rate was set, and would glide from there (a level loaded at -24 dB
  // played 20 dB loud for the first 50 ms of a bounce).
  first->device->reset();
  const uint32_t latency = first->device->latency();

  auto slot_box = std::make_shared<SlotMailbox>(&inst->shared->mail);
  auto [ret_tx, ret_rx] = make_spsc_ring<SlotPtr>(kDeviceRingCapacity);
  auto [msg_tx, msg_rx] = make_spsc_ring<MessagePtr>(kDeviceRingCapacity, &inst->shared->mail);
  auto [mret_tx, mret_rx] = make_spsc_ring<MessagePtr>(kDeviceRingCapacity);

  auto ps = std::make_unique<ProcessingState>(*inst->row, *inst->table, *inst->shared, inst->host);
  if (inst->hooks->generation) {
    ps->generation_source = &inst->hooks->generation();
    ps->seen_generation = ps->generation_source->load(std::memory_order_acquire);
  }
  if (inst->hooks->main_thread_signal) {
    ps->work_source = &inst->hooks->main_thread_signal();
    // Work that waited while the instance was inactive is looked at once now.
    ps->seen_work = ps->work_source->load(std::memory_order_acquire) - 1;
  }
  ps->running = std::move(first);
  ps->slot_box = slot_box;
  ps->slot_return_tx = std::move(ret_tx);
  ps->message_rx = std::move(msg_rx);
  ps->message_return_tx = std::move(mret_tx);
  ps->position = 0;
  ps->beat_shift = 0;
  ps->beats_next = std::numeric_limits<double>::quiet_NaN();
  ps->sample_rate = static_cast<float>(sample_rate);
  ps->reported_latency = latency;
  ps->takes_setup_message = inst->takes_setup_message;
  ps->carrier_row = inst->hooks->second_input_always_fed;
  ps->output_keys = std::exchange(inst->left_output_keys, {});
  ps->end_output_notes =
      std::any_of(ps->output_keys.begin(), ps->output_keys.end(), [](const auto& k) { return k[0] | k[1]; });

  inst->processing.reset();
  inst->processing = std::move(ps);
  inst->slot_box = std::move(slot_box);
  inst->slot_return_rx = std::move(ret_rx);
  inst->message_tx = std::move(msg_tx);
  inst->message_return_rx = std::move(mret_rx);

  // The device was just built from the present live values, so no catch-up is owed, and no device
  // owed from before: built later, it would only replace this one and cut what it plays.
  inst->shared->clear(InstanceShared::LATENCY_CHANGED | InstanceShared::PREPARE |
                      InstanceShared::REAPPLY_PARAMS | InstanceShared::RESYNC_PARAMS);
  inst->restart_requested = false;
  inst->swap_pending = false;
  inst->rebuild_pending = false;
  inst->shared->latency.store(latency, std::memory_order_release);
  const bool moved = latency != std::exchange(inst->latency_told, latency);
  inst->shared->active.store(true, std::memory_order_release);
  if (moved && inst->host && inst->host_latency && inst->host_latency->changed)
    inst->host_latency->changed(inst->host);
  // What the kind does on the main thread is done here too: a host may never serve the callback it is
  // asked for, and work a new device waits for (a record its state shares with another instance) would
  // wait for good.
  serve_kind_work(*inst);
  return true;
}

void op_deactivate(const clap_plugin_t* plugin) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return;
  inst->shared->active.store(false, std::memory_order_release);
  // No block comes to end them in: the next activation's first block does.
  if (inst->processing) inst->left_output_keys = inst->processing->output_keys;
  inst->processing.reset();
  inst->slot_box.reset();
  inst->slot_return_rx.reset();
  inst->message_tx.reset();
  inst->message_return_rx.reset();
}

bool op_start_processing(const clap_plugin_t*) { return true; }
void op_stop_processing(const clap_plugin_t*) {}

void op_reset(const clap_plugin_t* plugin) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst || !inst->processing) return;
  ProcessingState& ps = *inst->processing;
  if (ps.running && ps.running->device) ps.running->device->reset();
  ps.fresh = true;
  // A note effect's reset forgets its notes: what it sent on ends with the next block.
  if (ps.row->kind == RowKind::NoteEffect) ps.end_output_notes = true;
  // The keys the host holds stay as they are: its note off that names no key still ends them (a device
  // may keep its held notes through a reset).
  for (auto& r : ps.retiring) {
    if (!r.slot) continue;
    if (!ps.slot_return_tx.try_push(std::move(r.slot))) (void)r.slot.release();  // never freed here
    r.slot.reset();
    r.age = 0;
    r.silent = 0;
  }
}

const void* op_get_extension(const clap_plugin_t* plugin, const char* id) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst || !id) return nullptr;
  return instance_get_extension(*inst, id);
}

void op_on_main_thread(const clap_plugin_t* plugin) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return;
  InstanceShared& sh = *inst->shared;
  if (inst->swap_pending) inst->swap_pending = !swap_device_slot(*inst);

  const uint32_t raised = sh.flags.load(std::memory_order_acquire);
  if (raised & InstanceShared::MIDI_LEARNED) {
    sh.clear(InstanceShared::MIDI_LEARNED);
    if (inst->host && inst->host_state && inst->host_state->mark_dirty)
      inst->host_state->mark_dirty(inst->host);
  }
  if (raised & InstanceShared::RETURNS_WAITING) {
    sh.clear(InstanceShared::RETURNS_WAITING);
    free_returned_slots(*inst);
    MessagePtr msg;
    while (inst->message_return_rx.try_pop(msg)) msg.reset();
  }
  if (raised & InstanceShared::PREPARE) {
    sh.clear(InstanceShared::PREPARE);
    if (inst->takes_setup_message) {
      const ParamMap map = param_map_from_instance(*inst);
      MessagePtr msg = inst->hooks->setup_message(map, inst->device_state);
      if (msg && inst->message_tx) {
        if (!inst->message_tx.try_push(std::move(msg))) sh.raise(InstanceShared::PREPARE);
      }
      // A message that could not be handed over is destroyed here, on the main thread.
    } else {
      keep_kind_tables(*inst);
      sh.raise(InstanceShared::REAPPLY_PARAMS);
    }
    host_request_process(inst->host);
  }
  if (raised & InstanceShared::KIT_CHANGED) {
    sh.clear(InstanceShared::KIT_CHANGED);
    // Every instance of the kind takes it, playing or not: what sounds fades out beneath the new device
    // instead of stopping with a click.
    if (!swap_device_slot(*inst, /*crossfade=*/true)) {
      sh.raise(InstanceShared::KIT_CHANGED);
      host_request_callback(inst->host);
    }
  }
  if (raised & InstanceShared::KIND_WORK) {
    sh.clear(InstanceShared::KIND_WORK);
    serve_kind_work(*inst);
  }
  if (raised & InstanceShared::OWED_CALLBACK) {
    sh.clear(InstanceShared::OWED_CALLBACK);
    // An open editor ends its own gestures at its frames; without one, the ones still open are owed.
    (void)send_owed_writes(*inst, inst->editor == nullptr);
  }
  // Inactive, the next activation tells the host; a restart asked now could have it activate us.
  if ((raised & InstanceShared::LATENCY_CHANGED) && sh.active.load(std::memory_order_acquire)) {
    if (inst->host && !inst->restart_requested) {
      inst->restart_requested = true;
      host_request_restart(inst->host);
    }
  }
}

clap_process_status op_process(const clap_plugin_t* plugin, const clap_process_t* process) {
  return instance_process(plugin, process);
}

}  // namespace

PluginInstance::PluginInstance(const clap_host_t* h, size_t index)
    : row(&plugin_rows()[index]),
      row_index(index),
      table(&param_tables()[index]),
      host(h),
      shared(std::make_shared<InstanceShared>(param_tables()[index])),
      hooks(&kind_hooks(plugin_rows()[index].id)),
      device_maker([](std::string_view kind) { return make_device(kind); }) {
  auto [tx, rx] = make_spsc_ring<ParamEvent>(kParamEventRingCapacity, &shared->mail);
  param_events_tx = std::move(tx);
  param_events_rx = std::move(rx);
  editor_writes.open_gestures.assign(table->params.size(), 0);
  plugin.desc = row_descriptor(index);
  plugin.plugin_data = this;
  plugin.init = op_init;
  plugin.destroy = op_destroy;
  plugin.activate = op_activate;
  plugin.deactivate = op_deactivate;
  plugin.start_processing = op_start_processing;
  plugin.stop_processing = op_stop_processing;
  plugin.reset = op_reset;
  plugin.process = op_process;
  plugin.get_extension = op_get_extension;
  plugin.on_main_thread = op_on_main_thread;
}

PluginInstance::~PluginInstance() {
  shared->active.store(false, std::memory_order_release);
  processing.reset();
}

void serve_kind_work(PluginInstance& inst) {
  if (inst.hooks->main_thread) {
    const DeviceSnapshot before = snapshot_build(inst);
    DeviceSnapshot after = before;
    inst.hooks->main_thread(inst.shared->tap.load(), after);
    (void)apply_device_snapshot(inst, before, std::move(after));
    // Now, as a landed result is: held back for a drag's pace, with no editor open nothing built it.
    rebuild_if_pending(inst, true);
  }
  land_kind_result(inst);
}

void land_kind_result(PluginInstance& inst) {
  if (!inst.hooks->land) return;
  std::optional<std::string> landed = inst.hooks->land(inst.device_state);
  if (!landed || landed == inst.device_state) return;
  inst.device_state = std::move(landed);
  ++inst.generation;
  inst.rebuild_pending = true;
  if (inst.host && inst.host_state && inst.host_state->mark_dirty) inst.host_state->mark_dirty(inst.host);
  rebuild_if_pending(inst, true);
}

PluginInstance* instance_of(const clap_plugin_t* plugin) {
  if (!plugin || !plugin->plugin_data || plugin->init != op_init) return nullptr;
  return static_cast<PluginInstance*>(plugin->plugin_data);
}

const clap_plugin_t* instance_create(const clap_host_t* host, size_t row_index) {
  if (!host || row_index >= plugin_rows().size()) return nullptr;
  auto* inst = new PluginInstance(host, row_index);
  return &inst->plugin;
}

void host_log_error(const PluginInstance& inst, const std::string& sentence) {
  const std::string text = plugin_id(*inst.row) + ": " + sentence;
  if (inst.host && inst.host_log && inst.host_log->log)
    inst.host_log->log(inst.host, CLAP_LOG_ERROR, text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void host_request_callback(const clap_host_t* host) {
  if (host && host->request_callback) host->request_callback(host);
}
void host_request_process(const clap_host_t* host) {
  if (host && host->request_process) host->request_process(host);
}
void host_request_restart(const clap_host_t* host) {
  if (host && host->request_restart) host->request_restart(host);
}

const void* instance_get_extension(const PluginInstance& inst, const char* id) {
  if (!id) return nullptr;
  const std::string_view ext(id);
  if (ext == "clap.gui" || ext == CLAP_EXT_TIMER_SUPPORT || ext == CLAP_EXT_POSIX_FD_SUPPORT)
    return gui_offered_for(inst.row->id) ? editor_gui_extension(inst, ext) : nullptr;
  if (ext == CLAP_EXT_TAIL) return &kTailExtension;
  if (ext == CLAP_EXT_STATE) return &kStateExtension;
  if (ext == CLAP_EXT_PARAMS) return &kParamsExtension;
  if (ext == CLAP_EXT_RENDER) return &kRenderExtension;
  if (ext == CLAP_EXT_LATENCY) return &kLatencyExtension;
  if (ext == CLAP_EXT_NOTE_PORTS) return &kNotePortsExtension;
  if (ext == CLAP_EXT_AUDIO_PORTS)
    return inst.row->kind == RowKind::NoteEffect ? nullptr : &kAudioPortsExtension;
  return nullptr;
}

}  // namespace vq
