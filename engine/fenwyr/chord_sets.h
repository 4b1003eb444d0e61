// The chord tool's library of chord sets: the embedded text, its parser, lookups and the set browser's
// filter, and a set's rows read as chords in a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fenwyr/theory.h"
#include "engine/fenwyr/voicing.h"
#include "engine/util/result.h"

namespace vq {

struct ChordSet {
  std::string name;                 // as written
  std::string genre;                // lower-cased
  std::vector<std::string> moods;   // lower-cased words
  std::string about;                // as written
  std::vector<std::string> main;    // 7 numerals as written ("!" kept)
  std::vector<std::string> colour;  // 5
  std::vector<std::string> rich;    // 7 or none
  const VoicingStyle* style = nullptr;
  Key key;
};

struct SetChords {
  std::vector<Chord> main;    // 7
  std::vector<Chord> rich;    // 7
  std::vector<Chord> colour;  // 5
  Key key;
};

extern const std::string_view kChordSetsText;

// Parses a sets text; errors are "sets.txt line N: ..." or the closing check's sentence. Any thread.
Result<std::vector<ChordSet>> sets_library(std::string_view text);
// The embedded library, parsed once on first use (other first callers wait); a failure stops the
// program. Any thread but the audio thread.
const std::vector<ChordSet>& chord_sets();
// By folded name, else by a name containing it or the same genre. Any thread.
const ChordSet* find_chord_set(std::string_view text);
// One chord per text, read as numerals against the key's tonic; a text that does not read gives C.
std::vector<Chord> parse_chord_row(const std::vector<std::string>& row, const Key& key);
// The set's rows in the key (its own without one); rich chords by enrichment when the set has none.
SetChords set_chords_in_key(const ChordSet& set, const std::optional<Key>& key);
// The set browser's filter: a whole mood word, and every query word somewhere in its texts.
bool chord_set_matches(const ChordSet& set, const std::optional<std::string>& mood,
                       const std::optional<std::string>& query);

}  // namespace vq
