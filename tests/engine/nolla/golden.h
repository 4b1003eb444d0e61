// The golden vectors of the note network (tests/fixtures/models/, written by the training code).
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/json.h"

namespace vq::test {

inline std::string golden_bytes(const std::string& name) {
  std::ifstream f(std::string(VELQUOR_SOURCE_DIR) + "/tests/fixtures/models/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The raw little-endian floats of one fixture file; empty when it cannot be read.
inline std::vector<float> golden(const std::string& name) {
  const std::string bytes = golden_bytes(name);
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// index.json beside the vectors (shapes, and the notes the training code derived); none when unreadable.
inline std::optional<Json> golden_index() { return json_parse_strict(golden_bytes("index.json")); }

}  // namespace vq::test
