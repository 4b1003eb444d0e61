// Real-time factors of the pitch corrector and Peregal: 48 kHz stereo in 512-frame blocks. The
// "x_realtime" counter is seconds of audio processed per second of CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/rhythm/peregal.h"
#include "engine/dsp/vocal/tune.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;
constexpr size_t kSeconds = 4;

// A sung-like tone: 452 Hz with harmonics and a 5 Hz vibrato, a little off the A above it.
std::vector<float> voice_signal() {
  std::vector<float> v(static_cast<size_t>(kRate) * kSeconds);
  double phase = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double f = 452.0 * (1.0 + 0.01 * std::sin(2.0 * 3.14159265358979 * 5.0 * i / kRate));
    phase += f / kRate;
    const double p = 2.0 * 3.14159265358979 * phase;
    v[i] = static_cast<float>(0.4 * std::sin(p) + 0.15 * std::sin(2 * p) + 0.08 * std::sin(3 * p));
  }
  return v;
}

void run(benchmark::State& state, vq::Device& dev, const std::vector<float>& src,
         const vq::ProcessContext& ctx) {
  std::vector<float> l(kBlock), r(kBlock);
  size_t pos = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    if (pos + kBlock > src.size()) pos = 0;
    std::copy_n(src.data() + pos, kBlock, l.data());
    std::copy_n(src.data() + pos, kBlock, r.data());
    dev.process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    pos += kBlock;
    frames += kBlock;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void tune_bench(benchmark::State& state, const vq::ParamMap& overrides) {
  auto dev = vq::make_tune_device();
  dev->set_sample_rate(kRate, 1024);
  vq::ParamMap p = vq::builtin_default_params("tune");
  for (const auto& [k, v] : overrides) p[k] = v;
  dev->set_params(p);
  run(state, *dev, voice_signal(), {});
}

void peregal_bench(benchmark::State& state, const vq::ParamMap& overrides) {
  auto dev = vq::make_peregal_device();
  dev->set_sample_rate(kRate, 1024);
  vq::ParamMap p = vq::builtin_default_params("peregal");
  for (const auto& [k, v] : overrides) p[k] = v;
  dev->set_params(p);
  run(state, *dev, voice_signal(), {});
}

void BM_TuneLive(benchmark::State& s) { tune_bench(s, {}); }
void BM_TuneMix(benchmark::State& s) { tune_bench(s, {{"mode", 1}}); }  // target: 80x real time or more
void BM_TuneMixHeavy(benchmark::State& s) {
  tune_bench(s, {{"mode", 1}, {"voice", 3}, {"formant", 5}, {"vib_depth", 50}, {"transpose", 3}});
}
void BM_PeregalDefault(benchmark::State& s) { peregal_bench(s, {}); }
void BM_PeregalBrakeStutter(benchmark::State& s) {  // target: 150x real time or more
  peregal_bench(s, {{"speed", -0.5}, {"stutter", 0.5}});
}
void BM_PeregalHeavy(benchmark::State& s) {
  peregal_bench(s, {{"speed", -0.5}, {"stutter", 0.5}, {"build", 0.8}});
}

}  // namespace

BENCHMARK(BM_TuneLive);
BENCHMARK(BM_TuneMix);
BENCHMARK(BM_TuneMixHeavy);
BENCHMARK(BM_PeregalDefault);
BENCHMARK(BM_PeregalBrakeStutter);
BENCHMARK(BM_PeregalHeavy);
