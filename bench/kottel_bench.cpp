// The drum-kit player: 32 voices of a two-mic, three-layer kit at 48 kHz in 512-frame blocks (target:
// at least 150x real time on one core), the time to load a kit of 17 pads and 200 sample files, and a
// library of 100 kits of 256 samples: a new instance's kit pick and a kit found by id (main thread, at
// every instance a project opens) beside the kits list that sums their sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_kit.h"
#include "bench/kit_writer.h"
#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kottel_device.h"
#include "engine/kottel/kottel_hooks.h"
#include "engine/tap.h"

namespace {

using namespace vq;
using namespace vq::bench;
namespace fs = std::filesystem;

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
      for (const LoadedKitLayer& layer : pad.layers) {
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

// 100 kits of 16 pads x 16 round robins, each file 1 KiB (the listing never decodes them), written once
// for the three library benchmarks; VELQUOR_KITS_DIR names it.
const fs::path& kit_library_folder() {
  static Folder dir;
  static const bool written = [] {
    const std::string bytes(1024, 'x');
    for (int k = 0; k < 100; ++k) {
      const std::string id = "kit" + std::to_string(k);
      const fs::path folder = dir.path / id;
      fs::create_directories(folder / "samples");
      std::string json = R"({"id":")" + id + R"(","name":"Kit )" + std::to_string(k) + R"(","pads":[)";
      for (int p = 0; p < 16; ++p) {
        json += std::string(p ? "," : "") + R"({"note":)" + std::to_string(36 + p) +
                R"(,"layers":[{"vel":[1,127],"rr":[)";
        for (int r = 0; r < 16; ++r) {
          const std::string file = "samples/p" + std::to_string(p) + "r" + std::to_string(r) + ".wav";
          std::ofstream(folder / file, std::ios::binary) << bytes;
          json += std::string(r ? "," : "") + R"({"files":{"main":")" + file + R"("}})";
        }
        json += "]}]}";
      }
      std::ofstream(folder / "kit.json") << json << "]}";
    }
    setenv("VELQUOR_KITS_DIR", dir.path.c_str(), 1);
    return true;
  }();
  (void)written;
  return dir.path;
}

void BM_KottelDefaultState100Kits(benchmark::State& state) {
  kit_library_folder();
  for (auto _ : state) benchmark::DoNotOptimize(kKottelHooks.default_state());
}
BENCHMARK(BM_KottelDefaultState100Kits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KottelFindKitById100Kits(benchmark::State& state) {
  const fs::path& kits = kit_library_folder();
  for (auto _ : state) benchmark::DoNotOptimize(kit_find(kits, "kit99"));
}
BENCHMARK(BM_KottelFindKitById100Kits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KottelKitsListWithSizes100Kits(benchmark::State& state) {
  const fs::path& kits = kit_library_folder();
  for (auto _ : state) benchmark::DoNotOptimize(kit_library_list(kits));
}
BENCHMARK(BM_KottelKitsListWithSizes100Kits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
