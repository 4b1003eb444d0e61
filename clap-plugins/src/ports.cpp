// Audio ports, note ports, latency, tail and render mode: what the instance tells the host about itself.
#include <cstdint>
#include <cstring>
#include <limits>

#include "clap-plugins/src/instance.h"

namespace vq {

namespace {

// Answers the host's questions about ports, latency and tail from the instance's row, hooks and
// shared state, and takes its render mode changes. The host reaches these functions through the
// tables at the end. Where a function needs the instance, it resolves the plugin pointer first and
// answers 0 or false without one. A render mode change stores the mode and swaps the device, and a
// failed swap stays pending for the main-thread callback.
constexpr clap_id kInvalidId = std::numeric_limits<uint32_t>::max();
// CLAP reads a tail of INT32_MAX or more as infinite.
constexpr uint32_t kInfiniteTail = 2147483647;

// Copying at most capacity - 1 bytes into a zeroed buffer keeps the last byte 0, so a longer name
// is cut but still terminated. The capacity must be at least 1.
void copy_name(char* dst, size_t capacity, const char* name) {
  std::memset(dst, 0, capacity);
  std::strncpy(dst, name, capacity - 1);
}

// An effect with an external sidechain counts 1 + 1 = 2 inputs and one output; a note effect has
// no audio output.
uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst) return 0;
  const RowKind kind = inst->row->kind;
  if (is_input)
    return (kind == RowKind::AudioEffect ? 1u : 0u) + (has_external_sidechain(*inst->row) ? 1u : 0u);
  return kind == RowKind::NoteEffect ? 0u : 1u;
}

bool audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst || !info || index >= audio_ports_count(plugin, is_input)) return false;
  const RowKind kind = inst->row->kind;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  if (is_input) {
    // The sidechain is input 1 for effects; a row without a main input has no sidechain in the table.
    const bool main = kind == RowKind::AudioEffect && index == 0;
    if (main) {
      info->id = 0;
      copy_name(info->name, sizeof(info->name), "Input");
      info->flags = CLAP_AUDIO_PORT_IS_MAIN;
      // Input 0 and output 0 name each other as a pair, so the host may pass one buffer for both.
      info->in_place_pair = 0;
    } else {
      // instance_process finds the second input by its position, 1, so the order reported here
      // must match.
      info->id = 1;
      const char* name = inst->hooks->second_input_name;
      copy_name(info->name, sizeof(info->name), name != nullptr ? name : "Sidechain");
      info->flags = 0;
      info->in_place_pair = kInvalidId;
    }
    return true;
  }
  info->id = 0;
  copy_name(info->name, sizeof(info->name), "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->in_place_pair = kind == RowKind::AudioEffect ? 0 : kInvalidId;
  return true;
}

uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst) return 0;
  if (is_input) return 1;
  return inst->row->kind == RowKind::NoteEffect ? 1u : 0u;
}

bool note_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst || !info || index != 0) return false;
  const RowKind kind = inst->row->kind;
  if (is_input) {
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    const bool midi = kind == RowKind::AudioEffect && !inst->hooks->plays_notes;
    copy_name(info->name, sizeof(info->name), midi ? "MIDI" : "Notes");
    return true;
  }
  if (kind != RowKind::NoteEffect) return false;
  info->id = 0;
  // The output offers raw MIDI alone because send_midi pushes nothing but CLAP_EVENT_MIDI events.
  info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
  copy_name(info->name, sizeof(info->name), "Chords");
  return true;
}

uint32_t latency_get(const clap_plugin_t* plugin) {
  const PluginInstance* inst = instance_of(plugin);
  return inst ? inst->shared->latency.load(std::memory_order_acquire) : 0;
}

uint32_t tail_get(const clap_plugin_t* plugin) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst) return 0;
  return inst->row->kind == RowKind::NoteEffect ? 0u : kInfiniteTail;
}

bool render_has_hard_realtime_requirement(const clap_plugin_t*) { return false; }

bool render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return false;
  // Any mode other than CLAP_RENDER_OFFLINE counts as realtime.
  return instance_set_render_mode(*inst, mode == CLAP_RENDER_OFFLINE);
}

}  // namespace

bool instance_set_render_mode(PluginInstance& inst, bool offline) {
  if (offline == inst.offline) return true;
  // Stored before the swap, since swap_device_slot is given only inst, and kept if the swap fails.
  inst.offline = offline;
  if (swap_device_slot(inst)) {
    // A swap that succeeds also settles one left pending by an earlier failure.
    inst.swap_pending = false;
    return true;
  }
  // Retried by the main-thread callback, like a state load whose hand-off failed.
  inst.swap_pending = true;
  host_request_callback(inst.host);
  return false;
}

// These tables are filled by position, so the functions must keep the order of CLAP's struct
// members.
const clap_plugin_audio_ports_t kAudioPortsExtension = {audio_ports_count, audio_ports_get};
const clap_plugin_note_ports_t kNotePortsExtension = {note_ports_count, note_ports_get};
const clap_plugin_latency_t kLatencyExtension = {latency_get};
const clap_plugin_tail_t kTailExtension = {tail_get};
const clap_plugin_render_t kRenderExtension = {render_has_hard_realtime_requirement, render_set};

}  // namespace vq
