// CPU time of one live-spectrum frame: the 8192-point transform and a 480-point curve.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "panels/graph/graph.h"

namespace vq {
namespace {

void BM_TapSpectrum480(benchmark::State& state) {
  TapRing ring(8192);
  std::mt19937 gen(1);
  for (uint32_t i = 0; i < 8192; ++i) tap_ring_push(ring, static_cast<float>(gen()) / 4294967296.0f - 0.5f);
  SpectrumState s = spectrum_state_new();
  const FreqGraph g{0, 0, 480, 200, 20, 20000};
  for (auto _ : state) {
    tap_ring_push(ring, 0.25f);  // a new sample each frame keeps the analysis running
    tap_spectrum(s, ring, 48000.0f, g, 480, 1.0f / 60.0f, 4.5f);
    benchmark::DoNotOptimize(s.curve.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TapSpectrum480);

}  // namespace
}  // namespace vq
