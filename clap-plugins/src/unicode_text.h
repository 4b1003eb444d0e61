// Small UTF-8 helpers for texts that cross the host boundary: upper-casing a name's first character and
// cutting at a character boundary (trimming and lower-casing are the engine's, engine/util/paths.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

// Any thread; allocates. The text with its first character in upper case (full mapping, so "ß" -> "SS").
std::string upper_first_unicode(std::string_view s);
// Any thread; no allocation. The largest length <= max_bytes that does not split a UTF-8 sequence.
size_t utf8_cut_length(std::string_view s, size_t max_bytes);

}  // namespace vq
