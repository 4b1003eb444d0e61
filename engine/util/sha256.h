// SHA-256 digests as lower-case hex, for the downloads whose bytes are checked against a published digest.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vq {

// Any thread; no shared state.
std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace vq
