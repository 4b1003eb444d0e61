// Notes from the network's activations: onset peaks followed while the key stays loud, a sweep of the
// strongest energy left, times in seconds, and the joining of repeated notes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/nolla/note_net.h"

namespace vq {

struct NoteSettings {
  float onset_threshold = 0.5f;  // lowest onset activation that starts a note
  float frame_threshold = 0.3f;  // note activation below which a frame counts as quiet
  float shortest_ms = 128.0f;    // notes this long or shorter are dropped
  float join_ms = 0.0f;          // repeated notes of one pitch this close are joined; 0 off
  uint8_t lowest = 21, highest = 108;
  bool infer_onsets = true;
  bool sweep = true;
};

struct PanelNote {
  double start = 0.0, end = 0.0;  // seconds
  float velocity = 0.0f;          // mean note activation, 0..1
  uint8_t pitch = 0;
};

// The settings the transcriber's parameters ask for (sensitivity 0..1, min_ms, join_ms, low, high).
// Any thread.
NoteSettings note_settings_from(double sensitivity, double min_ms, double join_ms, double low, double high);

// The notes, sorted by start then pitch. Pure; any thread; allocates.
std::vector<PanelNote> notes_from_activations(const NoteActivations& a, const NoteSettings& s);

// Moves the notes toward the song's grid: `quantize` 1..4 is a quarter down to a thirty-second note at
// `bpm` (anything else leaves them), `strength_pct` how far (100 all the way); `take_start` is the song
// time of the notes' origin. Keeps a minimum length and never starts a note before 0. Any thread.
void snap_notes(std::vector<PanelNote>& notes, double quantize, double strength_pct, double bpm,
                double take_start);

}  // namespace vq
