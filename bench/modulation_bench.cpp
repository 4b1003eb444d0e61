// Real-time factors of the modulation devices at their defaults and at a heavy setting: chorus on noise,
// phaser on a voice-like mix, tremolo and flanger on a sung tone.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/dsp/modulation/chorus.h"
#include "engine/dsp/modulation/flanger.h"
#include "engine/dsp/modulation/phaser.h"
#include "engine/dsp/modulation/tremolo.h"

namespace {

using namespace vq;
using namespace vq::bench;

// The braced values are the chorus's heavy setting; its default run needs no entry here.
const NoiseCase kNoiseCases[] = {
    {"chorus", vq::make_chorus_device, {{"feedback", 0.9}, {"depth_ms", 10}, {"mix", 1}}, false},
};
// The comma expression runs the registration for its side effect during static initialisation,
// before main. It must stay below kNoiseCases, because objects in one file are initialised in
// order of definition.
[[maybe_unused]] const bool kNoiseRegistered = (register_noise_cases(kNoiseCases), true);

// The voice-mix runner takes the factory and a whole parameter map, whereas the sung runner takes
// a built device and only the changes.
void BM_phaser_default(benchmark::State& s) {
  run_voice_mix(s, vq::make_phaser_device, vq::builtin_default_params("phaser"), 48000);
}
void BM_phaser_heavy(benchmark::State& s) {
  run_voice_mix(s, vq::make_phaser_device,
                with("phaser", {{"stages", 12}, {"feedback", 0.9}, {"depth", 1}, {"rate_hz", 10}}), 48000);
}
void BM_tremolo_default(benchmark::State& s) {
  // Built inside the function, so when the library calls it again to settle the iteration count,
  // no delay or phase state carries over.
  auto d = vq::make_tremolo_device();
  run_sung(s, *d, "tremolo", {});
}
void BM_tremolo_heavy(benchmark::State& s) {
  auto d = vq::make_tremolo_device();
  run_sung(s, *d, "tremolo", {{"phase", 90.0}, {"sync", 0.25}, {"depth", 1.0}});
}
void BM_flanger_default(benchmark::State& s) {
  auto d = vq::make_flanger_device();
  run_sung(s, *d, "flanger", {});
}
void BM_flanger_heavy(benchmark::State& s) {
  auto d = vq::make_flanger_device();
  run_sung(s, *d, "flanger",
           {{"through_zero", 1.0}, {"spread", 90.0}, {"feedback", -0.9}, {"delay_ms", 10.0}});
}

// No iteration count or minimum time is set, so the library chooses how long each case runs.
BENCHMARK(BM_phaser_default);
BENCHMARK(BM_phaser_heavy);
BENCHMARK(BM_tremolo_default);
BENCHMARK(BM_tremolo_heavy);
BENCHMARK(BM_flanger_default);
BENCHMARK(BM_flanger_heavy);

}  // namespace
