// Speed of the Yorl factory tables: one 64-frame table rendered from its row and built into its 21
// levels (target: under 30 ms of this thread's CPU time), for the costliest kinds of row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "engine/yorl/wavetable.h"
#include "engine/yorl/wavetable_cache.h"
#include "engine/yorl/wavetable_recipes.h"

namespace {

constexpr double kTargetMs = 30.0;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_FactoryTable64(benchmark::State& state) {
  const auto index = static_cast<size_t>(state.range(0));
  const vq::FactoryTableInfo info = vq::yorl_factory_table_info(index);
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    const std::vector<vq::FrameSpectrum> spectra = vq::yorl_factory_spectra(index, info.frames);
    vq::Wavetable t = vq::wavetable_from_spectra(spectra, spectra.size());
    benchmark::DoNotOptimize(t.samples.data());
    busy += thread_cpu_seconds() - t0;
  }
  const double ms = 1e3 * busy / static_cast<double>(state.iterations());
  state.counters["ms_per_table"] = ms;
  state.SetLabel(std::string(info.name) + ", " + std::to_string(info.frames) + " frames");
  std::printf("yorl table %zu \"%.*s\": %.2f ms for %zu frames x 21 levels (target under %.0f ms)\n", index,
              static_cast<int>(info.name.size()), info.name.data(), ms, info.frames, kTargetMs);
  if (ms >= kTargetMs) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "a 64-frame table took %.1f ms, expected under %.0f ms", ms, kTargetMs);
    state.SkipWithError(msg);
  }
}

}  // namespace

// 7 "Saw Sync Sweep" (drawn cycle), 21 "Vowels" (harmonics), 127 "Growl A" (folded spectrum),
// 126 "FM Roar" (fm with feedback: three cycles a frame).
BENCHMARK(BM_FactoryTable64)
    ->Arg(7)
    ->Arg(21)
    ->Arg(127)
    ->Arg(126)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
