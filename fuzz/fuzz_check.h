// What every fuzz target shares: a failed property is a finding, reported like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Aborts with the property's text, so that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                                      \
  do {                                                                                        \
    if (!(cond)) {                                                                            \
      std::fprintf(stderr, "fuzz property failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace vq::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A new folder of this process's own ("velquor-fuzz-NAME-XXXXXX" under `parent`, the system's temporary
// folder by default), so runs side by side never share files.
inline std::filesystem::path private_dir(
    std::string_view name, const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
  std::string base = (parent / ("velquor-fuzz-" + std::string(name) + "-XXXXXX")).string();
  if (mkdtemp(base.data()) == nullptr) std::abort();
  return base;
}

// The whole file replaced by `bytes`: the fixtures a target writes for itself.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vq::fuzz
