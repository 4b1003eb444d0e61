// Thessel's stem playback: the device mixing a published four-stem bank with its gains moving (target: at
// least 300x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_kit.h"
#include "engine/thessel/thessel_device.h"

namespace {

using namespace vq;
using namespace vq::bench;

void BM_thessel_stem_playback(benchmark::State& state) {
  ThesselDevice d;
  d.set_sample_rate(kRate, 1024);
  d.set_params(with("thessel", {{"drums_db", -3.0}, {"vocals_solo", 0.0}}));
  StemSet set;
  set.id = thessel_new_id();
  d.load_state(stem_set_write(set));
  const size_t n = static_cast<size_t>(kRate) * 60;
  StemAudio stems(4);
  for (size_t s = 0; s < 4; ++s) {
    std::vector<float> l(n), r(n);
    for (size_t i = 0; i < n; ++i) {
      l[i] = 0.2f * std::sin(0.001f * (s + 1) * i);
      r[i] = 0.2f * std::cos(0.0013f * (s + 1) * i);
    }
    stems[s] = {std::move(l), std::move(r)};
  }
  (void)publish_stems(*d.job(), stem_bank_build(stems, kRate, 0));
  std::vector<float> l(kBlock, 0.1f), r(kBlock, 0.1f);
  ProcessContext ctx;
  ctx.playing = true;
  uint64_t b = 0;
  for (auto _ : state) {
    ctx.position = (b * kBlock) % (n - kBlock);
    // A level that keeps moving, so the gain smoothing works in every block.
    d.set_param(0, (b % 64) < 32 ? 0.0 : -12.0);
    d.process(l, r, ctx);
    ++b;
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_thessel_stem_playback);

}  // namespace
