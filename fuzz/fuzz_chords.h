// The shape every parsed chord has, whichever text it came from.
#pragma once

#include "engine/fenwyr/theory.h"

namespace vq::fuzz {

// Degrees sorted by degree * 10 + alteration without repeats, the root (1, 0) among them, and notes that
// are letters 0..6.
inline bool well_formed(const Chord& chord) {
  bool has_root = false;
  for (size_t i = 0; i < chord.degrees.size(); ++i) {
    const ChordDegree& d = chord.degrees[i];
    if (d.degree == 1 && d.alteration == 0) has_root = true;
    if (i > 0) {
      const ChordDegree& p = chord.degrees[i - 1];
      if (p.degree * 10 + p.alteration >= d.degree * 10 + d.alteration) return false;
    }
  }
  return has_root && chord.root.letter < 7 && (!chord.bass || chord.bass->letter < 7);
}

}  // namespace vq::fuzz
