// The golden vectors of the note network (tests/fixtures/models/, written by the training code).
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vq::test {

// The raw little-endian floats of one fixture file; empty when it cannot be read.
inline std::vector<float> golden(const std::string& name) {
  std::ifstream f(std::string(VELQUOR_SOURCE_DIR) + "/tests/fixtures/models/" + name, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

}  // namespace vq::test
