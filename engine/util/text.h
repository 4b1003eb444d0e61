// UTF-8 text: one decoder and encoder, white-space trimming, case mapping and the letter/number table.
// One rule for malformed input everywhere: a byte that does not start a well-formed sequence (shortest
// form, no surrogate, at most U+10FFFF) is one malformed unit of one byte. Callers choose what becomes of
// it: replace it (to_valid_utf8, lower_case), refuse the text (is_valid_utf8) or keep the byte as it is
// (trim_white_space, upper_first_unicode).
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded character: malformed input gives U+FFFD, length 1 and valid false.
struct Utf8Char {
  char32_t cp;
  size_t length;  // bytes, 1..4
  bool valid;
};

// Any thread; no allocation. The character that starts at text[pos]; pos < text.size().
Utf8Char decode_utf8(std::string_view text, size_t pos);

// Any thread; may allocate. Appends cp (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Any thread; no allocation. True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text);

// Any thread; allocates. The text with U+FFFD in place of every malformed byte.
std::string to_valid_utf8(std::string_view text);

// Any thread; no allocation. The largest length <= max_bytes that does not split a UTF-8 sequence.
size_t utf8_cut_length(std::string_view text, size_t max_bytes);

// Any thread; no allocation. Unicode White_Space.
bool is_white_space(char32_t c);

// Any thread; no allocation. Alphabetic, or general category Nd, Nl or No (Unicode 15.0).
bool is_unicode_alphanumeric(char32_t c);

// Any thread; no allocation. The text without Unicode White_Space at either end; a malformed byte counts
// as text.
std::string_view trim_white_space(std::string_view text);

// Any thread; allocates the list. The pieces between runs of Unicode White_Space, in order; a malformed
// byte counts as text.
std::vector<std::string_view> split_white_space(std::string_view text);

// Any thread; no allocation. Equal lengths and equal bytes once A-Z are folded to a-z (every other byte
// compared as it is).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Any thread. A-Z folded to a-z, every other byte kept: for ids, keywords and file extensions, which are
// ASCII (names shown to people use lower_case). Unlike std::tolower it ignores the locale.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// Allocates.
std::string ascii_lower(std::string_view text);

// Any thread; allocates. Unicode default lower-casing with the full mapping (U+0130 gives "i" and a
// combining dot; a capital sigma that ends a word becomes the final sigma). Malformed bytes become U+FFFD.
std::string lower_case(std::string_view text);

// Any thread; allocates. The text with its first character in upper case (full mapping, so "ß" -> "SS")
// for the scripts names plausibly use; other characters and a malformed first byte stay as they are.
std::string upper_first_unicode(std::string_view text);

// Any thread; allocates. Every character in upper case by the mapping upper_first_unicode uses (Latin,
// Greek and Cyrillic, full, so "ß" -> "SS"); other characters and malformed bytes stay as they are.
std::string upper_case(std::string_view text);

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

// Any thread; no allocation beyond what `measure` does. How many bytes of `text` to show so that they,
// with kEllipsis after them, are at most `width` wide by `measure` (a text's width, any unit): the text
// is cut back one whole character at a time, down to nothing. text.size() when the whole text fits
// without an ellipsis; anything less means the ellipsis follows.
template <typename Measure>
size_t ellipsis_fit(std::string_view text, float width, Measure&& measure) {
  if (measure(text) <= width) return text.size();
  const float ellipsis = measure(kEllipsis);
  size_t n = text.size();
  while (n > 0) {
    --n;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (measure(text.substr(0, n)) + ellipsis <= width) break;
  }
  return n;
}

// Any thread; allocates. What a caught exception says to a user: the standard library's own texts
// ("std::bad_alloc", "basic_string::_M_create") name nothing they can act on.
std::string exception_sentence(const std::exception& e);

// Any thread; allocates. The text cut by ellipsis_fit, with kEllipsis where it was cut.
template <typename Measure>
std::string fit_with_ellipsis(std::string_view text, float width, Measure&& measure) {
  const size_t n = ellipsis_fit(text, width, measure);
  std::string out(text.substr(0, n));
  if (n < text.size()) out += kEllipsis;
  return out;
}

}  // namespace vq
