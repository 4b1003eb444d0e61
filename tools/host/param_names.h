// How the host finds a parameter from its key name: the plug-ins publish display names only, and the
// id of a parameter is derived from its key.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq {

// 32-bit FNV-1a of the name's bytes with bit 31 cleared. Pure; any thread.
constexpr uint32_t param_id_for_name(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h & 0x7fffffffu;
}

}  // namespace vq
