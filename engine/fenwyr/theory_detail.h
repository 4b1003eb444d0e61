// Unicode text helpers shared by the chord-theory sources (UTF-8 in and out). Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq::theory_detail {

// One code point decoded at `pos`; malformed bytes decode as themselves, one at a time.
struct CodePoint {
  char32_t value;
  size_t length;
};
CodePoint decode_at(std::string_view text, size_t pos);
void append_utf8(std::string& out, char32_t cp);

bool is_space(char32_t cp);

// Every occurrence of `from` replaced, scanning left to right without rescanning the replacement.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vq::theory_detail
