// Real-time factors of the Gravik device on every starting rig (48 kHz, 512-frame blocks, one core), a
// guitar DI-like signal on both channels (stereo: both channel chains run) and on one (mono after a
// second), the cabinet rebuild time, the cabinet's direct sums over short blocks and a standard NAM
// capture's forward pass. Targets: each rig 100x, cabinet rebuild under 20 ms, the capture 25x, and the
// capture made at 44.1 kHz at least half its 48 kHz figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "bench/bench_kit.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/gravik/cab.h"
#include "engine/gravik/gravik_device.h"
#include "engine/gravik/nam.h"
#include "engine/gravik/rig.h"
#include "engine/gravik/rig_doc.h"
#include "engine/util/base64.h"

namespace {

using namespace vq;
using namespace vq::bench;

void run_rig(benchmark::State& state, uint8_t instrument, const char* voicing, bool mono) {
  std::unique_ptr<Device> d = gravik_new();
  d->load_state(gravik::rig_write(gravik::starting_rig(instrument, voicing)));
  d->set_sample_rate(kRate, kBlock);
  d->set_params(builtin_default_params("gravik"));
  const size_t blocks = static_cast<size_t>(kRate) / kBlock;
  std::vector<float> src_l(blocks * kBlock), src_r(blocks * kBlock);
  fill_voice_mix(src_l, src_r, kRate);
  if (mono) src_r = src_l;
  std::vector<float> l(kBlock), r(kBlock);
  ProcessContext ctx;
  // Past the first second, so a mono source runs as mono.
  for (size_t b = 0; b < 2 * blocks; ++b) {
    std::copy_n(src_l.data() + (b % blocks) * kBlock, kBlock, l.data());
    std::copy_n(src_r.data() + (b % blocks) * kBlock, kBlock, r.data());
    d->process(l, r, ctx);
  }
  size_t b = 0;
  for (auto _ : state) {
    const size_t off = (b++ % blocks) * kBlock;
    std::copy_n(src_l.data() + off, kBlock, l.data());
    std::copy_n(src_r.data() + off, kBlock, r.data());
    d->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_gravik_rig(benchmark::State& state) {
  static const std::pair<uint8_t, const char*> kRigs[] = {{0, "clean"},     {0, "edge"},   {0, "crunch"},
                                                          {0, "high_gain"}, {0, "fuzz"},   {1, "clean"},
                                                          {1, "grit"},      {1, "driven"}, {0, "linear"}};
  const auto& [instrument, voicing] = kRigs[state.range(0)];
  const bool mono = state.range(1) != 0;
  state.SetLabel(std::string(instrument == 1 ? "bass " : "guitar ") + voicing + (mono ? " mono" : " stereo"));
  run_rig(state, instrument, voicing, mono);
}
BENCHMARK(BM_gravik_rig)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Curve and minimum-phase impulse of a bass cabinet (2048 taps, the longest) at 48 kHz.
void BM_gravik_cab_rebuild(benchmark::State& state) {
  gravik::Chain chain;
  chain.cab = "8x10_bass";
  const gravik::Rig rig = gravik::starting_rig(1, "driven");
  for (auto _ : state) {
    const std::vector<float> curve = gravik::cab_curve(chain, rig.cab_db);
    std::vector<float> taps = gravik::cab_impulse(curve, kRate, gravik::cab_tap_count(1, kRate));
    benchmark::DoNotOptimize(taps.data());
  }
}
BENCHMARK(BM_gravik_cab_rebuild)->Unit(benchmark::kMillisecond);

// The cabinet alone over short blocks, where it sums its taps directly (a guitar cabinet's 1024 taps and
// a bass cabinet's 2048, blocks of 16 to 127 frames), on the baseline and the widest build. Counter: the
// time per frame of one channel; the sums are 1024 or 2048 products a frame whatever the build, so the figure
// shows how near the kernel runs to the processor's rate of vector products.
void BM_gravik_cab_short(benchmark::State& state) {
  const size_t taps = static_cast<size_t>(state.range(0));
  const size_t block = static_cast<size_t>(state.range(1));
  const Isa isa = state.range(2) != 0 ? detected_isa() : Isa::baseline;
  const ScopedIsaLimit limit(isa);
  state.SetLabel(isa == Isa::baseline ? "baseline" : "widest");
  gravik::CaptureRuntime rt = gravik::capture_runtime_new(static_cast<float>(kRate));
  gravik::cab_fir_reserve(rt, taps);
  std::vector<float> h(taps);
  for (size_t i = 0; i < taps; ++i) h[i] = std::sin(0.37f * float(i) + 0.5f) * std::exp(-0.002f * float(i));
  gravik::cab_fir_set(rt, h);
  const std::vector<float> src = noise(kBlock * 16, 7);
  std::vector<float> w(block), line(block + taps);
  size_t at = 0;
  for (auto _ : state) {
    if (at + block > src.size()) at = 0;
    gravik::cab_block_fast(rt, src.data() + at, block, w.data(), line.data());
    at += block;
    benchmark::DoNotOptimize(w.data());
    benchmark::ClobberMemory();
  }
  state.counters["seconds_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * block),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_gravik_cab_short)->ArgsProduct({{1024, 2048}, {16, 32, 64, 127}, {0, 1}});

// The standard NAM WaveNet layout: 16 and 8 channels, kernel 3, two arrays of ten dilations, random weights.
gravik::Capture standard_capture() {
  const char* dil = "[1,2,4,8,16,32,64,128,256,512]";
  const std::string cfg =
      std::string(
          R"({"layers":[{"input_size":1,"condition_size":1,"head_size":8,"channels":16,"kernel_size":3,"dilations":)") +
      dil +
      R"(,"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":1,"head_size":1,"channels":8,"kernel_size":3,"dilations":)" +
      dil + R"(,"activation":"Tanh","gated":false,"head_bias":true}],"head":null,"head_scale":0.02})";
  size_t count = 0;
  for (const auto& [c, in, head, hb] : {std::tuple{16, 1, 8, 0}, std::tuple{8, 16, 1, 1}}) {
    count += c * in + 10 * (c * c * 3 + 2 * c + c * c + c) + head * c + hb * head;
  }
  count += 1;
  std::vector<uint8_t> bytes(count * 4);
  uint32_t x = 12345;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1664525u + 1013904223u;
    const float w = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.3f;
    std::memcpy(bytes.data() + 4 * i, &w, 4);
  }
  gravik::Capture cap;
  cap.architecture = "WaveNet";
  cap.config = cfg;
  cap.weights = base64_encode_unpadded(bytes);
  return cap;
}

// One channel's forward pass of a standard capture at 48 kHz, 512 samples per iteration: as the device
// runs it (kNamBlock samples at once) and one sample at a time (the converted-rate path). Target 25x.
void BM_gravik_nam_standard(benchmark::State& state) {
  Result<gravik::LoadedNam> loaded = gravik::load_nam_capture(standard_capture());
  if (!loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  const bool per_sample = state.range(0) != 0;
  state.SetLabel(per_sample ? "per sample" : "block");
  std::vector<float> in(kBlock), out(kBlock);
  for (size_t i = 0; i < kBlock; ++i) in[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  for (auto _ : state) {
    if (per_sample) {
      for (size_t i = 0; i < kBlock; ++i) out[i] = gravik::nam_forward(loaded->model, in[i]);
    } else {
      gravik::nam_forward_block(loaded->model, in.data(), out.data(), kBlock);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_gravik_nam_standard)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A rig playing the standard capture, marked as made at `model_rate`, in a 48 kHz host: seconds of thread
// CPU time for `blocks` blocks of the voice mix on both channels, after a second to turn mono.
double capture_rig_seconds(double model_rate, size_t blocks) {
  gravik::Rig rig = gravik::starting_rig(0, "crunch");
  rig.nam = standard_capture();
  rig.nam->sample_rate = model_rate;
  std::unique_ptr<Device> d = gravik_new();
  d->set_sample_rate(kRate, kBlock);
  d->load_state(gravik::rig_write(rig));
  d->set_params(builtin_default_params("gravik"));
  const size_t second = static_cast<size_t>(kRate) / kBlock;
  std::vector<float> src_l(second * kBlock), src_r(second * kBlock);
  fill_voice_mix(src_l, src_r, kRate);
  src_r = src_l;  // a guitar DI: one channel chain once mono, so the figure is the capture's own
  std::vector<float> l(kBlock), r(kBlock);
  ProcessContext ctx;
  double t0 = 0.0;
  for (size_t b = 0; b < second + blocks; ++b) {
    if (b == second) t0 = thread_cpu_seconds();
    std::copy_n(src_l.data() + (b % second) * kBlock, kBlock, l.data());
    std::copy_n(src_r.data() + (b % second) * kBlock, kBlock, r.data());
    d->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  return thread_cpu_seconds() - t0;
}

// The standard capture through the whole device, made at 48 kHz (target 25x) and at 44.1 kHz, converted
// both ways around it (target half the 48 kHz figure, measured in the same iteration under the same load).
void BM_gravik_capture_rate(benchmark::State& state) {
  const double model_rate = static_cast<double>(state.range(0));
  constexpr size_t kBlocks = 94;  // about a second
  const double audio = static_cast<double>(kBlocks * kBlock) / kRate;
  double own = 0.0, at_48k = 0.0;
  for (auto _ : state) {
    own += capture_rig_seconds(model_rate, kBlocks);
    if (model_rate != kRate) at_48k += capture_rig_seconds(kRate, kBlocks);
  }
  const double runs = static_cast<double>(state.iterations());
  const double target = model_rate == kRate ? 25.0 : 0.5 * (at_48k > 0.0 ? audio * runs / at_48k : 0.0);
  report_target(state, audio * runs, own, target);
  std::printf("capture at %.0f Hz in a 48 kHz host: %.1fx real time (target at least %.1fx)%s\n", model_rate,
              own > 0.0 ? audio * runs / own : 0.0, target,
              own > 0.0 && audio * runs / own >= target ? "" : " MISSED");
}
BENCHMARK(BM_gravik_capture_rate)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading the standard capture: the checks, the model and its warm-up over the receptive field.
void BM_gravik_nam_load(benchmark::State& state) {
  const gravik::Capture cap = standard_capture();
  for (auto _ : state) {
    Result<gravik::LoadedNam> loaded = gravik::load_nam_capture(cap);
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_gravik_nam_load)->Unit(benchmark::kMillisecond);

}  // namespace
