// The editor's write path into an instance: parameter writes with gestures, gesture begins and ends and
// panel note auditions, all pushed through the ParamEvent ring to the audio thread (or the inactive
// flush). The one place that keeps the open gestures and the changed mark.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panels/port/param_store.h"

namespace vq {

struct PluginInstance;

// What the editor side remembers between writes; lives in the instance, touched on the main thread only.
struct EditorWriteState {
  std::vector<uint8_t> open_gestures;  // one per parameter index: 1 while a gesture is open
  uint8_t held_notes[128] = {};        // notes a panel holds (count per note number)
  uint8_t owed_offs[16][128] = {};     // note offs the full ring refused, per channel and note
  bool owes_offs = false;              // some owed_offs entry is above 0
  bool changed = false;                // a write happened since the editor last looked
};

// Writes each (name, value) as a clamped live value and pushes gesture begin (when none is open), set
// value and, for one-shot writes, gesture end for gestures this call opened, then asks the host to flush.
// An event the full ring refuses is caught up: the audio thread resyncs the device with the live values
// and the host rescans them. A refused gesture begin skips that parameter's events; a refused end of a
// one-shot gesture leaves it open for the frame's close. Unknown names are skipped. Main thread; does not
// allocate beyond the first call.
void set_param_values(PluginInstance& inst, std::span<const ParamWrite> pairs, bool one_shot);

// Opens the parameter's gesture unless one is open (a gesture begin event), and closes an open one (a
// gesture end event); both set the changed mark, so the frame asks the host to flush. An event the full
// ring refuses is caught up like a lost write, and the gesture stays as the host knows it. Unknown names
// do nothing. Main thread.
void begin_gesture(PluginInstance& inst, std::string_view name);
void end_gesture(PluginInstance& inst, std::string_view name);

// Closes every open gesture, the last parameter index first, with a gesture end each (a gesture whose end
// the full ring refuses stays open, so that the next call ends it and the host is never left in it).
// Answers whether any was closed, and then sets the changed mark. Main thread.
bool close_open_gestures(PluginInstance& inst);
// Closes them and asks the host to flush once when any was open (the editor is closing). Main thread.
void end_open_gestures(PluginInstance& inst);
// Asks the host to flush when a write or a gesture set the changed mark. Main thread.
void flush_if_changed(PluginInstance& inst);

// A panel's note audition: note on with velocity limited to 1..127, and its note off; a note off the
// full ring refuses is owed (send_owed_writes), never dropped. Main thread.
void panel_note_on(PluginInstance& inst, uint8_t note, uint8_t velocity);
void panel_note_off(PluginInstance& inst, uint8_t note, uint8_t channel = 0);
// A command's note audition: a note on whose release the editor's held-note list owns (with `pad`, a
// slicer's pad: BlockEvent::pad); sets the changed mark. A full ring plays nothing (false). Main thread.
bool audition_note_on(PluginInstance& inst, uint8_t note, uint8_t velocity, uint8_t channel = 0,
                      bool pad = false);
// Note off for every note a panel still holds (the editor is closing); one the ring refuses is owed. Main
// thread.
void release_panel_notes(PluginInstance& inst);

// Sends what the full ring refused and no frame of an editor would send otherwise: the owed note offs and,
// with `close_gestures` (no editor is open), the ends of the gestures still open; asks the host to flush when
// it sent any. True when nothing is owed any more; until then the shared WRITES_OWED flag has the audio
// thread ask for a main-thread callback once it has drained the ring. Main thread.
bool send_owed_writes(PluginInstance& inst, bool close_gestures);

}  // namespace vq
