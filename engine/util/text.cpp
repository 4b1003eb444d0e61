// The one UTF-8 decoder and encoder of the code base and the text rules built on it.
#include "engine/util/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vq {

// Decodes UTF-8 one character at a time and builds checking, trimming, splitting and case changes
// on that. A malformed byte comes back as the replacement character with length 1 and valid false,
// so loops that advance by the length always move on and resume at the next byte. Lower-casing
// beyond ASCII takes its mappings from a C library locale, while upper-casing uses fixed ranges.
// pos must be below text.size(), since the first byte is read unchecked.
Utf8Char decode_utf8(std::string_view text, size_t pos) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  constexpr Utf8Char kMalformed{kReplacementCharacter, 1, false};
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kMalformed;
  }
  if (pos + len > text.size()) return kMalformed;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(pos + k);
    if ((b & 0xC0) != 0x80) return kMalformed;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min refuses characters written longer than needed: E0 80 80 decodes to 0, below 0x800. The
  // other tests refuse surrogates and values past the last code point, such as F4 90 80 80, which
  // gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
  return {cp, len, true};
}

// Picks the shortest form by range: 0xE9 becomes C3 A9. The value is not checked, so the caller
// must not pass surrogates or anything above 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

// Each malformed byte is replaced on its own, so a sequence cut off after two of its three bytes
// gives two replacement characters, and the result can outgrow the input.
std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (c.valid) {
      out.append(text.substr(i, c.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    i += c.length;
  }
  return out;
}

// The result may be less than max_bytes, even 0: for C3 A9 with a limit of 1, text[1] continues
// the character, so n steps back to 0.
size_t utf8_cut_length(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t n = max_bytes;
  // text[n] is the first byte left out; while it continues a sequence, the cut is inside that sequence.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // begin stays at the end of the text until something other than white space is met, so blank or
  // empty text gives an empty view. Malformed bytes count as content and are kept.
  size_t begin = text.size();
  size_t end = text.size();
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    i += c.length;
    if (c.valid && is_white_space(c.cp)) continue;
    if (begin == text.size()) begin = i - c.length;
    end = i;
  }
  return text.substr(begin, end - begin);
}

namespace {

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    out.push_back(c.cp);
    i += c.length;
  }
  return out;
}

// The C library's UTF-8 character classes carry the simple case mappings.
locale_t utf8_locale() {
  // Opened once, on first use, and kept for the life of the process. When none of the names can be
  // opened it stays null: simple_lower() then returns characters beyond ASCII unchanged and
  // is_cased() answers false for them.
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t{})) return l;
    }
    return locale_t{};
  }();
  return loc;
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const locale_t loc = utf8_locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const locale_t loc = utf8_locale();
  return loc && (iswupper_l(static_cast<wint_t>(c), loc) || iswlower_l(static_cast<wint_t>(c), loc));
}

// Characters that the final-sigma rule looks through: apostrophes, word-inner dots, modifiers and
// combining marks.
bool is_case_ignorable(char32_t c) {
  switch (c) {
    case '\'':
    case '.':
    case ':':
    case '^':
    case '`':
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
      return true;
    default:
      break;
  }
  return (c >= 0x2B0 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Tells whether the sigma at i is final: the nearest character before it that is not ignorable
// must be cased, and the nearest such one after it must not be. For "a", sigma, "." the dot is
// skipped and the text ends, so the answer is true; a sigma standing alone gives false.
bool ends_word(const std::u32string& cps, size_t i) {
  bool cased_before = false;
  for (size_t k = i; k-- > 0;) {
    if (is_case_ignorable(cps[k])) continue;
    cased_before = is_cased(cps[k]);
    break;
  }
  if (!cased_before) return false;
  for (size_t k = i + 1; k < cps.size(); ++k) {
    if (is_case_ignorable(cps[k])) continue;
    return !is_cased(cps[k]);
  }
  return true;
}

// Returns false with nothing appended when it has no mapping for c, so the caller can copy the
// original bytes. One character may become two, as 0xDF does.
bool append_upper(std::string& out, char32_t c) {
  char32_t m = 0;
  if (c >= 'a' && c <= 'z') {
    m = c - 0x20;
  } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    // 0xF7 is the division sign, which sits among the letters but has no capital.
    m = c - 0x20;
  } else if (c == 0xDF) {
    out += "SS";
    return true;
  } else if (c == 0xFF) {
    m = 0x178;
  } else if (c == 0xB5) {
    m = 0x39C;
  } else if (c == 0x131) {
    // Must be tested before the paired ranges below: 0x131 is odd and lies in the first of them,
    // which would turn it into 0x130.
    m = 'I';
  } else if (c == 0x149) {
    append_utf8(out, 0x2BC);
    out.push_back('N');
    return true;
  } else if (c == 0x17F) {
    m = 'S';
  } else if ((c >= 0x101 && c <= 0x137 && c % 2 == 1) || (c >= 0x13A && c <= 0x148 && c % 2 == 0) ||
             (c >= 0x14B && c <= 0x177 && c % 2 == 1) || (c >= 0x17A && c <= 0x17E && c % 2 == 0)) {
    // In these ranges the capital comes just before its small letter, but the parity of the small
    // one changes: 0x101 gives 0x100, while 0x13A gives 0x139.
    m = c - 1;
  } else if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
    m = c - 0x20;
  } else if (c == 0x3C2) {
    // The final sigma shares its capital with 0x3C3; subtracting 0x20 would give 0x3A2, which is
    // no letter.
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

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  // npos means no word is open. Runs of white space therefore yield no empty pieces, and the views
  // returned point into the caller's text, which must outlive them.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    const bool white = c.valid && is_white_space(c.cp);
    if (white && start != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!white && start == std::string_view::npos) {
      start = i;
    }
    i += c.length;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Comparing sizes first keeps std::equal from reading past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string lower_case(std::string_view text) {
  // Decoded as a whole because the sigma rule looks both back and ahead. Malformed bytes come out
  // as replacement characters here, whereas upper_case() copies them unchanged.
  const std::u32string cps = decode(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    // This capital lowers to two characters, "i" and a combining dot, which a one-to-one mapping
    // cannot give.
    if (c == 0x130) {
      out.push_back('i');
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {
      append_utf8(out, ends_word(cps, i) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

std::string upper_first_unicode(std::string_view text) {
  if (text.empty()) return {};
  std::string out;
  out.reserve(text.size() + 2);
  const Utf8Char c = decode_utf8(text, 0);
  // Malformed bytes and characters without a mapping are copied as they stand.
  if (!c.valid || !append_upper(out, c.cp)) out.append(text.substr(0, c.length));
  out.append(text.substr(c.length));
  return out;
}

std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (!c.valid || !append_upper(out, c.cp)) out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

std::string exception_sentence(const std::exception& e) {
  // A pointer dynamic_cast gives null on a mismatch instead of throwing, and also matches derived
  // types.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
  if (dynamic_cast<const std::length_error*>(&e)) return "it is too large to hold";
  return e.what();
}

}  // namespace vq
