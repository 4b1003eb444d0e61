// Text helpers shared by the chord-theory sources. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fenwyr/theory.h"
#include "engine/util/text.h"

namespace vq::theory_detail {

// Every occurrence of `from` replaced, scanning left to right without rescanning the replacement.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Stable by degree * 10 + alteration, repeats dropped (lists of two or more).
void sort_degrees(std::vector<ChordDegree>& degrees);

// A decimal number filling the whole text, an optional "+" in front.
std::optional<double> read_decimal(std::string_view text);

// The white-space-separated words, in order (views into the text).
std::vector<std::string_view> split_words(std::string_view text);
// The text split at every `separator`, each piece trimmed of white space.
std::vector<std::string_view> split_fields(std::string_view text, char separator);
// Calls `line(number, trimmed)` for every physical line that is neither empty nor a "#" comment,
// counting lines from 1; stops at the first failure, returning its message.
template <typename F>
std::optional<std::string> for_each_data_line(std::string_view text, F&& line);

template <typename F>
std::optional<std::string> for_each_data_line(std::string_view text, F&& line) {
  size_t number = 0;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = text.find('\n', from);
    ++number;
    const std::string_view trimmed = trim_white_space(
        text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (!trimmed.empty() && trimmed.front() != '#') {
      if (std::optional<std::string> error = line(number, trimmed)) return error;
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return std::nullopt;
}

}  // namespace vq::theory_detail
