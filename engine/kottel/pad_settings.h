// The 39 pad controls of a drum-kit pad, the words that name them, the drum roles and pad references,
// and the compiled per-pad values the voices read. Any thread; pure functions over static tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog.h"
#include "engine/device.h"

namespace vq {

inline constexpr size_t kPadControls = 39;
using PadSettings = std::array<double, kPadControls>;  // by row of pad_control_table()

// Rows of the pad control table used by name in code.
enum PadRow : size_t {
  kPadLevelDb = 0,
  kPadPan,
  kPadTuneSt,
  kPadCents,
  kPadStartMs,
  kPadAttackMs,
  kPadHoldMs,
  kPadDecayMs,
  kPadReleaseMs,
  kPadGated,
  kPadLowpassHz,
  kPadHighpassHz,
  kPadResonance,
  kPadDrive,
  kPadVelSens,
  kPadReverse,
  kPadChoke,
  kPadMute,
  kPadSolo,
  kPadRoom,
  kPadEqLowHz,
  kPadEqLowDb,
  kPadEqMid1Hz,
  kPadEqMid1Db,
  kPadEqMid1Q,
  kPadEqMid2Hz,
  kPadEqMid2Db,
  kPadEqMid2Q,
  kPadEqHighHz,
  kPadEqHighDb,
  kPadCompThresholdDb,
  kPadCompRatio,
  kPadCompAttackMs,
  kPadCompReleaseMs,
  kPadCompMakeupDb,
  kPadTransAttackDb,
  kPadTransSustainDb,
  kPadSatType,
  kPadHit,
};

std::span<const ParamSpec, kPadControls> pad_control_table();
// The table defaults.
PadSettings pad_settings_defaults();
// Trimmed, lower-cased, everyday words mapped to their control; the row index or none.
std::optional<size_t> pad_control_lookup(std::string_view name);

// Pad values of a device state: note -> control name -> value.
using PadValues = std::map<uint8_t, ParamMap>;
// `base` with the state's values of `note` laid over it (exact row names, not clamped).
PadSettings pad_settings_for_note(const PadValues& pads, uint8_t note, const PadSettings& base);

// The three mic controls: level_db, pan, mute.
std::span<const ParamSpec, 3> mic_control_table();

struct DrumRole {
  std::string_view id;
  std::string_view display;
  uint8_t note;
};
// The General MIDI neighbour that stands in for a note without a pad; none for other notes.
std::optional<uint8_t> drum_note_fallback(uint8_t note);

// What pad_lookup needs of a kit's pad.
struct PadRef {
  uint8_t note = 0;
  std::string_view name;
  std::string_view group;
};
// A note number, pad name, drum role or part of a name to the note of one of `pads`; first match wins.
std::optional<uint8_t> pad_lookup(std::span<const PadRef> pads, std::string_view reference);

// The compiled values of one pad, read by the voices on the audio thread.
struct PadParams {
  double pitch_ratio = 1.0;
  double start_s = 0.0;
  float eq_low_hz = 100, eq_low_db = 0, eq_mid1_hz = 400, eq_mid1_db = 0, eq_mid1_q = 1;
  float eq_mid2_hz = 3000, eq_mid2_db = 0, eq_mid2_q = 1, eq_high_hz = 8000, eq_high_db = 0;
  float trans_attack_db = 0, trans_sustain_db = 0;
  float level_gain = 1;
  float pan_l = 1, pan_r = 1;
  float attack_s = 0, hold_s = 0, decay_s = 0, release_s = 0.15f;
  float lowpass_hz = 20000, highpass_hz = 20;
  float damping = 1.414f;
  float drive = 0, vel_sens = 0.75f;
  int32_t choke = -1;
  float room = 1, comp_threshold_db = -12, comp_ratio = 1, comp_attack_ms = 10, comp_release_ms = 120,
        comp_makeup_db = 0;
  uint8_t sat_type = 0;
  uint8_t hit = 0;
  bool gated = false, reverse = false, mute = false, solo = false, eq_on = false, comp_on = false;
};

// Every value is first limited to its row's range (a hand-edited state may hold anything), so the
// voices never meet an infinite gain or a NaN.
PadParams pad_voice_params(const PadSettings& settings);

}  // namespace vq
