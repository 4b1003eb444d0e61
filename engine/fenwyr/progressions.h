// The chord tool's library of named progressions: the embedded text, its parser, and a progression's
// chords read in a key.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fenwyr/rhythms.h"
#include "engine/fenwyr/theory.h"
#include "engine/util/result.h"

namespace vq {

struct ProgressionChord {
  std::string text;  // the Roman-numeral chord as written, without its length
  double beats = 4.0;
};

struct Progression {
  std::string name;                // as written
  std::string genre;               // lower-cased
  std::vector<std::string> moods;  // lower-cased words
  std::vector<ProgressionChord> chords;
  std::string about;  // as written
  size_t rhythm = 0;  // row of the rhythm patterns
  Key key;            // the progression's own key
};

// The embedded progressions text.
extern const std::string_view kProgressionsText;

// Parses a progressions text; the first bad line fails with "progressions.txt line N: ...". Any thread.
Result<std::vector<Progression>> progressions_library(std::string_view text);

// The embedded library, parsed on first use and shared; a parse failure stops the program. Any thread
// but the audio thread (the first call allocates and may wait for another first caller).
const std::vector<Progression>& progressions();

struct TimedChord {
  Chord chord;
  double beats = 4.0;
};

// The chords read as numerals against the given key's tonic (else the progression's own); a text that
// does not read gives a C major triad. Any thread; allocates.
std::vector<TimedChord> progression_chords(const Progression& progression, const std::optional<Key>& key);

// The chord texts joined with single spaces, for showing and searching.
std::string join_spaced(const std::vector<ProgressionChord>& chords);

// The list's filter: the same genre (by genre_key) when one is given, and every query word somewhere in
// the name, genre, moods, about text or chords. Any thread.
bool progression_matches(const Progression& progression, const std::optional<std::string>& genre,
                         const std::optional<std::string>& query);

}  // namespace vq
