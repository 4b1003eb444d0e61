// What the chord device plays, gathered off the audio thread: the 24 chord rows of a set in a key with
// their voicing, and the performance set-up (ready chord slots and clamped playing settings) the
// device copies in one step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/fenwyr_rows.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/theory.h"
#include "engine/fenwyr/voicing.h"

namespace vq {

inline constexpr size_t kChordSlots = 24;

struct ChordRow {
  Chord chord;
  std::string label;    // "main", "rich", "colour", "rich colour"
  uint64_t index = 0;   // chord slot 0..23
  uint64_t number = 0;  // within its group, from 1
  uint8_t style = 0;    // voicing code
};

struct ChordRows {
  std::vector<ChordRow> rows;  // 24, in slot order
  const ChordSet* set = nullptr;
  Key key;
  VoicingSettings voicing;
};

// The set, key, custom chords and voicing parameters as 24 labelled rows. Any thread that may allocate.
ChordRows fenwyr_chords_from_params(const ParamMap* params, const FenwyrState& state);
ChordRows fenwyr_chords_from_values(const ParamBinding& values, const FenwyrState& state);

// The rows' voicings in slot order, each voiced against the last main chord before it, as the panel and
// the description show them. Any thread that may allocate.
std::vector<Voicing> voice_rows(const ChordRows& rows);

// The note that plays chord slot `slot` (0..23): pads from 36, or keys from `base`; 255 above 255.
uint8_t fenwyr_trigger_key(size_t slot, bool pads, int base);

// The chord slot a key `d` semitones above the base note plays (d in 0..23): white keys the main chords
// (the rich ones in the second octave), black keys the colour chords. No allocation.
int fenwyr_key_slot(int d);

// The complete set-up the device takes through handle_message; plain data, no references.
struct PerformanceSetup final : Message {
  std::array<ChordTones, kChordSlots> chords{};
  std::array<uint8_t, kChordSlots> chord_styles{};
  uint64_t chord_count = 0;
  double arp_rate = 0.25;  // beats, 0.0625..2
  double arp_gate = 0.6;   // share of the step, 0.05..1
  uint64_t arp_pattern = 6;
  float accent = 0.0f;        // 0..1
  float strum_ms = 0.0f;      // 0..250
  float humanize_ms = 0.0f;   // 0..30
  float humanize_vel = 0.0f;  // 0..1
  uint16_t scale_mask = 0x0FFF;
  VoicingSettings voicing;
  bool pads = false;
  bool scale_lock_only = false;
  bool latch = false;
  uint8_t tonic = 9;
  uint8_t base_note = 48;
  uint8_t outside = 1;
  uint8_t velocity = 0;
  uint8_t strum_dir = 0;
  uint8_t arp = 0;
  uint8_t arp_octaves = 1;
};

// Main thread (or wherever allocation is allowed); reads the shared libraries.
PerformanceSetup fenwyr_performance_from_params(const ParamMap* params, const FenwyrState& state);
PerformanceSetup fenwyr_performance_from_values(const ParamBinding& values, const FenwyrState& state);

// A parameter of the map by its row, else its catalog default, as the binding reads it. Any thread; no
// allocation.
double fenwyr_param(const ParamMap* params, size_t row);

}  // namespace vq
