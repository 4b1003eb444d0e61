// Real-time factors of the Moravel voice at 48 kHz stereo in 512-frame blocks on one core: the default
// patch with one held note, with a held chord and in duo with glide (target: at least 150x), and the heavy
// case of duo with both LFOs routed, echo and spring on and the sequencer running (target: at least 60x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/bench_kit.h"
#include "engine/moravel/moravel_device.h"
#include "engine/moravel/moravel_values.h"
#include "platform/threads.h"

namespace {

using namespace vq;
using namespace vq::bench;

void moravel_voice(benchmark::State& state, const ParamMap& changes, std::vector<uint8_t> keys, bool playing,
                   double target, const char* what) {
  // On the heap, as a host holds it.
  auto owned = std::make_unique<Moravel>();
  Moravel& d = *owned;
  d.set_sample_rate(static_cast<float>(kRate), 1024);
  ParamMap p = moravel_default_params();
  for (const auto& [k, v] : changes) p[k] = v;
  d.set_params(p);
  std::vector<BlockEvent> on;
  for (uint8_t k : keys) on.push_back({0, 0x90, k, 100, 3});
  std::vector<float> l(kBlock), r(kBlock);
  ProcessContext ctx;
  ctx.playing = playing;
  ctx.events = on;
  d.process(l, r, ctx);
  ctx.events = {};
  uint64_t position = kBlock;
  double busy = 0.0;
  for (auto _ : state) {
    ctx.position = position;
    const double t0 = thread_cpu_seconds();
    d.process(l, r, ctx);
    busy += thread_cpu_seconds() - t0;
    position += kBlock;
    benchmark::DoNotOptimize(l.data());
  }
  report_rt_factor(state);
  const double rt = static_cast<double>(state.iterations()) * kBlock / kRate / busy;
  // Only the final run counts: the runner's short trial runs are cold and noisy.
  if (busy < 0.2) return;
  std::printf("moravel %s: %.1fx real time (target at least %.0fx)\n", what, rt, target);
  if (rt < target) state.SkipWithError("slower than its target");
}

void BM_moravel_default(benchmark::State& s) {
  moravel_voice(s, {}, {60}, false, 150.0, "default, one note");
}
void BM_moravel_chord(benchmark::State& s) {
  moravel_voice(s, {}, {48, 52, 55, 60}, false, 150.0, "default, a held chord");
}
void BM_moravel_duo_glide(benchmark::State& s) {
  moravel_voice(s, {{"voicing", 1}, {"glide_ms", 200}}, {48, 55}, false, 150.0, "duo with glide");
}
void BM_moravel_heavy(benchmark::State& s) {
  moravel_voice(s,
                {{"voicing", 1},
                 {"glide_ms", 80},
                 {"mod2_src", 2},
                 {"mod2_dst", 3},
                 {"mod2_amount", 0.3},
                 {"mod1_wheel", 0},
                 {"mod3_src", 1},
                 {"mod3_dst", 6},
                 {"mod3_amount", 0.4},
                 {"osc1_wave", 3},
                 {"mix_sub", 0.5},
                 {"mix_noise", 0.2},
                 {"mix_osc3", 0.4},
                 {"delay_on", 1},
                 {"spring_on", 1},
                 {"seq_on", 1}},
                {48, 55}, true, 60.0, "heavy");
}

BENCHMARK(BM_moravel_default)->MinTime(1.0);
BENCHMARK(BM_moravel_chord)->MinTime(1.0);
BENCHMARK(BM_moravel_duo_glide)->MinTime(1.0);
BENCHMARK(BM_moravel_heavy)->MinTime(1.0);

}  // namespace
