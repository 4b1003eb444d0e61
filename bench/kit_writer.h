// Drum kits written for the benchmarks: a folder that removes itself and a kit of decaying noise hits.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/wav_writer.h"

namespace vq::bench {

namespace fs = std::filesystem;

// A folder that removes itself.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "velquor-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A decaying noise hit of `seconds`, so that voices keep sounding through the measurement.
inline void write_hit(const fs::path& path, double seconds, uint32_t seed) {
  const size_t n = static_cast<size_t>(seconds * 48000.0);
  std::vector<std::vector<float>> ch(1, std::vector<float>(n));
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    ch[0][i] =
        (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) * std::exp(-static_cast<float>(i) / (0.5f * n));
  }
  fs::create_directories(path.parent_path());
  (void)wav_write(path, ch, 48000.0);
}

// `pads` pads from note 36, each with `layers` velocity layers of `rr` round robins on two mics.
inline void write_kit(const fs::path& folder, int pads, int layers, int rr, double seconds,
                      int extra_files = 0) {
  std::string json = R"({"id":"bench","mics":["close","room"],"pads":[)";
  uint32_t seed = 1;
  for (int p = 0; p < pads; ++p) {
    json += std::string(p ? "," : "") + R"({"note":)" + std::to_string(36 + p) + R"(,"layers":[)";
    for (int l = 0; l < layers; ++l) {
      const int lo = 1 + l * 127 / layers, hi = (l + 1) * 127 / layers;
      json += std::string(l ? "," : "") + R"({"vel":[)" + std::to_string(lo) + "," + std::to_string(hi) +
              R"(],"rr":[)";
      for (int r = 0; r < rr; ++r) {
        const std::string stem =
            "samples/p" + std::to_string(p) + "l" + std::to_string(l) + "r" + std::to_string(r);
        write_hit(folder / (stem + "c.wav"), seconds, seed++);
        write_hit(folder / (stem + "r.wav"), seconds, seed++);
        json += std::string(r ? "," : "") + R"({"files":{"close":")" + stem + R"(c.wav","room":")" + stem +
                R"(r.wav"}})";
      }
      json += "]}";
    }
    json += "]}";
  }
  // The 17th pad: a single layer with `extra_files` round robins on the close mic.
  if (extra_files > 0) {
    json += R"(,{"note":60,"layers":[{"vel":[1,127],"rr":[)";
    for (int r = 0; r < extra_files; ++r) {
      const std::string file = "samples/extra" + std::to_string(r) + ".wav";
      write_hit(folder / file, seconds, seed++);
      json += std::string(r ? "," : "") + R"({"files":{"close":")" + file + R"("}})";
    }
    json += "]}]}";
  }
  json += "]}";
  std::ofstream(folder / "kit.json") << json;
}

}  // namespace vq::bench
