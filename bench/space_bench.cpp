// Real-time factors of the space devices: the delay on a voice-like mix and the reverb on noise (target:
// at least 100x at every algorithm with maximum size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

// 32-frame blocks at 192 kHz with Ping Pong switched on and off every 256 blocks (1.3 s): the block that
// brings the stereo path back costs about what an ordinary block does, not a clear of 4.5 s lines
// (counters: the median switching block and the median other block, in microseconds).
void BM_delay_path_switches(benchmark::State& s) {
  auto dev = vq::make_delay_device();
  dev->set_sample_rate(192000.0f, 32);
  ParamMap m = with("delay", {{"mix", 0.5}, {"feedback", 0.5}});
  dev->set_params(m);
  std::vector<float> l(32), r(32);
  fill_voice_mix(l, r, 192000.0f);
  std::vector<double> switching, other;
  size_t block = 0;
  for (auto _ : s) {
    const bool change = block % 256 == 0;
    if (change) {
      m["ping_pong"] = (block / 256) % 2 == 0 ? 1.0 : 0.0;
      dev->set_params(m);
    }
    const auto t0 = std::chrono::steady_clock::now();
    dev->process(l, r, {});
    const auto t1 = std::chrono::steady_clock::now();
    (change ? switching : other).push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    benchmark::DoNotOptimize(l.data());
    ++block;
  }
  const auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  s.counters["switch_block_us"] = median(switching);
  s.counters["block_us"] = median(other);
}
BENCHMARK(BM_delay_path_switches)->Iterations(256 * 40);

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
