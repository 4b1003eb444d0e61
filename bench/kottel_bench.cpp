// The drum-kit player: 32 voices of a two-mic, three-layer kit at 48 kHz in 512-frame blocks (target:
// at least 150x real time on one core), and the time to load a kit of 17 pads and 200 sample files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_kit.h"
#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kottel_device.h"
#include "engine/tap.h"

namespace {

using namespace vq;
using namespace vq::bench;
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
void write_hit(const fs::path& path, double seconds, uint32_t seed) {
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
void write_kit(const fs::path& folder, int pads, int layers, int rr, double seconds, int extra_files = 0) {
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

void BM_Kottel32Voices(benchmark::State& state) {
  Folder dir;
  write_kit(dir.path, 16, 3, 2, 3.0);
  auto d = kottel_new();
  d->set_sample_rate(kRate, 1024);
  d->load_state(R"({"kit":")" + dir.path.string() + R"("})");
  ParamMap p = builtin_default_params("kottel");
  p["polyphony"] = 64;
  d->set_params(p);
  d->set_offline(true);
  std::vector<float> l(kBlock), r(kBlock);
  // Two hits on each of the 16 pads, across the three layers.
  std::vector<BlockEvent> hits;
  for (uint8_t k = 0; k < 32; ++k) {
    hits.push_back({k, 0x90, static_cast<uint8_t>(36 + k % 16), static_cast<uint8_t>(20 + 3 * k), 3});
  }
  ProcessContext first;
  first.events = hits;
  d->process(l, r, first);
  state.counters["voices_first"] = d->tap()->slot(3);
  ProcessContext ctx;
  float voices_min = 80;
  for (auto _ : state) {
    // The hits last 3 s: when they run out, all 32 start again (rarely, and inside the timing).
    const bool again = d->tap()->slot(3) < 32.0f;
    if (again) d->reset();
    d->process(l, r, again ? first : ctx);
    benchmark::DoNotOptimize(l.data());
    voices_min = std::min(voices_min, d->tap()->slot(3));
  }
  report_rt_factor(state);
  state.counters["voices_min"] = voices_min;
  state.counters["kit_ready"] = d->tap()->slot(4);
}
BENCHMARK(BM_Kottel32Voices)->Unit(benchmark::kMicrosecond);

void BM_KottelLoad17Pads200Files(benchmark::State& state) {
  Folder dir;
  write_kit(dir.path, 16, 3, 2, 0.5, 8);  // 16 x 3 x 2 x 2 = 192 files, and 8 more on the 17th pad
  const auto manifest = parse_kit_manifest(dir.path);
  if (!manifest) {
    state.SkipWithError(manifest.error().c_str());
    return;
  }
  double files = 0;
  for (auto _ : state) {
    // The decoded files are shared only while a kit holds them: each round decodes all of them again.
    const LoadedKit kit = kit_decode_samples(1, dir.path, *manifest, {}, 48000.0, nullptr);
    benchmark::DoNotOptimize(kit.memory_bytes);
    files = 0;
    for (const LoadedPad& pad : kit.pads) {
      for (const LoadedLayer& layer : pad.layers) {
        for (const LoadedRoundRobin& rr : layer.round_robins) {
          for (const auto& pcm : rr.mic_samples) files += pcm ? 1 : 0;
        }
      }
    }
    state.counters["pads"] = static_cast<double>(kit.pads.size());
    state.counters["load_ms"] = kit.load_ms;
  }
  state.counters["files"] = files;
}
BENCHMARK(BM_KottelLoad17Pads200Files)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
