// Real-time factors of the Moravel voice at 48 kHz stereo in 512-frame blocks on one core: the default
// patch with one held note (target: at least 150x), duo with glide, and the heavy case of duo with both
// LFOs routed, echo and spring on and the sequencer running (target: at least 60x).
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/moravel/moravel_device.h"
#include "engine/moravel/moravel_values.h"

namespace {

using namespace vq;
using namespace vq::bench;

void moravel_voice(benchmark::State& state, const ParamMap& changes, std::vector<uint8_t> keys,
                   bool playing) {
  Moravel d;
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
  for (auto _ : state) {
    ctx.position = position;
    d.process(l, r, ctx);
    position += kBlock;
    benchmark::DoNotOptimize(l.data());
  }
  report_rt_factor(state);
}

void BM_moravel_default(benchmark::State& s) { moravel_voice(s, {}, {60}, false); }
void BM_moravel_duo_glide(benchmark::State& s) {
  moravel_voice(s, {{"voicing", 1}, {"glide_ms", 200}}, {48, 55}, false);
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
                {48, 55}, true);
}

BENCHMARK(BM_moravel_default);
BENCHMARK(BM_moravel_duo_glide);
BENCHMARK(BM_moravel_heavy);

}  // namespace
