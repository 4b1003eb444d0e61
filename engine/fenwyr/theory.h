// Music-theory base of the chord tool: keys and scales, written notes, chord symbols and Roman numerals,
// and the fixed-size chord summary the device plays. Every function here is pure (no state, no locks)
// and may run on any thread; they allocate only their results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/util/json.h"
#include "engine/util/result.h"

namespace vq {

// Pitch classes of the letters C D E F G A B, also the semitones of the major-scale degrees 1..7.
inline constexpr std::array<uint8_t, 7> NATURAL_PITCH_CLASSES = {0, 2, 4, 5, 7, 9, 11};

// A written note: letter 0..6 (C D E F G A B) and alteration (+1 per sharp, -1 per flat).
struct SpelledNote {
  uint8_t letter = 0;
  int8_t alteration = 0;

  // (NATURAL_PITCH_CLASSES[letter mod 7] + alteration) mod 12, in 0..11.
  constexpr int pitch_class() const {
    const int pc = (NATURAL_PITCH_CLASSES[letter % 7] + alteration) % 12;
    return pc < 0 ? pc + 12 : pc;
  }
  friend constexpr bool operator==(const SpelledNote&, const SpelledNote&) = default;
};

// One degree of a chord: 1 root, 2/4 suspensions, 3, 5, 6, 7, and 9/11/13 tensions (an octave above
// degree - 7); the alteration is in semitones against the major-scale degree.
struct ChordDegree {
  uint8_t degree = 1;
  int8_t alteration = 0;
  friend constexpr bool operator==(const ChordDegree&, const ChordDegree&) = default;
};

// A parsed chord. `degrees` is sorted by degree * 10 + alteration without repeats and holds (1, 0).
struct Chord {
  std::string quality;
  std::vector<ChordDegree> degrees;
  SpelledNote root;
  std::optional<SpelledNote> bass;
  friend bool operator==(const Chord&, const Chord&) = default;
};

// One row of the scale table.
struct Scale {
  std::string_view name;     // lower case, used in texts and messages
  std::string_view display;  // capitalised, for menus
  std::array<uint8_t, 7> intervals;
  uint8_t count;  // intervals used (5, 6 or 7)

  constexpr bool contains(int semitones) const {
    for (uint8_t i = 0; i < count; ++i) {
      if (intervals[i] == semitones) return true;
    }
    return false;
  }
  // A minor third and no major third.
  constexpr bool is_minor() const { return contains(3) && !contains(4); }
};

// The order is the meaning of the "scale" parameter and of Key::scale.
inline constexpr std::array<Scale, 12> SCALES = {{
    {"major", "Major", {0, 2, 4, 5, 7, 9, 11}, 7},
    {"minor", "Minor", {0, 2, 3, 5, 7, 8, 10}, 7},
    {"harmonic minor", "Harmonic minor", {0, 2, 3, 5, 7, 8, 11}, 7},
    {"melodic minor", "Melodic minor", {0, 2, 3, 5, 7, 9, 11}, 7},
    {"dorian", "Dorian", {0, 2, 3, 5, 7, 9, 10}, 7},
    {"phrygian", "Phrygian", {0, 1, 3, 5, 7, 8, 10}, 7},
    {"lydian", "Lydian", {0, 2, 4, 6, 7, 9, 11}, 7},
    {"mixolydian", "Mixolydian", {0, 2, 4, 5, 7, 9, 10}, 7},
    {"major pentatonic", "Major pentatonic", {0, 2, 4, 7, 9, 0, 0}, 5},
    {"minor pentatonic", "Minor pentatonic", {0, 3, 5, 7, 10, 0, 0}, 5},
    {"blues", "Blues", {0, 3, 5, 6, 7, 10, 0}, 6},
    {"locrian", "Locrian", {0, 1, 3, 5, 6, 8, 10}, 7},
}};

// Pitch class 0..11 written with sharps / with flats.
inline constexpr std::array<SpelledNote, 12> SHARP_NOTES = {{
    {0, 0},
    {0, 1},
    {1, 0},
    {1, 1},
    {2, 0},
    {3, 0},
    {3, 1},
    {4, 0},
    {4, 1},
    {5, 0},
    {5, 1},
    {6, 0},
}};
inline constexpr std::array<SpelledNote, 12> FLAT_NOTES = {{
    {0, 0},
    {1, -1},
    {1, 0},
    {2, -1},
    {2, 0},
    {3, 0},
    {4, -1},
    {4, 0},
    {5, -1},
    {5, 0},
    {6, -1},
    {6, 0},
}};

// A key: a row of SCALES (0..11) and the spelled tonic. Plain value.
struct Key {
  unsigned scale = 0;
  SpelledNote tonic;
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// The sounding content of a chord in fixed size (28 bytes, no heap) for the device's slots and messages.
// Entries past `count` are zero.
struct ChordTones {
  uint8_t slash = 0;                    // a bass whose pitch class differs from the root's
  uint8_t root_pc = 0;                  // 0..11
  uint8_t bass_pc = 0;                  // 0..11; the root's without a bass
  uint8_t count = 0;                    // 0..8
  std::array<uint8_t, 8> offsets{};     // semitones above the root, 0..30
  std::array<uint8_t, 8> degrees{};     // 1..14
  std::array<int8_t, 8> alterations{};  // semitones
  friend constexpr bool operator==(const ChordTones&, const ChordTones&) = default;
};
static_assert(sizeof(ChordTones) == 28);

// --- Text folds ---

// The chord engine's folds live apart from the engine-wide fold_name of engine/util/paths.h (ASCII
// letters and digits only): set, progression and rhythm names keep their other letters.
namespace fenwyr {
// Lower case, every run of non-alphanumeric characters becomes one "-", no "-" at either end.
std::string fold_name(std::string_view text);
// Lower case, "&" "-" "_" as blanks, single spaces, and the r&b / lo fi spellings unified.
std::string genre_key(std::string_view text);
}  // namespace fenwyr

// --- Notes and keys ---

struct NotePrefix {
  SpelledNote note;
  size_t length = 0;  // bytes read
};
// A letter A-G (either case) and up to two accidentals of a kind ("#" "♯" "b" "♭") at the start.
std::optional<NotePrefix> parse_note_prefix(std::string_view text);

// A scale word ("minor", "Harmonic_Minor", "pent", ...) to its index in SCALES.
std::optional<unsigned> parse_scale(std::string_view text);
// "A minor", "F# dorian", "Eb". Errors are sentences for the user (Result from engine/util/result.h).
Result<Key> parse_key(std::string_view text);

// The "key" argument of a command: nothing when absent, not a text or blank; else the key or
// parse_key's error sentence.
struct ArgKey {
  std::optional<Key> key;
  std::optional<std::string> error;
};
ArgKey arg_key(const Json& args);

// The key of the "key" (default 9) and "scale" (default 4) parameters, the tonic spelled as the state's
// tonic text when that is one note of the same pitch class, else by the scale's usual spelling.
Key key_from_params(const ParamMap& params, const FenwyrState& state);
class ParamBinding;
Key key_from_values(const ParamBinding& values, const FenwyrState& state);

// The key with the new scale (0..11); crossing between a minor and a non-minor scale moves the tonic to
// the relative key and respells it.
Key relative_key_for_scale(int scale_index, const Key& key);

// --- Chords ---

// Degrees of a quality text ("m7b5", "maj9#11", "7(b9,#11)", ...), or "can't read ..." errors.
Result<std::vector<ChordDegree>> parse_chord_quality(std::string_view text);
// "Cmaj7", "F#m7b5/E", "Bb6/9".
Result<Chord> parse_chord_symbol(std::string_view text);

struct RomanHead {
  uint8_t degree = 1;   // 1..7
  int accidentals = 0;  // sum of leading "b" / "#"
  bool minor = false;   // numeral written in lower case
  std::string_view rest;
};
std::optional<RomanHead> parse_roman_head(std::string_view text);
// "ii7", "bVII", "#ivø7", "I/3" against the tonic's major scale.
Result<Chord> parse_roman_chord(std::string_view text, const SpelledNote& tonic);
// Chord symbol first, else a Roman numeral in the key; the chord-symbol error when both fail.
Result<Chord> parse_chord_any(std::string_view text, const Key& key);

// The chord reduced to ChordTones (first eight degrees).
ChordTones chord_tones(const Chord& chord);

// --- Naming, spelling and complexity ---

// A chord with the root and bass of `base`, the degrees sorted and de-duplicated, and the canonical
// quality text for them ("m7b5", "mMaj7", "7alt", "6/9", ...).
Chord name_chord(const Chord& base, std::vector<ChordDegree> degrees);
// One written note per degree, in the order of the degrees.
std::vector<SpelledNote> chord_note_spellings(const Chord& chord);
// The distinct pitch classes, the bass's first.
std::vector<uint8_t> chord_pitch_classes(const Chord& chord);
// Holds a minor third and a diminished fifth.
bool is_diminished_triad(const std::vector<ChordDegree>& degrees);
// Adds up to `level` sevenths or tensions that fit the key (a power chord gets its third).
Chord enrich_chord(const Chord& chord, const Key& key, unsigned level);
// 0 triad, 1 seventh chord, 2 as written, 3 one tension more, 4 two more.
Chord chord_at_complexity(const Chord& chord, const Key& key, unsigned complexity);

// --- What a chord does in a key ---

struct ChordFunction {
  enum Kind : uint8_t { Diatonic = 0, Borrowed = 1, Secondary = 2, Passing = 3, Chromatic = 4 };
  Kind kind = Diatonic;
  std::optional<std::string> detail;  // the mode's display name, or "V7/ii", "subV7/I", "vii°7/V" ...
};

// "ii7", "bVIImaj7", "viiø7", "I/III" against the tonic's major scale.
std::string chord_numeral(const Chord& chord, const SpelledNote& tonic);
ChordFunction approach_chords(const Chord& chord, const Key& key);
// "in key", "borrowed from Minor", "secondary dominant V7/ii", "passing diminished vii°7/V", ...
std::string chord_role_label(const ChordFunction& function);
// "diatonic", "borrowed", "secondary", "passing", "chromatic".
std::string_view chord_kind_word(ChordFunction::Kind kind);
// The note names with octaves of the notes, spelled from the chord, else by the key's usual table.
std::vector<std::string> spell_notes(const std::vector<uint8_t>& notes, const Chord& chord, const Key& key);
// The numeral of the chord a secondary or passing chord leads to ("ii", "IV", "#III").
std::string target_numeral(const Key& key, const SpelledNote& target);
// The note a perfect fifth below.
SpelledNote fifth_below(const SpelledNote& note);

// --- Texts (ASCII "#" and "b") ---

std::string note_text(const SpelledNote& note);
// "C4" for MIDI 60 written C; the octave follows the written letter ("B#3" for 60 written B-sharp).
std::string note_name_with_octave(uint8_t midi, const SpelledNote& note);
// "F# dorian".
std::string key_name(const Key& key);
// Root, quality as stored, and "/bass".
std::string chord_symbol(const Chord& chord);

}  // namespace vq
