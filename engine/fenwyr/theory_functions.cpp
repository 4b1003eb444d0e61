// What a chord is and does against a key: its Roman numeral, its function (in key, borrowed, secondary,
// passing, chromatic) and the spelling of the notes a voicing of it sounds. Pure; any thread.
#include <array>
#include <string>
#include <vector>

#include "engine/fenwyr/theory.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 7> kNumerals = {"I", "II", "III", "IV", "V", "VI", "VII"};

int mod12(int v) { return ((v % 12) + 12) % 12; }

// Taken mod 12, then 7..11 as -5..-1.
int reduce(int v) {
  const int m = mod12(v);
  return m >= 7 ? m - 12 : m;
}

// Needs the exact alteration, so has(c, 7, 0) is true for a major seventh only.
bool has(const Chord& c, int degree, int alteration) {
  for (const ChordDegree& d : c.degrees) {
    if (d.degree == degree && d.alteration == alteration) return true;
  }
  return false;
}

std::string accidentals(int a) { return std::string(static_cast<size_t>(a > 0 ? a : -a), a > 0 ? '#' : 'b'); }

// Accidentals and the upper-case numeral of a note against the tonic.
std::string numeral_of(const SpelledNote& note, const SpelledNote& tonic) {
  // The letter distance picks the numeral and the remaining semitones become accidentals, so
  // spelling matters: against C, Eb is "bIII" but D# is "#II".
  const int step = ((note.letter - tonic.letter) % 7 + 7) % 7;
  const int a =
      reduce(note.pitch_class() - tonic.pitch_class() - NATURAL_PITCH_CLASSES[static_cast<size_t>(step)]);
  return accidentals(a) + std::string(kNumerals[static_cast<size_t>(step)]);
}

// One bit per pitch class, so testing whether a chord fits a scale is a single AND. The scale
// index wraps round the table instead of running past it.
uint16_t mask_on(unsigned scale, int tonic) {
  uint16_t m = 0;
  const Scale& s = SCALES[scale % SCALES.size()];
  for (uint8_t i = 0; i < s.count; ++i) m = static_cast<uint16_t>(m | (1u << mod12(tonic + s.intervals[i])));
  return m;
}

// Spells a pitch class on a given letter. Both arguments may run out of range, including below
// zero, so callers can pass plain sums such as letter - 1.
SpelledNote note_on_letter(int letter, int pitch_class) {
  const int l = ((letter % 7) + 7) % 7;
  return {static_cast<uint8_t>(l),
          static_cast<int8_t>(reduce(pitch_class - NATURAL_PITCH_CLASSES[static_cast<size_t>(l)]))};
}

}  // namespace

std::string chord_numeral(const Chord& chord, const SpelledNote& tonic) {
  std::string numeral = numeral_of(chord.root, tonic);
  std::string quality = chord.quality;
  if (has(chord, 3, -1)) {
    for (char& c : numeral) {
      if (c == 'I' || c == 'V') c = static_cast<char>(c - 'A' + 'a');
    }
    // Tested before the plain "m" case, which would turn "m7b5" into "7b5" and lose the
    // half-diminished sign.
    if (quality.starts_with("m7b5")) {
      quality = "ø7" + quality.substr(4);
    } else if (quality.starts_with("min")) {
      quality = quality.substr(3);
    } else if (quality.starts_with("mi")) {
      // The parser reads "mi" as "m"; dropping only the "m" would leave an "i" on the numeral.
      quality = quality.substr(2);
    } else if (quality.starts_with("m") && !quality.starts_with("maj")) {
      quality = quality.substr(1);
    } else if (quality.starts_with("-")) {
      quality = quality.substr(1);
    }
  }
  std::string out = numeral + quality;
  if (chord.bass) out += "/" + numeral_of(*chord.bass, tonic);
  return out;
}

SpelledNote fifth_below(const SpelledNote& note) {
  // Three letters and five semitones up is the same note name as a fifth down: from G (letter 4,
  // pitch 7) this gives C.
  return note_on_letter(note.letter + 3, note.pitch_class() + 5);
}

std::string target_numeral(const Key& key, const SpelledNote& target) {
  std::string text = numeral_of(target, key.tonic);
  const Scale& s = SCALES[key.scale % SCALES.size()];
  // Stacking thirds by skipping one scale step only works with seven notes, so other scales keep
  // the upper-case numeral.
  if (s.count != 7) return text;
  const int t = key.tonic.pitch_class();
  for (int d = 0; d < 7; ++d) {
    if (mod12(t + s.intervals[static_cast<size_t>(d)]) != target.pitch_class()) continue;
    // The case follows the third the scale itself builds on the target: in C major, D to F is 3
    // semitones and gives "ii", while G to B is 4 and gives "V". Targets outside the scale stay
    // upper case.
    if (mod12(s.intervals[static_cast<size_t>((d + 2) % 7)] - s.intervals[static_cast<size_t>(d)]) == 3) {
      for (char& c : text) {
        if (c == 'I' || c == 'V') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    break;
  }
  return text;
}

// The first test that fits decides the answer, so the order is part of the result. In C major, D7
// is caught as "V7/V", but the plain D triad reaches the borrowed test first and counts as lydian.
ChordFunction approach_chords(const Chord& chord, const Key& key) {
  const int t = key.tonic.pitch_class();
  const Scale& scale = SCALES[key.scale % SCALES.size()];
  const uint16_t k = mask_on(key.scale, t);
  uint16_t p = 0;
  for (uint8_t pc : chord_pitch_classes(chord)) p = static_cast<uint16_t>(p | (1u << pc));
  // Every sounding pitch class must be in the key, the bass included, so a foreign slash bass is
  // enough to make a chord non-diatonic.
  if ((p & k) == p) return {ChordFunction::Diatonic, std::nullopt};

  const int r = chord.root.pitch_class();
  // A major third with a minor seventh, or a major triad with no major seventh, sixth or raised
  // fifth to speak against it.
  const bool dominant_like =
      has(chord, 3, 0) && (has(chord, 7, -1) || !(has(chord, 7, 0) || has(chord, 6, 0) || has(chord, 5, 1)));
  const bool dominant_seventh = has(chord, 3, 0) && has(chord, 7, -1);
  const bool diminished = has(chord, 3, -1) && has(chord, 5, -1);
  const int h = mod12(r + 5);

  auto good_target = [&](int x) {
    if (!((k >> mod12(x)) & 1u)) return false;
    if (scale.count != 7) return true;  // pentatonic and blues keys: any note of the key
    for (int d = 0; d < 7; ++d) {
      if (mod12(t + scale.intervals[static_cast<size_t>(d)]) != mod12(x)) continue;
      // The target must carry a perfect fifth within the scale. In C major this rules out B, whose
      // fifth is F at 6 semitones, so F#7 is not taken as a dominant of B.
      return mod12(scale.intervals[static_cast<size_t>((d + 4) % 7)] -
                   scale.intervals[static_cast<size_t>(d)]) == 7;
    }
    return false;
  };
  auto borrowed_from = [&]() -> std::optional<std::string> {
    constexpr unsigned kMinorKeys[] = {1, 4, 5, 2, 3, 0, 7, 6};
    constexpr unsigned kOtherKeys[] = {7, 1, 4, 6, 5, 2, 3, 0};
    const unsigned* modes = scale.is_minor() ? kMinorKeys : kOtherKeys;
    // List order is preference: the first parallel mode on the same tonic that holds the whole
    // chord wins, and the key's own scale is skipped.
    for (size_t i = 0; i < 8; ++i) {
      if (modes[i] == key.scale) continue;
      const uint16_t m = mask_on(modes[i], t);
      if ((p & m) == p) return std::string(SCALES[modes[i]].display);
    }
    return std::nullopt;
  };

  // A dominant of the tonic itself is first looked for in the parallel modes. In A minor, E7 is
  // found in harmonic minor and reported as borrowed; "V7" or "V" is the answer only when no mode
  // holds the chord.
  if (h == t && dominant_like) {
    if (auto mode = borrowed_from()) return {ChordFunction::Borrowed, mode};
    return {ChordFunction::Secondary, std::string(has(chord, 7, -1) ? "V7" : "V")};
  }
  if (dominant_seventh && good_target(h)) {
    return {ChordFunction::Secondary, "V7/" + target_numeral(key, fifth_below(chord.root))};
  }
  // The target lies a semitone below the root: in C, Db7 gives "subV7/I". The target is spelled
  // one letter down so that the numeral comes out right.
  if (dominant_seventh && good_target(r + 11)) {
    return {ChordFunction::Secondary,
            "subV7/" + target_numeral(key, note_on_letter(chord.root.letter - 1, r - 1))};
  }
  // The target lies a semitone above the root: in C, C#dim7 leads to D and gives "vii°7/ii".
  if (diminished && good_target(r + 1)) {
    return {ChordFunction::Passing,
            "vii°7/" + target_numeral(key, note_on_letter(chord.root.letter + 1, r + 1))};
  }
  if (auto mode = borrowed_from()) return {ChordFunction::Borrowed, mode};
  // Triads without the seventh get here only when no parallel mode holds them, such as E major in
  // C, which gives "V/vi".
  if (dominant_like && good_target(h)) {
    return {ChordFunction::Secondary, "V/" + target_numeral(key, fifth_below(chord.root))};
  }
  return {ChordFunction::Chromatic, std::nullopt};
}

std::string chord_role_label(const ChordFunction& f) {
  const std::string detail = f.detail.value_or("");
  switch (f.kind) {
    case ChordFunction::Diatonic:
      return "in key";
    case ChordFunction::Borrowed:
      return "borrowed from " + detail;
    case ChordFunction::Secondary:
      return "secondary dominant " + detail;
    case ChordFunction::Passing:
      return "passing diminished " + detail;
    default:
      return "chromatic colour";
  }
}

std::string_view chord_kind_word(ChordFunction::Kind kind) {
  constexpr std::array<std::string_view, 5> kWords = {"diatonic", "borrowed", "secondary", "passing",
                                                      "chromatic"};
  // The words are picked by the enum's value, so their order must match ChordFunction::Kind.
  return kWords[static_cast<size_t>(kind) % kWords.size()];
}

std::vector<std::string> spell_notes(const std::vector<uint8_t>& notes, const Chord& chord, const Key& key) {
  std::vector<SpelledNote> offer = chord_note_spellings(chord);
  // The bass goes last and the first match wins, so a bass that doubles a chord tone takes the
  // chord's spelling.
  if (chord.bass) offer.push_back(*chord.bass);
  bool flats = key.tonic.alteration < 0;
  if (key.tonic.alteration == 0) {
    const int t = key.tonic.pitch_class();
    // With a natural tonic, the choice is made on the relative major for scales holding a minor
    // third: D minor looks at F (5) and uses flats, A minor looks at C (0) and uses sharps.
    const int m = SCALES[key.scale % SCALES.size()].contains(3) ? (t + 3) % 12 : t;
    flats = m == 1 || m == 3 || m == 5 || m == 6 || m == 8 || m == 10;
  }
  std::vector<std::string> out;
  out.reserve(notes.size());
  for (uint8_t n : notes) {
    const SpelledNote* chosen = nullptr;
    for (const SpelledNote& s : offer) {
      if (s.pitch_class() == n % 12) {
        chosen = &s;
        break;
      }
    }
    const SpelledNote spelled = chosen ? *chosen : (flats ? FLAT_NOTES : SHARP_NOTES)[n % 12];
    out.push_back(note_name_with_octave(n, spelled));
  }
  return out;
}

}  // namespace vq
