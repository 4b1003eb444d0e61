// Base64 with the standard alphabet and canonical "=" padding (RFC 4648, section 4), nothing else allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Any thread; allocates.
std::string base64_encode(std::span<const uint8_t> bytes);
// The bytes, or none when the text holds a character outside the alphabet, a length that is not a
// multiple of 4, or padding that is not the canonical one. Any thread; allocates.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

// The same alphabet without "=" padding. Any thread; allocates.
std::string base64_encode_unpadded(std::span<const uint8_t> bytes);
// Unpadded text only: none for "=" anywhere, a character outside the alphabet, a length whose remainder
// is one character, or leftover low bits that are not zero. Any thread; allocates.
std::optional<std::vector<uint8_t>> base64_decode_unpadded(std::string_view text);

}  // namespace vq
