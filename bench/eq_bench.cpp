// Real-time factor of the EQ, and its cost in ns per active band, channel and sample, each beside its
// target: on a low tone with noise at the defaults (every band off, 300x) and with every band on in every
// type, slope and placement, a third of them dynamic (60x); on a pulsing chord with 16 and with 24 stereo
// bells (at most 1 ns per band, channel and sample: 650x and 450x); with every band off against the
// utility row in the same run (at least as fast); a 32-frame block that brings every value again with
// every band and the loudness compensation on (a quarter of the block's time); and the cost per frame at
// 32-frame blocks over 512-frame ones at the defaults and with 16 bells (at most 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bench/bench_kit.h"
#include "bench/block_ratio.h"
#include "engine/dsp/eq/eq_device.h"
#include "engine/dsp/utility/utility.h"

namespace {

using namespace vq;
using namespace vq::bench;

void eq_heavy(vq::ParamMap& m) {
  m["auto_gain"] = 1.0;
  for (int n = 1; n <= 24; ++n) {
    const std::string p = "b" + std::to_string(n) + "_";
    m[p + "on"] = 1.0;
    m[p + "type"] = n % 8;
    m[p + "freq"] = 40.0 * std::pow(1.3, n);
    m[p + "gain"] = (n % 5) * 3.0 - 6.0;
    m[p + "slope"] = 96.0;
    m[p + "place"] = n % 5;
    m[p + "dyn_range"] = n % 3 == 0 ? -6.0 : 0.0;
  }
}

// The first `count` bands as stereo bells spread over the spectrum, every other band off.
vq::ParamMap eq_bells(int count) {
  vq::ParamMap m = vq::builtin_default_params("eq");
  for (int n = 1; n <= 24; ++n) {
    const std::string p = "b" + std::to_string(n) + "_";
    m[p + "on"] = n <= count ? 1.0 : 0.0;
    m[p + "type"] = 0.0;
    m[p + "freq"] = 30.0 * std::pow(1.33, n);
    m[p + "gain"] = n % 2 == 0 ? 3.0 : -4.0;
    m[p + "q"] = 1.0 + 0.1 * n;
  }
  return m;
}

vq::ParamMap eq_all_off() {
  vq::ParamMap m = vq::builtin_default_params("eq");
  for (int n = 1; n <= 24; ++n) m["b" + std::to_string(n) + "_on"] = 0.0;
  return m;
}

// The stream through an EQ at `params` in thread CPU time (the machine is shared). Counters: the real-time
// factor and, with `bands` active, ns per band, channel and sample, each beside its target (the ns target
// `ns_target`, or what the real-time target allows when that is 0); the label flags a miss of either.
void run_eq(benchmark::State& state, const vq::ParamMap& params,
            const std::pair<std::vector<float>, std::vector<float>>& in, double rt_target, size_t bands,
            double ns_target = 0.0) {
  auto device = vq::make_eq_device();
  device->set_sample_rate(kRate, 1024);
  device->set_params(params);
  const TimedStream t = run_timed_stream(state, *device, in.first, in.second);
  const uint64_t frames = t.frames;
  const double seconds = t.cpu_seconds;
  const double rt = seconds > 0.0 ? static_cast<double>(frames) / kRate / seconds : 0.0;
  state.counters["rt_cpu_x"] = rt;
  state.counters["target_x"] = rt_target;
  bool met = rt >= rt_target;
  if (bands > 0 && frames > 0) {
    const double per = 2.0 * static_cast<double>(bands) * static_cast<double>(frames);
    const double ns = seconds * 1e9 / per;
    const double ns_max =
        ns_target > 0.0 ? ns_target : 1e9 / (rt_target * kRate * 2.0 * static_cast<double>(bands));
    state.counters["ns_band_ch"] = ns;
    state.counters["ns_target"] = ns_max;
    met = met && ns <= ns_max;
  }
  state.SetLabel(met ? "target met" : "MISSED target");
}

void BM_eq_default(benchmark::State& s) {
  run_eq(s, vq::builtin_default_params("eq"), tone_noise_input(), 300.0, 0);
}
void BM_eq_heavy(benchmark::State& s) {
  vq::ParamMap m = vq::builtin_default_params("eq");
  eq_heavy(m);
  run_eq(s, m, tone_noise_input(), 60.0, vq::kEqBands);
}
void BM_eq_bells16(benchmark::State& s) { run_eq(s, eq_bells(16), chord_pulse_input(), 650.0, 16, 1.0); }
void BM_eq_bells24(benchmark::State& s) { run_eq(s, eq_bells(24), chord_pulse_input(), 450.0, 24, 1.0); }

// Every band off against the utility at its defaults, interleaved block by block on the same input.
void BM_eq_all_off_vs_utility(benchmark::State& state) {
  auto eq = vq::make_eq_device();
  auto utility = vq::make_utility_device();
  eq->set_sample_rate(kRate, 1024);
  utility->set_sample_rate(kRate, 1024);
  eq->set_params(eq_all_off());
  utility->set_params(vq::builtin_default_params("utility"));
  const std::vector<float> src_l = noise(kBlock * 64, 11), src_r = noise(kBlock * 64, 12);
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  double eq_seconds = 0.0, utility_seconds = 0.0;
  size_t at = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      vq::Device& d = pass == 0 ? *eq : *utility;
      std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
      std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r.begin());
      const double t0 = thread_seconds();
      for (int rep = 0; rep < 8; ++rep) d.process(l, r, ctx);
      (pass == 0 ? eq_seconds : utility_seconds) += thread_seconds() - t0;
      benchmark::DoNotOptimize(l.data());
    }
    at = (at + kBlock) % src_l.size();
  }
  const double audio = static_cast<double>(state.iterations()) * 8.0 * kBlock / kRate;
  state.counters["utility_x"] = utility_seconds > 0.0 ? audio / utility_seconds : 0.0;
  report_target(state, audio, eq_seconds, state.counters["utility_x"]);
}

// A host that sends every value again in one 32-frame block (at transport start, after a load), with
// every band on and the loudness compensation on: the block's cost beside a quarter of its time (167 us).
void BM_eq_every_value_in_one_block(benchmark::State& state) {
  vq::ParamMap m = vq::builtin_default_params("eq");
  eq_heavy(m);
  auto device = vq::make_eq_device();
  device->set_sample_rate(kRate, 1024);
  device->set_params(m);
  const vq::DeviceSpec* spec = vq::builtin_spec("eq");
  std::vector<double> values;
  for (const vq::ParamSpec& p : spec->params) values.push_back(m.at(std::string(p.name)));
  const std::vector<float> src = noise(32, 5);
  std::vector<float> l(32), r(32);
  vq::ProcessContext ctx;
  ctx.playing = true;
  double seconds = 0.0;
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), l.begin());
    std::copy(src.begin(), src.end(), r.begin());
    const double t0 = thread_seconds();
    // As the instance does: changes the device declines go over as one whole set.
    bool declined = false;
    for (size_t i = 0; i < values.size(); ++i) declined |= !device->set_param(i, values[i]);
    if (declined) (void)device->set_values(values);
    device->process(l, r, ctx);
    seconds += thread_seconds() - t0;
    benchmark::DoNotOptimize(l.data());
  }
  const double us = state.iterations() > 0 ? seconds * 1e6 / static_cast<double>(state.iterations()) : 0.0;
  constexpr double kTargetUs = 0.25 * 32.0 / kRate * 1e6;
  state.counters["us_per_block"] = us;
  state.counters["target_us"] = kTargetUs;
  state.SetLabel(us <= kTargetUs ? "target met" : "MISSED target");
}

void BM_eq_blocks(benchmark::State& s) {
  run_block_ratio(s, vq::make_eq_device, "eq");
  s.SetLabel(s.counters["ratio_32_to_512"] <= 1.3 ? "target <= 1.3 met" : "MISSED target <= 1.3");
}

BENCHMARK(BM_eq_default);
BENCHMARK(BM_eq_heavy);
BENCHMARK(BM_eq_bells16);
BENCHMARK(BM_eq_bells24);
BENCHMARK(BM_eq_all_off_vs_utility);
BENCHMARK(BM_eq_every_value_in_one_block);
// The same with 16 stereo bells on, where the bands' pass has the most to set up per call.
void BM_eq_bells16_blocks(benchmark::State& s) {
  const vq::ParamMap params = eq_bells(16);
  run_block_ratio(s, vq::make_eq_device, "eq", &params);
  s.SetLabel(s.counters["ratio_32_to_512"] <= 1.3 ? "target <= 1.3 met" : "MISSED target <= 1.3");
}

BENCHMARK(BM_eq_blocks);
BENCHMARK(BM_eq_bells16_blocks);

}  // namespace
