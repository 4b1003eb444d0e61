// Halvin: 32 voices of a looped 24-bit instrument recorded at 44.1 kHz (resampled to the 48 kHz device
// rate when loaded) in 512-frame blocks on one core (target: at least 100x real time), and the import of
// an SFZ of 500 regions with FLAC copies, off the audio thread. And a library of 100 instruments of 232
// samples: a new instance's instrument pick and an instrument found by id (main thread, at every instance
// a project opens) beside the instruments list that sizes every folder; the loader's bookkeeping for an
// instrument of 16,000 sample files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/assets/wav_writer.h"
#include "engine/halvin/halvin_hooks.h"
#include "engine/halvin/instrument_library.h"
#include "engine/halvin/loader.h"
#include "engine/halvin/manifest.h"
#include "engine/halvin/sampled_device.h"
#include "engine/halvin/sfz/sfz_import.h"
#include "platform/threads.h"

namespace {

namespace fs = std::filesystem;
using namespace vq;

fs::path temp_folder(const char* tag) {
  std::string base = (fs::temp_directory_path() / (std::string("velquor-bench-") + tag + "-XXXXXX")).string();
  if (mkdtemp(base.data()) == nullptr) std::abort();
  return base;
}

void write_sine(const fs::path& path, double hz, double seconds, double rate) {
  std::vector<std::vector<float>> ch(2, std::vector<float>(static_cast<size_t>(seconds * rate)));
  for (size_t i = 0; i < ch[0].size(); ++i) {
    ch[0][i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    ch[1][i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hz * 1.01 * static_cast<double>(i) / rate));
  }
  if (wav_write(path, ch, rate)) std::abort();
}

void BM_halvin_32_looped_voices(benchmark::State& state) {
  const fs::path dir = temp_folder("halvin");
  std::string zones;
  for (int z = 0; z < 8; ++z) {
    const int root = 36 + 6 * z;
    const std::string file = "s" + std::to_string(z) + ".wav";
    write_sine(dir / "inst" / file, 440.0 * std::exp2((root - 69) / 12.0), 2.0, 44100.0);
    zones += std::string(z ? "," : "") + "{\"root\":" + std::to_string(root) + ",\"keys\":[" +
             std::to_string(root - 3) + "," + std::to_string(root + 2) +
             "],\"layers\":[{\"vel\":[1,127],\"rr\":[{\"files\":{\"main\":\"" + file +
             "\"},\"loop_frames\":[4410,80000]}]}]}";
  }
  std::ofstream(dir / "inst" / "instrument.json")
      << "{\"id\":\"bench\",\"articulations\":[{\"id\":\"sus\",\"kind\":\"sustain\",\"zones\":[" << zones
      << "]}]}";
  SampledDevice dev;
  dev.set_sample_rate(48000.0f, 1024);
  dev.load_state("{\"instrument\":\"" + (dir / "inst").string() + "\"}");
  dev.set_offline(true);
  std::vector<BlockEvent> on;
  for (uint8_t k = 0; k < 32; ++k) on.push_back({k, 0x90, static_cast<uint8_t>(34 + k + k / 2), 100, 3});
  std::vector<float> l(512), r(512);
  ProcessContext first;
  first.events = on;
  dev.process(l, r, first);
  ProcessContext ctx;
  // The audio thread's own time: the loader and the file writes above run on other threads.
  double busy = 0.0;
  std::clock_t p0 = std::clock();
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    dev.process(l, r, ctx);
    busy += thread_cpu_seconds() - t0;
    benchmark::DoNotOptimize(l.data());
  }
  const double process_s = static_cast<double>(std::clock() - p0) / CLOCKS_PER_SEC;
  const double audio = static_cast<double>(state.iterations()) * 512 / 48000.0;
  const double rt = audio / busy;
  state.counters["voices"] = dev.tap()->slot(1);
  state.counters["x_real_time"] = rt;
  fs::remove_all(dir);
  // Only the final run counts: the runner's short trial runs are cold and noisy.
  if (busy < 0.2) return;
  std::printf("halvin 32 looped voices: %.1fx real time (target at least 100x); whole process %.1fx\n", rt,
              audio / process_s);
  if (rt < 100.0) state.SkipWithError("slower than its target");
}
BENCHMARK(BM_halvin_32_looped_voices)->MinTime(1.0);

void BM_halvin_import_500_regions_flac(benchmark::State& state) {
  const fs::path dir = temp_folder("sfz");
  std::string sfz;
  for (int i = 0; i < 50; ++i)
    write_sine(dir / "src" / ("n" + std::to_string(i) + ".wav"), 100.0 + 10 * i, 0.5, 44100.0);
  for (int i = 0; i < 500; ++i) {
    const int key = 20 + i % 100, vel = 1 + (i / 100) * 25;
    sfz += "<region> sample=n" + std::to_string(i % 50) + ".wav key=" + std::to_string(key) +
           " lovel=" + std::to_string(vel) + " hivel=" + std::to_string(vel + 24) +
           " offset=" + std::to_string(i) + "\n";
  }
  std::ofstream(dir / "src" / "big.sfz") << sfz;
  SfzImportOptions options;
  options.copy = true;
  for (auto _ : state) {
    auto result = sfz_import(dir / "src" / "big.sfz", dir / "lib", options);
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result.ok());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_halvin_import_500_regions_flac)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The loader's list of distinct sample files for an instrument of 16,000 of them (round robins of one
// zone), none on disk, so nothing is decoded: the bookkeeping alone, a load on a worker thread.
void BM_halvin_build_16000_distinct_files(benchmark::State& state) {
  const fs::path dir = temp_folder("files");
  std::string takes;
  for (int i = 0; i < 16000; ++i)
    takes += std::string(i ? "," : "") + "{\"files\":{\"main\":\"samples/s" + std::to_string(i) + ".wav\"}}";
  const std::string text =
      "{\"id\":\"many\",\"articulations\":[{\"id\":\"sus\",\"kind\":\"sustain\","
      "\"zones\":[{\"root\":60,\"layers\":[{\"vel\":[1,127],\"rr\":[" +
      takes + "]}]}]}]}";
  auto manifest = instrument_manifest_parse(text, dir, "instrument.json");
  if (!manifest) {
    state.SkipWithError(manifest.error().c_str());
    return;
  }
  for (auto _ : state) {
    LoadProgress progress;
    benchmark::DoNotOptimize(instrument_build(dir, *manifest, 48000.0, 1, progress).articulations.size());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_halvin_build_16000_distinct_files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100 instruments of 29 zones x 8 velocity layers, each file 1 KiB (the listing never decodes them),
// written once for the three library benchmarks; VELQUOR_INSTRUMENTS_DIR names it.
struct Library {
  fs::path path = temp_folder("instruments");
  ~Library() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& instrument_library_folder() {
  static const Library library;
  static const bool written = [] {
    const fs::path& lib = library.path;
    const std::string bytes(1024, 'x');
    for (int i = 0; i < 100; ++i) {
      const std::string id = "inst" + std::to_string(i);
      const fs::path folder = lib / id;
      fs::create_directories(folder / "samples");
      std::string zones;
      for (int z = 0; z < 29; ++z) {
        std::string layers;
        for (int v = 0; v < 8; ++v) {
          const std::string file = "samples/z" + std::to_string(z) + "v" + std::to_string(v) + ".wav";
          std::ofstream(folder / file, std::ios::binary) << bytes;
          layers += std::string(v ? "," : "") + "{\"vel\":[" + std::to_string(1 + v * 16) + "," +
                    std::to_string(v == 7 ? 127 : (v + 1) * 16) + "],\"rr\":[{\"files\":{\"main\":\"" + file +
                    "\"}}]}";
        }
        zones += std::string(z ? "," : "") + "{\"root\":" + std::to_string(36 + z) + ",\"layers\":[" +
                 layers + "]}";
      }
      std::ofstream(folder / "instrument.json")
          << "{\"id\":\"" << id << "\",\"name\":\"Instrument " << i
          << "\",\"articulations\":[{\"id\":\"sus\",\"kind\":\"sustain\",\"zones\":[" << zones << "]}]}";
    }
    setenv("VELQUOR_INSTRUMENTS_DIR", lib.c_str(), 1);
    return true;
  }();
  (void)written;
  return library.path;
}

void BM_halvin_default_state_100_instruments(benchmark::State& state) {
  instrument_library_folder();
  for (auto _ : state) benchmark::DoNotOptimize(kHalvinHooks.default_state());
}
BENCHMARK(BM_halvin_default_state_100_instruments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_halvin_find_by_id_100_instruments(benchmark::State& state) {
  const fs::path& lib = instrument_library_folder();
  for (auto _ : state) benchmark::DoNotOptimize(instrument_find(lib, "inst99"));
}
BENCHMARK(BM_halvin_find_by_id_100_instruments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_halvin_instruments_list_with_sizes_100_instruments(benchmark::State& state) {
  const fs::path& lib = instrument_library_folder();
  for (auto _ : state) benchmark::DoNotOptimize(instrument_library_list(lib));
}
BENCHMARK(BM_halvin_instruments_list_with_sizes_100_instruments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
