// Chord naming, written notes and pitch classes, and the complexity and enrichment of chords in a key.
// Pure; any thread; allocates only the results.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/fenwyr/theory.h"
#include "engine/fenwyr/theory_detail.h"

namespace vq {

namespace {

bool has(const std::vector<ChordDegree>& d, int degree, int alteration) {
  return std::find(d.begin(), d.end(),
                   ChordDegree{static_cast<uint8_t>(degree), static_cast<int8_t>(alteration)}) != d.end();
}

bool has_any(const std::vector<ChordDegree>& d, int degree) {
  return std::any_of(d.begin(), d.end(), [&](const ChordDegree& e) { return e.degree == degree; });
}

// Checks the count and the perfect fifth only; the other entry is taken to be the root.
bool is_power_chord(const std::vector<ChordDegree>& d) { return d.size() == 2 && has(d, 5, 0); }

int mod12(int v) { return ((v % 12) + 12) % 12; }

// Bit p set for every pitch class p of the scale on the tonic.
uint16_t scale_mask(unsigned scale, int tonic_pc) {
  uint16_t mask = 0;
  const Scale& s = SCALES[scale % SCALES.size()];
  for (uint8_t i = 0; i < s.count; ++i) mask |= static_cast<uint16_t>(1u << mod12(tonic_pc + s.intervals[i]));
  return mask;
}

bool in_mask(uint16_t mask, int pc) { return (mask >> mod12(pc)) & 1u; }

// Builds the name in a fixed order: base with its number, suspension, alterations, adds, then
// "no5". It only asks which degrees are present, so the order of the list doesn't matter. A plain
// major triad gives the empty string.
std::string quality_name(const std::vector<ChordDegree>& d) {
  if (is_power_chord(d)) return "5";
  const bool minor3 = has(d, 3, -1);
  const bool major3 = has(d, 3, 0);
  // A second or fourth counts as a suspension only while there is no third.
  const bool sus2 = has_any(d, 2) && !has_any(d, 3);
  const bool sus4 = has_any(d, 4) && !has_any(d, 3);
  const bool flat5 = has(d, 5, -1);
  const bool sharp5 = has(d, 5, 1);
  const bool dim7 = has(d, 7, -2);
  const bool min7 = has(d, 7, -1);
  const bool maj7 = has(d, 7, 0);
  const bool seventh = dim7 || min7 || maj7;
  const bool sixth = has(d, 6, 0);
  const bool nat9 = has(d, 9, 0);
  const bool nat11 = has(d, 11, 0);
  const bool nat13 = has(d, 13, 0);

  std::vector<std::string> alterations;
  if (has(d, 9, -1)) alterations.emplace_back("b9");
  if (has(d, 9, 1)) alterations.emplace_back("#9");
  if (has(d, 11, 1)) alterations.emplace_back("#11");
  if (has(d, 13, -1)) alterations.emplace_back("b13");

  int extension = 7;
  bool add_eleven = false;
  // The highest natural tension names the chord, even if lower ones are absent. Over a major
  // third, an 11 doesn't raise the number but is added by name: b7, 9 and 11 give "9add11".
  if (seventh && nat13) {
    extension = 13;
  } else if (seventh && nat11 && (minor3 || !major3)) {
    extension = 11;
  } else {
    extension = seventh && nat9 ? 9 : 7;
    add_eleven = seventh && major3 && nat11;
  }
  const std::string n = std::to_string(extension);

  std::string name;
  std::vector<std::string> adds;
  bool diminished_seventh = false;
  bool plain_base = false;  // rules 5 and 6
  if (minor3 && flat5 && dim7) {
    name = "°7";
    diminished_seventh = true;
  } else if (minor3 && flat5 && min7) {
    name = std::string("m") + (nat11 ? "11" : nat9 ? "9" : "7") + "b5";
  } else if (minor3 && flat5 && !seventh) {
    name = "°";
  } else if (major3 && sharp5 && !seventh) {
    name = "+";
  } else {
    plain_base = true;
    if (minor3) name = "m";
    if (maj7) {
      name += (minor3 ? "Maj" : "maj") + n;
    } else if (min7) {
      // The full altered set has a name of its own, so return before the tensions are spelled out
      // one by one.
      if (major3 && has(d, 9, -1) && has(d, 9, 1) && has(d, 13, -1)) return "7alt";
      name += n;
    } else if (sixth) {
      name += nat9 ? "6/9" : "6";
    }
  }

  if (plain_base) {
    // Put at the front so that the fifth is named before the tensions, as in "7#5b9".
    if (sharp5 && seventh) alterations.insert(alterations.begin(), "#5");
    if (flat5 && !minor3) alterations.insert(alterations.begin(), "b5");
    // Beside a sixth, the ninth is already in the "6/9" name, and beside a seventh it is in the
    // number.
    if (nat9 && !seventh && !sixth) adds.emplace_back("add9");
    if (nat11 && !seventh) adds.emplace_back("add11");
    if (add_eleven) adds.emplace_back("add11");
  }
  if (sus2) {
    name += "sus2";
  } else if (sus4) {
    name += "sus4";
  }
  if (diminished_seventh) {
    if (nat9) adds.emplace_back("add9");
    if (nat11) adds.emplace_back("add11");
  }
  for (const std::string& a : alterations) name += a;
  for (const std::string& a : adds) name += a;
  // A missing fifth is mentioned only on sixless or sixth chords without a seventh whose name
  // isn't empty; seventh chords leave it out silently.
  if (!has_any(d, 5) && !name.empty() && !seventh && (minor3 || major3)) name += "no5";
  return name;
}

}  // namespace

// Only the root and bass are taken from `base`; its quality and degrees are ignored. The name must
// be worked out before the list is moved into the result.
Chord name_chord(const Chord& base, std::vector<ChordDegree> degrees) {
  theory_detail::sort_degrees(degrees);
  Chord out;
  out.quality = quality_name(degrees);
  out.degrees = std::move(degrees);
  out.root = base.root;
  out.bass = base.bass;
  return out;
}

std::vector<SpelledNote> chord_note_spellings(const Chord& chord) {
  std::vector<SpelledNote> out;
  out.reserve(chord.degrees.size());
  const int r = chord.root.pitch_class();
  for (const ChordDegree& d : chord.degrees) {
    // Degrees an octave apart share a letter, so 9 is spelled like 2. The result has one note per
    // degree, in the same order; on C, a diminished seventh comes out as B with two flats, not A.
    const int step = (std::max<int>(d.degree, 1) - 1) % 7;
    const int letter = (chord.root.letter + step) % 7;
    const int pitch = r + d.alteration + NATURAL_PITCH_CLASSES[static_cast<size_t>(step)];
    int alteration = mod12(pitch - NATURAL_PITCH_CLASSES[static_cast<size_t>(letter)]);
    if (alteration >= 7) alteration -= 12;
    out.push_back({static_cast<uint8_t>(letter), static_cast<int8_t>(alteration)});
  }
  return out;
}

std::vector<uint8_t> chord_pitch_classes(const Chord& chord) {
  std::vector<uint8_t> out;
  // The bass leads the list and each pitch class appears once, so a bass that is also a chord tone
  // isn't repeated.
  if (chord.bass) out.push_back(static_cast<uint8_t>(chord.bass->pitch_class()));
  for (const SpelledNote& n : chord_note_spellings(chord)) {
    const auto pc = static_cast<uint8_t>(n.pitch_class());
    if (std::find(out.begin(), out.end(), pc) == out.end()) out.push_back(pc);
  }
  return out;
}

bool is_diminished_triad(const std::vector<ChordDegree>& degrees) {
  // Looks at the third and fifth only, so a half-diminished seventh chord passes as well.
  return has(degrees, 3, -1) && has(degrees, 5, -1);
}

Chord enrich_chord(const Chord& chord, const Key& key, unsigned level) {
  const int r = chord.root.pitch_class();
  const int tonic = key.tonic.pitch_class();
  const uint16_t k = scale_mask(key.scale, tonic);
  const std::vector<ChordDegree>& c = chord.degrees;

  if (is_power_chord(c)) {
    std::vector<ChordDegree> d = c;
    // A power chord gains only its third, whatever the level: major if that note is in the key,
    // minor otherwise.
    d.push_back({3, static_cast<int8_t>(in_mask(k, r + 4) ? 0 : -1)});
    return name_chord(chord, std::move(d));
  }
  // Diminished sevenths, and augmented chords without a minor seventh, are returned as they are.
  if (has(c, 7, -2) || (has(c, 5, 1) && has(c, 3, 0) && !has(c, 7, -1))) return chord;

  uint16_t p = 0;
  for (uint8_t pc : chord_pitch_classes(chord)) p |= static_cast<uint16_t>(1u << pc);
  uint16_t s = 0;
  // Chooses the scale new notes are drawn from: the key if it holds the whole chord, else the
  // first scale on the tonic that does, else one on the chord's root picked by its third and
  // seventh.
  if ((p & k) == p) {
    s = k;
  } else {
    // mixolydian, minor, dorian, lydian, phrygian, harmonic minor, melodic minor, major
    constexpr unsigned kOnTonic[] = {7, 1, 4, 6, 5, 2, 3, 0};
    for (unsigned scale : kOnTonic) {
      const uint16_t m = scale_mask(scale, tonic);
      if ((p & m) == p) {
        s = m;
        break;
      }
    }
    if (s == 0) {
      unsigned on_root = 0;
      if (has(c, 3, 0) && has(c, 7, -1)) {
        on_root = 7;
      } else if (has(c, 3, -1)) {
        on_root = is_diminished_triad(c) ? 11 : 4;
      }
      s = scale_mask(on_root, r);
    }
  }

  std::vector<ChordDegree> d = c;
  unsigned additions = 0;
  // A chord that has a sixth or seventh gets no other. In C major, G finds F at r + 10 and becomes
  // G7, while C has no Bb and takes B as a major seventh. This step doesn't check `level`, though
  // it counts towards it.
  if (!has_any(d, 6) && !has_any(d, 7)) {
    if (in_mask(s, r + 10)) {
      d.push_back({7, -1});
      ++additions;
    } else if (is_diminished_triad(c)) {
      if (in_mask(s, r + 9)) {
        d.push_back({7, -2});
        ++additions;
      }
    } else if (in_mask(s, r + 11)) {
      d.push_back({7, 0});
      ++additions;
    }
  }
  // A natural 11 lies a semitone above a major third, so over one only #11 is considered, and only
  // if the scale has it and there is a seventh.
  const bool eleventh_allowed = has(c, 3, -1) || !has_any(d, 3);
  const bool dominant = has(c, 3, 0) && has(c, 7, -1);
  struct Tension {
    int degree, natural, fallback;
  };
  // Degree, semitones above the root modulo the octave, and the alteration used when the natural
  // note is missing from the scale.
  constexpr Tension kTensions[] = {{9, 2, -1}, {11, 5, 1}, {13, 9, -1}};
  for (const Tension& t : kTensions) {
    if (additions >= level) break;
    if (has_any(d, t.degree)) continue;
    if (t.degree == 9 && has_any(d, 2)) continue;
    if (t.degree == 11 && has_any(d, 4)) continue;
    if (t.degree == 11 && !eleventh_allowed) {
      if (in_mask(s, r + 6) && has_any(d, 7)) {
        d.push_back({11, 1});
        ++additions;
      }
      continue;
    }
    if (in_mask(s, r + t.natural)) {
      d.push_back({static_cast<uint8_t>(t.degree), 0});
      // Dominant chords take the altered tension instead of going without: E7 in A minor draws on
      // harmonic minor, which has no F#, so its ninth becomes b9.
      ++additions;
    } else if (dominant) {
      d.push_back({static_cast<uint8_t>(t.degree), static_cast<int8_t>(t.fallback)});
      ++additions;
    }
  }
  // With nothing added, the chord keeps its own quality text instead of being renamed.
  if (additions == 0) return chord;
  return name_chord(chord, std::move(d));
}

Chord chord_at_complexity(const Chord& chord, const Key& key, unsigned complexity) {
  // Level 2 is the chord as written: 3 allows one addition, 4 and above two, while 1 cuts down to
  // sevenths and 0 to degrees up to 5.
  if (complexity >= 3) return enrich_chord(chord, key, complexity == 3 ? 1 : 2);
  if (complexity == 2) return chord;
  const std::vector<ChordDegree>& c = chord.degrees;
  if (complexity == 0 && is_power_chord(c)) return chord;
  const int top = complexity == 0 ? 5 : 7;
  std::vector<ChordDegree> kept;
  for (const ChordDegree& d : c) {
    if (d.degree >= 1 && d.degree <= top) kept.push_back(d);
  }
  // With both present the seventh wins, so the simplified chord has one or the other.
  if (complexity == 1 && has_any(kept, 6) && has_any(kept, 7)) {
    std::erase_if(kept, [](const ChordDegree& d) { return d.degree == 6; });
  }
  // `kept` is a subset, so equal sizes mean nothing was removed and the original spelling can
  // stay.
  if (kept.size() == c.size()) return chord;
  return name_chord(chord, std::move(kept));
}

}  // namespace vq
