// Chord voicing: which MIDI notes a chord sounds (tones, inversion, spread, bass, voice leading), and the
// producer voicings the chord sets name. Pure, fixed-size and allocation-free: the device runs it on
// the audio thread for every chord it starts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/fenwyr/theory.h"

namespace vq {

// The nine values voice_chord works from.
struct VoicingSettings {
  uint8_t rootless = 0;        // 1: the root may drop out of chords of four or more tones
  uint8_t lead = 1;            // 1: the shape nearest the previous voicing
  uint8_t voicing = 0;         // 0 close, 1 open, 2 spread, 3 drop 2, 4 drop 3, 5 shell, 6 quartal
  uint8_t voices = 4;          // chord voices, used clamped to 2..6
  uint8_t range_lo = 52;       // MIDI note
  uint8_t range_hi = 84;       // MIDI note
  uint8_t register_note = 64;  // MIDI note the chord's average sits on
  uint8_t bass = 1;            // 0 none, 1 an octave below, 2 two octaves below
  uint8_t top = 0;             // wanted top tone: 0 any, 1 root, 3, 5, 7, 9 highest tension
  friend constexpr bool operator==(const VoicingSettings&, const VoicingSettings&) = default;
};
static_assert(sizeof(VoicingSettings) == 9);

enum VoicingCode : uint8_t {
  kClose = 0,
  kOpen = 1,
  kSpread = 2,
  kDrop2 = 3,
  kDrop3 = 4,
  kShell = 5,
  kQuartal = 6
};

// The notes a chord sounds; plain copy.
struct Voicing {
  std::array<uint8_t, 12> notes{};  // ascending, distinct
  uint8_t count = 0;
  uint8_t bass = 0;  // 0: none
};

// A producer voicing of the chord sets.
struct VoicingStyle {
  std::string_view name;
  uint8_t voices, register_note, range_lo, range_hi, bass, voicing, rootless;
  std::string_view description;
};
extern const std::array<VoicingStyle, 16> VOICING_STYLES;

// The row named exactly so; any other word gives "piano". Any thread.
const VoicingStyle& voicing_style(std::string_view name);

// Voices the tones; `prev` / `prev_count` are the previous voicing's notes. Any thread; no allocation.
Voicing voice_chord(const ChordTones& tones, const VoicingSettings& settings, const uint8_t* prev,
                    uint8_t prev_count);

// Recent voicings, so that a chord voiced again against the same previous notes with the same settings
// costs one hash instead of the search. Fixed size (a few kilobytes); owned by one thread.
class VoicingMemo {
 public:
  // Equal to voice_chord(tones, settings, prev.notes, prev.count). No allocation.
  const Voicing& voice(const ChordTones& tones, const VoicingSettings& settings, const Voicing& prev);
  void clear() {
    sets_ = {};
    older_ = {};
  }

 private:
  struct Entry {
    ChordTones tones;
    VoicingSettings settings;
    std::array<uint8_t, 12> prev{};  // the previous notes, zero past prev_count
    uint8_t prev_count = 0;
    bool used = false;
    Voicing result;
  };
  std::array<std::array<Entry, 2>, 128> sets_{};  // two ways a set, the older one replaced
  std::array<uint8_t, 128> older_{};
};

// Every note the voicing sounds, the bass included, distinct and ascending; returns the count.
uint8_t voicing_notes(const Voicing& v, std::array<uint8_t, 12>& out);

// One of the first `count` entries has exactly this degree and alteration.
bool has_degree(const ChordTones& tones, uint8_t degree, int8_t alteration);

}  // namespace vq
