// Real-time factors of the rhythm devices: halftime on a voice-like mix and Peregal on a sung tone.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/catalog.h"
#include "engine/dsp/rhythm/halftime.h"
#include "engine/dsp/rhythm/peregal.h"

namespace {

using namespace vq;
using namespace vq::bench;

void BM_halftime_default(benchmark::State& s) {
  run_voice_mix(s, vq::make_halftime_device, vq::builtin_default_params("halftime"), 48000);
}
void BM_halftime_heavy(benchmark::State& s) {
  run_voice_mix(s, vq::make_halftime_device,
                with("halftime", {{"mode", 2}, {"length_beats", 0.25}, {"slice_beats", 0.0625}}), 48000);
}
// The overrides are laid over the defaults first, so the device gets one full set of parameters,
// after its rate. This function owns the device and only lends it to run_looped.
void peregal_bench(benchmark::State& state, const vq::ParamMap& overrides) {
  auto dev = vq::make_peregal_device();
  dev->set_sample_rate(kRate, 1024);
  vq::ParamMap p = vq::builtin_default_params("peregal");
  for (const auto& [k, v] : overrides) p[k] = v;
  dev->set_params(p);
  run_looped(state, *dev, sung_452(), {});
}
// The empty braces make an empty map, so no default is replaced.
void BM_PeregalDefault(benchmark::State& s) { peregal_bench(s, {}); }
void BM_PeregalBrakeStutter(benchmark::State& s) {  // target: 150x real time or more
  peregal_bench(s, {{"speed", -0.5}, {"stutter", 0.5}});
}
// Differs from BM_PeregalBrakeStutter only in build, so the gap between the two results is what
// build at 0.8 costs.
void BM_PeregalHeavy(benchmark::State& s) {
  peregal_bench(s, {{"speed", -0.5}, {"stutter", 0.5}, {"build", 0.8}});
}

BENCHMARK(BM_halftime_default);
BENCHMARK(BM_halftime_heavy);
BENCHMARK(BM_PeregalDefault);
BENCHMARK(BM_PeregalBrakeStutter);
BENCHMARK(BM_PeregalHeavy);

}  // namespace
