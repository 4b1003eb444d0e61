// Note and scale name parsing: Unicode white space trimmed, ASCII case folded. No allocation.
#include "engine/keys.h"

#include <array>
#include <cstdint>

#include "engine/util/text.h"

namespace vq {

// ASCII case folding is enough: no character outside ASCII maps onto one of the accepted spellings.
std::optional<int> parse_note_name(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t.size() == 1) {
    switch (ascii_upper(t[0])) {
      case 'C':
        return 0;
      case 'D':
        return 2;
      case 'E':
        return 4;
      case 'F':
        return 5;
      case 'G':
        return 7;
      case 'A':
        return 9;
      case 'B':
        return 11;
      default:
        return std::nullopt;
    }
  }
  if (t.size() == 2) {
    struct Spelling {
      char letter;
      char accidental;
      int pitch;
    };
    // Both characters are stored in upper case because the input is folded before the comparison,
    // so a flat is matched as 'B': "bb" becomes 'B', 'B' and gives 10. Spellings outside the
    // table, such as "E#" or "Cb", give none.
    static constexpr std::array<Spelling, 10> kBlackKeys = {{{'C', '#', 1},
                                                             {'D', 'B', 1},
                                                             {'D', '#', 3},
                                                             {'E', 'B', 3},
                                                             {'F', '#', 6},
                                                             {'G', 'B', 6},
                                                             {'G', '#', 8},
                                                             {'A', 'B', 8},
                                                             {'A', '#', 10},
                                                             {'B', 'B', 10}}};
    const char letter = ascii_upper(t[0]);
    const char accidental = ascii_upper(t[1]);
    for (const Spelling& s : kBlackKeys) {
      if (s.letter == letter && s.accidental == accidental) return s.pitch;
    }
  }
  return std::nullopt;
}

std::optional<int> parse_scale_name(std::string_view text) {
  struct Name {
    std::string_view name;
    int index;
  };
  static constexpr std::array<Name, 21> kNames = {{
      {"major", 0},
      {"ionian", 0},
      {"minor", 1},
      {"aeolian", 1},
      {"natural_minor", 1},
      {"chromatic", 2},
      {"dorian", 3},
      {"phrygian", 4},
      {"lydian", 5},
      {"mixolydian", 6},
      {"locrian", 7},
      {"major_pentatonic", 8},
      {"pentatonic", 8},
      {"pentatonic_major", 8},
      {"minor_pentatonic", 9},
      {"pentatonic_minor", 9},
      {"blues", 10},
      {"minor_blues", 10},
      {"harmonic_minor", 11},
      {"melodic_minor", 12},
      {"custom", 13},
  }};
  const std::string_view t = trim_white_space(text);
  std::array<char, 24> folded{};  // longer than every accepted name
  // This check must precede the loop, which writes one buffer byte per input character; a text of
  // exactly 24 still fits.
  if (t.empty() || t.size() > folded.size()) return std::nullopt;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = ascii_lower(t[i]);
    // Each space or hyphen becomes one underscore, so "Harmonic-Minor" matches harmonic_minor,
    // while two spaces in a row leave two underscores and match nothing.
    folded[i] = (c == ' ' || c == '-') ? '_' : c;
  }
  const std::string_view key(folded.data(), t.size());
  for (const Name& n : kNames) {
    if (n.name == key) return n.index;
  }
  return std::nullopt;
}

std::optional<double> parse_note_text(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  size_t i = 0;
  while (i < t.size() && t[i] != '-' && !(t[i] >= '0' && t[i] <= '9')) ++i;
  // i is now the length of the name part. Zero means the text is empty or starts with a digit or
  // minus; the full length means no octave follows, so a bare "C" is refused.
  if (i == t.size() || i == 0) return std::nullopt;
  // The name part is trimmed again in the call, so "C 4" reads like "C4".
  const std::optional<int> pc = parse_note_name(t.substr(0, i));
  if (!pc) return std::nullopt;
  std::string_view oct = t.substr(i);
  bool negative = false;
  if (oct.front() == '-' || oct.front() == '+') {
    negative = oct.front() == '-';
    oct.remove_prefix(1);
  }
  // Ten digits at most keep the sum below within int64_t; leading zeros count towards the ten.
  if (oct.empty() || oct.size() > 10) return std::nullopt;
  int64_t o = 0;
  for (const char c : oct) {
    if (!(c >= '0' && c <= '9')) return std::nullopt;
    o = o * 10 + (c - '0');
  }
  if (negative) o = -o;
  if (o < INT32_MIN || o > INT32_MAX) return std::nullopt;
  // Octave -1 starts at note 0, hence the added 1: "C4" gives (4 + 1) * 12 + 0 = 60 and "bb-1"
  // gives (-1 + 1) * 12 + 10 = 10. The arithmetic is done in int64_t, so the largest accepted
  // octave does not overflow.
  return static_cast<double>((o + 1) * 12 + *pc);
}

}  // namespace vq
