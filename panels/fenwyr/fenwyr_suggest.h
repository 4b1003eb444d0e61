// The chords the panel suggests after the last one played: root movement, harmonic function in the key
// and how often the set's genre moves that way in the progression library.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/performance.h"
#include "engine/fenwyr/theory.h"

namespace vq {

struct NextSuggestion {
  size_t slot = 0;  // 0..6 main, 14..18 colour
  std::string reason;
  friend bool operator==(const NextSuggestion&, const NextSuggestion&) = default;
};

struct NextCandidate {
  size_t slot = 0;
  std::string reason;
  double weight = 0.0;
};

// 0 tonic, 1 predominant, 2 dominant, 3 other. Any thread.
int harmonic_function(const Chord& chord, const Key& key);

// Root movements between neighbouring chords of a genre's progressions, relative to each one's tonic;
// a repeated root is not counted and the last chord pairs with the first.
struct GenreMoves {
  std::array<std::array<double, 12>, 12> pairs{};  // [from][to]
  std::array<double, 12> from{};
  bool any = false;
  double probability(int a, int b) const { return from[a] > 0 ? pairs[a][b] / from[a] : 0.0; }
};
// Any thread; allocates while realising the progressions.
GenreMoves genre_moves(std::string_view genre);

// Every candidate of the set (main chords, then colour chords) scored against the last chord, highest
// weight first, equal weights in candidate order. Any thread; allocates.
std::vector<NextCandidate> score_next_chords(const Chord& last, const Key& key, const SetChords& set,
                                             const GenreMoves& moves);

// The best three after chord slot `last` of the rows; none when the slot is outside them. Any thread.
std::vector<NextSuggestion> next_chord_suggestions(const ChordRows& rows, size_t last);

}  // namespace vq
