// Note and scale name parsing: Unicode white space trimmed, ASCII case folded. No allocation.
#include "engine/keys.h"

#include <array>
#include <cstdint>

namespace vq {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence at s[i..]; returns its length, or 0 when it is not well formed.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  size_t len = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  out = c;
  return len;
}

// Drops white space at both ends; a malformed sequence counts as text and stops the trimming.
std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    const size_t n = decode_at(s, begin, c);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    // Step back over at most three continuation bytes to the start of the last sequence.
    while (start > begin && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    const size_t n = decode_at(s, start, c);
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// ASCII case folding is enough: no character outside ASCII maps onto one of the accepted spellings.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<int> parse_note_name(std::string_view text) {
  const std::string_view t = trim(text);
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
  const std::string_view t = trim(text);
  std::array<char, 24> folded{};  // longer than every accepted name
  if (t.empty() || t.size() > folded.size()) return std::nullopt;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = ascii_lower(t[i]);
    folded[i] = (c == ' ' || c == '-') ? '_' : c;
  }
  const std::string_view key(folded.data(), t.size());
  for (const Name& n : kNames) {
    if (n.name == key) return n.index;
  }
  return std::nullopt;
}

}  // namespace vq
