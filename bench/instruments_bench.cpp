// Real-time factors of the instruments: the basic synth with sixteen voices held, and the drum machine
// with all 12 voices sounding (target: at least 200x).
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/catalog.h"
#include "engine/dsp/instruments/basic_synth.h"
#include "engine/dsp/instruments/drums.h"

namespace {

using namespace vq;
using namespace vq::bench;

// Sixteen voices held (saw through the low-pass), rendered in 512-frame blocks.
void synth_held(benchmark::State& state, double wave) {
  auto d = vq::make_synth_device();
  d->set_sample_rate(48000, 1024);
  d->set_params(with("synth", {{"wave", wave}, {"sustain", 1.0}, {"release_ms", 5000}}));
  std::vector<vq::BlockEvent> on;
  for (uint8_t k = 0; k < 16; ++k) on.push_back({k, 0x90, static_cast<uint8_t>(36 + 3 * k), 100, 3});
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext first;
  first.events = on;
  d->process(l, r, first);
  vq::ProcessContext ctx;
  for (auto _ : state) {
    d->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["voices"] = d->tap()->slot(0);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
}
void BM_synth_16_saw(benchmark::State& s) { synth_held(s, 0); }
void BM_synth_16_sine(benchmark::State& s) { synth_held(s, 2); }

BENCHMARK(BM_synth_16_saw);
BENCHMARK(BM_synth_16_sine);

// Every voice retriggered in turn, so all 12 keep sounding.
void BM_Drums(benchmark::State& state) {
  const bool heavy = state.range(0) != 0;
  auto m = drums_new();
  m->set_sample_rate(kRate, 1024);
  ParamMap p = builtin_default_params("drums");
  if (heavy) {
    p["decay"] = 2.5;
    p["drive"] = 1.0;
    p["tone"] = 1.0;
    p["tune_st"] = 12.0;
  }
  m->set_params(p);
  const auto& voices = drum_voice_table();
  std::vector<float> l(kBlock), r(kBlock);
  std::vector<BlockEvent> events;
  uint64_t block_index = 0;
  uint32_t sounding_min = kDrumVoiceCount;
  for (auto _ : state) {
    events.clear();
    // One voice per block in turn: each is retriggered every 12 blocks (128 ms), within its length.
    const uint64_t phase = block_index % kDrumVoiceCount;
    events.push_back({static_cast<uint32_t>(phase * 7), 0x99, voices[phase].note, 120, 3});
    ProcessContext ctx;
    ctx.events = events;
    m->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    if (block_index >= kDrumVoiceCount) {
      uint32_t n = 0;
      for (const DrumVoiceState& v : m->voices) n += v.sounding ? 1 : 0;
      sounding_min = std::min(sounding_min, n);
    }
    ++block_index;
  }
  report_rt_factor(state);
  state.counters["voices_sounding_min"] = sounding_min;
}
BENCHMARK(BM_Drums)->Arg(0)->Arg(1)->ArgName("heavy");

}  // namespace
