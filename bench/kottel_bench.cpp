// The drum-kit player: 32 voices of a two-mic, three-layer kit at 48 kHz in 512-frame blocks (target:
// at least 150x real time on one core), and the time to load a kit of 17 pads and 200 sample files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_kit.h"
#include "bench/kit_writer.h"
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

}  // namespace
