// The stem split of 10 s of 44.1 kHz stereo with the trained model, off the audio thread (target: under
// 10 s on one worker, less with more), and the matrix product at the shape of the widest convolution.
// (OpenBLAS, measured at the network's shapes, was slower than these loops on cache-sized bands.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "engine/dsp/common/matmul.h"
#include "engine/thessel/separation_net.h"
#include "engine/thessel/stem_split.h"

namespace {

using namespace vq;

std::shared_ptr<const StemModel> bench_model() {
  std::ifstream f(std::string(VELQUOR_CLAP_DIR) + "/thessel-1.bin", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto m = parse_stem_model(bytes);
  return m ? *m : nullptr;
}

// Bass, a noise hat and kick, and a chord: something for every stem.
std::vector<std::vector<float>> ten_second_mix() {
  const size_t n = 10 * kStemRate;
  std::vector<std::vector<float>> mix(2, std::vector<float>(n));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kStemRate;
    const double beat = std::fmod(t, 0.5);
    const double bass = 0.4 * std::sin(2.0 * M_PI * 55.0 * t);
    const double kick = 0.6 * std::exp(-beat * 30.0) * std::sin(2.0 * M_PI * 60.0 * beat);
    const double hat = 0.2 * std::exp(-std::fmod(t, 0.25) * 80.0) * u(rng);
    const double chord = 0.1 * (std::sin(2.0 * M_PI * 261.6 * t) + std::sin(2.0 * M_PI * 329.6 * t));
    mix[0][i] = static_cast<float>(bass + kick + hat + chord);
    mix[1][i] = static_cast<float>(bass + kick + 0.8 * hat + 1.2 * chord);
  }
  return mix;
}

void BM_thessel_split_ten_seconds(benchmark::State& state) {
  const auto model = bench_model();
  if (!model) {
    state.SkipWithError("no model beside the library");
    return;
  }
  const auto mix = ten_second_mix();
  const auto workers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::atomic<uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    auto stems = separate_stems(model, mix, progress, cancel, workers);
    if (!stems) state.SkipWithError(stems.error().c_str());
    benchmark::DoNotOptimize(stems);
  }
  state.counters["workers"] = workers == 0 ? stem_worker_count(std::thread::hardware_concurrency()) : workers;
}
BENCHMARK(BM_thessel_split_ten_seconds)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// m x k by k x n as a middle block's convolution runs it: 96 outputs, 96 x 9 inputs, one band of 9 rows
// of 32 columns.
void BM_thessel_matmul(benchmark::State& state) {
  const uint32_t m = 96, k = 864, n = 288;
  std::vector<float> a(size_t{m} * k, 0.01f), b(size_t{k} * n, 0.02f), c(size_t{m} * n);
  for (auto _ : state) {
    matmul(m, n, k, a.data(), k, b.data(), n, c.data(), n);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["GFLOPs"] = benchmark::Counter(
      2.0 * m * n * k * static_cast<double>(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_thessel_matmul)->Unit(benchmark::kMillisecond);

}  // namespace
