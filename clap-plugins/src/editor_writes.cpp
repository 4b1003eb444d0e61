// The editor's parameter writes, gestures and note auditions.
#include "clap-plugins/src/editor_writes.h"

#include <algorithm>
#include <atomic>

#include "clap-plugins/src/instance.h"

namespace vq {

namespace {

// Pushes one event; a full ring drops it and reports false.
bool push(PluginInstance& inst, uint8_t type, uint32_t index, double value, uint8_t d1 = 0, uint8_t d2 = 0) {
  ParamEvent ev;
  ev.type = type;
  ev.index = index;
  ev.value = value;
  ev.data1 = d1;
  ev.data2 = d2;
  return inst.param_events_tx.try_push(ev);
}

void request_flush(PluginInstance& inst) {
  if (inst.host && inst.host_params && inst.host_params->request_flush)
    inst.host_params->request_flush(inst.host);
}

// An event the full ring refused. The live values are already stored: the audio thread catches the device
// up, the host rereads them, and a flush lets a host that is not processing drain the ring.
void catch_up_lost_values(PluginInstance& inst) {
  inst.shared->raise(InstanceShared::RESYNC_PARAMS);
  if (inst.host && inst.host_params && inst.host_params->rescan)
    inst.host_params->rescan(inst.host, CLAP_PARAM_RESCAN_VALUES);
  request_flush(inst);
}

std::vector<uint8_t>& gestures(PluginInstance& inst) {
  auto& g = inst.editor_writes.open_gestures;
  if (g.size() != inst.table->params.size()) g.assign(inst.table->params.size(), 0);
  return g;
}

// Pushes the named parameter's gesture event when it changes the gesture's state. The flag follows what
// the host was told: a begin the full ring refused leaves the gesture closed, an end it refused leaves it
// open for the next frame to end.
void set_gesture(PluginInstance& inst, std::string_view name, bool open_it) {
  auto& open = gestures(inst);
  const auto index = inst.table->index_of_name(name);
  if (!index || static_cast<bool>(open[*index]) == open_it) return;
  inst.editor_writes.changed = true;
  if (push(inst, open_it ? ParamEvent::GestureBegin : ParamEvent::GestureEnd, *index, 0.0))
    open[*index] = open_it ? 1 : 0;
  else
    catch_up_lost_values(inst);
}

}  // namespace

void set_param_values(PluginInstance& inst, std::span<const ParamWrite> pairs, bool one_shot) {
  auto& open = gestures(inst);
  bool pushed = false;
  bool lost = false;
  const auto note = [&](bool ok) {
    pushed = pushed || ok;
    lost = lost || !ok;
  };
  for (const auto& [name, value] : pairs) {
    const auto index = inst.table->index_of_name(name);
    if (!index) continue;
    const double v = param_clamp(*inst.table, *index, value);
    inst.shared->set_live(*index, v);
    // A write as large as a preset can fill the ring part way through; the values it refused are caught
    // up below, and no gesture is left half told: an end that did not fit waits for the next frame.
    bool opened = false;
    if (!open[*index]) {
      if (!push(inst, ParamEvent::GestureBegin, *index, 0.0)) {
        note(false);
        continue;
      }
      note(true);
      open[*index] = 1;
      opened = true;
    }
    note(push(inst, ParamEvent::SetValue, *index, v));
    if (one_shot && opened) {
      const bool ended = push(inst, ParamEvent::GestureEnd, *index, 0.0);
      note(ended);
      if (ended) open[*index] = 0;
    }
  }
  inst.editor_writes.changed = true;
  if (lost)
    catch_up_lost_values(inst);
  else if (pushed)
    request_flush(inst);
}

void begin_gesture(PluginInstance& inst, std::string_view name) { set_gesture(inst, name, true); }

void end_gesture(PluginInstance& inst, std::string_view name) { set_gesture(inst, name, false); }

bool close_open_gestures(PluginInstance& inst) {
  auto& open = gestures(inst);
  bool any = false;
  for (size_t i = open.size(); i-- > 0;) {
    if (!open[i]) continue;
    // On a full ring the gesture stays open, and the next frame ends it.
    if (!push(inst, ParamEvent::GestureEnd, static_cast<uint32_t>(i), 0.0)) continue;
    open[i] = 0;
    any = true;
  }
  if (any) inst.editor_writes.changed = true;
  return any;
}

void end_open_gestures(PluginInstance& inst) {
  if (close_open_gestures(inst)) request_flush(inst);
}

void flush_if_changed(PluginInstance& inst) {
  if (inst.editor_writes.changed) request_flush(inst);
}

void panel_note_on(PluginInstance& inst, uint8_t note, uint8_t velocity) {
  note = std::min<uint8_t>(note, 127);
  velocity = std::clamp<uint8_t>(velocity, 1, 127);
  if (push(inst, ParamEvent::NoteOn, 0, 0.0, note, velocity) && inst.editor_writes.held_notes[note] < 255)
    ++inst.editor_writes.held_notes[note];
}

namespace {

// A note off the full ring refused: dropping it would leave the note sounding.
void owe_note_off(PluginInstance& inst, uint8_t channel, uint8_t note) {
  uint8_t& owed = inst.editor_writes.owed_offs[channel & 0x0F][note & 0x7F];
  if (owed < 255) ++owed;
  inst.editor_writes.owes_offs = true;
  inst.shared->raise(InstanceShared::WRITES_OWED);
}

}  // namespace

void panel_note_off(PluginInstance& inst, uint8_t note, uint8_t channel) {
  note = std::min<uint8_t>(note, 127);
  if (!push(inst, ParamEvent::NoteOff, channel & 0x0F, 0.0, note, 0)) owe_note_off(inst, channel, note);
  if (inst.editor_writes.held_notes[note] > 0) --inst.editor_writes.held_notes[note];
}

bool audition_note_on(PluginInstance& inst, uint8_t note, uint8_t velocity, uint8_t channel, bool pad) {
  inst.editor_writes.changed = true;
  return push(inst, pad ? ParamEvent::PadOn : ParamEvent::NoteOn, channel & 0x0F, 0.0, note, velocity);
}

void release_panel_notes(PluginInstance& inst) {
  for (uint8_t n = 0; n < 128; ++n) {
    if (inst.editor_writes.held_notes[n] == 0) continue;
    if (!push(inst, ParamEvent::NoteOff, 0, 0.0, n, 0)) owe_note_off(inst, 0, n);
    inst.editor_writes.held_notes[n] = 0;
  }
}

namespace {

// True when every owed note off went out; `sent` when any did.
bool push_owed_offs(PluginInstance& inst, bool& sent) {
  EditorWriteState& w = inst.editor_writes;
  if (!w.owes_offs) return true;
  bool left = false;
  for (uint8_t ch = 0; ch < 16; ++ch) {
    for (uint8_t n = 0; n < 128; ++n) {
      uint8_t& owed = w.owed_offs[ch][n];
      while (owed > 0 && push(inst, ParamEvent::NoteOff, ch, 0.0, n, 0)) {
        --owed;
        sent = true;
      }
      left = left || owed > 0;
    }
  }
  w.owes_offs = left;
  return !left;
}

// One try at everything owed; true when nothing is left.
bool try_owed_writes(PluginInstance& inst, bool close_gestures, bool& sent) {
  bool done = push_owed_offs(inst, sent);
  if (close_gestures) {
    sent = close_open_gestures(inst) || sent;
    const auto& open = gestures(inst);
    done = done && std::find(open.begin(), open.end(), 1) == open.end();
  }
  return done;
}

}  // namespace

bool send_owed_writes(PluginInstance& inst, bool close_gestures) {
  bool sent = false;
  bool done = try_owed_writes(inst, close_gestures, sent);
  if (!done) {
    // Raised before the second try: the audio thread drains, fences and then reads the flag, so either
    // its drain made room for this try or it sees the flag and calls back for the next.
    inst.shared->raise(InstanceShared::WRITES_OWED);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    done = try_owed_writes(inst, close_gestures, sent);
  }
  if (done) inst.shared->clear(InstanceShared::WRITES_OWED);
  if (sent) request_flush(inst);
  return done;
}

}  // namespace vq
