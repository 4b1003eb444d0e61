// Upper-casing of a first character for the scripts parameter names plausibly use (characters outside
// the mapped ranges pass through unchanged), and UTF-8 boundary cuts.
#include "clap-plugins/src/unicode_text.h"

#include <cstdint>

namespace vq {
namespace {

struct Decoded {
  char32_t c;
  // Number of bytes the character takes in the input, 1 to 4. It is at least 1 even for malformed
  // input, so a caller can step past it.
  size_t len;
};

// Lenient decode: a malformed byte comes back as itself with length 1 and never matches a mapping.
Decoded decode_at(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    // The masks keep the lead byte's payload bits; each continuation byte then adds six more. For
    // é (C3 A9) that is 3, then (3 << 6) | 0x29 = 0xE9.
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    // A value above every mapped range, so append_upper refuses it and the caller copies the raw
    // byte.
    return {0xFFFFFFFFu, 1};
  }
  // A sequence cut off by the end of the text counts as malformed; without this test the loop
  // would read past the view.
  if (i + len > s.size()) return {0xFFFFFFFFu, 1};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFFFFFFu, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends the upper case of `c`, or returns false with `out` untouched so that the caller can copy
// the original bytes.
bool append_upper(std::string& out, char32_t c) {
  char32_t m = 0;
  if (c >= 'a' && c <= 'z') {
    m = c - 0x20;
  } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    // The division sign 0xF7 sits among these letters but has no case, hence its exclusion.
    m = c - 0x20;
  } else if (c == 0xDF) {
    out += "SS";
    return true;
  } else if (c == 0xFF) {
    // The capital of ÿ lies outside Latin-1; subtracting 0x20 would give 0xDF, which is ß.
    m = 0x178;
  } else if (c == 0xB5) {
    m = 0x39C;
  } else if (c == 0x131) {
    // Must be tested before the odd/even pairs below, whose first range contains 0x131 and would
    // turn it into 0x130.
    m = 'I';
  } else if (c == 0x149) {
    // This character has no single-code capital, so it becomes two characters and returns before
    // the common append.
    append_utf8(out, 0x2BC);
    out.push_back('N');
    return true;
  } else if (c == 0x17F) {
    m = 'S';
  } else if ((c >= 0x101 && c <= 0x137 && c % 2 == 1) || (c >= 0x13A && c <= 0x148 && c % 2 == 0) ||
             (c >= 0x14B && c <= 0x177 && c % 2 == 1) || (c >= 0x17A && c <= 0x17E && c % 2 == 0)) {
    // Capital and small letter are neighbours here, but which one is odd changes between the
    // ranges: 0x101 gives 0x100, 0x13A gives 0x139.
    m = c - 1;
  } else if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
    m = c - 0x20;
  } else if (c == 0x3C2) {
    // Final sigma shares the capital of ordinary sigma; the offset of its neighbours would land on
    // the unassigned 0x3A2.
    m = 0x3A3;
  } else if (c == 0x3AC) {
    m = 0x386;
  } else if (c >= 0x3AD && c <= 0x3AF) {
    m = c - 0x25;
  } else if (c == 0x3CC) {
    m = 0x38C;
  } else if (c == 0x3CD || c == 0x3CE) {
    m = c - 0x3F;
  } else if (c >= 0x430 && c <= 0x44F) {
    m = c - 0x20;
  } else if (c >= 0x450 && c <= 0x45F) {
    m = c - 0x50;
  } else {
    return false;
  }
  append_utf8(out, m);
  return true;
}

}  // namespace

std::string upper_first_unicode(std::string_view s) {
  if (s.empty()) return {};
  std::string out;
  // No mapping grows the text by more than one byte (0x149 goes from two to three), so one
  // allocation is enough.
  out.reserve(s.size() + 2);
  const Decoded d = decode_at(s, 0);
  if (!append_upper(out, d.c)) out.append(s.substr(0, d.len));
  out.append(s.substr(d.len));
  return out;
}

size_t utf8_cut_length(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  // s[n] can be read because the text is longer than max_bytes. With "aé" (61 C3 A9) and a limit
  // of 2, s[2] is a continuation byte, so the cut moves back to 1.
  size_t n = max_bytes;
  // s[n] is the first byte left out; while it continues a sequence, the cut is inside that sequence.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace vq
