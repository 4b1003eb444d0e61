// Parameter and note events of one block, MIDI learn and controller bindings, reports to the host, and
// the params extension (count, info, values, texts, flush).
#include "clap-plugins/src/events.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/param_table.h"
#include "engine/util/saturate.h"
#include "engine/util/text.h"
#include "platform/c_locale.h"

namespace vq {

namespace {

constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kNoteOffStatus = 0x80;

// A note off, a note on of velocity 0, the sustain pedal's release, all sound off or all notes off.
bool ends_sound(const BlockEvent& e) {
  switch (e.status & 0xF0) {
    case kNoteOffStatus:
      return true;
    case kNoteOnStatus:
      return e.data2 == 0;
    case 0xB0:
      return (e.data1 == 64 && e.data2 < 64) || e.data1 == 120 || e.data1 == 123;
    default:
      return false;
  }
}

int32_t& note_id_of(ProcessingState& ps, unsigned channel, unsigned key) {
  return ps.key_note_ids[static_cast<size_t>(channel & 0x0F) * 128 + (key & 0x7F)];
}

void track_sounding(ProcessingState& ps, const BlockEvent& e) {
  std::array<uint64_t, 2>& keys = ps.sounding_keys[e.status & 0x0F];
  const uint64_t bit = uint64_t{1} << (e.data1 & 63);
  switch (e.status & 0xF0) {
    case kNoteOnStatus:
      if (e.data2 != 0) {
        keys[e.data1 >> 6 & 1] |= bit;
        note_id_of(ps, e.status, e.data1) = -1;
        break;
      }
      [[fallthrough]];
    case kNoteOffStatus:
      keys[e.data1 >> 6 & 1] &= ~bit;
      break;
    case 0xB0:
      if (e.data1 == 120 || e.data1 == 123) keys = {};
      break;
    default:
      break;
  }
}

// A full list drops what comes, but for an event that ends sound: dropped, it would leave notes sounding,
// so it takes the place of the latest event that ends none (a note on then never starts, a controller
// move is lost). The events keep their time order, since the new one is the latest. The list's tail of
// such events is counted, so that a host's flood costs each event one look, not one of the list.
void push_block_event(ProcessingState& ps, InstanceShared& shared, const BlockEvent& ev) {
  track_sounding(ps, ev);
  if (ps.block_events.push(ev)) return;
  shared.count_dropped();
  if (!ends_sound(ev)) return;
  FixedList<BlockEvent>& list = ps.block_events;
  size_t i = list.size() - std::min(ps.ending_tail, list.size());
  while (i > 0 && ends_sound(list[i - 1])) --i;
  if (i == 0) {
    ps.ending_tail = list.size();
    return;
  }
  for (size_t j = i; j < list.size(); ++j) list[j - 1] = list[j];
  list.truncate(list.size() - 1);
  (void)list.push(ev);
  ps.ending_tail = list.size() - (i - 1);
}

void push_change(ProcessingState& ps, InstanceShared& shared, double v, uint32_t offset, uint32_t index) {
  if (ps.changes.push(ParamChange{v, offset, index})) return;
  shared.count_dropped();
  ps.changes_overflowed = true;
}

// Whether `later`, an event of the same block, leaves `earlier` nothing to do: a note on is spent by any
// later event of its key, a note off by a later note off.
bool spends(const BlockEvent& later, const BlockEvent& earlier) {
  const bool same_key = (later.status & 0x0F) == (earlier.status & 0x0F) && later.data1 == earlier.data1;
  return same_key && ((earlier.status & 0xF0) == kNoteOnStatus || (later.status & 0xF0) != kNoteOnStatus);
}

// A panel note for the first block, while the host is not processing. A full list keeps what still
// matters of each key: nothing sounds until that block, so spent events go (an off before the key's
// last on stays, to end what sounded before). A note off then takes the place of the oldest note on if
// it must: dropped, it would leave its note sounding, while a note on left out never starts. Audio
// thread or flush; no allocation.
void hold_note(FixedList<BlockEvent>& held, const BlockEvent& note) {
  if (held.push(note)) return;
  size_t kept = 0;
  for (size_t i = 0; i < held.size(); ++i) {
    bool spent = spends(note, held[i]);
    for (size_t j = i + 1; j < held.size() && !spent; ++j) spent = spends(held[j], held[i]);
    if (!spent) held[kept++] = held[i];
  }
  held.truncate(kept);
  if (held.push(note) || (note.status & 0xF0) == kNoteOnStatus) return;
  for (size_t i = 0; i < held.size(); ++i) {
    if ((held[i].status & 0xF0) != kNoteOnStatus) continue;
    for (size_t j = i + 1; j < held.size(); ++j) held[j - 1] = held[j];
    held.truncate(held.size() - 1);
    (void)held.push(note);
    return;
  }
}

// Pops the editor's events and hands `take` those a state load has not replaced. The values the editor
// queued before the load are dropped: the load set the live values after them, and neither the device
// nor the host may have them back. Their gestures stay whole: a begin queued before the load waits for
// its end, and both go when that end came before the load too; a gesture still open at the load has its
// begin go out before the first later event. Notes are never dropped. `withheld` holds one index per
// parameter. No allocation.
template <typename Take>
void pop_editor_events(RingReceiver<ParamEvent>& ring, const InstanceShared& shared,
                       FixedList<uint32_t>& withheld, Take&& take) {
  const auto release_withheld = [&] {
    for (size_t i = 0; i < withheld.size(); ++i) {
      ParamEvent begin;
      begin.type = ParamEvent::GestureBegin;
      begin.index = withheld[i];
      take(begin);
    }
    withheld.clear();
  };
  ParamEvent ev;
  for (;;) {
    const uint64_t at = ring.popped();
    if (!ring.try_pop(ev)) break;
    if (at >= shared.loaded_over_editor.load(std::memory_order_acquire) || ev.type > ParamEvent::GestureEnd) {
      if (ev.type <= ParamEvent::GestureEnd) release_withheld();
      take(ev);
      continue;
    }
    if (ev.type == ParamEvent::GestureBegin) {
      if (!withheld.push(ev.index)) take(ev);
    } else if (ev.type == ParamEvent::GestureEnd) {
      size_t i = 0;
      while (i < withheld.size() && withheld[i] != ev.index) ++i;
      if (i == withheld.size()) {
        take(ev);  // its begin went out before the load
        continue;
      }
      withheld[i] = withheld[withheld.size() - 1];
      withheld.truncate(withheld.size() - 1);
    }
  }
  release_withheld();
}

void drain_editor_events(ProcessingState& ps, InstanceShared& shared, RingReceiver<ParamEvent>& ring,
                         const clap_output_events_t* out, bool processing) {
  const ParamTable& table = *ps.table;
  const auto count = static_cast<uint32_t>(table.params.size());
  const bool report = out && out->try_push;
  pop_editor_events(ring, shared, ps.withheld_gestures, [&](ParamEvent ev) {
    switch (ev.type) {
      case ParamEvent::SetValue:
        if (ev.index < count) {
          ev.value = param_clamp(table, ev.index, ev.value);
          shared.set_live(ev.index, ev.value);
          push_change(ps, shared, ev.value, 0, ev.index);
        }
        break;
      case ParamEvent::NoteOn:
      case ParamEvent::PadOn:
      case ParamEvent::NoteOff: {
        BlockEvent note;
        note.offset = 0;
        note.data1 = std::min<uint8_t>(ev.data1, 127);
        const auto channel = static_cast<uint8_t>(ev.index & 0x0F);
        if (ev.type != ParamEvent::NoteOff) {
          note.status = static_cast<uint8_t>(kNoteOnStatus | channel);
          note.data2 = std::clamp<uint8_t>(ev.data2, 1, 127);
          note.pad = ev.type == ParamEvent::PadOn;
        } else {
          note.status = static_cast<uint8_t>(kNoteOffStatus | channel);
          note.data2 = 0;
        }
        note.length = 3;
        if (processing)
          push_block_event(ps, shared, note);
        else
          hold_note(ps.held_notes, note);
        break;
      }
      default:
        break;
    }
    if (report && ev.type <= ParamEvent::GestureEnd) push_output_event(out, table, ev);
  });
}

void handle_control_change(ProcessingState& ps, InstanceShared& shared, const clap_host_t* host,
                           const clap_output_events_t* out, uint32_t offset, uint8_t status, uint8_t c,
                           uint8_t value, bool processing) {
  const ParamTable& table = *ps.table;
  if (c <= 119) {
    const uint32_t learn = shared.learning.exchange(0, std::memory_order_acq_rel);
    if (learn != 0) {
      for (size_t k = 0; k < kMidiCcSlots; ++k) {
        if (k != c && shared.cc_map[k].load(std::memory_order_relaxed) == learn)
          shared.cc_map[k].store(0, std::memory_order_relaxed);
      }
      shared.cc_map[c].store(learn, std::memory_order_relaxed);
      shared.raise(InstanceShared::MIDI_LEARNED);
      host_request_callback(host);
      return;
    }
    const uint32_t bound = shared.cc_map[c].load(std::memory_order_relaxed);
    if (bound != 0 && bound - 1 < table.params.size()) {
      const uint32_t index = bound - 1;
      const double v = param_clamp(table, index, param_from_midi(table, index, value));
      shared.set_live(index, v);
      push_change(ps, shared, v, offset, index);
      report_value(out, table, index, v);
      return;
    }
  }
  if (processing) push_block_event(ps, shared, BlockEvent{offset, status, c, value, 3});
}

// A host's note off or choke with -1 for its key or its channel: a note off for each sounding key it
// matches (and, when it names a note id, whose latest note on had that id), channel by channel and key by
// key upwards. A choke ends its notes as a note off does.
void end_matching_notes(ProcessingState& ps, InstanceShared& shared, uint32_t offset, int key, int channel,
                        int32_t note_id, int velocity) {
  if (key < -1 || key > 127) return;
  const int first = channel == -1 ? 0 : std::clamp(channel, 0, 15);
  const int last = channel == -1 ? 15 : first;
  for (int c = first; c <= last; ++c) {
    for (unsigned word = 0; word < 2; ++word) {
      uint64_t keys = ps.sounding_keys[c][word];
      if (key != -1) keys &= static_cast<unsigned>(key) >> 6 == word ? uint64_t{1} << (key & 63) : 0;
      for (; keys != 0; keys &= keys - 1) {
        const unsigned k = word * 64 + static_cast<unsigned>(std::countr_zero(keys));
        if (note_id != -1 && note_id_of(ps, static_cast<unsigned>(c), k) != note_id) continue;
        BlockEvent off;
        off.offset = offset;
        off.status = static_cast<uint8_t>(kNoteOffStatus + c);
        off.data1 = static_cast<uint8_t>(k);
        off.data2 = static_cast<uint8_t>(velocity);
        off.length = 3;
        push_block_event(ps, shared, off);
      }
    }
  }
}

// Outside process (a flush) only values count: notes and other MIDI there are never played, so they
// must not touch the record of sounding keys either (a flushed note off left a later "all notes off"
// nothing to end, and the note rang on).
void drain_host_events(ProcessingState& ps, InstanceShared& shared, const clap_host_t* host,
                       const clap_input_events_t* in, uint32_t frames, const clap_output_events_t* out,
                       bool processing) {
  if (!in || !in->size || !in->get) return;
  const ParamTable& table = *ps.table;
  const uint32_t last = frames > 0 ? frames - 1 : 0;
  const uint32_t n = in->size(in);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_header_t* h = in->get(in, i);
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    const uint32_t offset = std::min(h->time, last);
    switch (h->type) {
      case CLAP_EVENT_NOTE_ON:
      case CLAP_EVENT_NOTE_OFF:
      case CLAP_EVENT_NOTE_CHOKE: {
        if (!processing || h->size < sizeof(clap_event_note_t)) break;
        const auto* e = reinterpret_cast<const clap_event_note_t*>(h);
        const int v = std::clamp(round_saturate<int>(e->velocity * 127.0), 0, 127);
        if (h->type != CLAP_EVENT_NOTE_ON && (e->key == -1 || e->channel == -1)) {
          end_matching_notes(ps, shared, offset, e->key, e->channel, e->note_id, v);
          break;
        }
        if (e->key < 0 || e->key > 127) break;
        const int channel = std::clamp<int>(e->channel, 0, 15);
        BlockEvent be;
        be.offset = offset;
        be.data1 = static_cast<uint8_t>(e->key);
        be.length = 3;
        if (h->type == CLAP_EVENT_NOTE_ON) {
          be.status = static_cast<uint8_t>(kNoteOnStatus + channel);
          be.data2 = static_cast<uint8_t>(std::max(v, 1));
        } else {
          be.status = static_cast<uint8_t>(kNoteOffStatus + channel);
          be.data2 = static_cast<uint8_t>(v);
        }
        push_block_event(ps, shared, be);
        if (h->type == CLAP_EVENT_NOTE_ON)
          note_id_of(ps, static_cast<unsigned>(channel), be.data1) = e->note_id;
        break;
      }
      case CLAP_EVENT_PARAM_VALUE: {
        if (h->size < sizeof(clap_event_param_value_t) || table.by_id.empty()) break;
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
        const auto it = table.by_id.find(e->param_id);
        if (it == table.by_id.end()) break;
        const double v = param_clamp(table, it->second, e->value);
        shared.set_live(it->second, v);
        push_change(ps, shared, v, offset, it->second);
        break;
      }
      case CLAP_EVENT_MIDI: {
        if (h->size < sizeof(clap_event_midi_t)) break;
        const auto* e = reinterpret_cast<const clap_event_midi_t*>(h);
        const uint8_t status = e->data[0];
        // Data bytes carry 7 bits; a stray high bit from the host never reaches a device.
        const auto d1 = static_cast<uint8_t>(e->data[1] & 0x7F);
        const auto d2 = static_cast<uint8_t>(e->data[2] & 0x7F);
        switch (status >> 4) {
          case 0x8:
          case 0x9:
          case 0xA:
          case 0xE:
            if (processing) push_block_event(ps, shared, BlockEvent{offset, status, d1, d2, 3});
            break;
          case 0xC:
          case 0xD:
            if (processing) push_block_event(ps, shared, BlockEvent{offset, status, d1, d2, 2});
            break;
          case 0xB:
            handle_control_change(ps, shared, host, out, offset, status, d1, d2, processing);
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
}

bool apply_changes_all(ProcessingState& ps) {
  bool declined = false;
  for (size_t i = 0; i < ps.changes.size(); ++i)
    declined |= apply_param(ps, ps.changes[i].index, ps.changes[i].value);
  return declined;
}

}  // namespace

void drain_param_events(ProcessingState& ps, InstanceShared& shared, const clap_host_t* host,
                        const clap_input_events_t* in, uint32_t frames, RingReceiver<ParamEvent>& ring,
                        const clap_output_events_t* out, bool processing) {
  clear_block_lists(ps);
  if (processing) {
    for (size_t i = 0; i < ps.held_notes.size(); ++i) push_block_event(ps, shared, ps.held_notes[i]);
    ps.held_notes.clear();
  }
  drain_editor_events(ps, shared, ring, out, processing);
  drain_host_events(ps, shared, host, in, frames, out, processing);
}

bool apply_param(ProcessingState& ps, uint32_t index, double value) {
  if (index >= ps.table->params.size() || !ps.running || !ps.running->device) return false;
  const ParamInfo& info = ps.table->params[index];
  if (info.tag == ParamTag::Shell) {
    ps.running->external_sidechain = value >= 0.5;
    return false;
  }
  ps.running->put(info.device_index, value);
  if (info.needs_main_thread || ps.takes_setup_message) {
    ps.prepare_requested = true;
    return false;
  }
  return !ps.running->device->set_param(info.device_index, value);
}

void sync_slot_to_live(ProcessingState& ps, const InstanceShared& shared) {
  if (!ps.running || !ps.running->device) return;
  DeviceSlot& slot = *ps.running;
  bool declined = false;
  const size_t count = ps.table->params.size();
  for (size_t j = 0; j < count; ++j) {
    const ParamInfo& info = ps.table->params[j];
    const double v = shared.live_value(j);
    bool differs;
    if (info.tag == ParamTag::Shell) {
      differs = !(v == (slot.external_sidechain ? 1.0 : 0.0));
    } else {
      differs = info.device_index < slot.values.size() && !(slot.values[info.device_index] == v);
    }
    if (differs) declined |= apply_param(ps, static_cast<uint32_t>(j), v);
  }
  if (declined) slot.give_all();
}

void clear_block_lists(ProcessingState& ps) {
  ps.changes.clear();
  ps.block_events.truncate(ps.carried_events);
  ps.ending_tail = 0;
}

void catch_up_refused_changes(ProcessingState& ps, const InstanceShared& shared) {
  if (!ps.changes_overflowed) return;
  ps.changes_overflowed = false;
  sync_slot_to_live(ps, shared);
}

void poll_device_latency(ProcessingState& ps) {
  if (!ps.running || !ps.running->device) return;
  const uint32_t now = ps.running->device->latency();
  if (now == ps.reported_latency || ps.shared->raised(InstanceShared::LATENCY_CHANGED)) return;
  ps.shared->latency.store(now, std::memory_order_release);
  ps.shared->raise(InstanceShared::LATENCY_CHANGED);
  host_request_callback(ps.host);
}

void push_output_event(const clap_output_events_t* out, const ParamTable& table, const ParamEvent& ev,
                       uint32_t time) {
  if (!out || !out->try_push || ev.type > ParamEvent::GestureEnd || ev.index >= table.params.size()) return;
  const clap_id id = table.params[ev.index].id;
  if (ev.type == ParamEvent::SetValue) {
    clap_event_param_value_t e{};
    e.header.size = sizeof(e);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = id;
    e.cookie = nullptr;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = ev.value;
    out->try_push(out, &e.header);
    return;
  }
  clap_event_param_gesture_t e{};
  e.header.size = sizeof(e);
  e.header.time = time;
  e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  e.header.type =
      ev.type == ParamEvent::GestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
  e.header.flags = 0;
  e.param_id = id;
  out->try_push(out, &e.header);
}

void take_device_changes(ProcessingState& ps, const clap_output_events_t* out, uint32_t p, uint32_t n) {
  DeviceSlot& slot = *ps.running;
  const ParamTable& table = *ps.table;
  uint64_t row = 0;
  double value = 0.0;
  uint32_t frame = 0;
  while (slot.device->take_own_change(row, value, frame)) {
    for (uint32_t i = 0; i < table.params.size(); ++i) {
      const ParamInfo& info = table.params[i];
      if (info.tag != ParamTag::Device || info.device_index != row) continue;
      const double v = param_clamp(table, i, value);
      slot.put(info.device_index, v);
      ps.shared->set_live(i, v);
      report_value(out, table, i, v, p + std::min(frame, n > 0 ? n - 1 : 0));
      break;
    }
  }
}

// [SECTION] params extension

namespace {

uint32_t params_count(const clap_plugin_t* plugin) {
  const PluginInstance* inst = instance_of(plugin);
  return inst ? static_cast<uint32_t>(inst->table->params.size()) : 0;
}

bool params_get_info(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst || !info) return false;
  return param_fill_info(*inst->table, index, info);
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
  const PluginInstance* inst = instance_of(plugin);
  if (!inst || !out) return false;
  const auto index = inst->table->index_of_id(id);
  if (!index) return false;
  *out = inst->shared->live_value(*index);
  return true;
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer,
                          uint32_t capacity) {
  const CLocaleScope c_numbers;
  const PluginInstance* inst = instance_of(plugin);
  if (!inst) return false;
  const auto index = inst->table->index_of_id(id);
  if (!index || !buffer || capacity == 0) return false;
  copy_text_cut(param_value_text(*inst->table, *index, value), buffer, capacity);
  return true;
}

bool params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* out) {
  const CLocaleScope c_numbers;
  const PluginInstance* inst = instance_of(plugin);
  if (!inst) return false;
  const auto index = inst->table->index_of_id(id);
  if (!index || !text || !out) return false;
  const std::string_view s(text);
  if (!is_valid_utf8(s)) return false;
  const auto v = param_text_value(*inst->table, *index, s);
  if (!v) return false;
  *out = *v;
  return true;
}

void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return;
  InstanceShared& shared = *inst->shared;
  const ParamTable& table = *inst->table;
  if (shared.active.load(std::memory_order_acquire)) {
    if (!inst->processing) return;
    ProcessingState& ps = *inst->processing;
    drain_param_events(ps, shared, inst->host, in, 1, inst->param_events_rx, out, false);
    // Drained: what the editor owes fits now. The main thread sends it (this is the audio thread, and
    // the ring has one producer), and the next block or flush takes it out.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (shared.raised(InstanceShared::WRITES_OWED) && shared.raise_new(InstanceShared::OWED_CALLBACK))
      host_request_callback(inst->host);
    if (shared.raised(InstanceShared::RESYNC_PARAMS) &&
        (shared.flags.fetch_and(~InstanceShared::RESYNC_PARAMS, std::memory_order_acq_rel) &
         InstanceShared::RESYNC_PARAMS))
      sync_slot_to_live(ps, shared);
    if (apply_changes_all(ps) && ps.running) ps.running->give_all();
    catch_up_refused_changes(ps, shared);
    // Before the first frame after an activation or a reset, a flush's values are where it starts.
    if (ps.fresh && !ps.changes.empty() && ps.running && ps.running->device) ps.running->device->settle();
    if (ps.prepare_requested) {
      ps.prepare_requested = false;
      if (shared.raise_new(InstanceShared::PREPARE)) host_request_callback(inst->host);
    }
    poll_device_latency(ps);
    return;
  }
  // Inactive, on the main thread: report the editor's changes and take the host's values.
  FixedList<uint32_t> withheld(table.params.size());
  const auto report_editor = [&] {
    pop_editor_events(inst->param_events_rx, shared, withheld, [&](const ParamEvent& ev) {
      if (ev.type <= ParamEvent::GestureEnd) push_output_event(out, table, ev);
    });
  };
  report_editor();
  if (shared.raised(InstanceShared::WRITES_OWED)) {
    (void)send_owed_writes(*inst, inst->editor == nullptr);
    report_editor();
  }
  if (!in || !in->size || !in->get) return;
  const uint32_t n = in->size(in);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_header_t* h = in->get(in, i);
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
    if (h->size < sizeof(clap_event_param_value_t)) continue;
    const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
    const auto index = table.index_of_id(e->param_id);
    if (index) shared.set_live(*index, param_clamp(table, *index, e->value));
  }
}

}  // namespace

const clap_plugin_params_t kParamsExtension = {params_count,         params_get_info,      params_get_value,
                                               params_value_to_text, params_text_to_value, params_flush};

}  // namespace vq
