// The note network over one minute of 22,050 Hz audio on one worker, off the audio thread (target:
// under 3 s, at either layer width), and the Nolla device's audio path while it records with the preview on
// (target: at least 1000x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_kit.h"
#include "engine/catalog.h"
#include "engine/nolla/nolla_device.h"
#include "engine/nolla/note_net.h"
#include "engine/nolla/take.h"

namespace {

using namespace vq;
using namespace vq::bench;

std::vector<float> one_minute_of_steps() {
  std::vector<float> audio(kNoteNetRate * 60);
  for (size_t i = 0; i < audio.size(); ++i) {
    const double t = static_cast<double>(i) / kNoteNetRate;
    const double f = 220.0 * std::exp2(std::floor(t * 2.0) / 12.0);
    audio[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * f * t));
  }
  return audio;
}

void run_one_minute(benchmark::State& state, const NoteNetWeights& weights) {
  const std::vector<float> audio = one_minute_of_steps();
  for (auto _ : state) {
    JobProgress progress;
    Result<NoteActivations> run = note_net_run(audio, weights, 1, progress);
    benchmark::DoNotOptimize(run);
  }
  state.counters["seconds_per_minute"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_note_net_one_minute(benchmark::State& state) { run_one_minute(state, note_net_weights()); }
BENCHMARK(BM_note_net_one_minute)->Unit(benchmark::kMillisecond)->Iterations(1);

// The wide layers' cost, whatever the embedded table's width: its weights grown to the wide widths with
// zeros (the time does not depend on the values).
void BM_note_net_wide_one_minute(benchmark::State& state) {
  NoteNetWeights wide = note_net_weights();
  const uint32_t outs[6] = {48, 16, 1, 48, 1, 1}, ins[6] = {8, 8, 16, 1, 48, 49};
  for (size_t k = 0; k < 6; ++k) {
    ConvLayer& L = wide.layers[k];
    L.out = outs[k];
    L.in = ins[k];
    L.weights.assign(size_t{L.out} * L.in * L.height * L.width, 0.0f);
    L.biases.assign(L.out, 0.0f);
  }
  run_one_minute(state, wide);
}
BENCHMARK(BM_note_net_wide_one_minute)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_nolla_capture(benchmark::State& state) {
  Take take;
  take.kind = "capture";
  for (int k = 0; k < 400; ++k)
    take.notes.push_back({0.25 * k, 0.25 * k + 0.4, static_cast<uint8_t>(48 + k % 24), 100});
  NollaDevice d;
  d.set_sample_rate(48000, 1024);
  d.load_state(take_write(take));
  d.set_params(with("nolla", {{"preview", state.range(0) != 0 ? 1.0 : 0.0}}));
  RecordBuffer& b = *d.record();
  recorder_reserve(b, 0);
  b.armed.store(true);
  std::vector<float> l(kBlock, 0.1f), r(kBlock, -0.1f);
  ProcessContext ctx;
  ctx.playing = true;
  for (auto _ : state) {
    if (b.write_pos.load() + kBlock >= 15 * kRecordChunk) {  // stay inside the reserved chunks
      b.write_pos.store(0);
      ctx.position = 0;
      b.capturing.store(false);
      b.finished.store(false);
      b.armed.store(true);
    }
    d.process(l, r, ctx);
    ctx.position += kBlock;
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_nolla_capture)->Arg(0)->Arg(1);

}  // namespace
