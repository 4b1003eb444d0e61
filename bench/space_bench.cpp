// Real-time factors of the space devices: the delay on a voice-like mix and the reverb on noise (target:
// at least 100x at every algorithm with maximum size).
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "bench/block_ratio.h"
#include "engine/catalog.h"
#include "engine/dsp/space/echo.h"
#include "engine/dsp/space/reverb.h"

namespace {

using namespace vq;
using namespace vq::bench;

void BM_delay_default(benchmark::State& s) {
  run_voice_mix(s, vq::make_delay_device, vq::builtin_default_params("delay"), 48000);
}
void BM_delay_heavy(benchmark::State& s) {
  run_voice_mix(s, vq::make_delay_device,
                with("delay", {{"style", 3},
                               {"heads", 6},
                               {"wobble", 1},
                               {"saturation", 1},
                               {"duck", 1},
                               {"width", 1.5},
                               {"feedback", 0.9}}),
                48000);
}

BENCHMARK(BM_delay_default);
BENCHMARK(BM_delay_heavy);

// 32-frame against 512-frame blocks at the defaults (target: at most 1.3 times the cost per frame).
void BM_delay_blocks(benchmark::State& s) { run_block_ratio_target(s, vq::make_delay_device, "delay"); }
void BM_reverb_blocks(benchmark::State& s) { run_block_ratio_target(s, vq::make_reverb_device, "reverb"); }
BENCHMARK(BM_delay_blocks);
BENCHMARK(BM_reverb_blocks);

// Args: algorithm, heavy (0 catalog defaults at maximum size, 1 every cost switched on).
void BM_Reverb(benchmark::State& state) {
  const int algo = static_cast<int>(state.range(0));
  const bool heavy = state.range(1) != 0;
  auto r = reverb_new();
  r->set_sample_rate(kRate, 1024);
  ParamMap p = builtin_default_params("reverb");
  p["algo"] = algo;
  p["size"] = 1.0;
  if (heavy) {
    p["decay_s"] = 100.0;
    p["mod_depth"] = 1.0;
    p["mod_rate"] = 5.0;
    p["duck"] = 1.0;
    p["high_cut"] = 8000.0;
    p["predelay_ms"] = 500.0;
    p["mix"] = 0.5;
  }
  r->set_params(p);
  const std::vector<float> src_l = noise(kBlock * 64, 1), src_r = noise(kBlock * 64, 2);
  std::vector<float> l(kBlock), r_buf(kBlock);
  ProcessContext ctx;
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r_buf.begin());
    at = (at + kBlock) % src_l.size();
    r->process(l, r_buf, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r_buf.data());
  }
  report_rt_factor(state);
}
BENCHMARK(BM_Reverb)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"algo", "heavy"});

// Size and pre-delay automated every block, so that their smoothers never settle (the costlier path).
void BM_ReverbSweep(benchmark::State& state) {
  const int algo = static_cast<int>(state.range(0));
  auto r = reverb_new();
  r->set_sample_rate(kRate, 1024);
  ParamMap p = builtin_default_params("reverb");
  p["algo"] = algo;
  r->set_params(p);
  const std::vector<float> src_l = noise(kBlock * 64, 1), src_r = noise(kBlock * 64, 2);
  std::vector<float> l(kBlock), r_buf(kBlock);
  ProcessContext ctx;
  size_t at = 0;
  uint64_t block_index = 0;
  for (auto _ : state) {
    p["size"] = static_cast<double>(block_index % 20) * 0.05;
    p["predelay_ms"] = 20.0 + static_cast<double>(block_index % 7) * 10.0;
    r->set_params(p);
    std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r_buf.begin());
    at = (at + kBlock) % src_l.size();
    r->process(l, r_buf, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r_buf.data());
    ++block_index;
  }
  report_rt_factor(state);
}
BENCHMARK(BM_ReverbSweep)->DenseRange(0, 5)->ArgName("algo");

}  // namespace
